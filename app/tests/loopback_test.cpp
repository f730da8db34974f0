// The loopback host against a real HTTP client on 127.0.0.1: the token and its cookie, the Host and
// Origin checks, command calls, the event stream and the image body cap while reading.
#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "reelhaven/hosts/loopback/server.hpp"
#include "reelhaven/hosts/loopback/test_events.hpp"
#include "loopback_test_support.hpp"
#include "web_test_support.hpp"

namespace {

using namespace reelhaven;
using nlohmann::json;


class LoopbackTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so `dispatcher`, `files`, `platform`, `thumbnails`
    // and `events`, which bind is handed, outlive `server`. Keep `server` below them, and `app`
    // above the dispatcher built from it.
    dispatch::AppHandle app;
    dispatch::Dispatcher dispatcher{app, {2, 2}};
    rvh_test::FakeSite site{{{"/index.html", "<p>hi</p>"}}};
    std::unique_ptr<web::EmbeddedFiles> files;
    web::PlatformServices platform;
    web::Thumbnails thumbnails;
    web::EventHub events;
    std::unique_ptr<hosts::loopback::Server> server;
    // Runs server->run() and uses `this`, so it has to be joined before the fixture goes;
    // destroying a joinable std::thread ends the process.
    std::thread serving;

    // Tests with bodies or a source of their own set them before this call, so no request arrives
    // ahead of them. The two durations go to the server's options; a test shortens or lengthens
    // them to bring a deadline within reach or out of the way.
    void start(bool test_events = false, std::chrono::milliseconds header_deadline = std::chrono::seconds(5),
               std::chrono::milliseconds idle_spell = std::chrono::seconds(5)) {
        // The test emitter is asked for twice, by this call and by the flag in bind's options.
        // CommandCalls starts without either and expects a 404 from it.
        if (test_events) hosts::loopback::enable_test_events();
        files = std::make_unique<web::EmbeddedFiles>(site.table);
        app.states().set(std::make_shared<int>(1));
        dispatcher.register_body("get_settings", [](dispatch::CommandContext&) {
            return dispatch::Outcome::value(json{{"theme", "dark"}});
        });
        // Answers with the number of raw bytes received, or 0 for a call without a raw body, so a
        // test can tell from the answer that the whole image arrived: 1000 bytes give "1000".
        dispatcher.register_body("import_artwork_bytes", [](dispatch::CommandContext& ctx) {
            return dispatch::Outcome::value(json(ctx.raw() ? ctx.raw()->bytes.size() : 0));
        });
        auto bound = hosts::loopback::Server::bind({dispatcher, *files, platform, thumbnails, events},
                                                  {0, test_events, header_deadline, idle_spell});
        ASSERT_TRUE(bound) << bound.error();
        server = std::move(*bound);
        serving = std::thread([this] { server->run(); });
        // Up to 100 tries, 10 ms apart, until the thread serves. An httplib result is true for an
        // answer of whatever status, so the 401 that this request without a token gets is enough.
        for (int i = 0; i < 100; ++i) {
            httplib::Client probe("127.0.0.1", server->port());
            if (probe.Get("/")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // stop() comes first because join() waits for run() to return. Both checks matter when bind
    // failed: gtest still calls TearDown, with `server` null and no thread started.
    void TearDown() override {
        if (server) server->stop();
        if (serving.joinable()) serving.join();
    }
    // Builds a new client, and so a separate connection, at each call; the sender threads rely on
    // this to reach the server side by side.
    httplib::Client client() { return httplib::Client("127.0.0.1", server->port()); }
    // Takes the headers by value and adds the token to the copy, so a caller's Host, Origin or
    // Cookie entries go out beside it.
    httplib::Headers with_token(httplib::Headers h = {}) {
        h.emplace("X-Reelhaven-Token", server->token());
        return h;
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
};

TEST_F(LoopbackTest, TokenCookieAndChecks) {
    start();
    auto c = client();
    EXPECT_EQ(c.Get("/")->status, 401);
    EXPECT_EQ(c.Get("/?token=wrong")->status, 401);
    EXPECT_EQ(c.Get("/thumb/x")->status, 401); // images need the token too

    // httplib does not follow redirects unless told to, so the 303 itself is seen here: it sets
    // the cookie and sends the browser to "/", an address without the token.
    auto login = c.Get(("/?token=" + server->token()).c_str());
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 303);
    EXPECT_EQ(login->get_header_value("Location"), "/");
    const auto cookie = login->get_header_value("Set-Cookie");
    const std::string name = "rvh_" + std::to_string(server->port());
    EXPECT_EQ(cookie, name + "=" + server->token() + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_NE(server->address().find("http://127.0.0.1:"), std::string::npos);

    // The right cookie stands second in the header, so the server has to look through the list and
    // not just at its start.
    auto page = c.Get("/", {{"Cookie", "other=1; " + name + "=" + server->token()}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->body, "<p>hi</p>");
    // A cookie for another port's host is not this one.
    EXPECT_EQ(c.Get("/", {{"Cookie", "rvh_1=" + server->token()}})->status, 401);

    struct Case {
        httplib::Headers headers;
        int status;
    };
    const std::string port = std::to_string(server->port());
    // One header is varied at a time, and the status tells which check refused it: 421 for a Host
    // with another name or port, 403 for an Origin that is not this server's, 401 for a token with
    // one character too many. "null" is what browsers send as the Origin of a sandboxed page.
    const Case cases[] = {
        {with_token(), 200},
        {with_token({{"Host", "localhost:" + port}}), 200},
        {with_token({{"Host", "evil.example:" + port}}), 421},
        {with_token({{"Host", "127.0.0.1:1"}}), 421},
        {with_token({{"Origin", "http://127.0.0.1:" + port}}), 200},
        {with_token({{"Origin", "http://127.0.0.1:1"}}), 403},
        {with_token({{"Origin", "null"}}), 403},
        {{{"X-Reelhaven-Token", server->token() + "0"}}, 401},
    };
    for (const auto& k : cases) {
        auto r = c.Get("/", k.headers);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, k.status);
    }
}

TEST_F(LoopbackTest, CommandCalls) {
    start();
    auto c = client();
    auto ok = c.Post("/invoke/get_settings", with_token(), "{}", "application/json");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(json::parse(ok->body), json({{"theme", "dark"}}));
    // Answers go uncompressed whatever the browser accepts: compressing on the loopback only costs.
    auto plain = c.Post("/invoke/get_settings", with_token({{"Accept-Encoding", "br, gzip"}}), "{}", "application/json");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->has_header("Content-Encoding")) << plain->get_header_value("Content-Encoding");
    EXPECT_EQ(json::parse(plain->body), json({{"theme", "dark"}}));

    auto unknown = c.Post("/invoke/get_settingz", with_token(), "{}", "application/json");
    EXPECT_EQ(unknown->status, 400);
    // A failed command answers with a JSON string, so the body is parsed before it is compared
    // with the bare text.
    EXPECT_EQ(json::parse(unknown->body), "Command get_settingz not found");

    EXPECT_EQ(c.Post("/invoke/get_settings", with_token(), "{}", "text/plain")->status, 415);

    const std::string name = "rvh_" + std::to_string(server->port());
    const httplib::Headers by_cookie{{"Cookie", name + "=" + server->token()}};
    // The cookie alone does not carry a POST: the page's own requests always say where they come from.
    EXPECT_EQ(c.Post("/invoke/get_settings", by_cookie, "{}", "application/json")->status, 403);
    auto with_origin = by_cookie;
    with_origin.emplace("Origin", origin());
    EXPECT_EQ(c.Post("/invoke/get_settings", with_origin, "{}", "application/json")->status, 200);
    auto foreign = by_cookie;
    foreign.emplace("Origin", "http://127.0.0.1:9");
    // Sent as text/plain, which got a 415 above. The 403 here shows that the origin is judged
    // before the content type.
    EXPECT_EQ(c.Post("/invoke/get_settings", foreign, "{}", "text/plain")->status, 403);

    // The test emitter exists only when asked for.
    EXPECT_EQ(c.Post("/__test/emit/sync-status", with_token(), "{}", "application/json")->status, 404);
}

// Calls run one at a time, whichever connections bring them, as on the window's event thread.
TEST_F(LoopbackTest, CallsRunOneAtATime) {
    // `inside` counts the calls now in the body and `most` keeps the highest count seen. Both are
    // atomic, since overlapping calls, the very thing looked for, would change them from several
    // threads.
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    dispatcher.register_body("library_status", [&](dispatch::CommandContext&) {
        const int now = ++inside;
        // Raises `most` to `now` without a lock. A failed exchange reloads `seen`, and the loop
        // ends once the value is stored or another call has stored one as high: with `most` at 1
        // and `now` at 2, it stores 2 and stops.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
        // Keeps the call inside long enough for another to overlap it; without the pause, four
        // short calls might pass one by one through mere timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --inside;
        return dispatch::Outcome::value(json(true));
    });
    start();
    std::vector<std::thread> senders;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([&] {
            auto c = client();
            auto r = c.Post("/invoke/library_status", with_token(), "{}", "application/json");
            if (r && r->status == 200) ++answered;
        });
    for (auto& t : senders) t.join();
    EXPECT_EQ(answered.load(), 4);
    EXPECT_EQ(most.load(), 1);
}

TEST_F(LoopbackTest, EventsStream) {
    start(true);
    std::string received;
    std::thread reader([&] {
        auto c = client();
        c.set_read_timeout(5, 0);
        // Returning false ends the request, and with it the reader thread. That happens once the
        // event's name and the blank line closing it have both arrived; the data may come in
        // pieces, so the whole text is searched again each time.
        c.Get("/events", with_token(), [&](const char* data, size_t n) {
            received.append(data, n);
            return received.find("event: sync-status") == std::string::npos ||
                   received.find("\n\n", received.find("event: sync-status")) == std::string::npos;
        });
    });
    // Waits up to a second for the stream to subscribe, so that the event below is not emitted
    // before there is a listener.
    for (int i = 0; i < 200 && events.subscribers() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(events.subscribers(), 1u);
    auto c = client();
    EXPECT_EQ(c.Post("/__test/emit/sync-status", with_token(), R"({"syncs":false})", "application/json")->status, 204);
    EXPECT_EQ(c.Post("/__test/emit/not-an-event", with_token(), "{}", "application/json")->status, 404);
    // Joined before `received` is read, because the string has no lock of its own.
    reader.join();
    EXPECT_NE(received.find("event: sync-status\ndata: {\"syncs\":false}\n\n"), std::string::npos) << received;
}

// Until `pred` holds, looking now and then for at most ten seconds.
template <class Pred>
bool eventually(Pred pred) {
    // 2000 looks, 5 ms apart, make the ten seconds. After a success `pred` is called once more for
    // the result, so it must change nothing and its condition has to last.
    for (int i = 0; i < 2000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pred();
}

// Request workers start as requests come, each request under way holding one, and leave once idle;
// an open event stream keeps its own all along.
TEST_F(LoopbackTest, RequestWorkersComeWithTheRequestsAndLeaveWhenIdle) {
    constexpr int kSenders = 24;
    // `m` guards `open`, the gate that holds the delete_tag calls back until the test has counted
    // the workers.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    dispatcher.register_body("delete_tag", [&](dispatch::CommandContext&) {
        std::unique_lock lock(m);
        // Calls run one at a time, so one waits here while the others wait for their turn, each
        // still holding its worker. A call that comes after the gate has opened passes straight
        // through.
        cv.wait(lock, [&] { return open; });
        return dispatch::Outcome::null();
    });
    // An idle spell of 100 ms instead of the default five seconds lets workers leave well within
    // the ten seconds that eventually() allows.
    start(true, std::chrono::seconds(5), std::chrono::milliseconds(100));
    std::string received;
    std::thread reader([&] {
        auto c = client();
        c.set_read_timeout(30, 0);
        c.Get("/events", with_token(), [&](const char* data, size_t n) {
            received.append(data, n);
            const auto at = received.find("event: sync-status");
            return at == std::string::npos || received.find("\n\n", at) == std::string::npos;
        });
    });
    // The stream is open before the senders start, so its worker is one of the 25 expected below:
    // 24 senders and the stream.
    ASSERT_TRUE(eventually([&] { return events.subscribers() == 1; }));

    std::atomic<int> answered{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i)
        senders.emplace_back([&] {
            auto c = client();
            c.set_read_timeout(30, 0);
            auto r = c.Post("/invoke/delete_tag", with_token(), R"({"id":"0190f2a4-7b3c-7def-8123-456789abcdef"})",
                            "application/json");
            if (r && r->status == 200) ++answered;
        });
    // Every request waits for its answer on a worker of its own, beside the stream's.
    EXPECT_TRUE(eventually([&] { return server->request_workers() >= kSenders + 1; })) << server->request_workers();
    {
        // The gate opens under the lock; otherwise a call could find it shut, miss the
        // notification and then wait for good.
        std::lock_guard lock(m);
        open = true;
    }
    cv.notify_all();
    for (auto& t : senders) t.join();
    EXPECT_EQ(answered.load(), kSenders);
    // An exact count this time: the senders' workers have gone, and the one left belongs to the
    // open stream.
    EXPECT_TRUE(eventually([&] { return server->request_workers() == 1; })) << server->request_workers();

    // The stream still carries events, and once it is closed no worker stays.
    auto c = client();
    // This event also ends the reader, whose callback returns false on it; that closes the stream
    // and lets the count fall to 0.
    EXPECT_EQ(c.Post("/__test/emit/sync-status", with_token(), R"({"syncs":true})", "application/json")->status, 204);
    reader.join();
    EXPECT_NE(received.find("event: sync-status\ndata: {\"syncs\":true}\n\n"), std::string::npos) << received;
    EXPECT_TRUE(eventually([&] { return server->request_workers() == 0; })) << server->request_workers();
    // With no worker left, a new request has to start one again.
    auto again = c.Post("/invoke/get_settings", with_token(), "{}", "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, R"({"theme":"dark"})");
}

TEST_F(LoopbackTest, ThumbAnswersCarryTheirCaching) {
    // The process id in the name keeps test programs running at the same time out of each other's
    // directory.
    const auto dir = std::filesystem::temp_directory_path() / ("rvh-loopback-thumb-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    { std::ofstream(dir / "t.jpg", std::ios::binary) << "JPEG"; }
    const std::string digest(64, 'e');
    web::ImageSource source;
    source.current_place = [dir]() -> catalog_core::Result<std::filesystem::path> { return dir; };
    source.thumbnail = [digest](const std::filesystem::path& f,
                                const web::ThumbnailRequest& r) -> catalog_core::Result<std::filesystem::path> {
        // One digest is known, 64 times 'e'. Any other gives not_found, which the request with 64
        // times 'f' sees as a 404.
        if (r.sha256 != digest) return catalog_core::fail(catalog_core::CatalogError::not_found("image", r.sha256));
        return f / "t.jpg";
    };
    source.original = [](const std::filesystem::path& f, const web::OriginalRequest&) -> catalog_core::Result<std::filesystem::path> {
        return f / "t.jpg";
    };
    thumbnails.set_source(source);
    start();
    auto c = client();
    auto image = c.Get(("/thumb/" + digest + ".jpg/320/auto?retry=1").c_str(), with_token());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);
    EXPECT_EQ(image->body, "JPEG");
    EXPECT_EQ(image->get_header_value("Content-Type"), "image/jpeg");
    // The address holds the image's digest, so other content would have another address and the
    // answer can be kept for a year. A miss is marked no-store below, so that a thumbnail made
    // later is not hidden by a cached 404.
    EXPECT_EQ(image->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_FALSE(image->has_header("Access-Control-Allow-Origin"));
    auto missing = c.Get(("/thumb/" + std::string(64, 'f') + ".jpg/320/auto").c_str(), with_token());
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->get_header_value("Cache-Control"), "no-store");
    EXPECT_TRUE(missing->body.empty());
    EXPECT_EQ(c.Get(("/thumb/" + digest + ".jpg/321/auto").c_str(), with_token())->status, 400);
    std::filesystem::remove_all(dir);
}

TEST_F(LoopbackTest, ImageBodyCapHoldsWhileReading) {
    start();
    const std::string port = std::to_string(server->port());
    // Ends after a header line, without the blank line: each request below adds its own length or
    // chunk header and closes the headers itself.
    const std::string head = "POST /invoke/import_artwork_bytes HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                             "\r\nX-Reelhaven-Token: " + server->token() +
                             "\r\nContent-Type: image/jpeg\r\nowner: {\"work\":\"x\"}\r\nrole: poster\r\n";
    // Declared too large: refused before a byte of the body is read.
    auto declared = rvh_test::raw_exchange(server->port(), head + "Content-Length: 60000000\r\n\r\n");
    // No byte of the declared 60,000,000 is sent, so the answer can rest on the length alone. An
    // image command gets a 400 with an error code the page can read, not the 413 of other
    // commands.
    EXPECT_NE(declared.find("HTTP/1.1 400"), std::string::npos) << declared;
    EXPECT_NE(declared.find("\"code\":\"image.too_large\""), std::string::npos);

    // Any other command past the cap is simply too large.
    auto json_head = "POST /invoke/get_settings HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nX-Reelhaven-Token: " +
                     server->token() + "\r\nContent-Type: application/json\r\nContent-Length: 60000000\r\n\r\n";
    EXPECT_NE(rvh_test::raw_exchange(server->port(), json_head).find("HTTP/1.1 413"), std::string::npos);

    // Chunked, without a length: stopped at the first chunk past the cap.
    std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
    const std::size_t piece = 1 << 20;
    std::string body;
    // With `<=` the loop goes on until the pieces pass the cap: for a cap of three pieces, `sent`
    // takes 0, 1, 2 and 3 times the piece, which makes four.
    for (std::size_t sent = 0; sent <= web::kMaxBody; sent += piece) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece);
        // A chunk is its size in hex, a line end, the data and another line end. `size` already
        // holds the first line end: "100000\r\n" for 1 << 20 bytes.
        body += size + std::string(piece, 'y') + "\r\n";
    }
    // The closing "0" chunk makes the body well formed, so its size is what gets it refused.
    auto streamed = rvh_test::raw_exchange(server->port(), chunked + body + "0\r\n\r\n");
    EXPECT_NE(streamed.find("HTTP/1.1 400"), std::string::npos) << streamed.substr(0, 200);
    EXPECT_NE(streamed.find("\"code\":\"image.too_large\""), std::string::npos);

    // A small image goes through.
    auto c = client();
    auto headers = with_token({{"owner", R"({"work":"x"})"}, {"role", "poster"}});
    auto small = c.Post("/invoke/import_artwork_bytes", headers, std::string(1000, 'z'), "image/jpeg");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200);
    EXPECT_EQ(small->body, "1000");
}

// Whether the server has closed the socket or sent anything on it, without waiting.
bool answered_or_closed(int fd) {
    // A timeout of 0 makes poll return at once. It also reports a hang-up or an error, though only
    // POLLIN is asked for, so a closed socket counts as well.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// Everything the server sends until it closes, waiting at most `seconds`.
std::string until_closed(int fd, int seconds) {
    // The timeout holds for each recv anew, so it bounds the silence between two pieces.
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    // recv returns 0 when the server has closed in good order. On a timeout or another error it
    // returns -1, and the marker is added for the callers to look for.
    return n == 0 ? out : out + "(still open)";
}

// An answer many times the socket's send buffer, to a client that reads it only later: it arrives
// whole, the connection serves its next request, and meanwhile other connections are answered.
TEST_F(LoopbackTest, ALargeAnswerWaitsForItsReaderAndHoldsOnlyItsOwnConnection) {
    // 16 << 20 is 16,777,216 letters; dump() adds the two quotes, so the body is 16,777,218 bytes
    // long.
    const std::string big = json(std::string(16 << 20, 'x')).dump();
    dispatcher.register_body("vocabulary", [&](dispatch::CommandContext&) { return dispatch::Outcome::json(big); });
    start();
    const int fd = rvh_test::open_socket(server->port());
    ASSERT_GE(fd, 0);
    const std::string request = "POST /invoke/vocabulary HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                                "\r\nX-Reelhaven-Token: " + server->token() +
                                "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // Answered while the large answer waits for its reader.
    for (int i = 0; i < 5; ++i) {
        // A new client each time, so these requests come on other connections while nothing is
        // read from `fd`.
        auto r = client().Post("/invoke/get_settings", with_token(), "{}", "application/json");
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->status, 200);
    }
    // Reads one answer by its Content-Length and leaves the connection open for the next. Failures
    // come back as short texts, which cannot equal `big` and so show up in the comparison.
    const auto read_answer = [&]() -> std::string {
        std::string got;
        char chunk[65536];
        for (;;) {
            const auto end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                const auto at = got.find("Content-Length: ");
                // A match beyond the blank line would lie in the body, not in the headers, and
                // does not count.
                if (at == std::string::npos || at > end) return "no length: " + got.substr(0, end);
                const auto length = std::stoull(got.substr(at + 16));
                // The body starts 4 bytes after `end`, past the blank line. With `end` at 100 and
                // a length of 10, it is whole once 114 bytes are in.
                if (got.size() >= end + 4 + length) return got.substr(end + 4, length);
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 30'000) <= 0) return "timed out after " + std::to_string(got.size()) + " bytes";
            const auto n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return "closed after " + std::to_string(got.size()) + " bytes";
            got.append(chunk, static_cast<std::size_t>(n));
        }
    };
    const std::string first = read_answer();
    EXPECT_EQ(first.size(), big.size());
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two texts of 16 MB.
    EXPECT_TRUE(first == big);
    // Sent after the first answer has been read to its end: read_answer starts with an empty
    // buffer each time and would lose bytes read ahead.
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    EXPECT_TRUE(read_answer() == big);
    close(fd);
}

TEST_F(LoopbackTest, HalfOpenSocketsHoldNoWorker) {
    // A deadline far longer than the test: the page's requests must not wait for it.
    start(false, std::chrono::seconds(120));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
    std::vector<int> half_open;
    for (int i = 0; i < 200; ++i) {
        const int fd = rvh_test::open_socket(server->port());
        ASSERT_GE(fd, 0);
        // Some send nothing, some a request line, some a header more; none ends its headers.
        const std::string part = i % 3 == 0 ? "" : i % 3 == 1 ? "GET / HTTP/1.1\r\n" : "POST /invoke/get_settings HTTP/1.1\r\n" + host;
        if (!part.empty()) send(fd, part.data(), part.size(), MSG_NOSIGNAL);
        half_open.push_back(fd);
    }
    auto c = client();
    c.set_read_timeout(60, 0);
    // Each round makes one request through `c` and one through a new client, 120 in all, while the
    // 200 sockets stay open.
    for (int i = 0; i < 60; ++i) {
        auto r = c.Post("/invoke/get_settings", with_token(), "{}", "application/json");
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->status, 200);
        ASSERT_TRUE(client().Get("/", with_token()));
    }
    for (int fd : half_open) {
        EXPECT_FALSE(answered_or_closed(fd)); // served while every one of them was still waiting
        close(fd);
    }
}

