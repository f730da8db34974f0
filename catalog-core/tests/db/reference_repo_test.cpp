// Genres and people matched from sources, the people search, languages, liveness, taken names and
// usage counts, on a real migrated database.
#include "catalog_core/db/reference_repo.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/db/tag_genre_repo.hpp"
#include "db_support.hpp"
#include "sql_fixture.hpp"

using namespace catalog_core;
using namespace catalog_core::db;
using namespace db_support;
using namespace sql_fixture;
namespace repo = catalog_core::db::reference_repo;

namespace {

// Rows are named by small integers that id(n) turns into stored ids. Values are pasted into the
// SQL text, so a name passed here must not contain a single quote. A deleted row has 5 in
// deleted_at, a live one NULL.
struct ReferenceRepo : MemoryLibrary {
    void genre(int n, const std::string& name, bool deleted = false) {
        sql("INSERT INTO genre (id, name, created_at, updated_at, deleted_at) VALUES ('" + id(n) + "', '" + name +
            "', 1, 1, " + (deleted ? "5" : "NULL") + ")");
    }
    void person(int n, const std::string& name, bool deleted = false) {
        sql("INSERT INTO person (id, name, created_at, updated_at, deleted_at) VALUES ('" + id(n) + "', '" + name +
            "', 1, 1, " + (deleted ? "5" : "NULL") + ")");
    }
    // A parent of 0 means a top work, which is its own root. Otherwise the root is copied from the
    // parent's row, so parents must be inserted first: with series 2, season 3 under 2 and episode
    // 4 under 3, both descendants get root 2.
    void work(int n, const std::string& kind = "movie", int parent = 0, bool deleted = false) {
        sql("INSERT INTO work (id, kind, parent_id, root_id, original_title, created_at, updated_at, deleted_at)"
            " VALUES ('" +
            id(n) + "', '" + kind + "', " + (parent ? "'" + id(parent) + "'" : "NULL") + ", " +
            (parent ? "(SELECT root_id FROM work WHERE id = '" + id(parent) + "')" : "'" + id(n) + "'") + ", 'W', 1, 1, " +
            (deleted ? "5" : "NULL") + ")");
    }
    // Writes the edition and one item holding first_work. The item's id is n + 500, so edition 10
    // has item 510.
    void edition(int n, int first_work, bool deleted = false) {
        sql("INSERT INTO edition (id, medium, nature, created_at, updated_at, deleted_at) VALUES ('" + id(n) +
            "', 'DVD', 'physical', 1, 1, " + (deleted ? "5" : "NULL") + ");"
            "INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('" + id(n + 500) + "', '" + id(n) +
            "', '" + id(first_work) + "', 0)");
    }
};

std::optional<std::string> name_of(const Result<std::optional<repo::GenreMatch>>& r) {
    // A failed call is recorded here, since the nullopt returned below would otherwise look the
    // same as finding no genre and satisfy a case that expects none.
    EXPECT_TRUE(r) << r.error().message();
    if (!r || !*r) return std::nullopt;
    return (*r)->name;
}

} // namespace

