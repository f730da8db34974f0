/*
 * Checks how one spreadsheet row becomes an ImportRow: a work, a copy of it, tags, notes and a
 * list of refused values. Most tests are tables of cases sent through row_of, which makes headers
 * from the field names, takes the rating scales from that one row and calls build_row. Others call
 * the row builder directly, where headers, scales or row numbers matter. The last test follows the
 * whole path, from a workbook file through guessed columns to rows, and compares two file formats
 * after clearing the ids, which differ between readings.
 */
#include "catalog_core/import/import_rows.hpp"
#include "catalog_core/import/workbook.hpp"

#include <filesystem>

#include <gtest/gtest.h>

using namespace catalog_core;
using F = SheetField;
using Fields = std::vector<std::optional<SheetField>>;
using Texts = std::vector<std::string>;

namespace {

// The defaults are chosen to be recognisable in a result: an edition priced in CHF or a title in
// "fr" got that value from here and not from a cell. Fields left unset, such as date_order, keep
// the defaults of ImportSettings.
ImportSettings settings_for(Fields columns) {
    ImportSettings s;
    s.columns = std::move(columns);
    s.medium = "Blu-ray";
    s.currency = "CHF";
    s.title_language = "fr";
    s.ownership = Ownership::Owned;
    return s;
}

// One row of a sheet whose headers are the field names.
ImportRow row_of(const Fields& fields, const Texts& cells, const ImportSettings* given = nullptr) {
    // Works on a copy, so the caller's settings stay as they were. The columns are then replaced
    // by fields, so a given settings object need not repeat the right mapping.
    ImportSettings s = given ? *given : settings_for(fields);
    s.columns = fields;
    Texts headers;
    // An unmapped column still needs a header to keep headers and cells aligned by index; "-"
    // fills the place.
    for (const auto& f : fields) headers.emplace_back(f ? sheet_field_name(*f) : "-");
    // The scale is judged from this row alone, so a lone "8" in a rating column would read on a
    // scale of 10.
    auto scales = rows::rating_scales(fields, {cells});
    // The fixed row number 7 is the one that the expected InvalidValue entries in the tables below
    // carry.
    auto row = rows::build_row(headers, s, scales, cells, 7);
    // EXPECT and not ASSERT, because ASSERT macros need a function that returns void. The message
    // is evaluated on failure alone, so error() is not touched when the row was built.
    EXPECT_TRUE(row) << row.error().message();
    return row ? *row : ImportRow{};
}

// The result refers into the row, so the row must outlive it. at(0) throws on a row without works,
// for instance the empty row that row_of returns after a failure, and gtest reports that as a
// failed test.
const Work& work_of(const ImportRow& row) { return row.works.at(0).work; }

// Copies the dates in the order the work holds them, with an empty optional for an undated
// viewing, so both order and count can be compared at once.
std::vector<std::optional<std::string>> dates_of(const Work& work) {
    std::vector<std::optional<std::string>> out;
    for (const auto& v : work.viewings) out.push_back(v.watched_on);
    return out;
}

} // namespace

TEST(ImportRows, EmptyRowStillMakesAWorkAndACopy) {
    auto row = row_of({F::title, F::year, F::medium}, {"", "", ""});
    EXPECT_EQ(row.row, 7u);
    ASSERT_EQ(row.works.size(), 1u);
    EXPECT_EQ(work_of(row).original_title, "");
    EXPECT_EQ(row.edition.medium, "Blu-ray");
    EXPECT_EQ(row.edition.nature, EditionNature::Physical);
    EXPECT_EQ(row.edition.ownership, Ownership::Owned);
    ASSERT_EQ(row.edition.items.size(), 1u);
    // The copy refers to its work by id. Ids are made anew for each row, so the link can be
    // checked against the work but not against a constant.
    EXPECT_EQ(row.edition.items[0].work_id, work_of(row).id);
    EXPECT_TRUE(row.edition.discs.empty());
    EXPECT_FALSE(row.edition.notes);
    EXPECT_TRUE(row.invalid.empty());
    EXPECT_TRUE(row.tags.empty());
    EXPECT_FALSE(row.cover_id);

    // No medium anywhere: the copy still gets one.
    auto s = settings_for({F::title});
    // A blank medium in the settings counts as none, and without a medium column there is no cell
    // to supply one, which leaves the fallback constant.
    s.medium = " ";
    EXPECT_EQ(row_of({F::title}, {"Alien"}, &s).edition.medium, rows::kFallbackMedium);
}

