// xlsx and xlsm workbooks: the workbook, its relationships, shared strings, number formats (to tell
// dates and durations from numbers) and the sheet XML, read with pugixml out of libzip.
#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "catalog_core/text/unicode.hpp"
#include "catalog_core/import/workbook_reader.hpp"
#include "catalog_core/import/xml_names.hpp"
#include "catalog_core/import/zip_reader.hpp"

namespace catalog_core::sheet {

namespace {

constexpr std::uint64_t kMaxRows = 1048576;

// What read_cell needs to know of a number format: whether a numeric value stays a plain number,
// or is a day count shown as a date or as elapsed time.
enum class NumberStyle : std::uint8_t { number, date_time, duration };

struct Relationship {
    std::string type;
    std::string target; // resolved to a part name
};

std::string parent_folder(std::string_view part) {
    auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash));
}

// A relationship target relative to the folder of its source part, "../" and absolute forms included.
std::string resolve_target(std::string_view folder, std::string_view target) {
    // `parts` works as a stack of folder names, so ".." removes the last one: folder "xl" with
    // "../custom/a.xml" gives "custom/a.xml".
    std::vector<std::string> parts;
    auto push_path = [&](std::string_view path) {
        while (!path.empty()) {
            auto slash = path.find('/');
            auto piece = path.substr(0, slash);
            if (piece == "..") {
                // A ".." at the root has nothing to remove and is dropped, so no ".." reaches the
                // part name.
                if (!parts.empty()) parts.pop_back();
            } else if (!piece.empty() && piece != ".") {
                parts.emplace_back(piece);
            }
            if (slash == std::string_view::npos) break;
            path.remove_prefix(slash + 1);
        }
    };
    // A leading slash makes the target absolute: "/xl/styles.xml" ignores the folder, while
    // "styles.xml" from folder "xl" becomes "xl/styles.xml".
    if (target.empty() || target.front() != '/') push_path(folder);
    push_path(target);
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out.push_back('/');
        out += p;
    }
    return out;
}

// "xl/workbook.xml" has its relationships in "xl/_rels/workbook.xml.rels".
std::string rels_part_of(std::string_view part) {
    auto folder = parent_folder(part);
    auto name = part.substr(folder.empty() ? 0 : folder.size() + 1);
    return (folder.empty() ? std::string() : folder + "/") + "_rels/" + std::string(name) + ".rels";
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_true(std::string_view value) { return value == "1" || value == "true"; }

// OOXML escapes characters that XML cannot carry as _xHHHH_.
std::string unescape_ooxml(std::string_view text) {
    if (text.find("_x") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // An escape is 7 characters long, so its last one is at i + 6. "_x0041_" becomes "A";
        // "_x00G1_" holds no full hex number and stays as written.
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
            unsigned value = 0;
            auto hex = text.substr(i + 2, 4);
            auto [end, ec] = std::from_chars(hex.data(), hex.data() + 4, value, 16);
            if (ec == std::errc() && end == hex.data() + 4) {
                // Surrogate values have no valid UTF-8 form and become the replacement character.
                text::append_utf8(out, (value >= 0xD800 && value <= 0xDFFF) ? U'\uFFFD' : static_cast<char32_t>(value));
                // The result is not scanned again: "_x005F_x0041_" gives the literal text
                // "_x0041_", since the scan goes on at the second "x".
                i += 7;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

// The text of a string item: a plain <t>, or rich-text runs; phonetic hints are not content.
void append_item_text(const pugi::xml_node& item, std::string& out) {
    for (auto c = item.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        auto name = xml::local_name(c);
        // Runs are entered by recursion and appended in order without a separator, so a word split
        // over two formats comes out whole.
        if (name == "t") out += c.text().get();
        else if (name == "r") append_item_text(c, out);
    }
}

std::string item_text(const pugi::xml_node& item) {
    std::string raw;
    append_item_text(item, raw);
    return unescape_ooxml(raw);
}

// Format ids that mean a date or time without a format code in the file. 46 lies inside these
// ranges too, so read_styles tests it for a duration before it calls this.
bool builtin_date(long id) { return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58); }

// A number format shows a date or time when a date or time letter stands outside quotes,
// escapes and brackets; [h], [m] and [s] mark elapsed time.
NumberStyle classify_format(std::string_view code) {
    // Both flags are collected over the whole code, since "[h]:mm" sets `elapsed` and then `date`
    // for its minutes; `elapsed` wins at the end. "yyyy-mm-dd" gives date_time and "0.00" gives
    // number.
    bool date = false;
    bool elapsed = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (c == '"') {
            auto end = code.find('"', i + 1);
            // An unclosed quote, like an unclosed bracket below, ends the scan; the flags found so
            // far still count.
            if (end == std::string_view::npos) break;
            i = end;
        } else if (c == '\\' || c == '_' || c == '*') {
            // These characters take the next one as their argument, so the "d" in "0\d" is no date
            // letter.
            ++i;
        } else if (c == '[') {
            auto end = code.find(']', i + 1);
            if (end == std::string_view::npos) break;
            auto inside = code.substr(i + 1, end - i - 1);
            // Brackets also hold colours and conditions: "[Red]" contains other letters and sets
            // nothing.
            if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) elapsed = true;
            i = end;
        } else {
            char lower = static_cast<char>(c | 0x20);
            if (lower == 'd' || lower == 'm' || lower == 'y' || lower == 'h' || lower == 's') date = true;
        }
    }
    if (elapsed) return NumberStyle::duration;
    return date ? NumberStyle::date_time : NumberStyle::number;
}

struct CellRef {
    std::optional<std::uint64_t> column; // 0-based
    std::optional<std::uint64_t> row;    // 0-based
};

// Either half may be absent: "B7" gives column 1 and row 6, "7" the row alone, "B" the column
// alone. The callers check for the half they need.
std::optional<CellRef> parse_ref(std::string_view ref) {
    CellRef out;
    std::size_t i = 0;
    std::uint64_t column = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        // Base 26 with digits from 1 to 26: "AB" is 1 * 26 + 2 = 28, hence index 27. The bound is
        // checked after each letter, so a long run of letters cannot overflow.
        column = column * 26 + static_cast<std::uint64_t>((ref[i] | 0x20) - 'a' + 1);
        if (column > kMaxColumns) return std::nullopt;
        ++i;
    }
    if (i > 0) out.column = column - 1;
    if (i < ref.size()) {
        std::uint64_t row = 0;
        auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
        // Rows count from 1 in the file, so 0 is refused before the subtraction below could wrap.
        if (ec != std::errc() || end != ref.data() + ref.size() || row == 0 || row > kMaxRows) return std::nullopt;
        out.row = row - 1;
    }
    return out;
}

