// Fingerprint jobs through the commands: their events, the outcomes recorded on the file, a stop,
// the busy rule, and the refusals.
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "catalog_core/catalog/image_store.hpp"
#include "commands_test_support.hpp"
#include "reelhaven/commands/commands.hpp"

namespace {

using commands_test::id;
using nlohmann::json;
namespace fs = std::filesystem;

// Runs fingerprint jobs against one film file and gathers what they report. Events may arrive on a
// job's own thread, so they are collected under a mutex and the tests wait for them through
// finished(). A test either lets the real starter run the job, or calls hold_threads() and runs
// the body itself, which fixes the moment at which a cancel or a change of library falls.
class HashCommands : public commands_test::Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        // The handler parses and stores each payload under the lock, then wakes the waiter for
        // progress events too; the waiter's condition checks the count again, so those wake-ups do
        // no harm.
        app_.set_services({.emit = [this](std::string_view event, std::string payload) {
            std::lock_guard lock(mutex_);
            if (event == "hash-progress") progress_.push_back(json::parse(payload));
            if (event == "hash-finished") finished_.push_back(json::parse(payload));
            changed_.notify_all();
        }});
        file_ = tmp_ / "media" / "film.mkv";
        // 5 * 1024 * 1024 + 7 is 5242887 bytes, an odd size, so reading it in even-sized blocks
        // ends with a short one.
        shell_test::write_file(file_, std::string(5 * 1024 * 1024 + 7, 'x'));
        save_movie(1, "Alien");
        save_with_hashes("[]");
    }
    void TearDown() override {
        // The starter is shared by the whole process, and the one set by hold_threads() captures
        // this fixture; left in place it would be called after the fixture is gone.
        reelhaven::commands::hash_thread_starter() = default_starter_;
        Commands::TearDown();
    }
    // The edition 2 with one file at file_, with these fingerprints.
    void save_with_hashes(const std::string& hashes) {
        // Doubled braces are fmt's escape for a literal brace. The fingerprints go in as they
        // stand, so the argument has to be a JSON array, "[]" for none.
        save_edition(2, 1, fmt::format(R"("files":[{{"id":"{}","role":"main","hashes":{},"locations":[{{"id":"{}","path":"{}"}}]}}])",
                                       id(700), hashes, id(701), file_.string()));
    }
    // Without a path the request names file_, the one location stored for the file; the refusal
    // cases pass another.
    json start(const std::string& algorithm = "sha256", std::optional<fs::path> path = std::nullopt) {
        return json{{"editionId", id(2)}, {"fileId", id(700)}, {"path", path.value_or(file_).string()}, {"algorithm", algorithm}};
    }
    // Waits for the n-th "hash-finished".
    json finished(std::size_t n = 1) {
        // Events are kept, not consumed, so n counts from 1 over the whole test and an event that
        // came earlier is returned at once. After 20 seconds without it the expectation fails and
        // a null value is returned instead of reading past the end.
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20), [&] { return finished_.size() >= n; }));
        return finished_.size() >= n ? finished_[n - 1] : json();
    }
    std::string sha256() {
        // Hashes the whole file in one go, apart from the job, to give the value the job has to
        // arrive at.
        std::ifstream in(file_, std::ios::binary);
        return catalog_core::media::sha256_hex(std::string{std::istreambuf_iterator<char>(in), {}});
    }
    // Reads the whole table as "algorithm:value", sorted, so an md5 entry comes before a sha256
    // one.
    std::vector<std::string> stored_hashes() {
        return column("SELECT algorithm || ':' || value FROM file_hash ORDER BY algorithm, value");
    }
    // Jobs whose threads the test runs itself.
    void hold_threads() {
        // Returning true reports the thread as started, so the job counts as under way until the
        // test calls the held body.
        reelhaven::commands::hash_thread_starter() = [this](std::function<void()> body) {
            held_.push_back(std::move(body));
            return true;
        };
    }

    fs::path file_;
    // Guards progress_ and finished_; held_ is filled without it.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<json> progress_, finished_;
    std::vector<std::function<void()>> held_;
    // Initialised with the fixture, before SetUp and the test body, so it keeps the starter that
    // was there before a test replaced it.
    reelhaven::commands::HashThreadStarter default_starter_ = reelhaven::commands::hash_thread_starter();
};

