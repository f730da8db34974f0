// The works listing and the facet counts against a brute-force reference: generated catalogues
// (series with seasons and episodes, editions with tracks, tags, viewings, a category tree, deleted
// rows of every kind) are read back as plain rows, and every random query is answered again here by
// walking those rows, with the sort keys compared in C++.
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/db/edition_repo.hpp"
#include "catalog_core/db/library_repo.hpp"
#include "catalog_core/db/work_repo.hpp"
#include "catalog_core/kept/library_cache.hpp"
#include "catalog_core/kept/library_cache_facets.hpp"
#include "catalog_core/search.hpp"
#include "repo_support.hpp"
#include "temp_dir.hpp"

namespace {

using namespace repo_support;
using db::EditionQuery;
using db::FacetScope;
using db::LibraryFilters;
using db::LibraryQuery;
using db::library_repo::FacetCount;
using db::library_repo::LibraryFacets;
using db::library_repo::StarCount;

// ------------------------------------------------------------------ generation

const std::vector<std::string> kLanguages = {"en", "fr", "de", "ja"};
// The value lists are kept short on purpose of use: random works and random queries draw from the
// same few values, so filters often hit and facet values often count more than one row.
const std::vector<std::string> kCountries = {"US", "FR", "DE", "JP"};
const std::vector<std::string> kMediums = {"Blu-ray", "DVD", "UHD Blu-ray", "WEB-DL"};
const std::vector<std::string> kLocations = {"A1", "B2", "Attic"};
const std::vector<std::string> kPublishers = {"Arrow", "Criterion", "Éditions Montparnasse"};
const std::vector<std::string> kResolutions = {"480p", "1080p", "2160p"};
const std::vector<std::string> kObjectFormats = {"Atmos", "DTS:X"};
// Several words begin alike, with and without accents, and differ in case, so sort keys lie close
// together and a short search such as "ame" can match more than one of them.
const std::vector<std::string> kWords = {"Alpha", "Amélie", "Bravo", "écho", "Delta", "Zulu", "Ame", "Amen", "Ça", "1984"};
// Two of the five entries are empty, so about two titles in five have no article. "L'" carries no
// space and is joined straight to the word behind it.
const std::vector<std::string> kArticles = {"", "", "The ", "Le ", "L'"};

struct Catalogue {
    std::vector<CategoryId> categories; // the last one never exists
    std::vector<GenreId> genres;
    std::vector<TagId> tags;
};

// Builds a random catalogue and then serves as the source of chance for the queries, all from one
// seeded engine. Adding, removing or reordering a draw changes everything generated after it. The
// standard distributions are not specified bit for bit, so a seed repeats its catalogue with the
// same standard library, not necessarily with another.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    // Yields 0 to n - 1. n must be at least 1, since the distribution needs its lower bound not
    // above its upper one; pick therefore needs a list that is not empty.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    template <class T>
    const T& pick(const std::vector<T>& v) {
        return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
    }
    template <class T>
    std::vector<T> some(const std::vector<T>& v, int most) {
        std::vector<T> out;
        const int n = below(most + 1);
        for (int i = 0; i < n; ++i) {
            const T& x = pick(v);
            // A value drawn twice is skipped and not drawn again, so the result has no repeats and
            // may hold fewer than n values.
            if (std::find(out.begin(), out.end(), x) == out.end()) out.push_back(x);
        }
        return out;
    }
    Uuid next_id() { return uid(20 + counter_ / 60000, counter_++ % 60000); }
    std::string title() {
        std::string t = pick(kArticles);
        const int n = 1 + below(2);
        for (int i = 0; i < n; ++i) t += (i ? " " : "") + pick(kWords);
        return t;
    }

