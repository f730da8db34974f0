#include "catalog_core/catalog/sync/changes.hpp"

#include <algorithm>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include "catalog_core/catalog/sync/engine_support.hpp"
#include "catalog_core/catalog/sync/sync_files.hpp"

namespace catalog_core::sync_repo {

Result<void> clear_units(db::Database& db) { return db.exec("DELETE FROM sync_unit"); }

Result<void> put_base(db::Database& db, UnitKind kind, std::string_view id, std::span<const std::byte> state) {
    auto s = TRY(db.prepare("INSERT OR REPLACE INTO sync_base (kind, id, state) VALUES (?1, ?2, ?3)"));
    return s.execute({kind_name(kind), id, db::Blob{state}});
}

Result<void> note_pending(db::Database& db, UnitKind kind, std::string_view id, const std::optional<std::string>& before) {
    auto s = TRY(db.prepare("INSERT OR IGNORE INTO sync_pending (kind, id, before) VALUES (?1, ?2, ?3)"));
    return s.execute({kind_name(kind), id, before});
}

Result<void> drop_pending(db::Database& db, UnitKind kind, std::string_view id) {
    auto s = TRY(db.prepare("DELETE FROM sync_pending WHERE kind = ?1 AND id = ?2"));
    return s.execute({kind_name(kind), id});
}

Result<std::vector<UnitName>> take_pending(db::Database& db) {
    auto out = TRY(pending_units(db));
    TRY(db.exec("DELETE FROM sync_pending"));
    return out;
}

Result<void> add_outbox(db::Database& db, std::int64_t seq, std::span<const std::byte> data) {
    auto s = TRY(db.prepare("INSERT INTO sync_outbox (seq, data) VALUES (?1, ?2)"));
    return s.execute({seq, db::Blob{data}});
}

} // namespace catalog_core::sync_repo

