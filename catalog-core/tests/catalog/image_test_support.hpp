/*
 * Takes a test from made-up pixels to a checked result. An image built by solid or noise is
 * encoded to a string by one of the format helpers, while bmp assembles its bytes directly. The
 * test hands that string to the store, then gets the outcome back through read, decoded and at.
 * Both builders start libvips before using it, and the encoders rely on that because they take a
 * finished image. read and decoded report failures as gtest expectations, so they belong inside a
 * running test.
 */
#pragma once
// Pictures made at test time with libvips (and BMP files written by hand), a temporary library
// folder, and pixel reading through the same format-specific loaders the store uses.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "catalog_core/catalog/image_codec.hpp"
#include "catalog_core/catalog/image_store.hpp"

extern char** environ;

namespace image_test {

namespace fs = std::filesystem;
using vips::VImage;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "rvh-images-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so it needs a writable buffer, and the
        // real name is known only after the call.
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    // Each object deletes its folder when destroyed, so a copy would remove the folder while the
    // other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Takes over the caller's reference: the bytes are copied first, because the unref may free them,
// and the blob must not be used afterwards.
inline std::string take(VipsBlob* blob) {
    std::size_t n = 0;
    const void* data = vips_blob_get(blob, &n);
    std::string out(static_cast<const char*>(data), n);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

// A plain colour, 8-bit, with an alpha band when `alpha` is 0..255.
inline VImage solid(int w, int h, std::vector<double> rgb, int alpha = -1) {
    catalog_core::media::ensure_vips();
    if (alpha >= 0) rgb.push_back(alpha);
    // black gives one zero band per entry of rgb, and adding the vector fills each band with its
    // own value. The sum is no longer 8-bit, hence the cast; the final copy only labels the bands
    // as sRGB and converts nothing.
    VImage image = (VImage::black(w, h, VImage::option()->set("bands", static_cast<int>(rgb.size()))) + rgb)
                       .cast(VIPS_FORMAT_UCHAR)
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return image;
}

// Noise compresses badly: such pictures stay large, like scans and photographs.
inline VImage noise(int w, int h, int bands = 3, std::uint32_t seed = 1) {
    catalog_core::media::ensure_vips();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * bands);
    // A xorshift generator whose state is zero yields zeros forever; the + 1 keeps seed 0 from
    // starting there.
    std::uint64_t state = 0x9e3779b97f4a7c15ULL * (seed + 1);
    for (auto& p : pixels) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The shift leaves the top six bits, 0..63, so doubling gives even steps from 0 to 126
        // above the base of 96.
        p = static_cast<std::uint8_t>(96 + (state >> 58) * 2); // 96..222: coarse, like film grain
    }
    // The pixels are copied because the vector dies when this function returns.
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), w, h, bands, VIPS_FORMAT_UCHAR);
    return VImage(image).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

inline std::string jpeg(const VImage& image, int quality = 90, int orientation = 1) {
    // Metadata belongs to the underlying image, which VImage handles share, so the tag goes on a
    // copy. Only the tag changes: the pixels are not turned.
    VImage out = image.copy();
    if (orientation != 1) out.set("orientation", orientation);
    return take(out.jpegsave_buffer(VImage::option()->set("Q", quality)));
}
inline std::string png(const VImage& image, int compression = 6) {
    return take(image.pngsave_buffer(VImage::option()->set("compression", compression)));
}
inline std::string gif(const VImage& image) { return take(image.gifsave_buffer()); }
inline std::string webp(const VImage& image) { return take(image.webpsave_buffer(VImage::option()->set("Q", 80))); }
inline std::string tiff(const VImage& image) { return take(image.tiffsave_buffer()); }