TEST_F(HashCommands, AddedThenVerifiedWithProgress) {
    const auto job = ok("start_hash", start().dump());
    // The reply describes the job as it starts: nothing read yet, and the total already known from
    // the file's size.
    EXPECT_EQ(job["done"], 0);
    EXPECT_EQ(job["total"], fs::file_size(file_));
    EXPECT_EQ(job["fileName"], "film.mkv");
    const auto first = finished();
    EXPECT_EQ(first["error"], nullptr);
    EXPECT_EQ(first["result"], (json{{"algorithm", "sha256"}, {"value", sha256()}, {"check", "added"}, {"stored", nullptr}}));
    EXPECT_EQ(first["job"]["id"], job["id"]);
    {
        std::lock_guard lock(mutex_);
        // At least two events, because the first has to report 0 and the last the full size, here
        // 5242887.
        ASSERT_GE(progress_.size(), 2u);
        EXPECT_EQ(progress_.front()["done"], 0);
        EXPECT_EQ(progress_.back()["done"], progress_.back()["total"]);
    }
    EXPECT_EQ(stored_hashes(), std::vector<std::string>{"sha256:" + sha256()});
    // Asked right after the event, so the job has to leave the list before "hash-finished" is
    // sent; the other order would make this a race.
    EXPECT_EQ(ok("hash_jobs"), json::array());

    ok("start_hash", start().dump());
    // The value stored by the first run is now there to compare with, so the same digest is
    // "verified" and no second row appears.
    EXPECT_EQ(finished(2)["result"]["check"], "verified");
    EXPECT_EQ(stored_hashes().size(), 1u);
}

TEST_F(HashCommands, StoredValuesAreComparedWithoutRewriting) {
    std::string upper = sha256();
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // The right length and valid hex digits for an MD5, but not the digest of this file, so the
    // comparison has to fail.
    const std::string other_md5(32, 'A');
    save_with_hashes(fmt::format(R"([{{"algorithm":"sha256","value":"{}"}},{{"algorithm":"md5","value":"{}"}}])", upper, other_md5));
    // Saving writes digests in lower case; values from elsewhere (an import, a peer) may not be.
    sql("UPDATE file_hash SET value = upper(value)");
    // The job computes lower case while the row holds upper case, so "verified" shows that the
    // case of the digits is ignored.
    ok("start_hash", start("sha256").dump());
    EXPECT_EQ(finished()["result"]["check"], "verified");
    ok("start_hash", start("md5").dump());
    const auto mismatch = finished(2)["result"];
    EXPECT_EQ(mismatch["check"], "mismatch");
    // The row holds 32 times "A", but the event gives the stored value in lower case, the same
    // form as the computed one.
    EXPECT_EQ(mismatch["stored"], std::string(32, 'a'));
    // Nothing was rewritten, the upper-case value included.
    EXPECT_EQ(stored_hashes(), (std::vector<std::string>{"md5:" + other_md5, "sha256:" + upper}));

    // Recording the computed value leaves one entry for the algorithm (the save writes the file's
    // other digests in lower case too).
    const std::string computed = mismatch["value"];
    // The md5 row takes the value from the job's event, while the sha256 row stays and only
    // changes to lower case.
    ok("replace_file_hash", json{{"editionId", id(2)}, {"fileId", id(700)}, {"hash", {{"algorithm", "md5"}, {"value", computed}}}}.dump());
    EXPECT_EQ(stored_hashes(), (std::vector<std::string>{"md5:" + computed, "sha256:" + sha256()}));
}

