/*
 * Tests the WebDAV store on three levels: its text helpers alone, the client against a server that
 * plays back scripted answers, and the client against running Apache and rclone servers. The
 * scripted tests compare the requests received as well as the results, so an additional or
 * reordered request fails them. A place remembers the collections it has found or made, which is
 * why the expected requests depend on whether the place object is new. The tests on running
 * servers leave through RVH_NO_SERVER when the server does not come up, and otherwise send real
 * files through the client and check them by listing, by server log or on disk.
 */
#include "catalog_core/catalog/sync/webdav_place.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "../db/temp_dir.hpp"
#include "catalog_core/catalog/sync/sync_place.hpp"
#include "remote_place_support.hpp"

namespace {

using namespace remote_place_support;

// Connects as the user the tests share. A refused address is reported with EXPECT and gives null,
// because ASSERT cannot be used in a function that returns a value.
std::unique_ptr<WebDavPlace> place_at(const std::string& url, std::string_view password = "secret") {
    auto p = WebDavPlace::create(url, "probe", password, quick_agent());
    EXPECT_TRUE(p) << url;
    return p ? std::move(*p) : nullptr;
}

// The hrefs go into the XML exactly as given, so callers pass them percent-encoded and with any
// XML escapes already in place.
std::string multistatus(const Strings& hrefs) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">";
    for (const auto& h : hrefs) out += "<D:response><D:href>" + h + "</D:href><D:propstat><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    return out + "</D:multistatus>";
}

// Makes one step of a ScriptedServer plan; a plan is a list of these in the order in which they
// are to be sent.
json answer(int status, std::string body = "") { return {{"status", status}, {"body", std::move(body)}}; }

TEST(WebDavText, SegmentsAndHrefsAreEncodedAndDecoded) {
    EXPECT_EQ(webdav::percent_encode_segment("a b"), "a%20b");
    // Encoding works on bytes: the two UTF-8 bytes of the accented letter become %C3%A9, while - .
    // _ and ~ stay as they are. A slash inside a segment is encoded as well, since it would
    // otherwise start a new segment.
    EXPECT_EQ(webdav::percent_encode_segment("\xc3\xa9:x-._~"), "%C3%A9%3Ax-._~");
    EXPECT_EQ(webdav::percent_encode_segment("Tom&Jerry/?#%"), "Tom%26Jerry%2F%3F%23%25");
    struct Case {
        const char* href;
        const char* path;
    };
    // Scheme, host, query, fragment and trailing slashes are dropped, and escapes are decoded in
    // either letter case. An incomplete escape such as %2 at the end stays as text, and a byte
    // that is not valid UTF-8, here %FF, becomes the replacement character EF BF BD.
    const Case cases[] = {
        {"https://dav.example.com:8443/dav/devices/", "/dav/devices"},
        {"/dav/devices", "/dav/devices"},
        {"/dav/devices/a%20b/", "/dav/devices/a b"},
        {"/dav/%c3%A9t%C3%A9", "/dav/\xc3\xa9t\xc3\xa9"},
        {"/dav/100%/x%2", "/dav/100%/x%2"},
        {"/dav/x?y=1#z", "/dav/x"},
        {"https://host", ""},
        {"/dav/%FF", "/dav/\xef\xbf\xbd"},
        {"/dav///", "/dav"},
    };
    for (const auto& c : cases) EXPECT_EQ(webdav::href_path(c.href), c.path) << c.href;
    // The listing test further down expects the server to receive this same number of bytes, so
    // the two numbers change together.
    EXPECT_EQ(webdav::kPropfindBody.size(), 113u);
}

