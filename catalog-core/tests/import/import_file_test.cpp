#include "catalog_core/import/import_file.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "catalog_core/import/csv.hpp"
#include "catalog_core/import/file_bytes.hpp"
#include "temp_dir.hpp"

using namespace catalog_core;
using namespace catalog_core::sheet;

namespace {

const std::filesystem::path kFixtures = RVH_FIXTURES_DIR;

// Uses EXPECT because ASSERT returns without a value and cannot be used in a function that returns
// one. A failed read yields an empty result, so the caller's comparisons fail without touching a
// missing value.
SheetReadResult read_ok(const std::filesystem::path& path, const ImportReaders& readers = {}) {
    auto read = read_import_file(path, std::nullopt, std::nullopt, readers);
    EXPECT_TRUE(read) << read.error().message();
    return read ? *read : SheetReadResult{};
}

} // namespace

// One workbook is the reference and the same collection in other formats has to give equal JSON,
// so a change to one reader that alters a cell, a column or a count shows up here.
TEST(ImportFile, SameAnswerForEveryFormatOfOneCollection) {
    auto reference = to_json(read_ok(kFixtures / "collection.xlsx"));
    EXPECT_EQ(reference["rows"], 5);
    EXPECT_EQ(reference["samples"].size(), 5u);
    // The null in eighth place holds the position of a column that has no field, which keeps the
    // later entries aligned with their headers.
    EXPECT_EQ(reference["columns"].dump(),
              R"(["title","originalTitle","year","medium","purchaseDate","price","runtime",null,"editionNotes"])");
    EXPECT_EQ(reference["dateOrder"], nullptr);
    // The 1904 workbooks count days from another epoch than the reference, so their stored date
    // numbers differ and must be converted by the workbook's own setting to give equal samples.
    for (std::string file : {"collection.ods", "collection.xls", "collection-1904.xlsx", "collection-1904.xls", "collection-utf8-bom.csv",
                             "collection-windows-1252.csv", "collection-utf16le.csv", "collection-utf16be.csv"}) {
        auto answer = to_json(read_ok(kFixtures / file));
        // Kind, separator, encoding and sheet names differ by file, so the format is taken out of
        // both sides before they are compared.
        answer.erase("format");
        auto expected = reference;
        expected.erase("format");
        EXPECT_EQ(answer, expected) << file;
    }
}

// Compares the whole dump, so key names, nulls and key order are all fixed. The keys are not
// alphabetical: the match needs a JSON type that keeps insertion order, and moving a field in
// to_json breaks it.
TEST(ImportFile, JsonForm) {
    TempDir dir("rvh-import-json");
    // 25/12/2024 can only be day first, which settles the ambiguous 01/02/2024 and gives
    // day_first. The Brazil row has empty cells and still appears with three entries.
    auto file = dir.write("films.csv", "Title;Purchase date;Note\nAlien;25/12/2024;4/5\nHeat;01/02/2024;3\nBrazil;;\n");
    auto json = to_json(read_ok(file));
    EXPECT_EQ(json.dump(),
              R"({"format":{"kind":"csv","separator":";","encoding":"utf-8","sheets":[],"sheet":null},)"
              R"("headers":["Title","Purchase date","Note"],"samples":[["Alien","25/12/2024","4/5"],["Heat","01/02/2024","3"],["Brazil","",""]],)"
              R"("rows":3,"columns":["title","purchaseDate","rating"],"dateOrder":"day_first","collection":null,"coversDir":null,"covers":0,)"
              R"("letterboxd":null,"editions":null})");

    // Rows counts all 25 films while samples stop at 20, so the last sample is Film 19, counting
    // from Film 0.
    std::string many = "Title\n";
    for (int i = 0; i < 25; ++i) many += "Film " + std::to_string(i) + "\n";
    auto big = read_ok(dir.write("many.txt", many));
    EXPECT_EQ(big.rows, 25u);
    EXPECT_EQ(big.samples.size(), 20u);
    EXPECT_EQ(big.samples.back(), std::vector<std::string>{"Film 19"});
}

