#pragma once
// Log events (level, target, message, fields) into one file per UTC day, "reelhaven.YYYY-MM-DD.log"
// in the log folder; old files removed at start; a fatal-error hook that logs with target "panic".
#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_core/db/log.hpp"
#include "catalog_core/error.hpp"
#include "reelhaven/shell/environment.hpp"

namespace spdlog::sinks {
class sink;
}

namespace reelhaven::shell::logging {

using catalog_core::Result;

enum class Level : std::uint8_t { Off, Error, Warn, Info, Debug, Trace };

inline constexpr std::string_view kDefaultDirectives = "info,catalog_core=debug,reelhaven_lib=debug";
// The logging facility's own filter variable.
inline constexpr std::string_view kFilterVariable = "SPDLOG_LEVEL";
inline constexpr std::size_t kMaxFiles = 14;
inline constexpr std::chrono::seconds kMaxAge{1'209'600};

// Comma-separated directives: a bare level is the default, "target=level" applies to every target
// that begins with that target (the longest match wins). No bare level means nothing else is logged.
class Filter {
public:
    static std::optional<Filter> parse(std::string_view directives);
    static Filter defaults();
    Level level_for(std::string_view target) const;
    bool enabled(Level level, std::string_view target) const;

private:
    Level fallback_ = Level::Off;
    std::vector<std::pair<std::string, Level>> targets_;
};

// One named field of an event. Texts are escaped and quoted when needed; numbers are written plain.
struct Field {
    std::string_view name;
    std::string value;
    bool quoted_when_needed = true;

    Field(std::string_view n, std::string_view v) : name(n), value(v) {}
    Field(std::string_view n, const std::string& v) : name(n), value(v) {}
    Field(std::string_view n, const char* v) : name(n), value(v ? v : "") {}
    Field(std::string_view n, const std::filesystem::path& p);
    Field(std::string_view n, bool v) : name(n), value(v ? "true" : "false"), quoted_when_needed(false) {}
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    Field(std::string_view n, I v) : name(n), value(std::to_string(v)), quoted_when_needed(false) {}
};

// Text from outside made safe for one log line and cut to a bound, as the core's log lines are
// (catalog_core::text::log_escape): no text can forge a line or a field, or make a line of megabytes.
std::string escape(std::string_view text);
// A catalogue error as a log field shows it, a validation failure with its first issues only.
using catalog_core::db::log::debug_of;
using catalog_core::db::log::message_of;
// The message followed by " name=value" for every field, as it appears after the target.
std::string render(std::string_view message, std::initializer_list<Field> fields);

// Deletes every "reelhaven.*.log" in dir last written more than kMaxAge before now (links are not
// followed); returns how many were deleted. A folder that cannot be listed deletes nothing.
std::size_t delete_old_files(const std::filesystem::path& dir, std::chrono::system_clock::time_point now);

// The name of the day's file: "reelhaven.2025-01-31.log".
std::string file_name_for(std::chrono::system_clock::time_point when);

// The rolling writer: appends every event to the file of its UTC day in dir ("reelhaven.<date>.log"),
// opens the next day's file at midnight UTC and keeps at most max_files such files. Fails when the
// first file cannot be opened.
Result<std::shared_ptr<spdlog::sinks::sink>> day_file_sink(const std::filesystem::path& dir, std::size_t max_files,
                                                            std::chrono::system_clock::time_point now);

// Makes the folder, removes old files, opens the day's file, chooses the filter from the environment
// (invalid directives fall back to the defaults) and installs the sink and the fatal-error hook.
// Fails when the folder or file cannot be made, or when logging is already installed.
Result<void> init(const std::filesystem::path& dir, const Environment& env);

bool enabled(Level level, std::string_view target);
void log(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

// A module's target, for `const logging::Target log{"reelhaven_lib::state"}; log.info(...)`.
class Target {
public:
    constexpr explicit Target(std::string_view name) : name_(name) {}
    std::string_view name() const { return name_; }
    bool enabled(Level level) const { return logging::enabled(level, name_); }
    void error(std::string_view m, std::initializer_list<Field> f = {}) const { log(Level::Error, name_, m, f); }
    void warn(std::string_view m, std::initializer_list<Field> f = {}) const { log(Level::Warn, name_, m, f); }
    void info(std::string_view m, std::initializer_list<Field> f = {}) const { log(Level::Info, name_, m, f); }
    void debug(std::string_view m, std::initializer_list<Field> f = {}) const { log(Level::Debug, name_, m, f); }
    void trace(std::string_view m, std::initializer_list<Field> f = {}) const { log(Level::Trace, name_, m, f); }

private:
    std::string_view name_;
};

inline constexpr int kFatalExitCode = 101;

// A fatal error: logged at error level with target "panic" (when logging runs and allows it), written
// to standard error, and the process ends with exit code 101.
[[noreturn]] void fatal(std::string_view report);

} // namespace reelhaven::shell::logging
