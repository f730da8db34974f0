/*
 * Checks how the settings record and a library's configuration are parsed, changed, written and
 * put on disk. Text or a file goes through `AppSettings::from_text` or `load` into a record, and a
 * record goes through its setters to `json::to_compact`, `to_file_text` or `save`. The tests keep
 * the two directions apart: setters normalise what they are given, while reading takes accepted
 * values largely as they stand. Most tests are tables whose rows are compared as a whole record or
 * a whole text, so a member changed by accident shows up too. Fixtures are read in place, and
 * files are written only below a `TempDir`.
 */
#include "catalog_core/db/settings.hpp"

#include <functional>
#include <set>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "catalog_core/db/library_config.hpp"
#include "catalog_core/db/settings_file.hpp"
#include "file_bytes.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;

namespace {

// RVH_FIXTURES_DIR has to be defined before this line as something a path can be built from.
const fs::path kFixtures = fs::path(RVH_FIXTURES_DIR) / "settings";

// The callers expect an empty list, so the ending looked for here has to stay the one `save` gives
// its temporary files; with any other name the list would be empty whatever was left behind.
std::vector<std::string> temporary_files(const fs::path& folder) {
    std::vector<std::string> out;
    // The iterator does not enter subfolders and throws when the folder does not exist, so call
    // this only after the folder has been made.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().ends_with(".json.tmp")) out.push_back(e.path().filename().string());
    return out;
}

// Compared as text, so the order of the members and the absence of white space count as much as
// the values. A new member of the library view, or a changed default, has to be entered here and
// in the rows that spell the view out.
constexpr std::string_view kDefaultView =
    R"("library":{"sort":"title","descending":false,"posterWidth":160,"mode":"works","editionSort":"title","editionDescending":false})";

// The compact form of the default record with the given members before and after "library".
std::string compact(std::string_view before, std::string_view after = "", std::string_view lead = R"("uiLanguage":"en","theme":"dark")") {
    // The arguments are raw members without outer commas; a comma is added only beside a part that
    // is not empty. `compact(R"("coverFrame":false)")` gives
    // `{"uiLanguage":"en","theme":"dark","coverFrame":false,"library":{...}}`, and `compact("")`
    // leaves just the lead and the view.
    std::string s = "{" + std::string(lead) + ",";
    if (!before.empty()) s += std::string(before) + ",";
    s += kDefaultView;
    if (!after.empty()) s += "," + std::string(after);
    return s + "}";
}

// Takes the same route as text from a file, so the choice between keyword and code applies here
// too: `td("data")` is the keyword, while `td("DE")` is a language with the code `de`.
TitleDisplay td(std::string_view text) { return TitleDisplay::from_text(text); }

// The warnings written while `body` runs, joined by line ends.
template <class Body>
std::string warnings_of(Body body) {
    // Keeps the last 32 messages; a body that logs more would lose its earliest ones from the
    // result.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
    // The message alone, without time or level, so that callers can search for plain text.
    sink->set_pattern("%v");
    auto previous = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>("test", sink);
    logger->set_level(spdlog::level::warn);
    // The default logger belongs to the whole process, so the swap catches what the tested code
    // logs through it. `body` has to return normally for the previous logger to come back; a
    // failed ASSERT inside a lambda does so, as it only returns from that lambda.
    spdlog::set_default_logger(logger);
    body();
    spdlog::set_default_logger(previous);
    std::string out;
    for (const auto& line : sink->last_formatted()) out += line;
    return out;
}

// A set makes the comparison independent of the order in which the file system lists the folder.
// Subfolders are listed by name as well.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

} // namespace

// Each fixture is loaded, saved elsewhere and compared as bytes, so member order, indentation and
// the last bytes of the file are all fixed. A deliberate change in the writer's layout needs the
// fixtures changed with it.
TEST(SettingsFile, GoldenFilesReproducedByteForByte) {
    TempDir t;
    for (const char* name : {"settings-default.json", "settings-full.json"}) {
        const std::string golden = slurp(kFixtures / name);
        auto loaded = AppSettings::load(kFixtures / name);
        ASSERT_TRUE(loaded) << name << ": " << loaded.error().message();
        ASSERT_TRUE(AppSettings::save(t.path() / "settings.json", *loaded));
        EXPECT_EQ(slurp(t.path() / "settings.json"), golden) << name;
    }
    // Ties the initial values of the record's members to the default fixture, without going
    // through the reader.
    EXPECT_EQ(AppSettings{}.to_file_text(), slurp(kFixtures / "settings-default.json"));

    // Unknown keys and nulls dropped, letter case of codes folded, sets sorted, last of a repeated
    // extension key kept.
    auto messy = AppSettings::load(kFixtures / "settings-messy.json");
    ASSERT_TRUE(messy) << messy.error().message();
    EXPECT_EQ(messy->to_file_text(), slurp(kFixtures / "settings-messy.saved.json"));

    // The front end gets the same members without white space, and can read them back.
    auto full = AppSettings::load(kFixtures / "settings-full.json");
    // Dereferenced without a check because the loop above has already loaded this fixture and
    // would have ended the test on a failure.
    const std::string front = json::to_compact(*full);
    EXPECT_EQ(front.find("\n"), std::string::npos);
    // Also fixes where optional members go: `coverFrame` and `backdropOpacity` come after the
    // theme and not at the end.
    EXPECT_TRUE(front.starts_with(R"({"uiLanguage":"fr","theme":"darkwood","coverFrame":false,"backdropOpacity":7,)"));
    EXPECT_EQ(AppSettings::from_text(front).value(), *full);
}

