// Import rows from the cells of a sheet.
#include "catalog_core/import/import_rows.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "catalog_core/search.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::rows {

namespace {

// The values of one row, each field once unless it adds up.
struct RowValues {
    // For these single-value fields the first column in sheet order wins; a later one mapped to
    // the same field does not overwrite it.
    std::optional<std::string> title, original_title, sort_title, work_notes, category, overview, label, publisher,
        store, location, copy_number, region, lent_to, edition_notes, ean, country, release_date, purchase_date,
        lent_on, currency, imdb;
    std::optional<std::int32_t> year;
    std::optional<WorkKind> kind;
    std::optional<values::TmdbRef> tmdb;
    std::optional<std::uint32_t> runtime;
    std::optional<std::int32_t> rating;
    std::optional<values::MediumGuess> medium;
    std::optional<values::PriceReading> price;
    std::optional<Packaging> packaging;
    std::optional<bool> slipcover;
    std::optional<Condition> condition;
    std::optional<std::uint32_t> disc_count;
    std::optional<Ownership> ownership;
    std::vector<std::string> genres, tags, watched_dates;
    // Kept apart from the dates, because a plain yes becomes an undated viewing only when no
    // watched cell of the row gave a date.
    bool watched_yes = false;
    // Set by a status cell with a digital word; make_edition uses it to override a physical
    // medium.
    bool digital_status = false;
    // Notes cells and cells that could not be used, in column order, each with its header in
    // front.
    std::vector<std::string> note_lines;
};

// Fills an empty slot; false when the value is missing or the slot already holds one.
template <class T, class V>
bool once(std::optional<T>& slot, std::optional<V> value) {
    if (!value || slot) return false;
    // The first value stays. With two columns mapped to the title, the second call returns false,
    // the cell counts as rejected, and build_row keeps its text as a note instead of losing it.
    slot = std::move(*value);
    return true;
}

// Wraps the text for once(). It always holds a value, so a text field can be rejected just for a
// slot already filled; build_row has skipped empty cells before this.
std::optional<std::string> present(std::string_view text) { return std::string(text); }

// An unclear answer becomes none, which once() refuses, so the cell ends up in the notes and not
// as a no.
std::optional<bool> yes_no(std::string_view text) {
    switch (values::parse_yes_no(text)) {
    case values::YesNo::yes: return true;
    case values::YesNo::no: return false;
    case values::YesNo::unclear: return std::nullopt;
    }
    return std::nullopt;
}

// Drops hyphens and Unicode white space and copies the bytes of each other character as they are:
// "978-0 123" becomes "9780123". Digits, length and check digit are not examined here.
std::string without_ean_separators(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t start = pos;
        char32_t cp = text::next_code_point(text, pos);
        if (cp == U'-' || text::is_white_space(cp)) continue;
        out.append(text.substr(start, pos - start));
    }
    return out;
}

// What became of a cell. Only rejected makes build_row write a note and report the cell; ignored
// means there was nothing to store and nothing to complain about.
enum class Read : std::uint8_t { kept, rejected, ignored };

Read as_read(bool kept) { return kept ? Read::kept : Read::rejected; }

// The rating of one cell: none and kept for a 0, rejected for what is no rating.
Read read_rating(RowValues& v, std::string_view text, std::uint32_t column_scale) {
    auto reading = values::parse_rating(text);
    if (!reading) return Read::rejected;
    // Leaves the slot empty, so another rating column in the same row can still fill it.
    if (reading->value == 0) return Read::ignored;
    // A scale written in the cell itself takes precedence over the one worked out for the column.
    double scale = reading->scale ? *reading->scale : static_cast<double>(column_scale);
    // The negated comparison also catches a NaN scale, and a zero scale must not reach the
    // division below.
    if (!(scale > 0) || !std::isfinite(scale)) return Read::rejected;
    // Ratings are stored from 1 to 10: 3.5 on a scale of 5 gives 7, and 87 on a scale of 100 gives
    // 8.7, rounded to 9.
    double scaled = std::round(reading->value / scale * 10.0);
    // 1 out of 100 rounds to 0 and is raised to 1, since a rating was given; 150 out of 100 gives
    // 15 and is lowered to 10. Clamping before the cast also keeps the number within the integer's
    // range.
    scaled = std::clamp(scaled, 1.0, 10.0);
    return as_read(once(v.rating, std::optional<std::int32_t>(static_cast<std::int32_t>(scaled))));
}

