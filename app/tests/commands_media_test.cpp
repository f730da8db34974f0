// Media analysis: the tool lookup and its status, the argument vectors handed to the tool (through
// a recording wrapper), the DVD copy, the volume names, and disc images mounted by our own program
// (real FUSE, real mediainfo, media made here with ffmpeg, dvdauthor and genisoimage).
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "../../catalog-core/tests/mediainfo/bdmv_builder.hpp"
#include "catalog_core/mediainfo/media_tools.hpp"
#include "commands_test_support.hpp"
#include "disc_image.hpp"
#include "reelhaven/commands/media.hpp"

namespace {

namespace fs = std::filesystem;
namespace mt = catalog_core::media_tools;
namespace media = reelhaven::commands::media;
using media_test::has_tool;
using media_test::TempDir;
using media_test::write_file;

// The mode is set after the write because the file must exist first and a plain write gives no
// execute bits. Passing 0644 makes a script that the lookup has to pass over.
void write_script(const fs::path& path, const std::string& body, mode_t mode = 0755) {
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), mode);
}

// A missing file gives an empty string, so calls() before any recorded run is empty and not an
// error.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lines of our mounts below the base folder in this process's mount table.
int mounts_below(const fs::path& base) {
    const auto table = mt::SystemMounts().mountinfo();
    int count = 0;
    std::istringstream lines(table);
    // The space before the path ties the match to the start of a field, and the slash after it
    // leaves out a mount on the base folder itself. With base /tmp/x/base, a mount on
    // /tmp/x/base/1 counts and one on /tmp/x/base2 does not.
    for (std::string line; std::getline(lines, line);)
        if (line.find(" " + base.string() + "/") != std::string::npos) ++count;
    return count;
}

// True for a missing folder as well: is_empty reports an error as false through ec, and then
// exists() decides. The mounter may thus keep or remove its base folder.
bool empty_folder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_empty(folder, ec) || !fs::exists(folder);
}

// ---- the tool

TEST(MediaTools, FindsTheToolInItsOrder) {
    TempDir dir;
    write_script(dir / "custom" / "mi", "exit 0\n");
    write_script(dir / "bin" / "mediainfo", "exit 0\n");
    write_script(dir / "sys" / "mediainfo", "exit 0\n");
    write_script(dir / "plain" / "mediainfo", "exit 0\n", 0644); // not executable
    write_file(dir / "empty" / "mediainfo", "");
    ::chmod((dir / "empty" / "mediainfo").c_str(), 0755);
    // A folder normally carries execute bits, so a test of the permissions alone would take this
    // one for the tool.
    fs::create_directories(dir / "folder" / "mediainfo");

    struct Case {
        std::optional<fs::path> custom;
        fs::path program_dir;
        std::string path_variable;
        std::optional<mt::FoundTool> expected;
    };
    const auto sys = dir / "sys" / "mediainfo";
    // The custom path comes first, then the copy in the program's folder, then the folders of the
    // path variable. A custom path that cannot be used falls through to the next source, and with
    // nothing behind it, as in the last case, the result is empty.
    const Case cases[] = {
        {dir / "custom" / "mi", dir / "bin", "", mt::FoundTool{dir / "custom" / "mi", mt::MediainfoSource::Custom}},
        {dir / "missing", dir / "bin", "", mt::FoundTool{dir / "bin" / "mediainfo", mt::MediainfoSource::Bundled}},
        {dir / "folder" / "mediainfo", dir / "none", (dir / "sys").string(), mt::FoundTool{sys, mt::MediainfoSource::System}},
        // Empty, relative, non-executable, empty-file and folder entries are passed over.
        {std::nullopt, dir / "none",
         ":sys:" + (dir / "plain").string() + ":" + (dir / "empty").string() + ":" + (dir / "folder").string() + ":" +
             (dir / "sys").string(),
         mt::FoundTool{sys, mt::MediainfoSource::System}},
        {dir / "plain" / "mediainfo", dir / "none", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mt::find_mediainfo(c.custom, {c.program_dir, c.path_variable}), c.expected)
            << (c.custom ? c.custom->string() : "none") << " | " << c.path_variable;
    }
}