// Text that a field cannot hold is kept in the edition's notes as "header: text", one line per
// value in column order, and also listed in invalid with its row number. Cells of a notes column
// take the same form in the notes but are not invalid.
TEST(ImportRows, SecondValuesAndUnusableValuesBecomeNotes) {
    struct Case {
        Fields fields;
        Texts cells;
        std::string title;
        std::optional<std::string> notes;
        std::vector<InvalidValue> invalid;
    };
    // For example, a year "soon" and a runtime "0" give two note lines and two invalid entries,
    // while the title "A" is still read. With two title or medium columns the first value wins and
    // the second is the one refused. Both 0 and 500 are refused as disc counts.
    for (const auto& c : std::initializer_list<Case>{
             {{F::title, F::title}, {"Left", "Right"}, "Left", "title: Right", {{"title", "Right", 7}}},
             {{F::title, F::year, F::runtime}, {"A", "soon", "0"}, "A", "year: soon\nruntime: 0",
              {{"year", "soon", 7}, {"runtime", "0", 7}}},
             {{F::title, F::notes, F::notes}, {"A", "first", "second"}, "A", "notes: first\nnotes: second", {}},
             {{F::title, F::discCount}, {"A", "500"}, "A", "discCount: 500", {{"discCount", "500", 7}}},
             {{F::title, F::discCount}, {"A", "0"}, "A", "discCount: 0", {{"discCount", "0", 7}}},
             {{F::title, F::watched}, {"A", "maybe"}, "A", "watched: maybe", {{"watched", "maybe", 7}}},
             {{F::title, F::country}, {"A", "Atlantis"}, "A", "country: Atlantis", {{"country", "Atlantis", 7}}},
             {{F::title, F::medium, F::medium}, {"A", "DVD", "Blu-ray"}, "A", "medium: Blu-ray", {{"medium", "Blu-ray", 7}}},
         }) {
        auto row = row_of(c.fields, c.cells);
        EXPECT_EQ(work_of(row).original_title, c.title);
        EXPECT_EQ(row.edition.notes, c.notes) << c.cells.back();
        EXPECT_EQ(row.invalid, c.invalid) << c.cells.back();
    }
}

TEST(ImportRows, ColumnsBeyondTheHeaderRowAreNamedByLetter) {
    // Eight columns are mapped but the header row below has one cell. Index 7 therefore has no
    // header, and its refused value is named by the sheet letter H.
    Fields fields{F::title, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, F::year};
    auto s = settings_for(fields);
    // Called directly because row_of would give each column a header. An empty list of rows is
    // enough for the scales here, since no column is a rating.
    auto row = rows::build_row({"Title"}, s, rows::rating_scales(fields, {}), {"A", "", "", "", "", "", "", "never"}, 3);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->invalid, (std::vector<InvalidValue>{{"Column H", "never", 3}}));
    EXPECT_EQ(row->edition.notes, "Column H: never");
    EXPECT_EQ(rows::column_letter_name(0), "Column A");
    EXPECT_EQ(rows::column_letter_name(25), "Column Z");
    // Letters run on like a spreadsheet's: index 25 is Z, 26 would be AA and 27 is AB.
    EXPECT_EQ(rows::column_letter_name(27), "Column AB");
    // Cells past the mapping are not read.
    auto short_mapping = rows::build_row({"Title", "Year"}, settings_for({F::title}), {0}, {"A", "never"}, 3);
    // The mapping has one field, so "never" in the second column is not tried as a year and
    // nothing is refused, although that column has a header.
    ASSERT_TRUE(short_mapping);
    EXPECT_TRUE(short_mapping->invalid.empty());
}

