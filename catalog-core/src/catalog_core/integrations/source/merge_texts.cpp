/*
 * Renders one field of a stored work or of an imported record as two texts: a key that decides
 * whether two sides are equal, and a display form for people. Both sides go through the same
 * formatters, so equal content gives equal keys, and normalising such as trimming, case folding
 * and sorting touches the key rather than what is shown. The record side first resolves genres and
 * people to the catalog's names through lookups that remember their answers. Work-side keys leave
 * out some releases, titles and ids that the import has no part in, so that these do not count as
 * differences.
 */
#include "catalog_core/integrations/source/merge_texts.hpp"

#include <algorithm>
#include <array>

#include "catalog_core/text/unicode.hpp"

namespace catalog_core::sources {

// An id without a label is returned as it is, so a provider missing from the table still shows up
// under its own id. The match is exact, including case.
std::string provider_label(std::string_view provider) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> labels{{
        {"tmdb", "TMDB"}, {"tmdb_tv", "TMDB"}, {"imdb", "IMDb"}, {"tvdb", "TheTVDB"}, {"wikidata", "Wikidata"}}};
    for (const auto& [id, label] : labels)
        if (id == provider) return std::string(label);
    return std::string(provider);
}

} // namespace catalog_core::sources

namespace catalog_core::source_merge {

namespace {

// Keys put one item on each line, since names may well contain the comma that separates items for
// display.
constexpr std::string_view kLine = "\n";
constexpr std::string_view kList = ", ";
constexpr std::string_view kIdSep = " \u00B7 ";

// An empty list gives an empty string, the same text as an absent value.
std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

// std::string orders by unsigned bytes, a prefix first.
std::vector<std::string> sorted(std::vector<std::string> items) {
    // The vector came in by value, so sorting leaves the caller's order alone; the display text
    // often still needs it.
    std::sort(items.begin(), items.end());
    return items;
}

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }
std::string folded(std::string_view s) { return text::to_lower(text::trim(s)); }
// A missing number becomes empty text while 0 becomes "0", so the two compare as different.
std::string number(const std::optional<std::int32_t>& n) { return n ? std::to_string(*n) : std::string(); }
std::string paren(std::string_view a, std::string_view b) {
    return std::string(a) + " (" + std::string(b) + ")";
}

template <class E>
std::string word(const std::optional<E>& e) {
    return e ? std::string(enum_text(*e)) : std::string();
}

// The braces evaluate left to right: the first member is copied from s before the second takes it
// over by move.
FieldText same(std::string s) { return {s, std::move(s)}; }

// ---- releases

struct ReleaseItem {
    // Pointers into the work or record being described, which must outlive the item. The loops
    // that fill these items therefore iterate by reference.
    const std::string* date;
    const std::optional<std::string>* country;
    const std::optional<ReleaseKind>* kind;
    const std::optional<std::string>* note;
};

// The key has four slots that stay in place even when empty: date 2020-01-31, country US, no kind
// and no note give "2020-01-31|US||", shown as "2020-01-31 (US)". Keys are sorted, so reordering
// releases is no difference; the display keeps the given order and leaves out kind and note.
FieldText release_text(const std::vector<ReleaseItem>& compared, const std::vector<ReleaseItem>& shown) {
    std::vector<std::string> keys;
    for (const auto& r : compared)
        keys.push_back(*r.date + "|" + r.country->value_or("") + "|" + word(*r.kind) + "|" + r.note->value_or(""));
    std::vector<std::string> items;
    for (const auto& r : shown) items.push_back(*r.country ? paren(*r.date, **r.country) : *r.date);
    return {join(sorted(std::move(keys)), kLine), join(items, kList)};
}

// ---- certification

FieldText certification_text(const std::optional<std::string>& value, const std::optional<std::string>& country) {
    // A country without a certification counts as nothing at all.
    if (!value) return {};
    if (country) return {*value + "|" + *country, paren(*value, *country)};
    return {*value + "|", *value};
}

// ---- titles

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The hyphen is there even without a region: "en" alone becomes "en-", which the display form
// strips again.
std::string title_code(std::string_view language, std::string_view region) {
    return std::string(language) + "-" + std::string(region);
}

// Sorting by code and then title makes the stored order irrelevant. Both lists come by value, so a
// caller may pass the same one twice.
FieldText titles_text(Pairs compared, Pairs shown) {
    std::sort(compared.begin(), compared.end());
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> keys, items;
    for (const auto& [code, title] : compared) keys.push_back(code + "|" + title);
    // A copy, because the code is shortened for display: "en-" is shown as "en", while "en-US"
    // stays.
    for (auto [code, title] : shown) {
        while (!code.empty() && code.back() == '-') code.pop_back();
        items.push_back(code + ": " + title);
    }
    return {join(keys, kLine), join(items, kList)};
}

// ---- lists of names

FieldText folded_names(const std::vector<std::string>& names) {
    // Case, outer blanks and order do not matter for the key. Repeats do: a name listed twice
    // gives two lines and differs from the same name listed once.
    std::vector<std::string> keys;
    for (const auto& n : names) keys.push_back(folded(n));
    return {join(sorted(std::move(keys)), kLine), join(names, kList)};
}

// Nothing is normalised here except the order, so callers pass codes already in the form the work
// stores.
FieldText countries_text(const std::vector<std::string>& compared, const std::vector<std::string>& shown) {
    return {join(sorted(compared), kLine), join(shown, kList)};
}

// ---- credits

struct CreditItem {
    CreditRole role;
    std::string compare_name;
    std::string display_name;
    const std::optional<std::string>* character;
};

// Unlike names and releases, credits are not sorted: the same people in another order are a
// difference. A missing and an empty character give the same key, and neither adds parentheses to
// the display.
FieldText credits_text(const std::vector<CreditItem>& credits) {
    std::vector<std::string> keys, items;
    for (const auto& c : credits) {
        keys.push_back(std::string(enum_text(c.role)) + "|" + c.compare_name + "|" + c.character->value_or(""));
        items.push_back(*c.character && !(*c.character)->empty() ? paren(c.display_name, **c.character)
                                                                  : c.display_name);
    }
    return {join(keys, kLine), join(items, kList)};
}

// ---- external ids

FieldText ids_text(Pairs pairs) {
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::string> keys, items;
    for (const auto& [provider, value] : pairs) {
        keys.push_back(provider + "=" + value);
        items.push_back(sources::provider_label(provider) + " " + value);
    }
    return {join(keys, kLine), join(items, kIdSep)};
}

// Without a record, all ids of the work. With one, only those whose provider the record tracks or
// supplies: if the work has tmdb, imdb and wikidata and the record supplies tmdb and tracks imdb,
// wikidata is left out and cannot count as a difference.
Pairs work_ids(const Work& work, const ImportedWork* record) {
    std::vector<std::string> kept;
    if (record) {
        kept = record->tracked;
        for (const auto& id : all_ids(*record)) kept.push_back(id.provider);
    }
    Pairs out;
    for (const auto& e : work.external_ids)
        if (!record || std::find(kept.begin(), kept.end(), e.provider) != kept.end())
            out.emplace_back(e.provider, e.value);
    return out;
}

FieldText describe_work_ids(const Work& work, const ImportedWork* record) { return ids_text(work_ids(work, record)); }

} // namespace

