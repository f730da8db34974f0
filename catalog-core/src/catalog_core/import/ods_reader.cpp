// OpenDocument spreadsheets: content.xml read with pugixml out of libzip. Repeated rows and cells
// stay counts: a sheet padded with a million repeated empty rows costs one element.
#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "catalog_core/import/workbook_reader.hpp"
#include "catalog_core/import/xml_names.hpp"
#include "catalog_core/import/zip_reader.hpp"

namespace catalog_core::sheet {

namespace {

// Repeat counts beyond these describe no real sheet; they only pad.
constexpr std::uint64_t kMaxRowIndex = UINT32_MAX - 1;
// Column and span are each checked against this before they are added, so a sum stays within 2^33
// and cannot wrap in 64 bits.
constexpr std::uint64_t kMaxColumnIndex = std::uint64_t{1} << 32;

// A missing attribute means one. Zero, which pugixml also gives for a value that is no number, is
// raised to one, so each row or cell moves its counter on.
std::uint64_t repeat_of(const pugi::xml_node& node, const char* attribute) {
    auto n = node.attribute(attribute).as_ullong(1);
    return n == 0 ? 1 : n;
}

// A cell's text, or only its length while `text` is null: a few bytes of runs of spaces can stand
// for gigabytes, so a cell is measured before it is built.
struct TextOut {
    // Not owned; null means measure only. `length` grows in both modes.
    std::string* text = nullptr;
    std::uint64_t length = 0;

    void add(std::string_view part) {
        length += part.size();
        if (text) text->append(part);
    }
    void add(std::size_t count, char c) {
        length += count;
        if (text) text->append(count, c);
    }
};

// Spans, links and other inline elements are entered recursively, so their text joins in document
// order. Spaces, tabs and line breaks are elements of their own in this format and are turned back
// into characters here.
void append_text(const pugi::xml_node& node, TextOut& out) {
    for (auto c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            out.add(c.value());
            continue;
        }
        if (c.type() != pugi::node_element) continue;
        std::string_view name = c.name();
        if (name == "text:s") {
            auto count = c.attribute("text:c").as_uint(1);
            // A count of zero is taken as one, and one element adds at most 65536 spaces. Many
            // such elements can still add up, which is why the total is measured against a limit
            // as well.
            out.add(std::min<unsigned>(count == 0 ? 1 : count, 65536), ' ');
        } else if (name == "text:tab") {
            out.add(1, '\t');
        } else if (name == "text:line-break") {
            out.add(1, '\n');
        } else if (name == "office:annotation" || name == "text:note") {
            // comments are not the cell's content
        } else {
            append_text(c, out);
        }
    }
}

// Puts a line break between paragraphs and none after the last: "a" and "b" give "a\nb", length 3.
// An empty paragraph still counts, so blank lines survive. Only direct children are looked at, so
// paragraphs inside a cell's annotation stay out.
void append_paragraphs(const pugi::xml_node& cell, TextOut& out) {
    bool first = true;
    for (auto p = cell.first_child(); p; p = p.next_sibling()) {
        if (p.type() != pugi::node_element) continue;
        std::string_view name = p.name();
        if (name != "text:p" && name != "text:h") continue;
        if (!first) out.add(1, '\n');
        first = false;
        append_text(p, out);
    }
}

// The paragraphs of a cell as one text; none when that would be longer than `limit`.
std::optional<std::string> paragraphs(const pugi::xml_node& cell, std::uint64_t limit) {
    // Both passes run the same walk, so the measured length is exactly what the second pass
    // writes. The limit is tested between them, before memory is reserved.
    TextOut measure;
    append_paragraphs(cell, measure);
    if (measure.length > limit) return std::nullopt;
    std::string text;
    text.reserve(static_cast<std::size_t>(measure.length));
    TextOut build{&text};
    append_paragraphs(cell, build);
    return text;
}

// "PT36H30M00S", "-PT1H", "P1DT2H": a duration in days; none for years or months, which have no
// fixed length.
std::optional<double> duration_days(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() != 'P') return std::nullopt;
    text.remove_prefix(1);
    // Tells which units are allowed: before "T" days and weeks, after it hours, minutes and
    // seconds. So "M" after "T" is minutes, and "M" before it is months, which gives none.
    bool in_time = false;
    double days = 0;
    bool any = false;
    while (!text.empty()) {
        if (text.front() == 'T') {
            in_time = true;
            text.remove_prefix(1);
            continue;
        }
        double value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // A number must be followed by its unit; reaching the end of the text here means the unit
        // is missing, and reading `*end` would go past the text.
        if (ec != std::errc() || end == text.data() + text.size()) return std::nullopt;
        char unit = *end;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
        // "PT36H30M00S" adds 36 / 24 = 1.5 and 30 / 1440 = 0.0208, about 1.5208 days.
        if (!in_time && unit == 'D') days += value;
        else if (!in_time && unit == 'W') days += value * 7;
        else if (in_time && unit == 'H') days += value / 24;
        else if (in_time && unit == 'M') days += value / 1440;
        else if (in_time && unit == 'S') days += value / 86400;
        else return std::nullopt;
        any = true;
    }
    // "P" or "PT" without any amount is no duration. The finite test is needed because from_chars
    // also accepts "inf" and "nan".
    if (!any || !std::isfinite(days)) return std::nullopt;
    return negative ? -days : days;
}