TEST(ImportRows, TitlesAndSortTitles) {
    struct Case {
        Texts cells; // title, originalTitle, sortTitle
        std::string original;
        std::optional<std::string> localized;
        std::optional<std::string> sort_as;
    };
    // When both titles are given and differ, originalTitle becomes the work's title and title
    // becomes a localized one; equal titles are stored once. A sort title is kept, trimmed, if it
    // says more than the original title does: "Matrix, The" and "Matrix" follow from "The Matrix"
    // and are dropped, "Zardoz" is kept. The last case shows that "Chorus" is measured against
    // "The Chorus", not against the localized title.
    for (const auto& c : std::initializer_list<Case>{
             {{"Le Mans", "Le Mans", ""}, "Le Mans", std::nullopt, std::nullopt},
             {{"Die Hard 2", "Die Hard 2: Die Harder", ""}, "Die Hard 2: Die Harder", "Die Hard 2", std::nullopt},
             {{"", "Alien", ""}, "Alien", std::nullopt, std::nullopt},
             {{"The Matrix", "", "Matrix, The"}, "The Matrix", std::nullopt, std::nullopt},
             {{"The Matrix", "", "Matrix"}, "The Matrix", std::nullopt, std::nullopt},
             {{"The Matrix", "", "Zardoz"}, "The Matrix", std::nullopt, "Zardoz"},
             {{"The Matrix", "", "  Zardoz "}, "The Matrix", std::nullopt, "Zardoz"},
             {{"Les Choristes", "The Chorus", "Chorus"}, "The Chorus", "Les Choristes", std::nullopt},
         }) {
        auto row = row_of({F::title, F::originalTitle, F::sortTitle}, c.cells);
        const auto& work = work_of(row);
        EXPECT_EQ(work.original_title, c.original) << c.cells[0];
        EXPECT_EQ(work.sort_as, c.sort_as) << c.cells[2];
        if (c.localized) {
            // Stops the test before titles[0] is read from an empty list.
            ASSERT_EQ(work.titles.size(), 1u) << c.cells[0];
            EXPECT_EQ(work.titles[0].title, *c.localized);
            EXPECT_EQ(work.titles[0].kind, TitleKind::Localized);
            // The language is the title_language of the settings, as no column names one.
            EXPECT_EQ(work.titles[0].language_code, "fr");
            EXPECT_FALSE(work.titles[0].region);
        } else {
            EXPECT_TRUE(work.titles.empty()) << c.cells[0];
        }
    }
}

TEST(ImportRows, RatingScales) {
    // A column holding 1 to 5 reads on a scale of 5.
    std::vector<Texts> sheet{{"1"}, {"2"}, {"3"}, {"4"}, {"5"}};
    Fields rating{F::rating};
    auto scales = rows::rating_scales(rating, sheet);
    // One scale per mapped column. The largest plain number in the column is 5, so the scale is 5.
    EXPECT_EQ(scales, (std::vector<std::uint32_t>{5}));
    std::vector<std::int32_t> got;
    for (const auto& cells : sheet) {
        auto row = rows::build_row({"Rating"}, settings_for(rating), scales, cells, 1);
        // Ratings are stored out of 10, so 1 to 5 on a scale of 5 become 2 to 10. The -1 marks a
        // missing rating, which no expected value matches.
        got.push_back(row->works[0].work.personal_rating.value_or(-1));
    }
    EXPECT_EQ(got, (std::vector<std::int32_t>{2, 4, 6, 8, 10}));

    struct ScaleCase {
        std::vector<Texts> rows;
        std::vector<std::uint32_t> scales;
    };
    // A column that is not a rating gets 0. The largest plain number picks the scale: 8 and 10
    // give 10, 85 gives 100. A column without plain numbers gets 5.
    for (const auto& c : std::initializer_list<ScaleCase>{
             {{{"a", "8"}, {"b", "3"}}, {0, 10}},
             {{{"a", "**"}, {"b", "4/5"}}, {0, 5}}, // only plain numbers count
             {{{"a", "85"}}, {0, 100}},
             {{{"a", "10"}}, {0, 10}},
             {{{"a", ""}}, {0, 5}},
             {{{"a"}}, {0, 5}}, // a row shorter than the mapping
         }) {
        EXPECT_EQ(rows::rating_scales({F::title, F::rating}, c.rows), c.scales);
    }

    // The scale is passed straight to build_row, so a cell can be paired with a scale that its own
    // column would not have produced, such as "50" on a scale of 10.
    struct Case {
        std::string cell;
        std::uint32_t scale;
        std::optional<std::int32_t> rating;
        bool rejected;
    };
    // Three and a half stars are 3.5 of 5, hence 7 of 10, whatever the column's scale; "4/5"
    // likewise gives 8 on a scale of 100. A "0" means no rating and is not refused, while "-1",
    // "good" and a division by zero are.
    for (const auto& c : std::initializer_list<Case>{
             {"\u2605\u2605\u2605\u00BD", 5, 7, false},
             {"\u2605\u2605\u2605\u00BD", 100, 7, false}, // stars carry their own scale
             {"***", 10, 6, false},
             {"4/5", 100, 8, false},
             {"8", 10, 8, false},
             {"85", 100, 9, false}, // 8.5 rounds away from zero
             {"0", 5, std::nullopt, false},
             {"-1", 5, std::nullopt, true},
             {"good", 5, std::nullopt, true},
             {"3/0", 5, std::nullopt, true},
             {"0.1", 10, 1, false},  // held at 1
             {"50", 10, 10, false},  // held at 10
         }) {
        auto row = rows::build_row({"Rating"}, settings_for(rating), {c.scale}, {c.cell}, 1);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->works[0].work.personal_rating, c.rating) << c.cell;
        EXPECT_EQ(row->invalid.size(), c.rejected ? 1u : 0u) << c.cell;
    }
}

