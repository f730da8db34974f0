#include "catalog_core/catalog/catalog.hpp"

#include "catalog_core/db/migrations.hpp"
#include "catalog_core/db/open.hpp"

namespace catalog_core {

Result<Catalog> Catalog::open(const std::filesystem::path& library_dir) {
    return Catalog(TRY(db::open(library_dir / "catalog.db")));
}

Result<Catalog> Catalog::open_in_memory() { return Catalog(TRY(db::open_memory())); }

Result<std::uint32_t> Catalog::schema_version() { return db::schema_version(db_); }

} // namespace catalog_core
