#include "catalog_core/catalog/sync/place_reading.hpp"

#include <algorithm>

namespace catalog_core::sync_files {

namespace {

bool is_format_error(const CatalogError& e) { return e.kind() == ErrorKind::SyncFormat; }

// Reads the batches of one other device after `seen`, up to its head.
Result<void> read_device(PlaceStore& store, const std::string& d, const Head& head, std::uint64_t seen,
                         PlaceReading& reading) {
    for (std::uint64_t s = seen + 1; s <= head.seq && s != 0; ++s) {
        const auto bytes = TRY(store.get(place_keys::batch_path(d, s)));
        // A batch that is missing, damaged or not the one its name promises is still arriving.
        Result<Segment> segment = fail(CatalogError::plain(ErrorKind::SyncIncomplete));
        if (bytes) segment = decode_segment(*bytes);
        if (!segment || segment->device != d || segment->seq != s) {
            ++reading.arriving;
            return {};
        }
        if (segment->format > kFormat || segment->schema > kSchema) {
            reading.newer.push_back(device_label(store, d));
            return {};
        }
        reading.batches.push_back(std::move(*segment));
        reading.seen.insert_or_assign(d, s);
    }
    return {};
}

} // namespace

Result<PlaceReading> read_place(const sync::SyncStanding& standing, PlaceStore& store) {
    const auto format = TRY(read_format(store));
    if (!format) return fail(CatalogError::plain(ErrorKind::SyncNone));
    if (format->library != standing.library) return fail(CatalogError::plain(ErrorKind::SyncOther));

    PlaceReading reading;
    auto own = read_head(store, place_keys::device_path(standing.device, "head.json"));
    if (!own) {
        // An own head that never decodes must not stop every round: it is written afresh.
        if (!is_format_error(own.error())) return fail(std::move(own).error());
        reading.own_head_unreadable = true;
    } else if (*own && (*own)->seq > standing.seq) {
        return fail(CatalogError::plain(ErrorKind::SyncCopied));
    }

    const auto names = TRY(store.list("devices"));
    if (standing.has_said && std::find(names.begin(), names.end(), standing.device) == names.end()) {
        // A listing may lag behind (a cloud folder still filling): only files gone when asked for
        // directly mean that another device forgot this one.
        const bool head_there = reading.own_head_unreadable || (own && own->has_value());
        const bool device_there =
            TRY(store.get(place_keys::device_path(standing.device, "device.json"))).has_value();
        if (!head_there && !device_there) return fail(CatalogError::plain(ErrorKind::SyncForgotten));
    }

    for (const auto& d : names) {
        if (d == standing.device || !place_keys::is_device_id(d)) continue;
        auto head = read_head(store, place_keys::device_path(d, "head.json"));
        if (!head) {
            if (is_format_error(head.error())) continue;
            return fail(std::move(head).error());
        }
        if (!*head) continue;
        const auto it = standing.seen.find(d);
        const std::uint64_t seen = it == standing.seen.end() ? 0 : it->second;
        if ((*head)->seq <= seen) continue;
        if ((*head)->first > seen + 1) return fail(CatalogError::plain(ErrorKind::SyncTooOld));
        if ((*head)->schema > kSchema) {
            reading.newer.push_back(device_label(store, d));
            continue;
        }
        TRY(read_device(store, d, **head, seen, reading));
    }
    return reading;
}

} // namespace catalog_core::sync_files
