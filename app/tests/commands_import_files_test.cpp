// Describing an import file and attaching cover scans, through the dispatcher, on a library in a
// temporary folder.
#include <fstream>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "catalog_core/catalog/image_codec.hpp"
#include "commands_test_support.hpp"

namespace {

using commands_test::id;
using nlohmann::json;
namespace fs = std::filesystem;

// Makes a flat grey JPEG of 60 by 90 pixels, so that different shades give different files.
// libvips has to be set up before the first image is built.
std::string picture(double shade) {
    catalog_core::media::ensure_vips();
    // Adding a number to an image gives floating-point pixels in libvips, so they are cast back to
    // 8 bits and marked as sRGB before encoding.
    const auto image = (vips::VImage::black(60, 90, vips::VImage::option()->set("bands", 3)) + shade)
                           .cast(VIPS_FORMAT_UCHAR)
                           .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // A failed encoding gives an empty string, which a test would then write as an empty file and
    // see counted as a failed cover.
    return catalog_core::media::encode_jpeg(image, 90).value_or("");
}

class ImportFileCommands : public commands_test::Commands {
protected:
    // The name may hold folders, such as "IMAGES/P10f.jpg", and these are made first. The stream
    // is a temporary, so the file is written and closed before the path is returned.
    fs::path write(const std::string& name, const std::string& bytes) {
        const auto p = tmp_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Expects a refusal and gives its code: empty when the error has none, or the whole reply as
    // text when it is no object, so a failed comparison shows what came back.
    std::string code_of(const std::string& name, const json& args) {
        const auto reply = raw_call(name, args.dump());
        EXPECT_FALSE(reply.ok) << name << " " << reply.json;
        const auto j = json::parse(reply.json);
        return j.is_object() ? j.value("code", "") : j.dump();
    }
};

TEST_F(ImportFileCommands, ReadDescribesACsvWithGuessedColumnsAndNullsForOtherKinds) {
    const auto csv = write("films.csv", "Title;Year;Format\nAlien;1979;Blu-ray\nHeat;1995;DVD\n");
    // Null for "sheet" and "images" is accepted just like leaving them out, as the second call
    // below does.
    const auto r = ok("import_sheet_read", json{{"path", csv.string()}, {"sheet", nullptr}, {"images", nullptr}}.dump());
    EXPECT_EQ(r["format"]["kind"], "csv");
    EXPECT_EQ(r["format"]["separator"], ";");
    EXPECT_EQ(r["headers"], json::parse(R"(["Title","Year","Format"])"));
    // Two films in three lines: the header is not counted, and it is not among the samples either,
    // so samples[1] is the line for Heat.
    EXPECT_EQ(r["rows"], 2);
    EXPECT_EQ(r["columns"][0], "title");
    EXPECT_EQ(r["columns"][1], "year");
    EXPECT_EQ(r["samples"][1][0], "Heat");
    // Every key is present, empty ones as null or 0, in the order the page reads them; "sheet" and
    // "images" may be left out.
    const auto reply = raw_call("import_sheet_read", json{{"path", csv.string()}}.dump());
    // The plain json type sorts its keys, which would hide the order; ordered_json keeps them as
    // they were sent.
    const auto ordered = nlohmann::ordered_json::parse(reply.json);
    std::vector<std::string> keys;
    for (const auto& [k, v] : ordered.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "headers", "samples", "rows", "columns", "dateOrder",
                                              "collection", "coversDir", "covers", "letterboxd", "editions"}));
    EXPECT_TRUE(r["collection"].is_null());
    EXPECT_TRUE(r["letterboxd"].is_null());
    EXPECT_EQ(r["covers"], 0);
}

TEST_F(ImportFileCommands, ReadRefusesFilesItCannotDescribeAndWritesNothing) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* code;
    };
    // The first is sound XML with a root that no known format uses. The second starts with the ZIP
    // signature that a workbook has, but no archive follows, so the kind is recognised and reading
    // it fails.
    const std::vector<Case> cases{
        {"notes.xml", "<?xml version=\"1.0\"?><Notes><Note>a</Note></Notes>", "import.unknown_format"},
        {"broken.xlsx", "PK\x03\x04 not really a workbook", "import.unreadable"},
    };
    for (const auto& c : cases) {
        const auto p = write(c.name, c.bytes);
        EXPECT_EQ(code_of("import_sheet_read", json{{"path", p.string()}}), c.code) << c.name;
    }
    // Any code will do for a file that is not there; code_of gives an empty string if there is
    // none.
    EXPECT_FALSE(code_of("import_sheet_read", json{{"path", (tmp_ / "absent.csv").string()}}).empty());
    // Joining an empty string turns the count into text, the form in which column() returns its
    // values.
    EXPECT_EQ(column("SELECT count(*) || '' FROM work"), std::vector<std::string>{"0"});
}

TEST_F(ImportFileCommands, CoversAttachFrontsAndBacksAndCountWhatIsMissing) {
    save_movie(1, "Alien");
    save_edition(10, 1);
    save_edition(11, 1);
    save_edition(12, 1);
    const auto scans = tmp_ / "IMAGES";
    // The profile id is followed by "f" for the front and "b" for the back.
    write("IMAGES/P10f.jpg", picture(40));
    write("IMAGES/P10b.jpg", picture(80));
    write("IMAGES/P12f.jpg", "not a picture");
    // P11 has no scans. The last profile would reach the scans of P10 if its id were simply joined
    // to the folder, so it has to count as missing and give edition 11 nothing.
    const json profiles = json::array({{{"editionId", id(10)}, {"profileId", "P10"}},
                                       {{"editionId", id(11)}, {"profileId", "P11"}},
                                       {{"editionId", id(12)}, {"profileId", "P12"}},
                                       {{"editionId", id(11)}, {"profileId", "../IMAGES/P10"}}});
    const auto r = ok("import_covers", json{{"dir", scans.string()}, {"profiles", profiles}}.dump());
    // Imported counts pictures, P10f and P10b. Missing counts profiles without any scan, P11 and
    // the one with "../". Failed is P12f, which exists but cannot be decoded; the back that P12
    // lacks is not counted.
    EXPECT_EQ(r, json::parse(R"({"imported":2,"missing":2,"failed":1})"));
    // Only the front becomes the primary picture.
    EXPECT_EQ(column("SELECT role || ' ' || is_primary FROM artwork WHERE edition_id = '" + id(10) +
                     "' ORDER BY role"),
              (std::vector<std::string>{"cover_back 0", "cover_front 1"}));
    EXPECT_EQ(column("SELECT count(*) || '' FROM artwork WHERE edition_id <> '" + id(10) + "'"),
              std::vector<std::string>{"0"});
}

TEST_F(ImportFileCommands, CoversRefuseAProfileThatIsNoRecord) {
    // Without an "editionId" the whole call is refused; the profile is not just counted as
    // missing.
    const auto reply = raw_call("import_covers", json{{"dir", tmp_.path().string()},
                                                      {"profiles", json::array({{{"profileId", "P1"}}})}}
                                                     .dump());
    EXPECT_FALSE(reply.ok) << reply.json;
}

} // namespace
