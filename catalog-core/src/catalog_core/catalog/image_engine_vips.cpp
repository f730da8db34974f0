// The image engine over libvips, built into the image module (and linked directly by the tests and
// benchmarks that make pictures of their own).
#include <algorithm>
#include <cmath>

#include "catalog_core/catalog/image_codec.hpp"
#include "catalog_core/catalog/image_engine.hpp"

namespace catalog_core::media {

namespace {

// Halves go away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
int round_half_away(double v) { return static_cast<int>(std::lround(v)); }

// Scales to exactly width × height by area averaging (libvips' box-filter shrink).
vips::VImage scale_to(const vips::VImage& in, int width, int height) {
    if (in.width() == width && in.height() == height) return in;
    // These are shrink factors: 2000 pixels to 500 gives hs = 4. The box filter serves when
    // neither axis grows; if either does, both go through the linear resize, which takes scales
    // instead, hence 1 / hs and 1 / vs.
    const double hs = static_cast<double>(in.width()) / width;
    const double vs = static_cast<double>(in.height()) / height;
    vips::VImage out = hs >= 1 && vs >= 1
                           ? in.shrink(hs, vs)
                           : in.resize(1 / hs, vips::VImage::option()->set("vscale", 1 / vs)->set("kernel", VIPS_KERNEL_LINEAR));
    // The library rounds the output size itself, so the result is cropped or padded with copies of
    // its edge pixels until callers get exactly the size they asked for.
    if (out.width() > width || out.height() > height)
        out = out.extract_area(0, 0, std::min(out.width(), width), std::min(out.height(), height));
    if (out.width() < width || out.height() < height)
        out = out.embed(0, 0, width, height, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
    return out;
}

// Holds no state: each call opens its own decoder over the caller's bytes, so one shared instance
// can serve every caller.
class VipsEngine final : public ImageEngine {
public:
    Result<PictureSize> picture_size(std::string_view bytes, ImageFormat format) const override {
        const auto decoder = TRY(open_decoder(bytes, format, {.sequential = true}));
        return PictureSize{decoder.oriented_width(), decoder.oriented_height()};
    }

    Result<std::optional<std::string>> normalized(std::string_view bytes, ImageFormat format, std::uint32_t max_width,
                                                  std::uint32_t max_height) const override {
        const auto decoder = TRY(open_decoder(bytes, format, {.sequential = true}));
        // Orientation and colour are settled first, so the limits below apply to the picture as
        // displayed and the bands are 8-bit sRGB, with a fourth for alpha.
        auto picture = TRY(to_srgb8(TRY(decode_oriented(decoder))));
        auto encoded = TRY(vips_call([&] {
            const double w = picture.width();
            const double h = picture.height();
            if (w > max_width || h > max_height) {
                // The tighter axis decides for both: 4000×3000 within 1000×1500 gives min(0.25,
                // 0.5) = 0.25, so 1000×750. The floor of 1 keeps a very flat picture from rounding
                // to a height of zero.
                const double factor = std::min(max_width / w, max_height / h);
                const int new_w = std::max(1, static_cast<int>(std::lround(w * factor)));
                const int new_h = std::max(1, static_cast<int>(std::lround(h * factor)));
                const bool alpha = picture.bands() == 4;
                // Resampling straight alpha would bleed the colour of transparent pixels into their
                // neighbours.
                vips::VImage work = alpha ? picture.premultiply() : picture;
                // Each axis is scaled from its rounded size, not from the common factor, so that
                // the result lands on new_w × new_h.
                work = work.resize(new_w / w, vips::VImage::option()->set("vscale", new_h / h)->set("kernel", VIPS_KERNEL_LANCZOS3));
                if (work.width() != new_w || work.height() != new_h)
                    work = work.embed(0, 0, new_w, new_h, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
                if (alpha) work = work.unpremultiply();
                // Premultiplying leaves floating-point pixels; the encoders below get 8-bit ones
                // again.
                picture = work.cast(VIPS_FORMAT_UCHAR);
            }
            // The alpha check and the encoding both read the pixels; one decoding serves both.
            picture = picture.copy_memory();
            // An alpha band that is 255 throughout carries nothing, so it is dropped and the
            // picture can become a JPEG.
            const bool translucent = picture.bands() == 4 && picture.extract_band(3).min() < 255;
            return std::pair{translucent, translucent ? picture : picture.extract_band(0, vips::VImage::option()->set("n", 3))};
        }));
        auto out = encoded.first ? TRY(encode_png(encoded.second)) : TRY(encode_jpeg(encoded.second, 82));
        // Compared with the input even after scaling down: an equal or larger result is discarded,
        // and the caller keeps a picture that may exceed the limits.
        if (out.size() < bytes.size()) return std::optional<std::string>(std::move(out));
        return std::optional<std::string>();
    }

    Result<std::string> thumbnail(std::string_view bytes, ImageFormat format,
                                  const std::function<ImageCut(int, int)>& choose) const override {
        auto decoder = TRY(open_decoder(bytes, format, {.sequential = true}));
        const int full_w = decoder.oriented_width();
        const int full_h = decoder.oriented_height();
        // The area is chosen in full-size displayed coordinates; a reduced decoding has to
        // translate it below.
        const ImageCut g = choose(full_w, full_h);
        // A JPEG can be decoded at 1/2, 1/4 or 1/8 of its size for far less work; take the smallest
        // that still leaves at least the thumbnail's pixels to average.
        int shrink = 1;
        // For an area of 2000×3000 and a thumbnail of 400×600, 8 leaves only 250 columns, while 4
        // leaves 500×750, so 4 is taken.
        if (format == ImageFormat::Jpeg && g.out_width < g.width)
            for (int s : {8, 4, 2})
                if (g.width / s >= g.out_width && g.height / s >= g.out_height) {
                    shrink = s;
                    break;
                }
        // The reduction is fixed when a decoder is opened, so the first one served only to learn
        // the size.
        if (shrink > 1) decoder = TRY(open_decoder(bytes, format, {.jpeg_shrink = shrink, .sequential = true}));
        auto picture = TRY(decode_oriented(decoder));
        auto cut = TRY(vips_call([&] {
            if (shrink == 1) return scale_to(picture.extract_area(g.x, g.y, g.width, g.height), g.out_width, g.out_height);
            // Measured from the decoded size rather than taken as 1 / shrink, because a reduced
            // decoding rounds its dimensions.
            const double sx = static_cast<double>(picture.width()) / full_w;
            const double sy = static_cast<double>(picture.height()) / full_h;
            // x and y stop one pixel before the edge, so at least one column and row remain, and
            // the upper bounds for w and h never fall below 1.
            const int x = std::clamp(round_half_away(g.x * sx), 0, picture.width() - 1);
            const int y = std::clamp(round_half_away(g.y * sy), 0, picture.height() - 1);
            const int w = std::clamp(round_half_away(g.width * sx), 1, picture.width() - x);
            const int h = std::clamp(round_half_away(g.height * sy), 1, picture.height() - y);
            return scale_to(picture.extract_area(x, y, w, h), g.out_width, g.out_height);
        }));
        auto rgb = TRY(to_srgb8(cut));
        // JPEG has no alpha: the band is cut off, not blended over a background.
        if (rgb.bands() == 4) rgb = TRY(vips_call([&] { return rgb.extract_band(0, vips::VImage::option()->set("n", 3)); }));
        return encode_jpeg(rgb, 85);
    }
};

} // namespace

// Built on the first call and kept for the life of the process; callers must not delete it.
const ImageEngine* vips_engine() {
    static const VipsEngine engine;
    return &engine;
}

} // namespace catalog_core::media
