// The pre-update hook is declared by sqlite3.h only when asked for; Debian's SQLite has it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "catalog_core/kept/kept_rows.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace catalog_core::db::kept_rows {

// One reading ahead: what its reader threads fill and a read_all asked meanwhile may claim.
struct Ahead::Flight {
    // Guards the fields below it. The stamp is written before the flight can be found through the
    // connection and does not change afterwards, so it is compared without the lock.
    std::mutex m;
    std::condition_variable done_cv;
    library_cache::WriteStamp stamp;
    std::vector<Reading> readings;
    std::vector<std::vector<Rows>> rows;
    // One flag per reading, set by whoever takes its rows first (a waiting read_all, claim() or
    // offer()), so that no rows are moved out twice.
    std::vector<bool> claimed;
    bool done = false;
    bool failed = false;

    // The first call decides the outcome and later ones do nothing. That is why the destructor may
    // call finish(false) after a successful read without turning it into a failure.
    void finish(bool ok) {
        {
            const std::lock_guard lock(m);
            if (done) return;
            done = true;
            failed = !ok;
        }
        done_cv.notify_all();
    }
};

// The type is asked before the text, since fetching the text may convert the value and SQLite
// leaves the reported type undefined after that. The length is asked after the text, so that it
// counts the UTF-8 bytes. The view ends with the statement's next step or reset. A value of
// another type takes its error from the statement's own text().
Result<std::optional<std::string_view>> text_at(const Statement& s, int column) {
    const int type = sqlite3_column_type(s.handle(), column);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_TEXT) return fail(s.text(column).error());
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.handle(), column));
    return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s.handle(), column)));
}

Result<std::string_view> text_of(const Statement& s, int column) {
    auto t = TRY(text_at(s, column));
    if (!t) return fail(s.text(column).error());
    return *t;
}

// The zero-based position of the column in the table, or -1 when the table has no such column.
// note_texts() answers false to that -1.
Result<int> column_of(Database& db, std::string_view table, std::string_view column) {
    auto s = TRY(db.prepare("SELECT cid FROM pragma_table_info(?1) WHERE name = ?2"));
    TRY(s.bind_all({table, column}));
    if (!TRY(s.step())) return -1;
    return s.int32(0);
}

// Steps the statement to its end and lays the cells out row after row. All texts share one string,
// and a cell holds an offset into it rather than a pointer, because the string moves as it grows:
// "ab" followed by "cde" gives offsets 0 and 2 with sizes 2 and 3. An integer sits in the cell
// itself, and a NULL keeps only its type.
Result<Rows> Rows::read(Statement& s) {
    Rows out;
    out.columns_ = s.column_count();
    while (TRY(s.step())) {
        for (int c = 0; c < out.columns_; ++c) {
            Cell cell;
            cell.type = sqlite3_column_type(s.handle(), c);
            if (cell.type == SQLITE_INTEGER) {
                cell.value = sqlite3_column_int64(s.handle(), c);
            } else if (cell.type != SQLITE_NULL) { // a real or a blob kept as its text
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.handle(), c));
                cell.size = static_cast<std::uint32_t>(sqlite3_column_bytes(s.handle(), c));
                cell.value = static_cast<std::int64_t>(out.texts_.size());
                out.texts_.append(p ? p : "", cell.size);
            }
            out.cells_.push_back(cell);
        }
        ++out.rows_;
    }
    return out;
}

// A real or a blob fails here although its text is kept, since the cell remembers its first type;
// shown() is the one that returns it. The view points into these rows, so it must not outlive them
// or be used after they are moved.
Result<std::optional<std::string_view>> Rows::text_at(std::size_t row, int column) const {
    const Cell& c = cell(row, column);
    if (c.type == SQLITE_NULL) return std::nullopt;
    if (c.type != SQLITE_TEXT)
        return fail(CatalogError::database("column " + std::to_string(column) + " is not a text"));
    return std::string_view(texts_.data() + c.value, c.size);
}

Result<std::string_view> Rows::text_of(std::size_t row, int column) const {
    auto t = TRY(text_at(row, column));
    if (!t) return fail(CatalogError::database("column " + std::to_string(column) + " is not a text"));
    return *t;
}

