// Disc detection and description: the kind of a folder, its content size, label repair, the
// medium and disc type, the completion of a Blu-ray analysis from its playlist, protected discs.
#include <gtest/gtest.h>

#include <string>

#include "bdmv_builder.hpp"
#include "catalog_core/mediainfo/disc_detect.hpp"
#include "catalog_core/mediainfo/dvd_ifo.hpp"
#include "ifo_builder.hpp"
#include "media_support.hpp"

using namespace catalog_core;
using namespace catalog_core::mediainfo;
using namespace media_test;
namespace fs = std::filesystem;

// Blu-ray is preferred when both folder kinds are present, and a VIDEO_TS folder may be passed
// itself instead of its parent. The name alone is not enough: a plain file called BDMV does not
// make a disc.
TEST(DiscDetect, KindOfAFolder) {
    TempDir dir;
    EXPECT_EQ(disc_kind(dir.path()), DiscKind::None);
    fs::create_directories(dir / "both" / "BDMV");
    write_file(dir / "both" / "VIDEO_TS" / "VIDEO_TS.IFO", vmg_ifo({}));
    EXPECT_EQ(disc_kind(dir / "both"), DiscKind::Bluray) << "an empty BDMV folder is enough";
    write_file(dir / "dvd" / "VIDEO_TS" / "VIDEO_TS.IFO", vmg_ifo({}));
    EXPECT_EQ(disc_kind(dir / "dvd"), DiscKind::Dvd);
    EXPECT_EQ(disc_kind(dir / "dvd" / "VIDEO_TS"), DiscKind::Dvd);
    write_file(dir / "file" / "BDMV", "a file, not a folder");
    EXPECT_EQ(disc_kind(dir / "file"), DiscKind::None);
}

// The expected sum is 100 + 1000 bytes plus the link. The three folders spelled SSIF, ssif and
// SsIf would add 15000 bytes if the exclusion minded case.
TEST(DiscDetect, ContentSizeLeavesOutSsifAndLinks) {
    TempDir dir;
    write_file(dir / "BDMV" / "index.bdmv", std::string(100, 'x'));
    write_file(dir / "BDMV" / "STREAM" / "00001.m2ts", std::string(1000, 'x'));
    write_file(dir / "BDMV" / "STREAM" / "SSIF" / "00001.ssif", std::string(5000, 'x'));
    write_file(dir / "BDMV" / "STREAM" / "ssif" / "00002.ssif", std::string(5000, 'x'));
    write_file(dir / "BDMV" / "STREAM" / "SsIf" / "00003.ssif", std::string(5000, 'x'));
    write_file(dir / "outside" / "big.bin", std::string(7000, 'x'));
    fs::create_directory_symlink(dir / "outside", dir / "BDMV" / "link");
    // On POSIX systems the size of a symbolic link is the length of the path it stores, so the
    // expected value is computed from the temporary folder's name.
    const std::uint64_t link_size = std::string((dir / "outside").string()).size(); // a link's own size
    // With its target gone the link dangles. The size must therefore be taken from the link
    // itself; following it would fail or, before the removal, count 7000 bytes.
    fs::remove_all(dir / "outside");
    EXPECT_EQ(content_bytes(dir / "BDMV"), 1100 + link_size);
    EXPECT_EQ(content_bytes(dir / "missing"), 0u);
}

TEST(DiscDetect, LabelRepair) {
    struct Case {
        std::string in, out;
    };
    // The repair subtracts 0xFF00, turning U+FFC9 into U+00C9, but only if the label has no real
    // Latin-1 letter, unlike fold_fullwidth_chars, which converts regardless. U+FF21 must stay:
    // the same subtraction would make it 0x21, an exclamation mark.
    const Case cases[] = {
        {"CAF\uFFC9", "CAF\u00C9"},
        {"AM\uFFC9LIE_DISC1", "AM\u00C9LIE_DISC1"},
        {"CAF\uFFC9 \u00E9", "CAF\uFFC9 \u00E9"}, // a true Latin-1 letter beside it: unchanged
        {"PLAIN_LABEL", "PLAIN_LABEL"},
        {"", ""},
        {"\uFF21", "\uFF21"}, // a full-width A lies below the range
    };
    for (const auto& c : cases) EXPECT_EQ(fold_label(c.in), c.out) << c.in;
}

