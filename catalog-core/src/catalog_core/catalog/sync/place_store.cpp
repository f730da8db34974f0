/*
 * Builds, splits and checks the keys and file names of a place, and gives PlaceStore its default
 * size limit. The builders at the end and the checks before them describe the same names, so they
 * must change together: batch_number has to parse what batch_name writes. Only get_bounded touches
 * storage, through the store's own get; the rest works on text alone.
 */
#include "catalog_core/catalog/sync/place_store.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "catalog_core/catalog/sync/hlc.hpp"

namespace catalog_core::sync {

CatalogError too_large(std::string_view key, std::uint64_t limit) {
    return CatalogError::with_text(ErrorKind::SyncFormat,
                                   utf8_lossy(key) + " is larger than " + std::to_string(limit) + " bytes");
}

// This default measures the object after get has returned it whole. Exactly limit bytes still
// pass, and a missing object stays none.
Result<std::optional<Bytes>> PlaceStore::get_bounded(std::string_view key, std::uint64_t limit) {
    auto bytes = TRY(get(key));
    if (bytes && bytes->size() > limit) return fail(too_large(key, limit));
    return bytes;
}

} // namespace catalog_core::sync

namespace catalog_core::sync::place_keys {

namespace {

constexpr std::string_view kGz = ".json.gz";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

CatalogError bad_key(std::string_view key) {
    return CatalogError::with_text(ErrorKind::SyncFormat, "unsafe place path " + utf8_lossy(key));
}

} // namespace

bool is_safe_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char ch) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and be
        // refused as control characters.
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7f || c == '\\' || c == '/';
    });
}

// The views point into key, whose text must outlive them. An empty key gives an empty list, not an
// error.
Result<std::vector<std::string_view>> segments(std::string_view key) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= key.size()) {
        const std::size_t slash = std::min(key.find('/', start), key.size());
        const std::string_view seg = key.substr(start, slash - start);
        if (!seg.empty()) {
            if (!is_safe_name(seg)) return fail(bad_key(key));
            out.push_back(seg);
        }
        start = slash + 1;
    }
    return out;
}

Result<std::string> canonical(std::string_view key) {
    const auto segs = TRY(segments(key));
    std::string out;
    for (const auto s : segs) {
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

bool is_device_id(std::string_view name) { return Hlc::is_device_id(name); }

std::optional<std::uint64_t> batch_number(std::string_view name) {
    if (!name.starts_with("seg-") || !name.ends_with(kGz)) return std::nullopt;
    // Prefix and suffix cannot overlap, so the length never wraps: seg-0000000042.json.gz has 22
    // characters, less 4 and 8 leaves 10 digits.
    const std::string_view digits = name.substr(4, name.size() - 4 - kGz.size());
    if (digits.size() < 10 || !std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : digits) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since the product would wrap unseen: 18446744073709551615
        // passes, and the same number ending in 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

bool is_device_file(std::string_view name) {
    return name == "head.json" || name == "device.json" || name == "seen.json" || batch_number(name).has_value();
}

bool is_snapshot_name(std::string_view name) {
    constexpr std::size_t kClock = 34;
    // The length, 34 + 1 + 12 + 8 = 55, is compared first, so the index and the cuts below stay
    // inside the name.
    if (name.size() != kClock + 1 + 12 + kGz.size() || !name.ends_with(kGz) || name[kClock] != '-') return false;
    const std::string_view clock = name.substr(0, kClock);
    return Hlc::validate(std::string(clock)).has_value() && is_device_id(name.substr(kClock + 1, 12));
}

std::string device_folder(std::string_view device) { return fmt::format("devices/{}", device); }

std::string device_path(std::string_view device, std::string_view file) {
    return fmt::format("devices/{}/{}", device, file);
}

std::string batch_name(std::uint64_t seq) { return fmt::format("seg-{:010}.json.gz", seq); }

std::string batch_path(std::string_view device, std::uint64_t seq) { return device_path(device, batch_name(seq)); }

std::string snapshot_name(std::string_view clock, std::string_view device) {
    return fmt::format("{}-{}.json.gz", clock, device);
}

} // namespace catalog_core::sync::place_keys
