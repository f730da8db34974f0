/*
 * Filters log events, turns them into single escaped lines and appends them to one file per UTC
 * day. init() prepares the folder, opens the sink and publishes sink and filter together in one
 * atomic slot; until then log() drops events and enabled() answers false. An event passes the
 * filter first, is rendered next, and then goes straight to the sink, whose mutex orders writers
 * from different threads. Old files go in two ways: by age once in init(), and by count whenever
 * the sink opens a day's file. Fatal reports take the same path under the target "panic" before
 * the process ends.
 */
#include "reelhaven/shell/logging.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>

#include <spdlog/details/file_helper.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "catalog_core/text/log_text.hpp"

namespace reelhaven::shell::logging {

namespace fs = std::filesystem;
namespace chrono = std::chrono;
using catalog_core::CatalogError;
using catalog_core::ErrorCause;
using catalog_core::fail;

namespace {

constexpr std::string_view kPrefix = "reelhaven.";
constexpr std::string_view kSuffix = ".log";

// Case is folded for ASCII letters by hand, so the locale has no say: "WARNING" gives Warn.
// Unknown or empty text gives no level, which makes Filter::parse reject the whole text.
std::optional<Level> parse_level(std::string_view text) {
    std::string lower;
    for (char c : text) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    if (lower == "off") return Level::Off;
    if (lower == "error") return Level::Error;
    if (lower == "warn" || lower == "warning") return Level::Warn;
    if (lower == "info") return Level::Info;
    if (lower == "debug") return Level::Debug;
    if (lower == "trace") return Level::Trace;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
    case Level::Off: return spdlog::level::off;
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
    }
    // Reached only by a value outside the enumeration.
    return spdlog::level::off;
}

// Fixed-width upper-case level names, so the columns line up.
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view name;
        switch (msg.level) {
        case spdlog::level::trace: name = "TRACE"; break;
        case spdlog::level::debug: name = "DEBUG"; break;
        case spdlog::level::info: name = " INFO"; break;
        case spdlog::level::warn: name = " WARN"; break;
        case spdlog::level::err: name = "ERROR"; break;
        // Levels not listed above, such as spdlog's critical from code that logs through it
        // directly, are shown as ERROR.
        default: name = "ERROR"; break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog clones a formatter together with its custom flags, so the flag must be able to copy
    // itself.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> line_formatter() {
    auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, std::string("\n"));
    // The flag has to be added before set_pattern, which compiles the pattern with the flags known
    // by then. %n is the logger name, where write_event puts the target:
    // "2025-01-31T08:15:30.123456Z  INFO reelhaven_lib::state: opened".
    f->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %* %n: %v");
    return f;
}

chrono::sys_days utc_day(chrono::system_clock::time_point t) { return chrono::floor<chrono::days>(t); }

// The length is 10 + 10 + 4 = 24 characters. Only digits and dashes are checked, not the calendar,
// so "reelhaven.2025-99-99.log" passes too. Names that fail are left alone by prune.
bool is_day_file(std::string_view name) {
    // reelhaven.YYYY-MM-DD.log
    if (name.size() != kPrefix.size() + 10 + kSuffix.size()) return false;
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
    std::string_view date = name.substr(kPrefix.size(), 10);
    for (std::size_t i = 0; i < date.size(); ++i) {
        bool dash = i == 4 || i == 7;
        if (dash ? date[i] != '-' : (date[i] < '0' || date[i] > '9')) return false;
    }
    return true;
}

// The rolling writer: appends to the file of the event's UTC day, opens a new one at midnight UTC and
// keeps at most max_files day files (the current one included).
class UtcDailyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    UtcDailyFileSink(fs::path dir, std::size_t max_files, chrono::system_clock::time_point now)
        : dir_(std::move(dir)), max_files_(max_files) {
        // A file that cannot be opened throws from here, and day_file_sink turns that into a
        // failed Result.
        open(utc_day(now));
    }

protected:
    // base_sink calls this with its mutex held, so day_ and file_ need no lock of their own.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        auto day = utc_day(msg.time);
        // The event's own time decides, not the clock at writing. An event from just before
        // midnight that arrives after one of the new day switches back to the earlier file.
        if (day != day_) open(day);
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        file_.write(line);
        // Flushed for each event, so that lines do not wait in the process's buffer when it ends
        // through abort or _Exit.
        file_.flush();
    }
    void flush_() override { file_.flush(); }

private:
    void open(chrono::sys_days day) {
        auto name = file_name_for(day);
        // false means do not truncate: a second start on the same day appends. An open that fails
        // throws before day_ changes, so the next event of the new day tries again.
        file_.open((dir_ / name).string(), false);
        day_ = day;
        prune(name);
    }

    void prune(const std::string& current) {
        std::vector<std::string> others;
        std::error_code ec;
        for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
            auto name = it->path().filename().string();
            // The current file is kept out of the list, so it is not deleted even when files with
            // later dates exist.
            if (name != current && is_day_file(name)) others.push_back(std::move(name));
        }
        if (others.size() + 1 <= max_files_) return;
        // Zero-padded dates sort as text in date order, newest first here. With max_files_ 14 and
        // 15 others, indexes 0 to 12 stay and 13 and 14 are deleted, which leaves 13 plus the
        // current file. max_files_ must be at least 1, or the subtraction would wrap;
        // day_file_sink sees to that.
        std::sort(others.begin(), others.end(), std::greater<>());
        for (std::size_t i = max_files_ - 1; i < others.size(); ++i) fs::remove(dir_ / others[i], ec);
    }

    fs::path dir_;
    std::size_t max_files_;
    chrono::sys_days day_{};
    spdlog::details::file_helper file_;
};

