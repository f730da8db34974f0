/*
 * Turns the bytes of five picture formats into libvips images and encodes images back to JPEG or
 * PNG. open_decoder reads the header and checks the decoded size against the limit;
 * decode_oriented then gives the upright picture, to_srgb8 brings it to a common pixel layout and
 * the encoders write it. BMP has a path of its own: read_bmp_header checks the offsets and sizes
 * once, and decode_bmp relies on them without checking again. A Decoder only views the caller's
 * bytes, so they must outlive it.
 */
#include "catalog_core/catalog/image_codec.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace catalog_core::media {

namespace {

// The casts to unsigned char keep bytes from 0x80 up from being sign-extended: 34 12 gives 0x1234.
// The caller makes sure that at + 1 is inside the view.
std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(le16(b, at)) | (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}

CatalogError invalid(std::string message) { return CatalogError::image(std::move(message)); }

Result<void> check_limit(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
    if (width == 0 || height == 0) return fail(invalid("the picture has no pixels"));
    // Each factor is below 2^32, so the first product cannot overflow; the second is checked.
    const std::uint64_t pixels = width * height;
    // Dividing the limit avoids a product that could overflow and gives the same answer: with a
    // limit of 10 bytes and 4 per pixel, 2 pixels pass and 3 are refused. bytes_per_pixel must not
    // be zero.
    if (pixels > kDecodeLimitBytes / bytes_per_pixel)
        return fail(invalid("the picture needs more than " + std::to_string(kDecodeLimitBytes) + " bytes to decode"));
    return {};
}

// Takes over the caller's reference: the bytes are copied before it is dropped, and the blob must
// not be used afterwards.
std::string take_blob(VipsBlob* blob) {
    std::size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    std::string out(static_cast<const char*>(data), length);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

} // namespace

// ---- BMP: uncompressed and bit-field pictures, the forms cover scanners and paint programs write.

struct BmpHeader {
    // Counted from the start of the file, not from the end of the header.
    std::uint32_t pixel_offset = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // When false, the first stored row is the bottom row of the picture.
    bool top_down = false;
    std::uint16_t bits = 0;
    std::array<std::uint32_t, 4> masks{}; // red, green, blue, alpha; bit fields only
    std::vector<std::array<std::uint8_t, 3>> palette; // red, green, blue
    // Bytes per stored row, including the padding to a multiple of four.
    std::uint64_t stride = 0;
};

namespace {

Result<BmpHeader> read_bmp_header(std::string_view b) {
    // 14 bytes of file header and the 12 of the smallest picture header: enough for the size field
    // at 14 and for every field of the 12-byte form.
    if (b.size() < 26) return fail(invalid("truncated BMP header"));
    BmpHeader h;
    h.pixel_offset = le32(b, 10);
    const std::uint32_t dib = le32(b, 14);
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0;
    std::size_t palette_at = 0;
    std::size_t entry_size = 4;
    std::int64_t height = 0;
    // The oldest form has unsigned 16-bit sides, so it is always stored bottom up, and its palette
    // entries have no fourth byte.
    if (dib == 12) {
        h.width = le16(b, 18);
        height = le16(b, 20);
        h.bits = le16(b, 24);
        palette_at = 14 + 12;
        entry_size = 3;
    } else if (dib == 40 || dib == 52 || dib == 56 || dib == 108 || dib == 124) {
        // Covers the fixed fields read below, the last of which ends at byte 50, and the masks
        // that the longer headers contain.
        if (b.size() < 14 + std::size_t{dib}) return fail(invalid("truncated BMP header"));
        const auto width = static_cast<std::int32_t>(le32(b, 18));
        height = static_cast<std::int32_t>(le32(b, 22));
        if (width <= 0) return fail(invalid("BMP width is not positive"));
        h.width = static_cast<std::uint32_t>(width);
        h.bits = le16(b, 28);
        compression = le32(b, 30);
        colours_used = le32(b, 46);
        palette_at = 14 + dib;
        // From 52 bytes on the masks are part of the header, and from 56 the alpha mask too. After
        // a 40-byte header they follow it, and only when the compression announces them.
        if (dib >= 52) {
            h.masks = {le32(b, 54), le32(b, 58), le32(b, 62), dib >= 56 ? le32(b, 66) : 0u};
        } else if (compression == 3 || compression == 6) {
            // Compression 3 brings three masks and 6 adds alpha. They stand between header and
            // palette, so three masks move the palette from byte 54 to 66.
            const std::size_t count = compression == 6 ? 4 : 3;
            if (b.size() < 54 + 4 * count) return fail(invalid("truncated BMP header"));
            for (std::size_t i = 0; i < count; ++i) h.masks[i] = le32(b, 54 + 4 * i);
            palette_at += 4 * count;
        }
    } else {
        return fail(invalid("unsupported BMP header size " + std::to_string(dib)));
    }
    if (height == 0) return fail(invalid("BMP height is zero"));
    // Its magnitude, 2^31, would not fit the int in which Decoder and libvips keep a height.
    if (height == std::numeric_limits<std::int32_t>::min()) return fail(invalid("BMP height out of range"));
    // The sign only gives the row order: -600 means 600 rows, the top one first.
    h.top_down = height < 0;
    h.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
    if (h.width == 0) return fail(invalid("BMP width is zero"));
    // Before the palette and the pixels are looked at: a header may promise any size.
    TRY(check_limit(h.width, h.height, 4));

    switch (h.bits) {
    case 1: case 4: case 8: case 24:
        if (compression != 0) return fail(invalid("unsupported BMP compression " + std::to_string(compression)));
        break;
    case 16: case 32:
        // Without compression the standard layouts replace any masks read from a longer header.
        // Their alpha mask is zero, so the fourth byte of a 32-bit pixel is ignored.
        if (compression == 0) {
            h.masks = h.bits == 16 ? std::array<std::uint32_t, 4>{0x7c00, 0x03e0, 0x001f, 0}
                                   : std::array<std::uint32_t, 4>{0xff0000, 0x00ff00, 0x0000ff, 0};
        } else if (compression != 3 && compression != 6) {
            return fail(invalid("unsupported BMP compression " + std::to_string(compression)));
        }
        break;
    default:
        return fail(invalid("unsupported BMP bit depth " + std::to_string(h.bits)));
    }

    if (h.bits <= 8) {
        const std::uint32_t most = 1u << h.bits;
        // Zero means a full palette, and a larger count is cut to what the depth can index: at 4
        // bits, 0 and 300 both give 16, while 10 stays 10.
        const std::uint32_t count = colours_used == 0 || colours_used > most ? most : colours_used;
        if (palette_at + std::uint64_t{count} * entry_size > b.size()) return fail(invalid("truncated BMP palette"));
        h.palette.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = palette_at + i * entry_size;
            // The file stores blue, green, red; the palette is kept as red, green, blue.
            h.palette.push_back({static_cast<std::uint8_t>(b[at + 2]), static_cast<std::uint8_t>(b[at + 1]),
                                 static_cast<std::uint8_t>(b[at])});
        }
    }