    // Writes the catalogue in dependency order: categories, genres and tags, then works, then
    // editions that point at works, and the soft deletions at the end. The calls save through the
    // repositories where they can and use plain SQL for states the repositories are not asked to
    // produce here.
    Catalogue build(Database& db) {
        Catalogue c;
        // 0 top, 1 under 0, 2 under 1, 3 top, 4 under 0 (deleted), 5 under 4, 6 deleted top; 7 unknown
        const int parents[] = {-1, 0, 1, -1, 0, 4, -1};
        for (int i = 0; i < 7; ++i) {
            c.categories.push_back(category_id(i + 1));
            const auto parent = parents[i] < 0 ? std::optional<std::string>() : c.categories[parents[i]].to_string();
            // Two categories are deleted, one of them with a live category beneath it. That gives
            // a branch walk something to stop at.
            const std::optional<std::int64_t> deleted = (i == 4 || i == 6) ? std::optional<std::int64_t>(5) : std::nullopt;
            run_sql(db, "INSERT INTO category (id, name, parent_id, created_at, updated_at, deleted_at) VALUES (?1, ?2, ?3, 1, 1, ?4)",
                    {c.categories.back(), "Category " + std::to_string(i), parent, deleted});
        }
        // The id is listed for queries but has no row, so filters on an unknown category are
        // covered as well.
        c.categories.push_back(category_id(99));
        for (int i = 0; i < 5; ++i) {
            c.genres.push_back(genre_id(i + 1));
            add_genre(db, c.genres.back(), "Genre " + std::to_string(i));
            c.tags.push_back(tag_id(i + 1));
            add_tag(db, c.tags.back(), "Tag " + std::to_string(i));
        }

        // Leaves out the unknown id, so works are put in categories that have a row. The deleted
        // ones stay in the list, and works may sit in them.
        std::vector<CategoryId> existing(c.categories.begin(), c.categories.end() - 1);
        std::vector<WorkId> all_works;
        std::vector<WorkId> top;
        std::vector<std::vector<WorkId>> trees; // a series and the works under it
        int next_work = 1;
        // Between 70 and 109 top-level works.
        const int tops = 70 + below(40);
        for (int n = 0; n < tops; ++n) {
            Work w = movie(work_id(next_work++), title());
            w.kind = chance(0.25) ? WorkKind::Series : WorkKind::Movie;
            fill(w, existing, c);
            // The eight possible creation times are shared by many works, so sorting by date added
            // often has to fall back on the id.
            EXPECT_TRUE(db::work_repo::save_work(db, w, 1000 + below(8))) << w.original_title;
            all_works.push_back(w.id);
            top.push_back(w.id);
            if (w.kind != WorkKind::Series) continue;
            // The series itself opens the list, so an edition that takes two parts of a tree can
            // combine the series with one of its own episodes.
            trees.push_back({w.id});
            const int seasons = 1 + below(2);
            for (int s = 0; s < seasons; ++s) {
                Work season = child(work_id(next_work++), WorkKind::Season, w.id, "Season " + std::to_string(s + 1), s + 1);
                fill(season, existing, c);
                // Seasons and episodes are saved without a category of their own, so the category
                // random filters look at belongs to the top-level work.
                season.category_id.reset();
                EXPECT_TRUE(db::work_repo::save_work(db, season, 1000 + below(8)));
                all_works.push_back(season.id);
                trees.back().push_back(season.id);
                const int episodes = 1 + below(3);
                for (int e = 0; e < episodes; ++e) {
                    Work episode = child(work_id(next_work++), WorkKind::Episode, season.id, title(), e + 1);
                    fill(episode, existing, c);
                    episode.category_id.reset();
                    EXPECT_TRUE(db::work_repo::save_work(db, episode, 1000 + below(8)));
                    all_works.push_back(episode.id);
                    trees.back().push_back(episode.id);
                }
            }
        }
        // Snapshots go to works of every level. Filters and counts on the source state look at the
        // top-level work's own row, so a snapshot of an episode must not make its series matched.
        for (const auto& id : all_works)
            if (chance(0.25))
                run_sql(db, "INSERT INTO import_snapshot (work_id, provider, fetched_at, payload) VALUES (?1, 'tmdb', 1, '{}')", {id});

        std::vector<EditionId> editions;
        const int edition_count = 80 + below(60);
        for (int n = 0; n < edition_count; ++n) {
            Edition e;
            e.id = edition_id(n + 1);
            e.medium = pick(kMediums);
            e.nature = chance(0.7) ? EditionNature::Physical : EditionNature::Digital;
            // The number drawn is cast to the enumeration, so the bound has to equal the count of
            // its values. The same bounds, 6 for forms, 4 for ownerships and 7 for packagings,
            // stand in random_filters and must change with these.
            if (chance(0.8)) e.form = static_cast<EditionForm>(below(6));
            e.ownership = static_cast<Ownership>(below(4));
            if (chance(0.6)) e.packaging = static_cast<Packaging>(below(7));
            if (chance(0.6)) e.country = pick(kCountries);
            if (chance(0.5)) e.location = pick(kLocations);
            if (chance(0.6)) e.publisher = pick(kPublishers);
            // Seven editions in ten hold one item, the others two or three, before a pair from a
            // series may be added below.
            const int items = 1 + (chance(0.3) ? 1 + below(2) : 0);
            for (int i = 0; i < items; ++i) {
                // mostly a top-level work, sometimes a season or an episode
                const WorkId& w = chance(0.7) ? pick(top) : pick(all_works);
                e.items.push_back({next_id(), w, std::nullopt});
            }
            if (!trees.empty() && chance(0.15)) { // two parts of one series: still a single work
                // Both parts belong to one root, and may even be the same work, so this pair adds
                // one root to the edition however many items it adds.
                const auto& tree = pick(trees);
                for (int i = 0; i < 2; ++i) e.items.push_back({next_id(), pick(tree), std::nullopt});
            }
            // None to two tracks. The flags are drawn independently, so a track can carry several
            // dynamic ranges at once or none, the latter being what the reference takes as SDR.
            for (int v = below(3); v > 0; --v) {
                VideoTrack t;
                t.id = next_id();
                if (chance(0.85)) t.resolution = pick(kResolutions);
                t.hdr10 = chance(0.3);
                t.hdr10_plus = chance(0.15);
                t.dolby_vision = chance(0.2);
                t.hlg = chance(0.1);
                t.is3d = chance(0.1);
                e.video_tracks.push_back(t);
            }
            for (int a = below(4); a > 0; --a) {
                AudioTrack t;
                t.id = next_id();
                if (chance(0.85)) t.language_code = pick(kLanguages);
                if (chance(0.3)) t.object_format = pick(kObjectFormats);
                e.audio_tracks.push_back(t);
            }
            for (int s = below(3); s > 0; --s) {
                SubtitleTrack t;
                t.id = next_id();
                if (chance(0.85)) t.language_code = pick(kLanguages);
                e.subtitle_tracks.push_back(t);
            }
            e.tag_ids = some(c.tags, 2);
            EXPECT_TRUE(db::edition_repo::save(db, e, 2000 + below(5)));
            editions.push_back(e.id);
        }
        // A packaging text that names no Packaging value.
        run_sql(db, "UPDATE edition SET packaging = 'jewel case' WHERE id = ?1", {editions[0]});

        // Deleting comes after everything is linked, so deleted works and editions still have
        // items, tags and tracks. A listing or count that forgets to look at the deletion then
        // gives a wrong answer instead of finding nothing to count. A series can go while its
        // episodes stay, and the other way round.
        for (const auto& id : all_works)
            if (chance(0.08)) EXPECT_TRUE(db::work_repo::soft_delete_work(db, id, 3000));
        for (const auto& id : editions)
            if (chance(0.1)) EXPECT_TRUE(db::edition_repo::soft_delete_edition(db, id, 3000));
        return c;
    }

private:
    void fill(Work& w, const std::vector<CategoryId>& categories, const Catalogue& c) {
        // Five years, 1990 to 1994, for a hundred or so works, so ties are common. The filters
        // draw from 1989 to 1995 and thus reach one year past either end.
        if (chance(0.8)) w.year = 1990 + below(5);
        if (chance(0.7)) w.personal_rating = 1 + below(10);
        w.liked = chance(0.3);
        w.outside_collection = chance(0.15);
        if (chance(0.7)) w.category_id = pick(categories);
        w.original_languages = some(kLanguages, 2);
        // Free text is set beside the coded languages and not instead of them, so a work can match
        // both by code and by "*".
        if (chance(0.15)) w.original_language_text = "Klingon";
        w.countries = some(kCountries, 2);
        w.genre_ids = some(c.genres, 2);
        w.tag_ids = some(c.tags, 2);
        if (chance(0.3)) w.studios = {chance(0.5) ? "Ghibli" : "Gaumont"};
        for (int t = below(4); t > 0; --t) {
            WorkTitle title;
            title.id = next_id();
            // The local variable hides the method of the same name, hence the call through this.
            title.title = this->title();
            title.kind = chance(0.75) ? TitleKind::Localized : TitleKind::Alternative;
            if (chance(0.85)) title.language_code = pick(std::vector<std::string>{"en", "fr", "de"});
            w.titles.push_back(title);
        }
        // 0 leaves the main title unset, 1 chooses the original, and 2 to 4 choose one of the
        // work's own titles if it has any. With 4, three times in ten, the choice is then replaced
        // by an id that belongs to another work or to no title.
        const int choice = below(5);
        if (choice == 1) w.main_title = TitleChoice::original();
        if (choice >= 2 && !w.titles.empty()) w.main_title = TitleChoice::title(pick(w.titles).id);
        // a title of another work, or of none
        if (choice == 4 && chance(0.3)) w.main_title = TitleChoice::title(titles_.empty() || chance(0.3) ? next_id() : pick(titles_));
        // Added after the choice above, so an id drawn from titles_ there belongs to a work filled
        // earlier and not to this one.
        for (const auto& t : w.titles) titles_.push_back(t.id);
        if (chance(0.1)) w.sort_as = pick(kWords);
        for (int v = below(3); v > 0; --v) w.viewings.push_back({next_id(), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        if (chance(0.15)) w.watchlist = WatchlistEntry{"2024-01-01", std::nullopt, std::nullopt};
    }

    std::mt19937 rng_;
    int counter_ = 0;
    // Ids of the titles given out so far, from which fill takes references to another work's
    // title.
    std::vector<Uuid> titles_;
};

// ------------------------------------------------------------------ the rows, read back plainly

struct RWork {
    std::string id;
    std::string kind;
    // A top-level work carries its own id here. The reference depends on it: editions are grouped
    // by root and then looked up by the id of the listed work.
    std::optional<std::string> root;
    std::optional<std::int64_t> year;
    std::optional<std::int64_t> rating;
    bool liked = false;
    bool outside = false;
    bool deleted = false;
    std::optional<std::string> category;
    std::optional<std::string> main_title;
    std::string sort_title;
    // Already the comparable key, used as it stands; the other sort keys are the sort_title
    // values.
    std::optional<std::string> sort_as_key;
    std::optional<std::string> language_text;
    std::int64_t created = 0;
    // True where the row has no parent. Only such works are listed.
    bool top = false;
};
struct RTitle {
    std::string id, work, kind;
    std::optional<std::string> language;
    std::string sort_title;
    std::int64_t position = 0;
};
// Members stand in the order of the columns that load selects, required texts first and then those
// that may be null, because the rows are filled in by position.
struct REdition {
    std::string id, medium, ownership, nature;
    std::optional<std::string> country, packaging, location, publisher, form;
    bool deleted = false;
    // One entry for an item, so a work held twice by the edition appears twice.
    std::vector<std::string> item_works;
};
struct RVideo {
    std::string edition;
    std::optional<std::string> resolution;
    bool hdr10 = false, hdr10_plus = false, dolby_vision = false, hlg = false, three_d = false;
};
// Audio and subtitle tracks share this shape; for subtitles b stays empty.
struct RTrack {
    std::string edition;
    std::optional<std::string> a, b; // language, object format
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The whole database as plain values, with links kept as pairs or sets and no counting or
// filtering done yet. Deleted rows are included with their mark, so leaving them out is a decision
// the reference takes for itself.
struct Model {
    std::map<std::string, RWork> works;
    std::vector<RTitle> titles;
    std::map<std::string, std::pair<std::optional<std::string>, bool>> categories; // parent, deleted
    Pairs genres, countries, languages, work_tags, edition_tags; // (owner, value)
    std::set<std::string> viewed, snapshots, watchlist;
    std::map<std::string, REdition> editions;
    std::vector<RVideo> video;
    std::vector<RTrack> audio, subtitles;
    std::map<std::string, std::string> search_text; // work id -> content and publishers
};

// Runs a query and hands the statement to f once for a row, while it stands on that row. A failed
// assertion leaves this function but not its caller, so load goes on with the next table and the
// test is marked as failed.
template <class F>
void each_row(Database& db, const std::string& sql, F&& f) {
    auto s = db.prepare_uncached(sql);
    ASSERT_TRUE(s) << sql;
    while (true) {
        auto row = s->step();
        ASSERT_TRUE(row) << sql;
        if (!*row) break;
        f(*s);
    }
}

// The dereference takes off the result of the read, and what remains is empty for a null column.
// The callers must ask for a column that exists and has the right type.
std::optional<std::string> otext(const db::Statement& s, int c) { return *s.optional_text(c); }
std::optional<std::int64_t> oint(const db::Statement& s, int c) { return *s.optional_int64(c); }

// Reads tables with simple selects and none of the repository queries under test, so that a
// mistake in those cannot slip into the expected answers too.
Model load(Database& db) {
    Model m;
    each_row(db,
             "SELECT id, kind, root_id, year, personal_rating, liked, outside_collection, deleted_at IS NOT NULL,"
             " category_id, main_title, sort_title, sort_as_key, original_language_text, created_at, parent_id IS NULL"
             " FROM work",
             [&](const db::Statement& s) {
                 // Filled by position: the select list, these reads and the members of RWork have
                 // to keep one order. Many neighbours have the same type, so a swap would still
                 // compile.
                 RWork w{*s.text(0), *s.text(1), otext(s, 2), oint(s, 3), oint(s, 4), *s.boolean(5), *s.boolean(6),
                         *s.boolean(7), otext(s, 8), otext(s, 9), *s.text(10), otext(s, 11), otext(s, 12), *s.int64(13),
                         *s.boolean(14)};
                 m.works[w.id] = w;
             });
    each_row(db, "SELECT id, work_id, kind, language_code, sort_title, position FROM work_title", [&](const db::Statement& s) {
        m.titles.push_back({*s.text(0), *s.text(1), *s.text(2), otext(s, 3), *s.text(4), *s.int64(5)});
    });
    each_row(db, "SELECT id, parent_id, deleted_at IS NOT NULL FROM category",
             [&](const db::Statement& s) { m.categories[*s.text(0)] = {otext(s, 1), *s.boolean(2)}; });
    const std::pair<const char*, Pairs*> pairs[] = {
        {"SELECT work_id, genre_id FROM work_genre", &m.genres},
        {"SELECT work_id, country FROM work_country", &m.countries},
        {"SELECT work_id, language_code FROM work_language", &m.languages},
        {"SELECT work_id, tag_id FROM work_tag", &m.work_tags},
        {"SELECT edition_id, tag_id FROM edition_tag", &m.edition_tags},
    };
    for (const auto& [sql, out] : pairs)
        each_row(db, sql, [&](const db::Statement& s) { out->push_back({*s.text(0), *s.text(1)}); });
    // Sets hold each work once, however many viewings or snapshots it has, since the reference
    // asks just whether there is one.
    each_row(db, "SELECT work_id FROM viewing", [&](const db::Statement& s) { m.viewed.insert(*s.text(0)); });
    each_row(db, "SELECT work_id FROM import_snapshot", [&](const db::Statement& s) { m.snapshots.insert(*s.text(0)); });
    each_row(db, "SELECT work_id FROM watchlist", [&](const db::Statement& s) { m.watchlist.insert(*s.text(0)); });
    each_row(db,
             "SELECT id, medium, ownership, nature, country, packaging, location, publisher, form,"
             " deleted_at IS NOT NULL FROM edition",
             [&](const db::Statement& s) {
                 REdition e{*s.text(0), *s.text(1), *s.text(2), *s.text(3), otext(s, 4), otext(s, 5),
                            otext(s, 6), otext(s, 7), otext(s, 8), *s.boolean(9), {}};
                 m.editions[e.id] = e;
             });
    // Editions have to be loaded first. operator[] would otherwise create a blank edition here,
    // and reading the real row later would overwrite it along with its items.
    each_row(db, "SELECT edition_id, work_id FROM edition_item",
             [&](const db::Statement& s) { m.editions[*s.text(0)].item_works.push_back(*s.text(1)); });
    each_row(db, "SELECT edition_id, resolution, hdr10, hdr10_plus, dolby_vision, hlg, is_3d FROM video_track",
             [&](const db::Statement& s) {
                 m.video.push_back({*s.text(0), otext(s, 1), *s.boolean(2), *s.boolean(3), *s.boolean(4), *s.boolean(5),
                                    *s.boolean(6)});
             });
    each_row(db, "SELECT edition_id, language_code, object_format FROM audio_track",
             [&](const db::Statement& s) { m.audio.push_back({*s.text(0), otext(s, 1), otext(s, 2)}); });
    // The constant NULL stands where audio has the object format, so both selects have the same
    // columns.
    each_row(db, "SELECT edition_id, language_code, NULL FROM subtitle_track",
             [&](const db::Statement& s) { m.subtitles.push_back({*s.text(0), otext(s, 1), std::nullopt}); });
    // The text is taken from the search tables as indexed. The reference therefore checks how
    // words are matched against that text, not whether the text was put together rightly. The line
    // break keeps the last word of the content apart from the first publisher.
    each_row(db, "SELECT d.work_id, s.content, s.publishers FROM work_search s JOIN work_search_doc d ON d.doc_id = s.rowid",
             [&](const db::Statement& s) { m.search_text[*s.text(0)] = *s.text(1) + "\n" + *s.text(2); });
    return m;
}

// ------------------------------------------------------------------ the reference

template <class T>
bool has(const std::vector<T>& v, const T& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}
// A null column matches no list, even though an empty list means no filter. The callers test for
// the empty list first.
bool has_text(const std::vector<std::string>& v, const std::optional<std::string>& x) { return x && has(v, *x); }
template <class T>
std::vector<std::string> texts(const std::vector<T>& v) {
    std::vector<std::string> out;
    for (const auto& x : v) out.push_back(x.to_string());
    return out;
}
template <class E>
std::vector<std::string> enum_texts(const std::vector<E>& v) {
    std::vector<std::string> out;
    for (auto x : v) out.emplace_back(enum_text(x));
    return out;
}
// One shared value is enough, and an empty list of values matches nothing.
bool pair_any(const Pairs& pairs, const std::string& owner, const std::vector<std::string>& values) {
    for (const auto& [o, v] : pairs)
        if (o == owner && has(values, v)) return true;
    return false;
}

// Answers queries by walking the model, with no index and no shortcut. ids filters with matches
// and found and then sorts by sort_key. facets counts rows for a scope and reuses matches to
// decide what is in it, so a listing and a count cannot disagree here about which works a filter
// selects.
class Reference {
public:
    explicit Reference(const Model& m) : m_(m) {
        for (const auto& [id, e] : m.editions)
            for (const auto& w : e.item_works) {
                // An item on an episode files the edition under the series, and the set keeps it
                // there once even if several episodes are on it. Deleted works and deleted
                // editions are filed as well; the users of the map look at the deletion
                // themselves.
                auto it = m.works.find(w);
                if (it != m.works.end() && it->second.root) editions_of_root_[*it->second.root].insert(id);
            }
    }

    // Categories reached from the listed ones through live sub-categories.
    std::set<std::string> branch(const std::vector<std::string>& listed) const {
        // The listed ids go in unchecked, deleted or unknown ones included; only those reached
        // from them must be live. In the generated tree, category 0 brings in 1 and then 2, but
        // not 4, which is deleted, nor 5 beneath it. Listing 4 itself gives 4 and 5.
        std::set<std::string> out(listed.begin(), listed.end());
        bool grew = true;
        // Repeats until a pass adds nothing, because a child can come before its parent in the
        // map. The set refuses ids it already holds, so the loop ends even if parents formed a
        // ring.
        while (grew) {
            grew = false;
            for (const auto& [id, c] : m_.categories)
                if (!c.second && c.first && out.count(*c.first) && out.insert(id).second) grew = true;
        }
        return out;
    }

    // Tells whether any filter on editions is set. Without this test a work that has no edition
    // would be dropped by an empty filter.
    static bool edition_fields(const LibraryFilters& f) {
        return !f.ownerships.empty() || !f.natures.empty() || !f.forms.empty() || !f.mediums.empty() ||
               !f.countries.empty() || !f.packagings.empty() || !f.locations.empty() || !f.publishers.empty() ||
               !f.contents.empty() || !f.resolutions.empty() || !f.dynamic_ranges.empty() || f.three_d ||
               !f.audio_languages.empty() || !f.object_audio_formats.empty() || !f.subtitle_languages.empty();
    }

    // Counts distinct roots, leaving out deleted items: two episodes of one series give 1, an
    // episode and a film give 2. It is the item's own deletion that counts, not that of its root.
    std::size_t live_roots(const REdition& e) const {
        std::set<std::string> roots;
        for (const auto& w : e.item_works) {
            const auto& work = m_.works.at(w);
            if (!work.deleted && work.root) roots.insert(*work.root);
        }
        return roots.size();
    }

    // The filters all have to hold for this one edition, while the values within one filter are
    // alternatives. Conditions on tracks are each tested over the whole edition, so the resolution
    // may come from one video track and the dynamic range from another.
    bool edition_matches(const REdition& e, const LibraryFilters& f) const {
        if (e.deleted) return false;
        if (!f.ownerships.empty() && !has(enum_texts(f.ownerships), e.ownership)) return false;
        if (!f.natures.empty() && !has(enum_texts(f.natures), e.nature)) return false;
        if (!f.forms.empty() && !has_text(enum_texts(f.forms), e.form)) return false;
        if (!f.mediums.empty() && !has(f.mediums, e.medium)) return false;
        if (!f.countries.empty() && !has_text(f.countries, e.country)) return false;
        if (!f.packagings.empty() && !has_text(enum_texts(f.packagings), e.packaging)) return false;
        if (!f.locations.empty() && !has_text(f.locations, e.location)) return false;
        if (!f.publishers.empty() && !has_text(f.publishers, e.publisher)) return false;
        if (!f.contents.empty()) {
            // An edition whose items are all deleted has no live root and counts as a single work.
            const bool several = live_roots(e) > 1;
            if (!has(f.contents, several ? EditionContent::SeveralWorks : EditionContent::SingleWork)) return false;
        }
        auto video = [&](auto&& test) {
            for (const auto& v : m_.video)
                if (v.edition == e.id && test(v)) return true;
            return false;
        };
        if (!f.resolutions.empty() && !video([&](const RVideo& v) { return has_text(f.resolutions, v.resolution); }))
            return false;
        if (!f.dynamic_ranges.empty() && !video([&](const RVideo& v) {
                for (auto r : f.dynamic_ranges) {
                    // SDR means that none of the four flags is set. The other ranges look at their
                    // own flag, so a track with both HDR10 and Dolby Vision satisfies either.
                    const bool ok = r == DynamicRange::Sdr ? !v.hdr10 && !v.hdr10_plus && !v.dolby_vision && !v.hlg
                                  : r == DynamicRange::Hdr10     ? v.hdr10
                                  : r == DynamicRange::Hdr10Plus ? v.hdr10_plus
                                  : r == DynamicRange::DolbyVision ? v.dolby_vision
                                                                   : v.hlg;
                    if (ok) return true;
                }
                return false;
            }))
            return false;
        if (f.three_d && !video([](const RVideo& v) { return v.three_d; })) return false;
        auto track = [&](const std::vector<RTrack>& tracks, auto&& test) {
            for (const auto& t : tracks)
                if (t.edition == e.id && test(t)) return true;
            return false;
        };
        if (!f.audio_languages.empty() && !track(m_.audio, [&](const RTrack& t) { return has_text(f.audio_languages, t.a); }))
            return false;
        if (!f.object_audio_formats.empty() &&
            !track(m_.audio, [&](const RTrack& t) { return has_text(f.object_audio_formats, t.b); }))
            return false;
        if (!f.subtitle_languages.empty() &&
            !track(m_.subtitles, [&](const RTrack& t) { return has_text(f.subtitle_languages, t.a); }))
            return false;
        return true;
    }

    const std::set<std::string>& editions_of(const std::string& root) const {
        // A shared empty set gives the function something lasting to refer to when the root has no
        // edition.
        static const std::set<std::string> none;
        auto it = editions_of_root_.find(root);
        return it == editions_of_root_.end() ? none : it->second;
    }

    // The test for one work under all filters. Lists are alternatives within themselves and the
    // filters are joined by "and", except that the category list and the uncategorized flag widen
    // each other. A filter left at its default lets everything pass.
    bool matches(const RWork& w, const LibraryFilters& f) const {
        if (w.deleted || !w.top) return false;
        if (!f.outside_collection && w.outside) return false;
        if (!f.kinds.empty() && !has(enum_texts(f.kinds), w.kind)) return false;
        if (!f.category_ids.empty() || f.uncategorized) {
            // A work without a category passes by the flag, one with a category by the list. With
            // both set either way will do.
            bool ok = f.uncategorized && !w.category;
            if (!f.category_ids.empty() && w.category) {
                const auto listed = texts(f.category_ids);
                ok = ok || (f.category_alone ? has(listed, *w.category) : branch(listed).count(*w.category) > 0);
            }
            if (!ok) return false;
        }
        if (!f.genre_ids.empty() && !pair_any(m_.genres, w.id, texts(f.genre_ids))) return false;
        if (!f.production_countries.empty() && !pair_any(m_.countries, w.id, f.production_countries)) return false;
        if (!f.original_languages.empty()) {
            // "*" is taken out because it asks for works with a free-text language and is no code.
            // Any other text, "**" included, is compared as a code and simply finds nothing if no
            // work has it.
            std::vector<std::string> codes;
            for (const auto& l : f.original_languages)
                if (l != "*") codes.push_back(l);
            const bool ok = pair_any(m_.languages, w.id, codes) || (has(f.original_languages, std::string("*")) && w.language_text);
            if (!ok) return false;
        }
        // Unlike the other lists, every tag asked for must be there. The work's own tags and those
        // of its live editions are pooled first, so one tag may come from the work and the other
        // from an edition. Tags on its seasons and episodes do not count.
        if (!f.tag_ids.empty()) {
            std::set<std::string> present;
            for (const auto& [o, t] : m_.work_tags)
                if (o == w.id) present.insert(t);
            for (const auto& e : editions_of(w.id))
                if (!m_.editions.at(e).deleted)
                    for (const auto& [o, t] : m_.edition_tags)
                        if (o == e) present.insert(t);
            for (const auto& t : texts(f.tag_ids))
                if (!present.count(t)) return false;
        }
        // A work with no year fails as soon as either bound is set. Both bounds are inclusive.
        if (f.year_from && (!w.year || *w.year < *f.year_from)) return false;
        if (f.year_to && (!w.year || *w.year > *f.year_to)) return false;
        // Listing both states lets every work through, just as listing neither does.
        if (!f.watch_states.empty() && !has(f.watch_states, m_.viewed.count(w.id) ? WatchState::Seen : WatchState::Unseen))
            return false;
        if (!f.source_states.empty() &&
            !has(f.source_states, m_.snapshots.count(w.id) ? SourceState::Matched : SourceState::Unmatched))
            return false;
        if (f.watchlist && !m_.watchlist.count(w.id)) return false;
        if (f.liked && !w.liked) return false;
        if (!f.stars.empty()) {
            // Halves the rating and rounds down, with 1 as the floor: 1, 2 and 3 give one star, 7
            // gives three, 10 gives five. Unrated works are 0, which is why the floor is needed
            // for a rating of 1.
            const std::int32_t bucket = w.rating ? std::max<std::int32_t>(1, static_cast<std::int32_t>(*w.rating / 2)) : 0;
            if (!has(f.stars, bucket)) return false;
        }
        if (edition_fields(f)) {
            bool any = false;
            // One edition has to meet all the edition filters by itself. Two editions that each
            // meet half of them do not select the work.
            for (const auto& e : editions_of(w.id)) any = any || edition_matches(m_.editions.at(e), f);
            if (!any) return false;
        }
        return true;
    }

    // Every word must begin some token of the work's text, in any order, and two words may be met
    // by the same token. A work without a search row is never found.
    bool found(const RWork& w, const std::vector<std::string>& words) const {
        auto it = m_.search_text.find(w.id);
        if (it == m_.search_text.end()) return false;
        const auto tokens = title_tokens(it->second);
        for (const auto& word : words) {
            bool hit = false;
            // rfind with position 0 looks at the start of the token alone, which makes it a prefix
            // test: "am" finds "amen".
            for (const auto& t : tokens) hit = hit || t.rfind(word, 0) == 0;
            if (!hit) return false;
        }
        return true;
    }

    // Takes the first that applies: the work's own sort key, the original title if that was
    // chosen, the chosen title, the first localized title in the asked language, and the original
    // title's key at the end.
    std::string sort_key(const RWork& w, const std::string& language) const {
        if (w.sort_as_key) return *w.sort_as_key;
        if (w.main_title && *w.main_title == "original") return w.sort_title;
        // The title must belong to this work. A choice that names another work's title, or none,
        // is passed over and the work is sorted as if nothing had been chosen.
        if (w.main_title)
            for (const auto& t : m_.titles)
                if (t.id == *w.main_title && t.work == w.id) return t.sort_title;
        const RTitle* first = nullptr;
        // The lowest position wins, whatever order the rows were read in.
        for (const auto& t : m_.titles)
            if (t.work == w.id && t.kind == "localized" && t.language && *t.language == language &&
                (!first || t.position < first->position))
                first = &t;
        return first ? first->sort_title : w.sort_title;
    }

    std::vector<std::string> ids(const LibraryQuery& q) const {
        // A search that yields no words is treated as no search at all, so blank text neither
        // empties the list nor widens it.
        const auto words = q.search ? title_tokens(*q.search) : std::vector<std::string>{};
        LibraryFilters f = q.filters;
        // Searching looks outside the collection too, whatever the filter says. The widened copy
        // also drives the comparison below, which then sorts those works to the end.
        if (!words.empty()) f.outside_collection = true;
        std::vector<const RWork*> rows;
        for (const auto& [id, w] : m_.works)
            if (matches(w, f) && (words.empty() || found(w, words))) rows.push_back(&w);

        const bool d = q.descending;
        auto cmp = [&](const RWork* a, const RWork* b) {
            // Works outside the collection follow the others in both directions.
            if (f.outside_collection && a->outside != b->outside) return a->outside < b->outside;
            const std::string ka = sort_key(*a, q.title_language), kb = sort_key(*b, q.title_language);
            auto year_last = [](const RWork* x) { return !x->year; };
            switch (q.sort) {
            // Descending turns round the title alone. Among equal titles the years still rise,
            // undated works stay last, and the id decides in the end.
            case LibrarySort::Title:
                if (ka != kb) return d ? ka > kb : ka < kb;
                if (year_last(a) != year_last(b)) return year_last(b);
                // Both years are present when this line compares them: the line before has dealt
                // with the case where one is missing, and two missing years are equal.
                if (a->year != b->year) return *a->year < *b->year;
                return a->id < b->id;
            case LibrarySort::Year:
                // Undated works are last whichever way the years run.
                if (year_last(a) != year_last(b)) return year_last(b);
                if (a->year != b->year) return d ? *a->year > *b->year : *a->year < *b->year;
                if (ka != kb) return ka < kb;
                return a->id < b->id;
            case LibrarySort::DateAdded:
                if (a->created != b->created) return d ? a->created > b->created : a->created < b->created;
                // Here the id follows the direction as well, so the descending order is the exact
                // reverse of the ascending one. The other sorts keep the id rising.
                return d ? a->id > b->id : a->id < b->id;
            case LibrarySort::Rating:
                // One of the two is unrated, and the rated one goes first in either direction.
                if (!a->rating != !b->rating) return !b->rating;
                if (a->rating != b->rating) return d ? *a->rating > *b->rating : *a->rating < *b->rating;
                if (ka != kb) return ka < kb;
                return a->id < b->id;
            }
            return false;
        };
        // The sort need not be stable, because ids differ and so no two works ever compare as
        // equal. The expected list is thus fully fixed, and the test can compare order and not
        // just membership.
        std::sort(rows.begin(), rows.end(), cmp);
        std::vector<std::string> out;
        for (const auto* w : rows) out.push_back(w->id);
        return out;
    }

    // Counts in two manners. Work totals go over the top-level works in scope, edition totals over
    // the live editions. With a scope both shrink to its works; without one, editions and several
    // of the value lists also take in rows the work totals leave out.
    LibraryFacets facets(const FacetScope& scope) const {
        const bool scoped = scope.scoped();
        std::set<std::string> in_scope; // the works counted by the work totals
        for (const auto& [id, w] : m_.works)
            if (scoped ? matches(w, scope.filters()) : (!w.deleted && w.top && (scope.outside_collection || !w.outside)))
                in_scope.insert(id);
        std::set<std::string> editions;
        for (const auto& [id, e] : m_.editions) {
            if (e.deleted) continue;
            if (!scoped) {
                editions.insert(id);
                continue;
            }
            for (const auto& w : e.item_works) {
                // An item counts through its root, so an edition of one episode is in scope with
                // its series. Without a scope the edition need not lead to any listed work at all.
                const auto& root = m_.works.at(w).root;
                if (root && in_scope.count(*root)) editions.insert(id);
            }
        }
        // Without a scope the row of any live work counts, seasons, episodes and works outside the
        // collection included. With one, only the rows of the selected top-level works do.
        auto live_work = [&](const std::string& id) { return scoped ? in_scope.count(id) > 0 : !m_.works.at(id).deleted; };

        LibraryFacets out;
        std::map<std::string, std::uint32_t> n;
        // All value lists share the map n, so it has to be emptied here or the next list would
        // begin with this one's values. The map hands its values out in sorted order.
        auto take = [&](std::vector<FacetCount>& list) {
            for (const auto& [v, c] : n) list.push_back({v, c});
            n.clear();
        };
        // star is indexed by the number of stars, so its place 0 stays unused and unrated works
        // have their own counter.
        std::uint32_t movies = 0, series = 0, seen = 0, matched = 0, unrated = 0, star[6] = {};
        for (const auto& id : in_scope) {
            const auto& w = m_.works.at(id);
            movies += w.kind == "movie";
            series += w.kind == "series";
            out.liked += w.liked;
            if (w.year) {
                // The span starts from the first dated work. With no dated work in scope both ends
                // stay unset.
                const auto y = static_cast<std::int32_t>(*w.year);
                out.year_min = out.year_min ? std::min(*out.year_min, y) : y;
                out.year_max = out.year_max ? std::max(*out.year_max, y) : y;
            }
            if (w.rating) ++star[std::max<std::int64_t>(1, *w.rating / 2)];
            else ++unrated;
            seen += m_.viewed.count(id) > 0;
            matched += m_.snapshots.count(id) > 0;
            out.watchlist += m_.watchlist.count(id) > 0;
        }
        const auto total = static_cast<std::uint32_t>(in_scope.size());
        out.kinds = {{"movie", movies}, {"series", series}};
        for (int k = 1; k <= 5; ++k) out.stars.push_back({k, star[k]});
        // Unrated comes after the five stars and is present even at zero, as the other fixed lists
        // are.
        out.stars.push_back({0, unrated});
        out.watch_states = {{"seen", seen}, {"unseen", total - seen}};
        out.source_states = {{"matched", matched}, {"unmatched", total - matched}};
        // Counted as if the scope let such works in. The number therefore tells how many more
        // works would appear, and does not fall to zero just because they are hidden at present.
        FacetScope outside = scope;
        outside.outside_collection = true;
        for (const auto& [id, w] : m_.works)
            if (w.outside && (scoped ? matches(w, outside.filters()) : (!w.deleted && w.top))) ++out.outside_collection;

        for (const auto& [o, v] : m_.countries)
            if (live_work(o)) ++n[v];
        take(out.production_countries);
        std::uint32_t free_text = 0;
        // Languages are counted over the works in scope even without a scope, unlike countries,
        // genres and tags, which use live_work.
        for (const auto& id : in_scope) free_text += m_.works.at(id).language_text.has_value();
        for (const auto& [o, v] : m_.languages)
            if (in_scope.count(o)) ++n[v];
        // The entry is made only when there is something to count, since touching the key would
        // add a "*" with zero to the list.
        if (free_text) n["*"] += free_text;
        take(out.original_languages);
        for (const auto& [o, v] : m_.genres)
            if (live_work(o)) ++n[v];
        take(out.genres);
        for (const auto& [o, v] : m_.work_tags)
            if (live_work(o)) ++n[v];
        // Added to the work tags already in n before the list is taken, so a tag on a work and on
        // one of its editions counts twice.
        for (const auto& [o, v] : m_.edition_tags)
            if (editions.count(o)) ++n[v];
        take(out.tags);

        std::map<std::string, std::uint32_t> own, nat, form;
        std::uint32_t several = 0;
        for (const auto& id : editions) {
            const auto& e = m_.editions.at(id);
            ++n[e.medium];
            ++own[e.ownership];
            ++nat[e.nature];
            if (e.form) ++form[*e.form];
            several += live_roots(e) > 1;
        }
        take(out.mediums);
        auto column = [&](std::optional<std::string> REdition::*member, std::vector<FacetCount>& list, bool packaging) {
            for (const auto& id : editions) {
                const auto& v = m_.editions.at(id).*member;
                // A packaging text that is no known value is left out, such as the "jewel case"
                // the generator writes. The other columns are free text and count as they are.
                if (v && (!packaging || enum_from_text<Packaging>(*v))) ++n[*v];
            }
            take(list);
        };
        column(&REdition::country, out.countries, false);
        column(&REdition::packaging, out.packagings, true);
        column(&REdition::location, out.locations, false);
        column(&REdition::publisher, out.publishers, false);
        // Lists the values of the enumeration in the table's order, those nobody uses with zero.
        // Indexing the map creates the missing entries, which is why it is not const.
        auto fixed = [](const auto& table, std::map<std::string, std::uint32_t>& counts) {
            std::vector<FacetCount> rows;
            for (auto t : table.texts) rows.push_back({std::string(t), counts[std::string(t)]});
            return rows;
        };
        out.ownerships = fixed(enum_table_of<Ownership>, own);
        out.natures = fixed(enum_table_of<EditionNature>, nat);
        out.forms = fixed(enum_table_of<EditionForm>, form);
        const auto edition_total = static_cast<std::uint32_t>(editions.size());
        out.contents = {{"single_work", edition_total - several}, {"several_works", several}};

        // The places follow the table of DynamicRange texts, which the loop further down reads by
        // the same index. Tracks are counted here and not editions, and one track can add to
        // several ranges: HDR10 with Dolby Vision raises places 1 and 3.
        std::uint32_t ranges[5] = {};
        for (const auto& v : m_.video) {
            if (!editions.count(v.edition)) continue;
            if (v.resolution) ++n[*v.resolution];
            ranges[0] += !v.hdr10 && !v.hdr10_plus && !v.dolby_vision && !v.hlg;
            ranges[1] += v.hdr10;
            ranges[2] += v.hdr10_plus;
            ranges[3] += v.dolby_vision;
            ranges[4] += v.hlg;
            out.three_d += v.three_d;
        }
        take(out.resolutions);
        for (std::size_t i = 0; i < 5; ++i) out.dynamic_ranges.push_back({std::string(enum_table_of<DynamicRange>.texts[i]), ranges[i]});
        // Counts tracks, so an edition with two French audio tracks adds 2 to French.
        for (const auto& t : m_.audio)
            if (editions.count(t.edition) && t.a) ++n[*t.a];
        take(out.audio_languages);
        for (const auto& t : m_.audio)
            if (editions.count(t.edition) && t.b) ++n[*t.b];
        take(out.object_audio_formats);
        for (const auto& t : m_.subtitles)
            if (editions.count(t.edition) && t.a) ++n[*t.a];
        take(out.subtitle_languages);
        return out;
    }

private:
    // Only a reference, so the model has to outlive this object and must be loaded anew after a
    // write.
    const Model& m_;
    std::map<std::string, std::set<std::string>> editions_of_root_;
};

// ------------------------------------------------------------------ random queries

LibraryFilters random_filters(Generator& g, const Catalogue& c) {
    LibraryFilters f;
    // With some twenty-five filters at this chance, a query usually carries a few of them. A much
    // higher value would leave most answers empty and prove little.
    const double p = 0.12;
    // One to three values, and a value may come twice, so repeated entries in a filter are
    // covered.
    auto maybe = [&](auto& list, const auto& domain) {
        if (g.chance(p))
            for (int i = 1 + g.below(3); i > 0; --i) list.push_back(g.pick(domain));
    };
    auto enums = [&](auto& list, int count) {
        using E = typename std::remove_reference_t<decltype(list)>::value_type;
        if (g.chance(p))
            for (int i = 1 + g.below(2); i > 0; --i) list.push_back(static_cast<E>(g.below(count)));
    };
    // All four kinds are drawn although the listing holds films and series, so a filter that can
    // select nothing turns up too.
    enums(f.kinds, 4);
    maybe(f.category_ids, c.categories);
    f.category_alone = g.chance(0.5);
    f.uncategorized = g.chance(0.08);
    maybe(f.genre_ids, c.genres);
    // "XX" is a country no generated work has, as "**" below is a language and -1 a number of
    // stars.
    maybe(f.production_countries, std::vector<std::string>{"US", "FR", "DE", "JP", "XX"});
    maybe(f.original_languages, std::vector<std::string>{"en", "fr", "de", "ja", "*", "**"});
    maybe(f.tag_ids, c.tags);
    if (g.chance(p)) f.year_from = 1989 + g.below(7);
    if (g.chance(p)) f.year_to = 1989 + g.below(7);
    enums(f.watch_states, 2);
    enums(f.source_states, 2);
    maybe(f.stars, std::vector<std::int32_t>{-1, 0, 1, 2, 3, 4, 5});
    enums(f.ownerships, 4);
    enums(f.natures, 2);
    enums(f.forms, 6);
    maybe(f.mediums, kMediums);
    maybe(f.countries, kCountries);
    maybe(f.resolutions, kResolutions);
    enums(f.dynamic_ranges, 5);
    f.three_d = g.chance(0.05);
    maybe(f.audio_languages, kLanguages);
    maybe(f.object_audio_formats, kObjectFormats);
    maybe(f.subtitle_languages, kLanguages);
    enums(f.packagings, 7);
    maybe(f.locations, kLocations);
    maybe(f.publishers, kPublishers);
    enums(f.contents, 2);
    f.watchlist = g.chance(0.05);
    f.liked = g.chance(0.08);
    f.outside_collection = g.chance(0.3);
    return f;
}

std::vector<std::string> strings(const std::vector<WorkId>& ids) {
    std::vector<std::string> out;
    for (const auto& id : ids) out.push_back(id.to_string());
    return out;
}

// Value lists in a fixed order, for comparing; the fixed-value lists keep theirs.
LibraryFacets sorted(LibraryFacets f) {
    // The lists left out here, such as stars and ownerships, have a promised order, and sorting
    // them would hide a mistake in it.
    for (auto* list : {&f.production_countries, &f.original_languages, &f.genres, &f.tags, &f.mediums, &f.countries,
                       &f.resolutions, &f.audio_languages, &f.object_audio_formats, &f.subtitle_languages, &f.packagings,
                       &f.locations, &f.publishers})
        std::sort(list->begin(), list->end(), [](const FacetCount& a, const FacetCount& b) { return a.value < b.value; });
    return f;
}

class LibraryDifferential : public ::testing::TestWithParam<unsigned> {};

TEST_P(LibraryDifferential, ListingAndFacetsAgreeWithTheReference) {
    Database db = library();
    Generator g(GetParam());
    const Catalogue c = g.build(db);
    const Model m = load(db);
    // One model serves the whole test, because nothing is written after it is loaded.
    const Reference ref(m);
    ASSERT_GT(m.works.size(), 100u);

    const std::vector<std::string> searches = {"", "a", "am", "ame", "Amé", "alpha bravo", "19", "arrow", "zz", "  ",
                                               "l'", "the", "ghib", "ÉCHO", "-"};
    int nonempty = 0;
    for (int n = 0; n < 400; ++n) {
        LibraryQuery q;
        q.sort = static_cast<LibrarySort>(g.below(4));
        q.descending = g.chance(0.5);
        q.title_language = g.pick(std::vector<std::string>{"", "en", "fr", "de"});
        // One query in ten has no filters at all, so the plain listing is met in its different
        // sorts. On those turns random_filters is not called and draws nothing.
        q.filters = n % 10 == 0 ? LibraryFilters{} : random_filters(g, c);
        if (g.chance(0.3)) q.search = g.pick(searches);
        auto got = db::library_repo::library_ids(db, q);
        ASSERT_TRUE(got) << got.error().message();
        const auto expected = ref.ids(q);
        nonempty += !expected.empty();
        // Stops at the first difference and prints the query as JSON, which together with the seed
        // is enough to repeat it.
        ASSERT_EQ(strings(*got), expected) << "query " << n << ": " << json::to_compact(q);
    }
    EXPECT_GT(nonempty, 100); // the random filters must not select nothing most of the time

    std::vector<FacetScope> scopes = {{}, {{}, false, false, true}, {{}, false, true, false}};
    for (int n = 0; n < 60; ++n) {
        FacetScope s;
        // None to two categories, possibly the same one twice.
        for (int i = g.below(3); i > 0; --i) s.category_ids.push_back(g.pick(c.categories));
        s.category_alone = g.chance(0.5);
        s.uncategorized = g.chance(0.3);
        s.outside_collection = g.chance(0.4);
        scopes.push_back(s);
    }
    for (const auto& s : scopes) {
        auto got = db::library_repo::library_facets(db, s);
        ASSERT_TRUE(got) << got.error().message();
        const auto expected = ref.facets(s);
        ASSERT_EQ(json::to_compact(sorted(*got)), json::to_compact(sorted(expected))) << json::to_compact(s);
    }
}

// The listing and the facets keep what they read with the connection; every kind of write, by the
// same connection or by another one, and a write rolled back, must show in the next answers in every
// sort, direction and title language.
TEST_P(LibraryDifferential, KeptOrdersAndCountsFollowEveryWrite) {
    // Declared before the connections, so it is destroyed after them and the folder is not removed
    // while they still have the file open.
    TempDir dir;
    auto opened = db::open(dir.path() / "catalog.db");
    ASSERT_TRUE(opened) << opened.error().message();
    Database db = std::move(*opened);
    // The offset gives this test other catalogues than the one above for the same parameter.
    Generator g(GetParam() + 100);
    const Catalogue c = g.build(db);
    auto other_opened = db::open(dir.path() / "catalog.db");
    ASSERT_TRUE(other_opened) << other_opened.error().message();
    Database other = std::move(*other_opened);

    std::vector<std::string> roots;
    for (const auto& [id, w] : load(db).works)
        if (w.top && !w.deleted) roots.push_back(id);
    // The cases reach up to the twelfth root by its place in the list.
    ASSERT_GT(roots.size(), 20u);
    const std::string tag = c.tags.front().to_string();

    // Loads the model anew and compares 4 sorts in 2 directions, 2 title languages and with or
    // without outside works, 32 listings in all, then two facet scopes. The reads go through db,
    // the connection whose kept data is in question.
    const auto check = [&](const std::string& step) {
        const Model m = load(db);
        const Reference ref(m);
        for (int sort = 0; sort < 4; ++sort)
            for (bool descending : {false, true})
                for (const char* language : {"", "fr"})
                    for (bool outside : {false, true}) {
                        LibraryQuery q;
                        q.sort = static_cast<LibrarySort>(sort);
                        q.descending = descending;
                        q.title_language = language;
                        q.filters.outside_collection = outside;
                        auto got = db::library_repo::library_ids(db, q);
                        ASSERT_TRUE(got) << got.error().message();
                        ASSERT_EQ(strings(*got), ref.ids(q)) << step << ": " << json::to_compact(q);
                    }
        for (const FacetScope& s : {FacetScope{}, FacetScope{{c.categories.front()}, false, true, false}}) {
            auto got = db::library_repo::library_facets(db, s);
            ASSERT_TRUE(got) << got.error().message();
            ASSERT_EQ(json::to_compact(sorted(*got)), json::to_compact(sorted(ref.facets(s)))) << step;
        }
    };

    struct Case {
        const char* name;
        int work; // the root work written, by its place in `roots`
        std::string sql; // "$" stands for the work's id
        bool by_other = false;
    };
    // A case aims at something an order or a count depends on, and the values are extreme ones,
    // such as the year 1800 or the sort title "aaa", so that the work really has to move. The
    // cases marked true are written by the other connection, which db can learn of only through
    // the file.
    const Case cases[] = {
        {"sort title", 0, "UPDATE work SET sort_title = 'aaa', sort_as_key = NULL, main_title = 'original' WHERE id = '$'"},
        {"own sort key", 1, "UPDATE work SET sort_as_key = '0' WHERE id = '$'", true},
        {"localized title", 2,
         "UPDATE work SET main_title = NULL, sort_as_key = NULL WHERE id = '$';"
         "INSERT INTO work_title (id, work_id, title, sort_title, kind, language_code, position)"
         " VALUES ('kept-order-title', '$', 'A', '!', 'localized', 'fr', -1)"},
        {"no year", 3, "UPDATE work SET year = NULL WHERE id = '$'"},
        {"year", 4, "UPDATE work SET year = 1800 WHERE id = '$'", true},
        {"rating", 5, "UPDATE work SET personal_rating = 10 WHERE id = '$'"},
        {"date added", 6, "UPDATE work SET created_at = 0 WHERE id = '$'", true},
        {"outside the collection", 7, "UPDATE work SET outside_collection = 1 - outside_collection WHERE id = '$'"},
        {"deleted", 8, "UPDATE work SET deleted_at = 1 WHERE id = '$'", true},
        {"restored", 8, "UPDATE work SET deleted_at = NULL WHERE id = '$'"},
        {"viewing", 9, "INSERT INTO viewing (id, work_id, position) VALUES ('kept-order-viewing', '$', 0)", true},
        {"tag", 10, "INSERT OR IGNORE INTO work_tag (work_id, tag_id) VALUES ('$', '" + tag + "')"},
        {"edition deleted", 0, "UPDATE edition SET deleted_at = 1 WHERE id = (SELECT min(id) FROM edition WHERE deleted_at IS NULL)", true},
    };
    // Also fills what the connection keeps. Without this call the first write would meet nothing
    // that could have gone stale.
    check("before any write");
    for (const auto& c : cases) {
        std::string sql = c.sql;
        // The search resumes where the id was put in. That is sound because ids contain no "$".
        for (auto at = sql.find('$'); at != std::string::npos; at = sql.find('$', at))
            sql.replace(at, 1, roots[static_cast<std::size_t>(c.work)]);
        ASSERT_TRUE((c.by_other ? other : db).exec(sql)) << c.name;
        check(c.name);
    }

    // read inside a transaction, then roll it back
    ASSERT_TRUE(db.exec("SAVEPOINT kept_order"));
    // Takes a root none of the cases touched. Its sort title "~" moves it well away from its
    // former place.
    ASSERT_TRUE(db.exec("UPDATE work SET sort_title = '~', deleted_at = NULL, outside_collection = 0"
                        " WHERE id = '" + roots[11] + "'"));
    // Has the connection read and perhaps keep the uncommitted state, which the check after the
    // rollback must no longer see.
    check("inside a transaction");
    // ROLLBACK TO undoes the changes but leaves the savepoint open. RELEASE is needed to end it.
    ASSERT_TRUE(db.exec("ROLLBACK TO kept_order; RELEASE kept_order"));
    check("rolled back");
}

// A write of the tests below: in `sql`, "$" stands for a root work, "@" for a season or episode.
struct Write {
    const char* name;
    std::string sql;
    // False runs the statement on the connection whose kept data is tested, true on the other one.
    bool by_other = false;
};

// A generated library in a file with two more connections to it: `other` writes beside `db`, and
// `reader` never writes, so that it reads every answer afresh. `roots` are the live top-level works,
// `children` the live seasons and episodes.
struct SharedLibrary {
    // The order of the members matters. The folder comes first and so goes last, after the
    // connections are closed; db precedes the catalogue that is built through it; the other two
    // connections are opened when the file is already filled.
    TempDir dir;
    Database db;
    Catalogue c;
    Database other;
    Database reader;
    std::vector<std::string> roots, children;

    explicit SharedLibrary(unsigned seed)
        : db(opened(dir.path() / "catalog.db")), c(Generator(seed).build(db)), other(opened(dir.path() / "catalog.db")),
          reader(opened(dir.path() / "catalog.db")) {
        // Sorts the live works by id, as the model's map does, so a place in either list means the
        // same work in every run with the same catalogue.
        for (const auto& [id, w] : load(db).works)
            if (!w.deleted) (w.top ? roots : children).push_back(id);
    }

    static Database opened(const std::filesystem::path& file) {
        auto d = db::open(file);
        EXPECT_TRUE(d) << d.error().message();
        return std::move(*d);
    }

    // The write's statement with "$" a root work and "@" a season or episode, each by its place in
    // its list (wrapping around), run on the connection the write names.
    Result<void> write(const Write& w, std::size_t root, std::size_t child) {
        // Works on a copy, so a case can be written again with other works. Both marks are
        // replaced in one pass, and each "$" in a statement stands for the same root.
        std::string sql = w.sql;
        for (auto at = sql.find_first_of("$@"); at != std::string::npos; at = sql.find_first_of("$@", at))
            sql.replace(at, 1, sql[at] == '$' ? roots[root % roots.size()] : children[child % children.size()]);
        return (w.by_other ? other : db).exec(sql);
    }
};

// Counts the passes that read every work's share of the whole library's facets.
// The first counts begun while it lives, on this connection or on the readers a first count opens
// of its own (every connection opened meanwhile is watched).
struct TallyPasses {
    explicit TallyPasses(Database& db) : db(db) {
        // The counter is shared by all instances, since the callbacks are plain functions that
        // carry no object. Creating a second one while the first is alive would reset the first
        // one's count.
        seen = 0;
        sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &note, nullptr);
        // The registration holds for the whole process and runs on_open for connections opened
        // from here on, which is the only way to reach readers the library opens itself. SQLite
        // declares the parameter as a function without arguments and calls it with the real ones,
        // hence the cast.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&on_open));
    }
    ~TallyPasses() {
        // The hook has to go before the next test, or connections opened there would be watched
        // and counted too.
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&on_open));
        sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
    }
    static int note(unsigned, void*, void* statement, void*) {
        // For this event SQLite passes the statement itself in the third parameter. The comparison
        // needs the library's SQL letter for letter, so a reworded query there makes the count
        // stay at zero.
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        // a first count reads every work's languages in one scan, which reading some works again never does
        if (sql && std::string_view(sql) == "SELECT l.work_id, l.language_code FROM work_language l") ++seen;
        return 0;
    }
    static int on_open(sqlite3* opened, char**, const sqlite3_api_routines*) {
        // Only attaches the trace. Returning SQLITE_OK lets the opening go on.
        sqlite3_trace_v2(opened, SQLITE_TRACE_STMT, &note, nullptr);
        return SQLITE_OK;
    }
    int count() const { return seen; }
    Database& db;
    // Atomic because the readers may run their statements on threads of their own.
    static inline std::atomic<int> seen{0};
};

