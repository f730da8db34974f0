#pragma once
// Long writes that give way to the catalogue's own: while a compaction rewrites the whole file on a
// connection of its own, a save would otherwise wait for it as long as its busy timeout and then
// fail with "database is locked". A connection that waits through wait_when_busy first asks every
// write that gives way on the same file to stop (it rolls back), so that the save goes through and
// the long write is tried again after it.
#include <cstdint>

#include "catalog_core/db/database.hpp"

namespace catalog_core::db {

// As sqlite3_busy_timeout(timeout_ms), and on the first wait of each statement every GivesWay of
// another connection to the same file is interrupted.
Result<void> wait_when_busy(Database& db, int timeout_ms);

// How long `db` waits when busy through wait_when_busy, in milliseconds; 0 when it does not (SQLite's
// own "PRAGMA busy_timeout" says 0 for a handler of one's own).
int busy_wait_ms(Database& db);

// While it lives, the write running on `db` is interrupted as soon as a connection waiting through
// wait_when_busy waits for the same file; asked() says whether it was.
class GivesWay {
public:
    explicit GivesWay(Database& db);
    ~GivesWay();
    GivesWay(const GivesWay&) = delete;
    GivesWay& operator=(const GivesWay&) = delete;

    bool asked() const;

private:
    sqlite3* handle_;
};

// Before the outermost savepoint on `db`: whether a write that gives way runs on the same file,
// asked to stop now. The savepoint then takes the write lock at once (BEGIN IMMEDIATE, waiting
// through wait_when_busy) rather than read first and find the lock taken at its first write, which
// SQLite fails at once with "database is locked".
bool make_way(Database& db);

// The outermost savepoints open in this process: each try of a write that gives way waits until
// none is (at most `longest_ms`), so that it does not take the lock from under one.
void savepoint_opens();
void savepoint_closes();
void wait_for_savepoints(int longest_ms);

// How many times a waiting connection asked a write to give way, in this process (tests).
std::uint64_t give_way_asked();

} // namespace catalog_core::db