TEST(MediaTools, ReadsTheVersionOutput) {
    struct Case {
        std::string output;
        std::optional<std::string> version;
    };
    // The last " - v" counts, so "a - v1 - v24.12" gives 24.12, and the line ending is trimmed.
    // Text without the marker is taken whole if it is short enough. The last two cases fix the
    // limit: 19 characters are a version, 20 are not.
    const Case cases[] = {
        {"MediaInfo Command line,\nMediaInfoLib - v23.04\n", "23.04"},
        {"a - v1 - v24.12\r\n", "24.12"},
        {"  25.1  \n", "25.1"},
        {"", std::nullopt},
        {"MediaInfoLib - v   \n", std::nullopt},
        {"MediaInfoLib - v12345678901234567890\n", std::nullopt},
        {"MediaInfoLib - v1234567890123456789\n", "1234567890123456789"},
    };
    for (const auto& c : cases) {
        auto got = mt::version_from_output(c.output);
        if (c.version) {
            ASSERT_TRUE(got) << c.output;
            EXPECT_EQ(*got, *c.version);
        } else {
            ASSERT_FALSE(got) << c.output;
            // The message repeats the output unchanged, line ending included.
            EXPECT_EQ(got.error().message(), "MediaInfo failed: unexpected version output: " + c.output);
        }
    }
}

TEST(MediaTools, RunCapturedDrainsBothOutputsAndReportsFailures) {
    TempDir dir;
    // Far more than a pipe holds, on both outputs at once.
    write_script(dir / "loud", "head -c 3000000 /dev/zero | tr '\\0' e >&2\nhead -c 2000000 /dev/zero | tr '\\0' o\n");
    write_script(dir / "fails", "echo out\necho '  it broke  ' >&2\nexit 3\n");
    write_script(dir / "silent", "exit 4\n");
    write_script(dir / "reads", "cat\necho done\n");

    // The script fills standard error before it writes to standard output. A reader that emptied
    // standard output first would wait forever, as the script would be stuck on the full error
    // pipe.
    auto loud = mt::run_captured({dir / "loud", {}});
    ASSERT_TRUE(loud) << loud.error().message();
    // Text on standard error is no failure when the exit code is 0, and it is not mixed into the
    // result.
    EXPECT_EQ(loud->size(), 2000000u);

    struct Case {
        fs::path program;
        std::string message;
    };
    // The message is the trimmed standard error if there is any, else the exit code; what the tool
    // wrote to standard output ("out") does not appear. A program that cannot be started gives the
    // system's error text.
    const Case failures[] = {
        {dir / "fails", "MediaInfo failed: it broke"},
        {dir / "silent", "MediaInfo failed: exit code 4"},
        {dir / "absent", "MediaInfo failed: No such file or directory"},
    };
    for (const auto& c : failures) {
        auto got = mt::run_captured({c.program, {}});
        ASSERT_FALSE(got) << c.program;
        EXPECT_EQ(got.error().code(), "mediainfo.failed");
        EXPECT_EQ(got.error().message(), c.message);
    }
    // Standard input is /dev/null: a tool that reads it ends at once.
    auto reads = mt::run_captured({dir / "reads", {}});
    ASSERT_TRUE(reads);
    // cat finds the end of its input at once and adds nothing, so the text of echo is all that
    // remains.
    EXPECT_EQ(*reads, "done\n");
}

// Each script prints a different version, so the version in the answer proves which copy was
// really run, independently of the path and source fields.
TEST(MediaTools, StatusForEachSource) {
    TempDir dir;
    write_script(dir / "custom" / "mi", "echo 'MediaInfoLib - v9.1'\n");
    write_script(dir / "bin" / "mediainfo", "echo 'MediaInfoLib - v8.2'\n");
    write_script(dir / "sys" / "mediainfo", "echo 'MediaInfoLib - v7.3'\n");
    write_script(dir / "odd" / "mi", "echo 'this is not a version at all'\n");
    write_script(dir / "plain" / "mi", "echo 'MediaInfoLib - v1'\n", 0644);

    struct Case {
        std::optional<std::string> custom;
        fs::path program_dir;
        std::string path_variable;
        std::string expected;
    };
    const auto p = [&](const char* rel) { return (dir / rel).string(); };
    // customInvalid tells that a custom path is set but cannot be used. It is independent of
    // available: with a copy beside the program both are true, and with no custom path it is false
    // even when nothing is found.
    const Case cases[] = {
        {p("custom/mi"), dir / "bin", p("sys"),
         R"({"available":true,"version":"9.1","path":")" + p("custom/mi") + R"(","source":"custom","customInvalid":false})"},
        {std::nullopt, dir / "bin", p("sys"),
         R"({"available":true,"version":"8.2","path":")" + p("bin/mediainfo") + R"(","source":"bundled","customInvalid":false})"},
        {std::nullopt, dir / "none", p("sys"),
         R"({"available":true,"version":"7.3","path":")" + p("sys/mediainfo") + R"(","source":"system","customInvalid":false})"},
        // A custom path naming no file, with a copy beside the program.
        {p("custom/gone"), dir / "bin", "",
         R"({"available":true,"version":"8.2","path":")" + p("bin/mediainfo") + R"(","source":"bundled","customInvalid":true})"},
        {p("plain/mi"), dir / "none", "",
         R"({"available":false,"version":null,"path":null,"source":null,"customInvalid":true})"},
        {std::nullopt, dir / "none", "", R"({"available":false,"version":null,"path":null,"source":null,"customInvalid":false})"},
        // Found, but its version does not read: still available, as the analysis uses it.
        {p("odd/mi"), dir / "none", "",
         R"({"available":true,"version":null,"path":")" + p("odd/mi") + R"(","source":"custom","customInvalid":false})"},
    };
    for (const auto& c : cases) {
        catalog_core::AppSettings settings;
        settings.mediainfo_path = c.custom;
        const auto status = media::mediainfo_status_blocking(settings, {c.program_dir, c.path_variable});
        EXPECT_EQ(catalog_core::json::to_compact(status), c.expected);
    }
}

