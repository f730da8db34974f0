// The C++ guest built over the SDK: its calls, the WASI subset and the mounted folder.
#include "extension_host/runtime.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "sdk_guest.wasm.h"

using namespace extension_host;
namespace fs = std::filesystem;

namespace {

// Copies the bytes without a terminator, so accented UTF-8 input passes through unchanged.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct Logged {
    LogLevel level;
    std::string text;
};

// The callbacks given to the instance hold this object's address, so a Guest must stay where it
// was built. The instance is declared last and therefore destroyed first, while the log and
// progress lists the callbacks write to still exist.
struct Guest {
    std::vector<Logged> log;
    std::vector<std::string> progress;
    std::unique_ptr<Instance> inst;

    // A WebAssembly page is 64 KiB, so the default limit of 4096 pages allows 256 MiB.
    explicit Guest(bool wasi, std::optional<std::string> mount = std::nullopt, std::uint32_t page_limit = 4096) {
        ModuleSpec spec;
        spec.module = Bytes(sdk_guest_wasm, sdk_guest_wasm + sdk_guest_wasm_len);
        spec.wasi = wasi;
        spec.read_only_mount = std::move(mount);
        spec.page_limit = page_limit;
        spec.configuration = {{"setting:lang", "fr"}};
        spec.log = [this](LogLevel l, std::string_view t) { log.push_back({l, std::string(t)}); };
        // Reads the block behind the handle, puts the prefix before its text, and returns the
        // handle of a new block as the call's single result. The host function captures this
        // lambda by value, since the local one ends with the constructor.
        auto echo_block = [](HostCall& call, std::int64_t h, std::string prefix) -> Outcome<std::vector<std::uint64_t>> {
            auto made = call.new_block(text(prefix + str(*call.block(h))));
            if (!made) return tl::unexpected(made.error());
            return std::vector<std::uint64_t>{static_cast<std::uint64_t>(*made)};
        };
        spec.host_functions = {
            {"rvh_db_query", {ValueKind::I64}, {ValueKind::I64},
             [echo_block](HostCall& c, const std::vector<std::uint64_t>& a) {
                 return echo_block(c, static_cast<std::int64_t>(a[0]), "answer to ");
             }},
            {"rvh_progress", {ValueKind::I64}, {},
             [this](HostCall& c, const std::vector<std::uint64_t>& a) -> Outcome<std::vector<std::uint64_t>> {
                 progress.push_back(str(*c.block(static_cast<std::int64_t>(a[0]))));
                 // The import is declared with no results, so the list returned is empty.
                 return std::vector<std::uint64_t>{};
             }},
        };
        auto made = Instance::create(std::move(spec));
        // A constructor cannot use the ASSERT macros, which return from the function. A failure is
        // recorded here and inst stays null, which is why each test asserts it before calling.
        EXPECT_TRUE(made) << made.error();
        if (made) inst = std::move(*made);
    }
};

struct Folder {
    // The process id keeps test runs in parallel processes apart. Two Folders alive in one process
    // would share this path. The root has to be declared first, as the next two members are built
    // from it.
    fs::path root = fs::temp_directory_path() / ("rvh-files-" + std::to_string(::getpid()));
    fs::path outside = root / "outside";
    fs::path mount = root / "mount";
    Folder() {
        fs::create_directories(mount / "sub");
        fs::create_directories(outside);
        std::ofstream(mount / "a.txt") << "hello from a";
        std::ofstream(outside / "secret.txt") << "secret";
        // This link and the next point outside the mount, while the third is relative and stays
        // inside it.
        fs::create_directory_symlink(outside, mount / "out_link");
        fs::create_symlink(outside / "secret.txt", mount / "secret_link");
        fs::create_symlink("a.txt", mount / "inner_link");
    }
    // Removes the links themselves without following them.
    ~Folder() { fs::remove_all(root); }
};

}  // namespace

