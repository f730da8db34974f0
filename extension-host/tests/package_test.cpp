// Packages made by the zip tool: entries, limits, step order, and the logo's data URI.
#include "extension_host/package.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <random>

#include "support.hpp"

using namespace extension_host;
using namespace test_support;

namespace {

// The reader accepts this manifest, so a case that swaps in another one fails for that reason
// alone. manifest_of_size subtracts its length of 101 bytes, so no smaller size may be asked for.
const std::string kManifest =
    R"({"id":"acme","name":"Acme","version":"1.0","api":1,"description":{"en":"Films"},"provides":["links"]})";
// The eight header bytes of a module, magic and version 1, with no sections after them. The
// explicit length matters: the first byte is NUL, so without it the string would be empty.
const std::string kWasm("\0asm\1\0\0\0", 8);

// A manifest of exactly `size` bytes: the valid one with spaces after it.
std::string manifest_of_size(std::size_t size) { return kManifest + std::string(size - kManifest.size(), ' '); }

// One call of zip. Flags apply to a whole call, so a package that mixes, say, a plain manifest and
// an encrypted module needs two of these.
struct Add {
    std::vector<std::string> flags;  // zip's, before the archive
    // Paths relative to `src`, where zip runs, so the archive stores them without a leading
    // folder. At least one is needed: the constructor's failure message reads the first.
    std::vector<std::string> entries;
};

// Writes the files below `src` and zips them into `p.rvhx`. `dir` has to stay the first member,
// because `src` and `file` are initialised from its path.
struct Package {
    TempDir dir;
    fs::path src = dir.path / "src";
    fs::path file = dir.path / "p.rvhx";

    Package(const std::vector<std::pair<std::string, std::string>>& files, const std::vector<Add>& adds) {
        fs::create_directories(src);
        for (const auto& [name, bytes] : files) write_file(src / name, bytes);
        for (const auto& a : adds) {
            // zip wants its options first, then the archive, then the names. -X leaves out extra
            // file attributes. A later call adds to the archive that the earlier one made.
            std::vector<std::string> argv = {"zip", "-q", "-X"};
            argv.insert(argv.end(), a.flags.begin(), a.flags.end());
            argv.push_back(file.string());
            argv.insert(argv.end(), a.entries.begin(), a.entries.end());
            EXPECT_EQ(run(argv, src), 0) << a.entries.front();
        }
    }
};

// Folds the reader's result into one string so that a table can hold it: the error's message, "ok"
// without a logo, or "ok logo.svg" with the name of the logo that was chosen.
std::string outcome(const fs::path& file) {
    auto r = package::read(file);
    if (!r) return r.error().message();
    return "ok" + (r->logo ? " " + r->logo->name : std::string());
}

// Sets the uncompressed size that the archive records for `entry`, in its local header and in
// the central directory.
void patch_recorded_size(const fs::path& file, std::string_view entry, std::uint32_t size) {
    std::string bytes = read_file(file);
    // Writes four bytes with the lowest first, as zip stores numbers: 100 becomes 64 00 00 00 in
    // hex. It overwrites in place, so the length of the file and the offsets in its directory stay
    // right.
    auto put32 = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    };
    // In a local header the uncompressed size is at offset 22 and the name starts at offset 30.
    for (std::size_t at = 0; (at = bytes.find("PK\x03\x04", at)) != std::string::npos; at += 4)
        if (bytes.compare(at + 30, entry.size(), entry) == 0) put32(at + 22);
    // The central directory keeps its own copy, with the size at offset 24 and the name at 46.
    // Both are changed so that the two records still agree.
    for (std::size_t at = 0; (at = bytes.find("PK\x01\x02", at)) != std::string::npos; at += 4)
        if (bytes.compare(at + 46, entry.size(), entry) == 0) put32(at + 24);
    write_file(file, bytes);
}

}  // namespace

