/*
 * Turns a request's payload into the Args a command body reads, as the command's spec declares
 * them. read_arguments parses the text if need be and walks the spec's arguments in order; each
 * goes either whole through a registered record reader or through read_value, which hands single
 * values and list elements to read_single. Values come out normalised, and the first defect ends
 * the reading with a text naming the command and the key. JSON values are moved along this path,
 * so a payload can be read only once.
 */
#include "reelhaven/dispatch/arguments.hpp"

#include <cctype>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "catalog_core/domain/json/reader.hpp"
#include "catalog_core/domain/json/text_reader.hpp"

namespace reelhaven::dispatch {

namespace {

// Args::json returns a reference, so its answer for an absent key must outlive the call.
const nlohmann::json kNull = nullptr;

// Folds case byte by byte. The casts matter: tolower is undefined for a negative char, which a
// byte above 127 may be.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// What the value is, as the mismatch texts name it; only its kind for a secret, whose value never
// goes into a reply or a log line.
std::string unexpected(const nlohmann::json& v, bool secret) {
    // dump() gives a string its JSON quotes and escapes, so a line break in the value stays on one
    // line of the message. Sequences and maps are named by kind alone, secret or not.
    switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return secret ? "boolean" : fmt::format("boolean `{}`", v.get<bool>());
    case nlohmann::json::value_t::string: return secret ? "string" : fmt::format("string {}", v.dump());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return secret ? "integer" : fmt::format("integer `{}`", v.dump());
    case nlohmann::json::value_t::number_float: return secret ? "floating point" : fmt::format("floating point `{}`", v.dump());
    case nlohmann::json::value_t::array: return "a sequence";
    case nlohmann::json::value_t::object: return "a map";
    default: return "a value";
    }
}

// A word that is not one of the accepted ones.
std::string unknown_variant(const std::string& word, std::string_view expected, bool secret) {
    if (secret) return fmt::format("unknown variant, expected {}", expected);
    return fmt::format("unknown variant `{}`, expected {}", word, expected);
}

std::string quoted_list(std::span<const std::string_view> values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Two values join as `a` or `b`; three as `a`, `b`, or `c`, with a comma before the last
        // "or".
        if (i > 0) out += (i + 1 == values.size()) ? (values.size() == 2 ? " or " : ", or ") : ", ";
        out += fmt::format("`{}`", values[i]);
    }
    return out;
}

// Describes one element even when the type is an array; read_value puts "a sequence of" in front.
// The record cases mirror what read_single accepts, so a change there needs one here.
std::string expected_text(const ArgType& t) {
    switch (t.base) {
    case Base::String: return "a string";
    case Base::Uuid: return "a UUID";
    case Base::Path: return "a path";
    case Base::Boolean: return "a boolean";
    case Base::Byte: return "an integer from 0 to 255";
    case Base::Count: return "a non-negative 32-bit integer";
    case Base::Int32: return "a 32-bit integer";
    case Base::Integer: return "a 64-bit integer";
    case Base::WorkKind: return "`movie` or `series`";
    case Base::Record: {
        auto values = enumeration_values(t.record);
        if (!values.empty()) return "one of " + quoted_list(values);
        if (t.record == "TitleDisplay") return "a string";
        return fmt::format("a `{}` object", t.record);
    }
    }
    return "a value";
}

// How one argument is read: its type, the record checks, and whether its value is a secret.
struct Reading {
    // A reference and a pointer borrowed for one read_value call. The checks may be null, which
    // read_single tests before each use.
    const ArgType& type;
    const RecordChecks* checks;
    bool secret;
};

// For a value of the wrong JSON kind, such as a string where a number belongs.
tl::unexpected<std::string> type_mismatch(const Reading& r, const nlohmann::json& v) {
    return tl::unexpected(fmt::format("invalid type: {}, expected {}", unexpected(v, r.secret), expected_text(r.type)));
}

// For a value of the right kind that breaks the range or form: 300 for a byte gives "invalid
// value: integer `300`, expected an integer from 0 to 255".
tl::unexpected<std::string> value_mismatch(const Reading& r, const nlohmann::json& v) {
    return tl::unexpected(fmt::format("invalid value: {}, expected {}", unexpected(v, r.secret), expected_text(r.type)));
}