TEST_F(HashCommands, RefusalsRecordNothing) {
    fs::create_directories(tmp_ / "other");
    // Has the same name as the stored file and does exist, so only its full path can tell that it
    // is not a location of this file.
    shell_test::write_file(tmp_ / "other" / "film.mkv", "another file");
    struct Case {
        std::string name;
        json args;
        // The issue is the path of the first one reported; empty means that the issues are not
        // looked at.
        std::string code, issue;
    };
    const auto bad_hash = [&](const std::string& algorithm, const std::string& value) {
        return json{{"editionId", id(2)}, {"fileId", id(700)}, {"hash", {{"algorithm", algorithm}, {"value", value}}}};
    };
    // The missing file is no stored location either, yet the code is "io", so the file itself is
    // looked at before the locations. The digests fail one rule each: an algorithm name in
    // capitals, 63 digits where SHA-256 has 64, and 32 characters of which the last is no hex
    // digit.
    const std::vector<Case> cases{
        {"start_hash", start("sha256", tmp_ / "other" / "film.mkv"), "validation", "path"},
        {"start_hash", start("sha256", tmp_ / "missing.mkv"), "io", ""},
        {"start_hash", start("sha256", tmp_ / "media"), "io", ""},
        {"replace_file_hash", bad_hash("SHA256", std::string(64, 'a')), "validation", "hash.algorithm"},
        {"replace_file_hash", bad_hash("sha256", std::string(63, 'a')), "validation", "hash.value"},
        {"replace_file_hash", bad_hash("md5", std::string(31, 'a') + "g"), "validation", "hash.value"},
    };
    for (const auto& c : cases) {
        const auto reply = raw_call(c.name, c.args.dump());
        ASSERT_FALSE(reply.ok) << c.args.dump();
        const auto error = json::parse(reply.json);
        EXPECT_EQ(error["code"], c.code) << c.args.dump();
        if (!c.issue.empty()) EXPECT_EQ(error["issues"][0]["path"], c.issue) << c.args.dump();
    }
    EXPECT_EQ(json::parse(raw_call("start_hash", start("sha256", tmp_ / "missing.mkv").dump()).json)["message"],
              "I/O error on " + (tmp_ / "missing.mkv").string() + ": entity not found");
    EXPECT_TRUE(stored_hashes().empty());
    EXPECT_EQ(ok("hash_jobs"), json::array());
}

TEST_F(HashCommands, WhileAJobRunsTheLibraryStaysPut) {
    hold_threads();
    const auto job = ok("start_hash", start().dump());
    // The held job has not moved, so the list gives the very object that start_hash returned.
    EXPECT_EQ(ok("hash_jobs"), json::array({job}));
    struct Case {
        std::string name;
        json args;
    };
    // Neither "elsewhere" nor "x.zip" exists, so "busy" as the answer shows that a running job is
    // checked for before the arguments are.
    const std::vector<Case> busy{
        {"open_library", json{{"path", (tmp_ / "elsewhere").string()}}},
        {"create_library", json{{"parent", tmp_.path().string()}, {"name", "B"}}},
        {"move_library", json{{"parent", tmp_.path().string()}, {"name", "C"}, {"removeCopies", false}}},
        {"lighten_images", json::object()},
        {"restore_backup", json{{"path", (tmp_ / "x.zip").string()}}},
    };
    for (const auto& c : busy) EXPECT_EQ(json::parse(raw_call(c.name, c.args.dump()).json)["code"], "busy") << c.name;
    // Catalogue edits go on.
    save_movie(3, "Brazil");

    ok("cancel_hash", json{{"id", job["id"]}}.dump());
    // An unknown id is accepted quietly, and the real job is still the one that gets cancelled.
    ok("cancel_hash", json{{"id", "not-a-job"}}.dump());
    // The cancel was only noted so far; the body meets it when it runs, here on the test's own
    // thread, and reports the end.
    held_.front()();
    const auto stopped = finished();
    EXPECT_EQ(stopped["error"], "cancelled");
    EXPECT_EQ(stopped["result"], nullptr);
    EXPECT_EQ(ok("hash_jobs"), json::array());
    // The same arguments were refused above. Success now also shows that the refusal left no
    // folder "B" behind, which would give "library.exists".
    EXPECT_TRUE(raw_call("create_library", busy[1].args.dump()).ok);
}

