// The sample library through its commands, against an index and archives served on 127.0.0.1 by
// the test: the release choice, the checked download, installing, leaving and reopening offline.
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/export/backup.hpp"
#include "catalog_core/export/sample.hpp"
#include "reelhaven/shell/config.hpp"
#include "commands_test_support.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
namespace sample = catalog_core::sample;

// Binary mode keeps the bytes as stored, which the comparisons with archive_ need. A file that
// cannot be opened reads as an empty string, so a missing file shows up as a mismatch and not as
// an exception.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Serves /sample/<name> from a map the test fills; counts the requests.
class Server {
public:
    // The port is bound before the thread starts, so index_url() is right as soon as the
    // constructor returns. The thread starts in the constructor's body, when all members it may
    // touch already exist.
    Server() {
        http_.Get(R"(/sample/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            // Counted before the lookup, so a request answered with 404 counts too.
            ++requests_;
            auto found = files_.find(req.matches[1]);
            if (found == files_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(found->second, "application/octet-stream");
        });
        port_ = http_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http_.listen_after_bind(); });
    }
    // stop() ends listen_after_bind(), which lets the join return. Without the join, destroying a
    // thread that is still joinable would end the process.
    ~Server() {
        http_.stop();
        thread_.join();
    }
    // Replaces the body when the name is already there, so a test can change the index while the
    // server runs. The lock is needed because the handler reads the map on another thread.
    void put(const std::string& name, std::string body) {
        std::lock_guard lock(mutex_);
        files_[name] = std::move(body);
    }
    int requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::string index_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/sample/index.json"; }

private:
    httplib::Server http_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    int requests_ = 0;
};

// Each test gets a new fixture, hence its own server, port and request count. The commands find
// that server through RVH_SAMPLE_URL, and archive_ keeps the published bytes for serving, altering
// and comparing.
class SampleCommands : public commands_test::Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        ::setenv("RVH_SAMPLE_URL", server_.index_url().c_str(), 1);
        // on_progress_ runs with mutex_ held, so a callback must not take that lock itself:
        // std::mutex is not recursive.
        app_.set_services({.emit = [this](std::string_view event, std::string payload) {
            if (event != "sample-progress") return;
            std::lock_guard lock(mutex_);
            progress_.push_back(json::parse(payload));
            if (on_progress_) on_progress_();
        }});
        // A small library published as a backup archive.
        const auto made = tmp_ / "published";
        {
            // The inner block closes the catalog before the archive is read. Its one work, Sample
            // Film, is how a test recognises that the sample library is the one open.
            auto catalog = catalog_core::Catalog::open(made);
            ASSERT_TRUE(catalog);
            ASSERT_TRUE(catalog->database().exec(
                "INSERT INTO work (id, kind, original_title, created_at, updated_at) "
                "VALUES ('01900000-0000-7000-8000-000000000077', 'movie', 'Sample Film', 0, 0)"));
            ASSERT_TRUE(catalog_core::backup::create_backup(*catalog, made, tmp_ / "archive.zip"));
        }
        archive_ = read(tmp_ / "archive.zip");
    }
    // The environment belongs to the process: left set, the variable would hand later tests the
    // address of a stopped server.
    void TearDown() override { ::unsetenv("RVH_SAMPLE_URL"); }
    // Size and digest are computed from archive_, so the entry matches those bytes whatever file
    // name is given. The remaining values are schema version 43, app version 0.9.0, the creation
    // time, 1 work and 0 editions.
    sample::SampleRelease release(std::string file = "reelhaven-sample-1.zip", std::int64_t created = 5) const {
        const auto digest = catalog_core::media::sha256_hex(archive_);
        return {file, archive_.size(), digest, 43, "0.9.0", created, 1, 0};
    }
    // Each release goes through the library's own JSON writer, so the member names are the ones it
    // uses itself. A second call replaces the index.
    void publish(const std::vector<sample::SampleRelease>& releases, std::uint32_t version = 1) {
        json list = json::array();
        for (const auto& r : releases) list.push_back(json::parse(catalog_core::json::to_compact(r)));
        server_.put("index.json", json{{"format", "reelhaven-sample-index"}, {"formatVersion", version}, {"releases", list}}.dump());
    }
    json refused(const std::string& name) {
        const auto reply = raw_call(name, "{}");
        EXPECT_FALSE(reply.ok) << name << ": " << reply.json;
        return json::parse(reply.json);
    }
    fs::path sample_dir() const { return state_->sample_dir(); }

    Server server_;
    std::string archive_;
    std::mutex mutex_;
    std::vector<json> progress_;
    std::function<void()> on_progress_;
};

