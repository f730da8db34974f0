// Artwork commands through the dispatcher on a library in a temporary folder: imports from files and
// pasted bytes with their stored originals and thumbnails, the header faults of a paste, a library
// switch during an import, and the changes of existing artworks.
#include <thread>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "catalog_core/catalog/image_codec.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/thumbnails.hpp"
#include "commands_test_support.hpp"
#include "../../catalog-core/tests/catalog/image_test_support.hpp"

namespace {

using commands_test::id;
using nlohmann::json;
namespace fs = std::filesystem;
namespace media = catalog_core::media;

// A one-colour JPEG whose red and blue follow shade: 10 gives (10, 90, 190). Different shades make
// different pictures, which the tests need where they count artworks. Keep shade between 0 and
// 200, or a channel goes negative.
std::string jpeg(int width, int height, double shade) {
    return image_test::jpeg(image_test::solid(width, height, {shade, 90, 200 - shade}));
}

// Every test starts with one movie, id 1, and one edition of it, id 2, neither with artwork. Ids
// such as 77, 98 and 99 are never saved and stand for unknown records. The helpers return owners
// as JSON text, so they can be put into a larger argument string or parsed.
class ArtworkCommands : public commands_test::Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        save_movie(1, "Alien");
        save_edition(2, 1);
    }
    // Lets a test look at the stored files directly, beside what the commands answer.
    fs::path library() const { return tmp_ / "library"; }
    // Gives a one-key object such as {"work":"..."}; the key says what kind of record owns the
    // artwork.
    std::string work_owner() const { return R"({"work":")" + id(1) + R"("})"; }
    std::string edition_owner() const { return R"({"edition":")" + id(2) + R"("})"; }
    // An image file in the temporary folder.
    fs::path picture(const std::string& name, double shade, int width = 60, int height = 90) {
        const auto path = tmp_ / "in" / name;
        shell_test::write_file(path, jpeg(width, height, shade));
        return path;
    }
    json import(const std::string& owner, const fs::path& path, const std::string& role, bool primary = false) {
        // The owner is parsed first so that it goes in as an object; left as text it would be sent
        // as a quoted string.
        return ok("import_artwork", json({{"owner", json::parse(owner)}, {"path", path.string()}, {"role", role}, {"makePrimary", primary}}).dump());
    }
    // Builds the request by hand because this command takes raw bytes with headers instead of JSON
    // arguments. Blocks until the answer arrives.
    reelhaven::dispatch::Reply paste(std::string bytes, std::vector<std::pair<std::string, std::string>> headers) {
        std::promise<reelhaven::dispatch::Reply> promise;
        auto future = promise.get_future();
        // The callback holds the promise by reference. That works because future.get() keeps this
        // frame alive until the value is set, even when the answer comes from another thread.
        reelhaven::dispatch::CommandRequest request{
            "import_artwork_bytes", reelhaven::dispatch::RawPayload{std::move(bytes), std::move(headers)},
            reelhaven::dispatch::Responder("import_artwork_bytes", [&](auto r) { promise.set_value(std::move(r)); })};
        dispatcher_.dispatch(std::move(request));
        return future.get();
    }
    // Cuts the first 65 characters off each file name and keeps endings such as "320_auto.jpg".
    // Two images with the same kinds of thumbnail therefore give equal entries, and the duplicates
    // are kept so that they can be counted. The list is sorted because a directory is read in no
    // fixed order.
    std::vector<std::string> thumbnails() const {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code, a folder that does not exist yet gives an empty list instead of an
        // exception.
        for (const auto& e : fs::recursive_directory_iterator(library() / "cache" / "thumbs", ec))
            if (e.is_regular_file()) names.push_back(e.path().filename().string().substr(65));
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ArtworkCommands, FileImportsWithTheirOriginalsAndThumbnails) {
    // Must come before the import: the test later reads the original back and compares it byte for
    // byte.
    ASSERT_TRUE(state_->update_settings([](catalog_core::AppSettings& s) -> catalog_core::Result<void> {
        s.set_keep_original_images(true);
        return {};
    }));
    const auto path = picture("front.jpg", 10);
    // Read before the import, so the hash and the stored original are compared with what was on
    // disk at that time.
    const auto bytes = shell_test::read_file(path);
    const auto first = import(work_owner(), path, "poster");
    EXPECT_EQ(first["originalName"], "front.jpg");
    EXPECT_EQ(first["source"], "user");
    EXPECT_EQ(first["isPrimary"], true); // the first poster, without makePrimary
    EXPECT_EQ(first["image"]["sha256"], media::sha256_hex(bytes));
    // Finds the original by the hash of its content and the extension from the answer; the name
    // "front.jpg" plays no part.
    auto original = media::read_original(library(), media::sha256_hex(bytes), first["image"]["ext"].get<std::string>());
    ASSERT_TRUE(original);
    EXPECT_EQ(shell_test::read_file(*original), bytes); // kept as it came
    EXPECT_EQ(thumbnails(), (std::vector<std::string>{"320_auto.jpg", "640_auto.jpg"}));
    // The same file again: the same artwork, nothing added.
    EXPECT_EQ(import(work_owner(), path, "poster")["id"], first["id"]);
    // A backdrop first on the edition does not become primary; the edition also gets whole-image thumbnails.
    const auto backdrop = import(edition_owner(), picture("wide.jpg", 40), "backdrop");
    EXPECT_EQ(backdrop["isPrimary"], false);
    // Six entries: 320 and 640 "auto" for each of the two images, and 320 and 640 "full" for the
    // edition's one. The repeated import of the poster added none.
    EXPECT_EQ(thumbnails(), (std::vector<std::string>{"320_auto.jpg", "320_auto.jpg", "320_full.jpg", "640_auto.jpg",
                                                       "640_auto.jpg", "640_full.jpg"}));
    // Three imports, two rows. The || '' turns the count into text, as column gives strings.
    EXPECT_EQ(column("SELECT count(*) || '' FROM artwork"), std::vector<std::string>{"2"});
}

