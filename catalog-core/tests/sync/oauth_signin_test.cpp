/*
 * Tests the browser sign-in from its text helpers up to the whole exchange: reply bytes and
 * request parsing, the authorisation address, then complete runs against a fake server. In a
 * complete run auth_url gives the address and the secrets, a second thread plays the browser and
 * follows the redirect to the local port, and exchange_code on the test's own thread answers it
 * and trades the code for an account. Both threads use the list of answers, which is read only
 * after the browser thread is joined. Two tests drive wait_for_code alone, for cancelling and for
 * the time limit.
 */
#include "catalog_core/catalog/sync/oauth_signin.hpp"

#include <thread>

#include <gtest/gtest.h>
#include <sys/time.h>

#include "drive_support.hpp"

namespace {

using namespace catalog_core;
using namespace catalog_core::sync;
using namespace drive_support;
using json = nlohmann::json;
namespace json_read = catalog_core::json;
using Strings = std::vector<std::string>;

std::string code_of(const CatalogError& e) { return std::string(e.code()); }

// What a browser gets for one request to the port: the whole answer, empty when closed unanswered.
std::string browse(int port, const std::string& request_line) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A listener that neither answers nor closes makes recv fail after five seconds, so the loop
    // below ends with whatever had arrived.
    timeval limit{5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return "<no connection>";
    }
    const std::string head = request_line + "\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
    ::send(s, head.data(), head.size(), MSG_NOSIGNAL);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(s);
    return out;
}

int port_of(const std::string& redirect) { return std::stoi(redirect.substr(redirect.rfind(':') + 1)); }

const oauth::SignInPage kPage{"Done & <dusted>", "Refused \"R&D\""};

