// Blu-ray structures: synthetic BDMV trees from the test-side builder, read by our readers and,
// where it can, by libbluray; the choice of the main playlist; the disc's yes/no questions.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bdmv_builder.hpp"
#include "catalog_core/mediainfo/bluray.hpp"
#include "libbluray_reference.hpp"
#include "media_support.hpp"

using namespace catalog_core;
using namespace media_test;
namespace fs = std::filesystem;

namespace {

// At 45 kHz a minute is 2,700,000 ticks, so a 32-bit time holds about 1590 minutes.
constexpr std::uint32_t kMinute = 60 * bluray::kTicksPerSecond;

// The one video comes from the PlayItem default, so the item has 1 + audios + subtitles tracks.
// The first audio is English and later ones are French, with PIDs counting up from 0x1100. The
// start time is ten minutes in, so a reader that took the out time for the duration would be ten
// minutes off.
bd::PlayItem item(std::string clip, std::uint32_t minutes, std::size_t audios = 1, std::size_t subtitles = 0) {
    bd::PlayItem p;
    p.clip = std::move(clip);
    p.in = 27'000'000; // clip times rarely start at 0
    p.out = p.in + minutes * kMinute;
    for (std::size_t i = 0; i < audios; ++i) p.audios.push_back(bd::audio(static_cast<std::uint16_t>(0x1100 + i), i ? "fra" : "eng"));
    for (std::size_t i = 0; i < subtitles; ++i) p.subtitles.push_back(bd::subtitle(static_cast<std::uint16_t>(0x1200 + i), "eng"));
    return p;
}

// The marks belong to item 0, are one minute apart and begin at the in time that item() sets, so
// the two constants have to stay equal. Link points start from the same time as the entry marks,
// which leaves the type as the way to tell them apart.
std::vector<bd::Mark> chapters(std::size_t entries, std::size_t links = 0) {
    std::vector<bd::Mark> marks;
    for (std::size_t i = 0; i < entries; ++i) marks.push_back({1, 0, static_cast<std::uint32_t>(27'000'000 + i * kMinute)});
    for (std::size_t i = 0; i < links; ++i) marks.push_back({2, 0, static_cast<std::uint32_t>(27'000'000 + i * kMinute)});
    return marks;
}

std::string stem(const fs::path& p) { return p.stem().string(); }

// A disc with the usual mix: a film in two clips and a near-copy of it, a trailer, a repeated
// clip, a multi-angle item, a playlist without stream data, a broken playlist, odd extensions.
struct SampleDisc {
    // Declared before tree, whose initializer needs the path, so the directory also outlives the
    // tree.
    TempDir dir;
    bd::Tree tree{dir.path()};

