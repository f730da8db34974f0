/*
 * Drives AppState through real settings files and library databases in a temporary folder. The
 * fixture's start() builds a state from the settings file, so calling it twice in one test acts as
 * a restart on the same disk contents, and switch_to() goes through the steps of a library switch.
 * Much of what is checked rests on the place, a copyable record of the open library whose
 * generation goes up with each set_place or replace_catalog: an operation copies it first, and
 * lock_catalog refuses the copy once the number has moved on. The remaining tests cover the list
 * of remembered libraries, damaged or unwritable files, and what the named locks do when a holder
 * throws.
 */
#include <gtest/gtest.h>

#include <thread>

#include "catalog_core/db/settings.hpp"
#include "reelhaven/shell/state.hpp"
#include "shell_test_support.hpp"

namespace {

using namespace reelhaven::shell;
using catalog_core::AppSettings;
using shell_test::read_file;
using shell_test::TempDir;
using shell_test::write_file;
namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so no settings file or library is carried over
// from one test to the next.
class ShellState : public ::testing::Test {
protected:
    fs::path settings_path() const { return tmp_ / "config" / "settings.json"; }
    // The parent folder matters: the sample folder is expected beside this one, as "Reelhaven
    // Data/sample".
    fs::path default_lib() const { return tmp_ / "data" / "Reelhaven Data" / "library"; }
    fs::path lib(std::string_view name) const { return tmp_ / "libs" / name; }

    // A library folder with its database.
    fs::path make_library(std::string_view name) {
        // The opened catalogue is a temporary and is dropped at once, so only its files remain for
        // the state under test to open. EXPECT is used because ASSERT cannot return from a
        // function that has a result.
        auto folder = lib(name);
        EXPECT_TRUE(catalog_core::Catalog::open(folder));
        return folder;
    }
    void write_settings(const std::vector<std::string>& libraries) {
        AppSettings s;
        s.libraries = libraries;
        // A failed ASSERT leaves just this helper, not the calling test.
        ASSERT_TRUE(AppSettings::save(settings_path(), s));
    }
    std::shared_ptr<AppState> start(Environment env = {}, std::optional<fs::path> fixed = std::nullopt,
                                    std::optional<fs::path> moved_from = std::nullopt) {
        // The same secret store goes into every start() of a test, so it outlives a restart just
        // as the files do.
        StateInputs in{settings_path(), {default_lib(), moved_from}, fixed, std::move(env), store_};
        auto state = AppState::create(std::move(in));
        EXPECT_TRUE(state) << state.error().message();
        // Null on failure, which is why callers assert the pointer before they use it.
        return state ? *state : nullptr;
    }
    // The switch of the library commands: open, copy the place, lock, set, release, remember.
    void switch_to(AppState& state, const fs::path& folder) {
        // With true, a folder without a library gets one: tests switch to lib("b") and to the
        // sample folder without making them first.
        auto catalog = open_catalog(folder, true);
        ASSERT_TRUE(catalog) << catalog.error().message();
        // Copied before the switch for two uses: lock_catalog checks that no other switch came
        // between, and remember_library needs to know which library was left. After set_place this
        // information would be gone.
        auto before = state.place();
        {
            // The inner scope gives the catalogue lock back before the list is saved, so the
            // settings file is not written while other users of the catalogue wait.
            auto held = state.lock_catalog(before);
            ASSERT_TRUE(held);
            state.set_place(*held, std::move(*catalog), folder);
        }
        ASSERT_TRUE(state.remember_library(before, folder));
    }

