#pragma once
// PendingImport: what a merge with a metadata source leaves to be remembered when the work is saved:
// the source's record (kept as the work's snapshot), the genres it proposes and the people it names.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core {

// The record of a work as a source delivered it: the source's name, and every other member of the
// record kept whole as it came (the merge with metadata sources gives it its fields). Read from the
// current form, or from the TMDB form that exports write for "tmdb" snapshots.
struct ImportedWork {
    std::string source; // "tmdb" or an extension's identifier
    nlohmann::json members = nlohmann::json::object(); // without `source`
    bool operator==(const ImportedWork&) const = default;

    // The record from a stored snapshot's text.
    static json::ReadResult<ImportedWork> from_stored_json(std::string_view text);
    // The record from an object in either form; a record without `source` must carry `media`.
    static json::ReadResult<ImportedWork> from_value(nlohmann::json value);
    // The current form as a value: `source` and the other members.
    nlohmann::json to_value() const;
    // The TMDB form: `source`, `kind`, `id`, `ids`, `poster` and `backdrop` replaced by `media`,
    // `tmdbId`, `imdbId`, `tvdbId`, `wikidataId`, `posterPath` and `backdropPath`, and `sourceId`
    // by a numeric `tmdbId` in each genre and credit.
    nlohmann::json to_tmdb_value() const;
};

namespace imported_work_detail {

// A signed 64-bit decimal ("+" or "-" allowed in front), or none.
inline std::optional<std::int64_t> parse_i64(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (s.front() == '-' && s.size() == 1) return std::nullopt;
    return v;
}

inline nlohmann::json tmdb_number(const nlohmann::json* text) {
    if (text && text->is_string())
        if (auto n = parse_i64(text->get_ref<const std::string&>())) return *n;
    return nullptr;
}

inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A number or a text as text; anything else as none.
inline std::optional<std::string> id_text(const nlohmann::json* v) {
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number_integer()) return v->dump();
    return std::nullopt;
}

} // namespace imported_work_detail

inline json::ReadResult<ImportedWork> ImportedWork::from_value(nlohmann::json value) {
    namespace d = imported_work_detail;
    if (!value.is_object()) {
        json::DomSource src(value, json::ReadMode::Stored);
        return json::read_fail(src.error(json::msg::invalid_type(src.peek_value(), "struct ImportedWork")));
    }
    ImportedWork out;
    if (const auto* source = d::member(value, "source")) {
        if (!source->is_string()) {
            json::DomSource src(*source, json::ReadMode::Stored);
            return json::read_fail(src.error(json::msg::invalid_type(src.peek_value(), "a string")));
        }
        out.source = source->get<std::string>();
        value.erase("source");
        out.members = std::move(value);
        return out;
    }
    if (!d::member(value, "media")) return json::read_fail({json::msg::missing_field("source")});
    // The TMDB form back to the current one.
    out.source = "tmdb";
    const auto* media = d::member(value, "media");
    value["kind"] = media->is_string() && media->get_ref<const std::string&>() == "tv" ? "series" : "movie";
    value.erase("media");
    if (auto id = d::id_text(d::member(value, "tmdbId"))) value["id"] = *id;
    value.erase("tmdbId");
    nlohmann::json ids = nlohmann::json::array();
    for (const char* provider : {"imdb", "tvdb", "wikidata"}) {
        const std::string key = std::string(provider) + "Id";
        if (const auto* v = d::member(value, key); v && v->is_string())
            ids.push_back({{"provider", provider}, {"value", *v}});
        value.erase(key);
    }
    value["ids"] = std::move(ids);
    for (const auto& [from, to] : {std::pair{"posterPath", "poster"}, std::pair{"backdropPath", "backdrop"}}) {
        if (const auto* v = d::member(value, from)) value[to] = *v;
        value.erase(from);
    }
    for (const char* list : {"genres", "credits"}) {
        auto it = value.find(list);
        if (it == value.end() || !it->is_array()) continue;
        for (auto& entry : *it) {
            if (!entry.is_object()) continue;
            if (auto id = d::id_text(d::member(entry, "tmdbId"))) entry["sourceId"] = *id;
            entry.erase("tmdbId");
        }
    }
    out.members = std::move(value);
    return out;
}

