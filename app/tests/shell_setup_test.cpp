/*
 * Runs the application's start inside a temporary home and checks what it leaves on disk and in
 * the log. make_context works out the folders and takes over those of the former name; setup then
 * installs logging and opens the library. A test plants files, starts in a child process, inspects
 * the running state there, and reads the log and the folders from the parent once the child has
 * ended. That works because parent and child share the file system but not their memory.
 */
#include <gtest/gtest.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/db/settings.hpp"
#include "reelhaven/shell/logging.hpp"
#include "reelhaven/shell/setup.hpp"
#include "reelhaven/shell/state.hpp"
#include "shell_test_support.hpp"

namespace {

using namespace reelhaven::shell;
using catalog_core::AppSettings;
using shell_test::read_file;
using shell_test::TempDir;
using shell_test::write_file;
namespace fs = std::filesystem;

// A start with a temporary home and nothing else in the environment. Each start runs in a child
// process (logging is installed once per process); the checks inside it give their line number as
// the exit code, so a failure names the check.
class ShellSetup : public ::testing::Test {
protected:
    fs::path home() const { return home_.path(); }
    // This folder and data_home are what the start falls back to when no XDG variable is set;
    // env() gives HOME alone, so that is the case here.
    fs::path config() const { return home() / ".config" / "com.reelhaven.desktop"; }
    fs::path data_home() const { return home() / ".local" / "share"; }
    fs::path logs() const { return data_home() / "com.reelhaven.desktop" / "logs"; }
    // The default library lies outside the folder named after the identifier. The tests of moving
    // a library rely on this difference.
    fs::path default_lib() const { return data_home() / "Reelhaven Data" / "library"; }
    Environment env() const { return Environment({{"HOME", home().string()}}); }
    // Reads the file of the current UTC day, so it is of use after the child has written its lines
    // and ended.
    std::string log_text() const { return read_file(logs() / logging::file_name_for(std::chrono::system_clock::now())); }

    // The context is made in the parent and setup runs in the child. Exit code 1 means that setup
    // itself failed; otherwise the code is what checks returns, with 0 for success.
    template <class Checks>
    int start(const Environment& e, Checks checks) {
        Context context = make_context(e);
        return shell_test::run_in_child([&]() -> int {
            auto state = setup(context, std::make_shared<secrets::MemoryStore>());
            if (!state) return 1;
            return checks(context, **state);
        });
    }