// The cases share one instance and depend on their order: the second "sorted" call answers #2
// because the first one counted, and the last "echo" shows that calls still work after the guest
// has exited with code 3. A null output marks a case that must fail.
TEST(Guest, CallsAsInputToOutput) {
    Guest g(true);
    ASSERT_TRUE(g.inst);
    struct Case {
        const char* export_name;
        const char* input;
        const char* output;
        const char* error;
    };
    const Case cases[] = {
        {"echo", "héllo", "héllo", nullptr},
        {"sorted", "dcba", "abcd #1", nullptr},
        {"sorted", "zyx", "xyz #2", nullptr},  // a global kept between calls
        {"refuse", "nope", nullptr, "refused: nope"},
        {"config", "setting:lang", "fr", nullptr},
        {"config", "setting:none", "<none>", nullptr},
        {"db", "select 1", "answer to select 1", nullptr},
        {"clock", "", "0", nullptr},
        {"quit", "", nullptr, "the plug-in exited with the code 3"},
        {"echo", "after exit", "after exit", nullptr},
    };
    for (const Case& c : cases) {
        auto out = g.inst->call(c.export_name, text(c.input));
        if (c.output) {
            ASSERT_TRUE(out) << c.export_name << ": " << out.error();
            EXPECT_EQ(str(*out), c.output) << c.export_name;
        } else {
            ASSERT_FALSE(out) << c.export_name;
            EXPECT_EQ(out.error(), c.error);
        }
    }
    // Holds one entry for the whole table, so the "db" call reported progress once and the other
    // calls not at all.
    EXPECT_EQ(g.progress, std::vector<std::string>{"select 1"});
}

