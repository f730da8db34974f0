/*
 * Tests the Letterboxd reader from single cells up to a finished import. A Python script builds,
 * packs and damages export archives and also states what they should read as, so the C++ reader is
 * checked against a second implementation. Smaller tables cover review markup, entities, ratings,
 * links and name keys. The later tests pass an export through letterboxd_preview and
 * letterboxd_run on an in-memory catalog and inspect the works and viewings that result. Files
 * live in a TempDir per test, and the script has to pack an archive before it can be read.
 */
#include "catalog_core/import/letterboxd.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <tuple>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/collection/letterboxd_import.hpp"
#include "catalog_core/import/import_file.hpp"
#include "catalog_core/import/zip_reader.hpp"
#include "shared_fixtures.hpp"
#include "temp_dir.hpp"

using namespace catalog_core;
using namespace catalog_core::letterboxd;
using Texts = std::vector<std::string>;
using Opt = std::optional<std::string>;

namespace {

const std::filesystem::path kFixtures = RVH_FIXTURES_DIR;
// Tests that read this folder first name a file they need in RVH_NEED_SHARED_FIXTURE.
const std::filesystem::path kRealExport = shared_fixtures::path("letterboxd/extratone");

// The fixture script (Python's zipfile and csv modules) with its arguments.
void python(const std::vector<std::string>& args) {
    // Each argument is put in single quotes for the shell, so paths may contain spaces but not a
    // single quote.
    std::string command = "python3 '" + (kFixtures / "letterboxd_fixture.py").string() + "'";
    for (const auto& a : args) command += " '" + a + "'";
    // The ASSERT leaves this helper, not the calling test. A test goes on after a failed script
    // and then fails on the file it lacks.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string slurp(const std::filesystem::path& path) {
    // Binary mode keeps CR LF pairs and a byte order mark as they are in the file, which the
    // record and byte comparisons need. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

LetterboxdExport read_ok(const std::filesystem::path& path) {
    // The result has two layers: an error when the file could not be read, and an empty optional
    // when it was read but is not from Letterboxd. Both are failures here.
    auto read = read_export(path);
    EXPECT_TRUE(read) << read.error().message();
    EXPECT_TRUE(read && *read) << path << " is no Letterboxd file";
    // After a failure an empty export is returned, so the size checks of the callers stop the test
    // before an entry is indexed.
    return read && *read ? **read : LetterboxdExport{};
}

// Records of every file equal those of Python's csv module, and the export is the one the records
// make under the reader's rules.
void check_against_python(const std::filesystem::path& folder, const TempDir& tmp) {
    // The archive stays in tmp after the check; both callers read export.zip again from there.
    auto zip = tmp.path / "export.zip";
    auto expected_json = tmp.path / "expected.json";
    python({"pack", folder.string(), zip.string()});
    python({"expect", folder.string(), expected_json.string()});
    auto expected = nlohmann::json::parse(slurp(expected_json));

    for (const auto& [name, records] : expected["records"].items()) {
        auto parsed = parse_csv(slurp(folder / name));
        ASSERT_TRUE(parsed) << name << ": " << parsed.error().message();
        // The parser keeps the header apart, while the script's list counts it as the first
        // record, so it is put back in front.
        std::vector<Texts> got{parsed->header};
        for (const auto& r : parsed->records) got.push_back(r);
        EXPECT_EQ(got, records.get<std::vector<Texts>>()) << name;
    }

    // Whether an entry has a review is compared in both uses. The wording is compared when
    // exact_reviews is set, which is the case for the single file and not for the archive.
    auto compare = [](const LetterboxdExport& e, const nlohmann::json& want, bool exact_reviews) {
        // Inside the lambda an ASSERT ends the lambda, which protects the indexing below but lets
        // the rest of the test run.
        ASSERT_EQ(e.diary.size(), want["diary"].size());
        for (std::size_t i = 0; i < e.diary.size(); ++i) {
            const auto& w = want["diary"][i];
            EXPECT_EQ(e.diary[i].film.name, w["name"].get<std::string>()) << i;
            EXPECT_EQ(e.diary[i].date, w["date"].get<std::string>()) << i;
            EXPECT_EQ(e.diary[i].rating, w["rating"].is_null() ? std::nullopt : std::optional(w["rating"].get<std::int32_t>())) << i;
            EXPECT_EQ(e.diary[i].review.has_value(), !w["review"].is_null()) << e.diary[i].film.name;
            if (exact_reviews && e.diary[i].review) EXPECT_EQ(*e.diary[i].review, w["review"].get<std::string>());
        }
        EXPECT_EQ(e.watched.size(), want["watched"].get<std::size_t>());
        ASSERT_EQ(e.ratings.size(), want["ratings"].size());
        for (std::size_t i = 0; i < e.ratings.size(); ++i) {
            EXPECT_EQ(e.ratings[i].film.name, want["ratings"][i]["name"].get<std::string>());
            EXPECT_EQ(e.ratings[i].rating, want["ratings"][i]["rating"].get<std::int32_t>());
        }
        EXPECT_EQ(e.likes.size(), want["likes"].get<std::size_t>());
        EXPECT_EQ(e.watchlist.size(), want["watchlist"].get<std::size_t>());
    };
    compare(read_ok(zip), expected["export"], false);
    // A null "single" means there is no import-layout file to compare for this folder.
    if (!expected["single"].is_null()) compare(read_ok(folder / "import-layout.csv"), expected["single"], true);
}

} // namespace

TEST(Letterboxd, MadeExportReadsAsPythonReadsIt) {
    TempDir tmp("rvh-letterboxd-made");
    auto folder = tmp.path / "export";
    python({"make", folder.string()});
    // Must come before the reading below, because it is what packs export.zip.
    check_against_python(folder, tmp);

    auto e = read_ok(tmp.path / "export.zip");
    ASSERT_EQ(e.diary.size(), 6u);
    // Same film, year and day in other letter case, accents or runs of spaces: one entry.
    EXPECT_EQ(e.diary[0].film.name, "Alien");
    // The br tag became a newline and the entity a plain "&", while the CR LF inside the quoted
    // cell was left alone.
    EXPECT_EQ(e.diary[0].review, "Great\nfilm & more, \"really\".\r\nSecond line.");
    EXPECT_EQ(e.diary[0].rating, 9);
    EXPECT_FALSE(e.diary[0].film.letterboxd); // the export's diary links name the entry, not the film
    // The comma belongs to the name: the cell was quoted in the file.
    EXPECT_EQ(e.diary[1].film.name, "Crouching Tiger, Hidden Dragon");
    EXPECT_FALSE(e.diary[1].review); // its review is of another watched date
    // The two spaces stay in the name; runs of spaces are folded for comparing, not for storing.
    EXPECT_EQ(e.diary[3].film.name, "Le  Samouraï");
    EXPECT_EQ(e.diary[3].rating, 1);
    EXPECT_EQ(e.diary[4].date, "2021-03-09");
    EXPECT_EQ(e.diary[5].film.year, std::nullopt);
    // A link in a review becomes its text followed by the address in brackets.
    EXPECT_EQ(e.diary[5].review, "See here (https://example.org/)");
    ASSERT_EQ(e.watched.size(), 4u);
    // A short link is kept with its host as the key, a full film link is cut down to the film's
    // name in the address, as in the check after this one.
    EXPECT_EQ(e.watched[0].letterboxd, "boxd.it/2b0k");
    EXPECT_EQ(e.watched[2].letterboxd, "amelie");
    EXPECT_EQ(e.watched[3].name, "Short"); // a short record lacks its missing cells
    EXPECT_EQ(e.watched[3].year, std::nullopt);
    ASSERT_EQ(e.watchlist.size(), 1u);
    EXPECT_EQ(e.watchlist[0].date, "2021-04-01");
    EXPECT_EQ(e.watchlist[0].film.name, "Stalker");

    // The import layout of our own diary export keeps its film keys, dates, ratings and reviews.
    // Every row is a viewing: the same film on the same day twice, and one without a date.
    auto single = read_ok(folder / "import-layout.csv");
    ASSERT_EQ(single.diary.size(), 5u);
    EXPECT_EQ(single.diary[0].film.letterboxd, "alien");
    EXPECT_EQ(single.diary[0].film.tmdb, "348");
    EXPECT_EQ(single.diary[0].film.imdb, "tt0078748");
    // Tags stay as text in the import layout, and a backslash is an ordinary character.
    EXPECT_EQ(single.diary[0].review, "A \"quoted\" word, a back\\slash\nand <tags>");
    EXPECT_EQ(single.diary[0].rating, 9);
    EXPECT_EQ(single.diary[1].film.name, " Alien"); // names as written
    EXPECT_EQ(single.diary[1].film.letterboxd, "boxd.it/2b0k");
    EXPECT_EQ(single.diary[2].rating, std::nullopt);
    // Two rows of one film on one day are both kept here, whereas the account export folds equal
    // entries into one.
    EXPECT_EQ(single.diary[3].date, single.diary[2].date);
    EXPECT_EQ(single.diary[4].film.name, "Brazil");
    // A missing date is an empty string in a diary entry, not an empty optional.
    EXPECT_EQ(single.diary[4].date, "");
    EXPECT_EQ(single.diary[4].rating, 7);
    EXPECT_EQ(single.diary[4].review, "undated, rated");
    // The undated row counts as a viewing and not as a skipped one.
    EXPECT_EQ(single.skipped, 0u);
}

TEST(Letterboxd, RealExportReadsAsPythonReadsIt) {
    RVH_NEED_SHARED_FIXTURE(kRealExport / "diary.csv");
    TempDir tmp("rvh-letterboxd-real");
    check_against_python(kRealExport, tmp);
    auto summary = sheet::letterboxd_summary(read_ok(tmp.path / "export.zip"));
    // 105 reviews of diary entries and 22 without a watched date.
    EXPECT_EQ(summary, (sheet::LetterboxdSummary{317, 127, 408, 233, 89, 113}));
}

TEST(Letterboxd, WhichFilesAreLetterboxdFiles) {
    TempDir tmp("rvh-letterboxd-kinds");
    auto made = tmp.path / "made";
    python({"make", made.string()});
    // Packs a single file of the made export into an archive of its own. The folder is named after
    // the archive, so the calls do not pick up each other's files.
    auto only = [&](const std::string& entry, const std::string& zip) {
        auto folder = tmp.path / (zip + "-files");
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(made / entry, folder / entry);
        python({"pack", folder.string(), (tmp.path / zip).string()});
        return tmp.path / zip;
    };
    // Packs watched.csv and then changes the archive in place, so that the entry is still listed
    // but cannot be opened.
    auto closed = [&] {
        auto zip = only("watched.csv", "watched-closed.zip");
        python({"unopenable", zip.string(), "watched.csv"});
        return zip;
    };
    struct Case {
        std::filesystem::path path;
        bool letterboxd;
    };
    // An archive needs a film list or diary it can open, and a watchlist alone is not enough. A
    // loose file must end in .csv, in either letter case, and have a name with a Letterboxd link,
    // or "Title" with "WatchedDate". A lone file that is not UTF-8 is simply not recognised.
    for (const auto& c : std::initializer_list<Case>{
             {only("watchlist.csv", "watchlist-only.zip"), false},
             {closed(), false}, // its only film list cannot be opened
             {only("watched.csv", "watched-only.zip"), true},
             {tmp.write("not-a-zip.zip", "Name,Letterboxd URI\nAlien,https://boxd.it/x\n"), false},
             {tmp.write("watched.CSV", "Name,Year,Letterboxd URI\nAlien,1979,https://boxd.it/x\n"), true},
             {tmp.write("watched.txt", "Name,Year,Letterboxd URI\nAlien,1979,https://boxd.it/x\n"), false},
             {tmp.write("names.csv", "Name,Year\nAlien,1979\n"), false},
             {tmp.write("latin1.csv", "Name,Letterboxd URI\nAm\xE9lie,https://boxd.it/x\n"), false},
             {tmp.write("import.csv", "Title,WatchedDate\nAlien,2021-03-04\n"), true},
             {tmp.write("empty.csv", ""), false},
         }) {
        auto read = read_export(c.path);
        // Not being a Letterboxd file is an ordinary answer, a success that holds nothing, so that
        // a caller can try another reader.
        ASSERT_TRUE(read) << c.path << ": " << read.error().message();
        EXPECT_EQ(read->has_value(), c.letterboxd) << c.path.filename();
    }
    for (std::string name : {"missing.csv", "missing.zip"}) {
        auto read = read_export(tmp.path / name);
        ASSERT_FALSE(read) << name;
        // A missing file is a real error, under either extension.
        EXPECT_EQ(read.error().code(), "io") << name;
    }
    // An entry the archive cannot open counts as absent.
    python({"pack", made.string(), (tmp.path / "unopenable.zip").string()});
    python({"unopenable", (tmp.path / "unopenable.zip").string(), "ratings.csv"});
    auto archive = sheet::ZipArchive::open_file(tmp.path / "unopenable.zip");
    ASSERT_TRUE(archive);
    // Being listed and being readable are separate questions: has() is true for this entry while
    // can_open() and read() fail.
    EXPECT_TRUE(archive->has("ratings.csv"));
    EXPECT_FALSE(archive->can_open("ratings.csv"));
    EXPECT_FALSE(archive->read("ratings.csv"));
    // One closed entry costs its own list alone: the ratings are empty, but all six diary entries
    // and both likes are there.
    auto partial = read_ok(tmp.path / "unopenable.zip");
    EXPECT_TRUE(partial.ratings.empty());
    EXPECT_EQ(partial.diary.size(), 6u);
    EXPECT_EQ(partial.likes.size(), 2u);
    // An entry that is not UTF-8 text is an unreadable export, not an empty one.
    auto latin = tmp.path / "latin";
    std::filesystem::create_directories(latin);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the script packs the folder.
    std::ofstream(latin / "diary.csv", std::ios::binary) << "Name,Watched Date\nAm\xE9lie,2021-03-04\n";
    python({"pack", latin.string(), (tmp.path / "latin.zip").string()});
    auto read = read_export(tmp.path / "latin.zip");
    ASSERT_FALSE(read);
    // Inside an archive bad text is an error, unlike the loose latin1.csv above, which was just
    // not recognised: here the entry's name already marks the file as an export.
    EXPECT_EQ(read.error().code(), "import.unreadable");
}

TEST(Letterboxd, SingleCsvLayouts) {
    struct Case {
        std::string text;
        std::size_t diary, watched, ratings;
        Opt first_key; // of the first entry read
        Opt first_date;
    };
    // The columns decide the list: a watched date makes a diary, else a rating makes ratings, else
    // the film is watched. The date 04/03/2021 is read day first, as the fourth of March. Rows of
    // a "Watched Date" diary whose date is missing or unreadable are dropped, which leaves nothing
    // in the last case.
    for (const auto& c : std::initializer_list<Case>{
             {"Name,Year,Letterboxd URI\nAlien,1979,https://boxd.it/2b0k\n", 0, 1, 0, "boxd.it/2b0k", std::nullopt},
             {"Date,Name,Year,Letterboxd URI,Rating\n2021-01-01,Alien,1979,https://boxd.it/2b0k,4\n", 0, 0, 1, "boxd.it/2b0k", std::nullopt},
             // A real export's diary: its links name diary entries, so the film keys go.
             {"Name,Year,Letterboxd URI,Watched Date\nAlien,1979,https://boxd.it/2b0k,2021-03-04\n", 1, 0, 0, std::nullopt, "2021-03-04"},
             // Letterboxd's import layout: "WatchedDate" is the date, and the keys stay.
             {"Name,Year,Letterboxd URI,WatchedDate\nAlien,1979,https://boxd.it/2b0k,2021-03-04\n", 1, 0, 0, "boxd.it/2b0k", "2021-03-04"},
             {"Title,Year,LetterboxdURI,WatchedDate\nAlien,1979,https://letterboxd.com/film/alien/,04/03/2021\n", 1, 0, 0, "alien", "2021-03-04"},
             // "Name" and "Letterboxd URI" win over "Title" and "LetterboxdURI".
             {"Title,Name,LetterboxdURI,Letterboxd URI,WatchedDate\nX,Alien,https://boxd.it/a,https://boxd.it/b,2021-03-04\n", 1, 0, 0,
              "boxd.it/b", "2021-03-04"},
             // Without "WatchedDate", "Title" names nothing.
             {"Title,Year,Letterboxd URI\nAlien,1979,https://boxd.it/2b0k\n", 0, 0, 0, std::nullopt, std::nullopt},
             {"Name,Letterboxd URI,Watched Date\nAlien,https://boxd.it/x,someday\nAlien,https://boxd.it/x,\n", 0, 0, 0, std::nullopt, std::nullopt},
         }) {
        TempDir tmp("rvh-letterboxd-single");
        auto read = read_export(tmp.write("file.csv", c.text));
        ASSERT_TRUE(read) << read.error().message();
        // With nothing expected, both answers are accepted: a file that is not recognised and an
        // export with empty lists.
        if (c.diary + c.watched + c.ratings == 0 && !read->has_value()) continue;
        ASSERT_TRUE(read->has_value()) << c.text;
        const auto& e = **read;
        EXPECT_EQ(e.diary.size(), c.diary) << c.text;
        EXPECT_EQ(e.watched.size(), c.watched) << c.text;
        EXPECT_EQ(e.ratings.size(), c.ratings) << c.text;
        if (!e.diary.empty()) {
            EXPECT_EQ(e.diary[0].film.name, "Alien");
            // One expected key serves all three lists, so it is checked on whichever list the file
            // filled.
            EXPECT_EQ(e.diary[0].film.letterboxd, c.first_key) << c.text;
            EXPECT_EQ(std::optional(e.diary[0].date), c.first_date) << c.text;
        } else if (!e.watched.empty()) {
            EXPECT_EQ(e.watched[0].letterboxd, c.first_key) << c.text;
        } else if (!e.ratings.empty()) {
            EXPECT_EQ(e.ratings[0].film.letterboxd, c.first_key) << c.text;
        }
    }
}

TEST(Letterboxd, ReviewHtml) {
    struct Case {
        std::string_view html;
        std::string_view text;
    };
    // A br becomes one newline and a closing p two. A link shows its address after the text unless
    // the two are the same, and an empty link shows the address alone. Other tags vanish. In the
    // last case the entities are decoded after the tags are removed; done the other way round, the
    // "<b>" would be lost as a tag.
    for (const auto& c : std::initializer_list<Case>{
             {"Great<br>film &amp; more", "Great\nfilm & more"},
             {"a<BR/>b<br />c</br>d", "a\nb\nc\nd"},
             {"<p>One</p><p>Two</p>", "One\n\nTwo\n\n"},
             {"<a href=\"https://x.org/\">https://x.org/</a>", "https://x.org/"},
             {"see <a href='https://x.org/'>here</a>.", "see here (https://x.org/)."},
             {"<a href=\"https://x.org/?a=1&amp;b=2\"></a>", "https://x.org/?a=1&b=2"},
             {"<a title=\"t\">plain</a> end", "plain end"},
             {"<a href=\"u\">open", "open"},
             {"<b>bold</b> <i>it</i>", "bold it"},
             {"1 < 2 > 0", "1  0"}, // "<" before a later ">" opens a tag
             {"a <b", "a <b"}, // a "<" without ">" stays with the rest
             {"x &lt;b&gt; y", "x <b> y"},
         }) {
        EXPECT_EQ(review_text(c.html), c.text) << c.html;
    }
}

TEST(Letterboxd, Entities) {
    struct Case {
        std::string_view text;
        std::string_view decoded;
    };
    // What cannot be decoded stays as written: a missing semicolon, an unknown name, an empty
    // number, the surrogate D800, or a number past 10FFFF. 1114111 is 10FFFF in decimal and so the
    // last one accepted. The twenty nines do not fit in 64 bits and must not wrap round to some
    // valid character.
    for (const auto& c : std::initializer_list<Case>{
             {"5 &lt 6", "5 &lt 6"},
             {"&#233;", "\u00E9"},
             {"&#xE9;&#XE9;", "\u00E9\u00E9"},
             {"&#xD800;", "&#xD800;"},
             {"&#x110000;", "&#x110000;"},
             {"&#1114111;", "\U0010FFFF"},
             {"&#99999999999999999999;", "&#99999999999999999999;"},
             {"&quot;&apos;&amp;&gt;&nbsp;", "\"'&>\u00A0"},
             {"&copy; &; &#; &#x; &amp", "&copy; &; &#; &#x; &amp"},
             {"&&amp;", "&&"},
             {"&amp;lt;", "&lt;"}, // decoded once
         }) {
        EXPECT_EQ(decode_entities(c.text), c.decoded) << c.text;
    }
}

TEST(Letterboxd, RatingsOfRecords) {
    struct Case {
        Texts header;
        Texts record;
        std::optional<std::int32_t> rating;
    };
    const Texts both{"Name", "Rating", "Rating10"};
    // "Rating" counts stars up to 5 and is doubled, so 3.5 gives 7, and 5.5 is out of range. A
    // filled "Rating10" cell wins and is taken as it stands. If it is unusable, as 11 is, the
    // result is no rating and not the 4 that "Rating" would give; an empty or absent cell does
    // fall back to "Rating".
    for (const auto& c : std::initializer_list<Case>{
             {{"Rating"}, {"3.5"}, 7},
             {{"Rating"}, {"0.5"}, 1},
             {{"Rating"}, {"0"}, std::nullopt},
             {{"Rating"}, {"0.25"}, 1}, // 0.5 rounds away from zero
             {{"Rating"}, {"5.5"}, std::nullopt},
             {{"Rating"}, {"four"}, std::nullopt},
             {both, {"A", "2", "8"}, 8},
             {both, {"A", "2", "11"}, std::nullopt},
             {both, {"A", "2", " 8"}, std::nullopt}, // not trimmed
             {both, {"A", "2", ""}, 4},
             {both, {"A", "2"}, 4}, // a short record has no "Rating10" cell
             {{"Name"}, {"A"}, std::nullopt},
         }) {
        EXPECT_EQ(rating(c.header, c.record), c.rating) << c.record.back();
    }
}

TEST(Letterboxd, FilmsAndKeys) {
    struct LinkCase {
        std::string_view uri;
        Opt key;
    };
    // A film page gives the part after /film/, with anything further, such as /cast/, cut off; a
    // film under a member's page is not accepted. A short link needs the exact host and letters or
    // digits after it, so "boxd.itx" and "2b-0k" give no key.
    for (const auto& c : std::initializer_list<LinkCase>{
             {"https://letterboxd.com/film/alien/", "alien"},
             {"https://letterboxd.com/film/alien", "alien"},
             {" http://www.letterboxd.com/film/alien-1979/cast/ ", "alien-1979"},
             {"letterboxd.com/film/", std::nullopt},
             {"https://letterboxd.com/someone/film/alien/", std::nullopt},
             {"https://boxd.it/2b0k", "boxd.it/2b0k"},
             {"https://boxd.it/2b0k/", "boxd.it/2b0k"},
             {"https://boxd.it/2b-0k", std::nullopt},
             {"https://boxd.it/", std::nullopt},
             {"https://boxd.itx/2b0k", std::nullopt},
             {"ftp://boxd.it/2b0k", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(link_key(c.uri), c.key) << c.uri;
    }
    struct NameCase {
        std::string_view name;
        std::string_view key;
    };
    // Names are compared in lower case, without accents, trimmed and with each run of blanks, the
    // wide U+3000 included, as one space. Punctuation stays.
    for (const auto& c : std::initializer_list<NameCase>{
             {"Le  Samoura\u00EF", "le samourai"},
             {" Am\u00E9lie\u3000Poulain\t", "amelie poulain"},
             {"W.A.L.L-E!", "w.a.l.l-e!"},
         }) {
        EXPECT_EQ(name_key(c.name), c.key) << c.name;
    }

    // The year is found inside "c. 1979", and the empty imdbID becomes no id and not an empty one.
    auto film = film_key({"Name", "Year", "tmdbID", "imdbID", "Letterboxd URI"}, {"Alien", "c. 1979", "348", "", "https://boxd.it/2b0k"});
    ASSERT_TRUE(film);
    EXPECT_EQ(*film, (LetterboxdFilm{"Alien", "348", std::nullopt, "boxd.it/2b0k", 1979}));
    // Without a name there is no film, even if a year is given.
    EXPECT_FALSE(film_key({"Name", "Year"}, {"", "1979"}));
    auto work = row_external_ids(*film);
    ASSERT_TRUE(work);
    EXPECT_EQ(work->original_title, "Alien");
    EXPECT_EQ(work->year, 1979);
    EXPECT_EQ(work->kind, WorkKind::Movie);
    // The Letterboxd key comes first, ahead of the tmdb id. The import test further down reads the
    // first id of each work as its link.
    EXPECT_EQ(work->external_ids,
              (std::vector<ExternalId>{{"letterboxd", "boxd.it/2b0k", std::nullopt}, {"tmdb", "348", std::nullopt}}));
}

TEST(Letterboxd, ImportFileReaderAnswersTheExport) {
    TempDir tmp("rvh-letterboxd-import-file");
    auto folder = tmp.path / "export";
    python({"make", folder.string()});
    python({"pack", folder.string(), (tmp.path / "export.zip").string()});
    auto read = sheet::read_import_file(tmp.path / "export.zip", std::nullopt, std::nullopt);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->format.kind, sheet::SheetFormatKind::letterboxd);
    // For an export the row count is the number of diary entries.
    EXPECT_EQ(read->rows, 6u);
    EXPECT_EQ(read->letterboxd, (sheet::LetterboxdSummary{6, 2, 4, 2, 2, 1}));
    auto input = sheet::read_letterboxd_input(tmp.path / "export.zip");
    ASSERT_TRUE(input);
    // The export travels inside a std::any. The cast throws if another type is stored, so the line
    // also checks the type.
    EXPECT_EQ(std::any_cast<const LetterboxdExport&>(input->export_data).diary.size(), 6u);
    // A spreadsheet is no Letterboxd input.
    auto sheet_file = tmp.write("sheet.csv", "Title,Year\nAlien,1979\n");
    auto refused = sheet::read_letterboxd_input(sheet_file);
    ASSERT_FALSE(refused);
    // Refusal is an error here, whereas read_export answers a foreign file with an empty optional.
    EXPECT_EQ(refused.error().code(), "import.unknown_format");
}

TEST(Letterboxd, EntryThatInflatesPastTheCapIsRefusedWhileInflating) {
    TempDir tmp("rvh-letterboxd-bomb");
    // 300 MiB, written as 300 shifted by 20 bits. It has to stay above kMaxEntryBytes for the test
    // to mean anything.
    constexpr std::uint64_t kSize = std::uint64_t{300} << 20;
    auto bomb = tmp.path / "bomb.zip";
    python({"bomb", bomb.string(), std::to_string(kSize)});
    // Content and time stamp are recorded first, to show at the end that reading changed neither.
    auto before = slurp(bomb);
    auto when = std::filesystem::last_write_time(bomb);

    std::uint64_t inflated = 0;
    auto read = read_export(bomb, &inflated);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code(), "import.unreadable");
    EXPECT_NE(read.error().message().find("unreadable spreadsheet: diary.csv is larger than"), std::string::npos)
        << read.error().message();
    EXPECT_GT(inflated, kMaxEntryBytes);
    // The count may pass the cap by one buffer at most, so inflating stopped at the first buffer
    // that went over and the entry was not unpacked whole.
    EXPECT_LE(inflated, kMaxEntryBytes + sheet::ZipArchive::kInflateBuffer);
    EXPECT_EQ(slurp(bomb), before);
    EXPECT_EQ(std::filesystem::last_write_time(bomb), when);

    // A size recorded honestly is refused before anything is inflated.
    auto honest = tmp.path / "honest.zip";
    python({"bomb", honest.string(), std::to_string(kSize), "honest"});
    // The counter still holds the large value of the first run, so the 0 expected below also
    // requires read_export to reset it.
    read = read_export(honest, &inflated);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code(), "import.unreadable");
    EXPECT_EQ(inflated, 0u);
}