TEST(SampleIndex, ReleaseNamesAndTheChoice) {
    // The refused names fail in different ways: dots before the prefix, another extension, a
    // space, a double dot inside, another prefix.
    for (const auto& [name, ok] : std::vector<std::pair<std::string, bool>>{
             {"reelhaven-sample-2026.1.zip", true}, {"reelhaven-sample-A_b-1.zip", true},
             {"..reelhaven-sample-1.zip", false}, {"reelhaven-sample-1.tar", false},
             {"reelhaven-sample-1 2.zip", false}, {"reelhaven-sample-..x.zip", false}, {"other-1.zip", false}})
        EXPECT_EQ(sample::is_release_file(name), ok) << name;

    const auto r = [](std::string file, std::uint32_t schema, std::int64_t created) {
        return sample::SampleRelease{std::move(file), 1, "", schema, "", created, 0, 0};
    };
    struct Case {
        std::vector<sample::SampleRelease> releases;
        std::string chosen; // or the error code
    };
    // The newest release with a readable schema wins. In the first row b is newer (9 against 5),
    // but schema 46 is too new, so a is chosen; in the third, c wins by its time 3 although its
    // schema 12 is the lowest. With equal times the second entry wins. An index with only
    // unreadable releases gives another error than an empty one. The rows rest on 45 being
    // readable and 46 not, so they must move when the library's schema does.
    const std::vector<Case> cases{
        {{r("a", 45, 5), r("b", 46, 9)}, "a"},
        {{r("a", 45, 7), r("b", 45, 7)}, "b"},
        {{r("a", 30, 1), r("b", 45, 2), r("c", 12, 3)}, "c"},
        {{r("a", 46, 1)}, "sample.app_too_old"},
        {{}, "sample.none"},
    };
    for (const auto& c : cases) {
        auto chosen = sample::pick_release({"reelhaven-sample-index", 1, c.releases});
        EXPECT_EQ(chosen ? chosen->file : std::string(chosen.error().code()), c.chosen);
    }
}

TEST(SampleIndex, ReadingTheIndex) {
    // The closing brace is left off so that a row can either end the object or first add a member
    // to it.
    const std::string release = R"({"file":"reelhaven-sample-1.zip","size":1,"sha256":"x","schemaVersion":43,"appVersion":"1","createdAt":1,"works":1,"editions":1)";
    struct Case {
        std::string text, code, message_start;
    };
    // Format version 0 and unknown members are accepted, both at the top and inside a release.
    // Version 2 is refused even with no releases. Another format name and a release lacking
    // "works" both count as network errors, told apart by the start of the message.
    const std::vector<Case> cases{
        {R"({"format":"reelhaven-sample-index","formatVersion":0,"releases":[)" + release + "}]}", "", ""},
        {R"({"format":"reelhaven-sample-index","formatVersion":1,"extra":true,"releases":[)" + release + R"(,"more":2}]})", "", ""},
        {R"({"format":"reelhaven-sample-index","formatVersion":2,"releases":[]})", "sample.app_too_old", ""},
        {R"({"format":"other","formatVersion":1,"releases":[]})", "network", "network error: not an index of sample libraries"},
        {R"({"format":"reelhaven-sample-index","formatVersion":1,"releases":[{"file":"x","size":1,"sha256":"x","schemaVersion":43,"appVersion":"1","createdAt":1,"editions":1}]})",
         "network", "network error: index: "},
    };
    for (const auto& c : cases) {
        auto index = sample::read_index(c.text);
        EXPECT_EQ(index ? std::string() : std::string(index.error().code()), c.code) << c.text;
        if (!index && !c.message_start.empty()) EXPECT_TRUE(index.error().message().starts_with(c.message_start)) << index.error().message();
    }
}

