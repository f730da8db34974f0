/*
 * Checks a work and returns the list of issues, and holds the date, positive-number and external
 * id rules that edition validation uses as well. validate_work goes through the fields without an
 * early exit, so issues come out in the order of its checks. Errors are what into_result turns
 * into a failure, while warnings alone let the work through. An absent optional field is accepted,
 * except for the parent, which the kind of work may demand.
 */
#include <unordered_set>

#include "catalog_core/domain/validation/rule_helpers.hpp"
#include "catalog_core/domain/validation/validate.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::validation {

using detail::element_path;
using detail::later_duplicates;

namespace {

// With the length fixed at two digits, text order equals number order: "00" falls below "01" and
// "13" above "12", so both are refused.
bool is_month(std::string_view s) {
    return s.size() == 2 && detail::is_ascii_digits(s) && s >= "01" && s <= "12";
}

// The month is not looked at, so 31 is accepted as a day with any month.
bool is_day(std::string_view s) {
    return s.size() == 2 && detail::is_ascii_digits(s) && s >= "01" && s <= "31";
}

// Tells whether a value has the form expected of its provider. The caller deals with an empty
// value beforehand, so these tests do not have to report it.
bool accepted_value(std::string_view provider, std::string_view value) {
    using detail::is_ascii_digits;
    // "tt" and at least seven digits, as in "tt0133093".
    if (provider == "imdb") return value.size() >= 9 && value.starts_with("tt") && is_ascii_digits(value.substr(2));
    if (provider == "tmdb" || provider == "tmdb_tv" || provider == "allocine" || provider == "bluray_com" ||
        provider == "dvdcompare" || provider == "senscritique")
        return is_ascii_digits(value);
    if (provider == "wikidata") return value.size() >= 2 && value[0] == 'Q' && is_ascii_digits(value.substr(1));
    if (provider == "dvdfr") return value.size() >= 8 && value.size() <= 14 && is_ascii_digits(value);
    if (provider == "other") return detail::has_web_prefix(value);
    // Any other provider, an empty one included, gets a loose test that turns away a pasted
    // address or a text with white space.
    return value.find("://") == std::string_view::npos && !text::has_white_space(value);
}

// Both 1 and 10 are allowed, and no rating at all is fine.
bool outside_rating(std::optional<std::int32_t> rating) { return rating && (*rating < 1 || *rating > 10); }

} // namespace

// Splits at the dashes, then checks one to three parts: "2024-05" gives "2024" and "05" and
// passes. An empty text gives one empty part, which fails the four-digit test, and "2024-" fails
// on its empty month.
bool is_date(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto dash = text.find('-', start);
        parts.push_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) break;
        start = dash + 1;
        // Leaves early on a text with many dashes instead of collecting all its parts.
        if (parts.size() > 3) return false;
    }
    if (parts.size() > 3) return false;
    // The first part exists for any input, because the loop adds one before it can end.
    if (parts[0].size() != 4 || !detail::is_ascii_digits(parts[0])) return false;
    if (parts.size() >= 2 && !is_month(parts[1])) return false;
    if (parts.size() == 3 && !is_day(parts[2])) return false;
    return true;
}

// Zero is out of range just like a negative number; an absent value adds nothing.
void check_positive(Issues& issues, std::string_view path, std::optional<std::int32_t> value) {
    if (value && *value <= 0) issues.push_back(Issue::error(std::string(path), IssueCode::OutOfRange));
}

void validate_external_ids(Issues& issues, const std::vector<ExternalId>& external_ids) {
    for (std::size_t i = 0; i < external_ids.size(); ++i) {
        const auto& id = external_ids[i];
        if (id.provider.empty()) issues.push_back(Issue::error(element_path("externalIds", i, "provider"), IssueCode::Required));
        if (id.value.empty()) {
            issues.push_back(Issue::error(element_path("externalIds", i, "value"), IssueCode::Required));
            // The empty value is already reported; going on would test its form and could add a
            // second issue for the same field.
            continue;
        }
        if (accepted_value(id.provider, id.value)) continue;
        // For "other" the value must be a web address, and anything else is an error. For a named
        // provider an unexpected form is only a warning, which does not make into_result fail.
        const Severity severity = id.provider == "other" ? Severity::Error : Severity::Warning;
        issues.push_back({element_path("externalIds", i, "value"), IssueCode::InvalidFormat, severity});
    }
    // Each provider once, except "other"; two empty providers are a repeat too.
    std::unordered_set<std::string_view> seen;
    for (std::size_t i = 0; i < external_ids.size(); ++i) {
        const std::string& provider = external_ids[i].provider;
        if (provider == "other") continue;
        if (!seen.insert(provider).second)
            issues.push_back(Issue::error(element_path("externalIds", i, "provider"), IssueCode::Duplicate));
    }
}