// The first facets of a connection to a file, their passes read at once on readers of their own
// and taken while the later ones are read: what the statements count one after the other inside a
// transaction, for each scope.
TEST_P(LibraryDifferential, FirstFacetsReadAtOnceAsOneAfterTheOther) {
    SharedLibrary lib(GetParam() + 300);
    const Catalogue& c = lib.c;
    ASSERT_GE(c.categories.size(), 2u);
    // Names the flags by position for the table below, so the cases stay on one line.
    const auto scope = [](std::vector<CategoryId> ids, bool alone, bool uncategorized, bool outside) {
        FacetScope s;
        s.category_ids = std::move(ids);
        s.category_alone = alone;
        s.uncategorized = uncategorized;
        s.outside_collection = outside;
        return s;
    };
    const struct {
        const char* name;
        FacetScope scope;
    } cases[] = {
        {"the whole library", scope({}, false, false, false)},
        {"the whole library, outside included", scope({}, false, false, true)},
        {"a category with those below", scope({c.categories[0]}, false, false, false)},
        {"a category alone, outside included", scope({c.categories[0]}, true, false, true)},
        {"the uncategorized", scope({}, false, true, false)},
        {"a category alone", scope({c.categories[1]}, true, false, false)},
        {"two categories and the uncategorized, outside included",
         scope({c.categories[0], c.categories[1]}, false, true, true)},
    };
    // Compares three ways to one answer: a fresh connection's first count, a count inside a
    // transaction, and a tally made apart and kept. The serial one is the measure for the other
    // two.
    const auto compare = [&](const std::string& layout) {
        // and a tally made apart, on a connection of its own, then kept: every scope summed from it
        Database apart = SharedLibrary::opened(lib.dir.path() / "catalog.db");
        // The steps go in this order: begin fixes the state, make does the reading, keep hands the
        // tally to the connection. The flag from keep must be true here, as nothing was written in
        // between.
        auto making = db::library_cache::FacetMaking::begin(apart);
        ASSERT_TRUE(making && *making) << layout;
        ASSERT_TRUE((*making)->make()) << layout;
        const auto kept = (*making)->keep(apart);
        ASSERT_TRUE(kept && *kept) << layout;
        for (const auto& k : cases) {
            // A new connection for each scope, so that it has nothing kept and this really is its
            // first count.
            Database fresh = SharedLibrary::opened(lib.dir.path() / "catalog.db");
            auto at_once = db::library_repo::library_facets(fresh, k.scope);
            ASSERT_TRUE(at_once) << layout << k.name << ": " << at_once.error().message();
            // The transaction is there to make the count run one statement after the other on this
            // connection. Nothing is written, so rolling back merely ends it.
            ASSERT_TRUE(lib.db.exec("BEGIN"));
            auto serial = db::library_repo::library_facets(lib.db, k.scope);
            ASSERT_TRUE(lib.db.exec("ROLLBACK"));
            ASSERT_TRUE(serial) << layout << k.name << ": " << serial.error().message();
            EXPECT_EQ(json::to_compact(sorted(*at_once)), json::to_compact(sorted(*serial))) << layout << k.name;
            auto made_apart = db::library_repo::library_facets(apart, k.scope);
            ASSERT_TRUE(made_apart) << layout << k.name << ": " << made_apart.error().message();
            EXPECT_EQ(json::to_compact(sorted(*made_apart)), json::to_compact(sorted(*serial))) << layout << k.name << " (made apart)";
        }
    };
    compare("");
    // With the rowids far apart the long tables are read in several ranges each.
    for (const char* table : {"work", "edition", "edition_item", "video_track", "audio_track", "subtitle_track"})
        ASSERT_TRUE(lib.db.exec(std::string("UPDATE ") + table + " SET rowid = rowid * 10007 + 1000000000"));
    // The rowid 1 has become 1000010007 and 2 has become 1000020014, so the keys are sparse and
    // far from zero. Splitting them into ranges must neither lose a row at a border nor count it
    // twice.
    compare("rowids far apart: ");
    // In the reverse of the order they were written: a work below another read before its root, the
    // deleted records among the live ones of another range.
    for (const char* table : {"work", "edition", "edition_item", "video_track", "audio_track", "subtitle_track"})
        ASSERT_TRUE(lib.db.exec(std::string("UPDATE ") + table + " SET rowid = -rowid"));
    // The rowids are negative now, which also covers ranges below zero.
    compare("rowids reversed: ");
}

