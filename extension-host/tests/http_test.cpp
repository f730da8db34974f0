// Outgoing HTTP against a local TLS server with a test CA; the host rule as a table.
#include "extension_host/http.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "extension_host/runtime.hpp"
#include "sdk_guest.wasm.h"
#include "support.hpp"

using namespace extension_host;
namespace fs = std::filesystem;

namespace {

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A CA, a certificate for localhost signed by it, and the server, stopped by its pid.
class TlsServer {
public:
    // The process id keeps test processes that run side by side apart. Within one process the path
    // is the same each time, so two servers must not live at once: the destructor of the first
    // would remove the certificates of the second.
    fs::path dir = fs::temp_directory_path() / ("rvh-https-" + std::to_string(::getpid()));
    pid_t pid = -1;
    // Stays 0 when the certificates could not be made, and atoi also gives 0 for a first line that
    // is not a number, so each test checks for a port above 0 before it uses the server.
    int port = 0;

    TlsServer() {
        fs::create_directories(dir);
        const std::string d = dir.string();
        if (!test_support::make_test_certificates(dir, "rvh-test-ca")) return;
        // The script's first line of output is read as its port, so the port is known once the
        // constructor returns and no fixed number has to be free.
        const auto started = test_support::start_reading_first_line(
            {"python3", std::string(RVH_FIXTURES_DIR) + "/https_server.py", d + "/server.pem", d + "/server.key"});
        pid = started.pid;
        port = std::atoi(started.first_line.c_str());
    }
    ~TlsServer() {
        test_support::stop(pid);
        fs::remove_all(dir);
    }
    // The host goes in as given, which lets a test put user information in front of it.
    std::string url(const std::string& host, const std::string& path, const std::string& scheme = "https") const {
        return scheme + "://" + host + ":" + std::to_string(port) + path;
    }
    std::string ca() const { return (dir / "ca.pem").string(); }
};

std::unique_ptr<Instance> guest(const TlsServer& s, std::vector<std::string> hosts,
                                std::chrono::milliseconds limit = std::chrono::seconds(20), CancelHandle cancel = {}) {
    ModuleSpec spec;
    spec.module = Bytes(sdk_guest_wasm, sdk_guest_wasm + sdk_guest_wasm_len);
    spec.allowed_hosts = std::move(hosts);
    spec.trusted_ca_file = s.ca();
    spec.time_limit = limit;
    // Both functions are declared by signature only, with a null last member; the tests in this
    // file call nothing but "fetch".
    spec.host_functions = {{"rvh_db_query", {ValueKind::I64}, {ValueKind::I64}, nullptr},
                           {"rvh_progress", {ValueKind::I64}, {}, nullptr}};
    auto made = Instance::create(std::move(spec), cancel);
    EXPECT_TRUE(made) << made.error();
    // A failed creation is recorded above without ending the test, so callers must check for null
    // before they use the instance.
    return made ? std::move(*made) : nullptr;
}

}  // namespace