// Two films of one name and year, told apart by their film links; diary entries told apart by their
// entry links, rewatches of one day included. Shaped like an account export: CR LF lines (inside a
// quoted multi-line review too) in the diary and reviews, LF lines in the film lists.
TEST(Letterboxd, FilmsAndEntriesAreToldApartByTheirLinks) {
    TempDir tmp("rvh-letterboxd-links");
    const auto folder = tmp.path / "export";
    // Puts CR before every LF, including one inside a quoted review, which then shows up in the
    // expected text.
    const auto crlf = [](std::string text) {
        std::string out;
        for (char ch : text) {
            if (ch == '\n') out += '\r';
            out += ch;
        }
        return out;
    };
    // Starts with a UTF-8 byte order mark. Five rows make four entries: the last repeats link e2
    // with the name in lower case, while e1 and e2 are the same film on the same day and differ by
    // link.
    tmp.write("export/diary.csv", "\xEF\xBB\xBF" + crlf("Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\n"
                                                       "2020-10-31,The Haunted Castle,1897,https://boxd.it/1cDpqx,3,,,2020-10-31\n"
                                                       "2020-10-31,The Haunted Castle,1897,https://boxd.it/1cDutr,2.5,,,2020-10-31\n"
                                                       "2021-01-02,Alien,1979,https://boxd.it/e1,4,,,2021-01-01\n"
                                                       "2021-01-02,Alien,1979,https://boxd.it/e2,5,Yes,,2021-01-01\n"
                                                       "2021-01-02,alien,1979,https://boxd.it/e2,5,Yes,,2021-01-01\n"));
    // The two reviews stand in the opposite order to the diary, and film and day are equal, so
    // only the link can bring each to its entry.
    tmp.write("export/reviews.csv", crlf("Date,Name,Year,Letterboxd URI,Rating,Rewatch,Review,Tags,Watched Date\n"
                                         "2021-01-02,Alien,1979,https://boxd.it/e2,5,Yes,\"Second time<br>\"\"still\"\" great,\n"
                                         "really\",,2021-01-01\n"
                                         "2021-01-02,Alien,1979,https://boxd.it/e1,4,,First time,,2021-01-01\n"));
    tmp.write("export/watched.csv", "Date,Name,Year,Letterboxd URI\n"
                                    "2020-10-31,The Haunted Castle,1897,https://boxd.it/6Pki\n"
                                    "2020-10-31,The Haunted Castle,1897,https://boxd.it/3y76\n"
                                    "2021-01-02,Alien,1979,https://boxd.it/2b0k\n");
    // Rates the second castle by its own film link; a match by name and year could not tell which
    // one is meant.
    tmp.write("export/ratings.csv", "Date,Name,Year,Letterboxd URI,Rating\n"
                                    "2020-10-31,The Haunted Castle,1897,https://boxd.it/3y76,4\n");
    const auto zip = tmp.path / "export.zip";
    python({"pack", folder.string(), zip.string()});

    const auto e = read_ok(zip);
    ASSERT_EQ(e.diary.size(), 4u) << "one viewing per entry link, the entry given twice once";
    struct Entry {
        std::string name;
        Opt entry;
        std::optional<std::int32_t> rating;
        Opt review;
    };
    // Stars are doubled, so 2.5 gives 5. In the last review the br gives a bare LF, the doubled
    // quotes give one each, and the line break of the file stays CR LF.
    const Entry expected[] = {
        {"The Haunted Castle", "boxd.it/1cDpqx", 6, std::nullopt},
        {"The Haunted Castle", "boxd.it/1cDutr", 5, std::nullopt},
        {"Alien", "boxd.it/e1", 8, "First time"},
        {"Alien", "boxd.it/e2", 10, "Second time\n\"still\" great,\r\nreally"},
    };
    for (std::size_t i = 0; i < e.diary.size(); ++i) {
        const auto& got = e.diary[i];
        EXPECT_EQ(got.film.name, expected[i].name) << i;
        EXPECT_EQ(got.entry, expected[i].entry) << i;
        EXPECT_FALSE(got.film.letterboxd) << "an entry link is not the film's";
        EXPECT_EQ(got.rating, expected[i].rating) << i;
        EXPECT_EQ(got.review, expected[i].review) << i;
    }

    // Into an empty library: two works of that name, every entry kept (the export cannot tell
    // which of the two each entry is, so both go to the first and the case is listed).
    auto opened = Catalog::open_in_memory();
    ASSERT_TRUE(opened);
    auto preview = collection_import::letterboxd_preview(*opened, e, LetterboxdSettings{true});
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_EQ(preview->ambiguous, (Texts{"The Haunted Castle (1897)"}));
    // The run after this still creates three works, so the preview has counted them without
    // storing them.
    EXPECT_EQ(preview->missing, 3u);
    auto run = collection_import::letterboxd_run(*opened, e, LetterboxdSettings{true});
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->ambiguous, (Texts{"The Haunted Castle (1897)"}));
    ASSERT_EQ(run->created.size(), 3u);
    EXPECT_EQ(run->viewings, 5u); // four entries, and the second castle marked watched
    std::map<std::string, Work> by_link;
    for (const auto& id : run->created) {
        auto work = opened->work(id);
        ASSERT_TRUE(work) << work.error().message();
        ASSERT_FALSE(work->external_ids.empty());
        // The pair builds its key before its value, so the link is copied out of the work before
        // the work is moved. A repeated link would not be inserted, and the size check below would
        // notice.
        by_link.emplace(work->external_ids.front().value, std::move(*work));
    }
    ASSERT_EQ(by_link.size(), 3u);
    const auto dates = [](const Work& w) {
        std::vector<std::optional<std::string>> out;
        for (const auto& v : w.viewings) out.push_back(v.watched_on);
        return out;
    };
    using Dates = std::vector<std::optional<std::string>>;
    // Both castle entries went to the first film listed, and two viewings of one day were not
    // folded into one.
    EXPECT_EQ(dates(by_link.at("boxd.it/6Pki")), (Dates{"2020-10-31", "2020-10-31"}));
    // The second castle got no diary entry, but the watched list names it, so it has a viewing
    // without a date.
    EXPECT_EQ(dates(by_link.at("boxd.it/3y76")), (Dates{std::nullopt}));
    // The 4 stars of the ratings list, found by this film's link.
    EXPECT_EQ(by_link.at("boxd.it/3y76").personal_rating, 8);
    EXPECT_EQ(dates(by_link.at("boxd.it/2b0k")), (Dates{"2021-01-01", "2021-01-01"}));
}

