/*
 * Checks that a library's configuration survives being written to and read from config.json, and
 * that import settings are validated with the right issues. The file tests work in a TempDir: text
 * put there by spit or LibraryConfig::save is read back through load, and the result is compared
 * as a struct, as raw text from slurp, or as an error code and message. full_config supplies a
 * configuration far from the defaults, and issues_text turns a list of issues into one comparable
 * string. The later tests drive update from two threads at once, and through failures that must
 * leave the file's text unchanged.
 */
#include "catalog_core/db/library_config.hpp"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "file_bytes.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;

namespace {

// The golden files are compared as whole strings, so a changed space, line end or member order in
// them fails the test just as a changed value does.
const fs::path kFixtures = fs::path(RVH_FIXTURES_DIR) / "settings";

LibraryConfig full_config() {
    LibraryConfig c;
    c.import.language = "fr-FR";
    c.import.title_languages = {"fr-FR", "de-DE", "ja-JP"};
    c.import.cast_limit = std::nullopt;
    // One profile has field exceptions and the other an empty list, so both shapes are written.
    // The names hold the UTF-8 bytes of an accented letter. A hex escape swallows every hex digit
    // after it, so a name with a letter from a to f right behind such a byte needs the literal
    // split in two.
    c.import.profiles = {
        {"films", "Films \xC3\xA9trangers", ProfileKind::Movie, {"acme", "wikidata"},
         {{ImportField::Overview, "wikidata"}, {ImportField::OriginalLanguages, "acme"}}},
        {"series", "S\xC3\xA9ries", ProfileKind::Both, {"acme", "tvdb", "wikidata"}, {}},
    };
    c.import.links = {{"imdb", true}, {"wikipedia", false}};
    c.import.complete_links = false;
    c.poster_flags = {false, true, false, true};
    return c;
}

std::string issues_text(const Issues& issues) {
    std::string s;
    for (const auto& i : issues) s += i.path + " " + std::string(issue_code_text(i.code)) + "\n";
    return s;
}

} // namespace

TEST(LibraryConfigFile, GoldenFilesReproducedByteForByte) {
    TempDir t;
    ASSERT_TRUE(LibraryConfig::save(t.path(), LibraryConfig{}));
    EXPECT_EQ(slurp(t.path() / "config.json"), slurp(kFixtures / "config-default.json"));

    // This save lands on the file written just above, so it also shows that an existing
    // configuration is replaced whole, with nothing of the longer or shorter text left over.
    ASSERT_TRUE(LibraryConfig::save(t.path(), full_config()));
    EXPECT_EQ(slurp(t.path() / "config.json"), slurp(kFixtures / "config-full.json"));

    // Puts the golden file itself in place before loading. Reading back what save wrote would only
    // show that the two functions agree with each other, not that they agree with the stored
    // format.
    fs::copy_file(kFixtures / "config-full.json", t.path() / "config.json", fs::copy_options::overwrite_existing);
    auto loaded = LibraryConfig::load(t.path());
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(*loaded, full_config());

    // Command answers carry the same members without white space.
    EXPECT_EQ(json::to_compact(LibraryConfig{}),
              R"({"import":{"language":null,"titleLanguages":["en-US","fr-FR"],"castLimit":10,"profiles":[],"links":[],)"
              R"("completeLinks":true},"posterFlags":{"series":true,"editionCount":true,"watched":true,"lent":true}})");
}

