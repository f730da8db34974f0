#pragma once
// A JSON export archive turned back into a whole library folder: the image files, a new database
// holding every exported record with its identifier, times and list order, and "config.json".
// Records go through the facade's saves, so they are checked exactly like edits. The new library
// is built in its own folder; putting it in place of the open one is the caller's.
#include <cstdint>
#include <filesystem>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/error.hpp"
#include "catalog_core/export/library_data.hpp"
#include "catalog_core/export/zip_io.hpp"

namespace catalog_core::transfer {

// No image the store accepts is larger: an entry declaring more is refused before it is copied,
// and a copy stops there whatever the entry declared.
inline constexpr std::uint64_t kMaxImageEntry = 512ULL << 20;

// Builds the library in `target` (made when missing; the caller gives an empty or absent folder
// and discards it when this fails) and answers the export's summary.
Result<exports::ExportSummary> import_json_library(const std::filesystem::path& export_path,
                                                   const std::filesystem::path& target);

// Streams every image the artworks use from the archive to its place in the image store below
// `target`, checking each digest on the way; answers the bytes copied.
Result<std::uint64_t> copy_images(const backup::ZipReader& archive, const std::filesystem::path& target,
                                  const exports::LibraryData& data);

// Refuses a catalogue that already holds records, then loads the data in one transaction: with
// load_into_fresh when no work or edition row was ever written, else with load_library.
Result<void> import_into_empty(Catalog& catalog, const exports::LibraryData& data);

// The load itself, inside the caller's transaction, in an order that lets every reference find
// its target: each record through the facade's save.
Result<void> load_library(Catalog& catalog, const exports::LibraryData& data);

// The same load for a catalogue without a work or an edition row, with the same result and the
// same refusals, much faster: works and editions get the saves' normalisation and validation, their
// references are checked against the records written so far (which are the whole catalogue), rows
// are written once without being read back, and the search entries are made once at the end. An
// export that repeats a work or an edition goes through load_library, as a repeat updates the record.
Result<void> load_into_fresh(Catalog& catalog, const exports::LibraryData& data);

} // namespace catalog_core::transfer