// A tally made apart is kept only of the state it began in: whatever is written, by this connection
// or another, before its reading, during it or before its keeping, leaves nothing kept and the
// next answer counted afresh; a first count asked of the connection while it is made, nothing
// written, takes it rather than count again. Every answer is what the reference counts, its lists
// in the order a fresh tally gives them.
TEST_P(LibraryDifferential, FacetsMadeApartAreKeptOnlyOfTheStateTheyBeganIn) {
    SharedLibrary lib(GetParam() + 500);
    const std::string edition = "(SELECT min(id) FROM edition WHERE deleted_at IS NULL)";
    // The moment of the write, seen from the tally: after begin, in the middle of make, or between
    // make and keep. The last value lets another thread do the making while this one asks for the
    // facets.
    enum class When { Never, BeforeReading, WhileReading, BeforeKeeping, AskedWhileMade };
    const struct {
        const char* name;
        When when;
        Write write;
        // What keep is expected to report. It is false for a tally gone stale, and also for one a
        // waiting count has already taken.
        bool kept;
        // Counted over the making and both answers after it. 1 means that the answers came from
        // the tally that was made, 2 that it was wasted and one more was made; the second answer
        // never adds a pass of its own.
        int passes; // first counts read from the beginning to the end (0: not counted)
    } cases[] = {
        {"nothing written", When::Never, {}, true, 1},
        {"a year before the reading", When::BeforeReading, {"", "UPDATE work SET year = 1801 WHERE id = '$'"}, false, 2},
        {"a child deleted by another before the reading", When::BeforeReading,
         {"", "UPDATE work SET deleted_at = 5 WHERE id = '@'", true}, false, 2},
        // (the readers' statements watched for the commit rather than counted)
        {"an edition's medium by another while the readers read", When::WhileReading,
         {"", "UPDATE edition SET medium = 'Betamax' WHERE id = " + edition, true}, false, 0},
        {"a work deleted before the keeping", When::BeforeKeeping, {"", "UPDATE work SET deleted_at = 7 WHERE id = '$'"},
         false, 2},
        {"an edition's item by another before the keeping", When::BeforeKeeping,
         {"", "DELETE FROM edition_item WHERE id = (SELECT min(id) FROM edition_item)", true}, false, 2},
        {"asked while made", When::AskedWhileMade, {}, false, 1},
        {"asked while made, a tag written before", When::AskedWhileMade,
         {"", "DELETE FROM work_tag WHERE work_id = (SELECT min(work_id) FROM work_tag)"}, false, 2},
    };
    // Moves on with the cases, so a later write falls on another work than the one before.
    std::size_t n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ++n;
        Database apart = SharedLibrary::opened(lib.dir.path() / "catalog.db");
        // this connection's writes go through `apart`, the one that keeps the tally
        const auto write = [&] {
            if (k.write.sql.empty()) return;
            std::string sql = k.write.sql;
            for (auto at = sql.find_first_of("$@"); at != std::string::npos; at = sql.find_first_of("$@", at))
                sql.replace(at, 1, sql[at] == '$' ? lib.roots[n % lib.roots.size()] : lib.children[n % lib.children.size()]);
            ASSERT_TRUE((k.write.by_other ? lib.other : apart).exec(sql));
        };
        // Has to be in place before the making begins, so that readers opened for it are watched.
        // Held in an optional so it can be ended before the further connections and reads below.
        std::optional<TallyPasses> passes(std::in_place, apart);
        auto making = db::library_cache::FacetMaking::begin(apart);
        ASSERT_TRUE(making && *making);
        // The making has begun but read nothing yet, so the write falls between the state it noted
        // and the state it would read.
        if (k.when == When::BeforeReading || k.when == When::AskedWhileMade) write();
        std::optional<Result<LibraryFacets>> asked;
        if (k.when == When::AskedWhileMade) {
            // The thread makes the tally while this one asks for the facets, so either may come
            // first. The expected count of passes has to hold in both orders.
            std::thread made([&] { EXPECT_TRUE((*making)->make()); });
            asked = db::library_repo::library_facets(apart, FacetScope{});
            made.join();
            ASSERT_TRUE(*asked) << asked->error().message();
        } else if (k.when == When::WhileReading) {
            // Commits through the other connection once the readers run the given statement, so
            // the write is sure to fall inside the reading. It needs the statement's exact text.
            // The flag checked below shows that the commit did happen, as the case would otherwise
            // prove nothing.
            db_support::CommitWhileRead commit(lib.other, k.write.sql, "SELECT l.work_id, l.language_code FROM work_language l");
            ASSERT_TRUE((*making)->make());
            ASSERT_TRUE(db_support::CommitWhileRead::committed);
        } else {
            ASSERT_TRUE((*making)->make());
        }
        if (k.when == When::BeforeKeeping) write();
        const auto kept = (*making)->keep(apart);
        ASSERT_TRUE(kept) << kept.error().message();
        EXPECT_EQ(*kept, k.kept);
        // Lets go of the making before the answers are asked, so they can rest only on what the
        // connection itself kept.
        making->reset();
        std::vector<LibraryFacets> got;
        for (bool outside : {false, true}) {
            FacetScope s;
            s.outside_collection = outside;
            auto answer = db::library_repo::library_facets(apart, s);
            ASSERT_TRUE(answer) << answer.error().message();
            got.push_back(std::move(*answer));
        }
        // Read after both answers, so a second count by the scope with outside works would show
        // here.
        if (k.passes > 0) EXPECT_EQ(passes->count(), k.passes);
        passes.reset();
        const Model m = load(apart);
        const Reference ref(m);
        for (bool outside : {false, true}) {
            FacetScope s;
            s.outside_collection = outside;
            // The flag serves as the index: 0 is the answer without the works outside the
            // collection, 1 the one with them.
            EXPECT_EQ(json::to_compact(sorted(got[outside])), json::to_compact(sorted(ref.facets(s)))) << outside;
            // and in the same order as a tally made afresh, whatever it was made of before
            auto fresh = db::library_repo::library_facets(lib.reader, s);
            ASSERT_TRUE(fresh) << fresh.error().message();
            // Compared without sorting, unlike the line above, so the order of the value lists is
            // held to as well.
            EXPECT_EQ(json::to_compact(got[outside]), json::to_compact(*fresh)) << outside;
        }
        // The answer given while the tally was being made equals the one given afterwards, lists
        // in the same order.
        if (asked) EXPECT_EQ(json::to_compact(**asked), json::to_compact(got[0]));
    }
}