std::optional<double> parse_number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '+')) text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // from_chars takes no leading space or plus sign, which is why they are cut off above, and it
    // ignores the locale. The whole text must be used up: "12abc" gives none.
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// open loads what the sheets share; read_sheet then parses one sheet at each call, so the archive
// stays with the reader. names_ and parts_ run in parallel, one entry per sheet, and positions in
// shared_ and styles_ are the indexes that cells carry.
class XlsxReader final : public WorkbookReader {
public:
    explicit XlsxReader(ZipArchive archive) : archive_(std::move(archive)) {}

    Result<void> open() {
        // The usual location stands when the archive has no root relationships or none for the
        // workbook.
        std::string workbook_part = "xl/workbook.xml";
        for (const auto& [id, rel] : TRY(read_relationships("", "_rels/.rels"))) {
            // Relationship types are full URIs whose front part differs between the strict and the
            // transitional form of OOXML, so only the end is compared.
            if (ends_with(rel.type, "/officeDocument")) workbook_part = rel.target;
        }
        auto rels = TRY(read_relationships(parent_folder(workbook_part), rels_part_of(workbook_part)));

        std::string bytes;
        pugi::xml_document doc;
        if (!TRY(load_part(workbook_part, bytes, doc))) return fail(unreadable("the workbook part is missing"));
        auto root = doc.document_element();
        // Tells which of the two date systems, 1900 or 1904, the day counts use. read_cell passes
        // it on with each numeric cell.
        if (auto pr = xml::child(root, "workbookPr")) date1904_ = is_true(xml::attribute(pr, "date1904").value());
        for (auto s = xml::child(root, "sheets").first_child(); s; s = s.next_sibling()) {
            if (s.type() != pugi::node_element || xml::local_name(s) != "sheet") continue;
            names_.emplace_back(s.attribute("name").value());
            std::string id = xml::attribute(s, "id").value();
            auto rel = rels.find(id);
            // A sheet whose relationship is absent gets an empty part name: it keeps its place in
            // the list, and only reading it fails.
            parts_.push_back(rel != rels.end() ? rel->second.target : std::string());
        }

        std::string strings_part = "xl/sharedStrings.xml";
        std::string styles_part = "xl/styles.xml";
        // The default names stay when no relationship gives another. A workbook without these
        // parts still opens, with no shared strings or with plain numbers only.
        for (const auto& [id, rel] : rels) {
            if (ends_with(rel.type, "/sharedStrings")) strings_part = rel.target;
            if (ends_with(rel.type, "/styles")) styles_part = rel.target;
        }
        TRY(read_shared_strings(strings_part));
        TRY(read_styles(styles_part));
        return {};
    }

    const std::vector<std::string>& sheet_names() const override { return names_; }