TEST(ImportRows, Viewings) {
    struct Case {
        Fields fields;
        Texts cells;
        std::vector<std::optional<std::string>> dates;
    };
    // An expected list of {undated} holds one viewing without a date, in contrast to {}, which
    // holds no viewing.
    const std::optional<std::string> undated;
    // Dates from several watched columns are merged, sorted and stripped of repeats, so three
    // cells with two distinct dates give two viewings. A plain yes, in English or French, gives
    // one undated viewing, which gives way when another column has a date. With the default order
    // 03/04/2021 is the third of April.
    for (const auto& c : std::initializer_list<Case>{
             {{F::watched, F::watched, F::watched}, {"2021-05-01", "2020-01-03", "2021-05-01"}, {"2020-01-03", "2021-05-01"}},
             {{F::watched}, {"yes"}, {undated}},
             {{F::watched, F::watched}, {"yes", "03/04/2021"}, {"2021-04-03"}},
             {{F::watched}, {"no"}, {}},
             {{F::watched, F::watched}, {"oui", "vu"}, {undated}},
         }) {
        EXPECT_EQ(dates_of(work_of(row_of(c.fields, c.cells))), c.dates) << c.cells[0];
    }
    auto row = row_of({F::watched, F::watched}, {"2020-01-03", "2021-05-01"});
    const auto& v = work_of(row).viewings;
    EXPECT_NE(v[0].id, v[1].id);
    // Fails if even one of the three is set: a sheet's viewing carries a date and no link, rating
    // or note.
    EXPECT_FALSE(v[0].edition_id || v[0].rating || v[0].notes);
    // The settings' order reads ambiguous dates.
    auto s = settings_for({F::watched});
    // The same cell that gave April above must now give the fourth of March.
    s.date_order = values::DateOrder::month_first;
    EXPECT_EQ(dates_of(work_of(row_of({F::watched}, {"03/04/2021"}, &s))), (std::vector<std::optional<std::string>>{"2021-03-04"}));
}

TEST(ImportRows, KindsAndExternalIds) {
    struct Case {
        Texts cells; // kind, tmdbId, imdbId
        WorkKind kind;
        std::vector<ExternalId> ids;
    };
    // The kind decides the provider name of a bare number: 1399 is "tmdb_tv" beside a series kind,
    // and 603 without a kind is a movie's "tmdb". A link that says tv outranks the cell "movie".
    // Links are cut down to the id, and a row that says nothing is a movie without ids.
    for (const auto& c : std::initializer_list<Case>{
             {{"movie", "https://www.themoviedb.org/tv/1399", ""}, WorkKind::Series, {{"tmdb_tv", "1399", std::nullopt}}},
             {{"", "603", "https://www.imdb.com/title/tt0133093/"}, WorkKind::Movie,
              {{"tmdb", "603", std::nullopt}, {"imdb", "tt0133093", std::nullopt}}},
             {{"Série", "1399", ""}, WorkKind::Series, {{"tmdb_tv", "1399", std::nullopt}}},
             {{"", "", ""}, WorkKind::Movie, {}},
         }) {
        auto row = row_of({F::kind, F::tmdbId, F::imdbId}, c.cells);
        const auto& work = work_of(row);
        EXPECT_EQ(work.kind, c.kind) << c.cells[0] << c.cells[1];
        EXPECT_EQ(work.external_ids, c.ids) << c.cells[1];
    }
}

