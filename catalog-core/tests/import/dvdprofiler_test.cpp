/*
 * Tests the DVD Profiler XML import from raw bytes to finished import rows. Small collections are
 * built as strings, decoded and parsed by read_collection, grouped by box-set parent, and turned
 * into editions and works by read_rows with one fixed set of settings and languages. Most tests
 * run a table of cases through the row_of or first_title helpers, so a new case is usually one
 * more table line. Later tests use a real export, files cut or altered at random, and collections
 * generated by a Python script that also supplies the expected figures. The last two tests compare
 * the reader that takes elements one at a time with the one that builds the whole tree.
 */
#include "catalog_core/import/dvdprofiler.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog_core/text/unicode.hpp"
#include "shared_fixtures.hpp"
#include "temp_dir.hpp"

using namespace catalog_core;
using namespace catalog_core::dvdprofiler;

namespace {

// Tests that cannot work without this export name it in RVH_NEED_SHARED_FIXTURE first; the slicing
// test just adds it as one more case when the file exists.
const std::filesystem::path kRealCollection = shared_fixtures::path("dvdprofiler/royw-Collection.xml");
// Byte size of the export, compared before its contents are used. Replacing the export means
// changing this number together with the counts, barcode and title expected in RealExport.
constexpr std::size_t kRealCollectionSize = 460821;

// Each string is placed inside its DVD element unescaped, so callers write entities, CDATA and
// broken markup exactly as the reader should meet them.
std::string collection(const std::vector<std::string>& dvds, std::string_view declaration = "") {
    std::string xml(declaration);
    xml += "<Collection>";
    for (const auto& dvd : dvds) xml += "<DVD>" + dvd + "</DVD>";
    xml += "</Collection>";
    return xml;
}

// A profile with an ID, a title and an optional box-set parent.
std::string profile(std::string_view id, std::string_view title, std::string_view parent = "") {
    // ID and title go in as raw XML. A title containing an ampersand or a less-than sign must
    // therefore be escaped by the caller.
    std::string xml = "<ID>" + std::string(id) + "</ID><Title>" + std::string(title) + "</Title>";
    // An empty parent leaves the BoxSet element out altogether, while a parent of spaces still
    // writes one. The box-set test relies on that difference for its blank parent case.
    if (!parent.empty()) xml += "<BoxSet><Parent>" + std::string(parent) + "</Parent></BoxSet>";
    return xml;
}

// A failed read is recorded as a test failure but does not stop the test: the caller gets an empty
// Profiles, and must check its size or expect a mismatch before it indexes into it.
Profiles read_ok(const std::string& xml) {
    auto read = read_collection(xml);
    EXPECT_TRUE(read) << (read ? "" : read.error().message());
    return read ? *read : Profiles{};
}

std::string first_title(const std::string& xml) {
    auto profiles = read_ok(xml);
    // The marker for no profiles differs from an empty title, so a collection that could not be
    // read is not mistaken for a DVD without a title.
    return profiles.size() ? title_of(profiles[0]) : std::string("<none>");
}

// Turns indexes into titles, so that expectations on grouping can be written by name and do not
// depend on counting positions in the collection.
std::vector<std::string> titles(const Profiles& profiles, const std::vector<std::size_t>& indexes) {
    std::vector<std::string> out;
    for (auto i : indexes) out.push_back(title_of(profiles[i]));
    return out;
}

// Binary mode keeps CR LF pairs and high bytes as they are on disk, which the decoding tests and
// the size check need. A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each entry holds a code, then the English, French and native names. The audio tests find a
// language by the French name "Français" and by "deutsch" in lower case. Klingon is absent on
// purpose of those tests: an unknown name has to end up as a track comment.
const std::vector<Language> kLanguages{
    {"en", "English", "Anglais", std::string("English"), std::nullopt, false},
    {"fr", "French", "Français", std::string("français"), std::nullopt, false},
    {"de", "German", "Allemand", std::string("Deutsch"), std::nullopt, false},
};

// These are the fallback values, and the row tests recognise them: an edition that comes out Sold
// had no usable CollectionType, EUR means the price named no currency, and Blu-ray can mean that
// no media type was set.
ImportSettings settings() {
    ImportSettings s;
    s.medium = "Blu-ray";
    s.currency = "EUR";
    s.ownership = Ownership::Sold;
    s.title_language = "en";
    return s;
}

// Runs the whole path from XML to rows. If the rows cannot be made, the failure is recorded and an
// empty vector returned, so tests that index the result check its size first.
std::vector<ImportRow> rows_of(const std::vector<std::string>& dvds, const ImportSettings& s = settings()) {
    auto rows = read_rows(read_ok(collection(dvds)), s, kLanguages);
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<ImportRow>{};
}

// Returns the first row, or a default ImportRow when there is none. Callers that then use
// works.at(0) get an exception, which GoogleTest reports as a failure, where plain indexing would
// be undefined.
ImportRow row_of(const std::string& dvd, const ImportSettings& s = settings()) {
    auto rows = rows_of({dvd}, s);
    return rows.empty() ? ImportRow{} : rows.front();
}

// Unlabelled discs stay in the list as nullopt, so one comparison checks the number of discs,
// their order and their labels.
std::vector<std::optional<std::string>> disc_labels(const Edition& edition) {
    std::vector<std::optional<std::string>> out;
    for (const auto& d : edition.discs) out.push_back(d.label);
    return out;
}

} // namespace

// ---- recognition and decoding ----

TEST(DvdProfilerReader, DecodesByTheDeclaredLabel) {
    struct Case {
        std::string bytes;
        std::string title;
    };
    // The single byte E9 shows which decoder ran: it is é in windows-1252, ι in ISO 8859-7 and И
    // in KOI8-R, and before a less-than sign it is malformed UTF-8, which gives U+FFFD.
    const std::string body = "<Collection><DVD><Title>Caf\xE9</Title></DVD></Collection>";
    // The comment takes 4 + 210 + 3 = 217 bytes, so the declaration starts beyond the first 200
    // bytes, where a label is no longer looked for. The text is then read as UTF-8 and the E9 byte
    // is lost.
    std::string late = "<!--" + std::string(210, 'x') + "--><?xml version=\"1.0\" encoding=\"windows-1252\"?>";
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"Windows-1252\"?>" + body, "Caf\u00E9"},
        {"<?xml version='1.0' encoding='iso-8859-1'?>" + body, "Caf\u00E9"},
        {"<?xml version='1.0' encoding=' LATIN1 '?>" + body, "Caf\u00E9"},
        {"<?xml version='1.0' encoding='us-ascii'?>" + body, "Caf\u00E9"},
        {"\xEF\xBB\xBF<?xml version='1.0' encoding='windows-1252'?>" + body, "Caf\u00E9"}, // mark removed first
        {"<?xml version='1.0' encoding='iso-8859-7'?>" + body, "Caf\u03B9"},
        {"<?xml version='1.0' encoding='koi8-r'?>" + body, "Caf\u0418"},
        {"<?xml version='1.0' encoding='euc-jp'?><Collection><DVD><Title>\xC6\xFC\x8E</Title></DVD></Collection>",
         "\u65E5\uFFFD"}, // a cut sequence
        {"<?xml version='1.0' encoding='x-user-defined'?>" + body, "Caf\uF7E9"},
        {"<Collection><DVD><Title>Caf\xC3\xA9</Title></DVD></Collection>", "Caf\u00E9"},       // undeclared: UTF-8
        {"<?xml version='1.0' encoding='bogus'?>" + body, "Caf\uFFFD"},                       // no label: UTF-8
        {late + body, "Caf\uFFFD"},                                                           // after byte 200
        {"<?xml version='1.0' encoding='shift_jis'?><Collection><DVD><Title>\x93\xFA\x96\x7B</Title></DVD></Collection>",
         "\u65E5\u672C"},
        {"<?xml version='1.0' encoding='gbk'?><Collection><DVD><Title>\xD6\xD0</Title></DVD></Collection>", "\u4E2D"},
    };
    for (const auto& c : cases) EXPECT_EQ(first_title(c.bytes), c.title) << c.bytes;

    // UTF-16 by its mark, whatever the label says; "utf-16" alone is little-endian.
    std::string utf16 = "\xFF\xFE";
    // Following a byte with a zero byte gives the little-endian UTF-16 form of a character up to
    // U+00FF, so E9 becomes E9 00. Characters above that range could not be written by this loop.
    for (char ch : std::string("<?xml version='1.0' encoding='windows-1252'?>") + "<Collection><DVD><Title>\xE9</Title></DVD></Collection>") {
        utf16.push_back(ch);
        utf16.push_back('\0');
    }
    utf16[utf16.find('\xE9')] = '\xE9';
    EXPECT_EQ(first_title(utf16), "\u00E9");
    EXPECT_EQ(encoding_for_label("utf-16"), "UTF-16LE");
    // Labels are trimmed and compared without regard to case, and ISO 8859-1 and ASCII both mean
    // windows-1252, as browsers treat them.
    EXPECT_EQ(encoding_for_label(" ISO-8859-1\t"), "windows-1252");
    EXPECT_EQ(encoding_for_label("ascii"), "windows-1252");
    // Two different outcomes for encodings that are not decoded: iso-2022-kr is a known label that
    // maps to the replacement encoding, whereas utf-32 is no known label and gives nullopt.
    EXPECT_EQ(encoding_for_label("iso-2022-kr"), "replacement");
    EXPECT_EQ(encoding_for_label("utf-32"), std::nullopt);
    // With no quoted value at all the label falls back to utf-8. Once a quote has been opened,
    // what follows it is used even if the closing quote never comes.
    EXPECT_EQ(declared_label("<?xml version='1.0' encoding="), "utf-8");
    EXPECT_EQ(declared_label("<?xml encoding=\"Latin1"), "latin1"); // no closing quote: to the window's end
}