TEST_F(ReferenceRepo, GenresFromASourceByIdThenByNameUnlessTheNameHasAnotherId) {
    genre(1, "Drama");
    genre(2, "Comedy");
    genre(3, "Thriller", /*deleted=*/true);
    // The deleted Thriller keeps its identifier, so the case with 53 shows that neither the id nor
    // the name brings back a deleted genre. Comedy gets no identifier on purpose.
    sql("INSERT INTO genre_source_id VALUES ('" + id(1) + "', 'tmdb', '18'), ('" + id(3) + "', 'tmdb', '53')");

    struct Case {
        std::string source;
        // nullopt stands for a source that gives a name without an identifier.
        std::optional<std::string> value;
        std::string name;
        std::optional<std::string> found;
    };
    const std::vector<Case> cases = {
        {"tmdb", "18", "Anything at all", "Drama"},
        {"tmdb", std::nullopt, "  drama \t", "Drama"},
        {"tmdb", "99", "Drama", std::nullopt}, // Drama is 18 at tmdb: a namesake, not Drama
        {"other", "99", "DRAMA", "Drama"},     // no id at that source: the name decides
        {"tmdb", "35", "comedy", "Comedy"},    // Comedy has no tmdb id: any value
        {"tmdb", "53", "Thriller", std::nullopt},
        {"tmdb", std::nullopt, "Nothing", std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> value;
        // The view points into the string held by the case, which outlives the call.
        if (c.value) value = *c.value;
        EXPECT_EQ(name_of(repo::genres_for_source(db, c.source, value, c.name)), c.found)
            << c.source << " " << c.value.value_or("-") << " " << c.name;
    }
}

TEST_F(ReferenceRepo, AMergedGenreLeadsToTheKeptOneByItsOldNameAndItsOldId) {
    genre(1, "Sci-Fi");
    genre(2, "Science Fiction");
    genre(3, "Fantasy");
    sql("INSERT INTO genre_source_id VALUES ('" + id(1) + "', 'tmdb', '878')");
    // The first genre is folded into the second: Sci-Fi goes, Science Fiction stays, and the old
    // name and tmdb identifier become an alias of the kept one.
    ASSERT_TRUE(repo::merge_genre(db, typed<GenreId>(1), typed<GenreId>(2), 100));

    // No genre is called "Whatever", so this match can come only from the old identifier.
    EXPECT_EQ(name_of(repo::genres_for_source(db, "tmdb", "878", "Whatever")), "Science Fiction");
    EXPECT_EQ(name_of(repo::genres_for_source(db, "tmdb", std::nullopt, "sci-fi")), "Science Fiction");
    EXPECT_EQ(name_of(repo::genre_by_alias(db, "tmdb", "878", "")), "Science Fiction");
    // Names are trimmed and compared without regard to case here too.
    EXPECT_EQ(*repo::genre_by_name(db, " SCI-FI "), typed<GenreId>(2));

    // The alias of a genre deleted afterwards leads nowhere.
    ASSERT_TRUE(repo::detach_genre(db, typed<GenreId>(2), 200));
    // Both the identifier and the name still match the alias, so the nullopt is due to its genre
    // being deleted.
    EXPECT_EQ(name_of(repo::genres_for_source(db, "tmdb", "878", "Sci-Fi")), std::nullopt);
    EXPECT_EQ(*repo::genre_by_name(db, "Sci-Fi"), std::nullopt);
    EXPECT_EQ(integer(db, "SELECT count(*) FROM genre_alias"), 1) << "the alias row itself stays";
}

// The three steps build up the precedence: a deleted genre alone gives nothing, an alias of a live
// genre then answers, and a live genre with that very name outranks the alias.
TEST_F(ReferenceRepo, GenreByNameSkipsDeletedGenresUnlessALiveOneOrAnAliasHasTheName) {
    genre(1, "Western", /*deleted=*/true);
    EXPECT_EQ(*repo::genre_by_name(db, "western"), std::nullopt);
    genre(2, "Spaghetti");
    sql("INSERT INTO genre_alias (genre_id, name) VALUES ('" + id(2) + "', 'Western')");
    EXPECT_EQ(*repo::genre_by_name(db, "western"), typed<GenreId>(2));
    // The alias to genre 2 is still there, so the name now has two live candidates and the genre's
    // own name wins.
    genre(3, "WESTERN");
    EXPECT_EQ(*repo::genre_by_name(db, "western"), typed<GenreId>(3));
}

TEST_F(ReferenceRepo, PeopleFromASourceByIdThenByName) {
    person(1, "John Smith");
    person(2, "John Smith");
    person(3, "Gone", /*deleted=*/true);
    sql("INSERT INTO person_source_id VALUES ('" + id(1) + "', 'tmdb', '7'), ('" + id(3) + "', 'tmdb', '9')");
    // Returns the id rather than the name, because persons 1 and 2 could not be told apart by
    // name.
    auto find = [&](std::string_view source, std::optional<std::string_view> value, std::string_view name) {
        auto r = repo::people_for_source(db, source, value, name);
        EXPECT_TRUE(r);
        return r && *r ? std::optional<std::string>((*r)->id.to_string()) : std::nullopt;
    };
    EXPECT_EQ(find("tmdb", "7", "x"), id(1));
    // Nobody holds 8, so the name decides. Person 1 already has 7 at tmdb and must therefore be
    // someone else, which leaves person 2.
    EXPECT_EQ(find("tmdb", "8", " john smith "), id(2)) << "the namesake without a tmdb id";
    // Without a value both namesakes qualify, and the one with a tmdb identifier is preferred.
    EXPECT_EQ(find("tmdb", std::nullopt, "JOHN SMITH"), id(1)) << "identifier holders first";
    EXPECT_EQ(find("tmdb", "9", "Gone"), std::nullopt);
    // With no source given, the test asks only that one of the namesakes is found, not which.
    EXPECT_EQ(find("", std::nullopt, "john smith").has_value(), true);
}

TEST_F(ReferenceRepo, PeopleSearchTakesPercentAndUnderscoreLiterally) {
    // Names come in pairs that a wildcard would confuse: "500 Days" fits 50% and "axb" fits a_b if
    // the signs are not escaped. Person 9 is deleted and would otherwise match "an".
    for (auto [n, name] : std::vector<std::pair<int, std::string>>{{1, "50% Off"},
                                                                    {2, "500 Days"},
                                                                    {3, "a_b"},
                                                                    {4, "axb"},
                                                                    {5, "Anna"},
                                                                    {6, "Joan"},
                                                                    {7, "andrew"},
                                                                    {8, "back\\slash"},
                                                                    {9, "Ann Deleted"}})
        person(n, name, n == 9);
    auto names = [&](std::string_view text, std::uint32_t limit = 20) {
        std::vector<std::string> out;
        auto hits = repo::search_people(db, text, limit);
        EXPECT_TRUE(hits) << hits.error().message();
        if (hits)
            for (const auto& h : *hits) out.push_back(h.name);
        return out;
    };
    EXPECT_EQ(names("50%"), Rows{"50% Off"});
    EXPECT_EQ(names("a_b"), Rows{"a_b"});
    // The text may stand anywhere in the name, as in Joan, and case is ignored. The order ignores
    // case as well, since a byte order would put Anna before andrew.
    EXPECT_EQ(names("an"), (Rows{"andrew", "Anna", "Joan"}));
    // The search text is k\s once C++ has read the literal, so a backslash must be taken literally
    // too.
    EXPECT_EQ(names("k\\s"), Rows{"back\\slash"});
    // Eight people are live and the limit keeps the first three. The percent sign sorts before the
    // digit 0, which puts "50% Off" ahead of "500 Days".
    EXPECT_EQ(names("", 3), (Rows{"50% Off", "500 Days", "a_b"})) << "the empty text matches everyone";
    // Past SQLite's limit on a LIKE pattern, only the search's head is looked for.
    EXPECT_EQ(names(std::string(49999, 'a')), Rows{});
    // The percent signs stay literal in the shortened text as well; as wildcards they would have
    // matched Anna.
    EXPECT_EQ(names("Anna" + std::string(49999, '%')), Rows{});
}

TEST_F(ReferenceRepo, CustomLanguagesAreNormalisedAndChecked) {
    // is_custom is passed as false, yet the stored language has it true: the insert sets the flag
    // itself.
    Language in{"  PT-BR ", " Portuguese (Brazil) ", "portugais (Brésil)", "Português", "br", false};
    auto stored = repo::insert_language(db, in);
    ASSERT_TRUE(stored) << stored.error().message();
    EXPECT_EQ(stored->code, "pt-br");
    EXPECT_EQ(stored->name_en, "Portuguese (Brazil)");
    EXPECT_TRUE(stored->is_custom);
    EXPECT_EQ(rows(db, "SELECT code, name_en, native_name, flag_region, is_custom FROM language WHERE code = 'pt-br'"),
              Rows{"pt-br|Portuguese (Brazil)|Português|br|1"});
    EXPECT_TRUE(*repo::language_exists(db, "pt-br"));
    // The insert lowers the case of a code but the lookup does not, so callers must ask with the
    // stored form.
    EXPECT_FALSE(*repo::language_exists(db, "PT-BR")) << "byte for byte";

    struct Case {
        Language language;
        Issues issues;
    };
    // "Pt-Br" becomes pt-br before the duplicate check and so meets the row stored above. In the
    // second case blanks count as empty, and the three problems are reported together in field
    // order instead of stopping at the first.
    const std::vector<Case> cases = {
        {{"Pt-Br", "Again", "Encore", {}, {}, true}, {Issue::error("code", IssueCode::Duplicate)}},
        {{" ", "\t", "", {}, {}, false},
         {Issue::error("code", IssueCode::Required), Issue::error("nameEn", IssueCode::Required),
          Issue::error("nameFr", IssueCode::Required)}},
    };
    // Counted before the rejected inserts and again after them, to show that a refused language
    // leaves no row.
    const auto before = integer(db, "SELECT count(*) FROM language");
    for (const auto& c : cases) {
        auto r = repo::insert_language(db, c.language);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code(), "validation");
        EXPECT_EQ(r.error().issues(), c.issues);
    }
    EXPECT_EQ(integer(db, "SELECT count(*) FROM language"), before);
}

