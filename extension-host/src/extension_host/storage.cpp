/*
 * Runs an extension's SQL on one SQLite connection and offers that to the plug-in as host
 * functions. A host function decodes its payload from a block of the call, hands it to
 * ExtensionStorage and writes the answer into a new block; a database failure travels inside that
 * answer, while a missing or unreadable block becomes a trap. Queries and executes take the mutex,
 * open the connection if there is none and publish their stop check for SQLite's progress handler.
 * The authorizer judges each action while a statement is prepared and also notes schema changes,
 * on which the row count of execute depends.
 */
#include "extension_host/storage.hpp"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <string_view>

#include "catalog_core/text/unicode.hpp"

namespace extension_host {

namespace {

// Only `a` is folded, so `b` must be given in lower case: "DATA_VERSION" equals "data_version",
// but no text equals "Data_Version". A null `a` equals nothing. Folding by hand keeps the result
// independent of the locale.
bool equals_ascii_nocase(const char* a, std::string_view b) {
    if (!a || std::strlen(a) != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// Which of the two arguments SQLite documents for each action code 1..33: 1 = a name, 0 = none.
struct ActionShape {
    // True means the argument must be present, false that it must be null; authorize refuses a
    // mismatch either way.
    bool first;
    bool second;
    bool allowed;
};
// The position is the action code, hence the filler at 0. An entry added or removed in the middle
// would apply every later rule to the wrong action.
constexpr std::array<ActionShape, 34> kActions{{
    {false, false, false},  // 0: not an action
    {true, true, true},     // SQLITE_CREATE_INDEX: index, table
    {true, false, true},    // SQLITE_CREATE_TABLE
    {true, true, true},     // SQLITE_CREATE_TEMP_INDEX
    {true, false, true},    // SQLITE_CREATE_TEMP_TABLE
    {true, true, true},     // SQLITE_CREATE_TEMP_TRIGGER
    {true, false, true},    // SQLITE_CREATE_TEMP_VIEW
    {true, true, true},     // SQLITE_CREATE_TRIGGER
    {true, false, true},    // SQLITE_CREATE_VIEW
    {true, false, true},    // SQLITE_DELETE
    {true, true, true},     // SQLITE_DROP_INDEX
    {true, false, true},    // SQLITE_DROP_TABLE
    {true, true, true},     // SQLITE_DROP_TEMP_INDEX
    {true, false, true},    // SQLITE_DROP_TEMP_TABLE
    {true, true, true},     // SQLITE_DROP_TEMP_TRIGGER
    {true, false, true},    // SQLITE_DROP_TEMP_VIEW
    {true, true, true},     // SQLITE_DROP_TRIGGER
    {true, false, true},    // SQLITE_DROP_VIEW
    {true, false, true},    // SQLITE_INSERT
    {true, false, false},   // SQLITE_PRAGMA: name, value or none (decided apart)
    {true, true, true},     // SQLITE_READ: table, column
    {false, false, true},   // SQLITE_SELECT
    {true, false, true},    // SQLITE_TRANSACTION: operation
    {true, true, true},     // SQLITE_UPDATE: table, column
    {true, false, false},   // SQLITE_ATTACH
    {true, false, false},   // SQLITE_DETACH
    {true, true, true},     // SQLITE_ALTER_TABLE: database, table
    {true, false, true},    // SQLITE_REINDEX
    {true, false, true},    // SQLITE_ANALYZE
    {true, true, true},     // SQLITE_CREATE_VTABLE: table, module
    {true, true, true},     // SQLITE_DROP_VTABLE
    {false, true, true},    // SQLITE_FUNCTION: none, function
    {true, true, true},     // SQLITE_SAVEPOINT: operation, name
    {false, false, true},   // SQLITE_RECURSIVE
}};

DbAnswer failure(std::string text) {
    DbAnswer a;
    a.error = std::move(text);
    return a;
}

std::string count_mismatch(std::size_t got, std::size_t needed) {
    return "Wrong number of parameters passed to query. Got " + std::to_string(got) + ", needed " +
           std::to_string(needed);
}

// Owns one prepared statement and finalizes it on every way out of a scope. A null stmt is fine,
// as sqlite3_finalize ignores it; a copy would finalize the same statement twice.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt); }
};

// Exactly one statement: after it only white space and comments may follow.
tl::expected<void, std::string> prepare_one(sqlite3* db, const std::string& sql, Statement& out) {
    const char* tail = nullptr;
    // Empty or comment-only SQL prepares successfully and leaves out.stmt null, so callers check
    // for that before they step it.
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &out.stmt, &tail) != SQLITE_OK)
        return tl::unexpected(std::string(sqlite3_errmsg(db)));
    // For "SELECT 1; SELECT 2" the tail starts after the first semicolon, so `used` is 9 and the
    // rest compiles to a second statement, which is refused. For "SELECT 1; -- done" the rest
    // compiles to no statement and passes.
    const std::size_t used = static_cast<std::size_t>(tail - sql.c_str());
    if (used < sql.size()) {
        Statement rest;
        const int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(sql.size() - used), &rest.stmt, nullptr);
        if (rc != SQLITE_OK || rest.stmt) return tl::unexpected(std::string("Multiple statements provided"));
    }
    return {};
}

}  // namespace

