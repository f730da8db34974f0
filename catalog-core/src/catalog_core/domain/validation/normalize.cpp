/*
 * Brings works and editions into one canonical form by rewriting their fields in place, through
 * small helpers that trim, change case, drop blanks and remove repeats. normalize_work and
 * normalize_edition walk a record field by field and hand its external ids to
 * normalize_external_ids. Trimming comes before case mapping, comparison and sorting, because
 * those steps take the text as it stands. Optional texts that end up empty become absent, while
 * required ones stay as empty strings.
 */
#include "catalog_core/domain/validation/normalize.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "catalog_core/text/unicode.hpp"

namespace catalog_core::validation {

namespace {

// Cuts the text to its trimmed part in place, so nothing is copied when nothing changes.
void trim_required(std::string& s) {
    const std::string_view t = text::trim(s);
    if (t.size() == s.size()) return;
    // The view points into s, so its offset is taken before s changes. Cutting the tail first
    // keeps that offset valid: "  ab " has start 2 and size 2, erase(4) leaves "  ab" and erase(0,
    // 2) leaves "ab".
    const auto start = static_cast<std::size_t>(t.data() - s.data());
    s.erase(start + t.size());
    s.erase(0, start);
}

void assign_if_changed(std::string& s, std::string mapped) {
    if (mapped != s) s = std::move(mapped);
}

// ASCII text without letters of the other case needs no mapping: skip the copy.
bool ascii_outside(std::string_view s, char first, char last) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, and
    // non-ASCII text would pass as ASCII and miss its case mapping.
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80 || (c >= first && c <= last)) return false;
    return true;
}

void lower(std::string& s) {
    if (!ascii_outside(s, 'A', 'Z')) assign_if_changed(s, text::to_lower(s));
}
void upper(std::string& s) {
    if (!ascii_outside(s, 'a', 'z')) assign_if_changed(s, text::to_upper(s));
}

void trim_optional_lower(std::optional<std::string>& s) {
    trim_optional(s);
    if (s) lower(*s);
}

void trim_optional_upper(std::optional<std::string>& s) {
    trim_optional(s);
    if (s) upper(*s);
}

// With keep the spelling of the entries is left alone, but clean_list still compares them without
// regard to case.
enum class Casing { keep, lower, upper };

// Trimmed, case-mapped, empty entries dropped, and an entry whose lower-cased form was already met
// dropped too, so the first occurrence stays where it was.
void clean_list(std::vector<std::string>& list, Casing casing) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> out;
    out.reserve(list.size());
    // With Casing::lower, " en ", "EN" and "" become the single entry "en"; with Casing::keep,
    // "Abc" and "ABC" leave "Abc".
    for (auto& entry : list) {
        trim_required(entry);
        if (entry.empty()) continue;
        if (casing == Casing::lower) lower(entry);
        if (casing == Casing::upper) upper(entry);
        // The key is a separate copy because the set takes it over, while the entry itself moves
        // to the result in its own spelling.
        std::string key = entry;
        if (casing != Casing::lower) lower(key);
        if (!seen.insert(std::move(key)).second) continue;
        out.push_back(std::move(entry));
    }
    list = std::move(out);
}

bool has_title(const Work& work, const Uuid& id) {
    return std::any_of(work.titles.begin(), work.titles.end(), [&](const WorkTitle& t) { return t.id == id; });
}

// A choice of the original title needs no lookup; any other must carry the id of a title in the
// list.
bool names_a_title(const Work& work, const TitleChoice& choice) {
    return choice.is_original() || has_title(work, choice.id);
}

// Keeps the first two distinct choices that name a title. Repeats and unknown ids use up no place:
// A, A, X, B, C with X unknown gives A, B.
void tidy_secondary_titles(Work& work) {
    if (!work.secondary_titles || work.secondary_titles->empty()) return;
    std::vector<TitleChoice> taken;
    for (const auto& choice : *work.secondary_titles) {
        if (taken.size() >= 2) break;
        if (std::find(taken.begin(), taken.end(), choice) != taken.end()) continue;
        if (!names_a_title(work, choice)) continue;
        taken.push_back(choice);
    }
    // A list that loses all its choices becomes absent, whereas one that came in empty has already
    // returned above and stays empty.
    if (taken.empty()) work.secondary_titles.reset();
    else work.secondary_titles = std::move(taken);
}

// Undated viewings first, then by the bytes of the date, so 2023 < 2023-05 < 2023-05-01.
void sort_viewings(std::vector<Viewing>& viewings) {
    // An absent std::optional compares less than any present one, which puts undated viewings in
    // front. The stable sort keeps viewings of the same date in the order they were given.
    std::stable_sort(viewings.begin(), viewings.end(),
                     [](const Viewing& a, const Viewing& b) { return a.watched_on < b.watched_on; });
}

void remove_blanks_and_hyphens(std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t at = pos;
        // Reading whole code points lets white space of several bytes be recognised and skipped as
        // a unit. The call moves pos past the character, so the bytes from at to pos are the ones
        // to keep: "12-34 5" becomes "12345".
        const char32_t cp = text::next_code_point(s, pos);
        if (cp == U'-' || text::is_white_space(cp)) continue;
        out.append(s, at, pos - at);
    }
    // Characters are only ever left out, so an equal size means an unchanged text.
    if (out.size() != s.size()) s = std::move(out);
}

