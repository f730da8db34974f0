#pragma once
// The place in a Google Drive: keys walked from the Drive root through Apps/Reelhaven by folder
// names, what the walks learn kept in memory (folders, files, folders found missing for 10 s, the
// images folder indexed at most once a minute), one lock per new folder so that it is made once.
// Drive lets one folder hold several files of a name: the oldest listed one is the key's file.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/catalog/sync/drive_client.hpp"
#include "catalog_core/catalog/sync/place_store.hpp"

namespace catalog_core::sync {

class DrivePlace final : public PlaceStore {
public:
    explicit DrivePlace(std::unique_ptr<drive::DriveClient> client) : client_(std::move(client)) {}

    drive::DriveClient& client() { return *client_; }

    Result<std::optional<Bytes>> get(std::string_view key) override;
    Result<void> put(std::string_view key, std::span<const std::byte> bytes) override;
    Result<std::vector<std::string>> list(std::string_view key) override;
    Result<bool> exists(std::string_view key) override;
    Result<std::vector<std::string>> list_nested(std::string_view key) override;
    Result<void> remove(std::string_view key) override;

    // The ids of the folders a walk reaches; empty when one on the way is missing and not made.
    Result<std::vector<std::string>> folder_ids(const std::vector<std::string>& segments, bool create);
    // The ids of the files that hold the key, oldest first.
    Result<std::vector<std::string>> find_ids(const std::string& key);

    static constexpr std::chrono::seconds kMissingFor{10};
    static constexpr std::chrono::seconds kIndexEvery{60};

private:
    using Instant = std::chrono::steady_clock::time_point;

    std::optional<std::vector<std::string>> cached_folder(const std::string& path);
    bool recently_missing(const std::string& path);
    void remember_folder(const std::string& path, std::vector<std::string> ids);
    Result<std::vector<std::string>> search_folders(const std::vector<std::string>& parents, const std::string& name);
    std::optional<std::vector<std::string>> cached_file(const std::string& key);
    void forget_file(const std::string& key);
    std::shared_ptr<std::mutex> folder_lock(const std::string& path);

    std::unique_ptr<drive::DriveClient> client_;
    std::mutex folders_lock_;
    std::map<std::string, std::vector<std::string>> folders_;
    std::mutex files_lock_;
    std::map<std::string, std::vector<std::string>> files_;
    std::mutex missing_lock_;
    std::map<std::string, Instant> missing_;
    std::mutex making_lock_;
    std::map<std::string, std::shared_ptr<std::mutex>> making_;
    std::mutex indexed_lock_;
    std::optional<Instant> indexed_;
};

} // namespace catalog_core::sync
