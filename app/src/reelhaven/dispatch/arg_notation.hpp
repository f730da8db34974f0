#pragma once
// The argument notation of the command tables: a key and a value type (string, uuid, path, boolean,
// integer 0-255, count, integer, work kind, a record's name; optional X, array of X).
#include <cstdint>
#include <string_view>

namespace reelhaven::dispatch {

enum class Base : std::uint8_t {
    String,
    Uuid,
    Path,
    Boolean,
    Byte,     // integer 0-255
    Count,    // non-negative 32-bit integer
    Int32,    // a 32-bit signed integer (ratings, years)
    Integer,  // a 64-bit signed integer
    WorkKind, // "movie" or "series"; "tv" reads as "series"
    Record,   // the JSON form of the named record or enumeration
};

struct ArgType {
    Base base = Base::String;
    bool optional = false;
    bool array = false;
    std::string_view record = {};
};

struct ArgSpec {
    std::string_view key;
    ArgType type;
    // A password, key or token: its value never goes into a reply or a log line.
    bool secret = false;
};

namespace types {
inline constexpr ArgType string{Base::String};
inline constexpr ArgType uuid{Base::Uuid};
inline constexpr ArgType path{Base::Path};
inline constexpr ArgType boolean{Base::Boolean};
inline constexpr ArgType byte{Base::Byte};
inline constexpr ArgType count{Base::Count};
inline constexpr ArgType int32{Base::Int32};
inline constexpr ArgType integer{Base::Integer};
inline constexpr ArgType work_kind{Base::WorkKind};
constexpr ArgType rec(std::string_view name) { return ArgType{Base::Record, false, false, name}; }
constexpr ArgType opt(ArgType t) {
    t.optional = true;
    return t;
}
constexpr ArgType arr(ArgType t) {
    t.array = true;
    return t;
}
} // namespace types

} // namespace reelhaven::dispatch
