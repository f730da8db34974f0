#pragma once
// The values a work is sorted and found by, computed when it is written: the sort keys of the work
// and its titles, and its entry in the full-text index `work_search` (content and publishers).
#include <span>

#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/ids.hpp"

namespace catalog_core::db::library_repo {

// Recomputes one work's sort keys and rewrites its full-text entry (none for a deleted work). An id
// that names no work writes nothing. Runs inside the caller's transaction.
Result<void> refresh_work(Database& db, const WorkId& id);

// refresh_work for each work of both lists, once each, in ascending order of id; the first failure
// ends the call.
Result<void> refresh_works(Database& db, std::span<const WorkId> first, std::span<const WorkId> second = {});

// The full-text entries of works written by work_repo::insert_new_work, whose sort keys are already
// stored and which have no entry yet: what refresh_works would write, without reading it back first.
Result<void> index_new_works(Database& db, std::span<const WorkId> ids);

// While one is open on a connection, refresh_work and refresh_works only note their works, and
// finish() refreshes each noted work once: a run that saves many records in one transaction writes
// each work's keys and entry once, not at every save of the work and of each of its editions, and
// with no savepoint between the full-text writes (each savepoint makes the index flush what it
// holds). Nothing may read the keys or the index meanwhile. One opened inside another hands its
// works to the outer one. Gone unfinished, it forgets its works: the caller rolls back.
class DeferredRefresh {
public:
    explicit DeferredRefresh(Database& db);
    DeferredRefresh(const DeferredRefresh&) = delete;
    DeferredRefresh& operator=(const DeferredRefresh&) = delete;
    ~DeferredRefresh();

    // Refreshes the works noted so far (the outermost one only) and closes.
    Result<void> finish();

private:
    Database& db_;
    bool open_ = true;
};

} // namespace catalog_core::db::library_repo
