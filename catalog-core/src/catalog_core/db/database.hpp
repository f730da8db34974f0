#pragma once
// The catalogue connection: one SQLite handle with its cache of prepared statements, binding and
// column helpers, savepoints, and the small services every repository shares.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include <sqlite3.h>

#include "catalog_core/error.hpp"

namespace catalog_core::db {

// Milliseconds since 1970-01-01T00:00:00Z from the system clock: the source of every stored time.
std::int64_t now_ms();

// The time handed to extensions: whole seconds since the Unix epoch times 1,000 plus the
// milliseconds of the fraction; 0 before the epoch, the largest signed 64-bit value past it.
std::int64_t unix_millis(std::int64_t seconds, std::uint32_t nanoseconds);
std::int64_t now_unix_millis();

// SQLite's clock in whole milliseconds, for triggers and defaults. unixepoch('subsec') needs 3.42;
// julianday works on 3.40, and rounding (not truncating) keeps the exact millisecond.
inline constexpr std::string_view kNowMsSql =
    "CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER)";

// The "db" error for the last failure on a connection.
CatalogError sqlite_error(sqlite3* handle, int result_code);
// The "db" error for a failure that SQLite did not report itself (a wrong column type...).
CatalogError binding_error(std::string message);

// The name as an SQL identifier: in double quotes, each '"' doubled, so that no name is read as SQL.
std::string quoted_identifier(std::string_view name);

template <class T>
concept HasToString = requires(const T& t) {
    { t.to_string() } -> std::convertible_to<std::string>;
};

// Bytes bound as a BLOB.
struct Blob {
    std::span<const std::byte> bytes;
};

// One value for the ?1, ?2, ... parameters of a statement: text, an integer, a real, a blob or
// NULL. Identifiers bind as their text.
class Param {
public:
    Param(std::nullptr_t) {}
    Param(std::nullopt_t) {}
    Param(bool v) : value_(std::int64_t{v ? 1 : 0}) {}
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    Param(I v) : value_(static_cast<std::int64_t>(v)) {
        static_assert(sizeof(I) < 8 || std::is_signed_v<I>, "unsigned 64-bit values do not fit an SQLite integer");
    }
    Param(double v) : value_(v) {}
    Param(std::string_view v) : value_(v) {}
    Param(const std::string& v) : value_(std::string_view(v)) {}
    Param(std::string&& v) : value_(std::move(v)) {}
    Param(const char* v) : value_(std::string_view(v)) {}
    Param(Blob v) : value_(v) {}
    template <HasToString T>
    Param(const T& v) : value_(std::string(v.to_string())) {}
    template <class T>
    Param(const std::optional<T>& v) {
        if (v) *this = Param(*v);
    }

    using Value = std::variant<std::monostate, std::int64_t, double, std::string_view, std::string, Blob>;
    const Value& value() const { return value_; }

private:
    Value value_;
};

class Database;

namespace detail {
struct PreparedHandle;
}

// A prepared statement taken from the connection (usually from its cache). Going out of scope resets
// it and clears its bindings, so that the cache can hand it out again.
class Statement {
public:
    Statement() = default;
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    sqlite3_stmt* handle() const;
    std::string_view sql() const;

    // ---- parameters (1-based, as ?1, ?2, ...)
    int parameter_count() const;
    Result<void> bind(int index, const Param& value);
    // By name, with its prefix: ":name", "?1", "@x".
    Result<void> bind(std::string_view name, const Param& value);
    // ?1, ?2, ... in order; the count must equal the statement's.
    Result<void> bind_all(std::initializer_list<Param> values);
    Result<void> bind_all(std::span<const Param> values);
    void reset();

    // ---- running
    // True when a row is ready, false when the statement is done.
    Result<bool> step();
    // Steps to the end, for statements that write.
    Result<void> run();
    // Binds the values and steps to the end; the statement is reset afterwards.
    Result<void> execute(std::initializer_list<Param> values);

