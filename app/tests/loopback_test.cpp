// The loopback host against a real HTTP client on 127.0.0.1: the token and its cookie, the Host and
// Origin checks, command calls, the event stream and the image body cap while reading.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "reelhaven/hosts/loopback/server.hpp"
#include "web_test_support.hpp"

namespace {

using namespace reelhaven;
using nlohmann::json;


class LoopbackTest : public ::testing::Test {
protected:
    dispatch::AppHandle app;
    dispatch::Dispatcher dispatcher{app, {2, 2}};
    rvh_test::FakeSite site{{{"/index.html", "<p>hi</p>"}}};
    std::unique_ptr<web::EmbeddedFiles> files;
    web::PlatformServices platform;
    web::Thumbnails thumbnails;
    web::EventHub events;
    std::unique_ptr<hosts::loopback::Server> server;
    std::thread serving;

    void start(bool test_events = false) {
        files = std::make_unique<web::EmbeddedFiles>(site.table);
        app.states().set(std::make_shared<int>(1));
        dispatcher.register_body("get_settings", [](dispatch::CommandContext&) {
            return dispatch::Outcome::value(json{{"theme", "dark"}});
        });
        dispatcher.register_body("import_artwork_bytes", [](dispatch::CommandContext& ctx) {
            return dispatch::Outcome::value(json(ctx.raw() ? ctx.raw()->bytes.size() : 0));
        });
        auto bound = hosts::loopback::Server::bind({dispatcher, *files, platform, thumbnails, events}, {0, test_events});
        ASSERT_TRUE(bound) << bound.error();
        server = std::move(*bound);
        serving = std::thread([this] { server->run(); });
        for (int i = 0; i < 100; ++i) {
            httplib::Client probe("127.0.0.1", server->port());
            if (probe.Get("/")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void TearDown() override {
        if (server) server->stop();
        if (serving.joinable()) serving.join();
    }
    httplib::Client client() { return httplib::Client("127.0.0.1", server->port()); }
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

    auto login = c.Get(("/?token=" + server->token()).c_str());
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 303);
    EXPECT_EQ(login->get_header_value("Location"), "/");
    const auto cookie = login->get_header_value("Set-Cookie");
    const std::string name = "rvh_" + std::to_string(server->port());
    EXPECT_EQ(cookie, name + "=" + server->token() + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_NE(server->address().find("http://127.0.0.1:"), std::string::npos);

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

    auto unknown = c.Post("/invoke/get_settingz", with_token(), "{}", "application/json");
    EXPECT_EQ(unknown->status, 400);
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
    EXPECT_EQ(c.Post("/invoke/get_settings", foreign, "{}", "text/plain")->status, 403);

    // The test emitter exists only when asked for.
    EXPECT_EQ(c.Post("/__test/emit/sync-status", with_token(), "{}", "application/json")->status, 404);
}

TEST_F(LoopbackTest, EventsStream) {
    start(true);
    std::string received;
    std::thread reader([&] {
        auto c = client();
        c.set_read_timeout(5, 0);
        c.Get("/events", with_token(), [&](const char* data, size_t n) {
            received.append(data, n);
            return received.find("event: sync-status") == std::string::npos ||
                   received.find("\n\n", received.find("event: sync-status")) == std::string::npos;
        });
    });
    for (int i = 0; i < 200 && events.subscribers() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(events.subscribers(), 1u);
    auto c = client();
    EXPECT_EQ(c.Post("/__test/emit/sync-status", with_token(), R"({"syncs":false})", "application/json")->status, 204);
    EXPECT_EQ(c.Post("/__test/emit/not-an-event", with_token(), "{}", "application/json")->status, 404);
    reader.join();
    EXPECT_NE(received.find("event: sync-status\ndata: {\"syncs\":false}\n\n"), std::string::npos) << received;
}

TEST_F(LoopbackTest, ThumbAnswersCarryTheirCaching) {
    const auto dir = std::filesystem::temp_directory_path() / ("rvh-loopback-thumb-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    { std::ofstream(dir / "t.jpg", std::ios::binary) << "JPEG"; }
    const std::string digest(64, 'e');
    web::ImageSource source;
    source.current_place = [dir]() -> catalog_core::Result<std::filesystem::path> { return dir; };
    source.thumbnail = [digest](const std::filesystem::path& f,
                                const web::ThumbnailRequest& r) -> catalog_core::Result<std::filesystem::path> {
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
    EXPECT_EQ(image->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_FALSE(image->has_header("Access-Control-Allow-Origin"));
    auto missing = c.Get(("/thumb/" + std::string(64, 'f') + ".jpg/320/auto").c_str(), with_token());
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->get_header_value("Cache-Control"), "no-store");
    EXPECT_TRUE(missing->body.empty());
    EXPECT_EQ(c.Get(("/thumb/" + digest + ".jpg/321/auto").c_str(), with_token())->status, 400);
    std::filesystem::remove_all(dir);
}

// Sends raw bytes and returns the status line and body of the answer.
std::string raw_exchange(std::uint16_t port, const std::string& request, std::size_t extra_body = 0) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "no connection";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string chunk(65536, 'x');
    for (std::size_t sent = 0; sent < extra_body; sent += chunk.size())
        if (send(fd, chunk.data(), std::min(chunk.size(), extra_body - sent), MSG_NOSIGNAL) <= 0) break;
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    char buf[4096];
    while (true) {
        const auto n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        const auto end = out.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const auto length = out.find("Content-Length: ");
        if (length != std::string::npos && length < end &&
            out.size() >= end + 4 + std::stoul(out.substr(length + 16)))
            break;
    }
    close(fd);
    return out;
}

TEST_F(LoopbackTest, ImageBodyCapHoldsWhileReading) {
    start();
    const std::string port = std::to_string(server->port());
    const std::string head = "POST /invoke/import_artwork_bytes HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                             "\r\nX-Reelhaven-Token: " + server->token() +
                             "\r\nContent-Type: image/jpeg\r\nowner: {\"work\":\"x\"}\r\nrole: poster\r\n";
    // Declared too large: refused before a byte of the body is read.
    auto declared = raw_exchange(server->port(), head + "Content-Length: 60000000\r\n\r\n");
    EXPECT_NE(declared.find("HTTP/1.1 400"), std::string::npos) << declared;
    EXPECT_NE(declared.find("\"code\":\"image.too_large\""), std::string::npos);

    // Any other command past the cap is simply too large.
    auto json_head = "POST /invoke/get_settings HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nX-Reelhaven-Token: " +
                     server->token() + "\r\nContent-Type: application/json\r\nContent-Length: 60000000\r\n\r\n";
    EXPECT_NE(raw_exchange(server->port(), json_head).find("HTTP/1.1 413"), std::string::npos);

    // Chunked, without a length: stopped at the first chunk past the cap.
    std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
    const std::size_t piece = 1 << 20;
    std::string body;
    for (std::size_t sent = 0; sent <= web::kMaxBody; sent += piece) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece);
        body += size + std::string(piece, 'y') + "\r\n";
    }
    auto streamed = raw_exchange(server->port(), chunked + body + "0\r\n\r\n");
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

} // namespace
