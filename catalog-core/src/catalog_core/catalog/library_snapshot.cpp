#include "catalog_core/catalog/library_snapshot.hpp"

#include <string>
#include <vector>

#include <sqlite3.h>

#include "catalog_core/catalog/catalog.hpp"

namespace catalog_core {

namespace {
// Only a checkpoint or a recovery of the log makes a new reader wait, and briefly.
constexpr int kBusyTimeoutMs = 5000;
} // namespace

Result<LibrarySnapshot> LibrarySnapshot::open(Catalog& catalog, const std::filesystem::path& library) {
    const char* file = sqlite3_db_filename(catalog.database().handle(), "main");
    if (!file || *file == '\0') return fail(CatalogError::plain(ErrorKind::LibraryUnavailable));
    const std::int64_t taken_at = db::now_ms();
    auto db = TRY(db::Database::open_read_only(std::filesystem::path(file)));
    sqlite3_busy_timeout(db.handle(), kBusyTimeoutMs);
    TRY(db.exec("BEGIN"));
    // The first read fixes the state that every later read of the transaction sees; it also names
    // the images to keep, deleted artworks' too, as the state read still holds them.
    std::vector<std::string> digests;
    {
        auto statement = TRY(db.prepare("SELECT DISTINCT sha256 FROM artwork"));
        while (TRY(statement.step())) digests.push_back(TRY(statement.text(0)));
    }
    media::ImagePin pin(library, std::move(digests));
    return LibrarySnapshot(std::move(db), library, taken_at, std::move(pin));
}

void LibrarySnapshot::end_read() {
    // A read-only transaction has nothing to lose: a failure to end it leaves it to the close.
    if (db_.in_transaction()) (void)db_.exec("COMMIT");
}

} // namespace catalog_core
