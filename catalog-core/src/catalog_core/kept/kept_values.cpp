#include "catalog_core/kept/kept_values.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog_core/kept/kept_rows.hpp"
#include "catalog_core/kept/library_cache.hpp"
#include "catalog_core/kept/library_cache_editions.hpp"
#include "catalog_core/kept/text_slots.hpp"
#include "catalog_core/kept/unfilled.hpp"

namespace catalog_core::db::kept_values {

namespace {

using duplicate_repo::kValueColumns;
using duplicate_repo::ValueColumn;
using duplicate_repo::ValueLists;

constexpr std::size_t kMostValues = 200;

// How a table's rows reach the live row they belong to.
enum class Owner : std::uint8_t { Edition, EditionPart, FilePart, Work, WorkPart };

// A table read in one pass: the column naming its owner (the edition or work itself: rowid, id,
// live), then its value columns.
struct Pass {
    std::string_view table;
    Owner owner;
    std::string_view key;
    std::vector<std::pair<std::string_view, ValueColumn>> columns;
    int ranges = 1; // of its rowids read at once when made afresh (1: the table has none, or is short)
};

using C = ValueColumn;
const std::vector<Pass>& passes() {
    // Each pass after those whose rows its rows are joined to.
    static const std::vector<Pass> all = {
        {"edition", Owner::Edition, "id",
         {{"medium", C::EditionMedium},
          {"currency", C::EditionCurrency},
          {"publisher", C::EditionPublisher},
          {"store", C::EditionStore},
          {"location", C::EditionLocation}},
         8},
        // read whole when made afresh, from its index of ids (see kWorksWhole)
        {"work", Owner::Work, "id", {}},
        // its id last: the files' rows below find their edition through it
        {"media_file", Owner::EditionPart, "edition_id", {{"container", C::FileContainer}}, 4},
        {"file_hash", Owner::FilePart, "file_id", {{"algorithm", C::HashAlgorithm}}},
        {"work_studio", Owner::WorkPart, "work_id", {{"name", C::StudioName}}},
        {"disc", Owner::EditionPart, "edition_id",
         {{"medium", C::DiscMedium}, {"disc_type", C::DiscType}, {"region", C::DiscRegion}},
         4},
        {"video_track", Owner::EditionPart, "edition_id",
         {{"resolution", C::VideoResolution},
          {"codec", C::VideoCodec},
          {"frame_rate", C::VideoFrameRate},
          {"aspect_ratio", C::VideoAspectRatio},
          {"dv_profile", C::VideoDvProfile},
          {"format_3d", C::Video3dFormat}},
         4},
        {"audio_track", Owner::EditionPart, "edition_id",
         {{"codec", C::AudioCodec}, {"channels", C::AudioChannels}, {"object_format", C::AudioObjectFormat}},
         4},
        {"subtitle_track", Owner::EditionPart, "edition_id", {{"format", C::SubtitleFormat}}, 4},
        {"file_location", Owner::FilePart, "file_id", {{"volume", C::LocationVolume}}, 4},
        {"cut", Owner::WorkPart, "work_id", {{"name", C::CutName}}, 2},
    };
    return all;
}

// A value of one column: the column in the top 5 bits, the text's number below.
constexpr unsigned kColumnShift = 27;
static_assert(kValueColumns <= 32);
std::uint32_t packed(ValueColumn column, std::uint32_t name) {
    return (static_cast<std::uint32_t>(column) << kColumnShift) | name;
}

// The values of one edition or work, each as often as its rows hold it.
struct Owned {
    std::int64_t rowid = 0;
    std::uint32_t first = 0, count = 0; // in the pool
    bool live = false, dead = false;
};

bool owner_row(const Pass& p) { return p.owner == Owner::Edition || p.owner == Owner::Work; }

// Texts copied one after the other, for the ids a reader takes out of its rows.
class TextRun {
public:
    void add(std::string_view text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        ends_.push_back(bytes_.size());
    }
    std::string_view operator[](std::size_t i) const {
        const std::size_t from = i == 0 ? 0 : ends_[i - 1];
        return {bytes_.data() + from, ends_[i] - from};
    }
    std::size_t size() const { return ends_.size(); }

private:
    std::vector<char> bytes_; // a vector's buffer stays put when it is moved
    std::vector<std::size_t> ends_;
};

constexpr std::uint32_t kNoOwner = 0xFFFFFFFFu;

// Room for the values the next writes read again; every value placed before it is read.
constexpr std::size_t kPoolRoom = 16384;
constexpr std::size_t kEntriesRoom = 1024;

// Room for what the next writes read again, so that a call after a write never copies it all.
template <class Vector>
void leave_room(Vector& v, std::size_t room) {
    if (v.capacity() >= v.size() + room && v.capacity() <= v.size() + 2 * room) return;
    Vector kept;
    kept.reserve(v.size() + room);
    kept.insert(kept.end(), v.begin(), v.end());
    v = std::move(kept);
}

// The rows of one statement of the lists made afresh, as the thread that read them made them: the
// owners' rows (rowid, live, id) or each row's owner id, and the values, numbered here.
struct Piece {
    std::vector<Owned> owners;
    TextRun keys;  // of each row: its own id on an owner's row, its owner's otherwise
    TextRun files; // the files' own ids
    TextNames names;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> values; // (row, column and name here packed)
    std::vector<std::uint32_t> slots;   // of each row, its owner's slot or kNoOwner
    std::vector<std::uint32_t> name_of; // the names numbered here, as the lists number them
};

// A row read through the cursor, each value checked to be of its type.
struct CheckedRow {
    kept_rows::Cursor& c;
    Result<bool> next() { return c.next(); }
    Result<std::int64_t> int64(int column) const { return c.int64(column); }
    Result<std::string_view> text_of(int column) const { return c.text_of(column); }
    Result<std::optional<std::string_view>> value(int column) const { return c.text_at(column); }
};

// A row read from the statement itself: the values, of TEXT columns of STRICT tables (a text or
// NULL, nothing else), each read by its length alone when it has none.
struct LeanRow : kept_rows::StepRow {
    using StepRow::StepRow;
    Result<std::optional<std::string_view>> value(int column) const {
        sqlite3_value* v = value_at(column);
        const int n = sqlite3_value_bytes(v);
        if (n == 0) return std::nullopt; // NULL or empty: neither counts
        return std::string_view(static_cast<const char*>(sqlite3_value_blob(v)), static_cast<std::size_t>(n));
    }
};

// The works when made afresh: their ids from the index of ids, much smaller than the table, each
// taken for live; then the deleted ones again, from the index of those, marked by -1.
constexpr std::string_view kWorksWhole =
    "SELECT rowid, id, 1 FROM work UNION ALL SELECT rowid, id, -1 FROM work WHERE deleted_at IS NOT NULL";

// The works of kWorksWhole put in rowid order, as the owners' slots are searched, and the
// deleted ones marked.
void settle_works(Piece& piece, std::vector<std::int64_t>& deleted) {
    auto& owners = piece.owners;
    const auto by_rowid = [&](std::uint32_t a, std::uint32_t b) { return owners[a].rowid < owners[b].rowid; };
    std::vector<std::uint32_t> order(owners.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    if (!std::is_sorted(order.begin(), order.end(), by_rowid)) {
        std::sort(order.begin(), order.end(), by_rowid);
        std::vector<Owned> sorted;
        sorted.reserve(owners.size());
        TextRun keys;
        for (const std::uint32_t i : order) {
            sorted.push_back(owners[i]);
            keys.add(piece.keys[i]);
        }
        owners = std::move(sorted);
        piece.keys = std::move(keys);
    }
    std::sort(deleted.begin(), deleted.end());
    auto d = deleted.begin();
    for (Owned& o : owners) {
        while (d != deleted.end() && *d < o.rowid) ++d;
        if (d != deleted.end() && *d == o.rowid) o.live = false;
    }
}

template <class Row>
Result<void> parse_rows(const Pass& p, Row c, Piece& out) {
    const bool owner = owner_row(p);
    const bool files = p.table == "media_file";
    const int first_value = owner ? 3 : 1;
    const bool works = p.owner == Owner::Work;
    std::vector<std::int64_t> deleted; // of the works
    while (TRY(c.next())) {
        const auto row = static_cast<std::uint32_t>(out.keys.size());
        if (owner) {
            Owned o;
            o.rowid = TRY(c.int64(0));
            const std::int64_t live = TRY(c.int64(2));
            if (works && live < 0) {
                deleted.push_back(o.rowid);
                continue;
            }
            o.live = live != 0;
            out.owners.push_back(o);
            out.keys.add(TRY(c.text_of(1)));
        } else {
            out.keys.add(TRY(c.text_of(0)));
        }
        for (std::size_t k = 0; k < p.columns.size(); ++k) {
            const auto text = TRY(c.value(first_value + static_cast<int>(k)));
            if (text && !text->empty()) out.values.emplace_back(row, packed(p.columns[k].second, out.names.id(*text)));
        }
        if (files) out.files.add(TRY(c.text_of(first_value + static_cast<int>(p.columns.size()))));
    }
    if (works) settle_works(out, deleted);
    return {};
}

// `strict`: every table of the passes is STRICT, so that its values may be read lean.
Result<void> parse_piece(const Pass& p, kept_rows::Cursor& c, Piece& out, bool strict = false) {
    if (Statement* s = c.own_statement(); s && strict) return parse_rows(p, LeanRow(*s), out);
    return parse_rows(p, CheckedRow{c}, out);
}

// Whether every table the passes read is STRICT.
Result<bool> all_strict(Database& db) {
    auto s = TRY(db.prepare("SELECT count(*) FROM pragma_table_list WHERE schema = 'main' AND strict AND name IN"
                            " (SELECT value FROM json_each(?1))"));
    std::vector<std::string> tables;
    for (const Pass& p : passes()) tables.emplace_back(p.table);
    TRY(s.bind_all({json_string_list(tables)}));
    return TRY(s.step()) && TRY(s.int64(0)) == static_cast<std::int64_t>(tables.size());
}

class Values {
public:
    // Everything, or only the editions and works of these rowids.
    Result<void> load(Database& db, const std::string* editions, const std::string* works);
    // Everything from the rows of fresh_statements() read elsewhere.
    Result<void> take(const std::vector<kept_rows::Rows>& read);
    Result<void> refresh(Database& db, std::span<const std::int64_t> editions, std::span<const std::int64_t> works);
    // Whether the entries written over weigh more than reading everything afresh would cost.
    bool worn() const;
    ValueLists lists() const;
    std::size_t memory_bytes() const;

private:
    struct Owners {
        std::vector<Owned> entries;
        // the slots of the first, full load in rowid order, found by a search; later ones in the map
        std::uint32_t sorted = 0;
        std::unordered_map<std::int64_t, std::uint32_t> by_rowid;
        std::optional<std::uint32_t> slot_of(std::int64_t rowid) const {
            if (const auto it = by_rowid.find(rowid); it != by_rowid.end()) return it->second;
            const auto end = entries.begin() + sorted;
            const auto it = std::lower_bound(entries.begin(), end, rowid,
                                             [](const Owned& o, std::int64_t r) { return o.rowid < r; });
            if (it == end || it->rowid != rowid || it->dead) return std::nullopt;
            return static_cast<std::uint32_t>(it - entries.begin());
        }
    };
    struct Taking;
    Result<void> take_pass(Taking& t, std::size_t pass, const kept_rows::Rows& rows);
    void finish(Taking& t);
    template <class EachValue>
    void pack(Owners& owners, std::uint32_t first, std::size_t parts, const EachValue& each);
    struct Joining;
    void join_piece(Joining& j, Piece& piece, std::size_t statement);
    static void join_rows(const Joining& j, Piece& piece, std::size_t statement);
    void finish_afresh(Joining& j);
    std::uint32_t name(std::string_view text);
    void count(const Owned& o, int sign);
    void forget(Owners& owners, std::span<const std::int64_t> rowids);

    Owners editions_, works_;
    std::size_t dead_ = 0;
    std::vector<std::uint32_t, Unfilled<std::uint32_t>> pool_;
    TextNames names_;
    std::unordered_map<std::uint32_t, std::int64_t> tally_; // by packed value, over live owners
};

bool Values::worn() const {
    return dead_ > 1024 && dead_ > (editions_.entries.size() + works_.entries.size()) / 2;
}

std::uint32_t Values::name(std::string_view text) {
    return names_.id(text);
}

void Values::count(const Owned& o, int sign) {
    if (!o.live) return;
    for (std::uint32_t i = o.first; i < o.first + o.count; ++i) {
        auto& n = tally_[pool_[i]];
        n += sign;
        if (n == 0) tally_.erase(pool_[i]);
    }
}

void Values::forget(Owners& owners, std::span<const std::int64_t> rowids) {
    for (const auto rowid : rowids) {
        const auto slot = owners.slot_of(rowid);
        if (!slot) continue;
        Owned& o = owners.entries[*slot];
        count(o, -1);
        o.dead = true;
        ++dead_;
        owners.by_rowid.erase(rowid);
    }
}

// A pass's statement over the rows `where` says, none for all.
std::string pass_statement(const Pass& p, const std::string& where) {
    std::string sql = "SELECT ";
    sql += owner_row(p) ? "rowid, id, deleted_at IS NULL" : std::string(p.key);
    for (const auto& [column, _] : p.columns) sql += ", " + std::string(column);
    if (p.table == "media_file") sql += ", id";
    sql += " FROM " + std::string(p.table);
    if (!where.empty()) sql += " WHERE " + where;
    if (owner_row(p)) sql += " ORDER BY rowid";
    return sql;
}

// The statements of the lists made afresh, each pass in its ranges, and the pass of each.
struct Fresh {
    std::vector<std::string> statements;
    std::vector<std::size_t> pass;
};
const Fresh& fresh_statements() {
    static const Fresh fresh = [] {
        Fresh f;
        // the passes read whole first, so that none of them ends the reading alone (the rows of
        // those with owners are joined once every piece is read: they need not wait for them)
        for (const bool whole : {true, false})
            for (std::size_t i = 0; i < passes().size(); ++i) {
                const Pass& p = passes()[i];
                if ((p.ranges == 1) != whole) continue;
                for (int k = 0; k < p.ranges; ++k) {
                    f.statements.push_back(p.owner == Owner::Work
                                               ? std::string(kWorksWhole)
                                               : pass_statement(p, kept_rows::rowid_range(p.table, k, p.ranges)));
                    f.pass.push_back(i);
                }
            }
        return f;
    }();
    return fresh;
}

// The passes' statements for only the rows of the editions and works bound.
std::vector<std::string> some_statements() {
    const std::string edition_ids = "(SELECT id FROM edition WHERE rowid IN (SELECT value FROM json_each(:editions)))";
    const std::string work_ids = "(SELECT id FROM work WHERE rowid IN (SELECT value FROM json_each(:works)))";
    std::vector<std::string> statements;
    for (const Pass& p : passes()) {
        std::string where;
        switch (p.owner) {
        case Owner::Edition: where = "rowid IN (SELECT value FROM json_each(:editions))"; break;
        case Owner::EditionPart: where = "edition_id IN " + edition_ids; break;
        case Owner::FilePart: where = "file_id IN (SELECT id FROM media_file WHERE edition_id IN " + edition_ids + ")"; break;
        case Owner::Work: where = "rowid IN (SELECT value FROM json_each(:works))"; break;
        case Owner::WorkPart: where = "work_id IN " + work_ids; break;
        }
        statements.push_back(pass_statement(p, where));
    }
    return statements;
}

// What the passes' rows make, taken one pass after the other in their order (each finds its
// owners among the rows before it), so that the first are taken while the later ones are read.
struct Values::Taking {
    bool some = false;
    std::uint32_t first_edition = 0, first_work = 0;
    std::vector<kept_rows::Rows> held; // the rows whose texts the maps below point into
    TextsInOrder edition_at, work_at; // by id, numbered from first_edition and first_work
    TextsInOrder files;               // by id, with the slot of each file's edition
    std::vector<std::uint32_t> file_edition;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edition_values, work_values; // (slot, packed)
};

Result<void> Values::take_pass(Taking& t, std::size_t pass, const kept_rows::Rows& s) {
    const Pass& p = passes()[pass];
    const bool owner_row = p.owner == Owner::Edition || p.owner == Owner::Work;
    const bool of_works = p.owner == Owner::Work || p.owner == Owner::WorkPart;
    Owners& owners = of_works ? works_ : editions_;
    auto& values = of_works ? t.work_values : t.edition_values;
    auto& at = of_works ? t.work_at : t.edition_at;
    const std::uint32_t first = of_works ? t.first_work : t.first_edition;
    if (owner_row) {
        at = TextsInOrder(s.size());
        owners.entries.reserve(owners.entries.size() + s.size());
    }
    const bool files = p.table == "media_file";
    if (files) t.files = TextsInOrder(s.size());
    const int first_value = owner_row ? 3 : 1;
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::uint32_t slot = 0;
        if (owner_row) {
            Owned o;
            o.rowid = TRY(s.int64(i, 0));
            o.live = TRY(s.int64(i, 2)) != 0;
            slot = static_cast<std::uint32_t>(owners.entries.size());
            at.add(TRY(s.text_of(i, 1)));
            if (t.some) owners.by_rowid[o.rowid] = slot;
            owners.entries.push_back(o);
        } else if (p.owner == Owner::FilePart) {
            const auto file = t.files.find(TRY(s.text_of(i, 0)));
            if (!file) continue;
            slot = t.file_edition[*file];
        } else {
            const auto n = at.find(TRY(s.text_of(i, 0)));
            if (!n) continue;
            slot = first + *n;
        }
        for (std::size_t c = 0; c < p.columns.size(); ++c) {
            const auto text = TRY(s.text_at(i, first_value + static_cast<int>(c)));
            if (text && !text->empty()) values.emplace_back(slot, packed(p.columns[c].second, name(*text)));
        }
        if (files) {
            t.files.add(TRY(s.text_of(i, first_value + static_cast<int>(p.columns.size()))));
            t.file_edition.push_back(slot);
        }
    }
    return {};
}

// Each owner's values put together in slot order, the order they came in kept: counted into
// place rather than sorted, many owners in `parts` ranges of slots on threads. `each(f)` calls
// f(slot, value) for every value, in their order, and may be called at once on several threads.
template <class EachValue>
void Values::pack(Owners& owners, std::uint32_t first, std::size_t parts, const EachValue& each) {
    const std::size_t n = owners.entries.size() - first;
    if (n < 65536) parts = 1; // fewer are packed quicker than threads start
    std::vector<std::uint32_t> start(n + 1, 0);
    // each part's values only, whose counts and places no other part touches
    const auto in_part = [&](std::size_t k, const auto& f) {
        const std::size_t low = first + n * k / parts, high = first + n * (k + 1) / parts;
        each([&](std::uint32_t slot, std::uint32_t value) {
            if (slot >= low && slot < high) f(slot, value);
        });
    };
    library_cache::at_once(parts, [&](std::size_t k) {
        in_part(k, [&](std::uint32_t slot, std::uint32_t) { ++start[slot - first + 1]; });
    });
    for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
    const auto base = static_cast<std::uint32_t>(pool_.size());
    pool_.resize(pool_.size() + start[n]);
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    library_cache::at_once(parts, [&](std::size_t k) {
        in_part(k, [&](std::uint32_t slot, std::uint32_t value) { pool_[base + next[slot - first]++] = value; });
    });
    for (std::size_t i = 0; i < n; ++i) {
        Owned& o = owners.entries[first + i];
        o.first = base + start[i];
        o.count = start[i + 1] - start[i];
    }
}

void Values::finish(Taking& t) {
    for (auto [owners, first, values] : {std::tuple{&editions_, t.first_edition, &t.edition_values},
                                         std::tuple{&works_, t.first_work, &t.work_values}})
        pack(*owners, first, 1, [&](const auto& f) {
            for (const auto& [slot, value] : *values) f(slot, value);
        });
    for (const Owners* owners : {&editions_, &works_})
        for (auto slot = owners == &editions_ ? t.first_edition : t.first_work; slot < owners->entries.size(); ++slot)
            count(owners->entries[slot], +1);
}

// The pieces of the lists made afresh put together in the order of their statements, as their
// passes one after the other would make them: each piece's rows joined to their owners by text id
// as it comes, while the later ones are still read (the tables point into the pieces' texts).
struct Values::Joining {
    std::vector<Piece> pieces;
    TextsInOrder edition_at, work_at; // by id, numbered as their slots
    TextsInOrder file_at;             // by id, with the slot of each file's edition
    std::vector<std::uint32_t> file_edition;
    std::vector<std::size_t> of_editions, of_works; // the pieces whose values go to either
    std::vector<std::string_view> ids;                 // of the pass being taken, for its table
    std::vector<std::size_t> later;                    // the pieces joined once all are read
};

void Values::join_piece(Joining& j, Piece& piece, std::size_t statement) {
    const Pass& p = passes()[fresh_statements().pass[statement]];
    const bool of_works = p.owner == Owner::Work || p.owner == Owner::WorkPart;
    piece.name_of.resize(piece.names.size());
    for (std::size_t i = 0; i < piece.name_of.size(); ++i) piece.name_of[i] = name(piece.names[i]);
    (of_works ? j.of_works : j.of_editions).push_back(statement);
    // the pass's ids put into its table at once after its last range
    const bool last = statement + 1 == fresh_statements().pass.size() ||
                      fresh_statements().pass[statement + 1] != fresh_statements().pass[statement];
    const auto table_when_last = [&](TextsInOrder& at) {
        if (!last) return;
        at.add_all(j.ids, library_cache::first_readers() >= 8 ? 8 : 4, library_cache::at_once);
        j.ids = {};
    };
    piece.slots.resize(piece.keys.size());
    if (owner_row(p)) {
        Owners& owners = of_works ? works_ : editions_;
        // with the room the lists keep, so that it is not copied once more at the end
        if (last) owners.entries.reserve(owners.entries.size() + piece.owners.size() + kEntriesRoom);
        for (std::size_t row = 0; row < piece.owners.size(); ++row) {
            piece.slots[row] = static_cast<std::uint32_t>(owners.entries.size());
            owners.entries.push_back(piece.owners[row]);
            j.ids.push_back(piece.keys[row]);
        }
        table_when_last(of_works ? j.work_at : j.edition_at);
    } else if (p.table == "media_file") {
        // the files' table is wanted by later pieces: joined now
        join_rows(j, piece, statement);
        for (std::size_t row = 0; row < piece.files.size(); ++row)
            if (piece.slots[row] != kNoOwner) {
                j.ids.push_back(piece.files[row]);
                j.file_edition.push_back(piece.slots[row]);
            }
        table_when_last(j.file_at);
    } else {
        // joined with the others after the last is read, on threads: joined here one after the
        // other, they would follow the reading by a long way
        j.later.push_back(statement);
    }
}

void Values::join_rows(const Joining& j, Piece& piece, std::size_t statement) {
    const Pass& p = passes()[fresh_statements().pass[statement]];
    const TextsInOrder& at = p.owner == Owner::FilePart ? j.file_at : p.owner == Owner::WorkPart ? j.work_at : j.edition_at;
    std::size_t near = 0;
    for (std::size_t row = 0; row < piece.keys.size(); ++row) {
        const auto n = at.find_near(piece.keys[row], near);
        piece.slots[row] = !n ? kNoOwner : p.owner == Owner::FilePart ? j.file_edition[*n] : *n;
    }
}

// The pieces' values, one after the other in their order, cut into `parts` runs of about the same
// number of values, and each run's values handed to f(slot, value) in their order.
struct Runs {
    std::vector<std::size_t> pieces; // in the order their values come
    std::vector<std::size_t> ends;   // of each piece's values, counted from the first piece's first
    std::size_t parts = 1;
    std::size_t size() const { return ends.empty() ? 0 : ends.back(); }
};

Runs runs_of(const std::vector<Piece>& all, const std::vector<std::size_t>& pieces, std::size_t parts) {
    Runs r{pieces, {}, parts};
    std::size_t n = 0;
    for (const std::size_t k : pieces) r.ends.push_back(n += all[k].values.size());
    return r;
}

template <class F>
void each_in_run(const std::vector<Piece>& all, const Runs& r, std::size_t part, const F& f) {
    const std::size_t low = r.size() * part / r.parts, high = r.size() * (part + 1) / r.parts;
    std::size_t p = static_cast<std::size_t>(std::upper_bound(r.ends.begin(), r.ends.end(), low) - r.ends.begin());
    for (std::size_t at = low; at < high && p < r.pieces.size(); ++p) {
        const Piece& piece = all[r.pieces[p]];
        const std::size_t first = r.ends[p] - piece.values.size();
        const std::size_t to = std::min(high, r.ends[p]);
        for (; at < to; ++at) {
            const auto& [row, value] = piece.values[at - first];
            if (const std::uint32_t slot = piece.slots[row]; slot != kNoOwner) f(slot, value, piece);
        }
    }
}

// The values packed in slot order, the order they came in kept within each owner, and every live
// owner's values counted: each run of values counted, then placed, on a thread of its own, each
// run's values of an owner after those of the runs before it.
void Values::finish_afresh(Joining& j) {
    const std::size_t threads = library_cache::first_readers();
    // the pieces left to join joined on threads
    library_cache::at_once(threads, [&](std::size_t k) {
        for (std::size_t x = k; x < j.later.size(); x += threads) join_rows(j, j.pieces[j.later[x]], j.later[x]);
    });
    std::size_t values = 0;
    for (const Piece& piece : j.pieces) values += piece.values.size();
    pool_.reserve(values + kPoolRoom);
    constexpr std::uint32_t kName = (1u << kColumnShift) - 1;
    const std::size_t names = names_.size();
    std::vector<std::vector<std::int64_t>> flat(threads);
    for (const bool of_works : {false, true}) {
        Owners& owners = of_works ? works_ : editions_;
        const std::size_t n = owners.entries.size();
        const Runs r = runs_of(j.pieces, of_works ? j.of_works : j.of_editions, threads);
        // each run's count of each owner's values, then where the run's first value of each goes
        std::vector<std::vector<std::uint32_t>> at(threads);
        library_cache::at_once(threads, [&](std::size_t k) {
            at[k].assign(n, 0);
            if (flat[k].empty()) flat[k].assign(kValueColumns * names, 0);
            each_in_run(j.pieces, r, k, [&](std::uint32_t slot, std::uint32_t, const Piece&) { ++at[k][slot]; });
        });
        const auto base = static_cast<std::uint32_t>(pool_.size());
        std::uint32_t next = base;
        for (std::size_t slot = 0; slot < n; ++slot) {
            owners.entries[slot].first = next;
            for (auto& run : at) {
                const std::uint32_t count = run[slot];
                run[slot] = next;
                next += count;
            }
            owners.entries[slot].count = next - owners.entries[slot].first;
        }
        pool_.resize(next);
        library_cache::at_once(threads, [&](std::size_t k) {
            auto& place = at[k];
            auto& tally = flat[k];
            each_in_run(j.pieces, r, k, [&](std::uint32_t slot, std::uint32_t value, const Piece& piece) {
                const std::uint32_t name = piece.name_of[value & kName];
                pool_[place[slot]++] = (value & ~kName) | name;
                if (owners.entries[slot].live) ++tally[(value >> kColumnShift) * names + name];
            });
        });
    }
    for (std::size_t i = 0; i < kValueColumns * names; ++i) {
        std::int64_t n = 0;
        for (const auto& part : flat) n += part[i];
        if (n != 0) tally_[packed(static_cast<ValueColumn>(i / names), static_cast<std::uint32_t>(i % names))] = n;
    }
    leave_room(pool_, kPoolRoom);
    for (Owners* o : {&editions_, &works_}) {
        o->sorted = static_cast<std::uint32_t>(o->entries.size());
        leave_room(o->entries, kEntriesRoom);
    }
}

// Plain passes over each table, joined here by text id, as the listing's orders read theirs. With
// rowids, only the rows of those editions and works, through the indexes on their owner.
Result<void> Values::load(Database& db, const std::string* editions, const std::string* works) {
    if (!editions) {
        // made afresh: each statement's rows made into a piece by the thread that reads them
        const Fresh& fresh = fresh_statements();
        const bool strict = TRY(all_strict(db));
        Joining j;
        j.pieces.resize(fresh.statements.size());
        TRY(kept_rows::parse_each(
            db, fresh.statements, {}, true,
            [&](std::size_t i, kept_rows::Cursor& c) {
                return parse_piece(passes()[fresh.pass[i]], c, j.pieces[i], strict);
            },
            [&](std::size_t i, kept_rows::Rows&) -> Result<void> {
                join_piece(j, j.pieces[i], i);
                return {};
            },
            // handed again from the first: start empty again
            [&] {
                *this = Values();
                j = Joining();
                j.pieces.resize(fresh.statements.size());
            },
            library_cache::first_readers()));
        finish_afresh(j);
        return {};
    }
    const auto statements = some_statements();
    const kept_rows::Binds binds = {{":editions", *editions}, {":works", *works}};
    Taking t;
    t.some = true;
    t.first_edition = static_cast<std::uint32_t>(editions_.entries.size());
    t.first_work = static_cast<std::uint32_t>(works_.entries.size());
    t.held.reserve(statements.size()); // never moved: the maps point into their texts
    const auto take = [&](std::size_t pass, kept_rows::Rows& rows) -> Result<void> {
        t.held.push_back(std::move(rows));
        return take_pass(t, pass, t.held.back());
    };
    // read one after the other on this connection: never handed again
    TRY(kept_rows::read_each(db, statements, binds, false, take, [] {}, library_cache::first_readers()));
    if (t.held.size() != statements.size()) return fail(CatalogError::database("the value lists' rows are missing"));
    finish(t);
    return {};
}

Result<void> Values::take(const std::vector<kept_rows::Rows>& read) {
    const Fresh& fresh = fresh_statements();
    if (read.size() != fresh.statements.size()) return fail(CatalogError::database("the value lists' rows are missing"));
    Joining j;
    j.pieces.resize(read.size());
    std::vector<std::optional<CatalogError>> failed(read.size());
    const std::size_t jobs = std::min(library_cache::first_readers(), read.size());
    library_cache::at_once(jobs, [&](std::size_t k) {
        for (std::size_t i = k; i < read.size(); i += jobs) {
            kept_rows::Cursor c(read[i]);
            if (auto parsed = parse_piece(passes()[fresh.pass[i]], c, j.pieces[i]); !parsed)
                failed[i] = std::move(parsed).error();
        }
    });
    for (auto& f : failed)
        if (f) return fail(std::move(*f));
    for (std::size_t i = 0; i < read.size(); ++i) join_piece(j, j.pieces[i], i);
    finish_afresh(j);
    return {};
}

Result<void> Values::refresh(Database& db, std::span<const std::int64_t> editions, std::span<const std::int64_t> works) {
    if (editions.empty() && works.empty()) return {};
    forget(editions_, editions);
    forget(works_, works);
    const std::string e = kept_rows::rowid_list(editions), w = kept_rows::rowid_list(works);
    return load(db, &e, &w);
}

ValueLists Values::lists() const {
    std::array<std::vector<std::pair<std::int64_t, std::uint32_t>>, kValueColumns> counted;
    for (const auto& [value, n] : tally_)
        if (n > 0) counted[value >> kColumnShift].emplace_back(n, value & ((1u << kColumnShift) - 1));
    ValueLists out;
    for (std::size_t c = 0; c < kValueColumns; ++c) {
        auto& list = counted[c];
        const auto before = [&](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : names_[a.second] < names_[b.second];
        };
        const auto kept = std::min(list.size(), kMostValues);
        std::partial_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(kept), list.end(), before);
        out[c].reserve(kept);
        for (std::size_t i = 0; i < kept; ++i) out[c].push_back(names_[list[i].second]);
    }
    return out;
}

std::size_t Values::memory_bytes() const {
    std::size_t n = pool_.capacity() * sizeof(std::uint32_t) + tally_.size() * 32 + tally_.bucket_count() * sizeof(void*);
    for (const Owners* o : {&editions_, &works_})
        n += o->entries.capacity() * sizeof(Owned) + o->by_rowid.size() * 32 + o->by_rowid.bucket_count() * sizeof(void*);
    n += names_.memory_bytes();
    return n;
}

// The rows this connection changed since the lists were last brought up to date, as the
// pre-update hook reports them.
struct Notes {
    static constexpr std::size_t kRows = 4096; // more than this read everything afresh
    std::vector<std::int64_t> editions, works;          // rowids
    std::vector<std::string> edition_ids, file_ids, work_ids; // the owners of changed rows
    bool overflow = false;
    // the owner's column of each table with values, by table name
    std::unordered_map<std::string_view, int> owner_column;