// An integer within [lo, hi]; floats never match, as the page only sends whole numbers.
tl::expected<nlohmann::json, std::string> read_integer(const Reading& r, const nlohmann::json& v, std::int64_t lo,
                                                        std::int64_t hi) {
    // Unsigned is tested first because nlohmann's is_number_integer holds for unsigned numbers
    // too: 18446744073709551615 read as signed would turn into -1 and pass as a 64-bit integer.
    // The cast of hi and the missing test against lo rely on every caller passing a hi of at least
    // 0 and a lo of at most 0.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(hi)) return value_mismatch(r, v);
        return nlohmann::json(static_cast<std::int64_t>(u));
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i < lo || i > hi) return value_mismatch(r, v);
        return nlohmann::json(i);
    }
    return type_mismatch(r, v);
}

// The value is moved into the answer, never copied.
tl::expected<nlohmann::json, std::string> read_single(const Reading& r, nlohmann::json&& v) {
    // Each case tests the value before moving it out, since the mismatch texts still need to read
    // it.
    const ArgType& t = r.type;
    switch (t.base) {
    case Base::String:
        if (!v.is_string()) return type_mismatch(r, v);
        return std::move(v);
    case Base::Path: {
        if (!v.is_string()) return type_mismatch(r, v);
        // A NUL would silently cut the path short at the operating system.
        if (v.get_ref<const std::string&>().find('\0') != std::string::npos)
            return tl::unexpected(std::string("invalid value: a path may not hold a NUL character"));
        return std::move(v);
    }
    case Base::Uuid: {
        if (!v.is_string()) return type_mismatch(r, v);
        // The body gets the normalised spelling, not the one sent. A malformed UUID is still a
        // string, hence a value mismatch and not a type mismatch.
        auto norm = normalise_uuid(v.get_ref<const std::string&>());
        if (!norm) return value_mismatch(r, v);
        return nlohmann::json(*norm);
    }
    case Base::Boolean:
        if (!v.is_boolean()) return type_mismatch(r, v);
        return std::move(v);
    case Base::Byte: return read_integer(r, v, 0, 255);
    case Base::Count: return read_integer(r, v, 0, std::numeric_limits<std::uint32_t>::max());
    case Base::Int32:
        return read_integer(r, v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    case Base::Integer:
        return read_integer(r, v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    case Base::WorkKind: {
        if (!v.is_string()) return type_mismatch(r, v);
        const auto& s = v.get_ref<const std::string&>();
        // The match is exact, so "Movie" is refused.
        if (s == "movie" || s == "series") return std::move(v);
        if (s == "tv") return nlohmann::json("series");
        return tl::unexpected(unknown_variant(s, "`movie` or `series`", r.secret));
    }
    case Base::Record: {
        // A non-empty list marks the name as an enumeration: the value must equal one of its words
        // exactly, and no record check is consulted.
        auto values = enumeration_values(t.record);
        if (!values.empty()) {
            if (!v.is_string()) return type_mismatch(r, v);
            const auto& s = v.get_ref<const std::string&>();
            for (auto allowed : values)
                if (s == allowed) return std::move(v);
            return tl::unexpected(unknown_variant(s, expected_text(t), r.secret));
        }
        const RecordChecks* checks = r.checks;
        if (t.record == "TitleDisplay") {
            if (!v.is_string()) return type_mismatch(r, v);
        } else if (t.record != "DiaryCursor" && !v.is_object() && !(checks && checks->contains(t.record))) {
            // The cursor is whatever the previous page answered; a record whose owner registered a
            // check decides its own shapes (several also read from arrays); the rest are objects.
            return type_mismatch(r, v);
        }
        // The check runs last, on a value whose outer shape has passed, and answers the defect's
        // text or nothing. A name without a check is accepted on its shape alone.
        if (checks) {
            if (auto it = checks->find(t.record); it != checks->end() && it->second) {
                if (auto defect = it->second(v)) return tl::unexpected(*defect);
            }
        }
        return std::move(v);
    }
    }
    return type_mismatch(r, v);
}

// A relative path would be resolved against the program's working folder, wherever that is. The
// media and library commands answer one themselves, as they always have: a marked field,
// library.invalid_location, or false for a probe.
bool takes_only_absolute_paths(const CommandSpec& spec) {
    return spec.family != Family::Media && spec.family != Family::Library;
}

// The refusal of a relative path (alone or in a list of paths); none when every path is absolute.
std::optional<std::string> relative_path(const nlohmann::json& value) {
    // Only a leading slash makes a path absolute, so "~/films" and the empty string count as
    // relative. A null from an omitted optional is no string and passes.
    const auto relative = [](const nlohmann::json& v) {
        return v.is_string() && !v.get_ref<const std::string&>().starts_with('/');
    };
    const auto refusal = [](const nlohmann::json& v) {
        return fmt::format("invalid value: {}, expected an absolute path", unexpected(v, false));
    };
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            if (relative(value[i])) return fmt::format("element {}: {}", i, refusal(value[i]));
        return std::nullopt;
    }
    if (relative(value)) return refusal(value);
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> RawPayload::header(std::string_view name) const {
    // With a repeated header the first one wins.
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return std::string_view(v);
    return std::nullopt;
}

const nlohmann::json& Args::json(std::string_view key) const {
    // An absent key and one holding null look the same to the caller.
    for (const auto& [k, v] : values_)
        if (k == key) return v;
    return kNull;
}

// The pointer is mutable although the method is const, so a body can move the kept record out
// rather than copy it. Null when nothing was kept under the key or the holder is empty.
std::any* Args::kept(std::string_view key) const {
    for (auto& [k, v] : kept_)
        if (k == key) return v.has_value() ? &v : nullptr;
    return nullptr;
}

std::optional<std::string> Args::optional_text(std::string_view key) const {
    // A value that is neither null nor a string makes get throw, so the key must be declared with
    // a type that reads as text.
    const auto& v = json(key);
    if (v.is_null()) return std::nullopt;
    return v.get<std::string>();
}

std::optional<std::int64_t> Args::optional_integer(std::string_view key) const {
    // read_integer has already range-checked the number and stored it as signed 64-bit, so the
    // conversion loses nothing.
    const auto& v = json(key);
    if (v.is_null()) return std::nullopt;
    return v.get<std::int64_t>();
}

std::optional<std::string> normalise_uuid(std::string_view s) {
    // The lengths are 9 + 36 for the urn form and 36 + 2 for the braced one. The prefix leaves 36
    // characters, so a braced UUID after "urn:uuid:" is not accepted.
    if (s.size() == 45 && iequals(s.substr(0, 9), "urn:uuid:")) s.remove_prefix(9);
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    std::string digits;
    if (s.size() == 36) {
        for (std::size_t i = 0; i < 36; ++i) {
            const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
            // Refuses a hyphen missing from its place as well as one anywhere else.
            if (hyphen_place != (s[i] == '-')) return std::nullopt;
            if (!hyphen_place) digits += s[i];
        }
    } else if (s.size() == 32) {
        // The bare form; whether these are hex digits is tested below, for both forms at once.
        digits = s;
    } else {
        return std::nullopt;
    }
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 32; ++i) {
        const auto c = static_cast<unsigned char>(digits[i]);
        if (!std::isxdigit(c)) return std::nullopt;
        // Here i counts digits without hyphens, so the places differ from those above: the hyphen
        // before digit 12 follows 12 digits and one earlier hyphen, which puts it at position 13
        // of the text.
        if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
        out += static_cast<char>(std::tolower(c));
    }
    return out;
}

tl::expected<nlohmann::json, std::string> parse_payload(std::string_view text) {
    const std::string malformed = "invalid args: the request body is not valid JSON";
    if (text.find('\0') != std::string_view::npos) return tl::unexpected(malformed);
    auto parsed = catalog_core::json::parse_bounded(text);
    if (!parsed && catalog_core::json::is_too_deep(parsed.error()))
        return tl::unexpected(fmt::format("invalid args: the request body nests deeper than {} levels",
                                          catalog_core::json::kMaxDepth));
    if (!parsed) return tl::unexpected(malformed);
    return std::move(*parsed);
}

tl::expected<nlohmann::json, std::string> read_value(const ArgType& type, nlohmann::json value,
                                                      const RecordChecks* checks, bool secret) {
    const Reading r{type, checks, secret};
    // Optional excuses a null in place of the whole value. A null inside a list still goes to
    // read_single as an element.
    if (value.is_null() && type.optional) return nlohmann::json(nullptr);
    if (!type.array) return read_single(r, std::move(value));
    if (!value.is_array())
        return tl::unexpected(fmt::format("invalid type: {}, expected a sequence of {}", unexpected(value, secret),
                                          expected_text(type)));
    // Each slot is emptied by the move and refilled with the element as read. The first bad one
    // ends the list, counted from zero: [1, 300] as bytes fails with "element 1: ...".
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto element = read_single(r, std::move(value[i]));
        if (!element) return tl::unexpected(fmt::format("element {}: {}", i, element.error()));
        value[i] = std::move(*element);
    }
    return value;
}

