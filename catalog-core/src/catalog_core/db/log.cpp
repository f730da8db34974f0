/*
 * Turns a message and its named fields into one line of text and hands it to spdlog's default
 * logger under a target name. Both info and warn go through write, which picks the level, lets
 * render build the line and keeps logging failures from the caller. Apart from that path,
 * message_of and debug_of prepare the text of an error for such a line, so that a validation
 * failure with a long list of issues stays short.
 */
#include "catalog_core/db/log.hpp"

#include <spdlog/spdlog.h>

#include "catalog_core/error.hpp"
#include "catalog_core/text/log_text.hpp"

namespace catalog_core::db::log {

namespace {

// Given to write by info and warn, where it becomes the name of the cloned logger.
constexpr const char* kTarget = "catalog_core::db";

// The message is escaped first, then each field follows as " name=value" in the order given:
// "opened" with a numeric field version of 45 gives "opened version=45".
std::string render(std::string_view message, std::initializer_list<Field> fields) {
    std::string line = text::log_escape(message);
    for (const auto& f : fields) {
        line.push_back(' ');
        line.append(f.name);
        line.push_back('=');
        // Names and unquoted values go in unescaped; the Field constructors leave just numbers and
        // UUIDs unquoted, while texts and paths pass through log_quote here.
        line += f.quoted ? text::log_quote(f.value) : f.value;
    }
    return line;
}

spdlog::level::level_enum spdlog_level(Level level) {
    switch (level) {
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    }
    // Reached only by a value outside the enumerators, which is then logged as a warning rather
    // than dropped.
    return spdlog::level::warn;
}

// Needs at least kLoggedIssues issues: the end iterator is computed without a check, so a shorter
// list would be read past its end. Both callers compare the size first.
Issues first_issues(const Issues& issues) {
    return Issues(issues.begin(), issues.begin() + static_cast<std::ptrdiff_t>(kLoggedIssues));
}

// "…, Issue { … }]" becomes "…, Issue { … }, … (N more)]".
std::string with_count(std::string listed, std::size_t total) {
    // The last bracket is taken as the end of the list, since the text of an issue may hold
    // brackets of its own. A text without one is returned unchanged.
    const auto close = listed.rfind(']');
    if (close == std::string::npos) return listed;
    // The subtraction is unsigned, so total must not be below kLoggedIssues. With 25 issues and a
    // limit of 20 the text gains "… (5 more)".
    listed.insert(close, ", … (" + std::to_string(total - kLoggedIssues) + " more)");
    return listed;
}

} // namespace

// Goes through display_path to get text from the path, then is marked as quoted like other outside
// text.
Field::Field(std::string_view n, const std::filesystem::path& p) : name(n), value(display_path(p)), quoted(true) {}

void write(std::string_view target, Level level, std::string_view message, std::initializer_list<Field> fields) {
    // spdlog reports its own faults by exceptions.
    try {
        const auto as = spdlog_level(level);
        auto core = spdlog::default_logger();
        // The level is checked before render runs, so a line that is filtered out costs no
        // escaping. A missing default logger ends the call silently.
        if (!core || !core->should_log(as)) return;
        // The clone shares the default logger's sinks and carries the target as its name, leaving
        // the default logger itself untouched. The line is passed as an argument of "{}" because
        // braces inside it would otherwise be read as format fields.
        core->clone(std::string(target))->log(as, "{}", render(message, fields));
    } catch (...) {
    }
}

// Over the limit, a new validation error is built from the first issues and its message is used,
// so the wording stays that of CatalogError; the count comes from the full list. An error with few
// or no issues gives its own message.
std::string message_of(const CatalogError& error) {
    if (error.issues().size() <= kLoggedIssues) return error.message();
    return with_count(CatalogError::validation(first_issues(error.issues())).message(), error.issues().size());
}

// The same cut as in message_of, applied to the debug form; with_count relies on the closing
// bracket of the issue list there too.
std::string debug_of(const CatalogError& error) {
    if (error.issues().size() <= kLoggedIssues) return error.debug();
    return with_count(CatalogError::validation(first_issues(error.issues())).debug(), error.issues().size());
}

void info(std::string_view message, std::initializer_list<Field> fields) { write(kTarget, Level::Info, message, fields); }

void warn(std::string_view message, std::initializer_list<Field> fields) { write(kTarget, Level::Warn, message, fields); }

} // namespace catalog_core::db::log