    void clear() {
        editions.clear();
        works.clear();
        edition_ids.clear();
        file_ids.clear();
        work_ids.clear();
        overflow = false;
    }
    void check() {
        if (editions.size() + works.size() + edition_ids.size() + file_ids.size() + work_ids.size() > kRows)
            overflow = true;
    }
};

void on_row(void* state, sqlite3* db, int op, std::string_view table, std::int64_t old_rowid, std::int64_t new_rowid) {
    auto& n = *static_cast<Notes*>(state);
    if (n.overflow) return;
    if (table == "edition" || table == "work") {
        auto& into = table == "edition" ? n.editions : n.works;
        if (op != SQLITE_INSERT) into.push_back(old_rowid);
        if (op != SQLITE_DELETE) into.push_back(new_rowid);
        n.check();
        return;
    }
    const auto it = n.owner_column.find(table);
    if (it == n.owner_column.end()) return;
    for (const Pass& p : passes()) {
        if (p.table != table) continue;
        auto& into = p.owner == Owner::FilePart ? n.file_ids : p.owner == Owner::WorkPart ? n.work_ids : n.edition_ids;
        if (!kept_rows::note_texts(db, op, it->second, into)) n.overflow = true;
        n.check();
        return;
    }
}

struct Touched {
    std::vector<std::int64_t> editions, works;
};

Result<Touched> touched(Database& db, const Notes& notes) {
    Touched out{notes.editions, notes.works};
    if (!notes.edition_ids.empty() || !notes.file_ids.empty()) {
        auto s = TRY(db.prepare("SELECT rowid FROM edition WHERE id IN (SELECT value FROM json_each(?1))"
                                " UNION SELECT e.rowid FROM media_file f JOIN edition e ON e.id = f.edition_id"
                                " WHERE f.id IN (SELECT value FROM json_each(?2))"));
        TRY(s.bind_all({json_string_list(notes.edition_ids), json_string_list(notes.file_ids)}));
        while (TRY(s.step())) out.editions.push_back(TRY(s.int64(0)));
    }
    if (!notes.work_ids.empty()) {
        auto s = TRY(db.prepare("SELECT rowid FROM work WHERE id IN (SELECT value FROM json_each(?1))"));
        TRY(s.bind_all({json_string_list(notes.work_ids)}));
        while (TRY(s.step())) out.works.push_back(TRY(s.int64(0)));
    }
    kept_rows::settle(out.editions);
    kept_rows::settle(out.works);
    return out;
}

struct Kept {
    std::shared_ptr<Notes> notes;
    std::optional<Values> values;
    library_cache::WriteStamp stamp;
};

Result<void> bring_up_to_date(Database& db, Kept& kept, bool heard, const library_cache::WriteStamp& now) {
    Notes& notes = *kept.notes;
    bool fresh = !kept.values || kept_rows::must_remake(heard, notes.overflow, kept.stamp, now);
    if (!fresh) {
        const auto t = TRY(touched(db, notes));
        if (t.editions.size() + t.works.size() > Notes::kRows) fresh = true;
        else TRY(kept.values->refresh(db, t.editions, t.works));
        fresh = fresh || kept.values->worn();
    }
    if (fresh) {
        kept.values.reset();
        Values values;
        TRY(values.load(db, nullptr, nullptr));
        kept.values = std::move(values);
    }
    notes.clear();
    return {};
}

// The notes of the lists' rows, made and heard from before anything is read.
Result<bool> listen(Database& db, Kept& kept) {
    if (!kept.notes) {
        auto notes = std::make_shared<Notes>();
        for (const Pass& p : passes())
            if (p.owner != Owner::Edition && p.owner != Owner::Work)
                notes->owner_column[p.table] = TRY(kept_rows::column_of(db, p.table, p.key));
        kept.notes = std::move(notes);
    }
    return library_cache::listen_to_rows(db, &on_row, kept.notes);
}

} // namespace

