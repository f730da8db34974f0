#include "catalog_core/import/csv.hpp"

#include <array>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "catalog_core/import/file_bytes.hpp"
#include "catalog_core/import/text_decode.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::sheet {

namespace {

class CsvScanner {
public:
    CsvScanner(std::string_view text, char delimiter, const CsvOptions& options)
        : text_(text), delimiter_(delimiter), options_(options) {}

    // Reads the next record into `cells`; false at the end of the text.
    Result<bool> next(std::vector<std::string>& cells, std::uint32_t& number) {
        cells.clear();
        // Line breaks between records: "\r\n", a lone "\n" and a lone "\r" each end one line.
        while (pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n')) line_break();
        if (pos_ >= text_.size()) return false;
        number = static_cast<std::uint32_t>(std::min<std::uint64_t>(breaks_ + 1, UINT32_MAX));
        while (true) {
            if (cells.size() == kMaxColumns) {
                return fail(unreadable(fmt::format("line {} holds more than {} cells", number, kMaxColumns)));
            }
            bool record_ends = read_field(cells.emplace_back());
            if (record_ends) return true;
        }
    }

private:
    void line_break() {
        if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
        ++pos_;
        ++breaks_;
    }

    bool is_escape(char c) const { return options_.escape && c == *options_.escape; }

    // At an escape character: the character after it goes into the field as it is. An escape at the
    // very end of the text is kept as text.
    void take_escaped(std::string& field) {
        if (pos_ + 1 >= text_.size()) {
            field.push_back(text_[pos_++]);
            return;
        }
        char c = text_[pos_ + 1];
        if (c == '\n' || (c == '\r' && !(pos_ + 2 < text_.size() && text_[pos_ + 2] == '\n'))) ++breaks_;
        field.push_back(c);
        pos_ += 2;
    }

    // One field, trimmed unless the options keep cells as written; true when it ends its record (a
    // line break or the end of the text).
    bool read_field(std::string& field) {
        const std::size_t n = text_.size();
        if (pos_ < n && text_[pos_] == '"') {
            ++pos_;
            while (true) {
                std::size_t start = pos_;
                while (pos_ < n && text_[pos_] != '"') {
                    if (is_escape(text_[pos_])) {
                        field.append(text_.substr(start, pos_ - start));
                        take_escaped(field);
                        start = pos_;
                        continue;
                    }
                    if (text_[pos_] == '\r' || text_[pos_] == '\n') {
                        // Quoted line breaks stay in the field and still count as lines.
                        if (text_[pos_] == '\r' && pos_ + 1 < n && text_[pos_ + 1] == '\n') ++pos_;
                        ++breaks_;
                    }
                    ++pos_;
                }
                field.append(text_.substr(start, pos_ - start));
                if (pos_ >= n) return finish(field, true);
                ++pos_; // the closing quote
                if (pos_ < n && text_[pos_] == '"') {
                    field.push_back('"');
                    ++pos_;
                    continue;
                }
                break;
            }
            // Anything after the closing quote up to the delimiter belongs to the field.
        }
        std::size_t start = pos_;
        while (pos_ < n) {
            char c = text_[pos_];
            if (is_escape(c)) {
                field.append(text_.substr(start, pos_ - start));
                take_escaped(field);
                start = pos_;
                continue;
            }
            if (c == delimiter_) {
                field.append(text_.substr(start, pos_ - start));
                ++pos_;
                return finish(field, false);
            }
            if (c == '\r' || c == '\n') {
                field.append(text_.substr(start, pos_ - start));
                line_break();
                return finish(field, true);
            }
            ++pos_;
        }
        field.append(text_.substr(start, pos_ - start));
        return finish(field, true);
    }

    bool finish(std::string& field, bool ends) const {
        if (!options_.trim) return ends;
        std::string_view trimmed = text::trim(field);
        if (trimmed.size() != field.size()) field = std::string(trimmed);
        return ends;
    }

    std::string_view text_;
    char delimiter_;
    CsvOptions options_;
    std::size_t pos_ = 0;
    std::uint64_t breaks_ = 0;
};

bool all_empty(const std::vector<std::string>& cells) {
    for (const auto& c : cells) {
        if (!c.empty()) return false;
    }
    return true;
}

} // namespace

Result<std::vector<NumberedRow>> read_csv(std::string_view text, char delimiter, std::optional<std::size_t> limit,
                                          const CsvOptions& options) {
    std::vector<NumberedRow> rows;
    CsvScanner scanner(text, delimiter, options);
    std::vector<std::string> cells;
    std::uint32_t number = 0;
    // Each delimiter byte makes a cell the size of a string, so rows are counted as they are kept.
    std::uint64_t bytes = 0;
    while (!limit || rows.size() < *limit) {
        if (!TRY(scanner.next(cells, number))) break;
        if (all_empty(cells)) continue;
        bytes = add_bytes(bytes, cells.size() * kCellBytes);
        for (const auto& cell : cells) bytes = add_bytes(bytes, cell.size());
        if (bytes > kMaxTableBytes) return fail(table_too_large());
        rows.push_back({number, std::move(cells)});
        cells = {};
    }
    return rows;
}

char choose_delimiter(std::string_view text) {
    constexpr std::array<char, 3> kCandidates{';', ',', '\t'};
    char best = ',';
    std::optional<std::pair<std::size_t, std::size_t>> best_score;
    for (char candidate : kCandidates) {
        auto rows = read_csv(text, candidate, 50);
        if (!rows || rows->empty() || rows->front().cells.size() <= 1) continue;
        std::size_t width = rows->front().cells.size();
        std::size_t consistent = 0;
        for (const auto& row : *rows) consistent += row.cells.size() == width ? 1 : 0;
        std::pair score{consistent, width};
        if (!best_score || score > *best_score) {
            best = candidate;
            best_score = score;
        }
    }
    return best;
}

Result<std::pair<SheetTable, SheetFormat>> read_csv_text(std::string text, std::string encoding) {
    char delimiter = choose_delimiter(text);
    auto rows = TRY(read_csv(text, delimiter, std::nullopt));
    text = {}; // the cells are copies; the text need not outlive the split
    auto table = TRY(header_names(std::move(rows)));
    SheetFormat format;
    format.kind = SheetFormatKind::csv;
    format.separator = std::string(1, delimiter);
    format.encoding = std::move(encoding);
    return std::pair{std::move(table), std::move(format)};
}

Result<std::pair<SheetTable, SheetFormat>> read_csv_bytes(std::string bytes) {
    auto decoded = decode_text(std::move(bytes));
    if (!is_plain_text(decoded.text)) return fail(unreadable("binary data, not a text table"));
    return read_csv_text(std::move(decoded.text), std::move(decoded.encoding));
}

Result<std::pair<SheetTable, SheetFormat>> read_csv_file(const std::filesystem::path& path) {
    return read_csv_bytes(TRY(read_file_bytes(path)));
}

} // namespace catalog_core::sheet