    // ---- the current row (0-based columns)
    int column_count() const;
    // The index of a result column by its name; "db" error when there is none.
    Result<int> column_index(std::string_view name) const;
    bool is_null(int column) const;
    // Text only (a column of another storage class is a wrong type).
    Result<std::string> text(int column) const;
    Result<std::optional<std::string>> optional_text(int column) const;
    Result<std::int64_t> int64(int column) const;
    Result<std::optional<std::int64_t>> optional_int64(int column) const;
    Result<std::int32_t> int32(int column) const;
    Result<std::optional<std::int32_t>> optional_int32(int column) const;
    Result<std::uint32_t> uint32(int column) const;
    // An integer: 0 is false, any other value true.
    Result<bool> boolean(int column) const;
    // A real, or an integer taken as a real.
    Result<double> real(int column) const;
    Result<std::optional<double>> optional_real(int column) const;
    Result<std::vector<std::byte>> blob(int column) const;

    // The same readers by column name.
    Result<std::string> text(std::string_view column) const { return text(TRY(column_index(column))); }
    Result<std::optional<std::string>> optional_text(std::string_view column) const {
        return optional_text(TRY(column_index(column)));
    }
    Result<std::int64_t> int64(std::string_view column) const { return int64(TRY(column_index(column))); }
    Result<std::optional<std::int64_t>> optional_int64(std::string_view column) const {
        return optional_int64(TRY(column_index(column)));
    }
    Result<std::int32_t> int32(std::string_view column) const { return int32(TRY(column_index(column))); }
    Result<std::optional<std::int32_t>> optional_int32(std::string_view column) const {
        return optional_int32(TRY(column_index(column)));
    }
    Result<std::uint32_t> uint32(std::string_view column) const { return uint32(TRY(column_index(column))); }
    Result<bool> boolean(std::string_view column) const { return boolean(TRY(column_index(column))); }
    Result<double> real(std::string_view column) const { return real(TRY(column_index(column))); }
    Result<std::optional<double>> optional_real(std::string_view column) const {
        return optional_real(TRY(column_index(column)));
    }

private:
    friend class Database;
    Statement(std::shared_ptr<detail::PreparedHandle> handle, sqlite3* connection)
        : handle_(std::move(handle)), connection_(connection) {}
    void release();
    CatalogError type_error(int column, std::string_view wanted) const;

    std::shared_ptr<detail::PreparedHandle> handle_;
    sqlite3* connection_ = nullptr;
};

// The owner of one SQLite connection and its statement cache. Used by one thread at a time.
class Database {
public:
    static constexpr std::size_t kDefaultCacheCapacity = 128;

    // Opens (creating when missing) a database file, read-write, without SQLite's mutex and
    // without URI file names: a path is always a path, whatever it begins with.
    static Result<Database> open_file(const std::filesystem::path& path);
    // An empty private database in memory.
    static Result<Database> open_in_memory();
    // Read-only, never creating; for looking into copies and other files.
    static Result<Database> open_read_only(const std::filesystem::path& path);

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    sqlite3* handle() const;

    // A statement prepared once per SQL text and kept in the cache (least recently used leaves
    // first). A statement whose table or column name varies must be built from a fixed text with
    // the name put in from a fixed set; each variant is cached on its own.
    Result<Statement> prepare(std::string_view sql);
    // A statement kept out of the cache (for one-off statements such as VACUUM INTO).
    Result<Statement> prepare_uncached(std::string_view sql);
    // Runs a batch of statements without parameters, comments included.
    Result<void> exec(std::string_view script);

    std::int64_t changes() const;
    std::int64_t last_insert_rowid() const;
    bool in_transaction() const;

    void set_cache_capacity(std::size_t capacity);
    std::size_t cache_capacity() const;
    std::size_t cached_statements() const;
    // How many statements this connection has prepared so far (cache misses and uncached ones).
    std::uint64_t preparations() const;

