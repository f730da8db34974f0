// Packages read back: archives that Python builds from a real package's document, recognised,
// refused or passed over; hostile sizes; and the images brought into another library, each
// checked against its name.
#include "edition_package_support.hpp"

#include <fstream>

using namespace package_test;

namespace {

// Only this helper sets "deflate"; kBuild stores the entries of the next two uncompressed.
Json entry(const std::string& name, const Json& document) { return {{"name", name}, {"text", document.dump()}, {"deflate", true}}; }
Json text_entry(const std::string& name, const std::string& text) { return {{"name", name}, {"text", text}}; }
Json zip_entry(const std::string& name, Json layout) { return {{"name", name}, {"zip", std::move(layout)}}; }

// Going through a vector always makes a JSON array. A bare braced list could become an object,
// because the library reads pairs that start with a string as members.
Json list(std::vector<Json> entries) { return Json(std::move(entries)); }
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

} // namespace

// Adds the parsed edition.json of a real export, from which the tests make damaged or altered
// packages.
class PackageRead : public PackageFixture {
protected:
    // The base goes first: document() exports the lent edition that it saves.
    void SetUp() override {
        PackageFixture::SetUp();
        doc_ = document();
    }
    // The change is made on a copy, so doc_ stays whole for the other cases of the test.
    Json with(const std::function<void(Json&)>& change) {
        Json d = doc_;
        change(d);
        return d;
    }
    Json doc_;
};

