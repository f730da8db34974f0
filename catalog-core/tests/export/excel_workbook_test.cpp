/*
 * Exports a small library to an .xlsx file, reads it back through openpyxl and compares sheets,
 * cells, types and formats with what the saved data should give. The fixture fills an in-memory
 * catalogue and loads it into data_ and languages_; its tests export from those two, not from the
 * catalogue. The exported() helper joins the halves: it writes the workbook, checks that the
 * folder holds nothing else, then reads the workbook back. Tests outside the fixture build their
 * own input for the empty library, for replacing an older file and for exports that must be
 * refused. The last test hands the workbook to LibreOffice as a second, independent reader.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "../catalog/catalog_support.hpp"
#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/export/excel.hpp"
#include "catalog_core/export/library_data.hpp"
#include "excel_support.hpp"

using namespace catalog_core;
using namespace catalog_core::excel;
using namespace excel_test;
using catalog_test::make_work;
using catalog_test::new_id;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// set_level returns void, so the comma expression supplies the true that initialises the constant.
// Being at namespace scope, it runs before the tests start.
const bool quiet_logs = (spdlog::set_level(spdlog::level::warn), true);

// Gives the form Python's isoformat() has for a datetime without a fraction, so the two strings
// can be compared exactly. The division drops the milliseconds: 86'400'500 becomes 86'400 seconds
// and prints 1970-01-02T00:00:00. gmtime_r keeps the result independent of the machine's time
// zone.
std::string utc_date(std::int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

// The names directly inside a folder, files and subfolders alike. directory_iterator promises no
// order, so they are sorted before being compared with a list.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A small library saved through the catalogue: two movies, a series with two seasons, editions with
// discs, tracks and files.
class ExcelWorkbookTest : public ::testing::Test {
protected:
    // The steps depend on each other: tag, genre and categories come first because the works use
    // their ids, and works come before the editions that refer to them. A fatal failure here keeps
    // GoogleTest from running the test body.
    void SetUp() override {
        auto opened = Catalog::open_in_memory();
        ASSERT_TRUE(opened) << opened.error().message();
        catalog_.emplace(std::move(*opened));
        Catalog& c = *catalog_;

        auto tag = c.save_tag(Tag{new_id<TagId>(), "Favourites", std::nullopt});
        ASSERT_TRUE(tag) << tag.error().message();
        auto genre = c.save_genre(Genre{new_id<GenreId>(), "Science Fiction"});
        ASSERT_TRUE(genre) << genre.error().message();
        auto films = c.save_category(Category{new_id<CategoryId>(), "Films", std::nullopt});
        ASSERT_TRUE(films) << films.error().message();
        // A child of Films, so that the Category column has a path to show: "Films › Sci-fi".
        auto scifi = c.save_category(Category{new_id<CategoryId>(), "Sci-fi", films->id});
        ASSERT_TRUE(scifi) << scifi.error().message();

        Work alien = make_work(WorkKind::Movie, "Alien");
        alien.year = 1979;
        alien.runtime_min = 117;
        alien.genre_ids = {genre->id};
        alien.tag_ids = {tag->id};
        alien.category_id = scifi->id;
        alien.countries = {"GB", "US"};
        alien.original_languages = {"en"};
        alien.certification = "16";
        alien.certification_country = "FR";
        // Ratings are stored in half stars: 7 is exported as 3.5 and, for the next movie, 8 as 4.
        // The pair covers a fractional and a whole number.
        alien.personal_rating = 7;
        alien.liked = true;
        alien.external_ids = {{"imdb", "tt0078748", std::nullopt}, {"tmdb", "348", std::nullopt}};
        alien.overview = "In space, no one can hear you scream.";
        // One director and two cast members, to be split by role into the Directors and Cast
        // columns. The expected Cast text has the performers' names in this order, without their
        // characters.
        alien.credits = {{new_id(), new_id<PersonId>(), "Ridley Scott", CreditRole::Director, std::nullopt},
                         {new_id(), new_id<PersonId>(), "Sigourney Weaver", CreditRole::Cast, std::string("Ripley")},
                         {new_id(), new_id<PersonId>(), "Tom Skerritt", CreditRole::Cast, std::string("Dallas")}};
        save(alien);
        alien_ = alien.id;

        // A title that a spreadsheet would evaluate if it were written as a formula. It also sorts
        // before the letters, which puts this movie in data row 0, Alien in row 1 and Lost in row
        // 2.
        Work formula = make_work(WorkKind::Movie, "=1+1");
        formula.personal_rating = 8;
        save(formula);

        Work lost = make_work(WorkKind::Series, "Lost");
        save(lost);
        std::vector<SeasonInput> seasons;
        for (int n : {1, 2}) seasons.push_back({make_work(WorkKind::Season, "Season " + std::to_string(n)), {}});
        // The saved seasons come back in the result; index 1 is season 2, which gets an edition of
        // its own below.
        auto children = c.save_series_children(lost.id, seasons);
        ASSERT_TRUE(children) << children.error().message();

        Edition e = catalog_test::make_edition({alien.id});
        // Prices are in cents: 1999 is expected as 19.99 with format 0.00, and the 2000 of the
        // next edition as 20 with format General.
        e.purchase_price_cents = 1999;
        e.currency = "EUR";
        e.country = "FR";
        e.packaging = Packaging::Steelbook;
        e.slipcover = true;
        // The sheet states this the other way round: false here gives Yes under "Hidden from the
        // edition view", and an edition left on the shelf gives an empty cell.
        e.on_shelf = false;
        const Uuid disc1 = new_id(), disc2 = new_id();
        // Tracks and files refer to a disc by its id, while the sheets show its number: disc1 is
        // expected as 1 and disc2 as 2.
        e.discs = {Disc{}, Disc{}};
        e.discs[0].id = disc1;
        e.discs[1].id = disc2;
        VideoTrack video{};
        video.id = new_id();
        video.disc_id = disc2;
        video.resolution = "2160p";
        video.dolby_vision = true;
        video.hdr10 = true;
        e.video_tracks = {video};
        // Two tracks on disc 2 and one on no disc. Their "#" values are expected to be 1, 2 and 1,
        // so numbering starts again for each disc group. English occurs twice but appears once in
        // the edition's "Audio languages". The first pair spells out its type because the list's
        // element type is deduced from it; the bare braces after it cannot supply one.
        for (auto [disc, language] : {std::pair<std::optional<Uuid>, std::string>{disc2, "en"}, {disc2, "fr"},
                                      {std::nullopt, "en"}}) {
            AudioTrack a{};
            a.id = new_id();
            a.disc_id = disc;
            a.language_code = language;
            e.audio_tracks.push_back(a);
        }
        MediaFile big{};
        big.id = new_id();
        big.role = FileRole::Main;
        // Sizes are shown in decimal gigabytes: 4'700'000'000 / 1'000'000'000 is 4.7, and the
        // small file gives exactly 1, which needs no decimals.
        big.size_bytes = 4'700'000'000;
        big.disc_id = disc1;
        big.hashes = {{"md5", "d41d8cd98f00b204e9800998ecf8427e"}, {"sha256", "e3b0c442"}};
        big.locations = {FileLocation{new_id(), std::string("Archive 2"), "movies\\alien.mkv", std::nullopt}};
        MediaFile small{};
        small.id = new_id();
        small.role = FileRole::Extra;
        small.size_bytes = 1'000'000'000;
        e.files = {big, small};
        save_edition(e);

        // This edition has no tracks, so its "Dynamic range" cell must be empty.
        Edition round = catalog_test::make_edition({formula.id});
        round.purchase_price_cents = 2000;
        save_edition(round);

        // The edition belongs to the season, not to the series. It must still count as 1 under
        // Editions in Lost's row, and the editions sheet names it "Lost — Season 2".
        Edition season2 = catalog_test::make_edition({(*children)[1].id});
        season2.medium = "DVD";
        save_edition(season2);

        // Loaded after the last save, so that data_ holds everything saved above, with the
        // creation times the catalogue gave the works.
        auto data = exports::load_catalog(c);
        ASSERT_TRUE(data) << data.error().message();
        data_ = std::move(*data);
        // The exporter takes language names from this list, which is how "en" can become "English"
        // or, in a French export, "Anglais".
        auto languages = c.languages();
        ASSERT_TRUE(languages) << languages.error().message();
        languages_ = std::move(*languages);
    }

    // The ASSERT needs a function returning void, and on failure it leaves only this helper: SetUp
    // goes on with its next line. The fatal failure is still recorded, so the test body does not
    // run.
    void save(const Work& w) {
        auto saved = catalog_->save_work(w);
        ASSERT_TRUE(saved) << saved.error().message();
    }
    void save_edition(const Edition& e) {
        auto saved = catalog_->save_edition(e);
        ASSERT_TRUE(saved) << saved.error().message();
    }

    // Returns no sheets when the export fails, so callers must assert the number of sheets before
    // indexing. The folder is checked before read_workbook puts its JSON file beside the workbook.
    // The check allows one name only, so a test that exports twice has to remove the first
    // workbook in between.
    std::vector<Sheet> exported(const ExcelOptions& options, const std::string& name = "Reelhaven.xlsx") {
        auto done = export_excel(data_, languages_, options, target(name));
        EXPECT_TRUE(done) << done.error().message();
        if (!done) return {};
        EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{name});
        return read_workbook(target(name));
    }
    fs::path target(const std::string& name = "Reelhaven.xlsx") const { return dir_.path() / name; }

    TempDir dir_;
    std::optional<Catalog> catalog_;
    exports::LibraryData data_;
    std::vector<Language> languages_;
    // Kept so that a test can find Alien's loaded record, and with it the creation time, in data_.
    WorkId alien_;
};

// The expected row counts follow from SetUp: two movies and one series make 3 rows because seasons
// get none, and there are 3 editions, 1 video track, 3 audio tracks, no subtitles and 2 files.
TEST_F(ExcelWorkbookTest, SheetsHeadersAndLayout) {
    const auto sheets = exported(english());
    ASSERT_EQ(sheets.size(), 6u);
    struct Expect {
        std::string name;
        std::size_t columns, rows;
        std::vector<std::string> wide; // column letters of width 60
    };
    // The column count also decides the filter's last letter further down: 30 columns end at AD
    // (26 + 4), so with 3 data rows and the header the range is A1:AD4. A sheet whose column count
    // changes needs a matching letter there. Subtitles has 0 rows and so expects no filter.
    const Expect expect[] = {
        {"Movies", 30, 3, {"AA", "AB"}}, {"Editions", 31, 3, {"AA", "AB"}}, {"Video", 17, 1, {}},
        {"Audio", 13, 3, {}},            {"Subtitles", 11, 0, {}},          {"Files", 13, 2, {"J", "K"}},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& s = sheets[i];
        const auto& x = expect[i];
        EXPECT_EQ(s.name(), x.name);
        EXPECT_EQ(s.raw["header"].size(), x.columns) << x.name;
        EXPECT_EQ(s.rows(), x.rows) << x.name;
        EXPECT_EQ(s.raw["freeze"], "A2") << x.name;
        for (const auto& h : s.raw["header"]) {
            EXPECT_TRUE(h["bold"].get<bool>()) << x.name;
            EXPECT_EQ(h["fill"], "FFDDE5F0") << x.name;
        }
        // A filter over the header and the data rows, only when there are rows.
        if (x.rows == 0) EXPECT_TRUE(s.raw["filter"].is_null()) << x.name;
        else EXPECT_EQ(s.raw["filter"], "A1:" + std::string(x.columns == 30 ? "AD" : x.columns == 31 ? "AE" : x.columns == 17 ? "Q" : x.columns == 13 ? "M" : "K") + std::to_string(x.rows + 1)) << x.name;
        // The reader reports only columns with a custom width, hence the check that the letter is
        // present. The width stored in a workbook includes cell padding, so 60 characters read
        // back as slightly more: with 7-pixel digits, (60 × 7 + 5) / 7 is about 60.71.
        for (const auto& w : x.wide) {
            ASSERT_TRUE(s.raw["widths"].contains(w)) << x.name << " " << w;
            const double width = s.raw["widths"][w];
            EXPECT_TRUE(width >= 60 && width < 61) << x.name << " " << w << " " << width;
        }
        // Other columns are fitted to their text: the header "Title" is wider than "#".
        EXPECT_GT(s.raw["widths"].size(), x.wide.size()) << x.name;
    }
    EXPECT_EQ(sheets[0].headers().front(), "Title");
    EXPECT_EQ(sheets[0].headers().back(), "Outside the collection");
    EXPECT_EQ(sheets[2].headers()[3], "#");
}

TEST_F(ExcelWorkbookTest, CellsKeepTheirKindsAndFormats) {
    ExcelOptions o = english();
    // US is left out on purpose: a country without a name in the options keeps its code, giving
    // "United Kingdom, US".
    o.countries = {{"FR", "France"}, {"GB", "United Kingdom"}};
    const auto sheets = exported(o);
    ASSERT_EQ(sheets.size(), 6u);
    const Sheet& works = sheets[0];
    const Sheet& editions = sheets[1];

    // Rows in the work order: "=1+1" sorts before letters; the seasons have no row of their own.
    ASSERT_EQ(works.rows(), 3u);
    EXPECT_EQ(works.value(0, "Title"), "=1+1");
    EXPECT_EQ(works.cell(0, "Title")["t"], "s"); // a string, never a formula
    EXPECT_EQ(works.value(1, "Title"), "Alien");
    EXPECT_EQ(works.value(2, "Title"), "Lost");

    // The expected format depends on the value, not on the column: a whole number gets General and
    // a fraction 0.00, so the same column can hold both. The pointers refer to elements of sheets,
    // which must stay unchanged while the table is in use.
    struct Number {
        const Sheet* sheet;
        std::size_t row;
        std::string header;
        double value;
        std::string format;
    };
    const Number numbers[] = {
        {&works, 1, "My rating (stars)", 3.5, "0.00"}, {&works, 0, "My rating (stars)", 4, "General"},
        {&works, 1, "Year", 1979, "General"},          {&works, 2, "Editions", 1, "General"},
        {&works, 0, "Editions", 1, "General"},          {&editions, 1, "Price paid", 19.99, "0.00"},
        {&editions, 0, "Price paid", 20, "General"},    {&editions, 1, "Discs", 2, "General"},
        {&sheets[5], 0, "Size (GB)", 4.7, "0.00"},      {&sheets[5], 1, "Size (GB)", 1, "General"},
    };
    for (const auto& n : numbers) {
        const auto c = n.sheet->cell(n.row, n.header);
        // Stops before the lookups below, since a const null JSON value has no keys to read.
        ASSERT_FALSE(c.is_null()) << n.header;
        EXPECT_EQ(c["t"], "n") << n.header;
        // Whole numbers may arrive from Python as integers and others as floats; get<double>
        // accepts both.
        EXPECT_DOUBLE_EQ(c["v"].get<double>(), n.value) << n.header;
        EXPECT_EQ(c["f"], n.format) << n.header;
    }

    // The editions sheet follows the work order: "=1+1", Alien, then Lost's season.
    EXPECT_EQ(editions.value(0, "Movie"), "=1+1");
    EXPECT_EQ(editions.value(2, "Movie"), "Lost — Season 2");

    // The expected value is JSON, so that one table can hold strings, numbers such as a disc's 2,
    // and null for a cell without a value. An unset flag or missing text must leave the cell
    // empty, not write "No" or an empty string.
    struct Text {
        const Sheet* sheet;
        std::size_t row;
        std::string header;
        Json value; // null: an empty cell
    };
    // Some values are built, not copied: certification 16 with country FR becomes "-16", a
    // category is written with its parent, the hashes go one to a line in a single cell, and a
    // file's location is its volume name, a colon and the path.
    const Text texts[] = {
        {&works, 1, "Type", "Movie"},
        {&works, 2, "Type", "Series"},
        {&works, 1, "Category", "Films › Sci-fi"},
        {&works, 1, "Genres", "Science Fiction"},
        {&works, 1, "Tags", "Favourites"},
        {&works, 1, "Age rating", "-16"},
        {&works, 1, "Production countries", "United Kingdom, US"},
        {&works, 1, "Original languages", "English"},
        {&works, 1, "Directors", "Ridley Scott"},
        {&works, 1, "Cast", "Sigourney Weaver, Tom Skerritt"},
        {&works, 1, "Liked (heart)", "Yes"},
        {&works, 0, "Liked (heart)", nullptr},
        {&works, 1, "TMDB id", "348"},
        {&works, 1, "IMDb id", "tt0078748"},
        {&works, 0, "Sort title", nullptr},
        {&works, 1, "Viewings", nullptr},
        {&editions, 1, "Country", "France"},
        {&editions, 1, "Packaging", "Steelbook"},
        {&editions, 1, "Slipcover", "Yes"},
        {&editions, 1, "Hidden from the edition view", "Yes"},
        {&editions, 0, "Hidden from the edition view", nullptr},
        {&editions, 1, "Status", "Owned"},
        {&editions, 1, "Nature", "Physical"},
        {&editions, 1, "Resolution", "2160p"},
        {&editions, 1, "Dynamic range", "Dolby Vision, HDR10"},
        {&editions, 0, "Dynamic range", nullptr},
        {&editions, 1, "Audio languages", "English, French"},
        {&sheets[2], 0, "Edition", "Blu-ray · France"},
        {&sheets[2], 0, "Disc", 2},
        {&sheets[3], 0, "Disc", 2},
        {&sheets[3], 1, "#", 2},
        {&sheets[3], 2, "Disc", nullptr},
        {&sheets[3], 2, "#", 1},
        {&sheets[3], 1, "Language", "French"},
        {&sheets[5], 0, "Role", "Main"},
        {&sheets[5], 1, "Role", "Extra"},
        {&sheets[5], 0, "Disc", 1},
        {&sheets[5], 0, "Hashes", "md5: d41d8cd98f00b204e9800998ecf8427e\nsha256: e3b0c442"},
        {&sheets[5], 0, "Locations", "Archive 2: movies\\alien.mkv"},
        {&sheets[5], 0, "Movie", "Alien"},
    };
    for (const auto& t : texts) EXPECT_EQ(t.sheet->value(t.row, t.header), t.value) << t.sheet->name() << " " << t.row << " " << t.header;

    // Creation times are date cells in UTC.
    const Work* alien = nullptr;
    // The pointer stays null if the work was not loaded, which the assertion below catches before
    // it is dereferenced.
    for (const auto& w : data_.works)
        if (w.id == alien_) alien = &w;
    ASSERT_NE(alien, nullptr);
    const auto added = works.cell(1, "Added");
    EXPECT_EQ(added["t"], "d");
    // The format shows the day alone, but the cell's value keeps the time of day: the next check
    // compares it down to the second.
    EXPECT_EQ(added["f"], "yyyy-mm-dd");
    EXPECT_EQ(added["v"], utc_date(alien->created_at));
}

// Exports with no texts at all and then with the French ones, to show that sheet names, headers
// and words such as Yes come from the options.
TEST_F(ExcelWorkbookTest, TheTextsComeFromTheOptions) {
    ExcelOptions keys;
    // With texts left empty, each label falls back to its key: the first sheet is called
    // "sheetMovies" and a liked work shows "yes".
    keys.language = "en";
    const auto by_key = exported(keys, "keys.xlsx");
    ASSERT_EQ(by_key.size(), 6u);
    std::vector<std::string> names;
    for (const auto& s : by_key) names.push_back(s.name());
    EXPECT_EQ(names, (std::vector<std::string>{"sheetMovies", "sheetEditions", "sheetVideo", "sheetAudio", "sheetSubtitles",
                                               "sheetFiles"}));
    EXPECT_EQ(by_key[0].headers().front(), "title");
    EXPECT_EQ(by_key[0].value(2, "kind"), "kindSeries");
    EXPECT_EQ(by_key[0].value(1, "liked"), "yes");
    // exported() expects its own workbook to be the only entry in the folder, so this one has to
    // go before the next export.
    fs::remove(target("keys.xlsx"));

    // The rows keep their order whatever the language, so Lost is still row 2 and Alien row 1.
    // Only the headers used for the lookups change.
    const auto french = exported(in_language("fr"), "fr.xlsx");
    ASSERT_EQ(french.size(), 6u);
    names.clear();
    for (const auto& s : french) names.push_back(s.name());
    EXPECT_EQ(names, (std::vector<std::string>{"Films", "Éditions", "Vidéo", "Audio", "Sous-titres", "Fichiers"}));
    EXPECT_EQ(french[0].value(2, "Type"), "Série");
    EXPECT_EQ(french[0].value(1, "Coup de cœur"), "Oui");
    EXPECT_EQ(french[0].value(1, "Langues originales"), "Anglais");
    EXPECT_EQ(french[1].value(1, "Boîtier"), "Steelbook");
    EXPECT_EQ(french[1].value(1, "Statut"), "Possédée");
}

// With no data the six sheets must still be there, each with its header and frozen first row but
// no filter. read_workbook leaves the header out of the rows, hence the count of 0.
TEST(ExcelWorkbook, AnEmptyLibraryGivesSixHeaderRows) {
    TempDir dir;
    const fs::path target = dir.path() / "empty.xlsx";
    auto done = export_excel({}, {}, english(), target);
    ASSERT_TRUE(done) << done.error().message();
    const auto sheets = read_workbook(target);
    ASSERT_EQ(sheets.size(), 6u);
    for (const auto& s : sheets) {
        EXPECT_EQ(s.rows(), 0u) << s.name();
        EXPECT_TRUE(s.raw["filter"].is_null()) << s.name();
        EXPECT_EQ(s.raw["freeze"], "A2") << s.name();
    }
}

// The older file is plain text, so reading six sheets back proves that its content was replaced.
// The folder listing shows that no helper file stayed beside it.
TEST(ExcelWorkbook, ReplacesAnOlderWorkbook) {
    TempDir dir;
    const fs::path target = dir.path() / "list.xlsx";
    export_test::write_file(target, "an older file");
    ASSERT_TRUE(export_excel({}, {}, english(), target));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"list.xlsx"});
    EXPECT_EQ(read_workbook(target).size(), 6u);
}

} // namespace

namespace {

// n counts pieces, not bytes or characters: 20'000 emoji of four bytes each make 80'000 bytes.
std::string repeated(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Each case starts from one valid movie and the English texts, changes one thing, and checks the
// error's code, part of its message and that the folder is left as it was.
TEST(ExcelWorkbook, RefusalsLeaveNoFile) {
    // A character outside the Basic Multilingual Plane: one code point, four bytes in UTF-8 and
    // two units in UTF-16. It separates the ways of counting length, since Excel's limits count
    // UTF-16 units.
    const std::string emoji = "\U0001F3AC";
    // An empty code marks a case that must succeed; message_part is then unused. Otherwise it is
    // searched for within the message, so a case may give only the part that matters to it.
    struct Case {
        std::string name;
        std::function<void(exports::LibraryData&, ExcelOptions&)> change;
        std::string target; // under the test folder
        std::string code;
        std::string message_part; // "" when the export succeeds
    };
    // The cases on either side of the cell limit: 16'383 emoji are 32'766 units, so one more
    // letter reaches 32'767 and passes, while two make 32'768 and fail. Likewise 20 emoji are only
    // 20 characters but 40 units, over the 31 allowed for a sheet name.
    const Case cases[] = {
        {"overview of 40,000 characters", [](auto& d, auto&) { d.works[0].overview = std::string(40'000, 'a'); },
         "out.xlsx", "export.invalid", "sheet \"Movies\", cell AA2: String exceeds Excel's limit of 32,767 characters."},
        {"20,000 emoji: 40,000 UTF-16 units", [&](auto& d, auto&) { d.works[0].notes = repeated(emoji, 20'000); },
         "out.xlsx", "export.invalid", "cell AB2: String exceeds"},
        {"32,767 units pass", [&](auto& d, auto&) { d.works[0].notes = repeated(emoji, 16'383) + "a"; }, "out.xlsx", "", ""},
        {"one unit more fails", [&](auto& d, auto&) { d.works[0].notes = repeated(emoji, 16'383) + "ab"; }, "out.xlsx",
         "export.invalid", "String exceeds"},
        {"a header past the limit", [](auto&, auto& o) { o.texts[ExcelLabel::Year] = std::string(32'768, 'y'); },
         "out.xlsx", "export.invalid", "sheet \"Movies\", cell D1: String exceeds"},
        {"names equal but for case",
         [](auto&, auto& o) {
             // The question mark is not allowed in a sheet name and is cleaned away, leaving
             // "Movies". That equals "MOVIES" when case is ignored, so the clash shows only after
             // cleaning, and the error names the second sheet.
             o.texts[ExcelLabel::SheetMovies] = "Movies?";
             o.texts[ExcelLabel::SheetEditions] = "MOVIES";
         },
         "out.xlsx", "export.invalid", "sheet \"MOVIES\": Worksheet name is already in use."},
        {"names equal but for accented case",
         [](auto&, auto& o) {
             // Comparing without case for ASCII letters alone would take É and é as different and
             // miss this clash.
             o.texts[ExcelLabel::SheetVideo] = "Éditions vidéo";
             o.texts[ExcelLabel::SheetAudio] = "ÉDITIONS VIDÉO";
         },
         "out.xlsx", "export.invalid", "Worksheet name is already in use."},
        {"a name cleaned to nothing", [](auto&, auto& o) { o.texts[ExcelLabel::SheetFiles] = "???"; }, "out.xlsx",
         "export.invalid", "sheet \"\": Worksheet name cannot be blank."},
        {"a name in apostrophes", [](auto&, auto& o) { o.texts[ExcelLabel::SheetAudio] = "'Audio'"; }, "out.xlsx",
         "export.invalid", "Worksheet name cannot start or end with an apostrophe."},
        {"a name of 20 emoji", [&](auto&, auto& o) { o.texts[ExcelLabel::SheetMovies] = repeated(emoji, 20); },
         "out.xlsx", "export.invalid", "Worksheet name exceeds Excel's limit of 31 characters."},
        {"a folder that does not exist", [](auto&, auto&) {}, "missing/out.xlsx", "io",
         "I/O error on Excel workbook: No such file or directory"},
        {"a target that is a folder", [](auto&, auto&) {}, "taken", "io", "taken"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Serves two purposes: it is the target of the last case, and it holds the captured
        // standard error so that the capture does not show up among the entries of the test
        // folder.
        fs::create_directory(dir.path() / "taken");
        exports::LibraryData data;
        data.works = {make_work(WorkKind::Movie, "Alien")};
        ExcelOptions options = english();
        c.change(data, options);
        // The writer's own refusals of a sheet name print a warning; the names are checked before it
        // is asked.
        const fs::path errors = dir.path() / "taken" / "stderr";
        // Sends anything still buffered to the real standard error before the descriptor is
        // switched.
        std::fflush(stderr);
        // A copy of the real descriptor, needed to restore it afterwards. Redirecting the
        // descriptor itself also catches what a C library prints. No assertion stands between the
        // switch and the restoring, because its early return would leave standard error redirected
        // for the tests that follow.
        const int saved = ::dup(2);
        const int capture = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(capture, 2);
        auto done = export_excel(data, {}, options, dir.path() / c.target);
        // Flushed while descriptor 2 still points to the file, so that late output is captured and
        // does not reach the terminal.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        ::close(capture);
        // (The writer reports a file it cannot create on standard error itself, before answering.)
        if (c.code != "io") {
            EXPECT_EQ(export_test::read_file(errors), "") << c.name;
        }
        // Removed before the check that "taken" is empty, which would otherwise find the capture
        // file.
        fs::remove(errors);
        if (c.code.empty()) {
            EXPECT_TRUE(done) << c.name << ": " << done.error().message();
            // A successful export leaves out.xlsx in the folder, so the checks for a refusal do
            // not apply.
            continue;
        }
        ASSERT_FALSE(done) << c.name;
        EXPECT_EQ(done.error().code(), c.code) << c.name;
        EXPECT_NE(done.error().message().find(c.message_part), std::string::npos) << c.name << ": " << done.error().message();
        // Neither the target nor a partly written file may remain after a refusal.
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"taken"}) << c.name;
        EXPECT_TRUE(fs::is_empty(dir.path() / "taken")) << c.name;
    }
}

// LibreOffice reads the workbook as Excel would: it converts it without complaint, and the works
// sheet's CSV holds the rows.
TEST_F(ExcelWorkbookTest, LibreOfficeConvertsTheWorkbook) {
    ASSERT_TRUE(export_excel(data_, languages_, english(), target()));
    // A profile of its own keeps the conversion apart from the user's settings and from a
    // LibreOffice that is already running, which could otherwise take over the request.
    const fs::path profile = dir_.path() / "profile";
    // The CSV filter's options: comma, double quote, UTF-8, from the first line.
    const std::pair<std::string, std::string> formats[] = {{"csv", "csv:Text - txt - csv (StarCalc):44,34,76,1"},
                                                           {"ods", "ods"}};
    // The format name is used three times: as the output folder, as the extension of the converted
    // file and, through its filter, as the conversion asked for.
    for (const auto& [format, filter] : formats) {
        const fs::path out = dir_.path() / format;
        auto r = db_support::run({"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless",
                                  "--convert-to", filter, "--outdir", out.string(), target().string()});
        ASSERT_EQ(r.status, 0) << r.out;
        // soffice can exit with 0 although a conversion failed, so its output and the existence of
        // the converted file are checked as well.
        EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
        ASSERT_TRUE(fs::exists(out / ("Reelhaven." + format))) << r.out;
    }
    const auto csv = export_test::read_file(dir_.path() / "csv" / "Reelhaven.csv");
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits at each line feed and counts only lines that end in one: the header and three works
    // make 4. A line break inside a quoted cell would split too, but no text on the works sheet
    // has one.
    for (std::size_t end; (end = csv.find('\n', start)) != std::string::npos; start = end + 1) lines.push_back(csv.substr(start, end - start));
    ASSERT_EQ(lines.size(), 4u) << csv;
    // Texts come quoted, numbers bare: the title "=1+1" is still a text.
    EXPECT_TRUE(lines[0].starts_with("\"Title\",\"Original title\",\"Sort title\"")) << lines[0];
    // The empty field after the two titles is the missing sort title. Alien's year follows
    // directly after it, while Lost has no year either and so shows one more comma before
    // "Series".
    EXPECT_TRUE(lines[1].starts_with("\"=1+1\",\"=1+1\",,")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("\"Alien\",\"Alien\",,1979,\"Movie\",\"Films › Sci-fi\",")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("\"Lost\",\"Lost\",,,\"Series\"")) << lines[3];
}

} // namespace