TEST_F(SampleCommands, OpenDownloadsInstallsAndSwitches) {
    EXPECT_EQ(ok("sample_status"), (json{{"open", false}, {"installed", nullptr}, {"available", true}}));
    server_.put("reelhaven-sample-1.zip", archive_);
    // Served but not listed in the index, so it must not be picked up.
    server_.put("reelhaven-sample-0.zip", "an older release");
    publish({release()});
    const auto status = ok("open_sample");
    EXPECT_EQ(status["sample"], true);
    EXPECT_EQ(column("SELECT original_title FROM work"), std::vector<std::string>{"Sample Film"});
    EXPECT_EQ(ok("sample_status"),
              (json{{"open", true}, {"installed", json::parse(catalog_core::json::to_compact(release()))}, {"available", true}}));
    EXPECT_EQ(read(sample_dir() / "installed.json"), catalog_core::json::to_pretty(release()));
    EXPECT_EQ(read(sample_dir() / "reelhaven-sample-1.zip"), archive_);
    EXPECT_FALSE(fs::exists(sample_dir() / "reelhaven-sample-1.zip.partial"));
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.back(), (json{{"done", archive_.size()}, {"total", archive_.size()}}));
    // The library left is remembered; the sample never is.
    EXPECT_EQ(status["known"].size(), 2u);

    // Leaving goes back to it; opening again needs no network.
    EXPECT_EQ(ok("leave_sample")["sample"], false);
    EXPECT_EQ(ok("library_status")["current"]["path"], (tmp_ / "library").string());
    const int requests = server_.requests();
    // With the index broken, a fetch would fail outright as well as raise the request count
    // checked below.
    server_.put("index.json", "broken");
    EXPECT_EQ(ok("open_sample")["sample"], true);
    EXPECT_EQ(ok("reset_sample")["sample"], true);
    EXPECT_EQ(server_.requests(), requests);
}

TEST_F(SampleCommands, WithoutAnAddressNoSampleIsOffered) {
    // A build made without an update address has nowhere to fetch a sample from.
    ::unsetenv("RVH_SAMPLE_URL");
    // With the variable unset, the address built into the app decides. Where there is one, the
    // whole rest of the test is skipped.
    if (!reelhaven::shell::AppConfig{}.update_endpoint.empty()) GTEST_SKIP() << "this build has an update address";
    EXPECT_EQ(ok("sample_status")["available"], false);
    ::setenv("RVH_SAMPLE_URL", "not an address", 1);
    EXPECT_EQ(ok("sample_status")["available"], false);
    ::setenv("RVH_SAMPLE_URL", server_.index_url().c_str(), 1);
    // Available again without a restart: the variable is looked at on each call, not once at the
    // start.
    EXPECT_EQ(ok("sample_status")["available"], true);
}