// ---- lookups

Result<std::optional<db::reference_repo::GenreMatch>> Lookups::genre(std::string_view source,
                                                                      const std::optional<std::string>& source_id,
                                                                      std::string_view name) {
    // The whole question is the key, including whether a source id was given, so the same name
    // under another id is looked up separately.
    Key key{std::string(source), source_id, std::string(name)};
    if (auto it = genres_.find(key); it != genres_.end()) return it->second;
    // A failed query returns here and is not remembered. An answer of "no match" is stored like
    // any other, so unknown genres are not queried again.
    auto found = TRY(db::reference_repo::genre_for_source_indexed(
        *db_, source, source_id ? std::optional<std::string_view>(*source_id) : std::nullopt, name));
    genres_.emplace(std::move(key), found);
    return found;
}

Result<std::optional<PersonRef>> Lookups::person(std::string_view source, const std::optional<std::string>& source_id,
                                                 std::string_view name) {
    Key key{std::string(source), source_id, std::string(name)};
    if (auto it = people_.find(key); it != people_.end()) return it->second;
    // Same pattern as for genres: failures leave the cache untouched, "no match" is kept.
    auto found = TRY(db::reference_repo::person_for_source_indexed(
        *db_, source, source_id ? std::optional<std::string_view>(*source_id) : std::nullopt, name));
    people_.emplace(std::move(key), found);
    return found;
}

