/*
 * Wraps an SQLite connection, its prepared statements and its nested savepoints, and turns SQLite
 * result codes into error values. A statement is prepared through the connection, bound, stepped
 * and read column by column; when its owner lets go, it is reset and becomes available in the
 * cache again. Cache entries and statement objects share ownership of the compiled statement, so
 * evicting an entry does not disturb a statement being used. Savepoints keep their nesting state
 * attached to the connection, and the outermost one also reports its opening and closing to the
 * code that coordinates compaction. Time, quoting and JSON helpers for other database code are
 * here too.
 */
#include "catalog_core/db/database.hpp"

#include <chrono>
#include <limits>
#include <list>
#include <unordered_map>

#include <fmt/format.h>

#include "catalog_core/db/give_way.hpp"

namespace catalog_core::db {

namespace detail {
// Owns one compiled statement, shared between the cache and the Statement using it. The last owner
// to go finalizes it; finalizing a null stmt, as after a failed preparation, does nothing.
struct PreparedHandle {
    sqlite3_stmt* stmt = nullptr;
    // Set while a Statement holds the handle, so that a second request for the same SQL does not
    // reset or rebind a cursor that is still being read.
    bool in_use = false;
    PreparedHandle() = default;
    PreparedHandle(const PreparedHandle&) = delete;
    PreparedHandle& operator=(const PreparedHandle&) = delete;
    ~PreparedHandle() { sqlite3_finalize(stmt); }
};
} // namespace detail

namespace {

using detail::PreparedHandle;

std::string_view type_name(int type) {
    switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
    }
}

// Tells whether the text after the first statement is only blanks and semicolons. "; \n" passes,
// while a trailing comment does not and is treated as further SQL.
bool only_separators(const char* p) {
    for (; p && *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ';') return false;
    return true;
}

// Folds only A to Z, so the result does not depend on the locale; bytes outside ASCII must match
// exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

} // namespace

// ---- shared services ----

std::int64_t now_ms() {
    using namespace std::chrono;
    // floor keeps whole milliseconds for a clock before 1970 too, instead of rounding towards zero
    return floor<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Clamps instead of overflowing: times before 1970 become 0 and times too large become the int64
// maximum. 2 seconds and 345,678,901 nanoseconds give 2345.
std::int64_t unix_millis(std::int64_t seconds, std::uint32_t nanoseconds) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    if (seconds < 0) return 0;
    const std::int64_t millis = static_cast<std::int64_t>(nanoseconds / 1'000'000);
    // Tested by division before multiplying, because an overflow of the signed product would be
    // undefined behaviour.
    if (seconds > (max - millis) / 1000) return max;
    return seconds * 1000 + millis;
}

std::int64_t now_unix_millis() {
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    // Rounding down keeps the remainder between 0 and one second, so the cast to unsigned holds
    // before 1970 too.
    const auto secs = floor<seconds>(since);
    return unix_millis(secs.count(), static_cast<std::uint32_t>(duration_cast<nanoseconds>(since - secs).count()));
}

// The code and message come from the connection's last error, so this must run before another call
// on the same handle replaces them. Without a handle, the result code alone supplies both.
CatalogError sqlite_error(sqlite3* handle, int result_code) {
    int code = handle ? sqlite3_extended_errcode(handle) : result_code;
    // The connection may have recorded no error although the call failed; the returned code is
    // then the one to report.
    if (code == SQLITE_OK) code = result_code;
    std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result_code);
    return CatalogError::database(ErrorCause::sqlite(code, std::move(message)));
}

CatalogError binding_error(std::string message) { return CatalogError::database(std::move(message)); }

// Inner quotes are doubled as SQL requires: a"b becomes "a""b". Needed where a name goes into SQL
// text, since identifiers cannot be bound as parameters.
std::string quoted_identifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

namespace {
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : text) {
        // A plain char may be signed; without the cast, UTF-8 bytes could be negative, pass the
        // test for less than 0x20 and be escaped as control characters.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xf]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

// An empty span gives "[]"; the comma goes before each item except the first.
template <class S>
std::string json_list(std::span<const S> items) {
    std::string out;
    out.reserve(128);
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.push_back(',');
        append_json_string(out, std::string_view(items[i]));
    }
    out.push_back(']');
    return out;
}
} // namespace

std::string json_string_list(std::span<const std::string> items) { return json_list(items); }
std::string json_string_list(std::span<const std::string_view> items) { return json_list(items); }

// ---- Statement ----

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far goes back first. Otherwise its in_use flag would stay set and
        // each later request for that SQL would compile a fresh copy.
        release();
        handle_ = std::move(other.handle_);
        connection_ = other.connection_;
    }
    return *this;
}