TEST_F(SampleCommands, WhatIsRefusedChangesNothing) {
    struct Case {
        std::string index;       // "" = no index (404)
        std::string archive;     // served as the release's file
        std::string code;
    };
    const auto good = release();
    const std::string index = [&] {
        publish({good});
        return std::string();
    }();
    // "published" stands for a valid index listing the good release. The archives are one byte too
    // long, one byte too short, and of the right length with other contents, which the size alone
    // cannot reveal.
    const std::vector<Case> cases{
        {"", archive_, "sample.none"},
        {R"({"format":"reelhaven-sample-index","formatVersion":2,"releases":[]})", archive_, "sample.app_too_old"},
        {"published", archive_ + "x", "sample.damaged"},
        {"published", archive_.substr(0, archive_.size() - 1), "sample.damaged"},
        {"published", std::string(archive_.size(), 'z'), "sample.damaged"},
    };
    for (const auto& c : cases) {
        // A new server per row keeps files of one row from being served in the next, and the
        // variable is pointed at it each time.
        Server fresh;
        ::setenv("RVH_SAMPLE_URL", fresh.index_url().c_str(), 1);
        if (c.index == "published") {
            json list = json::array({json::parse(catalog_core::json::to_compact(good))});
            fresh.put("index.json", json{{"format", "reelhaven-sample-index"}, {"formatVersion", 1}, {"releases", list}}.dump());
        } else if (!c.index.empty()) {
            fresh.put("index.json", c.index);
        }
        fresh.put(good.file, c.archive);
        progress_.clear();
        EXPECT_EQ(refused("open_sample")["code"], c.code) << c.index << " " << c.archive.size();
        // Holds for the body that is one byte too long as well: progress must not pass the
        // announced size.
        for (const auto& p : progress_) EXPECT_LE(p["done"].get<std::uint64_t>(), p["total"].get<std::uint64_t>());
        EXPECT_FALSE(fs::exists(sample_dir() / (good.file + ".partial")));
        EXPECT_EQ(ok("sample_status")["installed"], nullptr);
        EXPECT_EQ(ok("library_status")["current"]["path"], (tmp_ / "library").string());
    }
}

TEST_F(SampleCommands, ACancelledDownloadLeavesNoPartialFile) {
    // A large archive, so that the download is still running when the stop comes.
    const std::string big(8 << 20, 'q');
    server_.put("reelhaven-sample-1.zip", big);
    auto r = release();
    // Size and digest describe the large body, so the refusal can come from the cancel and not
    // from a failed check.
    r.size = big.size();
    r.sha256 = catalog_core::media::sha256_hex(big);
    publish({r});
    // Set from inside the progress event, which proves that the download has begun before it is
    // stopped.
    on_progress_ = [this] { state_->sample_cancel = true; };
    EXPECT_EQ(refused("open_sample")["code"], "cancelled");
    EXPECT_FALSE(fs::exists(sample_dir() / "reelhaven-sample-1.zip.partial"));
    EXPECT_FALSE(fs::exists(sample_dir() / "reelhaven-sample-1.zip"));
}

TEST_F(SampleCommands, AKeptArchiveThatChangedIsDownloadedAgain) {
    server_.put("reelhaven-sample-1.zip", archive_);
    publish({release()});
    ok("open_sample");
    ok("leave_sample");
    // One byte changed in the kept archive: the reset fetches the published file again.
    std::string changed = archive_;
    // Flipping the lowest bit keeps the length, so the change shows in the digest and not in the
    // size.
    changed[changed.size() / 2] ^= 1;
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the reset reads them.
    std::ofstream(sample_dir() / "reelhaven-sample-1.zip", std::ios::binary | std::ios::trunc) << changed;
    const int before = server_.requests();
    EXPECT_EQ(ok("reset_sample")["sample"], true);
    EXPECT_GT(server_.requests(), before);
    EXPECT_EQ(read(sample_dir() / "reelhaven-sample-1.zip"), archive_);
}

TEST_F(SampleCommands, BusyWhileAnotherSampleOperationOrAFingerprintRuns) {
    {
        // The block holds the lock for the three calls and frees it before the commands below.
        auto held = state_->sample_lock.try_lock();
        ASSERT_TRUE(held);
        for (const auto* name : {"open_sample", "reset_sample", "update_sample"}) EXPECT_EQ(refused(name)["code"], "busy") << name;
    }
    EXPECT_EQ(ok("sample_newer"), nullptr); // nothing installed: nothing fetched
    ok("cancel_sample_download");
}

} // namespace