TEST_F(HashCommands, AJobEndsWithLibraryChangedWhenAnotherLibraryIsOpened) {
    hold_threads();
    ok("start_hash", start().dump());
    {
        // Replacing the catalogue takes the write lock as an argument. The inner block releases it
        // before the job's body runs on this same thread.
        auto held = state_->lock_catalog_for_write();
        ASSERT_TRUE(held);
        // The same folder is opened again, so the job cannot go by the path: the replacement alone
        // makes it end without recording.
        auto reopened = catalog_core::Catalog::open(tmp_ / "library");
        ASSERT_TRUE(reopened);
        state_->replace_catalog(*held, std::move(*reopened));
    }
    held_.front()();
    EXPECT_EQ(finished()["error"], "library.changed");
    EXPECT_TRUE(stored_hashes().empty());
}

// At the exit a job under way is stopped, and the host waits for its thread, which holds the state
// and reports to the handle, to end before either goes; the thread lets go of the state first.
TEST_F(HashCommands, TheExitStopsAJobAndWaitsForItsThread) {
    using namespace std::chrono_literals;
    EXPECT_TRUE(reelhaven::commands::end_jobs(*state_, 0ms)); // none under way
    // The number of owners before the job, to be compared once it has ended.
    const auto owners = state_.use_count();
    hold_threads();
    ok("start_hash", start().dump());
    // With no time to wait this only tells that the job is still there, but the request to stop
    // stays: no cancel_hash is sent, and the job ends as "cancelled".
    EXPECT_FALSE(reelhaven::commands::end_jobs(*state_, 0ms)); // its thread has not run yet
    auto ended = std::async(std::launch::async, [&] { return reelhaven::commands::end_jobs(*state_, 20s); });
    // Still waiting after 50 ms, since nothing has run the body yet.
    EXPECT_EQ(ended.wait_for(50ms), std::future_status::timeout);
    std::thread thread(held_.front()); // the body stays held here: the run's end gives the ticket back
    thread.join();
    EXPECT_TRUE(ended.get());
    EXPECT_EQ(finished()["error"], "cancelled");
    EXPECT_TRUE(stored_hashes().empty());
    // held_ still keeps the body, so the count can only come back if the run itself drops its hold
    // on the state.
    EXPECT_EQ(state_.use_count(), owners); // the job let go of it
}

TEST_F(HashCommands, AThreadThatCannotStartLeavesNoJob) {
    // False means that no thread could be started, so the job registered for it has to be taken
    // back.
    reelhaven::commands::hash_thread_starter() = [](std::function<void()>) { return false; };
    EXPECT_FALSE(raw_call("start_hash", start().dump()).ok);
    EXPECT_EQ(ok("hash_jobs"), json::array());
    // A job left behind would answer "busy" here.
    EXPECT_TRUE(raw_call("open_library", json{{"path", (tmp_ / "library").string()}}.dump()).ok);
}

TEST_F(HashCommands, FileExistsOnlyForRegularFiles) {
    // A link counts as what it points to, here a regular file. A folder and a missing path both
    // give false, not an error.
    fs::create_symlink(file_, tmp_ / "link.mkv");
    for (const auto& [path, exists] : std::vector<std::pair<fs::path, bool>>{
             {file_, true}, {tmp_ / "link.mkv", true}, {tmp_ / "media", false}, {tmp_ / "nothing", false}}) {
        EXPECT_EQ(ok("file_exists", json{{"path", path.string()}}.dump()), exists) << path;
    }
}

} // namespace