Statement::~Statement() { release(); }

// Hands the compiled statement back ready for reuse: cursor closed, bindings cleared, flag
// lowered. A handle the cache does not hold is finalized when the last share is dropped here. A
// second call finds no handle and does nothing.
void Statement::release() {
    if (!handle_) return;
    sqlite3_reset(handle_->stmt);
    sqlite3_clear_bindings(handle_->stmt);
    handle_->in_use = false;
    handle_.reset();
}

sqlite3_stmt* Statement::handle() const { return handle_ ? handle_->stmt : nullptr; }

std::string_view Statement::sql() const {
    const char* s = handle_ ? sqlite3_sql(handle_->stmt) : nullptr;
    return s ? std::string_view(s) : std::string_view();
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(handle()); }

// Keeps the bindings; only release() clears them.
void Statement::reset() {
    if (handle_) sqlite3_reset(handle_->stmt);
}

// Indexes start at 1. Text and blobs are bound with SQLITE_TRANSIENT, so SQLite takes its own copy
// and the parameter may go away before the statement is stepped.
Result<void> Statement::bind(int index, const Param& param) {
    sqlite3_stmt* stmt = handle();
    int rc = std::visit(
        [&](const auto& v) -> int {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return sqlite3_bind_null(stmt, index);
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return sqlite3_bind_int64(stmt, index, v);
            } else if constexpr (std::is_same_v<V, double>) {
                return sqlite3_bind_double(stmt, index, v);
            } else if constexpr (std::is_same_v<V, std::string_view> || std::is_same_v<V, std::string>) {
                // a null pointer would bind NULL instead of the empty text
                const char* data = v.empty() ? "" : v.data();
                return sqlite3_bind_text64(stmt, index, data, v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            } else {
                // Binding a null data pointer would store NULL; a zero-length zeroblob keeps an
                // empty blob an empty blob.
                if (v.bytes.empty()) return sqlite3_bind_zeroblob(stmt, index, 0);
                return sqlite3_bind_blob64(stmt, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
            }
        },
        param.value());
    if (rc != SQLITE_OK) return fail(sqlite_error(connection_, rc));
    return {};
}

Result<void> Statement::bind(std::string_view name, const Param& value) {
    // The name is looked up as given, so it must include its prefix, as in ":id". SQLite answers 0
    // for an unknown name, since real indexes start at 1.
    int index = sqlite3_bind_parameter_index(handle(), std::string(name).c_str());
    if (index == 0) return fail(binding_error(fmt::format("Invalid parameter name: {}", name)));
    return bind(index, value);
}

Result<void> Statement::bind_all(std::initializer_list<Param> values) {
    return bind_all(std::span<const Param>(values.begin(), values.size()));
}

// The count must match exactly, so that no parameter is left NULL or keeps an earlier value
// unnoticed. SQLite reports the highest index, so a statement using ?1 twice and ?2 once needs two
// values.
Result<void> Statement::bind_all(std::span<const Param> values) {
    int needed = parameter_count();
    if (static_cast<std::size_t>(needed) != values.size())
        return fail(binding_error(
            fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", values.size(), needed)));
    for (std::size_t i = 0; i < values.size(); ++i) TRY(bind(static_cast<int>(i + 1), values[i]));
    return {};
}

// True means a row is ready to read, false that the statement has finished. Column values belong
// to the current row and must be read before the next step.
Result<bool> Statement::step() {
    int rc = sqlite3_step(handle());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(sqlite_error(connection_, rc));
}

Result<void> Statement::run() {
    while (TRY(step())) {
    }
    return {};
}

// For statements whose rows do not matter. The guard is set up before binding, so the statement is
// reset on success and on failure alike and can be executed again straight away.
Result<void> Statement::execute(std::initializer_list<Param> values) {
    struct ResetGuard {
        Statement& s;
        ~ResetGuard() { s.reset(); }
    } guard{*this};
    TRY(bind_all(values));
    return run();
}

int Statement::column_count() const { return sqlite3_column_count(handle()); }

// Scans the columns from the left and ignores ASCII case, so the first of two columns with the
// same name wins. Callers reading many rows can look the index up once.
Result<int> Statement::column_index(std::string_view name) const {
    int n = column_count();
    for (int i = 0; i < n; ++i) {
        const char* c = sqlite3_column_name(handle(), i);
        if (c && ascii_iequal(c, name)) return i;
    }
    return fail(binding_error(fmt::format("Invalid column name: {}", name)));
}

bool Statement::is_null(int column) const { return sqlite3_column_type(handle(), column) == SQLITE_NULL; }

CatalogError Statement::type_error(int column, std::string_view) const {
    const char* name = sqlite3_column_name(handle(), column);
    return binding_error(fmt::format("Invalid column type {} at index: {}, name: {}",
                                     type_name(sqlite3_column_type(handle(), column)), column, name ? name : ""));
}

// Accepts only values stored as text; numbers are not converted. The type is checked first because
// sqlite3_column_text may itself convert the value. The length comes from the byte count, so
// embedded NUL bytes survive.
Result<std::string> Statement::text(int column) const {
    if (sqlite3_column_type(handle(), column) != SQLITE_TEXT) return fail(type_error(column, "text"));
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(handle(), column));
    int n = sqlite3_column_bytes(handle(), column);
    return std::string(p ? p : "", static_cast<std::size_t>(n));
}

// Only NULL gives an empty optional; a value of another type is still an error. The other optional
// readers follow the same rule.
Result<std::optional<std::string>> Statement::optional_text(int column) const {
    if (is_null(column)) return std::optional<std::string>{};
    return std::optional<std::string>(TRY(text(column)));
}

// A REAL is refused even when whole, so 1.0 stored as REAL is a type error.
Result<std::int64_t> Statement::int64(int column) const {
    if (sqlite3_column_type(handle(), column) != SQLITE_INTEGER) return fail(type_error(column, "integer"));
    return static_cast<std::int64_t>(sqlite3_column_int64(handle(), column));
}

Result<std::optional<std::int64_t>> Statement::optional_int64(int column) const {
    if (is_null(column)) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>(TRY(int64(column)));
}

// Reads the full 64 bits and then checks the range, so 2147483648 is an error instead of wrapping
// to a negative number.
Result<std::int32_t> Statement::int32(int column) const {
    std::int64_t v = TRY(int64(column));
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return fail(binding_error(fmt::format("Integer {} out of range at index {}", v, column)));
    return static_cast<std::int32_t>(v);
}

Result<std::optional<std::int32_t>> Statement::optional_int32(int column) const {
    if (is_null(column)) return std::optional<std::int32_t>{};
    return std::optional<std::int32_t>(TRY(int32(column)));
}

Result<std::uint32_t> Statement::uint32(int column) const {
    std::int64_t v = TRY(int64(column));
    if (v < 0 || v > std::numeric_limits<std::uint32_t>::max())
        return fail(binding_error(fmt::format("Integer {} out of range at index {}", v, column)));
    return static_cast<std::uint32_t>(v);
}

// Any integer other than 0 is true; NULL and text are type errors.
Result<bool> Statement::boolean(int column) const { return TRY(int64(column)) != 0; }

// Integers are accepted as well, because a whole number may be stored as one: 2 reads as 2.0.
Result<double> Statement::real(int column) const {
    int type = sqlite3_column_type(handle(), column);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return fail(type_error(column, "real"));
    return sqlite3_column_double(handle(), column);
}

Result<std::optional<double>> Statement::optional_real(int column) const {
    if (is_null(column)) return std::optional<double>{};
    return std::optional<double>(TRY(real(column)));
}

// SQLite gives a null pointer for an empty blob; with a length of 0 the range is empty and so is
// the vector.
Result<std::vector<std::byte>> Statement::blob(int column) const {
    if (sqlite3_column_type(handle(), column) != SQLITE_BLOB) return fail(type_error(column, "blob"));
    const auto* p = static_cast<const std::byte*>(sqlite3_column_blob(handle(), column));
    int n = sqlite3_column_bytes(handle(), column);
    return std::vector<std::byte>(p, p + n);
}

// ---- Database ----

struct Database::Impl {
    using Entry = std::pair<std::string, std::shared_ptr<PreparedHandle>>;

    sqlite3* db = nullptr;
    std::size_t capacity = kDefaultCacheCapacity;
    // A list, because its nodes stay in place when entries move: the iterators in the index and
    // the strings its keys point to remain valid.
    std::list<Entry> lru; // most recently used first
    // The keys are views of the SQL strings held in lru, so an index entry must be erased before
    // its list node.
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index;
    std::uint64_t preparations = 0;
    // One object per type, kept for the life of the connection; the savepoint nesting state is one
    // of them.
    std::unordered_map<std::type_index, std::shared_ptr<void>> attachments;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        // before the handle closes: an attachment may still use it
        attachments.clear();
        // Cleared before the list, whose strings its keys refer to.
        index.clear();
        lru.clear();
        // a statement still held by its user keeps the connection open until it is finalized
        sqlite3_close_v2(db);
    }

    // Drops the least recently used entries until the cache fits. An evicted statement that is
    // still in use lives on through its Statement and is finalized on release.
    void trim() {
        while (lru.size() > capacity) {
            index.erase(lru.back().first);
            lru.pop_back();
        }
    }

    // Compiles exactly one statement. Errors come back with the handle already owned, so whatever
    // SQLite allocated is finalized on each return path.
    Result<std::shared_ptr<PreparedHandle>> prepare(std::string_view sql, bool persistent) {
        auto handle = std::make_shared<PreparedHandle>();
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                    persistent ? SQLITE_PREPARE_PERSISTENT : 0, &handle->stmt, &tail);
        // Counts failed attempts and uncached copies too.
        ++preparations;
        if (rc != SQLITE_OK) return fail(sqlite_error(db, rc));
        // Blank or comment-only SQL compiles without error but yields no statement.
        if (!handle->stmt) return fail(binding_error("empty statement"));
        const char* end = sql.data() + sql.size();
        // SQLite compiles only the first statement and points tail at the rest, which would
        // otherwise be ignored silently.
        if (tail && tail < end && !only_separators(std::string(tail, end).c_str()))
            return fail(binding_error("Multiple statements provided"));
        return handle;
    }
};

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