// With 64 pages the guest has at most 4 MiB, which "hog" uses up. The trap comes back as an error
// of that call, and the next call on the same instance succeeds.
TEST(Guest, RunningOutOfMemoryTrapsAndTheInstanceStaysUsable) {
    Guest g(true, std::nullopt, 64);
    ASSERT_TRUE(g.inst);
    auto out = g.inst->call("hog", {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "unreachable executed");
    auto again = g.inst->call("echo", text("ok"));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(str(*again), "ok");
}

TEST(Guest, StandardOutputAndLogReachTheLogEscaped) {
    Guest g(true);
    ASSERT_TRUE(g.inst);
    ASSERT_TRUE(g.inst->call("say", text("careful\nnow")));
    // One call gives two entries: the line from standard output first, at Info, then the guest's
    // own log message at Warning.
    ASSERT_EQ(g.log.size(), 2u);
    EXPECT_EQ(g.log[0].text, "line\\x01 from stdout");
    EXPECT_EQ(g.log[0].level, LogLevel::Info);
    // The newline is logged as the four characters \x0a, so one message cannot look like two log
    // lines.
    EXPECT_EQ(g.log[1].text, "careful\\x0anow");
    EXPECT_EQ(g.log[1].level, LogLevel::Warning);
}

TEST(Guest, LongLinesAreCutAndMarkedOnEitherWayToTheLog) {
    // Exactly 4096 bytes pass whole; one more byte brings the cut. The mark is added after the
    // kept text and takes 3 bytes in UTF-8, so 4097 bytes in give 4099 logged.
    const std::string kept(4096, 'a');
    struct Case {
        std::string input;
        std::string logged;
    };
    const Case cases[] = {
        {kept, kept},
        {kept + "b", kept + "…"},
        {"out:" + kept, kept},
        {"out:" + kept + "b", kept + "…"},
        {"out:" + kept + "\n", kept},  // the line's own end is not part of it
    };
    Guest g(true);
    ASSERT_TRUE(g.inst);
    for (const Case& c : cases) {
        g.log.clear();
        ASSERT_TRUE(g.inst->call("shout", text(c.input)));
        ASSERT_EQ(g.log.size(), 1u) << c.input.size();
        // Compared inside EXPECT_TRUE so that a failure prints the sizes and the ending, not
        // thousands of letters. The last 4 bytes are enough to show the mark and the letter before
        // it; the min keeps substr in range for shorter text.
        const std::string& got = g.log[0].text;
        EXPECT_TRUE(got == c.logged) << c.input.size() << " bytes in, " << got.size() << " logged, ending "
                                     << got.substr(got.size() - std::min<std::size_t>(got.size(), 4));
    }
}

TEST(Guest, ReadsAndListsTheMountedFolder) {
    Folder f;
    Guest g(true, f.mount.string());
    ASSERT_TRUE(g.inst);
    auto out = g.inst->call("files", text("/files"));
    ASSERT_TRUE(out) << out.error();
    // The names come sorted and joined by commas, followed by the content of a.txt. Links that
    // lead out of the mount are still listed; opening them is a separate matter, tested below.
    EXPECT_EQ(str(*out), "a.txt,inner_link,out_link,secret_link,sub,hello from a");
    auto sub = g.inst->call("files", text("/files/sub"));
    ASSERT_FALSE(sub);
    EXPECT_EQ(sub.error(), "fopen: 44");  // listed, but it holds no a.txt
}

TEST(Guest, TheMountedFolderRefusesWritesAndPathsLeadingOut) {
    Folder f;
    Guest g(true, f.mount.string());
    ASSERT_TRUE(g.inst);
    // Made after Folder has filled the mount, so the pipe is seen by this test alone.
    ASSERT_EQ(::mkfifo((f.mount / "pipe").c_str(), 0600), 0);
    // WASI errno values: 0 success, 2 EACCES, 44 ENOENT, 69 EROFS, 76 ENOTCAPABLE.
    struct Case {
        const char* request;  // oflags:rights:path
        const char* errno_text;
    };
    // The first three requests must succeed, including a link that stays inside and a folder
    // opened as one. Paths are judged by where they end up: "sub/../../outside" climbs from sub to
    // the mount, then above it, and is refused with 76.
    const Case cases[] = {
        {"0:2:a.txt", "0"},
        {"0:2:inner_link", "0"},
        {"2:0:sub", "0"},
        {"0:2:missing", "44"},
        {"0:64:a.txt", "69"},           // fd_write right
        {"1:2:new.txt", "69"},          // create
        {"8:2:a.txt", "69"},            // truncate
        {"0:2:../outside/secret.txt", "76"},
        {"0:2:sub/../../outside/secret.txt", "76"},
        {"0:2:/etc/passwd", "76"},
        {"0:2:secret_link", "76"},
        {"0:2:out_link/secret.txt", "76"},
        {"0:2:pipe", "2"},  // neither file nor folder, and no writer to wait for
    };
    for (const Case& c : cases) {
        auto out = g.inst->call("open_raw", text(c.request));
        // A refused open is still a successful call: the errno comes back as its output text, so
        // an error here would mean the call itself broke.
        ASSERT_TRUE(out) << c.request << ": " << out.error();
        EXPECT_EQ(str(*out), c.errno_text) << c.request;
    }
    // The error codes alone would not show a side effect, so the disk is checked too: no new file,
    // and a.txt still has the 12 bytes of "hello from a".
    EXPECT_FALSE(fs::exists(f.mount / "new.txt"));
    EXPECT_EQ(fs::file_size(f.mount / "a.txt"), 12u);
}

TEST(Guest, WithoutWasiTheModuleStartsAndGetsEnosys) {
    Folder f;
    Guest g(false, f.mount.string());
    ASSERT_TRUE(g.inst);
    auto clock = g.inst->call("clock", {});
    ASSERT_TRUE(clock) << clock.error();
    // 52 is ENOSYS in WASI. The same export answers "0" when WASI is on, so the module loads
    // either way and only the system call itself fails.
    EXPECT_EQ(str(*clock), "52");
    auto files = g.inst->call("files", text("/files"));
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(), "opendir: 76");  // nothing is mounted: wasi-libc finds no folder
    auto echo = g.inst->call("echo", text("still"));
    ASSERT_TRUE(echo);
    EXPECT_EQ(str(*echo), "still");
}