Result<ValueLists> value_lists(Database& db) {
    auto& kept = db.attached<Kept>();
    const bool heard = TRY(listen(db, kept));
    const auto now = TRY(library_cache::write_stamp(db));
    if (!kept.values || kept.stamp != now) {
        if (auto done = bring_up_to_date(db, kept, heard, now); !done) {
            kept.values.reset();
            return fail(std::move(done).error());
        }
        kept.stamp = now;
    }
    return kept.values->lists();
}

Result<std::shared_ptr<void>> make_values(const std::vector<kept_rows::Rows>& rows) {
    auto made = std::make_shared<Values>();
    TRY(made->take(rows));
    return made;
}

Result<bool> keep_values(Database& db, std::shared_ptr<void> made, const library_cache::WriteStamp& read_at) {
    if (!made || !library_cache::may_keep(db)) return false;
    auto& kept = db.attached<Kept>();
    // heard from now on whatever was heard before: the lists are as of now
    TRY(listen(db, kept));
    const auto now = TRY(library_cache::write_stamp(db));
    if (now != read_at) return false;
    kept.values = std::move(*static_cast<Values*>(made.get()));
    kept.notes->clear();
    kept.stamp = now;
    return true;
}

kept_rows::Reading first_reading() { return {fresh_statements().statements, {}}; }

std::size_t memory_bytes(Database& db) {
    auto& kept = db.attached<Kept>();
    return kept.values ? kept.values->memory_bytes() : 0;
}

} // namespace catalog_core::db::kept_values