// The decoder copies ASCII eight bytes at a time and moves the text between CRs whole: against a
// byte at a time reading, for high bytes and line ends at every place around those eight bytes.
TEST(DvdProfilerReader, DecodesWindows1252AndJoinsLineEndsAnywhere) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
    // A plain reference decoder to compare with. It handles just the high bytes that the pieces
    // below contain: 80, 81, 9F and A0 upwards, where the code point equals the byte. A new piece
    // with a byte from 82 to 9E needs a branch of its own here.
    auto expected = [&](std::string_view bytes) {
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            // Drops a CR only when an LF follows directly; the LF itself is copied on the next
            // turn. So CR CR LF becomes CR LF, and a CR at the very end stays because the bounds
            // test comes first.
            if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
            if (b == 0x80) out += "\u20AC";
            else if (b == 0x81) out += "\u0081";
            else if (b == 0x9F) out += "\u0178";
            else if (b >= 0xA0) text::append_utf8(out, b);
            else out.push_back(static_cast<char>(b));
        }
        return out;
    };
    const std::string pieces[] = {"\r\n", "\r", "\r\r\n", "\n\r", "\x80", "\x81", "\x9F", "\xE9", "\xFF\r\n"};
    // The 18 successive values of "before" put the piece at each position of an eight-byte block
    // at least twice, whatever length the declaration adds in front. The second copy of the piece
    // ends the document, where a CR or a high byte has nothing after it.
    for (const auto& piece : pieces)
        for (std::size_t before = 0; before <= 17; ++before)
            for (std::size_t after : {0, 1, 7, 8, 9}) {
                const std::string text = std::string(before, 'a') + piece + std::string(after, 'b') + piece;
                EXPECT_EQ(decode_document(declaration + text), expected(declaration + text))
                    << before << " " << after << " " << piece.size();
            }
    // The engine is seeded with a constant and used without a distribution, so the same text is
    // produced on each run and with any standard library.
    std::mt19937 random(7);
    std::string mixed = declaration;
    for (int i = 0; i < 4000; ++i) {
        const auto pick = random() % 16;
        // Picks below 10 add up to 11 plain letters, and 10 to 15 select pieces 1 to 6. A letter
        // run may be empty, so pieces can meet: a lone CR followed by LF CR forms a CR LF across
        // the join, which must still be merged.
        mixed += pick < 10 ? std::string(random() % 12, 'x') : pieces[pick % std::size(pieces)];
    }
    EXPECT_EQ(decode_document(mixed), expected(mixed));
}

TEST(DvdProfilerReader, RecognisesMarkupOnly) {
    EXPECT_TRUE(starts_with_markup("\xEF\xBB\xBF\n\n  <?xml version='1.0'?><Collection/>"));
    // The UTF-8 mark and leading white space are skipped in the case above, but a UTF-16 mark is
    // not, so such bytes do not count as markup here although the decoder reads UTF-16.
    EXPECT_FALSE(starts_with_markup("\xFF\xFE<\0C\0"));
    EXPECT_FALSE(starts_with_markup("  \n"));
}

TEST(DvdProfilerReader, ResolvesReferencesInTextAndAttributesOnly) {
    struct Case {
        std::string title;
        std::string expected;
    };
    // A reference that cannot be resolved disappears instead of failing the read. In the longest
    // such case a surrogate, a value past U+10FFFF and a number with a letter in it all vanish,
    // leaving the x. An ampersand that starts no reference is kept.
    const Case cases[] = {
        {"AT&amp;T", "AT&T"},
        {"&lt;&gt;&apos;&quot;", "<>'\""},
        {"Caf&#233;", "Caf\u00E9"},
        {"Caf&#xE9;", "Caf\u00E9"},
        {"Caf&#+233;", "Caf\u00E9"},
        {"Caf&#XE9;", "Caf"},            // upper-case X
        {"A&nbsp;B", "AB"},              // unknown entity dropped
        {"&#xD800;&#x110000;&#12a;x", "x"},
        {"<![CDATA[a &amp; b]]>", "a &amp; b"}, // CDATA as written
        {"a<![CDATA[ & ]]>b&amp;c", "a & b&c"},
        {"Tom & Jerry", "Tom & Jerry"},  // a bare ampersand is no reference
    };
    for (const auto& c : cases) EXPECT_EQ(first_title(collection({"<Title>" + c.title + "</Title>"})), c.expected) << c.title;

    // Attribute values resolve named and numeric references in the same way as text; character 33
    // is the exclamation mark. The tag has no FullName here, so its Name is what tag_name returns.
    auto profiles = read_ok(collection({"<Tags><Tag Name=\"Tom &amp; Jerry&#33;\"/></Tags>"}));
    EXPECT_EQ(tag_name(child(child(profiles[0], "Tags"), "Tag")), "Tom & Jerry!");
}

TEST(DvdProfilerReader, LineEndsAndText) {
    auto profiles = read_ok(collection({"<Overview>one\r\ntwo\rthree\r\n</Overview><Title> a <b/>b </Title>"}));
    // CR LF becomes one LF, but a lone CR is kept, unlike the line-end rule of XML itself, which
    // would turn it into an LF too.
    EXPECT_EQ(element_text(child(profiles[0], "Overview")), "one\ntwo\rthree\n");
    // Text on both sides of a child element is joined and not trimmed. Trimming is the work of
    // title_of, which takes the spaces off the ends and leaves those inside.
    EXPECT_EQ(element_text(child(profiles[0], "Title")), " a b ");
    EXPECT_EQ(title_of(profiles[0]), "a b");
}

TEST(DvdProfilerReader, RootAndTreeFaults) {
    struct Case {
        std::string xml;
        std::string code;
    };
    // Two codes are told apart. Broken markup, such as a cut tag or a wrong end tag, is
    // import.unreadable. Markup that parses but does not end up as a closed Collection with a DVD
    // in it is import.unknown_format, and so are an empty input and a cut between elements.
    const Case cases[] = {
        {"<Collection><Other/></Collection>", "import.unknown_format"},
        {"<DVD><Title>A</Title></DVD>", "import.unknown_format"},
        {"<Collection><DVD><Title>A</Title></DVD>", "import.unknown_format"},  // cut inside Collection
        {"<Collection><DVD><Title>A</Title></DVD><DV", "import.unreadable"},   // cut inside a tag
        {"<Collection><DVD><Title>A</Title></DVD></", "import.unreadable"},
        {"<Collection><DVD><Title>A</Title></DVD></Collections>", "import.unreadable"},
        {"<Collection><DVD><Title>A</Titel></DVD></Collection>", "import.unreadable"},
        {"<?xml version='1.0'?><!-- nothing -->", "import.unknown_format"},
        {"", "import.unknown_format"},
        {"<Collection><DVD/></Collection><Other/>", "import.unknown_format"}, // the last root counts
    };
    for (const auto& c : cases) {
        auto read = read_collection(c.xml);
        ASSERT_FALSE(read) << c.xml;
        EXPECT_EQ(read.error().code(), c.code) << c.xml;
    }
    auto bad = read_collection("<Collection><DVD></Title></DVD></Collection>");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "unreadable spreadsheet: Start-end tags mismatch");

    // A later top-level element that never closes is dropped; the closed root stays.
    EXPECT_EQ(first_title("<Collection><DVD><Title>A</Title></DVD></Collection><Other>"), "A");
    // Collection is the last closed root here, so the element before it does no harm, and the Note
    // beside the DVD is passed over.
    EXPECT_EQ(first_title("<Other/><Collection><DVD><Title>B</Title></DVD><Note/></Collection>"), "B");
    // A DTD's entities are never expanded.
    EXPECT_EQ(first_title("<!DOCTYPE Collection [<!ENTITY big \"xxxxxxxx\">]><Collection><DVD><Title>a&big;</Title></DVD></Collection>"), "a");
}

// ---- titles and box sets ----