// Only an integer is written to `scratch`, and the next integer shown through the same string
// overwrites it. A NULL shows as empty, the same as an empty text.
std::string_view Rows::shown(std::size_t row, int column, std::string& scratch) const {
    const Cell& c = cell(row, column);
    if (c.type == SQLITE_NULL) return {};
    if (c.type == SQLITE_INTEGER) return scratch = std::to_string(c.value);
    return std::string_view(texts_.data() + c.value, c.size);
}

Result<std::int64_t> Rows::int64(std::size_t row, int column) const {
    const Cell& c = cell(row, column);
    if (c.type != SQLITE_INTEGER)
        return fail(CatalogError::database("column " + std::to_string(column) + " is not an integer"));
    return c.value;
}

Result<std::int32_t> Rows::int32(std::size_t row, int column) const {
    const std::int64_t v = TRY(int64(row, column));
    if (v < INT32_MIN || v > INT32_MAX)
        return fail(CatalogError::database("integer " + std::to_string(v) + " out of range at index " +
                                           std::to_string(column)));
    return static_cast<std::int32_t>(v);
}

// Over kept rows `row_` is already one past the current row when this returns, which is why the
// other methods read `row_ - 1` and need a next() that returned true first. Over a statement the
// column types are saved right after the step, before fetching a text can disturb what SQLite
// reports for them.
Result<bool> Cursor::next() {
    if (rows_) return row_++ < rows_->size();
    if (!TRY(statement_->step())) return false;
    types_.resize(static_cast<std::size_t>(statement_->column_count()));
    for (std::size_t c = 0; c < types_.size(); ++c)
        types_[c] = sqlite3_column_type(statement_->handle(), static_cast<int>(c));
    return true;
}

// Over kept rows this is a copy of all of them, wherever the cursor stands; over a statement it is
// what is left to step. The two agree only when it is called before the first next().
Result<Rows> Cursor::rows() {
    if (rows_) return *rows_;
    return Rows::read(*statement_);
}

int Cursor::type(int column) const {
    return rows_ ? rows_->type(row_ - 1, column) : types_[static_cast<std::size_t>(column)];
}

Result<std::int64_t> Cursor::int64(int column) const {
    if (rows_) return rows_->int64(row_ - 1, column);
    if (type(column) != SQLITE_INTEGER)
        return fail(CatalogError::database("column " + std::to_string(column) + " is not an integer"));
    return sqlite3_column_int64(statement_->handle(), column);
}

Result<std::int32_t> Cursor::int32(int column) const {
    if (rows_) return rows_->int32(row_ - 1, column);
    const std::int64_t v = TRY(int64(column));
    if (v < INT32_MIN || v > INT32_MAX)
        return fail(CatalogError::database("integer " + std::to_string(v) + " out of range at index " +
                                           std::to_string(column)));
    return static_cast<std::int32_t>(v);
}

Result<std::optional<std::string_view>> Cursor::text_at(int column) const {
    if (rows_) return rows_->text_at(row_ - 1, column);
    const int t = type(column);
    if (t == SQLITE_NULL) return std::nullopt;
    if (t != SQLITE_TEXT) return fail(CatalogError::database("column " + std::to_string(column) + " is not a text"));
    return text_here(column);
}

// In a UTF-8 database the bytes of a text are already what is wanted, so they are fetched as a
// blob, which asks for no conversion. In a UTF-16 database the same call would give UTF-16 bytes,
// hence the `utf8_` condition. The pointer may be null for an empty value, which becomes an empty
// view.
std::string_view Cursor::text_here(int column) const {
    sqlite3_stmt* h = statement_->handle();
    const auto* p = static_cast<const char*>(utf8_ && type(column) == SQLITE_TEXT ? sqlite3_column_blob(h, column)
                                                                                  : sqlite3_column_text(h, column));
    return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(h, column)));
}

Result<std::string_view> Cursor::text_of(int column) const {
    auto t = TRY(text_at(column));
    if (!t) return fail(CatalogError::database("column " + std::to_string(column) + " is not a text"));
    return *t;
}

std::string_view Cursor::shown(int column, std::string& scratch) const {
    if (rows_) return rows_->shown(row_ - 1, column, scratch);
    const int t = type(column);
    if (t == SQLITE_NULL) return {};
    if (t == SQLITE_INTEGER) return scratch = std::to_string(sqlite3_column_int64(statement_->handle(), column));
    return text_here(column);
}

