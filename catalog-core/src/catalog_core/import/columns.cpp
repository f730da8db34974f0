/*
 * Matches spreadsheet headers to catalogue fields through a table of known header words, then
 * reads the cells of the date columns to tell day-first from month-first dates. guess_columns
 * passes each header, left to right, to guess_column_field with one shared list of fields already
 * given, so an earlier column wins a contested field. Its result has one slot per column, and
 * guess_date_order relies on that to pair fields with cells. Separately, a name table indexed by
 * the enum's values converts fields to their JSON names and back.
 */
#include "catalog_core/import/columns.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace catalog_core {

namespace {

// Indexed by the enum's value, so the order must match SheetField exactly: F::year is 3 and finds
// "year". A name left out would still compile, shifting those after it and leaving an empty one at
// the end.
constexpr std::array<std::string_view, kSheetFieldCount> kFieldNames{
    "title", "originalTitle", "sortTitle", "year", "kind", "tmdbId", "imdbId", "genres", "tags", "category", "runtime",
    "overview", "rating", "watched", "workNotes", "medium", "label", "ean", "publisher", "country", "releaseDate",
    "purchaseDate", "price", "currency", "store", "location", "packaging", "slipcover", "condition", "copyNumber",
    "discCount", "region", "status", "lentTo", "lentOn", "editionNotes", "notes",
};

struct AliasGroup {
    SheetField field;
    // Compared whole and exactly with the normalised header, so a word written in any other form
    // than normalise_words yields would never match.
    std::initializer_list<std::string_view> words; // normalised: lower case, no accents, single spaces
};

using F = SheetField;
// No header word stands in two groups; workNotes and notes are chosen by the user only.
const std::array<AliasGroup, 35> kAliases{{
    {F::title, {"title", "titre", "name", "nom", "movie", "film", "movie title", "film title", "titre du film", "titre francais",
                "french title", "localized title"}},
    {F::originalTitle, {"original title", "titre original", "titre vo", "titre en vo"}},
    {F::sortTitle, {"sort title", "title sort", "sorttitle", "sort as", "titre de tri", "titre pour le tri", "trier comme", "sortiertitel"}},
    {F::year, {"year", "annee", "release year", "movie release year", "annee de sortie", "annee de production", "production year"}},
    {F::kind, {"kind", "type", "media type"}},
    {F::tmdbId, {"tmdb", "tmdb id", "id tmdb", "tmdb number", "themoviedb", "themoviedb id", "moviedb id"}},
    {F::imdbId, {"imdb", "imdb id", "id imdb", "imdb number", "imdb no", "imdb ref"}},
    {F::genres, {"genre", "genres"}},
    {F::tags, {"tags", "tag", "etiquettes", "etiquette", "mots cles", "keywords"}},
    {F::category, {"category", "categorie", "categories"}},
    {F::runtime, {"runtime", "running time", "duree", "duree min", "length", "duration", "runtime min"}},
    {F::overview, {"overview", "plot", "synopsis", "resume", "summary", "description"}},
    {F::rating, {"rating", "my rating", "personal rating", "ma note", "ma note etoiles", "note", "note personnelle", "stars", "etoiles",
                 "score", "user rating"}},
    {F::watched, {"watched", "seen", "seen it", "vu", "deja vu", "viewed", "viewing date", "date de visionnage", "last watched",
                  "dernier visionnage", "watched on", "vu le"}},
    {F::medium, {"medium", "format", "support", "media", "type de support", "disc format"}},
    {F::label, {"label", "libelle", "edition", "title extension", "edition name", "nom de l edition", "version"}},
    {F::ean, {"ean", "upc", "ean upc", "ean13", "ean 13", "barcode", "bar code", "code barre", "code barres", "gtin"}},
    {F::publisher, {"publisher", "editeur", "distributor", "distributeur"}},
    {F::country, {"country", "pays", "edition country"}},
    {F::releaseDate, {"release date", "date de sortie", "dvd release date", "date de parution", "parution"}},
    {F::purchaseDate, {"purchase date", "date d achat", "date achat", "achete le", "bought on", "date of purchase", "purchased",
                       "purchase year"}},
    {F::price, {"price", "prix", "purchase price", "prix d achat", "prix paye", "price paid", "cost", "cout", "paid"}},
    {F::currency, {"currency", "devise", "monnaie"}},
    {F::store, {"store", "magasin", "shop", "boutique", "seller", "vendeur", "retailer", "purchase store", "bought at", "achete chez",
                "lieu d achat"}},
    {F::location, {"location", "emplacement", "rangement", "etagere", "shelf", "storage"}},
    {F::packaging, {"packaging", "emballage", "boitier", "case", "case type", "type de boitier"}},
    {F::slipcover, {"slipcover", "slip cover", "fourreau"}},
    {F::condition, {"condition", "etat", "grade"}},
    {F::copyNumber, {"copy number", "copy no", "n d exemplaire", "numero d exemplaire", "exemplaire"}},
    {F::discCount, {"discs", "disques", "disc count", "number of discs", "nombre de disques", "nb disques", "no of disks tapes", "disks"}},
    {F::region, {"region", "regions", "zone", "region code", "code region"}},
    {F::status, {"status", "statut", "collection status", "ownership", "possession", "in collection", "in collection 0 1"}},
    {F::lentTo, {"lent to", "prete a", "loaned to", "loaner", "borrower", "emprunteur"}},
    {F::lentOn, {"lent on", "prete le", "loan date", "date de pret"}},
    {F::editionNotes, {"notes", "remarques", "remarque", "commentaire", "commentaires", "comments", "comment", "remarks"}},
}};

// The columns whose cells count as evidence for the date order. `watched` is among them because
// its column can hold a viewing date, as its aliases "watched on" and "vu le" show.
bool is_date_field(SheetField f) {
    return f == F::year || f == F::watched || f == F::releaseDate || f == F::purchaseDate || f == F::lentOn;
}

} // namespace

