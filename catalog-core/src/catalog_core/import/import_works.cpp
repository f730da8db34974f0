// The steps the collection import run takes on import rows.
#include <fmt/format.h>

#include "catalog_core/db/log.hpp"
#include "catalog_core/domain/validation/validate.hpp"
#include "catalog_core/import/import_rows.hpp"
#include "catalog_core/search.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core {

namespace {

// Providers are tried in a fixed order, so the order of external_ids does not matter: a work with
// imdb "tt1" listed before tmdb "5" gets "tmdb:5". Only the first match enters the key, so a row
// with just an imdb id does not meet one keyed by tmdb.
std::string own_key(const Work& work) {
    for (std::string_view provider : {"tmdb", "tmdb_tv", "imdb"}) {
        for (const auto& id : work.external_ids) {
            if (id.provider == provider) return fmt::format("{}:{}", provider, id.value);
        }
    }
    // A missing year leaves the part after the bar empty, so a dated and an undated row of one
    // title get different keys.
    std::string year = work.year ? std::to_string(*work.year) : std::string();
    return fmt::format("title:{}|{}", sort_title(work.original_title, std::nullopt), year);
}

// The spelling already in the list wins, and names just added are compared too, so "Drama" and
// "drama" within `more` give one entry.
void append_new_names(std::vector<std::string>& names, const std::vector<std::string>& more) {
    for (const auto& name : more) {
        bool known = false;
        for (const auto& n : names) known = known || values::equals_ascii_nocase(n, name);
        if (!known) names.push_back(name);
    }
}

std::optional<std::string> normalised(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string lowered = text::to_lower(text::trim(*text));
    if (lowered.empty()) return std::nullopt;
    return lowered;
}

} // namespace

// A missing number counts as 0, so unnumbered episodes of one series share a key. Both overloads
// must build the same text, or records of one work would stop matching.
std::string import_work_key(const ImportWork& work) {
    if (work.series) return fmt::format("{}#{}", own_key(*work.series), work.work.number.value_or(0));
    return own_key(work.work);
}

std::string import_work_key(const Work& work, const std::optional<Work>& series) {
    if (series) return fmt::format("{}#{}", own_key(*series), work.number.value_or(0));
    return own_key(work);
}

// Only gaps are filled, so the first row wins a conflict; title, number, series and discs stay
// untouched.
void ImportWork::absorb(const ImportWork& other) {
    Work& self = work;
    const Work& from = other.work;
    if (!self.year) self.year = from.year;
    if (!self.runtime_min) self.runtime_min = from.runtime_min;
    if (!self.personal_rating) self.personal_rating = from.personal_rating;
    if (!self.overview) self.overview = from.overview;
    if (!self.notes) self.notes = from.notes;
    // One id per provider: a differing value from a provider already present is dropped.
    for (const auto& id : from.external_ids) {
        bool known = false;
        for (const auto& mine : self.external_ids) known = known || mine.provider == id.provider;
        if (!known) self.external_ids.push_back(id);
    }
    // The date alone decides, and two missing dates are equal, so at most one undated viewing is
    // added here.
    for (const auto& viewing : from.viewings) {
        bool known = false;
        for (const auto& mine : self.viewings) known = known || mine.watched_on == viewing.watched_on;
        if (!known) self.viewings.push_back(viewing);
    }
    append_new_names(genres, other.genres);
    append_new_names(tags, other.tags);
    // The category is one path from the top level down, so it is taken whole; joining two would
    // make a false path.
    if (category.empty()) category = other.category;
}

namespace import {

// The label counts only with two or more works; a row without works gives an empty text.
std::string row_title(const ImportRow& row) {
    if (row.works.size() >= 2 && row.edition.label) return *row.edition.label;
    if (row.works.empty()) return {};
    const auto& first = row.works.front();
    if (first.series) return fmt::format("{} \u2014 {}", first.series->original_title, first.work.original_title);
    return first.work.original_title;
}

bool texts_match(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return normalised(a) == normalised(b);
}

std::vector<std::string> error_paths(const Issues& issues) {
    std::vector<std::string> paths;
    for (const auto& issue : issues) {
        if (issue.severity == Severity::Error) paths.push_back(issue.path);
    }
    return paths;
}

std::vector<std::string> error_paths(const ImportRow& row) {
    Issues issues;
    auto add = [&](Issues more) { issues.insert(issues.end(), more.begin(), more.end()); };
    for (const auto& work : row.works) {
        add(validation::validate_work(work.work));
        if (work.series) add(validation::validate_work(*work.series));
    }
    add(validation::validate_edition(row.edition));
    return error_paths(issues);
}

CatalogError log_stopped(std::uint32_t row, CatalogError error) {
    db::log::write(kLogTarget, db::log::Level::Warn, "import stopped",
                   {{"row", std::uint64_t{row}}, {"err", db::log::message_of(error)}});
    return error;
}

} // namespace import

} // namespace catalog_core