TEST(DvdProfilerTitles, NameKeysSeasonsAndParts) {
    // The key is lower case, without accents, and each run of punctuation and spaces becomes one
    // space. Titles that differ in just these points therefore compare equal.
    EXPECT_EQ(name_key("L'Été - Disc 2"), "l ete disc 2");
    // Punctuation alone leaves an empty key. An empty parent title must not count as the beginning
    // of another title, which the "anything" case below checks.
    EXPECT_EQ(name_key(" -- "), "");

    struct Season {
        std::string title;
        std::optional<SeasonTitle> expected;
    };
    // A season needs a series name, a separator, a season word in any case and a whole number
    // above zero that runs to the end of the title. The third member keeps the season as written,
    // so "Staffel +4" gives number 4 and that same text. Words for numbers, trailing text and a
    // number too large to hold are refused.
    const Season seasons[] = {
        {"Friends - Season 1", SeasonTitle{"Friends", 1, "Season 1"}},
        {"Kaamelott: Saison 2", SeasonTitle{"Kaamelott", 2, "Saison 2"}},
        {"Doctor Who - Series 2", SeasonTitle{"Doctor Who", 2, "Series 2"}},
        {"Title: season 3", SeasonTitle{"Title", 3, "season 3"}},
        {"Dark \u2013 Staffel +4", SeasonTitle{"Dark", 4, "Staffel +4"}},
        {"Doctor Who - Series Two", std::nullopt},
        {"Title - Season 0", std::nullopt},
        {"Title - Season -1", std::nullopt},
        {"Title - Season +-1", std::nullopt},
        {"Title - Season 2x", std::nullopt},
        {"Title - Season 99999999999", std::nullopt},
        {"- Season 1", std::nullopt},
        {"Title - Season", std::nullopt},
        {"Spider-Man: Season 1 - Extras", std::nullopt},
    };
    for (const auto& c : seasons) EXPECT_EQ(season_title(c.title), c.expected) << c.title;

    struct Part {
        std::string child, parent;
        bool part;
    };
    // A part repeats the parent's title and adds something after a word boundary. "Aliens" only
    // shares letters with "Alien", an equal title adds nothing, and a season title is excluded
    // because seasons are members of their box set, not discs of it.
    const Part parts[] = {
        {"Alien Quadrilogy - Bonus Disc", "Alien Quadrilogy", true},
        {"Friends - Season 1", "Friends", false},
        {"Aliens", "Alien", false},
        {"Alien", "Alien", false},
        {"anything", "", false},
        {"FILM: disc 1", "Film", true},
    };
    for (const auto& c : parts) EXPECT_EQ(is_part_title(c.child, c.parent), c.part) << c.child;
}

TEST(DvdProfilerBoxSets, GroupsMembersAndSummary) {
    auto alien = read_ok(collection({
        profile("Q", "Alien Quadrilogy"), profile("1", "Alien", "Q"), profile("2", "Aliens", "Q"),
        profile("3", "Alien 3", "Q"), profile("4", "Alien Resurrection", "Q"), profile("5", "Alien Quadrilogy - Bonus Disc", "Q"),
    }));
    auto groups = group_box_sets(alien);
    // Index 0 is the box itself. The other five profiles name it as parent and so are not editions
    // of their own.
    EXPECT_EQ(groups.top, (std::vector<std::size_t>{0}));
    EXPECT_EQ(titles(alien, members(alien, groups, 0)),
              (std::vector<std::string>{"Alien", "Aliens", "Alien 3", "Alien Resurrection"}));
    // The figures are profiles, editions, box sets and seasons. The bonus disc is no member, but
    // it is still one of the six profiles.
    EXPECT_EQ(collection_summary(alien), (sheet::CollectionSummary{6, 1, 1, 0}));

    std::vector<std::string> friends{profile("F", "Friends: The Complete Series")};
    for (int i = 1; i <= 10; ++i) friends.push_back(profile("S" + std::to_string(i), "Friends - Season " + std::to_string(i), "F"));
    auto series = read_ok(collection(friends));
    // The season titles do not repeat the full name of the box and are not parts, so the ten of
    // them are its members; the next check counts them as seasons as well.
    EXPECT_EQ(members(series, group_box_sets(series), 0).size(), 10u);
    EXPECT_EQ(collection_summary(series), (sheet::CollectionSummary{11, 1, 1, 10}));

    // Nested box sets give their leaves in order; part children never are members.
    auto nested = read_ok(collection({
        profile("A", "Saga"), profile("B", "Trilogy", "A"), profile("C", "One", "B"), profile("D", "Two", "B"),
        profile("E", "Three", "A"), profile("F", "Trilogy - Bonus", "B"),
    }));
    // Saga leads to Trilogy and Three. Trilogy has members of its own and is replaced by them, One
    // and Two, while its bonus profile is a part and is left out.
    EXPECT_EQ(titles(nested, members(nested, group_box_sets(nested), 0)), (std::vector<std::string>{"One", "Two", "Three"}));

    struct Case {
        std::vector<std::string> dvds;
        std::vector<std::size_t> top;
        std::vector<std::string> cover_ids;
    };
    // The top list holds indexes into the document, and there is one cover id for each entry of
    // it. Both must keep document order, since rows and cover ids are matched by position.
    const Case cases[] = {
        // Two profiles with one ID: children attach to the later one.
        {{profile("X", "First"), profile("X", "Second"), profile("C", "Child", "X")}, {0, 1}, {"X", "X"}},
        // Itself, an unknown ID, a blank parent, an empty BoxSet: editions of their own.
        {{profile("S", "Self", "S"), profile("U", "Orphan", "nobody"), profile("B", "Blank", "  "),
          "<ID>E</ID><Title>Empty</Title><BoxSet/>"},
         {0, 1, 2, 3}, {"S", "U", "B", "E"}},
        // A loop is cut at its first profile in document order; what hangs below it stays there.
        {{profile("T", "Tail", "B"), profile("A", "Loop A", "B"), profile("B", "Loop B", "A")}, {1}, {"A"}},
        {{profile("A", "Ring A", "C"), profile("B", "Ring B", "A"), profile("C", "Ring C", "B"), profile("D", "Free")},
         {0, 3}, {"A", "D"}},
        // Without an ID the cover id is empty.
        {{"<Title>No id</Title>"}, {0}, {""}},
    };
    for (const auto& c : cases) {
        auto profiles = read_ok(collection(c.dvds));
        EXPECT_EQ(group_box_sets(profiles).top, c.top) << c.dvds.front();
        EXPECT_EQ(sheet::collection_cover_ids(profiles), c.cover_ids) << c.dvds.front();
    }
    // The checks from here on pick cases by position, 0 for the repeated ID and 2 for the loop
    // with a tail. New cases belong at the end of the table.
    auto dup = read_ok(collection(cases[0].dvds));
    EXPECT_EQ(group_box_sets(dup).children_of(1), (std::vector<std::size_t>{2}));
    auto loop = read_ok(collection(cases[2].dvds));
    // A and B name each other as parent. The loop is cut at A, index 1, so A holds B and B holds
    // Tail. The one leaf below A is therefore Tail, although that profile comes first in the
    // document.
    EXPECT_EQ(titles(loop, members(loop, group_box_sets(loop), 1)), (std::vector<std::string>{"Tail"}));
    // Three profiles make one edition, and with a single member it does not count as a box set.
    EXPECT_EQ(collection_summary(loop), (sheet::CollectionSummary{3, 1, 0, 0}));

    auto single = read_ok(collection({"<Title>Only</Title>"}));
    EXPECT_EQ(collection_summary(single), (sheet::CollectionSummary{1, 1, 0, 0}));
    // A profile without children is its own only member, so a plain DVD and a box set go through
    // the same code when rows are built.
    EXPECT_EQ(members(single, group_box_sets(single), 0), (std::vector<std::size_t>{0}));
}

// ---- import rows ----

