/*
 * Keeps, per connection, how often each text occurs in certain columns over the live editions and
 * works, and gives each column's most frequent texts. The first call reads all the tables in a
 * fixed order of passes; after that a pre-update hook notes the changed rows, and only the
 * editions and works they belong to are read again. A write stamp tells whether the kept counts
 * still hold. The first load can also be made from rows read elsewhere and then put in place,
 * provided the stamp has not moved since.
 */
#include "catalog_core/db/kept_values.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog_core/db/kept_rows.hpp"
#include "catalog_core/db/library_cache.hpp"
#include "catalog_core/db/library_cache_editions.hpp"
#include "catalog_core/db/text_slots.hpp"

namespace catalog_core::db::kept_values {

namespace {

using duplicate_repo::kValueColumns;
using duplicate_repo::ValueColumn;
using duplicate_repo::ValueLists;

// The limit for each column's list, applied in lists(); the tally itself keeps all values.
constexpr std::size_t kMostValues = 200;

// How a table's rows reach the live row they belong to.
enum class Owner : std::uint8_t { Edition, EditionPart, FilePart, Work, WorkPart };

// A table read in one pass: the column naming its owner (the edition or work itself: rowid, id,
// live), then its value columns.
struct Pass {
    std::string_view table;
    Owner owner;
    std::string_view key;
    // The order here is the order of the SELECT list, and take_pass reads the values back by
    // position.
    std::vector<std::pair<std::string_view, ValueColumn>> columns;
};

using C = ValueColumn;
// The order is a rule: edition and work come before the tables that name them, and media_file
// before the files' tables, since take_pass looks owners up among rows already taken and drops a
// row whose owner it does not find.
const std::vector<Pass>& passes() {
    static const std::vector<Pass> all = {
        {"edition", Owner::Edition, "id",
         {{"medium", C::EditionMedium},
          {"currency", C::EditionCurrency},
          {"publisher", C::EditionPublisher},
          {"store", C::EditionStore},
          {"location", C::EditionLocation}}},
        {"disc", Owner::EditionPart, "edition_id",
         {{"medium", C::DiscMedium}, {"disc_type", C::DiscType}, {"region", C::DiscRegion}}},
        {"video_track", Owner::EditionPart, "edition_id",
         {{"resolution", C::VideoResolution},
          {"codec", C::VideoCodec},
          {"frame_rate", C::VideoFrameRate},
          {"aspect_ratio", C::VideoAspectRatio},
          {"dv_profile", C::VideoDvProfile},
          {"format_3d", C::Video3dFormat}}},
        {"audio_track", Owner::EditionPart, "edition_id",
         {{"codec", C::AudioCodec}, {"channels", C::AudioChannels}, {"object_format", C::AudioObjectFormat}}},
        {"subtitle_track", Owner::EditionPart, "edition_id", {{"format", C::SubtitleFormat}}},
        // its id last: the files' rows below find their edition through it
        {"media_file", Owner::EditionPart, "edition_id", {{"container", C::FileContainer}}},
        {"file_hash", Owner::FilePart, "file_id", {{"algorithm", C::HashAlgorithm}}},
        {"file_location", Owner::FilePart, "file_id", {{"volume", C::LocationVolume}}},
        {"work", Owner::Work, "id", {}},
        {"cut", Owner::WorkPart, "work_id", {{"name", C::CutName}}},
        {"work_studio", Owner::WorkPart, "work_id", {{"name", C::StudioName}}},
    };
    return all;
}

// A value of one column: the column in the top 5 bits, the text's number below.
constexpr unsigned kColumnShift = 27;
// Five bits hold the columns 0 to 31; a larger column number would lose its top bits in packed().
static_assert(kValueColumns <= 32);
// Column 3 with text number 5 gives 3 * 134217728 + 5 = 402653189. Shifting right by 27 gives back
// the 3, masking the low 27 bits the 5. Text numbers must stay below 134217728 or they would run
// into the column.
std::uint32_t packed(ValueColumn column, std::uint32_t name) {
    return (static_cast<std::uint32_t>(column) << kColumnShift) | name;
}

// The values of one edition or work, each as often as its rows hold it.
struct Owned {
    std::int64_t rowid = 0;
    // The values are pool_[first] up to, but not including, pool_[first + count].
    std::uint32_t first = 0, count = 0; // in the pool
    // These are independent: live says that the row is not marked deleted and so counts in the
    // tally, dead that this entry was written over by a refresh and is no longer found.
    bool live = false, dead = false;
};

// Entries and pool are only appended to between full loads. A refresh takes the old entry's values
// out of the tally, marks it dead and adds a new entry at the end, so slots never shift. A full
// load or take() expects an empty object, because it makes the tally from all entries at once.
class Values {
public:
    // Everything, or only the editions and works of these rowids.
    Result<void> load(Database& db, const std::string* editions, const std::string* works);
    // Everything from the rows of value_statements(false) read elsewhere.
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
        // Empty after a full load; filled only with the entries a refresh appends, which are not
        // in rowid order with the rest.
        std::unordered_map<std::int64_t, std::uint32_t> by_rowid;
        // The map is asked first because a refreshed rowid still has its old, dead entry in the
        // sorted part. An entry that is dead there and absent from the map is a row that has gone,
        // hence nullopt.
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
    std::uint32_t name(std::string_view text);
    void count(const Owned& o, int sign);
    void forget(Owners& owners, std::span<const std::int64_t> rowids);