    TempDir tmp_;
    std::shared_ptr<secrets::MemoryStore> store_ = std::make_shared<secrets::MemoryStore>();
};

TEST_F(ShellState, FirstStartOpensAndCreatesTheDefaultLibrary) {
    auto state = start();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->first_run.load());
    EXPECT_EQ(state->settings(), AppSettings());
    auto place = state->place();
    EXPECT_EQ(place.path, default_lib());
    EXPECT_EQ(place.image_root, default_lib());
    EXPECT_FALSE(place.unavailable);
    // Counting starts at 0 for the library opened at start; only later replacements raise it.
    EXPECT_EQ(place.generation, 0u);
    EXPECT_TRUE(fs::exists(default_lib() / "catalog.db"));
    // The default library is open but not listed. It enters the list when another library is
    // opened, as RememberingAfterSwitches shows.
    EXPECT_TRUE(state->known_libraries().empty());
    EXPECT_FALSE(fs::exists(settings_path())) << "nothing is written at start";
    EXPECT_EQ(state->extensions_dir(), tmp_ / "config" / "extensions");
    EXPECT_EQ(state->sample_dir(), tmp_ / "data" / "Reelhaven Data" / "sample");
}

// A start is a first run if there is no settings file or if the variable is exactly "1". "true"
// and "01" do not count, and a file that cannot be parsed still counts as present, so "{not json"
// alone gives false.
TEST_F(ShellState, FirstRunAndUnreadableSettings) {
    struct Case {
        const char* settings; // nullptr: no file
        std::optional<std::string> variable;
        bool first_run;
    };
    const Case cases[] = {
        {nullptr, std::nullopt, true},
        {"{}", std::nullopt, false},
        {"{}", "1", true},
        {"{}", "true", false},
        {"{}", "01", false},
        {"{not json", std::nullopt, false},
        {"{not json", "1", true},
    };
    for (const auto& c : cases) {
        // A new folder per case, or the file of one case would make the next one look like a later
        // start.
        TempDir dir;
        const fs::path settings = dir / "settings.json";
        if (c.settings) write_file(settings, c.settings);
        Environment env;
        if (c.variable) env.set(std::string(kFirstRunVariable), *c.variable);
        auto state = AppState::create({settings, {dir / "default"}, std::nullopt, env, store_});
        ASSERT_TRUE(state);
        EXPECT_EQ((*state)->first_run.load(), c.first_run) << (c.settings ? c.settings : "none") << " "
                                                          << c.variable.value_or("-");
        // One expectation fits all cases: a missing file, an empty object and an unreadable file
        // each end in default settings.
        EXPECT_EQ((*state)->settings(), AppSettings());
        if (c.settings) {
            EXPECT_EQ(read_file(settings), c.settings) << "the file is left as it was";
        }
    }
}

TEST_F(ShellState, AMovedDefaultLibraryIsReplacedInTheListAndSavedOnce) {
    const fs::path old_place = tmp_ / "old" / "library";
    // The old place is listed twice, with and without a trailing slash, to show that both
    // spellings are recognised as the same folder.
    write_settings({(old_place / "").string(), lib("a").string(), old_place.string()});
    auto state = start({}, std::nullopt, old_place);
    ASSERT_TRUE(state);
    // Each match is replaced where it stands and the order is kept. Duplicates are not merged, so
    // [old/, a, old] becomes [default, a, default].
    const auto expected = std::vector<std::string>{default_lib().string(), lib("a").string(), default_lib().string()};
    EXPECT_EQ(state->known_libraries(), expected);
    // Read back from disk, because this replacement is saved during the start itself, without
    // waiting for a later change.
    EXPECT_EQ(AppSettings::load(settings_path()).value().libraries, expected);
}

TEST_F(ShellState, AFixedLibraryIsCreatedAndTheListStaysInMemory) {
    const fs::path fixed = lib("fixed");
    write_settings({lib("a").string()});
    const auto settings_before = read_file(settings_path());
    auto state = start({}, fixed);
    ASSERT_TRUE(state);
    EXPECT_TRUE(fs::exists(fixed / "catalog.db"));
    EXPECT_EQ(state->place().path, fixed);
    // The list in the settings file, here holding "a", is ignored when a library is fixed; the
    // list starts with the fixed folder alone.
    EXPECT_EQ(state->known_libraries(), std::vector<std::string>{fixed.string()});
    EXPECT_EQ(state->sample_dir(), lib("fixed-sample"));

    switch_to(*state, lib("b"));
    EXPECT_EQ(state->known_libraries(), (std::vector<std::string>{lib("b").string(), fixed.string()}));
    EXPECT_EQ(read_file(settings_path()), settings_before) << "the fixed list is never written";
}