namespace catalog_core::sync {

namespace {

bool is_positional(std::string_view table) {
    for (const auto& t : sync_repo::UNIT_TABLES)
        if (t.table == table) return t.positional;
    return false;
}

UnitState empty_state(UnitKind kind, std::string_view id) { return UnitState{kind, std::string(id), {}}; }

// NULL for a unit that had no state.
std::optional<std::string> before_of(const UnitState& old) {
    if (old.rows.empty()) return std::nullopt;
    return old.to_json();
}

} // namespace

UnitState UnitState::diff_stamp(const UnitState& old, const UnitRows& current, const std::string& clock) {
    UnitState out = old;
    for (const auto& [table, table_rows] : current) {
        const bool positional = is_positional(table);
        auto& states = out.rows[table];
        for (const auto& [key, values] : table_rows) {
            const auto found = states.find(key);
            if (found == states.end()) {
                states.emplace(key, RowState{clock, std::nullopt, values, {}});
                continue;
            }
            RowState& row = found->second;
            if (!row.is_live()) {
                row.a = clock;
                row.v = values;
                row.c.clear();
                continue;
            }
            const auto differs = [&](const std::string& column, const nlohmann::json& value) {
                const auto held = row.v.find(column);
                return held == row.v.end() || !json_equal(held->second, value);
            };
            const bool any = std::any_of(values.begin(), values.end(), [&](const auto& e) { return differs(e.first, e.second); });
            if (!any) continue;
            for (const auto& [column, value] : values) {
                // A positional row is a list entry: a change anywhere in it restamps all of it.
                if (!positional && !differs(column, value)) continue;
                row.v.insert_or_assign(column, value);
                row.c.insert_or_assign(column, clock);
            }
        }
    }
    for (auto& [table, states] : out.rows) {
        const auto now_rows = current.find(table);
        for (auto& [key, row] : states) {
            if (!row.is_live()) continue;
            if (now_rows == current.end() || !now_rows->second.contains(key)) row.r = clock;
        }
    }
    out.drop_empty_tables();
    return out;
}

namespace {

// Every column read holds the value the row's state holds. Both maps are in column order: one
// walk through each, rather than a look-up per column.
bool holds_values(const sync_repo::ValueMap& held, const sync_repo::ValueMap& read) {
    auto h = held.begin();
    for (const auto& [column, value] : read) {
        while (h != held.end() && h->first < column) ++h;
        if (h == held.end() || h->first != column || !json_equal(h->second, value)) return false;
    }
    return true;
}

// The rows read of one table are its live states' rows, each holding its values.
bool table_unchanged(const TableRows& states, const std::map<std::string, sync_repo::ValueMap>& rows) {
    if (states.empty()) return false;
    auto s = states.begin();
    for (const auto& [key, values] : rows) {
        for (; s != states.end() && s->first < key; ++s)
            if (s->second.is_live()) return false;
        if (s == states.end() || s->first != key || !s->second.is_live() || !holds_values(s->second.v, values))
            return false;
        ++s;
    }
    for (; s != states.end(); ++s)
        if (s->second.is_live()) return false;
    return true;
}

} // namespace

// The state's tables and the tables read are both in table order, their rows in key order: the
// scan of a whole library asks this of every unit, so they are walked side by side.
bool stamps_nothing(const UnitState& old, const UnitRows& current) {
    static const std::map<std::string, sync_repo::ValueMap> none;
    auto o = old.rows.begin();
    auto c = current.begin();
    while (o != old.rows.end() || c != current.end()) {
        if (c == current.end() || (o != old.rows.end() && o->first < c->first)) {
            if (!table_unchanged(o->second, none)) return false;
            ++o;
        } else if (o == old.rows.end() || c->first < o->first) {
            if (!c->second.empty()) return false;
            ++c;
        } else {
            if (!table_unchanged(o->second, c->second)) return false;
            ++o;
            ++c;
        }
    }
    return true;
}

Result<std::optional<UnitState>> load_base(db::Database& db, UnitKind kind, std::string_view id) {
    const auto blob = TRY(sync_repo::base_state(db, kind, id));
    if (!blob) return std::optional<UnitState>{};
    return std::optional<UnitState>(TRY(sync_files::decode_state(*blob)));
}

Result<void> store_base(db::Database& db, const UnitState& state) {
    const auto bytes = TRY(sync_files::encode_state(state));
    return sync_repo::put_base(db, state.kind, state.id, bytes);
}

Result<void> mark_pending(db::Database& db, const UnitState& old) {
    return sync_repo::note_pending(db, old.kind, old.id, before_of(old));
}

void StoredStates::add(UnitKind kind, std::string_view id, std::string state_json) {
    const std::string_view name = sync_repo::kind_name(kind);
    if (!json.empty() && std::pair(std::string_view(last_kind_), std::string_view(last_id_)) >= std::pair(name, id))
        ordered = false;
    last_kind_ = name;
    last_id_ = id;
    json.push_back(std::move(state_json));
}

namespace {

// A kind whose noted units are a good part of its rows is read in one pass over its tables; a few
// units are cheaper to look up one by one.
constexpr std::size_t kFewUnits = 64;

Result<std::optional<sync_repo::UnitRowsReader>> reader_for(SyncSession& session, UnitKind kind, std::size_t noted) {
    if (noted < kFewUnits) return std::optional<sync_repo::UnitRowsReader>{};
    auto& db = session.connection;
    // The kind's name is its root table's, from the fixed list.
    const auto rows = TRY(db::query_one(db, "SELECT count(*) FROM " + std::string(sync_repo::kind_name(kind)), {},
                                        [](const db::Statement& s) { return s.int64(0); }));
    if (static_cast<std::int64_t>(noted) * 4 < rows.value_or(0)) return std::optional<sync_repo::UnitRowsReader>{};
    return std::optional(TRY(sync_repo::UnitRowsReader::open(db, session.schema, kind)));
}

} // namespace

namespace {

// A unit whose new base is encoded and waits to be stored.
struct Changed : BufferedBase {
    std::optional<std::string> before;
};

// Units are stored in chunks; a chunk's states are compressed on a few threads once a chunk is full,
// which only a scan of many units fills.
constexpr std::size_t kChunk = detail::kSlicedFrom;
using detail::in_slices;

template <class T>
Result<void> pack_chunk(std::vector<T>& chunk) {
    return in_slices(std::span(chunk), [](std::span<T> units) -> Result<void> {
        for (auto& unit : units) {
            if (unit.state) {
                unit.text = unit.state->to_json();
                unit.state.reset();
            }
            unit.packed = TRY(sync_files::gzip_stored(unit.text));
        }
        return {};
    });
}

// A noted unit's stored base, read and then decoded with those of its chunk.
struct Stored {
    std::optional<Bytes> packed;
    std::optional<UnitState> state;
};

Result<std::vector<Stored>> read_bases(db::Database& db, std::span<const sync_repo::ChangedUnit> notes) {
    std::vector<Stored> out(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) out[i].packed = TRY(sync_repo::base_state(db, notes[i].kind, notes[i].id));
    return out;
}

Result<std::vector<Stored>> decode_bases(std::vector<Stored> out) {
    TRY(in_slices(std::span(out), [](std::span<Stored> bases) -> Result<void> {
        for (auto& base : bases)
            if (base.packed) {
                base.state = TRY(sync_files::decode_state(*base.packed));
                base.packed.reset();
            }
        return {};
    }));
    return out;
}

// The bases of the notes a chunk at a time: the next chunk's are read here and decoded on other
// threads while the caller compares the chunk before.
class BasesAhead {
public:
    BasesAhead(db::Database& db, std::span<const sync_repo::ChangedUnit> notes) : db_(db), notes_(notes) {}