// Each row starts from a default record, prepares it, makes one change and compares the whole
// compact text. The language, theme and library view are written even at their defaults. Other
// members disappear when they return to the default, such as opacity 5 or a shown wishlist menu.
// `coverFrame` and `checkUpdates` are written for both true and false, because there an absent
// member differs from either choice.
TEST(SettingsFile, SparseValuesStoredByEveryChange) {
    struct Case {
        const char* what;
        std::function<void(AppSettings&)> before; // the record the change starts from
        std::function<void(AppSettings&)> change;
        std::string expected; // the compact form after it
    };
    const auto none = [](AppSettings&) {};
    // Setters normalise first and then decide whether to write. Opacity 12 and 255 become 10,
    // while 0 is a value of its own and stays. Secondary titles lose duplicates and are then cut
    // to two: data, data, fr, de becomes data, fr. What is left is compared with the default, so
    // original given twice removes the member, whereas an empty list is stored as a choice.
    // Libraries match despite a closing slash: remembering `/b/` after `/a`, `/b` gives `/b/`,
    // `/a`, with the new spelling in front.
    const std::vector<Case> cases = {
        {"ui language", none, [](auto& s) { s.set_ui_language(UiLanguage::Fr); }, compact("", "", R"("uiLanguage":"fr","theme":"dark")")},
        {"theme clears the frame choice", [](auto& s) { s.cover_frame = true; }, [](auto& s) { s.set_theme(Theme::Light); },
         compact("", "", R"("uiLanguage":"en","theme":"light")")},
        {"theme dark is still written", none, [](auto& s) { s.set_theme(Theme::Dark); }, compact("")},
        {"cover frame false", none, [](auto& s) { s.set_cover_frame(false); }, compact(R"("coverFrame":false)")},
        {"cover frame true", none, [](auto& s) { s.set_cover_frame(true); }, compact(R"("coverFrame":true)")},
        {"opacity 5 removes", [](auto& s) { s.backdrop_opacity = 7; }, [](auto& s) { s.set_backdrop_opacity(5); }, compact("")},
        {"opacity 12 stores 10", none, [](auto& s) { s.set_backdrop_opacity(12); }, compact(R"("backdropOpacity":10)")},
        {"opacity 255 stores 10", none, [](auto& s) { s.set_backdrop_opacity(255); }, compact(R"("backdropOpacity":10)")},
        {"opacity 0 stores 0", none, [](auto& s) { s.set_backdrop_opacity(0); }, compact(R"("backdropOpacity":0)")},
        {"wishlist shown removes", [](auto& s) { s.wishlist_menu = false; }, [](auto& s) { s.set_wishlist_menu(true); }, compact("")},
        {"wishlist hidden", none, [](auto& s) { s.set_wishlist_menu(false); }, compact(R"("wishlistMenu":false)")},
        {"subcategories shown removes", [](auto& s) { s.subcategories_in_parent = false; },
         [](auto& s) { s.set_subcategories_in_parent(true); }, compact("")},
        {"subcategories hidden", none, [](auto& s) { s.set_subcategories_in_parent(false); },
         compact(R"("subcategoriesInParent":false)")},
        {"sample shown removes", [](auto& s) { s.sample_button = false; }, [](auto& s) { s.set_sample_button(true); }, compact("")},
        {"sample hidden", none, [](auto& s) { s.set_sample_button(false); }, compact(R"("sampleButton":false)")},
        {"keep originals", none, [](auto& s) { s.set_keep_original_images(true); }, compact(R"("keepOriginalImages":true)")},
        {"keep originals off removes", [](auto& s) { s.keep_original_images = true; },
         [](auto& s) { s.set_keep_original_images(false); }, compact("")},
        {"check updates false", none, [](auto& s) { s.set_check_updates(false); }, compact("", R"("checkUpdates":false)")},
        {"check updates true", none, [](auto& s) { s.set_check_updates(true); }, compact("", R"("checkUpdates":true)")},
        {"title interface removes", [](auto& s) { s.title_display = td("data"); },
         [](auto& s) { s.set_title_display(td("interface")); }, compact("")},
        {"title code lower-cased", none, [](auto& s) { s.set_title_display(td("DE")); }, compact("", R"("titleDisplay":"de")")},
        {"title Original is a code", none, [](auto& s) { s.set_title_display(td("Original")); },
         compact("", R"("titleDisplay":"original")")},
        {"secondary: first two distinct", none,
         [](auto& s) { s.set_secondary_titles({td("data"), td("data"), td("fr"), td("de")}); },
         compact("", R"("secondaryTitles":["data","fr"])")},
        {"secondary: codes equal after folding", none, [](auto& s) { s.set_secondary_titles({td("fr"), td("FR")}); },
         compact("", R"("secondaryTitles":["fr"])")},
        {"secondary: original alone removes", [](auto& s) { s.secondary_titles = std::vector{td("de")}; },
         [](auto& s) { s.set_secondary_titles({td("original")}); }, compact("")},
        {"secondary: original twice removes", none, [](auto& s) { s.set_secondary_titles({td("original"), td("original")}); },
         compact("")},
        {"secondary: original first of two", none, [](auto& s) { s.set_secondary_titles({td("original"), td("fr"), td("de")}); },
         compact("", R"("secondaryTitles":["original","fr"])")},
        {"secondary: empty stays", none, [](auto& s) { s.set_secondary_titles({}); }, compact("", R"("secondaryTitles":[])")},
        {"view width 50 clamped to 100", none,
         [](auto& s) {
             // The setter replaces the whole view, and `compact` can only produce the default one,
             // hence the expected text in full. The changed mode shows that clamping the width
             // leaves the other members alone.
             LibraryView v;
             v.poster_width = 50;
             v.mode = LibraryMode::Editions;
             s.set_library_view(v);
         },
         R"({"uiLanguage":"en","theme":"dark","library":{"sort":"title","descending":false,"posterWidth":100,"mode":"editions","editionSort":"title","editionDescending":false}})"},
        {"view width 1000 clamped to 320", none,
         [](auto& s) {
             LibraryView v;
             v.poster_width = 1000;
             s.set_library_view(v);
         },
         R"({"uiLanguage":"en","theme":"dark","library":{"sort":"title","descending":false,"posterWidth":320,"mode":"works","editionSort":"title","editionDescending":false}})"},
        {"view width -5 clamped to 100", none,
         [](auto& s) {
             // The width is signed: a negative one must end at the lower bound, 100, and not be
             // taken for a huge number that would end at 320.
             LibraryView v;
             v.poster_width = -5;
             s.set_library_view(v);
         },
         R"({"uiLanguage":"en","theme":"dark","library":{"sort":"title","descending":false,"posterWidth":100,"mode":"works","editionSort":"title","editionDescending":false}})"},
        {"mediainfo path", none, [](auto& s) { s.set_mediainfo_path("/usr/bin/mediainfo"); },
         compact("", R"("mediainfoPath":"/usr/bin/mediainfo")")},
        {"mediainfo null removes", [](auto& s) { s.mediainfo_path = "/x"; }, [](auto& s) { s.set_mediainfo_path(std::nullopt); },
         compact("")},
        {"device name trimmed", none, [](auto& s) { s.set_sync_device_name("  Salon \t"); }, compact(R"("syncDeviceName":"Salon")")},
        {"device name blank removes", [](auto& s) { s.sync_device_name = "x"; }, [](auto& s) { s.set_sync_device_name(" \n "); },
         compact("")},
        {"extension off", none,
         [](auto& s) {
             // Switched off out of order and once too often: b, a, b must be stored as a, b,
             // sorted and without the repeat.
             s.set_extension_enabled("b", false);
             s.set_extension_enabled("a", false);
             s.set_extension_enabled("b", false);
         },
         compact("", R"("disabledExtensions":["a","b"])")},
        {"extension on removes", [](auto& s) { s.disabled_extensions = {"a"}; }, [](auto& s) { s.set_extension_enabled("a", true); },
         compact("")},
        {"extension setting", none,
         [](auto& s) { ASSERT_TRUE(s.set_extension_setting("x", "k", "v", SettingSecrecy::Plain)); },
         compact("", R"("extensionSettings":{"x":{"k":"v"}})")},
        {"extension setting null keeps the others", [](auto& s) { s.extension_settings = {{"x", {{"k", "v"}, {"l", "w"}}}}; },
         [](auto& s) { ASSERT_TRUE(s.set_extension_setting("x", "k", std::nullopt, SettingSecrecy::Plain)); },
         compact("", R"("extensionSettings":{"x":{"l":"w"}})")},
        {"extension left without keys removed", [](auto& s) { s.extension_settings = {{"x", {{"k", "v"}}}}; },
         [](auto& s) { ASSERT_TRUE(s.set_extension_setting("x", "k", std::nullopt, SettingSecrecy::Plain)); }, compact("")},
        {"uninstall removes both", [](auto& s) {
             // Two extensions with settings show that only the named one goes. The disabled set
             // becomes empty, so its member vanishes from the text as well.
             s.extension_settings = {{"x", {{"k", "v"}}}, {"y", {{"k", "v"}}}};
             s.disabled_extensions = {"x"};
         },
         [](auto& s) { s.uninstall_extension("x"); }, compact("", R"("extensionSettings":{"y":{"k":"v"}})")},
        {"remember", [](auto& s) { s.libraries = {"/a", "/b"}; }, [](auto& s) { s.remember_library("/b/"); },
         compact("", R"("libraries":["/b/","/a"])")},
        {"forget the last removes the key", [](auto& s) { s.libraries = {"/a"}; }, [](auto& s) { s.forget_library("/a/"); },
         compact("")},
    };
    for (const auto& c : cases) {
        AppSettings s;
        // Writes the members directly and not through setters, so the row measures a single setter
        // call.
        c.before(s);
        c.change(s);
        // A failed ASSERT inside a row's lambda ends only that lambda, so this comparison still
        // runs and names the row.
        EXPECT_EQ(json::to_compact(s), c.expected) << c.what;
        // What a change stores is what the next start reads.
        auto again = AppSettings::from_text(s.to_file_text()).value();
        // Only the row that starts from `Original` gets here. It holds a language whose code is
        // spelled like the keyword; written out, the two cannot be told apart, so the kind changes
        // from Language to Original and the whole records cannot be equal.
        if (s.title_display && s.title_display->code == "original") {
            EXPECT_EQ(again.title_display->kind, TitleDisplay::Kind::Original); // the code reads back as the keyword
        } else {
            EXPECT_EQ(again, s) << c.what;
        }
    }
}

