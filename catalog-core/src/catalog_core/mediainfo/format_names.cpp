/*
 * Translates the text fields of a MediaInfo track into the catalogue's names, numbers and flags.
 * Values pass through field_text, which trims them and turns blanks into none; field_number parses
 * that text and field_int rounds the result. video_track assembles a whole record from these
 * readers and the private helpers, while the audio, container, channel and subtitle functions take
 * plain values that the caller has already read. No state is kept between calls.
 */
#include "catalog_core/mediainfo/format_names.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <utility>

#include "catalog_core/text/unicode.hpp"

namespace catalog_core::mediainfo {

namespace {

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

std::string_view text_or_empty(const Track& track, std::string_view key) {
    return field_text(track, key).value_or(std::string_view{});
}

// MPEG Video without a version is taken as MPEG-2; only a version text containing "1" makes it
// MPEG-1. Formats not named here pass through unchanged.
std::optional<std::string> codec_name(const Track& track) {
    const auto format = field_text(track, "Format");
    if (!format) return std::nullopt;
    if (*format == "MPEG Video") {
        const auto version = field_text(track, "Format_Version");
        return version && contains(*version, "1") ? "MPEG-1" : "MPEG-2";
    }
    if (*format == "MPEG-4 Visual") return "MPEG-4";
    return std::string(*format);
}

// A scan type, when given, decides alone: any value but "Progressive" counts as interlaced.
// Without one, only MPEG Video of version "2" with at most 576 lines is assumed to be interlaced.
bool is_interlaced(const Track& track) {
    if (const auto scan = field_text(track, "ScanType")) return *scan != "Progressive";
    const auto height = field_int(track, "Height");
    return field_text(track, "Format") == "MPEG Video" && field_text(track, "Format_Version") == "2" && height &&
           *height < 577;
}

// The shape of the stored frame tells full from half width or height. Side by side, 3840 x 1080
// has a ratio of 3.56 and is "SBS", 1920 x 1080 with 1.78 is "Half-SBS"; stacked, 1920 x 2160 with
// 0.89 is "TAB". Without a usable size the half form is assumed.
std::optional<std::string> format_3d(const Track& track, std::optional<std::int32_t> w, std::optional<std::int32_t> h) {
    if (is_3d_track(track)) return "MVC";
    std::optional<double> r;
    if (w && h && *h > 0) r = static_cast<double>(*w) / static_cast<double>(*h);
    if (field_contains(track, "MultiView_Layout", "side by side")) return r && *r > 2.5 ? "SBS" : "Half-SBS";
    if (field_contains(track, "MultiView_Layout", "top-bottom") || field_contains(track, "MultiView_Layout", "top and bottom"))
        return r && *r < 1.25 ? "TAB" : "Half-TAB";
    return std::nullopt;
}

std::optional<std::string> dv_profile(const Track& track, std::string_view compat) {
    const auto profile = field_text(track, "HDR_Format_Profile");
    if (!profile) return std::nullopt;
    const auto dot = profile->find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    // The profile number stands between the first and the second dot: "dvhe.08.06" leaves "08",
    // which parses to 8. With HDR10 among the compatible formats that becomes "8.1".
    auto piece = profile->substr(dot + 1);
    piece = piece.substr(0, piece.find('.'));
    std::size_t digits = 0;
    while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') ++digits;
    std::uint32_t n = 0;
    // No leading digit, or a number beyond 32 bits, gives no profile.
    if (digits == 0 || std::from_chars(piece.data(), piece.data() + digits, n).ec != std::errc{}) return std::nullopt;
    if (n == 8) {
        if (contains(compat, "HDR10")) return "8.1";
        if (contains(compat, "HLG")) return "8.4";
        return "8";
    }
    return std::to_string(n);
}

std::optional<std::string> aspect_ratio(const Track& track) {
    const auto r = field_number(track, "DisplayAspectRatio");
    // from_chars also accepts "inf" and "nan", which must not reach the formatted text.
    if (!r || !std::isfinite(*r)) return std::nullopt;
    // The tolerance is relative, 2 percent either way, so about 1.74 to 1.81 counts as 16:9, while
    // 1.85 is kept as "1.85:1".
    if (std::abs(*r / (16.0 / 9.0) - 1.0) <= 0.02) return std::nullopt; // 16:9 is not recorded
    if (*r <= 0) return std::nullopt;
    if (std::abs(*r / (4.0 / 3.0) - 1.0) <= 0.02) return std::nullopt; // nor 4:3
    return fmt::format("{:.2f}:1", *r);
}

// The lines of the highest class that the width or the height reaches. The height thresholds are
// the width thresholds scaled to 16:9, so that a 1440 x 1080 anamorphic picture is 1080 and not 720.
std::optional<int> lines(std::int32_t w, std::int32_t h) {
    struct Class {
        std::int32_t above_width;
        std::int32_t above_height;
        int lines;
    };
    // The bounds are exclusive and the rows run from the largest class down, as the first match
    // wins. A cropped 1920 x 800 picture is 1080 by its width, though its height alone would make
    // it 720.
    static constexpr Class classes[] = {{6999, 3937, 4320}, {3399, 1912, 2160}, {1699, 955, 1080}, {1199, 674, 720}};
    for (const auto& c : classes)
        if (w > c.above_width || h > c.above_height) return c.lines;
    if (h <= 0) return std::nullopt;
    // Below the 720 class only the height decides: 576 lines give 576, 480 lines give 480.
    return h >= 501 ? 576 : 480;
}

} // namespace

std::optional<std::string_view> field_text(const Track& track, std::string_view key) {
    if (!track.is_object()) return std::nullopt;
    const auto it = track.find(key);
    if (it == track.end() || !it->is_string()) return std::nullopt;
    // Taken by reference because the view returned points into the string held by the track; a
    // local copy would be gone on return.
    const auto text = text::trim(it->get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<double> field_number(const Track& track, std::string_view key) {
    auto text = field_text(track, key);
    if (!text) return std::nullopt;
    std::string_view t = *text;
    // from_chars takes no leading plus, so one is dropped. In "+-5" it stays and makes the parse
    // fail, rather than letting the text pass as -5.
    if (t.size() > 1 && t.front() == '+' && t[1] != '-') t.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The whole text must be a number: "25 fps" gives none, not 25.
    if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
    return value;
}

std::int32_t round_to_i32(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value); // halves away from zero
    // Clamped before the cast, since converting a double outside the range of the integer is
    // undefined. Infinities end at the limits too.
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

// Rounds to the nearest thousand bits: 448500 gives 449.
std::optional<std::int32_t> kbps(std::optional<double> bits_per_second) {
    if (!bits_per_second) return std::nullopt;
    return round_to_i32(*bits_per_second / 1000.0);
}

std::optional<std::int32_t> field_int(const Track& track, std::string_view key) {
    const auto n = field_number(track, key);
    if (!n) return std::nullopt;
    return round_to_i32(*n);
}

bool field_is_yes(const Track& track, std::string_view key) { return field_text(track, key) == "Yes"; }

bool field_contains(const Track& track, std::string_view key, std::string_view needle) {
    const auto text = field_text(track, key);
    if (!text) return false;
    return contains(text::to_lower(*text), text::to_lower(needle));
}

// Answers an owned string, empty where field_text would answer none.
std::string track_kind(const Track& track) {
    if (!track.is_object()) return {};
    const auto it = track.find("@type");
    if (it == track.end() || !it->is_string()) return {};
    return std::string(text::trim(it->get_ref<const std::string&>()));
}

std::optional<std::string> resolution_name(std::optional<std::int32_t> width, std::optional<std::int32_t> height,
                                           bool interlaced) {
    // A missing side counts as 0 and the other may still decide: a width of 1920 alone gives 1080.
    std::int32_t w = width.value_or(0);
    std::int32_t h = height.value_or(0);
    // A portrait frame (a telephone's video) is classed as the landscape frame of the same sides.
    if (w > 0 && h > w) std::swap(w, h);
    const auto n = lines(w, h);
    if (!n) return std::nullopt;
    return fmt::format("{}{}", *n, interlaced ? 'i' : 'p');
}

std::optional<std::string> frame_rate_text(double fps) {
    if (!std::isfinite(fps)) return std::nullopt;
    // Three decimals are printed even for whole rates, so the stripping of zeros stops at the
    // point: "30.000" becomes "30", not "3", and "59.940" becomes "59.94".
    std::string text = fmt::format("{:.3f}", fps);
    while (!text.empty() && text.back() == '0') text.pop_back();
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Fails only when no identifier can be made; a missing field leaves its member without a value or
// its flag false. Width and height are set first because the resolution and the 3D format are
// worked out from them.
Result<VideoTrack> video_track(const Track& track) {
    VideoTrack v;
    v.id = TRY(Uuid::new_v7());
    const auto hdr = text_or_empty(track, "HDR_Format");
    const auto compat = text_or_empty(track, "HDR_Format_Compatibility");
    v.width = field_int(track, "Width");
    v.height = field_int(track, "Height");
    v.codec = codec_name(track);
    v.resolution = resolution_name(v.width, v.height, is_interlaced(track));
    if (const auto fps = field_number(track, "FrameRate")) v.frame_rate = frame_rate_text(*fps);
    v.bit_depth = field_int(track, "BitDepth");
    // The HDR flags are independent, so a Dolby Vision track with an HDR10 base can carry both.
    v.dolby_vision = contains(hdr, "Dolby Vision");
    v.hdr10 = contains(hdr, "SMPTE ST 2086") || contains(compat, "HDR10");
    v.hdr10_plus = contains(hdr, "SMPTE ST 2094 App 4") || contains(hdr, "HDR10+");
    v.hlg = contains(hdr, "HLG") || field_contains(track, "transfer_characteristics", "HLG");
    v.is3d = is_3d_track(track) || field_text(track, "MultiView_Layout").has_value();
    v.format3d = format_3d(track, v.width, v.height);
    if (v.dolby_vision) v.dv_profile = dv_profile(track, compat);
    v.aspect_ratio = aspect_ratio(track);
    v.bitrate_kbps = kbps(field_number(track, "BitRate"));
    return v;
}

// The order matters. "Dolby Digital Plus" also starts with "Dolby Digital", so Plus is tested
// first, and the DTS variants are told by their commercial name before the plain format "DTS" is
// reached. An empty format still gets a name if the commercial one matched.
std::optional<std::string> audio_codec_name(std::string_view format, std::string_view commercial) {
    if (contains(commercial, "TrueHD")) return "Dolby TrueHD";
    if (format == "TrueHD" || format == "MLP FBA") return "Dolby TrueHD";
    if (contains(commercial, "Digital Plus") || format == "E-AC-3") return "Dolby Digital Plus";
    if (commercial.starts_with("Dolby Digital") || format == "AC-3") return "Dolby Digital";
    if (contains(commercial, "Master Audio")) return "DTS-HD MA";
    if (contains(commercial, "High Resolution")) return "DTS-HD HRA";
    if (contains(commercial, "DTS-ES")) return "DTS-ES";
    if (format.empty()) return std::nullopt;
    if (format == "MPEG Audio") return "MP3";
    if (format == "DTS") return "DTS";
    if (format == "PCM") return "LPCM";
    return std::string(format);
}

std::optional<std::string> container_kind(std::string_view format) {
    struct Exact {
        std::string_view format;
        std::string_view kind;
    };
    static constexpr Exact exact[] = {{"AVI", "AVI"},     {"Matroska", "MKV"}, {"WebM", "MKV"},   {"BDAV", "M2TS"},
                                      {"MPEG-4", "MP4"},  {"QuickTime", "MP4"}, {"MPEG-TS", "TS"}, {"MPEG-PS", "VOB"},
                                      {"DVD Video", "ISO"}};
    for (const auto& e : exact)
        if (format == e.format) return std::string(e.kind);
    if (format.starts_with("Blu-ray") || format.starts_with("ISO")) return "ISO";
    return std::nullopt;
}

// A layout, when given, decides whether there is a low-frequency channel: 6 channels with "L R C
// LFE Ls Rs" give "5.1", 6 without an LFE word give "6.0". Without a layout only 6 and 8 channels
// are assumed to have one. The count after the point is at most 1.
std::string channel_text(std::int32_t channels, std::optional<std::string_view> layout) {
    int lfe = 0;
    if (layout) {
        std::string_view rest = *layout;
        while (true) {
            const auto blank = rest.find(' ');
            if (rest.substr(0, blank).starts_with("LFE")) {
                lfe = 1;
                break;
            }
            if (blank == std::string_view::npos) break;
            rest.remove_prefix(blank + 1);
        }
    } else if (channels == 6 || channels == 8) {
        lfe = 1;
    }
    // Widened so that the subtraction cannot overflow at the lowest 32-bit value.
    return fmt::format("{}.{}", static_cast<std::int64_t>(channels) - lfe, lfe);
}

// The codec identifier is tested first, so an "S_TEXT/UTF8" track is "SRT" whatever its format
// says. Unknown formats keep their own name.
std::string subtitle_format(std::string_view format, std::optional<std::string_view> codec_id) {
    if (codec_id == "S_TEXT/UTF8") return "SRT";
    if (format == "UTF-8" || format == "SubRip") return "SRT";
    if (format == "RLE" || format == "VobSub") return "VobSub";
    if (format == "DVB Subtitle") return "DVB";
    return std::string(format);
}

// More than one view is enough; otherwise a profile such as "Stereo High" tells, in any letter
// case.
bool is_3d_track(const Track& track) {
    if (const auto count = field_int(track, "MultiView_Count"); count && *count > 1) return true;
    return field_contains(track, "Format_Profile", "Stereo");
}

} // namespace catalog_core::mediainfo
