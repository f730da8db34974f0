#include "catalog_core/catalog/sync/sync_files.hpp"

#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "catalog_core/db/log.hpp"

namespace catalog_core::sync_files {

namespace {

constexpr std::string_view kLogTarget = "catalog_core::sync";

CatalogError format_error(std::string text) { return CatalogError::with_text(ErrorKind::SyncFormat, std::move(text)); }

std::string_view as_text(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes to_bytes(std::string_view text) {
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    return Bytes(p, p + text.size());
}

std::string zlib_text(const z_stream& z, int rc) {
    if (z.msg) return std::string("gzip: ") + z.msg;
    switch (rc) {
    case Z_BUF_ERROR: return "gzip: unexpected end of data";
    case Z_MEM_ERROR: return "gzip: out of memory";
    case Z_DATA_ERROR: return "gzip: damaged data";
    default: return "gzip: error " + std::to_string(rc);
    }
}

// One object of the record, nothing after it. Place files are objects only, never the array form.
template <class T>
Result<T> read_object(std::string_view text) {
    json::TextReader src(text, json::ReadMode::Stored);
    auto p = src.peek();
    if (!p) return fail(format_error(std::move(p).error().message));
    if (p->kind != json::Kind::Object) return fail(format_error(src.error(json::msg::invalid_type(*p, "an object")).message));
    T out{};
    if (auto r = json::Codec<T>::read(src, out); !r) return fail(format_error(std::move(r).error().message));
    if (auto r = src.finish(); !r) return fail(format_error(std::move(r).error().message));
    return out;
}

template <class T>
Result<Bytes> encode_gzip_json(const T& record) {
    return gzip(json::to_compact(record));
}

template <class T>
Result<T> decode_gzip_json(std::span<const std::byte> bytes) {
    const std::string text = TRY(gunzip(bytes));
    return read_object<T>(text);
}

bool is_missing_or_unreadable(const CatalogError& e) { return e.kind() == ErrorKind::SyncFormat; }

} // namespace

// ---- gzip

Result<Bytes> gzip(std::string_view data) {
    if (data.size() > UINT32_MAX) return fail(format_error("gzip: input too large"));
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return fail(format_error("gzip: cannot start"));
    gz_header header{};
    header.os = 255;
    header.time = 0;
    int rc = deflateSetHeader(&z, &header);
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
    if (rc == Z_OK) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        rc = deflate(&z, Z_FINISH);
    }
    const std::string error = rc == Z_STREAM_END ? std::string() : zlib_text(z, rc);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (!error.empty()) return fail(format_error(error));
    return out;
}

Result<std::string> gunzip(std::span<const std::byte> bytes, std::size_t limit) {
    if (bytes.size() > UINT32_MAX) return fail(format_error("gzip: input too large"));
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return fail(format_error("gzip: cannot start"));
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string error;
    for (;;) {
        // One byte past the limit tells a stream that ends there from one that goes on.
        if (out.size() > limit) {
            error = "gzip: inflates past " + std::to_string(limit) + " bytes";
            break;
        }
        const std::size_t room = std::min<std::size_t>(limit + 1 - out.size(), std::max<std::size_t>(out.size(), 1 << 16));
        const std::size_t old = out.size();
        out.resize(old + room);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + old);
        z.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.resize(old + room - z.avail_out);
        if (rc == Z_STREAM_END) {
            if (out.size() > limit) error = "gzip: inflates past " + std::to_string(limit) + " bytes";
            else if (z.avail_in != 0) error = "gzip: data after the end of the member";
            break;
        }
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR && z.avail_out == 0) continue; // the room ran out exactly
        error = rc == Z_BUF_ERROR && z.avail_in == 0 ? "gzip: unexpected end of data" : zlib_text(z, rc);
        break;
    }
    inflateEnd(&z);
    if (!error.empty()) return fail(format_error(error));
    return out;
}

// ---- gzip JSON

Result<Bytes> encode_batch(const Segment& segment) { return encode_gzip_json(segment); }
Result<Bytes> encode_snapshot(const Snapshot& snapshot) { return encode_gzip_json(snapshot); }
Result<Bytes> encode_state(const UnitState& state) { return encode_gzip_json(state); }
Result<Segment> decode_segment(std::span<const std::byte> bytes) { return decode_gzip_json<Segment>(bytes); }
Result<Snapshot> decode_snapshot(std::span<const std::byte> bytes) { return decode_gzip_json<Snapshot>(bytes); }
Result<UnitState> decode_state(std::span<const std::byte> bytes) { return decode_gzip_json<UnitState>(bytes); }

// ---- readable JSON