// For example: "invalid args `id` for command `delete_work`: command delete_work missing required
// key id".
std::string missing_key_text(std::string_view command, std::string_view key) {
    return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key, command,
                       command, key);
}

std::string mismatch_text(std::string_view command, std::string_view key, std::string_view description) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, description);
}

std::string raw_payload_text(std::string_view command, std::string_view key) {
    return fmt::format("invalid args `{}` for command `{}`: the call carried raw bytes, not JSON arguments", key,
                       command);
}

tl::expected<Args, std::string> read_arguments(const CommandSpec& spec, RequestPayload& payload,
                                               const RecordChecks* checks, const RecordReads* reads) {
    // The parsed tree replaces the text inside the caller's payload. That destroys what `text`
    // points to, so `json` must be fetched after this block.
    if (auto* text = std::get_if<JsonText>(&payload)) {
        auto parsed = parse_payload(text->text);
        if (!parsed) return tl::unexpected(std::move(parsed).error());
        payload = std::move(*parsed);
    }
    Args args;
    auto* json = std::get_if<nlohmann::json>(&payload);
    for (const auto& arg : spec.args()) {
        // Tested per argument, so a command that declares none accepts raw bytes.
        if (!json) return tl::unexpected(raw_payload_text(spec.name, arg.key));
        nlohmann::json* member = nullptr;
        // A body that is an array, a number or null counts as one without members: required
        // arguments are reported missing and optional ones become null. Members the spec does not
        // name are ignored.
        if (json->is_object()) {
            auto it = json->find(arg.key);
            if (it != json->end()) member = &*it;
        }
        if (!member) {
            if (!arg.type.optional) return tl::unexpected(missing_key_text(spec.name, arg.key));
            // Stored as null, just as read_value answers for an optional sent as null.
            args.add(arg.key, nullptr);
            continue;
        }
        // An object for a record read whole: what read_single accepts for it, read once.
        if (reads && arg.type.base == Base::Record && !arg.type.array && member->is_object() &&
            arg.type.record != "TitleDisplay" && enumeration_values(arg.type.record).empty()) {
            // The reader stands in for the record check, which is not run on this path. A name
            // without a usable reader falls through to read_value.
            if (auto it = reads->find(arg.type.record); it != reads->end() && it->second) {
                auto record = it->second(*member);
                if (!record) return tl::unexpected(mismatch_text(spec.name, arg.key, record.error()));
                args.keep(arg.key, std::move(*record));
                // The tree may be moved only now that the reader is done with it. Both forms lie
                // under the same key, one for kept() and one for json().
                args.add(arg.key, std::move(*member));
                continue;
            }
        }
        auto value = read_value(arg.type, std::move(*member), checks, arg.secret);
        if (!value) return tl::unexpected(mismatch_text(spec.name, arg.key, value.error()));
        // Runs on the value as read, so it sees only null, a string or a list of strings.
        if (arg.type.base == Base::Path && takes_only_absolute_paths(spec))
            if (auto refused = relative_path(*value)) return tl::unexpected(mismatch_text(spec.name, arg.key, *refused));
        args.add(arg.key, std::move(*value));
    }
    return args;
}

tl::expected<Args, std::string> read_arguments(const CommandSpec& spec, RequestPayload&& payload,
                                               const RecordChecks* checks, const RecordReads* reads) {
    // A named rvalue reference is an lvalue, so this calls the overload above and not itself.
    return read_arguments(spec, payload, checks, reads);
}

} // namespace reelhaven::dispatch