Read read_cell(RowValues& v, SheetField field, std::string_view text, const ImportSettings& settings,
               std::uint32_t scale) {
    const bool month_first = settings.date_order == values::DateOrder::month_first;
    using F = SheetField;
    switch (field) {
    case F::title: return as_read(once(v.title, present(text)));
    case F::originalTitle: return as_read(once(v.original_title, present(text)));
    case F::sortTitle: return as_read(once(v.sort_title, present(text)));
    case F::workNotes: return as_read(once(v.work_notes, present(text)));
    case F::category: return as_read(once(v.category, present(text)));
    case F::overview: return as_read(once(v.overview, present(text)));
    case F::label: return as_read(once(v.label, present(text)));
    case F::publisher: return as_read(once(v.publisher, present(text)));
    case F::store: return as_read(once(v.store, present(text)));
    case F::location: return as_read(once(v.location, present(text)));
    case F::copyNumber: return as_read(once(v.copy_number, present(text)));
    case F::region: return as_read(once(v.region, present(text)));
    case F::lentTo: return as_read(once(v.lent_to, present(text)));
    case F::editionNotes: return as_read(once(v.edition_notes, present(text)));
    case F::year: return as_read(once(v.year, values::parse_year(text)));
    case F::kind: return as_read(once(v.kind, values::parse_kind(text)));
    case F::tmdbId: return as_read(once(v.tmdb, values::parse_tmdb_ref(text)));
    case F::imdbId: return as_read(once(v.imdb, values::parse_imdb_id(text)));
    case F::genres:
    case F::tags: {
        // Lists add up over several columns and are never rejected; build_row removes duplicates
        // once the whole row is read.
        auto& list = field == F::genres ? v.genres : v.tags;
        for (auto& piece : values::split_list(text)) list.push_back(std::move(piece));
        return Read::kept;
    }
    case F::runtime: return as_read(once(v.runtime, values::parse_runtime(text)));
    case F::rating: return read_rating(v, text, scale);
    case F::watched:
        // Yes and no are tried before a date. A no is kept without adding a viewing, and an
        // unclear word falls through to the date parser.
        switch (values::parse_yes_no(text)) {
        case values::YesNo::yes: v.watched_yes = true; return Read::kept;
        case values::YesNo::no: return Read::kept;
        case values::YesNo::unclear: break;
        }
        if (auto date = values::parse_date(text, month_first)) {
            v.watched_dates.push_back(std::move(*date));
            return Read::kept;
        }
        return Read::rejected;
    // The guess is wrapped unconditionally, so a cell is rejected here only when an earlier column
    // already set the medium. make_edition deals with a guess whose name is empty.
    case F::medium: return as_read(once(v.medium, std::optional(values::guess_medium(text))));
    case F::ean: return as_read(once(v.ean, std::optional(without_ean_separators(text))));
    case F::country: return as_read(once(v.country, values::parse_country(text, settings.countries)));
    case F::releaseDate: return as_read(once(v.release_date, values::parse_date(text, month_first)));
    case F::purchaseDate: return as_read(once(v.purchase_date, values::parse_date(text, month_first)));
    case F::lentOn: return as_read(once(v.lent_on, values::parse_date(text, month_first)));
    case F::price: return as_read(once(v.price, values::parse_price(text)));
    case F::currency: return as_read(once(v.currency, values::parse_currency(text::trim(text))));
    case F::packaging: return as_read(once(v.packaging, values::parse_packaging(text)));
    case F::slipcover: return as_read(once(v.slipcover, yes_no(text)));
    case F::condition: return as_read(once(v.condition, values::parse_condition(text)));
    case F::discCount: return as_read(once(v.disc_count, values::parse_disc_count(text)));
    case F::status:
        // The flag is set whether or not the same cell also reads as an ownership, and one digital
        // word is enough when several status columns are mapped.
        v.digital_status = v.digital_status || values::is_digital_word(text);
        return as_read(once(v.ownership, values::parse_ownership(text)));
    case F::notes: return Read::ignored; // its note line is made by the caller
    }
    return Read::rejected;
}

