#include "catalog_core/catalog/sync/http_client.hpp"
#include "catalog_core/text/unicode.hpp"

#include <mutex>

#include <gtest/gtest.h>

#include "../db/temp_dir.hpp"
#include "place_support.hpp"
#include "server_support.hpp"

namespace {

using namespace catalog_core::sync;
using nlohmann::json;
using server_support::ScriptedServer;
using std::chrono::milliseconds;

// Waits noted instead of slept; limits short enough that a stall costs a second.
struct QuickAgent {
    std::mutex lock;
    std::vector<long> waits;
    http::Agent agent{http::Agent::Limits{milliseconds(2000), std::chrono::seconds(1), 1000},
                      [this](milliseconds w) {
                          std::lock_guard g(lock);
                          waits.push_back(static_cast<long>(w.count()));
                      },
                      ""};
};

TEST(HttpRetry, StatusesAndFailuresAreAskedAgainAsThePolicySays) {
    const json ok = {{"status", 200}, {"body", "done"}};
    const auto busy = [](const char* after) {
        json a = {{"status", 429}};
        if (after) a["headers"] = json::array({json::array({"Retry-After", after})});
        return a;
    };
    struct Case {
        const char* name;
        json plan;
        std::size_t requests;
        std::vector<long> waits;
        int status; // 0: the request fails
    };
    const std::vector<Case> cases = {
        {"two 503 then 200", {{{"status", 503}}, {{"status", 503}}, ok}, 3, {1000, 4000}, 200},
        {"503 three times returns the last reply", {{{"status", 503}, {"body", "third"}}}, 3, {1000, 4000}, 503},
        {"Retry-After past 30 s is cut", {busy("120"), ok}, 2, {30000}, 200},
        {"Retry-After of 2 s", {busy(" +2 "), ok}, 2, {2000}, 200},
        {"Retry-After as a date is the backoff", {busy("Wed, 21 Oct 2026 07:28:00 GMT"), ok}, 2, {1000}, 200},
        {"Retry-After 0 asks again at once", {busy("0"), ok}, 2, {}, 200},
        {"every retried status", {{{"status", 408}}, {{"status", 500}}, {{"status", 502}}}, 3, {1000, 4000}, 502},
        {"501 once", {{{"status", 501}}}, 1, {}, 501},
        {"404 once", {{{"status", 404}}}, 1, {}, 404},
        {"reset three times", {{{"reset", true}}}, 3, {1000, 4000}, 0},
        {"stall three times", {{{"stall", 5}}}, 3, {1000, 4000}, 0},
        {"cut body three times", {{{"status", 200}, {"body", "abcdef"}, {"cut", 3}, {"length", 600}}}, 3, {1000, 4000}, 0},
        {"reset then 200", {{{"reset", true}}, ok}, 2, {1000}, 200},
        {"body past the limit once", {{{"status", 200}, {"fill", 5000}}}, 1, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScriptedServer server(dir.path(), c.plan);
        ASSERT_NE(server.port(), 0);
        QuickAgent q;
        auto reply = http::send_with_retry(q.agent, "GET", server.url("/x"), {});
        EXPECT_EQ(server.requests().size(), c.requests);
        EXPECT_EQ(q.waits, c.waits);
        if (c.status == 0) {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().code(), "sync.unreachable");
        } else {
            ASSERT_TRUE(reply) << reply.error().message();
            EXPECT_EQ(reply->status, c.status);
        }
    }
}

TEST(HttpRetry, TheLimitIsNamedAndARefusedConnectionIsNotAskedAgain) {
    // Announced or not, a body past the limit is refused (without a length, while it streams).
    for (const bool chunked : {false, true}) {
        TempDir dir;
        ScriptedServer server(dir.path(), {{{"status", 200}, {"fill", 5000}, {"chunked", chunked}}});
        QuickAgent q;
        auto reply = http::send_with_retry(q.agent, "GET", server.url("/big"), {});
        ASSERT_FALSE(reply);
        EXPECT_NE(reply.error().message().find("longer than 1000 bytes"), std::string::npos) << reply.error().message();
        EXPECT_EQ(server.requests().size(), 1u);
    }
    QuickAgent q;
    const int port = server_support::free_port();
    auto reply = http::send_with_retry(q.agent, "GET", "http://127.0.0.1:" + std::to_string(port) + "/", {});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code(), "sync.unreachable");
    EXPECT_TRUE(q.waits.empty());
    EXPECT_TRUE(reply.error().message().starts_with("the sync server cannot be reached: ")) << reply.error().message();
}

