#pragma once
// Previewing and running a collection import: the preview is the plan's report; the run writes the
// plan (references, works, versions of existing works, editions, late links, artworks) inside one
// transaction, so a failing row leaves the library as it was.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog_core/collection/import_plan.hpp"

namespace catalog_core::sheet_import {

// Tags and genres by their Unicode lower-case name, for one apply.
using NameTable = std::unordered_map<std::string, Uuid>;

// Writes the plan inside the caller's transaction; answers the profiles of the created editions.
Result<std::vector<import_covers::ImportedProfile>> apply_plan(Catalog& catalog, ImportPlan& plan);
// A work whose viewings or watchlist entry name editions is saved without them first and set aside,
// to be saved again once the editions exist.
Result<void> save_planned_work(Catalog& catalog, const Work& work, std::vector<Work>& set_aside);
Result<TagId> tag_for_name(Catalog& catalog, NameTable& tags, std::string_view name);
// The category of a path of names, made where it is missing.
Result<CategoryId> category_for_path(Catalog& catalog, std::vector<Category>& categories,
                                     const std::vector<std::string>& path);

} // namespace catalog_core::sheet_import

namespace catalog_core::collection_import {

Result<SheetPreview> import_sheet_preview(Catalog& catalog, const sheet::ImportInput& input,
                                          const SheetImportSettings& settings);
// Plans, stores the images the packages bring, then applies the plan in one transaction.
Result<SheetImportResult> import_collection(Catalog& catalog, const sheet::ImportInput& input,
                                            const SheetImportSettings& settings, const std::filesystem::path& file,
                                            const std::filesystem::path& library);

} // namespace catalog_core::collection_import
