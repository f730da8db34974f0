/*
 * Exercises the shell's logging in three ways. Filtering, escaping, rendering and file naming are
 * pure functions and are checked through tables. Retention and the day file sink work on temporary
 * folders with the time passed in, so rollover at midnight needs no waiting. Whatever calls
 * logging::init runs in a forked child: the child reports through its exit code, and the parent
 * then reads the log file it left behind. One case tests the fork helper itself, since the init
 * cases depend on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>
#include <thread>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/sink.h>

#include "../../catalog-core/tests/db/log_test_cases.hpp"
#include "reelhaven/shell/logging.hpp"
#include "shell_test_support.hpp"

namespace {

using namespace reelhaven::shell;
using namespace std::chrono_literals;
using logging::Filter;
using logging::Level;
using shell_test::TempDir;
namespace fs = std::filesystem;

// Counts occurrences rather than lines: two matches on one line give 2. The search resumes one
// character after the last match, so overlapping matches count too ("aa" in "aaa" gives 2). With
// "\n" as the needle the result is the number of finished lines.
int count_lines_containing(const std::string& text, const std::string& needle) {
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Each row gives the directives, one event's level and target, and whether that event passes. The
// longest target prefix that matches decides alone, and a bare level covers the targets that no
// prefix matches.
TEST(ShellLoggingFilter, DirectivesDecideByLongestTargetPrefix) {
    struct Case {
        std::string_view directives;
        Level level;
        std::string_view target;
        bool enabled;
    };
    // Two rows show the rule best. With "reelhaven_lib=error,reelhaven_lib::state=debug", a Debug
    // event of reelhaven_lib::state passes because the longer prefix wins over the stricter
    // shorter one, while a Warn event of reelhaven_lib::logging matches just the shorter prefix
    // and falls below error. The " DEBUG , x = WARN " row shows that case and blanks around names,
    // commas and equals signs do not matter.
    const Case cases[] = {
        {logging::kDefaultDirectives, Level::Debug, "reelhaven_lib::state", true},
        {logging::kDefaultDirectives, Level::Debug, "catalog_core::db", true},
        {logging::kDefaultDirectives, Level::Trace, "catalog_core::db", false},
        {logging::kDefaultDirectives, Level::Debug, "webkit", false},
        {logging::kDefaultDirectives, Level::Info, "webkit", true},
        {logging::kDefaultDirectives, Level::Error, "panic", true},
        {"warn,reelhaven_lib::state=trace", Level::Trace, "reelhaven_lib::state", true},
        {"warn,reelhaven_lib::state=trace", Level::Info, "reelhaven_lib::secrets", false},
        {"reelhaven_lib=error,reelhaven_lib::state=debug", Level::Debug, "reelhaven_lib::state", true},
        {"reelhaven_lib=error,reelhaven_lib::state=debug", Level::Warn, "reelhaven_lib::logging", false},
        {"reelhaven_lib=debug", Level::Error, "other", false}, // no bare level: nothing else
        {" DEBUG , x = WARN ", Level::Debug, "y", true},
        {"off", Level::Error, "panic", false},
    };
    for (const auto& c : cases) {
        auto filter = Filter::parse(c.directives);
        // The filter is dereferenced on the next line, so a failed parse has to stop the test
        // here.
        ASSERT_TRUE(filter) << c.directives;
        EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled) << c.directives << " / " << c.target;
    }
    // One bad directive spoils the whole string: "x=loud,info" is refused although "info" alone
    // would be valid. A string without any directive is refused too, rather than read as a filter
    // that lets nothing through.
    for (std::string_view bad : {"", " , ", "loud", "x=", "=info", "x=loud,info"})
        EXPECT_FALSE(Filter::parse(bad)) << bad;
}

TEST(ShellLoggingText, OutsideTextCannotForgeALine) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Two inputs need care in how they are spelled. The one with a zero byte passes its length, 5,
    // because a string_view built from the bare literal would end at the zero. The right-to-left
    // override is split into two literals because a, b and c are hex digits and would otherwise be
    // read as part of the \xae escape. The last row expects a byte that is not UTF-8 to become
    // U+FFFD, while "é" passes unchanged.
    const Case cases[] = {
        {"plain café", "plain café"},
        {"a\nb", "a\\nb"},
        {"a\r\n2025-01-01T00:00:00Z ERROR panic: forged", "a\\r\\n2025-01-01T00:00:00Z ERROR panic: forged"},
        {"tab\there", "tab\\there"},
        {"\x1b[31mred", "\\u{1b}[31mred"},
        {std::string_view("nul\0x", 5), "nul\\u{0}x"},
        {"\x7f", "\\u{7f}"},
        {"\xc2\x85", "\\u{85}"},              // NEL
        {"\xe2\x80\xa8", "\\u{2028}"},        // line separator
        {"\xe2\x80\xae" "abc", "\\u{202e}abc"}, // right-to-left override
        {"bad\xff", "bad\xef\xbf\xbd"},
    };
    for (const auto& c : cases) EXPECT_EQ(logging::escape(c.in), c.out) << c.in;

    // The path is quoted because it contains a blank; the number stands bare.
    EXPECT_EQ(logging::render("catalog opened", {{"path", fs::path("/a b/catalog.db")}, {"schema_version", 43}}),
              "catalog opened path=\"/a b/catalog.db\" schema_version=43");
    // Inside quotes both the quote and the newline are escaped. An empty value is written as "" so
    // that the field does not look cut off after its equals sign.
    EXPECT_EQ(logging::render("x", {{"error", "say \"hi\"\nnext"}, {"empty", ""}, {"ok", true}}),
              "x error=\"say \\\"hi\\\"\\nnext\" empty=\"\" ok=true");
    // The message itself is escaped but not quoted.
    EXPECT_EQ(logging::render("a\nb", {}), "a\\nb");
}

// The same texts give the same fields here as in the core's log lines.
TEST(ShellLoggingText, OutsideTextsGiveTheCoresFieldsAndAreCutAtTheBound) {
    auto cases = log_cases::hostile_texts();
    for (auto& c : log_cases::long_texts()) cases.push_back(std::move(c));
    // Each case carries the raw text and the field expected for it, quotes included where they are
    // due. A failure prints just the first 80 bytes, since some of the texts are very long.
    for (const auto& c : cases)
        EXPECT_EQ(logging::render("m", {{"t", c.raw}}), "m t=" + c.quoted) << c.raw.substr(0, 80);
    // The cut is made on the input, before escaping. Of 5,000,000 newlines 4,096 are kept, each
    // becomes the two characters of "\n", which makes 8,192 bytes, and the note at the end counts
    // the 4,995,904 that were dropped.
    const std::string huge(5'000'000, '\n');
    EXPECT_EQ(logging::render(huge, {}).size(), 2 * catalog_core::text::kLogTextLimit + std::string("… (4995904 more)").size());
}

TEST(ShellLoggingFiles, DayFileNamesAreUtcDates) {
    using std::chrono::sys_days;
    using namespace std::chrono;
    // The last millisecond of 31 January still belongs to that day's file; the name changes with
    // the next midnight, here across a month's end.
    EXPECT_EQ(logging::file_name_for(sys_days(2025y / January / 31)), "reelhaven.2025-01-31.log");
    EXPECT_EQ(logging::file_name_for(sys_days(2025y / January / 31) + 23h + 59min + 59s + 999ms),
              "reelhaven.2025-01-31.log");
    EXPECT_EQ(logging::file_name_for(sys_days(2025y / February / 1)), "reelhaven.2025-02-01.log");
}

TEST(ShellLoggingFiles, RetentionDeletesOnlyOurFilesOlderThanFourteenDays) {
    TempDir dir;
    const auto now = std::chrono::system_clock::now();
    struct Case {
        std::string name;
        std::chrono::system_clock::duration age; // negative: in the future
        bool kept;
    };
    // Age comes from the modification time, not from the date in the name: the file named
    // 2024-01-10 stays because it was modified 13 days before now. The last three names lack the
    // "reelhaven." start or the ".log" end, so 400 days do not matter to them.
    const Case cases[] = {
        {"reelhaven.2024-01-01.log", 24h * 15, false},
        {"reelhaven.2024-01-10.log", 24h * 13, true},
        {"reelhaven.2024-01-05.log", logging::kMaxAge, true},                  // exactly 14 days stays
        {"reelhaven.2024-01-04.log", logging::kMaxAge + 1ms, false},           // a fraction more goes
        {"reelhaven.2099-01-01.log", -24h * 30, true},                         // future
        {"other.log", 24h * 400, true},
        {"reelhaven.txt", 24h * 400, true},
        {"reelhaven.log.old", 24h * 400, true},
    };
    for (const auto& c : cases) {
        shell_test::write_file(dir / c.name);
        shell_test::set_mtime(dir / c.name, now - c.age);
    }
    // A link is judged by its own date and removed as itself; its target stays.
    TempDir outside;
    shell_test::write_file(outside / "keep.txt", "precious");
    fs::create_symlink(outside / "keep.txt", dir / "reelhaven.linked.log");
    shell_test::set_mtime(dir / "reelhaven.linked.log", now - 24h * 20);

    // The three are the 15-day-old file, the one a millisecond over the limit, and the link.
    EXPECT_EQ(logging::delete_old_files(dir.path(), now), 3u);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.kept) << c.name;
    // symlink_status looks at the link itself. Plain fs::exists would follow it and report false
    // for a link left dangling, which would hide a deleted target behind a passing check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "reelhaven.linked.log")));
    EXPECT_EQ(shell_test::read_file(outside / "keep.txt"), "precious");

    // A folder that does not exist counts as having nothing to delete.
    EXPECT_EQ(logging::delete_old_files(dir / "missing", now), 0u);
}

TEST(ShellLoggingFiles, DayFileSinkRollsOverAtUtcMidnightAndKeepsFourteenFiles) {
    using namespace std::chrono;
    TempDir dir;
    const auto day0 = sys_days(2025y / March / 1);
    // Files of twenty earlier days, with gaps: pruning goes by name, not by consecutive days.
    for (int i = 1; i <= 40; i += 2) shell_test::write_file(dir / logging::file_name_for(day0 - days(i)), "old\n");
    shell_test::write_file(dir / "other.log", "not ours\n");

    // The start time is passed in, so the sink opens the file of 1 March whatever the real date
    // is.
    auto sink = logging::day_file_sink(dir.path(), logging::kMaxFiles, day0 + 23h);
    ASSERT_TRUE(sink) << sink.error().message();
    auto send = [&](system_clock::time_point t, std::string_view text) {
        // log_msg holds views of the logger name and the text and copies neither. That is enough
        // here because the sink is called before send returns. The time set in the message, not
        // the clock, makes the sink change files.
        spdlog::details::log_msg msg(t, spdlog::source_loc{}, "reelhaven_lib::test", spdlog::level::info,
                                     spdlog::string_view_t(text.data(), text.size()));
        (*sink)->log(msg);
    };
    send(day0 + 23h + 59min, "before midnight");
    // Exactly midnight is already the new day, so this message must open the second file.
    send(day0 + 24h, "after midnight");

    EXPECT_NE(shell_test::read_file(dir / "reelhaven.2025-03-01.log").find("before midnight"), std::string::npos);
    const auto next = shell_test::read_file(dir / "reelhaven.2025-03-02.log");
    EXPECT_NE(next.find("after midnight"), std::string::npos);
    EXPECT_NE(next.find("2025-03-02T00:00:00.000000Z  INFO reelhaven_lib::test: after midnight"), std::string::npos)
        << next;

    std::vector<std::string> ours;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with("reelhaven.")) ours.push_back(e.path().filename().string());
    // Year, month and day are written at fixed width, so sorting by name sorts by date.
    std::sort(ours.begin(), ours.end());
    // Twenty old files plus the two written here would be 22, and 14 remain. These are 2 March, 1
    // March and the twelve newest old ones, which lie 1, 3, 5 and so on up to 23 days before day0.
    // That is why the oldest name left is that of day0 - 23 days.
    ASSERT_EQ(ours.size(), logging::kMaxFiles);
    EXPECT_EQ(ours.back(), "reelhaven.2025-03-02.log");
    EXPECT_EQ(ours.front(), logging::file_name_for(day0 - days(23)));
    EXPECT_TRUE(fs::exists(dir / "other.log"));
}

// A child forked while another thread is inside the allocator would wait on its lock for ever, so
// the fork waits for the other threads to sleep: the busy thread's last write is in the child's copy.
TEST(ShellTestChild, ForksOnlyOnceTheOtherThreadsSleep) {
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    // The thread allocates and frees without pause for 300 ms, so a fork that did not wait would
    // fall into that time and copy finished as false.
    std::thread busy([&] {
        started = true;
        const auto until = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < until) {
            std::vector<int> churn(64);
            churn[0] = 1;
        }
        finished = true;
    });
    while (!started) std::this_thread::yield();
    // The child judges by its own copy of finished, which is fixed at the moment of the fork: 0 if
    // the thread had ended its loop by then, 4 if not. The join has to come after this call,
    // because joining first would leave the helper nothing to wait for.
    const int code = shell_test::run_in_child([&] { return finished ? 0 : 4; });
    busy.join();
    EXPECT_EQ(code, 0);
}

// init installs process-wide state, so every case runs in a child process of its own.
TEST(ShellLoggingInit, StartDeletesOldFilesFiltersAndWritesTheDayFile) {
    TempDir dir;
    const fs::path logs = dir / "data" / "logs";
    const auto now = std::chrono::system_clock::now();
    shell_test::write_file(logs / "reelhaven.2020-01-01.log");
    shell_test::set_mtime(logs / "reelhaven.2020-01-01.log", now - 24h * 15);
    shell_test::write_file(logs / "reelhaven.2020-01-10.log");
    shell_test::set_mtime(logs / "reelhaven.2020-01-10.log", now - 24h * 13);

    // Each exit code names the step that went wrong, since a gtest failure recorded in the child
    // would never reach the parent.
    int code = shell_test::run_in_child([&] {
        if (!logging::init(logs, Environment())) return 2;
        if (logging::init(logs, Environment())) return 3; // a second sink is refused
        logging::Target("reelhaven_lib::state").debug("own debug event");
        logging::Target("webkit::net").debug("library debug event");
        logging::Target("webkit::net").info("library info event");
        // The value holds a newline followed by what looks like a complete log line. It must end
        // up escaped inside the error field.
        logging::Target("reelhaven_lib::state").info("forged?", {{"error", "x\n2020-01-01T00:00:00Z ERROR panic: no"}});
        return 0;
    });
    ASSERT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(logs / "reelhaven.2020-01-01.log"));
    EXPECT_TRUE(fs::exists(logs / "reelhaven.2020-01-10.log"));
    const auto text = shell_test::read_file(logs / logging::file_name_for(std::chrono::system_clock::now()));
    EXPECT_EQ(count_lines_containing(text, "reelhaven_lib::logging: old log files deleted files=1"), 1) << text;
    EXPECT_NE(text.find("DEBUG reelhaven_lib::state: own debug event"), std::string::npos);
    EXPECT_EQ(text.find("library debug event"), std::string::npos);
    EXPECT_NE(text.find(" INFO webkit::net: library info event"), std::string::npos);
    // The four lines are the deletion notice, the own debug event, the library's info event and
    // the event with the forged text. The library's debug event is filtered out and the refused
    // second init writes nothing.
    EXPECT_EQ(count_lines_containing(text, "\n"), 4) << text; // one line per event, the forged one included
}

TEST(ShellLoggingInit, FilterVariableAndItsFallback) {
    struct Case {
        std::string value;
        bool own_debug_written;
        bool warn_written;
    };
    const Case cases[] = {
        {"warn", false, true},
        {"error", false, false},
        {"not a filter", true, true}, // invalid: the default directives
    };
    // The variable is set in an Environment object handed to init, so the environment of the test
    // process stays as it is.
    for (const auto& c : cases) {
        TempDir dir;
        int code = shell_test::run_in_child([&] {
            Environment env;
            env.set(std::string(logging::kFilterVariable), c.value);
            if (!logging::init(dir.path(), env)) return 2;
            logging::Target("reelhaven_lib::state").debug("own debug event");
            logging::Target("reelhaven_lib::state").warn("a warning");
            return 0;
        });
        ASSERT_EQ(code, 0);
        const auto text = shell_test::read_file(dir / logging::file_name_for(std::chrono::system_clock::now()));
        EXPECT_EQ(text.find("own debug event") != std::string::npos, c.own_debug_written) << c.value;
        EXPECT_EQ(text.find("a warning") != std::string::npos, c.warn_written) << c.value;
    }
}

// A regular file stands where a parent folder would be needed, so creating the folder fails. The
// child gives 7 for the expected "io" error, 8 for another error and 0 if init succeeded after
// all.
TEST(ShellLoggingInit, FailsWhenTheFolderCannotBeMade) {
    TempDir dir;
    shell_test::write_file(dir / "blocked", "a file where the folder should be");
    int code = shell_test::run_in_child([&] {
        auto result = logging::init(dir / "blocked" / "logs", Environment());
        return result ? 0 : (result.error().code() == "io" ? 7 : 8);
    });
    EXPECT_EQ(code, 7);
}

TEST(ShellLoggingInit, FatalErrorsReachTheLogWithTargetPanic) {
    struct Case {
        const char* name;
        bool through_terminate;
        int exit_code;
    };
    // An uncaught exception ends in std::terminate, not in a normal exit, and the helper reports
    // such a child as -1.
    const Case cases[] = {{"fatal", false, logging::kFatalExitCode}, {"uncaught exception", true, -1}};
    for (const auto& c : cases) {
        TempDir dir;
        int code = shell_test::run_in_child([&]() -> int {
            if (!logging::init(dir.path(), Environment())) return 2;
            if (c.through_terminate) {
                // An exception that leaves a thread's function calls std::terminate for the whole
                // process, so the join does not come back. Reaching the return would give 0 and
                // fail the comparison with -1.
                std::thread([] { throw std::runtime_error("boom on a worker"); }).join();
                return 0;
            }
            // fatal does not return, which is why no return statement follows in a lambda declared
            // to give an int.
            logging::fatal("the setup hook failed: disk full");
        });
        EXPECT_EQ(code, c.exit_code) << c.name;
        // In both cases the process ends abruptly, so the line is found here just if it reached
        // the file before the end.
        const auto text = shell_test::read_file(dir / logging::file_name_for(std::chrono::system_clock::now()));
        EXPECT_NE(text.find("ERROR panic: "), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find(c.through_terminate ? "boom on a worker" : "the setup hook failed: disk full"),
                  std::string::npos)
            << c.name;
    }
}

} // namespace