TEST(HttpRetry, NoPasswordOrSignatureReachesTheErrorText) {
    TempDir dir;
    ScriptedServer server(dir.path(), {{{"reset", true}}});
    const std::string at = "127.0.0.1:" + std::to_string(server.port());
    const int closed = server_support::free_port();
    for (const std::string& url : std::vector<std::string>{"http://probe:hunter2@" + at + "/dav/x.json?X-Amz-Signature=deadbeef0123&X-Amz-Credential=AKIDSECRET",
                                  "http://probe:hunter2@127.0.0.1:" + std::to_string(closed) + "/x?X-Amz-Signature=deadbeef0123",
                                  "http://" + at + "/x#X-Amz-Signature=deadbeef0123"}) {
        QuickAgent q;
        auto reply = http::send_with_retry(q.agent, "GET", url, {});
        ASSERT_FALSE(reply);
        const std::string m = reply.error().message();
        for (const char* secret : {"hunter2", "deadbeef0123", "AKIDSECRET", "probe"}) EXPECT_EQ(m.find(secret), std::string::npos) << m;
        EXPECT_NE(m.find("/x"), std::string::npos) << m;
    }
}

TEST(HttpRetry, RequestsCarryTheClientsHeadersAndTheirOwn) {
    TempDir dir;
    ScriptedServer server(dir.path(), {{{"status", 201}, {"headers", json::array({json::array({"Location", "/new"})})}}});
    QuickAgent q;
    const auto body = place_support::bytes_of("hello");
    const std::vector<http::Header> extra = {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}};
    auto a = http::send_with_retry_auth(q.agent, "PROPFIND", server.url("/dav/"), "Basic cHJvYmU6", extra, body);
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(a->location, "/new");
    ASSERT_TRUE(http::send_with_retry(q.agent, "PUT", server.url("/b/k"), body));
    ASSERT_TRUE(http::send_with_retry(q.agent, "PUT", server.url("/b/empty"), {}));
    ASSERT_TRUE(http::send_with_retry_bearer(q.agent, "POST", server.url("/up"), "Bearer t", "application/json", body));
    ASSERT_TRUE(http::send_with_retry(q.agent, "HEAD", server.url("/h"), {}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    const auto header = [](const json& r, std::string_view name) -> std::string {
        for (const auto& h : r["headers"])
            if (catalog_core::text::to_lower(h[0].get<std::string>()) == name) return h[1];
        return "<none>";
    };
    std::vector<std::string> seen;
    for (const auto& r : requests)
        seen.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>() + " " + std::to_string(r["length"].get<int>()) +
                       " type=" + header(r, "content-type") + " auth=" + header(r, "authorization") + " depth=" + header(r, "depth"));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "PROPFIND /dav/ 5 type=application/xml; charset=utf-8 auth=Basic cHJvYmU6 depth=1",
                        "PUT /b/k 5 type=<none> auth=<none> depth=<none>",
                        "PUT /b/empty 0 type=<none> auth=<none> depth=<none>",
                        "POST /up 5 type=application/json auth=Bearer t depth=<none>",
                        "HEAD /h 0 type=<none> auth=<none> depth=<none>",
                    }));
    for (const auto& r : requests) {
        EXPECT_EQ(header(r, "accept-encoding"), "identity");
        EXPECT_EQ(header(r, "user-agent"), "Reelhaven/0.9.0-beta.19");
        EXPECT_EQ(header(r, "expect"), "<none>");
    }
}

TEST(HttpRetry, TheTokenFormGoesToTheConfiguredEndpoint) {
    TempDir dir;
    ScriptedServer server(dir.path(), {{{"status", 200}, {"body", "{}"}}});
    http::Agent agent(http::Agent::Limits{}, [](milliseconds) {}, server.url("/token"));
    ASSERT_TRUE(http::post_token_form(agent, place_support::bytes_of("grant_type=refresh_token")));
    const auto r = server.requests().at(0);
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["path"], "/token");
    EXPECT_NE(r["headers"].dump().find("application/x-www-form-urlencoded"), std::string::npos);
    EXPECT_EQ(http::Agent().token_endpoint(), "https://oauth2.googleapis.com/token");
}