// A case pairs a file's text with the change it should make to a default configuration. Members
// the text leaves out, and members it does not know, must therefore come back as the defaults.
TEST(LibraryConfigFile, ObjectAndArrayFormsOlderKeyAndTagNormalisation) {
    struct Case {
        const char* text;
        std::function<void(LibraryConfig&)> expected; // applied to the defaults
    };
    // The rules behind the cases: a repeated key takes its last value (3 then 7 gives 7), and the
    // current key beats the older one even when the older comes second. A malformed language tag
    // reads as unset instead of failing. In a list of title languages malformed and repeated tags
    // are dropped in place, so en-US, en-US, de, de-DE, en-us leaves en-US and de-DE. An explicit
    // empty list stays empty and does not fall back to the default pair.
    const std::vector<Case> cases = {
        {"{}", [](auto&) {}},
        {"[]", [](auto&) {}},
        {R"({"other": 1, "import": {"zzz": [null]}})", [](auto&) {}},
        {R"({"tmdb": {"castLimit": 5}})", [](auto& c) { c.import.cast_limit = 5; }},
        {R"({"import": {"castLimit": 3}, "tmdb": {"castLimit": 5}})", [](auto& c) { c.import.cast_limit = 3; }},
        {R"({"import": {"castLimit": 3, "castLimit": 7}})", [](auto& c) { c.import.cast_limit = 7; }},
        {R"({"import": {"castLimit": null}})", [](auto& c) { c.import.cast_limit.reset(); }},
        {R"({"import": {"castLimit": 4294967295}})", [](auto& c) { c.import.cast_limit = 4294967295u; }},
        {R"({"import": {"language": "fr"}})", [](auto&) {}},
        {R"({"import": {"language": "FR-fr"}})", [](auto&) {}},
        {R"({"import": {"language": null}})", [](auto&) {}},
        {R"({"import": {"language": "de-CH"}})", [](auto& c) { c.import.language = "de-CH"; }},
        {R"({"import": {"titleLanguages": ["en-US", "en-US", "de", "de-DE", "en-us"]}})",
         [](auto& c) { c.import.title_languages = {"en-US", "de-DE"}; }},
        {R"({"import": {"titleLanguages": []}})", [](auto& c) { c.import.title_languages.clear(); }},
        {R"({"import": {"profiles": [{"id": "p", "name": "P", "sources": ["a", "b"]}]}})",
         [](auto& c) { c.import.profiles = {{"p", "P", ProfileKind::Both, {"a", "b"}, {}}}; }},
        {R"({"import": {"profiles": [["p", "P", "series", ["a"], [["year", "a"], {"source": "b", "field": "titles"}]]]}})",
         [](auto& c) {
             // The array form of a profile is read by position: id, name, kind, sources,
             // exceptions. The two exceptions inside it show that forms may be mixed, one a pair
             // and the other an object with its keys in reverse order.
             c.import.profiles = {{"p", "P", ProfileKind::Series, {"a"}, {{ImportField::Year, "a"}, {ImportField::Titles, "b"}}}};
         }},
        {R"({"import": {"profiles": [["p", "P", {"movie": null}, []]]}})",
         [](auto& c) { c.import.profiles = {{"p", "P", ProfileKind::Movie, {}, {}}}; }},
        {R"({"import": {"links": [["imdb", true], {"complete": false, "site": "tmdb"}]}})",
         [](auto& c) { c.import.links = {{"imdb", true}, {"tmdb", false}}; }},
        {R"({"posterFlags": [false]})", [](auto& c) { c.poster_flags.series = false; }},
        {R"({"posterFlags": {"lent": false, "corner": "top"}})", [](auto& c) { c.poster_flags.lent = false; }},
        {R"([{"castLimit": 2}, [true, false]])", [](auto& c) {
             // The outer array is import first and poster flags second. The inner array stops
             // after two flags, so the second one is turned off and the flags behind it keep their
             // default.
             c.import.cast_limit = 2;
             c.poster_flags.edition_count = false;
         }},
        {R"({"import": [null, ["ja-JP"], null, [], [], false]})", [](auto& c) {
             // By position the six values are language, title languages, cast limit, profiles,
             // links and complete links. Null is a value for the cast limit, meaning no limit, so
             // it clears the default of 10 and is not the same as leaving the element out.
             c.import.title_languages = {"ja-JP"};
             c.import.cast_limit.reset();
             c.import.complete_links = false;
         }},
        {R"({"import": ["xx", ["xx-XX", "bad"]]})", [](auto& c) { c.import.title_languages = {"xx-XX"}; }},
    };
    TempDir t;
    for (const auto& c : cases) {
        spit(t.path() / "config.json", c.text);
        auto r = LibraryConfig::load(t.path());
        ASSERT_TRUE(r) << c.text << ": " << r.error().message();
        LibraryConfig expected;
        c.expected(expected);
        EXPECT_EQ(*r, expected) << c.text;
    }

    // Reading never writes, not even the older form; the next save drops the older key.
    spit(t.path() / "config.json", R"({"tmdb": {"castLimit": 5}})");
    auto older = LibraryConfig::load(t.path());
    EXPECT_EQ(slurp(t.path() / "config.json"), R"({"tmdb": {"castLimit": 5}})");
    ASSERT_TRUE(LibraryConfig::save(t.path(), *older));
    const std::string saved = slurp(t.path() / "config.json");
    // The loaded configuration has no links, so the older key's name could appear in the saved
    // text only as that key.
    EXPECT_EQ(saved.find("tmdb"), std::string::npos);
    EXPECT_NE(saved.find("\"castLimit\": 5"), std::string::npos);

    // A folder that does not exist reads as the defaults, not as an error. Saving to such a folder
    // does fail, as the last test shows.
    auto missing = LibraryConfig::load(t.path() / "no-such-library");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, LibraryConfig{});
}

