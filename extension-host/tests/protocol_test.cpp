// The plug-in call protocol: the writers against Python's json module, the strict readers, the
// SQL values, and the work details answer.
#include "extension_host/protocol.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "extension_host/work_details.hpp"
#include "support.hpp"

using namespace extension_host;
using namespace test_support;
using catalog_core::ImportField;

namespace {

// Gives the written bytes as a string, so that they can be compared with literals and handed to
// Python.
template <class T>
std::string written(const T& record) {
    const Bytes b = protocol::write(record);
    return std::string(b.begin(), b.end());
}

// Keeps only "ok" or the reader's error text, which lets readers of different types share one
// table. Tests that need the value itself call protocol::read.
template <class T>
std::string outcome(std::string_view text) {
    auto r = protocol::read<T>(text);
    return r ? std::string("ok") : r.error();
}

// Python's own reading of each text: re-dumped compactly, or with the type and repr of each value.
std::vector<std::string> python(const std::vector<std::string>& texts, std::string_view program) {
    TempDir dir;
    std::string lines;
    // One text per line, so a text must not hold a raw line break. The writers escape \n and \r,
    // and Python doesn't split a file's lines at U+0085 or U+2028.
    for (const auto& t : texts) lines += t + "\n";
    write_file(dir.path / "in.txt", lines);
    write_file(dir.path / "p.py", std::string(program));
    std::string out;
    // Runs inside the directory because the programs open in.txt by its bare name.
    EXPECT_EQ(run({"python3", "p.py"}, dir.path, &out), 0);
    std::vector<std::string> result;
    // Cuts the output at each newline, so "a\nb\n" gives "a" and "b". It relies on print ending
    // every line with one; then the search always finds an end and the results keep the order of
    // the texts.
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        result.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return result;
}

// Python's defaults would put spaces after commas and colons and write é as an escape. These two
// arguments turn that off, and the keys keep the order in which they were read.
constexpr std::string_view kRedump = R"(import json
for line in open("in.txt", encoding="utf-8"):
    print(json.dumps(json.loads(line), ensure_ascii=False, separators=(",", ":")))
)";

// These makers fix the kind of a value by the type of their parameter, so 7 and 7.0 can't be mixed
// up in the tables below. A plain DbValue{} stands for null.
DbValue integer(std::int64_t v) { return {v}; }
DbValue real(double v) { return {v}; }
DbValue text(std::string v) { return {std::move(v)}; }

}  // namespace