TEST(ImportRows, PricesAndCurrencies) {
    struct Case {
        Fields fields;
        Texts cells;
        std::optional<std::int64_t> cents;
        std::optional<std::string> currency;
    };
    // The currency is looked for in the price cell first, then in the currency column, then in the
    // settings. So "12,99 €" is EUR despite the USD beside it, and 12.99 alone is CHF. Without a
    // price no currency is stored, even if the column names one.
    for (const auto& c : std::initializer_list<Case>{
             {{F::price, F::currency}, {"12,99 \u20AC", "USD"}, 1299, "EUR"},
             {{F::price}, {"12.99"}, 1299, "CHF"},
             {{F::price, F::currency}, {"12.99", " usd "}, 1299, "USD"},
             {{F::currency}, {"USD"}, std::nullopt, std::nullopt},
         }) {
        auto row = row_of(c.fields, c.cells);
        EXPECT_EQ(row.edition.purchase_price_cents, c.cents) << c.cells[0];
        EXPECT_EQ(row.edition.currency, c.currency) << c.cells[0];
    }
}

TEST(ImportRows, OwnershipAndLending) {
    struct Case {
        Fields fields;
        Texts cells;
        Ownership ownership;
        std::optional<std::string> lent_to;
        std::optional<std::string> lent_on;
        std::optional<std::string> notes;
    };
    const Fields lent{F::status, F::lentTo, F::lentOn};
    // The borrower and the lending date are kept as fields when the copy is lent, which a borrower
    // beside an empty status implies. Under another status they move to the notes without a
    // header, as "Anna 2021-05-01". In the notes they come first, then the edition notes, then the
    // headed lines.
    for (const auto& c : std::initializer_list<Case>{
             {lent, {"lent", "Anna", "2021-05-01"}, Ownership::Lent, "Anna", "2021-05-01", std::nullopt},
             {lent, {"sold", "Anna", "2021-05-01"}, Ownership::Sold, std::nullopt, std::nullopt, "Anna 2021-05-01"},
             {lent, {"", "Anna", ""}, Ownership::Lent, "Anna", std::nullopt, std::nullopt},
             {lent, {"wishlist", "", "2021-05-01"}, Ownership::Wishlist, std::nullopt, std::nullopt, "2021-05-01"},
             {{F::status, F::lentTo, F::editionNotes, F::notes}, {"sold", "Anna", "Boxed", "Mint"}, Ownership::Sold,
              std::nullopt, std::nullopt, "Anna\nBoxed\nnotes: Mint"},
         }) {
        auto row = row_of(c.fields, c.cells);
        EXPECT_EQ(row.edition.ownership, c.ownership) << c.cells[0];
        EXPECT_EQ(row.edition.lent_to, c.lent_to) << c.cells[0];
        EXPECT_EQ(row.edition.lent_on, c.lent_on) << c.cells[0];
        EXPECT_EQ(row.edition.notes, c.notes) << c.cells[0];
    }
    // A status that names a digital copy makes a physical medium digital.
    auto digital = row_of({F::medium, F::status}, {"DVD", "Digital"});
    EXPECT_EQ(digital.edition.nature, EditionNature::Digital);
    EXPECT_FALSE(digital.edition.form);
    auto settings = settings_for({F::title});
    // No status column is mapped, so the ownership of the settings reaches the edition.
    settings.ownership = Ownership::Wishlist;
    EXPECT_EQ(row_of({F::title}, {"A"}, &settings).edition.ownership, Ownership::Wishlist);
}

