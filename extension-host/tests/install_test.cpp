// Packages installed, replaced and removed by the host itself: the refusals, the folder a
// replacement goes to, and the marker that completes an interrupted installation.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <random>

#include "extension_host/host.hpp"
#include "host_plugin.wasm.h"
#include "support.hpp"

using namespace extension_host;
using namespace test_support;

namespace {

// The length is given because a module starts with a zero byte: built from the pointer alone, the
// string would be empty.
const std::string kPlugin(reinterpret_cast<const char*>(host_plugin_wasm), host_plugin_wasm_len);
const std::string kBuiltIn = R"({"id":"wikidata","name":"W","version":"1","api":1,"description":{"en":"W"},"provides":["links"]})";
// Must stay below kBuiltIn, since objects in one source file are initialised in the order they are
// defined. The built-in extension runs the same module bytes as kPlugin.
const BuiltInPackage kBuiltIns[] = {{kBuiltIn, {host_plugin_wasm, host_plugin_wasm_len}}};

// The id and version are pasted in without escaping, so callers pass plain text with no quotes or
// backslashes.
std::string manifest_of(const std::string& id, const std::string& version) {
    return R"({"id":")" + id + R"(","name":"N","version":")" + version +
           R"(","api":1,"description":{"en":"D"},"provides":["status"],"storage":true})";
}

// Writes the files to a source folder of their own and zips them from inside it, so that the
// entries are called "manifest.json" and not by a longer path. Each name may be used once per
// folder: zip adds to an archive that already exists.
fs::path zip_package(const fs::path& dir, const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path src = dir / ("src-" + name);
    std::vector<std::string> argv = {"zip", "-q", "-X", (dir / name).string()};
    for (const auto& [f, bytes] : files) {
        write_file(src / f, bytes);
        argv.push_back(f);
    }
    EXPECT_EQ(run(argv, src), 0);
    return dir / name;
}

}  // namespace

TEST(Install, RefusalsAndWhereAReplacementGoes) {
    TempDir tmp;
    const auto a1 = zip_package(tmp.path, "a1.rvhx", {{"manifest.json", manifest_of("films", "1")}, {"extension.wasm", kPlugin}});
    const auto a2 = zip_package(tmp.path, "a2.rvhx", {{"manifest.json", manifest_of("films", "2")}, {"extension.wasm", kPlugin}});
    const auto w = zip_package(tmp.path, "w.rvhx", {{"manifest.json", kBuiltIn}, {"extension.wasm", kPlugin}});

    // Without a folder: inspecting works, installing does not.
    auto nowhere = ExtensionHost::load(std::nullopt, {}, kBuiltIns, {});
    // The first half of the result is the manifest read from the package; the second, used further
    // down, is the version it would replace.
    EXPECT_EQ(nowhere->inspect_package(a1, "en")->first.version, "1");
    EXPECT_EQ(nowhere->install(a1, "en").error().message(), "the extension cannot be used: extensions cannot be installed here");

    // An extension loaded from a folder not named after its id is replaced in that folder.
    const fs::path root = tmp.path / "extensions";
    // The folder is "my-films" while the id is "films", so a host that built the path from the id
    // would miss it.
    write_file(root / "my-films" / "manifest.json", manifest_of("films", "1"));
    write_file(root / "my-films" / "extension.wasm", kPlugin);
    write_file(root / "my-films" / "data" / "storage.db", "kept");
    auto host = ExtensionHost::load(root, {}, kBuiltIns, {});
    EXPECT_EQ(host->inspect_package(a2, "en")->second, std::optional<std::string>("1"));
    // The replacement has to land in "my-films". A new "films" folder would leave two extensions
    // with one id, and the stored data would stay behind with the old one.
    ASSERT_TRUE(host->install(a2, "en"));
    EXPECT_FALSE(fs::exists(root / "films"));
    EXPECT_EQ(read_file(root / "my-films" / "data" / "storage.db"), "kept");
    // A second host reads the folder afresh, which shows that version 2 is on disk and not just in
    // the memory of the first.
    EXPECT_EQ(ExtensionHost::load(root, {}, kBuiltIns, {})->find("films").value()->manifest().version, "2");

    // The package w carries the id of the built-in extension. Inspecting, installing and
    // uninstalling must all refuse it with the same words.
    for (const auto& outcome : {host->inspect_package(w, "en").error(), host->install(w, "en").error(),
                                host->uninstall("wikidata").error()})
        EXPECT_EQ(outcome.message(), R"("wikidata" is built into the app)");
    EXPECT_EQ(host->uninstall("nope").error().message(), R"(no extension "nope")");
    ASSERT_TRUE(host->uninstall("films"));
    // Uninstalling takes the whole folder, the data kept by the replacement included.
    EXPECT_FALSE(fs::exists(root / "my-films"));
    // The one left is the built-in extension.
    EXPECT_EQ(host->list("en").size(), 1u);
}

