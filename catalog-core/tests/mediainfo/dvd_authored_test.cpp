// DVD-Video folders authored here with ffmpeg and dvdauthor: the reader agrees with libdvdread
// (through lsdvd) on the title count, each title's length, chapters and title set.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "catalog_core/mediainfo/disc_detect.hpp"
#include "catalog_core/mediainfo/dvd_ifo.hpp"
#include "media_support.hpp"

using namespace catalog_core;
using namespace media_test;
namespace fs = std::filesystem;

namespace {

// Two DVD folders, PAL and NTSC, are authored once for the whole suite from generated clips, and
// the reader's view of each is compared with what lsdvd prints for the same folder. SetUpTestSuite
// leaves behind either a filled temporary folder or the name of a missing tool, and SetUp turns
// the latter into a skip. The comparison parses lsdvd's XML into a list of titles and matches it
// by position with the entries of VIDEO_TS.IFO. A last test uses the PAL folder for disc
// detection, size, region and disc type.
struct LsdvdTitle {
    int number = 0;
    double length = 0;
    int title_set = 0;
    int chapters = 0;
};

// Track-level members of `lsdvd -x -Ox` stand at eight spaces; chapters are counted by their element.
std::vector<LsdvdTitle> lsdvd_titles(const std::string& xml) {
    std::vector<LsdvdTitle> titles;
    // The pattern covers a whole line with exactly eight leading spaces, so a deeper `length` or
    // `ix` belonging to a nested element cannot overwrite the title's own value. The backreference
    // makes the closing tag repeat the opening one.
    static const std::regex member(R"(^        <(ix|length|vts)>([0-9.]+)</\1>$)");
    std::size_t start = 0;
    while (start < xml.size()) {
        auto end = xml.find('\n', start);
        if (end == std::string::npos) end = xml.size();
        const std::string line = xml.substr(start, end - start);
        // Advancing here, before any `continue`, keeps the loop moving. For a last line without a
        // newline, `end` is the text's size and `start` lands one past it, which ends the loop.
        start = end + 1;
        std::smatch m;
        // Each track line opens a new title, and everything before the first one is dropped by the
        // next branch, so `back()` is not called on an empty vector.
        if (line == "    <track>") titles.emplace_back();
        else if (titles.empty()) continue;
        else if (line == "        <chapter>") ++titles.back().chapters;
        else if (std::regex_match(line, m, member)) {
            // Numbers may carry a leading zero: `stoi` reads "01" as 1. The last branch needs no
            // test because `vts` is the only name left in the pattern.
            if (m[1] == "ix") titles.back().number = std::stoi(m[2]);
            else if (m[1] == "length") titles.back().length = std::stod(m[2]);
            else titles.back().title_set = std::stoi(m[2]);
        }
    }
    return titles;
}

class AuthoredDvd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The first tool that is missing ends the setup before the folder exists, so `dir_` stays
        // null and the teardown's `delete` does nothing.
        for (const char* tool : {"ffmpeg", "dvdauthor", "lsdvd"})
            if (!has_tool(tool)) {
                missing_ = tool;
                return;
            }
        dir_ = new TempDir();
        const auto& d = *dir_;
        // Commands run inside the temporary folder, so the bare clip names here are the same files
        // that the XML below names in its `vob` elements.
        auto ff = [&](std::vector<std::string> args) {
            args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"});
            const auto r = run(args, d.path());
            ASSERT_EQ(r.exit_code, 0) << r.output;
        };
        auto clip = [&](std::string name, std::string target, std::string size, std::string rate, int seconds) {
            ff({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate, "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds), "-target", target, "-aspect", "16:9",
                "-b:v", "800k", name});
        };
        // The digit in each name is the clip's length in seconds. The PAL titles built from them
        // last about 3, 5 + 3 = 8, 5 and 3 seconds, which leaves title 2 as the only longest one.
        clip("p3.mpg", "pal-dvd", "720x576", "25", 3);
        clip("p5.mpg", "pal-dvd", "720x576", "25", 5);
        clip("n2.mpg", "ntsc-dvd", "720x480", "30000/1001", 2);
        clip("n4.mpg", "ntsc-dvd", "720x480", "30000/1001", 4);

