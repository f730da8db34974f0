#pragma once
// The sample library: the published index of its releases and the choice among them, the download
// of a release's archive (size and SHA-256 checked while it streams), its preparation in a fresh
// folder and the swap in place of the previous sample library.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/db/migrations.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core::sample {

// The schema version the migrations of this build produce, and the index layouts it reads.
inline constexpr std::uint32_t kSupportedSchema = db::kSchemaVersion;
inline constexpr std::uint32_t kSupportedIndexFormat = 1;

struct SampleRelease {
    std::string file;
    std::uint64_t size = 0;
    std::string sha256;
    std::uint32_t schema_version = 0;
    std::string app_version;
    std::int64_t created_at = 0;
    std::int32_t works = 0;
    std::int32_t editions = 0;
    bool operator==(const SampleRelease&) const = default;
};
constexpr auto describe(For<SampleRelease>) {
    using json::field;
    using R = SampleRelease;
    return json::record<R>("SampleRelease", field<&R::file>("file"), field<&R::size>("size"),
                           field<&R::sha256>("sha256"), field<&R::schema_version>("schemaVersion"),
                           field<&R::app_version>("appVersion"), field<&R::created_at>("createdAt"),
                           field<&R::works>("works"), field<&R::editions>("editions"));
}

struct SampleIndex {
    std::string format;
    std::uint32_t format_version = 0;
    std::vector<SampleRelease> releases;
};
constexpr auto describe(For<SampleIndex>) {
    using json::field;
    return json::record<SampleIndex>("SampleIndex", field<&SampleIndex::format>("format"),
                                     field<&SampleIndex::format_version>("formatVersion"),
                                     field<&SampleIndex::releases>("releases"));
}

// "reelhaven-sample-", then ASCII letters, digits, "-", "." and "_" only, ".zip" at the end, no "..".
bool is_release_file(std::string_view name);

// The text of a fetched index read and checked: "network" ("index: …", "not an index of sample
// libraries") or "sample.app_too_old" for a layout this build does not read.
Result<SampleIndex> read_index(std::string_view text);

// GET of the index: 403 and 404 give the empty index; other statuses outside 2xx "network".
Result<SampleIndex> fetch_index(const std::string& url, std::string_view user_agent);

// The compatible release created last (the later in the list among equals).
Result<SampleRelease> pick_release(const SampleIndex& index);

// The reference resolved against the base as RFC 3986 resolves it; "network" on failure.
Result<std::string> resolve_url(const std::string& base, const std::string& reference);

// The installed release: none unless library/catalog.db exists and installed.json reads.
std::optional<SampleRelease> installed_release(const std::filesystem::path& sample_dir);
// The release's archive when it is already in the folder (not verified here).
std::optional<std::filesystem::path> cached_archive(const std::filesystem::path& sample_dir, const SampleRelease& release);

struct ArchiveDigest {
    std::uint64_t size = 0;
    std::string sha256;
};
Result<ArchiveDigest> archive_digest(const std::filesystem::path& path);

struct DownloadHooks {
    // (done, total) with total the release's size; the caller throttles.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    const std::atomic<bool>* cancel = nullptr;
    std::string user_agent;
};

// The archive at sample_dir/file, downloaded through "file.partial" unless a file of the right
// size and digest is there already.
Result<std::filesystem::path> download_release(const std::string& url, const SampleRelease& release,
                                               const std::filesystem::path& sample_dir, const DownloadHooks& hooks);

// "library.new" restored from the archive, migrated and checked; removed again on failure.
Result<void> prepare_library(const std::filesystem::path& archive, const std::filesystem::path& sample_dir);

// "library.new" swapped in for "library" (the previous one kept as "library.old" until the swap
// holds), installed.json written, other releases' archives removed.
Result<void> install_library(const std::filesystem::path& sample_dir, const SampleRelease& release);

} // namespace catalog_core::sample
