// Packages installed, replaced and removed by the host itself: the refusals, the folder a
// replacement goes to, and the marker that completes an interrupted installation.
#include <gtest/gtest.h>

#include "extension_host/host.hpp"
#include "host_plugin.wasm.h"
#include "support.hpp"

using namespace extension_host;
using namespace test_support;

namespace {

const std::string kPlugin(reinterpret_cast<const char*>(host_plugin_wasm), host_plugin_wasm_len);
const std::string kBuiltIn = R"({"id":"wikidata","name":"W","version":"1","api":1,"description":{"en":"W"},"provides":["links"]})";
const BuiltInPackage kBuiltIns[] = {{kBuiltIn, {host_plugin_wasm, host_plugin_wasm_len}}};

std::string manifest_of(const std::string& id, const std::string& version) {
    return R"({"id":")" + id + R"(","name":"N","version":")" + version +
           R"(","api":1,"description":{"en":"D"},"provides":["status"],"storage":true})";
}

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
    EXPECT_EQ(nowhere->inspect_package(a1, "en")->first.version, "1");
    EXPECT_EQ(nowhere->install(a1, "en").error().message(), "the extension cannot be used: extensions cannot be installed here");

    // An extension loaded from a folder not named after its id is replaced in that folder.
    const fs::path root = tmp.path / "extensions";
    write_file(root / "my-films" / "manifest.json", manifest_of("films", "1"));
    write_file(root / "my-films" / "extension.wasm", kPlugin);
    write_file(root / "my-films" / "data" / "storage.db", "kept");
    auto host = ExtensionHost::load(root, {}, kBuiltIns, {});
    EXPECT_EQ(host->inspect_package(a2, "en")->second, std::optional<std::string>("1"));
    ASSERT_TRUE(host->install(a2, "en"));
    EXPECT_FALSE(fs::exists(root / "films"));
    EXPECT_EQ(read_file(root / "my-films" / "data" / "storage.db"), "kept");
    EXPECT_EQ(ExtensionHost::load(root, {}, kBuiltIns, {})->find("films").value()->manifest().version, "2");

    for (const auto& outcome : {host->inspect_package(w, "en").error(), host->install(w, "en").error(),
                                host->uninstall("wikidata").error()})
        EXPECT_EQ(outcome.message(), R"("wikidata" is built into the app)");
    EXPECT_EQ(host->uninstall("nope").error().message(), R"(no extension "nope")");
    ASSERT_TRUE(host->uninstall("films"));
    EXPECT_FALSE(fs::exists(root / "my-films"));
    EXPECT_EQ(host->list("en").size(), 1u);
}

TEST(Install, AMarkerIsCompletedAndOnlyNamesItsOwnFiles) {
    TempDir tmp;
    const fs::path dir = tmp.path / "extensions" / "films";
    write_file(dir / "manifest.json", manifest_of("films", "1"));
    write_file(dir / "manifest.json.tmp", manifest_of("films", "2"));
    write_file(dir / "extension.wasm", kPlugin);  // moved already
    write_file(dir / "logo.svg", "<svg/>");
    write_file(dir / "data" / "storage.db", "kept");
    write_file(dir / std::string(kInstallMarker),
               "rename extension.wasm\nrename manifest.json\nremove logo.svg\nremove logo.png\nremove data/storage.db\n"
               "rename ../../escape\n");
    auto host = ExtensionHost::load(tmp.path / "extensions", {}, {}, {});
    EXPECT_EQ(host->find("films").value()->manifest().version, "2");
    EXPECT_FALSE(fs::exists(dir / std::string(kInstallMarker)));
    EXPECT_FALSE(fs::exists(dir / "logo.svg"));
    EXPECT_EQ(read_file(dir / "data" / "storage.db"), "kept");
}
