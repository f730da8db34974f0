/*
 * Conversions between database rows or imported works and the records of an export. Source ids are
 * read in bulk into a map by owner, from which fill_ids takes each record's share and splits off
 * the TMDB number. For snapshots, keeps_whole tries out the form write_movie produces, to tell
 * whether a work survives it.
 */
#include "catalog_core/export/records.hpp"

#include "catalog_core/db/transfer_repo.hpp"
#include "catalog_core/domain/external_ids.hpp"

#include <charconv>
#include <system_error>

namespace catalog_core::exports {

namespace {

// Rows are appended as they come, so each owner's pairs keep the row order.
SourceIdMap grouped(std::vector<db::transfer_repo::SourceIdRow> rows) {
    SourceIdMap out;
    for (auto& row : rows) out[row.owner].emplace_back(std::move(row.source), std::move(row.value));
    return out;
}

// A decimal with an optional sign, within 64 bits, as the number; null otherwise.
nlohmann::json tmdb_number(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    std::string_view s = *text;
    // from_chars takes a minus but no plus, so a leading plus is dropped first. "+603" gives 603,
    // while "+-5" keeps its plus and gives null, as does "603a".
    if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return nullptr;
    return v;
}

} // namespace

nlohmann::json TmdbSnapshot::write_movie(const ImportedWork& work) {
    nlohmann::json out = work.to_value();
    // The values written below are read from work, not from out, so erasing these keys first loses
    // nothing.
    for (const char* gone : {"source", "kind", "id", "ids", "poster", "backdrop"}) out.erase(gone);
    out["media"] = work.kind == ImportKind::Series ? "tv" : "movie";
    out["tmdbId"] = tmdb_number(work.id);
    for (const char* provider : {"imdb", "tvdb", "wikidata"}) {
        auto value = work.id_for_provider(provider);
        out[std::string(provider) + "Id"] = value ? nlohmann::json(std::move(*value)) : nlohmann::json(nullptr);
    }
    out["posterPath"] = work.poster ? nlohmann::json(*work.poster) : nlohmann::json(nullptr);
    out["backdropPath"] = work.backdrop ? nlohmann::json(*work.backdrop) : nlohmann::json(nullptr);
    // Entries are matched by position, so the JSON list must have the order of the vector it was
    // written from.
    auto renumber = [](nlohmann::json& list, const auto& entries) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto& entry = list[i];
            entry.erase("sourceId");
            entry["tmdbId"] = tmdb_number(entries[i].source_id);
        }
    };
    renumber(out["genres"], work.genres);
    renumber(out["credits"], work.credits);
    return out;
}

bool TmdbSnapshot::keeps_whole(const ImportedWork& work) {
    if (work.source != "tmdb") return false;
    // Tested by a real round trip: anything the older form drops or alters, such as an id that
    // became null, makes the comparison fail.
    auto back = ImportedWork::from_stored_content(write_movie(work));
    return back && *back == work;
}

GenreAlias GenreAlias::from_row(db::reference_repo::GenreAlias row) {
    GenreAlias alias{std::move(row.name), std::nullopt, std::nullopt, std::nullopt};
    if (!row.source) return alias;
    auto split = external_ids::split_tmdb_id({{std::move(row.source->source), std::move(row.source->value)}});
    // Only one side is filled: either the number, or source and value for a pair that did not
    // become one.
    if (split.tmdb_id) {
        alias.tmdb_id = split.tmdb_id;
    } else if (!split.others.empty()) {
        auto& [source, value] = *split.others.begin();
        alias.source = source;
        alias.value = std::move(value);
    }
    return alias;
}

Result<SourceIdMap> genre_source_ids(db::Database& db) {
    return grouped(TRY(db::transfer_repo::genre_source_ids(db)));
}

Result<SourceIdMap> person_source_ids(db::Database& db) {
    return grouped(TRY(db::transfer_repo::person_source_ids(db)));
}

void fill_ids(SourceIdMap& map, const Uuid& owner, std::optional<std::int32_t>& tmdb_id,
              std::map<std::string, std::string>& source_ids) {
    SourcePairs pairs;
    if (auto it = map.find(owner); it != map.end()) {
        pairs = std::move(it->second);
        // The entry is used up, so a second call for the same owner finds no ids.
        map.erase(it);
    }
    auto split = external_ids::split_tmdb_id(std::move(pairs));
    tmdb_id = split.tmdb_id;
    source_ids = std::move(split.others);
}

} // namespace catalog_core::exports
