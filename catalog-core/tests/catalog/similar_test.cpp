// Similar works and editions for a record being edited, and the duplicate report: reasons and their
// order, the year window, identifier-only matching of seasons, joined groups and their order.
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "catalog_core/db/duplicates_repo.hpp"
#include "catalog_support.hpp"

namespace {

using namespace catalog_test;
using db::DuplicateReason;
using R = DuplicateReason;
using productivity::SimilarEdition;
using productivity::SimilarWork;

class Similar : public CatalogTest {
protected:
    Work film(std::string title, std::optional<std::int32_t> year, std::vector<ExternalId> ids = {}) {
        Work w = make_work(WorkKind::Movie, std::move(title));
        w.year = year;
        w.external_ids = std::move(ids);
        return save(std::move(w));
    }
    // The work as the editor holds it: not stored.
    static Work edited(std::string title, std::optional<std::int32_t> year, std::vector<ExternalId> ids = {}) {
        Work w = make_work(WorkKind::Movie, std::move(title));
        w.year = year;
        w.external_ids = std::move(ids);
        return w;
    }
    // A failed search is recorded and gives an empty list, so the comparison that follows fails
    // too, without reading a missing value.
    std::vector<SimilarWork> similar(const Work& w) {
        auto found = productivity::similar_works(catalog(), w);
        EXPECT_TRUE(found) << found.error().message();
        return found ? *found : std::vector<SimilarWork>{};
    }
    // Reduces each entry to its id and reasons. Order is kept on both levels, so the comparisons
    // check the order of the entries and that of the reasons within them.
    static std::vector<std::pair<WorkId, std::vector<R>>> reasons(const std::vector<SimilarWork>& found) {
        std::vector<std::pair<WorkId, std::vector<R>>> out;
        for (const auto& f : found) out.emplace_back(f.id, f.reasons);
        return out;
    }
    static ExternalId id(std::string provider, std::string value) { return {std::move(provider), std::move(value), std::nullopt}; }
};

TEST_F(Similar, IdentifierMatchesComeFirstAndATitleMatchAddsItsReasonToTheSameEntry) {
    // Shares identifier, title and year with the edited work below, so it qualifies in two ways
    // and must still be listed once.
    const auto stored = film("Alien", 1979, {id("imdb", "tt0078748")});
    // Differs in letter case and by one year, which still counts as the same title.
    const auto by_title = film("alien", 1980);
    const auto given = edited("Alien", 1979, {id("imdb", "tt0078748")});
    EXPECT_EQ(reasons(similar(given)),
              (std::vector<std::pair<WorkId, std::vector<R>>>{{stored.id, {R::SameImdbId, R::SameTitle}},
                                                              {by_title.id, {R::SameTitle}}}));
    // Only the identifier when the titles differ.
    EXPECT_EQ(reasons(similar(edited("Le huitième passager", 1979, {id("imdb", "tt0078748")}))),
              (std::vector<std::pair<WorkId, std::vector<R>>>{{stored.id, {R::SameImdbId}}}));
    // The stored work itself is never its own match.
    Work self = stored;
    // The copy keeps the stored id, and that id is what leaves it out. The other film of the same
    // title is still found.
    EXPECT_EQ(reasons(similar(self)), (std::vector<std::pair<WorkId, std::vector<R>>>{{by_title.id, {R::SameTitle}}}));
}

TEST_F(Similar, TitleMatchesWithinOneYearAndWhateverTheYearWhenOneIsMissing) {
    // An empty optional sorts below any year, and the expected lists put the film without a year
    // first in the same way.
    std::map<std::optional<std::int32_t>, WorkId> stored;
    for (std::optional<std::int32_t> year : {std::optional<std::int32_t>(1997), {1998}, {1999}, {2000}, {2001}, {}})
        stored[year] = film("Matrix", year).id;
    struct Case {
        std::optional<std::int32_t> given;
        std::vector<std::optional<std::int32_t>> found; // in year order, no year first
    };
    // 1999 reaches from 1998 to 2000, and 1997 has no stored neighbour below it. The film without
    // a year is found in each case, and a given work without a year finds all six.
    const std::vector<Case> cases = {
        {1999, {std::nullopt, 1998, 1999, 2000}},
        {1997, {std::nullopt, 1997, 1998}},
        {std::nullopt, {std::nullopt, 1997, 1998, 1999, 2000, 2001}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given ? std::to_string(*c.given) : "no year");
        std::vector<WorkId> expected;
        for (const auto& y : c.found) expected.push_back(stored[y]);
        std::vector<WorkId> got;
        for (const auto& f : similar(edited("Matrix", c.given))) {
            got.push_back(f.id);
            EXPECT_EQ(f.reasons, (std::vector<R>{R::SameTitle}));
        }
        // Compares lists, not sets, so the order of the matches by year is part of the check.
        EXPECT_EQ(got, expected);
    }
}

TEST_F(Similar, SeasonsAndEpisodesMatchOnlyByIdentifier) {
    const auto show = save(make_work(WorkKind::Series, "Dark"));
    Work season = make_work(WorkKind::Season, "Dark", show.id);
    season.number = 1;
    season.external_ids = {id("tvdb", "1234")};
    season = save(season);
    // Stored without a year, so the year window cannot be what decides the title searches below.
    const auto movie_dark = film("Dark", std::nullopt);

    // A given season: the identifier finds the stored season, the title finds nothing.
    Work given = make_work(WorkKind::Season, "Dark", show.id);
    given.external_ids = {id("tvdb", "1234")};
    // Title and parent are the same as those of the stored season, yet the identifier is the one
    // reason reported. The series and the movie called "Dark" are not listed either.
    EXPECT_EQ(reasons(similar(given)), (std::vector<std::pair<WorkId, std::vector<R>>>{{season.id, {R::SameTvdbId}}}));
    // A given movie: the title lists the series and the movie, never the season.
    std::set<WorkId> got;
    // Collected in a set, because the order of these two is not what is tested here.
    for (const auto& f : similar(edited("Dark", std::nullopt))) got.insert(f.id);
    EXPECT_EQ(got, (std::set<WorkId>{show.id, movie_dark.id}));
}

TEST_F(Similar, ProvidersAreComparedByTheirOwnTextValuesTrimmedAndBlankOnesIgnored) {
    // The same number under three providers. TMDB numbers films and television separately, so 550
    // under "tmdb" and under "tmdb_tv" are different things and must not match each other, though
    // both report the same reason.
    const auto tmdb = film("One", 2000, {id("tmdb", "550")});
    const auto tmdb_tv = film("Two", 2010, {id("tmdb_tv", "550")});
    film("Three", 2020, {id("allocine", "550")});
    struct Case {
        std::string label;
        std::vector<ExternalId> ids;
        std::vector<std::pair<WorkId, std::vector<R>>> expected;
    };
    // The last case shows that the matches follow the order of the given identifiers: "tmdb_tv" is
    // named first, so its film comes first. The "allocine" case finds nothing even though a stored
    // film has that very value, because this provider is not one that is compared.
    const std::vector<Case> cases = {
        {"tmdb", {id("tmdb", "550")}, {{tmdb.id, {R::SameTmdbId}}}},
        {"tmdb_tv", {id("tmdb_tv", "550")}, {{tmdb_tv.id, {R::SameTmdbId}}}},
        {"blanks around", {id("tmdb", " \t550\u00a0")}, {{tmdb.id, {R::SameTmdbId}}}},
        {"blank", {id("tmdb", "   ")}, {}},
        {"another provider", {id("allocine", "550")}, {}},
        {"both, in order", {id("tmdb_tv", "550"), id("tmdb", "550")}, {{tmdb_tv.id, {R::SameTmdbId}}, {tmdb.id, {R::SameTmdbId}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A title no stored film has, and a year far from theirs, make sure that any match comes
        // from an identifier.
        EXPECT_EQ(reasons(similar(edited("Unrelated", 1900, c.ids))), c.expected);
    }
}

TEST_F(Similar, FoundWorksSayWhetherTheyCanBeMergedAndHowManyEditionsHoldThem) {
    const auto shared = film("Heat", 1995);
    save(make_edition({shared.id}));
    save(make_edition({shared.id}));
    // A third edition, deleted at once, so that a count including deleted rows would give 3
    // instead of 2.
    const auto gone = save(make_edition({shared.id}));
    ASSERT_TRUE(catalog().delete_edition(gone.id));
    const auto show = save(make_work(WorkKind::Series, "Heat"));
    // Asked without a year, so the film from 1995 and the series without one both match by title.
    auto found = similar(edited("Heat", std::nullopt));
    ASSERT_EQ(found.size(), 2u);
    for (const auto& f : found) {
        if (f.id == shared.id) {
            EXPECT_TRUE(f.movie);
            EXPECT_EQ(f.editions, 2u);
        } else {
            EXPECT_EQ(f.id, show.id);
            EXPECT_FALSE(f.movie);
            EXPECT_EQ(f.editions, 0u);
        }
    }
}

TEST_F(Similar, EditionsWithTheSameCodeOnceTrimmed) {
    const auto w = film("Coded", 2000);
    Edition a = make_edition({w.id});
    a.ean_upc = "5051892001234";
    a.label = "Steelbook";
    a = save(a);
    Edition other = make_edition({w.id});
    other.ean_upc = "5051892009999";
    save(other);

    // Has no works at all, so the code is the one thing that can lead to a match.
    Edition given = make_edition({});
    given.ean_upc = "  5051892001234 ";
    auto found = productivity::similar_editions(catalog(), given);
    ASSERT_TRUE(found) << found.error().message();
    ASSERT_EQ(found->size(), 1u);
    // Compares the entire entry, including the title of the edition's first work. The code is
    // shown as stored, without the blanks of the given one.
    EXPECT_EQ((*found)[0], (SimilarEdition{a.id, w.id, std::string("Coded"), std::string("Steelbook"), "Blu-ray",
                                           std::string("5051892001234")}));
    // The edition itself is left out; a blank or missing code asks nothing.
    auto self = productivity::similar_editions(catalog(), a);
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->empty());
    // Neither three blanks nor a missing code may be searched for, or editions without a code
    // would all look alike.
    for (const std::optional<std::string>& code : {std::optional<std::string>("   "), std::optional<std::string>()}) {
        given.ean_upc = code;
        auto none = productivity::similar_editions(catalog(), given);
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->empty());
    }
}

// ---- the report

class Report : public Similar {
protected:
    db::DuplicateReport report() {
        auto r = productivity::duplicate_report(catalog());
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : db::DuplicateReport{};
    }
};

TEST_F(Report, TitleGroupsJoinedThroughASharedIdentifierFormOneGroupWithReasonsInOrder) {
    // The groups form a chain: a and b share a title, b and c an identifier, c and d a title. a
    // and d have nothing in common and still belong to one group.
    const auto a = film("Alpha", 2000);
    const auto b = film("Alpha", 2000, {id("imdb", "tt0000001")});
    const auto c = film("Gamma", 2001, {id("imdb", "tt0000001")});
    const auto d = film("Gamma", 2001);
    film("Lonely", 2002);

    const auto r = report();
    ASSERT_EQ(r.works.size(), 1u);
    std::map<WorkId, std::vector<R>> got;
    for (const auto& w : r.works[0]) got[w.id] = w.reasons;
    // The reasons stay with the work they apply to and do not spread over the group: a has no
    // identifier and so lists the title alone. Where both apply, the identifier comes first.
    EXPECT_EQ(got, (std::map<WorkId, std::vector<R>>{{a.id, {R::SameTitle}},
                                                     {b.id, {R::SameImdbId, R::SameTitle}},
                                                     {c.id, {R::SameImdbId, R::SameTitle}},
                                                     {d.id, {R::SameTitle}}}));
    // Works of a group by year, then id.
    std::vector<std::int32_t> years;
    for (const auto& w : r.works[0]) years.push_back(*w.year);
    EXPECT_TRUE(std::ranges::is_sorted(years));
    for (const auto& w : r.works[0]) EXPECT_TRUE(w.movie);
}

TEST_F(Report, GroupsAreOrderedByTheirFirstTitleWithAsciiLettersLowered) {
    // Five spellings stored twice each. "Alpha" and "alpha" fall together into one group of four
    // works, which leaves four groups.
    for (const std::string title : {"beta", "Alpha", "Émile", "Zulu", "alpha"}) {
        film(title, 2000);
        film(title, 2000);
    }
    std::vector<std::string> firsts;
    for (const auto& g : report().works) firsts.push_back(g.front().original_title);
    // "Alpha" and "alpha" share one key and form one group; "É" sorts after z.
    ASSERT_EQ(firsts.size(), 4u);
    // A plain comparison of bytes would put "Zulu" before "beta", as capitals come before small
    // letters. "É" is not lowered and starts with a UTF-8 byte above "z", so it comes last.
    EXPECT_EQ(firsts[1], "beta");
    EXPECT_EQ(firsts[2], "Zulu");
    EXPECT_EQ(firsts[3], "Émile");
    // The four works have the same year, so the id decides which comes first, and either spelling
    // may lead.
    EXPECT_TRUE(firsts[0] == "Alpha" || firsts[0] == "alpha");
}

TEST_F(Report, EditionGroupsShareANonBlankCodeAndNameTheirFirstWork) {
    const auto w = film("Boxed", 2000);
    auto coded = [&](std::optional<std::string> code) {
        Edition e = make_edition({w.id});
        e.ean_upc = std::move(code);
        return save(std::move(e));
    };
    const auto a = coded("111"), b = coded("111");
    coded("222");
    // Stored with different codes and then blanked by SQL, as is the next one, so two rows surely
    // hold the same two blanks. Comparing codes without leaving out blank ones would make them a
    // group.
    ASSERT_TRUE(db().exec("UPDATE edition SET ean_upc = '  ' WHERE ean_upc = '222'"));
    coded("333");
    ASSERT_TRUE(db().exec("UPDATE edition SET ean_upc = '  ' WHERE ean_upc = '333'"));
    const auto r = report();
    ASSERT_EQ(r.editions.size(), 1u);
    ASSERT_EQ(r.editions[0].size(), 2u);
    EXPECT_EQ(r.editions[0][0].id, a.id);
    EXPECT_EQ(r.editions[0][1].id, b.id);
    for (const auto& e : r.editions[0]) EXPECT_EQ(e.work_title, "Boxed");
    EXPECT_TRUE(r.works.empty());
}

// The joining written out as a list of groups, taken apart and put together again for every source
// group: the plain form of what the report does, to compare on many generated catalogues.
std::vector<std::vector<SimilarWork>> joined_by_lists(db::Database& db) {
    // `ids` decides which groups overlap. `pairs` remembers which source gave which work its
    // reason, so that the reasons survive each joining.
    struct Merged {
        std::set<WorkId> ids;
        std::vector<std::pair<WorkId, R>> pairs;
    };
    std::vector<std::pair<std::vector<WorkId>, R>> sources;
    const auto titles = db::duplicate_repo::same_title_groups(db);
    const auto external = db::duplicate_repo::same_external_id_groups(db);
    EXPECT_TRUE(titles && external);
    if (!titles || !external) return {};
    for (const auto& g : *titles) sources.emplace_back(g, R::SameTitle);
    // The dereference relies on the query returning groups of providers that have a reason.
    for (const auto& g : *external) sources.emplace_back(g.works, *db::reason_of_provider(g.provider));
    std::vector<Merged> list;
    for (const auto& [ids, reason] : sources) {
        Merged joined;
        for (const auto& id : ids) {
            joined.ids.insert(id);
            joined.pairs.emplace_back(id, reason);
        }
        // Goes backwards, so erasing an entry does not shift those still to be visited. All
        // overlapping groups are taken in: with {a, b} and {c, d} in the list, the source {b, c}
        // absorbs both and leaves {a, b, c, d}. Groups in the list never overlap, so testing
        // against the ids of the source is enough.
        for (std::size_t i = list.size(); i-- > 0;) {
            const bool shares = std::ranges::any_of(ids, [&](const WorkId& id) { return list[i].ids.contains(id); });
            if (!shares) continue;
            joined.ids.insert(list[i].ids.begin(), list[i].ids.end());
            // Older pairs go behind the new ones. Titles are processed first, so a title group {a,
            // b} followed by an identifier group {b, c} gives b the identifier before the title,
            // which is the order the report uses.
            joined.pairs.insert(joined.pairs.end(), list[i].pairs.begin(), list[i].pairs.end());
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        }
        list.push_back(std::move(joined));
    }
    std::vector<std::vector<SimilarWork>> out;
    for (const auto& m : list) {
        const std::vector<WorkId> ids(m.ids.begin(), m.ids.end());
        auto works = *db::duplicate_repo::works_by_ids(db, ids);
        const auto facts = *db::duplicate_repo::merge_candidates(db, ids);
        for (auto& w : works) {
            w.movie = facts.at(w.id).movie;
            w.editions = facts.at(w.id).editions;
            // Adds a reason once per work, at its first place in the pairs, even if several
            // sources gave it.
            for (const auto& [id, reason] : m.pairs)
                if (id == w.id && std::ranges::find(w.reasons, reason) == w.reasons.end()) w.reasons.push_back(reason);
        }
        // A group that comes back with fewer than two works is no duplicate and is dropped.
        if (works.size() >= 2) out.push_back(std::move(works));
    }
    auto key = [](const std::vector<SimilarWork>& g) {
        std::string k = g.front().original_title;
        for (char& ch : k)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return k;
    };
    // Stable, so groups with equal keys keep the order in which the joining left them. The test
    // compares groups by index and depends on that.
    std::ranges::stable_sort(out, [&](const auto& x, const auto& y) { return key(x) < key(y); });
    return out;
}

TEST_F(Report, JoiningMatchesTheListByListFormOnGeneratedCatalogues) {
    // A fixed seed, so that a failing round comes up again in the next run.
    std::mt19937 random(20240611);
    const std::vector<std::string> titles{"Alpha", "alpha", "Beta", "Gamma", "Delta", "Omega", "Sigma", "Tau"};
    const std::vector<std::string> providers{"tmdb", "tmdb_tv", "imdb", "tvdb"};
    int joined_reasons = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Marks the works of earlier rounds as deleted, so each round starts without live works.
        ASSERT_TRUE(db().exec("UPDATE work SET deleted_at = 1 WHERE deleted_at IS NULL"));
        for (int n = 0; n < 40; ++n) {
            // Few titles, years and identifier values for 40 works, so that many collide and
            // groups are joined in chains. About a quarter of the works lose their year, which
            // brings in the rule for missing years.
            Work w = edited(titles[random() % titles.size()], 2000 + static_cast<std::int32_t>(random() % 3));
            if (random() % 4 == 0) w.year.reset();
            for (const auto& p : providers) {
                if (random() % 3 != 0) continue;
                const auto v = std::to_string(1 + random() % 12);
                w.external_ids.push_back(id(p, p == "imdb" ? "tt000000" + v : v));
            }
            save(std::move(w));
        }
        const auto expected = joined_by_lists(db());
        const auto got = report().works;
        ASSERT_EQ(got.size(), expected.size());
        // Compares whole groups at the same index: their order, the order of the works, the
        // reasons, and the movie and edition facts.
        for (std::size_t g = 0; g < got.size(); ++g) EXPECT_EQ(got[g], expected[g]) << "group " << g;
        for (const auto& g : got)
            for (const auto& w : g) joined_reasons += w.reasons.size() > 1 ? 1 : 0;
    }
    EXPECT_GT(joined_reasons, 10); // the catalogues did join groups of several reasons
}

} // namespace