// The answer has three states: true for a live row, false for a deleted one and nullopt for no row
// in that table. Callers must not treat the last two alike.
TEST_F(ReferenceRepo, LivenessTellsAbsentFromDeleted) {
    genre(1, "Live");
    genre(2, "Gone", true);
    EXPECT_EQ(*repo::is_live(db, RootTable::Genre, typed(1)), true);
    EXPECT_EQ(*repo::is_live(db, RootTable::Genre, typed(2)), false);
    // Id 1 exists as a genre, so this shows that the lookup stays within the table it is given.
    EXPECT_EQ(*repo::is_live(db, RootTable::Tag, typed(1)), std::nullopt) << "only in another table";
    EXPECT_EQ(*repo::is_live(db, RootTable::Work, typed(3)), std::nullopt);
}

TEST_F(ReferenceRepo, ANameIsTakenOnlyByAnotherLiveRow) {
    sql("INSERT INTO tag (id, name, created_at, updated_at) VALUES ('" + id(1) + "', 'Action', 1, 1);"
        "INSERT INTO tag (id, name, created_at, updated_at, deleted_at) VALUES ('" + id(2) + "', 'Old', 1, 1, 2)");
    // The last argument is the row to leave out of the comparison. Id 3 belongs to no tag, as when
    // a new one is about to be created, so Action counts as taken whatever its case.
    EXPECT_TRUE(*repo::name_taken(db, RootTable::Tag, "action", typed(3)));
    // Here the excluded row is the holder itself, so a tag can keep its own name.
    EXPECT_FALSE(*repo::name_taken(db, RootTable::Tag, "Action", typed(1)));
    EXPECT_FALSE(*repo::name_taken(db, RootTable::Tag, "old", typed(3)));
    EXPECT_FALSE(*repo::name_taken(db, RootTable::Genre, "Action", typed(3)));
}