    Owners editions_, works_;
    // Entries marked dead in both lists since the last full load, for worn().
    std::size_t dead_ = 0;
    // Packed values, one stretch per entry; the stretches of dead entries stay until everything is
    // loaded afresh.
    std::vector<std::uint32_t> pool_;
    TextNames names_;
    std::unordered_map<std::uint32_t, std::int64_t> tally_; // by packed value, over live owners
};

bool Values::worn() const {
    // With 3000 entries in all, 1100 dead ones are not enough, as half is 1500, but 1600 are. The
    // floor of 1024 keeps a small library from being read afresh after a few edits.
    return dead_ > 1024 && dead_ > (editions_.entries.size() + works_.entries.size()) / 2;
}

std::uint32_t Values::name(std::string_view text) {
    return names_.id(text);
}

// Adds or takes away one for each time the owner holds a value, so a codec on three tracks counts
// three. The same entry must be counted with +1 once and -1 at most once, or the tally drifts.
void Values::count(const Owned& o, int sign) {
    if (!o.live) return;
    for (std::uint32_t i = o.first; i < o.first + o.count; ++i) {
        auto& n = tally_[pool_[i]];
        n += sign;
        // A value nobody holds any more leaves the map, which keeps it from growing with every
        // text ever seen.
        if (n == 0) tally_.erase(pool_[i]);
    }
}

// Has to run before the new rows are loaded, while slot_of still leads to the old entry and its
// values. A rowid not known yet, such as a new edition's, is passed over; one listed twice is
// taken out once, since its entry is no longer found the second time.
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

// The passes' statements; with `some`, only the rows of the editions and works bound.
std::vector<std::string> value_statements(bool some) {
    // The changed rows are known by rowid, but the parts name their owner by its text id; this
    // turns the one into the other.
    const std::string edition_ids = "(SELECT id FROM edition WHERE rowid IN (SELECT value FROM json_each(:editions)))";
    const std::string work_ids = "(SELECT id FROM work WHERE rowid IN (SELECT value FROM json_each(:works)))";
    std::vector<std::string> statements;
    for (const Pass& p : passes()) {
        std::string sql = "SELECT ";
        const bool owner_row = p.owner == Owner::Edition || p.owner == Owner::Work;
        // Fixes the positions take_pass reads: an owner row has rowid, id and live at 0 to 2 and
        // values from 3, any other row its owner's id at 0 and values from 1. Rows marked deleted
        // are read too, with live as 0.
        sql += owner_row ? "rowid, id, deleted_at IS NULL" : std::string(p.key);
        for (const auto& [column, _] : p.columns) sql += ", " + std::string(column);
        // After the values, so it does not move them: edition_id is 0, container 1 and this id 2.
        if (p.table == "media_file") sql += ", id";
        sql += " FROM " + std::string(p.table);
        if (some) {
            switch (p.owner) {
            case Owner::Edition: sql += " WHERE rowid IN (SELECT value FROM json_each(:editions))"; break;
            case Owner::EditionPart: sql += " WHERE edition_id IN " + edition_ids; break;
            case Owner::FilePart:
                sql += " WHERE file_id IN (SELECT id FROM media_file WHERE edition_id IN " + edition_ids + ")";
                break;
            case Owner::Work: sql += " WHERE rowid IN (SELECT value FROM json_each(:works))"; break;
            case Owner::WorkPart: sql += " WHERE work_id IN " + work_ids; break;
            }
        }
        // slot_of searches the first load by halves, which works only if the entries come in rowid
        // order.
        if (owner_row) sql += " ORDER BY rowid";
        statements.push_back(std::move(sql));
    }
    return statements;
}

// What the passes' rows make, taken one pass after the other in their order (each finds its
// owners among the rows before it), so that the first are taken while the later ones are read.
struct Values::Taking {
    bool some = false;
    // The number of entries before this load: the new rows take the slots from here on, and the
    // owner numbered n in the id maps has slot first + n.
    std::uint32_t first_edition = 0, first_work = 0;
    std::vector<kept_rows::Rows> held; // the rows whose texts the maps below point into
    TextsInOrder edition_at, work_at; // by id, numbered from first_edition and first_work
    TextsInOrder files;               // by id, with the slot of each file's edition
    // Runs parallel to `files`: the position of a file's id there is the position of its edition's
    // slot here.
    std::vector<std::uint32_t> file_edition;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edition_values, work_values; // (slot, packed)
};

// Adds owner entries, or finds each row's owner, and collects (slot, value) pairs; the pool and
// the tally are untouched until finish(). The texts of `s` must outlive `t`, whose maps point into
// them.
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
            // Added once for each entry pushed below, which keeps the id's number and the entry's
            // slot in step. If 100 entries were there before, the third edition read has number 2
            // and slot 102.
            at.add(TRY(s.text_of(i, 1)));
            // Only a refresh needs the map; a full load is found by the search over the sorted
            // entries.
            if (t.some) owners.by_rowid[o.rowid] = slot;
            owners.entries.push_back(o);
        } else if (p.owner == Owner::FilePart) {
            const auto file = t.files.find(TRY(s.text_of(i, 0)));
            // No such file among the media_file rows taken, so there is no edition to count the
            // value for.
            if (!file) continue;
            slot = t.file_edition[*file];
        } else {
            const auto n = at.find(TRY(s.text_of(i, 0)));
            // For media_file this also skips both additions at the end of the loop, so `files` and
            // file_edition stay the same length.
            if (!n) continue;
            slot = first + *n;
        }
        for (std::size_t c = 0; c < p.columns.size(); ++c) {
            const auto text = TRY(s.text_at(i, first_value + static_cast<int>(c)));
            // NULL and the empty text are not values and never reach the lists.
            if (text && !text->empty()) values.emplace_back(slot, packed(p.columns[c].second, name(*text)));
        }
        if (files) {
            t.files.add(TRY(s.text_of(i, first_value + static_cast<int>(p.columns.size()))));
            t.file_edition.push_back(slot);
        }
    }
    return {};
}

