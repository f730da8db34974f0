#pragma once
// The place of a local or cloud-synchronised folder: one file per key under the root, written
// through a temporary file that is flushed before it is renamed over the target.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <sys/types.h>

#include "catalog_core/catalog/sync/place_store.hpp"

namespace catalog_core::sync {

// What a put asks of the system, replaceable so that tests can deny a rename, fill a disk or note
// the waits without sleeping. Each follows the POSIX call it stands for (-1 and errno on failure).
struct FolderHooks {
    std::function<int(const char* from, const char* to)> rename;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;

    static FolderHooks system();
};

class FolderPlace final : public PlaceStore {
public:
    static constexpr int kRenameTries = 6;
    static constexpr std::chrono::milliseconds kRenameWait{200};

    explicit FolderPlace(std::filesystem::path root, FolderHooks hooks = FolderHooks::system());

    const std::filesystem::path& root() const { return root_; }
    // The root joined with the key's segments; "sync.format" for an unsafe key.
    Result<std::filesystem::path> path(std::string_view key) const;

    Result<std::optional<Bytes>> get(std::string_view key) override;
    // The size is looked at before anything is read.
    Result<std::optional<Bytes>> get_bounded(std::string_view key, std::uint64_t limit) override;
    Result<void> put(std::string_view key, std::span<const std::byte> bytes) override;
    Result<std::vector<std::string>> list(std::string_view key) override;
    Result<bool> exists(std::string_view key) override;
    Result<std::vector<std::string>> list_nested(std::string_view key) override;
    Result<void> remove(std::string_view key) override;
    // Only names of this store's own making: "<name>.<uuid>.partial".
    Result<std::uint32_t> remove_stale_partials(std::string_view folder, std::int64_t before_ms) override;

private:
    Result<std::vector<std::string>> list_path(const std::filesystem::path& folder) const;

    const std::filesystem::path root_;
    const FolderHooks hooks_;
};

} // namespace catalog_core::sync