// ---- volumes and roots

TEST(MediaTools, VolumeNamesAndDiscRoots) {
    TempDir dir;
    fs::create_directories(dir / "disc" / "VIDEO_TS");
    fs::create_directories(dir / "rips" / "Film" / "video_ts");
    const mt::NoVolumes none;
    // A fixed list in place of the system's volumes, so the names do not depend on what is mounted
    // on the machine. Each entry holds the mount point, the label, the file system and the device.
    struct Fixed final : mt::Volumes {
        std::vector<mt::VolumeEntry> entries;
        std::vector<mt::VolumeEntry> list() const override { return entries; }
    } volumes;
    // "/" is a prefix of every path here, so the deepest mount point has to win for the other
    // entries to be found at all.
    volumes.entries = {
        {"/", std::string("System"), "ext4", "/dev/sda1"},
        {dir / "disc", std::string("MY_FILM"), "udf", "/dev/sr0"},
        {"/mnt/share", std::nullopt, "cifs", "//server/films/sub"},
        {"/mnt/nfs", std::nullopt, "nfs4", "nas:/export/films"},
        {"/mnt/usb", std::nullopt, "vfat", "/dev/sdb1"},
    };
    // The program does not exist, so nothing can be mounted; the mounter is here because
    // Environment needs one.
    mt::ImageMounter mounter("/nonexistent", dir / "base", std::make_shared<mt::SystemMounts>());
    const mt::Environment env{volumes, mounter};

    struct Case {
        fs::path path;
        std::optional<std::string> volume;
    };
    // A label is used as it is. A network volume without one is named by its share:
    // "//server/films/sub" is cut to "//server/films", and "nas:/export/films" is rewritten as
    // "//nas/export/films". The unlabelled /mnt/usb gives no name and does not fall back to the
    // "System" of "/".
    const Case names[] = {
        {dir / "disc" / "VIDEO_TS", "MY_FILM"},
        {"/mnt/share/a/film.mkv", "//server/films"},
        {"/mnt/nfs/film.mkv", "//nas/export/films"},
        {"/mnt/usb/film.mkv", std::nullopt},
        {"/home/film.mkv", "System"},
    };
    for (const auto& c : names) EXPECT_EQ(mt::volume_name(c.path, env), c.volume) << c.path;
    EXPECT_EQ(mt::volume_name("/x", {none, mounter}), std::nullopt);

    // disc is a mount point in the list, so its VIDEO_TS gives the disc itself, with or without a
    // slash at the end. rips/Film is an ordinary folder, and there video_ts comes back unchanged.
    EXPECT_EQ(mt::disc_root(dir / "disc" / "VIDEO_TS", env), dir / "disc");
    EXPECT_EQ(mt::disc_root(dir / "disc" / "VIDEO_TS/", env), dir / "disc");
    EXPECT_EQ(mt::disc_root(dir / "rips" / "Film" / "video_ts", env), dir / "rips" / "Film" / "video_ts");

    // A share needs both a server and a name after it, and a local device is none.
    EXPECT_EQ(mt::network_share("//server"), std::nullopt);
    EXPECT_EQ(mt::network_share("//server/"), std::nullopt);
    EXPECT_EQ(mt::network_share("/dev/sda1"), std::nullopt);
    // The case of the extension does not matter, and the last extension decides.
    EXPECT_TRUE(mt::is_image_path("/a/MOVIE.ISO"));
    EXPECT_FALSE(mt::is_image_path("/a/movie.iso.mkv"));
}

