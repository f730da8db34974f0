// DVD-Video information files: hand-made byte fixtures for the reader's edge cases.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/mediainfo/dvd_ifo.hpp"
#include "ifo_builder.hpp"
#include "media_support.hpp"

using namespace catalog_core;
using namespace media_test;
namespace fs = std::filesystem;

namespace {


// Information files are built as byte strings, then cut or patched at known offsets, to pin down
// what the DVD reader accepts and what it answers otherwise. The table parsers are tested directly
// on such strings; title choice is tested through `disc`, which writes them into a temporary
// VIDEO_TS folder for `read_dvd`. An `IfoTitle` holds the chapter count, the title set and the
// title's number in that set, in this order. `chain` sets the top bit of the title byte as the
// entry flag and packs hours, minutes and seconds as decimal digits.
IfoChain chain(std::uint8_t title, int h, int m, int s) { return {static_cast<std::uint8_t>(0x80 | title), bcd(h), bcd(m), bcd(s)}; }

// A folder with VIDEO_TS.IFO and the title set files given by number.
fs::path disc(const TempDir& dir, const std::vector<IfoTitle>& titles, const std::map<int, std::string>& title_sets) {
    // A title may name a set that the map leaves out. No file is written for it, which is how the
    // tests below get a disc with a missing title set.
    const auto folder = dir / "VIDEO_TS";
    write_file(folder / "VIDEO_TS.IFO", vmg_ifo(titles));
    for (const auto& [n, bytes] : title_sets) write_file(folder / dvd::title_set_file_name(static_cast<std::uint8_t>(n)), bytes);
    return folder;
}

std::vector<std::string> candidate_numbers(const DiscTitle& t) {
    std::vector<std::string> out;
    for (const auto& c : t.candidates) out.push_back(c.playlist);
    return out;
}

} // namespace

TEST(DvdIfo, TitleTableIsReadOnlyWhenWhole) {
    const std::string good = vmg_ifo({{3, 1, 1}, {5, 1, 2}});
    ASSERT_TRUE(dvd::title_entries(good));
    EXPECT_EQ(*dvd::title_entries(good), (std::vector<dvd::DvdTitleEntry>{{3, 1, 1}, {5, 1, 2}}));

    struct Case {
        std::string name;
        std::string bytes;
    };
    std::string wrong_magic = good;
    // Only the last letter of the 12-byte identifier "DVDVIDEO-VMG" changes, so a comparison that
    // stopped short of it would let this case through.
    wrong_magic[11] = 'S';
    std::string past_end = good;
    // The four bytes at 196 give the title table's position in sectors of 2048 bytes. Sector 40
    // would start at byte 81920, beyond this small file.
    put_u32(past_end, 196, 40);
    std::string huge_sector = good;
    put_u32(huge_sector, 196, 0xFFFFFFFF);
    // The table starts at 2048 with an 8-byte header, and its entries are 12 bytes apart. This cut
    // leaves 7 bytes of the second entry; the check at the end of the test adds one more byte and
    // must succeed.
    std::string cut_entry = good.substr(0, 2048 + 8 + 12 + 7); // the second entry lacks its 8th byte
    std::string many_titles = good;
    // The table begins with its two-byte entry count. 65535 entries of 12 bytes need far more room
    // than the file has, so the count has to be held against the size.
    put_u16(many_titles, 2048, 0xFFFF);
    // The short cuts end inside a number: 199 bytes lack the last byte of the pointer at 196, and
    // 2049 bytes hold only half of the count at 2048.
    const Case cases[] = {
        {"199 bytes", good.substr(0, 199)},
        {"other file", wrong_magic},
        {"table past the end", past_end},
        {"table sector overflowing 32 bits", huge_sector},
        {"last entry cut short", cut_entry},
        {"count beyond the file", many_titles},
        {"table count cut", good.substr(0, 2049)},
        {"empty", ""},
    };
    for (const auto& c : cases) EXPECT_FALSE(dvd::title_entries(c.bytes)) << c.name;
    EXPECT_TRUE(dvd::title_entries(good.substr(0, 2048 + 8 + 12 + 8))) << "the entry's first eight bytes suffice";
}