// Names the statement does not use are skipped, so one set of binds can serve several statements
// that each use some of them. A parameter of the statement missing from `binds` is not reported:
// SQLite reads it as NULL.
Result<void> bind_named(Statement& s, const Binds& binds) {
    for (const auto& [name, value] : binds)
        if (sqlite3_bind_parameter_index(s.handle(), name.c_str()) > 0) TRY(s.bind(name, value));
    return {};
}

namespace {

Result<Rows> read_one(Database& db, const std::string& sql, const Binds& binds, bool cached) {
    auto s = TRY(cached ? db.prepare(sql) : db.prepare_uncached(sql));
    TRY(bind_named(s, binds));
    return Rows::read(s);
}

// The parser steps the statement itself through the cursor, so no rows are gathered. The encoding
// is asked first because the cursor may take raw bytes for text only when the database is in
// UTF-8.
Result<void> parse_one(Database& db, const std::string& sql, const Binds& binds, const Parse& parse, std::size_t i) {
    const bool utf8 = TRY(query_one(db, "PRAGMA encoding", {}, text_at_0)) == std::optional<std::string>("UTF-8");
    auto s = TRY(db.prepare_uncached(sql));
    TRY(bind_named(s, binds));
    Cursor cursor(s, utf8);
    return parse(i, cursor);
}

// Several statements run outside a transaction could each see a different commit, so they are put
// in one savepoint, which holds a single state for them all. One statement alone is consistent by
// itself, and an open transaction already holds its state.
Result<std::vector<Rows>> read_here(Database& db, std::span<const std::string> statements, const Binds& binds) {
    const auto each = [&]() -> Result<std::vector<Rows>> {
        std::vector<Rows> out;
        for (const auto& sql : statements) out.push_back(TRY(read_one(db, sql, binds, true)));
        return out;
    };
    if (statements.size() < 2 || !sqlite3_get_autocommit(db.handle())) return each();
    return with_savepoint(db, "kept_rows", each);
}

// SQLite changes this number when another connection has committed, not for commits made on `db`
// itself. Comparing it before and after a stretch of work therefore shows whether a foreign commit
// came in between.
Result<std::int64_t> data_version(Database& db) {
    auto s = TRY(db.prepare("PRAGMA data_version"));
    if (!TRY(s.step())) return -1;
    return s.int64(0);
}

// A read-only connection to `file`, its schema read. Its page cache is small: its statements
// mostly read each page once, and every page a larger cache took would be fresh memory, whose
// faults and heap growth the readers running at once queue on.
Result<Database> open_reader(const char* file) {
    auto reader = TRY(Database::open_read_only(std::filesystem::path(file)));
    TRY(reader.exec("PRAGMA cache_size = -1024; SELECT count(*) FROM sqlite_schema"));
    return reader;
}

// Its read begun and fixed by a first read (the schema is read again only if it changed since).
Result<void> begin_read(Database& reader) { return reader.exec("BEGIN; SELECT count(*) FROM sqlite_schema"); }

Result<Database> begin_reader(const char* file) {
    auto reader = TRY(open_reader(file));
    TRY(begin_read(reader));
    return reader;
}

// Opened at once, each on a thread of its own: opening one reads the whole schema (6 ms at 50,000
// works), which one after another the reading ahead waited for four times over.
std::vector<Database> each_opened(const char* file, std::size_t count, bool begun) {
    // Each thread writes only the slot of its own index, so no lock is needed. A reader that could
    // not be opened leaves its slot empty and is dropped below, so callers may get fewer than
    // `count`.
    std::vector<std::optional<Database>> opened(count);
    library_cache::at_once(count, [&](std::size_t i) {
        if (auto reader = begun ? begin_reader(file) : open_reader(file)) opened[i] = std::move(*reader);
    });
    std::vector<Database> readers;
    for (auto& reader : opened)
        if (reader) readers.push_back(std::move(*reader));
    return readers;
}

std::vector<Database> begin_readers(const char* file, std::size_t count) { return each_opened(file, count, true); }

// A text held as a view equals the same text held as a string, so a reading stored with owned
// strings still matches a call made with views. The order of the binds counts. Blobs are never
// taken as equal, so a reading with one is simply read again.
bool same_binds(const Binds& a, const Binds& b) {
    const auto text = [](const Param::Value& v) -> std::optional<std::string_view> {
        if (const auto* t = std::get_if<std::string_view>(&v)) return *t;
        if (const auto* t = std::get_if<std::string>(&v)) return std::string_view(*t);
        return std::nullopt;
    };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto &x = a[i].second.value(), &y = b[i].second.value();
        if (a[i].first != b[i].first) return false;
        if (text(x) || text(y)) {
            if (text(x) != text(y)) return false;
        } else if (x.index() != y.index() || std::holds_alternative<Blob>(x)) {
            return false;
        } else if (const auto* n = std::get_if<std::int64_t>(&x); n && *n != std::get<std::int64_t>(y)) {
            return false;
        } else if (const auto* r = std::get_if<double>(&x); r && *r != std::get<double>(y)) {
            return false;
        }
    }
    return true;
}

