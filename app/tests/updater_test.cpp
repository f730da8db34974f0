// The updater: versions, manifests, minisign signatures checked against the minisign tool's own
// verdicts, release archives, and a whole check and installation against a local HTTPS server.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "reelhaven/updater/install.hpp"
#include "reelhaven/updater/manifest.hpp"
#include "reelhaven/updater/minisign.hpp"
#include "reelhaven/updater/semver.hpp"
#include "reelhaven/updater/service.hpp"
#include "reelhaven/updater/updater.hpp"

namespace fs = std::filesystem;
using namespace reelhaven::updater;

namespace {

// Copies the test process's own environment, so that the programs started through `run` find the
// same PATH and temporary folder as the test does.
std::vector<std::string> base_env() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

// Runs a program to its end; its exit status.
int run(const std::vector<std::string>& argv, std::string* out = nullptr) {
    // A program that cannot be started gives -1, which no caller takes for success, since they
    // compare with 0. The output is copied out only when the caller passes `out`.
    rvh_test::Child child(argv, base_env());
    if (!child.started()) return -1;
    auto [text, rc] = child.finish();
    if (out) *out = text;
    return rc;
}

// The stream is not checked, so a missing file reads as an empty string. `requests` relies on this
// for a log that does not exist yet, and `complete` for a program file that was not written.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. The parent folder must exist already, because opening the stream
// creates only the file, and a failed write goes unreported.
void write_file(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Standard Base64 with padding, kept apart from the code under test so that keys and signatures
// are encoded independently of the parser that reads them. Empty input gives an empty string.
std::string base64(const std::string& bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // The bound is written as `i + 2 < size` because the size is unsigned: `size - 2` would wrap
    // to a huge number for inputs of zero or one byte.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter where `char` is signed: a byte from 0x80 up would otherwise be
        // sign-extended and spoil the bits above it. "Man" becomes 0x4D616E, cut into the indexes
        // 19, 22, 5 and 46, which gives "TWFu".
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
    }
    // One byte left over fills two characters and takes two padding signs: "M" gives "TQ==".
    if (i + 1 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16;
        out += {table[v >> 18], table[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        // Two bytes left over fill three characters and take one padding sign: "Ma" gives "TWE=".
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
    }
    return out;
}

// Owns a fresh folder for one test and removes it with everything inside when it goes out of
// scope, also when an assertion ends the test early.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the chosen name over the six X characters in place, so the pattern has to
        // be a string that can be modified.
        std::string pattern = (fs::temp_directory_path() / "rvh-updater-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The overload with an error code does not throw on a failed removal, which would end the
        // program from inside a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// `command -v` is built into the shell and is no program of its own, hence the detour through sh.
// The name goes into the command line unquoted, so pass plain program names.
bool have(const char* program) { return run({"/usr/bin/env", "sh", "-c", std::string("command -v ") + program}) == 0; }

// A minisign key pair without a password in `dir`: "<name>.pub", "<name>.key".
void make_key(const fs::path& dir, const std::string& name) {
    // -W makes a key without a password, so the tool does not stop to ask for one, and -f replaces
    // an older pair. A failed assertion here returns from this helper but not from the test that
    // called it.
    ASSERT_EQ(run({"/usr/bin/minisign", "-G", "-W", "-f", "-p", (dir / (name + ".pub")).string(), "-s",
                   (dir / (name + ".key")).string()}),
              0);
}

int sign(const fs::path& dir, const std::string& key, const fs::path& file, const std::string& comment,
         bool legacy = false) {
    std::vector<std::string> argv{"/usr/bin/minisign", "-S", "-s", (dir / (key + ".key")).string(), "-m",
                                  file.string(), "-t", comment};
    // -l asks for the older format, which signs the file's bytes directly instead of their hash.
    if (legacy) argv.push_back("-l");
    return run(argv);
}

// -H makes the tool insist on a signature over the hash, so it refuses the legacy format as the
// updater is expected to. Without it the two verdicts on the legacy case would differ.
bool minisign_accepts(const fs::path& pub, const fs::path& file, const fs::path& sig) {
    return run({"/usr/bin/minisign", "-V", "-H", "-p", pub.string(), "-m", file.string(), "-x", sig.string()}) == 0;
}

// The updater's verdict on the same three files. Key and signature files are wrapped whole in
// Base64 first, the form in which `config` and `publish` hand them over. Anything that does not
// parse counts as a refusal.
bool we_accept(const fs::path& pub, const fs::path& file, const fs::path& sig) {
    auto key = parse_public_key(base64(read_file(pub)));
    auto signature = parse_signature(base64(read_file(sig)));
    if (!key || !signature) return false;
    // `verify_file` takes an open descriptor and not a path; this function opens it and closes it
    // again after the check.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = verify_file(*key, *signature, fd).has_value();
    ::close(fd);
    return ok;
}

} // namespace

// Each pair differs in one rule of precedence: numeric parts compare as numbers (beta.2 before
// beta.19, 0.9.9 before 0.10.0), a prerelease comes before its release, a longer prerelease after
// its own prefix, and a number before a word.
TEST(UpdaterVersions, PrecedenceAndValidity) {
    struct Case {
        const char* older;
        const char* newer;
    } order[] = {
        {"0.9.0-beta.2", "0.9.0-beta.19"}, {"0.9.0-beta.19", "0.9.0-beta.20"}, {"0.9.0-beta.20", "0.9.0"},
        {"0.9.0", "0.9.1"},                {"0.9.9", "0.10.0"},                {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"}, {"1.0.0-beta.11", "1.0.0-rc.1"}, {"0.9.0-beta.19", "1.0.0"},
    };
    // Both directions are compared, so a comparison that gives the same sign whichever way round
    // it is asked does not pass.
    for (const auto& c : order) {
        auto a = parse_semver(c.older), b = parse_semver(c.newer);
        ASSERT_TRUE(a && b) << c.older << " " << c.newer;
        EXPECT_LT(compare(*a, *b), 0) << c.older << " < " << c.newer;
        EXPECT_GT(compare(*b, *a), 0) << c.newer << " > " << c.older;
    }
    // Build metadata after the plus sign takes no part in precedence, so versions that differ only
    // there compare as equal.
    EXPECT_EQ(compare(*parse_semver("1.0.0+build.1"), *parse_semver("1.0.0+other")), 0);
    EXPECT_EQ(compare(*parse_semver("0.9.0-beta.19+x"), *parse_semver("0.9.0-beta.19")), 0);
    // Covers missing or surplus parts, a leading "v", leading zeros, empty identifiers,
    // surrounding spaces, and characters outside ASCII. Nothing is trimmed or repaired: " 1.0.0"
    // is refused.
    for (const char* bad : {"", "1", "1.0", "v1.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0-a..b", "1.0.0+",
                            " 1.0.0", "1.0.0 ", "1.0.0-β", "1.0.0.0", "1.-1.0"})
        EXPECT_FALSE(parse_semver(bad)) << '"' << bad << '"';
}

// A manifest either carries one address and signature at the top level, or a table of them by
// platform from which the entry for the requested platform is taken.
TEST(UpdaterManifest, BothFormsAndRefusals) {
    auto flat = parse_manifest(R"({"version":"0.9.1","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z",)"
                               R"("url":"https://u.test/r.tar.gz","signature":"c2ln"})",
                               "linux-x86_64");
    ASSERT_TRUE(flat) << flat.error();
    EXPECT_EQ(flat->version, "0.9.1");
    EXPECT_EQ(flat->notes, "Fixes");
    EXPECT_EQ(flat->url, "https://u.test/r.tar.gz");
    // The wanted platform comes second in the table, so taking the first entry would return the
    // address ending in /w and fail.
    auto per_platform = parse_manifest(
        R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://u.test/w","signature":"w"},)"
        R"("linux-aarch64":{"url":"https://u.test/a","signature":"a"}}})",
        "linux-aarch64");
    ASSERT_TRUE(per_platform) << per_platform.error();
    EXPECT_EQ(per_platform->url, "https://u.test/a");
    // Notes are optional: their absence leaves the field empty and does not make the manifest
    // invalid.
    EXPECT_FALSE(per_platform->notes);
    // Among the refusals are a version with only two parts, an address without TLS, a missing
    // signature, and a table that has no entry for the platform asked for.
    for (const char* bad : {"", "[]", "{", R"({"url":"https://u","signature":"s"})",
                            R"({"version":"1.0","url":"https://u","signature":"s"})",
                            R"({"version":"1.0.0","url":"http://u.test/r","signature":"s"})",
                            R"({"version":"1.0.0","url":"https://u.test/r"})",
                            R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://u","signature":"s"}}})"})
        EXPECT_FALSE(parse_manifest(bad, "linux-aarch64")) << bad;
}

// Every case goes to both verifiers with the same files and the same expected verdict, so the
// table itself is checked against the real tool and not only against the updater.
TEST(UpdaterSignatures, VerdictsMatchTheMinisignTool) {
    if (!have("minisign")) GTEST_SKIP() << "the minisign tool is not installed";
    TempDir dir;
    make_key(dir.path, "release");
    make_key(dir.path, "other");
    const fs::path file = dir.path / "release.tar.gz";
    write_file(file, std::string(300'000, 'r') + "end");
    // The comment holds a field before the version, so the later checks show that the version is
    // found as one word among several.
    ASSERT_EQ(sign(dir.path, "release", file, "timestamp:1 version:0.9.1"), 0);
    const fs::path sig = dir.path / "release.tar.gz.minisig";
    const fs::path pub = dir.path / "release.pub";

    // `change` receives the paths of the valid file and signature and may point either one at an
    // altered copy. The originals stay as they are, so the cases do not depend on their order.
    struct Case {
        const char* name;
        std::function<void(fs::path& file, fs::path& sig)> change;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"untouched", [](fs::path&, fs::path&) {}, true},
        {"a changed file",
         [&](fs::path& f, fs::path&) {
             f = dir.path / "changed.tar.gz";
             auto bytes = read_file(file);
             // A single flipped bit leaves the length unchanged, so only the content can give the
             // file away.
             bytes[1000] ^= 1;
             write_file(f, bytes);
         },
         false},
        {"a changed trusted comment",
         [&](fs::path&, fs::path& s) {
             s = dir.path / "comment.minisig";
             auto text = read_file(sig);
             auto at = text.find("version:0.9.1");
             // 13 is the length of "version:0.9.1"; the new text is just as long, so only the last
             // digit changes. The signature over the file still fits, and the refusal has to come
             // from the second signature, the one that covers the comment.
             text.replace(at, 13, "version:0.9.2");
             write_file(s, text);
         },
         false},
        {"another key",
         [&](fs::path& f, fs::path& s) {
             // The second key signs a copy under its own name, because signing the original again
             // would overwrite the signature that the other cases use. The result is sound in
             // itself but is checked against the release key.
             f = dir.path / "other.tar.gz";
             fs::copy_file(file, f);
             ASSERT_EQ(sign(dir.path, "other", f, "version:0.9.1"), 0);
             s = dir.path / "other.tar.gz.minisig";
         },
         false},
        {"a legacy signature",
         [&](fs::path& f, fs::path& s) {
             f = dir.path / "legacy.tar.gz";
             fs::copy_file(file, f);
             // The file is unchanged and the key is the right one, so the format of the signature
             // is the only ground for refusing it.
             ASSERT_EQ(sign(dir.path, "release", f, "version:0.9.1", true), 0);
             s = dir.path / "legacy.tar.gz.minisig";
         },
         false},
    };
    for (const auto& c : cases) {
        // Fresh copies of both paths for each case: what one case redirects does not reach the
        // next.
        fs::path f = file, s = sig;
        c.change(f, s);
        EXPECT_EQ(minisign_accepts(pub, f, s), c.accepted) << c.name << " (the tool)";
        EXPECT_EQ(we_accept(pub, f, s), c.accepted) << c.name;
    }

    auto signature = parse_signature(base64(read_file(sig)));
    ASSERT_TRUE(signature);
    EXPECT_TRUE(comment_names_version(signature->trusted_comment, "0.9.1"));
    // The version must match the whole word. "0.9.10" is longer, "0.9." is a mere beginning of it,
    // and an empty version matches nothing.
    for (const char* other : {"0.9.10", "0.9.", "0.9.1-beta.1", ""})
        EXPECT_FALSE(comment_names_version(signature->trusted_comment, other)) << other;
    EXPECT_FALSE(comment_names_version("xversion:0.9.1", "0.9.1"));
    EXPECT_FALSE(comment_names_version("version:0.9.1.1", "0.9.1"));
    // The key as the build gives it (the whole file in Base64: 152 characters) and as its key line.
    const std::string whole = base64(read_file(pub));
    // 152 characters are 38 groups of four, which hold 112 to 114 bytes: the comment line and the
    // key line together.
    EXPECT_EQ(whole.size(), 152u);
    // Drops everything up to the first line break, which leaves the key line with its own line
    // break at the end. This form is passed on as it is, without another layer of Base64.
    auto key_line = read_file(pub).substr(read_file(pub).find('\n') + 1);
    auto a = parse_public_key(whole), b = parse_public_key(key_line);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->key, b->key);
    // A comment line with no key line after it is no key, and neither is an empty string.
    EXPECT_FALSE(parse_public_key("untrusted comment: x"));
    EXPECT_FALSE(parse_public_key(""));
}

namespace {

// A tarball made by Python's tarfile from a small description: "f name text", "d name",
// "l name target", "h name target" (hard link), "c name" (character device), "s name" (set-uid).
fs::path make_tar(const fs::path& dir, const std::string& name, const std::vector<std::string>& entries) {
    const fs::path out = dir / name;
    // Splitting at most twice keeps spaces inside a file's text, but a name cannot contain one: "f
    // a b c" is the file "a" with the text "b c". Names and link targets are written as given,
    // including "../" and a leading slash, which is what lets the hostile archives be built.
    std::string script = "import io,sys,tarfile\nt=tarfile.open(sys.argv[1],'w:gz')\n"
                         "for e in sys.argv[2:]:\n"
                         "  k,n,*r=e.split(' ',2)\n"
                         "  i=tarfile.TarInfo(n)\n"
                         "  if k=='f' or k=='s':\n"
                         "    b=(r[0] if r else '').encode(); i.size=len(b); i.mode=0o4755 if k=='s' else 0o755\n"
                         "    t.addfile(i,io.BytesIO(b)); continue\n"
                         "  i.type={'d':tarfile.DIRTYPE,'l':tarfile.SYMTYPE,'h':tarfile.LNKTYPE,'c':tarfile.CHRTYPE}[k]\n"
                         "  if r: i.linkname=r[0]\n"
                         "  t.addfile(i)\n"
                         "t.close()\n";
    // The entries travel as separate arguments and not inside the script, so quotes and line
    // breaks in them need no escaping.
    std::vector<std::string> argv{"/usr/bin/python3", "-c", script, out.string()};
    for (const auto& e : entries) argv.push_back(e);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns one.
    EXPECT_EQ(run(argv), 0);
    return out;
}

// Opens the archive, lends the descriptor to `unpack_release` and closes it afterwards, whether
// the unpacking succeeded or not. The result is kept in a variable so that the close comes before
// the return.
tl::expected<void, std::string> unpack(const fs::path& tar, const fs::path& target, UnpackLimits limits = {}) {
    const int fd = ::open(tar.c_str(), O_RDONLY | O_CLOEXEC);
    auto done = unpack_release(fd, target, limits);
    ::close(fd);
    return done;
}

} // namespace

TEST(UpdaterArchive, UnpacksAReleaseAndRefusesHostileEntries) {
    TempDir dir;
    // "share/up" points to "../bin", which climbs but stays inside the target, so a link may not
    // be refused merely for containing "..". No entry announces share/doc, so the unpacker has to
    // create missing parent folders.
    auto good = make_tar(dir.path, "good.tar.gz",
                         {"d bin", "f bin/reelhaven #!/bin/sh", "f share/doc/readme text", "l bin/rh reelhaven",
                          "l share/up ../bin"});
    ASSERT_TRUE(unpack(good, dir.path / "good")) ;
    EXPECT_EQ(read_file(dir.path / "good/bin/reelhaven"), "#!/bin/sh");
    // The comparison covers all permission bits, so a set-uid bit or a missing execute bit would
    // show here as well.
    EXPECT_TRUE(fs::status(dir.path / "good/bin/reelhaven").permissions() == fs::perms(0755));
    EXPECT_EQ(fs::read_symlink(dir.path / "good/bin/rh"), "reelhaven");
    EXPECT_EQ(read_file(dir.path / "good/share/doc/readme"), "text");

    // One entry, or one pair of entries, for each way out of the target folder or kind of entry a
    // release may not hold. In "file through a link" the link leads from bin to the target folder
    // itself, still inside, so the case is aimed at the file written through it.
    struct Case {
        const char* name;
        std::vector<std::string> entries;
    } hostile[] = {
        {"dotdot", {"f ../escape x"}},
        {"nested dotdot", {"f bin/../../escape x"}},
        {"absolute", {"f /tmp/rvh-escape x"}},
        {"link outside", {"l bin/etc ../../etc"}},
        {"absolute link", {"l bin/etc /etc"}},
        {"file through a link", {"l bin/out ..", "f bin/out/x x"}},
        {"hard link", {"f a x", "h b a"}},
        {"device", {"c dev/null"}},
        {"set-uid", {"s bin/tool x"}},
    };
    for (const auto& c : hostile) {
        // The target lies directly below the test's folder, so "../escape" and "bin/../../escape"
        // would both arrive at dir.path/escape, the place checked below.
        const fs::path target = dir.path / (std::string("t-") + c.name);
        auto tar = make_tar(dir.path, std::string(c.name) + ".tar.gz", c.entries);
        EXPECT_FALSE(unpack(tar, target)) << c.name;
        EXPECT_FALSE(fs::exists(dir.path / "escape")) << c.name;
        EXPECT_FALSE(fs::exists("/tmp/rvh-escape")) << c.name;
    }
    // 2000 equal letters compress to far fewer than 1000 bytes, so this refusal shows that the
    // limit counts unpacked bytes and not the size of the archive.
    UnpackLimits small;
    small.max_bytes = 1000;
    auto big = make_tar(dir.path, "big.tar.gz", {"f big " + std::string(2000, 'b')});
    auto refused = unpack(big, dir.path / "big", small);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("more than 1000 bytes"), std::string::npos) << refused.error();
    write_file(dir.path / "not.tar.gz", "this is no archive");
    EXPECT_FALSE(unpack(dir.path / "not.tar.gz", dir.path / "not"));
}

// The layout of an install: complete versions in versions/<version>, the link `current` naming one
// of them by a relative path, and names ending in ".partial" or starting with ".download-" for
// unfinished work.
TEST(UpdaterArchive, InstallRootAndSwap) {
    TempDir dir;
    const fs::path root = dir.path / "install";
    fs::create_directories(root / "versions/0.9.0-beta.19/bin");
    fs::create_directories(root / "versions/0.9.0-beta.18/bin");
    fs::create_directories(root / "versions/0.9.0-beta.17/bin");
    fs::create_directories(root / "versions/0.9.1/bin");
    fs::create_directories(root / "versions/0.9.2.partial");
    fs::create_directories(root / ".download-abc");
    write_file(root / "versions/0.9.0-beta.19/bin/reelhaven", "");
    fs::create_symlink("versions/0.9.0-beta.19", root / "current");

    // The path goes through `current`, but the version reported is the folder that the link leads
    // to. The expected root is made canonical because the temporary folder may itself lie behind a
    // link.
    auto found = find_install_root(root / "current/bin/reelhaven");
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->root, fs::weakly_canonical(root));
    EXPECT_EQ(found->running, "0.9.0-beta.19");
    // Neither path lies in a versions folder, so no install root is found for them.
    EXPECT_FALSE(find_install_root("/usr/bin/reelhaven"));
    EXPECT_FALSE(find_install_root(dir.path / "bin/reelhaven"));

    // The clean-up may take only unfinished work: the complete folder 0.9.1, which `current` does
    // not name yet, must survive it to be activated next.
    remove_leftovers(root);
    EXPECT_FALSE(fs::exists(root / "versions/0.9.2.partial"));
    EXPECT_FALSE(fs::exists(root / ".download-abc"));
    // No running version is passed here, so what stays is the new folder and the one that
    // `current` named until this call.
    ASSERT_TRUE(activate_version(root, "0.9.1"));
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/0.9.1");
    // The new version and the one before it stay; older ones go.
    EXPECT_TRUE(fs::exists(root / "versions/0.9.0-beta.19"));
    EXPECT_FALSE(fs::exists(root / "versions/0.9.0-beta.18"));
    EXPECT_FALSE(fs::exists(root / "versions/0.9.0-beta.17"));
}

// What a switch keeps: the new folder, the running one and the one `current` named before, unless
// that is an older folder of the version just installed again; half-removed folders and swap links
// of killed runs are leftovers.
TEST(UpdaterArchive, ASwitchKeepsTheRunningVersionAndNeverReusesAFolder) {
    // `folders`, `current` and `running` describe the install before the switch, and `version` is
    // what gets installed. `left` must be written in sorted order, because it is compared with a
    // sorted listing.
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        std::string current, running, version;
        std::string installed; // the folder the new version gets
        std::vector<std::string> left;
    };
    // "the same version twice" traced: 99.0.0 is taken, so the new folder is 99.0.0~2. The old
    // 99.0.0 was named by `current` but is an older folder of the same version, so it goes, while
    // the running 1.0.0 stays. The next install finds the plain name free and uses 99.0.0 again.
    const std::vector<Case> cases = {
        {"a second update without a restart", {"1.0.0", "99.0.0"}, "99.0.0", "1.0.0", "99.1.0", "99.1.0",
         {"1.0.0", "99.0.0", "99.1.0"}},
        {"a third one", {"1.0.0", "99.0.0", "99.1.0"}, "99.1.0", "1.0.0", "99.2.0", "99.2.0",
         {"1.0.0", "99.1.0", "99.2.0"}},
        {"the same version twice", {"1.0.0", "99.0.0"}, "99.0.0", "1.0.0", "99.0.0", "99.0.0~2", {"1.0.0", "99.0.0~2"}},
        {"and a third time", {"1.0.0", "99.0.0~2"}, "99.0.0~2", "1.0.0", "99.0.0", "99.0.0", {"1.0.0", "99.0.0"}},
        {"the running one installed again", {"1.0.0"}, "1.0.0", "1.0.0", "1.0.0", "1.0.0~2", {"1.0.0", "1.0.0~2"}},
        {"after a restart", {"1.0.0", "99.0.0"}, "99.0.0", "99.0.0", "99.1.0", "99.1.0", {"99.0.0", "99.1.0"}},
        {"a complete folder `current` never named", {"1.0.0", "99.0.0"}, "1.0.0", "1.0.0", "99.0.0", "99.0.0~2",
         {"1.0.0", "99.0.0~2"}},
        {"leftovers of killed runs", {"1.0.0", "0.9.0.removing", "99.0.0.partial"}, "1.0.0", "1.0.0", "99.0.0",
         "99.0.0", {"1.0.0", "99.0.0"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path root = dir.path / "install";
        for (const auto& f : c.folders) {
            fs::create_directories(root / "versions" / f / "bin");
            write_file(root / "versions" / f / "bin/reelhaven", f);
        }
        fs::create_symlink("versions/" + c.current, root / "current");
        // A swap link such as a killed run leaves behind. Its target does not exist, which is why
        // the check at the end asks for the link itself: `exists` would follow it and answer no
        // even if it were still there.
        fs::create_symlink("versions/gone", root / ".current-1");
        remove_leftovers(root);
        // The order follows an installation: clear leftovers, choose a free folder name, fill the
        // folder, then switch. A suffix like "~2" belongs to the folder alone, and
        // `folder_version` has to give back the plain version.
        const std::string folder = new_version_folder(root, c.version);
        EXPECT_EQ(folder, c.installed) << c.name;
        EXPECT_EQ(folder_version(folder), c.version) << c.name;
        // Stands for the unpacked release. An empty bin folder is enough here, since this test
        // looks at names and links and not at the new program.
        fs::create_directories(root / "versions" / folder / "bin");
        ASSERT_TRUE(activate_version(root, folder, c.running)) << c.name;
        EXPECT_EQ(fs::read_symlink(root / "current"), "versions/" + folder) << c.name;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(root / "versions")) left.push_back(e.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left) << c.name;
        // The running version has to keep its files in every case, also when `current` has long
        // moved on to other versions.
        EXPECT_TRUE(fs::exists(root / "versions" / c.running / "bin/reelhaven")) << c.name;
        EXPECT_FALSE(fs::is_symlink(root / ".current-1")) << c.name;
    }
}

TEST(UpdaterProgress, ChunksCoalesceAndAddUp) {
    std::int64_t now = 0;
    std::vector<std::uint64_t> reports;
    // The clock is passed in as a function, so the test moves time forward by hand and does not
    // depend on how fast the machine is.
    ProgressCoalescer c([&](std::uint64_t n) { reports.push_back(n); }, 100, [&] { return now; });
    // 30 chunks of 10 bytes, 20 ms apart, make 300 bytes over 600 ms. The last chunk arrives at
    // 580 ms, less than one interval after the report before it, so its bytes come out only
    // through `flush`.
    for (int i = 0; i < 30; ++i) {
        c.add(10);
        now += 20;
    }
    c.flush();
    std::uint64_t sum = 0;
    for (auto r : reports) sum += r;
    EXPECT_EQ(sum, 300u);
    EXPECT_LE(reports.size(), 8u); // 600 ms at most one per 100 ms, plus the flush
    // The lower bound catches reports that are held back too long: 100 ms steps up to 500 ms give
    // five, and the flush makes six. One more, for the very first chunk, would still be allowed.
    EXPECT_GE(reports.size(), 6u);
}

TEST(UpdaterService, ProgressChannelNames) {
    EXPECT_TRUE(is_progress_channel("update-progress-1"));
    EXPECT_TRUE(is_progress_channel("update-progress-4242"));
    // After the prefix come digits and nothing else, at least one of them; a number followed by a
    // letter or a path is refused.
    for (const char* bad : {"", "update-progress-", "update-progress-1a", "library-changed", "update-progress-../x"})
        EXPECT_FALSE(is_progress_channel(bad)) << bad;
}

namespace {

// A test CA and a certificate for 127.0.0.1 signed by it, and the HTTPS server over `site`.
class UpdateSite : public ::testing::Test {
protected:
    // Builds a chain of trust of its own (authority, request, signed server certificate), starts
    // the server with it and then makes the signing keys. The assertions end the set-up at the
    // first failing step, because each step uses the files of the one before.
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running, so the tests can count on
        // `base`, `server` and both key pairs.
        if (!have("openssl") || !have("minisign")) GTEST_SKIP() << "openssl or minisign is not installed";
        site = dir.path / "site";
        fs::create_directories(site);
        const auto d = dir.path.string();
        ASSERT_EQ(run({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key",
                       "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=rvh test CA"}),
                  0);
        ASSERT_EQ(run({"/usr/bin/openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/server.key", "-out",
                       d + "/server.csr", "-subj", "/CN=127.0.0.1"}),
                  0);
        // A client that connects to an IP address looks for it among the certificate's alternative
        // names, so the address in the subject alone would not do.
        write_file(dir.path / "san.ext", "subjectAltName=IP:127.0.0.1\n");
        ASSERT_EQ(run({"/usr/bin/openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey",
                       d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile",
                       d + "/san.ext"}),
                  0);
        server = std::make_unique<rvh_test::Child>(
            std::vector<std::string>{"/usr/bin/python3", std::string(RVH_SOURCE_DIR) + "/scripts/testing/update_server.py",
                                     "--dir", site.string(), "--cert", d + "/server.pem", "--key", d + "/server.key",
                                     "--seconds", "900"},
            base_env());
        auto line = server->line(20);
        ASSERT_TRUE(line && line->starts_with("port ")) << (line ? *line : "no answer");
        base = "https://127.0.0.1:" + line->substr(5);
        make_key(dir.path, "release");
        make_key(dir.path, "other");
    }

    // A configuration that trusts the test's authority and its release key. The version given here
    // has to agree with the folder that `make_install` creates. Tests change single fields of the
    // returned copy, such as the key, the size cap or the program path.
    UpdaterConfig config(std::vector<std::string> endpoints) {
        UpdaterConfig c;
        c.endpoints = std::move(endpoints);
        c.public_key = base64(read_file(dir.path / "release.pub"));
        c.ca_file = (dir.path / "ca.pem").string();
        c.current_version = "0.9.0-beta.19";
        c.user_agent = "Reelhaven/0.9.0-beta.19";
        c.program = root() / "current/bin/reelhaven";
        return c;
    }

    // The paths the server was asked for, one per line of its log and in the order asked. Without
    // a log the list is empty.
    std::vector<std::string> requests() {
        std::vector<std::string> out;
        std::istringstream in(read_file(site / "requests.log"));
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }

    fs::path root() const { return dir.path / "install"; }

    // The old program holds the text "old" instead of a script, a marker by which later checks see
    // that the running version was left alone.
    void make_install() {
        fs::create_directories(root() / "versions/0.9.0-beta.19/bin");
        write_file(root() / "versions/0.9.0-beta.19/bin/reelhaven", "old");
        fs::create_symlink("versions/0.9.0-beta.19", root() / "current");
    }

    // The release `version` at site/<name>, signed with `key` and the comment given, and its manifest
    // at site/<manifest>.
    void publish(const std::string& version, const std::string& name, const std::string& manifest,
                 const std::string& comment, const std::string& key = "release") {
        // The order matters: the archive is signed as it stands on disk, and the manifest then
        // embeds that signature. Publishing again under the same name replaces archive, signature
        // and manifest.
        make_tar(site, name, {"f bin/reelhaven #!/bin/sh\necho " + version, "f share/big " + std::string(100'000, 'z')});
        ASSERT_EQ(sign(dir.path, key, site / name, comment), 0);
        const std::string signature = base64(read_file(site / (name + ".minisig")));
        // The JSON is pasted together without escaping, which works because the signature is in
        // Base64 and the versions and names used here contain no quotes or backslashes.
        write_file(site / manifest, R"({"version":")" + version + R"(","notes":"New things","platforms":{")" +
                                        std::string(platform_key()) + R"(":{"url":")" + base + "/" + name +
                                        R"(","signature":")" + signature + R"("}}})");
    }

    // Members are destroyed in reverse order, so the server object goes before the folder that
    // holds its site and certificates. Keep `dir` declared ahead of `server`.
    TempDir dir;
    fs::path site;
    std::string base;
    std::unique_ptr<rvh_test::Child> server;
};

// Records what an installation reports. The callbacks hold a pointer to this object, so it has to
// outlive the download that uses its sink. `length` stays empty when the start is reported without
// a size.
struct Recorded {
    std::optional<std::uint64_t> length;
    bool started = false, finished = false;
    std::uint64_t received = 0;
    ProgressSink sink() {
        return {[this](std::optional<std::uint64_t> l) { started = true, length = l; },
                [this](std::uint64_t n) { received += n; }, [this] { finished = true; }};
    }
};

} // namespace

TEST_F(UpdateSite, ConfiguredOnlyWithAnAddressAndAKey) {
    EXPECT_TRUE(Updater(config({base + "/latest.json"})).configured());
    EXPECT_FALSE(Updater(config({})).configured());
    // A key that cannot be read counts the same as no key at all: the updater is not configured,
    // and a check returns an error instead of "no update".
    auto unkeyed = config({base + "/latest.json"});
    unkeyed.public_key = "";
    EXPECT_FALSE(Updater(unkeyed).configured());
    unkeyed.public_key = "not a key";
    Updater refused(unkeyed);
    EXPECT_FALSE(refused.configured());
    EXPECT_EQ(refused.check().error(), "updates are not set up in this build");
}

TEST_F(UpdateSite, EndpointsAreAskedInOrder) {
    fs::create_directories(site / "a");
    fs::create_directories(site / "b");
    // The second endpoint offers a real release throughout. Whether it is found therefore depends
    // only on what the first endpoint answers.
    publish("0.9.1", "r.tar.gz", "b/latest.json", "version:0.9.1");

    struct Case {
        const char* name;
        std::function<void()> first; // what the first endpoint answers
        bool offered;
        std::vector<std::string> asked;
    };
    // An answer decides if it is a 204 or a valid manifest, even one with the same or an older
    // version, and then the second endpoint is not asked although it has 0.9.1. A 404 or a broken
    // manifest decides nothing, so the search goes on.
    const std::vector<Case> cases = {
        {"204 stops", [&] { write_file(site / "a/latest.json.status", "204"); }, false, {"/a/latest.json"}},
        {"404 lets the second decide", [&] { write_file(site / "a/latest.json.status", "404"); }, true,
         {"/a/latest.json", "/b/latest.json"}},
        {"an invalid manifest moves on", [&] { write_file(site / "a/latest.json", "{not json"); }, true,
         {"/a/latest.json", "/b/latest.json"}},
        {"the own version gives none",
         [&] { write_file(site / "a/latest.json", R"({"version":"0.9.0-beta.19","url":"https://x/y","signature":"s"})"); },
         false, {"/a/latest.json"}},
        {"an older version gives none",
         [&] { write_file(site / "a/latest.json", R"({"version":"0.9.0-beta.2","url":"https://x/y","signature":"s"})"); },
         false, {"/a/latest.json"}},
    };
    for (const auto& c : cases) {
        // The first endpoint's files and the log are removed before each case, so an earlier
        // status does not linger and the log holds the requests of this case alone.
        fs::remove(site / "a/latest.json");
        fs::remove(site / "a/latest.json.status");
        fs::remove(site / "requests.log");
        c.first();
        Updater updater(config({base + "/a/latest.json", base + "/b/latest.json"}));
        auto found = updater.check();
        // There are two layers: the outer result says whether the check worked, the inner one
        // whether there is an update. "No update" is thus a success with an empty value.
        ASSERT_TRUE(found) << c.name << ": " << found.error();
        EXPECT_EQ(found->has_value(), c.offered) << c.name;
        EXPECT_EQ(requests(), c.asked) << c.name;
        if (c.offered) {
            EXPECT_EQ((*found)->version, "0.9.1");
            EXPECT_EQ((*found)->current_version, "0.9.0-beta.19");
            EXPECT_EQ((*found)->body, "New things");
        }
    }
    // Unreachable first endpoint: the second decides; both failing is a failure.
    Updater updater(config({"https://127.0.0.1:1/latest.json", base + "/b/latest.json"}));
    auto found = updater.check();
    ASSERT_TRUE(found && *found);
    // When no endpoint gives a usable answer, the result is an error, so that a failed check is
    // not mistaken for being up to date.
    Updater nothing(config({"https://127.0.0.1:1/latest.json", base + "/missing.json"}));
    EXPECT_FALSE(nothing.check());
    // A server whose certificate is not trusted is not asked for more.
    auto untrusted = config({base + "/b/latest.json"});
    // Without the test's authority the server's certificate leads to no trusted root, and the
    // connection fails before a manifest is read.
    untrusted.ca_file.clear();
    EXPECT_FALSE(Updater(untrusted).check());
    // Without a key nothing is fetched.
    fs::remove(site / "requests.log");
    auto keyless = config({base + "/b/latest.json"});
    keyless.public_key.clear();
    EXPECT_FALSE(Updater(keyless).check());
    // The log was deleted just before, so an empty list means that the check ended without sending
    // a request.
    EXPECT_TRUE(requests().empty());
}

TEST_F(UpdateSite, InstallsAVerifiedReleaseAndSwapsCurrent) {
    make_install();
    publish("0.9.1", "r.tar.gz", "latest.json", "timestamp:1 file:r.tar.gz version:0.9.1");
    Updater updater(config({base + "/latest.json"}));
    auto found = updater.check();
    ASSERT_TRUE(found && *found);
    Recorded progress;
    std::atomic<bool> cancel{false};
    // The release is named by the `rid` that `check` returned, so the check has to come first, on
    // the same updater.
    auto done = updater.download_and_install((*found)->rid, progress.sink(), cancel);
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(progress.started && progress.finished);
    // The announced size and the sum of the reported chunks must both equal the archive's size: no
    // bytes are counted twice or left out.
    EXPECT_EQ(progress.length, fs::file_size(site / "r.tar.gz"));
    EXPECT_EQ(progress.received, fs::file_size(site / "r.tar.gz"));
    EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.9.1");
    EXPECT_EQ(read_file(root() / "current/bin/reelhaven"), "#!/bin/sh\necho 0.9.1");
    EXPECT_TRUE(fs::exists(root() / "versions/0.9.0-beta.19/bin/reelhaven")); // the previous one stays
    // The restart path goes through `current` and does not name a version folder, so a restart
    // starts whichever version was activated last.
    EXPECT_EQ(updater.restart_program(), fs::weakly_canonical(root()) / "current/bin/reelhaven");
    // Names with a leading dot in the install root belong to downloads and swap links in progress,
    // so a finished installation must leave none.
    for (const auto& e : fs::directory_iterator(root())) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    // An id that no check handed out is refused.
    EXPECT_FALSE(updater.download_and_install(99, progress.sink(), cancel));
}

TEST_F(UpdateSite, RefusedInstallsLeaveTheRunningVersion) {
    make_install();
    // This marker file makes the server send the archive without stating its size.
    write_file(site / "nolength.tar.gz.nolength", "");
    struct Case {
        const char* name;
        std::function<void()> publish_it;
        std::uint64_t cap = 1ull << 30;
        const char* error_part;
    };
    // In every case the check still offers the release, and the refusal comes from the
    // installation. `error_part` pins down which step refused, so a case does not pass because of
    // some unrelated failure.
    const std::vector<Case> cases = {
        {"a comment naming another version", [&] { publish("0.9.1", "r.tar.gz", "latest.json", "version:0.9.2"); },
         1ull << 30, "not made for version 0.9.1"},
        {"no version in the comment", [&] { publish("0.9.1", "r.tar.gz", "latest.json", "timestamp:1"); }, 1ull << 30,
         "not made for version 0.9.1"},
        {"another key", [&] { publish("0.9.1", "r.tar.gz", "latest.json", "version:0.9.1", "other"); }, 1ull << 30,
         "another key"},
        {"a changed archive",
         [&] {
             // The bit is flipped after publishing, so the manifest still carries the signature of
             // the unchanged bytes.
             publish("0.9.1", "r.tar.gz", "latest.json", "version:0.9.1");
             auto bytes = read_file(site / "r.tar.gz");
             bytes[bytes.size() / 2] ^= 1;
             write_file(site / "r.tar.gz", bytes);
         },
         1ull << 30, "does not match"},
        {"past the cap", [&] { publish("0.9.1", "nolength.tar.gz", "latest.json", "version:0.9.1"); }, 100,
         "larger than 100 bytes"},
    };
    for (const auto& c : cases) {
        c.publish_it();
        auto conf = config({base + "/latest.json"});
        // With no announced size, the cap of 100 bytes can be enforced only by counting what
        // arrives.
        conf.max_download_bytes = c.cap;
        Updater updater(conf);
        auto found = updater.check();
        ASSERT_TRUE(found && *found) << c.name;
        Recorded progress;
        std::atomic<bool> cancel{false};
        auto done = updater.download_and_install((*found)->rid, progress.sink(), cancel);
        ASSERT_FALSE(done) << c.name;
        EXPECT_NE(done.error().find(c.error_part), std::string::npos) << c.name << ": " << done.error();
        // A refused installation leaves no trace: `current` still names the old version, no other
        // folder stands beside it, and no dotted name is left in the root.
        EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.9.0-beta.19") << c.name;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(root() / "versions")) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"0.9.0-beta.19"}) << c.name;
        for (const auto& e : fs::directory_iterator(root()))
            EXPECT_NE(e.path().filename().string()[0], '.') << c.name << ": " << e.path();
    }
    // A server that gives no size: Started comes without one.
    publish("0.9.1", "nolength.tar.gz", "latest.json", "version:0.9.1");
    Updater updater(config({base + "/latest.json"}));
    auto found = updater.check();
    Recorded progress;
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(updater.download_and_install((*found)->rid, progress.sink(), cancel));
    EXPECT_TRUE(progress.started);
    EXPECT_FALSE(progress.length);
    EXPECT_EQ(progress.received, fs::file_size(site / "nolength.tar.gz"));
}

// The program keeps running from its own folder while updates arrive: two updates, the same one
// twice, and a third never take that folder, so a restart and a later install still work.
TEST_F(UpdateSite, UpdatesWithoutARestartKeepTheRunningVersion) {
    make_install();
    const fs::path running = root() / "versions/0.9.0-beta.19/bin/reelhaven";
    struct Step {
        std::string version, folder; // the folder `current` names after the install
        std::vector<std::string> left;
    };
    // The steps build on one another. In the third, 0.9.2 is taken, so the folder is 0.9.2~2; the
    // older 0.9.2 and the 0.9.1 before it both go. In the fourth, 0.9.2~2 is the previous version
    // and stays. The running folder is there after every step.
    const std::vector<Step> steps = {
        {"0.9.1", "0.9.1", {"0.9.0-beta.19", "0.9.1"}},
        {"0.9.2", "0.9.2", {"0.9.0-beta.19", "0.9.1", "0.9.2"}},
        {"0.9.2", "0.9.2~2", {"0.9.0-beta.19", "0.9.2~2"}},
        {"0.9.3", "0.9.3", {"0.9.0-beta.19", "0.9.2~2", "0.9.3"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.folder);
        publish(step.version, "r.tar.gz", "latest.json", "version:" + step.version);
        // `current_version` stays at 0.9.0-beta.19 in each round, as in a program that was not
        // restarted, and that is why 0.9.2 is offered a second time.
        auto conf = config({base + "/latest.json"});
        conf.program = running; // what /proc/self/exe names: the folder it was started from
        Updater updater(conf);
        auto found = updater.check();
        ASSERT_TRUE(found && *found);
        Recorded progress;
        std::atomic<bool> cancel{false};
        auto done = updater.download_and_install((*found)->rid, progress.sink(), cancel);
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/" + step.folder);
        EXPECT_EQ(read_file(root() / "current/bin/reelhaven"), "#!/bin/sh\necho " + step.version);
        // The old marker text shows that the running program was neither overwritten nor replaced
        // by a newer one.
        EXPECT_EQ(read_file(running), "old");
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(root() / "versions")) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, step.left);
        EXPECT_TRUE(find_install_root(running)) << "the running program must still find its install";
        EXPECT_EQ(updater.restart_program(), fs::weakly_canonical(root()) / "current/bin/reelhaven");
    }
}

namespace {

int kill_trials() {
    // Text that is no number becomes 0 and is raised to 1, so at least one kill takes place.
    if (const char* n = std::getenv("RVH_UPDATER_KILL_TRIALS")) return std::max(1, std::atoi(n));
    return 6;
}

unsigned kill_seed() {
    if (const char* n = std::getenv("RVH_UPDATER_KILL_SEED")) return static_cast<unsigned>(std::strtoul(n, nullptr, 10));
    // The fixed default makes the choice of versions repeatable. The moments of the kills also
    // depend on the measured span, so the same seed does not replay a run exactly.
    return 20261228;
}

// The regular files below a folder.
std::size_t files_below(const fs::path& folder) {
    // The forms with an error code keep a missing or unreadable folder from throwing. The count
    // then comes out too low, which `complete` reports as an incomplete version.
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec)) ++n;
    return n;
}

} // namespace

// Installs killed (SIGKILL) at random moments, from the download to the pruning, each followed by
// the next: after every kill `current` names a complete version and the running one is whole.
// RVH_UPDATER_KILL_TRIALS sets the number of kills (a few by default), RVH_UPDATER_KILL_SEED the seed.
TEST_F(UpdateSite, KilledInstallsLeaveCurrentOnACompleteVersion) {
    make_install();
    const fs::path running = root() / "versions/0.9.0-beta.19/bin/reelhaven";
    // Many small files make unpacking a long series of steps, so kills have a good chance of
    // landing in the middle of it, and a half-filled folder shows in the file count.
    constexpr int kFiles = 800;
    const std::vector<std::string> versions{"0.9.1", "0.9.2"};
    // Both releases are published once, under names of their own, so the site does not change
    // while installations run. File i goes into folder i % 30: number 31 is share/1/31.
    for (const auto& v : versions) {
        std::vector<std::string> entries{"f bin/reelhaven #!/bin/sh\necho " + v};
        for (int i = 0; i < kFiles; ++i) entries.push_back("f share/" + std::to_string(i % 30) + "/" + std::to_string(i) + " " + std::string(300, 'x'));
        make_tar(site, v + ".tar.gz", entries);
        ASSERT_EQ(sign(dir.path, "release", site / (v + ".tar.gz"), "version:" + v), 0);
        const std::string signature = base64(read_file(site / (v + ".tar.gz.minisig")));
        write_file(site / (v + ".json"), R"({"version":")" + v + R"(","platforms":{")" + std::string(platform_key()) +
                                             R"(":{"url":")" + base + "/" + v + R"(.tar.gz","signature":")" + signature + R"("}}})");
    }
    // Installs in a forked copy of the test, which can be killed without harm to the test itself.
    // The child must leave through `_exit`: an ordinary return or exit could run the parent's
    // clean-up and delete the shared folder. Status 2 means no update was offered, 3 that the
    // installation failed.
    const auto install_in_child = [&](const std::string& version) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            auto conf = config({base + "/" + version + ".json"});
            conf.program = running;
            Updater updater(conf);
            auto found = updater.check();
            if (!found || !*found) ::_exit(2);
            std::atomic<bool> cancel{false};
            ::_exit(updater.download_and_install((*found)->rid, {}, cancel) ? 0 : 3);
        }
        return pid;
    };
    // Tells whether `current` leads to a whole version, and if not, writes the reason into `why`.
    // The version expected in the program comes from the folder name without its suffix, so
    // 0.9.1~2 must print 0.9.1. The file count is the 800 small files plus the program.
    const auto complete = [&](std::string* why) {
        std::error_code ec;
        const auto target = fs::read_symlink(root() / "current", ec);
        if (ec) return *why = "no link current", false;
        const fs::path folder = root() / target;
        const std::string version(folder_version(folder.filename().string()));
        if (read_file(folder / "bin/reelhaven") != "#!/bin/sh\necho " + version) return *why = target.string() + ": no program", false;
        if (files_below(folder) != kFiles + 1) return *why = target.string() + ": " + std::to_string(files_below(folder)) + " files", false;
        return true;
    };
    // One install run to its end gives the span the kills are spread over.
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    // This run must also succeed for a second reason: the starting version holds only the "old"
    // marker, so `complete` can hold only after a real release has become current.
    const pid_t first = install_in_child("0.9.1");
    ASSERT_GT(first, 0);
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    const unsigned seed = kill_seed();
    std::mt19937 random(seed);
    int killed = 0, finished = 0;
    for (int trial = 0; trial < kill_trials(); ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial) + ", seed " + std::to_string(seed) + " (RVH_UPDATER_KILL_SEED)");
        const std::string& version = versions[random() % versions.size()];
        const pid_t pid = install_in_child(version);
        ASSERT_GT(pid, 0);
        // The pause is drawn from zero to about 1.1 times the measured span, so some installations
        // may finish before the kill: 500 ms gives pauses up to 550 ms. The added 1 keeps the
        // divisor above zero.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (span.count() * 11 / 10 + 1)));
        ::kill(pid, SIGKILL);
        // Until this wait the child's process id stays reserved even if it has already ended, so
        // the signal before it cannot reach some other process.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child may end by the kill or with success. Any other exit status means that what an
        // earlier kill left behind stopped the next installation, and that is a failure.
        if (WIFSIGNALED(status)) ++killed;
        else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++finished;
        else ADD_FAILURE() << "the install failed on its own: " << status;
        std::string why;
        EXPECT_TRUE(complete(&why)) << why;
        EXPECT_EQ(read_file(running), "old");
    }
    std::printf("updater kill run: %d trials, %d killed during an install, %d finished first, seed %u, span %lld ms\n",
                kill_trials(), killed, finished, seed, static_cast<long long>(span.count() / 1000));
    // A last install cleans up after the killed ones.
    const pid_t last = install_in_child("0.9.2");
    ASSERT_GT(last, 0);
    ASSERT_EQ(::waitpid(last, &status, 0), last);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string why;
    EXPECT_TRUE(complete(&why)) << why;
    // At most three folders may remain: the running version, the one `current` names now and the
    // one it named before. More would mean that interrupted installations pile up.
    std::size_t folders = 0;
    for (const auto& e : fs::directory_iterator(root() / "versions")) {
        const auto name = e.path().filename().string();
        EXPECT_FALSE(name.ends_with(".partial") || name.ends_with(".removing")) << name;
        ++folders;
    }
    EXPECT_LE(folders, 3u);
    for (const auto& e : fs::directory_iterator(root())) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST(UpdaterInstall, SystemPackagesAreNotReplaced) {
    UpdaterConfig c;
    c.program = "/usr/bin/reelhaven";
    Updater updater(c);
    // A program in /usr/bin belongs to no install root, so there is no `current` to go through,
    // and the restart path falls back to the executable of the running process, here the test
    // itself.
    EXPECT_EQ(updater.restart_program(), fs::read_symlink("/proc/self/exe"));
}