// `field` must be a declared enumerator, since the index is not checked.
std::string_view sheet_field_name(SheetField field) { return kFieldNames[static_cast<std::size_t>(field)]; }

// The inverse of sheet_field_name. Case counts: "originalTitle" gives the field at index 1,
// "originaltitle" gives none.
std::optional<SheetField> sheet_field_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
        if (kFieldNames[i] == name) return static_cast<SheetField>(i);
    }
    return std::nullopt;
}

namespace sheet {

// `given` is both read and extended, so the answer depends on the headers handled before. With an
// empty list "Comments" yields editionNotes; a later "Notes" finds the same group, sees the field
// taken and yields none.
std::optional<SheetField> guess_column_field(std::string_view header, std::vector<SheetField>& given) {
    std::string normalised = values::normalise_words(header);
    for (const auto& group : kAliases) {
        // Whole headers are compared, not parts of them: "note" belongs to rating while "notes"
        // belongs to editionNotes.
        if (std::find(group.words.begin(), group.words.end(), normalised) == group.words.end()) continue;
        bool repeatable = group.field == F::watched || group.field == F::notes;
        // Gives up at once instead of trying later groups, because no word stands in two of them.
        // `watched` passes this test, so "Seen" and "Viewing date" can both feed it.
        if (!repeatable && std::find(given.begin(), given.end(), group.field) != given.end()) return std::nullopt;
        given.push_back(group.field);
        return group.field;
    }
    return std::nullopt;
}

// Headers "Title", "Year", "Name" give title, year and none, since "name" is another word for the
// title already given. An unmatched header still takes a slot, which keeps positions equal to
// column numbers.
std::vector<std::optional<SheetField>> guess_columns(const std::vector<std::string>& headers) {
    std::vector<SheetField> given;
    std::vector<std::optional<SheetField>> out;
    out.reserve(headers.size());
    for (const auto& header : headers) out.push_back(guess_column_field(header, given));
    return out;
}

// Pools the evidence of all date columns into one answer for the table. The scan does not stop at
// the first hint, because a later cell may contradict it.
std::optional<values::DateOrder> guess_date_order(const SheetTable& table, const std::vector<std::optional<SheetField>>& fields) {
    bool day_first = false;
    bool month_first = false;
    for (std::size_t column = 0; column < fields.size(); ++column) {
        if (!fields[column] || !is_date_field(*fields[column])) continue;
        for (const auto& row : table.rows) {
            // Rows may be shorter than the header, and a missing cell says nothing.
            if (column >= row.size()) continue;
            auto hint = values::date_order_hint(row[column]);
            if (hint == values::DateOrder::day_first) day_first = true;
            if (hint == values::DateOrder::month_first) month_first = true;
        }
    }
    // Equal flags mean either no evidence (both false) or contradictory evidence (both true), and
    // neither settles the order. Past this line exactly one flag is set.
    if (day_first == month_first) return std::nullopt;
    return day_first ? values::DateOrder::day_first : values::DateOrder::month_first;
}

} // namespace sheet

} // namespace catalog_core