TEST(ImportRows, DiscsAndEditionFields) {
    struct Case {
        Fields fields;
        Texts cells;
        std::size_t discs;
        std::optional<std::string> region;
    };
    // A count makes that many discs, each with the region of the row. A region without a count
    // still needs a disc to sit on, so it makes one. A count far too large makes none.
    for (const auto& c : std::initializer_list<Case>{
             {{F::region}, {"B"}, 1, "B"},
             {{F::discCount}, {"3"}, 3, std::nullopt},
             {{F::discCount, F::region}, {"2", "A"}, 2, "A"},
             {{F::discCount}, {"999999999999"}, 0, std::nullopt},
         }) {
        auto row = row_of(c.fields, c.cells);
        ASSERT_EQ(row.edition.discs.size(), c.discs) << c.cells[0];
        for (const auto& d : row.edition.discs) EXPECT_EQ(d.region, c.region);
    }
    auto row = row_of({F::ean, F::slipcover, F::packaging, F::medium, F::label},
                      {" 5-012345\u00A0678900 ", "yes", "Steelbook", "WEB-DL", "Collector"});
    // Spaces, the hyphen and the no-break space inside the code are removed, leaving 13 digits.
    EXPECT_EQ(row.edition.ean_upc, "5012345678900");
    EXPECT_TRUE(row.edition.slipcover);
    EXPECT_EQ(row.edition.packaging, Packaging::Steelbook);
    // No status is given here: the medium "WEB-DL" alone makes the edition digital.
    EXPECT_EQ(row.edition.nature, EditionNature::Digital);
    EXPECT_EQ(row.edition.label, "Collector");
}

TEST(ImportRows, GenresTagsAndCategories) {
    struct Case {
        std::string category;
        std::vector<std::string> path;
    };
    // The separator is ">" or "›" with a space on each side. "Films>Action" has no spaces and
    // stays whole. "Films >  > Action" would give an empty middle step, so the text is kept as a
    // single step and not split in part.
    for (const auto& c : std::initializer_list<Case>{
             {"Films > Action", {"Films", "Action"}},
             {"Films \u203A Action", {"Films", "Action"}},
             {"Films >  > Action", {"Films >  > Action"}},
             {"Films", {"Films"}},
             {"Films>Action", {"Films>Action"}},
         }) {
        EXPECT_EQ(row_of({F::category}, {c.category}).works[0].category, c.path) << c.category;
    }
    auto row = row_of({F::genres, F::genres, F::tags}, {"Drama, Crime", "DRAMA / Thriller", "Boxed; boxed"});
    // The four values Drama, Crime, DRAMA and Thriller become three: repeats are found across
    // columns without regard to case, and the first spelling stays.
    EXPECT_EQ(row.works[0].genres, (Texts{"Drama", "Crime", "Thriller"}));
    EXPECT_EQ(row.works[0].tags, (Texts{"Boxed"}));
    EXPECT_TRUE(row.works[0].discs.empty());
    EXPECT_FALSE(row.works[0].series);
}

TEST(ImportRows, RowsFromSheetKeepRowNumbers) {
    sheet::SheetTable table;
    table.headers = {"Title", "Rating"};
    table.rows = {{"A", "8"}, {"B", "4"}, {"C", "2"}};
    table.row_numbers = {2, 5};
    // The variable may be called rows as well: the name before :: is looked up among namespaces
    // and types, so it still means the namespace.
    auto rows = rows::rows_from_sheet(table, settings_for({F::title, F::rating}));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u); // the surplus row has no number
    EXPECT_EQ((*rows)[0].row, 2u);
    EXPECT_EQ((*rows)[1].row, 5u);
    // With 8 as the largest rating the scale is 10 and 8 stays 8. Taken on a scale of 5 it would
    // have been held at 10.
    EXPECT_EQ((*rows)[0].works[0].work.personal_rating, 8); // the scale of the whole column is 10
    EXPECT_EQ((*rows)[1].works[0].work.original_title, "B");
}

TEST(ImportRows, HeaderGuessesOfTheRowBuilder) {
    struct Case {
        Texts headers;
        Fields fields;
    };
    // A second title header is left unmapped, as is a second notes header. Watched may be mapped
    // twice, which fits the merging of several date columns into one list of viewings.
    for (const auto& c : std::initializer_list<Case>{
             {{"Title", "Titre", "Notes", "Remarques"}, {F::title, std::nullopt, F::editionNotes, std::nullopt}},
             {{"Watched", "Vu"}, {F::watched, F::watched}},
         }) {
        EXPECT_EQ(sheet::guess_columns(c.headers), c.fields) << c.headers[0];
    }
}

