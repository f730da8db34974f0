// The shared request handler: embedded files with their types and policy, command calls and their
// refusals, the "thumb" addresses and the event stream's framing.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reelhaven/web/events.hpp"
#include "reelhaven/web/thumb_url.hpp"
#include "reelhaven/web/web.hpp"
#include "web_test_support.hpp"

namespace {

using namespace reelhaven;
using nlohmann::json;
namespace fs = std::filesystem;

// A small front end: the page, its script and style, a texture, icons and a flag.
struct Site : rvh_test::FakeSite {
    // The paths and order of this table matter to the tests: BrotliGoesOutAsStoredOnlyWhenAccepted
    // reads stored[1] as the packed form of the script, the second entry here. The texture is
    // built with an explicit length of 8, four signature bytes plus the four letters of "jpeg".
    // The entry ending in .xyz exists to have an extension without a known type.
    Site()
        : FakeSite({
              {"/index.html", R"(<!doctype html><html><head><script type="module" crossorigin src="./assets/index-abc.js"></script></head><body><div id="app"></div></body></html>)"},
              {"/assets/index-abc.js", "console.log('page');"},
              {"/assets/index-abc.css", "body{}"},
              {"/assets/plank-x.jpg", std::string("\xff\xd8\xff\xe0jpeg", 8)},
              {"/favicon.svg", "<svg/>"},
              {"/assets/es-ga-123.svg", "<svg id='es-ga'/>"},
              {"/assets/data.xyz", "?"},
          }) {}
};

// Members are built in the order they are declared, so site must stay above files, which takes its
// table, and app above dispatcher. Each test gets a fresh fixture, so commands registered on
// dispatcher and services offered on platform do not carry over to the next test. No image source
// is set on thumbnails here, which ThumbsWithoutALibraryAre503 depends on.
class WebTest : public ::testing::Test {
protected:
    Site site;
    dispatch::AppHandle app;
    dispatch::Dispatcher dispatcher{app, {2, 2}};
    web::EmbeddedFiles files{site.table};
    web::PlatformServices platform;
    web::Thumbnails thumbnails{"app://main"};

    // Builds the handler over the fixture's own members, so a test registers commands and offers
    // services on those members, not on the result. The "thumb:" source must reappear in the
    // policy's img-src, and passthrough is what separates the loopback host from the window in the
    // brotli test.
    web::Handler handler(bool passthrough = false) {
        web::HostProfile profile;
        profile.origin = "app://main";
        profile.image_sources = {"thumb:"};
        profile.brotli_passthrough = passthrough;
        return web::Handler(dispatcher, files, platform, thumbnails, profile);
    }