// A fresh connection's filtered listing, no order kept: filters on the works' own columns read their
// works at once in rowid ranges and put them in order by themselves, the others go through their
// sets of works. Every sort, direction and title language agrees with the reference and with a
// connection that keeps the order, and the fresh connection never makes the order of every work.
TEST_P(LibraryDifferential, FirstFilteredCallsWithNothingKeptAgreeWithTheReference) {
    SharedLibrary lib(GetParam() + 500);
    const Catalogue& c = lib.c;
    ASSERT_GE(c.categories.size(), 2u);
    ASSERT_FALSE(c.tags.empty());
    struct Case {
        const char* name;
        LibraryFilters filters;
    };
    std::vector<Case> cases;
    // Starts from default filters, so a case names just what it sets.
    const auto add = [&](const char* name, auto&& set) {
        LibraryFilters f;
        set(f);
        cases.push_back({name, std::move(f)});
    };
    add("a span of years", [](LibraryFilters& f) { f.year_from = 1990, f.year_to = 1993; });
    add("from a year", [](LibraryFilters& f) { f.year_from = 1992; });
    add("up to a year, outside included", [](LibraryFilters& f) { f.year_to = 1991, f.outside_collection = true; });
    add("a year no work has", [](LibraryFilters& f) { f.year_from = 2500; });
    add("series", [](LibraryFilters& f) { f.kinds = {WorkKind::Series}; });
    add("liked movies", [](LibraryFilters& f) { f.kinds = {WorkKind::Movie}, f.liked = true; });
    add("stars and the unrated", [](LibraryFilters& f) { f.stars = {0, 4}; });
    add("a category with those below", [&](LibraryFilters& f) { f.category_ids = {c.categories[0]}; });
    add("a category alone or none, outside included", [&](LibraryFilters& f) {
        f.category_ids = {c.categories[1]}, f.category_alone = true, f.uncategorized = true, f.outside_collection = true;
    });
    add("a tag (a set of works)", [&](LibraryFilters& f) { f.tag_ids = {c.tags[0]}; });
    add("owned editions (a set of works)", [](LibraryFilters& f) { f.ownerships = {Ownership::Owned}; });
    add("years and a tag", [&](LibraryFilters& f) { f.year_from = 1990, f.tag_ids = {c.tags[0]}; });

    // Asks 12 cases in 4 sorts and 2 languages, 96 queries, each of a fresh connection and of the
    // one that keeps its order. Both are held against the reference, so a shared mistake would
    // show too.
    const auto compare = [&](const std::string& layout) {
        const Model m = load(lib.db);
        const Reference ref(m);
        int nonempty = 0;
        for (const char* language : {"", "fr"}) {
            LibraryQuery whole;
            whole.title_language = language;
            // The unfiltered listing makes lib.db keep the order for this language before the
            // cases use it.
            ASSERT_TRUE(db::library_repo::library_ids(lib.db, whole)); // the kept connection's order
            for (const auto& k : cases) {
                Database fresh = SharedLibrary::opened(lib.dir.path() / "catalog.db");
                // every sort, each in one direction, the directions taking turns between the cases
                for (int sort = 0; sort < 4; ++sort) {
                    LibraryQuery q;
                    q.sort = static_cast<LibrarySort>(sort);
                    // The case's place in the list plus the sort: the first case runs sorts 1 and
                    // 3 descending, the second 0 and 2. Both directions of every sort are covered
                    // in half the queries.
                    q.descending = (sort + (&k - cases.data())) % 2 == 1;
                    q.title_language = language;
                    q.filters = k.filters;
                    const std::string what = layout + k.name + ", " + json::to_compact(q);
                    const auto expected = ref.ids(q);
                    nonempty += !expected.empty();
                    auto first = db::library_repo::library_ids(fresh, q);
                    ASSERT_TRUE(first) << what << ": " << first.error().message();
                    EXPECT_EQ(strings(*first), expected) << what << ", nothing kept";
                    auto kept = db::library_repo::library_ids(lib.db, q);
                    ASSERT_TRUE(kept) << what << ": " << kept.error().message();
                    EXPECT_EQ(strings(*kept), expected) << what << ", kept order";
                }
                auto made = db::library_cache::work_order(fresh, language, false);
                // Asked after the four queries. A null answer shows that none of them left the
                // full order behind on this connection.
                ASSERT_TRUE(made) << made.error().message();
                EXPECT_EQ(*made, nullptr) << layout << k.name << ": the order of every work was made";
            }
        }
        // Half of the 96 queries. Some cases are meant to be empty, such as the year 2500, but if
        // most were, the agreement would say little.
        EXPECT_GT(nonempty, 48) << layout << ": most cases must select some works";
    };
    compare("");
    // With the rowids far apart, and in the opposite order to that of their writing, the works are
    // read in several ranges.
    ASSERT_TRUE(lib.db.exec("UPDATE work SET rowid = -(rowid * 10007 + 1000000000)"));
    compare("rowids far apart, reversed: ");
}

