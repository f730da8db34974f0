#pragma once
// Saving many works and editions in one transaction (an import run): each record is normalised,
// checked and written exactly as Catalog::save_work and Catalog::save_edition do, but not read
// back, and the sort keys and full-text entries of the works concerned are written once, when the
// batch finishes, instead of at every save.
#include <vector>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/db/work_index.hpp"

namespace catalog_core {

// Catalog::save_work and Catalog::save_edition without the read back: the record as normalised
// and written is left in the argument; the answer is the checks' warnings.
Result<Issues> write_work(Catalog& catalog, Work& work, std::vector<PendingImport> imports = {});
Result<Issues> write_edition(Catalog& catalog, Edition& edition);

// Inside the caller's transaction, and only while nothing reads the sort keys or the full-text
// index. Gone without finish(), it writes none of them: the caller rolls back.
class SaveBatch {
public:
    explicit SaveBatch(Catalog& catalog) : catalog_(catalog), refresh_(catalog.database()) {}

    Result<Issues> save_work(Work work) { return write_work(catalog_, work); }
    Result<Issues> save_edition(Edition edition) { return write_edition(catalog_, edition); }
    // The sort keys and full-text entries of every work saved, or holding an edition saved, so far.
    Result<void> finish() { return refresh_.finish(); }

private:
    Catalog& catalog_;
    db::library_repo::DeferredRefresh refresh_;
};

} // namespace catalog_core