TEST(Package, EveryCaseOfTheReader) {
    // 300000 equal bytes deflate to less than a kilobyte, so the "too large" answer must come from
    // the unpacked size.
    const std::string big_logo(300000, '<');
    // A little-endian byte-order mark and then "{}" in two-byte units. The explicit lengths keep
    // the NUL bytes, and 0xFF can't occur in UTF-8.
    const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("{\0}\0", 4);
    // Sound JSON that breaks a rule with its capital letter in the id. `provides` is empty as
    // well, yet the expected message speaks of the id alone.
    const std::string bad_rule =
        R"({"id":"Acme","name":"Acme","version":"1.0","api":1,"description":{"en":"F"},"provides":[]})";
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<Add> adds;
        std::string outcome;
    };
    // The limit is inclusive: a manifest of 262144 bytes passes and one of 262145 does not. An
    // encrypted or bzip2 module counts as absent, and an encrypted svg gives way to the png. The
    // bzip2 module has 4000 equal bytes because zip stores an entry that would not shrink. A
    // manifest with a UTF-8 mark passes the text check and fails only in the JSON reader, hence
    // the other prefix of its message.
    const Case cases[] = {
        {"sound, no logo", {{"manifest.json", kManifest}, {"extension.wasm", kWasm}},
         {{{}, {"manifest.json", "extension.wasm"}}}, "ok"},
        {"both logos", {{"manifest.json", kManifest}, {"extension.wasm", kWasm}, {"logo.png", "P"}, {"logo.svg", "S"}},
         {{{}, {"manifest.json", "extension.wasm", "logo.png", "logo.svg"}}}, "ok logo.svg"},
        {"png only", {{"manifest.json", kManifest}, {"extension.wasm", kWasm}, {"logo.png", "P"}},
         {{{}, {"manifest.json", "extension.wasm", "logo.png"}}}, "ok logo.png"},
        {"manifest in a folder", {{"sub/manifest.json", kManifest}, {"extension.wasm", kWasm}},
         {{{}, {"sub/manifest.json", "extension.wasm"}}}, "not a valid extension package: the package has no manifest.json"},
        {"manifest with a capital", {{"Manifest.json", kManifest}, {"extension.wasm", kWasm}},
         {{{}, {"Manifest.json", "extension.wasm"}}}, "not a valid extension package: the package has no manifest.json"},
        {"manifest at the limit", {{"manifest.json", manifest_of_size(262144)}, {"extension.wasm", kWasm}},
         {{{}, {"manifest.json", "extension.wasm"}}}, "ok"},
        {"manifest past the limit", {{"manifest.json", manifest_of_size(262145)}, {"extension.wasm", kWasm}},
         {{{}, {"manifest.json", "extension.wasm"}}}, "not a valid extension package: manifest.json is too large"},
        {"UTF-16 manifest", {{"manifest.json", utf16}, {"extension.wasm", kWasm}},
         {{{}, {"manifest.json", "extension.wasm"}}}, "not a valid extension package: the manifest is not text"},
        {"Latin-1 manifest", {{"manifest.json", "{\"name\":\"Am\xE9lie\"}"}, {"extension.wasm", kWasm}},
         {{{}, {"manifest.json", "extension.wasm"}}}, "not a valid extension package: the manifest is not text"},
        {"UTF-8 manifest with a mark", {{"manifest.json", "\xEF\xBB\xBF" + kManifest}, {"extension.wasm", kWasm}},
         {{{}, {"manifest.json", "extension.wasm"}}},
         "the extension cannot be used: unreadable manifest: byte-order mark before the value at line 1 column 1"},
        {"no module", {{"manifest.json", kManifest}}, {{{}, {"manifest.json"}}},
         "not a valid extension package: the package has no extension.wasm"},
        {"encrypted module", {{"manifest.json", kManifest}, {"extension.wasm", kWasm}},
         {{{}, {"manifest.json"}}, {{"-e", "-P", "secret"}, {"extension.wasm"}}},
         "not a valid extension package: the package has no extension.wasm"},
        {"bzip2 module", {{"manifest.json", kManifest}, {"extension.wasm", std::string(4000, 'w')}},
         {{{}, {"manifest.json"}}, {{"-Z", "bzip2"}, {"extension.wasm"}}},
         "not a valid extension package: the package has no extension.wasm"},
        {"stored entries", {{"manifest.json", kManifest}, {"extension.wasm", kWasm}, {"logo.svg", "S"}},
         {{{"-0"}, {"manifest.json", "extension.wasm", "logo.svg"}}}, "ok logo.svg"},
        {"encrypted svg, png used", {{"manifest.json", kManifest}, {"extension.wasm", kWasm}, {"logo.svg", "S"}, {"logo.png", "P"}},
         {{{}, {"manifest.json", "extension.wasm", "logo.png"}}, {{"-e", "-P", "x"}, {"logo.svg"}}}, "ok logo.png"},
        {"logo too large", {{"manifest.json", kManifest}, {"extension.wasm", kWasm}, {"logo.svg", big_logo}},
         {{{}, {"manifest.json", "extension.wasm", "logo.svg"}}}, "not a valid extension package: logo.svg is too large"},
        {"a broken rule", {{"manifest.json", bad_rule}, {"extension.wasm", kWasm}},
         {{{}, {"manifest.json", "extension.wasm"}}}, R"(the extension cannot be used: invalid extension id "Acme")"},
    };
    // Each case gets its own directory and archive, so no entry carries over to the next.
    for (const auto& c : cases) {
        Package p(c.files, c.adds);
        EXPECT_EQ(outcome(p.file), c.outcome) << c.name;
    }
}

