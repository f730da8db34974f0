/*
 * Checks how DrivePlace maps keys such as devices/d1/head.json onto Drive folders and files, and
 * above all which requests that costs. The fixture starts a fake server; a test calls the place,
 * then compares the endpoints the fake logged with an exact list, so a lost cache hit or an extra
 * lookup fails the test. Cache lifetimes are checked without waiting, since the time comes from a
 * clock moved by hand. Reading the log through sent() also moves its start mark, so the order of
 * calls and checks within a test matters.
 */
#include "catalog_core/catalog/sync/drive_place.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "catalog_core/catalog/sync/sync_place.hpp"
#include "drive_support.hpp"

namespace {

using namespace catalog_core;
using namespace catalog_core::sync;
using namespace drive_support;
using namespace place_support;
using json = nlohmann::json;
using Strings = std::vector<std::string>;

std::string code_of(const CatalogError& e) { return std::string(e.code()); }

class DrivePlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, so no test meets a null `place`.
        if (!fake.up()) GTEST_SKIP() << "python3 is needed for the fake Google";
        place = fresh();
    }
    // A new place starts with empty caches but shares the fake, the waits and the clock, so it
    // behaves like a second device on the same Drive.
    std::unique_ptr<DrivePlace> fresh() { return std::make_unique<DrivePlace>(client_for(fake, sleeps, clock)); }
    // The Drive requests since the last look, token requests left out.
    Strings sent() {
        Strings out;
        for (const auto& e : fake.endpoints())
            if (e != "token") out.push_back(e);
        fake.forget();
        return out;
    }
    // The names the fake holds in the folder of that name, "" for the root.
    std::size_t named(const std::string& name) {
        std::size_t n = 0;
        // Counts files and folders of this name under whatever parent, so 1 means that nothing was
        // made twice anywhere in the fake.
        for (const auto& f : fake.files()) n += f["name"] == name;
        return n;
    }

    FakeGoogle fake;
    Sleeps sleeps;
    ManualClock clock;
    // Declared last, so it is destroyed before the fake server it talks to.
    std::unique_ptr<DrivePlace> place;
};

TEST_F(DrivePlaceTest, AMissingFolderIsNotSearchedAgainForTenSeconds) {
    EXPECT_EQ(read(*place, "format.json"), "<none>");
    // The walk down the path ends at the first folder that is missing, so a single list answers
    // for the whole key.
    EXPECT_EQ(sent(), (Strings{"list"}));
    clock.advance(9);
    EXPECT_EQ(read(*place, "format.json"), "<none>");
    EXPECT_FALSE(*place->exists("devices/d1/head.json"));
    EXPECT_EQ(names(place->list("devices")), Strings{});
    EXPECT_EQ(sent(), Strings{});
    // 9 + 1 makes 10 seconds, the first moment at which the remembered miss no longer counts.
    clock.advance(1);
    EXPECT_EQ(read(*place, "format.json"), "<none>");
    EXPECT_EQ(sent(), (Strings{"list"}));
}

TEST_F(DrivePlaceTest, TheFirstPutMakesEachFolderInOrderAndTheSecondOnlyUpdates) {
    write(*place, "devices/d1/head.json", "one");
    // Each of the four folders is searched for before it is made. The file itself gets no list, as
    // its folder was made a moment ago.
    EXPECT_EQ(sent(), (Strings{"list", "create_folder", "list", "create_folder", "list", "create_folder", "list", "create_folder",
                               "upload_multipart"}));
    // Apps in the root, then each folder inside the one before.
    std::map<std::string, json> by_name;
    for (const auto& f : fake.files()) by_name[f["name"]] = f;
    EXPECT_EQ(by_name["Apps"]["parents"], json::array({"root"}));
    EXPECT_EQ(by_name["Reelhaven"]["parents"], json::array({by_name["Apps"]["id"]}));
    EXPECT_EQ(by_name["devices"]["parents"], json::array({by_name["Reelhaven"]["id"]}));
    EXPECT_EQ(by_name["d1"]["parents"], json::array({by_name["devices"]["id"]}));
    EXPECT_EQ(by_name["head.json"]["parents"], json::array({by_name["d1"]["id"]}));
    write(*place, "devices/d1/head.json", "two");
    // The file's id is remembered from the first put, so its content is replaced with one request.
    EXPECT_EQ(sent(), (Strings{"upload_media"}));
    EXPECT_EQ(read(*place, "devices/d1/head.json"), "two");
    EXPECT_EQ(sent(), (Strings{"download"}));

    // Another place finds the same folders instead of making them again.
    auto other = fresh();
    write(*other, "devices/d1/seen.json", "s");
    // Four lists find the folders. The fifth looks for seen.json, because a folder that was
    // already there may hold one.
    EXPECT_EQ(sent(), (Strings{"list", "list", "list", "list", "list", "upload_multipart"}));
    EXPECT_EQ(named("d1"), 1u);
}