    // Rounds the row up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32
    // = 8 words, so 32 bytes for 30 of data.
    h.stride = (std::uint64_t{h.width} * h.bits + 31) / 32 * 4;
    // The offset is compared first so that the subtraction cannot wrap. Every row must be present
    // in full, the padding of the last one included.
    if (h.pixel_offset > b.size() || h.stride * h.height > b.size() - h.pixel_offset)
        return fail(invalid("truncated BMP pixels"));
    return h;
}

// Takes one colour out of a packed pixel and scales it to 0 to 255, whatever the width of its bit
// field.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Channel(std::uint32_t m) : mask(m) {
        // An absent channel keeps max at 0 and reads as 0. Without this return the shift count
        // would be 32, which is undefined for a 32-bit value.
        if (mask == 0) return;
        // For the mask 0x03e0 the shift is 5 and the largest value 31.
        shift = std::countr_zero(mask);
        max = mask >> shift;
    }
    std::uint8_t operator()(std::uint32_t pixel) const {
        if (max == 0) return 0;
        // A field may be up to 32 bits wide, so the product with 255 needs 64 bits. Adding half of
        // max rounds to the nearest: 16 of 31 gives (4080 + 15) / 31 = 132.
        const std::uint64_t v = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

// The header must come from read_bmp_header over the same bytes, since rows are read here without
// bounds checks. The result is top down, with three bands, or four when there is an alpha mask.
Result<vips::VImage> decode_bmp(std::string_view b, const BmpHeader& h) {
    // A long header can carry masks at any depth, but they count only for 16 and 32 bits.
    const bool has_alpha_mask = (h.bits == 16 || h.bits == 32) && h.masks[3] != 0;
    const std::size_t bands = has_alpha_mask ? 4 : 3;
    std::vector<std::uint8_t> pixels(std::size_t{h.width} * h.height * bands);
    const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
    bool any_alpha = false;
    const auto* base = reinterpret_cast<const std::uint8_t*>(b.data()) + h.pixel_offset;
    for (std::uint32_t y = 0; y < h.height; ++y) {
        // Output row 0 is the last stored row of a bottom-up file, so such a picture comes out
        // upright.
        const std::uint8_t* row = base + h.stride * (h.top_down ? y : h.height - 1 - y);
        std::uint8_t* out = pixels.data() + std::size_t{y} * h.width * bands;
        for (std::uint32_t x = 0; x < h.width; ++x, out += bands) {
            switch (h.bits) {
            case 1: case 4: case 8: {
                // The leftmost pixel is in the highest bits of a byte. At 4 bits, x = 3 starts at
                // bit 12: byte 1, shift 8 - 4 - 4 = 0, the low half.
                const std::uint32_t bit = x * h.bits;
                const std::uint32_t shift = 8 - h.bits - bit % 8;
                const std::uint32_t index = (row[bit / 8] >> shift) & ((1u << h.bits) - 1);
                // An index past the palette shows black rather than reading beyond it.
                const auto rgb = index < h.palette.size() ? h.palette[index] : std::array<std::uint8_t, 3>{0, 0, 0};
                std::memcpy(out, rgb.data(), 3);
                break;
            }
            case 24:
                out[0] = row[x * 3 + 2];
                out[1] = row[x * 3 + 1];
                out[2] = row[x * 3];
                break;
            default: {
                // Only 16 and 32 bits get here, because the header reader refuses other depths.
                // The pixel is put together in little-endian order so that the masks apply
                // directly.
                std::uint32_t p = 0;
                if (h.bits == 16) {
                    p = static_cast<std::uint32_t>(row[x * 2] | (row[x * 2 + 1] << 8));
                } else {
                    const std::uint8_t* q = row + std::size_t{x} * 4;
                    p = static_cast<std::uint32_t>(q[0]) | (static_cast<std::uint32_t>(q[1]) << 8) |
                        (static_cast<std::uint32_t>(q[2]) << 16) | (static_cast<std::uint32_t>(q[3]) << 24);
                }
                out[0] = red(p);
                out[1] = green(p);
                out[2] = blue(p);
                if (has_alpha_mask) {
                    out[3] = alpha(p);
                    any_alpha = any_alpha || out[3] != 0;
                }
            }
            }
        }
    }
    // Many writers declare an alpha mask and leave every alpha at zero: such a picture is opaque.
    if (has_alpha_mask && !any_alpha)
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    // libvips takes a copy, as the pixel vector is gone once this function returns.
    return vips_call([&] {
        VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), static_cast<int>(h.width),
                                                           static_cast<int>(h.height), static_cast<int>(bands),
                                                           VIPS_FORMAT_UCHAR);
        if (!image) throw vips::VError();
        return vips::VImage(image);
    });
}

} // namespace