sqlite3* Database::handle() const { return impl_ ? impl_->db : nullptr; }

std::shared_ptr<void>& Database::attachment(const std::type_info& type) { return impl_->attachments[std::type_index(type)]; }

Result<Database> Database::open_with(const std::string& name, int flags) {
    // SQLite counts every allocation under one lock of the process unless told not to: readers on
    // threads of their own (a first count, a census) would wait on it. Nothing reads the counts.
    // Too late (SQLITE_MISUSE) once SQLite has started, as when a caller started it earlier.
    static const int unmetered = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)unmetered;
    // SQLite takes a C string, so a NUL would cut the name short and open a different file.
    if (auto nul = name.find('\0'); nul != std::string::npos)
        return fail(binding_error(fmt::format("nul byte found in provided data at position: {}", nul)));
    auto impl = std::make_unique<Impl>();
    int rc = sqlite3_open_v2(name.c_str(), &impl->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // Built while the connection is still open, because the message is read from it.
        auto error = sqlite_error(impl->db, rc);
        return fail(std::move(error)); // Impl closes the handle SQLite gave back
    }
    // Makes later calls return the detailed codes, such as SQLITE_BUSY_SNAPSHOT, instead of the
    // plain SQLITE_BUSY.
    sqlite3_extended_result_codes(impl->db, 1);
    return Database(std::move(impl));
}

