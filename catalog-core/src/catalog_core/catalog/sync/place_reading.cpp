#include "catalog_core/catalog/sync/place_reading.hpp"

#include <algorithm>

#include "catalog_core/db/log.hpp"

namespace catalog_core::sync_files {

namespace {

constexpr std::string_view kLogTarget = "catalog_core::sync";

bool is_format_error(const CatalogError& e) { return e.kind() == ErrorKind::SyncFormat; }

// A file of another device that stops its reading is named, so that a damaged or stray file is
// seen and mended rather than holding the others back without a word.
void skip_file(PlaceStore& store, PlaceReading& reading, std::string_view device, const std::string& file,
               std::string_view why) {
    const auto label = device_label(store, device);
    db::log::write(kLogTarget, db::log::Level::Warn, "sync file skipped",
                   {{"computer", label}, {"file", file}, {"error", std::string(why)}});
    reading.skipped.push_back(label + ": " + file + ": " + std::string(why));
}

// The newest snapshot of the device that carries its batch `s`, taken as one batch up to the
// newest batch it carries: a device that finds one of its batches damaged on the place puts one.
Result<std::optional<Segment>> snapshot_covering(PlaceStore& store, const std::string& library, const std::string& d,
                                                 std::uint64_t s) {
    auto names = TRY(store.list("snapshots"));
    const std::string suffix = "-" + d + ".json.gz";
    std::erase_if(names, [&](const std::string& n) { return !place_keys::is_snapshot_name(n) || !n.ends_with(suffix); });
    if (names.empty()) return std::optional<Segment>();
    const auto name = *std::max_element(names.begin(), names.end());
    auto got = store.get_bounded("snapshots/" + name, kMaxPacked);
    if (!got) {
        if (is_unreadable_file(got.error())) return std::optional<Segment>();
        return fail(std::move(got).error());
    }
    if (!*got) return std::optional<Segment>();
    auto snapshot = decode_snapshot(**got);
    if (!snapshot || (snapshot->library && *snapshot->library != library) || snapshot->format > kFormat ||
        snapshot->schema > kSchema)
        return std::optional<Segment>();
    const auto carried = snapshot->seen.find(d);
    if (carried == snapshot->seen.end() || carried->second < s) return std::optional<Segment>();
    return std::optional<Segment>(
        Segment{snapshot->format, d, carried->second, snapshot->schema, snapshot->app, std::move(snapshot->units)});
}

// Reads the batches of one other device after `seen`, up to its head.
Result<void> read_device(PlaceStore& store, const std::string& library, const std::string& d, const Head& head,
                         std::uint64_t seen, PlaceReading& reading) {
    for (std::uint64_t s = seen + 1; s <= head.seq && s != 0; ++s) {
        const auto path = place_keys::batch_path(d, s);
        auto got = store.get_bounded(path, kMaxPacked);
        // A batch that is missing is still arriving; one damaged or not the one its name
        // promises is said too, or a cut file would hold back its device's changes unseen.
        std::optional<std::string> damage;
        Result<Segment> segment = fail(CatalogError::plain(ErrorKind::SyncIncomplete));
        if (!got) {
            if (!is_unreadable_file(got.error())) return fail(std::move(got).error());
            damage = got.error().message();
        } else if (!*got) {
            ++reading.arriving;
            return {};
        } else {
            segment = decode_segment(**got);
            if (!segment) damage = segment.error().message();
            else if (segment->device != d || segment->seq != s) damage = "not the batch its name gives";
        }
        if (damage) {
            skip_file(store, reading, d, path, *damage);
            auto covering = TRY(snapshot_covering(store, library, d, s));
            if (!covering) {
                ++reading.arriving;
                return {};
            }
            s = covering->seq;
            reading.batches.push_back(std::move(*covering));
            reading.seen.insert_or_assign(d, s);
            continue;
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

// Only a device whose device.json reads is a whole one: a head alone (left by a copy, a cloud
// client or a hand) is never a reason to stop the others.
Result<bool> is_whole_device(PlaceStore& store, PlaceReading& reading, const std::string& d) {
    const auto path = place_keys::device_path(d, "device.json");
    auto got = store.get_bounded(path, kMaxSmallFile);
    if (!got) {
        if (!is_unreadable_file(got.error())) return fail(std::move(got).error());
        skip_file(store, reading, d, path, got.error().message());
        return false;
    }
    if (!*got) {
        skip_file(store, reading, d, path, "missing");
        return false;
    }
    if (auto decoded = decode_device(**got); !decoded) {
        skip_file(store, reading, d, path, decoded.error().message());
        return false;
    }
    return true;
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
        const auto head_path = place_keys::device_path(d, "head.json");
        auto head = read_head(store, head_path);
        if (!head) {
            if (!is_unreadable_file(head.error())) return fail(std::move(head).error());
            skip_file(store, reading, d, head_path, head.error().message());
            continue;
        }
        if (!*head) continue;
        const auto it = standing.seen.find(d);
        const std::uint64_t seen = it == standing.seen.end() ? 0 : it->second;
        if ((*head)->seq <= seen) continue;
        if ((*head)->schema > kSchema) {
            reading.newer.push_back(device_label(store, d));
            continue;
        }
        // Only a whole device's tidy can have taken batches this one still needs.
        if ((*head)->first > seen + 1) {
            if (!TRY(is_whole_device(store, reading, d))) continue;
            return fail(CatalogError::plain(ErrorKind::SyncTooOld));
        }
        TRY(read_device(store, standing.library, d, **head, seen, reading));
    }
    return reading;
}

} // namespace catalog_core::sync_files