TEST(MediaTools, ImageNamesFromTheImageAreSingleComponents) {
    // These names would leave the folder, mean the folder itself or make a path of several parts
    // once they are joined to a mount point.
    for (std::string_view bad : {"", ".", "..", "a/b", "/"}) EXPECT_FALSE(reelhaven::discfs::is_valid_name(bad)) << bad;
    // The length is given because the view would otherwise end at the zero byte and hold "a",
    // which is a valid name.
    EXPECT_FALSE(reelhaven::discfs::is_valid_name(std::string_view("a\0b", 3)));
    // Three dots have no special meaning in a path, so this is an ordinary name.
    EXPECT_TRUE(reelhaven::discfs::is_valid_name("..."));
    struct Case {
        std::string_view stored, shown;
    };
    // The version after the semicolon goes first, then a dot left at the end: "README.;1" becomes
    // "README." and then "README". Names without a version keep their form and their case.
    const Case cases[] = {{"VIDEO_TS.IFO;1", "VIDEO_TS.IFO"}, {"README.;1", "README"}, {"VIDEO_TS", "VIDEO_TS"},
                          {"Mixed.Case", "Mixed.Case"}, {"A.B;12", "A.B"}};
    for (const auto& c : cases) EXPECT_EQ(reelhaven::discfs::plain_iso_name(c.stored), c.shown);
}

// ---- the commands

class MediaCommands : public commands_test::Commands {};

TEST_F(MediaCommands, RefusesEmptyAndRelativePaths) {
    for (const char* command : {"analyze_media", "hashes_from_file"}) {
        // hashes_from_file also takes a file name; with it present, the path is the one argument
        // that can be refused.
        const std::string extra = std::string(command) == "hashes_from_file" ? R"(,"fileName":"a.mkv")" : "";
        EXPECT_EQ(call(command, R"({"path":"")" + extra + "}"),
                  R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"path\", code: Required, severity: Error }]","issues":[{"path":"path","code":"required","severity":"error"}]})");
        // A relative path is refused with another code than an empty one: invalid_format in place
        // of required. The text between the compared start and end is left open.
        const auto relative = call(command, R"({"path":"film.mkv")" + extra + "}");
        EXPECT_TRUE(relative.starts_with(R"(rejected {"code":"validation")") &&
                    relative.ends_with(R"("issues":[{"path":"path","code":"invalid_format","severity":"error"}]})"))
            << relative;
    }
}

TEST_F(MediaCommands, SetPathTrimsAndBlankClears) {
    TempDir dir;
    write_script(dir / "mi", "echo 'MediaInfoLib - v3.3'\n");
    auto status = ok("set_mediainfo_path", R"({"path":"  )" + (dir / "mi").string() + R"(  "})");
    EXPECT_EQ(status["source"], "custom");
    EXPECT_EQ(status["version"], "3.3");
    EXPECT_EQ(state_->settings().mediainfo_path, (dir / "mi").string());
    // In the raw string \t is a JSON escape, so the command receives a real tab between two
    // spaces. Trimming leaves nothing, and the setting is cleared, not stored as an empty path.
    ok("set_mediainfo_path", R"({"path":" \t "})");
    EXPECT_EQ(state_->settings().mediainfo_path, std::nullopt);
}

TEST_F(MediaCommands, AToolWhoseVersionDoesNotReadIsUsed) {
    if (!has_tool("mediainfo")) GTEST_SKIP() << "mediainfo is missing";
    TempDir dir;
    // The wrapper spoils the answer to --Version alone and hands every other call to the real
    // tool, so the analysis below gets true output from a tool whose version is unknown.
    write_script(dir / "mi", "[ \"$1\" = --Version ] && { echo 'no version here, sorry'; exit 0; }\nexec /usr/bin/mediainfo \"$@\"\n");
    write_file(dir / "notes.txt", "some text\n");
    const auto status = ok("set_mediainfo_path", R"({"path":")" + (dir / "mi").string() + R"("})");
    EXPECT_EQ(status["available"], true);
    EXPECT_EQ(status["version"], nullptr);
    const auto analysis = ok("analyze_media", R"({"path":")" + (dir / "notes.txt").string() + R"("})");
    EXPECT_EQ(analysis["fileName"], "notes.txt");
    // "some text" and the line ending make 10 bytes.
    EXPECT_EQ(analysis["analysis"]["sizeBytes"], 10);
}