// Turns the collected pairs into pool stretches and brings the tally up to date; needs all passes
// taken, because file values come after other values of the same edition.
void Values::finish(Taking& t) {
    // Each owner's values put together in slot order, the order they came in kept: counted into
    // place rather than sorted.
    const auto pack = [&](Owners& owners, std::uint32_t first, auto& values) {
        const std::size_t n = owners.entries.size() - first;
        std::vector<std::uint32_t> start(n + 1, 0);
        // Counts land one place further on, so the running sum below makes start[i] the beginning
        // of owner i's stretch. The pairs (1,a), (0,b), (1,c) give 0, 1, 3: owner 0 has one value
        // at 0, owner 1 two from 1, and the pool reads b, a, c.
        for (const auto& [slot, _] : values) ++start[slot - first + 1];
        for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
        const auto base = static_cast<std::uint32_t>(pool_.size());
        pool_.resize(pool_.size() + values.size());
        // A moving copy of the beginnings, because `start` is still needed for the ranges set
        // below.
        std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
        for (const auto& [slot, value] : values) pool_[base + next[slot - first]++] = value;
        // Goes over all new owners, so one without values gets a count of 0.
        for (std::size_t i = 0; i < n; ++i) {
            Owned& o = owners.entries[first + i];
            o.first = base + start[i];
            o.count = start[i + 1] - start[i];
        }
    };
    pack(editions_, t.first_edition, t.edition_values);
    pack(works_, t.first_work, t.work_values);
    if (!t.some) {
        // made afresh: every live owner counted at once by a flat tally, then kept as the map
        std::vector<std::int64_t> flat(kValueColumns * names_.size(), 0);
        for (const Owners* owners : {&editions_, &works_})
            for (const Owned& o : owners->entries)
                if (o.live)
                    for (std::uint32_t i = o.first; i < o.first + o.count; ++i) {
                        const std::uint32_t v = pool_[i];
                        // One row of names_.size() counters per column: with 1000 texts, column 2
                        // and text 7 share counter 2007. The loop below divides by 1000 to get 2
                        // and 7 back.
                        ++flat[(v >> kColumnShift) * names_.size() + (v & ((1u << kColumnShift) - 1))];
                    }
        for (std::size_t k = 0; k < flat.size(); ++k)
            if (flat[k] != 0)
                tally_[packed(static_cast<ValueColumn>(k / names_.size()), static_cast<std::uint32_t>(k % names_.size()))] =
                    flat[k];
        pool_.shrink_to_fit();
        for (Owners* o : {&editions_, &works_}) {
            // From here on slot_of searches all these entries by halves; the ones added later lie
            // past this mark and are found through the map.
            o->sorted = static_cast<std::uint32_t>(o->entries.size());
            o->entries.shrink_to_fit();
        }
    } else {
        // Only the entries this load added; the earlier ones are in the tally already and would
        // count twice.
        for (const Owners* owners : {&editions_, &works_})
            for (auto slot = owners == &editions_ ? t.first_edition : t.first_work; slot < owners->entries.size(); ++slot)
                count(owners->entries[slot], +1);
    }
}