TEST_F(ReferenceRepo, UsageCountsLiveWorksOnceWhateverTheWay) {
    sql("INSERT INTO category (id, name, created_at, updated_at) VALUES ('" + id(90) + "', 'C', 1, 1), ('" + id(91) +
        "', 'Empty', 1, 1);"
        "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('" + id(80) + "', 'T', 1, 1), ('" + id(81) +
        "', 'OnEpisodeEdition', 1, 1)");
    genre(70, "G");
    work(1);
    work(2, "series");
    work(3, "season", 2);
    work(4, "episode", 3);
    work(5, "movie", 0, /*deleted=*/true);
    // Deleted work 5 gets the same category, genre and tag as work 1. If deleted works were
    // counted, each of these totals would be 2 instead of 1.
    sql("UPDATE work SET category_id = '" + id(90) + "' WHERE id IN ('" + id(1) + "', '" + id(5) + "');"
        "INSERT INTO work_genre VALUES ('" + id(1) + "', '" + id(70) + "', 0), ('" + id(5) + "', '" + id(70) + "', 0);"
        "INSERT INTO work_tag VALUES ('" + id(1) + "', '" + id(80) + "'), ('" + id(5) + "', '" + id(80) + "')");
    // Work 1 now reaches tag 80 in two ways, directly and through edition 10.
    edition(10, 1);
    // The edition holds episode 4, whose root is series 2, so tag 81 is credited to the series.
    edition(11, 4);
    sql("INSERT INTO edition_tag VALUES ('" + id(10) + "', '" + id(80) + "'), ('" + id(11) + "', '" + id(81) + "')");

    auto usage = repo::reference_usage(db);
    ASSERT_TRUE(usage) << usage.error().message();
    using M = std::map<std::string, std::int32_t>;
    // An unused category is absent from the map rather than present with 0.
    EXPECT_EQ(usage->categories, (M{{id(90), 1}})) << "the empty category and the deleted work count nowhere";
    EXPECT_EQ(usage->genres, (M{{id(70), 1}}));
    EXPECT_EQ(usage->tags, (M{{id(80), 1}, {id(81), 1}})) << "work 1 tagged twice counts once; the episode counts its series";
    EXPECT_EQ(json::to_compact(*usage), "{\"categories\":{\"" + id(90) + "\":1},\"genres\":{\"" + id(70) +
                                             "\":1},\"tags\":{\"" + id(80) + "\":1,\"" + id(81) + "\":1}}");
}