// from_chars takes no leading plus, so it is removed first. The whole text must be used up: "12,5"
// stops at the comma and gives none, not 12.
std::optional<double> parse_float(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// None when the cell's text would be longer than `limit`.
std::optional<Cell> read_cell(const pugi::xml_node& c, std::uint64_t limit) {
    // Set by `shown` when the paragraphs exceed the limit. `shown` then returns an empty string,
    // so the branches below run on as if the cell were blank, and the test at the end discards
    // what they made.
    bool too_long = false;
    auto shown = [&] {
        auto text = paragraphs(c, limit);
        too_long = !text;
        return text ? std::move(*text) : std::string();
    };
    Cell cell;
    std::string_view type = c.attribute("office:value-type").value();
    // Tested before the value type, so a cell marked as an error stays one whatever type it also
    // carries.
    if (std::string_view(c.attribute("calcext:value-type").value()) == "error") {
        cell.kind = Cell::Kind::error;
    } else if (type == "float" || type == "percentage" || type == "currency") {
        auto value = parse_float(c.attribute("office:value").value());
        // Without a readable value attribute the displayed text gets a try; if that is no number
        // either, the cell is an error and not a zero.
        if (!value) value = parse_float(shown());
        if (value) {
            cell.kind = Cell::Kind::number;
            cell.number = *value;
        } else {
            cell.kind = Cell::Kind::error;
        }
    } else if (type == "date") {
        cell.kind = Cell::Kind::iso_date_time;
        cell.text = c.attribute("office:date-value").value();
    } else if (type == "time") {
        std::string_view value = c.attribute("office:time-value").value();
        // As a serial of kind duration it reads "13:45" or "36:30", as xlsx and xls cells do.
        if (auto days = duration_days(value)) {
            cell.kind = Cell::Kind::date_time;
            cell.duration = true;
            cell.number = *days;
        } else {
            // A duration with years or months has no length in days, so its text is kept as
            // written.
            cell.kind = Cell::Kind::iso_duration;
            cell.text = std::string(value);
        }
    } else if (type == "boolean") {
        std::string_view value = c.attribute("office:boolean-value").value();
        cell.kind = Cell::Kind::boolean;
        cell.integer = value == "true" || value == "1" ? 1 : 0;
    } else if (type == "string") {
        cell.kind = Cell::Kind::text;
        // The attribute takes precedence over the paragraphs, even when it is empty.
        if (auto s = c.attribute("office:string-value")) cell.text = s.value();
        else cell.text = shown();
    } else {
        cell.text = shown();
        cell.kind = cell.text.empty() ? Cell::Kind::empty : Cell::Kind::text;
    }
    if (too_long) return std::nullopt;
    return cell;
}

// Collects one table into `grid`. A non-empty `failure` is the error signal: it stops the loops of
// rows_of at each level, and read_sheet turns it into an error.
struct SheetWalker {
    SheetGrid grid;
    // Zero-based index of the next row, counting repeats. It is capped at UINT64_MAX / 2, so the
    // subtraction in add_row cannot wrap; content after such a jump fails the row limit there.
    std::uint64_t row = 0;
    std::string failure;

    // Groups and header sections only wrap rows, so they are entered recursively with the same
    // counter, and numbering runs on through them.
    void rows_of(const pugi::xml_node& parent) {
        for (auto n = parent.first_child(); n && failure.empty(); n = n.next_sibling()) {
            if (n.type() != pugi::node_element) continue;
            std::string_view name = n.name();
            if (name == "table:table-row") {
                add_row(n);
            } else if (name == "table:table-row-group" || name == "table:table-header-rows" || name == "table:table-rows") {
                rows_of(n);
            }
        }
    }

    void add_row(const pugi::xml_node& r) {
        std::uint64_t repeat = repeat_of(r, "table:number-rows-repeated");
        RowBuilder cells;
        std::uint64_t column = 0;
        for (auto c = r.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            std::string_view name = c.name();
            // Covered cells lie under a merged one but still take up columns; skipping them would
            // shift the cells after them to the left.
            if (name != "table:table-cell" && name != "table:covered-table-cell") continue;
            std::uint64_t span = repeat_of(c, "table:number-columns-repeated");
            if (column > kMaxColumnIndex || span > kMaxColumnIndex) {
                failure = "a row repeats its cells beyond any sheet";
                return;
            }
            // The limit is what the grid can still hold, so one cell's paragraphs cannot outgrow
            // the sheet's remaining budget.
            auto cell = read_cell(c, grid.bytes_left());
            if (!cell) {
                failure = table_too_large().text();
                return;
            }
            auto held = grid.hold(cell_text(*cell));
            if (!held) {
                failure = held.error().text();
                return;
            }
            // A cell for which the grid holds nothing is not stored, but the column still moves on
            // by its span.
            if (*held) cells.add(column, span, **held);
            column += span;
        }
        if (!cells.empty()) {
            // The first test guards the subtraction in the second. Only rows with content are
            // limited, so endless empty padding passes. With row 5 and repeat 3 one entry stands
            // for rows 5 to 7, and the counter moves to 8.
            if (row > kMaxRowIndex || repeat > kMaxRowIndex - row) {
                failure = fmt::format("content beyond row {}", kMaxRowIndex + 1);
                return;
            }
            grid.rows.push_back({row, repeat, cells.take()});
        }
        // Empty rows only move the row counter, however often they repeat.
        row = (repeat > UINT64_MAX / 2 - row) ? UINT64_MAX / 2 : row + repeat;
    }
};

// `open` must succeed before sheets are read. `names_` and `tables_` are filled together and share
// their index, and the nodes in `tables_` are handles into `doc_`, valid only while it lives.
class OdsReader final : public WorkbookReader {
public:
    Result<void> open(const ZipArchive& archive) {
        auto bytes = TRY(archive.read("content.xml"));
        if (!bytes) return fail(unreadable("content.xml is missing"));
        // The bytes must be in their final place before the load, because the parsed document
        // points into them.
        content_ = std::move(*bytes);
        std::string error;
        if (!xml::load(doc_, content_, error)) return fail(unreadable(fmt::format("content.xml: {}", error)));
        // pugixml returns a null node for a missing child, and a child of that is null too, so a
        // document without a spreadsheet body yields an empty list of sheets.
        auto spreadsheet = doc_.document_element().child("office:body").child("office:spreadsheet");
        for (auto t = spreadsheet.child("table:table"); t; t = t.next_sibling("table:table")) {
            names_.emplace_back(t.attribute("table:name").value());
            tables_.push_back(t);
        }
        return {};
    }

    const std::vector<std::string>& sheet_names() const override { return names_; }

    // The index counts from zero and the message from one. Each call walks the table afresh with
    // its own walker, so calls do not affect one another, and a failed walk returns no partial
    // grid.
    Result<SheetGrid> read_sheet(std::size_t index) override {
        if (index >= tables_.size()) return fail(unreadable(fmt::format("no sheet {}", index + 1)));
        SheetWalker walker;
        walker.rows_of(tables_[index]);
        if (!walker.failure.empty()) return fail(unreadable(walker.failure));
        return std::move(walker.grid);
    }

private:
    std::string content_; // the document parses in place, so the bytes live as long as it
    pugi::xml_document doc_;
    std::vector<std::string> names_;
    std::vector<pugi::xml_node> tables_;
};

} // namespace

// The archive is needed only during `open`, which takes content.xml out of it; the reader keeps
// its own bytes and no reference to the archive.
Result<std::unique_ptr<WorkbookReader>> open_ods(ZipArchive archive) {
    auto reader = std::make_unique<OdsReader>();
    TRY(reader->open(archive));
    return std::unique_ptr<WorkbookReader>(std::move(reader));
}

} // namespace catalog_core::sheet
