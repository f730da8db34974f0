/*
 * Checks how the options of the Excel export are read from JSON, and the table of labels behind
 * them. The options come as an object or as an array of values in a fixed order, and a refusal
 * must say what was wrong. What was sent is kept unchanged, and a label without a text falls back
 * to its key. The table is tested for complete rows in the order of the enum, and the TypeScript
 * copy in the frontend must equal what the table renders now.
 */
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog_core/export/excel_labels_ts.hpp"
#include "catalog_core/export/excel_options.hpp"

using namespace catalog_core;
using namespace catalog_core::excel;

namespace {

// In the array form the place gives the meaning: language, title language, texts and, if wanted,
// countries. Three or four values are accepted. A fifth is refused, whereas an unknown member of
// the object form is skipped.
TEST(ExcelOptions, ReadsTheObjectAndArrayForms) {
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        const char* error_part; // a piece of the refusal
    };
    const Case cases[] = {
        {"object", R"({"language":"fr","titleLanguage":"","texts":{"sheetMovies":"Films"},"countries":{"FR":"France"}})", true, ""},
        {"unknown members skipped", R"({"language":"en","texts":{},"extra":1})", true, ""},
        {"null title language", R"({"language":"de","titleLanguage":null,"texts":{}})", true, ""},
        {"three values", R"(["en", null, {"yes":"Yes"}])", true, ""},
        {"four values", R"(["en", "en", {}, {"US":"United States"}])", true, ""},
        {"five values", R"(["en", "en", {}, {}, 1])", false, "invalid length 5, expected fewer elements in array"},
        {"two values", R"(["en", null])", false, "invalid length 2"},
        {"missing language", R"({"texts":{}})", false, "missing field `language`"},
        {"missing texts", R"({"language":"en"})", false, "missing field `texts`"},
        {"unknown key", R"({"language":"en","texts":{"foo":"x"}})", false, "unknown variant `foo`, expected one of `sheetMovies`, `sheetEditions`"},
        {"keys keep their case", R"({"language":"en","texts":{"sheetmovies":"x"}})", false, "unknown variant `sheetmovies`"},
        {"text not a string", R"({"language":"en","texts":{"yes":true}})", false, "a string"},
        {"country not a string", R"({"language":"en","texts":{},"countries":{"FR":1}})", false, "a string"},
        {"texts not an object", R"({"language":"en","texts":[]})", false, "a map"},
    };
    for (const auto& c : cases) {
        // The text of every case must be valid JSON, because parse throws otherwise; the refusals
        // tested here come from the step after it.
        auto read = nlohmann::json::parse(c.text);
        auto options = catalog_core::json::read<ExcelOptions>(read);
        EXPECT_EQ(options.has_value(), c.ok) << c.name;
        // The message exists only after a refusal, so a case that was wrongly accepted is reported
        // above and does not reach error().
        if (!c.ok && !options) {
            EXPECT_NE(options.error().message.find(c.error_part), std::string::npos)
                << c.name << ": " << options.error().message;
        }
    }
}

TEST(ExcelOptions, TheRefusalOfAKeyListsEveryValidKey) {
    auto options = catalog_core::json::read<ExcelOptions>(nlohmann::json::parse(R"({"language":"en","texts":{"foo":"x"}})"));
    ASSERT_FALSE(options);
    const auto& message = options.error().message;
    // The backticks belong to the search: without them "kind" would also be found inside
    // "kindSeason", and a missing key could go unnoticed.
    for (const auto& label : label_table())
        EXPECT_NE(message.find("`" + std::string(label.key) + "`"), std::string::npos) << label.key;
}

