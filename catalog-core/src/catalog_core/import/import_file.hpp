#pragma once
// Reading an import file: what it is (edition packages, a Letterboxd export, a DVD Profiler
// collection, or a workbook or CSV table, tried in that order) and what the import page shows of it.
#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_core/error.hpp"
#include "catalog_core/import/columns.hpp"
#include "catalog_core/import/letterboxd.hpp"
#include "catalog_core/import/sheet_table.hpp"
#include "catalog_core/import/values.hpp"

namespace catalog_core::sheet {

struct CollectionSummary {
    std::uint32_t profiles = 0;
    std::uint32_t editions = 0;
    std::uint32_t box_sets = 0;
    std::uint32_t seasons = 0;
    bool operator==(const CollectionSummary&) const = default;
};

struct LetterboxdSummary {
    std::uint32_t diary = 0;
    std::uint32_t reviews = 0;
    std::uint32_t watched = 0;
    std::uint32_t ratings = 0;
    std::uint32_t likes = 0;
    std::uint32_t watchlist = 0;
    bool operator==(const LetterboxdSummary&) const = default;
};

struct EditionsSummary {
    std::uint32_t editions = 0;
    std::uint32_t personal = 0;
    std::uint32_t works = 0;
    std::uint32_t images = 0;
    bool operator==(const EditionsSummary&) const = default;
};

// What "import_sheet_read" answers.
struct SheetReadResult {
    SheetFormat format;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> samples; // the first 20 data rows
    std::uint32_t rows = 0;
    std::vector<std::optional<SheetField>> columns;
    std::optional<values::DateOrder> date_order;
    std::optional<CollectionSummary> collection;
    std::optional<std::string> covers_dir;
    std::uint32_t covers = 0;
    std::optional<LetterboxdSummary> letterboxd;
    std::optional<EditionsSummary> editions;
};

nlohmann::ordered_json to_json(const SheetReadResult& result);
nlohmann::ordered_json to_json(const SheetFormat& format);

// What the readers of the other formats hand over: the counts the page shows, and their own
// records, which the import takes back from `ImportInput` as the reader made them.
struct PackagesRead {
    EditionsSummary summary;
    std::any packages;
};
struct LetterboxdRead {
    LetterboxdSummary summary;
    std::any export_data;
};
struct CollectionRead {
    CollectionSummary summary;             // summary.profiles is the number of DVD elements
    std::vector<std::string> cover_ids;    // profiles whose front covers are looked for
    std::any elements;
};

// The counts the import page shows of a Letterboxd export; "reviews" counts the diary entries with one.
LetterboxdSummary letterboxd_summary(const letterboxd::LetterboxdExport& export_data);
// `letterboxd::read_export` with its counts; `export_data` holds the LetterboxdExport.
Result<std::optional<LetterboxdRead>> read_letterboxd_export(const std::filesystem::path& path);

// A DVD Profiler collection's summary, cover ids and profile list; how many ids have a front cover.
Result<std::optional<CollectionRead>> read_dvd_profiler_bytes(std::string_view bytes);
std::uint32_t count_collection_covers(const std::filesystem::path& folder, const std::vector<std::string>& ids);

// `editions::read_package` with its counts; `packages` holds the std::vector<editions::EditionFile>.
Result<std::optional<PackagesRead>> read_edition_packages(const std::filesystem::path& path);

// The readers of the other import formats. Each answers none for a file that is not its format;
// until a format's reader exists, its slot answers none for every file.
struct ImportReaders {
    std::function<Result<std::optional<PackagesRead>>(const std::filesystem::path&)> edition_packages =
        read_edition_packages;
    std::function<Result<std::optional<LetterboxdRead>>(const std::filesystem::path&)> letterboxd = read_letterboxd_export;
    // Bytes of an ".xml" file that starts with markup.
    std::function<Result<std::optional<CollectionRead>>(std::string_view)> dvd_profiler = read_dvd_profiler_bytes;
    // How many of the ids have a front cover file in the folder.
    std::function<std::uint32_t(const std::filesystem::path&, const std::vector<std::string>&)> count_covers =
        count_collection_covers;
};

using ImportInput = std::variant<PackagesRead, CollectionRead, SheetTable>;

// `images`, a collection's cover folder, must be a folder: io error naming it otherwise.
Result<SheetReadResult> read_import_file(const std::filesystem::path& path, const std::optional<std::string>& sheet,
                                         const std::optional<std::string>& images, const ImportReaders& readers = {});
Result<ImportInput> read_import_input(const std::filesystem::path& path, const std::optional<std::string>& sheet,
                                      const ImportReaders& readers = {});
// A file that is no Letterboxd export fails with `import.unknown_format`.
Result<LetterboxdRead> read_letterboxd_input(const std::filesystem::path& path, const ImportReaders& readers = {});
// None unless the file is named ".xml" and starts with markup.
Result<std::optional<CollectionRead>> read_dvd_profiler_file(const std::filesystem::path& path, const ImportReaders& readers = {});

} // namespace catalog_core::sheet

namespace catalog_core::dvdprofiler {

// After an optional UTF-8 byte-order mark and blanks, whether the first byte is "<".
bool starts_with_markup(std::string_view bytes);

// The folder where the collection's cover images are looked for: the given one unchecked, else
// IMAGES beside the file, one level up, or in DVD Profiler's default database folder under the
// user's documents folder.
std::optional<std::filesystem::path> images_folder(const std::optional<std::filesystem::path>& given,
                                                   const std::filesystem::path& path);
std::optional<std::filesystem::path> images_folder(const std::optional<std::filesystem::path>& given,
                                                   const std::filesystem::path& path,
                                                   const std::optional<std::filesystem::path>& documents);
// XDG_DOCUMENTS_DIR of user-dirs.dirs when it is absolute, else ~/Documents; none without a home.
std::optional<std::filesystem::path> documents_folder(const std::optional<std::string>& home,
                                                      const std::optional<std::string>& config_home);

} // namespace catalog_core::dvdprofiler