inline nlohmann::json ImportedWork::to_value() const {
    nlohmann::json out = members.is_object() ? members : nlohmann::json::object();
    out["source"] = source;
    return out;
}

inline nlohmann::json ImportedWork::to_tmdb_value() const {
    namespace d = imported_work_detail;
    nlohmann::json out = members.is_object() ? members : nlohmann::json::object();
    const auto* kind = d::member(members, "kind");
    out["media"] = kind && kind->is_string() && kind->get_ref<const std::string&>() == "series" ? "tv" : "movie";
    out["tmdbId"] = d::tmdb_number(d::member(members, "id"));
    for (const char* provider : {"imdb", "tvdb", "wikidata"}) {
        nlohmann::json value = nullptr;
        if (const auto* ids = d::member(members, "ids"); ids && ids->is_array()) {
            for (const auto& entry : *ids) {
                const auto* p = d::member(entry, "provider");
                if (p && p->is_string() && p->get_ref<const std::string&>() == provider) {
                    if (const auto* v = d::member(entry, "value")) value = *v;
                    break;
                }
            }
        }
        out[std::string(provider) + "Id"] = std::move(value);
    }
    for (const auto& [from, to] : {std::pair{"poster", "posterPath"}, std::pair{"backdrop", "backdropPath"}}) {
        const auto* v = d::member(members, from);
        out[to] = v && v->is_string() ? *v : nlohmann::json(nullptr);
    }
    for (const char* gone : {"source", "kind", "id", "ids", "poster", "backdrop"}) out.erase(gone);
    for (const char* list : {"genres", "credits"}) {
        auto it = out.find(list);
        if (it == out.end() || !it->is_array()) continue;
        for (auto& entry : *it) {
            if (!entry.is_object()) continue;
            entry["tmdbId"] = d::tmdb_number(d::member(entry, "sourceId"));
            entry.erase("sourceId");
        }
    }
    return out;
}

} // namespace catalog_core

namespace catalog_core::json {

// The current form written `source` first; read from either form.
template <>
struct Codec<ImportedWork> {
    template <class Src>
    static ReadResult<void> read(Src& src, ImportedWork& out) {
        nlohmann::json value;
        TRY(WholeValueCodec::read(src, value));
        auto work = ImportedWork::from_value(std::move(value));
        if (!work) return read_fail(src.error(std::move(work).error().message));
        out = std::move(*work);
        return {};
    }
    template <class W>
    static void write(W& w, const ImportedWork& work) {
        w.begin_object();
        w.key("source");
        w.string(work.source);
        if (work.members.is_object())
            for (const auto& [key, value] : work.members.items()) {
                if (key == "source") continue;
                w.key(key);
                w.value(value);
            }
        w.end_object();
    }
};

} // namespace catalog_core::json

namespace catalog_core {

inline json::ReadResult<ImportedWork> ImportedWork::from_stored_json(std::string_view text) {
    return json::read_text<ImportedWork>(text);
}


// A genre the source names; is_new asks for it to be created unless a live genre of that name exists.
struct GenreLink {
    GenreId id;
    std::optional<std::string> source_id;
    std::string name;
    bool is_new = false;
    bool operator==(const GenreLink&) const = default;
};
constexpr auto describe(For<GenreLink>) {
    using json::field;
    return json::record<GenreLink>("GenreLink", field<&GenreLink::id>("id"),
                                   field<&GenreLink::source_id>("sourceId").defaulted(),
                                   field<&GenreLink::name>("name"), field<&GenreLink::is_new>("isNew").defaulted());
}

struct PersonLink {
    PersonId id;
    std::string source_id;
    bool operator==(const PersonLink&) const = default;
};
constexpr auto describe(For<PersonLink>) {
    using json::field;
    return json::record<PersonLink>("PersonLink", field<&PersonLink::id>("id"),
                                    field<&PersonLink::source_id>("sourceId"));
}

struct PendingImport {
    ImportedWork work;
    std::vector<GenreLink> genres;
    std::vector<PersonLink> people;
    bool operator==(const PendingImport&) const = default;
};
constexpr auto describe(For<PendingImport>) {
    using json::field;
    return json::record<PendingImport>("PendingImport", field<&PendingImport::work>("work"),
                                       field<&PendingImport::genres>("genres").defaulted(),
                                       field<&PendingImport::people>("people").defaulted());
}

} // namespace catalog_core
