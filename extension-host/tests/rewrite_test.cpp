/*
 * Runs rewrite_module on prebuilt guest modules and judges the result with the WebAssembly
 * command-line tools instead of the host's own code. Two tests save the rewritten bytes in a
 * temporary directory and compare dumps from before and after. The last one takes results from the
 * reference interpreter and expects the same from an Instance created from the same original
 * bytes. The tools must be on the path, and the build must define RVH_GUESTS_DIR as the folder of
 * the guests.
 */
#include "extension_host/runtime.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

using namespace extension_host;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives empty bytes and no error, so a wrong path shows up only in the
// step that uses them.
Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    // The stream is closed when the function returns, so a tool started afterwards sees the whole
    // file.
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Runs a tool on a file and gives its standard output and exit status.
std::pair<std::string, int> run_tool(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    // Error output is merged in, so a failed check can print the tool's own message.
    if (!p) return {"", -1};
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // This is the raw status from pclose: 0 means a normal exit with code 0, but other values are
    // not the plain exit code.
    return {out, ::pclose(p)};
}

// Reads the count from a heading such as "Import[3]" at the start of a line. A section that isn't
// listed counts as 0, so a module without globals is expected to have one afterwards.
int section_count(const std::string& objdump, const std::string& section) {
    std::smatch m;
    if (std::regex_search(objdump, m, std::regex("\\n" + section + "\\[(\\d+)\\]"))) return std::stoi(m[1]);
    return 0;
}

struct TempDir {
    // The process id keeps parallel test processes apart. Two objects alive in one process would
    // share the directory, and the first to go would delete it for both.
    fs::path path = fs::temp_directory_path() / ("rvh-rewrite-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(Rewrite, RewrittenModulesValidateWithOneAddedImportAndGlobal) {
    TempDir tmp;
    for (const char* name : {"traps", "pure", "host_functions", "initialize", "sdk_guest"}) {
        const fs::path original = fs::path(RVH_GUESTS_DIR) / (std::string(name) + ".wasm");
        auto rewritten = rewrite_module(read_file(original));
        ASSERT_TRUE(rewritten) << name << ": " << rewritten.error();
        const fs::path out = tmp.path / (std::string(name) + ".wasm");
        write_file(out, *rewritten);

        auto [validate, status] = run_tool("wasm-validate " + out.string());
        EXPECT_EQ(status, 0) << name << ": " << validate;

        const std::string before = run_tool("wasm-objdump -x " + original.string()).first;
        const std::string after = run_tool("wasm-objdump -x " + out.string()).first;
        // One more import but no more defined functions: the added function comes from the host,
        // and the check for rvh.tick below confirms which one it is.
        EXPECT_EQ(section_count(after, "Import"), section_count(before, "Import") + 1) << name;
        EXPECT_EQ(section_count(after, "Global"), section_count(before, "Global") + 1) << name;
        EXPECT_EQ(section_count(after, "Function"), section_count(before, "Function")) << name;
        EXPECT_NE(after.find("<- rvh.tick"), std::string::npos) << name;
    }
}

// Imported functions are numbered before defined ones, so one more import moves <double> from
// index 0 to 1. The name table has to move with it.
TEST(Rewrite, NamesFollowTheirFunctions) {
    const fs::path original = fs::path(RVH_GUESTS_DIR) / "pure.wasm";
    TempDir tmp;
    auto rewritten = rewrite_module(read_file(original));
    ASSERT_TRUE(rewritten);
    write_file(tmp.path / "pure.wasm", *rewritten);
    // The first defined function keeps its name after the added import moved it up by one.
    const std::string after = run_tool("wasm-objdump -x -j Function " + (tmp.path / "pure.wasm").string()).first;
    EXPECT_NE(after.find("func[1] sig=0 <double>"), std::string::npos) << after;
    const std::string before = run_tool("wasm-objdump -x -j Function " + original.string()).first;
    EXPECT_NE(before.find("func[0] sig=0 <double>"), std::string::npos) << before;
}

TEST(Rewrite, PureExportsAgreeWithTheReferenceInterpreterOnTheOriginal) {
    const fs::path original = fs::path(RVH_GUESTS_DIR) / "pure.wasm";
    auto [listing, status] = run_tool("wasm-interp " + original.string() + " --run-all-exports");
    ASSERT_EQ(status, 0) << listing;
    std::map<std::string, std::uint64_t> expected;
    std::istringstream lines(listing);
    std::string line;
    // Matches lines such as "name() => i32:5". The group for the width doesn't capture, so the
    // digits are the second match.
    const std::regex result_line(R"((\w+)\(\) => i(?:32|64):(\d+))");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_search(line, m, result_line)) expected[m[1]] = std::stoull(m[2]);
    }
    // Guards the loop below: if the output format changed and nothing matched, the test would
    // otherwise pass without comparing anything.
    ASSERT_EQ(expected.size(), 6u) << listing;

    ModuleSpec spec;
    spec.module = read_file(original);
    auto inst = Instance::create(std::move(spec));
    ASSERT_TRUE(inst) << inst.error();
    for (const auto& [name, value] : expected) {
        auto r = (*inst)->invoke(name, {});
        ASSERT_TRUE(r) << name << ": " << r.error();
        EXPECT_EQ((*r)[0], value) << name;
    }
}