namespace {

// The works a run created, each loaded whole, in the order created.
std::vector<Work> created_works(Catalog& catalog, const LetterboxdReport& report) {
    std::vector<Work> out;
    for (const auto& id : report.created) {
        auto work = catalog.work(id);
        EXPECT_TRUE(work) << work.error().message();
        // A work that fails to load is reported and left out, so the size checks of the callers
        // fail as well.
        if (work) out.push_back(std::move(*work));
    }
    return out;
}

Result<LetterboxdReport> run_file(Catalog& catalog, const std::filesystem::path& path) {
    // The result is handed back unchecked, so each test asserts on it with its own message. The
    // export is a temporary that lasts until the run has finished.
    return collection_import::letterboxd_run(catalog, read_ok(path), LetterboxdSettings{true});
}

std::vector<Opt> viewing_dates(const Work& w) {
    std::vector<Opt> out;
    for (const auto& v : w.viewings) out.push_back(v.watched_on);
    return out;
}

} // namespace

// A later file in the import layout names a namesake by another short link: it is another film, never
// matched to the work the first file made by title and year.
TEST(Letterboxd, AFilmIsNeverMatchedToAWorkThatAnotherLinkNames) {
    TempDir tmp("rvh-letterboxd-namesake");
    // The import layout, told by "WatchedDate", in which the link names the film itself. That is
    // what lets the two files be told apart.
    const std::string header = "Title,Year,tmdbID,imdbID,LetterboxdURI,WatchedDate,Rating10,Rewatch,Review\n";
    const auto one = tmp.write("one.csv", header + "The Haunted Castle,1897,,,https://boxd.it/6Pki,2020-06-16,,,\n");
    const auto two = tmp.write("two.csv", header + "The Haunted Castle,1897,,,https://boxd.it/3y76,2020-06-17,,,\n");
    auto opened = Catalog::open_in_memory();
    ASSERT_TRUE(opened);
    auto first = run_file(*opened, one);
    ASSERT_TRUE(first) << first.error().message();
    // Runs on the catalog that already holds the first castle, so a match by title and year alone
    // would find that work and create none.
    auto second = run_file(*opened, two);
    ASSERT_TRUE(second) << second.error().message();
    ASSERT_EQ(second->created.size(), 1u);
    auto works = created_works(*opened, *first);
    auto more = created_works(*opened, *second);
    works.insert(works.end(), more.begin(), more.end());
    ASSERT_EQ(works.size(), 2u);
    EXPECT_EQ(works[0].external_ids, (std::vector<ExternalId>{{"letterboxd", "boxd.it/6Pki", std::nullopt}}));
    EXPECT_EQ(viewing_dates(works[0]), (std::vector<Opt>{"2020-06-16"}));
    EXPECT_EQ(works[1].external_ids, (std::vector<ExternalId>{{"letterboxd", "boxd.it/3y76", std::nullopt}}));
    EXPECT_EQ(viewing_dates(works[1]), (std::vector<Opt>{"2020-06-17"}));
    // Read again, each file finds its own work.
    auto again = collection_import::letterboxd_preview(*opened, read_ok(two), LetterboxdSettings{true});
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->found, 1u);
    // The film is found by its link and its viewing of that day is there already, so a repeated
    // import would add nothing.
    EXPECT_EQ(again->already, 1u);
}