// A value marked Secret is refused by the setter itself, so it never reaches the record or the
// file text. The caller states the secrecy; the same call with Plain stores the value, as the
// table of changes shows.
TEST(SettingsFile, SecretsAndInstallIdentifier) {
    AppSettings s;
    auto refused = s.set_extension_setting("x", "token", "hunter2", SettingSecrecy::Secret);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "validation");
    // Looks at the whole map, so an empty entry left behind for `x` would fail too.
    EXPECT_TRUE(s.extension_settings.empty());
    EXPECT_EQ(s.to_file_text().find("hunter2"), std::string::npos);

    auto id = s.ensure_install_id();
    ASSERT_TRUE(id);
    // Has to be an ASSERT, since the next line indexes into the text. In the 8-4-4-4-12 form the
    // version digit follows 8 + 1 + 4 + 1 = 14 characters, which is index 14.
    ASSERT_EQ(id->size(), 36u);
    EXPECT_EQ((*id)[14], '4'); // a random UUID
    // The first call stores the identifier in the record, and later calls must hand back that one
    // and not draw another.
    EXPECT_EQ(s.ensure_install_id().value(), *id);
}

// The stored text is used whole or not at all. An absolute path keeps its spaces, semicolon and
// tilde as parts of one file name; relative, empty or absent text and text with a null byte give
// no program.
TEST(SettingsFile, MediainfoProgramIsOneArgumentNeverShellWords) {
    struct Case {
        std::optional<std::string> stored;
        std::optional<fs::path> program;
    };
    // The row with the null byte passes its length, 14 + 1 + 4 = 19, because a string built from
    // the bare literal would end at the null byte and look like an ordinary absolute path.
    const Case cases[] = {
        {"/opt/media info/mediainfo; rm -rf ~", fs::path("/opt/media info/mediainfo; rm -rf ~")},
        {"/usr/bin/mediainfo", fs::path("/usr/bin/mediainfo")},
        {"mediainfo", std::nullopt}, // would be looked up through PATH
        {"$(mediainfo)", std::nullopt},
        {"", std::nullopt},
        {std::string("/usr/bin/media\0info", 19), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        AppSettings s;
        s.mediainfo_path = c.stored;
        EXPECT_EQ(s.mediainfo_program(), c.program) << c.stored.value_or("<none>");
    }
}

// Reading keeps numbers that the setters would clamp: opacity 255 and width 50 come back
// unchanged, although the setters store 10 and 100. The only bounds are those of the number types.
TEST(SettingsFile, ReadingAcceptsDefaultsNullsArraysAndNeverClamps) {
    struct Case {
        const char* text;
        std::function<void(AppSettings&)> expected; // applied to the default record
    };
    // Null counts as absent for the optional members shown. A record may also be an array whose
    // values fill the members in their declared order, with defaults for those left out at the
    // end. The longest array has 18 values and reaches the install identifier last, so adding or
    // moving a member shifts these rows. Repeated secondary titles are kept here, unlike in the
    // setter, while the disabled extensions are a set and lose theirs.
    const std::vector<Case> cases = {
        {"{}", [](auto&) {}},
        {" \t\r\n{}\n ", [](auto&) {}},
        {R"({"coverFrame": null, "titleDisplay": null, "installId": null, "secondaryTitles": null})", [](auto&) {}},
        {R"({"whatever": [1, {"a": [true, null]}], "theme": "wood"})", [](auto& s) { s.theme = Theme::Wood; }},
        {R"({"theme": {"darkwood": null}})", [](auto& s) { s.theme = Theme::Darkwood; }},
        {R"({"backdropOpacity": 200})", [](auto& s) { s.backdrop_opacity = 200; }},
        {R"({"backdropOpacity": 0})", [](auto& s) { s.backdrop_opacity = 0; }},
        {R"({"backdropOpacity": 255})", [](auto& s) { s.backdrop_opacity = 255; }},
        {R"({"library": {"posterWidth": 50}})", [](auto& s) { s.library.poster_width = 50; }},
        {R"({"library": {"posterWidth": -2147483648}})", [](auto& s) { s.library.poster_width = INT32_MIN; }},
        {R"({"library": [ "year", true, 1000 ]})", [](auto& s) {
             // Three values fill the first three members of the view; the mode and the edition
             // order keep their defaults.
             s.library.sort = LibrarySort::Year;
             s.library.descending = true;
             s.library.poster_width = 1000;
         }},
        {R"({"titleDisplay": "DE"})", [](auto& s) { s.title_display = td("de"); }},
        {R"({"titleDisplay": "Interface"})", [](auto& s) { s.title_display = TitleDisplay{TitleDisplay::Kind::Language, "interface"}; }},
        {R"({"secondaryTitles": []})", [](auto& s) { s.secondary_titles = std::vector<TitleDisplay>{}; }},
        {R"({"secondaryTitles": ["fr", "fr", "data", "x", "y"]})",
         [](auto& s) { s.secondary_titles = std::vector{td("fr"), td("fr"), td("data"), td("x"), td("y")}; }},
        {R"({"syncDeviceName": "", "mediainfoPath": ""})", [](auto& s) {
             // Empty text is kept as read, although the device name setter would remove the member
             // for a blank name.
             s.sync_device_name = "";
             s.mediainfo_path = "";
         }},
        {R"({"libraries": ["/1","/2","/3","/4","/5","/6","/7","/8","/9","/10","/11","/12"]})", [](auto& s) {
             for (int i = 1; i <= 12; ++i) s.libraries.push_back("/" + std::to_string(i));
         }},
        {R"({"disabledExtensions": ["b", "a", "b"]})", [](auto& s) { s.disabled_extensions = {"a", "b"}; }},
        {R"({"extensionSettings": {"x": {"k": "1"}, "x": {"k": "2", "k": "3"}}})",
         [](auto& s) { s.extension_settings = {{"x", {{"k", "3"}}}}; }},
        {"[]", [](auto&) {}},
        {R"(["fr", "light", true])", [](auto& s) {
             s.ui_language = UiLanguage::Fr;
             s.theme = Theme::Light;
             s.cover_frame = true;
         }},
        {R"(["en","dark",null,null,null,null,null,null,null,{},null,null,null,null,[],[],{},"id"])",
         [](auto& s) { s.install_id = "id"; }},
    };
    TempDir t;
    for (const auto& c : cases) {
        spit(t.path() / "settings.json", c.text);
        auto r = AppSettings::load(t.path() / "settings.json");
        ASSERT_TRUE(r) << c.text << ": " << r.error().message();
        // Starting again from the defaults means that the comparison also catches members the text
        // should not have touched.
        AppSettings expected;
        c.expected(expected);
        EXPECT_EQ(*r, expected) << c.text;
    }
}

// One bad value refuses the whole file; no partly filled record comes back. The rows fix the error
// code, the file's full path in the message, the start of the reader's description and the
// presence of a position.
TEST(SettingsFile, ReadFaultsAreInvalidSettingsWithNothingKept) {
    struct Case {
        const char* text;
        const char* source; // the start of the reader's description
    };
    // Numbers are tried one past their type: 256 for the opacity, 2147483648 for the width. Null
    // is a fault for members that are not optional, such as the theme, the view and the lists of
    // libraries and disabled extensions. Repeating a known member is a fault too, whereas a
    // repeated extension key is accepted and the last one counts. An array with one value too
    // many, seven for the view or nineteen for the record, ends in trailing characters. Rows with
    // an empty source check just the prefix and the position.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value"},
        {R"({"theme": "darkWood"})", "unknown variant `darkWood`, expected one of `dark`, `light`, `wood`, `darkwood`"},
        {R"({"theme": "Dark"})", "unknown variant `Dark`"},
        {R"({"theme": null})", "expected value"},
        {R"({"theme": {"dark": {}}})", "invalid type: map, expected unit"},
        {R"({"uiLanguage": "EN"})", "unknown variant `EN`, expected one of `en`, `fr`, `de`"},
        {R"({"theme": "dark", "theme": "wood"})", "duplicate field `theme` at line 1 column"},
        {R"({"library": {"sort": "year", "sort": "title"}})", "duplicate field `sort`"},
        {R"({"backdropOpacity": 256})", "invalid value: integer `256`, expected u8"},
        {R"({"backdropOpacity": 2.5})", "invalid type: floating point `2.5`, expected u8"},
        {R"({"backdropOpacity": -1})", "invalid value: integer `-1`, expected u8"},
        {R"({"backdropOpacity": 1e1})", "invalid type: floating point"},
        {R"({"coverFrame": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"library": null})", "invalid type: null, expected struct LibraryView"},
        {R"({"library": {"posterWidth": 2147483648}})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"library": {"descending": null}})", "invalid type: null, expected a boolean"},
        {R"({"library": ["title",false,160,"works","title",false,true]})", "trailing characters"},
        {R"({"libraries": null})", "invalid type: null, expected a sequence"},
        {R"({"disabledExtensions": null})", "invalid type: null"},
        {R"({"extensionSettings": null})", "invalid type: null, expected a map"},
        {R"({"extensionSettings": {"x": null}})", "invalid type: null, expected a map"},
        {R"({"extensionSettings": {"x": {"k": null}}})", "invalid type: null, expected a string"},
        {R"({"secondaryTitles": [null]})", "invalid type: null, expected a string"},
        {R"({} {})", "trailing characters"},
        {R"({"theme": "dark",})", ""},
        {R"("dark")", "invalid type: string \"dark\", expected struct AppSettings"},
        {R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19])", ""},
        {R"(["en","dark",null,null,null,null,null,null,null,{},null,null,null,null,[],[],{},null,null])", "trailing characters"},
    };
    TempDir t;
    const fs::path file = t.path() / "settings.json";
    for (const auto& c : cases) {
        spit(file, c.text);
        auto r = AppSettings::load(file);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().code(), "settings.invalid") << c.text;
        const std::string prefix = "invalid settings file " + file.string() + ": ";
        EXPECT_TRUE(r.error().message().starts_with(prefix + c.source)) << c.text << "\n" << r.error().message();
        EXPECT_NE(r.error().message().find(" at line "), std::string::npos) << r.error().message();
    }
}

