#pragma once
// The image work that needs libvips, behind a small interface: the implementation lives in a
// module of its own (libreelhaven_images.so, in lib/reelhaven/ beside the program's bin/), loaded
// when a picture is first read, so that a process that never touches one never maps libvips and
// its many libraries.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_core/catalog/image_format.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core::media {

// Raised whenever the interface below changes: a module of another version is refused.
inline constexpr std::uint32_t kImageEngineAbi = 1;
inline constexpr const char* kImageEngineEntry = "reelhaven_image_engine";

// The area of a picture (as displayed) that a thumbnail is made from, and the thumbnail's size.
struct ImageCut {
    int x = 0, y = 0, width = 0, height = 0;
    int out_width = 0, out_height = 0;
};

struct PictureSize {
    int width = 0; // as displayed, after the declared orientation
    int height = 0;
};

// Every call reports a failure as image.invalid (or the error named); none throws.
class ImageEngine {
public:
    virtual ~ImageEngine() = default;
    // The header only: the displayed size, checked against the allocation limit.
    virtual Result<PictureSize> picture_size(std::string_view bytes, ImageFormat format) const = 0;
    // Within max_width × max_height, as JPEG (PNG when translucent); none when that is not smaller.
    virtual Result<std::optional<std::string>> normalized(std::string_view bytes, ImageFormat format,
                                                          std::uint32_t max_width, std::uint32_t max_height) const = 0;
    // A JPEG thumbnail of the area `cut` chooses for the picture's displayed size.
    virtual Result<std::string> thumbnail(std::string_view bytes, ImageFormat format,
                                          const std::function<ImageCut(int width, int height)>& cut) const = 0;
};

// The engine of the module, loaded once for the process; image.invalid when it cannot be loaded.
Result<const ImageEngine*> image_engine();

// The engine of the module at `path`, which must be a regular file in a folder that only its
// owner (this user or root) may write; image.invalid otherwise. The module stays loaded.
Result<const ImageEngine*> load_image_module(const std::filesystem::path& path);

// The libvips engine itself: in the module, and in programs that link libvips (catalog_core_images).
const ImageEngine* vips_engine();

} // namespace catalog_core::media