Result<Database> Database::open_file(const std::filesystem::path& path) {
    std::string name = path.native();
    // A relative name such as "file:x?mode=memory" or ":memory:" stays a plain file name.
    if (path.is_relative()) name = "./" + name;
    return open_with(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

// Each call makes a separate, empty database that disappears with its connection.
Result<Database> Database::open_in_memory() {
    return open_with(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

// Does not create the file: without SQLITE_OPEN_CREATE a missing one is an error.
Result<Database> Database::open_read_only(const std::filesystem::path& path) {
    std::string name = path.native();
    if (path.is_relative()) name = "./" + name;
    return open_with(name, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

// Looks up the exact SQL text, so a difference in spacing makes another entry. A hit moves to the
// front of the list; a miss is compiled and added there.
Result<Statement> Database::prepare(std::string_view sql) {
    if (auto it = impl_->index.find(sql); it != impl_->index.end()) {
        auto entry = it->second;
        // a statement still in use (a read inside a loop over its own rows) gets a fresh copy
        if (entry->second->in_use) return prepare_uncached(sql);
        impl_->lru.splice(impl_->lru.begin(), impl_->lru, entry);
        entry->second->in_use = true;
        return Statement(entry->second, impl_->db);
    }
    auto handle = TRY(impl_->prepare(sql, true));
    impl_->lru.emplace_front(std::string(sql), handle);
    // The key must view the string inside the list node, not the caller's sql, which may be gone
    // after this call.
    impl_->index.emplace(std::string_view(impl_->lru.front().first), impl_->lru.begin());
    // With a capacity of 0 this evicts the entry just added; the local handle keeps the statement
    // alive for the caller.
    impl_->trim();
    handle->in_use = true;
    return Statement(std::move(handle), impl_->db);
}

Result<Statement> Database::prepare_uncached(std::string_view sql) {
    auto handle = TRY(impl_->prepare(sql, false));
    handle->in_use = true;
    return Statement(std::move(handle), impl_->db);
}

// Runs a script of several statements and discards their rows. It stops at the first failure, and
// what ran before stays in effect unless a transaction undoes it. The copy supplies the
// terminating NUL that sqlite3_exec needs.
Result<void> Database::exec(std::string_view script) {
    std::string text(script);
    char* message = nullptr;
    int rc = sqlite3_exec(impl_->db, text.c_str(), nullptr, nullptr, &message);
    if (message) sqlite3_free(message);
    if (rc != SQLITE_OK) return fail(sqlite_error(impl_->db, rc));
    return {};
}

std::int64_t Database::changes() const { return sqlite3_changes64(impl_->db); }
std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(impl_->db); }
// SQLite leaves autocommit mode for an open savepoint as well as for BEGIN, so this is true in
// both cases.
bool Database::in_transaction() const { return sqlite3_get_autocommit(impl_->db) == 0; }

void Database::set_cache_capacity(std::size_t capacity) {
    impl_->capacity = capacity;
    impl_->trim();
}
std::size_t Database::cache_capacity() const { return impl_->capacity; }
std::size_t Database::cached_statements() const { return impl_->lru.size(); }
std::uint64_t Database::preparations() const { return impl_->preparations; }

// ---- Savepoint ----

namespace {

// The outermost savepoint of a connection: counted while open, so that a compaction waits for it,
// and begun with the write lock taken at once while one runs (it commits with the savepoint).
struct OuterSavepoint {
    // Number of open savepoints on the connection; it is kept up only while counted is set.
    int depth = 0;
    // False when the savepoints sit inside a transaction begun elsewhere, which is then neither
    // counted nor committed here.
    bool counted = false;
    // Set when begin() opened a transaction itself, which close_one() must then commit.
    bool immediate = false;
};

// Takes one level off and finishes the bookkeeping at the last. With two nested savepoints, depth
// goes from 2 to 1 and nothing else happens, then from 1 to 0, which reports the close and commits
// a transaction begun here.
Result<void> close_one(Database& db) {
    auto& outer = db.attached<OuterSavepoint>();
    if (!outer.counted || --outer.depth > 0) return {};
    // Copied out because the next line clears the state.
    const bool immediate = outer.immediate;
    outer = {};
    savepoint_closes();
    // After a ROLLBACK the connection is no longer in a transaction, and a COMMIT would fail.
    return immediate && db.in_transaction() ? db.exec("COMMIT") : Result<void>();
}

} // namespace

// Opens a nested level, or the outermost one when no transaction is open. Without BEGIN IMMEDIATE,
// the SAVEPOINT itself starts the transaction and its RELEASE commits it.
Result<Savepoint> Savepoint::begin(Database& db, SavepointName name) {
    auto& outer = db.attached<OuterSavepoint>();
    if (!db.in_transaction()) {
        outer = {};
        outer.counted = true;
        // Announced before make_way and before any SQL; each failure below must therefore report
        // the close again.
        savepoint_opens();
        if (make_way(db)) {
            if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) {
                outer = {};
                savepoint_closes();
                return fail(std::move(begun).error());
            }
            outer.immediate = true;
        }
    }
    if (outer.counted) ++outer.depth;
    if (auto begun = db.exec(fmt::format("SAVEPOINT {}", name.text())); !begun) {
        // Ends the transaction begun just above, so that close_one() finds none and does not
        // commit. The SAVEPOINT error is the one returned.
        if (outer.counted && outer.depth == 1 && outer.immediate) (void)db.exec("ROLLBACK");
        (void)close_one(db);
        return fail(std::move(begun).error());
    }
    return Savepoint(db, name);
}

// A savepoint that was not released is undone, so an early return on an error drops its changes.
// The result is discarded because a destructor cannot return it.
Savepoint::~Savepoint() {
    if (db_) (void)rollback();
}

Result<void> Savepoint::release() {
    if (!db_) return {};
    // db_ is cleared only after this succeeds; if the release fails, the destructor still rolls
    // back.
    TRY(db_->exec(fmt::format("RELEASE {}", name_.text())));
    Database* db = std::exchange(db_, nullptr);
    return close_one(*db);
}

Result<void> Savepoint::rollback() {
    if (!db_) return {};
    // Cleared first, so that the rollback is tried once and the destructor does not repeat it.
    Database* db = std::exchange(db_, nullptr);
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE has to follow to
    // remove it.
    auto undone = db->exec(fmt::format("ROLLBACK TO {0}; RELEASE {0}", name_.text()));
    // Runs even when the rollback failed, to keep the depth right; the rollback's error is
    // reported ahead of its own.
    auto closed = close_one(*db);
    if (!undone) return undone;
    return closed;
}

} // namespace catalog_core::db