// Medium and disc type are derived from the summary and, where there is one, the video track. A
// 2160p or 3D track has the same effect as the matching flag in the summary.
TEST(DiscDetect, MediumAndDiscType) {
    struct Case {
        DiscKind kind;
        std::uint64_t bytes;
        bool uhd, stereo;
        std::string video_resolution;
        bool video_3d;
        std::string medium;
        std::optional<std::string> type;
    };
    // Limits are inclusive: 4,700,372,992 bytes is still DVD-5 and one byte more is DVD-9. Sizes
    // beyond the largest type give no type, but the medium is still named. UHD wins over 3D and
    // starts at BD-50, so 20,000,000,000 bytes is BD-25 on a plain Blu-ray and BD-50 on a UHD one.
    const Case cases[] = {
        {DiscKind::Dvd, 4'700'372'992, false, false, "", false, "DVD", "DVD-5"},
        {DiscKind::Dvd, 4'700'372'993, false, false, "", false, "DVD", "DVD-9"},
        {DiscKind::Dvd, 8'543'666'177, false, false, "", false, "DVD", std::nullopt},
        {DiscKind::Bluray, 20'000'000'000, false, false, "", false, "Blu-ray", "BD-25"},
        {DiscKind::Bluray, 20'000'000'000, true, false, "", false, "UHD Blu-ray", "BD-50"},
        {DiscKind::Bluray, 20'000'000'000, false, true, "", false, "Blu-ray 3D", "BD-25"},
        {DiscKind::Bluray, 20'000'000'000, true, true, "", false, "UHD Blu-ray", "BD-50"},
        {DiscKind::Bluray, 20'000'000'000, false, false, "2160p", false, "UHD Blu-ray", "BD-50"},
        {DiscKind::Bluray, 20'000'000'000, false, false, "1080p", true, "Blu-ray 3D", "BD-25"},
        {DiscKind::Bluray, 25'025'314'817, false, false, "", false, "Blu-ray", "BD-50"},
        {DiscKind::Bluray, 60'000'000'000, false, false, "", false, "Blu-ray", "BD-66"},
        {DiscKind::Bluray, 100'103'356'416, false, false, "", false, "Blu-ray", "BD-100"},
        {DiscKind::Bluray, 100'103'356'417, true, false, "", false, "UHD Blu-ray", std::nullopt},
    };
    for (const auto& c : cases) {
        DiscSummary s;
        s.kind = c.kind;
        s.content_bytes = c.bytes;
        s.uhd = c.uhd;
        s.stereo_3d = c.stereo;
        s.label = "LABEL";
        s.region = c.kind == DiscKind::Dvd ? std::optional<std::string>("2") : std::nullopt;
        FileAnalysis a;
        // An empty resolution in the table means that the analysis has no video track, so the
        // summary flags decide alone.
        if (!c.video_resolution.empty()) {
            a.video_tracks.emplace_back();
            a.video_tracks.back().resolution = c.video_resolution;
            a.video_tracks.back().is3d = c.video_3d;
        }
        const auto info = disc_type_name(a, s, true);
        EXPECT_EQ(info.medium, c.medium) << c.bytes;
        EXPECT_EQ(info.disc_type, c.type) << c.bytes;
        // The summary counts in unsigned 64-bit numbers and the result is signed, hence the cast
        // for the comparison.
        EXPECT_EQ(info.content_bytes, static_cast<std::int64_t>(c.bytes));
        EXPECT_EQ(info.label, "LABEL");
        EXPECT_TRUE(info.image);
    }
    // Pins the JSON form: the order of the keys, and an unset label written as null instead of
    // being left out. The 42 bytes also show that DVD-5 has no lower limit.
    DiscSummary dvd;
    dvd.kind = DiscKind::Dvd;
    dvd.content_bytes = 42;
    dvd.region = "2";
    EXPECT_EQ(json::to_compact(disc_type_name(FileAnalysis{}, dvd, false)),
              R"({"medium":"DVD","discType":"DVD-5","contentBytes":42,"label":null,"region":"2","image":false})");
}

TEST(DiscDetect, VideoNamesFromThePlaylist) {
    struct Case {
        bluray::PlaylistVideo video;
        std::uint8_t dv_streams;
        std::optional<std::string> codec, resolution, frame_rate, profile;
        std::optional<std::int32_t> width, depth;
        bool hdr10, hdr10_plus, dolby_vision;
    };
    // In each row the second number selects the codec, the third the resolution and width, and the
    // fourth the frame rate. Profile 7 appears only where a Dolby Vision stream is counted; the
    // second row is Dolby Vision without such a stream and gets no profile. Unknown codes in the
    // last row leave the names unset, yet a track is still added.
    const Case cases[] = {
        {{0, 0x24, 8, 1, 1}, 0, "HEVC", "2160p", "23.976", std::nullopt, 3840, 10, true, false, false},
        {{1, 0x24, 8, 1, 2}, 0, "HEVC", "2160p", "23.976", std::nullopt, 3840, 10, false, true, true},
        {{0, 0x24, 8, 1, 1}, 1, "HEVC", "2160p", "23.976", "7", 3840, 10, true, false, true},
        {{0, 0x1B, 4, 3, 0}, 0, "AVC", "1080i", "25", std::nullopt, 1920, 8, false, false, false},
        {{0, 0xEA, 6, 2, 0}, 0, "VC-1", "1080p", "24", std::nullopt, 1920, 8, false, false, false},
        {{0, 0x02, 2, 5, 0}, 0, "MPEG-2", "576i", std::nullopt, std::nullopt, 720, 8, false, false, false},
        {{0, 0x99, 9, 9, 0}, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false, false},
    };
    for (const auto& c : cases) {
        FileAnalysis a;
        ASSERT_TRUE(video_names(a, {{c.video}, c.dv_streams}));
        ASSERT_EQ(a.video_tracks.size(), 1u);
        const auto& v = a.video_tracks[0];
        // Labels a failure with the two codes in decimal, so the first row reads 36/8.
        const std::string what = std::to_string(c.video.coding_type) + "/" + std::to_string(c.video.video_format);
        EXPECT_EQ(v.codec, c.codec) << what;
        EXPECT_EQ(v.resolution, c.resolution) << what;
        EXPECT_EQ(v.width, c.width) << what;
        EXPECT_EQ(v.frame_rate, c.frame_rate) << what;
        EXPECT_EQ(v.bit_depth, c.depth) << what;
        EXPECT_EQ(v.hdr10, c.hdr10) << what;
        EXPECT_EQ(v.hdr10_plus, c.hdr10_plus) << what;
        EXPECT_EQ(v.dolby_vision, c.dolby_vision) << what;
        EXPECT_EQ(v.dv_profile, c.profile) << what;
        EXPECT_FALSE(v.is3d);
    }

    // When tracks exist already, the playlist neither adds nor replaces any. The first track's
    // codec stays unset although the playlist says HEVC; its empty bit depth becomes 10.
    FileAnalysis existing;
    existing.video_tracks.resize(2);
    existing.video_tracks[1].codec = "AVC";
    ASSERT_TRUE(video_names(existing, {{{0, 0x24, 8, 1, 0}}, 0}));
    EXPECT_EQ(existing.video_tracks.size(), 2u);
    EXPECT_EQ(existing.video_tracks[0].bit_depth, 10) << "only the first track's missing bit depth is filled";
    EXPECT_FALSE(existing.video_tracks[0].codec);
    // A depth that is already known outranks the one implied by the playlist, so 12 must survive
    // the second call.
    existing.video_tracks[0].bit_depth = 12;
    ASSERT_TRUE(video_names(existing, {{{0, 0x24, 8, 1, 0}}, 0}));
    EXPECT_EQ(existing.video_tracks[0].bit_depth, 12);

    // A Dolby Vision stream count without a main video must not create a track.
    FileAnalysis untouched;
    ASSERT_TRUE(video_names(untouched, {{}, 1}));
    EXPECT_TRUE(untouched.video_tracks.empty());
}

// The note needs a protected disc and a sign that streams could not be read: no video track, or an
// audio track without channels. One such audio track among several is enough, while having no
// audio tracks is not a sign.
TEST(DiscDetect, ProtectedDiscNote) {
    struct Case {
        bool is_protected;
        int videos;
        std::vector<std::optional<std::string>> channels;
        bool noted;
    };
    const Case cases[] = {
        {true, 0, {}, true},
        {true, 1, {std::nullopt}, true},
        {true, 1, {"5.1", std::nullopt}, true},
        {true, 1, {"5.1"}, false},
        {true, 1, {}, false}, // video and no audio at all
        {false, 0, {}, false},
    };
    for (const auto& c : cases) {
        FileAnalysis a;
        // Only the number of video tracks matters here, so they are left blank.
        a.video_tracks.resize(static_cast<std::size_t>(c.videos));
        for (const auto& ch : c.channels) {
            a.audio_tracks.emplace_back();
            a.audio_tracks.back().channels = ch;
        }
        note_protected_disc(c.is_protected, a);
        EXPECT_EQ(!a.notes.empty(), c.noted) << c.videos << " " << c.channels.size();
        // Guards front(), which is undefined on an empty vector.
        if (!a.notes.empty()) {
            EXPECT_EQ(a.notes.front(), AnalysisNote::ProtectedDisc);
        }
    }
}

// Takes the whole route from bytes to names: the builder writes a playlist, video_attributes
// parses it, and video_names fills the track.
TEST(DiscDetect, PlaylistAttributesOfABuiltTree) {
    TempDir dir;
    bd::Tree tree(dir.path());
    bd::PlayItem p;
    p.clip = "00001";
    p.out = 45000 * 60;
    p.videos = {bd::video(0x24, 8, 1)};
    // Dynamic range 1 together with one Dolby Vision stream is the combination of the third row in
    // VideoNamesFromThePlaylist, hence profile 7 at the end.
    p.videos[0].dynamic_range = 1;
    p.dv_streams = 1;
    // In a playlist the entries for further angles lie ahead of the stream table. The parser has
    // to step over both of them, or it would read the video attributes from the wrong place.
    p.other_angles = {"00002", "00003"};
    tree.playlist("00000.mpls", {{p}, {}});
    const auto attributes = bluray::video_attributes(read_file(tree.root / "BDMV" / "PLAYLIST" / "00000.mpls"));
    ASSERT_TRUE(attributes);
    FileAnalysis a;
    ASSERT_TRUE(video_names(a, *attributes));
    // Searches for a fragment, so other fields may change freely, but these three must stay
    // adjacent and in this order, with the width written as a number.
    EXPECT_EQ(json::to_compact(a.video_tracks.at(0)).find(R"("codec":"HEVC","resolution":"2160p","width":3840)") !=
                  std::string::npos,
              true);
    EXPECT_EQ(a.video_tracks[0].dv_profile, "7");
}