TEST(DvdProfilerRows, MediaTypes) {
    struct Case {
        std::string xml;
        std::string medium;
        EditionNature nature;
    };
    // The order of preference matters when several flags are set: UltraHD wins over BluRay, and
    // HDDVD over DVD. The 3D flag counts with BluRay but not with DVD. Flags are trimmed and read
    // without regard to case. A custom type is used when no flag is true, and its expected value
    // is taken from guess_medium, so this case follows changes there.
    const Case cases[] = {
        {"<MediaTypes><UltraHD>True</UltraHD><BluRay>True</BluRay></MediaTypes>", "UHD Blu-ray", EditionNature::Physical},
        {"<MediaTypes><BluRay>TRUE</BluRay></MediaTypes><Format><Dimensions><Dim3DBluRay>true</Dim3DBluRay></Dimensions></Format>",
         "Blu-ray 3D", EditionNature::Physical},
        {"<MediaTypes><DVD>true</DVD></MediaTypes><Format><Dimensions><Dim3DBluRay>true</Dim3DBluRay></Dimensions></Format>",
         "DVD", EditionNature::Physical},
        {"<MediaTypes><HDDVD> true </HDDVD><DVD>True</DVD></MediaTypes>", "HD DVD", EditionNature::Physical},
        {"<MediaTypes><DVD>False</DVD><CustomMediaType>Digital Copy</CustomMediaType></MediaTypes>",
         values::guess_medium("Digital Copy").medium, values::guess_medium("Digital Copy").digital ? EditionNature::Digital : EditionNature::Physical},
        {"<Title>No media</Title>", "Blu-ray", EditionNature::Physical}, // the settings' medium
    };
    for (const auto& c : cases) {
        auto row = row_of(c.xml);
        EXPECT_EQ(row.edition.medium, c.medium) << c.xml;
        EXPECT_EQ(row.edition.nature, c.nature) << c.xml;
    }
    EXPECT_EQ(row_of("<MediaTypes><DVD>True</DVD></MediaTypes>").edition.form, EditionForm::Original);
}

TEST(DvdProfilerRows, BarcodesPricesAndOwnership) {
    struct Upc {
        std::string upc;
        std::optional<std::string> ean;
    };
    // Spaces and dashes are removed before the digits are counted, so the first code has 12.
    // Lengths of 7 and 15 are refused and 8 is accepted. A letter discards the whole code instead
    // of being skipped.
    const Upc upcs[] = {
        {"0 12345-67890 5", "012345678905"}, {"1234567", std::nullopt}, {"123456789012345", std::nullopt},
        {"12345678901A", std::nullopt}, {"12345678", "12345678"},
    };
    for (const auto& c : upcs) EXPECT_EQ(row_of("<UPC>" + c.upc + "</UPC>").edition.ean_upc, c.ean) << c.upc;

    struct Price {
        std::string xml;
        std::optional<std::int64_t> cents;
        std::optional<std::string> currency;
    };
    // Amounts are rounded on their decimal digits. As a binary double, 1.005 times 100 lies just
    // under 100.5 and would give 100, not 101. An amount that rounds to zero, is negative, has a
    // comma or exceeds ten thousand million is dropped, and then the currency is dropped with it,
    // even one named in the file.
    const Price prices[] = {
        {"<PurchasePrice DenominationType=\"USD\">19.99</PurchasePrice>", 1999, "USD"},
        {"<PurchasePrice>1.005</PurchasePrice>", 101, "EUR"}, // half away from zero on the digits
        {"<PurchasePrice>0.004</PurchasePrice>", std::nullopt, std::nullopt},
        {"<PurchasePrice>0.005</PurchasePrice>", 1, "EUR"},
        {"<PurchasePrice>12,99</PurchasePrice>", std::nullopt, std::nullopt},
        {"<PurchasePrice> +5 </PurchasePrice>", 500, "EUR"},
        {"<PurchasePrice>1.5e2</PurchasePrice>", 15000, "EUR"},
        {"<PurchasePrice>-3</PurchasePrice>", std::nullopt, std::nullopt},
        {"<PurchasePrice>inf</PurchasePrice>", std::nullopt, std::nullopt},
        {"<PurchasePrice>nan</PurchasePrice>", std::nullopt, std::nullopt},
        {"<PurchasePrice>10000000000</PurchasePrice>", 1'000'000'000'000, "EUR"},
        {"<PurchasePrice>10000000000.01</PurchasePrice>", std::nullopt, std::nullopt},
        {"<PurchasePrice>1e400</PurchasePrice>", std::nullopt, std::nullopt},
        {"<PurchasePrice DenominationType=\"GBP\"></PurchasePrice>", std::nullopt, std::nullopt},
    };
    for (const auto& c : prices) {
        // The shop and the date accompany each price, which shows that a refused price does not
        // take the rest of the purchase with it.
        auto edition = row_of("<PurchaseInfo>" + c.xml + "<PurchasePlace> Shop </PurchasePlace>"
                              "<PurchaseDate>2008-03-15</PurchaseDate></PurchaseInfo>").edition;
        EXPECT_EQ(edition.purchase_price_cents, c.cents) << c.xml;
        EXPECT_EQ(edition.currency, c.currency) << c.xml;
        EXPECT_EQ(edition.store, "Shop");
        EXPECT_EQ(edition.purchase_date, "2008-03-15");
    }

    struct Own {
        std::string xml;
        Ownership ownership;
        std::optional<std::string> lent_to;
    };
    // A true Loaned flag outranks the CollectionType. The type is matched with its exact capitals,
    // unlike the flag, so "owned" falls back to the settings. First and last name are trimmed and
    // joined without a stray space when one is empty, and the user is ignored when the disc is not
    // on loan.
    const Own owns[] = {
        {"<CollectionType>Owned</CollectionType>", Ownership::Owned, std::nullopt},
        {"<CollectionType>Ordered</CollectionType>", Ownership::Wishlist, std::nullopt},
        {"<CollectionType>owned</CollectionType>", Ownership::Sold, std::nullopt}, // the settings' ownership
        {"<CollectionType>Wish List</CollectionType><LoanInfo><Loaned>true</Loaned>"
         "<User FirstName=\" Ann \" LastName=\"Lee\"/></LoanInfo>", Ownership::Lent, "Ann Lee"},
        {"<LoanInfo><Loaned>True</Loaned><User FirstName=\"\" LastName=\"Lee\"/></LoanInfo>", Ownership::Lent, "Lee"},
        {"<LoanInfo><Loaned>True</Loaned><User/></LoanInfo>", Ownership::Lent, std::nullopt},
        {"<CollectionType>Owned</CollectionType><LoanInfo><Loaned>false</Loaned><User FirstName=\"Ann\"/></LoanInfo>",
         Ownership::Owned, std::nullopt},
    };
    for (const auto& c : owns) {
        auto edition = row_of(c.xml).edition;
        EXPECT_EQ(edition.ownership, c.ownership) << c.xml;
        EXPECT_EQ(edition.lent_to, c.lent_to) << c.xml;
    }
}

TEST(DvdProfilerRows, EditionFields) {
    auto row = row_of(
        "<ID>P1</ID><Title>Film</Title><DistTrait> Director's Cut </DistTrait>"
        "<MediaCompanies><MediaCompany> </MediaCompany><MediaCompany>Criterion</MediaCompany><MediaCompany>Other</MediaCompany></MediaCompanies>"
        "<ReleaseDate>2001-02-03</ReleaseDate><CollectionNumber> 12 </CollectionNumber><CaseType>Steelbook</CaseType>"
        "<CaseSlipCover>True</CaseSlipCover><Notes>n</Notes><Features><OtherFeatures>extras</OtherFeatures></Features>"
        "<Subtitles><Subtitle>English</Subtitle><Subtitle> </Subtitle><Subtitle>Commentary</Subtitle><Subtitle>Klingon</Subtitle></Subtitles>");
    const auto& e = row.edition;
    EXPECT_EQ(e.label, "Director's Cut");
    // The first company in the list is blank and is skipped, so the publisher is the first one
    // with a name and not simply the first element.
    EXPECT_EQ(e.publisher, "Criterion");
    EXPECT_EQ(e.release_date, "2001-02-03");
    EXPECT_EQ(e.copy_number, "12");
    EXPECT_EQ(e.packaging, Packaging::Steelbook);
    EXPECT_TRUE(e.slipcover);
    EXPECT_EQ(e.notes, "n");
    EXPECT_EQ(e.bonus_text, "extras");
    // Four elements give three tracks because the blank one is dropped. A known language becomes a
    // code, "Commentary" sets the flag and leaves no comment, and an unknown name is kept as the
    // comment so that it is not lost.
    ASSERT_EQ(e.subtitle_tracks.size(), 3u);
    EXPECT_EQ(e.subtitle_tracks[0].language_code, "en");
    EXPECT_EQ(e.subtitle_tracks[0].comment, std::nullopt);
    EXPECT_TRUE(e.subtitle_tracks[1].is_commentary);
    EXPECT_EQ(e.subtitle_tracks[1].comment, std::nullopt);
    EXPECT_EQ(e.subtitle_tracks[2].comment, "Klingon");
    EXPECT_EQ(row.cover_id, "P1");
    // Rows are numbered from 1, and the invalid values reported for a row carry the same number.
    EXPECT_EQ(row.row, 1u);
    ASSERT_EQ(e.items.size(), 1u);
    // The edition refers to its works by id, so the id in the item and the one in the work must be
    // the same value.
    EXPECT_EQ(e.items[0].work_id, row.works[0].work.id);
    // A case type that is present but unknown becomes Other, while an empty element gives no
    // packaging at all.
    EXPECT_EQ(row_of("<CaseType>Plastic bag</CaseType>").edition.packaging, Packaging::Other);
    EXPECT_EQ(row_of("<CaseType/>").edition.packaging, std::nullopt);
    EXPECT_EQ(row_of("<Title>x</Title>").cover_id, "");
}