TEST_F(ArtworkCommands, FileImportFailures) {
    // The name promises a JPEG and the content is plain text, so the expected image.unsupported
    // shows that the content decides.
    shell_test::write_file(tmp_ / "in" / "notes.jpg", "not a picture");
    fs::create_directories(tmp_ / "in" / "folder.jpg");
    const auto missing = (tmp_ / "in" / "gone.jpg").string();
    struct Case {
        std::string owner, path, code;
    };
    // Each case has one thing wrong. The first four have a valid owner and a bad path; the last
    // has a good picture and a work that was never saved. /dev/zero opens and never ends, so an
    // import that read to the end of it would not return.
    const Case cases[] = {
        {work_owner(), missing, "io"},
        {work_owner(), (tmp_ / "in" / "folder.jpg").string(), "io"},
        {work_owner(), "/dev/zero", "io"},
        {work_owner(), (tmp_ / "in" / "notes.jpg").string(), "image.unsupported"},
        {R"({"work":")" + id(77) + R"("})", picture("a.jpg", 1).string(), "validation"},
    };
    for (const auto& c : cases) {
        const auto reply = raw_call("import_artwork", json({{"owner", json::parse(c.owner)}, {"path", c.path}, {"role", "poster"}, {"makePrimary", false}}).dump());
        // Stops the test here on an unexpected success, since the checks below need an error
        // record.
        ASSERT_FALSE(reply.ok) << c.path;
        const auto record = json::parse(reply.json);
        EXPECT_EQ(record["code"], c.code) << c.path << " " << reply.json;
        // A file error must name the path, so that the user can tell which file failed.
        if (c.code == "io") EXPECT_NE(record["message"].get<std::string>().find(c.path), std::string::npos) << reply.json;
        if (c.code == "validation")
            EXPECT_EQ(record["issues"], json::parse(R"([{"path":"owner","code":"unknown_reference","severity":"error"}])"));
    }
    // None of the failures may leave a row behind.
    EXPECT_EQ(column("SELECT count(*) || '' FROM artwork"), std::vector<std::string>{"0"});
}