template <class T>
void drop_repeats(std::vector<T>& ids) {
    // The set is captured by reference, so it stays one set even if the algorithm copies the
    // predicate.
    std::unordered_set<T> seen;
    std::erase_if(ids, [&](const T& id) { return !seen.insert(id).second; });
}

} // namespace

void trim_optional(std::optional<std::string>& text) {
    if (!text) return;
    trim_required(*text);
    if (text->empty()) text.reset();
}

void normalize_external_ids(std::vector<ExternalId>& external_ids) {
    for (auto& id : external_ids) {
        trim_required(id.provider);
        lower(id.provider);
        trim_required(id.value);
        trim_optional(id.label);
        // The comparison relies on the provider being trimmed and lower-cased above: " Other "
        // keeps its label too.
        if (id.provider != "other") id.label.reset();
    }
}

void normalize_work(Work& work) {
    trim_required(work.original_title);
    clean_list(work.original_languages, Casing::lower);
    trim_optional(work.original_language_text);
    trim_optional(work.overview);
    trim_optional(work.notes);
    trim_optional(work.certification);
    trim_optional_upper(work.certification_country);
    for (auto& r : work.releases) {
        trim_required(r.date);
        trim_optional_upper(r.country);
        trim_optional(r.note);
    }
    trim_optional(work.air_date);
    trim_optional(work.trailer_url);
    trim_optional(work.aspect_ratio);
    trim_optional(work.sort_as);
    clean_list(work.countries, Casing::upper);
    clean_list(work.studios, Casing::keep);
    for (auto& t : work.titles) {
        trim_required(t.title);
        trim_optional_lower(t.language_code);
        trim_optional_upper(t.region);
    }
    // Titles are trimmed above but never removed, and the match is by id alone, so a choice still
    // holds when the text of its title is empty.
    if (work.main_title && !names_a_title(work, *work.main_title)) work.main_title.reset();
    tidy_secondary_titles(work);
    for (auto& c : work.cuts) {
        trim_required(c.name);
        trim_optional(c.notes);
    }
    for (auto& c : work.credits) {
        trim_required(c.person_name);
        trim_optional(c.character);
    }
    normalize_external_ids(work.external_ids);
    for (auto& v : work.viewings) {
        trim_optional(v.watched_on);
        trim_optional(v.notes);
    }
    // Sorting has to follow the trimming of the dates: a blank date is absent by now and sorts as
    // undated, and leading blanks no longer affect the byte order.
    sort_viewings(work.viewings);
}

void normalize_edition(Edition& e) {
    trim_optional(e.label);
    trim_required(e.medium);
    // Only a physical edition gets a default form; a form already given is kept, and other natures
    // stay without one.
    if (!e.form && e.nature == EditionNature::Physical) e.form = EditionForm::Original;
    trim_optional(e.lent_to);
    trim_optional(e.publisher);
    trim_optional_upper(e.country);
    trim_optional(e.release_date);
    trim_optional(e.ean_upc);
    // trim_optional has cleared a blank barcode, but removing inner hyphens can empty the text
    // again, hence the second check.
    if (e.ean_upc) {
        remove_blanks_and_hyphens(*e.ean_upc);
        // A barcode of hyphens only holds no number at all.
        if (e.ean_upc->empty()) e.ean_upc.reset();
    }
    trim_optional(e.bonus_text);
    trim_optional(e.notes);
    trim_optional(e.lent_on);
    trim_optional(e.purchase_date);
    trim_optional_upper(e.currency);
    // A currency means nothing without an amount, so it goes when there is no purchase price.
    if (!e.purchase_price_cents) e.currency.reset();
    trim_optional(e.store);
    trim_optional(e.copy_number);
    trim_optional(e.location);
    normalize_external_ids(e.external_ids);
    for (auto& d : e.discs) {
        trim_optional(d.medium);
        trim_optional(d.disc_type);
        trim_optional_upper(d.region);
        trim_optional(d.label);
        trim_optional(d.notes);
        drop_repeats(d.cut_ids);
    }
    for (auto& f : e.files) {
        trim_optional(f.container);
        trim_optional(f.current_name);
        trim_optional(f.original_name);
        trim_optional(f.release_name);
        trim_optional(f.notes);
        for (auto& h : f.hashes) {
            trim_required(h.algorithm);
            lower(h.algorithm);
            trim_required(h.value);
            // Lower-casing the value as well makes the same hash written in either case compare
            // equal.
            lower(h.value);
        }
        for (auto& l : f.locations) {
            trim_optional(l.volume);
            trim_required(l.path);
        }
        for (auto& l : f.links) {
            trim_required(l.url);
            trim_optional(l.label);
        }
    }
    for (auto& t : e.video_tracks) {
        // The loop goes over pointers so that the track's own fields are trimmed; a list of values
        // would trim copies.
        for (auto* s : {&t.codec, &t.resolution, &t.frame_rate, &t.format3d, &t.dv_profile, &t.aspect_ratio, &t.notes})
            trim_optional(*s);
    }
    for (auto& t : e.audio_tracks) {
        trim_optional_lower(t.language_code);
        for (auto* s : {&t.language_variant, &t.codec, &t.channels, &t.object_format, &t.comment}) trim_optional(*s);
    }
    for (auto& t : e.subtitle_tracks) {
        trim_optional_lower(t.language_code);
        for (auto* s : {&t.language_variant, &t.format, &t.comment}) trim_optional(*s);
    }
}

} // namespace catalog_core::validation