TEST(OAuthText, ThePkceChallengeFollowsTheRfcVector) {
    EXPECT_EQ(oauth::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(OAuthText, TheReplyHeadAndPageAreExact) {
    EXPECT_EQ(oauth::reply_bytes("404 Not Found", ""),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\nCache-Control: no-store\r\n"
              "Connection: close\r\n\r\n");
    // Existing entities are escaped again, so &amp; becomes &amp;amp; and the browser shows the
    // text exactly as given. Quotes stay, since the text stands between tags and not inside an
    // attribute.
    const std::string page = oauth::page_html("a & <b> \"c\" 'd' &amp;");
    EXPECT_EQ(page,
              "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\"><title>Reelhaven</title>"
              "<style>body{margin:0;min-height:90vh;display:grid;place-items:center;font:16px/1.5 system-ui,sans-serif;background:#f4f4f5;"
              "color:#1f2937}main{max-width:32em;padding:2em;text-align:center}h1{font-size:20px}@media (prefers-color-scheme:dark){body{"
              "background:#18181b;color:#e5e7eb}}</style></head><body><main><h1>Reelhaven</h1><p>a &amp; &lt;b&gt; \"c\" 'd' &amp;amp;</p>"
              "</main></body></html>");
    const std::string done = oauth::reply_bytes("200 OK", page);
    EXPECT_NE(done.find("\r\nContent-Length: " + std::to_string(page.size()) + "\r\n"), std::string::npos);
    EXPECT_TRUE(done.ends_with("\r\n\r\n" + page));
}

TEST(OAuthText, RequestLinesAndQueriesAreReadAsTheBrowserSendsThem) {
    struct Line {
        std::string head;
        std::optional<std::string> target;
    };
    // Accepted are GET in capitals, one space and a target starting with a slash; the line may end
    // in CRLF, LF or nothing. Bytes that are not UTF-8 do not refuse the request: each of the two
    // becomes U+FFFD, written here as EF BF BD.
    const Line lines[] = {
        {"GET /?code=x HTTP/1.1\r\nHost: a\r\n\r\n", "/?code=x"},
        {"GET /favicon.ico HTTP/1.1\n\n", "/favicon.ico"},
        {"GET / HTTP/1.1", "/"},
        {"POST /?code=x HTTP/1.1\r\n\r\n", std::nullopt},
        {"get / HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET http://127.0.0.1/ HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET  / HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET\r\n\r\n", std::nullopt},
        {"", std::nullopt},
        {std::string("GET /\xff\xfe HTTP/1.1\r\n\r\n"), "/\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const auto& l : lines) EXPECT_EQ(oauth::request_target(l.head), l.target) << l.head;

    struct Value {
        const char* query;
        const char* name;
        std::optional<std::string> value;
    };
    // Names are decoded as well as values, so co%64e is code, and the first of two equal names
    // wins. An empty value differs from an absent name: code and code= give an empty text, state=s
    // gives nothing. A percent sign without two hex digits is kept as it stands.
    const Value values[] = {
        {"state=s&code=a%2Fb+c", "code", "a/b c"},
        {"code=1&code=2", "code", "1"},
        {"co%64e=x", "code", "x"},
        {"code", "code", ""},
        {"code=", "code", ""},
        {"state=s", "code", std::nullopt},
        {"", "code", std::nullopt},
        {"&&code=%zz", "code", "%zz"},
    };
    for (const auto& v : values) EXPECT_EQ(oauth::query_value(v.query, v.name), v.value) << v.query;

    const auto t = oauth::parse_target("/?state=s#frag");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->path, "/");
    EXPECT_EQ(t->query, "state=s");
    EXPECT_FALSE(oauth::parse_target("/\x01"));
    EXPECT_TRUE(oauth::same_state("abc", "abc"));
    EXPECT_FALSE(oauth::same_state("abc", "abd"));
    EXPECT_FALSE(oauth::same_state("abc", "abcd"));
}

TEST(OAuthText, TheSignInPageArgumentIsTwoTexts) {
    struct Case {
        const char* text;
        bool ok;
    };
    // The two texts may come as an object or as a pair in order. An unknown member is ignored, but
    // a missing, repeated or non-text one refuses the argument, as does an array of one or three.
    const Case cases[] = {
        {R"({"done":"d","refused":"r","other":1})", true}, {R"(["d","r"])", true},
        {R"({"done":"d"})", false},                       {R"({"done":"d","done":"e","refused":"r"})", false},
        {R"({"done":1,"refused":"r"})", false},            {R"(["d"])", false},
        {R"(["d","r","x"])", false},
    };
    for (const auto& c : cases) EXPECT_EQ(bool(json_read::read_text<oauth::SignInPage>(c.text, json_read::ReadMode::Argument)), c.ok) << c.text;
}

TEST(OAuthSignIn, TheAddressHoldsThePairsInOrderAsUrlSearchParamsWritesThem) {
    for (const std::optional<std::string>& hint : {std::optional<std::string>(), std::optional<std::string>("a.b+c@example.com")}) {
        auto r = oauth::auth_url(kClient, hint, Hosts{"https://accounts.example", "", "", "", kScope});
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->verifier.size(), 64u);
        EXPECT_EQ(r->state.size(), 32u);
        EXPECT_EQ(r->verifier.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(r->redirect, "http://127.0.0.1:" + std::to_string(port_of(r->redirect)));
        // json::array keeps this a list of pairs in the order written; a bare brace list of such
        // pairs would become an object with its keys sorted.
        json pairs = json::array({{"client_id", kClient.id}, {"redirect_uri", r->redirect}, {"response_type", "code"}, {"scope", kScope},
                                  {"state", r->state}, {"access_type", "offline"}, {"code_challenge", oauth::challenge(r->verifier)},
                                  {"code_challenge_method", "S256"}, {"prompt", hint ? "consent" : "consent select_account"}});
        if (hint) pairs.push_back({"login_hint", *hint});
        const std::string prefix = "https://accounts.example/o/oauth2/v2/auth?";
        ASSERT_TRUE(r->url.starts_with(prefix));
        const std::string query = r->url.substr(prefix.size());
        // Checks the encoding even without node: a space is written as +, so a real + has to
        // become %2B. The comparison of the whole query follows only where node is installed.
        EXPECT_NE(query.find(hint ? "&prompt=consent&login_hint=a.b%2Bc%40example.com" : "&prompt=consent+select_account"), std::string::npos);
        if (!server_support::have("node")) continue;
        TempDir scratch;
        const std::string node = server_support::output_of(
            {"node", "-e", "process.stdout.write(new URLSearchParams(JSON.parse(process.argv[1])).toString())", pairs.dump()}, scratch.path());
        EXPECT_EQ(query, node);
    }
}

// Holds the fake server, the cancel flag and the browser thread. A test that starts opener must
// join it, because destroying a std::thread that was not joined ends the program, and because the
// thread fills answers without a lock.
class OAuthFlow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fake.up()) GTEST_SKIP() << "python3 is needed for the fake Google";
    }

    // The opener: asks the fake's authorisation page and follows its redirect to the listener,
    // with the browser's own requests around it.
    void open_in_browser(const std::string& url, const Strings& before = {}) {
        opener = std::thread([this, url, before] {
            auto agent = server_support::quick_agent();
            auto reply = http::send_with_retry(*agent, "GET", url, {});
            if (!reply || !reply->location) return;
            const std::string& location = *reply->location;
            const auto slash = location.find('/', 7);
            const int port = std::stoi(location.substr(17, slash - 17));
            // The extra requests go first and one after another, so answers keeps their order and
            // ends with the answer to the redirect.
            for (const auto& b : before) answers.push_back(browse(port, b));
            answers.push_back(browse(port, "GET " + location.substr(slash) + " HTTP/1.1"));
        });
    }
    Result<std::optional<oauth::ConnectedAccount>> sign_in(const Strings& before = {}, const oauth::SignInPage& page = kPage) {
        auto request = oauth::auth_url(kClient, std::nullopt, fake.hosts());
        EXPECT_TRUE(request);
        // Copied before the request is moved away, for the later check that no error message
        // contains them.
        secrets = {request->verifier, request->state, kClient.secret};
        // The browser has to start first, as exchange_code holds this thread until the redirect
        // has come.
        open_in_browser(request->url, before);
        auto out = oauth::exchange_code(std::move(*request), page, cancel, agent_for(fake, sleeps));
        opener.join();
        return out;
    }

    FakeGoogle fake;
    Sleeps sleeps;
    std::atomic<bool> cancel{false};
    std::thread opener;
    Strings answers;
    Strings secrets;
};

