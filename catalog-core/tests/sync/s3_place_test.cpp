#include "catalog_core/catalog/sync/s3_place.hpp"

#include <gtest/gtest.h>

#include "../db/temp_dir.hpp"
#include "catalog_core/catalog/sync/sync_place.hpp"
#include "catalog_core/catalog/sync/webdav_place.hpp"
#include "remote_place_support.hpp"

namespace {

using namespace remote_place_support;
using std::chrono::system_clock;

system_clock::time_point utc(int y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0) {
    using namespace std::chrono;
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + seconds{s};
}

std::unique_ptr<S3Place> place_at(const std::string& endpoint, std::string_view prefix = "", std::string_view secret = "S3RVER",
                                  std::string_view bucket = "sync-bucket", S3Place::Clock clock = {}) {
    auto p = S3Place::create(endpoint, "", bucket, prefix, true, "S3RVER", secret, quick_agent(), std::move(clock));
    EXPECT_TRUE(p) << endpoint;
    return p ? std::move(*p) : nullptr;
}

TEST(SigV4, TheDocumentedExamplesAreReproduced) {
    // The signing key of the IAM example and the presigned GET of the S3 query-authentication example.
    EXPECT_EQ(sigv4::signing_key_hex("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20120215", "us-east-1", "iam"),
              "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
    const std::string url = sigv4::presign({"GET", "https", "examplebucket.s3.amazonaws.com", "/test.txt", {}},
                                           {"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"}, "us-east-1",
                                           utc(2013, 5, 24), std::chrono::seconds(86400));
    EXPECT_EQ(url,
              "https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential="
              "AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&"
              "X-Amz-SignedHeaders=host&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
    EXPECT_EQ(sigv4::uri_encode("a b+/=~é", false), "a%20b%2B%2F%3D~%C3%A9");
    EXPECT_EQ(sigv4::uri_encode("a b/c", true), "a%20b/c");
}

TEST(SigV4, PresignedUrlsEqualTheReferenceSignersForATableOfRequests) {
    TempDir dir;
    const auto s3 = server_support::scripts_dir() / "s3";
    if (!server_support::have("node") || !std::filesystem::exists(s3 / "node_modules" / "@smithy")) RVH_NO_SERVER("no test packages");
    struct Case {
        const char* endpoint;
        const char* region;
        bool path_style;
        const char* prefix;
        const char* method;
        const char* key; // nullptr: a listing
        std::vector<std::pair<std::string, std::string>> query;
    };
    const std::vector<Case> cases = {
        {"https://s3.eu-west-1.amazonaws.com", "", false, "", "GET", "format.json", {}},
        {"https://s3.eu-west-1.amazonaws.com", "", true, "lib", "PUT", "devices/a b/head.json", {}},
        {"http://127.0.0.1:9000/base", "", true, "/x/y/", "HEAD", "images/ab/caf\xc3\xa9 1+2=3.jpg", {}},
        {"https://acc.r2.cloudflarestorage.com", "", false, "p", "DELETE", "snapshots/1-2.json.gz", {}},
        {"https://minio.lan:9443", "home", false, "", "GET", nullptr,
         {{"list-type", "2"}, {"encoding-type", "url"}, {"prefix", "lib/devices/"}, {"delimiter", "/"},
          {"continuation-token", "1a+b/c=="}}},
        {"https://s3.example.com", "", true, "", "GET", nullptr, {{"list-type", "2"}, {"encoding-type", "url"}, {"prefix", ""}}},
    };
    const auto at = utc(2026, 3, 4, 5, 6, 7);
    json requests = json::array();
    Strings ours;
    for (const auto& c : cases) {
        auto p = S3Place::create(c.endpoint, c.region, "my-bucket", c.prefix, c.path_style, "AKIDEXAMPLE", "wJal/rXUt+nFEMI=K7MDENG",
                                 quick_agent(), [at] { return at; });
        ASSERT_TRUE(p) << c.endpoint;
        const auto& b = (*p)->bucket();
        const std::string object = c.key ? (*p)->object_key(c.key) : "";
        ours.push_back((*p)->presigned(c.method, object, c.query));
        json query = json::object();
        for (const auto& [k, v] : c.query) query[k] = v;
        requests.push_back({{"method", c.method}, {"scheme", b.scheme}, {"host", b.host()}, {"path", sigv4::uri_encode(b.path(object), true)},
                            {"query", query}, {"accessKey", "AKIDEXAMPLE"}, {"secret", "wJal/rXUt+nFEMI=K7MDENG"},
                            {"region", b.region}, {"date", "2026-03-04T05:06:07Z"}, {"expires", 600}});
    }
    std::ofstream(dir.path() / "requests.json") << requests.dump();
    const std::string out = server_support::output_of({"node", (s3 / "presign.js").string(), (dir.path() / "requests.json").string()}, dir.path());
    ASSERT_TRUE(json::accept(out)) << out;
    const Strings reference = json::parse(out);
    EXPECT_EQ(ours, reference);
    EXPECT_TRUE(ours[0].starts_with("https://my-bucket.s3.eu-west-1.amazonaws.com/format.json?"));
    EXPECT_TRUE(ours[1].starts_with("https://s3.eu-west-1.amazonaws.com/my-bucket/lib/devices/a%20b/head.json?"));
    EXPECT_TRUE(ours[2].starts_with("http://127.0.0.1:9000/base/my-bucket/x/y/images/ab/caf%C3%A9%201%2B2%3D3.jpg?"));
}

TEST(S3Place, RegionsPrefixesAndRefusedSettings) {
    struct Region {
        const char* endpoint;
        const char* typed;
        const char* region;
    };
    const Region regions[] = {
        {"https://0123abcd.r2.cloudflarestorage.com", "", "auto"},
        {"https://r2.cloudflarestorage.com", "", "us-east-1"},
        {"https://s3.eu-west-1.amazonaws.com", "", "eu-west-1"},
        {"https://S3.EU-West-3.Wasabisys.com", "  ", "eu-west-3"},
        {"https://s3.amazonaws.com", "", "us-east-1"},
        {"https://s3..example.com", "", "us-east-1"},
        {"http://127.0.0.1:4568", "", "us-east-1"},
        {"https://s3.eu-west-1.amazonaws.com", " ca-central-1 ", "ca-central-1"},
    };
    for (const auto& r : regions) {
        auto p = S3Place::create(r.endpoint, r.typed, "b", "", false, "k", "s");
        if (std::string_view(r.endpoint) == "https://s3..example.com") continue; // not a host the parser takes
        ASSERT_TRUE(p) << r.endpoint;
        EXPECT_EQ((*p)->bucket().region, r.region) << r.endpoint;
    }
    struct Prefix {
        const char* given;
        const char* kept;
    };
    for (const auto& [given, kept] : {Prefix{" / // ", ""}, Prefix{"/a/b/", "a/b/"}, Prefix{"lib", "lib/"}}) {
        auto p = S3Place::create("https://s3.example.com", "", "b", given, true, "k", "s");
        ASSERT_TRUE(p);
        EXPECT_EQ((*p)->prefix(), kept);
    }
    EXPECT_EQ((*S3Place::create("https://s3.example.com", "", "b", "lib", true, "k", "s"))->object_key("/devices/x.json"),
              "lib/devices/x.json");
    struct Refused {
        const char* endpoint;
        const char* bucket;
        const char* field;
    };
    const Refused refused[] = {{"ftp://s3.example.com", "b", "endpoint"},      {"not a url", "b", "endpoint"},
                               {"http://s3.example.com", "b", "endpoint"},     {"https://k:s@s3.example.com", "b", "endpoint"},
                               {"https://s3.example.com", "  ", "bucket"},     {"https://s3.example.com", "a/b", "bucket"},
                               {"https://s3.example.com", "x.y@evil", "bucket"}};
    for (const auto& r : refused) {
        auto p = S3Place::create(r.endpoint, "", r.bucket, "", false, "k", "s");
        ASSERT_FALSE(p) << r.endpoint << " " << r.bucket;
        EXPECT_EQ(p.error().issues(), catalog_core::Issues{catalog_core::Issue::error(r.field, catalog_core::IssueCode::InvalidFormat)});
    }
}

TEST(S3Place, ListingPagesAndErrorCodesAreRead) {
    auto page = s3::read_listing(
        "<?xml version=\"1.0\"?><ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><EncodingType>url</EncodingType>"
        "<Contents><Key>lib/a+b%2Bc.json</Key></Contents><Contents><Key>lib/%C3%A9</Key></Contents>"
        "<CommonPrefixes><Prefix>lib/d/</Prefix></CommonPrefixes><NextContinuationToken>t+/=</NextContinuationToken></ListBucketResult>");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->keys, (Strings{"lib/a b+c.json", "lib/\xc3\xa9"}));
    EXPECT_EQ(page->prefixes, Strings{"lib/d/"});
    EXPECT_EQ(page->next_token, "t+/=");
    for (const char* bad : {"<ListBucketResult><Contents>", "<Other/>", ""}) {
        auto r = s3::read_listing(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().code(), "sync.format");
        EXPECT_TRUE(r.error().text().starts_with("bucket listing: ")) << r.error().text();
    }
    struct Case {
        int status;
        const char* body;
        const char* code;
    };
    const Case cases[] = {
        {403, "<Error><Code>AccessDenied</Code></Error>", "sync.auth"},
        {403, "<Error><Code> InvalidAccessKeyId </Code></Error>", "sync.auth"},
        {403, "<Error><Code>SignatureDoesNotMatch</Code></Error>", "sync.auth"},
        {403, "<Error><Code>RequestTimeTooSkewed</Code></Error>", "sync.clock"},
        {404, "<Error><Code>NoSuchBucket</Code></Error>", "sync.server_folder_missing"},
        {401, "", "sync.auth"},
        {507, "<Error><Code>SlowDown</Code></Error>", "sync.full"},
        {500, "<Error><Code>InternalError", "sync.server"},
        {409, "<Code>", "sync.server"},
    };
    for (const auto& c : cases) {
        http::HttpReply reply{static_cast<std::uint16_t>(c.status), bytes_of(c.body), {}, {}};
        const auto e = s3::error_code("bkt", reply);
        EXPECT_EQ(e.code(), c.code) << c.body;
        if (e.code() == "sync.server_folder_missing") {
            EXPECT_EQ(e.message(), "bkt not found on the sync server");
        }
    }
}

std::string page(const Strings& keys, const Strings& prefixes, const char* token = nullptr) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult><EncodingType>url</EncodingType>";
    for (const auto& k : keys) out += "<Contents><Key>" + k + "</Key></Contents>";
    for (const auto& p : prefixes) out += "<CommonPrefixes><Prefix>" + p + "</Prefix></CommonPrefixes>";
    if (token) out += std::string("<NextContinuationToken>") + token + "</NextContinuationToken>";
    return out + "</ListBucketResult>";
}

TEST(S3Place, ListingsFollowTheirTokensAndTakeOnlyTheirPrefix) {
    TempDir dir;
    ScriptedServer server(dir.path(),
                          {{{"status", 200}, {"body", page({"lib/devices/notes.txt", "lib/devices/a/"}, {"lib/devices/a/"}, "tok+1/=")}},
                           {{"status", 200}, {"body", page({"other/x", "lib/devices/..", "lib/devices/c%0A"}, {"lib/devices/b/"}, "tok2")}},
                           {{"status", 200}, {"body", page({"lib/devices/z"}, {})}},
                           {{"status", 200},
                            {"body", page({"lib/devices/a/head.json", "lib/devices/a/seen.json", "lib/devices/b/head.json", "lib/devices/a/",
                                           "lib/devices/a/old/x.json", "lib/devices/notes.txt"},
                                          {})}},
                           {{"status", 404}, {"body", "<Error><Code>NoSuchBucket</Code></Error>"}},
                           {{"status", 404}, {"body", "<Error><Code>NoSuchKey</Code></Error>"}},
                           {{"status", 500}}});
    auto place = place_at(server.url(), "lib");
    EXPECT_EQ(names(place->list("devices")), (Strings{"a", "b", "notes.txt", "z"}));
    EXPECT_EQ(names(place->list_nested("devices/")), (Strings{"a/head.json", "a/seen.json", "b/head.json"}));
    const auto missing_bucket = place->get("x");
    ASSERT_FALSE(missing_bucket);
    EXPECT_EQ(missing_bucket.error().message(), "sync-bucket not found on the sync server");
    EXPECT_EQ(read(*place, "x"), "<none>");
    const auto broken = place->exists("x");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().status(), 500);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 9u);
    Strings queries;
    for (std::size_t i = 0; i < 4; ++i) {
        // The request's own parameters, the signature's left out.
        const std::string path = requests[i]["path"];
        std::string q = path.substr(0, path.find('?') + 1);
        std::string_view rest = std::string_view(path).substr(q.size());
        for (std::size_t at = 0; at <= rest.size();) {
            const auto amp = std::min(rest.find('&', at), rest.size());
            const auto param = rest.substr(at, amp - at);
            if (!param.starts_with("X-Amz-")) q += (q.ends_with('?') ? "" : "&") + std::string(param);
            at = amp + 1;
        }
        queries.push_back(q);
    }
    EXPECT_EQ(queries, (Strings{
                           "/sync-bucket/?delimiter=%2F&encoding-type=url&list-type=2&prefix=lib%2Fdevices%2F",
                           "/sync-bucket/?continuation-token=tok%2B1%2F%3D&delimiter=%2F&encoding-type=url&list-type=2&prefix=lib%2Fdevices%2F",
                           "/sync-bucket/?continuation-token=tok2&delimiter=%2F&encoding-type=url&list-type=2&prefix=lib%2Fdevices%2F",
                           "/sync-bucket/?encoding-type=url&list-type=2&prefix=lib%2Fdevices%2F",
                       }));
    EXPECT_TRUE(std::string(requests[4]["path"]).starts_with("/sync-bucket/lib/x?"));
}

