#pragma once
// Saving many works and editions in one transaction (an import run): each record is normalised,
// checked and written exactly as Catalog::save_work and Catalog::save_edition do, but not read
// back, and the sort keys and full-text entries of the works concerned are written once, when the
// batch finishes, instead of at every save.
#include <vector>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/db/work_index.hpp"

namespace catalog_core {

// Where a save's writes are held: in a savepoint of their own, so that a failed save leaves nothing
// behind, or straight in the caller's transaction, which must then roll back after a failure. A
// savepoint journals every page a save changes, in a temporary file past 64 KiB: in a run of many
// saves that was the largest cost. In the caller's transaction, a record the library never held is
// inserted as the fresh load inserts it, with no rows to read or clear first.
enum class SaveScope : bool { Savepoint, Transaction };

// Catalog::save_work and Catalog::save_edition without the read back: the record as normalised
// and written is left in the argument; the answer is the checks' warnings.
Result<Issues> write_work(Catalog& catalog, Work& work, std::vector<PendingImport> imports, SaveScope scope);
Result<Issues> write_edition(Catalog& catalog, Edition& edition, SaveScope scope);

// Inside the caller's transaction, and only while nothing reads the sort keys or the full-text
// index. A failed save, or a batch gone without finish(), leaves the transaction to roll back.
class SaveBatch {
public:
    explicit SaveBatch(Catalog& catalog) : catalog_(catalog), refresh_(catalog.database()) {}

    Result<Issues> save_work(Work work) { return write_work(catalog_, work, {}, SaveScope::Transaction); }
    Result<Issues> save_edition(Edition edition) { return write_edition(catalog_, edition, SaveScope::Transaction); }
    // The sort keys and full-text entries of every work saved, or holding an edition saved, so far.
    Result<void> finish() { return refresh_.finish(); }

private:
    Catalog& catalog_;
    db::library_repo::DeferredRefresh refresh_;
};

} // namespace catalog_core