// ---- the libvips side

void ensure_vips() {
    // Threads that arrive during the first call wait until the setup is complete, so no picture is
    // opened with half of the settings.
    static std::once_flag started;
    std::call_once(started, [] {
        if (VIPS_INIT("reelhaven") != 0) return; // every later call then fails with libvips' message
        vips_block_untrusted_set(TRUE);
        // Only the four loaders the store calls by name may run, whatever libvips was built with.
        vips_operation_block_set("VipsForeignLoad", TRUE);
        // The order matters: blocking the base class also blocks the classes below it, so these
        // four are released afterwards.
        for (const char* allowed :
             {"VipsForeignLoadJpegBuffer", "VipsForeignLoadPngBuffer", "VipsForeignLoadWebpBuffer", "VipsForeignLoadNsgifBuffer"})
            vips_operation_block_set(allowed, FALSE);
        vips_cache_set_max(0);
        // libvips 8.14 can lose a decoder's error raised in one of several worker threads, and a
        // damaged file then passes for a picture with grey rows. One thread per pipeline reports
        // every such error; the store's callers run several pipelines at once instead.
        vips_concurrency_set(1);
    });
}

// Defined here and not in the header because deleting the BmpHeader needs its complete type.
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;
Decoder::~Decoder() = default;

Result<Decoder> open_decoder(std::string_view bytes, ImageFormat format, const DecodeOptions& options) {
    ensure_vips();
    Decoder decoder;
    decoder.format_ = format;
    decoder.bytes_ = bytes;
    // BMP declares no orientation, so it stays 1, and the options have no effect.
    if (format == ImageFormat::Bmp) {
        auto header = TRY(read_bmp_header(bytes));
        decoder.width_ = static_cast<int>(header.width);
        decoder.height_ = static_cast<int>(header.height);
        decoder.bmp_ = std::make_unique<BmpHeader>(std::move(header));
        return decoder;
    }
    // Builds a pipeline and reads the header; the pixels are decoded only when something asks for
    // them. It is a lambda because a turned picture has to be opened a second time.
    const auto load = [&](bool sequential) {
        return vips_call([&] {
            // With no free function the blob only points at the caller's bytes. The guard drops
            // this function's reference on every way out, exceptions included.
            VipsBlob* blob = vips_blob_new(nullptr, bytes.data(), bytes.size());
            struct Unref {
                VipsBlob* b;
                ~Unref() { vips_area_unref(VIPS_AREA(b)); }
            } unref{blob};
            auto* o = vips::VImage::option()
                          ->set("access", sequential ? VIPS_ACCESS_SEQUENTIAL : VIPS_ACCESS_RANDOM)
                          ->set("fail_on", VIPS_FAIL_ON_ERROR);
            switch (format) {
            case ImageFormat::Jpeg:
                // The loader then reports the reduced size, so the limit check and the decoder's
                // width and height refer to the reduced picture.
                if (options.jpeg_shrink > 1) o->set("shrink", options.jpeg_shrink);
                return vips::VImage::jpegload_buffer(blob, o);
            case ImageFormat::Png: return vips::VImage::pngload_buffer(blob, o);
            case ImageFormat::Webp: return vips::VImage::webpload_buffer(blob, o);
            case ImageFormat::Gif: return vips::VImage::gifload_buffer(blob, o);
            case ImageFormat::Bmp: break;
            }
            // A loader call consumes its options, so they are deleted by hand only on this path,
            // where no loader was called.
            delete o;
            throw vips::VError("no loader for this format");
        });
    };
    auto image = TRY(load(options.sequential));
    // Turning a picture reads it out of order, which a sequential decoder cannot do.
    if (options.sequential && vips_image_get_orientation(image.get_image()) > 1) image = TRY(load(false));
    // Bytes per sample times bands gives the true pixel size: 16-bit RGBA counts 2 × 4 = 8.
    const auto band_bytes = static_cast<std::uint64_t>(vips_format_sizeof(image.format()));
    TRY(check_limit(static_cast<std::uint64_t>(image.width()), static_cast<std::uint64_t>(image.height()),
                    band_bytes * static_cast<std::uint64_t>(image.bands())));
    const int orientation = vips_image_get_orientation(image.get_image());
    decoder.orientation_ = orientation >= 1 && orientation <= 8 ? orientation : 1;
    decoder.width_ = image.width();
    decoder.height_ = image.height();
    decoder.image_ = std::move(image);
    return decoder;
}