// Films whose names differ only in letter case, linked apart by the film lists: each diary entry goes
// to the film of exactly its name, and nothing is unclear.
TEST(Letterboxd, NamesThatDifferOnlyInCaseKeepTheirOwnViewings) {
    TempDir tmp("rvh-letterboxd-case");
    tmp.write("export/watched.csv", "Date,Name,Year,Letterboxd URI\n"
                                    "2022-01-12,Rain,2019,https://boxd.it/l8jm\n"
                                    "2022-01-12,rain,2019,https://boxd.it/xDZ8\n");
    tmp.write("export/diary.csv", "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\n"
                                  "2021-08-15,Rain,2019,https://boxd.it/e1,4,,,2021-08-15\n"
                                  "2022-01-12,rain,2019,https://boxd.it/e2,2,,,2022-01-12\n");
    // These links differ from those of the diary, so the reviews have to find their entries by
    // film and watched date.
    tmp.write("export/reviews.csv", "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Review,Tags,Watched Date\n"
                                    "2021-08-15,Rain,2019,https://boxd.it/r1,4,,upper,,2021-08-15\n"
                                    "2022-01-12,rain,2019,https://boxd.it/r2,2,,lower,,2022-01-12\n");
    const auto zip = tmp.path / "export.zip";
    python({"pack", (tmp.path / "export").string(), zip.string()});
    auto opened = Catalog::open_in_memory();
    ASSERT_TRUE(opened);
    const auto e = read_ok(zip);
    auto preview = collection_import::letterboxd_preview(*opened, e, LetterboxdSettings{true});
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_TRUE(preview->ambiguous.empty());
    auto run = collection_import::letterboxd_run(*opened, e, LetterboxdSettings{true});
    ASSERT_TRUE(run) << run.error().message();
    auto works = created_works(*opened, *run);
    ASSERT_EQ(works.size(), 2u);
    // Name, film link, viewing date and review expected together on one work; a mix-up between the
    // two films would break at least one of them.
    for (const auto& [name, link, date, notes] : {std::tuple{"Rain", "boxd.it/l8jm", "2021-08-15", "upper"},
                                                  std::tuple{"rain", "boxd.it/xDZ8", "2022-01-12", "lower"}}) {
        SCOPED_TRACE(name);
        // Compares the exact spelling, since the case of the first letter is all that separates
        // the two names.
        auto w = std::find_if(works.begin(), works.end(), [&](const Work& x) { return x.original_title == name; });
        ASSERT_NE(w, works.end());
        EXPECT_EQ(w->external_ids.at(0).value, link);
        ASSERT_EQ(w->viewings.size(), 1u);
        EXPECT_EQ(w->viewings[0].watched_on, date);
        EXPECT_EQ(w->viewings[0].notes, notes);
    }
}

