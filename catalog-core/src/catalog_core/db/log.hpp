#pragma once
// Log lines with named fields after the message: the database module's, target "catalog_core::db",
// and those of the other modules that name their own target.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "catalog_core/domain/uuid.hpp"

namespace catalog_core::db::log {

// Texts and paths are quoted: '"' and '\' escaped, control bytes as \xNN, ill-formed UTF-8 as U+FFFD.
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

enum class Level { Debug, Info, Warn };

// Logging never fails an operation.
void write(std::string_view target, Level level, std::string_view message, std::initializer_list<Field> fields);

void info(std::string_view message, std::initializer_list<Field> fields);
void warn(std::string_view message, std::initializer_list<Field> fields);

} // namespace catalog_core::db::log