ExtensionStorage::ExtensionStorage(std::filesystem::path file, bool preparation)
    : file_(std::move(file)), preparation_(preparation) {}

ExtensionStorage::~ExtensionStorage() { close(); }

// Waits for a running operation to end. Calling it twice does no harm, because db_ is null after
// the first time.
void ExtensionStorage::close() {
    std::lock_guard lock(mutex_);
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

std::optional<std::string> ExtensionStorage::replace_with(const std::filesystem::path& from) {
    std::lock_guard lock(mutex_);
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    std::error_code ec;
    // Removing a file that does not exist is no error here, so only a real failure stops the loop.
    // The old database then stays in place and the next use opens it again.
    for (const char* side : {"-journal", "-wal", "-shm"}) {
        std::filesystem::remove(std::filesystem::path(file_.string() + side), ec);
        if (ec) return ec.message();
    }
    std::filesystem::rename(from, file_, ec);
    if (ec) return ec.message();
    return std::nullopt;
}

// A result of 1 makes SQLite end the running statement as interrupted. Both tests before the call
// are needed: stop_ is null outside an operation, and the default StopCheck is empty, which would
// throw when called.
int ExtensionStorage::on_progress(void* self) {
    const auto* s = static_cast<ExtensionStorage*>(self);
    return s->stop_ && *s->stop_ && (*s->stop_)() ? 1 : 0;
}

// db_ is set only at the very end, so a connection whose setup fails halfway is closed and never
// kept with only some of its restrictions.
tl::expected<sqlite3*, std::string> ExtensionStorage::open() {
    if (db_) return db_;
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);  // the open reports what matters
    // Absolute, so that a folder named "file:…" can never be taken for a URI.
    const std::filesystem::path path = std::filesystem::absolute(file_, ec);
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's own locking of the connection; mutex_ must therefore be held
    // around each use of it.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still leaves a handle, which holds the error text and has to be
        // closed; it is null only when SQLite had no memory for it. The text is copied first
        // because it belongs to the connection.
        std::string text = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        return tl::unexpected(std::move(text));
    }
    auto give_up = [&]() -> tl::unexpected<std::string> {
        std::string text = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        return tl::unexpected(std::move(text));
    };
    sqlite3_extended_result_codes(db, 1);
    // A statement waits up to 5000 ms for another connection's lock before it fails as busy.
    sqlite3_busy_timeout(db, 5000);
    for (int option : {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER,
                       SQLITE_DBCONFIG_TRUSTED_SCHEMA})
        if (sqlite3_db_config(db, option, 0, nullptr) != SQLITE_OK) return give_up();
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK) return give_up();
    if (preparation_ &&
        sqlite3_exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return give_up();
    {
        Statement page;
        // On failure give_up closes the connection while `page` is not yet finalized.
        // sqlite3_close_v2 allows that and frees the connection with its last statement;
        // sqlite3_close would refuse.
        if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &page.stmt, nullptr) != SQLITE_OK ||
            sqlite3_step(page.stmt) != SQLITE_ROW)
            return give_up();
        // SQLite limits pages, not bytes, so the byte limit is divided by this file's page size:
        // 4096 gives 2097152 pages, 65536 gives 131072.
        const auto page_size = static_cast<std::uint64_t>(sqlite3_column_int64(page.stmt, 0));
        const std::string limit = "PRAGMA max_page_count = " + std::to_string(storage::kMaxBytes / page_size);
        if (sqlite3_exec(db, limit.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return give_up();
    }
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(
        db, [](void* self, int action, const char* a, const char* b, const char* d, const char* t) {
            const int answer = storage::authorize(action, a, b, d, t);
            if (answer == SQLITE_OK && storage::changes_schema(action)) static_cast<ExtensionStorage*>(self)->schema_change_ = true;
            return answer;
        },
        this);
    // Asks the stop check about once per 1000 instructions of SQLite's virtual machine, so a long
    // statement ends soon after the limit without paying for a check at each instruction.
    sqlite3_progress_handler(db, 1000, &ExtensionStorage::on_progress, this);
    db_ = db;
    return db_;
}