TEST(DvdIfo, ProgramChainTimesArePackedDecimalWithoutDigitChecks) {
    const auto lengths = dvd::title_set_lengths(vts_ifo({
        {0x81, bcd(1), bcd(0), bcd(0)},
        {0x01, bcd(0), bcd(30), bcd(0)}, // a second chain of title 1, entry flag clear
        {0x82, 0x01, 0x5A, 0x00},        // minutes "5A" count as 5 x 10 + 10
        {0x83, 0x00, 0x00, 0x00},
    }));
    ASSERT_TRUE(lengths);
    // Chains of the same title add up whatever their entry flag says: 3600 + 1800 = 5400 seconds.
    EXPECT_EQ(lengths->at(1), 5400u);
    // One hour and the minutes byte 0x5A, read as 50 + 10 = 60 minutes, give 3600 + 3600.
    EXPECT_EQ(lengths->at(2), 7200u);
    // A chain without playing time still leaves an entry for its title, since `at` would throw on
    // a missing one.
    EXPECT_EQ(lengths->at(3), 0u);
    // A table without chains is valid: the result is present and empty, unlike the failures below.
    EXPECT_EQ(dvd::title_set_lengths(vts_ifo({}))->size(), 0u);

    struct Case {
        std::string name;
        std::string bytes;
    };
    const std::string good = vts_ifo({chain(1, 0, 1, 0)});
    std::string pointer_out = good;
    // After the 8-byte table header comes the first search pointer, whose second half is the
    // chain's offset from the table. In 32 bits, 2048 + 0xFFFFFFF0 would wrap to 2032, a position
    // inside the file, so the sum must not be formed that way.
    put_u32(pointer_out, 2048 + 8 + 4, 0xFFFFFFF0);
    std::string chains_out = good;
    // 300 search pointers of 8 bytes each would need 2400 bytes after the header.
    put_u16(chains_out, 2048, 300);
    // With 207 bytes the pointer at 204 lacks its last byte. The last case ends 6 bytes into the
    // chain, after the hours and minutes of its time but before the seconds.
    const Case cases[] = {
        {"207 bytes", good.substr(0, 207)},
        {"chain table past the end", good.substr(0, 2049)},
        {"chain past the end", pointer_out},
        {"search pointers past the end", chains_out},
        {"chain time cut", good.substr(0, 2048 + 16 + 6)},
    };
    for (const auto& c : cases) EXPECT_FALSE(dvd::title_set_lengths(c.bytes)) << c.name;
}

TEST(DvdIfo, ChoosesTheLongestTitleAndListsFiveCandidates) {
    TempDir dir;
    std::vector<IfoTitle> titles;
    std::vector<IfoChain> chains;
    // Title i has i chapters and lasts i minutes, except that 4 and 9 both last 59. The expected
    // order is therefore 4, 9, 12, 11, 10, and a chapter count of 4 identifies the first
    // candidate.
    for (int i = 1; i <= 12; ++i) {
        titles.push_back({static_cast<std::uint16_t>(i), 1, static_cast<std::uint8_t>(i)});
        chains.push_back(chain(static_cast<std::uint8_t>(i), 0, i == 4 || i == 9 ? 59 : i, 0));
    }
    titles.push_back({1, 2, 1}); // a title set without its file: length 0
    const auto folder = disc(dir, titles, {{1, vts_ifo(chains)}});
    const auto choice = dvd::read_dvd(folder, std::nullopt);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->title.playlist, "4") << "equal lengths keep table order";
    EXPECT_EQ(choice->seconds, 59u * 60);
    EXPECT_EQ(choice->title.playlists, 13u) << "every entry counts, length 0 included";
    EXPECT_TRUE(choice->title.dvd);
    EXPECT_EQ(candidate_numbers(choice->title), (std::vector<std::string>{"4", "9", "12", "11", "10"}));
    EXPECT_EQ(choice->title.candidates[0].chapters, 4u);
    EXPECT_FALSE(choice->title.candidates[0].size_bytes);
    EXPECT_FALSE(choice->title.candidates[0].tracks);
    EXPECT_EQ(choice->title_set_file, folder / "VTS_01_0.IFO");
}

TEST(DvdIfo, RequestedTitleText) {
    TempDir dir;
    // In table order the titles last 600, 300, 6000 and 0 seconds; the fourth points at set 3,
    // which has no file. Requests use these disc-wide positions, so "3" means title 1 of set 2.
    const auto folder = disc(dir, {{2, 1, 1}, {1, 1, 2}, {7, 2, 1}, {1, 3, 1}},
                             {{1, vts_ifo({chain(1, 0, 10, 0), chain(2, 0, 5, 0)})}, {2, vts_ifo({chain(1, 1, 40, 0)})}});
    struct Case {
        std::optional<std::string> requested;
        std::string chosen;
        std::uint32_t seconds;
    };
    // Surrounding spaces and a leading plus are accepted. Text that is not wholly a number, or a
    // number outside 1 to 4, falls back to the longest title instead of failing.
    const Case cases[] = {
        {std::nullopt, "3", 6000}, {" 3 ", "3", 6000}, {"+2", "2", 300},  {"1", "1", 600},
        {"0", "3", 6000},          {"-1", "3", 6000},  {"three", "3", 6000}, {"5", "3", 6000},
        {"", "3", 6000},           {"+", "3", 6000},   {"2x", "3", 6000},
        {"99999999999999999999999", "3", 6000},
        {"4", "4", 0}, // its title set file is missing: chosen all the same, with length 0
    };
    for (const auto& c : cases) {
        const auto choice = dvd::read_dvd(folder, c.requested ? std::optional<std::string_view>(*c.requested) : std::nullopt);
        ASSERT_TRUE(choice) << c.requested.value_or("(none)");
        EXPECT_EQ(choice->title.playlist, c.chosen) << c.requested.value_or("(none)");
        EXPECT_EQ(choice->seconds, c.seconds) << c.requested.value_or("(none)");
        // The candidates do not depend on the request: title 4 is absent even when it is the one
        // chosen, because its length is 0.
        EXPECT_EQ(candidate_numbers(choice->title), (std::vector<std::string>{"3", "1", "2"}));
    }
    EXPECT_EQ(dvd::read_dvd(folder, "4")->title_set_file, folder / "VTS_03_0.IFO");
}