bool Lookups::language_known(std::string_view code) {
    if (auto it = languages_.find(code); it != languages_.end()) return it->second;
    auto found = db::reference_repo::language_exists(*db_, code);
    // A failed query counts as unknown, and that answer is remembered too.
    const bool known = found && *found;
    languages_.emplace(std::string(code), known);
    return known;
}

// One id per provider, the first one winning. The record's own id is added first, so an entry for
// the same provider in its id list cannot replace it.
std::vector<ImportedId> all_ids(const ImportedWork& record) {
    std::vector<ImportedId> out;
    auto add = [&](const std::string& provider, const std::string& value) {
        for (const auto& e : out)
            if (e.provider == provider) return;
        out.push_back({provider, value});
    };
    add(record.provider, record.id);
    for (const auto& e : record.ids) add(e.provider, e.value);
    return out;
}

namespace {

bool in_languages(std::string_view language, std::string_view region, const TitleLanguages& languages) {
    // A title without a region matches any entry of its language; one with a region needs that
    // exact pair. With only en/US listed, "en" alone and "en-US" match but "en-GB" does not.
    for (const auto& [l, r] : languages)
        if (l == language && (region.empty() || r == region)) return true;
    return false;
}

} // namespace

// Titles of other kinds, or without a language, are outside the merge: they appear in neither the
// key nor the display of the titles field.
bool is_managed_title(const WorkTitle& title, const TitleLanguages& languages) {
    if (title.kind != TitleKind::Localized || !title.language_code) return false;
    return in_languages(*title.language_code, title.region.value_or(""), languages);
}

bool is_wanted_title(const ImportedTitle& title, const TitleLanguages& languages) {
    return in_languages(title.language, title.region, languages);
}

// A code the catalog does not know is treated as no language, so the record's side reads as empty.
std::optional<std::string> known_language(const ImportedWork& record, Lookups& lookups) {
    if (record.original_language && lookups.language_known(*record.original_language)) return record.original_language;
    return std::nullopt;
}

FieldText describe_work(ImportField field, const Work& work, const ImportedWork& record, const ImportedWork* base,
                        const TitleLanguages& languages, const std::vector<Genre>& genres) {
    using F = ImportField;
    switch (field) {
    case F::OriginalTitle: return same(trimmed(work.original_title));
    case F::OriginalLanguages:
        // A record carries a single original language, so only the work's first one takes part.
        return same(work.original_languages.empty() ? std::string() : work.original_languages.front());
    case F::Year: return same(number(work.year));
    case F::RuntimeMin: return same(number(work.runtime_min));
    case F::Releases: {
        std::vector<ReleaseItem> compared, shown;
        for (const auto& r : work.releases) {
            const ReleaseItem item{&r.date, &r.country, &r.kind, &r.note};
            shown.push_back(item);
            // A release enters the key only if it matches one in the base; the display lists them
            // all. With two releases of which one matches, the key has one line and the display
            // two items. Without a base the key is empty.
            if (base && std::any_of(base->releases.begin(), base->releases.end(),
                                    [&](const ImportedRelease& b) { return releases_match(r, b); }))
                compared.push_back(item);
        }
        return release_text(compared, shown);
    }
    case F::Certification: return certification_text(work.certification, work.certification_country);
    case F::Overview: return same(work.overview ? trimmed(*work.overview) : std::string());
    case F::Titles: {
        const auto original = text::trim(work.original_title);
        Pairs pairs;
        for (const auto& t : work.titles) {
            if (!is_managed_title(t, languages)) continue;
            const auto title = text::trim(t.title);
            // Titles that merely repeat the original one are dropped from key and display alike;
            // both sides of the comparison are trimmed.
            if (title == original) continue;
            pairs.emplace_back(title_code(*t.language_code, t.region.value_or("")), std::string(title));
        }
        return titles_text(pairs, pairs);
    }
    case F::GenreIds: {
        std::vector<std::string> names;
        // Ids are turned into names because the record's side has names to compare with. An id not
        // found in the given genres adds nothing.
        for (const auto& id : work.genre_ids)
            for (const auto& g : genres)
                if (g.id == id) {
                    names.push_back(g.name);
                    break;
                }
        return folded_names(names);
    }
    case F::Countries: return countries_text(work.countries, work.countries);
    case F::Studios: return folded_names(work.studios);
    case F::Credits: {
        std::vector<CreditItem> items;
        for (const auto& c : work.credits) {
            auto name = trimmed(c.person_name);
            items.push_back({c.role, name, name, &c.character});
        }
        return credits_text(items);
    }
    case F::TrailerUrl: return same(work.trailer_url.value_or(""));
    // Empty here and on the record's side, so seasons never differ through these texts.
    case F::Seasons: return {};
    case F::ExternalIds: return describe_work_ids(work, &record);
    }
    return {};
}