template <class Run>
DbAnswer ExtensionStorage::with_connection(const StopCheck& stop, Run run) {
    // The lock is declared first and so released last: `reset` has cleared stop_ before another
    // thread can enter, and the pointer never outlives the caller's stop check.
    std::lock_guard lock(mutex_);
    stop_ = &stop;
    struct Reset {
        const StopCheck*& p;
        ~Reset() { p = nullptr; }
    } reset{stop_};
    auto db = open();
    if (!db) return failure(db.error());
    return run(*db);
}

DbAnswer ExtensionStorage::query(const DbQuery& q, StopCheck stop) {
    return with_connection(stop, [&](sqlite3* db) { return run_query(db, q); });
}

DbAnswer ExtensionStorage::execute(const DbExecute& e, StopCheck stop) {
    return with_connection(stop, [&](sqlite3* db) { return run_execute(db, e); });
}

// Collects all rows in memory before it answers. A failure at a later row discards the rows
// already read, and SQL without a statement gives an empty answer.
DbAnswer ExtensionStorage::run_query(sqlite3* db, const DbQuery& q) {
    Statement st;
    if (auto r = prepare_one(db, q.sql, st); !r) return failure(r.error());
    if (!st.stmt) return {};
    if (auto bad = storage::bind_params(st.stmt, q.params)) return failure(*bad);
    DbAnswer answer;
    const int columns = sqlite3_column_count(st.stmt);
    for (;;) {
        const int rc = sqlite3_step(st.stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return failure(sqlite3_errmsg(db));
        std::vector<DbValue> row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            DbValue v;
            switch (sqlite3_column_type(st.stmt, c)) {
            case SQLITE_INTEGER: v.value = static_cast<std::int64_t>(sqlite3_column_int64(st.stmt, c)); break;
            case SQLITE_FLOAT: v.value = sqlite3_column_double(st.stmt, c); break;
            case SQLITE_TEXT: {
                // The text is fetched before its byte count, because fetching may convert the
                // value and change its length. The count, not a terminator, sets the length, so
                // zero bytes inside the text survive.
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.stmt, c));
                std::string text(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st.stmt, c)));
                // SQLite stores text without checking its encoding, so it is checked here; one bad
                // value fails the whole query.
                if (!catalog_core::text::is_valid_utf8(text))
                    return failure("invalid UTF-8 text in column " + std::to_string(c));
                v.value = std::move(text);
                break;
            }
            default: break;  // NULL, and a BLOB, which the protocol cannot carry
            }
            row.push_back(std::move(v));
        }
        answer.rows.push_back(std::move(row));
    }
    return answer;
}

