/*
 * Turns catalogue records into the texts, numbers and orderings the workbook shows. build_lookups
 * comes first: it indexes the library data by id, then ranks root works by shown title and
 * editions by their first work. Functions that take a Lookups read those indexes and climb parent
 * links to find roots, titles and names; the others need just the record or the options. Much of
 * what is returned or stored is a view or pointer into the library data, languages or options, so
 * these must stay alive and unchanged while the results are in use. Climbs along parents are
 * bounded, so a cycle ends instead of looping.
 */
#include "catalog_core/export/excel_render.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "catalog_core/text/unicode.hpp"

namespace catalog_core::excel {

namespace {

using CategoryIndex = std::unordered_map<CategoryId, const Category*>;

// Climbs from the category to its ancestors and collects their names. The limit stops a cycle:
// with two categories that are each other's parent and a limit of 2, the climb from A yields A, B
// and ends. An unknown id gives an empty path. The names are views into the Category records, not
// into the index.
std::vector<std::string_view> path_through(const CategoryIndex& index, std::size_t limit, const CategoryId& id) {
    std::vector<std::string_view> names;
    std::optional<CategoryId> next = id;
    while (next && names.size() < limit) {
        const auto found = index.find(*next);
        if (found == index.end()) break;
        names.push_back(found->second->name);
        next = found->second->parent_id;
    }
    // The climb meets the leaf first, while the path is read from the root down.
    std::reverse(names.begin(), names.end());
    return names;
}

// The pointers lead into the caller's vector, which must not be resized or destroyed while the
// index is in use. If an id occurs twice, emplace keeps the first record.
CategoryIndex index_of(const std::vector<Category>& categories) {
    CategoryIndex index;
    index.reserve(categories.size());
    for (const auto& c : categories) index.emplace(c.id, &c);
    return index;
}

// An empty text also passes, so age_rating rules that case out before it asks.
bool only_ascii_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives one line per entry, with no line break after the last; the callback appends straight to
// the shared output.
template <class T, class F>
std::string lines_of(const std::vector<T>& entries, F&& line) {
    std::string out;
    for (const auto& e : entries) {
        // Compares addresses to recognise the first entry. Testing whether the output is still
        // empty would lose the line break after a first entry that wrote nothing.
        if (&e != &entries.front()) out += '\n';
        line(out, e);
    }
    return out;
}

} // namespace

std::string joined(const std::vector<std::string_view>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The index decides about the separator, so an empty part keeps its place: "a", "" and "b"
        // joined with ", " give "a, , b".
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::vector<std::string_view> category_path(const std::vector<Category>& categories, const CategoryId& id) {
    return path_through(index_of(categories), categories.size(), id);
}

// An unknown id comes back unchanged, and a work whose parent is outside the lookup yields that
// parent's id. The result may therefore have no entry in works or work_ranks, and callers have to
// check.
WorkId root_of(const Lookups& lookups, const WorkId& id) {
    WorkId current = id;
    // A cycle of parents cannot come from the catalogue, but the climb stays bounded all the same.
    for (std::size_t steps = 0; steps <= lookups.works.size(); ++steps) {
        const auto found = lookups.works.find(current);
        if (found == lookups.works.end() || !found->second->parent_id) return current;
        current = *found->second->parent_id;
    }
    return current;
}

// The chosen main title wins, then the first localized title in the title language, then the
// original title. A main title whose id matches none of the work's titles falls through to the
// later choices. An unknown work gives an empty view; otherwise the view points into the Work.
std::string_view display_title(const Lookups& lookups, const WorkId& id) {
    const auto found = lookups.works.find(id);
    if (found == lookups.works.end()) return {};
    const Work& work = *found->second;
    if (work.main_title) {
        if (work.main_title->is_original()) return work.original_title;
        for (const auto& t : work.titles)
            if (t.id == work.main_title->id) return t.title;
    }
    for (const auto& t : work.titles)
        if (t.kind == TitleKind::Localized && t.language_code && *t.language_code == lookups.title_language)
            return t.title;
    return work.original_title;
}

// An unknown code is returned as the caller's own view, so the storage behind the code must
// outlive the result.
std::string_view language_name(const Lookups& lookups, std::string_view code) {
    const auto found = lookups.language_names.find(code);
    return found != lookups.language_names.end() ? found->second : code;
}

// The map has string keys and no lookup by view, hence the temporary string. The fallback returns
// the code passed in, not that temporary.
std::string_view country_name(const ExcelOptions& options, std::string_view code) {
    const auto found = options.countries.find(std::string(code));
    return found != options.countries.end() ? std::string_view(found->second) : code;
}

// Country and note share one pair of brackets: a date 2001-05-14 with France and the note
// "Festival" gives "2001-05-14 (France · Festival)". With neither, the date stands alone.
std::string release_text(const ExcelOptions& options, const Release& release) {
    std::vector<std::string_view> parts;
    if (release.country) parts.push_back(country_name(options, *release.country));
    if (release.note) parts.push_back(*release.note);
    if (parts.empty()) return release.date;
    return release.date + " (" + joined(parts, kPartSeparator) + ")";
}

// For the country "FR", "12" becomes "-12", and "U" or "TP" becomes the all-ages label; other
// ratings, such as "16+", stay as stored. Ratings of other countries or without a country are not
// rewritten either.
std::string age_rating(const ExcelOptions& options, const Work& work) {
    if (!work.certification || work.certification->empty()) return {};
    const std::string& rating = *work.certification;
    if (work.certification_country && *work.certification_country == "FR") {
        if (only_ascii_digits(rating)) return "-" + rating;
        if (rating == "U" || rating == "TP") return std::string(lookup_label(options, ExcelLabel::AllAges));
    }
    return rating;
}

// Gathers the items under the shown title of their root, in order of first appearance. Two seasons
// of "Dark" followed by the film "Heat" give "Dark — Season 1, Season 2; Heat". Grouping goes by
// title text, not by id.
std::string edition_works(const Lookups& lookups, const Edition& edition) {
    struct Group {
        std::string_view key;
        std::vector<std::string> subtitles;
    };
    std::vector<Group> groups;
    std::vector<std::string_view> chain;
    for (const auto& item : edition.items) {
        auto found = lookups.works.find(item.work_id);
        // A deleted film of a box set is not exported: no empty name for it.
        if (found == lookups.works.end()) continue;
        chain.clear();
        chain.push_back(display_title(lookups, item.work_id));
        // Adds the title of each ancestor. A parent outside the lookup adds an empty title and
        // ends the climb; the step limit ends a cycle.
        for (std::size_t steps = 0; found != lookups.works.end() && found->second->parent_id &&
                                    steps < lookups.works.size();
             ++steps) {
            const WorkId parent = *found->second->parent_id;
            found = lookups.works.find(parent);
            chain.push_back(found != lookups.works.end() ? display_title(lookups, parent) : std::string_view());
        }
        std::reverse(chain.begin(), chain.end());
        const std::string_view key = chain.front();
        // The chain holds at least the item's own title, so begin() + 1 is valid; for a root work
        // the rest is empty and so is the subtitle. An episode gives "Season 1 — Episode 2".
        const std::string subtitle = joined(std::vector<std::string_view>(chain.begin() + 1, chain.end()), kTitleSeparator);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.key == key; });
        // insert returns the iterator to the new group; the old one is invalid if the vector had
        // to grow.
        if (group == groups.end()) group = groups.insert(groups.end(), Group{key, {}});
        if (!subtitle.empty() && std::find(group->subtitles.begin(), group->subtitles.end(), subtitle) == group->subtitles.end())
            group->subtitles.push_back(subtitle);
    }
    std::string out;
    for (const auto& g : groups) {
        if (&g != &groups.front()) out += kGroupSeparator;
        out += g.key;
        if (g.subtitles.empty()) continue;
        out += kTitleSeparator;
        for (std::size_t i = 0; i < g.subtitles.size(); ++i) {
            if (i) out += kListSeparator;
            out += g.subtitles[i];
        }
    }
    return out;
}