TEST_F(MediaCommands, NotADiscAndDiscFolders) {
    TempDir dir;
    fs::create_directories(dir / "plain");
    media_test::bd::Tree tree(dir / "bd");
    write_file(dir / "file.mkv", "x");
    EXPECT_EQ(call("is_disc_folder", R"({"path":")" + (dir / "plain").string() + R"("})"), "ok false");
    EXPECT_EQ(call("is_disc_folder", R"({"path":")" + (dir / "bd").string() + R"("})"), "ok true");
    EXPECT_EQ(call("is_disc_folder", R"({"path":")" + (dir / "file.mkv").string() + R"("})"), "ok false");
    // A relative path is answered with false here, while analyze_media refuses it as invalid.
    EXPECT_EQ(call("is_disc_folder", R"({"path":"bd"})"), "ok false");
    // The checks above work without the tool, so the skip comes after them and they count on any
    // machine.
    if (!has_tool("mediainfo")) GTEST_SKIP() << "mediainfo is missing";
    EXPECT_EQ(call("analyze_media", R"({"path":")" + (dir / "plain").string() + R"("})"),
              R"x(rejected {"code":"media.not_a_disc","message":"not a disc (no BDMV or VIDEO_TS folder)","issues":[]})x");
}

TEST_F(MediaCommands, HashesFromAChosenList) {
    TempDir dir;
    const std::string sha(64, 'a');
    // The list says Film.mkv and the command asks for film.mkv: names are matched without regard
    // to case.
    write_file(dir / "list.txt", "SHA256 (Film.mkv) = " + sha + "\n");
    // In a table the heading names the algorithm, here md5. The value is stored as 32 capital B
    // and must come back in lower case.
    write_file(dir / "table.csv", "name;md5\nfilm.mkv;" + std::string(32, 'B') + "\n");
    EXPECT_EQ(call("hashes_from_file", R"({"path":")" + (dir / "list.txt").string() + R"(","fileName":"film.mkv"})"),
              R"(ok [{"algorithm":"sha256","value":")" + sha + R"("}])");
    EXPECT_EQ(call("hashes_from_file", R"({"path":")" + (dir / "table.csv").string() + R"(","fileName":"film.mkv"})"),
              R"(ok [{"algorithm":"md5","value":")" + std::string(32, 'b') + R"("}])");
    // The first 21 characters reach to the end of "io"; the message behind them is not compared.
    EXPECT_EQ(call("hashes_from_file", R"({"path":")" + (dir / "gone.md5").string() + R"(","fileName":"film.mkv"})").substr(0, 21),
              R"(rejected {"code":"io")");
}

// ---- analyses through a recording wrapper and on mounted images

class MediaAnalysis : public ::testing::Test {
protected:
    // The media are made once and shared, so tests must not change them. When a tool is missing,
    // ok_ stays false and media_dir_ stays null; SetUp then skips before media() can use the
    // pointer.
    static void SetUpTestSuite() {
        if (!has_tool("mediainfo") || !has_tool("ffmpeg") || !has_tool("dvdauthor") || !has_tool("genisoimage")) return;
        media_dir_ = new TempDir();
        const auto& d = media_dir_->path();
        auto run = [&](std::vector<std::string> argv) { return media_test::run(argv, d).exit_code == 0; };
        // The clips last 2 and 4 seconds. The different lengths let a test tell which title was
        // chosen as the longest.
        ok_ = run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25",
                   "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "2", "-target", "pal-dvd", "-aspect", "16:9", "a.mpg"}) &&
              run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25",
                   "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "4", "-target", "pal-dvd", "-aspect", "16:9", "b.mpg"});
        // Each pgc becomes a title of the same title set: title 1 from a.mpg, title 2 from b.mpg.
        // That is why the tests expect the playlists "1" and "2" and one VTS_01.
        write_file(d / "dvd.xml", "<dvdauthor dest=\"" + (d / "dvd").string() +
                                      "\"><vmgm/><titleset><titles><pgc><vob file=\"" + (d / "a.mpg").string() +
                                      "\"/></pgc><pgc><vob file=\"" + (d / "b.mpg").string() +
                                      "\"/></pgc></titles></titleset></dvdauthor>\n");
        // The XML names no video standard, so dvdauthor is given PAL through its environment.
        ok_ = ok_ && media_test::run({"dvdauthor", "-x", (d / "dvd.xml").string()}, d, {"VIDEO_FORMAT=PAL"}).exit_code == 0;
        // Plain ISO 9660 names cannot keep this length, case and spaces, so finding the file under
        // this name shows that the UDF side of the image is read. It has to be written before
        // genisoimage packs the folder.
        write_file(d / "dvd" / "A Long Mixed-Case Name.txt", "hello\n");
        ok_ = ok_ && run({"genisoimage", "-quiet", "-dvd-video", "-udf", "-V", "FILM_DISC", "-o", "film.iso", "dvd"});
        // Long enough to reach past byte 32768, where the volume descriptors of a disc image
        // begin, so the refusal comes from wrong content and not from a short file.
        write_file(d / "junk.iso", std::string(70000, 'j'));
    }
    static void TearDownTestSuite() {
        delete media_dir_;
        media_dir_ = nullptr;
    }
    void SetUp() override {
        // Checked before the mounter is made, so a skipped test has none.
        if (!ok_) GTEST_SKIP() << "mediainfo, ffmpeg, dvdauthor or genisoimage is missing";
        if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no FUSE here";
        mounter_ = std::make_unique<mt::ImageMounter>(mt::ImageMounter::default_program(), dir_ / "base",
                                                     std::make_shared<mt::SystemMounts>());
        ::mkdir((dir_ / "base").c_str(), 0700);
    }
    // Dismounts can still be running when a test body ends. Waiting here keeps dir_ from being
    // removed with an image mounted inside it. TearDown runs after a skip in SetUp too, and then
    // mounter_ is null.
    void TearDown() override {
        if (mounter_) mounter_->wait_for_dismounts();
    }
    // Inside the fixture this hides the namespace alias of the same name for plain calls;
    // media::analyze_media_blocking still works, as lookup before :: ignores functions.
    static fs::path media(const char* name) { return media_dir_->path() / name; }
    mt::Environment env() { return {volumes_, *mounter_}; }