// Another connection commits while a first scoped count reads on its readers: the scope's works and
// the counts summed for them come from one state, before the commit or after it, never from both;
// the next count follows the commit.
TEST_P(LibraryDifferential, FirstScopedFacetsAreOfOneStateWhileAnotherCommits) {
    SharedLibrary lib(GetParam() + 400);
    ASSERT_FALSE(lib.c.categories.empty());
    const std::string category = lib.c.categories[0].to_string();
    FacetScope scope;
    scope.category_ids = {lib.c.categories[0]};
    scope.category_alone = true;
    // The count inside a transaction on a connection that is not being raced, used for the state
    // before the commit and again for the one after it.
    const auto counted = [&]() {
        EXPECT_TRUE(lib.db.exec("BEGIN"));
        auto out = db::library_repo::library_facets(lib.db, scope);
        EXPECT_TRUE(lib.db.exec("ROLLBACK"));
        EXPECT_TRUE(out) << out.error().message();
        return json::to_compact(sorted(out.value_or(LibraryFacets{})));
    };
    // in one commit, a work brought into the scope and one already in it, each given a year no work
    // has: the scope's works of one state and the shares of the other show either year alone
    const std::string top = " FROM work WHERE parent_id IS NULL AND deleted_at IS NULL AND outside_collection = 0 AND ";
    // One commit does both updates. IS NOT also picks works with no category, which a plain
    // comparison would pass over as null. The years 1234 and 1235 lie far below the generated
    // ones, so either of them changes the lower end of the span.
    const std::string move = "BEGIN; UPDATE work SET category_id = '" + category + "', year = 1234 WHERE id = (SELECT min(id)" +
                             top + "category_id IS NOT '" + category + "'); UPDATE work SET year = 1235 WHERE id = "
                             "(SELECT max(id)" + top + "category_id = '" + category + "'); COMMIT";
    const std::string before = counted();
    Database fresh = SharedLibrary::opened(lib.dir.path() / "catalog.db");
    Result<LibraryFacets> first;
    {
        // The guard lives for the first count alone. It takes the fresh connection as well, so the
        // statement is noticed whether that connection or one of its readers runs it.
        db_support::CommitWhileRead commit(lib.other, move, "SELECT l.work_id, l.language_code FROM work_language l",
                                           &fresh);
        first = db::library_repo::library_facets(fresh, scope);
        ASSERT_TRUE(db_support::CommitWhileRead::committed) << "the write ran while the readers read";
    }
    ASSERT_TRUE(first) << first.error().message();
    const std::string after = counted();
    // If the commit did not change the answer, the test of the mixed state below would pass
    // without meaning anything.
    ASSERT_NE(before, after);
    const std::string got = json::to_compact(sorted(*first));
    // Which of the two it is depends on timing, and both are right. Any third answer would mix the
    // works of one state with the counts of the other.
    EXPECT_TRUE(got == before || got == after) << got;
    auto next = db::library_repo::library_facets(fresh, scope);
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_EQ(json::to_compact(sorted(*next)), after);
}

