#include "catalog_core/catalog/sync/drive_client.hpp"

#include <gtest/gtest.h>

#include "drive_support.hpp"

namespace {

using namespace catalog_core;
using namespace catalog_core::sync;
using namespace drive_support;
using place_support::bytes_of;
using place_support::text_of;
using Strings = std::vector<std::string>;
using json = nlohmann::json;

std::string code_of(const CatalogError& e) { return std::string(e.code()); }

TEST(DriveText, QueriesAndFormsAreEscaped) {
    EXPECT_EQ(drive::query_escape("it's"), "'it\\'s'");
    EXPECT_EQ(drive::query_escape("a\\b"), "'a\\\\b'");
    EXPECT_EQ(drive::query_escape("\\'"), "'\\\\\\''");
    const std::string ids[] = {"a", "b'c"};
    EXPECT_EQ(drive::parents_query(ids), "'a' in parents or 'b\\'c' in parents");
    EXPECT_EQ(drive::form_urlencode("a b*-._~/+&=\xc3\xa9"), "a+b*-._%7E%2F%2B%26%3D%C3%A9");
}

TEST(DriveText, AnswersAreReadWithEachMemberOnce) {
    struct Case {
        const char* name;
        std::string body;
        bool ok;
    };
    const Case tokens[] = {
        {"object", R"({"access_token":"a","expires_in":3599,"refresh_token":"r","scope":"s","token_type":"Bearer"})", true},
        {"no refresh token, no scope", R"({"access_token":"a","expires_in":1})", true},
        {"array of three", R"(["a",5,null])", true},
        {"array of four", R"(["a",5,"r","s t"])", true},
        {"repeated member", R"({"access_token":"a","access_token":"b","expires_in":1})", false},
        {"no expiry", R"({"access_token":"a"})", false},
        {"negative expiry", R"({"access_token":"a","expires_in":-1})", false},
        {"not JSON", "<html>", false},
    };
    for (const auto& c : tokens) {
        const auto t = drive::read_token(c.body);
        EXPECT_EQ(bool(t), c.ok) << c.name;
        if (!t) {
            EXPECT_TRUE(t.error().message().find("Google token: ") != std::string::npos) << c.name;
        }
    }
    const auto four = drive::read_token(R"(["a",5,"r","s t"])");
    ASSERT_TRUE(four);
    EXPECT_EQ(four->refresh_token, "r");
    EXPECT_EQ(four->scope, "s t");

    std::optional<std::string> next;
    const auto page = drive::read_page(
        R"({"files":[{"id":"1","name":"a","mimeType":"application/vnd.google-apps.folder","parents":["p"]},{"id":"2","name":"b"}],"nextPageToken":"n"})",
        std::nullopt, next);
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, (std::vector<drive::DriveEntry>{{"1", "a", "p", true}, {"2", "b", "", false}}));
    EXPECT_EQ(next, "n");
    const auto given = drive::read_page(R"({"files":[{"id":"2","name":"b","parents":["x"]}],"nextPageToken":null})", "p", next);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->front().parent, "p");
    EXPECT_EQ(next, std::nullopt);
    const auto twice = drive::read_page(R"({"files":[{"id":"1","id":"2","name":"a"}]})", std::nullopt, next);
    ASSERT_FALSE(twice);
    EXPECT_EQ(code_of(twice.error()), "sync.format");
    EXPECT_TRUE(twice.error().message().find("Drive listing: ") != std::string::npos);

    struct AboutCase {
        std::string body;
        std::optional<std::uint64_t> used, total;
    };
    const AboutCase abouts[] = {
        {R"({"user":{"emailAddress":"a@b"},"storageQuota":{"usage":"12345"}})", 12345, std::nullopt},
        {R"({"user":{"emailAddress":"a@b"},"storageQuota":{"usage":"+7","limit":"18446744073709551615"}})", 7, UINT64_MAX},
        {R"({"user":{"emailAddress":"a@b"},"storageQuota":{"usage":"-1","limit":"18446744073709551616"}})", std::nullopt, std::nullopt},
        {R"({"user":{"emailAddress":"a@b"},"storageQuota":null})", std::nullopt, std::nullopt},
    };
    for (const auto& c : abouts) {
        const auto a = drive::read_about(c.body);
        ASSERT_TRUE(a) << c.body;
        EXPECT_EQ(*a, (drive::DriveAccount{"a@b", c.used, c.total})) << c.body;
    }
    EXPECT_FALSE(drive::read_about(R"({"user":{"emailAddress":"a@b","emailAddress":"c@d"}})"));
    EXPECT_FALSE(drive::read_created_body(R"({"name":"x"})"));
}