TEST_F(OAuthFlow, TheBrowserIsAnsweredAndTheCodeExchangedForTheAccount) {
    // None of these three may end the wait: the icon gets 404, a state that does not match gets
    // 400 with the refusal page although it carries a code, and the POST is closed without an
    // answer. The real redirect must still succeed after them.
    const auto r = sign_in({"GET /favicon.ico HTTP/1.1", "GET /?state=forged&code=x HTTP/1.1", "POST /?code=x HTTP/1.1"});
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_TRUE(*r);
    EXPECT_EQ((*r)->account, "someone@example.com");
    EXPECT_EQ((*r)->used, 12345u);
    EXPECT_EQ((*r)->total, std::nullopt);
    EXPECT_TRUE((*r)->refresh_token.starts_with("1//"));
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], oauth::reply_bytes("404 Not Found", ""));
    EXPECT_EQ(answers[1], oauth::reply_bytes("400 Bad Request", oauth::page_html(kPage.refused)));
    EXPECT_EQ(answers[2], "");
    EXPECT_EQ(answers[3], oauth::reply_bytes("200 OK", oauth::page_html(kPage.done)));
    // The token endpoint checked the verifier against the challenge and the redirect address.
    EXPECT_EQ(fake.endpoints(), (Strings{"auth", "token", "about"}));
    // The place's client works from the refresh token alone.
    DriveClient later(kClient, (*r)->refresh_token, fake.hosts(), agent_for(fake, sleeps));
    EXPECT_TRUE(drive::about(later));
}

TEST_F(OAuthFlow, RefusalsScopesAndMissingTokensEndAsThePartsCodes) {
    const std::string other = "https://www.googleapis.com/auth/userinfo.email ";
    struct Case {
        const char* name;
        json settings;
        const char* code;
        std::string detail;
    };
    // An empty code stands for success, and an empty detail matches any message. The granted
    // scopes are separated by spaces and must include the exact one asked for: another one before
    // it does no harm, and the wider Drive scope does not stand in for it.
    const Case cases[] = {
        {"access denied", {{"auth", "denied"}}, "sync.not_granted", ""},
        {"empty code", {{"auth", "empty_code"}}, "sync.not_granted", ""},
        {"another scope then drive.file", {{"auth", "code"}, {"scope", other + kScope}}, "", ""},
        {"the wider Drive scope only", {{"scope", "https://www.googleapis.com/auth/drive"}}, "sync.not_granted", ""},
        {"no refresh token", {{"scope", kScope}, {"no_refresh", true}}, "sync.format", "Google gave no refresh token"},
        {"a null refresh token", {{"no_refresh", "null"}}, "sync.format", "Google gave no refresh token"},
    };
    for (const auto& c : cases) {
        fake.control(c.settings);
        answers.clear();
        const auto r = sign_in();
        if (!*c.code) {
            EXPECT_TRUE(r && *r) << c.name;
            continue;
        }
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(code_of(r.error()), c.code) << c.name;
        EXPECT_NE(r.error().message().find(c.detail), std::string::npos) << c.name;
        for (const auto& s : secrets) EXPECT_EQ(r.error().message().find(s), std::string::npos) << c.name;
        if (std::string_view(c.name) == "access denied") {
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0], oauth::reply_bytes("200 OK", oauth::page_html(kPage.refused)));
        }
    }
}