// What init installs, for the life of the process.
struct Installed {
    std::shared_ptr<spdlog::sinks::sink> sink;
    Filter filter;
};

// A static inside the function is constructed at first use, so code that logs during the start of
// other static objects finds a valid, empty slot.
std::atomic<std::shared_ptr<const Installed>>& installed() {
    static std::atomic<std::shared_ptr<const Installed>> slot;
    return slot;
}

std::terminate_handler& previous_terminate() {
    static std::terminate_handler handler = nullptr;
    return handler;
}

void write_event(const Installed& inst, Level level, std::string_view target, const std::string& text) {
    try {
        // The message holds views of target and text, not copies; both outlive the call to the
        // sink.
        spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                                     spdlog::string_view_t(text.data(), text.size()));
        inst.sink->log(msg);
    } catch (...) {
        // A line that cannot be written has nowhere else to go.
    }
}

// The filter applies here too: "panic=off" silences these reports in the file, while the defaults
// let them through by their bare "info".
void log_panic(std::string_view report) {
    auto inst = installed().load();
    if (inst && inst->filter.enabled(Level::Error, "panic")) write_event(*inst, Level::Error, "panic", escape(report));
}

void terminate_hook() {
    std::string report = "terminate called";
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            report += " after an exception: ";
            report += e.what();
        } catch (...) {
            report += " after an unknown exception";
        }
    }
    log_panic(report);
    // A terminate handler is not meant to return; abort covers one that does, and the case where
    // none was set.
    if (auto previous = previous_terminate()) previous();
    std::abort();
}

// The value a b becomes "a b" in quotes, and an empty one becomes a pair of quotes, so that the
// fields of a line can still be told apart. Numbers and booleans skip the quoting.
std::string render_value(const Field& field) {
    std::string text = escape(field.value);
    if (!field.quoted_when_needed) return text;
    // Anything escaped or cut is quoted too, so that a reader sees the value was changed.
    const bool quote = text.empty() || text != field.value || text.find_first_of(" =") != std::string::npos;
    return quote ? "\"" + text + "\"" : text;
}

} // namespace

// ---- Filter ----

std::optional<Filter> Filter::parse(std::string_view directives) {
    Filter f;
    bool any = false;
    while (true) {
        auto comma = directives.find(',');
        // Without a comma the length is npos, and substr takes all that is left. Blank parts are
        // skipped, so "info,,x=debug" is accepted.
        std::string_view part = trim(directives.substr(0, comma));
        if (!part.empty()) {
            auto eq = part.find('=');
            if (eq == std::string_view::npos) {
                auto level = parse_level(part);
                // One bad directive rejects the whole text rather than applying half of it. Of
                // several bare levels the last one wins.
                if (!level) return std::nullopt;
                f.fallback_ = *level;
            } else {
                std::string_view target = trim(part.substr(0, eq));
                auto level = parse_level(trim(part.substr(eq + 1)));
                if (target.empty() || !level) return std::nullopt;
                f.targets_.emplace_back(std::string(target), *level);
            }
            any = true;
        }
        if (comma == std::string_view::npos) break;
        directives.remove_prefix(comma + 1);
    }
    // Text with nothing but blanks and commas counts as invalid, so init falls back to the
    // defaults instead of logging nothing.
    if (!any) return std::nullopt;
    return f;
}

// Dereferenced unchecked: kDefaultDirectives must stay parseable when it is edited.
Filter Filter::defaults() { return *parse(kDefaultDirectives); }

Level Filter::level_for(std::string_view target) const {
    Level level = fallback_;
    std::size_t best = 0;
    bool matched = false;
    for (const auto& [prefix, lvl] : targets_) {
        // With the defaults, "reelhaven_lib::logging" begins with "reelhaven_lib" and gets Debug,
        // while "panic" matches no prefix and gets the fallback Info. The >= lets the later of two
        // directives for the same target win.
        if (target.starts_with(prefix) && (!matched || prefix.size() >= best)) {
            level = lvl;
            best = prefix.size();
            matched = true;
        }
    }
    return level;
}

bool Filter::enabled(Level level, std::string_view target) const {
    // Relies on the enumeration running from Off (0) to Trace (5). Under a limit of Info (3), Warn
    // (2) passes and Debug (4) does not; under Off nothing passes.
    return level != Level::Off && static_cast<int>(level) <= static_cast<int>(level_for(target));
}

// ---- fields and escaping ----

Field::Field(std::string_view n, const fs::path& p) : name(n), value(catalog_core::display_path(p)) {}