TEST_F(ShellState, TheFirstRememberedLibraryIsOpenedUnlessItIsTheDefault) {
    make_library("a");
    write_settings({lib("a").string()});
    // The state is a temporary that ends with this statement, so it is gone before the settings
    // are rewritten for the second half.
    EXPECT_EQ(start()->place().path, lib("a"));

    // The default library does not exist yet and is written with a trailing slash. Were it taken
    // for an ordinary remembered library, it would be reported missing instead of being created,
    // so the comparison has to see past the slash.
    write_settings({(default_lib() / "").string()});
    auto state = start();
    EXPECT_EQ(state->place().path, default_lib());
    EXPECT_FALSE(state->place().unavailable);
    EXPECT_TRUE(fs::exists(default_lib() / "catalog.db"));
}

TEST_F(ShellState, AMissingLibraryIsUnavailableUntilAnotherIsOpened) {
    write_settings({lib("gone").string()});
    auto state = start();
    ASSERT_TRUE(state);
    auto place = state->place();
    // The path of the missing library is kept in the place, so the state can still tell which
    // folder was wanted.
    EXPECT_EQ(place.path, lib("gone"));
    EXPECT_EQ(place.unavailable, std::optional<std::string>("library.missing"));
    EXPECT_FALSE(fs::exists(lib("gone"))) << "a remembered library is never created";
    EXPECT_EQ(state->current_library().error().code(), "library.unavailable");
    EXPECT_EQ(state->current_place().error().code(), "library.unavailable");
    EXPECT_EQ(state->require_library().error().code(), "library.unavailable");
    auto write = state->lock_catalog_for_write();
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().code(), "library.unavailable");
    EXPECT_EQ(write.error().message(), "no library is open");
    // Readers get the empty stand-in.
    EXPECT_EQ(state->lock_catalog_for_read()->schema_version().value(),
              catalog_core::Catalog::open_in_memory()->schema_version().value());

    // Copied while the library is still unavailable, at generation 0. After the switch the state
    // is at 1, so this copy must be refused below.
    const auto stale = state->place();
    switch_to(*state, make_library("b"));
    EXPECT_EQ(state->place().generation, 1u);
    EXPECT_FALSE(state->place().unavailable);
    EXPECT_EQ(state->current_library().value(), lib("b"));
    // The lock is a temporary released at the end of the statement; if it were kept, the next
    // lock_catalog would have to wait for it.
    EXPECT_TRUE(state->lock_catalog_for_write());
    auto changed = state->lock_catalog(stale);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().code(), "library.changed");
    EXPECT_EQ(changed.error().message(), "another library was opened meanwhile");
    // The library that never opened is not remembered.
    EXPECT_EQ(state->known_libraries(), (std::vector<std::string>{lib("b").string(), lib("gone").string()}));

    switch_to(*state, make_library("c"));
    EXPECT_EQ(state->place().generation, 2u);
}

TEST_F(ShellState, ReplacingTheCatalogueInPlaceStopsOperationsThatStartedBefore) {
    auto state = start();
    const auto before = state->place();
    {
        auto held = state->lock_catalog(before);
        ASSERT_TRUE(held);
        // The path stays the same and just the catalogue behind it changes, so comparing paths
        // would not notice. The raised generation is what turns away an operation that began on
        // the old catalogue.
        state->replace_catalog(*held, catalog_core::Catalog::open(default_lib()).value());
    }
    const auto after = state->place();
    EXPECT_EQ(after.generation, before.generation + 1);
    EXPECT_EQ(after.path, before.path);
    EXPECT_EQ(state->lock_catalog(before).error().code(), "library.changed");
    EXPECT_TRUE(state->lock_catalog(after));
}

