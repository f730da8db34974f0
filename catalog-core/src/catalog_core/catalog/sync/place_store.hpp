#pragma once
// The storage of a sync place: a flat store of whole byte objects under relative keys ("/" between
// segments, folders implied), and the one check of keys and listed names that every store and the
// engine share, so that nothing read from a place can point outside it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/error.hpp"

namespace catalog_core::sync {

using Bytes = std::vector<std::byte>;

// Every operation may be called from several threads at once.
class PlaceStore {
public:
    virtual ~PlaceStore() = default;

    // None when nothing is stored at the key, also when a folder on the way is missing.
    virtual Result<std::optional<Bytes>> get(std::string_view key) = 0;
    // As `get`, but an object of more than `limit` bytes is refused with "sync.format" naming the
    // key; a store that knows the size first never holds more than the limit.
    virtual Result<std::optional<Bytes>> get_bounded(std::string_view key, std::uint64_t limit);
    // Replaces the object whole and makes the folders on the way; never visible half written.
    virtual Result<void> put(std::string_view key, std::span<const std::byte> bytes) = 0;
    // Names directly under the folder, files and folders alike; empty when it names nothing.
    virtual Result<std::vector<std::string>> list(std::string_view key) = 0;
    virtual Result<bool> exists(std::string_view key) = 0;
    // "<sub>/<name>" for every name inside every sub-folder of the folder.
    virtual Result<std::vector<std::string>> list_nested(std::string_view key) = 0;
    // Removing what is not there succeeds; a folder goes once it is empty.
    virtual Result<void> remove(std::string_view key) = 0;
    // Removes the files that puts cut short left directly in the folder, last written before
    // `before_ms` (milliseconds since 1970), and answers how many; a store whose puts leave
    // nothing behind has none.
    virtual Result<std::uint32_t> remove_stale_partials(std::string_view /*folder*/, std::int64_t /*before_ms*/) {
        return 0u;
    }
};

// "sync.format" for the object at the key that holds more than `limit` bytes.
CatalogError too_large(std::string_view key, std::uint64_t limit);

namespace place_keys {

// The segments of a key, empty ones skipped ("a//b", "/a/b/" and "a/b" are one key). A segment "."
// or "..", or one holding "\", NUL or another control character, is refused with "sync.format".
Result<std::vector<std::string_view>> segments(std::string_view key);
// The segments joined by "/": the one spelling of a key.
Result<std::string> canonical(std::string_view key);
// A single segment that `segments` accepts.
bool is_safe_name(std::string_view name);

// Names the engine accepts from a listing; anything else there is skipped.
bool is_device_id(std::string_view name);
// "seg-", 10 or more digits, ".json.gz", the number within 64 bits.
std::optional<std::uint64_t> batch_number(std::string_view name);
// head.json, device.json, seen.json or a batch file.
bool is_device_file(std::string_view name);
// Clock text, "-", device id, ".json.gz".
bool is_snapshot_name(std::string_view name);

// The paths of the layout.
std::string device_folder(std::string_view device);
std::string device_path(std::string_view device, std::string_view file);
// At least 10 digits, zeros in front.
std::string batch_name(std::uint64_t seq);
std::string batch_path(std::string_view device, std::uint64_t seq);
std::string snapshot_name(std::string_view clock, std::string_view device);

} // namespace place_keys

} // namespace catalog_core::sync