TEST(DriveText, FailedAnswersMapToCodes) {
    struct Case {
        std::uint16_t status;
        const char* body;
        const char* code;
        std::uint16_t carried;
    };
    const Case cases[] = {
        {401, "", "sync.auth", 0},
        {507, "", "sync.full", 0},
        {403, R"({"error":{"errors":[{"reason":"storageQuotaExceeded"}]}})", "sync.full", 0},
        {403, R"({"error":{"errors":[{"reason":"rateLimitExceeded"}]}})", "sync.server", 429},
        {403, R"({"error":{"errors":[{"reason":"userRateLimitExceeded"}]}})", "sync.server", 429},
        {403, R"({"error":{"errors":[{"reason":"forbidden"}]}})", "sync.auth", 0},
        {404, "", "sync.server", 404},
        {500, "\xff\xfe", "sync.server", 500},
    };
    for (const auto& c : cases) {
        http::HttpReply reply;
        reply.status = c.status;
        reply.body = bytes_of(c.body);
        const auto e = drive::answer_error(reply);
        EXPECT_EQ(code_of(e), c.code) << c.status << c.body;
        if (c.carried) {
            EXPECT_EQ(e.status(), c.carried) << c.status << c.body;
        }
    }
}

TEST(DriveClientTokens, TheTokenIsKeptAMinuteLessThanGoogleSays) {
    ManualClock clock;
    DriveClient client(kClient, "  r  ", Hosts{}, nullptr, clock);
    EXPECT_EQ(client.refresh_token(), "r");
    EXPECT_EQ(client.access_expiry(), std::nullopt);
    client.set_access("a", 3599);
    EXPECT_EQ(client.access_expiry(), clock() + std::chrono::seconds(3539));
    client.set_access("a", 30);
    EXPECT_EQ(client.access_expiry(), clock());
    client.set_access("a", 60);
    EXPECT_EQ(client.access_expiry(), clock());
}

TEST(DriveClientTokens, HostsArePlainHttpOnlyOnLoopback) {
    struct Case {
        const char* base;
        bool ok;
    };
    const Case cases[] = {
        {"https://www.googleapis.com", true}, {"http://127.0.0.1:8080", true}, {"http://localhost:8080", false},
        {"http://www.googleapis.com", false}, {"https://a.example/path", false}, {"https://user@a.example", false},
        {"ftp://a.example", false},           {"https://", false},
    };
    for (const auto& c : cases) EXPECT_EQ(drive::allowed_host(c.base), c.ok) << c.base;
    EXPECT_TRUE(drive::allowed_hosts(drive::builtin_hosts()));
}

class DriveClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fake.up()) GTEST_SKIP() << "python3 is needed for the fake Google";
        client = client_for(fake, sleeps);
    }
    std::vector<drive::DriveEntry> listed(const std::string& parent) {
        const std::string ids[] = {parent};
        auto r = drive::list_children(*client, ids);
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : std::vector<drive::DriveEntry>{};
    }

    FakeGoogle fake;
    Sleeps sleeps;
    std::unique_ptr<DriveClient> client;
};

TEST_F(DriveClientTest, AListingOfThreePagesIsAskedThreeTimesInOrder) {
    const std::string folder = fake.add("folder", "root", true);
    Strings made;
    for (int i = 0; i < 5; ++i) made.push_back(fake.add("f" + std::to_string(i), folder));
    fake.control({{"page_size", 2}});
    fake.forget();
    const auto entries = listed(folder);
    Strings ids;
    for (const auto& e : entries) {
        ids.push_back(e.id);
        EXPECT_EQ(e.parent, folder);
    }
    EXPECT_EQ(ids, made);
    const auto requests = fake.requests();
    ASSERT_EQ(fake.endpoints(), (Strings{"token", "list", "list", "list"}));
    EXPECT_EQ(requests[1]["path"].get<std::string>().find("pageToken"), std::string::npos);
    EXPECT_NE(requests[2]["path"].get<std::string>().find("pageToken=2"), std::string::npos);
    EXPECT_NE(requests[3]["path"].get<std::string>().find("pageToken=4"), std::string::npos);
    // One token serves them all; a name with an apostrophe is found by its escaped form.
    fake.add("it's \\ here", folder);
    const auto named = drive::search_named(*client, folder, "it's \\ here");
    ASSERT_TRUE(named);
    ASSERT_EQ(named->size(), 1u);
    EXPECT_EQ(named->front().parent, folder);
}

