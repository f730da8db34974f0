#pragma once
// The files of a sync place: their records, the readable JSON of the small per-device files, the
// gzip JSON of batches and snapshots, the version rules, and the reads through a place that other
// operations build on. Every file is untrusted: whatever does not decode is "sync.format".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/catalog/sync/hlc.hpp"
#include "catalog_core/catalog/sync/place_store.hpp"
#include "catalog_core/catalog/sync/state.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core::sync_files {

using sync::Bytes;
using sync::PlaceStore;
using sync::UnitState;
namespace place_keys = sync::place_keys;

// What this version writes, and the highest it reads.
inline constexpr std::uint32_t kFormat = 2;
inline constexpr std::uint32_t kSchema = 43;
inline constexpr std::string_view kOs = "linux";
// Inflating stops here: far above the largest snapshot a library makes, far below what a small
// hostile file could otherwise ask of memory.
inline constexpr std::size_t kMaxInflated = std::size_t{1} << 30;
// The most a batch or snapshot file may hold, and the most the small readable files may (format,
// device, head, seen): a bigger one is refused, named, before it is held in memory.
inline constexpr std::uint64_t kMaxPacked = kMaxInflated;
inline constexpr std::uint64_t kMaxSmallFile = std::uint64_t{1} << 20;

struct FormatFile {
    std::uint32_t format = kFormat;
    std::string library;
    std::int64_t created = 0;
    std::optional<std::string> encryption;
    friend bool operator==(const FormatFile&, const FormatFile&) = default;
};

struct DeviceFile {
    std::string name;
    std::string os{kOs};
    std::string app;
    std::uint32_t schema = kSchema;
    std::int64_t updated = 0;
    friend bool operator==(const DeviceFile&, const DeviceFile&) = default;
};

struct Head {
    std::uint64_t seq = 0;
    std::uint64_t first = 1;
    std::uint32_t schema = kSchema;
    std::string app;
    std::int64_t updated = 0;
    friend bool operator==(const Head&, const Head&) = default;
};

// Device id to the newest batch of it applied.
using SeenMap = std::map<std::string, std::uint64_t>;

struct Segment {
    std::uint32_t format = kFormat;
    std::string device;
    std::uint64_t seq = 0;
    std::uint32_t schema = kSchema;
    std::string app;
    std::vector<UnitState> units;
    friend bool operator==(const Segment&, const Segment&) = default;
};