TEST_F(PackageRead, RecognisesPackagesAndZipsOfPackagesAndPassesOverTheRest) {
    const Json personal_false = with([](Json& d) { d["personal"] = false; });
    const Json no_personal = with([](Json& d) { d.erase("personal"); });
    const Json newer = with([](Json& d) { d["formatVersion"] = 4; });
    const Json json_export = with([](Json& d) { d["format"] = "reelhaven-export"; });
    // The reader wants exactly one edition, so both two and none are refused with the same
    // message.
    const Json two = with([](Json& d) { d["editions"].push_back(d["editions"][0]); });
    const Json none = with([](Json& d) { d["editions"] = Json::array(); });
    const Json unformatted = with([](Json& d) { d.erase("format"); });
    const Json letterboxd = list({text_entry("diary.csv", "Date,Name\n"), text_entry("ratings.csv", "Date,Name\n")});

    // The flags follow the order of the packages in the file. Zips.zip gives {true, false} for A
    // and B, while C, which is no zip, and D, which holds no package, are passed over. In
    // Newer.zip the one package of format 4 refuses the whole file, although A reads well.
    struct Case {
        const char* file;
        Json layout;
        std::vector<bool> personal; // one flag a package read; empty: not a package
        std::string error = {};     // the message of a refusal
    } cases[] = {
        {"Films.ZIP", list({entry("edition.json", doc_)}), {true}},
        // Recognised by what the file holds, whatever its name.
        {"Films.zipx", list({entry("edition.json", doc_)}), {true}},
        {"Films.csv", list({entry("edition.json", doc_)}), {true}},
        {"Package", list({entry("edition.json", doc_)}), {true}},
        {"Films.dat", list({entry("edition.json", doc_)}), {true}},
        {"Both.zip", list({text_entry("library.json", "{}"), entry("edition.json", doc_)}), {true}},
        {"Library.zip", list({text_entry("library.json", "{}")}), {}, "a whole library export, imported from the settings"},
        {"Zips.zip",
         list({zip_entry("A.zip", list({entry("edition.json", doc_)})), text_entry("notes.txt", "hello"),
          zip_entry("B.ZIP", list({entry("edition.json", personal_false)})), text_entry("C.zip", "not a zip"),
          zip_entry("D.zip", list({text_entry("other.txt", "no package")}))}),
         {true, false}},
        {"Newer.zip", list({zip_entry("A.zip", list({entry("edition.json", doc_)})), zip_entry("B.zip", list({entry("edition.json", newer)}))}),
         {}, "invalid export: made by a newer version of the application (format 4)"},
        {"Export.zip", list({entry("edition.json", json_export)}), {}, "invalid export: not an edition exported from Reelhaven"},
        {"Two.zip", list({entry("edition.json", two)}), {}, "invalid export: edition.json must hold one edition"},
        {"None.zip", list({entry("edition.json", none)}), {}, "invalid export: edition.json must hold one edition"},
        {"NoPersonal.zip", list({entry("edition.json", no_personal)}), {false}},
        {"Unformatted.zip", list({entry("edition.json", unformatted)}), {}, "invalid export: edition.json: missing field `format`"},
        {"NotJson.zip", list({text_entry("edition.json", "{\"format\": ")}), {}, "invalid export: edition.json: "},
        {"Deep.zip", list({text_entry("edition.json", nested(200))}), {}, "invalid export: edition.json: nesting deeper"},
        {"Letterboxd.zip", letterboxd, {}},
        {"Empty.zip", Json::array(), {}},
        // Nesting goes one level deep only.
        {"Deeper.zip", list({zip_entry("outer.zip", list({zip_entry("inner.zip", list({entry("edition.json", doc_)}))}))}), {}},
    };
    for (const auto& c : cases) {
        auto read = editions::read_package(build(c.file, c.layout));
        if (!c.error.empty()) {
            ASSERT_FALSE(read) << c.file;
            // Only the start of the message is compared, so a case can stop before the parser's
            // own wording, as "invalid export: edition.json: " does.
            EXPECT_EQ(read.error().message().substr(0, c.error.size()), c.error) << c.file << ": " << read.error().message();
            continue;
        }
        ASSERT_TRUE(read) << c.file << ": " << read.error().message();
        // A reading ends in one of three ways: an error, an empty optional for a file that is no
        // package, or a list of packages.
        std::vector<bool> personal;
        if (*read)
            for (const auto& p : **read) personal.push_back(p.header.personal);
        EXPECT_EQ(personal, c.personal) << c.file;
        // An empty list would give the same empty flags as no package at all; this check keeps the
        // two apart.
        if (*read) EXPECT_FALSE(read->value().empty()) << c.file;
    }

    // Not a zip archive at all, or no file.
    export_test::write_file(out("Plain.zip"), "just text");
    // A file that is no zip is passed over without an error, whereas a path with no file behind it
    // is an error.
    auto plain = editions::read_package(out("Plain.zip"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(*plain);
    auto absent = editions::read_package(out("Absent.zip"));
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().code(), "io");
    // The codes the import page tells apart.
    auto library_export = editions::read_package(out("Library.zip"));
    ASSERT_FALSE(library_export);
    EXPECT_EQ(library_export.error().code(), "import.library_export");
    // Library.zip and Two.zip are still in the folder from the loop above, so these checks depend
    // on those cases and their file names.
    auto refused = editions::read_package(out("Two.zip"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "export.invalid");
}

TEST_F(PackageRead, SizesAreCheckedBeforeAndWhileInflating) {
    const std::string big_image(3 << 20, 'x'); // inflates far past the 1 KiB it will claim
    struct Case {
        const char* file;
        Json layout;
        std::string lie_about; // the entry whose sizes are rewritten, "{nested}/{entry}" inside a package
        // kLie packs this into an unsigned 32-bit field, so it must stay below 2^32. The first
        // case claims one byte more than 64 MiB (67108865), the second fewer bytes than the
        // document has, and 0xFFFFFF00 is almost 4 GiB.
        std::uint64_t claimed;
        std::string error;
    } cases[] = {
        {"Document.zip", list({entry("edition.json", doc_)}), "edition.json", (64ULL << 20) + 1, "invalid export: unreadable edition.json"},
        {"ShortDocument.zip", list({entry("edition.json", doc_)}), "edition.json", 100, "invalid export: unreadable edition.json"},
        {"Bomb.zip", list({zip_entry("bomb.zip", list({entry("edition.json", doc_)}))}), "bomb.zip", 0xFFFFFF00ULL,
         "invalid export: damaged archive bomb.zip"},
        {"Lying.zip",
         list({zip_entry("A.zip", list({entry("edition.json", doc_)})),
          {{"name", "big.zip"}, {"text", big_image}, {"deflate", true}}}),
         "big.zip", 1024, "invalid export: damaged archive big.zip"},
    };
    for (const auto& c : cases) {
        const auto path = build(c.file, c.layout);
        // The finished archive is patched in place: the size at byte 22 of the local header and at
        // byte 24 of the central directory record. The packed data stays as it was, so only the
        // claim is false.
        export_test::python(kLie, {path.string(), c.lie_about, std::to_string(c.claimed)});
        auto read = editions::read_package(path);
        ASSERT_FALSE(read) << c.file;
        EXPECT_EQ(read.error().message(), c.error) << c.file;
    }
}

TEST_F(PackageRead, AMemberNoReaderTakesIsPassedOverUnbuilt) {
    // 60 MB of [] under a key of edition.json that no reader takes, deflated to little.
    std::string items;
    // Twenty million times the three characters "[]," make 60,000,000.
    items.reserve(60'000'001);
    for (int i = 0; i < 20'000'000; ++i) items += "[],";
    // The last comma becomes the bracket that closes the outer list: after two rounds "[],[],"
    // would turn into "[],[]]", and the opening bracket is added below.
    items.back() = ']';
    std::string text = doc_.dump();
    // Position 1 is just behind the opening brace. The comma at the end joins the new member to
    // the document's first one.
    text.insert(1, R"("zzz":[)" + items + ",");
    items = {};
    const auto path = build("Unknown.zip", list({{{"name", "edition.json"}, {"text", text}, {"deflate", true}}}));
    text = {};
    // On Linux, writing 5 here resets the peak of resident memory to the present value, so the
    // text built above does not hide what the reading adds.
    std::ofstream("/proc/self/clear_refs") << "5";
    // The line looks like "VmHWM:   2048 kB". substr(6) cuts the label, stoll skips the blanks and
    // stops at the unit, and times 1024 gives 2097152 bytes. Without such a line the result is -1
    // and the check below is left out.
    const auto peak = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
        return -1LL;
    };
    const auto before = peak();
    auto read = editions::read_package(path);
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_TRUE(*read);
    EXPECT_EQ((*read)->size(), 1u);
#if !defined(__SANITIZE_ADDRESS__)
    // The text is held while it is parsed; the values under the unknown key are not.
    if (before > 0) EXPECT_LT(peak() - before, 256LL << 20);
#endif
}

class PackageImages : public PackageRead {
protected:
    // Turns the document's artwork records into the list that import_packages is asked to find
    // images for.
    std::vector<Artwork> artworks() const {
        std::vector<Artwork> out;
        for (const auto& a : doc_["artworks"]) {
            auto artwork = json::read<Artwork>(a, json::ReadMode::Stored);
            EXPECT_TRUE(artwork) << artwork.error().message;
            if (artwork) out.push_back(*artwork);
        }
        return out;
    }
    // A folder apart from library(), where the fixture stored both pictures, so an import into
    // this one has to fetch them.
    fs::path other() const { return dir_.path() / "Other library"; }
    fs::path stored(const fs::path& library, const media::ImportedImage& image) const {
        return *media::original_path(library, image.image.sha256, "png");
    }
    // The entry is named by the image's digest even when other bytes are passed, which is how a
    // changed image is made. The bytes go through a file because a PNG is not UTF-8 text that JSON
    // could carry. kBuild reads that file only when the zip is built, so a second call for the
    // same image replaces the bytes for a layout not yet built.
    Json image_entry(const media::ImportedImage& image, std::string bytes = {}) {
        const auto from = out(image.image.sha256 + ".bytes");
        export_test::write_file(from, bytes.empty() ? image.bytes : bytes);
        return {{"name", *exports::image_entry_name(image.image.sha256, "png")}, {"from", from.string()}};
    }
};

TEST_F(PackageImages, OnlyTheMissingImagesAreStoredEachUnderItsOwnDigest) {
    const auto package = out("Alien.zip");
    ASSERT_TRUE(editions::export_editions(catalog(), library(), {lent_}, package, true));
    ASSERT_EQ(artworks().size(), 3u); // two images between them

    auto imported = editions::import_packages(package, artworks(), other());
    ASSERT_TRUE(imported) << imported.error().message();
    for (const auto* image : {&poster_, &cover_})
        EXPECT_EQ(export_test::read_file(stored(other(), *image)), image->bytes);

    // Everything is there now: the package is not even opened.
    fs::remove(package);
    EXPECT_TRUE(editions::import_packages(package, artworks(), other()));
    // An empty list asks for no image, so the removed package does not matter here either.
    EXPECT_TRUE(editions::import_packages(package, {}, other()));
}

TEST_F(PackageImages, ImagesComeFromWhicheverPackageOfAZipHoldsThem) {
    // A has no image, B only the cover and C only the poster. The import has to search all three
    // and must not give up at the first one that lacks an image.
    const auto zip = build("Zips.zip", list({zip_entry("A.zip", list({entry("edition.json", doc_)})),
                                        zip_entry("B.zip", list({entry("edition.json", doc_), image_entry(cover_)})),
                                        zip_entry("C.zip", list({entry("edition.json", doc_), image_entry(poster_)}))}));
    auto imported = editions::import_packages(zip, artworks(), other());
    ASSERT_TRUE(imported) << imported.error().message();
    EXPECT_TRUE(fs::exists(stored(other(), poster_)));
    EXPECT_TRUE(fs::exists(stored(other(), cover_)));
}

TEST_F(PackageImages, AChangedOrMissingImageIsRefusedByName) {
    std::string changed = poster_.bytes;
    // A PNG ends in an IEND chunk of 12 bytes. The four before it, 16 to 13 from the end, are the
    // checksum of the preceding chunk, so the byte 14 from the end lies in it.
    changed[changed.size() - 14] ^= 0x01; // inside the last chunk's checksum: still a PNG header
    const auto changed_digest = media::sha256_hex(changed);
    const auto poster_name = *exports::image_entry_name(poster_.image.sha256, "png");
    const auto cover_name = *exports::image_entry_name(cover_.image.sha256, "png");

    struct Case {
        const char* file;
        Json layout;
        // The cases run in order, and those that name other() share one folder: what an earlier
        // case stored there is still present for a later one.
        fs::path library;
        std::string error; // empty: the import succeeds
    } cases[] = {
        {"Changed.zip", list({entry("edition.json", doc_), image_entry(cover_), image_entry(poster_, changed)}), other(),
         "invalid export: damaged image " + poster_name},
        {"Missing.zip", list({entry("edition.json", doc_), image_entry(cover_)}), other(),
         "invalid export: missing image " + poster_.image.sha256 + ".png"},
        // The library that made the package has both images: no entry is needed.
        {"NoImages.zip", list({entry("edition.json", doc_)}), library(), ""},
        {"NotAZip.zip", {}, other(), "invalid backup: not a zip archive"},
    };
    for (const auto& c : cases) {
        fs::path path = out(c.file);
        // The null layout marks the case whose file is plain text instead of an archive.
        if (c.layout.is_null()) export_test::write_file(path, "not a zip");
        else path = build(c.file, c.layout);
        auto imported = editions::import_packages(path, artworks(), c.library);
        if (c.error.empty()) {
            EXPECT_TRUE(imported) << c.file << ": " << imported.error().message();
        } else {
            ASSERT_FALSE(imported) << c.file;
            EXPECT_EQ(imported.error().message(), c.error) << c.file;
        }
    }
    // The changed bytes stayed, named by their own digest; the poster itself never arrived.
    EXPECT_EQ(export_test::read_file(*media::original_path(other(), changed_digest, "png")), changed);
    EXPECT_FALSE(fs::exists(stored(other(), poster_)));

    // An image entry inflating past what it declares is damaged; an artwork naming no valid image fails first.
    const auto lying = build("Lying.zip", list({entry("edition.json", doc_), image_entry(cover_), image_entry(poster_)}));
    // The cover's entry now claims 10 bytes, fewer than it unpacks to.
    export_test::python(kLie, {lying.string(), cover_name, "10"});
    // A new folder, so the cover cannot already be there and has to be read from the damaged
    // entry.
    auto refused = editions::import_packages(lying, artworks(), dir_.path() / "Third library");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "invalid export: damaged image " + cover_name);
    auto bad = artworks();
    // The digest becomes part of a file name, so one holding a path must be refused. The package
    // is the damaged one from above, yet the error is about the name.
    bad[0].image.sha256 = "../../escape";
    auto invalid = editions::import_packages(lying, bad, other());
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().code(), "export.invalid");
    EXPECT_EQ(invalid.error().message(), "invalid export: invalid image name ../../escape.png");
}