TEST(HttpReply, RetryAfterAndLocationAreReadFromTheRawHeaders) {
    struct Case {
        const char* value;
        std::optional<std::uint64_t> seconds;
    };
    const Case cases[] = {{"120", 120},  {"+7", 7},   {" 3\t", 3},        {"", std::nullopt},
                          {"+", std::nullopt}, {"-1", std::nullopt}, {"++1", std::nullopt}, {"1.5", std::nullopt},
                          {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", std::nullopt},
                          {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt}, {"1\x7f", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(http::parse_retry_after(c.value), c.seconds) << c.value;

    http::RawResponse raw{302, {{"LOCATION", "/a b"}, {"Retry-After", "5"}}, {}};
    auto reply = http::read_reply(raw);
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.location, "/a b");
    EXPECT_EQ(reply.retry_after, 5u);
    raw.headers = {{"location", "/caf\xc3\xa9"}};
    EXPECT_EQ(http::read_reply(raw).location, std::nullopt);
}

TEST(HttpUrls, PlaceAddressesAreCheckedAndNormalised) {
    struct Case {
        const char* given;
        const char* want; // nullptr: refused
    };
    const Case cases[] = {
        {"  https://Dav.Example.COM:443/Remote/dav///  ", "https://dav.example.com/Remote/dav"},
        {"https://dav.example.com:8443/dav/", "https://dav.example.com:8443/dav"},
        {"https://dav.example.com", "https://dav.example.com"},
        {"http://127.0.0.1:8080/dav", "http://127.0.0.1:8080/dav"},
        {"http://nas/dav", "http://nas/dav"},
        {"http://nas.local/dav", "http://nas.local/dav"},
        {"http://192.168.1.20/dav", "http://192.168.1.20/dav"},
        {"http://[::1]:81/", "http://[::1]:81"},
        {"http://dav.example.com/dav", nullptr}, // plain http off the home network
        {"http://8.8.8.8/dav", nullptr},
        {"ftp://nas/dav", nullptr},
        {"https://", nullptr},
        {"https:///dav", "https://dav"}, // slashes before the host are skipped, as browsers do
        {"not a url", nullptr},
        {"dav.example.com/dav", nullptr},
        {"https://user:pw@dav.example.com/dav", nullptr},
        {"https://user@dav.example.com/dav", nullptr},
        {"https://:pw@dav.example.com/dav", nullptr},
        {"https://cloud.example.com/remote.php/dav/files/me@example.com/", "https://cloud.example.com/remote.php/dav/files/me@example.com"},
        {"https://dav.example.com/dav?token=1", nullptr},
        {"https://dav.example.com/dav#x", nullptr},
    };
    for (const auto& c : cases) {
        auto r = http::checked_place_url(c.given, "url");
        if (!c.want) {
            ASSERT_FALSE(r) << c.given << " gave " << *r;
            ASSERT_EQ(r.error().issues().size(), 1u);
            EXPECT_EQ(r.error().issues()[0], catalog_core::Issue::error("url", catalog_core::IssueCode::InvalidFormat)) << c.given;
        } else {
            ASSERT_TRUE(r) << c.given;
            EXPECT_EQ(*r, c.want);
        }
    }
}

TEST(HttpUrls, TheHomeNetworkAndRedaction) {
    struct Case {
        const char* host;
        bool local;
    };
    const Case hosts[] = {{"localhost", true},     {"127.0.0.2", true},      {"10.1.2.3", true},      {"172.16.0.1", true},
                          {"172.31.255.255", true}, {"172.32.0.1", false},    {"172.15.0.1", false},   {"192.168.0.1", true},
                          {"192.169.0.1", false},   {"169.254.3.3", true},    {"[::1]", true},          {"fd12::1", true},
                          {"FEA0::1", true},        {"fec0::1", false},       {"2001:db8::1", false},  {"NAS.Local", true},
                          {"box.lan", true},        {"pi.home.arpa", true},   {"a.internal", true},    {"example.com", false},
                          {"fc.example.com", false}, {"8.8.8.8", false},      {"", false}};
    for (const auto& c : hosts) EXPECT_EQ(http::is_local_host(c.host), c.local) << c.host;
    EXPECT_EQ(http::redacted("https://u:p@h.example/a/b?X-Amz-Signature=1#f"), "https://h.example/a/b");
    EXPECT_EQ(http::redacted("https://h.example/a@b"), "https://h.example/a@b");
    EXPECT_EQ(http::base64(""), "");
    EXPECT_EQ(http::base64("probe:"), "cHJvYmU6");
    EXPECT_EQ(http::base64("probe:secret"), "cHJvYmU6c2VjcmV0");
    EXPECT_EQ(http::base64("ab"), "YWI=");
}

} // namespace