TEST(ImportFile, DetectionOrder) {
    TempDir dir("rvh-import-order");
    auto csv = dir.write("films.csv", "Title,Year\nAlien,1979\n");
    std::vector<std::string> asked;
    ImportReaders readers;
    readers.edition_packages = [&](const std::filesystem::path&) -> Result<std::optional<PackagesRead>> {
        asked.push_back("packages");
        return std::nullopt;
    };
    readers.letterboxd = [&](const std::filesystem::path&) -> Result<std::optional<LetterboxdRead>> {
        asked.push_back("letterboxd");
        return std::nullopt;
    };
    readers.dvd_profiler = [&](std::string_view) -> Result<std::optional<CollectionRead>> {
        asked.push_back("dvd_profiler");
        return std::nullopt;
    };
    EXPECT_EQ(read_ok(csv, readers).format.kind, SheetFormatKind::csv);
    EXPECT_EQ(asked, (std::vector<std::string>{"packages", "letterboxd"})); // not ".xml": no DVD Profiler read

    // A Letterboxd export answers first; the import input never asks for one.
    readers.letterboxd = [](const std::filesystem::path&) -> Result<std::optional<LetterboxdRead>> {
        return LetterboxdRead{LetterboxdSummary{3, 1, 4, 2, 1, 5}, {}};
    };
    auto letterboxd = to_json(read_ok(csv, readers));
    EXPECT_EQ(letterboxd["format"]["kind"], "letterboxd");
    EXPECT_EQ(letterboxd["rows"], 3);
    EXPECT_EQ(letterboxd["letterboxd"].dump(), R"({"diary":3,"reviews":1,"watched":4,"ratings":2,"likes":1,"watchlist":5})");
    EXPECT_EQ(letterboxd["headers"].size(), 0u);
    auto input = read_import_input(csv, std::nullopt, readers);
    ASSERT_TRUE(input);
    EXPECT_TRUE(std::holds_alternative<SheetTable>(*input));

    // Edition packages come before everything.
    readers.edition_packages = [](const std::filesystem::path&) -> Result<std::optional<PackagesRead>> {
        // The payload only has to come back unchanged, so a string will do. It must be a
        // std::string: a bare literal would be stored as const char* and the any_cast below would
        // throw.
        return PackagesRead{EditionsSummary{2, 1, 3, 4}, std::string("packages")};
    };
    auto editions = to_json(read_ok(csv, readers));
    EXPECT_EQ(editions["format"]["kind"], "editions");
    EXPECT_EQ(editions["rows"], 2);
    EXPECT_EQ(editions["editions"].dump(), R"({"editions":2,"personal":1,"works":3,"images":4})");
    auto packages = read_import_input(csv, std::nullopt, readers);
    ASSERT_TRUE(packages);
    ASSERT_TRUE(std::holds_alternative<PackagesRead>(*packages));
    EXPECT_EQ(std::any_cast<std::string>(std::get<PackagesRead>(*packages).packages), "packages");

    // An error of a reader ends the read.
    readers.edition_packages = [](const std::filesystem::path&) -> Result<std::optional<PackagesRead>> {
        return fail(CatalogError::plain(ErrorKind::LibraryExport));
    };
    auto failed = read_import_file(csv, std::nullopt, std::nullopt, readers);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), "import.library_export");
}

TEST(ImportFile, DvdProfilerCollections) {
    TempDir dir("rvh-import-dvd");
    ImportReaders readers;
    std::vector<std::string> cover_ids_asked;
    readers.dvd_profiler = [](std::string_view bytes) -> Result<std::optional<CollectionRead>> {
        // Content without the tag gives an error, not a pass. If the plain text list.XML further
        // down were handed to this reader, read_ok would fail.
        if (bytes.find("<Collection>") == std::string_view::npos) return fail(CatalogError::with_text(ErrorKind::InvalidSheet, "bad xml"));
        return CollectionRead{CollectionSummary{4, 3, 1, 1}, {"A", "B"}, {}};
    };
    readers.count_covers = [&](const std::filesystem::path&, const std::vector<std::string>& ids) -> std::uint32_t {
        cover_ids_asked = ids;
        return 1;
    };
    // A byte order mark, spaces and line breaks before the first tag must be skipped when looking
    // for markup, or this file would be taken for CSV.
    auto xml = dir.write("db/collection.xml", "\xEF\xBB\xBF \r\n\t<Collection></Collection>");
    std::filesystem::create_directories(dir.path / "IMAGES"); // one level above the collection

    auto found = read_ok(xml, readers);
    EXPECT_EQ(found.format.kind, SheetFormatKind::dvd_profiler);
    EXPECT_EQ(found.rows, 4u);
    EXPECT_EQ(found.collection, (CollectionSummary{4, 3, 1, 1}));
    // The folder is found by going up from the file's own folder, and the ".." stays in the
    // reported path because it is not normalised.
    EXPECT_EQ(found.covers_dir, display_path(dir.path / "db" / ".." / "IMAGES"));
    EXPECT_EQ(found.covers, 1u);
    EXPECT_EQ(cover_ids_asked, (std::vector<std::string>{"A", "B"}));

    // A given folder is reported; one that does not exist, or a file, is refused with an error naming it.
    std::filesystem::create_directories(dir.path / "scans");
    // The third argument names the covers folder. It wins over the IMAGES folder, which still
    // exists and was found by itself above.
    auto given = read_import_file(xml, std::nullopt, (dir.path / "scans").string(), readers);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->covers_dir, display_path(dir.path / "scans"));
    for (const auto& wrong : {dir.path / "nowhere", xml}) {
        auto refused = read_import_file(xml, std::nullopt, wrong.string(), readers);
        ASSERT_FALSE(refused) << wrong;
        EXPECT_EQ(refused.error().code(), "io");
        EXPECT_NE(refused.error().message().find(wrong.string()), std::string::npos) << refused.error().message();
    }

    // ".xml" that does not start with markup is CSV text.
    auto text = read_ok(dir.write("list.XML", "Title;Year\nAlien;1979\n"), readers);
    EXPECT_EQ(text.format.kind, SheetFormatKind::csv);
    EXPECT_EQ(text.rows, 1u);

    EXPECT_FALSE(dvdprofiler::starts_with_markup(""));
    EXPECT_FALSE(dvdprofiler::starts_with_markup(" \n "));
    // The literal is split because a hex escape takes in every hex digit after it, and "a" is one.
    // The first character after the mark decides, so the later "<" does not count.
    EXPECT_FALSE(dvdprofiler::starts_with_markup("\xEF\xBB\xBF" "a<"));
}