// Plain passes over each table, joined here by text id, as the listing's orders read theirs. With
// rowids, only the rows of those editions and works, through the indexes on their owner.
Result<void> Values::load(Database& db, const std::string* editions, const std::string* works) {
    // Both pointers are given or neither: `works` is read whenever `editions` is set.
    const bool some = editions != nullptr;
    const auto statements = value_statements(some);
    kept_rows::Binds binds;
    if (some) binds = {{":editions", *editions}, {":works", *works}};
    Taking t;
    const auto restart = [&] {
        t = Taking();
        t.some = some;
        t.first_edition = static_cast<std::uint32_t>(editions_.entries.size());
        t.first_work = static_cast<std::uint32_t>(works_.entries.size());
        t.held.reserve(statements.size()); // never moved: the maps point into their texts
    };
    restart();
    const auto take = [&](std::size_t pass, kept_rows::Rows& rows) -> Result<void> {
        // Moved into place before it is taken, because take_pass stores views into the texts of
        // these rows.
        t.held.push_back(std::move(rows));
        return take_pass(t, pass, t.held.back());
    };
    // handed again from the first: only lists made afresh read at once, so they start empty again
    const auto again = [&] {
        *this = Values();
        // After the reset, so that both first slots come out as 0 again.
        restart();
    };
    TRY(kept_rows::read_each(db, statements, binds, !some, take, again, library_cache::first_readers()));
    // finish() on fewer passes would give lists that look whole but lack columns.
    if (t.held.size() != statements.size()) return fail(CatalogError::database("the value lists' rows are missing"));
    finish(t);
    return {};
}

