#include "catalog_core/export/backup_manifest.hpp"

#include <algorithm>

#include "catalog_core/db/migrations.hpp"

namespace catalog_core::backup {

Result<BackupManifest> parse_manifest(std::string_view text) {
    // Read straight from the text: a parsed value would keep the last of two equal keys.
    auto read = json::read_text<BackupManifest>(text);
    if (!read) return fail(CatalogError::with_text(ErrorKind::InvalidBackup, "invalid manifest: " + read.error().message));
    BackupManifest manifest = std::move(*read);
    if (manifest.format != kFormat && manifest.format != kFormerFormat) {
        return fail(CatalogError::with_text(ErrorKind::InvalidBackup, "not a Reelhaven backup"));
    }
    if (manifest.format_version > kFormatVersion || manifest.schema_version > db::kSchemaVersion) {
        // A newer format with an older schema still reads as "newer than supported", never smaller.
        const auto found = std::max(manifest.schema_version, db::kSchemaVersion + 1);
        return fail(CatalogError::schema_too_new(found, db::kSchemaVersion));
    }
    return manifest;
}

} // namespace catalog_core::backup