TEST(WebDavText, TheMultistatusReaderKeepsHrefsAndStopsAtTheFirstFault) {
    struct Case {
        const char* name;
        std::string body;
        Strings hrefs;
    };
    // An href counts whatever its prefix and wherever it stands, with surrounding blanks removed.
    // The five named XML entities are decoded, while numeric and unknown ones vanish, so
    // a&#65;b&#x42;&nbsp;c is read as abc. After a fault the hrefs completed so far are kept and
    // later ones are not read: with the mismatched end tag, /d/one is returned and /d/two is not.
    const std::vector<Case> cases = {
        {"any prefix", "<a:multistatus xmlns:a='DAV:'><a:response><a:href> /d/x </a:href></a:response><href>/d/y</href></a:multistatus>",
         {"/d/x", "/d/y"}},
        {"named entities only", "<m><href>/d/Tom&amp;Jerry&lt;&gt;&apos;&quot;</href><href>/d/a&#65;b&#x42;&nbsp;c</href></m>",
         {"/d/Tom&Jerry<>'\"", "/d/abc"}},
        {"CDATA and empty hrefs are ignored", "<m><href><![CDATA[/d/hidden]]>/d/v</href><href/><x>/d/no</x></m>", {"/d/v"}},
        {"comments, declarations and attributes", "<?xml version='1.0'?><!DOCTYPE m><!-- <href>/c</href> --><m a=\"x>y\"><href id='1'>/d/k</href></m>",
         {"/d/k"}},
        {"cut inside an href", "<m><href>/d/one</href><href>/d/tw", {"/d/one"}},
        {"cut inside a tag", "<m><href>/d/one</href><hre", {"/d/one"}},
        {"mismatched end tag", "<m><href>/d/one</href><x></y><href>/d/two</href></m>", {"/d/one"}},
        {"stray ampersand", "<m><href>/d/one</href>& <href>/d/two</href></m>", {"/d/one"}},
        {"not XML", "HTTP 500 whatever", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(webdav::multistatus_hrefs(c.body), c.hrefs) << c.name;
}

TEST(WebDavPlace, AddressesCredentialsAndKeyUrls) {
    for (const char* bad : {"ftp://nas/dav", "https://", "no url at all", "http://dav.example.com/dav", "https://u:p@dav.example.com/"}) {
        auto p = WebDavPlace::create(bad, "probe", "secret");
        ASSERT_FALSE(p) << bad;
        EXPECT_EQ(p.error().issues(), catalog_core::Issues{catalog_core::Issue::error("url", catalog_core::IssueCode::InvalidFormat)});
    }
    // Blanks around the address are removed, the scheme is put in lower case and the three
    // trailing slashes become one, so that keys can be appended directly to the base.
    auto p = WebDavPlace::create("  HTTP://127.0.0.1:8080/dav///  ", "probe", "");
    ASSERT_TRUE(p);
    const auto& place = **p;
    EXPECT_EQ(place.base(), "http://127.0.0.1:8080/dav/");
    EXPECT_EQ(place.authorization(), "Basic cHJvYmU6"); // an empty password keeps the colon
    // Segments are encoded one by one and the slashes between them are kept. Empty segments
    // disappear, so a//b/ and a/b give the same URL; the trailing slash of a collection is added
    // by collection_url.
    EXPECT_EQ(place.url_for("devices/a b/x.json"), "http://127.0.0.1:8080/dav/devices/a%20b/x.json");
    EXPECT_EQ(place.url_for(""), place.base());
    EXPECT_EQ(place.url_for("///"), place.base());
    EXPECT_EQ(place.url_for("a//b/"), place.url_for("a/b"));
    EXPECT_EQ(place.collection_url("snapshots"), "http://127.0.0.1:8080/dav/snapshots/");
    EXPECT_EQ(place.collection_url(""), place.base());
    // Unlike the address, the user name and password keep their blanks, which can be a real part
    // of a password.
    EXPECT_EQ((*WebDavPlace::create("https://dav.example.com/r", " me ", " pw "))->authorization(), "Basic " + http::base64(" me : pw "));
}

TEST(WebDavPlace, ListingsSkipTheCollectionItselfAndHostileNames) {
    const std::string own = "http://127.0.0.1:{port}/dav/devices/";
    // Nine hrefs give four names. The collection itself, the second abc, the parent name .., the
    // name that decodes to a/b and the one that decodes to a line break are left out.
    const Strings hrefs = {own, "/dav/devices/x.json", "/dav/devices/abc/", "/dav/devices/B", "/dav/devices/abc/", "/dav/devices/..",
                           "/dav/devices/a%2Fb", "/dav/devices/%0A", "/dav/devices/T%C3%A9"};
    TempDir dir2;
    ScriptedServer s2(dir2.path(), {answer(207, multistatus(hrefs))});
    auto place = place_at(s2.url("/dav"));
    // The expected order is by bytes, which puts capital letters before small ones.
    EXPECT_EQ(names(place->list("devices")), (Strings{"B", "T\xc3\xa9", "abc", "x.json"}));
    const auto r = s2.requests().at(0);
    EXPECT_EQ(r["method"], "PROPFIND");
    EXPECT_EQ(r["path"], "/dav/devices/");
    EXPECT_EQ(r["length"], 113);
    // Depth 1 asks for the collection and its direct members; without the header a server may
    // answer for the whole tree.
    EXPECT_NE(r["headers"].dump().find("[\"Depth\",\"1\"]"), std::string::npos);
}

TEST(WebDavPlace, StatusesMapToTheirErrors) {
    using Op = std::function<catalog_core::Result<void>(WebDavPlace&)>;
    // Mapping the value away gives the five operations one signature, so a single table can hold
    // them. What remains is whether the call succeeded and with which error code.
    const Op get = [](WebDavPlace& p) -> catalog_core::Result<void> { return p.get("x.json").map([](auto&&) {}); };
    const Op put = [](WebDavPlace& p) { return p.put("format.json", bytes_of("{}")); };
    const Op list = [](WebDavPlace& p) -> catalog_core::Result<void> { return p.list("devices").map([](auto&&) {}); };
    const Op exists = [](WebDavPlace& p) -> catalog_core::Result<void> { return p.exists("x.json").map([](auto&&) {}); };
    const Op remove = [](WebDavPlace& p) { return p.remove("x.json"); };
    struct Case {
        const char* name;
        Op op;
        json plan;
        const char* code; // "" for success
    };
    // The first put on a new place asks for the base collection before it sends the file, so the
    // put plans begin with this answer. The case with a refused base leaves it out, which makes
    // the 403 hit that first question.
    const json there = answer(207, multistatus({"/dav/"}));
    // A 404 is an ordinary answer for get, list, exists and remove, where it means that nothing is
    // there. For put it is an error, since the collection was found just before.
    const std::vector<Case> cases = {
        {"get 401", get, {answer(401)}, "sync.auth"},
        {"get 403", get, {answer(403)}, "sync.auth"},
        {"get 404 is none", get, {answer(404)}, ""},
        {"get 410", get, {answer(410)}, "sync.server"},
        {"put 507", put, {there, answer(507)}, "sync.full"},
        {"put 404", put, {there, answer(404)}, "sync.server"},
        {"put 201", put, {there, answer(201)}, ""},
        {"list 204", list, {answer(204)}, "sync.server"},
        {"list 404 is empty", list, {answer(404)}, ""},
        {"list 401", list, {answer(401)}, "sync.auth"},
        {"exists 404", exists, {answer(404)}, ""},
        {"exists 500 after three tries", exists, {answer(500)}, "sync.server"},
        {"delete 404", remove, {answer(404)}, ""},
        {"delete 423", remove, {answer(423)}, "sync.server"},
        {"base PROPFIND 403", put, {answer(403)}, "sync.auth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own server and place, so the plan starts at its first answer and no
        // collection is remembered from the case before.
        TempDir dir;
        ScriptedServer server(dir.path(), c.plan);
        auto place = place_at(server.url("/dav"));
        expect_code(c.op(*place), c.code);
    }
    TempDir dir;
    ScriptedServer server(dir.path(), {answer(410)});
    // Several statuses share the code sync.server, so the error also carries the number itself,
    // here 410.
    const auto r = place_at(server.url("/dav"))->get("x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status(), 410) << r.error().message();
}

TEST(WebDavPlace, CollectionsAreWalkedOnceAndMadeWithoutAskingBelowANewOne) {
    const json found = answer(207, multistatus({"/dav/"}));
    struct Case {
        const char* name;
        json plan;
        Strings keys;
        // The full list of expected requests, in order; answers and requests pair up by position.
        Strings requests;
        const char* code;
    };
    // In the first case the base answers 207 and devices 404, so devices is made. Nothing can
    // exist below a collection that is new, so ab12cd is made without a PROPFIND, and the second
    // file needs just its PUT. A 423 to MKCOL leads to a second PROPFIND, which decides: 207 means
    // that the collection exists by now and the put goes on, 404 ends it with an error.
    const std::vector<Case> cases = {
        {"two new levels",
         {found, answer(404), answer(201), answer(201), answer(201), answer(201)},
         {"devices/ab12cd/head.json", "devices/ab12cd/seen.json"},
         {"PROPFIND /dav/", "PROPFIND /dav/devices/", "MKCOL /dav/devices/", "MKCOL /dav/devices/ab12cd/",
          "PUT /dav/devices/ab12cd/head.json", "PUT /dav/devices/ab12cd/seen.json"},
         ""},
        {"the root only", {found, answer(204)}, {"format.json"}, {"PROPFIND /dav/", "PUT /dav/format.json"}, ""},
        {"405 counts as made", {found, answer(404), answer(405), answer(201)}, {"images/x y.jpg"},
         {"PROPFIND /dav/", "PROPFIND /dav/images/", "MKCOL /dav/images/", "PUT /dav/images/x%20y.jpg"}, ""},
        {"409 is a missing base", {answer(404), answer(409)}, {"format.json"}, {"PROPFIND /dav/", "MKCOL /dav/"},
         "sync.server_folder_missing"},
        {"another writer made it", {found, answer(404), answer(423), found, answer(201)}, {"a/k"},
         {"PROPFIND /dav/", "PROPFIND /dav/a/", "MKCOL /dav/a/", "PROPFIND /dav/a/", "PUT /dav/a/k"}, ""},
        {"a refused MKCOL", {found, answer(404), answer(423), answer(404)}, {"a/k"},
         {"PROPFIND /dav/", "PROPFIND /dav/a/", "MKCOL /dav/a/", "PROPFIND /dav/a/"}, "sync.server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScriptedServer server(dir.path(), c.plan);
        auto place = place_at(server.url("/dav"));
        // The default value counts as success, which lets the first put run. Once a put fails, the
        // remaining keys are passed over and r keeps that error.
        catalog_core::Result<void> r;
        for (const auto& key : c.keys)
            if (r) r = place->put(key, bytes_of("{}"));
        EXPECT_EQ(server.lines(), c.requests);
        expect_code(r, c.code);
        // This error carries the base address, so a message can say which folder is not there.
        if (!r && r.error().code() == "sync.server_folder_missing") EXPECT_EQ(r.error().text(), place->base());
    }
}

TEST(WebDavPlace, ACutListingGivesTheNamesSoFarAndDeletesNameTheirUrl) {
    TempDir dir;
    const std::string body = multistatus({"/dav/d/", "/dav/d/one", "/dav/d/two"});
    // Six characters into the third href the text stops at /dav/d without an end tag. The complete
    // hrefs before it are the collection itself, which is not an entry, and one.
    const std::size_t cut = body.find("/dav/d/two") + 6;
    ScriptedServer server(dir.path(), {{{"status", 207}, {"body", body.substr(0, cut)}}, answer(204), answer(404)});
    auto place = place_at(server.url("/dav"));
    EXPECT_EQ(names(place->list("d")), Strings{"one"});
    // A key with a trailing slash names a collection, and the slash is kept in the DELETE,
    // although url_for drops it. The second removal is answered with 404 and still succeeds.
    ASSERT_TRUE(place->remove("snapshots/"));
    ASSERT_TRUE(place->remove("x.json"));
    EXPECT_EQ(server.lines(), (Strings{"PROPFIND /dav/d/", "DELETE /dav/snapshots/", "DELETE /dav/x.json"}));
}

// What every WebDAV server must give back, through the place's six operations.
void round_trips(PlaceStore& place) {
    // The store has to be empty at the start, because the root listing below is compared as a
    // whole.
    write(place, "format.json", "{\"v\":1}");
    write(place, "devices/a/head.json", "a-head");
    write(place, "devices/a/seen.json", "a-seen");
    write(place, "devices/b/head.json", "b-head");
    // The space and the accented letter take the key through encoding on the way out and decoding
    // in the listings.
    write(place, "images/ab/f 1\xc3\xa9.jpg", std::string(70000, 'j'));
    // Writing a key again replaces its content; the read below expects the second text.
    write(place, "devices/a/head.json", "a-head-2");
    EXPECT_EQ(read(place, "format.json"), "{\"v\":1}");
    EXPECT_EQ(read(place, "devices/a/head.json"), "a-head-2");
    EXPECT_EQ(read(place, "images/ab/f 1\xc3\xa9.jpg"), std::string(70000, 'j'));
    EXPECT_EQ(read(place, "devices/a/none.json"), "<none>");
    EXPECT_EQ(read(place, "nowhere/x.json"), "<none>");
    EXPECT_EQ(names(place.list("")), (Strings{"devices", "format.json", "images"}));
    EXPECT_EQ(names(place.list("devices/")), (Strings{"a", "b"}));
    EXPECT_EQ(names(place.list("nowhere")), Strings{});
    // A nested listing names the files one level further down, each with its folder in front.
    EXPECT_EQ(names(place.list_nested("devices")), (Strings{"a/head.json", "a/seen.json", "b/head.json"}));
    EXPECT_EQ(names(place.list_nested("images")), (Strings{"ab/f 1\xc3\xa9.jpg"}));
    EXPECT_EQ(place.exists("devices/b/head.json"), true);
    EXPECT_EQ(place.exists("devices/b/none"), false);
    // The second removal finds nothing and must succeed as well. The trailing slash in the third
    // then removes the folder, which the next listing no longer shows.
    ASSERT_TRUE(place.remove("devices/b/head.json"));
    ASSERT_TRUE(place.remove("devices/b/head.json"));
    ASSERT_TRUE(place.remove("devices/b/"));
    EXPECT_EQ(names(place.list("devices")), Strings{"a"});
    EXPECT_EQ(place.exists("devices/b/head.json"), false);
    write(place, "empty.bin", "");
    EXPECT_EQ(read(place, "empty.bin"), "");
    // A missing key would give a successful result without content, so this asks for an error: a
    // key that climbs out of the store is refused.
    EXPECT_FALSE(place.get("../escape"));
}

TEST(WebDavServers, ApacheKeepsWhatThePlaceWritesAndLogsTheWalk) {
    TempDir dir;
    server_support::ApacheDav apache(dir.path());
    if (!apache.up()) RVH_NO_SERVER("apache2 with mod_dav did not start");
    auto opened = SyncPlace::open(SyncPlace{SyncPlace::WebDav{apache.url() + "/", "probe"}}, std::string("secret"));
    ASSERT_TRUE(opened) << opened.error().message();
    round_trips(**opened);

    // A new store: the base is asked once, a new folder two levels deep is made without asking below it.
    auto place = place_at(apache.url());
    // The place is a new object that remembers no collections, and the log checked below is to
    // start with its first request, not with those of the round trip.
    apache.forget();
    write(*place, "snapshots/2026/x.json", "s");
    write(*place, "snapshots/2026/y.json", "s");
    EXPECT_EQ(apache.log(6), (Strings{"PROPFIND /dav/ 207", "PROPFIND /dav/snapshots/ 404", "MKCOL /dav/snapshots/ 201",
                                     "MKCOL /dav/snapshots/2026/ 201", "PUT /dav/snapshots/2026/x.json 201",
                                     "PUT /dav/snapshots/2026/y.json 201"}));

    auto wrong = place_at(apache.url(), "wrong");
    EXPECT_EQ(wrong->get("format.json").error().code(), "sync.auth");
    // The parent folder is missing too, and MKCOL makes a single level, so the base cannot be
    // created.
    auto orphan = place_at(apache.url("/dav/missing/deeper"));
    const auto r = orphan->put("format.json", bytes_of("{}"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "sync.server_folder_missing");
    EXPECT_EQ(r.error().message(), apache.url("/dav/missing/deeper/") + " not found on the sync server");

    // rclone's client reads what the place wrote, and the place reads what rclone wrote.
    if (!server_support::have("rclone")) return;
    const std::string remote = server_support::rclone_webdav_remote(apache.url(), dir.path());
    EXPECT_EQ(server_support::output_of({"rclone", "cat", remote + "devices/a/head.json"}, dir.path()), "a-head-2");
    EXPECT_EQ(server_support::output_of({"rclone", "lsf", "-R", "--files-only", remote + "devices"}, dir.path()),
              "a/head.json\na/seen.json\n");
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // written and closed before rclone copies it.
    std::ofstream(dir.path() / "from-rclone.json") << "written by rclone";
    ASSERT_EQ(server_support::run({"rclone", "copyto", (dir.path() / "from-rclone.json").string(), remote + "devices/c/head.json"}), 0);
    // The folder c was made by the other client, so reading from it cannot depend on collections
    // this place has made.
    EXPECT_EQ(read(*place, "devices/c/head.json"), "written by rclone");
    EXPECT_EQ(names(place->list_nested("devices")), (Strings{"a/head.json", "a/seen.json", "c/head.json"}));
}

TEST(WebDavServers, RcloneServeKeepsWhatThePlaceWrites) {
    TempDir dir;
    server_support::RcloneDav rclone(dir.path());
    if (!rclone.up()) RVH_NO_SERVER("rclone serve webdav did not start");
    auto place = place_at(rclone.url());
    round_trips(*place);
    // Reading the served directory itself shows that the file lies under its key as plain content,
    // without going through the client again.
    EXPECT_EQ(server_support::slurp(rclone.files() / "dav" / "devices" / "a" / "head.json"), "a-head-2");
    EXPECT_EQ(place_at(rclone.url(), "wrong")->list("").error().code(), "sync.auth");
}

} // namespace

namespace {

// Four workers putting into one new folder: one walk makes it, the others find it in the cache.
TEST(WebDavServers, ConcurrentPutsMakeEachCollectionOnce) {
    TempDir dir;
    server_support::ApacheDav apache(dir.path());
    if (!apache.up()) RVH_NO_SERVER("apache2 with mod_dav did not start");
    auto place = place_at(apache.url());
    std::vector<std::thread> workers;
    // The workers count failures here, and the main thread checks the sum after they have ended.
    std::atomic<int> failures{0};
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 10; ++i)
                if (!place->put("images/ab/w" + std::to_string(w) + "-" + std::to_string(i) + ".jpg", bytes_of("img"))) ++failures;
        });
    // The threads use place and failures by reference, so they have to end before either is
    // checked or destroyed.
    for (auto& t : workers) t.join();
    EXPECT_EQ(failures, 0);
    const auto log = apache.log(44);
    // This count covers successful MKCOL requests. A needless repeat answered with another status
    // would not show here, but it would push the log past the 44 lines checked below.
    EXPECT_EQ(std::count(log.begin(), log.end(), "MKCOL /dav/images/ 201"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "MKCOL /dav/images/ab/ 201"), 1);
    EXPECT_EQ(log.size(), 44u); // PROPFIND of the base and of images, two MKCOL, 40 PUT
    EXPECT_EQ(names(place->list("images/ab")).size(), 40u);
}

} // namespace

namespace {

// A server folder holding other things gets the product's folder inside it; the record opens either kind.
TEST(WebDavServers, InspectingAFolderOfOtherThingsDescendsIntoTheProductFolder) {
    TempDir dir;
    server_support::ApacheDav apache(dir.path());
    if (!apache.up()) RVH_NO_SERVER("apache2 with mod_dav did not start");
    // One foreign file is enough to make the folder count as holding other things.
    write(*place_at(apache.url()), "holiday.jpg", "photo");
    // The blanks and the extra slash around the address must not reach the place that is returned.
    const SyncPlace given{SyncPlace::WebDav{"  " + apache.url() + "/ ", "probe"}};
    auto info = SyncPlace::inspect(given, std::string("secret"));
    ASSERT_TRUE(info) << info.error().message();
    // The returned record names the inner folder, not the given one, so opening it later leads
    // straight there.
    EXPECT_EQ(info->place, (SyncPlace{SyncPlace::WebDav{apache.url() + "/Reelhaven", "probe"}}));
    EXPECT_FALSE(info->library);
    EXPECT_EQ(SyncPlace::inspect(given, std::string("wrong")).error().code(), "sync.auth");
    // These two records are refused for what they contain, a plain http address with a named host
    // and an S3 record with blank fields, so the result is a validation error and not one from a
    // server.
    EXPECT_EQ(SyncPlace::open(SyncPlace{SyncPlace::WebDav{"http://dav.example.com/x", "probe"}}, std::nullopt).error().code(),
              "validation");
    EXPECT_EQ(SyncPlace::open(SyncPlace{SyncPlace::S3{"https://s3.example.com", "", " ", "", "k", false}}, std::nullopt).error().code(),
              "validation");
}

} // namespace
