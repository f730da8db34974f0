#pragma once
// The workbook's label table written as TypeScript, so that the page sends the texts of the same
// keys in its interface language.
#include <string>

namespace catalog_core::excel {

// The whole text of frontend/src/lib/excelLabels.generated.ts.
std::string render_excel_labels_ts();

} // namespace catalog_core::excel