// Text that is present but wrong must be reported, not replaced by defaults. The expected strings
// are the beginnings of the reason, so what the parser adds after them, such as a position, is
// free to vary.
TEST(LibraryConfigFile, ReadFaultsAreInvalidSettings) {
    struct Case {
        const char* text;
        const char* source;
    };
    // The largest cast limit accepted elsewhere is 4294967295, so 4294967296 is the first value
    // past the range. For arrays the length reported is the position of the first required element
    // that is absent: ["p", "P"] has two elements, but the kind in third place may be left out, so
    // the fault falls on the sources, at index 3. Null is refused for members that have no unset
    // state.
    const Case cases[] = {
        {R"({"import": {"castLimit": -1}})", "invalid value: integer `-1`, expected u32"},
        {R"({"import": {"castLimit": 2.5}})", "invalid type: floating point `2.5`, expected u32"},
        {R"({"import": {"castLimit": "10"}})", "invalid type: string \"10\", expected u32"},
        {R"({"import": {"castLimit": 4294967296}})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"import": {"titleLanguages": null}})", "invalid type: null, expected a sequence"},
        {R"({"import": {"completeLinks": null}})", "invalid type: null, expected a boolean"},
        {R"({"posterFlags": {"lent": null}})", "invalid type: null, expected a boolean"},
        {R"({"posterFlags": [true, true, true, true, true]})", "invalid length 5, expected fewer elements in array"},
        {R"({"import": {"profiles": [{"id": "p", "name": "P"}]}})", "missing field `sources`"},
        {R"({"import": {"profiles": [["p", "P"]]}})", "invalid length 3, expected struct ImportProfile with 5 elements"},
        {R"({"import": {"profiles": [{"id": "p", "name": "P", "kind": "Movie", "sources": []}]}})",
         "unknown variant `Movie`, expected one of `movie`, `series`, `both`"},
        {R"({"import": {"profiles": [{"id": "p", "name": "P", "sources": [], "firsts": [{"field": "originalLanguage", "source": "a"}]}]}})",
         "unknown variant `originalLanguage`, expected one of `originalTitle`, `originalLanguages`, `year`"},
        {R"({"import": {"profiles": [{"id": "p", "name": "P", "sources": [], "firsts": [["year"]]}]}})",
         "invalid length 1, expected struct FieldFirst with 2 elements"},
        {R"({"import": {"links": [["imdb"]]}})", "invalid length 1, expected struct LinkSite with 2 elements"},
        {R"({"import": {"links": [{"site": "imdb"}]}})", "missing field `complete`"},
        {R"({"import": 5})", "invalid type: integer `5`, expected struct ImportConfig"},
        {R"({"posterFlags": null})", "invalid type: null, expected struct PosterFlags"},
        {"5", "invalid type: integer `5`, expected struct LibraryConfig"},
        {R"("config")", "invalid type: string \"config\", expected struct LibraryConfig"},
        {"", "parse error"},
        {R"({"import": )", "parse error"},
        {R"({} [])", "parse error"},
    };
    TempDir t;
    const fs::path file = t.path() / "config.json";
    for (const auto& c : cases) {
        spit(file, c.text);
        auto r = LibraryConfig::load(t.path());
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().code(), "settings.invalid") << c.text;
        const std::string prefix = "invalid settings file " + file.string() + ": ";
        EXPECT_TRUE(r.error().message().starts_with(prefix + c.source)) << c.text << "\n" << r.error().message();
    }

    // The byte E9 followed by a quote is not valid UTF-8. That is reported as an io error carrying
    // the file's path, before the text is judged as settings, hence a different code from the
    // cases above.
    spit(file, "{\"import\": {\"language\": \"caf\xE9\"}}");
    auto latin1 = LibraryConfig::load(t.path());
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error().code(), "io");
    EXPECT_EQ(latin1.error().path(), file);
}

