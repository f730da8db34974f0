/*
 * Decides what an import file is by asking one reader after another: the first that answers with a
 * value claims the file, a none passes it on, and a failure ends the search. read_import_file
 * turns the answer into counts and samples for the page, while read_import_input hands over the
 * records themselves. Both ask in the same order, so a file shown as one format is imported as
 * that format; Letterboxd exports have their own entry, read_letterboxd_input. The second
 * namespace finds the folder that holds a collection's cover images.
 */
#include "catalog_core/import/import_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <set>

#include "catalog_core/catalog/cover_import.hpp"
#include "catalog_core/export/edition_package.hpp"
#include "catalog_core/import/dvdprofiler.hpp"
#include "catalog_core/import/file_bytes.hpp"
#include "catalog_core/import/workbook.hpp"

namespace catalog_core::sheet {

namespace {

constexpr std::size_t kSampleRows = 20;

// Lowers ASCII letters by hand, so ".XML" matches whatever the locale is. A file named just ".xml"
// has no extension for std::filesystem and does not match.
bool has_xml_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (ext.size() != 4) return false;
    for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext == ".xml";
}

// A folder the user named: a missing one, or a file, is refused rather than searched for covers.
Result<std::filesystem::path> existing_folder(const std::filesystem::path& folder) {
    // stat follows symbolic links, so a link to a folder is accepted.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return fail(CatalogError::io_at(folder, ErrorCause::io(errno)));
    // stat succeeded here and set no errno, so ENOTDIR is supplied by hand.
    if (!S_ISDIR(st.st_mode)) return fail(CatalogError::io_at(folder, ErrorCause::io(ENOTDIR)));
    return folder;
}

template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
    // A missing value becomes null instead of dropping the key, so the object has the same keys
    // for every file.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace

nlohmann::ordered_json to_json(const SheetFormat& format) {
    nlohmann::ordered_json j;
    j["kind"] = format_kind_text(format.kind);
    j["separator"] = optional_json(format.separator);
    j["encoding"] = optional_json(format.encoding);
    j["sheets"] = format.sheets;
    j["sheet"] = optional_json(format.sheet);
    return j;
}

nlohmann::ordered_json to_json(const SheetReadResult& r) {
    nlohmann::ordered_json j;
    j["format"] = to_json(r.format);
    j["headers"] = r.headers;
    j["samples"] = r.samples;
    j["rows"] = r.rows;
    auto columns = nlohmann::ordered_json::array();
    // A column without a field still adds a null, which keeps each entry at its column's position.
    for (const auto& c : r.columns) columns.push_back(c ? nlohmann::ordered_json(sheet_field_name(*c)) : nlohmann::ordered_json(nullptr));
    j["columns"] = std::move(columns);
    j["dateOrder"] = r.date_order ? nlohmann::ordered_json(values::date_order_text(*r.date_order)) : nlohmann::ordered_json(nullptr);
    if (r.collection) {
        j["collection"] = {{"profiles", r.collection->profiles}, {"editions", r.collection->editions},
                           {"boxSets", r.collection->box_sets}, {"seasons", r.collection->seasons}};
    } else {
        j["collection"] = nullptr;
    }
    j["coversDir"] = optional_json(r.covers_dir);
    j["covers"] = r.covers;
    if (r.letterboxd) {
        const auto& l = *r.letterboxd;
        j["letterboxd"] = {{"diary", l.diary}, {"reviews", l.reviews}, {"watched", l.watched},
                           {"ratings", l.ratings}, {"likes", l.likes}, {"watchlist", l.watchlist}};
    } else {
        j["letterboxd"] = nullptr;
    }
    if (r.editions) {
        const auto& e = *r.editions;
        j["editions"] = {{"editions", e.editions}, {"personal", e.personal}, {"works", e.works}, {"images", e.images}};
    } else {
        j["editions"] = nullptr;
    }
    return j;
}

Result<std::optional<CollectionRead>> read_dvd_profiler_bytes(std::string_view bytes) {
    return dvdprofiler::read_collection_file(bytes);
}

std::uint32_t count_collection_covers(const std::filesystem::path& folder, const std::vector<std::string>& ids) {
    return import_covers::count_front_covers(folder, ids);
}

Result<std::optional<CollectionRead>> read_dvd_profiler_file(const std::filesystem::path& path, const ImportReaders& readers) {
    // The name is tested before the file is opened, so other files are not read whole just to be
    // turned down.
    if (!has_xml_extension(path)) return std::nullopt;
    auto bytes = TRY(read_file_bytes(path));
    // XML of some other kind passes this test too; the reader may still answer none, and
    // read_import_file then goes on to the workbook reader.
    if (!dvdprofiler::starts_with_markup(bytes)) return std::nullopt;
    return readers.dvd_profiler(bytes);
}

Result<SheetReadResult> read_import_file(const std::filesystem::path& path, const std::optional<std::string>& sheet,
                                         const std::optional<std::string>& images, const ImportReaders& readers) {
    SheetReadResult result;
    if (auto packages = TRY(readers.edition_packages(path))) {
        result.format.kind = SheetFormatKind::editions;
        result.rows = packages->summary.editions;
        result.editions = packages->summary;
        return result;
    }
    if (auto export_read = TRY(readers.letterboxd(path))) {
        result.format.kind = SheetFormatKind::letterboxd;
        // Rows counts the diary alone: an export that has just a watchlist shows 0 rows here and
        // its real numbers in the summary.
        result.rows = export_read->summary.diary;
        result.letterboxd = export_read->summary;
        return result;
    }
    if (auto collection = TRY(read_dvd_profiler_file(path, readers))) {
        std::optional<std::filesystem::path> given;
        // images_folder returns a given folder without looking at it, so it has to be checked
        // first. The argument plays no part for the other formats.
        if (images) given = TRY(existing_folder(*images));
        auto folder = dvdprofiler::images_folder(given, path);
        // Finding no folder is no failure: covers stays 0 and covers_dir stays empty.
        if (folder) {
            result.covers = readers.count_covers(*folder, collection->cover_ids);
            result.covers_dir = display_path(*folder);
        }
        result.format.kind = SheetFormatKind::dvd_profiler;
        result.collection = collection->summary;
        result.rows = collection->summary.profiles;
        return result;
    }
    auto [table, format] = TRY(read_workbook(path, sheet));
    result.format = std::move(format);
    // The guesses read the table's headers and rows, so they come before the headers are moved out
    // below.
    result.columns = guess_columns(table.headers);
    result.date_order = guess_date_order(table, result.columns);
    // A table of 7 rows gives 7 samples; one of 500 gives 20, while rows still says 500.
    std::size_t samples = std::min(table.rows.size(), kSampleRows);
    result.samples.assign(table.rows.begin(), table.rows.begin() + static_cast<std::ptrdiff_t>(samples));
    result.rows = static_cast<std::uint32_t>(table.rows.size());
    result.headers = std::move(table.headers);
    return result;
}

Result<ImportInput> read_import_input(const std::filesystem::path& path, const std::optional<std::string>& sheet,
                                      const ImportReaders& readers) {
    // ImportInput has no alternative for a Letterboxd export, so that reader is not asked here.
    if (auto packages = TRY(readers.edition_packages(path))) return ImportInput(std::move(*packages));
    if (auto collection = TRY(read_dvd_profiler_file(path, readers))) return ImportInput(std::move(*collection));
    auto read = TRY(read_workbook(path, sheet));
    return ImportInput(std::move(read.first));
}

LetterboxdSummary letterboxd_summary(const letterboxd::LetterboxdExport& e) {
    LetterboxdSummary summary;
    // A size past the 32-bit range is held at UINT32_MAX instead of wrapping round to a small
    // number.
    auto count = [](std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)); };
    summary.diary = count(e.diary.size());
    std::size_t reviews = 0;
    for (const auto& entry : e.diary) reviews += entry.review ? 1 : 0;
    // Reviews without a diary date are added to the diary entries that carry one: 3 reviewed
    // entries and 2 undated reviews make 5.
    reviews += e.undated_reviews.size();
    summary.reviews = count(reviews);
    summary.watched = count(e.watched.size());
    summary.ratings = count(e.ratings.size());
    summary.likes = count(e.likes.size());
    summary.watchlist = count(e.watchlist.size());
    return summary;
}

