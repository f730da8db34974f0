// Image downloads against a real HTTP and HTTPS server on 127.0.0.1 (a Python script started by the
// test): address checks, names, refused answers, the size limit while the body streams in, TLS
// verification, the .partial file and the import task.
#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>

#include "catalog_core/catalog/image_download.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/thumbnails.hpp"
#include "image_test_support.hpp"

namespace {

using namespace catalog_core;
using namespace image_test;
namespace media = catalog_core::media;

// The test server, stopped with its test.
class ImageServer {
public:
    // Starts the script with its standard output on a pipe and waits for the first line, which
    // tells the port. A constructor cannot return an error, so failures leave port_ at 0 and the
    // tests check for that before they use the server.
    ImageServer(const fs::path& picture, const std::optional<std::pair<fs::path, fs::path>>& tls = std::nullopt) {
        std::vector<std::string> args = {"python3", std::string(RVH_FIXTURES_DIR) + "/image_server.py", "--picture",
                                          picture.string()};
        if (tls) args.insert(args.end(), {"--cert", tls->first.string(), "--key", tls->second.string()});
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child the pipe's write end becomes standard output and the read end is closed.
        // Standard input comes from /dev/null, so the script cannot take input meant for the test
        // run.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // The pointers lead into the strings of args, which must not change until the process has
        // been spawned. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its own write end. Otherwise a script that dies before printing
        // would not end the stream, and the fgets below would wait for ever.
        close(fds[1]);
        if (rc != 0) {
            // After a failed spawn the value of the process id is not defined, so it is reset to
            // keep the destructor from signalling some other process.
            pid_ = 0;
            close(fds[0]);
            return;
        }
        FILE* out = fdopen(fds[0], "r");
        char line[64] = {};
        // Blocks until the script has printed a line or exited. "PORT 40123" sets port_ to 40123,
        // and a line of another shape leaves it at 0.
        if (out && fgets(line, sizeof line, out)) std::sscanf(line, "PORT %d", &port_);
        if (out) fclose(out);
    }
    // A copy would hold the same process id and stop the server a second time.
    ImageServer(const ImageServer&) = delete;
    ImageServer& operator=(const ImageServer&) = delete;
    ~ImageServer() {
        // The check matters beyond skipping work: kill with process id 0 would signal the test's
        // whole process group. Waiting afterwards collects the child, so no zombie is left and the
        // server is gone when the next test starts.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    int port() const { return port_; }
    std::string url(const std::string& path, const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    pid_t pid_ = 0;
    int port_ = 0;
};

// Each test gets its own server, which serves one picture whose bytes the test also holds for
// comparison.
class Downloads : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps a proxy configured in the environment from being put between the test and its own
        // server.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        picture_ = png(noise(60, 90));
        ASSERT_TRUE(media::write_file(dir_.path() / "picture.png", picture_));
        // The picture has to be on disk first, because the server is given its path. That is also
        // why the server sits in an optional and is started here.
        server_.emplace(dir_.path() / "picture.png");
        ASSERT_GT(server_->port(), 0) << "the test server did not start";
    }
    const ImageServer& server() const { return *server_; }

