#pragma once
// Log lines with named fields after the message: the database module's, target "catalog_core::db",
// and those of the other modules that name their own target.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "catalog_core/domain/uuid.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core::db::log {

// Texts and paths are quoted and escaped as every log line escapes outside text, and cut after
// text::kLogTextLimit characters (catalog_core/text/log_text.hpp).
struct Field {
    std::string_view name;
    std::string value;
    bool quoted = false;

    Field(std::string_view n, std::uint64_t v) : name(n), value(std::to_string(v)) {}
    Field(std::string_view n, std::string_view v) : name(n), value(v), quoted(true) {}
    Field(std::string_view n, const std::string& v) : name(n), value(v), quoted(true) {}
    Field(std::string_view n, const char* v) : name(n), value(v), quoted(true) {}
    Field(std::string_view n, const std::filesystem::path& p);
    Field(std::string_view n, const Uuid& id) : name(n), value(id.to_string()) {}
};

// A validation failure lists at most this many of its issues in a log line, then a count of the rest.
inline constexpr std::size_t kLoggedIssues = 20;

// The error's message and debug form as a log line holds them: those of a validation failure end
// their list after kLoggedIssues issues with "… (N more)".
std::string message_of(const CatalogError& error);
std::string debug_of(const CatalogError& error);

enum class Level { Debug, Info, Warn };

// Logging never fails an operation.
void write(std::string_view target, Level level, std::string_view message, std::initializer_list<Field> fields);

void info(std::string_view message, std::initializer_list<Field> fields);
void warn(std::string_view message, std::initializer_list<Field> fields);

} // namespace catalog_core::db::log