// Creates the candidate folders one at a time, so each answer shows which place is searched and
// which wins: a folder beside the file comes before the default one under the profile.
TEST(ImportFile, ImagesFolderCandidates) {
    TempDir dir("rvh-import-images");
    auto file = dir.path / "export" / "collection.xml";
    std::filesystem::create_directories(file.parent_path());
    auto profile = dir.path / "profile";
    auto default_images = profile / "DVD Profiler" / "Databases" / "Default" / "IMAGES";
    EXPECT_EQ(dvdprofiler::images_folder(std::nullopt, file, profile), std::nullopt);
    std::filesystem::create_directories(default_images);
    EXPECT_EQ(dvdprofiler::images_folder(std::nullopt, file, profile), default_images);
    // The default folder exists by now, but without a profile path there is nothing to look under.
    EXPECT_EQ(dvdprofiler::images_folder(std::nullopt, file, std::nullopt), std::nullopt);
    std::filesystem::create_directories(dir.path / "export" / "IMAGES");
    EXPECT_EQ(dvdprofiler::images_folder(std::nullopt, file, profile), dir.path / "export" / "IMAGES");
    // A bare file name has no parent folder. The answer is then empty even though the default
    // folder exists under the given profile.
    EXPECT_EQ(dvdprofiler::images_folder(std::nullopt, "collection.xml", profile), std::nullopt);
}

// The workbook is a valid import file for read_import_file, but here nothing else is tried: a file
// that is not a Letterboxd export is an error.
TEST(ImportFile, LetterboxdInputOnlyFromItsReader) {
    auto read = read_letterboxd_input(kFixtures / "collection.xlsx");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code(), "import.unknown_format");
    EXPECT_EQ(read.error().message(), "not a collection export this app reads");
}

TEST(ImportFile, AFilePastItsBoundIsRefusedBeforeItIsRead) {
    TempDir dir("import-file-bound");
    // Sparse: 20 GiB on the disk's say-so, nothing written; read whole it would end the process.
    const auto big = [&](const std::string& name) {
        const auto path = dir.write(name, "");
        // The cast matters: 20 << 30 is 21,474,836,480 and would overflow a 32-bit int.
        std::filesystem::resize_file(path, std::uintmax_t{20} << 30);
        return path;
    };
    const std::string said = ": larger than 256 MiB, the most this file can be";
    // The names cover the different extensions, none at all included, because the extension steers
    // the choice of reader and the size has to be checked whichever way is taken.
    for (const char* name : {"big.csv", "big.xml", "big.zip", "big.xlsx", "big.ods", "big.xls", "big", "big.txt"}) {
        SCOPED_TRACE(name);
        const auto path = big(name);
        const auto read = read_import_file(path, std::nullopt, std::nullopt, {});
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code(), "io");
        EXPECT_EQ(read.error().message(), "I/O error on " + path.string() + said);
        const auto input = read_import_input(path, std::nullopt, {});
        ASSERT_FALSE(input);
        EXPECT_EQ(input.error().message(), "I/O error on " + path.string() + said);
    }
    for (const char* name : {"diary.csv", "letterboxd.zip"}) {
        SCOPED_TRACE(name);
        const auto path = big(name);
        const auto read = read_letterboxd_input(path);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), "I/O error on " + path.string() + said);
    }
    // Past the bound by one byte is past it.
    const auto just = dir.write("just.csv", "");
    // Calls read_csv_file directly, so the bound has to hold in that function too and not only in
    // the entry points above it.
    std::filesystem::resize_file(just, kMaxSheetFileBytes + 1);
    EXPECT_EQ(read_csv_file(just).error().message(), "I/O error on " + just.string() + said);
}