// " > " read as " › ", then the pieces between " › ", trimmed; the whole text when a piece is empty.
std::vector<std::string> category_path(const std::string& value) {
    // Unifying the separators first leaves a single one to split on. "Film > Noir" gives Film and
    // Noir, while "Film>Noir", without blanks, stays one piece.
    std::string text;
    for (std::size_t i = 0; i < value.size();) {
        if (value.compare(i, 3, " > ") == 0) {
            text += " \u203A ";
            i += 3;
        } else {
            text.push_back(value[i++]);
        }
    }
    constexpr std::string_view kSeparator = " \u203A ";
    std::vector<std::string> path;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(kSeparator, start);
        auto piece = text::trim(std::string_view(text).substr(start, at == std::string::npos ? std::string::npos : at - start));
        // "Film > " would end in an empty level, so the untouched input is returned as a single
        // name.
        if (piece.empty()) return {value};
        path.emplace_back(piece);
        if (at == std::string::npos) break;
        start = at + kSeparator.size();
    }
    return path;
}

// Moves the overview and work notes out of the row's values and reorders its watched dates, so it
// can run just once per row. Genres, tags and category are left for build_row.
Result<Work> make_work(RowValues& v, const ImportSettings& settings) {
    std::string main_title = v.title ? *v.title : v.original_title ? *v.original_title : std::string();
    // The original title names the work when there is one. With neither column filled an empty
    // string is passed on, and a failure here fails the row.
    auto work = TRY(Work::with_title(v.original_title ? *v.original_title : main_title));
    if (v.sort_title) {
        std::vector<std::string> known{main_title, work.original_title};
        work.sort_as = title_match_keys(*v.sort_title, known, std::nullopt);
    }
    // A second title is added only when both are given and differ: title "Der Pate" with original
    // title "The Godfather" names the work "The Godfather" and lists "Der Pate" as localized.
    if (v.title && v.original_title && *v.title != *v.original_title) {
        WorkTitle title;
        title.id = TRY(Uuid::new_v7());
        title.title = *v.title;
        title.kind = TitleKind::Localized;
        if (!settings.title_language.empty()) title.language_code = settings.title_language;
        work.titles.push_back(std::move(title));
    }
    // Either sign is enough: a TMDB reference to a TV entry makes the work a series even if the
    // kind cell says otherwise.
    bool series = v.kind == WorkKind::Series || (v.tmdb && v.tmdb->kind == values::TmdbKind::tv);
    work.kind = series ? WorkKind::Series : WorkKind::Movie;
    work.year = v.year;
    if (v.runtime) work.runtime_min = static_cast<std::int32_t>(*v.runtime);
    work.personal_rating = v.rating;
    work.overview = std::move(v.overview);
    work.notes = std::move(v.work_notes);
    // TMDB numbers films and series separately, so the key must say which list the id belongs to;
    // it follows the kind settled above.
    if (v.tmdb) work.external_ids.push_back({series ? "tmdb_tv" : "tmdb", std::to_string(v.tmdb->id), std::nullopt});
    if (v.imdb) work.external_ids.push_back({"imdb", *v.imdb, std::nullopt});

    // std::unique removes only neighbouring duplicates, so the dates have to be sorted first.
    std::sort(v.watched_dates.begin(), v.watched_dates.end());
    v.watched_dates.erase(std::unique(v.watched_dates.begin(), v.watched_dates.end()), v.watched_dates.end());
    // The empty string stands for a viewing without a date. A yes in one column and a date in
    // another give just the dated viewing.
    if (v.watched_dates.empty() && v.watched_yes) v.watched_dates.emplace_back();
    work.viewings = TRY(viewings_from_dates(v.watched_dates));
    return work;
}