    // gtest builds a new fixture for each test, so no test sees the home of another.
    TempDir home_;
};

// Leaves the enclosing function, which must return int, with the line where the macro is used.
// gtest's own checks would not do in a forked child, because their failures are recorded in the
// child's memory and lost with it.
#define CHILD_CHECK(cond) \
    if (!(cond)) return __LINE__

// Opens another library the way the library commands do, and checks that a copy of the place taken
// before is refused afterwards.
int switch_and_check_stale(AppState& state, const fs::path& folder, std::uint64_t expected_generation) {
    // Copied before the switch, so it keeps the old generation number, which is what marks it as
    // out of date later.
    auto stale = state.place();
    auto catalog = open_catalog(folder, true);
    CHILD_CHECK(catalog);
    {
        // The first lock succeeds because the place has not changed yet. set_place takes the held
        // lock as proof of access, and the end of the block releases it before the state is asked
        // again.
        auto held = state.lock_catalog(stale);
        CHILD_CHECK(held);
        state.set_place(*held, std::move(*catalog), folder);
    }
    // The old place is passed on purpose: after the first start's switch, the settings list the
    // new folder first and the one left behind second.
    CHILD_CHECK(state.remember_library(stale, folder));
    CHILD_CHECK(state.place().generation == expected_generation);
    CHILD_CHECK(!state.place().unavailable);
    // The same copy that was accepted above is now refused, because its generation no longer
    // matches. Work begun on one library thus cannot end up in another.
    auto changed = state.lock_catalog(stale);
    CHILD_CHECK(!changed && changed.error().code() == "library.changed");
    return 0;
}

TEST_F(ShellSetup, HeadlessFirstStart) {
    int code = start(env(), [&](const Context& context, AppState& state) -> int {
        // The take-over did run, but found nothing to take and nothing it had to leave.
        CHILD_CHECK(context.take_over && context.take_over->taken.empty() && context.take_over->not_taken.empty());
        CHILD_CHECK(state.first_run.load());
        CHILD_CHECK(state.settings_path() == config() / "settings.json");
        CHILD_CHECK(state.place().path == default_lib());
        CHILD_CHECK(!state.place().unavailable);
        CHILD_CHECK(state.place().generation == 0);
        // The switch raises the generation from 0 to 1. Its return value is passed on, so a failed
        // check inside it also shows up as a line number.
        return switch_and_check_stale(state, home() / "Films", 1);
    });
    ASSERT_EQ(code, 0) << log_text();
    EXPECT_TRUE(fs::is_directory(logs()));
    EXPECT_TRUE(fs::exists(default_lib() / "catalog.db"));
    const auto text = log_text();
    EXPECT_NE(text.find(" INFO reelhaven_lib: starting Reelhaven version=0.9.0-beta.19\n"), std::string::npos) << text;
    // The path is in quotes here because the default library's folder name contains a blank; the
    // path of the next check has none and stands bare.
    EXPECT_NE(text.find("reelhaven_lib::state: catalog opened path=\"" + (default_lib() / "catalog.db").string() +
                        "\" schema_version="),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("reelhaven_lib::state: library opened path=" + (home() / "Films").string()), std::string::npos);
    EXPECT_EQ(text.find("taken over"), std::string::npos);
    // An ordinary first start must not write a warning.
    EXPECT_EQ(text.find("WARN"), std::string::npos) << text;
    // The switch was remembered in the settings, which now exist.
    EXPECT_EQ(AppSettings::load(config() / "settings.json").value().libraries,
              (std::vector<std::string>{(home() / "Films").string(), default_lib().string()}));
}

TEST_F(ShellSetup, AnInvalidSettingsFileGivesAWarningAndTheDefaults) {
    // JSON cut off in the middle, so the file exists but cannot be parsed.
    write_file(config() / "settings.json", "{\"theme\": ");
    int code = start(env(), [&](const Context&, AppState& state) -> int {
        // The file's existence is enough for this not to be a first run, even though nothing could
        // be read from it.
        CHILD_CHECK(!state.first_run.load());
        CHILD_CHECK(state.settings() == AppSettings());
        CHILD_CHECK(!state.place().unavailable);
        return 0;
    });
    ASSERT_EQ(code, 0) << log_text();
    const auto text = log_text();
    EXPECT_NE(text.find("WARN reelhaven_lib::state: could not load settings, using defaults error=\"invalid settings file"),
              std::string::npos)
        << text;
    // The defaults are used in memory and not saved over the broken file, so its content can still
    // be repaired by hand.
    EXPECT_EQ(read_file(config() / "settings.json"), "{\"theme\": ");
}

TEST_F(ShellSetup, AMissingRememberedLibraryGivesTheInMemoryCatalogue) {
    AppSettings settings;
    settings.libraries = {(home() / "gone").string()};
    ASSERT_TRUE(AppSettings::save(config() / "settings.json", settings));
    int code = start(env(), [&](const Context&, AppState& state) -> int {
        // The place still names the missing folder, along with the reason it cannot be used, while
        // an in-memory catalogue stands in for it.
        CHILD_CHECK(state.place().unavailable == std::optional<std::string>("library.missing"));
        CHILD_CHECK(state.place().path == home() / "gone");
        // Writing is refused, since anything written to the in-memory catalogue would be lost when
        // the process ends.
        auto write = state.lock_catalog_for_write();
        CHILD_CHECK(!write && write.error().code() == "library.unavailable");
        // Switching to a library that can be opened ends this state; the helper checks that the
        // reason is gone.
        return switch_and_check_stale(state, default_lib(), 1);
    });
    ASSERT_EQ(code, 0) << log_text();
    const auto text = log_text();
    EXPECT_NE(text.find("ERROR reelhaven_lib::state: could not open the library path=" + (home() / "gone").string() +
                        " error=\"library folder " + (home() / "gone").string() + " not found\""),
              std::string::npos)
        << text;
    // The start must not create the missing folder, or an empty library would take the place of
    // the remembered one.
    EXPECT_FALSE(fs::exists(home() / "gone"));
}

TEST_F(ShellSetup, TakesOverThePlantedFormerFolders) {
    const fs::path former_config = home() / ".config" / "com.vidora.desktop";
    const fs::path former_data = data_home() / "com.vidora.desktop";
    // The former version listed its default library, under the former identifier, after another one.
    AppSettings former_settings;
    former_settings.libraries = {(former_data / "library").string(), (home() / "other").string()};
    ASSERT_TRUE(AppSettings::save(former_config / "settings.json", former_settings));
    write_file(former_config / "extensions" / "ext.zip", "ext");
    // Opening creates a real library with its database. The returned catalogue is a temporary and
    // is gone again before the start.
    ASSERT_TRUE(catalog_core::Catalog::open(former_data / "library"));
    TempDir outside;
    write_file(outside / "cache" / "thumb.jpg", "t");
    // The cache is a link to a folder elsewhere. The link itself has to be moved, without touching
    // what it points to.
    fs::create_directory_symlink(outside / "cache", former_data / "cache");
    // Present on both sides: left in the former folder.
    write_file(former_data / "webview" / "state", "former");
    write_file(data_home() / "com.reelhaven.desktop" / "webview" / "state", "current");

    int code = start(env(), [&](const Context& context, AppState& state) -> int {
        CHILD_CHECK(context.take_over && context.take_over->not_taken.empty());
        // The four are the settings file, the extensions folder, the library and the cache link.
        // The webview folder exists on both sides; it is not taken and is not counted as a failure
        // either.
        CHILD_CHECK(context.take_over->taken.size() == 4);
        CHILD_CHECK(!state.first_run.load());
        CHILD_CHECK(state.settings_path() == config() / "settings.json");
        CHILD_CHECK(state.place().path == default_lib());
        CHILD_CHECK(!state.place().unavailable);
        // The first entry named the library under the former identifier and now names the place
        // where it ended up. The other entry and the order are unchanged.
        CHILD_CHECK(state.known_libraries() ==
                    (std::vector<std::string>{default_lib().string(), (home() / "other").string()}));
        return 0;
    });
    ASSERT_EQ(code, 0) << log_text();
    const auto text = log_text();
    // These are the paths right after the take-over. The library is logged under the current
    // identifier's folder, and its move to the default place follows as a step of its own.
    for (const auto& p : {config() / "settings.json", config() / "extensions", data_home() / "com.reelhaven.desktop" / "library",
                          data_home() / "com.reelhaven.desktop" / "cache"})
        EXPECT_NE(text.find(" INFO reelhaven_lib: taken over from Vidora path=" + p.string() + "\n"), std::string::npos)
            << p << "\n"
            << text;
    // The library taken over was then moved to the current default place, in one rename.
    EXPECT_NE(text.find("default library moved"), std::string::npos);
    EXPECT_TRUE(fs::exists(default_lib() / "catalog.db"));
    // Both things in this folder were taken, so the empty folder went too. The former data folder
    // stays because its webview folder is still in it.
    EXPECT_FALSE(fs::exists(former_config));
    EXPECT_TRUE(fs::is_symlink(data_home() / "com.reelhaven.desktop" / "cache"));
    EXPECT_EQ(read_file(outside / "cache" / "thumb.jpg"), "t");
    EXPECT_EQ(read_file(former_data / "webview" / "state"), "former");
    EXPECT_EQ(read_file(data_home() / "com.reelhaven.desktop" / "webview" / "state"), "current");
}

TEST_F(ShellSetup, AFixedLibraryTurnsTheTakeOverAndTheMoveOff) {
    const fs::path former_settings = home() / ".config" / "com.vidora.desktop" / "settings.json";
    write_file(former_settings, "{}");
    const fs::path old_default = data_home() / "com.reelhaven.desktop" / "library";
    // A library at the older default place, which a start without the variable would move.
    ASSERT_TRUE(catalog_core::Catalog::open(old_default));
    const fs::path fixed = home() / "fixed";

    auto e = env();
    e.set("RVH_LIBRARY_DIR", fixed.string());
    int code = start(e, [&](const Context& context, AppState& state) -> int {
        CHILD_CHECK(!context.take_over);
        CHILD_CHECK(state.place().path == fixed);
        // As nothing was moved, the default still names the older place, although the fixed
        // library is the one that is open.
        CHILD_CHECK(state.default_library() == old_default);
        CHILD_CHECK(state.known_libraries() == std::vector<std::string>{fixed.string()});
        // The settings left under the former name are used where they lie.
        CHILD_CHECK(state.settings_path() == former_settings);
        return 0;
    });
    ASSERT_EQ(code, 0) << log_text();
    EXPECT_TRUE(fs::exists(former_settings));
    EXPECT_TRUE(fs::exists(old_default / "catalog.db"));
    EXPECT_FALSE(fs::exists(default_lib()));
    EXPECT_TRUE(fs::exists(fixed / "catalog.db"));
    EXPECT_NE(log_text().find("WARN reelhaven_lib::former_name: former folder used: not taken over path=" +
                              former_settings.string()),
              std::string::npos);

    // Defined but empty still counts as defined.
    Environment empty = env();
    // Making the context is enough here, since the decision about the take-over is made there; no
    // child and no setup are needed.
    empty.set("RVH_LIBRARY_DIR", "");
    EXPECT_FALSE(make_context(empty).take_over);
}

// XDG_DATA_HOME names a regular file, so the log folder below it cannot be created. setup is
// called directly instead of through start, which would turn every failure into 1 and lose the
// error code. Here 0 means the expected "io" error, 1 a success and 2 some other error.
TEST_F(ShellSetup, ALogFolderThatCannotBeMadeEndsTheStartBeforeAnyLine) {
    write_file(home() / "blocked", "a file");
    auto e = env();
    e.set("XDG_DATA_HOME", (home() / "blocked").string());
    Context context = make_context(e);
    int code = shell_test::run_in_child([&] {
        auto state = setup(context, std::make_shared<secrets::MemoryStore>());
        return state ? 1 : (state.error().code() == "io" ? 0 : 2);
    });
    EXPECT_EQ(code, 0);
}

TEST_F(ShellSetup, AFailedSetupEndsTheProcessWith101AndAPanicLine) {
    int code = shell_test::run_in_child([&]() -> int {
        // Logging has to be installed first, or the panic line would have no file to go to.
        if (!logging::init(logs(), env())) return 2;
        // This call ends the process, so the lambda has no return after it. The line checked below
        // joins a fixed beginning with the error's own text.
        fatal_setup_failure(catalog_core::CatalogError::plain(catalog_core::ErrorKind::LibraryUnavailable));
    });
    EXPECT_EQ(code, kStartFailureExitCode);
    EXPECT_NE(log_text().find("ERROR panic: the setup hook failed: no library is open"), std::string::npos);
}

TEST_F(ShellSetup, TheContextIsBuiltOnItsOwnThreadFromTheProcessEnvironment) {
    // Only in a child: the take-over reads the process environment, which must not be the real home.
    write_file(home() / ".config" / "com.vidora.desktop" / "settings.json", "{}");
    int code = shell_test::run_in_child([&]() -> int {
        ::setenv("HOME", home().c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("RVH_LIBRARY_DIR");
        // Takes no Environment: it reads the process's own variables, which were changed just
        // above in the child's copy. The parent keeps its real HOME.
        Context context = build_context();
        CHILD_CHECK(context.config.identifier == "com.reelhaven.desktop");
        // One item, the settings file planted before the fork.
        CHILD_CHECK(context.take_over && context.take_over->taken.size() == 1);
        return 0;
    });
    EXPECT_EQ(code, 0);
    // The child moved the file on disk, so the parent sees it in its new place.
    EXPECT_TRUE(fs::exists(config() / "settings.json"));
}

} // namespace