TEST(ImportConfigValidation, IssuesInOrderWithTheirPaths) {
    struct Case {
        const char* what;
        std::vector<ImportProfile> profiles;
        std::vector<LinkSite> links;
        const char* expected;
    };
    // Rules the expected texts pin down: a profile needs two sources, but a repeated source is
    // reported alone, without the range issue. A blank profile id counts as a duplicate, and ids
    // are compared untrimmed, so "p " does not clash with "p". Link sites are compared trimmed, so
    // "imdb " repeats " imdb", and a blank one is required. ExternalIds is refused as an
    // exception's field even at its first use. Source names are case-sensitive, so "X" is unknown
    // beside "x".
    const Case cases[] = {
        {"valid", {{"a", "A", ProfileKind::Both, {"x", "y"}, {{ImportField::Year, "y"}}}}, {{"imdb", true}}, ""},
        {"one source", {{"a", "A", ProfileKind::Both, {"x"}, {}}}, {}, "profiles[0].sources out_of_range\n"},
        {"no source", {{"a", "A", ProfileKind::Both, {}, {}}}, {}, "profiles[0].sources out_of_range\n"},
        {"a repeated source, no range check", {{"a", "A", ProfileKind::Both, {"x", "y", "x"}, {}}}, {},
         "profiles[0].sources duplicate\n"},
        {"blank and repeated ids, blank name",
         {{" ", "A", ProfileKind::Both, {"x", "y"}, {}},
          {"p", "", ProfileKind::Both, {"x", "y"}, {}},
          {"p", "\t", ProfileKind::Both, {"x", "y"}, {}},
          {"p ", "Same name", ProfileKind::Both, {"x", "y"}, {}},
          {"q", "Same name", ProfileKind::Both, {"x", "y"}, {}}},
         {},
         "profiles[0].id duplicate\nprofiles[1].name required\nprofiles[2].id duplicate\nprofiles[2].name required\n"},
        {"field exceptions",
         {{"a", "A", ProfileKind::Both, {"x", "y"}, {}},
          {"b", "B", ProfileKind::Movie, {"x", "y"},
           {{ImportField::Overview, "z"},
            {ImportField::ExternalIds, "x"},
            {ImportField::Overview, "y"},
            {ImportField::Overview, "w"},
            {ImportField::Year, "X"}}}},
         {},
         "profiles[1].firsts[0].source unknown_reference\n"
         "profiles[1].firsts[1].field duplicate\n"
         "profiles[1].firsts[2].field duplicate\n"
         "profiles[1].firsts[3].field duplicate\n"
         "profiles[1].firsts[3].source unknown_reference\n"
         "profiles[1].firsts[4].source unknown_reference\n"},
        {"profile checks in field order, then links",
         {{"", "", ProfileKind::Both, {"x"}, {{ImportField::ExternalIds, "q"}}}},
         {{" imdb", true}, {"imdb ", false}, {"  ", true}, {"tmdb", true}, {"", false}},
         "profiles[0].id duplicate\nprofiles[0].name required\nprofiles[0].sources out_of_range\n"
         "profiles[0].firsts[0].field duplicate\nprofiles[0].firsts[0].source unknown_reference\n"
         "links[1].site duplicate\nlinks[2].site required\nlinks[4].site required\n"},
        {"empty source identifiers pass", {{"a", "A", ProfileKind::Both, {"", "y"}, {{ImportField::Year, ""}}}}, {}, ""},
    };
    for (const auto& c : cases) {
        ImportConfig config;
        config.profiles = c.profiles;
        config.links = c.links;
        const Issues issues = ImportConfig::validate(config);
        EXPECT_EQ(issues_text(issues), c.expected) << c.what;
        // issues_text does not show the severity, so it is checked here.
        for (const auto& i : issues) EXPECT_EQ(i.severity, Severity::Error);
        // Nothing else is looked at: tags, cast limit.
        config.language = "nope";
        // Both values are set on the same configuration and must add no issue. Tag shape is the
        // business of check_for_store.
        config.cast_limit = 0;
        EXPECT_EQ(issues_text(ImportConfig::validate(config)), c.expected) << c.what;
    }
}

