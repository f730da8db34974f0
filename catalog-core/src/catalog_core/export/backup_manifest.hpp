#pragma once
// The manifest of a backup archive: what it holds, file by file, with sizes and digests. Also the
// answer of the backup commands.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/domain/enum_table.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core::backup {

inline constexpr std::string_view kFormat = "reelhaven-backup";
inline constexpr std::string_view kFormerFormat = "vidora-backup";
inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr std::string_view kAppVersion = "0.9.0-beta.19";

struct BackupFile {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
    bool operator==(const BackupFile&) const = default;
};
constexpr auto describe(For<BackupFile>) {
    using json::field;
    using F = BackupFile;
    return json::record<F>("BackupFile", field<&F::path>("path"), field<&F::size>("size"),
                           field<&F::sha256>("sha256"));
}

struct BackupManifest {
    std::string format{kFormat};
    std::uint32_t format_version = kFormatVersion;
    std::string app_version{kAppVersion};
    std::uint32_t schema_version = 0;
    std::int64_t created_at = 0;
    std::int32_t works = 0;
    std::int32_t editions = 0;
    std::int32_t images = 0;
    std::vector<BackupFile> files;
    // The answer's alone, never in "manifest.json": images the artworks use that the store lacks or
    // refuses (a link, a special file), by entry name, so the backup could not hold them.
    std::vector<std::string> images_left_out;
    bool operator==(const BackupManifest&) const = default;
};
constexpr auto describe(For<BackupManifest>) {
    using json::field;
    using M = BackupManifest;
    return json::record<M>("BackupManifest", field<&M::format>("format"),
                           field<&M::format_version>("formatVersion"), field<&M::app_version>("appVersion"),
                           field<&M::schema_version>("schemaVersion"), field<&M::created_at>("createdAt"),
                           field<&M::works>("works"), field<&M::editions>("editions"),
                           field<&M::images>("images"), field<&M::files>("files"),
                           field<&M::images_left_out>("imagesLeftOut").optional().omit_when_empty());
}

// The kinds of copies set aside beside a library.
enum class BackupKind : std::uint8_t { Import, Restore, Lighten, Migration };
constexpr auto describe(For<BackupKind>) {
    using K = BackupKind;
    return enum_table<K>("BackupKind", {{K::Import, "import"}, {K::Restore, "restore"}, {K::Lighten, "lighten"},
                                        {K::Migration, "migration"}});
}

// Reads and accepts "manifest.json": every key required, a repeated key refused ("invalid
// manifest: …"), the format name checked, a newer format or schema refused ("db.schema_too_new").
Result<BackupManifest> parse_manifest(std::string_view text);

} // namespace catalog_core::backup
