#include "catalog_core/export/records.hpp"

#include "catalog_core/db/transfer_repo.hpp"
#include "catalog_core/domain/external_ids.hpp"

namespace catalog_core::exports {

namespace {

SourceIdMap grouped(std::vector<db::transfer_repo::SourceIdRow> rows) {
    SourceIdMap out;
    for (auto& row : rows) out[row.owner].emplace_back(std::move(row.source), std::move(row.value));
    return out;
}

} // namespace

GenreAlias GenreAlias::from_row(db::reference_repo::GenreAlias row) {
    GenreAlias alias{std::move(row.name), std::nullopt, std::nullopt, std::nullopt};
    if (!row.source) return alias;
    auto split = external_ids::split_tmdb_id({{std::move(row.source->source), std::move(row.source->value)}});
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
        map.erase(it);
    }
    auto split = external_ids::split_tmdb_id(std::move(pairs));
    tmdb_id = split.tmdb_id;
    source_ids = std::move(split.others);
}

} // namespace catalog_core::exports