// The whole library's facets kept with the connection and moved by the records each write touches:
// after every kind of write they are what the reference counts and what a connection that never
// wrote answers, and only another connection's commit makes them afresh.
TEST_P(LibraryDifferential, WholeLibraryFacetsFollowEveryKindOfWrite) {
    SharedLibrary lib(GetParam() + 200);
    ASSERT_GT(lib.roots.size(), 20u);
    ASSERT_FALSE(lib.children.empty());
    Database& db = lib.db;
    Database& reader = lib.reader;
    const Catalogue& c = lib.c;
    const std::string tag = c.tags.front().to_string();
    const std::string genre = c.genres.front().to_string();
    // These are subqueries and not fixed ids. They are worked out again in each statement, so
    // after an edition is deleted the next case may touch another one.
    const std::string live_edition = "(SELECT min(id) FROM edition WHERE deleted_at IS NULL)";
    // Does not look at the deletion, so the case that restores the edition finds the same one its
    // forerunner deleted.
    const std::string tracked = "(SELECT min(edition_id) FROM video_track)";

    // (inside a transaction the other connections cannot see what this one wrote)
    const auto check = [&](const std::string& step, bool in_transaction = false) {
        const Model m = load(db);
        const Reference ref(m);
        for (bool outside : {false, true}) {
            FacetScope s;
            s.outside_collection = outside;
            auto kept = db::library_repo::library_facets(db, s);
            ASSERT_TRUE(kept) << step << ": " << kept.error().message();
            ASSERT_EQ(json::to_compact(sorted(*kept)), json::to_compact(sorted(ref.facets(s)))) << step;
            if (in_transaction) continue;
            // The reader writes nothing and sees db's commits as those of another connection. Its
            // answer is thus a second measure beside the reference.
            auto fresh = db::library_repo::library_facets(reader, s);
            ASSERT_TRUE(fresh) << step;
            ASSERT_EQ(json::to_compact(sorted(*kept)), json::to_compact(sorted(*fresh))) << step;
        }
    };

    // The cases run in this order on one library and build on each other: the added work, viewing
    // and item are changed and removed by later ones. Among them are writes whose reach is easy to
    // miss, such as an item's root being deleted, a row replaced by one with the same id, and a
    // removal that takes the rows beneath it along.
    const Write cases[] = {
        {"liked, rated, dated", "UPDATE work SET liked = 1 - liked, personal_rating = 7, year = 1901 WHERE id = '$'"},
        {"unrated, no year, free-text language",
         "UPDATE work SET personal_rating = NULL, year = NULL, original_language_text = 'Klingon' WHERE id = '$'"},
        {"kind", "UPDATE work SET kind = 'series' WHERE id = '$' AND kind = 'movie'"},
        {"outside the collection", "UPDATE work SET outside_collection = 1 - outside_collection WHERE id = '$'"},
        {"deleted", "UPDATE work SET deleted_at = 5 WHERE id = '$'"},
        {"a child deleted", "UPDATE work SET deleted_at = 5 WHERE id = '@'"},
        {"restored", "UPDATE work SET deleted_at = NULL WHERE id = '$'"},
        {"a work added and given rows",
         "INSERT INTO work (id, kind, original_title, sort_title, year, created_at, updated_at, root_id) VALUES"
         " ('01900000-0000-7000-8000-00000000f001', 'movie', 'New', 'new', 1777, 1, 1, '01900000-0000-7000-8000-00000000f001');"
         "INSERT INTO work_country (work_id, country, position) VALUES ('01900000-0000-7000-8000-00000000f001', 'IS', 0);"
         "INSERT INTO work_tag (work_id, tag_id) VALUES ('01900000-0000-7000-8000-00000000f001', '" + tag + "')"},
        {"a work removed with its rows", "DELETE FROM work WHERE id = '01900000-0000-7000-8000-00000000f001'"},
        {"languages", "DELETE FROM work_language WHERE work_id = '$';"
                      "INSERT INTO work_language (work_id, language_code, position) VALUES ('$', 'ja', 0)"},
        {"a viewing", "INSERT INTO viewing (id, work_id, position) VALUES ('tally-viewing', '$', 0)"},
        {"the viewing removed", "DELETE FROM viewing WHERE id = 'tally-viewing'"},
        {"a source", "INSERT INTO import_snapshot (work_id, provider, fetched_at, payload) VALUES ('$', 'tmdb', 1, '{}')"},
        {"on the watchlist", "INSERT OR IGNORE INTO watchlist (work_id, added_on) VALUES ('$', '2020-01-01')"},
        {"a country changed", "UPDATE work_country SET country = 'XK' WHERE (work_id, country) ="
                              " (SELECT work_id, country FROM work_country ORDER BY work_id, country LIMIT 1)"},
        {"a genre", "INSERT OR IGNORE INTO work_genre (work_id, genre_id, position) VALUES ('@', '" + genre + "', 9)"},
        {"tags moved", "UPDATE work_tag SET work_id = '$' WHERE work_id = (SELECT min(work_id) FROM work_tag"
                       " WHERE work_id <> '$') AND tag_id NOT IN (SELECT tag_id FROM work_tag WHERE work_id = '$')"},
        {"an edition's columns", "UPDATE edition SET medium = 'LaserDisc', packaging = 'steelbook', ownership = 'lent',"
                                 " location = 'Cellar', publisher = NULL WHERE id = " + live_edition},
        {"an edition deleted", "UPDATE edition SET deleted_at = 9 WHERE id = " + tracked},
        {"the edition restored", "UPDATE edition SET deleted_at = NULL WHERE id = " + tracked},
        {"an item of another root added",
         "INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('tally-item', " + live_edition + ", '$', 9)"},
        {"the item's work changed", "UPDATE edition_item SET work_id = '@' WHERE id = 'tally-item'"},
        {"the item's root work deleted", "UPDATE work SET deleted_at = 3 WHERE id = (SELECT root_id FROM work"
                                         " WHERE id = (SELECT work_id FROM edition_item WHERE id = 'tally-item'))"},
        {"the item removed", "DELETE FROM edition_item WHERE id = 'tally-item'"},
        {"an edition tag", "INSERT OR IGNORE INTO edition_tag (edition_id, tag_id) VALUES (" + live_edition + ", '" + tag + "')"},
        {"video ranges", "UPDATE video_track SET hdr10 = 1 - hdr10, is_3d = 1 - is_3d, resolution = '4320p'"
                         " WHERE id = (SELECT min(id) FROM video_track)"},
        {"a video track removed", "DELETE FROM video_track WHERE id = (SELECT max(id) FROM video_track)"},
        {"an audio track moved", "UPDATE audio_track SET edition_id = " + live_edition + ", language_code = 'de',"
                                 " object_format = 'Auro-3D' WHERE id = (SELECT max(id) FROM audio_track)"},
        {"a track replaced by one of another edition",
         "INSERT OR REPLACE INTO audio_track (id, edition_id, language_code, position) SELECT id, " + live_edition +
             ", 'ja', 0 FROM audio_track WHERE id = (SELECT max(id) FROM audio_track WHERE edition_id <> " + live_edition + ")"},
        {"a subtitle added", "INSERT INTO subtitle_track (id, edition_id, language_code, position) VALUES"
                             " ('tally-subtitle', " + live_edition + ", 'fr', 9)"},
        {"every video track at once", "UPDATE video_track SET resolution = '1080p', hlg = 1"},
        {"an edition removed", "DELETE FROM edition WHERE id = " + tracked},
        {"a year by the other connection", "UPDATE work SET year = 1600 WHERE id = '$'", true},
        {"an edition by the other connection", "UPDATE edition SET medium = 'VHS' WHERE id = " + live_edition, true},
    };
    check("before any write");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Write& k = cases[i];
        auto written = lib.write(k, i, i);
        ASSERT_TRUE(written) << k.name << ": " << written.error().message();
        int made = 0;
        {
            TallyPasses passes(db); // this connection's count alone
            // Asked before check, so that this first answer after the write is the one whose
            // passes are counted. The reads in check would otherwise have brought the kept counts
            // up to date already.
            ASSERT_TRUE(db::library_repo::library_facets(db, FacetScope{})) << k.name;
            made = passes.count();
        }
        check(k.name);
        // Tests both directions: own writes must be followed without a new count, and another
        // connection's commit must cause one.
        EXPECT_EQ(made > 0, k.by_other) << k.name << ": the counts made afresh only after another's commit";
    }

    // counted inside a transaction, then rolled back; then committed
    ASSERT_TRUE(db.exec("BEGIN; UPDATE work SET year = 1500, liked = 1 WHERE id = '" + lib.roots[1] + "'"));
    // The reader is left out because it cannot see the uncommitted year, and comparing it would
    // fail for a right answer.
    check("inside a transaction", true);
    ASSERT_TRUE(db.exec("ROLLBACK"));
    check("rolled back");
    // A savepoint opened outside a transaction starts one, and its release commits it. This covers
    // a commit made without the word COMMIT.
    ASSERT_TRUE(db.exec("SAVEPOINT s; UPDATE edition SET medium = 'Betamax' WHERE id = " + live_edition + "; RELEASE s"));
    check("committed");
}