// What an Ahead offered, until read_all takes it or the connection is written.
struct Offered {
    // The state all the offered rows belong to. `readings` and `rows` run in parallel, so an entry
    // is added to or erased from both together.
    library_cache::WriteStamp stamp;
    std::vector<Reading> readings;
    std::vector<std::vector<Rows>> rows;
};

// The reading ahead of this connection last begun, while it lives.
struct InFlight {
    // Weak, so that the connection does not keep the rows of a finished or abandoned reading
    // alive.
    std::weak_ptr<Ahead::Flight> flight;
};

// Whether two readings are the same statements given the same values.
bool same_reading(const Reading& r, std::span<const std::string> statements, const Binds& binds) {
    return std::equal(r.statements.begin(), r.statements.end(), statements.begin(), statements.end()) &&
           same_binds(r.binds, binds);
}

// The rows of a reading ahead of exactly these statements still being read (or read and not yet
// offered) at the state the connection is in: waited for and taken. None when there is none, it
// was taken, or it failed.
Result<std::optional<std::vector<Rows>>> take_in_flight(Database& db, std::span<const std::string> statements,
                                                        const Binds& binds) {
    auto flight = db.attached<InFlight>().flight.lock();
    if (!flight) return std::nullopt;
    if (TRY(library_cache::write_stamp(db)) != flight->stamp) return std::nullopt;
    std::unique_lock lock(flight->m);
    for (std::size_t i = 0; i < flight->readings.size(); ++i) {
        if (flight->claimed[i] || !same_reading(flight->readings[i], statements, binds)) continue;
        // Claimed before the wait, which gives up the lock: otherwise claim() or offer() could
        // take the rows once they are read, before this thread wakes. The wait ends when
        // Ahead::read finishes or the Ahead is destroyed, so one of these has to happen on another
        // thread.
        flight->claimed[i] = true;
        flight->done_cv.wait(lock, [&] { return flight->done; });
        if (flight->failed) return std::nullopt;
        return std::move(flight->rows[i]);
    }
    return std::nullopt;
}

// The rows offered for exactly these statements, taken out; none when there are none or the
// connection changed since they were offered.
Result<std::optional<std::vector<Rows>>> take_offered(Database& db, std::span<const std::string> statements,
                                                      const Binds& binds) {
    auto& offered = db.attached<Offered>();
    if (offered.readings.empty()) return std::nullopt;
    // After any change of state the offered rows are all out of date, so everything is dropped at
    // once and its memory released, not just the reading asked for.
    if (TRY(library_cache::write_stamp(db)) != offered.stamp) {
        offered = {};
        return std::nullopt;
    }
    for (std::size_t i = 0; i < offered.readings.size(); ++i) {
        if (!same_reading(offered.readings[i], statements, binds)) continue;
        auto rows = std::move(offered.rows[i]);
        offered.readings.erase(offered.readings.begin() + static_cast<std::ptrdiff_t>(i));
        offered.rows.erase(offered.rows.begin() + static_cast<std::ptrdiff_t>(i));
        return rows;
    }
    return std::nullopt;
}

} // namespace

// A database without a file, such as one in memory, gives no readers. These have no read
// transaction yet, so they fix no state and can be opened well ahead; Ahead::begin starts their
// reads.
std::vector<Database> open_readers(const std::string& file, std::size_t count) {
    if (file.empty()) return {};
    return each_opened(file.c_str(), count, false);
}