TEST(Install, AMarkerIsCompletedAndOnlyNamesItsOwnFiles) {
    TempDir tmp;
    const fs::path dir = tmp.path / "extensions" / "films";
    write_file(dir / "manifest.json", manifest_of("films", "1"));
    // Together with the marker this is an installation cut off halfway: the new module is already
    // in place, and the new manifest still waits under its .tmp name.
    write_file(dir / "manifest.json.tmp", manifest_of("films", "2"));
    write_file(dir / "extension.wasm", kPlugin);  // moved already
    write_file(dir / "logo.svg", "<svg/>");
    write_file(dir / "data" / "storage.db", "kept");
    // Each line is an action and a file name. Completing must cope with steps already done:
    // extension.wasm has no .tmp file left to rename, and logo.png does not exist. The line for
    // data/storage.db must not touch the data, and neither it nor the path that leaves the folder
    // may stop the other steps.
    write_file(dir / std::string(kInstallMarker),
               "rename extension.wasm\nrename manifest.json\nremove logo.svg\nremove logo.png\nremove data/storage.db\n"
               "rename ../../escape\n");
    // Loading alone completes the installation; no other call is made before the checks.
    auto host = ExtensionHost::load(tmp.path / "extensions", {}, {}, {});
    EXPECT_EQ(host->find("films").value()->manifest().version, "2");
    // The marker has to go once its steps are done, or the next start would run them again.
    EXPECT_FALSE(fs::exists(dir / std::string(kInstallMarker)));
    EXPECT_FALSE(fs::exists(dir / "logo.svg"));
    EXPECT_EQ(read_file(dir / "data" / "storage.db"), "kept");
}