TEST_F(DriveClientTest, A401IsRefreshedAndAskedAgainTwiceThenIsAnAuthError) {
    const std::string folder = fake.add("folder", "root", true);
    fake.control({{"faults", {{{"endpoint", "list"}, {"status", 401}, {"body", "unauth"}}, {{"endpoint", "list"}, {"status", 401}, {"body", "unauth"}}}}});
    fake.forget();
    EXPECT_TRUE(listed(folder).empty());
    EXPECT_EQ(fake.endpoints(), (Strings{"token", "list", "token", "list", "token", "list"}));

    // An expired token on the server is seen as 401 and refreshed, whatever the local clock says.
    fake.control({{"expire", true}});
    fake.forget();
    EXPECT_TRUE(listed(folder).empty());
    EXPECT_EQ(fake.endpoints(), (Strings{"list", "token", "list"}));

    json three = json::array();
    for (int i = 0; i < 3; ++i) three.push_back({{"endpoint", "list"}, {"status", 401}, {"body", "unauth"}});
    fake.control({{"faults", three}});
    const std::string ids[] = {folder};
    const auto r = drive::list_children(*client, ids);
    ASSERT_FALSE(r);
    EXPECT_EQ(code_of(r.error()), "sync.auth");
}

TEST_F(DriveClientTest, RateLimitsAreWaitedOutTwoAndFourSecondsThenAServerError) {
    const std::string folder = fake.add("folder", "root", true);
    json three = json::array();
    for (int i = 0; i < 3; ++i) three.push_back({{"endpoint", "list"}, {"status", 403}, {"body", "rate_limit"}});
    fake.control({{"faults", three}});
    const std::string ids[] = {folder};
    const auto r = drive::list_children(*client, ids);
    ASSERT_FALSE(r);
    EXPECT_EQ(code_of(r.error()), "sync.server");
    EXPECT_EQ(r.error().status(), 429);
    EXPECT_EQ(sleeps.taken(), (std::vector<long>{2000, 4000}));

    fake.control({{"faults", {{{"endpoint", "upload_multipart"}, {"status", 403}, {"body", "quota"}}}}});
    fake.forget();
    const auto full = drive::create_file(*client, folder, "x", bytes_of("x"));
    ASSERT_FALSE(full);
    EXPECT_EQ(code_of(full.error()), "sync.full");
    EXPECT_EQ(fake.endpoints(), (Strings{"upload_multipart"}));
    EXPECT_EQ(sleeps.taken().size(), 2u);
}

