#pragma once
// Originals that a running export or backup still has to copy. It reads the library from a snapshot
// taken under the catalogue lock and copies the image files after the lock is released; meanwhile a
// cleanup or a lightening may drop the last artwork of an image, and its file must stay until the
// copy is done. A pin lives as long as its handle; the removers of originals ask before removing.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace catalog_core::media {

class ImagePin {
public:
    ImagePin() = default;
    // Pins the digests in the library's store; a pin without digests still marks the library as
    // read by an export, so that its folder is neither moved nor replaced.
    ImagePin(const std::filesystem::path& library, std::vector<std::string> digests);
    ImagePin(ImagePin&& other) noexcept;
    ImagePin& operator=(ImagePin&& other) noexcept;
    ImagePin(const ImagePin&) = delete;
    ImagePin& operator=(const ImagePin&) = delete;
    ~ImagePin();

    std::size_t size() const { return digests_.size(); }

private:
    void release();
    std::string key_;
    std::vector<std::string> digests_;
    bool held_ = false;
};

// Whether an export still needs the original of this digest.
bool is_pinned(const std::filesystem::path& library, std::string_view digest);
// Every digest pinned in the library's store.
std::unordered_set<std::string> pinned_digests(const std::filesystem::path& library);
// Whether any export reads the library now.
bool has_pins(const std::filesystem::path& library);

} // namespace catalog_core::media
