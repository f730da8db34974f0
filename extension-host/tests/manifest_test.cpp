// The quoted form, the manifest's reading and its eleven rules, and its queries.
#include "extension_host/manifest.hpp"

#include <gtest/gtest.h>

#include "extension_host/error.hpp"
#include "extension_host/package.hpp"

using namespace extension_host;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// A valid manifest with some members replaced (or added, or removed with an empty value).
std::string manifest_with(const Members& changes) {
    // The order and the exact text matter: the columns in the expected messages are counted in the
    // string built from these members, which is 101 characters long when nothing is changed.
    Members members = {{"id", R"("acme")"},
                       {"name", R"("Acme")"},
                       {"version", R"("1.0")"},
                       {"api", "1"},
                       {"description", R"({"en":"Films"})"},
                       {"provides", R"(["links"])"}};
    // Values are raw JSON and are pasted in unescaped. A changed member keeps its place, and a new
    // one goes to the end. This also allows text that no map could hold: the value
    // "acme","id":"acme" for id gives a manifest with the field twice.
    for (const auto& [k, v] : changes) {
        auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == k; });
        if (it == members.end()) members.push_back({k, v});
        else if (v.empty()) members.erase(it);
        else it->second = v;
    }
    std::string out = "{";
    // A size above 1 means that a member already follows the opening brace, so a comma is due.
    for (const auto& [k, v] : members) out += (out.size() > 1 ? "," : "") + ("\"" + k + "\":" + v);
    return out + "}";
}

// Turns success into "ok" so that one column of a table can hold either result.
std::string outcome(std::string_view text) {
    auto m = package::parse_manifest(text);
    return m ? std::string("ok") : m.error().message();
}

}  // namespace