// An uncompressed BMP, bottom-up unless top_down; `pixel(x, y)` gives r, g, b, a. 8-bit: a grey
// palette indexed by r; 16-bit: 5-5-5 without bit fields; 24-bit; 32-bit: bit fields with alpha.
template <class Pixel>
std::string bmp(int w, int h, int bits, Pixel pixel, bool top_down = false) {
    // Writes byte by byte, low byte first, so the file is little-endian on whatever machine runs
    // the test.
    auto put16 = [](std::string& s, std::uint32_t v) {
        s.push_back(static_cast<char>(v & 0xff));
        s.push_back(static_cast<char>((v >> 8) & 0xff));
    };
    auto put32 = [&](std::string& s, std::uint32_t v) {
        put16(s, v & 0xffff);
        put16(s, v >> 16);
    };
    const bool fields = bits == 32;
    const std::uint32_t dib = fields ? 108 : 40;
    const std::uint32_t palette = bits == 8 ? 256 * 4 : 0;
    // Rows are padded to a multiple of four bytes. Three pixels at 24 bits: (72 + 31) / 32 * 4 =
    // 12 bytes for 9 bytes of colour.
    const std::uint32_t stride = (static_cast<std::uint32_t>(w) * bits + 31) / 32 * 4;
    // Pixels start after the 14-byte file header, the picture header and the palette: 54 for
    // 24-bit, 1078 for 8-bit, 122 for 32-bit.
    const std::uint32_t offset = 14 + dib + palette;
    std::string s = "BM";
    put32(s, offset + stride * static_cast<std::uint32_t>(h));
    put32(s, 0);
    put32(s, offset);
    put32(s, dib);
    put32(s, static_cast<std::uint32_t>(w));
    // A negative height is how BMP marks rows stored from the top; the cast keeps its two's
    // complement bits.
    put32(s, static_cast<std::uint32_t>(top_down ? -h : h));
    put16(s, 1);
    put16(s, static_cast<std::uint32_t>(bits));
    put32(s, fields ? 3 : 0);
    put32(s, stride * static_cast<std::uint32_t>(h));
    put32(s, 2835);
    put32(s, 2835);
    put32(s, 0);
    put32(s, 0);
    if (fields) {
        // Masks for red, green, blue and alpha. Read as a little-endian number, the b, g, r, a
        // bytes written below fit them.
        put32(s, 0x00ff0000);
        put32(s, 0x0000ff00);
        put32(s, 0x000000ff);
        put32(s, 0xff000000);
        // 40 common bytes and 16 of masks are written by now; zeros fill the rest of the 108-byte
        // header.
        s.append(108 - 56, '\0');
    }
    // Repeats i in blue, green and red: entry 200 becomes 0x00c8c8c8. Without a palette the loop
    // does not run.
    for (std::uint32_t i = 0; i < palette / 4; ++i) put32(s, i * 0x010101);
    for (int row = 0; row < h; ++row) {
        // pixel is called with picture coordinates in either order: at h = 3, a bottom-up file
        // asks for y = 2, 1, 0.
        const int y = top_down ? row : h - 1 - row;
        std::string line;
        for (int x = 0; x < w; ++x) {
            const auto p = pixel(x, y);
            if (bits == 8) {
                line.push_back(static_cast<char>(p[0]));
            } else if (bits == 16) {
                // Each channel keeps its top five bits, so 255 becomes 31 and pure red is 0x7c00.
                put16(line, static_cast<std::uint32_t>(((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3)));
            } else {
                line.push_back(static_cast<char>(p[2]));
                line.push_back(static_cast<char>(p[1]));
                line.push_back(static_cast<char>(p[0]));
                if (bits == 32) line.push_back(static_cast<char>(p[3]));
            }
        }
        line.resize(stride, '\0');
        s += line;
    }
    return s;
}

inline std::string read(const fs::path& path) {
    auto bytes = catalog_core::media::read_file(path);
    EXPECT_TRUE(bytes) << path;
    return bytes ? *bytes : std::string();
}

// The picture in a file or in bytes, decoded upright by the store's own decoder.
inline VImage decoded(const std::string& bytes) {
    auto format = catalog_core::media::detect_format(bytes);
    EXPECT_TRUE(format);
    auto decoder = catalog_core::media::open_decoder(bytes, *format);
    EXPECT_TRUE(decoder) << decoder.error().message();
    auto image = catalog_core::media::decode_oriented(*decoder);
    EXPECT_TRUE(image);
    // The bytes go out of scope with the caller's temporary: decode now.
    return image->copy_memory();
}

// The orientation a file declares, as libvips reads it.
inline int declared_orientation(const std::string& bytes) {
    auto format = catalog_core::media::detect_format(bytes);
    auto decoder = catalog_core::media::open_decoder(bytes, *format);
    // -1 stands for bytes that the decoder could not open.
    return decoder ? decoder->orientation() : -1;
}

struct Rgb {
    double r, g, b;
};
inline Rgb at(const VImage& image, int x, int y) {
    auto p = image.getpoint(x, y);
    // A one-band grey pixel is repeated into all three channels, so it compares like a colour.
    return {p[0], p.size() > 1 ? p[1] : p[0], p.size() > 2 ? p[2] : p[0]};
}
inline bool near(Rgb p, Rgb want, double tolerance = 40) {
    return std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance && std::abs(p.b - want.b) <= tolerance;
}

// Runs a program with an argument vector and returns its standard output (its errors are dropped).
inline std::string run(std::vector<std::string> args) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // The pointers lead into args, which outlives the spawn call; posix_spawnp needs the closing
    // null. args must hold at least the program name.
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end before reading, or the loop below would never see end
    // of file.
    close(pipe_fds[1]);
    std::string out;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        // Reaps the child once its output is drained; waiting first could hang on a full pipe. The
        // exit status is not passed on.
        waitpid(pid, &status, 0);
    }
    close(pipe_fds[0]);
    return out;
}

// Every regular file under a folder, as paths relative to it.
inline std::vector<std::string> files_under(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    // A folder that was never created counts as empty, as the thumbnail cache is before its first
    // file.
    if (!fs::exists(root, ec)) return out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
    // Directory iteration has no fixed order; sorting lets tests compare against a written-out
    // list.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace image_test