TEST_F(ShellState, RememberingAfterSwitches) {
    auto state = start();
    const fs::path sample = state->sample_dir() / "library";
    // The default library opened at a first start is not listed until it is left.
    switch_to(*state, make_library("a"));
    EXPECT_EQ(state->known_libraries(), (std::vector<std::string>{lib("a").string(), default_lib().string()}));
    switch_to(*state, make_library("b"));
    EXPECT_EQ(state->known_libraries(),
              (std::vector<std::string>{lib("b").string(), lib("a").string(), default_lib().string()}));
    // Into the sample: the library left goes first, the sample never enters.
    switch_to(*state, lib("a"));
    // Leaving "a" puts "a" at the front, where it already is, and the sample folder is not added,
    // so the list stays [a, b, default].
    switch_to(*state, sample);
    EXPECT_EQ(state->known_libraries(),
              (std::vector<std::string>{lib("a").string(), lib("b").string(), default_lib().string()}));
    // The place being left is now the sample, which is skipped again: only "b" moves to the front,
    // giving [b, a, default].
    switch_to(*state, lib("b"));
    EXPECT_EQ(state->known_libraries(),
              (std::vector<std::string>{lib("b").string(), lib("a").string(), default_lib().string()}));
    // Memory and file must agree after the whole series of switches, since each one saves the
    // list.
    EXPECT_EQ(AppSettings::load(settings_path()).value().libraries, state->known_libraries());
}

TEST_F(ShellState, TheListKeepsTenAndMovesAListedFolderToTheFront) {
    auto state = start();
    std::vector<std::string> eleven;
    for (int i = 0; i < 11; ++i) eleven.push_back(lib("l" + std::to_string(i)).string());
    // "none" is in no list, so nothing is replaced and each folder simply goes to the front. After
    // l0 to l10 the list runs from l10 down to l1, and l0 has fallen off the end.
    for (const auto& f : eleven) ASSERT_TRUE(state->replace_known_library(tmp_ / "none", f));
    auto list = state->known_libraries();
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), eleven.back());
    EXPECT_EQ(list.back(), eleven[1]) << "the oldest entry was dropped";

    // A folder already listed moves instead of being added. Adding l5 a second time would make
    // eleven entries and push out l1.
    ASSERT_TRUE(state->replace_known_library(tmp_ / "none", eleven[5]));
    list = state->known_libraries();
    EXPECT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), eleven[5]);
    EXPECT_EQ(std::count(list.begin(), list.end(), eleven[5]), 1);

    ASSERT_TRUE(state->forget_known_library(eleven[5]));
    list = state->known_libraries();
    EXPECT_EQ(std::count(list.begin(), list.end(), eleven[5]), 0);
}