    SampleDisc() {
        tree.clip("00001", 300'000);
        // The upper-case extension here, and the one on 00001.MPLS below, check that files are
        // found in either letter case.
        tree.clip("00002", 200'000, {}, "M2TS");
        tree.clip("00003", 20'000);
        tree.clip("00005", 50'000);
        tree.clip("00006", 50'000);
        tree.clip("00007", 50'000);
        tree.clip("00009", 0); // clip information without a stream file
        tree.playlist("00000.mpls", {{item("00001", 60, 2, 2), item("00002", 40)}, chapters(3, 1)});
        // The film's clips in the other order. Both playlists come to 100 minutes, 500,000 bytes,
        // 3 chapters and 5 tracks in the first item, so nothing but the name is left to rank them.
        tree.playlist("00001.MPLS", {{item("00002", 40, 2, 2), item("00001", 60)}, chapters(3, 1)});
        tree.playlist("00002.mpls", {{item("00003", 2)}, chapters(1)});
        // Plays one clip three times: 6 minutes of play, but only 20,000 bytes of stream.
        tree.playlist("00003.mpls", {{item("00003", 2), item("00003", 2), item("00003", 2)}, {}});
        bd::PlayItem angles = item("00005", 10, 1, 1);
        angles.other_angles = {"00006", "00007"};
        tree.playlist("00004.mpls", {{angles}, chapters(2)});
        tree.playlist("00005.mpls", {{item("00009", 90)}, chapters(10)});
        std::string cut = bd::mpls({{item("00001", 60), item("00002", 40)}, {}});
        // Keeps 140 bytes. The first item starts at 68 and is 82 bytes long, so the file ends
        // inside its audio entry, and the marks address in the header points past the end.
        write_file(tree.root / "BDMV" / "PLAYLIST" / "00006.mpls", cut.substr(0, 58 + 10 + 2 + 60 + 10));
        // The content is a whole playlist, so it is the file name that has to rule it out.
        write_file(tree.root / "BDMV" / "PLAYLIST" / "00007.mpls.bak", bd::mpls({{item("00001", 60)}, {}}));
        write_file(tree.root / "BDMV" / "PLAYLIST" / "notes.txt", "not a playlist");
    }
};

} // namespace

// Tracks are taken from the first item: 1 + 2 + 3 = 6, although the other two have two each. Clips
// keep their play order and repeats.
TEST(BlurayPlaylist, SummaryOfItemsMarksAndStreams) {
    bd::PlayItem a = item("00001", 60, 2, 3);
    bd::PlayItem b = item("00002", 30);
    // A plain unsigned subtraction would turn this into 4,294,967,295 ticks instead of none.
    b.out = b.in - 1; // out before in adds nothing
    const auto s = bluray::playlist_summary(bd::mpls({{a, b, item("00001", 1)}, chapters(4, 2)}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->clips, (std::vector<std::string>{"00001", "00002", "00001"}));
    EXPECT_EQ(s->ticks, 61ull * kMinute);
    EXPECT_EQ(s->chapters, 4u) << "link points are no chapters";
    EXPECT_EQ(s->tracks, 1u + 2 + 3);

    // A playlist without items is valid and gives zero totals; it is not a failure.
    const auto empty = bluray::playlist_summary(bd::mpls({{}, {}}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->tracks, 0u);
    EXPECT_TRUE(empty->clips.empty());
}

// Each item is as long as its 32-bit times allow. Three of them make 12,884,901,885 ticks, where a
// 32-bit sum would wrap to 4,294,967,293.
TEST(BlurayPlaylist, DurationsAddUpIn64Bits) {
    std::vector<bd::PlayItem> items;
    for (int i = 0; i < 3; ++i) {
        bd::PlayItem p = item("00001", 0);
        p.in = 0;
        p.out = 0xFFFFFFFF;
        items.push_back(p);
    }
    const auto s = bluray::playlist_summary(bd::mpls({items, {}}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ticks, 3ull * 0xFFFFFFFF);
}

// The other angles add neither clips nor tracks to the summary: only 00001 is listed, and the
// tracks are 1 + 2 + 1 = 4.
TEST(BlurayPlaylist, MultiAngleItemsMoveTheStreamTable) {
    bd::PlayItem p = item("00001", 5, 2, 1);
    p.other_angles = {"00002", "00003"};
    const std::string three = bd::mpls({{p}, {}});
    const auto s = bluray::playlist_summary(three);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->tracks, 4u);
    EXPECT_EQ(s->clips, (std::vector<std::string>{"00001"}));

    // With three angles the table stands 20 bytes further: reading it as one angle finds other counts.
    std::string misread = three;
    // 58 is the start of the item list, 10 its header and 34 the place of the angle count in the
    // item. With a count of 1 the stream table is looked for where the entry of 00002 stands, so
    // the characters '2' (50) and 'M' (77) are taken for the video and audio counts.
    misread[58 + 10 + 34] = 1;
    EXPECT_NE(bluray::playlist_summary(misread)->tracks, 4u);
    bd::PlayItem zero = item("00001", 5, 2, 1);
    zero.angle_count_override = 0; // multi-angle with a count of 0: counts as one angle
    EXPECT_EQ(bluray::playlist_summary(bd::mpls({{zero}, {}}))->tracks, 4u);
}

// Cuts a valid playlist at each possible length. The other two readers run over the same prefixes
// just to exercise their bounds, so their results are dropped.
TEST(BlurayPlaylist, RejectsEveryTruncationWithoutReadingPastTheEnd) {
    bd::PlayItem p = item("00001", 5, 2, 1);
    p.other_angles = {"00002", "00003"};
    const std::string full = bd::mpls({{p, item("00002", 3)}, chapters(3)});
    ASSERT_TRUE(bluray::playlist_summary(full));
    // Reads back the big-endian marks address that mpls() stored in bytes 12 to 15. The casts keep
    // bytes of 0x80 and above from becoming negative where char is signed.
    const std::size_t marks_at = (static_cast<unsigned char>(full[12]) << 24) | (static_cast<unsigned char>(full[13]) << 16) |
                                 (static_cast<unsigned char>(full[14]) << 8) | static_cast<unsigned char>(full[15]);
    for (std::size_t n = 0; n < full.size(); ++n) {
        // Each prefix is copied so that AddressSanitizer sees a read one past its end.
        const std::string prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        const auto s = bluray::playlist_summary(prefix);
        // Six bytes hold the length and count of the marks. Without them the reader has to fail;
        // with them it accepts a file whose mark list is cut short.
        if (n < marks_at + 6) EXPECT_FALSE(s) << n;
        else {
            ASSERT_TRUE(s) << n;
            EXPECT_LE(s->chapters, 3u) << "marks past the end are not counted";
        }
        (void)bluray::video_attributes(prefix);
        (void)bluray::clip_info(prefix);
    }
    std::string bad_name = full;
    // First byte of the first item's clip name, just after the item's 2-byte length.
    bad_name[58 + 10 + 2] = '\xFF';
    EXPECT_FALSE(bluray::playlist_summary(bad_name)) << "a clip name that is not UTF-8";
    std::string hostile = full;
    // Makes the list address 0xFFFFFFFF, where adding even a small offset in 32 bits would wrap
    // back into the file.
    for (int i : {8, 9, 10, 11}) hostile[i] = '\xFF';
    EXPECT_FALSE(bluray::playlist_summary(hostile));
}

TEST(BlurayDisc, SampleDiscChoiceAndCandidates) {
    SampleDisc disc;
    const auto playlists = bluray::read_playlists(disc.tree.root / "BDMV" / "PLAYLIST");
    ASSERT_TRUE(playlists);
    // Compared as a set, so the order in which read_playlists() returns them does not matter here.
    std::set<std::string> names;
    for (const auto& p : *playlists) names.insert(p.path.filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"00000.mpls", "00001.MPLS", "00002.mpls", "00003.mpls", "00004.mpls", "00005.mpls"}));

    const auto title = bluray::read_bluray(disc.tree.root, std::nullopt);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->title.playlist, "00000") << "the near-copy sorts after it";
    EXPECT_EQ(title->title.playlists, 6u) << "the broken playlist is not counted";
    EXPECT_FALSE(title->title.dvd);
    std::vector<std::string> candidates;
    for (const auto& c : title->title.candidates) candidates.push_back(c.playlist);
    // Larger playlists come first. 00002 and 00003 tie at 20,000 bytes and two tracks; the one
    // chapter of 00002 then outranks the longer play time of 00003, which has none.
    EXPECT_EQ(candidates, (std::vector<std::string>{"00000", "00004", "00002", "00003"}))
        << "the near-copy 00001 appears once; 00005 plays no stream data";
    const auto& main = title->title.candidates[0];
    EXPECT_EQ(main.seconds, 100u * 60);
    EXPECT_EQ(main.size_bytes, 500'000u);
    EXPECT_EQ(main.tracks, 1u + 2 + 2);
    EXPECT_EQ(main.chapters, 3u);
    EXPECT_EQ(title->title.candidates[3].size_bytes, 20'000u) << "a repeated clip counts once";
    EXPECT_EQ(title->title.candidates[3].seconds, 6u * 60) << "but its duration counts every time";
    ASSERT_EQ(title->clip_files.size(), 2u);
    EXPECT_EQ(title->clip_files[0].filename(), "00001.m2ts") << "largest first";
    EXPECT_EQ(title->clip_files[1].filename(), "00002.M2TS");
    EXPECT_FALSE(title->stereo);

    struct Case {
        std::string requested;
        std::string chosen;
    };
    // A request has to match a playlist name in full, so 0004 falls back to the automatic choice.
    // 00001 and 00005 are honoured although neither is a candidate.
    for (const auto& c : {Case{"00004", "00004"}, Case{"00001", "00001"}, Case{"00005", "00005"}, Case{"0004", "00000"},
                          Case{"nothing", "00000"}})
        EXPECT_EQ(bluray::read_bluray(disc.tree.root, c.requested)->title.playlist, c.chosen) << c.requested;
    const auto no_data = bluray::read_bluray(disc.tree.root, "00005");
    EXPECT_TRUE(no_data->clip_files.empty());
    EXPECT_EQ(no_data->title.candidates.size(), 4u) << "candidates always come from the order";
}

TEST(BlurayDisc, AgreesWithLibbluray) {
    Libbluray lib;
    // The skip leaves the test at once, so nothing below runs without the library.
    if (!lib.available()) GTEST_SKIP() << "libbluray2 or libbluray-dev is not installed (scripts/install-deps installs them)";
    SampleDisc disc;
    const auto reference = lib.titles(disc.tree.root.string());
    const auto playlists = bluray::read_playlists(disc.tree.root / "BDMV" / "PLAYLIST").value();
    std::size_t compared = 0;
    for (const auto& p : playlists) {
        const auto number = static_cast<std::uint32_t>(std::stoul(stem(p.path)));
        const auto it = reference.find(number);
        // Playlists that libbluray does not list are passed over. The count checked after the loop
        // is therefore needed: without it an empty reference would pass.
        if (it == reference.end()) continue;
        SCOPED_TRACE(p.path.filename().string());
        const auto& r = it->second;
        // Our ticks are 45 kHz and the reference counts at 90 kHz, hence the factor of two.
        EXPECT_EQ(p.summary.ticks * 2, r.duration_90khz);
        EXPECT_EQ(p.summary.chapters, r.chapters);
        EXPECT_EQ(p.summary.clips, r.clips);
        EXPECT_EQ(p.summary.tracks, r.first_clip_streams);
        ++compared;
    }
    // libbluray opens a playlist by its number with a lower-case extension, so on a case-sensitive
    // file system it cannot read 00001.MPLS, which we read.
    EXPECT_EQ(compared, 5u);
    EXPECT_EQ(reference.count(1), 0u);
    const auto angles = reference.find(4);
    ASSERT_NE(angles, reference.end());
    EXPECT_EQ(angles->second.angles, 3);
    EXPECT_EQ(reference.count(6), 0u) << "libbluray refuses the truncated playlist too";
}

// The checks of our own reader stand before the skip, so they run on a machine without libbluray
// as well.
TEST(BlurayDisc, ClipInformationAgreesWithLibbluray) {
    TempDir dir;
    bd::Tree tree(dir.path());
    bd::Clip info;
    // Set by hand because this clip gets no stream file; Tree::clip() would otherwise derive a
    // count of 0 from its size.
    info.source_packets = 123456;
    info.sequences = {{0x1001, 0, 27'000'000, 27'000'000 + 90 * kMinute}, {0x1001, 5000, 100, 50}};
    info.streams = {bd::video(0x24, 8, 1), bd::audio(0x1100, "eng", 0x86), bd::audio(0x1101, "deu", 0x81),
                    bd::subtitle(0x1200, "fra")};
    tree.clip("00042", 0, info);
    const auto path = tree.root / "BDMV" / "CLIPINF" / "00042.clpi";
    const auto ours = bluray::clip_info(read_file(path));
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->source_packets, 123456u);
    EXPECT_EQ(ours->ticks(), 90ull * kMinute) << "an STC sequence ending before its start adds nothing";
    ASSERT_EQ(ours->programs.size(), 1u);
    ASSERT_EQ(ours->programs[0].streams.size(), 4u);
    EXPECT_EQ(ours->programs[0].streams[0].coding_type, 0x24);
    EXPECT_EQ(ours->programs[0].streams[0].format, 8);
    EXPECT_EQ(ours->programs[0].streams[1].language, "eng");
    EXPECT_EQ(ours->programs[0].streams[3].language, "fra");

    const std::string bytes = read_file(path);
    for (std::size_t n = 0; n < bytes.size() - 8; ++n) { // the last 8 bytes, CPI and clip marks, are not read
        const std::string prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(bluray::clip_info(prefix)) << n;
    }

    Libbluray lib;
    if (!lib.available()) GTEST_SKIP() << "libbluray2 or libbluray-dev is not installed";
    ReferenceClip ref;
    ASSERT_TRUE(lib.clip(path.string(), ref));
    EXPECT_EQ(ref.source_packets, ours->source_packets);
    ASSERT_EQ(ref.sequences.size(), ours->sequences.size());
    // The reference holds one flat list of start and end times for each outer sequence, so ours is
    // flattened the same way: here 27,000,000, 270,000,000, 100 and 50. The order of the pushes
    // matters for the comparison.
    for (std::size_t a = 0; a < ref.sequences.size(); ++a) {
        std::vector<std::uint32_t> times;
        for (const auto& stc : ours->sequences[a].stc_sequences) {
            times.push_back(stc.start);
            times.push_back(stc.end);
        }
        EXPECT_EQ(times, ref.sequences[a]);
    }
    ASSERT_EQ(ref.streams.size(), ours->programs[0].streams.size());
    for (std::size_t i = 0; i < ref.streams.size(); ++i) {
        const auto& o = ours->programs[0].streams[i];
        EXPECT_EQ(o.pid, ref.streams[i].pid) << i;
        EXPECT_EQ(o.coding_type, ref.streams[i].coding_type) << i;
        EXPECT_EQ(o.language, ref.streams[i].language) << i;
        // The subtitle stream, coding type 0x90, is written without a format and rate byte, so
        // there is nothing to compare for it.
        if (o.coding_type < 0x90) {
            EXPECT_EQ(o.format, ref.streams[i].format) << i;
            EXPECT_EQ(o.rate, ref.streams[i].rate) << i;
        }
    }
}

TEST(BlurayDisc, ClipNamesBecomePathsOnlyWhenFiveDigits) {
    TempDir dir;
    bd::Tree tree(dir.path());
    // A hostile name of five bytes that climbs out of STREAM, and a real file where it would lead.
    write_file(tree.root / "BDMV" / "ab.m2ts", bd::bdav_stream(10'000));
    // This file does exist inside STREAM, so the size of 0 expected below comes from the rule on
    // names and not from a missing file.
    write_file(tree.root / "BDMV" / "STREAM" / "abcde.m2ts", bd::bdav_stream(10'000));
    // Five bytes exactly, so play_item() keeps the name whole. Joined to STREAM with the extension
    // added, it would lead to the file written directly under BDMV.
    tree.playlist("00000.mpls", {{item("../ab", 60)}, {}});
    tree.playlist("00001.mpls", {{item("abcde", 60)}, {}});
    tree.clip("00002", 1'000);
    tree.playlist("00002.mpls", {{item("00002", 1)}, {}});
    const auto streams = tree.root / "BDMV" / "STREAM";
    EXPECT_EQ(bluray::clip_stream_size(streams, "../ab"), 0u);
    EXPECT_EQ(bluray::clip_stream_size(streams, "abcde"), 0u);
    EXPECT_EQ(bluray::clip_stream_size(streams, "00002"), 1'000u);
    // Four and six digits fail even though 00002.m2ts exists: a name is neither padded nor cut to
    // fit.
    EXPECT_FALSE(bluray::stream_file(streams, "0002", std::vector<std::string_view>{"m2ts"}));
    EXPECT_FALSE(bluray::stream_file(streams, "000021", std::vector<std::string_view>{"m2ts"}));
    // The request is honoured by playlist name although its clip does not resolve; the title then
    // simply has no clip files.
    const auto title = bluray::read_bluray(tree.root, "00000");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->title.playlist, "00000");
    EXPECT_TRUE(title->clip_files.empty());
    EXPECT_EQ(title->title.candidates.size(), 1u) << "only 00002 plays stream data";
}

// pick_main_playlist() takes two parallel lists and returns an index into them, so a size and its
// summary have to stand at the same position.
TEST(BlurayDisc, MainPlaylistWithinOnePercent) {
    auto summary = [](std::uint64_t tracks, std::uint64_t chapters, std::uint64_t ticks) {
        bluray::PlaylistSummary s;
        s.tracks = tracks;
        s.chapters = chapters;
        s.ticks = ticks;
        return s;
    };
    struct Case {
        std::string name;
        std::vector<std::uint64_t> sizes;
        std::vector<bluray::PlaylistSummary> summaries;
        // Empty when no playlist has any stream data, which is also the answer for empty lists.
        std::optional<std::size_t> main;
    };
    // In the first case 1 % below the largest size is 39,600,000,000. The second playlist lies
    // above that and its 12 streams beat 9; the third lies below it and loses despite its 20. The
    // others show that chapters rank above play time, that play time decides after them, and that
    // the lowest index wins a full tie.
    const Case cases[] = {
        {"more streams within 1 %", {40'000'000'000, 39'800'000'000, 39'500'000'000},
         {summary(9, 10, 100), summary(12, 10, 100), summary(20, 10, 100)}, 1},
        {"longer among equals", {10, 10}, {summary(5, 5, 100), summary(5, 5, 101)}, 1},
        {"more chapters first", {10, 10}, {summary(5, 4, 900), summary(5, 5, 101)}, 1},
        {"all equal: lowest index", {10, 10, 10}, {summary(5, 5, 5), summary(5, 5, 5), summary(5, 5, 5)}, 0},
        {"nothing plays", {0, 0}, {summary(5, 5, 5), summary(9, 9, 9)}, std::nullopt},
        {"none", {}, {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(bluray::pick_main_playlist(c.sizes, c.summaries), c.main) << c.name;
}

TEST(BlurayDisc, LargeSparseStreamsAndNearCopies) {
    TempDir dir;
    bd::Tree tree(dir.path());
    // Passing 0 to clip() writes only the clip information; the stream file is then made empty and
    // extended. The added range reads as zeros and takes hardly any disk space where the file
    // system supports sparse files, so sizes of 40 GB can be tested.
    auto sparse = [&](const std::string& clip, std::uintmax_t size) {
        tree.clip(clip, 0);
        const auto path = tree.root / "BDMV" / "STREAM" / (clip + ".m2ts");
        write_file(path, "");
        fs::resize_file(path, size);
    };
    sparse("00010", 40'000'000'000);
    sparse("00011", 39'800'000'000);
    sparse("00012", 39'500'000'000);
    // With the one video these playlists have 9, 12 and 20 tracks, which repeats the first case of
    // MainPlaylistWithinOnePercent with real files.
    tree.playlist("00010.mpls", {{item("00010", 100, 8)}, chapters(10)});
    tree.playlist("00011.mpls", {{item("00011", 100, 11)}, chapters(10)});
    tree.playlist("00012.mpls", {{item("00012", 100, 19)}, chapters(10)});
    const auto title = bluray::read_bluray(tree.root, std::nullopt);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->title.playlist, "00011");
    std::vector<std::string> order;
    for (const auto& c : title->title.candidates) order.push_back(c.playlist);
    // The chosen playlist leads. 00010 then stands before 00012, which is more than 1 % smaller
    // and so gains nothing from its extra tracks.
    EXPECT_EQ(order, (std::vector<std::string>{"00011", "00010", "00012"}));

    TempDir same;
    bd::Tree copies(same.path());
    copies.clip("00100", 5'000);
    // Seven playlists of the same clip, equal in length, chapters and tracks, collapse into one
    // candidate under the lowest name.
    for (int i = 0; i < 7; ++i) copies.playlist("0020" + std::to_string(i) + ".mpls", {{item("00100", 50)}, chapters(4)});
    const auto one = bluray::read_bluray(copies.root, std::nullopt);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->title.candidates.size(), 1u);
    EXPECT_EQ(one->title.playlist, "00200");

    TempDir many;
    bd::Tree different(many.path());
    for (int i = 0; i < 7; ++i) {
        const std::string clip = "0030" + std::to_string(i);
        // Sizes run from 1,000 to 1,600 bytes in steps of 100, so no two are within 1 % of each
        // other and size alone sets the order. Seven distinct playlists also show that the
        // candidates stop at five.
        different.clip(clip, 1'000 + static_cast<std::size_t>(i) * 100);
        different.playlist(clip + ".mpls", {{item(clip, 10)}, {}});
    }
    const auto five = bluray::read_bluray(different.root, std::nullopt);
    ASSERT_EQ(five->title.candidates.size(), 5u);
    EXPECT_EQ(five->title.candidates[0].playlist, "00306");
}

// Goes through the failures in turn: no BDMV directory, an empty PLAYLIST directory, and a
// playlist whose clip has no stream file.
TEST(BlurayDisc, WithoutPlaylistsOrStreamData) {
    TempDir dir;
    EXPECT_FALSE(bluray::read_bluray(dir.path(), std::nullopt));
    fs::create_directories(dir / "BDMV" / "PLAYLIST");
    EXPECT_FALSE(bluray::read_bluray(dir.path(), std::nullopt));
    write_file(dir / "BDMV" / "PLAYLIST" / "00000.mpls", bd::mpls({{item("00001", 10)}, {}}));
    EXPECT_FALSE(bluray::read_bluray(dir.path(), std::nullopt)) << "no stream file: no title";
    EXPECT_EQ(bluray::read_bluray(dir.path(), "00000")->title.playlist, "00000") << "a requested one is still chosen";
}

TEST(BlurayDisc, DiscQuestions) {
    TempDir dir;
    bd::Tree tree(dir.path());
    EXPECT_FALSE(bluray::is_uhd(tree.root));
    bd::Tree uhd(dir / "uhd", "0300");
    EXPECT_TRUE(bluray::is_uhd(uhd.root));
    // Seven bytes, one fewer than the magic and version take, so the start of a UHD version is not
    // enough.
    write_file(dir / "short" / "BDMV" / "index.bdmv", "INDX030");
    EXPECT_FALSE(bluray::is_uhd(dir / "short"));

    EXPECT_FALSE(bluray::is_3d(tree.root));
    // The still empty directory is enough for a yes, and so is the AACS directory below.
    fs::create_directories(tree.root / "BDMV" / "STREAM" / "SSIF");
    EXPECT_TRUE(bluray::is_3d(tree.root));
    EXPECT_FALSE(bluray::is_protected(tree.root));
    fs::create_directories(tree.root / "AACS");
    EXPECT_TRUE(bluray::is_protected(tree.root));

    // 6144 bytes are 32 packets of 192. The file one byte shorter still has all 32 sync bytes, so
    // it is refused for its length.
    write_file(dir / "ok.m2ts", bd::bdav_stream(6144));
    write_file(dir / "short.m2ts", bd::bdav_stream(6143));
    std::string broken = bd::bdav_stream(6144);
    // The sync byte of the last of the 32 packets: 4 + 31 * 192 = 5956. Looking at the first
    // packets alone would miss it.
    broken[5956] = 0;
    write_file(dir / "broken.m2ts", broken);
    EXPECT_TRUE(bluray::is_bdav_stream(dir / "ok.m2ts"));
    EXPECT_FALSE(bluray::is_bdav_stream(dir / "short.m2ts"));
    EXPECT_FALSE(bluray::is_bdav_stream(dir / "broken.m2ts"));
    EXPECT_FALSE(bluray::is_bdav_stream(dir / "missing.m2ts"));

    // Stereo: the first clip has a file in STREAM/SSIF, in either letter case.
    tree.clip("00001", 1000);
    // One byte is no stream, so it is the presence of a file with the clip's name that makes the
    // title stereo.
    write_file(tree.root / "BDMV" / "STREAM" / "SSIF" / "00001.SSIF", "x");
    tree.playlist("00000.mpls", {{item("00001", 10)}, {}});
    const auto title = bluray::read_bluray(tree.root, std::nullopt);
    EXPECT_TRUE(title->stereo);
    EXPECT_TRUE(title->title.candidates.at(0).stereo);

    FileAnalysis analysis;
    bluray::mark_3d(analysis);
    EXPECT_TRUE(analysis.video_tracks.empty());
    // With two tracks only the first is marked, and a 3D format already set on it is kept. The
    // call before this had no track to mark and must not add one.
    analysis.video_tracks.resize(2);
    analysis.video_tracks[0].format3d = "Half-SBS";
    bluray::mark_3d(analysis);
    EXPECT_TRUE(analysis.video_tracks[0].is3d);
    EXPECT_EQ(analysis.video_tracks[0].format3d, "Half-SBS");
    EXPECT_FALSE(analysis.video_tracks[1].is3d);
}

TEST(BlurayPlaylist, PrimaryVideoAttributes) {
    bd::PlayItem hevc = item("00001", 10, 2);
    hevc.videos = {bd::video(0x24, 8, 1)};
    hevc.videos[0].dynamic_range = 2;
    hevc.videos[0].hdr10_plus = true;
    hevc.dv_streams = 1;
    auto a = bluray::video_attributes(bd::mpls({{hevc}, {}}));
    ASSERT_TRUE(a);
    ASSERT_EQ(a->streams.size(), 1u);
    EXPECT_EQ(a->streams[0], (bluray::PlaylistVideo{1, 0x24, 8, 1, 2}));
    EXPECT_EQ(a->dv_streams, 1);

    bd::PlayItem angles = item("00001", 10, 0);
    // Both videos have to come back in table order, read from behind the 22-byte angle block.
    angles.videos = {bd::video(0xEA, 4, 4), bd::video(0x1B, 6, 2)};
    angles.other_angles = {"00002", "00003"};
    a = bluray::video_attributes(bd::mpls({{angles}, {}}));
    ASSERT_TRUE(a);
    ASSERT_EQ(a->streams.size(), 2u);
    EXPECT_EQ(a->streams[0], (bluray::PlaylistVideo{0, 0xEA, 4, 4, 0}));
    EXPECT_EQ(a->streams[1], (bluray::PlaylistVideo{0, 0x1B, 6, 2, 0}));

    const std::string full = bd::mpls({{angles}, {}});
    // With no marks that last section is 6 bytes, four of length and two of count. The longest
    // prefix tried therefore lacks just the final byte of the item list.
    for (std::size_t n = 0; n < full.size() - 6; ++n) { // the marks at the end are not read
        const std::string prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(bluray::video_attributes(prefix)) << n;
    }
    EXPECT_FALSE(bluray::video_attributes("MPLS0200"));
}