// A review without a watched date is kept, text and rating, on the film's undated viewing: the one a
// watched film gets, or one beside the dated viewings of a film in the diary. A review no viewing can
// take is counted.
TEST(Letterboxd, ReviewsWithoutAWatchedDateAreKeptOnTheUndatedViewing) {
    TempDir tmp("rvh-letterboxd-undated-review");
    tmp.write("export/watched.csv", "Date,Name,Year,Letterboxd URI\n"
                                    "2020-05-01,Stalker,1979,https://boxd.it/2aX0\n"
                                    "2020-05-01,Solaris,1972,https://boxd.it/2aXa\n");
    tmp.write("export/diary.csv", "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\n"
                                  "2020-05-02,Solaris,1972,https://boxd.it/e1,3,,,2020-05-02\n");
    // Four reviews: one for a film that was just watched, one for a film with a dated entry, one
    // for a day without an entry, and one without a film name. The last two have no place to go.
    tmp.write("export/reviews.csv", "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Review,Tags,Watched Date\n"
                                    "2020-05-01,Stalker,1979,https://boxd.it/r1,4.5,,\"The <i>zone</i>, slowly\",,\n"
                                    "2020-05-03,Solaris,1972,https://boxd.it/r2,,,Seen long ago,,\n"
                                    "2020-05-04,Solaris,1972,https://boxd.it/r3,,,a day of no entry,,2020-05-04\n"
                                    "2020-05-04,,1972,https://boxd.it/r4,,,no film,,\n");
    const auto zip = tmp.path / "export.zip";
    python({"pack", (tmp.path / "export").string(), zip.string()});
    const auto e = read_ok(zip);
    // The summary counts the two reviews that can be placed, not the four rows of the file.
    EXPECT_EQ(sheet::letterboxd_summary(e).reviews, 2u);
    auto opened = Catalog::open_in_memory();
    ASSERT_TRUE(opened);
    auto preview = collection_import::letterboxd_preview(*opened, e, LetterboxdSettings{true});
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_EQ(preview->viewings, 1u);
    // Stalker gets an undated viewing, and Solaris gets one beside its entry of 2020-05-02, which
    // is the single dated viewing counted above.
    EXPECT_EQ(preview->undated, 2u);
    EXPECT_EQ(preview->unplaced_reviews, 2u);
    EXPECT_NE(json::to_compact(*preview).find("\"unplacedReviews\":2"), std::string::npos);
    auto run = collection_import::letterboxd_run(*opened, e, LetterboxdSettings{true});
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->unplaced_reviews, 2u);
    auto works = created_works(*opened, *run);
    ASSERT_EQ(works.size(), 2u);
    // The order in which the works were created is not relied on; each is picked by title.
    const auto& solaris = works[0].original_title == "Solaris" ? works[0] : works[1];
    const auto& stalker = works[0].original_title == "Stalker" ? works[0] : works[1];
    ASSERT_EQ(stalker.viewings.size(), 1u);
    EXPECT_EQ(stalker.viewings[0].watched_on, std::nullopt);
    EXPECT_EQ(stalker.viewings[0].notes, "The zone, slowly");
    // The review's 4.5 stars, doubled; neither of the other lists rates this film.
    EXPECT_EQ(stalker.viewings[0].rating, 9);
    ASSERT_EQ(solaris.viewings.size(), 2u);
    const auto& undated = solaris.viewings[0].watched_on ? solaris.viewings[1] : solaris.viewings[0];
    EXPECT_EQ(undated.watched_on, std::nullopt);
    EXPECT_EQ(undated.notes, "Seen long ago");

    // A second import finds the reviews where the first put them.
    auto again = collection_import::letterboxd_preview(*opened, e, LetterboxdSettings{true});
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->viewings + again->undated, 0u);
    // A count of zero is given as an empty optional here, not as 0.
    EXPECT_EQ(again->reviewed_viewings, std::nullopt);

    // A library whose film has a bare undated viewing (an import that lost the review): the review
    // goes on that viewing, and no other is added.
    auto earlier = Catalog::open_in_memory();
    ASSERT_TRUE(earlier);
    auto held = Work::with_title("Stalker");
    ASSERT_TRUE(held);
    held->year = 1979;
    held->external_ids = {{"letterboxd", "boxd.it/2aX0", std::nullopt}};
    // A viewing with an id and nothing else. Its film has the same link as in the export, so the
    // import will find this work.
    held->viewings = {Viewing{*Uuid::new_v7(), std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    // Kept to tell later whether this very viewing was filled or another took its place.
    const auto bare_id = held->viewings[0].id;
    ASSERT_TRUE(earlier->save_work(*held));
    auto filled = collection_import::letterboxd_preview(*earlier, e, LetterboxdSettings{false});
    ASSERT_TRUE(filled) << filled.error().message();
    // One existing viewing would receive a review, and none would be added.
    EXPECT_EQ(filled->reviewed_viewings, 1u);
    EXPECT_EQ(filled->undated, 0u);
    auto fill = collection_import::letterboxd_run(*earlier, e, LetterboxdSettings{false});
    ASSERT_TRUE(fill) << fill.error().message();
    EXPECT_EQ(fill->reviewed_viewings, 1u);
    auto after = earlier->work(held->id);
    ASSERT_TRUE(after) << after.error().message();
    ASSERT_EQ(after->viewings.size(), 1u);
    // The same id and a list of one show that the review was written into the viewing that was
    // there.
    EXPECT_EQ(after->viewings[0].id, bare_id);
    EXPECT_EQ(after->viewings[0].notes, "The zone, slowly");
    EXPECT_EQ(after->viewings[0].rating, 9);
}

// Every review of the real export lands on a viewing: the count is the file's own.
TEST(Letterboxd, RealExportKeepsEveryReview) {
    RVH_NEED_SHARED_FIXTURE(kRealExport / "reviews.csv");
    TempDir tmp("rvh-letterboxd-real-reviews");
    const auto zip = tmp.path / "export.zip";
    python({"pack", kRealExport.string(), zip.string()});
    // Counts the reviews straight from the file, without the export reader, so the two numbers are
    // reached separately.
    auto reviews = parse_csv(slurp(kRealExport / "reviews.csv"));
    ASSERT_TRUE(reviews) << reviews.error().message();
    const auto column = std::find(reviews->header.begin(), reviews->header.end(), "Review") - reviews->header.begin();
    const auto in_file = std::count_if(reviews->records.begin(), reviews->records.end(), [&](const Texts& r) {
        // A short record may end before the review column, so its length is checked first. Empty
        // cells are not reviews.
        return static_cast<std::size_t>(column) < r.size() && !r[static_cast<std::size_t>(column)].empty();
    });
    EXPECT_EQ(in_file, 127);

    auto opened = Catalog::open_in_memory();
    ASSERT_TRUE(opened);
    const auto e = read_ok(zip);
    EXPECT_EQ(sheet::letterboxd_summary(e).reviews, static_cast<std::uint32_t>(in_file));
    auto run = collection_import::letterboxd_run(*opened, e, LetterboxdSettings{true});
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->unplaced_reviews, std::nullopt);
    // The catalog was empty before the run, so every note found on a viewing came from this
    // export, and the sum must equal the count taken from the file.
    std::size_t with_notes = 0;
    for (const auto& w : created_works(*opened, *run))
        with_notes += static_cast<std::size_t>(
            std::count_if(w.viewings.begin(), w.viewings.end(), [](const Viewing& v) { return v.notes.has_value(); }));
    EXPECT_EQ(with_notes, static_cast<std::size_t>(in_file));
}
