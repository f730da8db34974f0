#pragma once
// A join into a library that holds nothing of its own but its languages, built the way the JSON
// import builds a library: in a database file of its own beside the catalogue, a copy of it made
// first, without the indexes that only speed up reading until every row is in, and brought into the
// catalogue whole at the end in one transaction. Until then the catalogue is untouched, whatever
// becomes of the build: a failure, a kill or a power cut leaves the library as it was.
#include <filesystem>
#include <functional>
#include <optional>

#include "catalog_core/db/database.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core::sync::staged {

// Whether a synced table other than the languages' holds a row, rows marked deleted included: a
// join would replace it.
Result<bool> holds_rows_to_replace(db::Database& db);

// The connection's database file; none for one in memory.
std::optional<std::filesystem::path> database_file(db::Database& db);

// Where the build lies beside `file` while it runs; what a build cut short left there goes at the
// start of the next one.
std::filesystem::path staging_folder(const std::filesystem::path& file);

// A copy of `live` (the database of `file`) with `build` run over it, then put in the place of
// the content of `file` in one transaction. `build` runs in the copy's own transaction; the copy is
// removed on every way out.
Result<void> build_and_bring_in(db::Database& live, const std::filesystem::path& file,
                                const std::function<Result<void>(db::Database&)>& build);

} // namespace catalog_core::sync::staged