    Result<SheetGrid> read_sheet(std::size_t index) override {
        if (index >= parts_.size() || parts_[index].empty()) return fail(unreadable(fmt::format("sheet {} has no part", index + 1)));
        const auto& part = parts_[index];
        // `bytes` is declared before `doc` so that it outlives it: the document's strings point
        // into this buffer.
        std::string bytes;
        pugi::xml_document doc;
        if (!TRY(load_part(part, bytes, doc))) return fail(unreadable(fmt::format("{} is missing", part)));

        SheetGrid grid;
        // Each shared string is held once for the sheet, however many cells refer to it.
        struct Shared {
            bool read = false;
            std::optional<std::size_t> text; // none for an empty text
        };
        // One slot per shared string, in step with shared_. `read` is kept apart from `text`
        // because an empty string has been read and still has no index.
        std::vector<Shared> held_shared(shared_.size());
        std::uint64_t next_row = 0;
        auto data = xml::child(doc.document_element(), "sheetData");
        for (auto row = data.first_child(); row; row = row.next_sibling()) {
            if (row.type() != pugi::node_element || xml::local_name(row) != "row") continue;
            // Rows and cells without "r" follow the one before: after row 5 an unnumbered row is
            // row 6, and after C5 a bare cell stands in column D.
            std::uint64_t row_index = next_row;
            if (auto r = row.attribute("r")) {
                auto ref = parse_ref(r.value());
                if (!ref || ref->column || !ref->row) return fail(unreadable(fmt::format("{}: bad row number {}", part, r.value())));
                row_index = *ref->row;
            }
            RowBuilder cells;
            std::uint64_t next_column = 0;
            for (auto c = row.first_child(); c; c = c.next_sibling()) {
                if (c.type() != pugi::node_element || xml::local_name(c) != "c") continue;
                std::uint64_t column = next_column;
                if (auto r = c.attribute("r")) {
                    auto ref = parse_ref(r.value());
                    if (!ref || !ref->column) return fail(unreadable(fmt::format("{}: bad cell reference {}", part, r.value())));
                    column = *ref->column;
                }
                // parse_ref has already bounded the columns that are given; this stops cells that
                // are merely counted on from the one before.
                if (column >= kMaxColumns) return fail(unreadable(fmt::format("{}: more than {} columns", part, kMaxColumns)));
                next_column = column + 1;
                std::optional<std::size_t> text;
                if (auto index = shared_index(c)) {
                    auto& shared = held_shared[*index];
                    // Converted at its first use, so strings that this sheet does not show take
                    // nothing from its text budget.
                    if (!shared.read) shared = {true, TRY(grid.hold(cell_text(shared_cell(*index))))};
                    text = shared.text;
                } else {
                    text = TRY(grid.hold(cell_text(read_cell(c))));
                }
                if (text) cells.add(column, 1, *text);
            }
            if (!cells.empty()) grid.rows.push_back({row_index, 1, cells.take()});
            // Set for rows without text too: they are not kept in the grid, yet an unnumbered row
            // after them must count them.
            next_row = row_index + 1;
        }
        // Writers keep rows in order; a file that does not is read all the same.
        std::stable_sort(grid.rows.begin(), grid.rows.end(), [](const RowRun& a, const RowRun& b) { return a.row < b.row; });
        return grid;
    }

private:
    // The part's XML into `doc`, which reads in place from `bytes`; false when the archive has no such part.
    Result<bool> load_part(const std::string& part, std::string& bytes, pugi::xml_document& doc) const {
        auto read = TRY(archive_.read(part));
        if (!read) return false;
        bytes = std::move(*read);
        std::string error;
        if (!xml::load(doc, bytes, error)) return fail(unreadable(fmt::format("{}: {}", part, error)));
        return true;
    }

    // A missing part gives an empty map, not an error, so that open can fall back on its default
    // part names. When an Id is repeated, the last entry stands.
    Result<std::map<std::string, Relationship>> read_relationships(const std::string& folder, const std::string& part) {
        std::map<std::string, Relationship> out;
        std::string bytes;
        pugi::xml_document doc;
        if (!TRY(load_part(part, bytes, doc))) return out;
        for (auto r = doc.document_element().first_child(); r; r = r.next_sibling()) {
            if (r.type() != pugi::node_element || xml::local_name(r) != "Relationship") continue;
            // An external target lies outside the archive and names no part in it.
            if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
            out[r.attribute("Id").value()] = {r.attribute("Type").value(), resolve_target(folder, r.attribute("Target").value())};
        }
        return out;
    }

    Result<void> read_shared_strings(const std::string& part) {
        std::string bytes;
        pugi::xml_document doc;
        if (!TRY(load_part(part, bytes, doc))) return {};
        for (auto si = doc.document_element().first_child(); si; si = si.next_sibling()) {
            // Empty items are stored too: cells refer to strings by position, and leaving one out
            // would shift the texts after it.
            if (si.type() == pugi::node_element && xml::local_name(si) == "si") shared_.push_back(item_text(si));
        }
        return {};
    }