TEST(SettingsFile, MissingUnreadableAndIllFormedFiles) {
    TempDir t;
    // A file that does not exist is no failure: the caller gets the default record, as on a first
    // start.
    auto missing = AppSettings::load(t.path() / "settings.json");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, AppSettings{});
    EXPECT_FALSE(fs::exists(t.path() / "settings.json")); // reading creates nothing

    // The byte E9 is an accented letter in Latin-1 but is not valid UTF-8 before a quotation mark.
    // This is reported as `io`, while a fault in the JSON itself is `settings.invalid`.
    spit(t.path() / "latin1.json", "{\"syncDeviceName\": \"caf\xE9\"}");
    auto latin1 = AppSettings::load(t.path() / "latin1.json");
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error().code(), "io");

    // A folder under the file's name exists but cannot be read as a file, so it must not be
    // treated like a missing one and give defaults.
    fs::create_directories(t.path() / "folder.json");
    auto folder = AppSettings::load(t.path() / "folder.json");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code(), "io");
    EXPECT_EQ(folder.error().path(), t.path() / "folder.json");
}

TEST(SettingsFile, SavedThroughAFlushedTemporaryFileAndARename) {
    TempDir t;
    AppSettings s;
    // Has to differ from the defaults: loading a missing file also succeeds with a default record,
    // so the comparison after the save would otherwise prove nothing.
    s.set_theme(Theme::Wood);

    // The folders above the file are made.
    const fs::path deep = t.path() / "config" / "Reelhaven" / "settings.json";
    ASSERT_TRUE(AppSettings::save(deep, s));
    EXPECT_EQ(AppSettings::load(deep).value(), s);
    EXPECT_TRUE(temporary_files(deep.parent_path()).empty());

    // The mode of the file it replaces is kept.
    ASSERT_EQ(::chmod(deep.c_str(), 0600), 0);
    // A rename brings the new file's own mode with it, so the save has to carry 0600 over from the
    // file it replaces.
    ASSERT_TRUE(AppSettings::save(deep, AppSettings{}));
    // The word `struct` is needed because a function of the same name hides the type.
    struct stat st{};
    ASSERT_EQ(::stat(deep.c_str(), &st), 0);
    // The mask drops the file type bits that `st_mode` holds beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A folder in the file's place is left alone, and no temporary file stays beside it.
    const fs::path blocked = t.path() / "blocked" / "settings.json";
    // A file cannot be renamed over a folder, so the save fails at its last step, after the
    // temporary file has been written. The inner folder shows that nothing was cleared away to
    // make room.
    fs::create_directories(blocked / "inside");
    auto r = AppSettings::save(blocked, s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "io");
    // The error names the file the caller asked for, not the temporary one.
    EXPECT_EQ(r.error().path(), blocked);
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    EXPECT_TRUE(temporary_files(blocked.parent_path()).empty());

    // A folder that cannot be made.
    spit(t.path() / "plain-file", "x");
    auto no_folder = AppSettings::save(t.path() / "plain-file" / "settings.json", s);
    ASSERT_FALSE(no_folder);
    // The path is that of the folder that could not be made, which here is a plain file, and not
    // that of the settings file below it.
    EXPECT_EQ(no_folder.error().path(), t.path() / "plain-file");
}