// The work sits in a lambda so that each early return, those of TRY included, reaches the one
// place that rolls back. By then the destructor of `st` has finalized the statement.
DbAnswer ExtensionStorage::run_execute(sqlite3* db, const DbExecute& e) {
    auto run = [&]() -> tl::expected<std::uint64_t, std::string> {
        if (sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr) != SQLITE_OK)
            return tl::unexpected(std::string(sqlite3_errmsg(db)));
        Statement st;
        schema_change_ = false;
        TRY(prepare_one(db, e.sql, st));
        // Copied before the first step, because stepping can prepare further SQL, such as a
        // virtual table's own, and that would set the member again.
        const bool schema_change = schema_change_;
        std::uint64_t changed = 0;
        auto once = [&](const std::vector<DbValue>& values) -> tl::expected<void, std::string> {
            if (!st.stmt) return {};
            if (auto bad = storage::bind_params(st.stmt, values)) return tl::unexpected(*bad);
            // Example: an UPDATE of 2 rows whose trigger writes 5 more moves the total by 7 and
            // adds 2 to `changed`.
            const sqlite3_int64 before = sqlite3_total_changes64(db);
            const int rc = sqlite3_step(st.stmt);
            if (rc == SQLITE_ROW) return tl::unexpected(std::string("Execute returned results - did you mean to call query?"));
            if (rc != SQLITE_DONE) return tl::unexpected(std::string(sqlite3_errmsg(db)));
            // sqlite3_changes repeats an earlier statement's count after a statement that changes
            // no rows, and the total also counts what triggers and FTS5's own tables wrote: the
            // total tells whether rows changed, the direct count how many. A schema change
            // changes no rows, whatever its virtual table writes for itself.
            if (!schema_change && sqlite3_total_changes64(db) != before)
                changed += static_cast<std::uint64_t>(sqlite3_changes64(db));
            // SQLite refuses new bindings on a statement that was stepped and not reset, so the
            // next row depends on this.
            sqlite3_reset(st.stmt);
            sqlite3_clear_bindings(st.stmt);
            return {};
        };
        // No rows means one run without values, not zero runs. A statement with 2 parameters then
        // fails with "Got 0, needed 2".
        if (e.rows.empty()) TRY(once({}));
        for (const auto& row : e.rows) TRY(once(row));
        sqlite3_finalize(st.stmt);
        // Cleared because the destructor of `st` finalizes too, and finalizing twice is undefined
        // behaviour.
        st.stmt = nullptr;
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            return tl::unexpected(std::string(sqlite3_errmsg(db)));
        return changed;
    };
    auto changed = run();
    if (!changed) {
        // There may be nothing to roll back: BEGIN itself can have failed, and SQLite ends the
        // transaction on its own after some errors, such as a full disk.
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failure(changed.error());
    }
    DbAnswer answer;
    answer.changed = *changed;
    return answer;
}

namespace storage {

// One CREATE TABLE reports several actions, an insert into the schema table among them; a single
// action that gives true here is enough to mark the statement. Codes outside 1 to 33 give false.
bool changes_schema(int action) {
    switch (action) {
    case SQLITE_DELETE:
    case SQLITE_INSERT:
    case SQLITE_PRAGMA:
    case SQLITE_READ:
    case SQLITE_SELECT:
    case SQLITE_TRANSACTION:
    case SQLITE_UPDATE:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_FUNCTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_RECURSIVE: return false;
    default: return action >= 1 && action <= 33;
    }
}

// Denies by default: an action code that a newer SQLite might add is refused until the table knows
// it. A denial makes the preparation fail, so the statement never starts.
int authorize(int action, const char* a, const char* b, const char*, const char*) {
    if (action < 1 || action > 33) return SQLITE_DENY;
    if (action == SQLITE_PRAGMA)
        // FTS5 reads this one while it creates and opens its tables; it changes nothing.
        return a && !b && equals_ascii_nocase(a, "data_version") ? SQLITE_OK : SQLITE_DENY;
    const ActionShape& shape = kActions[static_cast<std::size_t>(action)];
    if (!shape.allowed) return SQLITE_DENY;
    // An argument pattern that differs from the table is refused too, so the name checks below can
    // rely on `b` being set for SQLITE_FUNCTION.
    if ((a != nullptr) != shape.first || (b != nullptr) != shape.second) return SQLITE_DENY;
    if (action == SQLITE_FUNCTION &&
        // fts3_tokenizer hands out a pointer into the host.
        (equals_ascii_nocase(b, "load_extension") || equals_ascii_nocase(b, "fts3_tokenizer")))
        return SQLITE_DENY;
    return SQLITE_OK;
}

std::optional<std::string> bind_params(sqlite3_stmt* stmt, const std::vector<DbValue>& values) {
    const auto needed = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Stops at the first value too many, so the text names one more than needed, whatever the
        // real count: 5 values for 2 parameters give "Got 3, needed 2". Too few values are found
        // only after the loop.
        if (i >= needed) return count_mismatch(needed + 1, needed);
        const int at = static_cast<int>(i + 1);
        const auto& v = values[i].value;
        int rc = SQLITE_OK;
        // SQLITE_TRANSIENT makes SQLite copy the text, so `values` need not outlive the binding.
        // Whatever is not an integer, a float or a text is bound as NULL.
        if (auto* n = std::get_if<std::int64_t>(&v)) rc = sqlite3_bind_int64(stmt, at, *n);
        else if (auto* f = std::get_if<double>(&v)) rc = sqlite3_bind_double(stmt, at, *f);
        else if (auto* s = std::get_if<std::string>(&v))
            rc = sqlite3_bind_text64(stmt, at, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        else rc = sqlite3_bind_null(stmt, at);
        if (rc != SQLITE_OK) return std::string(sqlite3_errstr(rc));
    }
    if (values.size() != needed) return count_mismatch(values.size(), needed);
    return std::nullopt;
}

}  // namespace storage