// A BMP is decoded at once. For the other formats the result is still a pipeline, so damaged pixel
// data may show up as an error only when the picture is encoded.
Result<vips::VImage> decode_oriented(const Decoder& decoder) {
    if (decoder.bmp_) return decode_bmp(decoder.bytes_, *decoder.bmp_);
    return vips_call([&] {
        if (decoder.orientation_ == 1) return decoder.image_;
        return decoder.image_.autorot();
    });
}

Result<vips::VImage> to_srgb8(const vips::VImage& image) {
    return vips_call([&] {
        vips::VImage out = image;
        // Comes before the band steps because the conversion already turns ordinary grey into
        // three colour bands; those steps then handle what still has another layout.
        if (out.interpretation() != VIPS_INTERPRETATION_sRGB) out = out.colourspace(VIPS_INTERPRETATION_sRGB);
        if (out.format() != VIPS_FORMAT_UCHAR) out = out.cast(VIPS_FORMAT_UCHAR);
        using Bands = std::vector<vips::VImage>;
        // One band is repeated as red, green and blue. With two, the second is kept as alpha;
        // beyond four, the extra bands are dropped.
        if (out.bands() == 1) out = vips::VImage::bandjoin(Bands{out, out, out});
        else if (out.bands() == 2) out = vips::VImage::bandjoin(Bands{out[0], out[0], out[0], out[1]});
        else if (out.bands() > 4) out = out.extract_band(0, vips::VImage::option()->set("n", 4));
        return out;
    });
}

// JPEG cannot hold an alpha band, so a picture that must stay transparent goes through encode_png.
// Metadata is stripped.
Result<std::string> encode_jpeg(const vips::VImage& image, int quality) {
    return vips_call([&] {
        return take_blob(image.jpegsave_buffer(vips::VImage::option()->set("Q", quality)->set("strip", true)));
    });
}

// Lossless: the highest compression level and trying all the row filters cost time, not quality.
Result<std::string> encode_png(const vips::VImage& image) {
    return vips_call([&] {
        return take_blob(image.pngsave_buffer(vips::VImage::option()
                                                  ->set("compression", 9)
                                                  ->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL)
                                                  ->set("strip", true)));
    });
}

} // namespace catalog_core::media
