// library.json read in slices against the reading of the whole parsed document: the same file, or
// no answer (the one-pass reading then decides), never another file.
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog_core/export/document_slices.hpp"
#include "catalog_core/export/export_json.hpp"
#include "../catalog/catalog_support.hpp"

using namespace catalog_core;
using namespace catalog_core::export_json;
using catalog_test::make_work;
using catalog_test::new_id;
using Json = nlohmann::json;

namespace {

// An empty result is a refusal to answer, not an error. The first test treats it as a failure, the
// second allows it.
std::optional<ExportFile> sliced(const std::string& text) {
    std::istringstream in(text);
    return read_in_slices(in);
}

// The yardstick for sliced(). A parse error is turned into a read error, so the tests need one
// check for both stages.
json::ReadResult<ExportFile> whole(const std::string& text) {
    auto value = json::parse_bounded(text);
    if (!value) return json::read_fail(value.error());
    return read_document(*value);
}

std::string work(const std::string& title) { return json::to_value(make_work(WorkKind::Movie, title)).dump(); }
// The edition is made for a fresh work id that no work in the text has; the first test expects
// such a document to be read all the same.
std::string edition() { return json::to_value(catalog_test::make_edition({new_id<WorkId>()})).dump(); }

// The separator goes before each work but the first: n = 3 gives W0, W1 and W2 with two
// separators, and n = 0 gives an empty string.
std::string works_of(std::size_t n) {
    std::string list;
    for (std::size_t i = 0; i < n; ++i) list += (i ? ",\n" : "") + work("W" + std::to_string(i));
    return list;
}

// The object is left open: each case adds its own members, starting with a comma, and the closing
// brace.
const std::string kHead = R"({"format": "reelhaven-export", "formatVersion": 3, "appVersion": "1", "exportedAt": 1)";

TEST(DocumentSlices, PlainDocumentsReadInSlicesAsTheWholeDocument) {
    // A work in the older form, with one language under "originalLanguage" in place of the list.
    // Both readings have to take it and agree.
    Json older = json::to_value(make_work(WorkKind::Movie, "Older"));
    older.erase("originalLanguages");
    older["originalLanguage"] = "fr";
    Json tricky = json::to_value(make_work(WorkKind::Movie, R"(Braces } ] { [ and "quotes" \ here)"));
    // Brackets inside strings must not count as structure. These notes end in two backslashes,
    // which dump() writes as four; the quote after that even run closes the string, while the one
    // after three backslashes does not.
    tricky["notes"] = "a \"}\" and a \\\" and \\\\";

    ExportFile file;
    file.header.format = "reelhaven-export";
    file.header.format_version = 3;
    file.header.app_version = "1";
    for (int i = 0; i < 700; ++i) file.data.works.push_back(make_work(WorkKind::Movie, "P" + std::to_string(i)));
    for (int i = 0; i < 300; ++i) file.data.editions.push_back(catalog_test::make_edition({file.data.works[i].id}));

    struct Case {
        std::string name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"the pretty document the export writes", document_text(file)},
        {"the same on one line", json::to_value(file).dump()},
        {"editions before works, an older work, strings with braces and escapes",
         kHead + R"(, "editions": [)" + edition() + "," + edition() + R"(], "works": [)" + older.dump() + "," +
             tricky.dump() + "]}"},
        {"empty lists and white space everywhere", kHead + " ,\n\t\"works\" :\r\n [ ] , \"editions\":[\n]\n}\n"},
        {"a works member deeper down is no list", kHead + R"(, "futureList": {"works": [1, {"kind": 2}]}, "works": [)" +
                                                     works_of(3) + "]}"},
        {"many works, batches of both lists between other members",
         kHead + R"(, "works": [)" + works_of(1200) + R"(], "tags": [], "editions": [)" + edition() + "]}"},
        {"no lists at all", kHead + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole reading must accept each of these texts, so a case that fails here has a bad
        // document and says nothing about the slices.
        auto expected = whole(c.text);
        ASSERT_TRUE(expected) << expected.error().message;
        auto got = sliced(c.text);
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(*got == *expected);
    }
}

TEST(DocumentSlices, UnusualTextIsLeftToTheWholeReading) {
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // Taken alone this record nests 127 deep, its own object and 126 arrays. Inside the document
    // object and the works list it reaches 129, so a depth counted from the record misses two
    // levels.
    const std::string deep_record = "{\"notes\": " + std::string(126, '[') + std::string(126, ']') + "}";
    struct Case {
        std::string name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"works given twice", kHead + R"(, "works": [)" + work("A") + R"(], "works": [)" + work("B") + "]}"},
        {"editions given twice", kHead + R"(, "editions": [], "editions": [)" + edition() + "]}"},
        {"works not a list", kHead + R"(, "works": {"a": 1})"
                                     "}"},
        {"works as a number", kHead + R"(, "works": 7})"},
        {"a key with escapes", kHead + R"(, "wor\u006bs": [)" + work("A") + "]}"},
        {"an element that is no record", kHead + R"(, "works": [)" + work("A") + ", 3]}"},
        {"a record that does not read", kHead + R"(, "works": [)" + work("A") + R"(, {"kind": "movie"}])" + "}"},
        {"an edition that does not read", kHead + R"(, "editions": [{"id": 5}]})"},
        {"a record that does not parse", kHead + R"(, "works": [{"kind": "movie",}]})"},
        {"records without a comma", kHead + R"(, "works": [)" + work("A") + work("B") + "]}"},
        {"a comma before the end", kHead + R"(, "works": [)" + work("A") + ",]}"},
        {"nesting too deep inside a work", kHead + R"(, "works": [{"notes": )" + deep + "}]}"},
        {"nesting at the limit inside a work", kHead + R"(, "works": [)" + deep_record + "]}"},
        {"nesting too deep outside the lists", kHead + R"(, "futureList": )" + deep + "}"},
        {"text that ends inside a work", kHead + R"(, "works": [)" + work("A") + R"(, {"kind": )"},
        {"text after the document", kHead + "} {}"},
        {"a bad header", R"({"format": "reelhaven-export", "formatVersion": -1, "works": []})"},
        {"an array", "[]"},
        {"nothing", ""},
        {"a byte order mark", "\xEF\xBB\xBF" + kHead + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Having no answer passes this loop whatever the whole reading says, so the loop alone
        // does not show that a case was declined.
        auto got = sliced(c.text);
        auto expected = whole(c.text);
        // Only what the whole reading accepts may be answered, and then as it answers.
        if (got) {
            ASSERT_TRUE(expected) << expected.error().message;
            EXPECT_TRUE(*got == *expected);
        }
    }
    // The cases the slices must leave alone because the whole reading answers otherwise than a
    // reading of the records alone would.
    for (const std::size_t i : {0u, 1u, 5u, 6u, 12u}) {
        // The indexes count from the top of the list: 0 and 1 are the lists given twice, 5 and 6
        // the element that is no record and the work that does not read, 12 the nesting at the
        // limit. A case inserted before them shifts these numbers.
        SCOPED_TRACE(cases[i].name);
        EXPECT_FALSE(sliced(cases[i].text).has_value());
    }
}

} // namespace