TEST_F(DrivePlaceTest, TwoThreadsPuttingIntoOneNewFolderMakeItOnce) {
    for (int round = 0; round < 3; ++round) {
        // A fresh place knows no folder ids, so both threads have to look up and make the folder.
        // Drive allows two folders of one name, so if both searched before either created, the
        // count below would be 2.
        auto p = fresh();
        const std::string folder = "images/a" + std::to_string(round) + "/";
        std::thread t1([&] { write(*p, folder + "1.jpg", "1"); });
        std::thread t2([&] { write(*p, folder + "2.jpg", "2"); });
        t1.join();
        t2.join();
        EXPECT_EQ(named("a" + std::to_string(round)), 1u);
        EXPECT_EQ(named("images"), 1u);
        EXPECT_EQ(names(p->list(folder)), (Strings{"1.jpg", "2.jpg"}));
    }
}

TEST_F(DrivePlaceTest, TwoFilesOfOneNameAreReadAsTheOlderAndDeletedTogether) {
    write(*place, "devices/d1/seen.json", "s");
    // The fake's last entry is the file just written, so its parent is the id of d1.
    const std::string folder = fake.files().back()["parents"][0];
    fake.add("head.json", folder, false, "older");
    fake.add("head.json", folder, false, "newer");
    fake.add("..", folder, false, "hostile");
    fake.add("a\\b", folder, false, "hostile");
    auto p = fresh();
    EXPECT_EQ(read(*p, "devices/d1/head.json"), "older");
    write(*p, "devices/d1/head.json", "changed");
    auto q = fresh();
    // Reading "changed" through empty caches shows that the put updated the older file, and
    // neither the newer one nor a third.
    EXPECT_EQ(read(*q, "devices/d1/head.json"), "changed");
    // The two head.json files show as one name, and the names that cannot be one part of a key are
    // left out.
    EXPECT_EQ(names(q->list("devices/d1")), (Strings{"head.json", "seen.json"}));
    EXPECT_EQ(names(fresh()->list("devices")), (Strings{"d1"}));
    fake.forget();
    ASSERT_TRUE(q->remove("devices/d1/head.json"));
    // Deleting one of the two would let the other appear under the same key. q has already looked
    // into this folder, so no list is needed.
    EXPECT_EQ(sent(), (Strings{"delete", "delete"}));
    EXPECT_EQ(named("head.json"), 0u);
    EXPECT_FALSE(*fresh()->exists("devices/d1/head.json"));
}

TEST_F(DrivePlaceTest, AFileDeletedElsewhereIsMadeAnewAndTheCacheHoldsOnlyTheNewOne) {
    write(*place, "format.json", "v1");
    auto other = fresh();
    ASSERT_TRUE(other->remove("format.json"));
    // The place still holds the id of the deleted file. A download that finds it gone must read as
    // absent, not as an error.
    EXPECT_EQ(read(*place, "format.json"), "<none>");
    fake.forget();
    write(*place, "format.json", "v2");
    EXPECT_EQ(named("format.json"), 1u);
    EXPECT_EQ(read(*place, "format.json"), "v2");
    ASSERT_TRUE(other->remove("format.json"));
    fake.forget();
    // The cached id is tried, found gone, and a new file made.
    write(*place, "format.json", "v3");
    EXPECT_EQ(sent(), (Strings{"upload_media", "upload_multipart"}));
    EXPECT_EQ(read(*place, "format.json"), "v3");
    EXPECT_EQ(sent(), (Strings{"download"}));
    EXPECT_EQ(named("format.json"), 1u);
}

TEST_F(DrivePlaceTest, TheImagesFolderIsIndexedAtMostOnceAMinute) {
    write(*place, "images/ab/x.jpg", "x");
    write(*place, "images/z.jpg", "z");
    const std::string ab = [&] {
        for (const auto& f : fake.files())
            if (f["name"] == "ab") return f["id"].get<std::string>();
        return std::string();
    }();
    // The inner call makes a folder inside ab and its id becomes the parent, which gives
    // images/ab/deeper/y.jpg.
    fake.add("y.jpg", fake.add("deeper", ab, true), false, "y");
    auto p = fresh();
    fake.forget();
    // The index takes files exactly one folder down: z.jpg lies too high and y.jpg too deep.
    EXPECT_EQ(names(p->list_nested("images")), (Strings{"ab/x.jpg"}));
    EXPECT_EQ(sent(), (Strings{"list", "list", "list", "list", "list"}));
    EXPECT_EQ(read(*p, "images/ab/x.jpg"), "x");
    EXPECT_EQ(sent(), (Strings{"download"}));

    auto q = fresh();
    EXPECT_EQ(read(*q, "images/ab/x.jpg"), "x");
    EXPECT_EQ(sent(), (Strings{"list", "list", "list", "list", "list", "download"}));
    // Within the minute an image that is not indexed is looked up alone.
    EXPECT_EQ(read(*q, "images/cd/w.jpg"), "<none>");
    EXPECT_EQ(sent(), (Strings{"list"}));
    clock.advance(59);
    EXPECT_FALSE(*q->exists("images/ef/w.jpg"));
    EXPECT_EQ(sent(), (Strings{"list"}));
    // 59 + 1 makes 60 seconds since the index was built, so the next miss renews it before the
    // single lookup: three lists instead of one.
    clock.advance(1);
    EXPECT_FALSE(*q->exists("images/gh/w.jpg"));
    EXPECT_EQ(sent(), (Strings{"list", "list", "list"}));
}

