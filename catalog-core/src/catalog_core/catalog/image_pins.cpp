/*
 * Keeps a table, shared by the whole process, of the image digests that live ImagePin handles
 * hold, grouped by library. Constructing a handle adds to the counts, and destroying or
 * overwriting it takes them off again. The queries look into the same table under the same mutex,
 * so pins taken by another process are not seen.
 */
#include "catalog_core/catalog/image_pins.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace catalog_core::media {

namespace {

namespace fs = std::filesystem;

struct LibraryPins {
    // Counts handles, including those without digests; the library's entry lives until this
    // reaches zero.
    std::size_t holders = 0;
    std::map<std::string, std::size_t, std::less<>> digests; // digest → pins holding it
};

std::mutex pins_mutex;
std::map<std::string, LibraryPins, std::less<>> pins;

// "Films/" and "Films" are one library.
std::string key_of(const fs::path& library) {
    // Purely textual: links are not resolved, and a relative and an absolute path give different
    // keys.
    fs::path p = library.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p.string();
}

} // namespace

ImagePin::ImagePin(const fs::path& library, std::vector<std::string> digests)
    : key_(key_of(library)), digests_(std::move(digests)), held_(true) {
    std::lock_guard lock(pins_mutex);
    auto& entry = pins[key_];
    ++entry.holders;
    // A digest listed twice counts twice, and release() takes it off twice.
    for (const auto& digest : digests_) ++entry.digests[digest];
}

ImagePin::ImagePin(ImagePin&& other) noexcept
    : key_(std::move(other.key_)), digests_(std::move(other.digests_)), held_(std::exchange(other.held_, false)) {}

ImagePin& ImagePin::operator=(ImagePin&& other) noexcept {
    if (this != &other) {
        // Must come first, as it needs the old key and digests.
        release();
        key_ = std::move(other.key_);
        digests_ = std::move(other.digests_);
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

ImagePin::~ImagePin() { release(); }

void ImagePin::release() {
    // Makes a second release, or one on a moved-from handle, do nothing.
    if (!std::exchange(held_, false)) return;
    std::lock_guard lock(pins_mutex);
    auto it = pins.find(key_);
    if (it == pins.end()) return;
    for (const auto& digest : digests_) {
        auto d = it->second.digests.find(digest);
        // Erased at zero because is_pinned() tests presence, not the count.
        if (d != it->second.digests.end() && --d->second == 0) it->second.digests.erase(d);
    }
    if (--it->second.holders == 0) pins.erase(it);
}

bool is_pinned(const fs::path& library, std::string_view digest) {
    std::lock_guard lock(pins_mutex);
    auto it = pins.find(key_of(library));
    return it != pins.end() && it->second.digests.find(digest) != it->second.digests.end();
}

std::unordered_set<std::string> pinned_digests(const fs::path& library) {
    std::unordered_set<std::string> out;
    std::lock_guard lock(pins_mutex);
    if (auto it = pins.find(key_of(library)); it != pins.end())
        for (const auto& [digest, count] : it->second.digests) out.insert(digest);
    return out;
}

bool has_pins(const fs::path& library) {
    std::lock_guard lock(pins_mutex);
    return pins.contains(key_of(library));
}

} // namespace catalog_core::media