TEST_F(LoopbackTest, HeadersHaveAShortDeadlineCheckedBodiesTheLongTimeout) {
    // 400 ms lets the unfinished headers below run out quickly, while until_closed waits up to ten
    // seconds for the close.
    start(false, std::chrono::milliseconds(400));
    const std::string port = std::to_string(server->port());
    const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
    const std::string token = "X-Reelhaven-Token: " + server->token() + "\r\n";
    struct Case {
        std::string sent;
        std::string answer; // the start of everything the server sends before it closes
    };
    const Case cases[] = {
        {"", ""}, // never a byte: closed without a word
        {"GET / HTTP/1.1\r\n" + host, "HTTP/1.1 408"},
        {"G", "HTTP/1.1 408"},
        {"GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string(70'000, 'a'), "HTTP/1.1 431"},
        // The token is not checked: nothing waits for the body.
        {"POST /invoke/get_settings HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{",
         "HTTP/1.1 401"},
    };
    for (const auto& c : cases) {
        const int fd = rvh_test::open_socket(server->port());
        ASSERT_GE(fd, 0);
        send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
        const auto got = until_closed(fd, 10);
        close(fd);
        // Compares just the start, up to the status code, because the rest of the answer is not
        // fixed here.
        EXPECT_EQ(got.substr(0, c.answer.size()), c.answer) << c.sent.substr(0, 60) << " -> " << got.substr(0, 80);
        EXPECT_EQ(got.find("(still open)"), std::string::npos) << c.sent.substr(0, 60);
    }
    // With the token checked, a slow body is read past the header deadline.
    const int fd = rvh_test::open_socket(server->port());
    ASSERT_GE(fd, 0);
    // "Connection: close" has the server close after its answer, which is what ends until_closed.
    // The body is declared as 2 bytes and one is sent now.
    const std::string slow = "POST /invoke/get_settings HTTP/1.1\r\n" + host + token +
                             "Content-Type: application/json\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{";
    send(fd, slow.data(), slow.size(), MSG_NOSIGNAL);
    // Three times the header deadline of 400 ms; if that deadline also covered the body, the last
    // byte would come too late for a 200.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    send(fd, "}", 1, MSG_NOSIGNAL);
    const auto got = until_closed(fd, 10);
    close(fd);
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 200") << got.substr(0, 80);
    EXPECT_NE(got.find(R"({"theme":"dark"})"), std::string::npos);
    // A kept-alive connection answers its requests one after the other, then closes once idle.
    const int kept = rvh_test::open_socket(server->port());
    // Both requests go out in one send, so the second is already waiting while the first is
    // answered and must not be lost.
    const std::string two = "GET / HTTP/1.1\r\n" + host + token + "\r\n" + "GET / HTTP/1.1\r\n" + host + token + "\r\n";
    send(kept, two.data(), two.size(), MSG_NOSIGNAL);
    const auto both = until_closed(kept, 10);
    close(kept);
    const auto first = both.find("<p>hi</p>");
    EXPECT_NE(first, std::string::npos) << both;
    // Searching from first + 1 finds a second copy of the page. If there was none at all, npos + 1
    // is 0 and this check fails too.
    EXPECT_NE(both.find("<p>hi</p>", first + 1), std::string::npos) << both; // the page twice
    EXPECT_EQ(both.find("(still open)"), std::string::npos);
}

} // namespace