Issues validate_work(const Work& w) {
    Issues issues;
    auto error = [&](std::string path, IssueCode code) { issues.push_back(Issue::error(std::move(path), code)); };
    auto warning = [&](std::string path, IssueCode code) { issues.push_back(Issue::warning(std::move(path), code)); };

    if (w.original_title.empty()) error("originalTitle", IssueCode::Required);

    const bool top_level = w.kind == WorkKind::Movie || w.kind == WorkKind::Series;
    // The two conditions must differ. A movie with a parent compares true with true and a season
    // without one false with false, and both are reported.
    if (top_level == w.parent_id.has_value()) error("parentId", IssueCode::Inconsistent);

    if (w.year) {
        // Zero or less is an error, while a positive year outside 1870 to 2100 is a warning: 1869
        // warns, 1870 passes.
        if (*w.year <= 0) error("year", IssueCode::OutOfRange);
        else if (*w.year < 1870 || *w.year > 2100) warning("year", IssueCode::OutOfRange);
    }
    check_positive(issues, "runtimeMin", w.runtime_min);
    // Unlike the runtime, a number may be 0.
    if (w.number && *w.number < 0) error("number", IssueCode::OutOfRange);

    for (std::size_t i = 0; i < w.titles.size(); ++i)
        if (w.titles[i].title.empty()) error(element_path("titles", i, "title"), IssueCode::Required);
    // Title ids are keyed across the catalogue: a repeat would fail the save in the database.
    later_duplicates(issues, w.titles, [](const WorkTitle& t) { return t.id; }, "titles", "id", Severity::Error);

    for (std::size_t i = 0; i < w.cuts.size(); ++i) {
        if (w.cuts[i].name.empty()) error(element_path("cuts", i, "name"), IssueCode::Required);
        check_positive(issues, element_path("cuts", i, "runtimeMin"), w.cuts[i].runtime_min);
    }
    later_duplicates(issues, w.cuts, [](const Cut& c) { return c.id; }, "cuts", "id", Severity::Error);

    for (std::size_t i = 0; i < w.credits.size(); ++i)
        if (w.credits[i].person_name.empty()) error(element_path("credits", i, "personName"), IssueCode::Required);
    later_duplicates(issues, w.credits, [](const Credit& c) { return c.id; }, "credits", "id", Severity::Error);

    validate_external_ids(issues, w.external_ids);

    later_duplicates(issues, w.genre_ids, [](const GenreId& g) { return g; }, "genreIds", {}, Severity::Error);
    later_duplicates(issues, w.tag_ids, [](const TagId& t) { return t; }, "tagIds", {}, Severity::Error);

    for (std::size_t i = 0; i < w.releases.size(); ++i) {
        const auto& r = w.releases[i];
        // An empty date is reported as Required and not as InvalidFormat too, so a release has one
        // date issue at most.
        if (r.date.empty()) error(element_path("releases", i, "date"), IssueCode::Required);
        else if (!is_date(r.date)) error(element_path("releases", i, "date"), IssueCode::InvalidFormat);
        if (r.country && !detail::is_two_letter_code(*r.country))
            warning(element_path("releases", i, "country"), IssueCode::InvalidFormat);
    }
    later_duplicates(issues, w.releases, [](const Release& r) { return r.id; }, "releases", "id", Severity::Error);

    if (w.air_date && !is_date(*w.air_date)) error("airDate", IssueCode::InvalidFormat);
    if (w.certification_country && !detail::is_two_letter_code(*w.certification_country))
        warning("certificationCountry", IssueCode::InvalidFormat);
    for (std::size_t i = 0; i < w.countries.size(); ++i)
        if (!detail::is_two_letter_code(w.countries[i])) warning(element_path("countries", i), IssueCode::InvalidFormat);
    if (w.trailer_url && !detail::has_web_prefix(*w.trailer_url)) error("trailerUrl", IssueCode::InvalidFormat);
    if (outside_rating(w.personal_rating)) error("personalRating", IssueCode::OutOfRange);

    for (std::size_t i = 0; i < w.viewings.size(); ++i) {
        const auto& v = w.viewings[i];
        if (v.watched_on && !is_date(*v.watched_on)) error(element_path("viewings", i, "watchedOn"), IssueCode::InvalidFormat);
        if (outside_rating(v.rating)) error(element_path("viewings", i, "rating"), IssueCode::OutOfRange);
    }
    // The length test rules out the partial dates that is_date allows: "YYYY-MM-DD" is 4+1+2+1+2 =
    // 10 characters, while "2024-05" has 7.
    if (w.watchlist && !(w.watchlist->added_on.size() == 10 && is_date(w.watchlist->added_on)))
        error("watchlist.addedOn", IssueCode::InvalidFormat);
    later_duplicates(issues, w.viewings, [](const Viewing& v) { return v.id; }, "viewings", "id", Severity::Error);

    return issues;
}

} // namespace catalog_core::validation
