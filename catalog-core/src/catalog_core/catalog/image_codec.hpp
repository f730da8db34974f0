#pragma once
// Decoding pictures for the image store: format detection from the leading bytes, header reading
// with the declared orientation, and decoders limited to the five kept formats (JPEG, PNG, WebP and
// GIF through their own libvips loaders, BMP through a small decoder of ours), each refusing a
// picture whose pixels would need more than the allocation limit before anything is decoded.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <vips/vips8>

#include "catalog_core/catalog/image_format.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core::media {

// libvips started once for the process: untrusted and unused loaders blocked, no operation cache
// (a cache would only hold on to pixels), one worker thread per pipeline.
void ensure_vips();

struct DecodeOptions {
    // JPEG only: decode at 1/2, 1/4 or 1/8 of the size (1 for the full size).
    int jpeg_shrink = 1;
    // Pixels read once, top to bottom: less memory, but a picture that must be turned needs random
    // access and ignores this.
    bool sequential = false;
};

struct BmpHeader;

// An opened decoder over bytes that the caller keeps alive as long as the decoder. Only the header
// has been read; the pixels are decoded by decode_oriented.
class Decoder {
public:
    Decoder(Decoder&&) noexcept;
    Decoder& operator=(Decoder&&) noexcept;
    ~Decoder();

    ImageFormat format() const { return format_; }
    // The stored size, before the orientation.
    int width() const { return width_; }
    int height() const { return height_; }
    // EXIF orientation, 1 to 8 (1 when the file declares none).
    int orientation() const { return orientation_; }
    // True for the four orientations that turn the picture by a quarter turn.
    bool swaps_sides() const { return orientation_ >= 5 && orientation_ <= 8; }
    // The size as displayed, after the orientation.
    int oriented_width() const { return swaps_sides() ? height_ : width_; }
    int oriented_height() const { return swaps_sides() ? width_ : height_; }

private:
    friend Result<Decoder> open_decoder(std::string_view bytes, ImageFormat format, const DecodeOptions& options);
    friend Result<vips::VImage> decode_oriented(const Decoder& decoder);
    Decoder() = default;

    ImageFormat format_ = ImageFormat::Png;
    int width_ = 0;
    int height_ = 0;
    int orientation_ = 1;
    vips::VImage image_;               // the libvips formats
    std::unique_ptr<BmpHeader> bmp_;   // BMP
    std::string_view bytes_;
};

// Reads the header only; image.invalid when it cannot be read or the picture exceeds the allocation
// limit.
Result<Decoder> open_decoder(std::string_view bytes, ImageFormat format, const DecodeOptions& options = {});

// The whole picture with its declared orientation applied (the orientation tag removed).
Result<vips::VImage> decode_oriented(const Decoder& decoder);

// The picture as 8-bit sRGB, with its alpha band when it has one.
Result<vips::VImage> to_srgb8(const vips::VImage& image);

// Runs `body`, turning a libvips failure into image.invalid with libvips' message.
template <class F>
auto vips_call(F&& body) -> Result<decltype(body())> {
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            return {};
        } else {
            return body();
        }
    } catch (const vips::VError& e) {
        std::string message = e.what();
        vips_error_clear();
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        return fail(CatalogError::image(message.empty() ? "decoder failure" : message));
    } catch (const std::bad_alloc&) {
        return fail(CatalogError::image("out of memory"));
    } catch (const std::exception& e) {
        return fail(CatalogError::image(e.what()));
    }
}

// A JPEG or PNG encoding of an 8-bit sRGB picture; image.invalid when the encoder fails.
Result<std::string> encode_jpeg(const vips::VImage& image, int quality);
Result<std::string> encode_png(const vips::VImage& image);

} // namespace catalog_core::media