Result<std::optional<PackagesRead>> read_edition_packages(const std::filesystem::path& path) {
    auto packages = TRY(editions::read_package(path));
    if (!packages) return std::nullopt;
    auto count = [](std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)); };
    // The sets span all packages of the file, so a work or an image that occurs in two of them
    // counts once. Images are told apart by their SHA-256 digest.
    std::set<Uuid> works;
    std::set<std::string> digests;
    std::size_t personal = 0;
    for (const auto& package : *packages) {
        personal += package.header.personal ? 1 : 0;
        // Works that have a parent are left out; just the top-level ones are counted.
        for (const auto& work : package.data.works)
            if (!work.parent_id) works.insert(work.id.uuid());
        for (const auto& artwork : package.data.artworks) digests.insert(artwork.image.sha256);
    }
    PackagesRead out;
    // The values follow the field order of EditionsSummary, and the size is taken before the
    // packages are moved away below.
    out.summary = {count(packages->size()), count(personal), count(works.size()), count(digests.size())};
    out.packages = std::move(*packages);
    return out;
}

Result<std::optional<LetterboxdRead>> read_letterboxd_export(const std::filesystem::path& path) {
    auto read = TRY(letterboxd::read_export(path));
    if (!read) return std::nullopt;
    LetterboxdRead out;
    out.summary = letterboxd_summary(*read);
    // Moved after the summary has been counted from it.
    out.export_data = std::move(*read);
    return out;
}

