#pragma once
// The Excel export's tests: a workbook read back with openpyxl into sheets of typed cells.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog_core/export/excel_options.hpp"
#include "export_support.hpp"

namespace excel_test {

// Debian's interpreter holds python3-openpyxl; another python3 first on the path may not.
inline std::string python_program() {
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Each sheet: name, frozen cell, filter range, header cells with their style, data rows as
// {v, t, f} cells (value, openpyxl's data type, number format) or null, and the column widths.
inline const char* kReadWorkbook = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
def cell(c):
    if c.value is None:
        return None
    v = c.value
    if hasattr(v, 'isoformat'):
        v = v.isoformat()
    return {'v': v, 't': c.data_type, 'f': c.number_format}
sheets = []
for ws in wb.worksheets:
    rows = [[cell(c) for c in r] for r in ws.iter_rows()]
    header = [{'v': c.value, 'bold': bool(c.font.b),
               'fill': c.fill.fgColor.rgb if c.fill is not None and c.fill.fill_type else None} for c in ws[1]]
    widths = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
    sheets.append({'name': ws.title, 'freeze': ws.freeze_panes, 'filter': ws.auto_filter.ref,
                   'header': header, 'rows': rows[1:], 'widths': widths})
json.dump(sheets, open(sys.argv[2], 'w'))
)PY";

struct Sheet {
    nlohmann::json raw;
    std::string name() const { return raw["name"]; }
    std::size_t rows() const { return raw["rows"].size(); }
    // The column of a header text, from 0.
    std::size_t column(const std::string& header) const {
        const auto& h = raw["header"];
        for (std::size_t i = 0; i < h.size(); ++i)
            if (h[i]["v"].is_string() && h[i]["v"] == header) return i;
        ADD_FAILURE() << "no header " << header << " on " << name();
        return 0;
    }
    // The cell of a data row (from 0) under a header, or null.
    nlohmann::json cell(std::size_t row, const std::string& header) const {
        const auto& r = raw["rows"].at(row);
        const std::size_t c = column(header);
        return c < r.size() ? r[c] : nlohmann::json();
    }
    nlohmann::json value(std::size_t row, const std::string& header) const {
        const auto c = cell(row, header);
        return c.is_null() ? c : c["v"];
    }
    std::vector<std::string> headers() const {
        std::vector<std::string> out;
        for (const auto& h : raw["header"]) out.push_back(h["v"].is_string() ? h["v"].get<std::string>() : "");
        return out;
    }
};

inline std::vector<Sheet> read_workbook(const std::filesystem::path& path) {
    const auto out = path.string() + ".json";
    auto r = db_support::run({python_program(), "-c", kReadWorkbook, path.string(), out});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<Sheet> sheets;
    if (r.status != 0) return sheets;
    for (auto& s : nlohmann::json::parse(export_test::read_file(out))) sheets.push_back({std::move(s)});
    std::filesystem::remove(out);
    return sheets;
}

// The English table as the page sends it.
inline catalog_core::excel::ExcelOptions english() {
    catalog_core::excel::ExcelOptions o;
    o.language = "en";
    for (const auto& l : catalog_core::excel::label_table()) o.texts[l.label] = std::string(l.en);
    return o;
}

inline catalog_core::excel::ExcelOptions in_language(std::string language) {
    catalog_core::excel::ExcelOptions o;
    o.language = language;
    for (const auto& l : catalog_core::excel::label_table())
        o.texts[l.label] = std::string(catalog_core::excel::label_text(l, language));
    return o;
}

} // namespace excel_test