// The base profile has one source and would fail the issue gate by itself. With a malformed tag
// the answer holds just the one issue at "import", which shows that the tag check ends the call
// before the profiles are looked at.
TEST(ImportConfigValidation, StoringChecksTagsFirstThenTheIssueGate) {
    ImportConfig bad_profile;
    bad_profile.profiles = {{"a", "A", ProfileKind::Both, {"x"}, {}}};

    struct Case {
        const char* what;
        std::optional<std::string> language;
        std::vector<std::string> titles;
        const char* expected;
    };
    const Case cases[] = {
        {"unset language", std::nullopt, {"en-US"}, "profiles[0].sources out_of_range\n"},
        {"bad language", "fr", {"en-US"}, "import invalid_format\n"},
        {"bad title language", "fr-FR", {"en-US", "EN-us"}, "import invalid_format\n"},
    };
    for (const auto& c : cases) {
        ImportConfig config = bad_profile;
        config.language = c.language;
        config.title_languages = c.titles;
        auto r = ImportConfig::check_for_store(config);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().code(), "validation");
        EXPECT_EQ(issues_text(r.error().issues()), c.expected) << c.what;
    }
    EXPECT_TRUE(ImportConfig::check_for_store(ImportConfig{}));

    struct Tag {
        const char* text;
        bool ok;
    };
    // Accepted is two small letters, a hyphen and two capitals. Only the shape matters: loading
    // keeps "xx-XX", which need not be a real language.
    const Tag tags[] = {{"en-US", true}, {"fr-FR", true}, {"en-us", false}, {"EN-US", false},
                        {"en_US", false}, {"en-USA", false}, {"e1-US", false}, {"", false}};
    for (const auto& t : tags) EXPECT_EQ(is_language_tag(t.text), t.ok) << t.text;
}

// update has to read, change and write as one step across threads. If two calls read the same
// file, the later write would drop the earlier link, and the final count would fall below 120.
TEST(LibraryConfigFile, TwoThreadsChangingAtOnceBothLand) {
    TempDir t;
    constexpr int kRounds = 60;
    std::atomic<bool> go{false};
    std::atomic<int> failures{0};
    const auto writer = [&](std::string prefix) {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            auto r = LibraryConfig::update(t.path(), [&](LibraryConfig& c) -> Result<void> {
                c.import.links.push_back({prefix + std::to_string(i), true});
                return {};
            });
            if (!r) ++failures;
        }
    };
    // A reader meanwhile only ever sees a whole file.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load())
            if (!LibraryConfig::load(t.path())) ++failures;
    });
    std::thread a(writer, "a"), b(writer, "b");
    // Both writers spin until this is set, so that neither gets through its rounds before the
    // other thread has started.
    go = true;
    a.join();
    b.join();
    // Set after both writers are joined, so the reader keeps loading for the whole time the file
    // is being replaced.
    done = true;
    reader.join();

    EXPECT_EQ(failures.load(), 0);
    auto final = LibraryConfig::load(t.path());
    ASSERT_TRUE(final);
    ASSERT_EQ(final->import.links.size(), 2u * kRounds);
    // The two prefixes may interleave in any way, but each thread's own links must come in the
    // order it added them. a0, b0, b1, a1 passes and a1, a0 does not.
    int next_a = 0, next_b = 0;
    for (const auto& l : final->import.links) {
        if (l.site[0] == 'a') EXPECT_EQ(l.site, "a" + std::to_string(next_a++));
        else EXPECT_EQ(l.site, "b" + std::to_string(next_b++));
    }
    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(t.path())) EXPECT_FALSE(e.path().string().ends_with(".tmp")) << e.path();
}