TEST_F(OAuthFlow, AWrongVerifierIsRefusedByTheTokenEndpoint) {
    auto request = oauth::auth_url(kClient, std::nullopt, fake.hosts());
    ASSERT_TRUE(request);
    // Swapping between a and b always changes the digit and keeps it hexadecimal. The address was
    // built from the old verifier, so the redirect still works and the mismatch shows only when
    // the code is exchanged.
    request->verifier[0] = request->verifier[0] == 'a' ? 'b' : 'a';
    open_in_browser(request->url);
    const auto r = oauth::exchange_code(std::move(*request), kPage, cancel, agent_for(fake, sleeps));
    opener.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(code_of(r.error()), "sync.not_granted");
}

// A local client sending one byte at a time holds the wait only briefly: the cancel is seen.
TEST(OAuthSignIn, ATricklingClientDoesNotHoldOffTheCancel) {
    auto listening = oauth::listen();
    ASSERT_TRUE(listening);
    std::atomic<bool> cancel{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::thread trickler([&, port = port_of(listening->redirect)] {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            // Bounded, so that a wait that never looks at the cancel fails the test instead of hanging it.
            for (int i = 0; i < 120 && !stop; ++i) {
                ::send(s, "G", 1, MSG_NOSIGNAL);
                // The cancel comes with the third byte, about half a second in, while the request
                // line is still incomplete. Left alone, the client would go on for 120 steps of
                // 250 ms, 30 seconds.
                if (i == 2) cancel = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        }
        ::close(s);
        finished = true;
    });
    const auto r = oauth::wait_for_code(listening->listener, "state", kPage, cancel, oauth::kWaitLimit, {});
    // Read before stop is set; afterwards the flag could no longer show whether the wait returned
    // while the client was still sending.
    const bool trickler_done = finished.load();
    stop = true;
    trickler.join();
    ASSERT_TRUE(r);
    // A cancel is a success with nothing in it, not an error.
    EXPECT_FALSE(*r);
    EXPECT_FALSE(trickler_done) << "the wait outlived the client";
}

TEST_F(OAuthFlow, ACancelIsSeenAtTheNextPollAndTheTimeOutEndsTheWait) {
    auto listening = oauth::listen();
    ASSERT_TRUE(listening);
    ManualClock clock;
    int polls = 0;
    // This function is called in place of sleeping, so no real time passes and each call counts
    // one poll. It sets cancel during the first poll, and the wait must notice that before polling
    // again.
    const oauth::Waiting waiting{clock, [&](std::chrono::milliseconds wait) {
                                     EXPECT_EQ(wait, oauth::kPoll);
                                     ++polls;
                                     cancel = true;
                                 }};
    const auto r = oauth::wait_for_code(listening->listener, "state", kPage, cancel, oauth::kWaitLimit, waiting);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_EQ(polls, 1);

    // The same listener is used again. The flag must be reset, or this wait would end as cancelled
    // too.
    cancel = false;
    polls = 0;
    const oauth::Waiting late{clock, [&](std::chrono::milliseconds) {
                                  ++polls;
                                  // One step of 300 on the manual clock leaves the wait running
                                  // and the second ends it, hence two polls. Unlike the cancel,
                                  // the time-out is an error.
                                  clock.advance(300);
                              }};
    const auto t = oauth::wait_for_code(listening->listener, "state", kPage, cancel, oauth::kWaitLimit, late);
    ASSERT_FALSE(t);
    EXPECT_EQ(code_of(t.error()), "sync.not_granted");
    EXPECT_EQ(polls, 2);
}

} // namespace