TEST(Http, HostRule) {
    struct Case {
        const char* host;
        std::vector<std::string> allowed;
        bool expected;
    };
    // Case is ignored on both sides. A plain entry matches that one name and no subdomain. "*.d"
    // needs something before the dot: "a.d" and "b.a.d" pass, while "d", "xd" and ".d" do not. A
    // lone "*" is no wildcard for everything, and an empty host is refused even where the list
    // holds an empty entry.
    const Case cases[] = {
        {"example.org", {"example.org"}, true},
        {"EXAMPLE.org", {"example.ORG"}, true},
        {"www.example.org", {"example.org"}, false},
        {"a.d", {"*.d"}, true},
        {"b.a.d", {"*.d"}, true},
        {"d", {"*.d"}, false},
        {"xd", {"*.d"}, false},
        {".d", {"*.d"}, false},
        {"anything", {"*"}, false},
        {"anything", {}, false},
        {"", {""}, false},
        {"example.org", {"other.org", "example.org"}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(host_allowed(c.host, c.allowed), c.expected) << c.host;
}

TEST(Http, RequestsThatAreNotValidAreRefusedBeforeAnyTransfer) {
    ModuleSpec spec;
    spec.allowed_hosts = {"localhost"};
    CallBlocks blocks;
    const Bytes input;
    std::optional<Bytes> output;
    std::optional<std::string> error;
    WasiFiles files;
    HttpLast last;
    LogBudget log_budget;
    // Counts the runs of the callback in the context below; 0 at the end shows that each request
    // was refused before reaching it.
    int transfers = 0;
    GuestContext c{spec, blocks, input, output, error, {}, [&]() -> Outcome<void> {
                       ++transfers;
                       return {};
                   },
                   std::nullopt, files, last, log_budget};
    // Port 9 (discard) is never asked: every case fails before the transfer begins.
    const char* requests[] = {
        R"({"url":"https://localhost:9/","method":"GET\r\nX-Injected: 1"})",
        R"({"url":"https://localhost:9/","method":"GET / HTTP/1.1"})",
        R"({"url":"https://localhost:9/","method":""})",
        R"({"method":"GET"})",
        R"(["https://localhost:9/"])",
        "not json",
    };
    // A method with a line break, with spaces or with no characters, a missing url, an array and
    // plain text all get the same message.
    for (const char* r : requests) {
        auto out = http_request(c, text(r), nullptr);
        ASSERT_FALSE(out) << r;
        EXPECT_EQ(out.error(), "the HTTP request is not valid") << r;
    }
    EXPECT_EQ(transfers, 0);
}

TEST(Http, RequestsThroughTheGuest) {
    TlsServer server;
    ASSERT_GT(server.port, 0) << "the test server did not start";
    auto inst = guest(server, {"localhost"});
    ASSERT_TRUE(inst);

    auto ok = inst->call("fetch", text(server.url("localhost", "/ok")));
    ASSERT_TRUE(ok) << ok.error();
    // The checks read the guest's answer as status, headers and body with a space between them, so
    // the last six characters are that space and "hello".
    EXPECT_EQ(str(*ok).substr(0, 4), "200 ");
    EXPECT_NE(str(*ok).find("\"x-test\":\"yes\""), std::string::npos) << str(*ok);
    EXPECT_EQ(str(*ok).substr(str(*ok).size() - 6), " hello");

    auto redirect = inst->call("fetch", text(server.url("localhost", "/redirect")));
    ASSERT_TRUE(redirect) << redirect.error();
    // The redirect is not followed: the guest gets the 302 itself, with the target in its headers.
    EXPECT_EQ(str(*redirect).substr(0, 4), "302 ");
    EXPECT_NE(str(*redirect).find("https://localhost/elsewhere"), std::string::npos);

    struct Refusal {
        std::string url;
        std::string error;
    };
    const Refusal refusals[] = {
        {server.url("127.0.0.1", "/ok?key=secret"), "the host 127.0.0.1 is not allowed"},
        {server.url("user:pw@127.0.0.1", "/ok"), "the host 127.0.0.1 is not allowed"},
        {server.url("localhost", "/ok", "http"), "only https requests are allowed"},
        {server.url("localhost", "/big"), "the HTTP answer passed its size limit"},
    };
    for (const Refusal& r : refusals) {
        auto out = inst->call("fetch", text(r.url));
        ASSERT_FALSE(out) << r.url;
        EXPECT_EQ(out.error(), r.error);
        // An error must not repeat the query or the credentials of the address it refuses.
        EXPECT_EQ(out.error().find("secret"), std::string::npos);
        EXPECT_EQ(out.error().find("pw"), std::string::npos);
    }
    // Only the allowed requests reached the server: /ok, /redirect, /big and this one.
    auto count = inst->call("fetch", text(server.url("localhost", "/connections")));
    ASSERT_TRUE(count) << count.error();
    // The number is the body, the text after the last space.
    EXPECT_EQ(str(*count).substr(str(*count).rfind(' ') + 1), "4");
}

TEST(Http, UntrustedCertificateAndEmptyListFail) {
    TlsServer server;
    ASSERT_GT(server.port, 0);
    ModuleSpec spec;
    spec.module = Bytes(sdk_guest_wasm, sdk_guest_wasm + sdk_guest_wasm_len);
    // trusted_ca_file is left unset here, unlike in guest(), so nothing vouches for the server's
    // certificate.
    spec.allowed_hosts = {"localhost"};
    spec.host_functions = {{"rvh_db_query", {ValueKind::I64}, {ValueKind::I64}, nullptr},
                           {"rvh_progress", {ValueKind::I64}, {}, nullptr}};
    auto untrusted = Instance::create(spec);
    ASSERT_TRUE(untrusted) << untrusted.error();
    auto out = (*untrusted)->call("fetch", text(server.url("localhost", "/ok")));
    ASSERT_FALSE(out);
    // Only the start is compared, since the rest is the reason for the failed connection; rfind
    // with position 0 matches at the beginning or not at all.
    EXPECT_EQ(out.error().rfind("the request to localhost failed: ", 0), 0u) << out.error();

    auto none = guest(server, {});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->call("fetch", text(server.url("localhost", "/ok"))).error(), "the host localhost is not allowed");
}

TEST(Http, TimeLimitAndCancelStopAWaitingRequest) {
    using namespace std::chrono_literals;
    TlsServer server;
    ASSERT_GT(server.port, 0);
    auto limited = guest(server, {"localhost"}, 500ms);
    ASSERT_TRUE(limited);
    auto t0 = std::chrono::steady_clock::now();
    // The 5 s bound leaves room for a slow machine and is still far below the 20 s that guest()
    // gives by default.
    EXPECT_EQ(limited->call("fetch", text(server.url("localhost", "/slow"))).error(), kTimeLimitText);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);

    CancelHandle cancel;
    // With a limit of 20 s, an end within 5 s can only come from the cancellation.
    auto cancellable = guest(server, {"localhost"}, 20s, cancel);
    ASSERT_TRUE(cancellable);
    // The thread holds its own copy of the handle, so a copy must act on the same call as the
    // handle given to guest().
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(300ms);
        cancel.cancel();
    });
    t0 = std::chrono::steady_clock::now();
    auto out = cancellable->call("fetch", text(server.url("localhost", "/slow")));
    // Joined before the checks, because destroying a thread that is still joinable ends the
    // process.
    canceller.join();
    EXPECT_EQ(out.error(), kCancelledText);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}