struct Snapshot {
    std::uint32_t format = kFormat;
    std::optional<std::string> library;
    std::string device;
    std::string hlc;
    std::uint32_t schema = kSchema;
    std::string app;
    SeenMap seen;
    std::vector<UnitState> units;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// A device that writes to the place, as the peers list shows it.
struct PeerDevice {
    std::string id;
    std::string name;
    std::string os;
    std::string app;
    std::int64_t updated = 0;
    friend bool operator==(const PeerDevice&, const PeerDevice&) = default;
};

constexpr auto describe(For<FormatFile>) {
    using json::field;
    return json::record<FormatFile>("FormatFile", field<&FormatFile::format>("format"),
                                    field<&FormatFile::library>("library"), field<&FormatFile::created>("created"),
                                    field<&FormatFile::encryption>("encryption").optional());
}

constexpr auto describe(For<DeviceFile>) {
    using json::field;
    return json::record<DeviceFile>("DeviceFile", field<&DeviceFile::name>("name"), field<&DeviceFile::os>("os"),
                                    field<&DeviceFile::app>("app"), field<&DeviceFile::schema>("schema"),
                                    field<&DeviceFile::updated>("updated"));
}

constexpr auto describe(For<Head>) {
    using json::field;
    return json::record<Head>("Head", field<&Head::seq>("seq"), field<&Head::first>("first").optional(),
                              field<&Head::schema>("schema"), field<&Head::app>("app"),
                              field<&Head::updated>("updated"));
}

constexpr auto describe(For<Segment>) {
    using json::field;
    return json::record<Segment>("Segment", field<&Segment::format>("format"), field<&Segment::device>("device"),
                                 field<&Segment::seq>("seq"), field<&Segment::schema>("schema"),
                                 field<&Segment::app>("app"), field<&Segment::units>("units"));
}

constexpr auto describe(For<Snapshot>) {
    using json::field;
    return json::record<Snapshot>(
        "Snapshot", field<&Snapshot::format>("format"),
        field<&Snapshot::library>("library").optional().omit_when_empty(), field<&Snapshot::device>("device"),
        field<&Snapshot::hlc, sync::ClockCodec>("hlc"), field<&Snapshot::schema>("schema"),
        field<&Snapshot::app>("app"), field<&Snapshot::seen>("seen"), field<&Snapshot::units>("units"));
}

constexpr auto describe(For<PeerDevice>) {
    using json::field;
    return json::record<PeerDevice>("PeerDevice", field<&PeerDevice::id>("id"), field<&PeerDevice::name>("name"),
                                    field<&PeerDevice::os>("os"), field<&PeerDevice::app>("app"),
                                    field<&PeerDevice::updated>("updated"));
}

// ---- gzip: one member, deflate level 6, no name, mtime 0, OS 255; only gzip is inflated.
Result<Bytes> gzip(std::string_view data);
// The parts one after the other, as one member: the same bytes as gzip of their concatenation.
Result<Bytes> gzip_parts(std::span<const std::string_view> parts);
// For the states this device keeps for itself (sync_base), which no other device reads: level 1,
// several times faster on a whole library's states. Any gzip reader inflates it.
Result<Bytes> gzip_stored(std::string_view data);
Result<std::string> gunzip(std::span<const std::byte> bytes, std::size_t limit = kMaxInflated);

// ---- gzip JSON
Result<Bytes> encode_batch(const Segment& segment);
Result<Bytes> encode_snapshot(const Snapshot& snapshot);
// The snapshot whose units are `units_json`, the compact JSON of each unit; the units of `snapshot`
// must be empty. The same bytes as encode_snapshot of the snapshot holding them.
Result<Bytes> encode_snapshot_with(const Snapshot& snapshot, std::span<const std::string> units_json);
// A state as sync_base keeps it (gzip_stored).
Result<Bytes> encode_state(const UnitState& state);
Result<Segment> decode_segment(std::span<const std::byte> bytes);
Result<Snapshot> decode_snapshot(std::span<const std::byte> bytes);
// The units of a snapshot read as its text inflates, handed to `each` at most `batch` at a time
// in file order (`each` may take them); returned is the snapshot without its units, once the whole
// text has read. Only a batch or two of units and their texts are held, never the whole text. What
// decode_snapshot refuses is refused, possibly after the batches before the damage were handed on.
using UnitBatch = std::function<Result<void>(std::vector<UnitState>&)>;
Result<Snapshot> read_snapshot_units(std::span<const std::byte> bytes, std::size_t batch, const UnitBatch& each,
                                     std::size_t inflate_step = std::size_t{1} << 20);
Result<UnitState> decode_state(std::span<const std::byte> bytes);
// A state already inflated: the JSON text inside a stored base.
Result<UnitState> decode_state_text(std::string_view text);

// ---- readable JSON
Bytes encode_format(const FormatFile& format);
Bytes encode_head(const Head& head);
Bytes encode_device(const DeviceFile& device);
Bytes encode_seen(const SeenMap& seen);
Result<FormatFile> decode_format(std::span<const std::byte> bytes);
Result<Head> decode_head(std::span<const std::byte> bytes);
Result<DeviceFile> decode_device(std::span<const std::byte> bytes);
Result<SeenMap> decode_seen(std::span<const std::byte> bytes);

// ---- reads through a place
// None when nothing is there; "sync.format" when it does not decode; store errors unchanged.
Result<std::optional<Head>> read_head(PlaceStore& store, std::string_view path);
// An error that one file of the place gives (unreadable, too big, no regular file), not the place.
bool is_unreadable_file(const CatalogError& e);
// format.json; a format above 2 is "sync.format" with "format N".
Result<std::optional<FormatFile>> read_format(PlaceStore& store);
Result<bool> place_has_library(PlaceStore& store);
// The device's name from its device.json, else the id itself.
std::string device_label(PlaceStore& store, std::string_view device);
// Every device with a readable device.json, newest `updated` first.
Result<std::vector<PeerDevice>> read_devices(PlaceStore& store);

struct LatestSnapshot {
    FormatFile format;
    Snapshot snapshot;
};
// The newest readable snapshot of the place's library.
Result<LatestSnapshot> latest_snapshot(PlaceStore& store);
// The same snapshot read through once but kept as its file, with what a join needs to know of its
// units before it takes them: a whole library's decoded states are many times its file.
struct PackedSnapshot {
    FormatFile format;
    Snapshot head; // without its units
    Bytes packed;
    std::size_t units = 0;
    std::optional<std::string> newest; // the newest clock of its units
    bool holds_live_records = false;    // a work or an edition with live rows
    // The units again, from the file; they read as they did the first time.
    Result<void> each_batch(std::size_t batch, const UnitBatch& each) const;
    Result<Snapshot> whole() const;
};
Result<PackedSnapshot> latest_packed_snapshot(PlaceStore& store);
// The device's files (device.json last), its folder, then its snapshots.
Result<void> forget_device_files(PlaceStore& store, std::string_view device);

} // namespace catalog_core::sync_files