TEST(Install, AModuleThatCannotRunIsRefusedAndOneOnDiskShowsItsProblem) {
    TempDir tmp;
    // A fixed seed makes the bytes the same on each run, since the output of mt19937 is set by the
    // standard. The variable allows another seed, and the trace prints the one in use when a check
    // fails.
    unsigned seed = 74;
    if (const char* given = std::getenv("RVH_TEST_SEED")) seed = static_cast<unsigned>(std::stoul(given));
    SCOPED_TRACE("RVH_TEST_SEED=" + std::to_string(seed));
    std::mt19937 gen(seed);
    std::string random(4096, '\0');
    for (char& c : random) c = static_cast<char>(gen());
    // Half of a real module still begins like one, so it gets further than random bytes before it
    // fails.
    const std::string half = kPlugin.substr(0, kPlugin.size() / 2);
    const fs::path root = tmp.path / "extensions";
    auto host = ExtensionHost::load(root, {}, kBuiltIns, {});

    struct Case {
        std::string name;
        fs::path package;
        std::string error_start;
    };
    // A link entry made by zip itself (-y stores the link, not what it points to).
    const fs::path linked = tmp.path / "src-link";
    write_file(linked / "manifest.json", manifest_of("films", "1"));
    write_file(tmp.path / "real.wasm", kPlugin);
    fs::create_symlink(tmp.path / "real.wasm", linked / "extension.wasm");
    ASSERT_EQ(run({"zip", "-q", "-X", "-y", (tmp.path / "link.rvhx").string(), "manifest.json", "extension.wasm"}, linked), 0);
    // For the two broken modules only the start of the message is fixed, as its end depends on
    // where reading the bytes fails.
    const Case cases[] = {
        {"random bytes", zip_package(tmp.path, "random.rvhx", {{"manifest.json", manifest_of("films", "1")}, {"extension.wasm", random}}),
         "not a valid extension package: extension.wasm is not a module the app can run: "},
        {"half a module", zip_package(tmp.path, "half.rvhx", {{"manifest.json", manifest_of("films", "1")}, {"extension.wasm", half}}),
         "not a valid extension package: extension.wasm is not a module the app can run: "},
        {"a link entry", tmp.path / "link.rvhx", "not a valid extension package: extension.wasm is a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto inspected = host->inspect_package(c.package, "en");
        ASSERT_FALSE(inspected);
        EXPECT_EQ(inspected.error().kind, ExtensionErrorKind::Package);
        EXPECT_TRUE(inspected.error().message().starts_with(c.error_start)) << inspected.error().message();
        auto installed = host->install(c.package, "en");
        ASSERT_FALSE(installed);
        // Inspecting must foretell what installing says, and a refused installation must not leave
        // a folder behind.
        EXPECT_EQ(installed.error().message(), inspected.error().message());
        EXPECT_FALSE(fs::exists(root / "films"));
    }
    EXPECT_EQ(host->list("en").size(), 1u);

    // Put on disk by other means: listed, with the reason, after every start.
    for (const auto& [id, bytes] : {std::pair<std::string, std::string>{"random", random}, {"half", half}}) {
        // The manifest is valid, so the extension can be found and listed although its module
        // cannot start.
        write_file(root / id / "manifest.json", manifest_of(id, "1"));
        write_file(root / id / "extension.wasm", bytes);
    }
    // An installed module replaced by a link or a FIFO: listed with that, not gone.
    write_file(root / "linked" / "manifest.json", manifest_of("linked", "1"));
    // The link leads to a working module, so the problem reported can only be the link itself.
    fs::create_symlink(tmp.path / "real.wasm", root / "linked" / "extension.wasm");
    write_file(root / "fifo" / "manifest.json", manifest_of("fifo", "1"));
    // Opening a FIFO to read normally blocks until something writes to it, so the file's type has
    // to be known before such an open, or loading would hang.
    ASSERT_EQ(::mkfifo((root / "fifo" / "extension.wasm").c_str(), 0600), 0);
    // Two starts show that the first one neither removes nor changes the broken extensions.
    for (int start = 0; start < 2; ++start) {
        auto again = ExtensionHost::load(root, {}, kBuiltIns, {});
        EXPECT_EQ(again->find("linked").value()->info("en").problem, "the module does not start: extension.wasm is a link");
        EXPECT_EQ(again->find("fifo").value()->info("en").problem,
                  "the module does not start: extension.wasm is not a regular file");
        for (const char* id : {"random", "half"}) {
            auto e = again->find(id);
            ASSERT_TRUE(e) << id;
            const auto problem = (*e)->info("en").problem;
            ASSERT_TRUE(problem) << id;
            EXPECT_TRUE(problem->starts_with("the module does not start: ")) << *problem;
            // A call gives the reason shown in the list, behind the usual prefix.
            EXPECT_EQ(again->call_status(id).error().message(), "the extension cannot be used: " + *problem);
        }
    }
}

namespace {

// Writes an unsigned LEB128 number: seven bits per byte, lowest first, with the top bit set while
// more follow. 300 becomes 0xAC 0x02. The loop tests at its end so that 0 still gives one byte.
void leb(std::string& out, std::uint64_t v) {
    do {
        const auto byte = static_cast<char>(v & 0x7f);
        v >>= 7;
        out.push_back(static_cast<char>(byte | (v ? 0x80 : 0)));
    } while (v);
}

// A section is its id, the length of its content and the content. The format wants these sections
// in ascending order of id, so callers must add them that way.
void section(std::string& module, char id, const std::string& content) {
    module.push_back(id);
    leb(module, content.size());
    module += content;
}

// A valid module of at least `size` bytes: an exported memory and one data segment filling it.
std::string module_of_size(std::size_t size) {
    // The zeros alone take `size` bytes and the headers come on top, so the module is a few dozen
    // bytes longer than asked. That is why kWasmLimit - 64 stays within the limit and kWasmLimit
    // goes past it.
    const std::size_t data = size;
    std::string module("\0asm\1\0\0\0", 8);
    std::string memory("\1\0", 2);
    // Pages are 65536 bytes. The extra one covers the remainder of the division, so a segment
    // starting at 0 fits: 100000 bytes give 1 + 1 = 2 pages.
    leb(memory, data / 65536 + 1);
    section(module, 5, memory);
    section(module, 7, std::string("\1\6memory\2\0", 10));
    // One segment for memory 0, with the offset written as an expression: i32.const 0, then end.
    std::string segment("\1\0\x41\0\x0b", 5);
    leb(segment, data);
    segment += std::string(data, '\0');
    section(module, 11, segment);
    return module;
}

// A module whose one type is () -> () and whose `functions` empty bodies declare `locals` i64
// locals each: a few bytes for millions of locals, four bytes for each function.
std::string error_of_install(ExtensionHost& host, const fs::path& package) {
    // Success becomes a text that matches no expected error, so a wrong installation shows as a
    // plain mismatch.
    auto installed = host.install(package, "en");
    return installed ? std::string("<installed>") : installed.error().message();
}

// The function section and the code section must give the same count, so both are written from
// `functions`.
std::string module_declaring(std::uint64_t functions, std::uint64_t locals) {
    std::string module("\0asm\1\0\0\0", 8);
    // One type: 0x60 marks a function, and the two zeros are its empty parameter and result lists.
    section(module, 1, std::string("\1\x60\0\0", 4));
    std::string declared;
    leb(declared, functions);
    declared += std::string(functions, '\0');
    section(module, 3, declared);
    std::string body;
    // Locals are stored as groups of a count and a type, here one group of i64 (0x7e). 50,000,000
    // locals thus take a body of only 7 bytes: the group count, four bytes of LEB128, the type and
    // the final end.
    if (locals > 0) {
        body.push_back('\1');
        leb(body, locals);
        body.push_back('\x7e');
    } else {
        body.push_back('\0');
    }
    body.push_back('\x0b');
    std::string code;
    leb(code, functions);
    for (std::uint64_t i = 0; i < functions; ++i) {
        leb(code, body.size());
        code += body;
    }
    section(module, 10, code);
    return module;
}

}  // namespace

TEST(Install, AModuleDeclaringMoreThanTheMemoryLimitHoldsIsRefusedBeforeItIsDecoded) {
    TempDir tmp;
    const fs::path root = tmp.path / "extensions";
    auto host = ExtensionHost::load(root, {}, kBuiltIns, {});
    struct Case {
        const char* name;
        std::string module;
        std::string error; // after "not a valid extension package: extension.wasm is not a module the app can run: "
    };
    // The bounds follow from 256 MiB: 4194304 locals at 64 bytes each, or 131072 functions at 2048
    // bytes each, fill it exactly. In the last case each function stays within the bound, but 50 x
    // 100,000 = 5,000,000 does not, so the sum must be checked as well.
    const Case cases[] = {
        {"50,000,000 locals", module_declaring(1, 50'000'000),
         "the module declares 50000000 locals in one function, more than 4194304 that fit the extension's 256 MiB"},
        {"0x0FFFFFFF locals", module_declaring(1, 0x0FFFFFFF),
         "the module declares 268435455 locals in one function, more than 4194304 that fit the extension's 256 MiB"},
        {"194,000 functions", module_declaring(194'000, 0),
         "the module declares 194000 functions, more than 131072 that fit the extension's 256 MiB"},
        {"50 functions of 100,000 locals each", module_declaring(50, 100'000),
         "the module declares 5000000 locals, more than 4194304 that fit the extension's 256 MiB"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The module has to be within the size limit, or it could be refused for its size before
        // its declarations count.
        ASSERT_LE(c.module.size(), package::kWasmLimit);
        const auto package = zip_package(tmp.path, "p" + std::to_string(n++) + ".rvhx",
                                         {{"manifest.json", manifest_of("films", "1")}, {"extension.wasm", c.module}});
        const std::string said = "not a valid extension package: extension.wasm is not a module the app can run: " + c.error;
        auto inspected = host->inspect_package(package, "en");
        ASSERT_FALSE(inspected);
        EXPECT_EQ(inspected.error().kind, ExtensionErrorKind::Package);
        EXPECT_EQ(inspected.error().message(), said);
        EXPECT_EQ(error_of_install(*host, package), said);
    }
    // Within the bounds the module goes on to the decoder, which judges the rest.
    for (const auto& module : {module_declaring(1000, 16), module_declaring(1, 1'000'000)}) {
        // 16,000 and 1,000,000 locals are below the bound. Both modules are still refused, but the
        // message must not be the one about what they declare.
        const auto checked = check_module(Bytes(module.begin(), module.end()), kPreparationPageLimit);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().find("declares"), std::string::npos) << checked.error();
    }
    EXPECT_FALSE(fs::exists(root / "films"));
}

TEST(Install, AModulePastTheSizeLimitIsRefusedHoweverSmallItsPackage) {
    TempDir tmp;
    const fs::path root = tmp.path / "extensions";
    auto host = ExtensionHost::load(root, {}, kBuiltIns, {});
    const std::string at_limit = module_of_size(package::kWasmLimit - 64);
    const std::string past_limit = module_of_size(package::kWasmLimit);
    ASSERT_LE(at_limit.size(), package::kWasmLimit);
    ASSERT_GT(past_limit.size(), package::kWasmLimit);
    const auto fits = zip_package(tmp.path, "fits.rvhx", {{"manifest.json", manifest_of("films", "1")}, {"extension.wasm", at_limit}});
    const auto big = zip_package(tmp.path, "big.rvhx", {{"manifest.json", manifest_of("films", "2")}, {"extension.wasm", past_limit}});
    // The size of the package says nothing about the module, so the limit has to apply to the
    // unpacked bytes.
    EXPECT_LT(fs::file_size(big), 64u << 10);  // deflated, the zeros take nothing
    EXPECT_TRUE(host->install(fits, "en"));
    // The larger module comes as version 2 of the extension just installed; its refusal must leave
    // version 1 in place.
    EXPECT_EQ(host->install(big, "en").error().message(), "not a valid extension package: extension.wasm is too large");
    EXPECT_EQ(host->find("films").value()->manifest().version, "1");
}