    // A wrapper that records each argument vector (one argument a line, "--" after each run).
    fs::path recorder(const std::string& then = "exec /usr/bin/mediainfo \"$@\"\n") {
        // printf writes each argument as it is, where echo could take one such as "-n" for an
        // option. The record is appended to, so runs add up in one file until a test removes it.
        // By default the script then becomes the real tool, whose output and exit code pass
        // through unchanged.
        write_script(dir_ / "record", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + (dir_ / "calls").string() +
                                          "'; done\necho -- >> '" + (dir_ / "calls").string() + "'\n" + then);
        return dir_ / "record";
    }
    std::string calls() { return slurp(dir_ / "calls"); }

    static inline TempDir* media_dir_ = nullptr;
    static inline bool ok_ = false;
    // Declared before mounter_ and so destroyed after it: the mounter is gone before its base
    // folder.
    TempDir dir_;
    mt::NoVolumes volumes_;
    std::unique_ptr<mt::ImageMounter> mounter_;
};

TEST_F(MediaAnalysis, PlainFileGetsPathAndJsonOption) {
    TempDir dir;
    // The name begins with a dash to show that it is not taken for an option; the tool receives
    // the full path, which begins with a slash.
    ASSERT_EQ(media_test::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", media("a.mpg").string(), "-t",
                               "1", "-c", "copy", (dir / "-film.mkv").string()},
                              dir.path())
                  .exit_code,
              0);
    auto got = media::analyze_media_blocking(recorder(), dir / "-film.mkv", std::nullopt, {}, env());
    ASSERT_TRUE(got) << got.error().message();
    // One run with two arguments: a second call of the tool, for instance for its version, would
    // add another block ending in "--".
    EXPECT_EQ(calls(), "--Output=JSON\n" + (dir / "-film.mkv").string() + "\n--\n");
    EXPECT_EQ(got->file_name, "-film.mkv");
    EXPECT_EQ(got->analysis.size_bytes, static_cast<std::int64_t>(fs::file_size(dir / "-film.mkv")));
    EXPECT_FALSE(got->disc);
}

TEST_F(MediaAnalysis, DvdFolderRunsOnAPrivateCopyOfTheTitleSet) {
    auto first = media::analyze_media_blocking(recorder(), media("dvd"), std::nullopt, {}, env());
    ASSERT_TRUE(first) << first.error().message();
    const auto c = calls();
    // The path is the second recorded line. "--Output=JSON" has 13 characters, so the first line
    // ending is at 13 and the path begins at 14. For a path of 30 characters the "\n--" after it
    // is at 44, and the length is 44 - 13 - 1 = 30.
    const auto copy = fs::path(c.substr(c.find('\n') + 1, c.find("\n--") - c.find('\n') - 1));
    EXPECT_EQ(copy.filename(), "VTS_01_0.IFO");
    EXPECT_TRUE(copy.parent_path().filename().string().starts_with("rvh-dvd-"));
    // The copy lives no longer than the analysis; its path is known here from the record alone.
    EXPECT_FALSE(fs::exists(copy.parent_path())) << "the temporary folder stays";
    ASSERT_TRUE(first->analysis.disc_title);
    EXPECT_EQ(first->analysis.disc_title->playlist, "2"); // the longest title
    EXPECT_EQ(first->analysis.container, std::nullopt);
    ASSERT_TRUE(first->disc);
    // For a folder the size is that of the disc's content, as there is no single file to measure.
    EXPECT_EQ(first->analysis.size_bytes, first->disc->content_bytes);
    EXPECT_FALSE(first->disc->image);
    EXPECT_TRUE(first->hashes.empty());

    // A named title replaces the choice of the longest. The record now holds two runs, but c was
    // read before the second.
    auto other = media::analyze_media_blocking(recorder(), media("dvd"), std::string("1"), {}, env());
    ASSERT_TRUE(other);
    EXPECT_EQ(other->analysis.disc_title->playlist, "1");
}