TEST(DvdIfo, NoTitleWithALengthGivesNone) {
    TempDir dir;
    // The second title has no chain at all and the first has one of zero length; both count as 0
    // seconds.
    const auto zero = disc(dir, {{1, 1, 1}, {1, 1, 2}}, {{1, vts_ifo({chain(1, 0, 0, 0)})}});
    EXPECT_FALSE(dvd::read_dvd(zero, std::nullopt));
    EXPECT_FALSE(dvd::read_dvd(zero, "1")) << "a request does not rescue a disc without lengths";

    TempDir broken;
    std::string bad_vts = vts_ifo({chain(1, 1, 0, 0)});
    // Byte 2060 lies in the middle of the first search pointer, so the whole set yields no lengths
    // although its header is intact.
    bad_vts.resize(2060);
    const auto folder = disc(broken, {{1, 1, 1}, {1, 2, 1}}, {{1, bad_vts}, {2, vts_ifo({chain(1, 0, 1, 0)})}});
    const auto choice = dvd::read_dvd(folder, std::nullopt);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->title.playlist, "2") << "a malformed title set only makes its own titles 0 long";
    EXPECT_EQ(candidate_numbers(choice->title), (std::vector<std::string>{"2"}));

    TempDir empty;
    EXPECT_FALSE(dvd::read_dvd(disc(empty, {}, {}), std::nullopt));
    EXPECT_FALSE(dvd::read_dvd(empty / "nowhere", std::nullopt));
}

TEST(DvdIfo, TitleSetFilesAreReadOncePerSet) {
    TempDir dir;
    // Three titles of title set 1: the lengths map is keyed by set and title in set.
    const auto folder = disc(dir, {{1, 1, 1}, {1, 1, 2}, {1, 1, 3}}, {{1, vts_ifo({chain(1, 0, 1, 0), chain(2, 0, 2, 0), chain(3, 0, 3, 0)})}});
    const auto entries = dvd::title_entries(read_file(folder / "VIDEO_TS.IFO")).value();
    const auto lengths = dvd::title_lengths(folder, entries);
    // The outer map has one entry per title set, not one per title.
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_EQ(dvd::title_length(lengths, entries[2]), 180u);
    // A set that was not read gives 0 rather than an error.
    EXPECT_EQ(dvd::title_length(lengths, {1, 9, 1}), 0u);
    EXPECT_EQ(dvd::title_set_file_name(1), "VTS_01_0.IFO");
    EXPECT_EQ(dvd::title_set_file_name(99), "VTS_99_0.IFO");
    // Two digits are the minimum width, so a three-digit number is neither cut nor refused.
    EXPECT_EQ(dvd::title_set_file_name(255), "VTS_255_0.IFO");
}

TEST(DvdIfo, Region) {
    struct Case {
        std::uint8_t mask;
        std::optional<std::string> region;
    };
    // A cleared bit opens its region, with the lowest bit standing for region 1. 0xE5 is 1110
    // 0101: bits 1, 3 and 4 are clear, giving "245". Only the lower six bits count, so 0xC0 is
    // open everywhere and reads "0", while 0x3F opens none and gives no region.
    for (const auto& c : {Case{0xFD, "2"}, Case{0xC0, "0"}, Case{0x00, "0"}, Case{0xFF, std::nullopt},
                          Case{0x3F, std::nullopt}, Case{0xE5, "245"}, Case{0xFE, "1"}})
        EXPECT_EQ(dvd::region(vmg_ifo({}, c.mask)), c.region) << int(c.mask);
    const std::string vmg = vmg_ifo({}, 0xFD);
    // The mask is byte 35, so 36 bytes are the shortest file that still has it.
    EXPECT_FALSE(dvd::region(vmg.substr(0, 35)));
    EXPECT_EQ(dvd::region(vmg.substr(0, 36)), "2");
    // A title set file carries another identifier and is refused.
    EXPECT_FALSE(dvd::region(vts_ifo({})));
}

TEST(DvdIfo, VideoTsFolderIsFoundBeforeTheRoot) {
    TempDir dir;
    EXPECT_FALSE(dvd::video_ts_dir(dir.path()));
    write_file(dir / "VIDEO_TS.IFO", vmg_ifo({}));
    EXPECT_EQ(dvd::video_ts_dir(dir.path()), dir.path());
    fs::create_directories(dir / "VIDEO_TS" / "VIDEO_TS.IFO"); // a folder of that name does not count
    EXPECT_EQ(dvd::video_ts_dir(dir.path()), dir.path());
    // The folder has to go before a regular file can take its name. From then on both places hold
    // a valid file, and the subfolder wins over the root.
    fs::remove(dir / "VIDEO_TS" / "VIDEO_TS.IFO");
    write_file(dir / "VIDEO_TS" / "VIDEO_TS.IFO", vmg_ifo({}));
    EXPECT_EQ(dvd::video_ts_dir(dir.path()), dir / "VIDEO_TS");
}