TEST_F(ArtworkCommands, PastedBytesAndTheirHeaderFaults) {
    const auto bytes = jpeg(40, 60, 5);
    // The text {} stands twice in this template, once in the message and once in the issue list;
    // both places take the name of the faulty header.
    const std::string invalid = R"({"code":"validation","message":"validation failed: [Issue { path: \"{}\", code: InvalidFormat, severity: Error }]","issues":[{"path":"{}","code":"invalid_format","severity":"error"}]})";
    // Replaces from the start until no {} is left, so the given path must not contain {} itself,
    // or the loop would not end.
    auto issue_at = [&](const std::string& path) {
        std::string out = invalid;
        for (auto p = out.find("{}"); p != std::string::npos; p = out.find("{}")) out.replace(p, 2, path);
        return out;
    };
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        std::string reply;
    };
    // The whole reply is compared, so each case must report exactly one issue. With both headers
    // at fault, as in the first case, the owner is named: it is checked before the role. The third
    // case has a control character after otherwise valid JSON, and the last shows that a role with
    // a trailing space is refused.
    const Case cases[] = {
        {{{"role", "poster"}}, issue_at("owner")},
        {{{"owner", "work"}, {"role", "poster"}}, issue_at("owner")},
        {{{"owner", R"({"work":")" + id(1) + "\"}\x01"}, {"role", "poster"}}, issue_at("owner")},
        {{{"owner", R"({"shelf":")" + id(1) + R"("})"}, {"role", "poster"}}, issue_at("owner")},
        {{{"owner", work_owner()}}, issue_at("role")},
        {{{"owner", "not json"}}, issue_at("owner")},
        {{{"owner", work_owner()}, {"role", "Poster"}}, issue_at("role")},
        {{{"owner", work_owner()}, {"role", "poster "}}, issue_at("role")},
    };
    for (const auto& c : cases) {
        const auto reply = paste(bytes, c.headers);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.json, c.reply);
    }
    // Case of the header's name does not matter; its value is exact.
    const auto pasted = paste(bytes, {{"Owner", " " + work_owner() + "\t"}, {"ROLE", "cover_front"}});
    ASSERT_TRUE(pasted.ok) << pasted.json;
    const auto artwork = json::parse(pasted.json);
    EXPECT_EQ(artwork["role"], "cover_front");
    // Pasted bytes come without a file name.
    EXPECT_EQ(artwork["originalName"], nullptr);
    EXPECT_EQ(artwork["isPrimary"], true);
    // A JSON call carries no headers: its first fault is the owner.
    EXPECT_EQ(call("import_artwork_bytes", "{}"), "rejected " + issue_at("owner"));
}

TEST_F(ArtworkCommands, PastedBodyAtAndPastTheCap) {
    const std::vector<std::pair<std::string, std::string>> headers{{"owner", work_owner()}, {"role", "poster"}};
    // Exactly at the cap: the image store reads it (and finds no picture).
    const auto at_cap = paste(std::string(52'428'800, 'x'), headers);
    EXPECT_EQ(json::parse(at_cap.json)["code"], "image.unsupported");
    // One byte more is refused before the library place is looked at.
    start(true);
    const auto past = paste(std::string(52'428'801, 'x'), headers);
    EXPECT_FALSE(past.ok);
    EXPECT_EQ(past.json, R"({"code":"image.too_large","message":"image larger than 52428800 bytes","issues":[]})");
    // The counterpart: with the same closed library a small picture gets library.unavailable, so
    // the answer above can only have come from the size check.
    EXPECT_EQ(json::parse(paste(jpeg(10, 10, 1), headers).json)["code"], "library.unavailable");
}