TEST(S3Servers, S3rverBehindASigningProxyKeepsWhatThePlaceWrites) {
    TempDir dir;
    server_support::S3Servers servers(dir.path(), "sync-bucket");
    if (!servers.up()) RVH_NO_SERVER("s3rver and its proxy did not start (scripts/install-deps installs them)");
    for (const char* prefix : {"", "libraries/one"}) {
        SCOPED_TRACE(prefix);
        auto opened = SyncPlace::open(SyncPlace{SyncPlace::S3{servers.endpoint(), "", "sync-bucket", prefix, "S3RVER", true}},
                                      std::string("S3RVER"));
        ASSERT_TRUE(opened) << opened.error().message();
        auto& place = **opened;
        write(place, "format.json", "{\"v\":1}");
        write(place, "devices/a/head.json", "a-head");
        write(place, "devices/a/seen.json", "a-seen");
        write(place, "devices/b/head.json", "b-head");
        write(place, "devices/notes.txt", "n");
        write(place, "images/ab/f 1+\xc3\xa9.jpg", std::string(100000, 'j'));
        write(place, "devices/a/head.json", "a-head-2");
        EXPECT_EQ(read(place, "devices/a/head.json"), "a-head-2");
        EXPECT_EQ(read(place, "images/ab/f 1+\xc3\xa9.jpg"), std::string(100000, 'j'));
        EXPECT_EQ(read(place, "devices/none"), "<none>");
        // s3rver drops common prefixes that sort after an object of the same level, so the listing
        // of such a level is shown against the scripted server instead.
        EXPECT_EQ(names(place.list("devices")), (Strings{"a", "b", "notes.txt"}));
        EXPECT_EQ(names(place.list_nested("devices")), (Strings{"a/head.json", "a/seen.json", "b/head.json"}));
        EXPECT_EQ(names(place.list_nested("images")), (Strings{"ab/f 1+\xc3\xa9.jpg"}));
        EXPECT_EQ(place.exists("devices/b/head.json"), true);
        ASSERT_TRUE(place.remove("devices/b/head.json"));
        ASSERT_TRUE(place.remove("devices/b/head.json"));
        EXPECT_EQ(place.exists("devices/b/head.json"), false);
        EXPECT_EQ(names(place.list("devices")), (Strings{"a", "notes.txt"}));
    }

    auto wrong = place_at(servers.endpoint(), "", "not-the-secret");
    EXPECT_EQ(wrong->get("format.json").error().code(), "sync.auth");
    EXPECT_EQ(place_at(servers.endpoint(), "", "S3RVER", "no-such-bucket")->get("format.json").error().code(),
              "sync.server_folder_missing");
    auto skewed = place_at(servers.endpoint(), "", "S3RVER", "sync-bucket", [] { return system_clock::now() - std::chrono::hours(1); });
    EXPECT_EQ(skewed->put("format.json", bytes_of("late")).error().code(), "sync.clock");
    servers.inject(json::array({{{"status", 500}}, {{"status", 500}}, {{"status", 500}}}));
    const auto failed = place_at(servers.endpoint())->put("format.json", bytes_of("half"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().status(), 500);
    EXPECT_EQ(read(*place_at(servers.endpoint()), "format.json"), "{\"v\":1}"); // the failed put left the object whole

    // rclone's S3 client, straight on s3rver, reads what the place wrote.
    if (!server_support::have("rclone")) return;
    // Its S3 library refuses a CA bundle named in the environment for a plain-http endpoint.
    ::unsetenv("AWS_CA_BUNDLE");
    const std::string remote = ":s3,provider=Other,access_key_id=S3RVER,secret_access_key=S3RVER,endpoint='" + servers.direct() +
                               "',force_path_style=true:sync-bucket/";
    EXPECT_EQ(server_support::output_of({"rclone", "cat", remote + "devices/a/head.json"}, dir.path()), "a-head-2");
    EXPECT_EQ(server_support::output_of({"rclone", "lsf", "-R", "--files-only", remote + "libraries/one/devices"}, dir.path()),
              "a/head.json\na/seen.json\nnotes.txt\n");
}

TEST(S3Servers, AListingOfManyObjectsComesInPages) {
    TempDir dir;
    server_support::S3Servers servers(dir.path(), "sync-bucket");
    if (!servers.up()) RVH_NO_SERVER("s3rver and its proxy did not start");
    auto place = place_at(servers.endpoint(), "many");
    Strings want;
    for (int i = 0; i < 2100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "k%05d", i);
        want.push_back(std::string("d/") + name);
        write(*place, std::string("images/d/") + name, "x");
    }
    // s3rver pages by 1,000: the three pages all come back.
    EXPECT_EQ(names(place->list_nested("images")), want);
    EXPECT_EQ(names(place->list("images/d")).size(), 2100u);
}

} // namespace

