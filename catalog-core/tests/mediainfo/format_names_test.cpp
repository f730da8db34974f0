// Media format names: field readers, the video track and the codec, container, channel and
// subtitle words.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_core/mediainfo/format_names.hpp"

using namespace catalog_core;
using namespace catalog_core::mediainfo;
using Json = nlohmann::json;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Small JSON tracks, shaped like MediaInfo's output with text values, are turned into the names
// the catalogue shows. `track` builds a video track from name and value pairs, `video` runs it
// through `video_track`, and the tests compare single members of the result. The audio, container
// and subtitle functions take plain strings and are tested directly. Nearly all tests are tables
// of cases, in which `std::nullopt` means that no name may be given.
Json track(const Fields& fields) {
    Json t = {{"@type", "Video"}};
    for (const auto& [k, v] : fields) t[k] = v;
    return t;
}

// `value()` throws when the track is refused, so such a case fails the test instead of comparing
// an empty result.
VideoTrack video(const Fields& fields) { return video_track(track(fields)).value(); }

using Opt = std::optional<std::string>;

} // namespace

TEST(FieldReaders, ReadOnlyTrimmedStringsAndNumbers) {
    // Nearly every value is text, as the readers expect; "Number" is the one real JSON number and
    // must be ignored. The padded strings show that trimming happens before a value is judged
    // empty.
    const Json t = {{"@type", " Audio "}, {"Text", "  Yes "}, {"Empty", "   "}, {"Number", 1920}, {"Rate", "23.976023"},
                    {"Half", "2.5"}, {"NegHalf", "-2.5"}, {"Huge", "1e12"}, {"Bad", "12px"}, {"Plus", "+3"},
                    {"Case", "Stereo High"}, {"NaN", "nan"}};
    EXPECT_EQ(field_text(t, "Text"), "Yes");
    EXPECT_FALSE(field_text(t, "Empty"));
    EXPECT_FALSE(field_text(t, "Number")) << "a JSON number counts as absent";
    EXPECT_FALSE(field_text(t, "Missing"));
    EXPECT_TRUE(field_is_yes(t, "Text"));
    EXPECT_DOUBLE_EQ(field_number(t, "Rate").value(), 23.976023);
    // Text after the digits makes the whole field unreadable; the leading 12 is not used.
    EXPECT_FALSE(field_number(t, "Bad"));
    EXPECT_EQ(field_number(t, "Plus"), 3.0);
    // Halves are rounded away from zero, so 2.5 becomes 3 and -2.5 becomes -3. Cutting off the
    // fraction would give 2 and -2.
    EXPECT_EQ(field_int(t, "Half"), 3);
    EXPECT_EQ(field_int(t, "NegHalf"), -3);
    // A value beyond the range of `int` is held at its maximum, since converting 1e12 directly
    // would be undefined.
    EXPECT_EQ(field_int(t, "Huge"), 2147483647);
    // "nan" parses as a number but has no integer value; it becomes 0 and does not count as
    // absent.
    EXPECT_EQ(field_int(t, "NaN"), 0);
    EXPECT_TRUE(field_contains(t, "Case", "stereo"));
    // An absent field contains nothing, not even the empty text that every present string
    // contains.
    EXPECT_FALSE(field_contains(t, "Missing", ""));
    EXPECT_EQ(track_kind(t), "Audio");
    // A type that is not text gives an empty kind instead of a JSON type error.
    EXPECT_EQ(track_kind(Json{{"@type", 3}}), "");
}

