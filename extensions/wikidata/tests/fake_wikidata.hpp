#pragma once
// A fake of the Wikidata API (scripts/testing/wikidata_server.py) on 127.0.0.1 with a CA made by
// openssl for the test, and the requests it recorded.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "extension_host/host.hpp"
#include "support.hpp"

namespace wikidata_test {

using nlohmann::json;

// The fake API with a CA of its own, stopped by its pid.
class FakeWikidata {
public:
    test_support::TempDir dir;
    pid_t pid = -1;
    int port = 0;

    FakeWikidata() {
        const std::string d = dir.path.string();
        if (!test_support::make_test_certificates(dir.path, "rvh-wikidata-ca")) return;
        const auto started = test_support::start_reading_first_line(
            {"python3", RVH_WIKIDATA_SERVER, "--cert", d + "/server.pem", "--key", d + "/server.key", "--log",
             d + "/requests.log", "--slow", "3"});
        pid = started.pid;
        if (started.first_line.rfind("port ", 0) == 0) port = std::atoi(started.first_line.c_str() + 5);
    }
    ~FakeWikidata() { test_support::stop(pid); }
    std::string api() const { return "https://127.0.0.1:" + std::to_string(port) + "/w/api.php"; }
    std::string ca() const { return (dir.path / "ca.pem").string(); }
    // The requests since the last call, and forgets them.
    std::vector<json> take_requests() {
        const auto log = dir.path / "requests.log";
        std::vector<json> out;
        std::istringstream in(test_support::read_file(log));
        for (std::string l; std::getline(in, l);) out.push_back(json::parse(l));
        std::filesystem::remove(log);
        return out;
    }
};

// The program's own built-ins, "wikidata" pointed at the fake; `allow` false keeps its public host.
inline std::vector<extension_host::BuiltInPackage> built_ins_for(const FakeWikidata& api, bool allow = true) {
    static std::deque<std::string> manifests;  // the packages only view their manifest
    auto table = extension_host::built_in_packages();
    std::vector<extension_host::BuiltInPackage> out(table.begin(), table.end());
    for (auto& b : out) {
        json m = json::parse(b.manifest);
        if (m["id"] != "wikidata") continue;
        if (allow) m["hosts"] = {"127.0.0.1"};
        manifests.push_back(m.dump());
        b.manifest = manifests.back();
        b.configuration = {{"api_url", api.api()}};
        b.trusted_ca_file = api.ca();
    }
    return out;
}

}  // namespace wikidata_test