// Gives nothing, rather than an error, when reading ahead is not possible: no file behind the
// connection, no reader could be begun, a foreign commit came in between, or a transaction is
// open, whose uncommitted writes other connections could not see. Having fewer readers than
// `threads` is accepted.
Result<std::optional<Ahead>> Ahead::begin(Database& db, std::vector<Reading> readings, std::size_t threads,
                                          std::vector<Database> opened) {
    const char* file = sqlite3_db_filename(db.handle(), "main");
    if (!file || !*file || !sqlite3_get_autocommit(db.handle())) return std::nullopt;
    Ahead ahead;
    ahead.flight_ = std::make_shared<Flight>();
    Flight& f = *ahead.flight_;
    // Taken before any reader begins and checked against the data version after the last one has.
    // If the number is unchanged, all readers were fixed at the state this stamp describes.
    f.stamp = TRY(library_cache::write_stamp(db));
    const std::size_t wanted = std::max<std::size_t>(threads, 1);
    for (auto& reader : opened) {
        if (ahead.readers_.size() == wanted) break;
        const char* at = sqlite3_db_filename(reader.handle(), "main");
        // A reader given by the caller is used only when it is open on this very file and has no
        // transaction of its own, which might hold an older state. Those turned down are closed,
        // and new ones make up the number.
        if (!at || std::string_view(at) != file || !sqlite3_get_autocommit(reader.handle())) continue;
        if (begin_read(reader)) ahead.readers_.push_back(std::move(reader));
    }
    opened.clear();
    if (ahead.readers_.size() < wanted) {
        auto more = begin_readers(file, wanted - ahead.readers_.size());
        for (auto& reader : more) ahead.readers_.push_back(std::move(reader));
    }
    if (ahead.readers_.empty()) return std::nullopt;
    // a commit from elsewhere between the stamp and the readers' begin
    if (TRY(data_version(db)) != f.stamp.data_version) return std::nullopt;
    f.readings = std::move(readings);
    f.rows.resize(f.readings.size());
    f.claimed.assign(f.readings.size(), false);
    // Set last, when the readings and flags are in place, because from here on a read_all on `db`
    // can find the flight and wait for it. It takes the place of a flight begun earlier.
    db.attached<InFlight>().flight = ahead.flight_;
    return ahead;
}

Ahead::Ahead(Ahead&&) noexcept = default;
Ahead& Ahead::operator=(Ahead&&) noexcept = default;
Ahead::~Ahead() {
    for (auto& reader : readers_) (void)reader.exec("COMMIT");
    if (flight_) flight_->finish(false); // a read_all still waiting reads for itself
}

const library_cache::WriteStamp& Ahead::stamp() const { return flight_->stamp; }