// For rows read by the full statements, one result per pass in the same order. They stay with the
// caller and are needed only until this returns, as the pool and names_ keep what is used later.
Result<void> Values::take(const std::vector<kept_rows::Rows>& read) {
    if (read.size() != passes().size()) return fail(CatalogError::database("the value lists' rows are missing"));
    Taking t;
    for (std::size_t pass = 0; pass < read.size(); ++pass) TRY(take_pass(t, pass, read[pass]));
    finish(t);
    return {};
}

// Forgets the old entries, then loads the same rowids again. A row deleted meanwhile is simply not
// found by the load, so its values stay out. A failure in the load leaves the counts without the
// forgotten entries, so the object must then be dropped, as value_lists does.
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
        // More frequent first, equal counts by text. Without the second rule the order of ties
        // would follow the hash map and could change from call to call. Counts of 9 for "x", 5 for
        // "b" and 5 for "a" give x, a, b.
        const auto before = [&](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : names_[a.second] < names_[b.second];
        };
        const auto kept = std::min(list.size(), kMostValues);
        // Only the part that is returned gets sorted; the rest of a long list is left in no
        // particular order.
        std::partial_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(kept), list.end(), before);
        out[c].reserve(kept);
        for (std::size_t i = 0; i < kept; ++i) out[c].push_back(names_[list[i].second]);
    }
    return out;
}

// An estimate: each map entry is charged a flat 32 bytes and each bucket one pointer, while the
// vectors count by capacity.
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

    // owner_column stays, as it describes the tables and not the changes.
    void clear() {
        editions.clear();
        works.clear();
        edition_ids.clear();
        file_ids.clear();
        work_ids.clear();
        overflow = false;
    }
    void check() {
        // Counts notes before duplicates are removed, over all five lists together: 4096 still
        // pass, the next one sets overflow.
        if (editions.size() + works.size() + edition_ids.size() + file_ids.size() + work_ids.size() > kRows)
            overflow = true;
    }
};

// Runs inside the write, before the row changes, so it only notes rowids and texts; the reading
// waits until the lists are asked for.
void on_row(void* state, sqlite3* db, int op, std::string_view table, std::int64_t old_rowid, std::int64_t new_rowid) {
    auto& n = *static_cast<Notes*>(state);
    // Everything will be read afresh anyway, so further notes would only cost memory.
    if (n.overflow) return;
    if (table == "edition" || table == "work") {
        auto& into = table == "edition" ? n.editions : n.works;
        // An update notes the old and the new rowid, which differ when the row was given another
        // one; settle() later removes the usual duplicates.
        if (op != SQLITE_INSERT) into.push_back(old_rowid);
        if (op != SQLITE_DELETE) into.push_back(new_rowid);
        n.check();
        return;
    }
    const auto it = n.owner_column.find(table);
    // A table without values in the lists; its changes do not matter here.
    if (it == n.owner_column.end()) return;
    for (const Pass& p : passes()) {
        if (p.table != table) continue;
        auto& into = p.owner == Owner::FilePart ? n.file_ids : p.owner == Owner::WorkPart ? n.work_ids : n.edition_ids;
        // The owner's column was not found in the table, so the change cannot be traced to an
        // owner and a full read has to cover it.
        if (!kept_rows::note_texts(db, op, it->second, into)) n.overflow = true;
        n.check();
        return;
    }
}

struct Touched {
    std::vector<std::int64_t> editions, works;
};