TEST(ExtensionError, MessagesAndTheQuotedForm) {
    struct Case {
        ExtensionError error;
        std::string_view message;
    };
    // Ids and capabilities appear in the quoted form, so a quote inside one is escaped. The text
    // of unusable and package follows a fixed prefix, while that of failed stands alone.
    const Case cases[] = {
        {ExtensionError::not_found("abc"), R"(no extension "abc")"},
        {ExtensionError::not_found("a\"b"), R"(no extension "a\"b")"},
        {ExtensionError::not_found(""), R"(no extension "")"},
        {ExtensionError::not_provided("image"), R"(the extension does not provide "image")"},
        {ExtensionError::built_in("wikidata"), R"("wikidata" is built into the app)"},
        {ExtensionError::unusable("x"), "the extension cannot be used: x"},
        {ExtensionError::package("y"), "not a valid extension package: y"},
        {ExtensionError::failed("z"), "z"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);

    struct Quote {
        std::string_view value;
        std::string_view quoted;
    };
    const Quote quotes[] = {
        {"a\nb", R"("a\nb")"},
        {std::string_view("\0\t\r\\", 4), R"("\0\t\r\\")"},
        {"\x01\x7f", R"("\u{1}\u{7f}")"},
        {"it's Am\xC3\xA9lie", "\"it's Am\xC3\xA9lie\""},                     // accented letters stay
        {"e\xCC\x81", R"("e\u{301}")"},                                        // a combining mark
        {"a\xC2\xA0" "b\xE2\x80\x83" "c d", R"("a\u{a0}b\u{2003}c d")"},        // spaces other than U+0020
        {"\xE2\x80\x8B\xE2\x80\xA8\xEE\x80\x80", R"("\u{200b}\u{2028}\u{e000}")"},  // Cf, Zl, Co
        {"\xF0\x9F\x8E\xAC", "\"\xF0\x9F\x8E\xAC\""},                            // printable beyond the BMP
        {"\xCD\xB8", R"("\u{378}")"},                                          // unassigned
        {"\xFF", "\"\xEF\xBF\xBD\""},                                          // ill-formed
    };
    for (const auto& q : quotes) EXPECT_EQ(quoted_form(q.value), q.quoted) << q.value;
}

// A manifest gets one message, from the first rule it breaks. Where a row breaks two, the expected
// text shows which comes first: the id "Bad" is reported and the blank name beside it is not.
// Reordering the checks would change these messages.
TEST(Manifest, ReadingFailuresAndTheRulesInOrder) {
    struct Case {
        // Replacements for manifest_with; an empty list leaves the valid manifest as it is.
        Members changes;
        std::string_view outcome;
    };
    // The rows also fix how far the rules go. A name of a space and a no-break space counts as
    // blank, but an English description may be empty, and so may the name of a source. Links are
    // checked across all settings before any options: the choice "c" without options comes first
    // in its row, yet the link of "b" is reported. "https" must be lowercase, though nothing needs
    // to follow the slashes. A folder may carry a default that is not among its options; a choice
    // may not.
    const Case cases[] = {
        {{}, "ok"},
        // rule 1
        {{{"id", R"("Acme")"}}, R"(the extension cannot be used: invalid extension id "Acme")"},
        {{{"id", R"("")"}}, R"(the extension cannot be used: invalid extension id "")"},
        {{{"id", R"("a--1")"}}, "ok"},
        {{{"id", R"("Bad")"}, {"name", R"(" ")"}}, R"(the extension cannot be used: invalid extension id "Bad")"},
        // rule 2
        {{{"name", "\" \xC2\xA0\""}}, "the extension cannot be used: the extension has no name"},
        // rule 3
        {{{"api", "2"}}, "the extension cannot be used: built for version 2 of the contract, the app supports 1"},
        // rule 4
        {{{"description", R"({"fr":"Films"})"}}, "the extension cannot be used: the description has no English text"},
        {{{"description", R"({"en":""})"}}, "ok"},
        // rule 5
        {{{"hosts", R"(["a.org","b.org:443"])"}}, R"(the extension cannot be used: invalid host "b.org:443": a host name only)"},
        {{{"hosts", R"(["a.org/x"])"}}, R"(the extension cannot be used: invalid host "a.org/x": a host name only)"},
        {{{"hosts", R"([""])"}}, R"(the extension cannot be used: invalid host "": a host name only)"},
        {{{"hosts", R"(["*.acme.org","API.ACME.ORG"])"}}, "ok"},
        // rule 6, before rule 8
        {{{"settings", R"([{"key":"c","kind":"choice","label":{}},{"key":"a","kind":"folder","label":{}},)"
                       R"({"key":"b","kind":"secret","label":{},"link":"http://x.org"}])"}},
         R"(the extension cannot be used: invalid link "http://x.org": an https:// address only)"},
        {{{"settings", R"([{"key":"b","kind":"secret","label":{},"link":"HTTPS://x.org"}])"}},
         R"(the extension cannot be used: invalid link "HTTPS://x.org": an https:// address only)"},
        {{{"settings", R"([{"key":"b","kind":"secret","label":{},"link":"https://x.org/a b"}])"}},
         R"(the extension cannot be used: invalid link "https://x.org/a b": an https:// address only)"},
        {{{"settings", R"([{"key":"b","kind":"secret","label":{},"link":"https://"}])"}}, "ok"},
        // rule 7
        {{{"source", R"({"name":"A","attributionLink":"ftp://a"})"}},
         R"(the extension cannot be used: invalid link "ftp://a": an https:// address only)"},
        // rule 8
        {{{"settings", R"([{"key":"c","kind":"choice","label":{},"default":"a"}])"}},
         R"(the extension cannot be used: the choice "c" has no option)"},
        {{{"settings", R"([{"key":"c","kind":"choice","label":{},"options":[{"value":"a","label":{}},)"
                       R"({"value":"b","label":{}}],"default":"c"}])"}},
         R"(the extension cannot be used: the default "c" of "c" is not one of its options)"},
        {{{"settings", R"([{"key":"f","kind":"folder","label":{},"options":[],"default":"z"}])"}}, "ok"},
        // rule 9
        {{{"provides", R"(["prepare"])"}}, "the extension cannot be used: an extension that prepares data needs its storage"},
        {{{"provides", R"(["prepare"])"}, {"storage", "true"}}, "ok"},
        // rule 10
        {{{"provides", R"(["image"])"}}, "the extension cannot be used: a source of metadata needs `source`, `search` and `details`"},
        {{{"provides", R"(["search","details"])"}, {"source", R"({"name":""})"}}, "ok"},
        {{{"source", R"({"name":"A"})"}}, "ok"},
        // rule 11
        {{{"source", R"({"name":"A","providers":{"movie":"tmdb","series":" "}})"}},
         "the extension cannot be used: `providers` needs a site for movies and one for series"},
        // reading
        {{{"api", "1.0"}}, "the extension cannot be used: unreadable manifest: invalid type: floating point `1.0`, expected u32 at line 1 column 52"},
        {{{"api", "-1"}}, "the extension cannot be used: unreadable manifest: invalid value: integer `-1`, expected u32 at line 1 column 51"},
        {{{"api", "4294967296"}}, "the extension cannot be used: unreadable manifest: invalid value: integer `4294967296`, expected u32 at line 1 column 59"},
        {{{"name", ""}}, "the extension cannot be used: unreadable manifest: missing field `name` at line 1 column 87"},
        {{{"name", "null"}}, "the extension cannot be used: unreadable manifest: invalid type: null, expected a string at line 1 column 24"},
        {{{"notice", "null"}}, "the extension cannot be used: unreadable manifest: invalid type: null, expected a map at line 1 column 114"},
        {{{"source", "null"}}, "ok"},
        {{{"future", R"({"deep":[1,{"x":null}]})"}, {"settings", R"([{"key":"k","kind":"folder","label":{},"later":7}])"}}, "ok"},
        {{{"id", R"("acme","id":"acme")"}}, "the extension cannot be used: unreadable manifest: duplicate field `id` at line 1 column 18"},
        {{{"x", R"(1,"x":2)"}}, "the extension cannot be used: unreadable manifest: duplicate field `x` at line 1 column 111"},
        {{{"description", R"({"en":"A","en":"B"})"}}, "the extension cannot be used: unreadable manifest: duplicate field `en` at line 1 column 80"},
        {{{"settings", R"([{"key":"k","kind":"Folder","label":{}}])"}},
         "the extension cannot be used: unreadable manifest: unknown variant `Folder`, expected one of `folder`, `secret`, `choice` at line 1 column 139"},
        {{{"settings", R"([{"key":"k","kind":{"folder":null},"label":{}}])"}},
         "the extension cannot be used: unreadable manifest: invalid type: map, expected a string at line 1 column 131"},
        {{{"source", R"(["A"])"}}, "the extension cannot be used: unreadable manifest: invalid type: sequence, expected struct SourceSpec at line 1 column 110"},
    };
    // Columns in the reading errors follow a pattern. A wrong scalar is reported at its last
    // character: the value of api starts at column 50, so 1.0 ends at 52 and 4294967296 at 59. A
    // wrong array or object is reported just before it opens, a repeated field at the colon after
    // its second name, and a missing field at the closing brace: without its 14 characters for
    // name, the text ends at 87. Unknown members are accepted, but even they may not appear twice.
    for (const auto& c : cases) {
        const std::string text = manifest_with(c.changes);
        // The manifest is printed with a failure so that a column can be counted in it.
        EXPECT_EQ(outcome(text), c.outcome) << text;
    }
    // The array opens the text, and the column is the one before it, hence 0.
    EXPECT_EQ(outcome("[]"), "the extension cannot be used: unreadable manifest: invalid type: sequence, expected struct Manifest at line 1 column 0");
    // The manifest ends at column 101 and the space is 102, so the stray x is at 103. White space
    // alone after the end is accepted, as the last check shows.
    EXPECT_EQ(outcome(manifest_with({}) + " x"), "the extension cannot be used: unreadable manifest: trailing characters at line 1 column 103");
    // A byte-order mark is refused with a message of its own and not skipped.
    EXPECT_EQ(outcome("\xEF\xBB\xBF" + manifest_with({})), "the extension cannot be used: unreadable manifest: byte-order mark before the value at line 1 column 1");
    EXPECT_EQ(outcome(manifest_with({}) + " \n"), "ok");
}

TEST(Manifest, QueriesAndDefaults) {
    // "prepare" is accepted only together with storage, so both are set here.
    auto m = package::parse_manifest(manifest_with({{"description", R"({"en":"A","fr":"B"})"},
                                                    {"provides", R"(["links","prepare"])"}, {"storage", "true"},
                                                    {"source", R"({"name":"S"})"}}));
    ASSERT_TRUE(m) << m.error().message();
    // Hosts, settings and the notice may be left out of a manifest; they then read as empty and
    // are no error.
    EXPECT_TRUE(m->hosts.empty());
    EXPECT_TRUE(m->settings.empty());
    EXPECT_TRUE(m->notice.empty());
    EXPECT_TRUE(manifest::provides(*m, "links"));
    // Names of capabilities are compared with their case.
    EXPECT_FALSE(manifest::provides(*m, "Links"));
    EXPECT_FALSE(manifest::is_source(*m));  // a source section, but neither "search" nor "details"
    EXPECT_EQ(manifest::description_text(*m, "fr"), "B");
    // A language without a text falls back to the English one.
    EXPECT_EQ(manifest::description_text(*m, "de"), "A");
    // Without an English text the result is empty; the French one is not offered in its place.
    EXPECT_EQ(manifest::english_text({{"fr", "B"}}, "de"), "");
    // A regional code is not shortened to its language: "fr-CA" does not find "fr" and gets the
    // English text.
    EXPECT_EQ(manifest::english_text({{"fr", "B"}, {"en", "A"}}, "fr-CA"), "A");
    EXPECT_EQ(manifest::config_key("lang"), "setting:lang");
    // The prefix is added even to an empty key, so the result is never empty.
    EXPECT_EQ(manifest::config_key(""), "setting:");
}