// Files edited by hand on other systems often begin with a byte order mark: one is accepted at the
// start of both files, nowhere else and never two.
TEST(SettingsFile, AByteOrderMarkOnlyAtTheStartOfEitherFile) {
    // U+FEFF encoded as UTF-8.
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string settings;
        std::string config;
        bool read;
    };
    // Both readers must agree on each row. White space may follow the mark but not precede it, and
    // a mark with nothing after it leaves an empty document, which is refused like an empty file.
    const Case cases[] = {
        {bom + R"({"theme": "wood"})", bom + R"({"posterFlags": {"lent": false}})", true},
        {bom + "\n" + R"({"theme": "wood"})" + "\n", bom + "\n" + R"({"posterFlags": {"lent": false}})" + "\n", true},
        {bom + bom + R"({"theme": "wood"})", bom + bom + R"({"posterFlags": {"lent": false}})", false},
        {" " + bom + R"({"theme": "wood"})", " " + bom + R"({"posterFlags": {"lent": false}})", false},
        {R"({"theme": )" + bom + R"("wood"})", R"({"posterFlags": )" + bom + R"({"lent": false}})", false},
        {R"({"theme": "wood"})" + bom, R"({"posterFlags": {"lent": false}})" + bom, false},
        {bom, bom, false},
    };
    TempDir t;
    for (const auto& c : cases) {
        spit(t.path() / "settings.json", c.settings);
        spit(t.path() / "config.json", c.config);
        auto settings = AppSettings::load(t.path() / "settings.json");
        // Takes the library's folder and finds `config.json` in it, unlike the settings reader,
        // which takes the file itself.
        auto config = LibraryConfig::load(t.path());
        // These two must end the test on a mismatch, since the branches below use the value or the
        // error on the strength of `c.read`.
        ASSERT_EQ(settings.has_value(), c.read) << c.settings;
        ASSERT_EQ(config.has_value(), c.read) << c.config;
        if (c.read) {
            EXPECT_EQ(settings->theme, Theme::Wood);
            EXPECT_FALSE(config->poster_flags.lent);
        } else {
            EXPECT_EQ(settings.error().code(), "settings.invalid") << c.settings;
            EXPECT_EQ(config.error().code(), "settings.invalid") << c.config;
        }
    }
}