TEST_F(MediaAnalysis, BlurayGivesPlaylistThenTheClipThatPassesTheSyncTest) {
    namespace bd = media_test::bd;
    TempDir dir;
    bd::Tree tree(dir / "disc");
    bd::PlayItem item{"00001", 0, 90 * 45000};
    item.audios = {bd::audio(0x1100, "eng")};
    tree.playlist("00000.mpls", {{item}, {}});
    tree.clip("00001", 192 * 64);
    // The clip made by ffmpeg as a BDAV stream.
    ASSERT_EQ(media_test::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", media("a.mpg").string(), "-t",
                               "1", "-c", "copy", "-f", "mpegts", "-mpegts_m2ts_mode", "1",
                               (dir / "disc" / "BDMV" / "STREAM" / "00001.m2ts").string()},
                              dir.path())
                  .exit_code,
              0);
    const auto playlist = (dir / "disc" / "BDMV" / "PLAYLIST" / "00000.mpls").string();
    const auto clip = (dir / "disc" / "BDMV" / "STREAM" / "00001.m2ts").string();
    auto got = media::analyze_media_blocking(recorder(), dir / "disc", std::nullopt, {}, env());
    ASSERT_TRUE(got) << got.error().message();
    // Both files go to the tool in one run, the playlist first; the second option is passed for a
    // Blu-ray and is absent for plain files.
    EXPECT_EQ(calls(), "--Output=JSON\n--File_Bdmv_ParseTargetedFile=0\n" + playlist + "\n" + clip + "\n--\n");

    // A clip that fails the test (encrypted or damaged) is left out.
    write_file(clip, std::string(192 * 64, 'x'));
    // The wrapper appends, so without this the comparison below would also see the first run.
    fs::remove(dir_ / "calls");
    // The result is ignored: what counts is the argument vector, whatever the tool makes of the
    // playlist alone.
    media::analyze_media_blocking(recorder(), dir / "disc", std::nullopt, {}, env());
    EXPECT_EQ(calls(), "--Output=JSON\n--File_Bdmv_ParseTargetedFile=0\n" + playlist + "\n--\n");
}

TEST_F(MediaAnalysis, ImageIsMountedReadAndDismounted) {
    auto got = media::analyze_media_blocking("/usr/bin/mediainfo", media("film.iso"), std::nullopt, {}, env());
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_TRUE(got->disc);
    EXPECT_TRUE(got->disc->image);
    EXPECT_EQ(got->disc->label, "FILM_DISC");
    EXPECT_EQ(got->disc->medium, "DVD");
    // For an image the size is that of the image file, unlike the DVD folder, where the content is
    // added up.
    EXPECT_EQ(got->analysis.size_bytes, static_cast<std::int64_t>(fs::file_size(media("film.iso"))));
    EXPECT_EQ(got->file_name, "film.iso");
    ASSERT_TRUE(got->analysis.disc_title);
    EXPECT_EQ(got->analysis.runtime_min, 0); // (4 + 30) / 60
    // The analysis may return before its dismount has finished, so counting without this wait
    // could still find the mount.
    mounter_->wait_for_dismounts();
    EXPECT_EQ(mounts_below(dir_ / "base"), 0);
    EXPECT_TRUE(empty_folder(dir_ / "base"));
}