// A settings file that cannot be read starts the program on defaults and stays untouched; the first
// change sets it aside (with the user's libraries in it) before the new file is written, and the
// next start reads the new file.
TEST_F(ShellState, ADamagedSettingsFileIsSetAsideAtTheFirstChange) {
    // This library exists and could be opened, so ending up in the default library shows that
    // nothing was taken from the damaged file, not even a readable part.
    const fs::path a = make_library("a");
    const std::string listed = R"("libraries": [")" + a.string() + R"("])";
    struct Damage {
        const char* what;
        std::string text;
    };
    // The texts fail in different ways: one stops inside a member name, one holds a lone byte that
    // is not UTF-8, and one is complete JSON that names a member twice. The byte stands in an
    // ordinary literal because raw strings do not process escapes.
    const Damage damages[] = {
        {"truncated", R"({"theme": "wood", )" + listed + R"(, "uiLangu)"},
        {"ill-formed UTF-8", R"({"syncDeviceName": "caf)" "\xE9" R"(", )" + listed + "}"},
        {"a repeated member", R"({"theme": "wood", "theme": "light", )" + listed + "}"},
    };
    // All rounds share one folder on purpose: each damages the settings file anew, so the copies
    // set aside pile up and must get new numbers.
    for (std::size_t i = 0; i < std::size(damages); ++i) {
        const auto& d = damages[i];
        write_file(settings_path(), d.text);
        auto state = start();
        ASSERT_TRUE(state) << d.what;
        EXPECT_EQ(state->settings(), AppSettings()) << d.what;
        EXPECT_EQ(state->place().path, default_lib()) << d.what;
        EXPECT_EQ(read_file(settings_path()), d.text) << d.what << ": nothing is written at start";

        // The callback edits the settings it is handed, and the result says whether the change was
        // saved. This is the first write since the start, so the damaged file has to be moved away
        // now.
        auto changed = state->update_settings([](AppSettings& s) -> catalog_core::Result<void> {
            s.set_theme(catalog_core::Theme::Light);
            return {};
        });
        ASSERT_TRUE(changed) << d.what << ": " << changed.error().message();
        // The numbers count up from 1, so round i = 1 finds settings.damaged-1.json taken and gets
        // settings.damaged-2.json.
        const fs::path aside = settings_path().parent_path() / ("settings.damaged-" + std::to_string(i + 1) + ".json");
        EXPECT_EQ(read_file(aside), d.text) << d.what;
        EXPECT_NE(read_file(aside).find(a.string()), std::string::npos) << d.what;

        auto restarted = start();
        ASSERT_TRUE(restarted) << d.what;
        EXPECT_EQ(restarted->settings().theme, catalog_core::Theme::Light) << d.what;
        // The first change left a valid settings file behind, so this start is no longer a first
        // run.
        EXPECT_FALSE(restarted->first_run.load()) << d.what;
    }
    // Checked again after the last round, when later copies have had their chance to overwrite
    // earlier ones.
    for (std::size_t i = 0; i < std::size(damages); ++i)
        EXPECT_EQ(read_file(settings_path().parent_path() / ("settings.damaged-" + std::to_string(i + 1) + ".json")),
                  damages[i].text)
            << "an earlier copy is never replaced";
}

// A library that is there but damaged opens as unavailable and is left exactly as it is.
TEST_F(ShellState, ADamagedLibraryIsUnavailableAndKept) {
    fs::create_directories(lib("empty"));
    // SQLite accepts a file of zero bytes as a new database and would fill it on the first write.
    // The state has to report it as damaged instead, or a lost catalogue would turn into an empty
    // one.
    write_file(lib("empty") / "catalog.db", "");
    fs::create_directories(lib("links"));
    // The link exists but its target does not. Creating the library through it would make the
    // folder "gone", which the last check rules out.
    fs::create_symlink(lib("links") / "gone", lib("links") / "library");
    struct Case {
        const char* what;
        std::optional<fs::path> fixed;
        std::vector<std::string> remembered;
        fs::path place;
        const char* unavailable;
    };
    const Case cases[] = {
        {"a remembered library with an empty database", std::nullopt, {lib("empty").string()}, lib("empty"), "db.corrupted"},
        {"a fixed library with an empty database", lib("empty"), {}, lib("empty"), "db.corrupted"},
        {"a fixed library folder that links to nothing", lib("links") / "library", {}, lib("links") / "library", "io"},
    };
    for (const auto& c : cases) {
        write_settings(c.remembered);
        auto state = start({}, c.fixed);
        ASSERT_TRUE(state) << c.what;
        EXPECT_EQ(state->place().path, c.place) << c.what;
        // The code of the failed open is passed on as the reason, so a damaged database and an
        // unreachable folder can be told apart. Creating the state succeeds in both cases.
        EXPECT_EQ(state->place().unavailable, std::optional<std::string>(c.unavailable)) << c.what;
    }
    // Still zero bytes after two starts on it, one with the library remembered and one with it
    // fixed.
    EXPECT_EQ(fs::file_size(lib("empty") / "catalog.db"), 0u);
    EXPECT_FALSE(fs::exists(lib("links") / "gone"));
}