    TempDir dir_;
    std::string picture_;
    // Declared after dir_ and therefore destroyed before it: the server stops before the folder
    // with its picture is removed.
    std::optional<ImageServer> server_;
};

TEST(DownloadAddress, ChecksAndNames) {
    struct Check {
        std::string address;
        std::optional<std::string> accepted; // the trimmed address, or refused
    };
    const std::vector<Check> checks = {
        {"  HTTPS://Example.org/a.png \n", "HTTPS://Example.org/a.png"},
        {"hTtP://example.org", "hTtP://example.org"},
        {"ftp://example.org/a.png", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"example.org/a.png", std::nullopt},
        {"http://a", std::nullopt},
        {"", std::nullopt},
        {"://example.org/a.png", std::nullopt},
    };
    for (const auto& c : checks) {
        auto r = media::checked_image_address(c.address);
        if (c.accepted) {
            ASSERT_TRUE(r) << c.address;
            EXPECT_EQ(*r, *c.accepted);
        } else {
            ASSERT_FALSE(r) << c.address;
            EXPECT_EQ(r.error().code(), "validation");
            ASSERT_EQ(r.error().issues().size(), 1u);
            EXPECT_EQ(r.error().issues()[0], Issue::error("url", IssueCode::InvalidFormat));
        }
    }
    std::string accented;
    // Each accented letter takes two bytes in UTF-8, so this makes 250 characters in 500 bytes.
    // The name is cut after 200 characters, which is 400 bytes. A cut at 200 bytes would leave 100
    // letters.
    for (int i = 0; i < 250; ++i) accented += "\xc3\xa9";
    struct Name {
        std::string address;
        std::optional<std::string> name;
    };
    // The query and the fragment are dropped before the last slash is looked for, so "?x=/y.png"
    // gives no name. Percent escapes stay as they are: decoding %2F would put a slash into a file
    // name.
    const std::vector<Name> names = {
        {"http://h.org/a/b/poster.jpg", "poster.jpg"},
        {"http://h.org/a/poster.jpg?size=big#top", "poster.jpg"},
        {"http://h.org/a/", std::nullopt},
        {"http://h.org", std::nullopt},
        {"http://h.org?x=/y.png", std::nullopt},
        {"http://h.org#/y.png", std::nullopt},
        {"http://h.org/%20x%2Fy.png", "%20x%2Fy.png"},
        {"http://h.org/" + std::string(300, 'a'), std::string(200, 'a')},
        {"http://h.org/" + accented, accented.substr(0, 400)},
    };
    for (const auto& n : names) EXPECT_EQ(media::download_name(n.address), n.name) << n.address;
}

TEST_F(Downloads, APictureAndItsName) {
    for (const auto& path : {"/image/poster.png", "/octet/poster.png"}) {
        auto got = media::download_image(server().url(path));
        ASSERT_TRUE(got) << path << ": " << got.error().message();
        EXPECT_EQ(got->bytes, picture_);
        EXPECT_EQ(got->name, "poster.png");
    }
    auto redirected = media::download_image(server().url("/redirect?to=/image/moved.png"));
    ASSERT_TRUE(redirected) << redirected.error().message();
    EXPECT_EQ(redirected->bytes, picture_);
    EXPECT_EQ(redirected->name, "redirect") << "the name comes from the address asked for";

    // This answer is no picture and still comes back as a success. The download does not look into
    // the bytes; the format detection of the import task does.
    auto echo = media::download_image(server().url("/echo"));
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->bytes, "Reelhaven/0.9.0-beta.19|image/*");
}

TEST_F(Downloads, RefusedAnswers) {
    struct Case {
        std::string path;
        std::string code;
        // Left empty where the code alone is checked.
        std::string message;
    };
    // The limit is 50 x 1024 x 1024 = 52428800 bytes. One byte more is refused, and exactly the
    // limit is accepted further down.
    const std::string too_long = "image download failed: the response is longer than 52428800 bytes";
    // The address check sees the first address alone, so a redirect to ftp or file has to be
    // refused while the redirect is followed. An answer without an end can be refused only by
    // counting bytes as they arrive.
    const std::vector<Case> cases = {
        {"/page", "image.page", "the address is a web page, not an image"},
        {"/status/404", "image.download", "image download failed: HTTP 404"},
        {"/status/500", "image.download", "image download failed: HTTP 500"},
        {"/redirect?to=ftp://127.0.0.1/x.png", "image.download", ""},
        {"/redirect?to=file:///etc/passwd", "image.download", ""},
        {"/size/52428801", "image.download", too_long},
        {"/announced/52428801", "image.download", too_long},
        {"/endless", "image.download", too_long},
    };
    for (const auto& c : cases) {
        auto got = media::download_image(server().url(c.path));
        ASSERT_FALSE(got) << c.path;
        EXPECT_EQ(got.error().code(), c.code) << c.path << ": " << got.error().message();
        if (!c.message.empty()) EXPECT_EQ(got.error().message(), c.message) << c.path;
    }
    // Exactly the limit still comes in.
    auto full = media::download_image(server().url("/size/52428800"));
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_EQ(full->bytes.size(), 52428800u);
    // An empty body is not an error at this level. The caller gets no bytes and has to deal with
    // that.
    auto empty = media::download_image(server().url("/empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->bytes.empty());

    // Nobody listens on a port just freed.
    auto closed = media::download_image("http://127.0.0.1:1/x.png");
    // A failed connection carries the same code as an HTTP error status, while a web page has a
    // code of its own.
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().code(), "image.download");
}

TEST_F(Downloads, TlsIsVerified) {
    const auto cert = dir_.path() / "cert.pem";
    const auto key = dir_.path() / "key.pem";
    // Makes a self-signed certificate valid for one day. The address stands in subjectAltName,
    // where clients look for it when they connect to an IP address, and -nodes leaves the key
    // without a passphrase so that the server can load it unattended.
    run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out", cert.string(),
         "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    // The result of run is not looked at, so the presence of the file shows whether openssl did
    // its work.
    ASSERT_TRUE(fs::exists(cert));
    ImageServer tls(dir_.path() / "picture.png", std::pair{cert, key});
    ASSERT_GT(tls.port(), 0);
    // The scheme in capitals is accepted, and the server's certificate checked against the one anchor.
    auto trusted = media::download_image(tls.url("/image/p.png", "HTTPS"), {.extra_ca_file = cert});
    ASSERT_TRUE(trusted) << trusted.error().message();
    EXPECT_EQ(trusted->bytes, picture_);
    // Without it the self-made certificate is refused.
    auto untrusted = media::download_image(tls.url("/image/p.png", "https"));
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().code(), "image.download");
    // The certificate names 127.0.0.1, not "localhost", although that is the same machine.
    auto misnamed = media::download_image("https://localhost:" + std::to_string(tls.port()) + "/image/p.png",
                                          {.extra_ca_file = cert});
    // The anchor is the same one that was accepted above, so the host name alone causes this
    // refusal.
    ASSERT_FALSE(misnamed);
    EXPECT_EQ(misnamed.error().code(), "image.download");
}

