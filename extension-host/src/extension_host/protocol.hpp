/*
 * Defines the records exchanged as JSON and the functions that turn them into bytes and back. Each
 * record is a plain struct with a describe overload that ties its members to their JSON names;
 * protocol::append, write and read work on any such record through catalog_core::json. DbValue and
 * TitleLanguage have no describe but a Codec specialization, because their JSON is a bare value
 * and an array, not an object. Those specializations stand before the records that hold these
 * types, since a specialization must be declared before its first use.
 */
#pragma once
// The JSON texts between the host and a plug-in: the requests the host writes, the answers and
// host-function payloads it reads (strictly), and the SQL values of the storage functions.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "catalog_core/domain/json/record.hpp"
#include "extension_host/runtime.hpp"

namespace extension_host {

using catalog_core::For;

enum class ImportKind : std::uint8_t { Movie, Series };
// The unnamed For parameter is only a tag that selects the overload by type. The two texts are
// what plug-ins see, so changing one changes the protocol, while renaming an enumerator does not.
constexpr auto describe(For<ImportKind>) {
    using E = ImportKind;
    return catalog_core::enum_table<E>("ImportKind", {{E::Movie, "movie"}, {E::Series, "series"}});
}

// Shared by requests and answers: FindRequest and LinksRequest send lists of it, and LinksResponse
// brings one back, so a change here alters both directions.
struct Link {
    std::string provider;
    std::string value;
    bool operator==(const Link&) const = default;
};
constexpr auto describe(For<Link>) {
    using catalog_core::json::field;
    return catalog_core::json::record<Link>("Link", field<&Link::provider>("provider"), field<&Link::value>("value"));
}

// One SQL value: null, a 64-bit integer, a real or a text.
struct DbValue {
    // monostate comes first, so a default-constructed value is SQL null.
    std::variant<std::monostate, std::int64_t, double, std::string> value;
    bool operator==(const DbValue&) const = default;
};

// A wanted title language, written as [language, region] ("fr-CA" travels as ["fr", "CA"]).
struct TitleLanguage {
    std::string language;
    // Always written, even when empty: the array has two strings in every case.
    std::string region;
    bool operator==(const TitleLanguage&) const = default;
};

}  // namespace extension_host

namespace catalog_core::json {

// No tag says which alternative is meant; the kind of the JSON value alone decides. Booleans,
// arrays and objects match none and are refused.
template <>
struct Codec<extension_host::DbValue> {
    template <class Src>
    static ReadResult<void> read(Src& src, extension_host::DbValue& out) {
        auto p = TRY(src.peek());
        switch (p.kind) {
        case Kind::Null: out.value = std::monostate{}; return {};
        case Kind::Signed: out.value = p.i; return {};
        case Kind::Unsigned:
            // Integers above the signed range become reals: 9223372036854775807 stays an integer,
            // while 9223372036854775808 is stored as the double 2^63. Larger ones may lose their
            // low digits.
            if (p.u <= static_cast<std::uint64_t>(INT64_MAX)) out.value = static_cast<std::int64_t>(p.u);
            else out.value = static_cast<double>(p.u);
            return {};
        case Kind::Float: out.value = p.f; return {};
        // Copies the text, so the value does not depend on the parser's buffer.
        case Kind::String: out.value = std::string(p.text); return {};
        default: return read_fail(src.error("data did not match any variant of untagged enum DbValue"));
        }
    }
    template <class W>
    static void write(W& w, const extension_host::DbValue& v) {
        // Tries each alternative that holds data; what remains is monostate, written as null.
        if (auto* i = std::get_if<std::int64_t>(&v.value)) w.integer(*i);
        else if (auto* f = std::get_if<double>(&v.value)) w.number(*f);
        else if (auto* s = std::get_if<std::string>(&v.value)) w.string(*s);
        else w.null();
    }
};

template <>
struct Codec<extension_host::TitleLanguage> {
    template <class Src>
    static ReadResult<void> read(Src& src, extension_host::TitleLanguage& out) {
        // Read into a temporary list first, so `out` is not touched unless there are exactly two
        // strings. ["fr"] is refused with a length of 1, and so is a list of three.
        std::vector<std::string> pair;
        TRY(Codec<std::vector<std::string>>::read(src, pair));
        if (pair.size() != 2) return read_fail(src.error(msg::invalid_length(pair.size(), "an array of 2 strings")));
        out = {std::move(pair[0]), std::move(pair[1])};
        return {};
    }
    template <class W>
    static void write(W& w, const extension_host::TitleLanguage& v) {
        w.begin_array();
        w.string(v.language);
        w.string(v.region);
        w.end_array();
    }
};

}  // namespace catalog_core::json