namespace {

// A body cut short, a reset or a run of 5xx fails the operation; nothing half read counts as whole.
TEST(RemotePlaces, ACutOrFailedTransferIsNeverTakenAsWhole) {
    const json cut = {{"status", 200}, {"body", "0123456789"}, {"cut", 4}, {"length", 10}};
    const json reset = {{"reset", true}};
    const json busy = {{"status", 503}};
    const json dav_base = {{"status", 207}, {"body", "<m><href>/dav/</href></m>"}};
    struct Case {
        const char* name;
        bool webdav;
        bool put;
        json plan;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"webdav get cut", true, false, {cut}, "sync.unreachable"},
        {"s3 get cut", false, false, {cut}, "sync.unreachable"},
        {"webdav put reset", true, true, {dav_base, reset}, "sync.unreachable"},
        {"s3 put reset", false, true, {reset}, "sync.unreachable"},
        {"webdav put 503", true, true, {dav_base, busy}, "sync.server"},
        {"s3 put 503", false, true, {busy}, "sync.server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScriptedServer server(dir.path(), c.plan);
        std::unique_ptr<PlaceStore> place;
        if (c.webdav) place = std::move(*WebDavPlace::create(server.url("/dav"), "probe", "secret", quick_agent()));
        else place = place_at(server.url());
        catalog_core::Result<void> r;
        if (c.put) r = place->put("format.json", bytes_of("{}"));
        else r = place->get("format.json").map([](auto&&) {});
        expect_code(r, c.code);
    }
}

} // namespace