// A file that cannot be read is never written over: it goes aside under the next free number, with
// the user's remembered libraries in it, and the new file takes its place.
TEST(SettingsFile, ADamagedFileIsSetAsideBeforeASaveWritesOverIt) {
    struct Damage {
        const char* what;
        std::string text;
    };
    // Three different ways for a load to fail: broken syntax, bytes that are not UTF-8, and
    // well-formed JSON that the reader refuses. The last matters because both library lists are
    // still legible in the file and would be lost if it were overwritten.
    const Damage damages[] = {
        {"truncated", R"({"theme": "wood", "libraries": ["/films/a", "/films/b"], "uiLan)"},
        {"ill-formed UTF-8", "{\"theme\": \"wood\", \"libraries\": [\"/films/caf\xE9\", \"/films/b\"]}"},
        {"a repeated member", R"({"theme": "wood", "libraries": ["/films/a"], "libraries": ["/films/b"]})"},
    };
    TempDir t;
    const fs::path file = t.path() / "settings.json";
    AppSettings changed;
    changed.set_theme(Theme::Light);
    // The folder is shared by the rounds, so the copies pile up: the damage at index 0 becomes
    // `settings.damaged-1.json`, the next one 2, then 3. Each round writes its damage over the
    // good file left by the one before.
    for (std::size_t i = 0; i < std::size(damages); ++i) {
        const auto& d = damages[i];
        spit(file, d.text);
        ASSERT_FALSE(AppSettings::load(file)) << d.what;
        // The ASSERT leaves only the lambda, so the checks below still run when the save fails.
        std::string warnings = warnings_of([&] { ASSERT_TRUE(AppSettings::save(file, changed)) << d.what; });

        const fs::path aside = t.path() / ("settings.damaged-" + std::to_string(i + 1) + ".json");
        EXPECT_EQ(slurp(aside), d.text) << d.what;
        // The warning has to give the full path of the copy, which is how a user learns where the
        // old file went.
        EXPECT_NE(warnings.find(aside.string()), std::string::npos) << d.what << ": " << warnings;
        EXPECT_EQ(AppSettings::load(file).value(), changed) << d.what;
    }
    // Earlier copies are never replaced; a readable file is simply written over.
    for (std::size_t i = 0; i < std::size(damages); ++i)
        EXPECT_EQ(slurp(t.path() / ("settings.damaged-" + std::to_string(i + 1) + ".json")), damages[i].text);
    ASSERT_TRUE(AppSettings::save(file, AppSettings{}));
    // An exact list: the last save must neither add a fourth copy nor leave a temporary file.
    EXPECT_EQ(names_in(t.path()), (std::set<std::string>{"settings.json", "settings.damaged-1.json",
                                                         "settings.damaged-2.json", "settings.damaged-3.json"}));

    // The same for a library's config.json.
    spit(t.path() / "config.json", R"({"posterFlags": {"lent": false}, "posterFlags": {)");
    // Number 4 is taken while `config.damaged-1.json` to 3 do not exist, and the copy is still
    // expected at 5, so gaps under that name are not filled.
    spit(t.path() / "config.damaged-4.json", "an earlier copy");
    // No load comes first, so the save itself has to find out that the existing file is
    // unreadable.
    ASSERT_TRUE(LibraryConfig::save(t.path(), LibraryConfig{}));
    EXPECT_EQ(slurp(t.path() / "config.damaged-5.json"), R"({"posterFlags": {"lent": false}, "posterFlags": {)");
    EXPECT_EQ(slurp(t.path() / "config.damaged-4.json"), "an earlier copy");
    EXPECT_EQ(LibraryConfig::load(t.path()).value(), LibraryConfig{});
}

