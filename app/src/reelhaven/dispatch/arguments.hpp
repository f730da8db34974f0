#pragma once
// Reading a command's arguments from its payload: each key in the table's order, checked against
// its type; the first failure ends the request with an "invalid args" text naming key and command.
#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "reelhaven/dispatch/command_table.hpp"

namespace reelhaven::dispatch {

// The raw body of "import_artwork_bytes" with the request's header fields.
struct RawPayload {
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> headers;
    // Case-insensitive lookup of the first header of that name.
    std::optional<std::string_view> header(std::string_view name) const;
};

// The JSON text of a call, left unparsed for a command that reads its arguments straight from the
// text (Dispatcher::register_text_arguments); anything else parses it first.
struct JsonText {
    std::string text;
};

using RequestPayload = std::variant<nlohmann::json, RawPayload, JsonText>;

// Extra checks of a record's JSON form, registered by the subsystem that owns the record; the text
// describes the mismatch. Records without a check only need to be objects.
using RecordCheck = std::function<std::optional<std::string>(const nlohmann::json&)>;
using RecordChecks = std::map<std::string, RecordCheck, std::less<>>;

// A record's reader whose result is kept with the arguments: the body takes the record made while
// checking instead of reading its JSON form a second time. The text describes the mismatch, as a
// check's does.
using RecordRead = std::function<tl::expected<std::any, std::string>(const nlohmann::json&)>;
using RecordReads = std::map<std::string, RecordRead, std::less<>>;

// The arguments after reading: every value checked and normalised (uuids in lower-case hyphenated
// form, "tv" read as "series"); an optional argument that was null or left out is null.
class Args {
public:
    const nlohmann::json& json(std::string_view key) const;
    bool present(std::string_view key) const { return !json(key).is_null(); }
    const std::string& text(std::string_view key) const { return json(key).get_ref<const std::string&>(); }
    bool flag(std::string_view key) const { return json(key).get<bool>(); }
    std::int64_t integer(std::string_view key) const { return json(key).get<std::int64_t>(); }
    std::optional<std::string> optional_text(std::string_view key) const;
    std::optional<std::int64_t> optional_integer(std::string_view key) const;

    void add(std::string_view key, nlohmann::json value) { values_.emplace_back(key, std::move(value)); }
    std::size_t size() const { return values_.size(); }

    // The record its reader made of the argument `key`, for the body to move out (and then reset);
    // null when there is none, or none any more.
    std::any* kept(std::string_view key) const;
    void keep(std::string_view key, std::any record) { kept_.emplace_back(key, std::move(record)); }

private:
    std::vector<std::pair<std::string_view, nlohmann::json>> values_;
    mutable std::vector<std::pair<std::string_view, std::any>> kept_;
};

// The JSON text of a call's arguments, read by its whole length: a NUL byte is malformed (the parser
// would take it for the end of the text), and nesting deeper than catalog_core::json::kMaxDepth is
// refused as soon as it is reached, before anything of it is built. The error is the reply's text.
tl::expected<nlohmann::json, std::string> parse_payload(std::string_view text);

// Moves each JSON member it reads out of the payload: what the page sent is never copied, so no
// part of it is walked recursively on the way. A raw payload is left as it is.
// A record argument (not a list) whose record has a reader in `reads` is read by it, in place of
// its check, and the result kept in the arguments.
tl::expected<Args, std::string> read_arguments(const CommandSpec& spec, RequestPayload& payload,
                                               const RecordChecks* checks = nullptr,
                                               const RecordReads* reads = nullptr);
tl::expected<Args, std::string> read_arguments(const CommandSpec& spec, RequestPayload&& payload,
                                               const RecordChecks* checks = nullptr,
                                               const RecordReads* reads = nullptr);

// One value against one type; the error is the reader's description of the mismatch, which leaves
// the value out for a secret.
tl::expected<nlohmann::json, std::string> read_value(const ArgType& type, nlohmann::json value,
                                                      const RecordChecks* checks = nullptr, bool secret = false);

// Lower-case hyphenated form of a UUID written hyphenated, as 32 digits, braced or as a URN.
std::optional<std::string> normalise_uuid(std::string_view text);

std::string missing_key_text(std::string_view command, std::string_view key);
std::string mismatch_text(std::string_view command, std::string_view key, std::string_view description);
std::string raw_payload_text(std::string_view command, std::string_view key);

} // namespace reelhaven::dispatch