TEST_F(ShellState, AFailedSaveKeepsTheOldList) {
    // A plain file stands where the settings folder should be, so saving fails whatever rights the
    // user running the test has.
    write_file(tmp_ / "blocked", "a file");
    StateInputs in{tmp_ / "blocked" / "settings.json", {default_lib()}, std::nullopt, {}, store_};
    auto state = AppState::create(std::move(in)).value();
    auto result = state->replace_known_library(lib("x"), lib("y"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), "io");
    // The new list must reach the disk before memory takes it over; otherwise the program would
    // show an entry that is gone after a restart.
    EXPECT_TRUE(state->known_libraries().empty());
    // The same rule for a general change: "z" was added to the settings given to the callback, and
    // that edit is dropped when the save fails.
    EXPECT_EQ(state->update_settings([](AppSettings& s) -> catalog_core::Result<void> {
                  s.libraries.push_back("z");
                  return {};
              }).error().code(),
              "io");
    EXPECT_TRUE(state->settings().libraries.empty());
}

// A holder of the catalogue that throws with a transaction open leaves the catalogue as its last
// commit left it and the lock usable; a lock without a recovery, or whose recovery fails, is
// poisoned for every later taker.
TEST_F(ShellState, AFailedCatalogueHolderIsRolledBackAndTheLockStaysUsable) {
    auto state = start();
    // Counts the rows under its own short lock, so it must not be called while the test holds the
    // catalogue. The statement is declared after the lock and is therefore destroyed before the
    // lock is released.
    const auto tags = [&] {
        auto held = state->lock_catalog_for_read();
        auto count = held->database().prepare("SELECT count(*) FROM tag").value();
        EXPECT_TRUE(count.step().value());
        return count.int64(0).value();
    };
    const auto before = tags();
    struct Case {
        const char* name;
        const char* sql; // run before the throw
    } cases[] = {
        {"an open transaction", "BEGIN; INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'Lost', 1, 1)"},
        {"an open savepoint inside it", "BEGIN; SAVEPOINT s; INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t2', 'Lost', 1, 1)"},
        {"nothing open", "SELECT 1"},
    };
    for (const auto& c : cases) {
        // The exception unwinds through held, so the lock is released by a failing holder. That is
        // the moment when the open transaction has to be rolled back.
        EXPECT_THROW(
            {
                auto held = state->lock_catalog_for_write().value();
                ASSERT_TRUE(held->database().exec(c.sql)) << c.name;
                throw std::bad_alloc();
            },
            std::bad_alloc)
            << c.name;
        EXPECT_NO_THROW((void)state->lock_catalog_for_read()) << c.name;
        EXPECT_NO_THROW((void)state->lock_catalog(state->place()).value()) << c.name;
        EXPECT_FALSE(state->lock_catalog_for_read()->database().in_transaction()) << c.name;
        // The same count as before the throw shows that the rows 't1' and 't2' did not survive.
        EXPECT_EQ(tags(), before) << c.name;
        // A real write proves the connection still works. The row is deleted again, so the count
        // compared in the next case stays the same.
        auto held = state->lock_catalog_for_write().value();
        EXPECT_TRUE(held->database().exec("INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t9', 'Kept', 1, 1);"
                                          "DELETE FROM tag WHERE id = 't9'"))
            << c.name;
    }

    // Without a recovery function there is no way to know that the value is still sound, so one
    // throwing holder closes the lock for good.
    NamedLock<int> plain("jobs", 1);
    EXPECT_THROW(
        {
            auto held = plain.lock();
            throw std::runtime_error("x");
        },
        std::runtime_error);
    try {
        (void)plain.lock();
        FAIL() << "a poisoned lock must not be taken";
    } catch (const LockPoisoned& e) {
        EXPECT_STREQ(e.what(), "jobs lock poisoned");
    }
    // try_lock does not throw on a poisoned lock; it comes back empty, just as it does for a busy
    // one. poisoned() tells the two apart.
    EXPECT_FALSE(plain.try_lock());
    // A lock that guards no value has nothing a failed holder could leave broken.
    NamedLock<std::monostate> busy("sync busy", {});
    EXPECT_THROW(
        {
            auto held = busy.lock();
            throw std::bad_alloc();
        },
        std::bad_alloc);
    EXPECT_FALSE(busy.poisoned());
    EXPECT_TRUE(busy.try_lock());
    EXPECT_NO_THROW((void)busy.lock());
    // The recovery gets the guarded value and reports whether it could be repaired. Returning
    // false leaves the lock poisoned, as if there were no recovery.
    NamedLock<int> unrecoverable("catalog", 1, [](int&) noexcept { return false; });
    EXPECT_THROW(
        {
            auto held = unrecoverable.lock();
            throw std::runtime_error("x");
        },
        std::runtime_error);
    EXPECT_TRUE(unrecoverable.poisoned());
    EXPECT_THROW((void)unrecoverable.lock(), LockPoisoned);
    // The other locks are unharmed.
    EXPECT_NO_THROW((void)state->place());
    EXPECT_NO_THROW((void)state->settings());

    // The shared lock follows the same rule: a writer that throws may have left the value half
    // changed, so readers are refused too.
    NamedSharedLock<int> place("place", 1);
    EXPECT_THROW(
        {
            auto w = place.write();
            throw std::runtime_error("x");
        },
        std::runtime_error);
    try {
        (void)place.read();
        FAIL();
    } catch (const LockPoisoned& e) {
        EXPECT_STREQ(e.what(), "place lock poisoned");
    }

    // A lock that is only busy is not poisoned.
    auto held = state->sample_lock.try_lock();
    ASSERT_TRUE(held);
    // Tried from a second thread so that it meets a lock held by someone else. join() waits for
    // the result while held is still alive.
    std::thread([&] { EXPECT_FALSE(state->sample_lock.try_lock()); }).join();
}