TEST(DvdProfilerRows, RegionsDiscsAndTags) {
    struct Region {
        std::string regions;
        std::optional<std::string> text;
    };
    // Regions made up of letters are run together, as in ABC. As soon as one is not a letter they
    // are joined with a comma and a space, so A and 1 give "A, 1".
    const Region regions[] = {
        {"<Region>A</Region><Region>B</Region><Region>C</Region>", "ABC"},
        {"<Region>2</Region><Region>4</Region>", "2, 4"},
        {"<Region>A</Region><Region>1</Region>", "A, 1"},
        {"<Region> </Region>", std::nullopt},
    };
    for (const auto& c : regions) {
        auto edition = row_of("<Regions>" + c.regions + "</Regions>").edition;
        // A region is enough to create one disc without a label, since the region is stored on
        // discs. A blank region creates none.
        if (c.text) {
            ASSERT_EQ(edition.discs.size(), 1u) << c.regions;
            EXPECT_EQ(edition.discs[0].region, c.text);
            EXPECT_EQ(edition.discs[0].label, std::nullopt);
        } else {
            EXPECT_TRUE(edition.discs.empty()) << c.regions;
        }
    }

    // A box set of three films: one disc of its region, its title as label, three items.
    auto box = rows_of({profile("B", "Trilogy") + "<Regions><Region>2</Region></Regions>", profile("1", "One", "B"),
                        profile("2", "Two", "B"), profile("3", "Three", "B")});
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0].edition.label, "Trilogy");
    EXPECT_EQ(box[0].edition.items.size(), 3u);
    ASSERT_EQ(box[0].edition.discs.size(), 1u);
    EXPECT_EQ(box[0].edition.discs[0].region, "2");

    // Part children of the edition's own profile are discs recorded against no work.
    auto parts = rows_of({profile("F", "Film"), profile("1", "Film - Disc 1", "F"), profile("2", "Film - Disc 2", "F")});
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_EQ(parts[0].works.size(), 1u);
    // The label is what remains of the child's title once the parent's title and the separator are
    // taken off: "Film - Disc 1" gives "Disc 1".
    EXPECT_EQ(disc_labels(parts[0].edition), (std::vector<std::optional<std::string>>{"Disc 1", "Disc 2"}));
    EXPECT_TRUE(parts[0].works[0].discs.empty());

    // A member's part child is a disc of that member; tags merge without regard to case.
    auto member = rows_of({profile("B", "Pack") + "<Tags><Tag Name=\"x\" FullName=\"Favourites\"/></Tags>",
                           profile("1", "Film", "B") + "<Tags><Tag Name=\"favourites\"/><Tag Name=\" \"/><Tag Name=\"New\"/></Tags>",
                           profile("2", "Other", "B"), profile("3", "Film - Bonus", "1"), profile("4", "Pack - Extras", "B")});
    ASSERT_EQ(member.size(), 1u);
    ASSERT_EQ(member[0].works.size(), 2u);
    // The discs of the box set itself come before those of its members, even though the profile
    // for Extras stands last in the document.
    EXPECT_EQ(disc_labels(member[0].edition), (std::vector<std::optional<std::string>>{"Extras", "Bonus"}));
    EXPECT_TRUE(member[0].works[1].discs.empty());
    // The numbers are positions in edition.discs, not disc numbers: 1 is the Bonus disc. Changing
    // the order of the edition's discs means changing these as well.
    EXPECT_EQ(member[0].works[0].discs, (std::vector<std::size_t>{1}));
    // The box's tags come first and use FullName before Name. The member's "favourites" is then a
    // repeat, so the first spelling stays, and the blank tag is dropped.
    EXPECT_EQ(member[0].tags, (std::vector<std::string>{"Favourites", "New"}));

    // Discs of the Discs element when nothing else made one.
    auto discs = row_of("<Regions><Region>1</Region></Regions><Discs><Disc><DescriptionSideA>Feature</DescriptionSideA></Disc>"
                        "<Disc/></Discs>").edition;
    // Side A's description is the label, and an empty Disc element still counts as a disc. The
    // region does not add a third disc; it is set on the ones listed, as the next check shows for
    // the second.
    EXPECT_EQ(disc_labels(discs), (std::vector<std::optional<std::string>>{"Feature", std::nullopt}));
    EXPECT_EQ(discs.discs[1].region, "1");
}

// ---- works and tracks ----