TEST(Package, FilesThatAreNoPackagesAndSizesThatLie) {
    TempDir dir;
    // A PNG signature under the package's extension: the content decides, not the file name. A
    // directory gets the same answer, while a missing file gets the system's message.
    write_file(dir.path / "logo.rvhx", "\x89PNG\r\n\x1a\n0000");
    EXPECT_EQ(outcome(dir.path / "logo.rvhx"), "not a valid extension package: not an extension package");
    EXPECT_EQ(outcome(dir.path / "missing.rvhx"), "not a valid extension package: No such file or directory");
    EXPECT_EQ(outcome(dir.path), "not a valid extension package: not an extension package");

    // A module whose recorded size passes the limit is reported before the bad manifest.
    {
        Package p({{"manifest.json", "{"}, {"extension.wasm", kWasm}}, {{{}, {"manifest.json", "extension.wasm"}}});
        // One past the limit is the smallest size to be refused. The entry really holds eight
        // bytes, so only the recorded size can cause the error.
        patch_recorded_size(p.file, "extension.wasm", static_cast<std::uint32_t>(package::kWasmLimit + 1));
        EXPECT_EQ(outcome(p.file), "not a valid extension package: extension.wasm is too large");
    }
    // A recorded size that understates the entry: never more than the limit is taken, so the
    // "x" at its end is never seen.
    for (const char* method : {"-0", "-9"}) {
        // 400000 bytes in all, stored with -0 and deflated with -9. If the reader took everything,
        // the final "x" would be an error after the JSON value.
        Package p({{"manifest.json", manifest_of_size(399999) + "x"}, {"extension.wasm", kWasm}},
                  {{{method}, {"manifest.json", "extension.wasm"}}});
        // 100 is below the limit, so a check of the recorded size alone lets the entry through. It
        // is also one byte short of kManifest, whose closing brace would be lost if just 100 bytes
        // were taken.
        patch_recorded_size(p.file, "manifest.json", 100);
        int err = 0;
        zip_t* z = zip_open(p.file.c_str(), ZIP_RDONLY, &err);
        ASSERT_NE(z, nullptr);
        auto entry = package::read_entry(z, "manifest.json", package::kManifestLimit);
        // Two results are accepted: exactly kManifestLimit bytes, or an error of kind Package.
        // More bytes, fewer bytes or another kind of error fail the test.
        if (entry) {
            ASSERT_TRUE(entry->has_value());
            EXPECT_EQ((*entry)->size(), package::kManifestLimit) << method;
        } else {
            EXPECT_EQ(entry.error().kind, ExtensionErrorKind::Package) << method;
        }
        zip_discard(z);
        // The whole reader has to agree with the single read. Bytes cut at the limit are the
        // manifest followed by spaces, which is "ok"; otherwise the same message must come out.
        EXPECT_EQ(outcome(p.file), entry ? "ok" : entry.error().message()) << method;
    }
}

TEST(Package, LogoDataUriIsBase64OfTheBytes) {
    TempDir dir;
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 gen(7);
    // 0 to 5 cover each remainder by three, and so each padding: 3 bytes need none, 4 need "=="
    // and 5 need "=". 57 bytes make 76 characters, the width at which the tool would wrap its
    // lines without -w0.
    for (std::size_t n : {0, 1, 2, 3, 4, 5, 57, 1000, 262144}) {
        std::string bytes(n, '\0');
        for (auto& c : bytes) c = static_cast<char>(gen());
        write_file(dir.path / "b", bytes);
        std::string expected;
        ASSERT_EQ(run({"base64", "-w0", (dir.path / "b").string()}, dir.path, &expected), 0);
        EXPECT_EQ(package::logo_data_uri("logo.png", Bytes(bytes.begin(), bytes.end())), "data:image/png;base64," + expected) << n;
    }
    // Worked by hand: 3C 73 3E splits into the six-bit values 15, 7, 12 and 62, which are P, H, M
    // and +. The plus sign shows the standard alphabet, not the URL one.
    EXPECT_EQ(package::logo_data_uri("logo.svg", Bytes{'<', 's', '>'}), "data:image/svg+xml;base64,PHM+");
    EXPECT_EQ(package::logo_data_uri("logo.png", {}), "data:image/png;base64,");
    // The type comes from the exact name: capitals or another extension give no URI at all, even
    // though empty bytes under a known name give the bare prefix.
    EXPECT_EQ(package::logo_data_uri("LOGO.PNG", {}), std::nullopt);
    EXPECT_EQ(package::logo_data_uri("logo.jpg", {}), std::nullopt);
}