        // Three title sets, four titles, chapters inside and across files.
        write_file(d / "pal.xml", R"(<dvdauthor dest="PAL"><vmgm/>
  <titleset><titles>
    <pgc><vob file="p3.mpg" chapters="0,1,2"/></pgc>
    <pgc><vob file="p5.mpg" chapters="0,2,4"/><vob file="p3.mpg"/></pgc>
  </titles></titleset>
  <titleset><titles><pgc><vob file="p5.mpg"/></pgc></titles></titleset>
  <titleset><titles><pgc><vob file="p3.mpg" chapters="0,0.5,1,1.5,2,2.5"/></pgc></titles></titleset>
</dvdauthor>)");
        // Title 3 of this disc is the second title of set 2, so disc-wide numbers and numbers
        // within a set differ. It joins both clips to about 6 seconds, with two chapter marks in
        // each file, and is the longest.
        write_file(d / "ntsc.xml", R"(<dvdauthor dest="NTSC"><vmgm/>
  <titleset><titles><pgc><vob file="n2.mpg"/></pgc></titles></titleset>
  <titleset><titles>
    <pgc><vob file="n4.mpg" chapters="0,1,3"/></pgc>
    <pgc><vob file="n2.mpg" chapters="0,1"/><vob file="n4.mpg" chapters="0,2"/></pgc>
  </titles></titleset>
</dvdauthor>)");
        // The XML files state no video format, so each dvdauthor run is given one through
        // VIDEO_FORMAT.
        for (const auto& [xml, format] : {std::pair{"pal.xml", "PAL"}, std::pair{"ntsc.xml", "NTSC"}}) {
            const auto r = run({"dvdauthor", "-x", xml}, d.path(), {std::string("VIDEO_FORMAT=") + format});
            ASSERT_EQ(r.exit_code, 0) << r.output;
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // The skip has to come first: without the tools `dir_` is null, and the assertion would report
    // a failure instead.
    void SetUp() override {
        if (missing_) GTEST_SKIP() << missing_ << " is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(dir_);
    }

    static void agrees_with_lsdvd(const fs::path& root, std::size_t expected_titles) {
        const auto r = run({"lsdvd", "-x", "-Ox", root.string()}, root.parent_path());
        ASSERT_EQ(r.exit_code, 0) << r.output;
        const auto reference = lsdvd_titles(r.output);
        // The count written in the test guards against a vacuous pass: if the XML parser found
        // nothing, the loop below would compare nothing.
        ASSERT_EQ(reference.size(), expected_titles) << r.output;

        const auto folder = dvd::video_ts_dir(root).value();
        const auto vmg = read_file(folder / "VIDEO_TS.IFO");
        const auto entries = dvd::title_entries(vmg).value();
        const auto lengths = dvd::title_lengths(folder, entries);
        ASSERT_EQ(entries.size(), reference.size());
        // Entry i of the title table is title i + 1. Checking lsdvd's own number first shows that
        // both lists run in the same order, which the other comparisons rely on.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE("title " + std::to_string(i + 1));
            EXPECT_EQ(reference[i].number, static_cast<int>(i + 1));
            EXPECT_EQ(entries[i].title_set, reference[i].title_set);
            EXPECT_EQ(entries[i].chapters, reference[i].chapters);
            // The reader counts whole seconds: the frames of the playback time are not read.
            EXPECT_EQ(dvd::title_length(lengths, entries[i]), static_cast<std::uint32_t>(std::floor(reference[i].length)));
            // A title whose length cannot be found also reads as 0, so equality alone would accept
            // two zeros.
            EXPECT_GT(dvd::title_length(lengths, entries[i]), 0u);
        }
        const auto choice = dvd::read_dvd(folder, std::nullopt).value();
        EXPECT_EQ(choice.title.playlists, expected_titles);
        std::size_t longest = 0;
        // The strict comparison of whole seconds keeps the earlier title when two are equally
        // long, as the reader does. For about 3, 8, 5 and 3 seconds it stops at index 1, so the
        // expected playlist is "2".
        for (std::size_t i = 1; i < reference.size(); ++i)
            if (std::floor(reference[i].length) > std::floor(reference[longest].length)) longest = i;
        EXPECT_EQ(choice.title.playlist, std::to_string(longest + 1));
        EXPECT_EQ(choice.title_set_file.filename(), dvd::title_set_file_name(entries[longest].title_set));
    }

    static inline TempDir* dir_ = nullptr;
    static inline const char* missing_ = nullptr;
};

} // namespace

TEST_F(AuthoredDvd, PalDiscAgreesWithLibdvdread) { agrees_with_lsdvd(*dir_ / "PAL", 4); }

TEST_F(AuthoredDvd, NtscDiscAgreesWithLibdvdread) { agrees_with_lsdvd(*dir_ / "NTSC", 3); }

TEST_F(AuthoredDvd, DiscDetectionAndDescription) {
    const auto root = *dir_ / "PAL";
    EXPECT_EQ(mediainfo::disc_kind(root), mediainfo::DiscKind::Dvd);
    EXPECT_EQ(mediainfo::disc_kind(root / "VIDEO_TS"), mediainfo::DiscKind::Dvd);
    // The parent holds both disc folders but no VIDEO_TS of its own, so detection must not search
    // further down.
    EXPECT_EQ(mediainfo::disc_kind(dir_->path()), mediainfo::DiscKind::None);

    std::uint64_t sum = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) sum += e.file_size();
    EXPECT_EQ(mediainfo::content_bytes(root), sum);

    const auto region = dvd::region(read_file(root / "VIDEO_TS" / "VIDEO_TS.IFO"));
    EXPECT_EQ(region, "0") << "dvdauthor leaves every region open";

    mediainfo::DiscSummary summary;
    summary.kind = mediainfo::DiscKind::Dvd;
    summary.content_bytes = sum;
    summary.region = region;
    // The file analysis is empty, so medium, type and region can only come from the summary. A few
    // seconds of video are far below the capacity of a single-layer disc, hence DVD-5.
    const auto info = mediainfo::disc_type_name(FileAnalysis{}, summary, false);
    EXPECT_EQ(info.medium, "DVD");
    EXPECT_EQ(info.disc_type, "DVD-5");
    EXPECT_EQ(info.region, "0");
}