TEST_F(Downloads, ToAFileThroughPartial) {
    // The folder "out" does not exist yet; the download creates it.
    const auto target = dir_.path() / "out" / "picture.png";
    auto named = media::download_image_file(server().url("/image/x.png"), target);
    ASSERT_TRUE(named) << named.error().message();
    // The returned name comes from the address, not from the target, which is called picture.png.
    EXPECT_EQ(*named, "x.png");
    EXPECT_EQ(read(target), picture_);
    EXPECT_FALSE(fs::exists(dir_.path() / "out" / "picture.png.partial"));

    // One download breaks off at the size limit while the body is arriving, the other is refused
    // for being a web page. In both cases neither the target nor its .partial file may stay
    // behind.
    for (const auto& path : {"/endless", "/page"}) {
        const auto refused_target = dir_.path() / "out" / "refused.png";
        auto refused = media::download_image_file(server().url(path), refused_target);
        ASSERT_FALSE(refused) << path;
        EXPECT_FALSE(fs::exists(refused_target)) << path;
        EXPECT_FALSE(fs::exists(dir_.path() / "out" / "refused.png.partial")) << path;
    }
}

TEST_F(Downloads, TheImportTaskStoresAndThumbnails) {
    TempDir lib;
    auto got = import_artwork_url::image_task(lib.path(), server().url("/image/cover.png"), ArtworkRole::CoverFront,
                                              false, true);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->name, "cover.png");
    EXPECT_EQ(got->imported.bytes, picture_);
    const auto d = got->imported.image.sha256;
    // Originals and thumbnails lie in folders named after the first two digits of the digest. The
    // thumbnail name adds the size and the crop. The vectors are compared as a whole, so the order
    // counts too.
    std::vector<std::string> expected = {"cache/thumbs/" + d.substr(0, 2) + "/" + d + "_320_auto.jpg",
                                         "cache/thumbs/" + d.substr(0, 2) + "/" + d + "_320_full.jpg",
                                         "cache/thumbs/" + d.substr(0, 2) + "/" + d + "_640_auto.jpg",
                                         "cache/thumbs/" + d.substr(0, 2) + "/" + d + "_640_full.jpg",
                                         "images/" + d.substr(0, 2) + "/" + d + ".png"};
    EXPECT_EQ(files_under(lib.path()), expected);

    auto page = import_artwork_url::image_task(lib.path(), server().url("/page"), ArtworkRole::Poster, true, false);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().code(), "image.page");
    // The download succeeds here and the refusal comes from the step after it, which is why the
    // code differs from that of the web page.
    auto junk = import_artwork_url::image_task(lib.path(), server().url("/echo"), ArtworkRole::Poster, true, false);
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().code(), "image.unsupported") << "text/plain passes on to the format detection";
}

} // namespace