    Result<void> read_styles(const std::string& part) {
        std::string bytes;
        pugi::xml_document doc;
        if (!TRY(load_part(part, bytes, doc))) return {};
        auto root = doc.document_element();
        std::map<long, NumberStyle> custom;
        for (auto f = xml::child(root, "numFmts").first_child(); f; f = f.next_sibling()) {
            if (f.type() != pugi::node_element || xml::local_name(f) != "numFmt") continue;
            custom[f.attribute("numFmtId").as_llong(-1)] = classify_format(f.attribute("formatCode").value());
        }
        for (auto xf = xml::child(root, "cellXfs").first_child(); xf; xf = xf.next_sibling()) {
            if (xf.type() != pugi::node_element || xml::local_name(xf) != "xf") continue;
            long id = static_cast<long>(xf.attribute("numFmtId").as_llong(0));
            auto found = custom.find(id);
            NumberStyle style = NumberStyle::number;
            // The file's own definition of an id comes before the built-in meaning.
            if (found != custom.end()) style = found->second;
            else if (id == 46) style = NumberStyle::duration;
            else if (builtin_date(id)) style = NumberStyle::date_time;
            // Each xf takes one place, plain numbers included, because a cell's "s" attribute is a
            // position in this list.
            styles_.push_back(style);
        }
        return {};
    }

    // The shared string a cell refers to; none for other cells and for a reference to no string.
    std::optional<std::size_t> shared_index(const pugi::xml_node& c) const {
        if (std::string_view(c.attribute("t").value()) != "s") return std::nullopt;
        auto v = xml::child(c, "v");
        if (!v) return std::nullopt;
        std::string_view value = v.text().get();
        std::size_t index = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
        // The whole value must be a number below the count of strings. For "3x" or an index past
        // the end the result is none, and read_cell then makes the cell an error.
        if (ec != std::errc() || end != value.data() + value.size() || index >= shared_.size()) return std::nullopt;
        return index;
    }

    Cell shared_cell(std::size_t index) const {
        Cell cell;
        cell.kind = Cell::Kind::text;
        cell.text = shared_[index];
        return cell;
    }

    Cell read_cell(const pugi::xml_node& c) const {
        Cell cell;
        std::string_view type = c.attribute("t").value();
        auto v = xml::child(c, "v");
        std::string_view value = v.text().get();
        // Tested before the check for `v`, as inline text sits in the "is" element and needs no
        // "v".
        if (type == "inlineStr") {
            cell.kind = Cell::Kind::text;
            cell.text = item_text(xml::child(c, "is"));
        } else if (!v) {
            // Decided before the types below, so a cell that has a style or a type but no value
            // counts as empty, not as an error.
            cell.kind = Cell::Kind::empty;
        } else if (type == "s") {
            if (auto index = shared_index(c)) return shared_cell(*index);
            cell.kind = Cell::Kind::error;
        } else if (type == "str") {
            cell.kind = Cell::Kind::text;
            cell.text = unescape_ooxml(value);
        } else if (type == "b") {
            cell.kind = Cell::Kind::boolean;
            cell.integer = value == "1" || value == "true" ? 1 : 0;
        } else if (type == "e") {
            cell.kind = Cell::Kind::error;
        } else if (type == "d") {
            cell.kind = Cell::Kind::iso_date_time;
            cell.text = std::string(value);
        } else {
            auto number = parse_number(value);
            if (!number) {
                cell.kind = Cell::Kind::error;
                return cell;
            }
            // A missing "s" means the first style, and an index past the list counts as a plain
            // number.
            auto s = c.attribute("s").as_ullong(0);
            NumberStyle style = s < styles_.size() ? styles_[s] : NumberStyle::number;
            cell.number = *number;
            cell.kind = style == NumberStyle::number ? Cell::Kind::number : Cell::Kind::date_time;
            // Elapsed time shares the kind date_time with dates; this flag is what tells "[h]:mm"
            // from "hh:mm".
            cell.duration = style == NumberStyle::duration;
            cell.date1904 = date1904_;
        }
        return cell;
    }

    ZipArchive archive_;
    std::vector<std::string> names_;
    std::vector<std::string> parts_;
    std::vector<std::string> shared_;
    std::vector<NumberStyle> styles_;
    bool date1904_ = false;
};

} // namespace

Result<std::unique_ptr<WorkbookReader>> open_xlsx(ZipArchive archive) {
    // The reader is handed out only after open has succeeded, so read_sheet can rely on the sheet
    // list, strings and styles being loaded.
    auto reader = std::make_unique<XlsxReader>(std::move(archive));
    TRY(reader->open());
    return std::unique_ptr<WorkbookReader>(std::move(reader));
}

} // namespace catalog_core::sheet