// Runs the statements of all readings on the readers' threads and closes the readers at the end,
// so it is called once per Ahead. When `stop` becomes true, the progress handler, asked about
// every 1000 steps of SQLite's machine, breaks off the running statement, and the reading ends as
// failed. `stop` must stay alive until this returns.
Result<void> Ahead::read(const std::atomic<bool>* stop) {
    Flight& f = *flight_;
    if (stop) {
        for (auto& reader : readers_)
            sqlite3_progress_handler(
                reader.handle(), 1000, [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
                const_cast<std::atomic<bool>*>(stop));
    }
    // read into rows of their own: a claimer touches f.rows only once done is set
    std::vector<std::vector<Rows>> rows(f.readings.size());
    std::vector<std::pair<std::size_t, std::size_t>> work; // (reading, statement)
    for (std::size_t r = 0; r < f.readings.size(); ++r) {
        rows[r].resize(f.readings[r].statements.size());
        for (std::size_t i = 0; i < f.readings[r].statements.size(); ++i) work.emplace_back(r, i);
    }
    std::vector<std::optional<CatalogError>> failures(readers_.size());
    // The shared position in `work`: each thread takes the next pair when it is free, so a slow
    // statement holds up one reader only. A failing thread moves it to the end, so that the others
    // finish what they have and take no more.
    std::atomic<std::size_t> next{0};
    {
        // The threads are joined when this block ends, which is why the rows and failures can be
        // read after it without a lock.
        std::vector<std::jthread> workers;
        for (std::size_t w = 0; w < readers_.size(); ++w)
            workers.emplace_back([&, w] {
                for (std::size_t k = next++; k < work.size(); k = next++) {
                    const auto [r, i] = work[k];
                    auto read = read_one(readers_[w], f.readings[r].statements[i], f.readings[r].binds, false);
                    if (!read) {
                        failures[w] = std::move(read).error();
                        next = work.size();
                        return;
                    }
                    rows[r][i] = std::move(*read);
                }
            });
    }
    for (auto& reader : readers_) (void)reader.exec("COMMIT");
    readers_.clear();
    for (auto& failure : failures) {
        if (!failure) continue;
        f.finish(false);
        return fail(std::move(*failure));
    }
    {
        // The rows are in place before finish(true) sets `done`, so whoever sees `done` without
        // `failed` finds them complete.
        const std::lock_guard lock(f.m);
        f.rows = std::move(rows);
    }
    f.finish(true);
    return {};
}

// Does not wait: null while the reading is unfinished, after a failure, or when the rows are
// already taken. `reading` must be an index into the readings given to begin(). The pointer leads
// into the flight, so it is good only while that lives.
std::vector<Rows>* Ahead::claim(std::size_t reading) {
    Flight& f = *flight_;
    const std::lock_guard lock(f.m);
    if (!f.done || f.failed || f.claimed[reading]) return nullptr;
    f.claimed[reading] = true;
    return &f.rows[reading];
}

// Hands the unclaimed readings over to the connection, where a later read_all or read_each of the
// same statements finds them. Nothing is offered inside a transaction, or once the connection has
// moved on from the state that was read.
Result<bool> Ahead::offer(Database& db) {
    Flight& f = *flight_;
    if (!sqlite3_get_autocommit(db.handle()) || TRY(library_cache::write_stamp(db)) != f.stamp) return false;
    auto& offered = db.attached<Offered>();
    if (offered.stamp != f.stamp) offered = {f.stamp, {}, {}};
    const std::lock_guard lock(f.m);
    if (!f.done || f.failed) return false;
    for (std::size_t i = 0; i < f.readings.size(); ++i) {
        if (f.claimed[i]) continue;
        // Marks the reading as gone before its statements are moved out; take_in_flight looks at
        // this flag first and so does not compare an emptied reading.
        f.claimed[i] = true;
        offered.readings.push_back(std::move(f.readings[i]));
        offered.rows.push_back(std::move(f.rows[i]));
    }
    return true;
}

// The rows are stamped with the state `db` is in now, so the caller must have read them at that
// same state; nothing here can check it. Rows offered at an earlier state are dropped.
Result<void> offer(Database& db, Reading reading, std::vector<Rows> rows) {
    const auto now = TRY(library_cache::write_stamp(db));
    auto& offered = db.attached<Offered>();
    if (offered.stamp != now) offered = {now, {}, {}};
    offered.readings.push_back(std::move(reading));
    offered.rows.push_back(std::move(rows));
    return {};
}

void drop_offered(Database& db) { db.attached<Offered>() = {}; }

Result<std::vector<Rows>> read_all(Database& db, std::span<const std::string> statements, const Binds& binds,
                                   bool at_once, std::size_t threads) {
    std::vector<Rows> out;
    out.reserve(statements.size());
    // read_each hands the rows on in statement order, so appending puts each at its statement's
    // index. If it has to start over, the rows gathered so far come from a state that no longer
    // counts and are cleared.
    TRY(read_each(
        db, statements, binds, at_once,
        [&](std::size_t, Rows& rows) -> Result<void> {
            out.push_back(std::move(rows));
            return {};
        },
        [&] { out.clear(); }, threads));
    return out;
}

namespace {

// read_each and parse_each: each statement's rows read by `parse`, when given, before `take`.
Result<void> each_read(Database& db, std::span<const std::string> statements, const Binds& binds, bool at_once,
                       const Take& take, const std::function<void()>& again, std::size_t threads,
                       const Parse& parse, std::size_t parsed) {
    // rows read already, handed on as the readers hand theirs
    const auto hand = [&](std::size_t i, Rows& rows) -> Result<void> {
        // Parsed rows are emptied before `take`, so it sees the same whether the rows were kept or
        // a reader parsed them while stepping.
        if (parse && i < parsed) {
            Cursor cursor(rows);
            TRY(parse(i, cursor));
            rows = Rows();
        }
        return take(i, rows);
    };
    const auto serially = [&]() -> Result<void> {
        auto rows = TRY(read_here(db, statements, binds));
        for (std::size_t i = 0; i < rows.size(); ++i) TRY(hand(i, rows[i]));
        return {};
    };
    const char* file = sqlite3_db_filename(db.handle(), "main");
    // Readers of their own pay only for several statements and threads, and they need a file.
    // Inside a transaction they would miss its uncommitted writes, so everything is then read on
    // `db`.
    if (!at_once || statements.size() < 2 || threads < 2 || !file || !*file || !sqlite3_get_autocommit(db.handle()))
        return serially();
    // Rows already offered come first, since they cost no wait; only then is a reading still under
    // way waited for.
    for (auto* taken_from : {&take_offered, &take_in_flight}) {
        if (auto rows = TRY(taken_from(db, statements, binds))) {
            // parsed at once, as the readers would have parsed them (a parse touches only its own
            // statement's part), then handed on in order
            const std::size_t count = parse ? std::min(parsed, rows->size()) : 0;
            const std::size_t workers = std::min(count, threads);
            std::vector<Result<void>> parsed_at_once(workers > 1 ? count : 0);
            if (workers > 1) {
                std::atomic<std::size_t> next_job{0};
                library_cache::at_once(workers, [&](std::size_t) {
                    for (std::size_t i = next_job++; i < count; i = next_job++) {
                        Cursor cursor((*rows)[i]);
                        parsed_at_once[i] = parse(i, cursor);
                        (*rows)[i] = Rows();
                    }
                });
            }
            for (std::size_t i = 0; i < rows->size(); ++i) {
                if (workers > 1 && i < count) {
                    // A failed parse is reported at its place in the order, after the earlier
                    // statements were taken.
                    TRY(std::move(parsed_at_once[i]));
                    TRY(take(i, (*rows)[i]));
                } else {
                    TRY(hand(i, (*rows)[i]));
                }
            }
            return {};
        }
    }
    const auto before = TRY(data_version(db));

    std::vector<std::optional<Result<Rows>>> read(statements.size());
    std::mutex m;
    std::condition_variable done;
    bool failed = false; // a reader's failure: read here instead, where a failure is the caller's
    Result<void> taken;
    {
        // Each reader opened on its own thread (opening reads the schema): its read is begun and
        // fixed by a first read before it runs any statement, and all of that after `before`, so
        // an unchanged data version at the end means every reader saw the same state. This thread
        // reads on `db` meanwhile, from the last statement back, while what it hands on next is
        // not read yet: it has nothing to open, and its reads too come after `before`.
        std::size_t front = 0, back = statements.size(); // the statements no one has taken, under m
        // Workers take from the front and the calling thread from the back until the two meet.
        // With five statements and three threads, two workers begin with 0 and 1 while the caller,
        // waiting for 0, reads 4 and then perhaps 3.
        const auto claim = [&](bool from_back) -> std::optional<std::size_t> {
            const std::lock_guard lock(m);
            if (front >= back) return std::nullopt;
            return from_back ? --back : front++;
        };
        // on `on`, or the failure of a reader's opening
        const auto read_on = [&](Database* on, const CatalogError* opening, std::size_t i) {
            Result<Rows> rows = Rows();
            if (!on) {
                rows = fail(*opening);
            } else if (parse && i < parsed) {
                // stepped as it is parsed: no rows held
                if (auto done = parse_one(*on, statements[i], binds, parse, i); !done) rows = fail(std::move(done).error());
            } else {
                rows = read_one(*on, statements[i], binds, false);
            }
            {
                const std::lock_guard lock(m);
                read[i] = std::move(rows);
            }
            done.notify_all();
        };
        std::vector<std::jthread> workers;
        // One worker fewer than the threads allowed, because the calling thread reads too.
        for (std::size_t w = 0; w + 1 < std::min(threads, statements.size()); ++w)
            workers.emplace_back([&] {
                // A worker whose reader did not open still claims statements and fills their slots
                // with the error. A claimed slot left empty would keep the calling thread waiting
                // for ever.
                auto reader = begin_reader(file);
                while (const auto i = claim(false)) read_on(reader ? &*reader : nullptr, reader ? nullptr : &reader.error(), *i);
                if (reader) (void)reader->exec("COMMIT");
            });
        // the rows handed on while the later ones are read; each slot is written once, then only read here
        for (std::size_t i = 0; i < statements.size() && !failed && taken; ++i) {
            // Until slot i is filled, this thread reads statements from the back; it sleeps only
            // when none is left to claim. It may well read i itself, and then finds it on the next
            // round.
            for (;;) {
                {
                    std::unique_lock lock(m);
                    if (read[i].has_value()) break;
                }
                const auto k = claim(true);
                if (!k) {
                    std::unique_lock lock(m);
                    done.wait(lock, [&] { return read[i].has_value(); });
                    break;
                }
                read_on(&db, nullptr, *k);
            }
            if (!*read[i]) failed = true;
            else taken = take(i, **read[i]);
        }
        // Leaves nothing to claim, so the workers stop after their current statement and are
        // joined at the end of the block.
        if (failed || !taken) {
            const std::lock_guard lock(m);
            front = back;
        }
    }
    // a commit from elsewhere while the readers began (their states may differ)
    if (TRY(data_version(db)) != before || failed) {
        // `take` and `parse` may already have run for some statements, so `again` must undo all
        // they left behind before both run once more. A reader's failure ends here too, and only
        // an error of the serial reading reaches the caller.
        again();
        return serially();
    }
    return taken;
}

} // namespace

Result<void> read_each(Database& db, std::span<const std::string> statements, const Binds& binds, bool at_once,
                       const Take& take, const std::function<void()>& again, std::size_t threads) {
    return each_read(db, statements, binds, at_once, take, again, threads, {}, 0);
}

// Only the first `parsed` statements go through `parse`, and `take` then gets empty rows for them.
// With three statements and `parsed` 2, statement 2 reaches `take` with its rows. Parses of
// different statements may run at the same time, while `take` is called on the calling thread, in
// order.
Result<void> parse_each(Database& db, std::span<const std::string> statements, const Binds& binds, bool at_once,
                        const Parse& parse, const Take& take, const std::function<void()>& again,
                        std::size_t threads, std::size_t parsed) {
    return each_read(db, statements, binds, at_once, take, again, threads, parse, parsed);
}

// A condition for part k of `parts` nearly equal spans of rowids, empty when there is nothing to
// divide. For rowids 1 to 10 in four parts the bounds are 1 + 10 * k / 4 in whole numbers, so 3, 6
// and 8, giving 1-2, 3-5, 6-7 and 8-10. Neighbours share the same bound expression, so no row is
// missed or read twice. Gaps in the rowids make the parts uneven.
std::string rowid_range(std::string_view table, int k, int parts) {
    if (parts < 2) return {};
    const std::string t(table);
    const std::string low = "(SELECT min(rowid) FROM " + t + ")";
    const auto bound = [&](int at) {
        return low + " + ((SELECT max(rowid) FROM " + t + ") - " + low + " + 1) * " + std::to_string(at) + " / " +
               std::to_string(parts);
    };
    std::string where;
    if (k > 0) where = "rowid >= " + bound(k);
    if (k + 1 < parts) where += (where.empty() ? "" : " AND ") + ("rowid < " + bound(k + 1));
    return where;
}

// Written as a JSON array: 3 and 7 give "[3,7]", and no rowids give "[]".
std::string rowid_list(std::span<const std::int64_t> rowids) {
    std::string list = "[";
    for (auto r : rowids) list += (list.size() > 1 ? "," : "") + std::to_string(r);
    return list + "]";
}

// Sorted first, since unique() drops only neighbouring repeats: 5, 2, 5 becomes 2, 5.
void settle(std::vector<std::int64_t>& rowids) {
    std::sort(rowids.begin(), rowids.end());
    rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
}

namespace {

// The text is copied, because SQLite's value does not outlast the hook call that supplied it.
// NULLs and values of other types are passed over.
void note_text(sqlite3_value* value, std::vector<std::string>& into) {
    if (!value || sqlite3_value_type(value) != SQLITE_TEXT) return;
    into.emplace_back(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                      static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

} // namespace

// Callable only from within a pre-update hook. An insert has no old row and a delete no new one,
// while an update notes both texts, even when they are equal, so `into` may hold repeats. False
// means only that the column is unknown; true does not say that a text was noted.
bool note_texts(sqlite3* db, int op, int column, std::vector<std::string>& into) {
    if (column < 0) return false;
    sqlite3_value* value = nullptr;
    if (op != SQLITE_INSERT && sqlite3_preupdate_old(db, column, &value) == SQLITE_OK) note_text(value, into);
    value = nullptr;
    if (op != SQLITE_DELETE && sqlite3_preupdate_new(db, column, &value) == SQLITE_OK) note_text(value, into);
    return true;
}

} // namespace catalog_core::db::kept_rows