// Must build keys by the same rules as describe_work, field by field; a change to one side alone
// makes equal values look different. The display keeps the source's own spelling where the key is
// trimmed. Genre and person lookups can fail, hence the Result.
Result<FieldText> describe_record(ImportField field, const ImportedWork& record, const TitleLanguages& languages,
                                  Lookups& lookups) {
    using F = ImportField;
    switch (field) {
    case F::OriginalTitle: return FieldText{trimmed(record.original_title), record.original_title};
    case F::OriginalLanguages: return same(known_language(record, lookups).value_or(""));
    case F::Year: return same(number(record.year));
    case F::RuntimeMin: return same(number(record.runtime_min));
    case F::Releases: {
        std::vector<ReleaseItem> items;
        for (const auto& r : record.releases) items.push_back({&r.date, &r.country, &r.kind, &r.note});
        return release_text(items, items);
    }
    case F::Certification:
        if (!record.certification) return FieldText{};
        return certification_text(record.certification->value, record.certification->country);
    case F::Overview:
        if (!record.overview) return FieldText{};
        return FieldText{trimmed(*record.overview), *record.overview};
    case F::Titles: {
        // Like the work's side: no title equal to the original one, the rest trimmed, and only the
        // titles an import brings.
        const auto original = text::trim(record.original_title);
        Pairs compared, shown;
        for (const auto& t : record.titles) {
            if (!is_wanted_title(t, languages)) continue;
            auto code = title_code(t.language, t.region);
            // The code is copied here and moved on the next line, so the order matters. A title
            // equal to the original is still shown, though it stays out of the key.
            shown.emplace_back(code, t.title);
            if (text::trim(t.title) != original) compared.emplace_back(std::move(code), trimmed(t.title));
        }
        return titles_text(std::move(compared), std::move(shown));
    }
    case F::GenreIds: {
        std::vector<std::string> names;
        for (const auto& g : record.genres) {
            auto found = TRY(lookups.genre(record.source, g.source_id, g.name));
            // The matched genre's catalog name is used, so a source that words a genre differently
            // still compares equal to the work's. Without a match the source's name stands.
            names.push_back(found ? found->name : g.name);
        }
        return folded_names(names);
    }
    case F::Countries: {
        // The save stores countries trimmed and upper-cased.
        std::vector<std::string> compared;
        for (const auto& c : record.countries) compared.push_back(text::to_upper(text::trim(c)));
        return countries_text(compared, record.countries);
    }
    case F::Studios: return folded_names(record.studios);
    case F::Credits: {
        std::vector<CreditItem> items;
        for (const auto& c : record.credits) {
            auto found = TRY(lookups.person(record.source, c.source_id, c.name));
            // As with genres, a matched person takes the catalog's name, so a different spelling
            // at the source is no difference.
            std::string name = found ? found->name : c.name;
            items.push_back({c.role, trimmed(name), name, &c.character});
        }
        return credits_text(items);
    }
    case F::TrailerUrl: return same(record.trailer_url.value_or(""));
    case F::Seasons: return FieldText{};
    case F::ExternalIds: {
        Pairs pairs;
        for (const auto& id : all_ids(record)) pairs.emplace_back(id.provider, id.value);
        return ids_text(std::move(pairs));
    }
    }
    return FieldText{};
}

// Display text only. For external ids it passes no record and so lists every id of the work,
// including those describe_work leaves out.
std::string work_text(ImportField field, const Work& work, const ImportedWork& record, const ImportedWork* base,
                      const TitleLanguages& languages, const std::vector<Genre>& genres) {
    if (field == ImportField::ExternalIds) return describe_work_ids(work, nullptr).display;
    return describe_work(field, work, record, base, languages, genres).display;
}

} // namespace catalog_core::source_merge
