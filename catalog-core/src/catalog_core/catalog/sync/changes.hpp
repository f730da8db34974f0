#pragma once
// The outgoing half of a round: the change scan that turns the triggers' notes into stamped unit
// states and pending units, and the batch writer that numbers all pending states as one batch.
// Everything runs inside the caller's transaction, except note_changes, which begins its own.
#include <cstdint>
#include <future>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/catalog/sync/hlc.hpp"
#include "catalog_core/catalog/sync/standing.hpp"
#include "catalog_core/catalog/sync/state.hpp"
#include "catalog_core/catalog/sync/sync_repo.hpp"

namespace catalog_core::sync_repo {

Result<void> clear_units(db::Database& db);
Result<void> put_base(db::Database& db, UnitKind kind, std::string_view id, std::span<const std::byte> state);
// A unit already pending keeps its `before`.
Result<void> note_pending(db::Database& db, UnitKind kind, std::string_view id, const std::optional<std::string>& before);
Result<void> drop_pending(db::Database& db, UnitKind kind, std::string_view id);
// The pending units in (kind name, id) order; the pending rows are gone afterwards.
Result<std::vector<UnitName>> take_pending(db::Database& db);
Result<void> add_outbox(db::Database& db, std::int64_t seq, std::span<const std::byte> data);

} // namespace catalog_core::sync_repo

namespace catalog_core::sync {

// The bases a change scan stored, kept as a snapshot carries them: the compact JSON of each, in
// snapshot order (kind name, then id). A scan that stores them in another order leaves `ordered`
// false, and the texts are then of no use.
struct StoredStates {
    std::vector<std::string> json;
    bool ordered = true;

    void add(UnitKind kind, std::string_view id, std::string state_json);

private:
    std::string last_kind_;
    std::string last_id_;
};

// A base waiting to be stored, with its compact JSON and, once compressed, its stored bytes. A
// state handed over whole is written as JSON where it is compressed.
struct BufferedBase {
    UnitKind kind;
    std::string id;
    std::string text;
    Bytes packed;
    std::optional<UnitState> state;
};

// The bases an apply stores. Buffered, they are compressed a chunk at a time on a few threads
// while the apply goes on, and written in the order given once compressed, before one of them is
// read again, or at flush(); otherwise each is stored at once.
class BaseBuffer {
public:
    bool buffered = false;

    Result<void> store(db::Database& db, const UnitState& state);
    Result<void> store(db::Database& db, UnitState&& state);
    Result<std::optional<UnitState>> load(db::Database& db, UnitKind kind, std::string_view id);
    Result<void> flush(db::Database& db);

private:
    Result<void> hand_over(db::Database& db);
    Result<void> write_packed(db::Database& db);

    std::vector<BufferedBase> pending_;
    std::set<std::pair<UnitKind, std::string>> keys_;
    // The chunk before, compressed on other threads meanwhile; waited for before it goes.
    std::set<std::pair<UnitKind, std::string>> packing_keys_;
    std::future<Result<std::vector<BufferedBase>>> packed_;
};

// Scans the noted units of a syncing library in a transaction of its own; a library that does not
// sync is left alone.
Result<void> note_changes(db::Database& db);
Result<void> note_changes_at(db::Database& db, std::int64_t now);
// `stored`, when given, receives every base the scan stores.
Result<void> scan_changes(SyncSession& session, StoredStates* stored = nullptr);

// Whether UnitState::diff_stamp would give `old` back, found without copying it: every current row
// is a live row of `old` with the same values, every live row of `old` is current, and no table of
// `old` is empty (diff_stamp drops those).
bool stamps_nothing(const UnitState& old, const UnitRows& current);

// The unit's stored base; none when it has none.
Result<std::optional<UnitState>> load_base(db::Database& db, UnitKind kind, std::string_view id);
Result<void> store_base(db::Database& db, const UnitState& state);
// Notes the unit as pending with `old` as its state before (NULL for a unit without rows).
Result<void> mark_pending(db::Database& db, const UnitState& old);
// One batch of every pending unit that has a base, numbered after "seq"; none when there is none.
Result<void> write_batch(SyncSession& session, SyncReport& report, std::string_view device, std::string_view app);

} // namespace catalog_core::sync