// The switch happens while the import waits for the catalogue: no artwork in either library, and
// the stored image stays unreferenced in the library it was imported for.
TEST_F(ArtworkCommands, ALibrarySwitchDuringAnImport) {
    const auto path = picture("late.jpg", 70);
    // Declared outside the block so that the answer is fetched after the lock is released. Waiting
    // for it inside would hang, as the import needs that lock to finish.
    std::future<reelhaven::dispatch::Reply> reply;
    {
        auto held = state_->lock_catalog_for_read();
        // On a thread of its own because raw_call blocks until the import answers, and this thread
        // still has to do the switch.
        reply = std::async(std::launch::async, [&] {
            return raw_call("import_artwork", json({{"owner", json::parse(work_owner())}, {"path", path.string()}, {"role", "poster"}, {"makePrimary", true}}).dump());
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the image is stored; the lock is awaited
        auto other = catalog_core::Catalog::open(tmp_ / "other");
        ASSERT_TRUE(other);
        // Done under the lock taken before the import began, so the import cannot get in between
        // and write its row first.
        state_->set_place(held, std::move(*other), tmp_ / "other");
    }
    const auto answered = reply.get();
    EXPECT_EQ(answered.json, R"({"code":"library.changed","message":"another library was opened meanwhile","issues":[]})");
    EXPECT_EQ(column("SELECT count(*) || '' FROM artwork"), std::vector<std::string>{"0"});
    // state_ now holds the other library, so the first one is opened again from its folder to look
    // at its rows.
    auto first = catalog_core::Catalog::open(library());
    ASSERT_TRUE(first);
    auto rows = first->artworks(catalog_core::ArtworkOwner::work(*catalog_core::WorkId::try_parse(id(1))));
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty());
    std::size_t stored = 0;
    // Without an error code the iterator throws if the folder is missing, so the test cannot pass
    // on an absent folder.
    for (const auto& e : fs::recursive_directory_iterator(library() / "images")) stored += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(stored, 1u);
}

TEST_F(ArtworkCommands, ChangingArtworks) {
    // The first poster becomes primary, so a starts out primary and b and c do not.
    const auto a = import(work_owner(), picture("a.jpg", 1), "poster")["id"].get<std::string>();
    const auto b = import(work_owner(), picture("b.jpg", 2), "poster")["id"].get<std::string>();
    const auto c = import(work_owner(), picture("c.jpg", 3), "backdrop")["id"].get<std::string>();
    // Turns a list of artworks into ids in their order, with a star after each primary one, so
    // that one comparison covers both.
    auto ids_of = [](const json& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e["id"].get<std::string>() + (e["isPrimary"].get<bool>() ? "*" : ""));
        return out;
    };
    using V = std::vector<std::string>;
    const std::string missing = R"(rejected {"code":"not_found","message":"artwork )" + id(99) + R"( not found","issues":[]})";
    struct Case {
        std::string command, args;
        std::string reply;  // the whole reply, or empty when `order` says what counts
        V order = {};
    };
    // The cases share one library and run in order, each starting from what the earlier ones left.
    // The first crop fails because 0.5 + 0.6 = 1.1 runs past the right edge. Reordering with a and
    // b alone is refused because c is left out; naming all three gives c, b, a*. Making a a
    // backdrop then passes the primary mark to b, the poster that remains. Once c is deleted, b
    // and a are the full list and reordering works with two ids.
    const Case cases[] = {
        {"set_artwork_crop", R"({"id":")" + a + R"(","crop":{"x":0.5,"y":0,"width":0.6,"height":1}})",
         R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"crop\", code: OutOfRange, severity: Error }]","issues":[{"path":"crop","code":"out_of_range","severity":"error"}]})"},
        {"set_artwork_mat", R"({"id":")" + a + R"(","mat":{"width":0,"color":null}})",
         R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"mat\", code: OutOfRange, severity: Error }]","issues":[{"path":"mat","code":"out_of_range","severity":"error"}]})"},
        {"set_artwork_crop", R"({"id":")" + id(99) + R"(","crop":null})", missing},
        {"set_primary_artwork", R"({"id":")" + id(99) + R"("})", missing},
        {"reorder_artworks", R"({"owner":)" + work_owner() + R"(,"ids":[")" + a + R"(",")" + b + R"("]})",
         R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"artworks\", code: InvalidFormat, severity: Error }]","issues":[{"path":"artworks","code":"invalid_format","severity":"error"}]})"},
        {"reorder_artworks", R"({"owner":)" + work_owner() + R"(,"ids":[")" + c + R"(",")" + b + R"(",")" + a + R"("]})", "", V{c, b, a + "*"}},
        {"set_artwork_role", R"({"id":")" + a + R"(","role":"backdrop"})", "", V{c, b + "*", a}},
        {"set_artwork_role", R"({"id":")" + a + R"(","role":"Backdrop"})",
         R"(rejected "invalid args `role` for command `set_artwork_role`: unknown variant `Backdrop`, expected one of `poster`, `backdrop`, `cover_front`, `cover_back`, `slipcover`, `slipcover_back`, `disc`, `overview`, or `other`")"},
        {"set_primary_artwork", R"({"id":")" + c + R"("})", "ok null"},
        {"delete_artwork", R"({"id":")" + c + R"("})", "ok null"},
        {"reorder_artworks", R"({"owner":)" + work_owner() + R"(,"ids":[")" + b + R"(",")" + a + R"("]})", "", V{b + "*", a}},
        {"copy_edition_artworks", R"({"from":")" + id(2) + R"(","to":")" + id(2) + R"("})", "ok []"},
        {"copy_edition_artworks", R"({"from":")" + id(2) + R"(","to":")" + id(98) + R"("})",
         R"(rejected {"code":"not_found","message":"edition )" + id(98) + R"( not found","issues":[]})"},
    };
    for (const auto& k : cases) {
        // Names the command and its arguments in a failure, since all cases share the same two
        // checks.
        SCOPED_TRACE(k.command + " " + k.args);
        if (k.reply.empty()) {
            EXPECT_EQ(ids_of(ok(k.command, k.args)), k.order);
        } else {
            EXPECT_EQ(call(k.command, k.args), k.reply);
        }
    }
    // Crop and mat set and removed; the answer is the changed artwork.
    EXPECT_EQ(ok("set_artwork_crop", R"({"id":")" + a + R"(","crop":[0.1,0,0.5,1]})")["crop"],
              json::parse(R"({"x":0.1,"y":0.0,"width":0.5,"height":1.0})"));
    EXPECT_EQ(ok("set_artwork_crop", R"({"id":")" + a + R"(","crop":null})")["crop"], nullptr);
    EXPECT_EQ(ok("set_artwork_mat", R"({"id":")" + a + R"(","mat":{"width":4,"color":"#00aa11"}})")["mat"],
              json::parse(R"({"width":4,"color":"#00aa11"})"));
    // Leaving mat out clears it, just as an explicit null clears the crop above.
    EXPECT_EQ(ok("set_artwork_mat", R"({"id":")" + a + R"("})")["mat"], nullptr);
}

TEST_F(ArtworkCommands, PosterDropMakesThePrimaryAndAnswersTheCard) {
    const auto path = picture("drop.jpg", 9);
    // Goes in as a poster despite the variable's name. Being the first, it is primary, so the drop
    // that follows has to take that place from it.
    const auto backdrop = import(work_owner(), picture("back.jpg", 8), "poster");
    const auto item = ok("import_poster", json({{"workId", id(1)}, {"path", path.string()}, {"titleLanguage", "en"}}).dump());
    EXPECT_EQ(item["id"], id(1));
    // Asks for the same work in the same language as the drop did, so the two cards must be equal
    // in every field.
    const auto listed = ok("library_items", R"({"ids":[")" + id(1) + R"("],"titleLanguage":"en"})");
    EXPECT_EQ(listed.at(0), item);
    // Dropped again: the same artwork, made primary again after another was.
    ok("set_primary_artwork", R"({"id":")" + backdrop["id"].get<std::string>() + R"("})");
    ok("import_poster", json({{"workId", id(1)}, {"path", path.string()}, {"titleLanguage", "en"}}).dump());
    // One row is expected, which also proves that the other poster lost its mark.
    EXPECT_EQ(column("SELECT original_name FROM artwork WHERE is_primary = 1"), std::vector<std::string>{"drop.jpg"});
    // Two drops of one file and one other poster make two rows, not three.
    EXPECT_EQ(column("SELECT count(*) || '' FROM artwork"), std::vector<std::string>{"2"});
}

TEST_F(ArtworkCommands, UnavailableLibrary) {
    // Restarts without an open library, replacing the one SetUp filled.
    start(true);
    const std::string unavailable = R"(rejected {"code":"library.unavailable","message":"no library is open","issues":[]})";
    // The arguments are well formed, so nothing but the closed library should stop the calls. The
    // paths and several ids name nothing this test made; getting library.unavailable instead of a
    // file or not-found error shows that the library is checked first.
    const std::pair<std::string, std::string> calls[] = {
        {"import_artwork", json({{"owner", json::parse(work_owner())}, {"path", "/x.jpg"}, {"role", "poster"}, {"makePrimary", false}}).dump()},
        {"import_artwork_url", json({{"owner", json::parse(work_owner())}, {"url", "http://127.0.0.1:1/a.jpg"}, {"role", "poster"}}).dump()},
        {"import_poster", json({{"workId", id(1)}, {"path", "/x.jpg"}, {"titleLanguage", "en"}}).dump()},
        {"delete_artwork", R"({"id":")" + id(5) + R"("})"},
        {"set_primary_artwork", R"({"id":")" + id(5) + R"("})"},
        {"reorder_artworks", R"({"owner":)" + work_owner() + R"(,"ids":[]})"},
        {"copy_edition_artworks", R"({"from":")" + id(2) + R"(","to":")" + id(3) + R"("})"},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args), unavailable) << name;
}

} // namespace