TEST_F(ShellState, TheCatalogueLockIsTakenBeforeThePlace) {
    auto state = start();
    // A switch holds the catalogue and then writes the place; readers of the place never wait for
    // the catalogue, so neither side can block the other for good.
    auto held = state->lock_catalog_for_read();
    std::thread reader([&] {
        for (int i = 0; i < 100; ++i) (void)state->place();
    });
    // If place() waited for the catalogue lock, this join would not return and the test would
    // hang.
    reader.join();
    // set_place asks for the held lock as an argument, which ties the order, catalogue first and
    // place second, to the call itself.
    state->set_place(held, catalog_core::Catalog::open(make_library("a")).value(), lib("a"));
    EXPECT_EQ(state->place().generation, 1u);
}

TEST(ShellStateFolders, SampleAndExtensionFolders) {
    struct Case {
        std::map<std::string, std::string, std::less<>> env;
        std::optional<fs::path> fixed;
        fs::path expected;
    };
    // The variable wins over a fixed library, and a fixed library over the default. A trailing
    // slash must be dropped before the suffix is added, or "/l/mine/" would give
    // "/l/mine/-sample".
    const Case cases[] = {
        {{}, std::nullopt, "/d/Reelhaven Data/sample"},
        {{}, fs::path("/l/mine"), "/l/mine-sample"},
        {{}, fs::path("/l/mine/"), "/l/mine-sample"},
        {{{"RVH_SAMPLE_DIR", "/s"}}, fs::path("/l/mine"), "/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sample_dir(Environment(c.env), c.fixed, "/d/Reelhaven Data/library"), c.expected);

    TempDir dir;
    // A state can be created without a secret store. The variable replaces the usual extensions
    // folder beside the settings file.
    auto state = AppState::create({dir / "settings.json", {dir / "lib"}, std::nullopt,
                                   Environment({{"RVH_EXTENSIONS_DIR", "/ext"}}), nullptr})
                     .value();
    EXPECT_EQ(state->extensions_dir(), fs::path("/ext"));
}

} // namespace