Result<Edition> make_edition(RowValues& v, const ImportSettings& settings, const WorkId& work_id) {
    // The cell decides, then the import's default medium, then the fallback if the name is still
    // empty. The guess is replaced as a whole, so name, form and digital flag come from the same
    // source.
    values::MediumGuess medium = v.medium ? *v.medium : values::guess_medium(settings.medium);
    if (medium.medium.empty()) medium = values::guess_medium(kFallbackMedium);
    Edition edition;
    edition.id = TRY(EditionId::generate());
    edition.medium = std::move(medium.medium);
    edition.nature = medium.digital ? EditionNature::Digital : EditionNature::Physical;
    edition.form = medium.form;
    edition.items.push_back({TRY(Uuid::new_v7()), work_id, std::nullopt});
    // The form was guessed for a physical medium and is cleared with the change of nature; the
    // medium's name stays.
    if (v.digital_status && edition.nature == EditionNature::Physical) {
        edition.nature = EditionNature::Digital;
        edition.form.reset();
    }
    edition.label = std::move(v.label);
    edition.ean_upc = std::move(v.ean);
    edition.publisher = std::move(v.publisher);
    edition.country = std::move(v.country);
    edition.release_date = std::move(v.release_date);
    edition.purchase_date = std::move(v.purchase_date);
    edition.store = std::move(v.store);
    edition.location = std::move(v.location);
    edition.copy_number = std::move(v.copy_number);
    edition.packaging = v.packaging;
    edition.condition = v.condition;
    edition.slipcover = v.slipcover.value_or(false);
    // A currency is stored only along with a price. One written in the price cell comes first,
    // then the currency column, then the import's default.
    if (v.price) {
        edition.purchase_price_cents = v.price->cents;
        if (v.price->currency) edition.currency = v.price->currency;
        else if (v.currency) edition.currency = v.currency;
        else if (!settings.currency.empty()) edition.currency = settings.currency;
    }

    edition.ownership = v.ownership.value_or(settings.ownership);
    // A borrower turns an owned edition into a lent one; a lending date alone does not, and any
    // other ownership is left as it is.
    if (edition.ownership == Ownership::Owned && v.lent_to) edition.ownership = Ownership::Lent;
    std::vector<std::string> lines;
    if (edition.ownership == Ownership::Lent) {
        edition.lent_to = v.lent_to;
        edition.lent_on = v.lent_on;
    } else if (v.lent_to || v.lent_on) {
        // The edition is not lent, so its lending fields stay empty and the cells go into the
        // notes instead, as in "neighbour 2024-05-01", or just the half that is present.
        std::string line = v.lent_to.value_or("");
        if (v.lent_to && v.lent_on) line += ' ';
        line += v.lent_on.value_or("");
        lines.push_back(std::move(line));
    }

    // The region is stored on discs, so a region without a disc count creates one disc to hold it.
    // A count of 3 with region 2 gives three discs, each with region 2.
    std::uint32_t discs = v.disc_count ? *v.disc_count : (v.region ? 1 : 0);
    for (std::uint32_t i = 0; i < discs; ++i) {
        Disc disc;
        disc.id = TRY(Uuid::new_v7());
        disc.region = v.region;
        edition.discs.push_back(std::move(disc));
    }

    // The notes keep a fixed order: the lending line, the edition notes, then the cell lines
    // collected by build_row. With no lines at all they stay unset.
    if (v.edition_notes) lines.push_back(*v.edition_notes);
    for (auto& line : v.note_lines) lines.push_back(std::move(line));
    if (!lines.empty()) edition.notes = fmt::format("{}", fmt::join(lines, "\n"));
    return edition;
}

} // namespace

std::string column_letter_name(std::size_t column) {
    std::string letters;
    // Spreadsheet letters have no zero digit, hence the n - 1 in both steps: index 0 is A, 25 is
    // Z, 26 is AA and 701 is ZZ.
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return "Column " + letters;
}

Result<std::vector<Viewing>> viewings_from_dates(const std::vector<std::string>& dates) {
    std::vector<Viewing> viewings;
    viewings.reserve(dates.size());
    for (const auto& date : dates) {
        Viewing viewing;
        viewing.id = TRY(Uuid::new_v7());
        // An empty string makes a viewing without a date. Order and duplicates are kept as given;
        // make_work has already sorted and thinned its dates.
        if (!date.empty()) viewing.watched_on = date;
        viewings.push_back(std::move(viewing));
    }
    return viewings;
}

