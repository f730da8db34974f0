#pragma once
// How result rows become records: the column decoding rules (identifiers, codes) and the loop that
// collects a query's rows, which every repository uses, and one reader per kind of work and edition
// child row. Readers look columns up by name and never run statements.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/edition.hpp"
#include "catalog_core/domain/enums.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/media.hpp"
#include "catalog_core/domain/uuid.hpp"
#include "catalog_core/domain/work.hpp"

namespace catalog_core::db::rows {

// A UUID from a text column: NULL or another storage class is a wrong type, a text that is no
// identifier a failed conversion; all are the "db" error.
Result<Uuid> uuid(const Statement& row, int column);
Result<std::optional<Uuid>> optional_uuid(const Statement& row, int column);

template <class Id = Uuid>
Result<Id> id(const Statement& row, std::string_view column) {
    return Id(TRY(uuid(row, TRY(row.column_index(column)))));
}

template <class Id = Uuid>
Result<std::optional<Id>> optional_id(const Statement& row, std::string_view column) {
    const auto u = TRY(optional_uuid(row, TRY(row.column_index(column))));
    if (!u) return std::optional<Id>{};
    return std::optional<Id>(Id(*u));
}

// Column 0 as an identifier, for the single-column lists.
template <class Id = Uuid>
Result<Id> id_at_0(const Statement& row) {
    return Id(TRY(uuid(row, 0)));
}

// An enumeration stored as its text ("unknown FileRole code: x" when it names no value).
template <TabledEnum E>
Result<E> code(const Statement& row, std::string_view column) {
    const std::string text = TRY(row.text(column));
    return from_stored<E>(text);
}

template <TabledEnum E>
Result<std::optional<E>> optional_code(const Statement& row, std::string_view column) {
    const auto text = TRY(row.optional_text(column));
    if (!text) return std::optional<E>{};
    return std::optional<E>(TRY(from_stored<E>(*text)));
}

// Every row of a cached statement read with `read(const Statement&)`, in row order. The first
// failing row ends the list; the statement goes back to the cache whatever the outcome.
template <class Reader>
auto collect(Database& db, std::string_view sql, std::initializer_list<Param> params, Reader&& read)
    -> Result<std::vector<typename std::invoke_result_t<Reader&, const Statement&>::value_type>> {
    using T = typename std::invoke_result_t<Reader&, const Statement&>::value_type;
    auto statement = TRY(db.prepare(sql));
    TRY(statement.bind_all(params));
    std::vector<T> out;
    while (TRY(statement.step())) out.push_back(TRY(read(static_cast<const Statement&>(statement))));
    return out;
}

} // namespace catalog_core::db::rows

namespace catalog_core::db::work_repo {

Result<Release> release_from_row(const Statement& row);
Result<WorkTitle> title_from_row(const Statement& row);
Result<Cut> cut_from_row(const Statement& row);
// The credit joined to its person: the name is the person's, under the column "person_name".
Result<Credit> credit_from_row(const Statement& row);
// The same reader with its columns looked up once for all the rows of a statement: a work's
// credits are hundreds of rows, and the lookups by name cost as much as reading them.
struct CreditColumns {
    int id, person_id, person_name, role, character;
};
Result<CreditColumns> credit_columns(const Statement& row);
Result<Credit> credit_at(const Statement& row, const CreditColumns& at);
Result<Viewing> viewing_from_row(const Statement& row);
// Works and editions alike (provider, value, label).
Result<ExternalId> external_id_from_row(const Statement& row);

} // namespace catalog_core::db::work_repo

namespace catalog_core::db::edition_repo {

Result<EditionItem> item_from_row(const Statement& row);
// The lists (work ids, cut ids, hashes, ...) are left empty for the loader to fill.
Result<Disc> disc_from_row(const Statement& row);
Result<MediaFile> media_file_from_row(const Statement& row);
Result<FileHash> hash_from_row(const Statement& row);
Result<FileLocation> location_from_row(const Statement& row);
Result<SourceLink> link_from_row(const Statement& row);
Result<VideoTrack> video_track_from_row(const Statement& row);
Result<AudioTrack> audio_track_from_row(const Statement& row);
Result<SubtitleTrack> subtitle_track_from_row(const Statement& row);

} // namespace catalog_core::db::edition_repo