namespace {

// Builds a host function that takes one block handle and returns another. The closure shares
// ownership of the storage, so the database object lives as long as the function does.
template <class Payload, class Run>
HostFunction database_function(std::string name, std::shared_ptr<ExtensionStorage> storage, Run run) {
    HostFunction f{name, {ValueKind::I64}, {ValueKind::I64}, {}};
    f.body = [name, storage = std::move(storage), run](HostCall& call, const std::vector<std::uint64_t>& args)
        -> Outcome<std::vector<std::uint64_t>> {
        const Bytes* block = call.block(static_cast<std::int64_t>(args.at(0)));
        if (!block) return tl::unexpected(name + ": no such block");
        auto payload = protocol::read<Payload>(*block);
        // The decoder's text may quote what the plug-in sent, so it is masked before it joins the
        // host's wording.
        if (!payload) return tl::unexpected(name + ": " + call.guest_part(payload.error()));
        DbAnswer answer;
        // The stop check refers to `call`, which is valid only for this call; it is used only
        // while `run` works.
        if (!storage) answer.error = std::string(storage::kNoDatabase);
        else answer = run(*storage, *payload, [&call] { return call.past_limits(); });
        auto made = TRY(call.new_block(protocol::write(answer)));
        return std::vector<std::uint64_t>{static_cast<std::uint64_t>(made)};
    };
    return f;
}

}  // namespace

std::vector<HostFunction> host_functions(std::shared_ptr<ExtensionStorage> storage, ProgressSink sink) {
    std::vector<HostFunction> out;
    out.push_back(database_function<DbExecute>(
        "rvh_db_execute", storage,
        [](ExtensionStorage& s, const DbExecute& e, StopCheck stop) { return s.execute(e, std::move(stop)); }));
    out.push_back(database_function<DbQuery>(
        "rvh_db_query", storage,
        [](ExtensionStorage& s, const DbQuery& q, StopCheck stop) { return s.query(q, std::move(stop)); }));
    // Has no result, so the empty vector it returns must stay empty: make_host turns a wrong
    // number of results into a trap.
    HostFunction progress{"rvh_progress", {ValueKind::I64}, {}, {}};
    progress.body = [sink = std::move(sink)](HostCall& call, const std::vector<std::uint64_t>& args)
        -> Outcome<std::vector<std::uint64_t>> {
        const Bytes* block = call.block(static_cast<std::int64_t>(args.at(0)));
        if (!block) return tl::unexpected(std::string("rvh_progress: no such block"));
        auto p = protocol::read<Progress>(*block);
        if (!p) return tl::unexpected("rvh_progress: " + call.guest_part(p.error()));
        if (sink) sink(*p);
        return std::vector<std::uint64_t>{};
    };
    out.push_back(std::move(progress));
    return out;
}

}  // namespace extension_host
