/*
 * Turns the diary into CSV text page by page and writes it as one or more numbered files. The
 * export loop follows a cursor until no page is left, loads each work once, formats one line per
 * viewing and hands it to a writer that holds the current file's text in memory. The writer puts
 * that text on disk when the next line would not fit, and the loop must flush it once more at the
 * end, before it takes the list of paths. The helpers for quoting, review text and file names keep
 * no state.
 */
#include "catalog_core/export/diary_export.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/db/diary_repo.hpp"
#include "catalog_core/db/settings_file.hpp"
// Header-only constants: the service's two hosts, shared with the reader of its exports.
#include "catalog_core/import/letterboxd.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::diary_csv {

namespace fs = std::filesystem;

// A lone backslash is enough to call for quotes, since escaping is done in the quoted form alone.
// The comparison with the trimmed text catches white space at either end, so " Up" keeps its space
// between quotes; an empty text stays bare and empty.
std::string quote_field(std::string_view text) {
    const bool special = text.find_first_of(",\"\\\r\n") != std::string_view::npos;
    if (!special && text::trim(text).size() == text.size()) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    out.push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// One pass, so the ampersand of an entity just written is not escaped again. A CR LF pair gives
// one break, not two; a carriage return on its own is copied and later makes quote_field quote the
// review.
std::string review_html(std::string_view notes) {
    std::string out;
    out.reserve(notes.size() + notes.size() / 8);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const char c = notes[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\n': out += "<br>"; break;
        case '\r':
            if (i + 1 < notes.size() && notes[i + 1] == '\n') {
                out += "<br>";
                ++i;
            } else {
                out.push_back(c);
            }
            break;
        default: out.push_back(c);
        }
    }
    return out;
}

// With n = 2, "out/films.csv" gives "out/films-2.csv", and so do "out/films" and "out/films.". An
// n of 0 counts as 1.
fs::path numbered_path(const fs::path& chosen, std::uint32_t n) {
    if (n <= 1) return chosen;
    std::string stem = chosen.stem().string();
    std::string ext = chosen.extension().string();
    if (stem.empty()) stem = "diary";
    ext = ext.size() > 1 ? ext.substr(1) : "csv";
    return chosen.parent_path() / fmt::format("{}-{}.{}", stem, n, ext);
}

} // namespace catalog_core::diary_csv

namespace catalog_core::diary_export {

namespace fs = std::filesystem;
using db::diary_repo::DiaryCursor;
using db::diary_repo::DiaryQuery;

namespace {

constexpr std::uint32_t kPage = 500;

// The result points into the work and lasts only as long as its list of identifiers is left alone.
// With non_empty, an empty value is passed over and a later one of the same provider can answer.
const ExternalId* first_id(const Work& work, std::string_view provider, bool non_empty = false) {
    for (const auto& id : work.external_ids) {
        if (id.provider == provider && (!non_empty || !id.value.empty())) return &id;
    }
    return nullptr;
}

// The code must be exactly "en": "en-US" does not match, and the original title is used.
std::string title_of(const Work& work) {
    for (const auto& t : work.titles) {
        if (t.language_code && *t.language_code == "en") return t.title;
    }
    return work.original_title;
}

// A value that begins with the short-link host and a slash only lacks its scheme; any other
// becomes the last part of a film address. The size is tested first so that the character after
// the host can be read.
std::string letterboxd_uri(const Work& work) {
    const ExternalId* id = first_id(work, "letterboxd", true);
    if (!id) return {};
    const std::string_view value = id->value;
    if (value.size() > letterboxd::kShortLinkHost.size() && value.starts_with(letterboxd::kShortLinkHost) &&
        value[letterboxd::kShortLinkHost.size()] == '/')
        return fmt::format("https://{}", value);
    return fmt::format("https://{}/film/{}/", letterboxd::kFilmHost, value);
}

// Every field goes through the quoting rule: the identifiers are bare in practice, and a stray
// comma in one must not shift the columns.
std::string line_of(const Work& work, const Viewing& viewing, bool rewatch) {
    const auto value_of = [&](std::string_view provider) {
        const ExternalId* id = first_id(work, provider);
        return id ? diary_csv::quote_field(id->value) : std::string();
    };
    std::string line = diary_csv::quote_field(title_of(work));
    line += ',';
    if (work.year) line += std::to_string(*work.year);
    line += ',';
    line += value_of("tmdb");
    line += ',';
    line += value_of("imdb");
    line += ',';
    line += diary_csv::quote_field(letterboxd_uri(work));
    line += ',';
    // Only a date of ten characters, such as 2024-03-09, is written; another length leaves the
    // column empty.
    if (viewing.watched_on && viewing.watched_on->size() == 10) line += *viewing.watched_on;
    line += ',';
    if (viewing.rating) line += std::to_string(*viewing.rating);
    line += ',';
    if (rewatch) line += "true";
    line += ',';
    if (viewing.notes && !viewing.notes->empty()) line += diary_csv::quote_field(diary_csv::review_html(*viewing.notes));
    line += '\n';
    return line;
}

class Files {
public:
    explicit Files(fs::path chosen) : chosen_(std::move(chosen)) { text_ = diary_csv::kHeader; }

    Result<void> add(const std::string& line) {
        // The size counts bytes, header included. The second test keeps a file with nothing but
        // the header from being written ahead of a line that is too long by itself.
        if (text_.size() + line.size() > diary_csv::kMaxFileBytes && text_.size() > diary_csv::kHeader.size())
            TRY(flush());
        text_ += line;
        return {};
    }

    // The whole text under a temporary name beside the file, flushed, then renamed over it.
    Result<void> flush() {
        // The number follows from the files already written (two written, the next is 3), so a
        // path is recorded only once its file is in place.
        const fs::path target = diary_csv::numbered_path(chosen_, static_cast<std::uint32_t>(written_.size() + 1));
        if (auto replaced = settings_file::replace(target, text_); !replaced) {
            const ErrorCause* cause = replaced.error().cause();
            return fail(cause ? CatalogError::io_at(target, *cause) : std::move(replaced).error());
        }
        written_.push_back(target.string());
        text_ = diary_csv::kHeader;
        return {};
    }

    std::vector<std::string> take() { return std::move(written_); }

private:
    fs::path chosen_;
    std::string text_;
    std::vector<std::string> written_;
};

} // namespace

Result<DiaryExport> export_diary(Catalog& catalog, const fs::path& path, const std::optional<std::string>& year) {
    const DiaryQuery query{std::nullopt, year, true};
    std::unordered_map<WorkId, Work> works;
    Files files(path);
    DiaryExport result;
    std::optional<DiaryCursor> cursor;
    do {
        auto page = TRY(db::diary_repo::diary_rows(catalog.database(), query, cursor, kPage));
        for (const auto& row : page.rows) {
            auto found = works.find(row.work_id);
            if (found == works.end()) found = works.emplace(row.work_id, TRY(catalog.work(row.work_id))).first;
            const Work& work = found->second;
            // The page's notes are cut to an excerpt; the review is the whole of the work's.
            Viewing viewing = row.viewing;
            for (const auto& v : work.viewings) {
                if (v.id == row.viewing.id) {
                    viewing.notes = v.notes;
                    break;
                }
            }
            TRY(files.add(line_of(work, viewing, row.number >= 2)));
            ++result.viewings;
        }
        cursor = std::move(page.next);
    } while (cursor);
    // Runs even when no line was added: an empty diary still gives one file, holding the header
    // alone.
    TRY(files.flush());
    result.files = files.take();
    return result;
}

} // namespace catalog_core::diary_export