    // Always sends a Content-Type, application/json unless the caller names another, because
    // command calls are refused by type before anything else in the request counts.
    static web::WebRequest post(std::string path, std::string body, std::string type = "application/json") {
        return {"POST", std::move(path), {{"Content-Type", std::move(type)}}, std::move(body)};
    }
};

// Shows how an address is resolved to a file. A path without an extension that names no file, such
// as /work/abc, falls back to the page, while a missing path with an extension gets a 404, so a
// lost script is never answered with HTML.
TEST_F(WebTest, EmbeddedFilesTypesAndFallback) {
    auto h = handler();
    struct Case {
        std::string path;
        int status;
        std::string type;
        std::string body; // empty: not checked
        bool policy = false;
    };
    // The address is normalised before lookup: the query and fragment are dropped, one trailing
    // slash is ignored, and %2D decodes to "-", so /assets/es%2Dga-123.svg finds es-ga-123.svg. A
    // path with ".." is refused even though index.html exists.
    const Case cases[] = {
        {"/", 200, "text/html; charset=utf-8", "", true},
        {"/index.html", 200, "text/html; charset=utf-8", "", true},
        {"/index", 200, "text/html; charset=utf-8", "", true},
        {"/settings", 200, "text/html; charset=utf-8", "", true},
        {"/work/abc", 200, "text/html; charset=utf-8", "", true},
        {"/assets/index-abc.css", 200, "text/css; charset=utf-8", "body{}"},
        {"/assets/index-abc.css/", 200, "text/css; charset=utf-8", "body{}"},
        {"/assets/index-abc.js", 200, "text/javascript; charset=utf-8", "console.log('page');"},
        {"/assets/plank-x.jpg", 200, "image/jpeg", std::string("\xff\xd8\xff\xe0jpeg", 8)},
        {"/favicon.svg", 200, "image/svg+xml", "<svg/>"},
        {"/favicon.svg?v=2#top", 200, "image/svg+xml", "<svg/>"},
        {"/assets/es%2Dga-123.svg", 200, "image/svg+xml", "<svg id='es-ga'/>"},
        {"/assets/data.xyz", 200, "application/octet-stream", "?"},
        {"/assets/missing-abc.js", 404, "text/plain; charset=utf-8"},
        {"/missing.png", 404, "text/plain; charset=utf-8"},
        {"/../index.html", 404, "text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) {
        auto r = h.handle({"GET", c.path, {}, {}});
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.header("Content-Type").value_or(""), c.type) << c.path;
        // The page and the 404 rows leave the body empty, so for them only the status and headers
        // are compared.
        if (!c.body.empty()) EXPECT_EQ(r.body, c.body) << c.path;
        // The policy belongs to the HTML page alone. In contrast, nosniff must be on every answer,
        // the 404s included.
        EXPECT_EQ(r.header("Content-Security-Policy").has_value(), c.policy) << c.path;
        EXPECT_EQ(r.header("X-Content-Type-Options").value_or(""), "nosniff") << c.path;
        // These requests send no Accept-Encoding and the handler has passthrough off, so every
        // body must arrive decoded.
        EXPECT_FALSE(r.header("Content-Encoding").has_value()) << c.path;
    }
}

TEST_F(WebTest, PolicyListsOnlyOurOrigins) {
    auto h = handler();
    const auto& csp = h.content_security_policy();
    // An ASSERT, not an EXPECT, because the lines below index element 0 and must not run on an
    // empty list.
    ASSERT_EQ(files.script_hashes().size(), 1u);
    // The closing semicolon is part of the search, so the directive has to end right after the one
    // hash, with no further script source behind it.
    EXPECT_NE(csp.find("script-src 'self' " + files.script_hashes()[0] + ";"), std::string::npos) << csp;
    for (const char* directive : {"default-src 'self'", "base-uri 'none'", "form-action 'none'", "frame-src 'none'",
                                  "object-src 'none'", "img-src 'self' data: blob: thumb: https:", "connect-src 'self'"})
        EXPECT_NE(csp.find(directive), std::string::npos) << directive;
    EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
    EXPECT_EQ(csp.find('*'), std::string::npos);
    // rfind with position 0 can only match at the start, so a result of 0 means the hash begins
    // with the quoted sha256 prefix that a policy source needs.
    EXPECT_EQ(files.script_hashes()[0].rfind("'sha256-", 0), 0u);
}

TEST_F(WebTest, BrotliGoesOutAsStoredOnlyWhenAccepted) {
    auto loopback = handler(true);
    // Passthrough hands out the stored bytes untouched, so the body is compared with the packed
    // form, and Content-Encoding must say so or the browser would read packed bytes as script.
    auto r = loopback.handle({"GET", "/assets/index-abc.js", {{"Accept-Encoding", "gzip, deflate, br, zstd"}}, {}});
    EXPECT_EQ(r.header("Content-Encoding").value_or(""), "br");
    EXPECT_EQ(r.body, site.stored[1]);
    // In Accept-Encoding a weight of q=0 means "not acceptable". Merely finding "br" in the header
    // is therefore not enough: this request has to get the decoded script with no encoding header.
    auto refused = loopback.handle({"GET", "/assets/index-abc.js", {{"Accept-Encoding", "br;q=0, gzip"}}, {}});
    EXPECT_FALSE(refused.header("Content-Encoding").has_value());
    EXPECT_EQ(refused.body, "console.log('page');");
    // The window cannot take encoded bodies on its schemes.
    auto window = handler(false);
    EXPECT_EQ(window.handle({"GET", "/assets/index-abc.js", {{"Accept-Encoding", "br"}}, {}}).body,
              "console.log('page');");
}

TEST_F(WebTest, CommandCallsAndTheirRefusals) {
    dispatcher.register_body("system_country", [](dispatch::CommandContext&) { return dispatch::Outcome::value(json("FR")); });
    // resolve takes text that is already JSON, which is why the version carries its own quotes;
    // the same text comes back as the response body.
    platform.offer("plugin:app|version", [](const json&, dispatch::Responder reply) { reply.resolve("\"0.9.0-beta.19\""); });
    auto h = handler();
    struct Case {
        web::WebRequest request;
        int status;
        std::string body;
    };
    // An empty body counts as no arguments, and a charset parameter on the JSON type is tolerated.
    // Names are case-sensitive, and %3A and %7C decode to ":" and "|" before lookup. Plugin
    // refusals come in two kinds: a call such as plugin:process|exit is not on the allowed list at
    // all, while plugin:dialog|open is allowed but has no service offered on this platform object.
    const Case cases[] = {
        {post("/invoke/system_country", "{}"), 200, "\"FR\""},
        {post("/invoke/system_country", ""), 200, "\"FR\""},
        {post("/invoke/system_country", "{}", "application/json; charset=utf-8"), 200, "\"FR\""},
        {post("/invoke/system_country", "{}", "text/plain"), 415, ""},
        {post("/invoke/system_country", "{}", "application/x-www-form-urlencoded"), 415, ""},
        {{"GET", "/invoke/system_country", {}, {}}, 405, ""},
        {post("/invoke/System_country", "{}"), 400, "\"Command System_country not found\""},
        {post("/invoke/system_country", "{nope"), 400, "\"invalid args: the request body is not valid JSON\""},
        {post("/invoke/plugin%3Aapp%7Cversion", "{}"), 200, "\"0.9.0-beta.19\""},
        {post("/invoke/plugin:opener|open_url", "{}"), 400, "\"Command plugin:opener|open_url not allowed by ACL\""},
        {post("/invoke/plugin:dialog|message", "{}"), 400, "\"Command plugin:dialog|message not allowed by ACL\""},
        {post("/invoke/plugin:window|set_title", "{}"), 400, "\"Command plugin:window|set_title not allowed by ACL\""},
        {post("/invoke/plugin:process|exit", "{}"), 400, "\"Command plugin:process|exit not allowed by ACL\""},
        {post("/invoke/plugin:dialog|open", "{}"), 400, "\"Command plugin:dialog|open is not available in this window\""},
        {post("/invoke/plugin:clipboard|read_image", "{}"), 400,
         "\"Command plugin:clipboard|read_image is not available in this window\""},
    };
    for (const auto& c : cases) {
        auto r = h.handle(c.request);
        EXPECT_EQ(r.status, c.status) << c.request.path;
        if (!c.body.empty()) EXPECT_EQ(r.body, c.body) << c.request.path;
        // Command answers are JSON whether they succeed or fail, so the caller can parse both the
        // same way, and neither may be cached. The 405 and 415 rows are turned away earlier and
        // are checked by status only.
        if (c.status == 200 || c.status == 400) {
            EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json") << c.request.path;
            EXPECT_EQ(r.header("Cache-Control").value_or(""), "no-store") << c.request.path;
        }
    }
}

// A waiting request watches for its answer a moment before it sleeps: answers given at once,
// while it watches, and after it sleeps must each reach their own request, none lost.
TEST_F(WebTest, AnswersFromOtherThreadsReachTheirRequestsAtAnyDelay) {
    platform.offer("plugin:app|version", [](const json& args, dispatch::Responder reply) {
        // Everything needed from args is copied out here, since args is only a reference and the
        // thread below may run after this service call has returned. For n = 3007 the answer is
        // the JSON string "3007", quotes included.
        const auto delay = std::chrono::microseconds(args.at("us").get<int>());
        const std::string answer = "\"" + args.at("n").dump() + "\"";
        // A zero delay resolves inside the service call itself, on the requesting thread, before
        // the handler has begun to wait.
        if (delay.count() == 0) {
            reply.resolve(answer);
            return;
        }
        // The thread holds its own delay and answer and takes over reply, so it can be detached
        // and still answer exactly one request.
        std::thread([delay, answer, reply = std::move(reply)]() mutable {
            std::this_thread::sleep_for(delay);
            reply.resolve(answer);
        }).detach();
    });
    auto h = handler();
    // Microseconds. Zero takes the inline branch above, 3000 is the long wait, and the values
    // between are spread so that answers land close to the moment when a waiting request changes
    // from watching to sleeping.
    constexpr int kDelays[] = {0, 20, 90, 140, 3000};
    std::vector<std::thread> senders;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Unique across all senders, because i stays below 1000: sender 3 on pass 7 sends
                // 3007. An answer delivered to the wrong request therefore shows up as a mismatch.
                const int n = t * 1000 + i;
                // Each sender walks through all five delays, eight times in 40 passes. Starting at
                // t shifts the senders against each other, so at one time different requests wait
                // for different lengths.
                const json body = {{"us", kDelays[(t + i) % std::size(kDelays)]}, {"n", n}};
                auto r = h.handle(post("/invoke/plugin%3Aapp%7Cversion", body.dump()));
                if (r.status != 200 || r.body != "\"" + std::to_string(n) + "\"") ++wrong;
            }
        });
    // All senders must be joined before wrong is read, and before h and wrong, which they use by
    // reference, go out of scope.
    for (auto& s : senders) s.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(WebTest, DeepOrCutBodiesAreRefusedBeforeTheCommand) {
    app.states().set(std::make_shared<int>(0));
    std::atomic<int> ran{0};
    // The counter shows whether a refused body got as far as the command, which the response alone
    // could not prove.
    dispatcher.register_body("save_tag", [&](dispatch::CommandContext& ctx) {
        ++ran;
        return dispatch::Outcome::value(json(ctx.args().json("tag").value("name", "")));
    });
    // A tag whose ignored member holds arrays nested so that the whole body has `depth` levels.
    const auto tag = [](std::size_t depth) {
        // The outer object and the tag object are two levels, and depth - 2 nested arrays make up
        // the rest: tag(3) ends in "zz":[]}} and tag(128) holds 126 arrays. Depth must be at least
        // 3, since 2 would leave "zz" without a value and anything smaller would wrap around in
        // the unsigned subtraction.
        return R"({"tag":{"id":"0190f2a4-7b3c-7def-8123-456789abcdef","name":"x","zz":)" +
               std::string(depth - 2, '[') + std::string(depth - 2, ']') + "}}";
    };
    const std::string deep = "\"invalid args: the request body nests deeper than 128 levels\"";
    const std::string malformed = "\"invalid args: the request body is not valid JSON\"";
    struct Case {
        std::string body;
        int status;
        std::string answer;
    };
    // The limit is inclusive: 128 levels pass and 129 do not. The million-level body must get the
    // same plain refusal, without exhausting the stack. The last two rows put junk after a
    // complete document; the zero byte is built by count because a "\0" literal would append
    // nothing, and reading must not stop at that byte and accept what came before it.
    const Case cases[] = {
        {tag(128), 200, "\"x\""},
        {tag(129), 400, deep},
        {tag(10'000), 400, deep},
        {tag(1'000'000), 400, deep},
        {tag(3) + std::string(1, '\0') + "{junk", 400, malformed},
        {tag(3) + " {junk", 400, malformed},
    };
    auto h = handler();
    for (const auto& c : cases) {
        auto r = h.handle(post("/invoke/save_tag", c.body));
        // Failures print the size of the body instead of its text, which runs to about two million
        // characters in the deepest case.
        EXPECT_EQ(r.status, c.status) << c.body.size();
        EXPECT_EQ(r.body, c.answer) << c.body.size();
        EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json");
    }
    // Of the six bodies only tag(128) may reach the command.
    EXPECT_EQ(ran.load(), 1);
    // The platform services get the same bounded reading.
    platform.offer("plugin:app|version", [](const json&, dispatch::Responder reply) { reply.resolve("\"1\""); });
    EXPECT_EQ(h.handle(post("/invoke/plugin:app|version", tag(129))).body, deep);
}

TEST_F(WebTest, RawImageBodies) {
    app.states().set(std::make_shared<int>(0));
    dispatcher.register_body("import_artwork_bytes", [](dispatch::CommandContext& ctx) {
        // A body with an image type reaches the command as raw bytes plus the request's headers,
        // not as JSON arguments. Reporting the byte count and one header proves that both came
        // through.
        if (!ctx.raw()) return dispatch::Outcome::text("no raw body");
        return dispatch::Outcome::value(json{{"bytes", ctx.raw()->bytes.size()},
                                             {"role", std::string(ctx.raw()->header("role").value_or(""))}});
    });
    auto h = handler();
    // The body is 8 bytes long: the \x89 byte, "PNG" and four dots. Content-Type has to stay the
    // first header, because the form variant below replaces headers[0].
    web::WebRequest image{"POST", "/invoke/import_artwork_bytes",
                          {{"Content-Type", "image/png"}, {"owner", R"({"work":"x"})"}, {"role", "poster"}},
                          "\x89PNG...."};
    auto ok = h.handle(image);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(json::parse(ok.body), json({{"bytes", 8}, {"role", "poster"}}));

    auto form = image;
    form.headers[0].second = "text/plain";
    EXPECT_EQ(h.handle(form).status, 415);

    // One byte over the limit is refused with a structured error object instead of the plain
    // string that other refusals use. The limit in the message, 52428800, is 50 * 1024 * 1024. The
    // body of exactly kMaxBody bytes further down must still be accepted.
    auto too_large = image;
    too_large.body.assign(web::kMaxBody + 1, 'x');
    auto refused = h.handle(too_large);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(json::parse(refused.body),
              json({{"code", "image.too_large"}, {"message", "image larger than 52428800 bytes"}, {"issues", json::array()}}));

    auto at_limit = image;
    at_limit.body.assign(web::kMaxBody, 'x');
    EXPECT_EQ(h.handle(at_limit).status, 200);
}

TEST(ThumbUrl, SizedAndOriginalForms) {
    const std::string d(64, 'a');
    // Each path goes through both parsers. No path may satisfy both, and a malformed one satisfies
    // neither.
    struct Case {
        std::string path;
        bool sized;
        bool original;
    };
    // Leading slashes are skipped, but a trailing one is an error. The digest must be exactly 64
    // lowercase characters with no dot inside, and the extension is matched exactly, so jpeg and
    // JPG fail. The size is compared as a number, so +640 and 0640 equal 640, while 641 is not an
    // offered size and an overflowing one is refused. In a crop, x plus width may pass 1 only by
    // rounding: 0.5 + 0.5000005 is accepted, 0.5 + 0.6 is not. A width of zero, inf and NaN are
    // refused, yet -0 counts as zero.
    const Case cases[] = {
        {"/" + d + ".jpg/320/auto", true, false},
        {"///" + d + ".webp/640/full", true, false},
        {d + ".png/1280/0_0_1_1", true, false},
        {d + ".jpg/640/auto/", false, false},
        {d + ".jpg/640", false, false},
        {std::string(63, 'a') + ".jpg/640/auto", false, false},
        {std::string(65, 'a') + ".jpg/640/auto", false, false},
        {"A" + std::string(63, 'a') + ".jpg/640/auto", false, false},
        {std::string(30, 'a') + "." + std::string(33, 'a') + ".jpg/640/auto", false, false},
        {d + ".jpeg/640/auto", false, false},
        {d + ".JPG/640/auto", false, false},
        {d + ".jpg/+640/auto", true, false},
        {d + ".jpg/0640/auto", true, false},
        {d + ".jpg/641/auto", false, false},
        {d + ".jpg//auto", false, false},
        {d + ".jpg/-640/auto", false, false},
        {d + ".jpg/99999999999/auto", false, false},
        {d + ".jpg/+/auto", false, false},
        {d + ".jpg/640/Auto", false, false},
        {d + ".jpg/640/0.5_0_0.5000005_1", true, false},
        {d + ".jpg/640/0.5_0_0.6_1", false, false},
        {d + ".jpg/640/0_0_0_1", false, false},
        {d + ".jpg/640/0_0_1", false, false},
        {d + ".jpg/640/0_0_1_1_", false, false},
        {d + ".jpg/640/-0_0_1_1", true, false},
        {d + ".jpg/640/1e-1_0_0.5_0.5", true, false},
        {d + ".jpg/640/inf_0_1_1", false, false},
        {d + ".jpg/640/NaN_0_1_1", false, false},
        {d + ".jpg/640/original", false, false},
        {d + ".png/original", false, true},
        {"//" + d + ".gif/original", false, true},
        {d + ".png/original/", false, false},
        {d + ".png/Original", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(web::parse_sized(c.path).has_value(), c.sized) << c.path;
        EXPECT_EQ(web::parse_original(c.path).has_value(), c.original) << c.path;
    }
    // The four numbers are x, y, width and height as fractions of the image. This crop starts a
    // quarter in and halfway down, and ends at 0.75 on both axes.
    auto crop = web::parse_sized(d + ".jpg/320/0.25_0.5_0.5_0.25");
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->mode, web::ThumbnailMode::Crop);
    EXPECT_DOUBLE_EQ(crop->crop.x, 0.25);
    EXPECT_DOUBLE_EQ(crop->crop.height, 0.25);
    EXPECT_EQ(crop->size, 320u);
    EXPECT_EQ(crop->ext, "jpg");
    EXPECT_EQ(web::original_content_type("png"), "image/png");
    EXPECT_EQ(web::original_content_type("jpg"), "image/jpeg");
}

// Runs Thumbnails directly, without a Handler, against a real folder and an image source whose
// result depends on the digest and size asked for. That lets one table of addresses reach each
// outcome.
class ThumbTest : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time from writing to, or removing,
    // each other's folder.
    fs::path dir = fs::temp_directory_path() / ("rvh-thumb-" + std::to_string(::getpid()));
    std::string digest = std::string(64, 'b');
    web::Thumbnails thumbs{"app://main"};

    void SetUp() override {
        fs::create_directories(dir);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test can read it.
        std::ofstream(dir / "thumb.jpg", std::ios::binary) << "JPEGDATA";
        std::ofstream(dir / "original.png", std::ios::binary) << "PNGDATA";
        web::ImageSource source;
        // The callbacks capture this, so thumbs must not be asked for an image once the fixture is
        // gone. Both are fixture members, which keeps their lifetimes together.
        source.current_place = [this]() -> catalog_core::Result<fs::path> { return dir; };
        source.thumbnail = [this](const fs::path& folder, const web::ThumbnailRequest& r) -> catalog_core::Result<fs::path> {
            // The requested values pick the outcome: an unknown digest is not found, size 1280 is
            // an image that cannot be handled, size 640 reports success but names a file that was
            // never written, and anything else gives the real thumbnail.
            if (r.sha256 != digest) return catalog_core::fail(catalog_core::CatalogError::not_found("image", r.sha256));
            if (r.size == 1280) return catalog_core::fail(catalog_core::CatalogError::plain(catalog_core::ErrorKind::UnsupportedImage));
            if (r.size == 640) return folder / "gone.jpg";
            return folder / "thumb.jpg";
        };
        source.original = [this](const fs::path& folder, const web::OriginalRequest&) -> catalog_core::Result<fs::path> {
            return folder / "original.png";
        };
        thumbs.set_source(source);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(ThumbTest, AnswersAndFailures) {
    struct Case {
        std::string path;
        int status;
        std::string type;
        std::string body;
    };
    // A thumbnail is served as JPEG even when its address says .png, whereas the original takes
    // its type from the extension. A not-found error becomes 404, and any other failure 500,
    // including a path returned for a file that does not exist. An address that does not parse is
    // 400. Failures carry no body.
    const Case cases[] = {
        {"/" + digest + ".jpg/320/auto", 200, "image/jpeg", "JPEGDATA"},
        {"/" + digest + ".png/320/full?retry=3", 200, "image/jpeg", "JPEGDATA"},
        {"/" + digest + ".png/original", 200, "image/png", "PNGDATA"},
        {"/" + std::string(64, 'c') + ".jpg/320/auto", 404, "", ""},
        {"/" + digest + ".jpg/1280/auto", 500, "", ""},
        {"/" + digest + ".jpg/640/auto", 500, "", ""},
        {"/../../etc/passwd", 400, "", ""},
    };
    // An original comes as its open file, read as it is sent.
    const auto body_of = [](const web::ThumbResponse& r) {
        // Thumbnails arrive in memory, so there is no file to read and the body is returned as it
        // is.
        if (!r.file) return r.body;
        std::string bytes(r.file->size, '\0');
        // pread reads at an explicit offset and leaves the descriptor's own position alone. EXPECT
        // is needed here because ASSERT returns without a value and would not compile in a lambda
        // that returns a string.
        EXPECT_EQ(::pread(r.file->file.get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        return bytes;
    };
    for (const auto& c : cases) {
        auto r = thumbs.respond(dir, c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(body_of(r), c.body) << c.path;
        EXPECT_EQ(r.file != nullptr, c.path.ends_with("/original")) << c.path;
        auto header = [&](std::string_view name) -> std::string {
            // Gives the first header of that name, or an empty string, so an absent header fails
            // the comparison instead of stopping the test.
            for (const auto& [k, v] : r.headers)
                if (k == name) return v;
            return {};
        };
        if (c.status == 200) {
            EXPECT_EQ(header("Content-Type"), c.type);
            // 31536000 seconds is 365 days.
            EXPECT_EQ(header("Cache-Control"), "public, max-age=31536000, immutable");
            EXPECT_EQ(header("Access-Control-Allow-Origin"), "app://main");
        } else {
            // A count of one also rules out a type or a cross-origin header on failures, and
            // no-store lets a later retry reach the source again.
            EXPECT_EQ(r.headers.size(), 1u) << c.path;
            EXPECT_EQ(header("Cache-Control"), "no-store");
        }
    }
    // The loopback page is same-origin: no cross-origin header, never "*".
    web::Thumbnails same_origin;
    web::ImageSource copy;
    copy.current_place = [this]() -> catalog_core::Result<fs::path> { return dir; };
    copy.thumbnail = [this](const fs::path& f, const web::ThumbnailRequest&) -> catalog_core::Result<fs::path> { return f / "thumb.jpg"; };
    copy.original = [](const fs::path& f, const web::OriginalRequest&) -> catalog_core::Result<fs::path> {
        return f / "original.png";
    };
    same_origin.set_source(copy);
    // respond must leave the header out altogether when Thumbnails was built without an origin, so
    // every name is checked instead of one looked up.
    for (const auto& [k, v] : same_origin.respond(dir, "/" + digest + ".jpg/320/auto").headers) EXPECT_NE(k, "Access-Control-Allow-Origin");
}

TEST_F(WebTest, ThumbsWithoutALibraryAre503) {
    auto h = handler();
    // The address is well formed and would parse, so the 503 comes from the absent image source
    // and not from the path. It must not be cached, or the image would stay missing after a source
    // is set.
    auto r = h.handle({"GET", "/thumb/" + std::string(64, 'a') + ".jpg/320/auto", {}, {}});
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.header("Cache-Control").value_or(""), "no-store");
}

TEST(Events, FramesAndQueues) {
    EXPECT_EQ(web::sse_frame({"sync-status", R"({"syncs":true})"}), "event: sync-status\ndata: {\"syncs\":true}\n\n");
    // A line break ends a field in an event stream. Breaks are therefore removed from the event
    // name, which keeps it one field, and a payload is split so that each line has its own data
    // field.
    EXPECT_EQ(web::sse_frame({"x\nevent: forged", "a\nb"}), "event: xevent: forged\ndata: a\ndata: b\n\n");

    web::EventHub hub;
    // The subscription has to exist before anything is published for the events below to be queued
    // for it.
    auto s = hub.subscribe();
    hub.publish("hash-progress", R"({"done":1})");
    hub.publish("hash-finished", "");
    auto got = s->wait(std::chrono::milliseconds(10));
    ASSERT_EQ(got.size(), 2u);
    // An empty payload is sent as null, so the reader always receives valid JSON.
    EXPECT_EQ(got[1].payload, "null");
    // The earlier wait emptied the queue, so it fills from zero here. With five events over the
    // limit, payloads 0 to 4 are dropped and 5 becomes the front.
    for (std::size_t i = 0; i < web::EventHub::kQueueLimit + 5; ++i) hub.publish("sync-images", std::to_string(i));
    got = s->wait(std::chrono::milliseconds(10));
    ASSERT_EQ(got.size(), web::EventHub::kQueueLimit);
    EXPECT_EQ(got.front().payload, "5"); // a stalled reader loses the oldest
    hub.close();
    EXPECT_TRUE(s->closed());
    // Subscribing after close still returns an object, already closed, so a late reader ends at
    // once instead of waiting for events that cannot come.
    EXPECT_TRUE(hub.subscribe()->closed());
}

} // namespace