TEST_F(MediaAnalysis, FailuresLeaveNoMountAndNoFolder) {
    struct Case {
        fs::path tool;
        fs::path image;
        std::string message_start;
    };
    write_script(dir_ / "broken", "echo 'tool broke' >&2\nexit 1\n");
    // Exit code 0 with no output: the run itself succeeds, and the failure has to come from
    // reading the empty result.
    write_script(dir_ / "silent", "exit 0\n");
    // The first two cases fail after the image is mounted, the third while mounting, so the
    // clean-up is tested on both paths. For the silent tool the rest of the message is left open.
    const Case cases[] = {
        {dir_ / "broken", media("film.iso"), "MediaInfo failed: tool broke"},
        {dir_ / "silent", media("film.iso"), "MediaInfo failed: "},
        {"/usr/bin/mediainfo", media("junk.iso"), "MediaInfo failed: could not mount the image: neither UDF nor ISO 9660"},
    };
    for (const auto& c : cases) {
        auto got = media::analyze_media_blocking(c.tool, c.image, std::nullopt, {}, env());
        ASSERT_FALSE(got) << c.tool;
        EXPECT_EQ(got.error().code(), "mediainfo.failed");
        EXPECT_TRUE(got.error().message().starts_with(c.message_start)) << got.error().message();
        // Done for each case, so a mount left behind is charged to the tool that caused it and not
        // to the next one.
        mounter_->wait_for_dismounts();
        EXPECT_EQ(mounts_below(dir_ / "base"), 0) << c.tool;
        EXPECT_TRUE(empty_folder(dir_ / "base")) << c.tool;
    }
}

TEST_F(MediaAnalysis, ConcurrentUsersShareOneMount) {
    // "both" holds each thread until the two leases exist, so the count is taken while the image
    // has two users. "done" keeps either lease from ending before both threads have looked.
    std::latch both(2);
    std::latch done(2);
    // Sized in advance, so each thread writes an element of its own and needs no lock; they are
    // read after the joins.
    std::vector<fs::path> roots(2);
    std::vector<int> seen(2);
    auto user = [&](int i) {
        auto lease = mounter_->attach(media("film.iso"));
        ASSERT_TRUE(lease) << lease.error().message();
        roots[i] = lease->root();
        both.arrive_and_wait();
        seen[i] = mounts_below(dir_ / "base");
        EXPECT_TRUE(fs::exists(lease->root() / "A Long Mixed-Case Name.txt"));
        done.arrive_and_wait();
    };
    std::thread a(user, 0), b(user, 1);
    a.join();
    b.join();
    EXPECT_EQ(roots[0], roots[1]);
    // Each thread saw one mount although two leases were held, so the second user joined the first
    // mount.
    EXPECT_EQ(seen, (std::vector<int>{1, 1}));
    mounter_->wait_for_dismounts();
    EXPECT_EQ(mounts_below(dir_ / "base"), 0);

    // One after another: the second mount waits for the first dismount, then mounts anew.
    for (int i = 0; i < 2; ++i) {
        // The lease ends with each pass of the loop, and with it the last use of the image. A
        // count of 1 in the second pass shows that the old mount is not still there beside the new
        // one.
        auto lease = mounter_->attach(media("film.iso"));
        ASSERT_TRUE(lease);
        EXPECT_EQ(mounts_below(dir_ / "base"), 1);
    }
}

TEST_F(MediaAnalysis, ImageAttachedElsewhereIsUsedAndLeft) {
    // A made-up system in which the image is already attached. The loop devices say that
    // /dev/loop3 holds the image, and the mount table says where /dev/loop3 is mounted; both have
    // to be joined to find the folder. /dev/loop1 and /proc are entries that must not match.
    struct Injected final : mt::MountSystem {
        fs::path image, point;
        std::string mountinfo() const override {
            return "36 25 7:3 / " + point.string() + " ro,relatime shared:1 - udf /dev/loop3 ro\n"
                   "37 25 0:5 / /proc rw - proc proc rw\n";
        }
        std::vector<mt::LoopDevice> loop_devices() const override {
            return {{"/dev/loop1", "/elsewhere.iso"}, {"/dev/loop3", image}};
        }
    };
    auto system = std::make_shared<Injected>();
    system->image = media("film.iso");
    // The DVD folder plays the mounted image, as film.iso was made from it and the content is the
    // same.
    system->point = media("dvd");
    // No mount program: a mount attempt would fail.
    mt::ImageMounter mounter("/nonexistent", dir_ / "base", system);
    EXPECT_EQ(mt::attached_elsewhere(media("film.iso"), *system), media("dvd"));
    auto got = media::analyze_media_blocking("/usr/bin/mediainfo", media("film.iso"), std::nullopt, {}, {volumes_, mounter});
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_TRUE(got->disc->image);
    // A mount that somebody else made is not dismounted after use: its files are still there, and
    // the mounter's own base folder was not used.
    EXPECT_TRUE(fs::exists(media("dvd") / "VIDEO_TS" / "VIDEO_TS.IFO"));
    EXPECT_TRUE(empty_folder(dir_ / "base"));
}

} // namespace