namespace extension_host {

// ---- written by the host ----

struct SearchRequest {
    std::string query;
    std::optional<std::int32_t> year;
    // The default only gives the member a defined value; a request for a series has to set it.
    ImportKind kind = ImportKind::Movie;
    std::string language;
    std::string ui_language;
};
constexpr auto describe(For<SearchRequest>) {
    using catalog_core::json::field;
    using R = SearchRequest;
    // The JSON names are spelled out here and can differ from the members, as "uiLanguage" does
    // for ui_language, so members may be renamed freely but these strings may not.
    return catalog_core::json::record<R>("SearchRequest", field<&R::query>("query"), field<&R::year>("year"),
                                         field<&R::kind>("kind"), field<&R::language>("language"),
                                         field<&R::ui_language>("uiLanguage"));
}

struct DetailsRequest {
    std::string id;
    ImportKind kind = ImportKind::Movie;
    std::string language;
    // Each entry travels as a two-string array through the Codec above, so fr-CA and fr with no
    // region become [["fr","CA"],["fr",""]].
    std::vector<TitleLanguage> title_languages;
    // Unsigned, so a negative limit cannot be expressed; an empty optional is distinct from a
    // limit of 0.
    std::optional<std::uint32_t> cast_limit;
    std::string ui_language;
};
constexpr auto describe(For<DetailsRequest>) {
    using catalog_core::json::field;
    using R = DetailsRequest;
    return catalog_core::json::record<R>("DetailsRequest", field<&R::id>("id"), field<&R::kind>("kind"),
                                         field<&R::language>("language"), field<&R::title_languages>("titleLanguages"),
                                         field<&R::cast_limit>("castLimit"), field<&R::ui_language>("uiLanguage"));
}

struct FindRequest {
    ImportKind kind = ImportKind::Movie;
    // Each one is written as an object with "provider" and "value".
    std::vector<Link> ids;
    std::string ui_language;
};
constexpr auto describe(For<FindRequest>) {
    using catalog_core::json::field;
    using R = FindRequest;
    return catalog_core::json::record<R>("FindRequest", field<&R::kind>("kind"), field<&R::ids>("ids"),
                                         field<&R::ui_language>("uiLanguage"));
}

struct LinksRequest {
    ImportKind kind = ImportKind::Movie;
    std::vector<Link> ids;
};
constexpr auto describe(For<LinksRequest>) {
    using catalog_core::json::field;
    using R = LinksRequest;
    return catalog_core::json::record<R>("LinksRequest", field<&R::kind>("kind"), field<&R::ids>("ids"));
}

struct ImageRequest {
    std::string reference;
};
constexpr auto describe(For<ImageRequest>) {
    using catalog_core::json::field;
    return catalog_core::json::record<ImageRequest>("ImageRequest", field<&ImageRequest::reference>("reference"));
}

struct CheckRequest {
    // The order comes from std::map itself, so equal settings are listed in the same order
    // whatever order they were added in.
    std::map<std::string, std::string> settings;  // written in ascending byte order
    std::string ui_language;
};
constexpr auto describe(For<CheckRequest>) {
    using catalog_core::json::field;
    using R = CheckRequest;
    return catalog_core::json::record<R>("CheckRequest", field<&R::settings>("settings"),
                                         field<&R::ui_language>("uiLanguage"));
}

// The input of the "prepare" export: preparation::run writes it with protocol::write and passes
// the bytes to the call.
struct PrepareRequest {
    std::vector<std::string> languages;
    std::int64_t now = 0;
    std::string ui_language;
};
constexpr auto describe(For<PrepareRequest>) {
    using catalog_core::json::field;
    using R = PrepareRequest;
    return catalog_core::json::record<R>("PrepareRequest", field<&R::languages>("languages"), field<&R::now>("now"),
                                         field<&R::ui_language>("uiLanguage"));
}

struct DbAnswer {
    std::uint64_t changed = 0;
    // The outer list holds rows and the inner one a row's values by position; column names are not
    // sent.
    std::vector<std::vector<DbValue>> rows;
    // Separate from the rows, so a failed statement can be told from one that returned none.
    std::optional<std::string> error;
    bool operator==(const DbAnswer&) const = default;
};
constexpr auto describe(For<DbAnswer>) {
    using catalog_core::json::field;
    using R = DbAnswer;
    return catalog_core::json::record<R>("DbAnswer", field<&R::changed>("changed"), field<&R::rows>("rows"),
                                         field<&R::error>("error"));
}

// ---- read by the host ----

struct SearchHit {
    std::string id;
    std::string title;
    std::string original_title;
    // This and the two members after it are marked optional() in describe, unlike the id and the
    // two titles.
    std::optional<std::int32_t> year;
    std::optional<std::string> overview;
    std::optional<std::string> poster;
    bool operator==(const SearchHit&) const = default;
};
constexpr auto describe(For<SearchHit>) {
    using catalog_core::json::field;
    using R = SearchHit;
    return catalog_core::json::record<R>("SearchHit", field<&R::id>("id"), field<&R::title>("title"),
                                         field<&R::original_title>("originalTitle"), field<&R::year>("year").optional(),
                                         field<&R::overview>("overview").optional(),
                                         field<&R::poster>("poster").optional());
}

struct FindResponse {
    // Being a std::optional, it keeps a missing id apart from an empty string.
    std::optional<std::string> id;
};
constexpr auto describe(For<FindResponse>) {
    using catalog_core::json::field;
    return catalog_core::json::record<FindResponse>("FindResponse", field<&FindResponse::id>("id").optional());
}

struct LinksResponse {
    std::vector<Link> ids;
};
constexpr auto describe(For<LinksResponse>) {
    using catalog_core::json::field;
    return catalog_core::json::record<LinksResponse>("LinksResponse", field<&LinksResponse::ids>("ids"));
}

// What preparation::run expects back from "prepare". If the answer does not read as this record,
// the new database is not swapped in.
struct Status {
    bool ready = false;
    std::optional<std::uint64_t> items;
    std::optional<std::int64_t> prepared_at;
    bool operator==(const Status&) const = default;
};
constexpr auto describe(For<Status>) {
    using catalog_core::json::field;
    using R = Status;
    return catalog_core::json::record<R>("Status", field<&R::ready>("ready"), field<&R::items>("items").optional(),
                                         field<&R::prepared_at>("preparedAt").optional());
}

struct Progress {
    // Both counts start at 0, so code that works out a fraction from them has to allow for a total
    // of 0.
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    // Marked optional() but held as a plain string, so an absent step cannot be told from an empty
    // one.
    std::string step;
    bool operator==(const Progress&) const = default;
};
constexpr auto describe(For<Progress>) {
    using catalog_core::json::field;
    using R = Progress;
    return catalog_core::json::record<R>("Progress", field<&R::done>("done"), field<&R::total>("total"),
                                         field<&R::step>("step").optional());
}

struct DbQuery {
    std::string sql;
    // One flat list of values for the statement. It is marked optional(), and the vector has no
    // state that tells a missing list from an empty one.
    std::vector<DbValue> params;
};
constexpr auto describe(For<DbQuery>) {
    using catalog_core::json::field;
    return catalog_core::json::record<DbQuery>("DbQuery", field<&DbQuery::sql>("sql"),
                                               field<&DbQuery::params>("params").optional());
}

struct DbExecute {
    std::string sql;
    // Nested one level deeper than DbQuery::params: each inner list is a row of values of its own.
    std::vector<std::vector<DbValue>> rows;
};
constexpr auto describe(For<DbExecute>) {
    using catalog_core::json::field;
    return catalog_core::json::record<DbExecute>("DbExecute", field<&DbExecute::sql>("sql"),
                                                 field<&DbExecute::rows>("rows").optional());
}

namespace protocol {

// Ends in a colon and a space because the reason is appended straight after it, as
// preparation::run does.
inline constexpr std::string_view kUnexpectedAnswer = "unexpected answer from the extension: ";
// The same words as the error in DbValue's Codec, which spells them out itself; a change to one
// has to be made in the other to keep them equal.
inline constexpr std::string_view kNotADbValue = "data did not match any variant of untagged enum DbValue";

// Appends the record's compact JSON text.
template <class T>
void append(Bytes& out, const T& record) {
    const std::string text = catalog_core::json::to_compact(record);
    // Adds after whatever `out` already holds and puts no separator or terminator in between.
    out.insert(out.end(), text.begin(), text.end());
}

template <class T>
Bytes write(const T& record) {
    Bytes out;
    // Room for a short record without growing again; longer texts still fit, as the vector grows.
    out.reserve(128);
    append(out, record);
    return out;
}

// The record read strictly from the text, or the description of the first fault.
template <class T>
tl::expected<T, std::string> read(std::string_view text) {
    auto r = catalog_core::json::read_text<T>(text, catalog_core::json::ReadMode::Strict);
    // Only the message is kept, so callers get plain text to show or prefix and no position or
    // code as separate values.
    if (!r) return tl::unexpected(std::move(r).error().message);
    return std::move(*r);
}

// Views the bytes as text without copying them. The cast is allowed because char may alias any
// object, and the explicit T with a string_view selects the overload above.
template <class T>
tl::expected<T, std::string> read(const Bytes& bytes) {
    return read<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace protocol

}  // namespace extension_host