// A bare 4 may be out of 5, 10 or 100, so the scale is taken from the whole column. Columns of
// other fields keep 0, which read_cell does not use for them.
std::vector<std::uint32_t> rating_scales(const std::vector<std::optional<SheetField>>& columns,
                                         const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::uint32_t> scales(columns.size(), 0);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c] != SheetField::rating) continue;
        std::optional<double> largest;
        for (const auto& row : rows) {
            if (c >= row.size()) continue;
            auto reading = values::parse_rating(row[c]);
            // Cells that state their own scale say nothing about the bare numbers and are left
            // out.
            if (!reading || reading->scale) continue;
            largest = std::max(largest.value_or(reading->value), reading->value);
        }
        // A largest value of 4 means a scale of 5, 8 means 10 and 80 means 100; a column without
        // bare ratings gets 5. A single 8 therefore makes every bare 4 in that column count as 4
        // out of 10.
        scales[c] = !largest || *largest <= 5 ? 5 : *largest <= 10 ? 10 : 100;
    }
    return scales;
}

Result<ImportRow> build_row(const std::vector<std::string>& headers, const ImportSettings& settings,
                            const std::vector<std::uint32_t>& scales, const std::vector<std::string>& cells,
                            std::uint32_t row) {
    ImportRow out;
    out.row = row;
    RowValues v;
    // Stops at the shorter of the two, so cells beyond the mapped columns are not looked at.
    for (std::size_t c = 0; c < cells.size() && c < settings.columns.size(); ++c) {
        const auto& field = settings.columns[c];
        const std::string& text = cells[c];
        if (!field || text.empty()) continue;
        std::string header = c < headers.size() ? headers[c] : column_letter_name(c);
        if (*field == SheetField::notes) {
            v.note_lines.push_back(fmt::format("{}: {}", header, text));
            continue;
        }
        std::uint32_t scale = c < scales.size() ? scales[c] : 5;
        if (read_cell(v, *field, text, settings, scale) != Read::rejected) continue;
        // The text is kept twice: as a note, so the edition loses nothing, and in the invalid list
        // with its row number. The header is moved only after the note has used it.
        v.note_lines.push_back(fmt::format("{}: {}", header, text));
        out.invalid.push_back({std::move(header), text, row});
    }

    ImportWork work;
    work.work = TRY(make_work(v, settings));
    work.genres = values::dedupe_by_key(std::move(v.genres));
    work.tags = values::dedupe_by_key(std::move(v.tags));
    if (v.category) work.category = category_path(*v.category);
    // Needs the id of the finished work and the complete note lines, so it comes after the loop
    // and make_work, and before the work is moved into the row below.
    out.edition = TRY(make_edition(v, settings, work.work.id));
    out.works.push_back(std::move(work));
    return out;
}

Result<void> each_sheet_row(const sheet::SheetTable& table, const ImportSettings& settings, const RowTaker& take) {
    // Scales need the whole table, so they are worked out once before the first row is built.
    auto scales = rating_scales(settings.columns, table.rows);
    // Each row needs its number, so rows or numbers beyond the shorter list are left out.
    std::size_t n = std::min(table.rows.size(), table.row_numbers.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto row = TRY(build_row(table.headers, settings, scales, table.rows[i], table.row_numbers[i]));
        // Rows are handed over one at a time. The first failure, in building or in taking, stops
        // the walk, and rows already taken are not called back.
        TRY(take(std::move(row)));
    }
    return {};
}

Result<std::vector<ImportRow>> rows_from_sheet(const sheet::SheetTable& table, const ImportSettings& settings) {
    std::vector<ImportRow> out;
    out.reserve(std::min(table.rows.size(), table.row_numbers.size()));
    // Collects through the same walk, so both ways yield the same rows; on a failure the error is
    // returned and the rows gathered so far are dropped.
    TRY(each_sheet_row(table, settings, [&](ImportRow row) -> Result<void> {
        out.push_back(std::move(row));
        return {};
    }));
    return out;
}

} // namespace catalog_core::rows