TEST(LibraryConfigFile, FailedChangesLeaveTheFileAsItWas) {
    TempDir t;
    // One flag differs from the defaults, so a file overwritten with default settings would be
    // noticed.
    LibraryConfig before;
    before.poster_flags.watched = false;
    ASSERT_TRUE(LibraryConfig::save(t.path(), before));
    const std::string text = slurp(t.path() / "config.json");

    // The callback alters its copy before it refuses, so the test shows that a change already made
    // is thrown away along with the error.
    auto refused = LibraryConfig::update(t.path(), [](LibraryConfig& c) -> Result<void> {
        c.poster_flags.lent = false;
        return fail(CatalogError::validation({Issue::error("import", IssueCode::InvalidFormat)}));
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "validation");
    EXPECT_EQ(slurp(t.path() / "config.json"), text);

    // A file that cannot be read as a configuration is not replaced by defaults.
    spit(t.path() / "config.json", "{broken");
    // This callback accepts, so the failure has to come from reading the broken file, and nothing
    // may be written after it.
    auto broken = LibraryConfig::update(t.path(), [](LibraryConfig&) -> Result<void> { return {}; });
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().code(), "settings.invalid");
    EXPECT_EQ(slurp(t.path() / "config.json"), "{broken");

    // A folder in the file's place is named, and no temporary file stays beside it.
    TempDir u;
    // The folder gets a child so that it is not empty and cannot be cleared away like an empty
    // one. Saving must then fail at the last step, when config.json itself is to be put in place.
    fs::create_directories(u.path() / "config.json" / "inside");
    auto blocked = LibraryConfig::save(u.path(), before);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code(), "io");
    EXPECT_EQ(blocked.error().path(), u.path() / "config.json");
    int temporaries = 0;
    for (const auto& e : fs::directory_iterator(u.path()))
        if (e.path().filename().string().starts_with("config.") && e.path().string().ends_with(".json.tmp")) ++temporaries;
    EXPECT_EQ(temporaries, 0);

    // save does not create the library folder.
    auto nowhere = LibraryConfig::save(t.path() / "missing-library", before);
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().code(), "io");
}

namespace {

// The log form writes optional values as None or Some(...), and kinds and fields by their
// enumerator names, not by the texts used in JSON.
TEST(ImportConfigDebug, TheLogLineFormNamesEveryRecordAndMember) {
    EXPECT_EQ(debug_text(ImportConfig{}),
              R"(ImportConfig { language: None, title_languages: ["en-US", "fr-FR"], cast_limit: Some(10), profiles: [], )"
              R"(links: [], complete_links: true })");
    const ImportConfig c = full_config().import;
    EXPECT_EQ(debug_text(c),
              "ImportConfig { language: Some(\"fr-FR\"), title_languages: [\"fr-FR\", \"de-DE\", \"ja-JP\"], cast_limit: None, "
              "profiles: [ImportProfile { id: \"films\", name: \"Films \xC3\xA9trangers\", kind: Movie, sources: [\"acme\", \"wikidata\"], "
              "firsts: [FieldFirst { field: Overview, source: \"wikidata\" }, FieldFirst { field: OriginalLanguages, source: \"acme\" }] }, "
              "ImportProfile { id: \"series\", name: \"S\xC3\xA9ries\", kind: Both, sources: [\"acme\", \"tvdb\", \"wikidata\"], firsts: [] }], "
              "links: [LinkSite { site: \"imdb\", complete: true }, LinkSite { site: \"wikipedia\", complete: false }], complete_links: "
              + std::string(c.complete_links ? "true" : "false") + " }");
    const std::pair<ImportField, const char*> fields[] = {
        {ImportField::OriginalTitle, "OriginalTitle"}, {ImportField::GenreIds, "GenreIds"},
        {ImportField::ExternalIds, "ExternalIds"}, {ImportField::TrailerUrl, "TrailerUrl"}};
    for (const auto& [field, name] : fields) EXPECT_EQ(debug_text(field), name);
    // A quote inside a string is escaped, so the end of a value stays recognisable in the line.
    EXPECT_EQ(debug_text(LinkSite{"a\"b", false}), R"(LinkSite { site: "a\"b", complete: false })");
}

} // namespace