TEST(DvdProfilerWorks, TitlesYearsAndSeasons) {
    // One season profile gives two works, the season and a series made from the first half of its
    // title. The season takes its name and number from the title, so the OriginalTitle in the file
    // is not used.
    auto season = row_of("<Title>Friends - Season 3</Title><ProductionYear>1996</ProductionYear><RunningTime>500</RunningTime>"
                         "<OriginalTitle>Other</OriginalTitle>").works.at(0);
    EXPECT_EQ(season.work.kind, WorkKind::Season);
    EXPECT_EQ(season.work.original_title, "Season 3");
    EXPECT_EQ(season.work.number, 3);
    EXPECT_EQ(season.work.year, 1996);
    // The 500 minutes in the file are not taken over for a season.
    EXPECT_EQ(season.work.runtime_min, std::nullopt);
    EXPECT_TRUE(season.work.titles.empty());
    ASSERT_TRUE(season.series);
    EXPECT_EQ(season.series->kind, WorkKind::Series);
    EXPECT_EQ(season.series->original_title, "Friends");
    // The link is by id, so the series must have its id before the season can be completed.
    EXPECT_EQ(season.work.parent_id, season.series->id);

    // When the two titles differ, the original one names the work and the other is stored as a
    // localized title in the settings' title language. When they are equal after trimming, the
    // next check expects no extra title.
    auto amelie = row_of("<Title>Amélie</Title><OriginalTitle>Le Fabuleux Destin d'Amélie Poulain</OriginalTitle>").works.at(0).work;
    EXPECT_EQ(amelie.original_title, "Le Fabuleux Destin d'Amélie Poulain");
    ASSERT_EQ(amelie.titles.size(), 1u);
    EXPECT_EQ(amelie.titles[0].title, "Amélie");
    EXPECT_EQ(amelie.titles[0].kind, TitleKind::Localized);
    EXPECT_EQ(amelie.titles[0].language_code, "en");
    EXPECT_TRUE(row_of("<Title>Amélie</Title><OriginalTitle> Amélie </OriginalTitle>").works.at(0).work.titles.empty());

    struct Case {
        std::string xml;
        std::optional<std::string> sort_as;
        std::optional<std::int32_t> year, runtime;
    };
    // A sort title that just moves the article to the end, as in "Matrix, The", says nothing new
    // and is not stored; "Matrix 1" is. Years and running times must be whole numbers above zero.
    // A plus sign is accepted, but a trailing letter refuses the value instead of cutting it
    // short.
    const Case cases[] = {
        {"<Title>The Matrix</Title><SortTitle>Matrix, The</SortTitle><ProductionYear>1999</ProductionYear><RunningTime>136</RunningTime>",
         std::nullopt, 1999, 136},
        {"<Title>The Matrix</Title><SortTitle>Matrix 1</SortTitle><ProductionYear>0</ProductionYear><RunningTime>0</RunningTime>",
         "Matrix 1", std::nullopt, std::nullopt},
        {"<Title>X</Title><ProductionYear>-1999</ProductionYear><RunningTime>+90</RunningTime>", std::nullopt, std::nullopt, 90},
        {"<Title>X</Title><ProductionYear>1999a</ProductionYear><RunningTime>1h</RunningTime>", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto work = row_of(c.xml).works.at(0).work;
        EXPECT_EQ(work.sort_as, c.sort_as) << c.xml;
        EXPECT_EQ(work.year, c.year) << c.xml;
        EXPECT_EQ(work.runtime_min, c.runtime) << c.xml;
        EXPECT_EQ(work.kind, WorkKind::Movie);
    }
}

TEST(DvdProfilerWorks, OverviewMarkupReadAsText) {
    struct Case {
        std::string overview; // as written in the file, escaped once for XML
        std::optional<std::string> text;
    };
    // The text is decoded twice, first by the XML reader and then as markup. So &amp;amp; becomes
    // &amp; and then a plain ampersand. Tags go, br gives a line end and a new paragraph an empty
    // line. Unlike the XML reader, this second step keeps an entity it does not know as written.
    // Text left empty becomes nullopt.
    const std::vector<Case> cases = {
        {"(&lt;i&gt;Life&lt;/i&gt; Magazine)", "(Life Magazine)"},
        {"The legendary &lt;b&gt;John Wayne&lt;/b&gt; returns", "The legendary John Wayne returns"},
        {"&lt;B&gt;One&lt;/B&gt;&lt;br&gt;Two&lt;BR /&gt;Three", "One\nTwo\nThree"},
        {"&lt;p&gt;First&lt;/p&gt;&lt;p&gt;Second&lt;/p&gt;", "First\n\nSecond"},
        {"Tom &amp;amp; Jerry &amp;#233;t&amp;eacute;", "Tom & Jerry \u00e9t&eacute;"},
        // A "<" that opens no tag is the overview's own text.
        {"rated 5 &lt; 10 &gt; 3", "rated 5 < 10 > 3"},
        {"1 &lt;3 and &lt;- here", "1 <3 and <- here"},
        {"a &lt;b", "a <b"},
        {"&lt;i&gt;&lt;/i&gt;", std::nullopt},
        {"plain story", "plain story"},
    };
    for (const auto& c : cases) {
        auto work = row_of("<Title>X</Title><Overview>" + c.overview + "</Overview>").works.at(0).work;
        EXPECT_EQ(work.overview, c.text) << c.overview;
    }
}

TEST(DvdProfilerWorks, CountriesRatingsViewingsGenres) {
    auto row = row_of(
        "<Title>X</Title><CountryOfOrigin>US</CountryOfOrigin><CountryOfOrigin2>us</CountryOfOrigin2>"
        "<CountryOfOrigin3>Zzyzx Land</CountryOfOrigin3><Studios><Studio>A</Studio><Studio/><Studio>B</Studio></Studios>"
        "<Overview> story </Overview><Review Film=\"10\"/>"
        "<Events><Event><EventType>Watched</EventType><Timestamp>2008-03-15T20:00:00</Timestamp><Note>with Ann</Note></Event>"
        "<Event><EventType>Borrowed</EventType><Timestamp>2008-03-16</Timestamp></Event>"
        "<Event><EventType>watched</EventType></Event><Event><EventType>Watched</EventType></Event></Events>"
        "<Genres><Genre>Drama</Genre><Genre>drama</Genre><Genre>Comedy</Genre></Genres>");
    const auto& work = row.works.at(0).work;
    // "US" and "us" name the same country and are stored once, while the unknown name is left out
    // of the list and reported below with its element name and row.
    EXPECT_EQ(work.countries, (std::vector<std::string>{"US"}));
    EXPECT_EQ(row.invalid, (std::vector<InvalidValue>{{"CountryOfOrigin3", "Zzyzx Land", 1}}));
    EXPECT_EQ(work.studios, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(work.overview, "story");
    EXPECT_EQ(work.personal_rating, 10);
    // Of the four events two become viewings: the dated one, cut to its day, and one without a
    // timestamp, which is kept with no date. The Borrowed event adds none.
    ASSERT_EQ(work.viewings.size(), 2u);
    EXPECT_EQ(work.viewings[0].watched_on, "2008-03-15");
    EXPECT_EQ(work.viewings[0].notes, "with Ann");
    EXPECT_EQ(work.viewings[1].watched_on, std::nullopt);
    // Genres that differ only in case are merged, and the first spelling is kept.
    EXPECT_EQ(row.works[0].genres, (std::vector<std::string>{"Drama", "Comedy"}));

    struct Rating {
        std::string film;
        std::optional<std::int32_t> rating;
    };
    // Ratings are whole numbers from 1 to 10; the upper end is covered by the test row above. A
    // fraction is dropped, not rounded.
    for (const auto& c : {Rating{"0", std::nullopt}, Rating{"11", std::nullopt}, Rating{" 7 ", 7}, Rating{"7.5", std::nullopt}}) {
        EXPECT_EQ(row_of("<Review Film=\"" + c.film + "\"/>").works.at(0).work.personal_rating, c.rating) << c.film;
    }
}

TEST(DvdProfilerWorks, AudioTracks) {
    struct Case {
        std::string content, format, channels;
        std::optional<std::string> language, comment, codec, channel_text;
        bool commentary = false, description = false;
    };
    // The content is tried as a language name without regard to case, then as commentary or audio
    // description, and otherwise becomes the comment. Known formats get a short codec name, and
    // others, such as "dts" in lower case, pass through unchanged. Named channel layouts become
    // numbers, and layouts outside the known set, such as 6.0 or 3.1, are dropped.
    const Case cases[] = {
        {"English", "Dolby Digital", "5.1", "en", std::nullopt, "Dolby Digital", "5.1"},
        {"Français", "PCM", "Mono", "fr", std::nullopt, "LPCM", "1.0"},
        {"Commentary", "DTS-HD Master Audio", "Stereo", std::nullopt, std::nullopt, "DTS-HD MA", "2.0", true},
        {"Audio Descriptive", "DTS-HD High Resolution", "Dolby Surround", std::nullopt, std::nullopt, "DTS-HD HRA", "2.0", false, true},
        {"Klingon", "dts", "2-Channel Stereo", std::nullopt, "Klingon", "dts", "2.0"},
        {"deutsch", "", "6.0", "de", std::nullopt, std::nullopt, std::nullopt},
        {"", "", "3.1", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto xml = "<Audio><AudioTrack><AudioContent>" + c.content + "</AudioContent><AudioFormat>" + c.format +
                   "</AudioFormat><AudioChannels>" + c.channels + "</AudioChannels></AudioTrack></Audio>";
        auto tracks = row_of(xml).edition.audio_tracks;
        ASSERT_EQ(tracks.size(), 1u) << c.content;
        EXPECT_EQ(tracks[0].language_code, c.language) << c.content;
        EXPECT_EQ(tracks[0].comment, c.comment) << c.content;
        EXPECT_EQ(tracks[0].codec, c.codec) << c.content;
        EXPECT_EQ(tracks[0].channels, c.channel_text) << c.content;
        EXPECT_EQ(tracks[0].is_commentary, c.commentary) << c.content;
        EXPECT_EQ(tracks[0].is_audio_description, c.description) << c.content;
    }
    // A name already taken keeps its first language.
    auto map = language_map({{"aa", "Same", "Same", std::nullopt, std::nullopt, false}, {"bb", "Same", "Other", std::nullopt, std::nullopt, false}});
    EXPECT_EQ(map.at("same"), "aa");
    // Losing one name does not drop the language: "bb" is still found by its French name. Keys are
    // in lower case, so lookups must be lowered first.
    EXPECT_EQ(map.at("other"), "bb");
    // A language without a French name gives no empty key, so an empty AudioContent stays without language.
    auto blank = language_map({{"xx", "Name", "", std::nullopt, std::nullopt, false}});
    EXPECT_EQ(blank.count(""), 0u);
}

// ---- the real export and broken files ----

TEST(DvdProfilerReader, RealExport) {
    RVH_NEED_SHARED_FIXTURE(kRealCollection);
    auto bytes = read_file(kRealCollection);
    ASSERT_EQ(bytes.size(), kRealCollectionSize);
    auto profiles = read_ok(bytes);
    // 32 profiles and 29 editions mean that three profiles belong under others.
    EXPECT_EQ(collection_summary(profiles), (sheet::CollectionSummary{32, 29, 1, 0}));
    auto rows = read_rows(profiles, settings(), kLanguages);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 29u);
    EXPECT_EQ(sheet::collection_cover_ids(profiles).size(), 29u);
    std::size_t box = 0;
    // Counts rows with two or more works, which must come to the same number as the box sets in
    // the summary, although the two are worked out by different functions.
    for (const auto& row : *rows) box += row.works.size() >= 2 ? 1 : 0;
    EXPECT_EQ(box, 1u);
    EXPECT_EQ(rows->front().edition.ean_upc, "018111275491");
    EXPECT_EQ(rows->front().works[0].work.original_title, "The Alamo Documentary");

    // Through the import file reader, with an IMAGES folder beside the copy.
    TempDir dir("rvh-dvdprofiler-real");
    auto file = dir.write("Collection.xml", bytes);
    // The cover ids come from the parsed collection, so the image names written below match
    // whatever IDs the export contains. An f after the ID marks a front cover and a b a back
    // cover.
    auto ids = sheet::collection_cover_ids(profiles);
    dir.write("IMAGES/" + ids[0] + "f.jpg", "x");
    dir.write("IMAGES/" + ids[1] + "b.jpg", "x");
    dir.write("IMAGES/" + ids[2] + "f.png", "x");
    auto read = sheet::read_import_file(file, std::nullopt, std::nullopt);
    ASSERT_TRUE(read) << read.error().message();
    auto json = sheet::to_json(*read);
    EXPECT_EQ(json["format"]["kind"], "dvd_profiler");
    // Comparing the dumped text checks the order of the keys as well as the numbers.
    EXPECT_EQ(json["collection"].dump(), R"({"profiles":32,"editions":29,"boxSets":1,"seasons":0})");
    EXPECT_EQ(read->covers_dir, display_path(dir.path / "IMAGES"));
    // Three images were written but two count: front covers in jpg and png form. The second
    // edition has just a back cover.
    EXPECT_EQ(json["covers"], 2);
}

TEST(DvdProfilerReader, CutFilesFailCleanly) {
    // The text ends exactly with the root's closing bracket. With anything after it, even a line
    // end, the longest cuts would still be complete collections and the loop below would report
    // them.
    const std::string small = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<!--x-->\r\n<Collection><DVD><ID>1</ID>"
                              "<Title a='1'>A &amp; B\xE9</Title><Notes><![CDATA[x]]></Notes></DVD></Collection>";
    // The uncut text has to be readable first, otherwise the failures below would prove nothing
    // about the cuts.
    ASSERT_TRUE(read_collection(small));
    for (std::size_t cut = 0; cut < small.size(); ++cut) {
        auto read = read_collection(std::string_view(small).substr(0, cut));
        if (read) {
            ADD_FAILURE() << "a cut file read at " << cut;
            // A successful read holds no error to ask for, so the loop moves on and can still
            // report other cuts.
            continue;
        }
        auto code = read.error().code();
        EXPECT_TRUE(code == "import.unknown_format" || code == "import.unreadable") << cut;
    }
}

// The real export cut at random offsets (a fixed seed, so that a failure repeats).
TEST(DvdProfilerReader, RealExportCutFilesFailCleanly) {
    RVH_NEED_SHARED_FIXTURE(kRealCollection);
    auto bytes = read_file(kRealCollection);
    // Cuts of an empty or shortened copy would fail for the wrong reason.
    ASSERT_EQ(bytes.size(), kRealCollectionSize);
    std::mt19937 random(37);
    // Both ends are left out: a cut at 0 would be an empty text and one at the full size no cut.
    // The standard does not fix how a distribution draws its numbers, so another library may
    // choose other offsets; that is why the cut is printed.
    std::uniform_int_distribution<std::size_t> offsets(1, bytes.size() - 1);
    for (int n = 0; n < 60; ++n) {
        auto cut = offsets(random);
        auto read = read_collection(std::string_view(bytes).substr(0, cut));
        ASSERT_FALSE(read) << cut;
        auto code = read.error().code();
        EXPECT_TRUE(code == "import.unknown_format" || code == "import.unreadable") << cut;
    }
}

TEST(DvdProfilerReader, ImagesFolderUnderTheDocumentsFolder) {
    TempDir dir("rvh-dvdprofiler-xdg");
    auto home = dir.path.string();
    // No configuration file exists yet at this point, so the default folder under the home is
    // expected. The steps below add files one after another and depend on this order.
    EXPECT_EQ(documents_folder(home, std::nullopt), dir.path / "Documents");
    dir.write(".config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(documents_folder(home, std::nullopt), dir.path / "Dokumente");
    dir.write("cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"relative/docs\"\n");
    // The second argument replaces the .config folder entirely: its relative path is refused and
    // the result is the default, not the Dokumente set in the other file a moment ago.
    EXPECT_EQ(documents_folder(home, (dir.path / "cfg").string()), dir.path / "Documents");
    // Writes the same file again, this time with an absolute path, which is taken as it stands.
    dir.write("cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    EXPECT_EQ(documents_folder(home, (dir.path / "cfg").string()), std::filesystem::path("/srv/docs"));
    // Without a home folder, or with a relative one as in the next check, there is no base for a
    // path, so nothing is returned.
    EXPECT_EQ(documents_folder(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(documents_folder(std::string("relative"), std::nullopt), std::nullopt);
}

// ---- generated collections against other tools ----

namespace {

// Collects what the command prints and returns an empty string if it cannot be started. The caller
// parses the result as JSON, and parsing an empty string throws, so a script that prints nothing
// fails the test.
std::string run_output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    // The output is appended by length, so zero bytes survive. A return of 0 ends the loop,
    // whether from the end of the output or a read error.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

} // namespace

TEST(DvdProfilerReader, GeneratedCollectionsAgreeWithOtherTools) {
    // The script has two modes: "make" writes a collection into a folder, and "check" reads it
    // back and prints the expected figures. Those figures are thus worked out without the code
    // under test.
    const auto script = (std::filesystem::path(RVH_FIXTURES_DIR) / ".." / "dvdprofiler_fixture.py").string();
    for (std::string encoding : {"utf-8", "windows-1252"}) {
        TempDir dir("rvh-dvdprofiler-generated-" + encoding);
        // This has to stop the test on failure, because the check and the reads below need the
        // files it writes.
        ASSERT_EQ(std::system(("python3 '" + script + "' make '" + dir.path.string() + "' " + encoding + " 400 7").c_str()), 0);
        auto expected = nlohmann::json::parse(run_output("python3 '" + script + "' check '" + dir.path.string() + "'"));
        auto file = dir.path / "Collection.xml";
        auto profiles = read_ok(read_file(file));
        auto summary = collection_summary(profiles);
        EXPECT_EQ(summary.profiles, expected["profiles"].get<std::uint32_t>()) << encoding;
        EXPECT_EQ(summary.editions, expected["editions"].get<std::uint32_t>()) << encoding;
        EXPECT_EQ(summary.box_sets, expected["boxSets"].get<std::uint32_t>()) << encoding;
        // The season count is just required to be above zero, to show that the generated data
        // contains seasons; the other figures are compared exactly.
        EXPECT_GT(summary.seasons, 0u);
        std::vector<std::string> titles;
        for (std::size_t i = 0; i < profiles.size(); ++i) titles.push_back(title_of(profiles[i]));
        EXPECT_EQ(titles, expected["titles"].get<std::vector<std::string>>()) << encoding;

        auto read = sheet::read_import_file(file, std::nullopt, std::nullopt);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(read->covers, expected["covers"].get<std::uint32_t>()) << encoding;
        auto rows = read_rows(profiles, settings(), kLanguages);
        ASSERT_TRUE(rows);
        // Each edition gives one row, so the summary can be shown before the rows are built and
        // still agree with them.
        EXPECT_EQ(rows->size(), summary.editions);
    }
}

TEST(DvdProfilerReader, CoverIdsNameOneFileOnly) {
    TempDir dir("rvh-dvdprofiler-covers");
    // Joined to a folder and "f.jpg", the second ID would lead back to the first one's cover, the
    // third into a subfolder and the fourth to a file that does exist. None of these may count, so
    // an ID is accepted as part of one file name and not as a path.
    auto file = dir.write("Collection.xml", collection({"<ID>a</ID>", "<ID>../IMAGES/a</ID>", "<ID>sub/a</ID>", "<ID>..</ID>",
                                                         "<ID>b</ID>"}));
    dir.write("IMAGES/af.jpg", "x");
    dir.write("IMAGES/sub/af.jpg", "x");
    dir.write("IMAGES/..f.jpg", "x");
    dir.write("IMAGES/bb.jpg", "x"); // a back cover only
    auto read = sheet::read_import_file(file, std::nullopt, std::nullopt);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->collection, (sheet::CollectionSummary{5, 5, 0, 0}));
    EXPECT_EQ(read->covers, 1u);
}

TEST(DvdProfilerReader, AnEnormousTextIsCutAtTheFieldLimit) {
    // 50 MB of a title, then one of two-byte letters so that the cut falls inside a character, and
    // an attribute as long.
    const std::string huge(50'000'000, 'T');
    std::string accents;
    // This makes 80,000 bytes, and with the x in front 80,001. The case needs more than
    // kMaxTextBytes, so raising that limit beyond this length calls for more letters here.
    for (int i = 0; i < 40'000; ++i) accents += "é";
    // The single x shifts each two-byte letter to an odd offset, so an even limit falls between
    // its two bytes. Without it the cut would land on a boundary and the split would go untested.
    const std::string xml = collection({profile("1", huge), profile("2", "x" + accents),
                                        "<ID>3</ID><Title>Short</Title><Notes a=\"" + huge + "\">n</Notes>"});
    auto profiles = read_ok(xml);
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(title_of(profiles[0]), std::string(kMaxTextBytes, 'T'));
    const auto cut = title_of(profiles[1]);
    EXPECT_EQ(cut.size(), kMaxTextBytes - 1); // the odd byte of a split "é" left out
    EXPECT_TRUE(catalog_core::text::is_valid_utf8(cut));
    EXPECT_EQ(attribute(child(profiles[2], "Notes"), "a").value_or("").size(), kMaxTextBytes);
    // The limit applies to each field separately: the huge values elsewhere leave this short title
    // whole.
    EXPECT_EQ(title_of(profiles[2]), "Short");
}

// ---- elements parsed one at a time ----

namespace {

// The row as text, each id replaced by the order in which it first appears, so that two readings
// of one collection compare equal.
std::string row_text(const ImportRow& row) {
    // Edition and works are written as JSON, so a new field that the JSON includes is compared
    // without a change here.
    std::string text = json::to_compact(row.edition);
    for (const auto& w : row.works) {
        text += json::to_compact(w.work);
        if (w.series) text += json::to_compact(*w.series);
        // The brackets keep neighbouring lists apart. Without them a value moving from the genres
        // to the tags could leave the text unchanged.
        for (const auto& list : {w.genres, w.tags, w.category}) text += fmt::format("[{}]", fmt::join(list, "|"));
        text += fmt::format("[{}]", fmt::join(w.discs, ","));
    }
    text += fmt::format("[{}]{}#{}", fmt::join(row.tags, "|"), row.cover_id.value_or("-"), row.row);
    for (const auto& v : row.invalid) text += fmt::format("({}|{}|{})", v.column, v.value, v.row);
    // Matches ids in the 8-4-4-4-12 form with lower-case hex digits. They differ between two
    // readings, which is why they cannot be compared directly. Being static, the expression is
    // compiled once, however many rows are turned into text.
    static const std::regex kId("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::map<std::string, std::size_t> seen;
    std::string out;
    auto last = text.cbegin();
    for (std::sregex_iterator m(text.begin(), text.end(), kId), end; m != end; ++m) {
        out.append(last, (*m)[0].first);
        // emplace leaves an existing entry alone and returns it, so a repeated id gets its first
        // number again. Ids X, Y, X become id0, id1, id0, and a work linked to the wrong parent
        // still shows as a difference.
        out += fmt::format("id{}", seen.emplace(m->str(), seen.size()).first->second);
        last = (*m)[0].second;
    }
    // Copies what follows the last id, or the whole text when there was none.
    out.append(last, text.cend());
    return out;
}

// All that the readers make of a collection: its error, or its profiles' facts, summary, cover
// ids and rows.
std::string reading_of(const Result<Profiles>& read) {
    // A failure is turned into text too, so two readers agree only if they fail with the same code
    // and the same message.
    if (!read) return fmt::format("error {}: {}", read.error().code(), read.error().message());
    std::string out;
    for (const auto& f : read->facts) out += fmt::format("{}|{}|{}\n", f.id, f.parent.value_or("-"), f.title);
    auto summary = collection_summary(*read);
    out += fmt::format("{} {} {} {}\n", summary.profiles, summary.editions, summary.box_sets, summary.seasons);
    out += fmt::format("{}\n", fmt::join(cover_ids(*read), ","));
    // Rows are made with the same settings and languages for both readers, so a difference in the
    // text can only come from the profiles.
    auto rows = read_rows(*read, settings(), kLanguages);
    if (!rows) return out + "rows failed: " + rows.error().message();
    for (const auto& row : *rows) out += row_text(row) + "\n";
    return out;
}

} // namespace

TEST(DvdProfilerReader, ElementsParsedOneAtATimeReadAsTheWholeTree) {
    const std::string dvd = "<DVD><ID>1</ID><Title>Alien</Title><ProductionYear>1979</ProductionYear></DVD>";
    const std::string kid = "<DVD><ID>2</ID><Title>Alien - Season 1</Title><BoxSet><Parent>1</Parent></BoxSet></DVD>";
    const std::string head = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<!--DVD Profiler Collection Export-->\r\n";
    // Wraps elements the way the export lays them out, with the declaration, a comment and CR LF
    // line ends; the white space this puts around the elements must not prevent slicing.
    auto doc = [&](const std::string& inside) { return head + "<Collection>\r\n" + inside + "\r\n</Collection>\r\n"; };
    struct Case {
        std::string name;
        std::string xml;
        // Tells whether the elements should be read one at a time. A false value does not mean
        // that the read fails, just that this way was not taken.
        bool sliced;
    };
    // Slicing needs a Collection that holds nothing but complete DVD elements and white space,
    // with no document type before it and no element after it. An end tag inside CDATA, a comment,
    // an attribute or an instruction must not end an element early. The false cases leave that
    // shape, and their result must still equal the whole tree's, be it rows or an error.
    std::vector<Case> cases = {
        {"as DVD Profiler writes it", doc("  " + dvd + "\r\n  " + kid), true},
        {"no declaration", "<Collection>" + dvd + kid + "</Collection>", true},
        {"the end tag in CDATA, a comment and an attribute",
         doc("<DVD><ID>3</ID><Title>A</Title><Overview><![CDATA[x </DVD> <DVD>]]></Overview><!-- </DVD> -->"
             "<Tags><Tag Name=\"a > </DVD>\" FullName='b \" c'/></Tags><?pi </DVD>?></DVD>" + dvd),
         true},
        {"a self-closed DVD and a DVD inside a DVD", doc("<DVD/><DVD><ID>4</ID><Title>B</Title><DVD>True</DVD></DVD>"), true},
        {"attributes on the root", head + "<Collection a=\"x>y\" b='z'>" + dvd + kid + "</Collection>", true},
        {"references and white space", doc("<DVD >\n<ID> 5 </ID><Title>Tom &amp; Jerry &#233;</Title></DVD >" + dvd), true},
        {"a comment between the elements", doc(dvd + "<!-- between -->" + kid), false},
        {"another element in the collection", doc(dvd + "<Other/>" + kid), false},
        {"text between the elements", doc(dvd + " stray " + kid), false},
        {"a document type", "<!DOCTYPE Collection>" + doc(dvd), false},
        {"an element after the collection", doc(dvd) + "<Other/>", false},
        {"a second collection after it", doc(dvd) + "<Collection>" + kid + "</Collection>", false},
        {"cut inside an element", doc(dvd + kid).substr(0, head.size() + 60), false},
        {"cut after an element", (head + "<Collection>" + dvd), false},
        {"a mismatched end tag", doc("<DVD><ID>6</ID><Title>C</Titel></DVD>"), false},
        {"a bare less-than sign", doc("<DVD><ID>7</ID><Title>a < b</Title></DVD>"), false},
        {"an empty collection", doc(""), false},
        {"a declaration after a comment", "<!--c--><?xml version=\"1.0\"?>" + doc(dvd).substr(head.size()), true},
        {"an unclosed comment in an element", doc("<DVD><ID>8</ID><!-- x </DVD>" + dvd), false},
    };
    if (std::filesystem::exists(kRealCollection)) cases.push_back({"the real export", read_file(kRealCollection), true});
    for (std::string encoding : {"utf-8", "windows-1252"}) {
        TempDir dir("rvh-dvdprofiler-sliced-" + encoding);
        const auto script = (std::filesystem::path(RVH_FIXTURES_DIR) / ".." / "dvdprofiler_fixture.py").string();
        ASSERT_EQ(std::system(("RVH_NO_COVERS=1 python3 '" + script + "' make '" + dir.path.string() + "' " + encoding + " 60 5").c_str()), 0);
        // The bytes are copied into the case, so the folder is not needed after this turn of the
        // loop.
        cases.push_back({"generated in " + encoding, read_file(dir.path / "Collection.xml"), true});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_collection(c.xml);
        // Read failures count as not sliced, so the flag is asked for only when there is a result
        // to ask.
        EXPECT_EQ(read && read->sliced(), c.sliced);
        // This is the real requirement: whichever way was taken, the outcome must match that of
        // the reader that parses everything at once.
        EXPECT_EQ(reading_of(read), reading_of(read_collection_tree(c.xml)));
    }
}

// The real export cut and altered at random places reads the same either way.
TEST(DvdProfilerReader, AlteredExportsReadAsTheWholeTree) {
    RVH_NEED_SHARED_FIXTURE(kRealCollection);
    const std::string real = read_file(kRealCollection);
    // These are the marks that open, close or quote something in XML, so one insertion can swallow
    // elements, end them early or split them.
    const std::vector<std::string> pieces = {"<", ">", "\"", "'", "</DVD>", "<DVD>", "<!--", "-->", "<![CDATA[", "]]>",
                                             "<?", "?>", "/", "&", " ", "</Collection>"};
    std::mt19937 random(20261228);
    std::size_t sliced = 0;
    for (int trial = 0; trial < 120; ++trial) {
        std::string xml = real;
        // Makes one to three changes to a fresh copy of the export: a piece inserted, one to eight
        // bytes removed, or the rest cut off.
        for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
            const auto at = random() % xml.size();
            switch (random() % 3) {
            case 0: xml.insert(at, pieces[random() % pieces.size()]); break;
            case 1: xml.erase(at, 1 + random() % 8); break;
            default: xml.resize(at); break;
            }
        }
        SCOPED_TRACE(trial);
        auto read = read_collection(xml);
        sliced += read && read->sliced() ? 1 : 0;
        // Stops at the first difference, since each reading is a long text; the trace gives the
        // trial number, and the fixed seed repeats it.
        ASSERT_EQ(reading_of(read), reading_of(read_collection_tree(xml)));
    }
    // Guards the comparison itself: if no altered file were sliced, the loop would never have
    // tested the one-at-a-time reading against the tree.
    EXPECT_GT(sliced, 0u); // some changes leave the shape as it was
}