    // Memory that readers keep with this connection (caches of their answers): one value per type,
    // made on first use and dropped with the connection.
    template <class T>
    T& attached() {
        std::shared_ptr<void>& slot = attachment(typeid(T));
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

private:
    std::shared_ptr<void>& attachment(const std::type_info& type);
    struct Impl;
    explicit Database(std::unique_ptr<Impl> impl);
    static Result<Database> open_with(const std::string& name, int flags);
    std::unique_ptr<Impl> impl_;
};

// The name of a savepoint: a fixed word from the code, checked when compiled.
class SavepointName {
public:
    consteval SavepointName(const char* name) : name_(name) {
        if (name[0] == '\0') throw "a savepoint needs a name";
        for (const char* p = name; *p; ++p) {
            bool ok = (*p >= 'a' && *p <= 'z') || *p == '_' || (p != name && *p >= '0' && *p <= '9');
            if (!ok) throw "a savepoint name is lower-case letters, digits and underscores";
        }
    }
    const char* text() const { return name_; }

private:
    const char* name_;
};

// A savepoint that rolls back and goes away unless released.
class Savepoint {
public:
    static Result<Savepoint> begin(Database& db, SavepointName name);
    Savepoint(Savepoint&& other) noexcept : db_(std::exchange(other.db_, nullptr)), name_(other.name_) {}
    Savepoint& operator=(Savepoint&&) = delete;
    Savepoint(const Savepoint&) = delete;
    ~Savepoint();

    Result<void> release();
    Result<void> rollback();

private:
    Savepoint(Database& db, SavepointName name) : db_(&db), name_(name) {}
    Database* db_;
    SavepointName name_;
};

// Runs `body` inside a savepoint: released when it succeeds, rolled back when it fails.
template <class F>
auto with_savepoint(Database& db, SavepointName name, F&& body) -> decltype(body()) {
    auto savepoint = TRY(Savepoint::begin(db, name));
    auto result = body();
    if (!result) {
        (void)savepoint.rollback();
        return result;
    }
    TRY(savepoint.release());
    return result;
}

// Runs a statement that should give one row and reads it with `read(const Statement&)`. No row is
// an empty optional; further rows are left unread; the statement is reset whatever the outcome.
template <class Reader>
auto query_one(Statement& statement, std::initializer_list<Param> params, Reader&& read)
    -> Result<std::optional<typename std::invoke_result_t<Reader&, const Statement&>::value_type>> {
    using T = typename std::invoke_result_t<Reader&, const Statement&>::value_type;
    struct ResetGuard {
        Statement& s;
        ~ResetGuard() { s.reset(); }
    } guard{statement};
    TRY(statement.bind_all(params));
    if (!TRY(statement.step())) return std::optional<T>{};
    return std::optional<T>(TRY(read(static_cast<const Statement&>(statement))));
}

// The same with a statement taken from the connection's cache.
template <class Reader>
auto query_one(Database& db, std::string_view sql, std::initializer_list<Param> params, Reader&& read) {
    using R = decltype(query_one(std::declval<Statement&>(), params, read));
    auto statement = db.prepare(sql);
    if (!statement) return R(tl::unexpect, std::move(statement).error());
    return query_one(*statement, params, read);
}

// Column 0 of one row as a text / integer / unsigned 32-bit number / boolean; for query_one.
inline Result<std::string> text_at_0(const Statement& s) { return s.text(0); }
inline Result<std::int64_t> int64_at_0(const Statement& s) { return s.int64(0); }
inline Result<std::uint32_t> uint32_at_0(const Statement& s) { return s.uint32(0); }
inline Result<bool> boolean_at_0(const Statement& s) { return s.boolean(0); }

// The compact JSON text of a list of strings ("[]" when empty), read in SQL with json_each(?N).
std::string json_string_list(std::span<const std::string> items);
std::string json_string_list(std::span<const std::string_view> items);
// The same for items that write themselves as text (identifiers).
template <class Range>
    requires HasToString<std::ranges::range_value_t<Range>>
std::string json_string_list(const Range& items) {
    std::vector<std::string> texts;
    for (const auto& item : items) texts.push_back(std::string(item.to_string()));
    return json_string_list(std::span<const std::string>(texts));
}

} // namespace catalog_core::db