TEST_F(DrivePlaceTest, ListingsAndDeletionsKeepTheCachesTrue) {
    write(*place, "devices/d2/head.json", "2");
    write(*place, "devices/d1/head.json", "1");
    write(*place, "devices/README", "r");
    EXPECT_EQ(names(place->list("devices")), (Strings{"README", "d1", "d2"}));
    EXPECT_EQ(names(place->list("/devices/")), (Strings{"README", "d1", "d2"}));
    fake.forget();
    ASSERT_TRUE(place->remove("devices/d1/"));
    // The slash at the end names a folder, and one delete takes its contents along.
    EXPECT_EQ(sent(), (Strings{"delete"}));
    EXPECT_EQ(named("d1"), 0u);
    EXPECT_FALSE(*place->exists("devices/d1/head.json"));
    // The ids remembered below d1 must go with the folder, or exists would still answer true from
    // the cache.
    EXPECT_EQ(sent(), (Strings{"list"}));
    EXPECT_TRUE(*place->exists("devices/d2/head.json"));
    EXPECT_EQ(sent(), Strings{});
    // What is not there is looked up and nothing is deleted.
    ASSERT_TRUE(place->remove("devices/d9/head.json"));
    ASSERT_TRUE(place->remove("devices/d9/"));
    // The first removal finds d9 missing and the second relies on that remembered miss. Removing
    // what is absent counts as success.
    EXPECT_EQ(sent(), (Strings{"list"}));
    // A key that climbs out of the place is refused before any request.
    const auto bad = place->put("../x", bytes_of("x"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(code_of(bad.error()), "sync.format");
    EXPECT_EQ(sent(), Strings{});
}

TEST_F(DrivePlaceTest, FaultsLeaveThePlaceConsistentAndCarryTheirCodes) {
    json fives = json::array();
    // Three failures in a row outlast the retries of one request, so the put gives up and reports
    // the status.
    for (int i = 0; i < 3; ++i) fives.push_back({{"endpoint", "create_folder"}, {"status", 500}});
    fake.control({{"faults", fives}});
    const auto failed = place->put("devices/d1/head.json", bytes_of("1"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(code_of(failed.error()), "sync.server");
    EXPECT_EQ(failed.error().status(), 500);
    // One upload and one list lose their connection. The put must still succeed, and the counts of
    // 1 below show that trying again left no second copy.
    fake.control({{"faults", {{{"endpoint", "upload_multipart"}, {"reset", true}}, {{"endpoint", "list"}, {"reset", true}}}}});
    write(*place, "devices/d1/head.json", "1");
    for (const char* name : {"Apps", "Reelhaven", "devices", "d1", "head.json"}) EXPECT_EQ(named(name), 1u) << name;

    // A clock hours ahead only makes the token be refreshed once.
    clock.advance(6 * 3600);
    fake.forget();
    EXPECT_EQ(read(*place, "devices/d1/head.json"), "1");
    // Uses endpoints() because sent() would hide the token request. The file's id outlives the
    // jump in time, so there is no list.
    EXPECT_EQ(fake.endpoints(), (Strings{"token", "download"}));
    fake.forget();

    // There is one fault, so the failed get shows that this answer is not retried, and the read
    // after it succeeds.
    fake.control({{"faults", {{{"endpoint", "download"}, {"status", 403}, {"body", "quota"}}}}});
    const auto full = place->get("devices/d1/head.json");
    ASSERT_FALSE(full);
    EXPECT_EQ(code_of(full.error()), "sync.full");
    EXPECT_EQ(read(*place, "devices/d1/head.json"), "1");
    // The read must get a new token by itself, without the caller seeing an error.
    fake.control({{"expire", true}});
    EXPECT_EQ(read(*place, "devices/d1/head.json"), "1");
    for (const std::string& secret : {std::string(kRefresh), kClient.secret}) {
        EXPECT_EQ(failed.error().message().find(secret), std::string::npos);
        EXPECT_EQ(server_support::slurp(fake.dir() / "fake.log").find(secret), std::string::npos);
    }
}

TEST(DrivePlaceOpen, ABuildWithoutAClientCannotOpenADrive) {
    if (drive::builtin_client()) GTEST_SKIP() << "this build has a Google client";
    // A refresh token is passed, so the refusal comes from the missing client and not from a
    // missing sign-in.
    const auto r = SyncPlace::open(SyncPlace{SyncPlace::GoogleDrive{"someone@example.com"}}, std::string("1//r"));
    ASSERT_FALSE(r);
    EXPECT_EQ(code_of(r.error()), "sync.service_unavailable");
}

} // namespace