Bytes encode_format(const FormatFile& format) { return to_bytes(json::to_pretty(format)); }
Bytes encode_head(const Head& head) { return to_bytes(json::to_pretty(head)); }
Bytes encode_device(const DeviceFile& device) { return to_bytes(json::to_pretty(device)); }
Bytes encode_seen(const SeenMap& seen) { return to_bytes(json::to_pretty(seen)); }
Result<FormatFile> decode_format(std::span<const std::byte> bytes) { return read_object<FormatFile>(as_text(bytes)); }
Result<Head> decode_head(std::span<const std::byte> bytes) { return read_object<Head>(as_text(bytes)); }
Result<DeviceFile> decode_device(std::span<const std::byte> bytes) { return read_object<DeviceFile>(as_text(bytes)); }
Result<SeenMap> decode_seen(std::span<const std::byte> bytes) { return read_object<SeenMap>(as_text(bytes)); }

// ---- reads through a place

Result<std::optional<Head>> read_head(PlaceStore& store, std::string_view path) {
    const auto bytes = TRY(store.get(path));
    if (!bytes) return std::optional<Head>();
    return std::optional<Head>(TRY(decode_head(*bytes)));
}

Result<std::optional<FormatFile>> read_format(PlaceStore& store) {
    const auto bytes = TRY(store.get("format.json"));
    if (!bytes) return std::optional<FormatFile>();
    auto format = TRY(decode_format(*bytes));
    if (format.format > kFormat) return fail(format_error("format " + std::to_string(format.format)));
    return std::optional<FormatFile>(std::move(format));
}

Result<bool> place_has_library(PlaceStore& store) { return TRY(read_format(store)).has_value(); }

std::string device_label(PlaceStore& store, std::string_view device) {
    if (place_keys::is_device_id(device)) {
        if (auto bytes = store.get(place_keys::device_path(device, "device.json")); bytes && *bytes)
            if (auto file = decode_device(**bytes)) return std::move(file->name);
    }
    return std::string(device);
}

Result<std::vector<PeerDevice>> read_devices(PlaceStore& store) {
    std::vector<PeerDevice> out;
    for (const auto& d : TRY(store.list("devices"))) {
        if (!place_keys::is_device_id(d)) continue;
        auto bytes = store.get(place_keys::device_path(d, "device.json"));
        if (!bytes) {
            if (is_missing_or_unreadable(bytes.error())) continue;
            return fail(std::move(bytes).error());
        }
        if (!*bytes) continue;
        auto file = decode_device(**bytes);
        if (!file) continue;
        out.push_back({d, std::move(file->name), std::move(file->os), std::move(file->app), file->updated});
    }
    std::stable_sort(out.begin(), out.end(), [](const PeerDevice& a, const PeerDevice& b) { return a.updated > b.updated; });
    return out;
}

Result<LatestSnapshot> latest_snapshot(PlaceStore& store) {
    auto format = TRY(read_format(store));
    if (!format) return fail(CatalogError::plain(ErrorKind::SyncNone));
    auto names = TRY(store.list("snapshots"));
    std::erase_if(names, [](const std::string& n) { return !place_keys::is_snapshot_name(n); });
    std::sort(names.begin(), names.end());
    bool unreadable = false;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        const auto bytes = TRY(store.get("snapshots/" + *it));
        if (!bytes) {
            unreadable = true;
            continue;
        }
        auto snapshot = decode_snapshot(*bytes);
        if (!snapshot) {
            unreadable = true;
            continue;
        }
        if (snapshot->library && *snapshot->library != format->library) {
            db::log::write(kLogTarget, db::log::Level::Info, "snapshot of another library skipped", {{"name", *it}});
            continue;
        }
        if (snapshot->format > kFormat) return fail(format_error("format " + std::to_string(snapshot->format)));
        if (snapshot->schema > kSchema) return fail(CatalogError::plain(ErrorKind::SyncAppTooOld));
        return LatestSnapshot{std::move(*format), std::move(*snapshot)};
    }
    return fail(CatalogError::plain(unreadable ? ErrorKind::SyncIncomplete : ErrorKind::SyncNone));
}

Result<void> forget_device_files(PlaceStore& store, std::string_view device) {
    if (!place_keys::is_device_id(device)) return fail(CatalogError::not_found("sync device", std::string(device)));
    const std::string folder = place_keys::device_folder(device);
    auto entries = TRY(store.list(folder));
    std::erase_if(entries, [](const std::string& n) { return !place_keys::is_device_file(n); });
    // The device stays among the peers until everything else of it is gone.
    std::stable_partition(entries.begin(), entries.end(), [](const std::string& n) { return n != "device.json"; });
    for (const auto& entry : entries) TRY(store.remove(folder + "/" + entry));
    TRY(store.remove(folder + "/"));
    const std::string suffix = "-" + std::string(device) + ".json.gz";
    for (const auto& name : TRY(store.list("snapshots")))
        if (place_keys::is_snapshot_name(name) && name.ends_with(suffix)) TRY(store.remove("snapshots/" + name));
    return {};
}

} // namespace catalog_core::sync_files
