#pragma once
// Helpers shared by the database tests: reading single values, dumping the schema in a comparable
// form, and running the sqlite3 command-line program.
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "catalog_core/db/database.hpp"

extern char** environ;

namespace db_support {

using catalog_core::db::Database;
using catalog_core::db::Param;

// Ids of one value written in other forms than the catalogue's (upper case, braces, no hyphens)
// beside ids in its form: their texts sort otherwise than their bits.
inline const std::vector<std::string> kIdForms = {
    "0190000a-0000-7000-8000-00000000000a", "0190000A-0000-7000-8000-00000000000B",
    "0190000b-0000-7000-8000-000000000009", "{0190000a-0000-7000-8000-00000000000c}",
    "0190000a000070008000000000000001",     "0190000A-0000-7000-8000-00000000000a",
    "0190000a-0000-7000-8000-0000000000ff", "0190000a-0000-7000-8000-0000000000F0",
    "0190000a-0000-7000-8000-000000000000",
};

inline std::int64_t integer(Database& db, const std::string& sql, std::initializer_list<Param> params = {}) {
    auto s = db.prepare(sql);
    EXPECT_TRUE(s) << sql << ": " << s.error().message();
    if (!s) return -1;
    EXPECT_TRUE(s->bind_all(params));
    auto row = s->step();
    EXPECT_TRUE(row && *row) << sql;
    auto v = s->int64(0);
    EXPECT_TRUE(v) << sql;
    return v ? *v : -1;
}

inline std::optional<std::string> text(Database& db, const std::string& sql, std::initializer_list<Param> params = {}) {
    auto s = db.prepare(sql);
    EXPECT_TRUE(s) << sql << ": " << s.error().message();
    if (!s) return std::nullopt;
    EXPECT_TRUE(s->bind_all(params));
    auto row = s->step();
    EXPECT_TRUE(row && *row) << sql;
    auto v = s->optional_text(0);
    EXPECT_TRUE(v) << sql;
    return v ? *v : std::nullopt;
}

// Every row of a query, its columns joined by '|' and NULL written as "NULL".
inline std::vector<std::string> rows(Database& db, const std::string& sql, std::initializer_list<Param> params = {}) {
    std::vector<std::string> out;
    auto s = db.prepare_uncached(sql);
    EXPECT_TRUE(s) << sql << ": " << s.error().message();
    if (!s) return out;
    EXPECT_TRUE(s->bind_all(params));
    while (true) {
        auto row = s->step();
        EXPECT_TRUE(row) << sql << ": " << row.error().message();
        if (!row || !*row) break;
        std::string line;
        for (int i = 0; i < s->column_count(); ++i) {
            if (i) line += '|';
            const unsigned char* t = sqlite3_column_text(s->handle(), i);
            line += t ? reinterpret_cast<const char*>(t) : "NULL";
        }
        out.push_back(line);
    }
    return out;
}

// The schema as the pragmas report it: every object's definition, and for every table its columns,
// indexes and foreign keys, and for every index its columns.
inline std::string schema_dump(Database& db) {
    std::string out;
    for (const auto& o : rows(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY type, name"))
        out += "object " + o + "\n";
    for (const auto& t : rows(db, "SELECT name FROM pragma_table_list WHERE schema = 'main' ORDER BY name")) {
        for (const auto& r : rows(db, "SELECT * FROM pragma_table_xinfo(?1)", {t})) out += "column " + t + " " + r + "\n";
        for (const auto& r : rows(db, "SELECT * FROM pragma_index_list(?1) ORDER BY name", {t}))
            out += "index " + t + " " + r + "\n";
        for (const auto& r : rows(db, "SELECT * FROM pragma_foreign_key_list(?1)", {t}))
            out += "foreign key " + t + " " + r + "\n";
    }
    for (const auto& i : rows(db, "SELECT name FROM sqlite_schema WHERE type = 'index' ORDER BY name"))
        for (const auto& r : rows(db, "SELECT * FROM pragma_index_xinfo(?1)", {i})) out += "index column " + i + " " + r + "\n";
    return out;
}

struct Run {
    int status = -1;
    std::string out;
};

// Runs a program with an argument vector (no shell), standard input from /dev/null, and collects
// standard output and standard error together.
inline Run run(const std::vector<std::string>& argv) {
    Run result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return result;
    }
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// While alive, the first statement beginning with `first` that a connection opened meanwhile runs
// (a reader of a first reading, say), or `reading` (the connection whose first reading it is, which
// reads some of its statements itself), has `writer` commit `sql` at once, as another program could.
struct CommitWhileRead {
    CommitWhileRead(Database& writer, std::string sql, std::string first, Database* reading = nullptr)
        : reading(reading) {
        other = &writer;
        write = std::move(sql);
        starting = std::move(first);
        done = false;
        committed = false;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&on_open));
        if (reading) sqlite3_trace_v2(reading->handle(), SQLITE_TRACE_STMT, &note, nullptr);
    }
    ~CommitWhileRead() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&on_open));
        if (reading) sqlite3_trace_v2(reading->handle(), 0, nullptr, nullptr);
    }
    Database* reading;
    static int note(unsigned, void*, void* statement, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql && std::string_view(sql).starts_with(starting) && !done.exchange(true))
            committed = static_cast<bool>(other->exec(write));
        return 0;
    }
    static int on_open(sqlite3* opened, char**, const sqlite3_api_routines*) {
        sqlite3_trace_v2(opened, SQLITE_TRACE_STMT, &note, nullptr);
        return SQLITE_OK;
    }
    static inline Database* other = nullptr;
    static inline std::string write, starting;
    static inline std::atomic<bool> done{false};
    static inline bool committed = false;
};

} // namespace db_support