namespace {

// The row with every fresh id cleared, so that two readings of one sheet compare equal.
ImportRow without_ids(ImportRow row) {
    row.edition.id = {};
    // The item is rebuilt whole with its cut_id carried over. Its work_id is cleared too, as it
    // repeats the fresh id of a work.
    for (auto& item : row.edition.items) item = {Uuid{}, WorkId{}, item.cut_id};
    for (auto& disc : row.edition.discs) disc.id = {};
    for (auto& w : row.works) {
        w.work.id = {};
        for (auto& t : w.work.titles) t.id = {};
        for (auto& v : w.work.viewings) v.id = {};
    }
    return row;
}

} // namespace

// One sheet saved by LibreOffice as xlsx and as CSV (fixtures/make-fixtures.sh) gives the same rows,
// notes and refused values.
TEST(ImportRows, LibreOfficeWorkbookAndCsvGiveTheSameRows) {
    const std::filesystem::path fixtures = RVH_FIXTURES_DIR;
    std::vector<std::vector<ImportRow>> readings;
    for (std::string name : {"rows.xlsx", "rows-libreoffice.csv"}) {
        auto read = sheet::read_workbook(fixtures / name, std::nullopt);
        ASSERT_TRUE(read) << name << ": " << read.error().message();
        // Columns are guessed from each file's own headers, so a difference in how the two formats
        // yield headers would also show in the rows.
        auto settings = settings_for(sheet::guess_columns(read->first.headers));
        auto rows = rows::rows_from_sheet(read->first, settings);
        ASSERT_TRUE(rows) << name;
        std::vector<ImportRow> stripped;
        for (auto& r : *rows) stripped.push_back(without_ids(std::move(r)));
        readings.push_back(std::move(stripped));
    }
    // Also guards the fixed indexes 0 to 3 used further down.
    ASSERT_EQ(readings[0].size(), 4u);
    EXPECT_EQ(readings[0], readings[1]);

    const auto& rows = readings[0];
    std::vector<InvalidValue> invalid;
    for (const auto& r : rows) invalid.insert(invalid.end(), r.invalid.begin(), r.invalid.end());
    // Entries are named by the sheet's own headers, such as "Discs", not by field names. The row
    // numbers go from 4 to 6: the sheet's row 5 made no ImportRow, and the row after it kept its
    // place in the sheet.
    EXPECT_EQ(invalid, (std::vector<InvalidValue>{{"Discs", "500", 3}, {"Year", "someday", 4}, {"Watched", "maybe", 4},
                                                  {"Rating", "-1", 6}, {"Discs", "0", 6}, {"Price", "abc", 6}}));
    EXPECT_EQ(rows[0].edition.notes, "Vu au cinéma, “génial”");
    EXPECT_EQ(rows[0].edition.purchase_price_cents, 1299);
    EXPECT_EQ(rows[0].edition.currency, "EUR");
    EXPECT_EQ(rows[0].edition.discs.size(), 2u);
    EXPECT_EQ(rows[0].works[0].work.personal_rating, 8);
    EXPECT_EQ(rows[0].works[0].category, (Texts{"Films", "Comédie"}));
    EXPECT_EQ(rows[1].edition.ownership, Ownership::Sold);
    // The copy is sold, so the borrower's name heads the notes, followed by the refused disc
    // count.
    EXPECT_EQ(rows[1].edition.notes, "Anna\nDiscs: 500");
    EXPECT_EQ(dates_of(rows[1].works[0].work), (std::vector<std::optional<std::string>>{"2020-01-03", "2021-05-01"}));
    EXPECT_EQ(rows[1].works[0].genres, (Texts{"Horror", "SF"}));
    EXPECT_EQ(rows[2].edition.lent_to, "Bob");
    EXPECT_EQ(rows[2].edition.notes, "Boxed\nYear: someday\nWatched: maybe");
    EXPECT_EQ(rows[2].works[0].category, (Texts{"Films >  > Policier"}));
    EXPECT_EQ(rows[3].works[0].work.original_title, "Brazil");
    EXPECT_EQ(rows[3].edition.ownership, Ownership::Wishlist);
}