// A label that is set wins even when it is empty. Otherwise the medium and country stand in, as in
// "Blu-ray · France".
std::string edition_label(const ExcelOptions& options, const Edition& edition) {
    if (edition.label) return *edition.label;
    std::string out = edition.medium;
    if (edition.country) {
        out += kPartSeparator;
        out += country_name(options, *edition.country);
    }
    return out;
}

// Goes by disc order first, not track order: if the first listed track is on disc 2 and another is
// on disc 1, the one on disc 1 wins. Next comes a track without a disc, then the first track,
// whose disc is not among the edition's. Null means no tracks; otherwise the pointer leads into
// the edition.
const VideoTrack* main_video_track(const Edition& edition) {
    const auto& tracks = edition.video_tracks;
    for (const auto& disc : edition.discs)
        for (const auto& t : tracks)
            if (t.disc_id == disc.id) return &t;
    for (const auto& t : tracks)
        if (!t.disc_id) return &t;
    return tracks.empty() ? nullptr : &tracks.front();
}

// Formats add up rather than exclude each other, in this fixed order: a track with both gives
// "Dolby Vision, HDR10". SDR stands for none of the four being set.
std::string dynamic_range(const VideoTrack& track) {
    std::vector<std::string_view> names;
    if (track.dolby_vision) names.push_back("Dolby Vision");
    if (track.hdr10_plus) names.push_back("HDR10+");
    if (track.hdr10) names.push_back("HDR10");
    if (track.hlg) names.push_back("HLG");
    return names.empty() ? std::string("SDR") : joined(names, kListSeparator);
}

