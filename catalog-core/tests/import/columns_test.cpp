/*
 * Checks how spreadsheet headers are matched to fields, how field names convert both ways, and how
 * the order of day and month is worked out from cells. guess_columns gives one optional field per
 * header, and guess_date_order reads the rows through such a list, by position.
 */
#include "catalog_core/import/columns.hpp"

#include <gtest/gtest.h>

using namespace catalog_core;
using F = SheetField;

namespace {
std::vector<std::optional<SheetField>> guess(std::vector<std::string> headers) { return sheet::guess_columns(headers); }
} // namespace

TEST(Columns, GuessesFromNormalisedHeaders) {
    struct Case {
        std::vector<std::string> headers;
        std::vector<std::optional<SheetField>> fields;
    };
    // Title and Notes take their field once, so a later Titre or Comments gets none, whereas Seen
    // and Watched on both become watched. Note in the singular is a rating.
    for (const auto& c : std::initializer_list<Case>{
             {{"Titre français", "Date d'achat", "EAN/UPC", "No. of Disks/Tapes", "In Collection (0/1)"},
              {F::title, F::purchaseDate, F::ean, F::discCount, F::status}},
             {{"Title", "Titre", "Sort title"}, {F::title, std::nullopt, F::sortTitle}},
             {{"Notes", "Comments"}, {F::editionNotes, std::nullopt}},
             {{"Seen", "Watched on"}, {F::watched, F::watched}},
             {{"Note"}, {F::rating}},
             {{"", "--", "Colour"}, {std::nullopt, std::nullopt, std::nullopt}},
             {{"Media type", "Media"}, {F::kind, F::medium}},
             {{"SORTIERTITEL", "Année de sortie", "Prêté à"}, {F::sortTitle, F::year, F::lentTo}},
         }) {
        EXPECT_EQ(guess(c.headers), c.fields) << c.headers.front();
    }
}

TEST(Columns, FieldNamesRoundTrip) {
    for (std::size_t i = 0; i < kSheetFieldCount; ++i) {
        auto field = static_cast<SheetField>(i);
        EXPECT_EQ(sheet_field_from_name(sheet_field_name(field)), field);
    }
    // The round trip would pass with names of any spelling, so two are pinned here.
    EXPECT_EQ(sheet_field_name(F::originalTitle), "originalTitle");
    EXPECT_EQ(sheet_field_name(F::notes), "notes");
    EXPECT_EQ(sheet_field_from_name("Title"), std::nullopt);
}

TEST(Columns, GuessDateOrder) {
    sheet::SheetTable table;
    table.headers = {"Title", "Purchase date", "Price"};
    table.rows = {{"A", "25/12/2024", "12/25/2024"}, {"B", "05/06/2024", ""}};
    std::vector<std::optional<SheetField>> fields{F::title, F::purchaseDate, F::price};
    // 25/12/2024 can only be day first, and 05/06/2024 fits either order and settles nothing. The
    // 12/25/2024 under Price is not looked at.
    EXPECT_EQ(sheet::guess_date_order(table, fields), values::DateOrder::day_first);

    table.rows.push_back({"C", "12/25/2024", ""});
    EXPECT_EQ(sheet::guess_date_order(table, fields), std::nullopt); // both orders seen

    // The second column now counts as a price and the third as a date, which leaves 12/25/2024 in
    // row A as the only evidence.
    fields = {F::title, F::price, F::lentOn}; // only date columns count
    EXPECT_EQ(sheet::guess_date_order(table, fields), values::DateOrder::month_first);
    fields.push_back(F::watched); // a column past the rows is passed over
    EXPECT_EQ(sheet::guess_date_order(table, fields), values::DateOrder::month_first);
    EXPECT_EQ(sheet::guess_date_order(table, {}), std::nullopt);
}