TEST(VideoTrackNames, ResolutionByWidthHeightAndScan) {
    struct Case {
        Fields fields;
        Opt resolution;
        Opt codec;
    };
    // Either side can decide the class: 1920x800 is 1080p by its width, and 960x720 is 720p by its
    // height. Without a scan type the name ends in "p", except for MPEG Video that states version
    // 2 at 576 or 480 lines, which is taken as interlaced. With the version absent the codec is
    // still called MPEG-2, but the scan stays "p". Portrait sizes show why the sides are swapped
    // first: 576x720 is 576p, while its height taken as it stands would make it 720p.
    const Case cases[] = {
        {{{"Format", "AVC"}, {"Width", "1920"}, {"Height", "1080"}}, "1080p", "AVC"},
        {{{"Format", "AVC"}, {"Width", "1920"}, {"Height", "1080"}, {"ScanType", "Interlaced"}}, "1080i", "AVC"},
        {{{"Format", "AVC"}, {"Width", "1920"}, {"Height", "1080"}, {"ScanType", "MBAFF"}}, "1080i", "AVC"},
        {{{"Format", "AVC"}, {"Width", "1920"}, {"Height", "1080"}, {"ScanType", "Progressive"}}, "1080p", "AVC"},
        {{{"Format", "MPEG Video"}, {"Format_Version", "2"}, {"Width", "720"}, {"Height", "576"}}, "576i", "MPEG-2"},
        {{{"Format", "MPEG Video"}, {"Format_Version", "2"}, {"Width", "720"}, {"Height", "480"}}, "480i", "MPEG-2"},
        {{{"Format", "MPEG Video"}, {"Format_Version", "1"}, {"Width", "720"}, {"Height", "480"}}, "480p", "MPEG-1"},
        {{{"Format", "MPEG Video"}, {"Width", "720"}, {"Height", "576"}}, "576p", "MPEG-2"},
        {{{"Format", "MPEG-4 Visual"}, {"Width", "640"}, {"Height", "480"}}, "480p", "MPEG-4"},
        {{{"Width", "7680"}, {"Height", "10"}}, "4320p", std::nullopt},
        {{{"Width", "3840"}, {"Height", "1600"}}, "2160p", std::nullopt},
        {{{"Width", "1920"}, {"Height", "800"}}, "1080p", std::nullopt},
        {{{"Width", "1280"}, {"Height", "544"}}, "720p", std::nullopt},
        {{{"Width", "1199"}, {"Height", "0"}}, std::nullopt, std::nullopt},
        {{{"Width", "1199"}}, std::nullopt, std::nullopt},
        // The height counts as well: anamorphic HD is not taken for a smaller class.
        {{{"Format", "AVC"}, {"Width", "1440"}, {"Height", "1080"}}, "1080p", "AVC"},
        {{{"Format", "AVC"}, {"Width", "960"}, {"Height", "720"}}, "720p", "AVC"},
        {{{"Width", "1440"}, {"Height", "1080"}, {"ScanType", "Interlaced"}}, "1080i", std::nullopt},
        {{{"Height", "1080"}}, "1080p", std::nullopt},
        {{{"Height", "576"}}, "576p", std::nullopt},
        {{{"Width", "720"}, {"Height", "500"}}, "480p", std::nullopt},
        {{{"Format", "HEVC"}, {"Width", "2880"}, {"Height", "2160"}}, "2160p", "HEVC"},
        // A portrait frame is classed by its sides swapped.
        {{{"Width", "1080"}, {"Height", "1920"}}, "1080p", std::nullopt},
        {{{"Width", "1080"}, {"Height", "1920"}, {"ScanType", "Interlaced"}}, "1080i", std::nullopt},
        {{{"Width", "720"}, {"Height", "1280"}}, "720p", std::nullopt},
        {{{"Width", "2160"}, {"Height", "3840"}}, "2160p", std::nullopt},
        {{{"Width", "576"}, {"Height", "720"}}, "576p", std::nullopt},
        {{{"Width", "480"}, {"Height", "640"}}, "480p", std::nullopt},
        {{{"Width", "1080"}, {"Height", "1080"}}, "1080p", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case goes through the full track reader, so resolution and codec are checked on one
        // result. A case without a "Format" must leave the codec empty and still get its
        // resolution.
        const auto v = video(c.fields);
        EXPECT_EQ(v.resolution, c.resolution) << Json(c.fields).dump();
        EXPECT_EQ(v.codec, c.codec) << Json(c.fields).dump();
    }
}

TEST(VideoTrackNames, FrameRateAndAspectRatio) {
    struct Case {
        std::string frame_rate;
        Opt expected;
    };
    // At most three decimals are kept, then trailing zeros and a bare point go: 23.976023 becomes
    // "23.976" and 24.000 becomes "24". The zeros of "100" stand before the point and must stay.
    for (const auto& c : {Case{"23.976023", "23.976"}, Case{"25", "25"}, Case{"29.97", "29.97"}, Case{"100", "100"},
                          Case{"59.940", "59.94"}, Case{"24.000", "24"}, Case{"fast", std::nullopt}})
        EXPECT_EQ(video({{"FrameRate", c.frame_rate}}).frame_rate, c.expected) << c.frame_rate;

    // The `frame_rate` member carries the aspect ratio here. The ordinary 16:9 and 4:3 shapes,
    // 1.778 and 1.333, get no name, and neither do zero or negative values. The others keep
    // exactly two decimals, so 2.4 reads "2.40:1" and 2.388 rounds to "2.39:1".
    for (const auto& c : {Case{"1.778", std::nullopt}, Case{"1.333", std::nullopt}, Case{"2.388", "2.39:1"},
                          Case{"1.85", "1.85:1"}, Case{"2.4", "2.40:1"}, Case{"2.2", "2.20:1"}, Case{"0", std::nullopt},
                          Case{"-1.5", std::nullopt}})
        EXPECT_EQ(video({{"DisplayAspectRatio", c.frame_rate}}).aspect_ratio, c.expected) << c.frame_rate;
}

TEST(VideoTrackNames, HdrAndDolbyVisionProfiles) {
    struct Case {
        Fields fields;
        // The four flags stand in the order in which the rows below give them, so inserting one
        // here shifts the meaning of every row.
        bool dv, hdr10, hdr10_plus, hlg;
        Opt profile;
    };
    // The profile is the number after the first dot, without its leading zero, and the
    // compatibility field adds a digit: "dvhe.08.06" gives "8.1" with HDR10, "8.4" with HLG and
    // plain "8" with neither. A missing dot, a non-digit or a number too large for `int` leaves
    // the profile empty but keeps the flag. Without "Dolby Vision" in `HDR_Format` the profile
    // text is ignored. HLG as a compatibility does not set `hlg`; the transfer characteristics do.
    const Case cases[] = {
        {{{"HDR_Format", "Dolby Vision / SMPTE ST 2086"}, {"HDR_Format_Profile", "dvhe.08.06"},
          {"HDR_Format_Compatibility", "HDR10"}},
         true, true, false, false, "8.1"},
        {{{"HDR_Format", "Dolby Vision"}, {"HDR_Format_Profile", "dvhe.08.06"}, {"HDR_Format_Compatibility", "HLG"}},
         true, false, false, false, "8.4"},
        {{{"HDR_Format", "Dolby Vision"}, {"HDR_Format_Profile", "dvhe.08.06"}}, true, false, false, false, "8"},
        {{{"HDR_Format", "Dolby Vision"}, {"HDR_Format_Profile", "dvhe.05.06"}}, true, false, false, false, "5"},
        {{{"HDR_Format", "Dolby Vision"}, {"HDR_Format_Profile", "dvhe.07"}}, true, false, false, false, "7"},
        {{{"HDR_Format", "Dolby Vision"}, {"HDR_Format_Profile", "dvhe0806"}}, true, false, false, false, std::nullopt},
        {{{"HDR_Format", "Dolby Vision"}, {"HDR_Format_Profile", "dvhe.x5"}}, true, false, false, false, std::nullopt},
        {{{"HDR_Format", "Dolby Vision"}, {"HDR_Format_Profile", "dvhe.99999999999.06"}}, true, false, false, false,
         std::nullopt},
        {{{"HDR_Format_Profile", "dvhe.08.06"}}, false, false, false, false, std::nullopt},
        {{{"HDR_Format", "SMPTE ST 2094 App 4"}}, false, false, true, false, std::nullopt},
        {{{"HDR_Format", "HDR10+ Profile A"}}, false, false, true, false, std::nullopt},
        {{{"transfer_characteristics", "hlg"}}, false, false, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = video(c.fields);
        const std::string what = Json(c.fields).dump();
        EXPECT_EQ(v.dolby_vision, c.dv) << what;
        EXPECT_EQ(v.hdr10, c.hdr10) << what;
        EXPECT_EQ(v.hdr10_plus, c.hdr10_plus) << what;
        EXPECT_EQ(v.hlg, c.hlg) << what;
        EXPECT_EQ(v.dv_profile, c.profile) << what;
    }
}

TEST(VideoTrackNames, StereoscopicLayouts) {
    struct Case {
        Fields fields;
        bool is3d;
        Opt format;
    };
    // Two views or a "Stereo High" profile mean MVC. For packed layouts the frame size tells full
    // from half: 3840x1080 holds two full 1920-wide pictures side by side, while 1920x1080
    // squeezes each to half its width. The same holds for height with 1920x2160. Without a size
    // the half form is assumed. An unknown layout still counts as 3D, only without a format name.
    const Case cases[] = {
        {{{"MultiView_Count", "2"}}, true, "MVC"},
        {{{"MultiView_Count", "1"}}, false, std::nullopt},
        {{{"Format_Profile", "Stereo High"}}, true, "MVC"},
        {{{"MultiView_Layout", "Side by Side (left eye first)"}, {"Width", "3840"}, {"Height", "1080"}}, true, "SBS"},
        {{{"MultiView_Layout", "Side by Side (left eye first)"}, {"Width", "1920"}, {"Height", "1080"}}, true, "Half-SBS"},
        {{{"MultiView_Layout", "Side by Side"}}, true, "Half-SBS"},
        {{{"MultiView_Layout", "Top-Bottom (left eye first)"}, {"Width", "1920"}, {"Height", "2160"}}, true, "TAB"},
        {{{"MultiView_Layout", "Top and Bottom"}, {"Width", "1920"}, {"Height", "1080"}}, true, "Half-TAB"},
        {{{"MultiView_Layout", "Checkerboard"}}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = video(c.fields);
        EXPECT_EQ(v.is3d, c.is3d) << Json(c.fields).dump();
        EXPECT_EQ(v.format3d, c.format) << Json(c.fields).dump();
    }
}

TEST(VideoTrackNames, EveryTrackGetsItsOwnIdentifierAndBitrate) {
    const auto a = video({{"BitRate", "2500499"}, {"BitDepth", "10"}});
    const auto b = video({});
    // Two separate calls must not share an identifier, even though neither track carries anything
    // to derive one from.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.id.version(), 7u);
    // 2500499 bits per second are 2500.499 kbit/s, just under the half, so the result is 2500.
    EXPECT_EQ(a.bitrate_kbps, 2500);
    EXPECT_EQ(a.bit_depth, 10);
    EXPECT_FALSE(b.bitrate_kbps);
    // `video_track` leaves both links empty; it is given nothing but the track.
    EXPECT_FALSE(a.disc_id);
    EXPECT_FALSE(a.media_file_id);
}

TEST(AudioNames, CodecNames) {
    struct Case {
        std::string format, commercial;
        Opt name;
    };
    // The longer names have to be tried before the shorter ones they contain: "Dolby Digital Plus"
    // also contains "Dolby Digital", and each DTS variant has the plain format "DTS". An Atmos
    // suffix does not change the codec's name. Either argument may be empty; when both are, there
    // is no name. FLAC and Opus come back as they are.
    const Case cases[] = {
        {"MLP FBA", "Dolby TrueHD with Dolby Atmos", "Dolby TrueHD"},
        {"MLP FBA", "", "Dolby TrueHD"},
        {"TrueHD", "", "Dolby TrueHD"},
        {"E-AC-3", "Dolby Digital Plus with Dolby Atmos", "Dolby Digital Plus"},
        {"", "Dolby Digital Plus", "Dolby Digital Plus"},
        {"AC-3", "", "Dolby Digital"},
        {"", "Dolby Digital", "Dolby Digital"},
        {"DTS", "DTS-HD Master Audio", "DTS-HD MA"},
        {"DTS", "DTS-HD High Resolution Audio", "DTS-HD HRA"},
        {"DTS", "DTS-ES Matrix", "DTS-ES"},
        {"DTS", "", "DTS"},
        {"MPEG Audio", "", "MP3"},
        {"PCM", "", "LPCM"},
        {"FLAC", "", "FLAC"},
        {"Opus", "", "Opus"},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(audio_codec_name(c.format, c.commercial), c.name) << c.format << "|" << c.commercial;
}

TEST(AudioNames, ChannelText) {
    struct Case {
        int channels;
        std::optional<std::string_view> layout;
        std::string text;
    };
    // With a layout, the LFE entries are counted and taken from the total: "L R LFE2" with 3
    // channels gives 2.1, and six channels without an LFE give 6.0. Without a layout, 6 and 8
    // channels are assumed to include one LFE, while 7 is not and reads "7.0".
    const Case cases[] = {
        {6, std::nullopt, "5.1"},
        {8, std::nullopt, "7.1"},
        {6, "L R C Ls Rs Cb", "6.0"},
        {8, "L R C LFE Ls Rs Lb Rb", "7.1"},
        {6, "C L R Ls Rs LFE", "5.1"},
        {3, "L R LFE2", "2.1"},
        {2, std::nullopt, "2.0"},
        {1, "M", "1.0"},
        {7, std::nullopt, "7.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(channel_text(c.channels, c.layout), c.text) << c.channels;
}

TEST(ContainerAndSubtitleNames, Tables) {
    struct Case {
        std::string in;
        Opt out;
    };
    // The lookup is exact, so the lower-case "matroska" finds nothing. Disc structures and disc
    // images share the kind "ISO", and a container outside the table gives no kind at all.
    for (const auto& c : {Case{"Matroska", "MKV"}, Case{"WebM", "MKV"}, Case{"AVI", "AVI"}, Case{"BDAV", "M2TS"},
                          Case{"MPEG-4", "MP4"}, Case{"QuickTime", "MP4"}, Case{"MPEG-TS", "TS"}, Case{"MPEG-PS", "VOB"},
                          Case{"Blu-ray Playlist", "ISO"}, Case{"ISO 9660", "ISO"}, Case{"DVD Video", "ISO"},
                          Case{"matroska", std::nullopt}, Case{"Ogg", std::nullopt}})
        EXPECT_EQ(container_kind(c.in), c.out) << c.in;

    struct Sub {
        std::string format;
        std::optional<std::string_view> codec;
        std::string out;
    };
    // The codec identifier overrides the format: "ASS" with "S_TEXT/UTF8" is SRT, and only
    // "S_TEXT/ASS" leaves it as ASS. Unlike the container lookup, this one returns a plain string
    // in each case.
    for (const auto& c : {Sub{"UTF-8", std::nullopt, "SRT"}, Sub{"SubRip", std::nullopt, "SRT"},
                          Sub{"ASS", "S_TEXT/UTF8", "SRT"}, Sub{"ASS", "S_TEXT/ASS", "ASS"}, Sub{"RLE", std::nullopt, "VobSub"},
                          Sub{"VobSub", std::nullopt, "VobSub"}, Sub{"DVB Subtitle", std::nullopt, "DVB"},
                          Sub{"PGS", std::nullopt, "PGS"}})
        EXPECT_EQ(subtitle_format(c.format, c.codec), c.out) << c.format;
}