std::string language_list(const Lookups& lookups, const std::vector<std::string_view>& codes) {
    std::vector<std::string_view> seen;
    for (auto code : codes)
        if (std::find(seen.begin(), seen.end(), code) == seen.end()) seen.push_back(code);
    // Names replace codes after duplicates are gone, so two different codes with the same name
    // both remain in the text.
    for (auto& code : seen) code = language_name(lookups, code);
    return joined(seen, kListSeparator);
}

// The number is the disc's place in the list, not a stored value, so reordering the discs
// renumbers them.
std::optional<std::uint32_t> disc_number(const std::vector<Disc>& discs, const std::optional<Uuid>& disc_id) {
    if (!disc_id) return std::nullopt;
    for (std::size_t i = 0; i < discs.size(); ++i)
        if (discs[i].id == *disc_id) return static_cast<std::uint32_t>(i + 1);
    return std::nullopt;
}

// The result runs parallel to disc_ids. For the discs A, A, B, none, none the positions are 1, 2,
// 1, 1, 2: tracks without a disc compare equal and are counted together.
std::vector<TrackPlace> track_places(const std::vector<Disc>& discs, const std::vector<std::optional<Uuid>>& disc_ids) {
    std::vector<TrackPlace> places;
    places.reserve(disc_ids.size());
    for (std::size_t i = 0; i < disc_ids.size(); ++i) {
        const auto before = std::count(disc_ids.begin(), disc_ids.begin() + static_cast<std::ptrdiff_t>(i), disc_ids[i]);
        places.push_back({disc_number(discs, disc_ids[i]), static_cast<std::uint32_t>(before + 1)});
    }
    return places;
}

// Dividing by 1e7 gives hundredths of a gigabyte, which are rounded and then scaled: 4,700,372,992
// bytes become 470.04, then 470, then 4.7.
double size_gb(std::int64_t bytes) { return std::round(static_cast<double>(bytes) / 1e7) / 100.0; }