Result<LetterboxdRead> read_letterboxd_input(const std::filesystem::path& path, const ImportReaders& readers) {
    auto export_read = TRY(readers.letterboxd(path));
    // The caller has already settled on Letterboxd, so a none, which means "try the next format"
    // elsewhere, is an error here.
    if (!export_read) return fail(CatalogError::plain(ErrorKind::UnknownImport));
    return std::move(*export_read);
}

} // namespace catalog_core::sheet

namespace catalog_core::dvdprofiler {

bool starts_with_markup(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    for (char c : bytes) {
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') continue;
        return c == '<';
    }
    // Reached for empty input or nothing but blanks.
    return false;
}

std::optional<std::filesystem::path> images_folder(const std::optional<std::filesystem::path>& given,
                                                   const std::filesystem::path& path,
                                                   const std::optional<std::filesystem::path>& documents) {
    if (given) return given;
    // A bare file name such as "a.xml" has no parent path, and then even the documents folder is
    // not tried.
    if (!path.has_parent_path()) return std::nullopt;
    auto parent = path.parent_path();
    // The order is the priority, and the first existing folder wins: for /a/b/c.xml these are
    // /a/b/IMAGES and then /a/b/../IMAGES.
    std::vector<std::filesystem::path> candidates{parent / "IMAGES", parent / ".." / "IMAGES"};
    if (documents) candidates.push_back(*documents / "DVD Profiler" / "Databases" / "Default" / "IMAGES");
    for (const auto& candidate : candidates) {
        // With an error code is_directory does not throw, so a candidate that cannot be examined
        // is passed over like a missing one.
        std::error_code ec;
        if (std::filesystem::is_directory(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> documents_folder(const std::optional<std::string>& home,
                                                      const std::optional<std::string>& config_home) {
    // A relative home would make the result depend on the working directory, so it counts as none.
    if (!home || home->empty() || home->front() != '/') return std::nullopt;
    std::filesystem::path config = config_home && !config_home->empty() && config_home->front() == '/'
                                       ? std::filesystem::path(*config_home)
                                       : std::filesystem::path(*home) / ".config";
    // If the file cannot be opened, the loop below reads no line and the fallback at the end
    // applies.
    std::ifstream dirs(config / "user-dirs.dirs");
    std::optional<std::filesystem::path> found;
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    // There is no early exit, so the last usable line wins over earlier ones.
    for (std::string line; std::getline(dirs, line);) {
        std::string_view text = line;
        if (text.substr(0, kKey.size()) != kKey) continue;
        text.remove_prefix(kKey.size());
        // The value must be in double quotes; a line without the closing one is skipped and leaves
        // an earlier result in place.
        if (text.size() < 2 || text.front() != '"' || text.find('"', 1) == std::string_view::npos) continue;
        // Keeps what lies between the first two quotes and drops the rest of the line. With home
        // /home/u, "$HOME/Docs" becomes /home/u/Docs.
        text = text.substr(1, text.find('"', 1) - 1);
        // Only "$HOME/…" or an absolute path; a relative value is ignored.
        if (text.substr(0, 6) == "$HOME/") found = std::filesystem::path(*home) / text.substr(6);
        else if (text == "$HOME") found = std::filesystem::path(*home);
        else if (!text.empty() && text.front() == '/') found = std::filesystem::path(text);
    }
    if (found) return found;
    return std::filesystem::path(*home) / "Documents";
}

std::optional<std::filesystem::path> images_folder(const std::optional<std::filesystem::path>& given,
                                                   const std::filesystem::path& path) {
    auto env = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        // A variable that is set but empty is treated as unset.
        if (!value || !*value) return std::nullopt;
        return std::string(value);
    };
    return images_folder(given, path, documents_folder(env("HOME"), env("XDG_CONFIG_HOME")));
}

} // namespace catalog_core::dvdprofiler