TEST(ExcelOptions, KeepsTheMembersAsSent) {
    auto options = catalog_core::json::read<ExcelOptions>(nlohmann::json::parse(
        R"(["fr", "", {"sheetMovies":" Films ","yes":""}, {"FR":"France"}])"));
    ASSERT_TRUE(options) << options.error().message;
    EXPECT_EQ(options->language, "fr");
    // An empty title language stays an empty text and does not turn into "none". The two differ
    // when titles are chosen: none means the interface language, empty means no language.
    EXPECT_EQ(options->title_language, std::optional<std::string>(""));
    EXPECT_EQ(lookup_label(*options, ExcelLabel::SheetMovies), " Films "); // no trimming
    EXPECT_EQ(lookup_label(*options, ExcelLabel::Yes), "");               // an empty text is a text
    // No text was sent for this label, so its key is shown instead.
    EXPECT_EQ(lookup_label(*options, ExcelLabel::KindSeason), "kindSeason");
    EXPECT_EQ(options->countries.at("FR"), "France");

    auto without = catalog_core::json::read<ExcelOptions>(nlohmann::json::parse(R"({"language":"en","texts":{}})"));
    ASSERT_TRUE(without);
    // The member was not sent, which reads as none and not as an empty text.
    EXPECT_FALSE(without->title_language);
    EXPECT_TRUE(without->countries.empty());
}

TEST(ExcelLabels, TheTableHoldsEveryKeyOnceInEachLanguage) {
    const auto& table = label_table();
    // Has to be changed together with the table whenever a label is added or removed.
    ASSERT_EQ(table.size(), 131u);
    std::set<std::string_view> keys;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The enum value is the index of the row, which lets a label find its row without a
        // search, as the spot checks below do. A row out of place would give a label the text of
        // another.
        EXPECT_EQ(static_cast<std::size_t>(table[i].label), i);
        // insert reports false for a key that is already in the set, which is how a duplicate is
        // caught.
        EXPECT_TRUE(keys.insert(table[i].key).second) << table[i].key;
        EXPECT_FALSE(table[i].en.empty() || table[i].fr.empty() || table[i].de.empty()) << table[i].key;
    }
    // The loop above cannot see a text that stands in the wrong row, so a few rows are pinned down
    // by key and English text.
    struct Spot {
        ExcelLabel label;
        std::string_view key, en;
    };
    const Spot spots[] = {
        {ExcelLabel::SheetMovies, "sheetMovies", "Movies"},
        {ExcelLabel::Kind, "kind", "Type"},
        {ExcelLabel::Position, "position", "#"},
        {ExcelLabel::HiddenFromShelf, "hiddenFromShelf", "Hidden from the edition view"},
        {ExcelLabel::FormDiscFolder, "formDiscFolder", "Disc folder (BDMV, VIDEO_TS)"},
        {ExcelLabel::PackagingKeepCase, "packagingKeepCase", "Standard case"},
        {ExcelLabel::ConditionDamaged, "conditionDamaged", "Damaged"},
    };
    for (const auto& s : spots) {
        EXPECT_EQ(label_key(s.label), s.key);
        EXPECT_EQ(table[static_cast<std::size_t>(s.label)].en, s.en);
    }
}

TEST(ExcelLabels, ThePageCopyIsCurrent) {
    const std::string path = std::string(RVH_SOURCE_DIR) + "/frontend/src/lib/excelLabels.generated.ts";
    // Binary mode keeps the line ends as they are in the file, so the comparison is byte for byte.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing: build the target excel_labels_ts";
    std::stringstream text;
    text << in.rdbuf();
    const std::string rendered = render_excel_labels_ts();
    // Written as a truth test so that a failure prints the short hint and not both texts in full.
    EXPECT_TRUE(text.str() == rendered) << path << " is stale: build the target excel_labels_ts and commit the file";
    // Every key with its text in the three languages, quoted as TypeScript.
    for (const auto& label : label_table())
        for (auto language : kLabelLanguages) {
            std::string quoted;
            for (char c : label_text(label, language)) {
                // A quote or a backslash would end or change the TypeScript string, so it gets a
                // backslash in front: a text like "it's" is expected as "it\'s".
                if (c == '\'' || c == '\\') quoted += '\\';
                quoted += c;
            }
            // The four spaces before the key and the line end after the comma make this a whole
            // line, so a key cannot match as the tail of a longer one.
            EXPECT_NE(rendered.find("    " + std::string(label.key) + ": '" + quoted + "',\n"), std::string::npos)
                << label.key << " " << language;
        }
}

} // namespace