std::string escape(std::string_view text) { return catalog_core::text::log_escape(text); }

// Message and text values are escaped, but field names are written as given, so they should be
// plain names from the code.
std::string render(std::string_view message, std::initializer_list<Field> fields) {
    std::string out = escape(message);
    for (const auto& field : fields) {
        out += ' ';
        out += field.name;
        out += '=';
        out += render_value(field);
    }
    return out;
}

// ---- files ----

std::string file_name_for(chrono::system_clock::time_point when) {
    chrono::year_month_day ymd(utc_day(when));
    char buf[32];
    std::snprintf(buf, sizeof buf, "reelhaven.%04d-%02u-%02u.log", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf;
}

// Goes by modification time and a looser name test than is_day_file, so files whose middle part is
// no date are covered as well.
std::size_t delete_old_files(const fs::path& dir, chrono::system_clock::time_point now) {
    std::size_t deleted = 0;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return 0;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = catalog_core::utf8_lossy(it->path().filename().native());
        // The length test keeps prefix and suffix from sharing a dot: "reelhaven.log" has 13
        // characters, fewer than 10 + 4, and is left alone.
        if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix) || name.size() < kPrefix.size() + kSuffix.size())
            continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        auto written = chrono::system_clock::time_point(chrono::duration_cast<chrono::system_clock::duration>(
            chrono::seconds(st.st_mtim.tv_sec) + chrono::nanoseconds(st.st_mtim.tv_nsec)));
        if (written > now) continue;
        // The limit is 1,209,600 seconds, 14 days; a file of exactly that age stays.
        if (now - written <= kMaxAge) continue;
        std::error_code rm;
        if (fs::remove(it->path(), rm) && !rm) ++deleted;
    }
    return deleted;
}

// ---- installation ----

Result<std::shared_ptr<spdlog::sinks::sink>> day_file_sink(const fs::path& dir, std::size_t max_files,
                                                            chrono::system_clock::time_point now) {
    try {
        // At least one file is allowed, since prune subtracts one from the number.
        auto sink = std::make_shared<UtcDailyFileSink>(dir, std::max<std::size_t>(max_files, 1), now);
        sink->set_formatter(line_formatter());
        return std::shared_ptr<spdlog::sinks::sink>(std::move(sink));
    } catch (const std::exception& e) {
        return fail(CatalogError::io_at(dir / file_name_for(now), ErrorCause::io_message(e.what(), errno)));
    }
}

Result<void> init(const fs::path& dir, const Environment& env) {
    // Checked before the disk is touched; the exchange further down settles the case of two
    // callers that both get past this point.
    if (installed().load()) return fail(CatalogError::io_at(dir, ErrorCause::io_message("logging is already installed")));
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(CatalogError::io_at(dir, ErrorCause::io(ec)));

    const auto now = chrono::system_clock::now();
    // Nothing can be logged yet, so the count is held until the sink is installed.
    const std::size_t deleted = delete_old_files(dir, now);

    auto sink = TRY(day_file_sink(dir, kMaxFiles, now));

    std::optional<Filter> filter;
    if (auto value = env.get(kFilterVariable)) filter = Filter::parse(*value);
    if (!filter) filter = Filter::defaults();

    auto inst = std::make_shared<const Installed>(Installed{sink, *filter});
    std::shared_ptr<const Installed> expected;
    // Publishes sink and filter in one step, so that a reader gets both or neither. A caller that
    // loses the race reports failure and leaves the winner's setup untouched.
    if (!installed().compare_exchange_strong(expected, inst))
        return fail(CatalogError::io_at(dir, ErrorCause::io_message("logging is already installed")));

    // Code that logs through spdlog directly lands in the same file under the core's target.
    try {
        auto core = std::make_shared<spdlog::logger>("catalog_core", sink);
        // Such code does not pass through our Filter, so its level is copied from it once here. A
        // failure in this block is ignored, as our own events do not depend on it.
        core->set_level(to_spdlog(filter->level_for("catalog_core")));
        spdlog::set_default_logger(core);
    } catch (...) {
    }

    if (deleted > 0) log(Level::Info, "reelhaven_lib::logging", "old log files deleted", {{"files", deleted}});

    // Installed last, when a report has somewhere to go; the former handler is kept for
    // terminate_hook to call.
    previous_terminate() = std::set_terminate(terminate_hook);
    return {};
}

bool enabled(Level level, std::string_view target) {
    auto inst = installed().load();
    return inst && inst->filter.enabled(level, target);
}

void log(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
    auto inst = installed().load();
    // Tested before rendering, so a filtered event costs no escaping or formatting.
    if (!inst || !inst->filter.enabled(level, target)) return;
    write_event(*inst, level, target, render(message, fields));
}

void fatal(std::string_view report) {
    log_panic(report);
    std::string line = "reelhaven: fatal error: " + escape(report) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // _Exit runs no destructors or exit handlers and need not flush streams, hence the explicit
    // flush; the log line was already flushed by the sink.
    std::_Exit(kFatalExitCode);
}

} // namespace reelhaven::shell::logging
