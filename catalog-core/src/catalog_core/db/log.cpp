#include "catalog_core/db/log.hpp"

#include <spdlog/spdlog.h>

#include "catalog_core/error.hpp"

namespace catalog_core::db::log {

namespace {

constexpr const char* kTarget = "catalog_core::db";

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char ch : utf8_lossy(text)) {
        auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20 || c == 0x7f) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xf]);
        } else {
            out.push_back(ch);
        }
    }
    out.push_back('"');
    return out;
}

std::string render(std::string_view message, std::initializer_list<Field> fields) {
    std::string line(message);
    for (const auto& f : fields) {
        line.push_back(' ');
        line.append(f.name);
        line.push_back('=');
        line += f.quoted ? quote(f.value) : f.value;
    }
    return line;
}

spdlog::level::level_enum spdlog_level(Level level) {
    switch (level) {
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    }
    return spdlog::level::warn;
}

} // namespace

Field::Field(std::string_view n, const std::filesystem::path& p) : name(n), value(display_path(p)), quoted(true) {}

void write(std::string_view target, Level level, std::string_view message, std::initializer_list<Field> fields) {
    // spdlog reports its own faults by exceptions.
    try {
        const auto as = spdlog_level(level);
        auto core = spdlog::default_logger();
        if (!core || !core->should_log(as)) return;
        core->clone(std::string(target))->log(as, "{}", render(message, fields));
    } catch (...) {
    }
}

void info(std::string_view message, std::initializer_list<Field> fields) { write(kTarget, Level::Info, message, fields); }

void warn(std::string_view message, std::initializer_list<Field> fields) { write(kTarget, Level::Warn, message, fields); }

} // namespace catalog_core::db::log