std::string hash_lines(const std::vector<FileHash>& hashes) {
    return lines_of(hashes, [](std::string& out, const FileHash& h) { out += h.algorithm + ": " + h.value; });
}

// A volume and path give "NAS: films/a.mkv"; without a volume the path stands alone, and with an
// empty path the volume does, without a colon.
std::string location_lines(const std::vector<FileLocation>& locations) {
    return lines_of(locations, [](std::string& out, const FileLocation& l) {
        if (!l.volume) {
            out += l.path;
            return;
        }
        out += *l.volume;
        if (!l.path.empty()) out += ": " + l.path;
    });
}

std::string link_lines(const std::vector<SourceLink>& links) {
    return lines_of(links, [](std::string& out, const SourceLink& l) { out += l.url; });
}

// The order of the steps matters: display_title needs the works and the title language, and
// ranking editions needs the finished work ranks. The result also points into the options, so they
// must outlive it as well.
Lookups build_lookups(const exports::LibraryData& data, const std::vector<Language>& languages,
                      const ExcelOptions& options) {
    Lookups l;
    l.options = &options;
    // Only a missing title language falls back to the interface language; one that is set but
    // empty is kept as it is.
    l.title_language = options.title_language ? std::string_view(*options.title_language) : std::string_view(options.language);

    l.works.reserve(data.works.size());
    for (const auto& w : data.works) l.works.emplace(w.id, &w);
    for (const auto& g : data.genres) l.genres.emplace(g.id, g.name);
    for (const auto& t : data.tags) l.tags.emplace(t.id, t.name);
    // One index serves all paths; calling category_path in the loop would rebuild it for each
    // category.
    const auto categories = index_of(data.categories);
    for (const auto& c : data.categories)
        l.category_paths.emplace(c.id, joined(path_through(categories, data.categories.size(), c.id), kCategorySeparator));
    const bool french = options.language == "fr";
    for (const auto& lang : languages) l.language_names.emplace(lang.code, french ? lang.name_fr : lang.name_en);

    // Work order: root works by their shown title in lower case, UTF-8 byte order, stable.
    std::vector<std::pair<std::string, const Work*>> keyed;
    for (const auto& w : data.works)
        if (!w.parent_id) keyed.emplace_back(text::to_lower(display_title(l, w.id)), &w);
    // Titles are lowered once beforehand rather than in each comparison. In byte order an accented
    // initial comes after "z".
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    l.work_order.reserve(keyed.size());
    for (const auto& [key, work] : keyed) {
        // The rank is read before the push, so the first work gets 0 and a rank is also the index
        // into work_order.
        l.work_ranks.emplace(work->id, static_cast<std::uint32_t>(l.work_order.size()));
        l.work_order.push_back(work);
    }

    std::vector<std::pair<std::uint32_t, const Edition*>> ranked;
    ranked.reserve(data.editions.size());
    std::vector<WorkId> roots;
    for (const auto& e : data.editions) {
        roots.clear();
        for (const auto& item : e.items) {
            const WorkId root = root_of(l, item.work_id);
            if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
        }
        // Roots were collected without repeats, so an edition with three seasons of one series
        // adds 1 to that series, not 3.
        for (const auto& root : roots) ++l.edition_counts[root];
        std::uint32_t rank = kNoRank;
        if (!e.items.empty()) {
            // The first item alone decides where the edition sorts. An edition without items, or
            // whose root has no rank, keeps kNoRank and goes to the end.
            const auto found = l.work_ranks.find(root_of(l, e.items.front().work_id));
            if (found != l.work_ranks.end()) rank = found->second;
        }
        ranked.emplace_back(rank, &e);
    }
    // Editions of the same rank follow their creation time; if that is equal too, the stable sort
    // keeps the order of the data.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second->created_at < b.second->created_at;
    });
    l.edition_order.reserve(ranked.size());
    for (const auto& [rank, edition] : ranked) l.edition_order.push_back(edition);
    return l;
}

} // namespace catalog_core::excel
