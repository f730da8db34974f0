#pragma once
// Log lines of the database module, target "catalog_core::db", with named fields after the message.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace catalog_core::db::log {

struct Field {
    std::string_view name;
    std::string value;
    bool quoted = false;

    Field(std::string_view n, std::uint64_t v) : name(n), value(std::to_string(v)) {}
    Field(std::string_view n, std::string_view v) : name(n), value(v), quoted(true) {}
    Field(std::string_view n, const std::string& v) : name(n), value(v), quoted(true) {}
    Field(std::string_view n, const char* v) : name(n), value(v), quoted(true) {}
    Field(std::string_view n, const std::filesystem::path& p);
};

// A text field's value as the log line shows it: in double quotes, '"' and '\' escaped, control
// bytes as \xNN, ill-formed UTF-8 as U+FFFD. Shared with the facade's log lines.
std::string quote(std::string_view text);

void info(std::string_view message, std::initializer_list<Field> fields);
void warn(std::string_view message, std::initializer_list<Field> fields);

} // namespace catalog_core::db::log
