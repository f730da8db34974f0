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
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        const std::string script =
            "cd " + d + " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1' > san.ext"
            " && openssl req -x509" + key + "-keyout ca.key -out ca.pem -days 1 -subj /CN=rvh-wikidata-ca"
            " && openssl req" + key + "-keyout server.key -out server.csr -subj /CN=localhost"
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1"
            " -extfile san.ext";
        if (std::system((script + " >/dev/null 2>&1").c_str()) != 0) return;
        int out[2];
        if (::pipe(out) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execlp("python3", "python3", RVH_WIKIDATA_SERVER, "--cert", (d + "/server.pem").c_str(), "--key",
                     (d + "/server.key").c_str(), "--log", (d + "/requests.log").c_str(), "--slow", "3", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        if (line.rfind("port ", 0) == 0) port = std::atoi(line.c_str() + 5);
    }
    ~FakeWikidata() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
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