// The facets of category scopes summed from the kept shares: after writes of every kind, those that
// move works between categories, roots and editions among them, they are what the reference counts
// and what a connection that never wrote answers.
TEST_P(LibraryDifferential, CategoryFacetsFollowEveryKindOfWrite) {
    SharedLibrary lib(GetParam() + 300);
    ASSERT_GT(lib.roots.size(), 20u);
    ASSERT_FALSE(lib.children.empty());
    Database& db = lib.db;
    Database& reader = lib.reader;
    const Catalogue& c = lib.c;
    ASSERT_GE(c.categories.size(), 3u);
    const std::string first = c.categories[0].to_string();
    const std::string second = c.categories[1].to_string();
    const std::string tag = c.tags.front().to_string();
    const std::string live_edition = "(SELECT min(id) FROM edition WHERE deleted_at IS NULL)";

    // One scope for each category, the deleted and the unknown ones included, and two that combine
    // or do without categories. The two flags change at different steps, so the first four scopes
    // already show their four combinations.
    std::vector<FacetScope> scopes;
    for (std::size_t i = 0; i < c.categories.size(); ++i)
        scopes.push_back({{c.categories[i]}, i % 2 == 1, false, i % 3 == 0});
    scopes.push_back({{c.categories[0], c.categories[1]}, false, true, true});
    scopes.push_back({{}, false, true, false});

    // Every scope is asked after every write. Since the scopes overlap, a work that moves has to
    // leave one count and enter another in the same step.
    const auto check = [&](const std::string& step) {
        const Model m = load(db);
        const Reference ref(m);
        for (const auto& s : scopes) {
            auto kept = db::library_repo::library_facets(db, s);
            ASSERT_TRUE(kept) << step << ": " << kept.error().message();
            ASSERT_EQ(json::to_compact(sorted(*kept)), json::to_compact(sorted(ref.facets(s))))
                << step << ": " << json::to_compact(s);
            auto fresh = db::library_repo::library_facets(reader, s);
            ASSERT_TRUE(fresh) << step;
            ASSERT_EQ(json::to_compact(sorted(*kept)), json::to_compact(sorted(*fresh))) << step;
        }
    };

    // Most cases give the work a category in the same statement or beside it, so the change falls
    // inside a tested scope. Changes to the tree itself are here too: moving or deleting a
    // category alters which works a scope covers without touching any work.
    const Write cases[] = {
        {"a work moved to a category", "UPDATE work SET category_id = '" + first + "' WHERE id = '$'"},
        {"a work moved out of every category", "UPDATE work SET category_id = NULL WHERE id = '$'"},
        {"a category moved under another", "UPDATE category SET parent_id = '" + first + "' WHERE id = '" + second + "'"},
        {"a category deleted", "UPDATE category SET deleted_at = 4 WHERE id = '" + second + "'"},
        {"a season moved to another root", "UPDATE work SET root_id = '$' WHERE id = '@'"},
        {"a work deleted", "UPDATE work SET deleted_at = 5, category_id = '" + first + "' WHERE id = '$'"},
        {"outside the collection", "UPDATE work SET outside_collection = 1, category_id = '" + first + "' WHERE id = '$'"},
        {"a work's rows", "INSERT OR IGNORE INTO work_tag (work_id, tag_id) VALUES ('$', '" + tag + "');"
                          "UPDATE work SET category_id = '" + first + "', year = 1700, liked = 1 WHERE id = '$'"},
        {"an item of a root in the category",
         "INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('scope-item', " + live_edition + ", '$', 9);"
         "UPDATE work SET category_id = '" + first + "' WHERE id = '$'"},
        {"the item's work changed to an episode", "UPDATE edition_item SET work_id = '@' WHERE id = 'scope-item'"},
        {"the item's edition deleted", "UPDATE edition SET deleted_at = 9 WHERE id = (SELECT edition_id FROM edition_item"
                                       " WHERE id = 'scope-item')"},
        {"the item removed", "DELETE FROM edition_item WHERE id = 'scope-item'"},
        {"an edition's columns and tracks", "UPDATE edition SET medium = 'LaserDisc' WHERE id = " + live_edition + ";"
                                            "DELETE FROM audio_track WHERE edition_id = " + live_edition},
        {"an edition removed", "DELETE FROM edition WHERE id = " + live_edition},
        {"a work moved by the other connection", "UPDATE work SET category_id = '" + first + "' WHERE id = '$'", true},
        {"an item by the other connection", "DELETE FROM edition_item WHERE id = (SELECT min(id) FROM edition_item)", true},
    };
    check("before any write");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Write& k = cases[i];
        // The factors spread the cases over the lists, and write wraps them round at the end, so
        // neighbouring cases seldom hit the same work.
        auto written = lib.write(k, i * 7, i * 5);
        ASSERT_TRUE(written) << k.name << ": " << written.error().message();
        check(k.name);
    }
}

// Every test of the suite runs once for each value. Most add an offset of their own, so that one
// value does not mean the same catalogue throughout.
INSTANTIATE_TEST_SUITE_P(Seeds, LibraryDifferential, ::testing::Values(1u, 2u, 3u, 4u));

} // namespace