TEST_F(DriveClientTest, UploadsUpToFiveMebibytesGoInOneRequestAndLargerOnesResumable) {
    const std::string folder = fake.add("folder", "root", true);
    struct Case {
        std::size_t size;
        Strings create, update;
    };
    const Case cases[] = {
        {5'242'880, {"upload_multipart"}, {"upload_media"}},
        {5'242'881, {"upload_resumable", "upload_put"}, {"upload_resumable", "upload_put"}},
    };
    ASSERT_TRUE(client->access_token());
    for (const auto& c : cases) {
        std::string content(c.size, 'a');
        for (std::size_t i = 0; i < content.size(); i += 997) content[i] = static_cast<char>('b' + i % 20);
        fake.forget();
        const auto id = drive::create_file(*client, folder, "big", bytes_of(content));
        ASSERT_TRUE(id) << id.error().message();
        EXPECT_EQ(fake.endpoints(), c.create) << c.size;
        const auto back = drive::download(*client, *id);
        ASSERT_TRUE(back && *back);
        EXPECT_TRUE(text_of(**back) == content) << c.size;

        content[1] = 'z';
        fake.forget();
        const auto updated = drive::update_file(*client, *id, bytes_of(content));
        ASSERT_TRUE(updated && *updated);
        EXPECT_EQ(fake.endpoints(), c.update) << c.size;
        const auto again = drive::download(*client, *id);
        ASSERT_TRUE(again && *again);
        EXPECT_TRUE(text_of(**again) == content) << c.size;
    }
    // Content holding the multipart delimiter cannot go in one multipart body.
    const std::string tricky = "a\r\n--reelhaven-part--\r\nb";
    fake.forget();
    const auto id = drive::create_file(*client, folder, "tricky", bytes_of(tricky));
    ASSERT_TRUE(id);
    EXPECT_EQ(fake.endpoints(), (Strings{"upload_resumable", "upload_put"}));
    const auto back = drive::download(*client, *id);
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(text_of(**back), tricky);

    ASSERT_TRUE(drive::delete_file(*client, "nothing-here"));
    const auto gone = drive::update_file(*client, "nothing-here", bytes_of("x"));
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
    const auto none = drive::download(*client, "nothing-here");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST_F(DriveClientTest, TheBearerTokenGoesOnlyToTheUploadHost) {
    const std::string folder = fake.add("folder", "root", true);
    for (const char* elsewhere : {"http://127.0.0.2:{port}/upload/drive/v3/files?upload_id=1", "https://evil.example/upload",
                                  "http://127.0.0.1:{port}@evil.example/upload"}) {
        fake.control({{"location", elsewhere}});
        fake.forget();
        const auto r = drive::create_file(*client, folder, "big", bytes_of(std::string(5'242'881, 'x')));
        ASSERT_FALSE(r) << elsewhere;
        EXPECT_EQ(code_of(r.error()), "sync.format") << elsewhere;
        const auto seen = fake.endpoints();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "upload_put"), 0) << elsewhere;
    }
}

TEST_F(DriveClientTest, TheAccountIsReadWithAndWithoutALimit) {
    fake.control({{"usage", "12345"}, {"limit", nullptr}});
    auto a = drive::about(*client);
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(*a, (drive::DriveAccount{"someone@example.com", 12345, std::nullopt}));
    fake.control({{"limit", "16106127360"}});
    a = drive::about(*client);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->total, 16106127360u);
}

TEST_F(DriveClientTest, RefusedRefreshesAndFaultsGiveTheirCodesAndNoSecret) {
    auto revoked = client_for(fake, sleeps, {}, "1//revoked");
    const auto r = drive::about(*revoked);
    ASSERT_FALSE(r);
    EXPECT_EQ(code_of(r.error()), "sync.reconnect");

    DriveClient wrong({"fake-client.apps.example", "not-the-secret"}, kRefresh, fake.hosts(), agent_for(fake, sleeps));
    const auto w = drive::about(wrong);
    ASSERT_FALSE(w);
    EXPECT_EQ(code_of(w.error()), "sync.reconnect");

    struct Case {
        json fault;
        const char* code;
    };
    const Case cases[] = {
        {{{"endpoint", "token"}, {"status", 403}}, "sync.auth"},
        {{{"endpoint", "token"}, {"status", 507}}, "sync.full"},
        {{{"endpoint", "token"}, {"status", 200}, {"body", "{}"}}, "sync.format"},
        {{{"endpoint", "about"}, {"reset", true}}, ""},
    };
    for (const auto& c : cases) {
        auto fresh = client_for(fake, sleeps);
        // A reset is asked again by the sender, so a single one passes.
        fake.control({{"faults", {c.fault}}});
        const auto e = drive::about(*fresh);
        if (!*c.code) {
            EXPECT_TRUE(e) << c.fault.dump();
            continue;
        }
        ASSERT_FALSE(e) << c.fault.dump();
        EXPECT_EQ(code_of(e.error()), c.code);
        for (const std::string& secret : {std::string(kRefresh), kClient.secret})
            EXPECT_EQ(e.error().message().find(secret), std::string::npos);
    }
    json five = json::array();
    for (int i = 0; i < 3; ++i) five.push_back({{"endpoint", "about"}, {"status", 503}});
    fake.control({{"faults", five}});
    const auto down = drive::about(*client);
    ASSERT_FALSE(down);
    EXPECT_EQ(code_of(down.error()), "sync.server");
    EXPECT_EQ(down.error().status(), 503);
}

} // namespace