// Keywords match by exact case, and anything else is a language code in lower case. `Data`
// therefore has the same text as the keyword `data` but another kind, which is why both are
// checked.
TEST(TitleDisplayText, KeywordsExactlyElseLowerCaseCodes) {
    struct Case {
        const char* text;
        TitleDisplay::Kind kind;
        const char* written;
    };
    // The accented row turns C3 89 into C3 A9, which lowering ASCII letters alone would not do.
    // Its escapes end where they should because L is not a hexadecimal digit; a letter from A to F
    // there would be read as part of the escape.
    const Case cases[] = {
        {"interface", TitleDisplay::Kind::Interface, "interface"},
        {"original", TitleDisplay::Kind::Original, "original"},
        {"data", TitleDisplay::Kind::Data, "data"},
        {"Data", TitleDisplay::Kind::Language, "data"},
        {"pt-BR", TitleDisplay::Kind::Language, "pt-br"},
        {"\xC3\x89LISE", TitleDisplay::Kind::Language, "\xC3\xA9lise"}, // full Unicode lower case
        {"", TitleDisplay::Kind::Language, ""},
    };
    for (const auto& c : cases) {
        const auto d = TitleDisplay::from_text(c.text);
        EXPECT_EQ(d.kind, c.kind) << c.text;
        EXPECT_EQ(d.text(), c.written) << c.text;
    }
}