// The first write wins. Repeating a source id or a person succeeds without changing anything, so a
// true result does not mean that a row was added.
TEST_F(ReferenceRepo, SourceIdsAndPeopleAreWrittenOnlyOnce) {
    genre(1, "A");
    genre(2, "B");
    ASSERT_TRUE(repo::add_genre_source_id(db, typed<GenreId>(1), "tmdb", "1"));
    ASSERT_TRUE(repo::add_genre_source_id(db, typed<GenreId>(1), "tmdb", "2")) << "already has an id there";
    ASSERT_TRUE(repo::add_genre_source_id(db, typed<GenreId>(2), "tmdb", "1")) << "the pair is A's";
    ASSERT_TRUE(repo::add_genre_source_id(db, typed<GenreId>(3), "tmdb", "3")) << "no such genre";
    // Of the four calls only the first left a row: one identifier per genre and source, one genre
    // per pair, and no row for a genre that does not exist.
    EXPECT_EQ(rows(db, "SELECT genre_id, source, value FROM genre_source_id"), Rows{id(1) + "|tmdb|1"});

    ASSERT_TRUE(repo::insert_person(db, typed<PersonId>(5), "First", 10));
    ASSERT_TRUE(repo::insert_person(db, typed<PersonId>(5), "Second", 20));
    // The second insert changes neither the name nor the times, so both stay at 10.
    EXPECT_EQ(rows(db, "SELECT name, created_at, updated_at FROM person"), Rows{"First|10|10"});
    ASSERT_TRUE(repo::add_person_source_id(db, typed<PersonId>(5), "tmdb", "7"));
    ASSERT_TRUE(repo::add_person_source_id(db, typed<PersonId>(6), "tmdb", "8"));
    EXPECT_EQ(integer(db, "SELECT count(*) FROM person_source_id"), 1);

    ASSERT_TRUE(repo::add_genre_alias(db, typed<GenreId>(1), "Old", repo::SourcePair{"tmdb", "9"}));
    // The pair tmdb 9 already leads to genre 1, so this alias is dropped although its name and
    // genre differ.
    ASSERT_TRUE(repo::add_genre_alias(db, typed<GenreId>(2), "Older", repo::SourcePair{"tmdb", "9"}));
    EXPECT_EQ(integer(db, "SELECT count(*) FROM genre_alias"), 1);
    // Unlike add_genre_source_id, which quietly accepts an absent genre, an alias for one is
    // reported as an error.
    auto missing = repo::add_genre_alias(db, typed<GenreId>(3), "Nobody", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), "db");
}

TEST_F(ReferenceRepo, ListsComeInTheirOrders) {
    genre(1, "drama");
    genre(2, "Action");
    genre(3, "Comedy", true);
    // 'b' and 'B' belong to the same genre and differ only in case, so their order rests on the
    // source. The alias of deleted genre 3 must be left out, which makes three of the four rows.
    sql("INSERT INTO genre_alias (genre_id, name, source, value) VALUES ('" + id(1) + "', 'b', 'tmdb', '1'), ('" + id(1) +
        "', 'B', NULL, NULL), ('" + id(2) + "', 'a', NULL, NULL), ('" + id(3) + "', 'gone', NULL, NULL)");
    std::vector<std::string> names;
    const auto genres = repo::genres(db);
    ASSERT_TRUE(genres);
    for (const auto& g : *genres) names.push_back(g.name);
    EXPECT_EQ(names, (Rows{"Action", "drama"}));

    auto aliases = *repo::genre_aliases(db);
    ASSERT_EQ(aliases.size(), 3u);
    EXPECT_EQ(aliases[0].name, "a");
    EXPECT_EQ(aliases[1].source, std::nullopt) << "no source before a source";
    EXPECT_EQ(aliases[2].source, (repo::SourcePair{"tmdb", "1"}));

    auto languages = *repo::languages(db);
    // Compares neighbours and allows equal names. An empty list would pass unnoticed, which the
    // variants below rule out with an assertion.
    for (std::size_t i = 1; i < languages.size(); ++i) EXPECT_LE(languages[i - 1].name_en, languages[i].name_en);
    auto variants = *repo::language_variants(db);
    ASSERT_FALSE(variants.empty());
    // std::tie compares the language code first and the variant's own code only when those are
    // equal.
    for (std::size_t i = 1; i < variants.size(); ++i)
        EXPECT_LE(std::tie(variants[i - 1].language_code, variants[i - 1].code),
                  std::tie(variants[i].language_code, variants[i].code));
}

// One unreadable row turns the whole call into an error; the list is not returned with just the
// good genre in it.
TEST_F(ReferenceRepo, ARowThatDoesNotReadLosesTheWholeList) {
    genre(1, "Fine");
    // Raw SQL gets the malformed id into the table, so the error arises when the row is read back.
    sql("INSERT INTO genre (id, name, created_at, updated_at) VALUES ('not-a-uuid', 'Bad', 1, 1)");
    auto r = repo::genres(db);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "db");
}
