#include "catalog_core/export/excel_labels_ts.hpp"

#include "catalog_core/export/excel_options.hpp"

namespace catalog_core::excel {

namespace {

std::string ts_string(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

} // namespace

std::string render_excel_labels_ts() {
    std::string out;
    out += "// Generated from the workbook's label table (catalog-core/src/catalog_core/export/excel_options.cpp).\n";
    out += "// Do not edit: rebuild the target `excel_labels_ts` to write it again; core tests check it is current.\n\n";

    out += "/** The label keys of the Excel workbook, in the native table's order. */\n";
    out += "export const excelLabelKeys = [\n";
    for (const auto& l : label_table()) out += "  " + ts_string(l.key) + ",\n";
    out += "] as const;\n\n";
    out += "export type ExcelLabel = (typeof excelLabelKeys)[number];\n";
    out += "export type ExcelTexts = { readonly [K in ExcelLabel]: string };\n";
    out += "export type ExcelLanguage =";
    bool first = true;
    for (auto language : kLabelLanguages) {
        out += first ? " " : " | ";
        out += ts_string(language);
        first = false;
    }
    out += ";\n\n";
    out += "/** The workbook's sheet names, headers and value words in each interface language. */\n";
    out += "export const excelTexts: { readonly [L in ExcelLanguage]: ExcelTexts } = {\n";
    for (auto language : kLabelLanguages) {
        out += "  " + std::string(language) + ": {\n";
        for (const auto& l : label_table()) out += "    " + std::string(l.key) + ": " + ts_string(label_text(l, language)) + ",\n";
        out += "  },\n";
    }
    out += "};\n";
    return out;
}

} // namespace catalog_core::excel
