#pragma once
// Moving a whole catalogue in and out: the live work and edition ids of a full export, the people,
// source identifiers and import snapshots it carries beside them, and the restores that put back the
// creation and modification times of imported records. One statement per operation; columns by
// position.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/db/import_snapshot_repo.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/domain/ids.hpp"

namespace catalog_core::db::transfer_repo {

// A genre's or a person's identifier at a metadata source.
struct SourceIdRow {
    Uuid owner;
    std::string source;
    std::string value;
    bool operator==(const SourceIdRow&) const = default;
};

struct CreditedPerson {
    PersonId id;
    std::string name;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool operator==(const CreditedPerson&) const = default;
};

// An import snapshot row of a live work with its payload still unread.
struct SnapshotRow {
    WorkId work_id;
    std::int64_t fetched_at = 0;
    std::string payload;
    bool operator==(const SnapshotRow&) const = default;
};

// Live ones, by id.
Result<std::vector<WorkId>> work_ids(Database& db);
Result<std::vector<EditionId>> edition_ids(Database& db);
// An edition's place in the order of the editions of its works.
struct EditionPosition {
    EditionId edition_id;
    std::int64_t position = 0;
    bool operator==(const EditionPosition&) const = default;
};
// Of live editions, by id.
Result<std::vector<EditionPosition>> edition_positions(Database& db);
// Puts the positions back; an id without a row changes nothing.
Result<void> restore_edition_positions(Database& db, std::span<const EditionPosition> positions);

// A deleted work that live records name, with its time of deletion.
struct DeletedWork {
    WorkId work_id;
    std::int64_t deleted_at = 0;
    bool operator==(const DeletedWork&) const = default;
};
// The deleted works above a live work or named by an item of a live edition, and the deleted works
// above those, by id.
Result<std::vector<DeletedWork>> named_deleted_works(Database& db);
// Marks the works deleted again at their times; their descendants stay as they are.
Result<void> restore_deleted(Database& db, std::span<const DeletedWork> works);

// Of live genres, by genre, then source.
Result<std::vector<SourceIdRow>> genre_source_ids(Database& db);
// Of every person, deleted or uncredited ones too, by person, then source.
Result<std::vector<SourceIdRow>> person_source_ids(Database& db);
// Each person credited on a live work once (the person's own deletion does not matter), by id.
Result<std::vector<CreditedPerson>> credited_people(Database& db);
// The snapshots of live works, by work, then provider.
Result<std::vector<SnapshotRow>> import_snapshot_rows(Database& db);

// The same rows read as records; a payload that does not read is left out.
template <import_repo::SourceRecord R>
Result<std::vector<import_repo::WorkSnapshot<R>>> import_snapshots(Database& db) {
    const auto rows = TRY(import_snapshot_rows(db));
    std::vector<import_repo::WorkSnapshot<R>> out;
    for (const auto& row : rows) {
        auto record = R::from_stored_json(row.payload);
        if (record) out.push_back({row.work_id, row.fetched_at, R(*std::move(record))});
    }
    return out;
}

// Only created_at and updated_at change; an id without a row changes nothing.
Result<void> restore_timestamps(Database& db, RootTable table, const Uuid& id, std::int64_t created_at,
                                std::int64_t updated_at);
Result<void> restore_person_timestamps(Database& db, const PersonId& id, std::int64_t created_at,
                                       std::int64_t updated_at);
Result<void> restore_artwork_timestamps(Database& db, const ArtworkId& id, std::int64_t created_at,
                                        std::int64_t updated_at);

// Marks the works outside the collection again, as the saves of their editions cleared it.
Result<void> restore_outside_collection(Database& db, std::span<const WorkId> ids);

// True when no work and no edition row exists, deleted ones included: a catalogue that nothing
// was ever saved into.
Result<bool> holds_no_records(Database& db);

// An index that only speeds up reading: not unique, and not on a foreign key's own column, which
// SQLite searches when the rows a deferred key waits for come in.
struct PlainIndex {
    std::string name;
    std::string sql; // its statement as the schema keeps it
};
Result<std::vector<PlainIndex>> plain_indexes(Database& db);
// Dropped while many rows go in and made again from their own statements after: one sort per
// index instead of an insert at a random place per row.
Result<void> drop_indexes(Database& db, std::span<const PlainIndex> indexes);
// Indexes or triggers made again from their stored statements, in their order.
Result<void> make_again(Database& db, std::span<const PlainIndex> objects);

// The sync's change triggers, which record nothing while the library has no device: none when it
// has one. Dropped while many rows go in, each row's statement runs no trigger program, and
// make_again makes them again from their own statements.
Result<std::vector<PlainIndex>> idle_change_triggers(Database& db);
Result<void> drop_triggers(Database& db, std::span<const PlainIndex> triggers);

// The times of many records of one table in one statement; a record listed twice takes its last
// times, as one restore after the other would leave it.
struct RecordTimes {
    Uuid id;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
};
enum class TimedTable { Category, Genre, Tag, Work, Edition, Artwork, Person };
Result<void> restore_all_timestamps(Database& db, TimedTable table, std::span<const RecordTimes> records);

} // namespace catalog_core::db::transfer_repo