// Turns the noted ids into rowids. The id of a file leads to its edition through media_file; when
// that file row is gone too, its own deletion has noted the edition id.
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
    // Shared with the hook, which writes into the same object that is read here.
    std::shared_ptr<Notes> notes;
    std::optional<Values> values;
    library_cache::WriteStamp stamp;
};

Result<void> bring_up_to_date(Database& db, Kept& kept, bool heard, const library_cache::WriteStamp& now) {
    Notes& notes = *kept.notes;
    // Without kept values there is nothing to refresh; must_remake decides the other cases from
    // whether the rows were heard, whether the notes overflowed, and the two stamps.
    bool fresh = !kept.values || kept_rows::must_remake(heard, notes.overflow, kept.stamp, now);
    if (!fresh) {
        const auto t = TRY(touched(db, notes));
        if (t.editions.size() + t.works.size() > Notes::kRows) fresh = true;
        else TRY(kept.values->refresh(db, t.editions, t.works));
        // Asked after the refresh, which is what adds dead entries.
        fresh = fresh || kept.values->worn();
    }
    if (fresh) {
        // The old values go before the new ones are read, so that both are not in memory at once.
        kept.values.reset();
        Values values;
        TRY(values.load(db, nullptr, nullptr));
        kept.values = std::move(values);
    }
    // Reached only on success. After an error the notes stay, but the caller drops the values, so
    // the next call reads everything and clears them then.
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
        // Set only once every column has been looked up, so a failed lookup leaves no half-filled
        // notes and the next call starts over.
        kept.notes = std::move(notes);
    }
    return library_cache::listen_to_rows(db, &on_row, kept.notes);
}

} // namespace

Result<ValueLists> value_lists(Database& db) {
    auto& kept = db.attached<Kept>();
    const bool heard = TRY(listen(db, kept));
    // Taken before the rows are read and stored after: a write that moves the stamp in between
    // makes the next call look again instead of going unnoticed.
    const auto now = TRY(library_cache::write_stamp(db));
    if (!kept.values || kept.stamp != now) {
        if (auto done = bring_up_to_date(db, kept, heard, now); !done) {
            // A refresh that failed half way has already taken old counts out, so the values must
            // not be used again.
            kept.values.reset();
            return fail(std::move(done).error());
        }
        kept.stamp = now;
    }
    return kept.values->lists();
}

// Needs no connection, only the rows, so it can run apart from the one that will keep the result.
// The pointer to void hides the type and still destroys the object properly.
Result<std::shared_ptr<void>> make_values(const std::vector<kept_rows::Rows>& rows) {
    auto made = std::make_shared<Values>();
    TRY(made->take(rows));
    return made;
}

// Returns false, leaving any kept values alone, when nothing was made, keeping is not allowed, or
// the database has changed since `read_at`. The object must come from make_values, as it is cast
// back unchecked, and its contents are moved out.
Result<bool> keep_values(Database& db, std::shared_ptr<void> made, const library_cache::WriteStamp& read_at) {
    if (!made || !library_cache::may_keep(db)) return false;
    auto& kept = db.attached<Kept>();
    // heard from now on whatever was heard before: the lists are as of now
    TRY(listen(db, kept));
    const auto now = TRY(library_cache::write_stamp(db));
    if (now != read_at) return false;
    kept.values = std::move(*static_cast<Values*>(made.get()));
    // Equal stamps mean the new values already hold the changes noted so far; refreshing those
    // rows later would be wasted work.
    kept.notes->clear();
    kept.stamp = now;
    return true;
}

// The full statements, which bind nothing; their results, in this order, are what make_values
// takes.
kept_rows::Reading first_reading() { return {value_statements(false), {}}; }

std::size_t memory_bytes(Database& db) {
    auto& kept = db.attached<Kept>();
    return kept.values ? kept.values->memory_bytes() : 0;
}

} // namespace catalog_core::db::kept_values