// Checks the writers twice: against literal texts, which fix the key names and their order, and
// then against Python, which has to reproduce each text unchanged.
TEST(Protocol, WritersAreCompactWithEveryKeyInOrder) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Each title language is written as a pair, and an empty region stays in it as "" instead of
    // being dropped.
    DetailsRequest details{"tt1", ImportKind::Series, "fr-FR", {{"fr", "CA"}, {"en", ""}}, 10u, "fr"};
    // An empty optional is written as null, not left out. The settings come out in byte order
    // whatever order they were given in: Z (5A), a (61), b (62), then é, whose first byte is C3.
    const Case cases[] = {
        {written(SearchRequest{"Am\xC3\xA9lie", std::nullopt, ImportKind::Movie, "fr-FR", "fr"}),
         R"({"query":"Amélie","year":null,"kind":"movie","language":"fr-FR","uiLanguage":"fr"})"},
        {written(DetailsRequest{"1", ImportKind::Movie, "en-US", {}, std::nullopt, "en"}),
         R"({"id":"1","kind":"movie","language":"en-US","titleLanguages":[],"castLimit":null,"uiLanguage":"en"})"},
        {written(details),
         R"({"id":"tt1","kind":"series","language":"fr-FR","titleLanguages":[["fr","CA"],["en",""]],"castLimit":10,"uiLanguage":"fr"})"},
        {written(FindRequest{ImportKind::Movie, {{"imdb", "tt1"}}, "de"}),
         R"({"kind":"movie","ids":[{"provider":"imdb","value":"tt1"}],"uiLanguage":"de"})"},
        {written(LinksRequest{ImportKind::Series, {}}), R"({"kind":"series","ids":[]})"},
        {written(ImageRequest{"a/b.jpg"}), R"({"reference":"a/b.jpg"})"},
        {written(CheckRequest{{{"b", "2"}, {"\xC3\xA9", "3"}, {"a", "1"}, {"Z", "0"}}, "en"}),
         R"({"settings":{"Z":"0","a":"1","b":"2","é":"3"},"uiLanguage":"en"})"},
        {written(PrepareRequest{{"fr-FR", "en-US"}, -5, "fr"}), R"({"languages":["fr-FR","en-US"],"now":-5,"uiLanguage":"fr"})"},
        {written(DbAnswer{3, {}, std::nullopt}), R"({"changed":3,"rows":[],"error":null})"},
        {written(DbAnswer{0, {{integer(-9), text("x"), DbValue{}}}, "no"}), R"({"changed":0,"rows":[[-9,"x",null]],"error":"no"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);

    // Byte for byte what Python writes, for texts with every kind of character.
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(c.text);
    // The literal has 12 characters, so the count of 13 takes in its closing NUL, and NUL gets
    // tested too. The bytes after it are U+0085, U+2028 and a character of four bytes, which JSON
    // allows unescaped.
    const std::string awkward = std::string("q\"\\/\b\f\n\r\t\x01\x1f\x7f", 13) + "\xC2\x85\xE2\x80\xA8\xF0\x9F\x8E\xAC";
    // The smallest 32-bit year. It is built by subtraction because 2147483648 doesn't fit in an
    // int before the minus sign is applied.
    texts.push_back(written(SearchRequest{awkward, -2147483647 - 1, ImportKind::Series, "", "en"}));
    texts.push_back(written(CheckRequest{{{awkward, awkward}}, awkward}));
    // The ends of the 64-bit ranges. Python's integers have no fixed width, so a digit lost by the
    // writer would show.
    texts.push_back(written(DbAnswer{UINT64_MAX, {{integer(INT64_MIN), integer(INT64_MAX), text(awkward)}}, ""}));
    // Were these bytes passed through as they are, Python could not decode in.txt as UTF-8.
    texts.push_back(written(ImageRequest{"\xFF\xC3"}));  // ill-formed: written as U+FFFD
    // The input is also the expected output: a text passes only if parsing and dumping it changes
    // nothing.
    EXPECT_EQ(python(texts, kRedump), texts);
}

// Covers what the readers accept and the exact wording and position of each refusal.
TEST(Protocol, ReadersFollowTheReadingRules) {
    struct Case {
        // Each case brings the `outcome` of its own record type. All of them take a text and
        // return a string, so one function type holds them.
        std::function<std::string(std::string_view)> read;
        std::string_view text;
        std::string_view outcome;
    };
    const auto hits = outcome<std::vector<SearchHit>>;
    const auto links = outcome<LinksResponse>;
    const auto find = outcome<FindResponse>;
    const auto status = outcome<Status>;
    const auto progress = outcome<Progress>;
    const auto query = outcome<DbQuery>;
    const auto execute = outcome<DbExecute>;
    // Unknown members are skipped however deep they nest, but a repeated known one is an error.
    // Numbers are not converted: 2019.0 is refused for a year although it is whole, and 3000000000
    // because it exceeds 32 bits. An optional year may be null, while `step` may be absent but not
    // null. A missing field is reported at the closing brace, so {} gives column 2.
    const Case cases[] = {
        {hits, R"([])", "ok"},
        {hits, R"([{"id":"1","title":"A"}])", "missing field `originalTitle` at line 1 column 23"},
        {hits, R"([{"id":"1","title":"A","originalTitle":"B","year":null}])", "ok"},
        {hits, R"([{"id":"1","title":"A","originalTitle":"B","year":2019.0}])", "invalid type: floating point `2019.0`, expected i32 at line 1 column 56"},
        {hits, R"([{"id":"1","title":"A","originalTitle":"B","year":"2019"}])", "invalid type: string \"2019\", expected i32 at line 1 column 56"},
        {hits, R"([{"id":"1","title":"A","originalTitle":"B","year":3000000000}])", "invalid value: integer `3000000000`, expected i32 at line 1 column 60"},
        {hits, R"([{"id":"1","title":"A","originalTitle":"B","x":{"a":[1]},"y":[{}]}])", "ok"},
        {hits, R"([{"id":"1","id":"2","title":"A","originalTitle":"B"}])", "duplicate field `id` at line 1 column 16"},
        {hits, R"([["1","A","B"]])", "invalid type: sequence, expected struct SearchHit at line 1 column 1"},
        {hits, R"([] x)", "trailing characters at line 1 column 4"},
        {hits, "", "EOF while parsing a value at line 1 column 0"},
        {links, R"({"ids":[]})", "ok"},
        {links, R"({})", "missing field `ids` at line 1 column 2"},
        {links, R"({"ids":[{"provider":"imdb"}]})", "missing field `value` at line 1 column 27"},
        {find, R"({})", "ok"},
        {find, R"({"id":null})", "ok"},
        {status, R"({"ready":true})", "ok"},
        {status, R"({"items":3})", "missing field `ready` at line 1 column 11"},
        {status, R"({"ready":true,"items":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 24"},
        {progress, R"({"done":1,"total":2})", "ok"},
        {progress, R"({"done":1,"total":2,"step":null})", "invalid type: null, expected a string at line 1 column 31"},
        {query, R"({"sql":"SELECT 1"})", "ok"},
        {query, R"({"sql":"SELECT ?","params":[true]})", "data did not match any variant of untagged enum DbValue at line 1 column 32"},
        {query, R"({"sql":"SELECT ?","params":[[1]]})", "data did not match any variant of untagged enum DbValue at line 1 column 28"},
        {query, R"({"sql":"SELECT ?","params":null})", "invalid type: null, expected a sequence at line 1 column 31"},
        {execute, R"({"sql":"x","rows":[[1,2.5,"a",null]]})", "ok"},
        {execute, R"({"sql":"x","rows":[1]})", "invalid type: integer `1`, expected a sequence at line 1 column 20"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.outcome) << c.text;

    // The table sees only "ok", so the values given to absent members are checked here: no year
    // for a hit, and an empty step for progress.
    auto hit = protocol::read<std::vector<SearchHit>>(std::string_view(R"([{"id":"1","title":"A","originalTitle":"B"}])"));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->at(0).year, std::nullopt);
    auto p = protocol::read<Progress>(std::string_view(R"({"done":1,"total":2})"));
    EXPECT_EQ(p->step, "");
}

TEST(Protocol, SqlValuesReadAndWriteBackAsTheirKind) {
    // The list is the one read next with a single number added, so that number alone makes the
    // whole query fail.
    auto params = protocol::read<DbQuery>(std::string_view(
        R"({"sql":"","params":[7,7.0,7e0,9223372036854775808,-9223372036854775808,"7",null,-0,1e400000000]})"));
    ASSERT_FALSE(params);  // a number beyond every double is refused by the reader
    params = protocol::read<DbQuery>(
        std::string_view(R"({"sql":"","params":[7,7.0,7e0,9223372036854775808,-9223372036854775808,"7",null,-0]})"));
    ASSERT_TRUE(params) << params.error();
    // The spelling decides the kind: 7 is an integer, 7.0 and 7e0 are reals. 9223372036854775808
    // is one more than the largest 64-bit integer and becomes a real, while the same digits with a
    // minus sign still fit. -0 is the integer 0, and "7" stays text.
    const std::vector<DbValue> expected = {integer(7), real(7.0), real(7.0), real(9223372036854775808.0),
                                           integer(INT64_MIN), text("7"), DbValue{}, integer(0)};
    EXPECT_EQ(params->params, expected);

    struct Case {
        double value;
        std::string_view written;
    };
    // A whole real keeps its ".0", otherwise 2.0 would read back as an integer. 5e-324 is the
    // smallest positive double. JSON has no form for infinities or NaN, so these are written as
    // null.
    const Case reals[] = {
        {2.0, "2.0"}, {-0.5, "-0.5"}, {0.1, "0.1"}, {1e300, "1e300"}, {5e-324, "5e-324"}, {123456789012.0, "123456789012.0"},
        {std::numeric_limits<double>::infinity(), "null"}, {-std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
    };
    std::vector<std::string> texts;
    for (const auto& c : reals) {
        // One row with one value, so 2.0 appears as "rows":[[2.0]] and the rest of the answer
        // stays fixed.
        const std::string t = written(DbAnswer{0, {{real(c.value)}}, std::nullopt});
        EXPECT_EQ(t, R"({"changed":0,"rows":[[)" + std::string(c.written) + R"(]],"error":null})");
        texts.push_back(t);
    }
    // One row with four kinds, to show that the text "7.0" is not taken for a number.
    texts.push_back(written(DbAnswer{0, {{integer(7), integer(INT64_MIN), text("7.0"), DbValue{}}}, std::nullopt}));
    // Python reads every finite real as a float and every integer as an int.
    const auto kinds = python(texts, R"(import json
for line in open("in.txt", encoding="utf-8"):
    print(",".join(type(v).__name__ + ":" + repr(v) for v in json.loads(line)["rows"][0]))
)");
    // One line per text, in the same order. Python spells 1e300 as 1e+300, which is the same
    // number; the three nulls are the two infinities and NaN.
    const std::vector<std::string> want = {
        "float:2.0", "float:-0.5", "float:0.1", "float:1e+300", "float:5e-324", "float:123456789012.0",
        "NoneType:None", "NoneType:None", "NoneType:None", "int:7,int:-9223372036854775808,str:'7.0',NoneType:None"};
    EXPECT_EQ(kinds, want);
}

TEST(WorkDetails, TheAnswerAndItsEdges) {
    // The members that every case shares, without braces, so additions start with a comma. With
    // the opening brace they fill columns 1 to 44. That is why the empty addition reports its
    // missing field at column 45, the closing brace.
    const std::string base = R"("id":"1","kind":"movie","originalTitle":"A")";
    struct Case {
        std::string members;  // after the base members
        std::string_view outcome;
    };
    // Beyond the base only `fields` is required. The other members may be left out, but null is
    // refused for `images`, for a width and inside `countries`. Nested records have required
    // members of their own: a season needs `episodes`, and a title needs `region`, which may be
    // empty. The second `kind` is refused as a duplicate, before its wrong value counts.
    const Case cases[] = {
        {R"(,"fields":[])", "ok"},
        {"", "missing field `fields` at line 1 column 45"},
        {R"(,"fields":null)", "invalid type: null, expected a sequence at line 1 column 58"},
        {R"(,"kind":"Movie","fields":[])", "duplicate field `kind` at line 1 column 52"},
        {R"(,"images":{},"fields":[])", "ok"},
        {R"(,"images":null,"fields":[])", "invalid type: null, expected struct ImageSet at line 1 column 58"},
        {R"(,"images":{"posters":[{"reference":"r","preview":"p"}]},"fields":[])", "ok"},
        {R"(,"images":{"posters":[{"reference":"r","preview":"p","width":null}]},"fields":[])",
         "invalid type: null, expected i32 at line 1 column 109"},
        {R"(,"seasons":[{"number":1,"title":"S"}],"fields":[])", "missing field `episodes` at line 1 column 80"},
        {R"(,"seasons":[{"number":1,"title":"S","episodes":[]}],"fields":[])", "ok"},
        {R"(,"credits":[{"name":"N","role":"Director"}],"fields":[])", "ok"},
        {R"(,"titles":[{"language":"fr","title":"T"}],"fields":[])", "missing field `region` at line 1 column 84"},
        {R"(,"titles":[{"language":"fr","region":"","title":"T"}],"fields":[])", "ok"},
        {R"(,"runtimeMin":95.5,"fields":[])", "invalid type: floating point `95.5`, expected i32 at line 1 column 62"},
        {R"(,"countries":[null],"fields":[])", "invalid type: null, expected a string at line 1 column 62"},
        {R"(,"certification":{"value":"12"},"fields":[])", "missing field `country` at line 1 column 75"},
        {R"(,"releases":[{"date":"2001","kind":"cinema"}],"fields":[])", "ok"},
        {R"(,"ids":[{"provider":"imdb","value":"tt1"}],"extra":{"a":[null]},"fields":[])", "ok"},
    };
    for (const auto& c : cases) {
        const std::string text = "{" + base + c.members + "}";
        EXPECT_EQ(outcome<WorkDetails>(text), c.outcome) << text;
    }
    // Stands apart from the table because the base already holds a `kind`, so a second one would
    // only give the duplicate error.
    EXPECT_EQ(outcome<WorkDetails>(R"({"id":"1","kind":"Movie","originalTitle":"A","fields":[]})"),
              "unknown variant `Movie`, expected `movie` or `series` at line 1 column 24");

    // The view points into a temporary string that ends with this statement, so the record must
    // own what it keeps. The comparison after it shows that members not in the text have their
    // default values.
    auto smallest = protocol::read<WorkDetails>(std::string_view("{" + base + R"(,"fields":[]})"));
    ASSERT_TRUE(smallest);
    EXPECT_EQ(*smallest, (WorkDetails{.id = "1", .kind = ImportKind::Movie, .original_title = "A"}));

    // Mixes nulls, absent members and field names that the reader doesn't know, to check the
    // resulting values and not only the acceptance.
    auto full = protocol::read<WorkDetails>(std::string_view(
        "{" + base +
        R"(,"images":{"backdrops":[{"reference":"r","preview":"p","language":null}]},)"
        R"("credits":[{"id":null,"name":"N","role":"Director","character":"C"}],)"
        R"("fields":["genres","genreIds","year","externalIds","originalLanguage","originalLanguages"]})"));
    ASSERT_TRUE(full) << full.error();
    // "genres" and the singular "originalLanguage" are dropped without an error. The four known
    // names stay in the order of the text.
    EXPECT_EQ(full->fields, (std::vector<ImportField>{ImportField::GenreIds, ImportField::Year, ImportField::ExternalIds,
                                                      ImportField::OriginalLanguages}));
    // A null language is read as none, and the two numbers that the text leaves out become 0.
    EXPECT_EQ(full->images.backdrops.at(0), (ImageDetails{"r", "p", std::nullopt, 0, 0}));
    EXPECT_TRUE(full->images.posters.empty());
    EXPECT_EQ(full->credits.at(0).role, "Director");
}