    Result<std::vector<Stored>> chunk_at(std::size_t at) {
        std::vector<Stored> out;
        if (next_.valid() && next_at_ == at) out = TRY(next_.get());
        else out = TRY(decode_bases(TRY(read_bases(db_, slice(at)))));
        const std::size_t after = at + kChunk;
        if (after < notes_.size()) {
            auto read = TRY(read_bases(db_, slice(after)));
            auto shared = std::make_shared<std::vector<Stored>>(std::move(read));
            try {
                next_ = std::async(std::launch::async, [shared] { return decode_bases(std::move(*shared)); });
                next_at_ = after;
            } catch (const std::system_error&) {
                next_ = {}; // read again when it is reached
            }
        }
        return out;
    }

private:
    std::span<const sync_repo::ChangedUnit> slice(std::size_t at) const {
        return notes_.subspan(at, std::min(kChunk, notes_.size() - at));
    }

    db::Database& db_;
    std::span<const sync_repo::ChangedUnit> notes_;
    std::size_t next_at_ = 0;
    std::future<Result<std::vector<Stored>>> next_;
};

Result<void> store_chunk(db::Database& db, std::vector<Changed>& chunk, StoredStates* stored) {
    TRY(pack_chunk(chunk));
    for (auto& unit : chunk) {
        TRY(sync_repo::put_base(db, unit.kind, unit.id, unit.packed));
        TRY(sync_repo::note_pending(db, unit.kind, unit.id, unit.before));
        if (stored) stored->add(unit.kind, unit.id, std::move(unit.text));
    }
    chunk.clear();
    return {};
}

} // namespace

Result<void> BaseBuffer::store(db::Database& db, const UnitState& state) {
    if (!buffered) return store_base(db, state);
    keys_.emplace(state.kind, state.id);
    pending_.push_back({state.kind, state.id, state.to_json(), {}, std::nullopt});
    return pending_.size() == kChunk ? hand_over(db) : Result<void>{};
}

Result<void> BaseBuffer::store(db::Database& db, UnitState&& state) {
    if (!buffered) return store_base(db, state);
    keys_.emplace(state.kind, state.id);
    pending_.push_back({state.kind, state.id, {}, {}, std::move(state)});
    return pending_.size() == kChunk ? hand_over(db) : Result<void>{};
}

Result<std::optional<UnitState>> BaseBuffer::load(db::Database& db, UnitKind kind, std::string_view id) {
    const auto key = std::pair(kind, std::string(id));
    if (keys_.contains(key) || packing_keys_.contains(key)) TRY(flush(db));
    return load_base(db, kind, id);
}

// The chunk before is written, and the full one goes to be compressed.
Result<void> BaseBuffer::hand_over(db::Database& db) {
    TRY(write_packed(db));
    auto chunk = std::make_shared<std::vector<BufferedBase>>(std::exchange(pending_, {}));
    try {
        packed_ = std::async(std::launch::async, [chunk]() -> Result<std::vector<BufferedBase>> {
            TRY(pack_chunk(*chunk));
            return std::move(*chunk);
        });
    } catch (const std::system_error&) {
        // No thread to be had: compressed and written here.
        pending_ = std::move(*chunk);
        return flush(db);
    }
    pending_.reserve(kChunk);
    packing_keys_ = std::exchange(keys_, {});
    return {};
}

Result<void> BaseBuffer::write_packed(db::Database& db) {
    if (!packed_.valid()) return {};
    const auto chunk = TRY(packed_.get());
    for (const auto& base : chunk) TRY(sync_repo::put_base(db, base.kind, base.id, base.packed));
    packing_keys_.clear();
    return {};
}

Result<void> BaseBuffer::flush(db::Database& db) {
    TRY(write_packed(db));
    TRY(pack_chunk(pending_));
    for (const auto& base : pending_) TRY(sync_repo::put_base(db, base.kind, base.id, base.packed));
    pending_.clear();
    keys_.clear();
    return {};
}

namespace {

// A noted unit of the scan: its rows as read (copied, when its kind is read in one pass), its tick,
// and what the comparison with its base made of it.
struct Scanned {
    sync_repo::CopiedRows copied;
    UnitRows rows;
    bool unread = true; // neither a base nor a row: nothing to compare, no tick
    std::string stamp;
    std::optional<Changed> changed;
};

// A chunk of the notes, their bases and what the scan made of each.
struct ScannedChunk {
    std::span<const sync_repo::ChangedUnit> notes;
    std::vector<Stored> bases;
    std::vector<Scanned> units;
};

// The rows of one chunk against their bases, on a few threads: each unit's comparison reads only
// its own rows and base, which go with it.
Result<void> compare_chunk(ScannedChunk& chunk) {
    return in_slices(std::span(chunk.units), [&](std::span<Scanned> slice) -> Result<void> {
        for (auto& unit : slice) {
            if (unit.unread) continue;
            const auto at = static_cast<std::size_t>(&unit - chunk.units.data());
            const auto& note = chunk.notes[at];
            auto& base = chunk.bases[at].state;
            // Rows made here are freed here too.
            const UnitRows current = unit.copied.empty() ? std::move(unit.rows) : unit.copied.rows();
            unit.rows = {};
            const UnitState old = base ? std::move(*base) : empty_state(note.kind, note.id);
            base.reset();
            if (stamps_nothing(old, current)) continue;
            UnitState next = UnitState::diff_stamp(old, current, unit.stamp);
            if (next == old) continue;
            unit.changed = Changed{{next.kind, next.id, next.to_json(), {}, std::nullopt}, before_of(old)};
        }
        return {};
    });
}

} // namespace

Result<void> scan_changes(SyncSession& session, StoredStates* stored) {
    auto& db = session.connection;
    const auto notes = TRY(sync_repo::changed_units(db));
    TRY(sync_repo::clear_units(db));
    std::map<UnitKind, std::size_t> noted;
    for (const auto& note : notes) ++noted[note.kind];
    std::map<UnitKind, sync_repo::UnitRowsReader> readers;
    for (const auto& [kind, n] : noted)
        if (auto reader = TRY(reader_for(session, kind, n))) readers.emplace(kind, std::move(*reader));
    std::vector<Changed> chunk;
    BasesAhead ahead(db, notes);
    // A chunk is compared on other threads while the rows of the next are read here; its changed
    // units are stored in order once it is done. Declared before the comparing, which uses it.
    std::unique_ptr<ScannedChunk> compared;
    std::future<Result<void>> comparing;
    const auto take_compared = [&]() -> Result<void> {
        if (!compared) return {};
        if (comparing.valid()) TRY(comparing.get());
        for (auto& unit : compared->units) {
            if (!unit.changed) continue;
            chunk.push_back(std::move(*unit.changed));
            if (chunk.size() == kChunk) TRY(store_chunk(db, chunk, stored));
        }
        compared.reset();
        return {};
    };
    for (std::size_t at = 0; at < notes.size(); at += kChunk) {
        // The bases are decoded a chunk at a time, on a few threads when the chunk is full; the rows
        // are read here in the notes' order, and the ticks taken in it, as the units come.
        auto next = std::make_unique<ScannedChunk>();
        next->notes = std::span(notes).subspan(at, std::min(kChunk, notes.size() - at));
        next->bases = TRY(ahead.chunk_at(at));
        next->units.resize(next->notes.size());
        for (std::size_t i = 0; i < next->notes.size(); ++i) {
            const auto& note = next->notes[i];
            auto& unit = next->units[i];
            const auto reader = readers.find(note.kind);
            if (reader == readers.end() || !TRY(reader->second.copy(note.id, unit.copied)))
                unit.rows = TRY(sync_repo::unit_rows(db, session.schema, note.kind, note.id));
            if (!next->bases[i].state && unit.copied.empty() && unit.rows.empty()) continue;
            unit.unread = false;
            unit.stamp = session.clock.tick(note.changed_at);
        }
        TRY(take_compared());
        compared = std::move(next);
        try {
            comparing = std::async(std::launch::async, [c = compared.get()] { return compare_chunk(*c); });
        } catch (const std::system_error&) {
            TRY(compare_chunk(*compared)); // no thread to be had: compared here
        }
    }
    TRY(take_compared());
    return store_chunk(db, chunk, stored);
}

Result<void> note_changes(db::Database& db) { return note_changes_at(db, db::now_ms()); }

Result<void> note_changes_at(db::Database& db, std::int64_t now) {
    auto device = TRY(sync_repo::state(db, "device"));
    if (!device) return {};
    TRY(db.exec("BEGIN DEFERRED"));
    auto body = [&]() -> Result<void> {
        auto session = TRY(SyncSession::open(db, std::move(*device), now));
        TRY(scan_changes(session));
        TRY(session.save_clock());
        return db.exec("COMMIT");
    };
    auto done = body();
    if (!done && db.in_transaction()) (void)db.exec("ROLLBACK");
    return done;
}

Result<void> write_batch(SyncSession& session, SyncReport& report, std::string_view device, std::string_view app) {
    auto& db = session.connection;
    const auto pending = TRY(sync_repo::take_pending(db));
    std::vector<UnitState> units;
    for (const auto& p : pending)
        if (auto base = TRY(load_base(db, p.kind, p.id))) units.push_back(std::move(*base));
    if (units.empty()) return {};
    const std::uint64_t n = TRY(state_number(db, "seq"));
    if (n >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return fail(CatalogError::database("batch number out of range"));
    const std::uint64_t sent = std::uint64_t{report.sent} + units.size();
    report.sent = static_cast<std::uint32_t>(std::min<std::uint64_t>(sent, std::numeric_limits<std::uint32_t>::max()));
    const sync_files::Segment segment{sync_files::kFormat, std::string(device), n + 1, sync_files::kSchema,
                                      std::string(app), std::move(units)};
    const auto bytes = TRY(sync_files::encode_batch(segment));
    TRY(sync_repo::add_outbox(db, static_cast<std::int64_t>(n + 1), bytes));
    return sync_repo::set_state(db, "seq", std::to_string(n + 1));
}

} // namespace catalog_core::sync
