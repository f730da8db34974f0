// Tags, genres and categories through the facade: name rules, the category tree, deleting with
// re-homing, tag and genre merges; the reference data and the value lists it carries.
#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "catalog_core/catalog/cleanup.hpp"
#include "catalog_core/db/category_repo.hpp"
#include "catalog_core/db/duplicates_repo.hpp"
#include "catalog_core/db/value_counts.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/text/unicode.hpp"
#include "catalog_support.hpp"

namespace {

using namespace catalog_test;

// The helpers below read rows back by SQL, so a test can tell what was stored apart from what the
// facade answered. They use non-fatal EXPECT checks, which lets them return a value and lets the
// calling test go on after a failure.
class References : public CatalogTest {
protected:
    // Compares the whole list of path and code pairs, so a second issue reported beside the
    // expected one fails the check too.
    void expect_issue(const CatalogError& e, const std::string& path, IssueCode code) {
        EXPECT_EQ(e.code(), "validation");
        EXPECT_EQ(path_codes(e.issues()), (PathCodes{{path, std::string(issue_code_text(code))}}));
    }
    // The message is compared as full text, so `kind` has to be the very word the facade prints,
    // such as "tag" or "category".
    void expect_not_found(const CatalogError& e, std::string_view kind, const Uuid& id) {
        EXPECT_EQ(e.code(), "not_found");
        EXPECT_EQ(e.message(), std::string(kind) + " " + id.to_string() + " not found");
    }

    // Without `id` the category gets a new identifier; passing one lets a test fix the order of
    // two categories. If the save is refused, the failure is recorded and a default Category comes
    // back, so later checks in the same test may fail as a consequence.
    Category save_category(std::string name, std::optional<CategoryId> parent = std::nullopt,
                           std::optional<CategoryId> id = std::nullopt) {
        Category c;
        c.id = id ? *id : new_id<CategoryId>();
        c.name = std::move(name);
        c.parent_id = parent;
        auto saved = catalog().save_category(c);
        EXPECT_TRUE(saved) << saved.error().message();
        return saved ? *saved : Category{};
    }
    WorkId filed(std::string title, const CategoryId& category) {
        Work w = make_work(WorkKind::Movie, std::move(title));
        w.category_id = category;
        return save(std::move(w)).id;
    }
    // A null category is turned into the word 'none', so that "no category" can be compared as
    // plain text with an identifier.
    std::string category_of(const WorkId& w) {
        return cli_one("SELECT coalesce(category_id, 'none') FROM work WHERE id = " + q(w));
    }
    std::string parent_of(const CategoryId& c) {
        return cli_one("SELECT coalesce(parent_id, 'none') FROM category WHERE id = " + q(c));
    }
    // Deleting keeps the row and sets deleted_at. The SQL comparison yields 1 or 0, and 1 means
    // the row is marked as deleted.
    bool deleted(std::string_view table, const Uuid& id) {
        return cli_one("SELECT deleted_at IS NOT NULL FROM " + std::string(table) + " WHERE id = " + q(id)) == "1";
    }
};

// Drops the value type of a Result, so that saves of tags, genres and categories fit one table of
// cases. An empty optional means the save was accepted.
template <class T>
std::optional<CatalogError> refusal(const Result<T>& r) {
    if (r) return std::nullopt;
    return r.error();
}

// An identifier whose order among others is chosen by `n`.
CategoryId ordered_category(int n) {
    // The identifiers made here differ in their last byte alone, so 11 sorts before 12. Bytes 6
    // and 8 hold the version and variant of the standard UUID layout, which gives a version 7
    // identifier. The cast keeps the low eight bits, so `n` has to stay within 0 to 255: 256 would
    // give the same identifier as 0.
    Uuid::Bytes b{};
    b[0] = 0x01;
    b[6] = 0x70;
    b[8] = 0x80;
    b[15] = static_cast<std::uint8_t>(n);
    return CategoryId(Uuid(b));
}

TEST_F(References, TagAndGenreNamesAreTrimmedRequiredAndUniqueAmongLiveRowsIgnoringAsciiCase) {
    const auto drama = catalog().save_genre({new_id<GenreId>(), "  Drama\t", 0, 0});
    ASSERT_TRUE(drama) << drama.error().message();
    EXPECT_EQ(drama->name, "Drama");
    EXPECT_GT(drama->created_at, 0);
    // A deleted genre of this name exists before the cases run, so the later accepted save of
    // "Western" shows that a deleted row does not hold on to its name.
    genre("Western", /*deleted=*/true);
    const auto tag = catalog().save_tag({new_id<TagId>(), "Favourites", "#ff0000", 0, 0});
    ASSERT_TRUE(tag) << tag.error().message();
    EXPECT_EQ(tag->color, "#ff0000");

    struct Case {
        std::string name;
        bool own_id; // the save names the existing record
        // Empty when the save has to succeed.
        std::optional<IssueCode> issue;
    };
    // The cases share one catalogue and run in order. The blank ones include a no-break space,
    // which trimming removes like an ordinary blank. " drama " is trimmed first and then meets the
    // stored "Drama". The accepted cases leave their rows behind for those after them.
    const std::vector<Case> genre_cases = {
        {" \u00a0 ", false, IssueCode::Required}, {"", false, IssueCode::Required},
        {"DRAMA", false, IssueCode::Duplicate},   {" drama ", false, IssueCode::Duplicate},
        {"dRaMa", true, std::nullopt},            {"Western", false, std::nullopt},
        {"Drämä", false, std::nullopt}, // NOCASE folds ASCII letters only
    };
    for (const auto& c : genre_cases) {
        SCOPED_TRACE(c.name);
        // With its own id the save is an update, and the uniqueness check has to pass over the
        // record itself. Otherwise changing "Drama" to "dRaMa" would be refused as a duplicate of
        // its own old name.
        const GenreId id = c.own_id ? drama->id : new_id<GenreId>();
        auto saved = catalog().save_genre({id, c.name, 0, 0});
        if (c.issue) {
            ASSERT_FALSE(saved);
            expect_issue(saved.error(), "name", *c.issue);
        } else {
            ASSERT_TRUE(saved) << saved.error().message();
            EXPECT_EQ(saved->name, std::string(text::trim(c.name)));
        }
    }
    auto again = catalog().save_tag({new_id<TagId>(), "favourites", std::nullopt, 0, 0});
    ASSERT_FALSE(again);
    expect_issue(again.error(), "name", IssueCode::Duplicate);
    // An update keeps the creation time and leaves the colour as given.
    tick();
    auto renamed = catalog().save_tag({tag->id, "Favorites", std::nullopt, 0, 0});
    ASSERT_TRUE(renamed) << renamed.error().message();
    EXPECT_EQ(renamed->created_at, tag->created_at);
    // The comparison is strict, so an update stamped with the same time as the first save would
    // fail here; that is why tick() comes before the save.
    EXPECT_GT(renamed->updated_at, tag->updated_at);
    // A save replaces the whole record: the missing colour clears the stored "#ff0000" and is not
    // read as "leave unchanged".
    EXPECT_FALSE(renamed->color);
}

// A save with a known id is an update, so it could bring a deleted record back by accident. The
// facade has to answer "not found" instead, as it does for a deletion of the same record.
TEST_F(References, SavingTheIdOfADeletedRecordFailsAndWritesNothing) {
    const auto live_parent = save_category("Movies");
    struct Case {
        std::string kind;
        Uuid gone;
        // Held as a function so that the save runs inside the loop, after the write counter has
        // been read. The lambdas capture the identifiers by reference, which works because those
        // locals outlive the table.
        std::function<std::optional<CatalogError>()> save; // with a name that would pass every check
    };
    const TagId tag_gone = tag("Old", /*deleted=*/true);
    const GenreId genre_gone = genre("Old", /*deleted=*/true);
    const CategoryId category_gone = category("Old", /*deleted=*/true);
    const std::vector<Case> cases = {
        {"tag", tag_gone.uuid(), [&] { return refusal(catalog().save_tag({tag_gone, "Renamed", "#00ff00", 0, 0})); }},
        {"genre", genre_gone.uuid(), [&] { return refusal(catalog().save_genre({genre_gone, "Renamed", 0, 0})); }},
        {"category", category_gone.uuid(),
         [&] { return refusal(catalog().save_category({category_gone, "Renamed", live_parent.id, 4, 0, 0})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Read just before the refused save. An equal value afterwards shows that the refusal came
        // before anything was written, which an unchanged row alone would not prove.
        const auto before = writes();
        const auto refused = c.save();
        ASSERT_TRUE(refused);
        expect_not_found(*refused, c.kind, c.gone);
        EXPECT_EQ(writes(), before);
        // The kind doubles as the table name. The text joins name, update time and deletion time
        // as the helper stored them, so a changed name, a new time stamp or a cleared deletion
        // mark would each show up.
        EXPECT_EQ(cli_one("SELECT name || '|' || updated_at || '|' || deleted_at FROM " + c.kind +
                          " WHERE id = " + q(c.gone)),
                  "Old|1|5");
    }
}

TEST_F(References, CategoryNamesAreUniqueAmongSiblingsAndParentsMustBeLiveAndOutsideTheSubtree) {
    const auto movies = save_category("Movies");
    const auto series = save_category("Series");
    // From here the tree is Movies > Animation > Short, with a second Animation under Series. The
    // cases below are refused one after another, so they all meet this same tree.
    const auto animation = save_category("Animation", movies.id);
    save_category("Animation", series.id); // another parent: accepted
    const auto short_films = save_category("Short", animation.id);
    const CategoryId gone = category("Gone", /*deleted=*/true);

    struct Case {
        std::string label;
        // Empty for a new category; otherwise the save is an update of that stored one.
        std::optional<CategoryId> id;
        std::string name;
        std::optional<CategoryId> parent;
        // The field of the record that the single reported issue has to point at.
        std::string path;
        IssueCode code;
    };
    // First-level categories count as siblings of one another although their parent is null, and
    // in SQL null does not equal null; "movies" is therefore refused beside "Movies". The three
    // Inconsistent cases would close a loop: with Short as its parent, Movies would lie below
    // Movies > Animation > Short and no longer be reachable from the first level.
    const std::vector<Case> cases = {
        {"blank", std::nullopt, "   ", std::nullopt, "name", IssueCode::Required},
        {"same name under the same parent", std::nullopt, "ANIMATION", movies.id, "name", IssueCode::Duplicate},
        {"second first-level of one name", std::nullopt, "movies", std::nullopt, "name", IssueCode::Duplicate},
        {"deleted parent", std::nullopt, "New", gone, "parentId", IssueCode::UnknownReference},
        {"missing parent", std::nullopt, "New", new_id<CategoryId>(), "parentId", IssueCode::UnknownReference},
        {"itself", movies.id, "Movies", movies.id, "parentId", IssueCode::Inconsistent},
        {"a child", movies.id, "Movies", animation.id, "parentId", IssueCode::Inconsistent},
        {"a grandchild", movies.id, "Movies", short_films.id, "parentId", IssueCode::Inconsistent},
        // The first failing check is reported alone.
        {"blank under a missing parent", std::nullopt, "", new_id<CategoryId>(), "name", IssueCode::Required},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Category record{c.id ? *c.id : new_id<CategoryId>(), c.name, c.parent, 0, 0, 0};
        auto saved = catalog().save_category(record);
        ASSERT_FALSE(saved);
        expect_issue(saved.error(), c.path, c.code);
    }
    // A rename in letter case, and a move under a sibling's subtree, are fine.
    auto moved = catalog().save_category({short_films.id, "SHORT", series.id, 3, 0, 0});
    ASSERT_TRUE(moved) << moved.error().message();
    // One save changes parent, position and letter case together. Series has an Animation but no
    // Short below it, so the new place brings no name clash.
    EXPECT_EQ(moved->parent_id, series.id);
    EXPECT_EQ(moved->position, 3);
}

TEST_F(References, DeletingACategoryRehomesItsChildrenAndWorksToTheNearestLiveAncestor) {
    const auto movies = save_category("Movies");
    const auto drama = save_category("Drama", movies.id);
    const auto noir = save_category("Noir", drama.id);
    const auto in_drama = filed("In drama", drama.id);
    const auto in_noir = filed("In noir", noir.id);

    ASSERT_TRUE(catalog().delete_category(drama.id));
    EXPECT_TRUE(deleted("category", drama.id.uuid()));
    // Drama lay between Movies and Noir, so its direct child and its direct work move up one step
    // to Movies. The work filed in Noir stays where it is, because its own category is still live.
    EXPECT_EQ(parent_of(noir.id), movies.id.to_string());
    EXPECT_EQ(category_of(in_drama), movies.id.to_string());
    EXPECT_EQ(category_of(in_noir), noir.id.to_string());

    const auto in_movies = filed("In movies", movies.id);
    ASSERT_TRUE(catalog().delete_category(movies.id));
    // Movies was at the first level, so there is no ancestor to move to and the references become
    // null. "In drama", which came to Movies through the first deletion, is moved a second time.
    EXPECT_EQ(parent_of(noir.id), "none");
    EXPECT_EQ(category_of(in_movies), "none");
    EXPECT_EQ(category_of(in_drama), "none");
    EXPECT_EQ(category_of(in_noir), noir.id.to_string());

    // A category that is already deleted and one that never existed give the same answer.
    for (const auto& id : {movies.id, new_id<CategoryId>()}) {
        auto again = catalog().delete_category(id);
        ASSERT_FALSE(again);
        expect_not_found(again.error(), "category", id.uuid());
    }
}

TEST_F(References, ARehomedCategoryMeetingANamesakeMergesIntoTheOneWithTheSmallerId) {
    // Both orders of the identifiers: the survivor is always the smaller one.
    for (const bool nested_is_smaller : {true, false}) {
        SCOPED_TRACE(nested_is_smaller ? "nested animation smaller" : "top-level animation smaller");
        // The rounds need identifiers of their own, 11 and 12 in the first, 41 and 42 in the
        // second. Deleted rows of the first round stay in the table, and a save with the id of a
        // deleted record is refused.
        const int base = nested_is_smaller ? 10 : 40;
        const auto movies = save_category("Movies " + std::to_string(base));
        const CategoryId small = ordered_category(base + 1), large = ordered_category(base + 2);
        const CategoryId nested_id = nested_is_smaller ? small : large;
        const CategoryId top_id = nested_is_smaller ? large : small;
        // The two names differ in letter case only, which is allowed as long as their parents
        // differ. They become siblings, and so clash, at the moment Movies is deleted and the
        // nested one moves to the first level.
        const auto nested = save_category("Animation", movies.id, nested_id);
        const auto top = save_category("animation", std::nullopt, top_id);
        // The two children have different names, so joining their parents does not cause a second
        // clash below the survivor.
        const auto nested_child = save_category("Stop motion", nested.id);
        const auto top_child = save_category("Anime", top.id);
        const auto nested_work = filed("Coraline", nested.id);
        const auto top_work = filed("Akira", top.id);

        ASSERT_TRUE(catalog().delete_category(movies.id));
        const CategoryId kept = small, merged = large;
        EXPECT_FALSE(deleted("category", kept.uuid()));
        EXPECT_TRUE(deleted("category", merged.uuid()));
        EXPECT_EQ(parent_of(kept), "none");
        // The children and works of both categories have to end up at the survivor, whether it was
        // the one that moved or the one already at the first level.
        for (const auto& child : {nested_child.id, top_child.id}) EXPECT_EQ(parent_of(child), kept.to_string());
        for (const auto& work : {nested_work, top_work}) EXPECT_EQ(category_of(work), kept.to_string());

        auto tree = db::category_repo::categories(db());
        ASSERT_TRUE(tree);
        // Either spelling is counted, so the check requires one remaining category without fixing
        // which of the two names it bears.
        EXPECT_EQ(std::ranges::count_if(*tree, [](const Category& c) { return c.name == "Animation" || c.name == "animation"; }),
                  1);
        // Cleared for the next round.
        ASSERT_TRUE(catalog().delete_category(kept));
    }
}

TEST_F(References, DeletingATagOrGenreDetachesItAndTouchesWhatCarriedIt) {
    const TagId t = tag("Seen");
    const GenreId g = genre("Drama");
    Work w = make_work(WorkKind::Movie, "Carrier");
    // The tag sits on a work and on an edition, the genre on the work, so the two deletions have
    // three link tables to clear.
    w.tag_ids = {t};
    w.genre_ids = {g};
    w = save(w);
    Edition e = make_edition({w.id});
    e.tag_ids = {t};
    e = save(e);
    // The checks on updated_at further down are strict, so time has to move between the saves and
    // the deletions.
    tick();

    ASSERT_TRUE(catalog().delete_tag(t));
    ASSERT_TRUE(catalog().delete_genre(g));
    EXPECT_TRUE(deleted("tag", t.uuid()));
    EXPECT_TRUE(deleted("genre", g.uuid()));
    // The links are removed for good, while the tag and genre rows stay and are marked. Counting
    // whole tables works because this test stored no other links.
    EXPECT_EQ(cli_int("SELECT (SELECT count(*) FROM work_tag) + (SELECT count(*) FROM edition_tag)"
                      " + (SELECT count(*) FROM work_genre)"),
              0);
    // The records that carried the tag or genre get a new update time, though none of their own
    // fields was edited.
    EXPECT_GT(cli_int("SELECT updated_at FROM work WHERE id = " + q(w.id)), w.updated_at);
    EXPECT_GT(cli_int("SELECT updated_at FROM edition WHERE id = " + q(e.id)), e.updated_at);

    auto tag_again = catalog().delete_tag(t);
    ASSERT_FALSE(tag_again);
    expect_not_found(tag_again.error(), "tag", t.uuid());
    const GenreId missing = new_id<GenreId>();
    auto genre_missing = catalog().delete_genre(missing);
    ASSERT_FALSE(genre_missing);
    expect_not_found(genre_missing.error(), "genre", missing.uuid());
}

TEST_F(References, MergingTagsCountsEachCarrierOnceAndChecksBothTags) {
    const TagId from = tag("Watch later"), into = tag("To watch"), gone = tag("Gone", /*deleted=*/true);
    // This work carries both tags. Simply renaming the link from `from` to `into` would give it
    // the same tag twice, so the merge has to reduce the two links to one.
    Work both = make_work(WorkKind::Movie, "Both");
    both.tag_ids = {from, into};
    both = save(both);
    Work only = make_work(WorkKind::Movie, "Only from");
    only.tag_ids = {from};
    only = save(only);
    Edition e = make_edition({only.id});
    e.tag_ids = {from};
    e = save(e);

    struct Case {
        std::string label;
        TagId from, into;
        std::string code;
        // The tag the "not found" error has to name. When empty, a validation issue at "into" is
        // expected instead.
        std::optional<TagId> named;
    };
    // These run before the real merge and must leave the links alone; a refused merge that had
    // moved a link would spoil the count of 3 checked below.
    const std::vector<Case> refused = {
        {"into itself", from, from, "validation", std::nullopt},
        {"into a deleted tag", from, gone, "not_found", gone},
        {"from a deleted tag", gone, into, "not_found", gone},
        {"a deleted tag into itself", gone, gone, "not_found", gone}, // live checks come first
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        auto r = catalog().merge_tags(c.from, c.into);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code(), c.code);
        if (c.named) expect_not_found(r.error(), "tag", c.named->uuid());
        else expect_issue(r.error(), "into", IssueCode::Inconsistent);
    }

    auto moved = catalog().merge_tags(from, into);
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_EQ(*moved, 3u); // two works and one edition; "Both" once
    // The join lists the works now carrying the kept tag. Each title appears once, so the work
    // that had both tags is not linked twice.
    EXPECT_EQ(cli("SELECT w.original_title FROM work_tag t JOIN work w ON w.id = t.work_id WHERE t.tag_id = " + q(into) +
                  " ORDER BY 1"),
              (std::vector<std::string>{"Both", "Only from"}));
    EXPECT_EQ(cli_int("SELECT count(*) FROM work_tag WHERE work_id = " + q(both.id)), 1);
    EXPECT_EQ(cli_one("SELECT tag_id FROM edition_tag WHERE edition_id = " + q(e.id)), into.to_string());
    EXPECT_TRUE(deleted("tag", from.uuid()));
}

TEST_F(References, MergingGenresLeavesAliasesThatLeadLaterImportsToTheKeptGenre) {
    const GenreId scifi = genre("Sci-Fi"), sf = genre("Science Fiction"), fantasy = genre("Fantasy");
    Work w = make_work(WorkKind::Movie, "Dune");
    // The order of the list is stored as position: Fantasy gets 0 and Sci-Fi gets 1.
    w.genre_ids = {fantasy, scifi};
    w = save(w);
    // Sci-Fi already carries an alias from an earlier merge and an identifier at a source.
    ASSERT_TRUE(db::reference_repo::add_genre_alias(db(), scifi, "SF", std::nullopt));
    // The merge has to carry this pair over into the alias it leaves, so that a later import can
    // find the kept genre by source and value as well as by name.
    ASSERT_TRUE(db::reference_repo::add_genre_source_id(db(), scifi, "tmdb", "878"));

    auto works = catalog().merge_genres(scifi, sf);
    ASSERT_TRUE(works) << works.error().message();
    EXPECT_EQ(*works, 1u);
    // The first column of each row tells whether the genre is the kept one. "0|0" is Fantasy,
    // untouched at position 0, and "1|1" is Science Fiction in the place Sci-Fi had.
    EXPECT_EQ(cli("SELECT genre_id = " + q(sf) + ", position FROM work_genre WHERE work_id = " + q(w.id) + " ORDER BY position"),
              (std::vector<std::string>{"0|0", "1|1"})); // the kept genre takes the old place
    // The kept genre takes over the alias Sci-Fi had collected, without a source, and gains one
    // for the name Sci-Fi itself, with its identifier at the source. Losing "SF" here would break
    // the chain after a second merge.
    EXPECT_EQ(cli("SELECT name, coalesce(source, '-'), coalesce(value, '-') FROM genre_alias WHERE genre_id = " + q(sf) +
                  " ORDER BY name"),
              (std::vector<std::string>{"SF|-|-", "Sci-Fi|tmdb|878"}));
    // Looked up in another letter case: no live genre has this name any more, so the answer comes
    // through the alias.
    auto by_old_name = db::reference_repo::genre_by_name(db(), "sci-fi");
    ASSERT_TRUE(by_old_name);
    EXPECT_EQ(*by_old_name, sf);

    // Without a source identifier, exactly one alias: the old name alone.
    auto plain = catalog().merge_genres(fantasy, sf);
    ASSERT_TRUE(plain) << plain.error().message();
    // Both columns are null, which prints as "--". A single row in the result also rules out a
    // second alias under the same name.
    EXPECT_EQ(cli("SELECT coalesce(source, '-') || coalesce(value, '-') FROM genre_alias WHERE name = 'Fantasy'"),
              (std::vector<std::string>{"--"}));
    // The work carried Fantasy and Science Fiction, and after this merge both links mean the same
    // genre, so one of them remains.
    EXPECT_EQ(cli_int("SELECT count(*) FROM work_genre WHERE work_id = " + q(w.id)), 1);

    auto self = catalog().merge_genres(sf, sf);
    ASSERT_FALSE(self);
    expect_issue(self.error(), "into", IssueCode::Inconsistent);
}

TEST_F(References, ReferenceDataHasItsSixMembersInOrderAsCompactJson) {
    auto data = catalog().reference_data();
    ASSERT_TRUE(data) << data.error().message();
    const std::string text = json::to_compact(*data);
    // ordered_json keeps the keys in the order of the text. The plain json type sorts them by
    // name, which would hide a wrong order of members.
    const auto value = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(value.dump(), text); // no white space between tokens
    std::vector<std::string> keys;
    for (const auto& [k, v] : value.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"languages", "languageVariants", "genres", "tags", "categories", "vocabulary"}));
    // Lists without entries have to appear as [], neither null nor left out.
    EXPECT_TRUE(value["genres"].is_array() && value["genres"].empty());
    EXPECT_TRUE(value["tags"].is_array() && value["tags"].empty());
    EXPECT_TRUE(value["categories"].is_array() && value["categories"].empty());
    EXPECT_EQ(value["vocabulary"].size(), 24u);

    // Genres and tags are added against their alphabetical order, so a list in order of insertion
    // would fail the checks below.
    genre("drama");
    genre("Action");
    genre("Gone", /*deleted=*/true);
    tag("b");
    tag("A");
    const auto top = save_category("Top");
    save_category("Inner", top.id);
    save_category("Another");
    data = catalog().reference_data();
    ASSERT_TRUE(data);
    auto names = [](const auto& list) {
        std::vector<std::string> out;
        for (const auto& r : list) out.push_back(r.name);
        return out;
    };
    EXPECT_EQ(names(data->genres), (std::vector<std::string>{"Action", "drama"}));
    EXPECT_EQ(names(data->tags), (std::vector<std::string>{"A", "b"}));
    // First-level categories come by name, and the nested one follows them. Sorting by name alone
    // would put "Inner" between "Another" and "Top".
    EXPECT_EQ(names(data->categories), (std::vector<std::string>{"Another", "Top", "Inner"}));
    EXPECT_FALSE(data->languages.empty());
    // Sorted by the English name: the projection compares that member alone.
    EXPECT_TRUE(std::ranges::is_sorted(data->languages, {}, &Language::name_en));
}

// ---- value lists

class ValueLists : public CatalogTest {
protected:
    // The editions made here belong to the one film from SetUp, so they differ in medium and
    // publisher and bring no further works into the counts.
    Edition edition_with(std::string medium, std::optional<std::string> publisher = {}) {
        Edition e = make_edition({film_});
        e.medium = std::move(medium);
        e.publisher = std::move(publisher);
        return save(std::move(e));
    }
    // The base class has to be set up first, because storing the film needs an open catalogue.
    void SetUp() override {
        CatalogTest::SetUp();
        film_ = movie("Any").id;
    }
    WorkId film_;
};

TEST_F(ValueLists, AnEmptyCatalogueGetsTheFixedListsAndFiveEmptyLists) {
    auto v = catalog().vocabulary();
    ASSERT_TRUE(v) << v.error().message();
    // One film is already stored, so "empty" here means that it has no values to suggest; the
    // answer then equals the static lists.
    EXPECT_EQ(*v, Catalog::value_lists());
    EXPECT_EQ(v->mediums.size(), 10u);
    EXPECT_EQ(v->digital_mediums, (std::vector<std::string>{"WEB-DL", "WEBRip", "HDTV"}));
    for (const auto* list : {&v->publishers, &v->volumes, &v->studios, &v->stores, &v->locations})
        EXPECT_TRUE(list->empty());
    EXPECT_EQ(json::to_compact(v->hash_algorithms), "[\"md5\",\"sha1\",\"sha256\",\"crc32\"]");
}

TEST_F(ValueLists, UsedValuesComeFirstMostUsedFirstAndKeepTheirFixedTwinsOut) {
    for (int i = 0; i < 3; ++i) edition_with("Blu-ray");
    edition_with("DVD");
    auto v = catalog().vocabulary();
    ASSERT_TRUE(v) << v.error().message();
    // Blu-ray is used three times and DVD once, so they lead in that order. The remaining eight
    // follow in their fixed order, and the total stays at ten because the two used values are not
    // listed again.
    EXPECT_EQ(v->mediums, (std::vector<std::string>{"Blu-ray", "DVD", "UHD Blu-ray", "Blu-ray 3D", "HD DVD", "LaserDisc",
                                                    "VHS", "WEB-DL", "WEBRip", "HDTV"}));

    struct Case {
        std::vector<std::string> used;
        std::vector<std::string_view> fixed;
        std::vector<std::string> expected;
    };
    // Calls the merging step directly with small lists. A fixed value is dropped when a used one
    // equals it ignoring ASCII case, and the used spelling is the one shown. Values within one of
    // the two input lists are not compared with each other.
    const std::vector<Case> cases = {
        {{"blu-ray"}, {"Blu-ray", "DVD"}, {"blu-ray", "DVD"}},        // a case twin keeps the fixed value out
        {{"DVD", "dvd"}, {"DVD"}, {"DVD", "dvd"}},                    // used values stay distinct by text
        {{"Ä"}, {"ä"}, {"Ä", "ä"}},                                    // only ASCII letters fold
        {{}, {"A", "a"}, {"A", "a"}},                                  // fixed values only meet used ones
        {{"x"}, {}, {"x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(vocabulary_lists::merge(c.used, c.fixed), c.expected);
}

TEST_F(ValueLists, DeletedRecordsAndEmptyValuesAreNeverSuggestedAndPublishersStopAtTwoHundred) {
    // The values with "Gone" in their name, and "Betamax", occur on deleted records alone, so
    // finding any of them in a list means that deleted rows were counted.
    const auto gone = edition_with("Betamax", "Gone Pictures");
    ASSERT_TRUE(catalog().delete_edition(gone.id));
    Work w = make_work(WorkKind::Movie, "Deleted film");
    w.studios = {"Gone Studio"};
    w.cuts = {{new_id<CutId>(), "Gone Cut", std::nullopt, std::nullopt}};
    w = save(w);
    ASSERT_TRUE(catalog().delete_work(w.id));
    Work kept = make_work(WorkKind::Movie, "Live film");
    kept.studios = {"Live Studio"};
    kept.cuts = {{new_id<CutId>(), "Director's cut", std::nullopt, std::nullopt}};
    save(kept);
    edition_with("DVD");
    // Written by SQL, so an empty text is surely in the column whatever a save would make of it.
    // The list of stores itself has to leave it out.
    ASSERT_TRUE(db().exec("UPDATE edition SET store = '' WHERE deleted_at IS NULL"));

    // Counting from 1000 gives each number four digits, so the order by text is also the order by
    // number.
    for (int i = 0; i < 250; ++i) {
        edition_with("DVD", "Publisher " + std::to_string(1000 + i));
        if (i < 30) edition_with("DVD", "Publisher " + std::to_string(1000 + i)); // the first 30 twice
    }
    auto v = catalog().vocabulary();
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_EQ(std::ranges::count(v->mediums, "Betamax"), 0);
    EXPECT_EQ(v->studios, (std::vector<std::string>{"Live Studio"}));
    EXPECT_EQ(v->cut_names.front(), "Director's cut");
    EXPECT_EQ(std::ranges::count(v->cut_names, "Director's Cut"), 0); // its case twin stays out
    EXPECT_EQ(std::ranges::count(v->cut_names, "Gone Cut"), 0);
    EXPECT_TRUE(v->stores.empty());
    // 250 publishers are in use and 200 are listed. The 30 used twice come first, 1000 to 1029,
    // then 170 of those used once, 1030 to 1199. Index 29 is thus the last of the doubled ones,
    // and 1200 to 1249 are cut off.
    ASSERT_EQ(v->publishers.size(), 200u);
    EXPECT_EQ(v->publishers.front(), "Publisher 1000");
    EXPECT_EQ(v->publishers[29], "Publisher 1029");
    EXPECT_EQ(v->publishers.back(), "Publisher 1199");
    EXPECT_EQ(std::ranges::count(v->publishers, "Gone Pictures"), 0);
}

TEST_F(ValueLists, KeptListsFollowEachWriteOfThisConnectionOrAnotherButNotOneRolledBack) {
    edition_with("DVD", "First");
    // Asks the facade anew at each call, so every comparison below tests whether the lists kept
    // from the call before are still valid.
    auto publishers = [&] {
        auto v = catalog().vocabulary();
        EXPECT_TRUE(v) << v.error().message();
        return v ? v->publishers : std::vector<std::string>{};
    };
    EXPECT_EQ(publishers(), (std::vector<std::string>{"First"}));
    EXPECT_EQ(publishers(), (std::vector<std::string>{"First"})); // kept

    edition_with("DVD", "Second");
    // Both publishers are used once, so the tie is settled by name.
    EXPECT_EQ(publishers(), (std::vector<std::string>{"First", "Second"}));

    {
        // A second connection to the same file, closed at the end of this block. SQLite's change
        // counters belong to one connection and do not count this write, so relying on them alone
        // would leave the old lists in place.
        auto other = db::Database::open_file(db_path());
        ASSERT_TRUE(other) << other.error().message();
        ASSERT_TRUE(other->exec("UPDATE edition SET publisher = 'Third' WHERE publisher = 'Second'"));
    }
    EXPECT_EQ(publishers(), (std::vector<std::string>{"First", "Third"}));

    // Lists made inside a transaction show its changes; once it is rolled back they are made anew.
    ASSERT_TRUE(db().exec("BEGIN"));
    // Has no WHERE clause, so both editions get the same publisher and the list shrinks to one
    // entry.
    ASSERT_TRUE(db().exec("UPDATE edition SET publisher = 'Undone'"));
    EXPECT_EQ(publishers(), (std::vector<std::string>{"Undone"}));
    ASSERT_TRUE(db().exec("ROLLBACK"));
    // The lists read inside the transaction held "Undone". Serving them again after the rollback
    // would suggest a value that no row has.
    EXPECT_EQ(publishers(), (std::vector<std::string>{"First", "Third"}));
}

// The values' counts the triggers keep equal a fresh count after each write of the catalogue:
// saves that rebuild an edition's rows, deletes, a merge, and the cleanup's purge.
TEST_F(ValueLists, CountsFollowEveryWriteOfTheCatalogue) {
    // Reads the counts in two ways and compares them column by column. Each column is sorted
    // first, because the two sources need not return their rows in the same order. If either read
    // fails it returns false, so the caller's check fails as well.
    const auto fresh = [&] {
        auto counted = db::value_counts::counted(db());
        auto tallies = db::duplicate_repo::value_tallies(db());
        EXPECT_TRUE(counted && tallies);
        if (!counted || !tallies) return false;
        for (auto* t : {&*counted, &*tallies})
            for (auto& column : *t) std::sort(column.begin(), column.end());
        return *counted == *tallies;
    };
    Work a = make_work(WorkKind::Movie, "A");
    // "Studio B" is on both works, so its count is 2 and has to go down to 1, not vanish, when one
    // of them goes.
    a.studios = {"Studio A", "Studio B"};
    a.cuts = {{new_id<CutId>(), "Long Cut", std::nullopt, std::nullopt}};
    a = save(a);
    Work b = make_work(WorkKind::Movie, "B");
    b.studios = {"Studio B"};
    b.cuts = {{new_id<CutId>(), "Short Cut", std::nullopt, std::nullopt}};
    b = save(b);

    // Fills fields of the edition itself and of its discs, files, hashes, locations and tracks, so
    // that a count missed in one of these child tables has a value to show up with.
    Edition e = make_edition({a.id, b.id});
    e.publisher = "Pub";
    e.store = "Shop";
    e.currency = "EUR";
    e.location = "Shelf";
    e.discs = {{new_id(), "Blu-ray", "BD-50", "B", std::nullopt, std::nullopt, {}, {}}};
    MediaFile file;
    file.id = new_id();
    file.container = "MKV";
    file.hashes = {{"md5", "00"}, {"sha256", "11"}};
    file.locations = {{new_id(), "Disk 1", "/films/a.mkv", std::nullopt}};
    e.files = {file};
    VideoTrack video;
    video.id = new_id();
    video.codec = "HEVC";
    video.resolution = "2160p";
    video.frame_rate = "23.976";
    e.video_tracks = {video};
    AudioTrack audio;
    audio.id = new_id();
    audio.codec = "DTS-HD MA";
    audio.channels = "5.1";
    e.audio_tracks = {audio};
    SubtitleTrack subtitle;
    subtitle.id = new_id();
    subtitle.format = "PGS";
    e.subtitle_tracks = {subtitle};
    e = save(e);
    EXPECT_TRUE(fresh());

    // The steps run in order, each on the state the one before left, and they share `e`, `a` and
    // `b` by reference. An ASSERT inside a lambda leaves that lambda only; the loop goes on and
    // still compares the counts.
    const std::function<void()> writes[] = {
        [&] { // saved again with other values, a file fewer and a disc more
            // Works on a copy and then stores the result in `e`. The save has to take away the
            // counts of the dropped file, codec and store, and add those of the new codec and
            // disc.
            Edition changed = e;
            changed.video_tracks[0].codec = "AVC";
            changed.files.clear();
            changed.discs.push_back({new_id(), "DVD", "DVD-9", "2", std::nullopt, std::nullopt, {}, {}});
            changed.store = std::nullopt;
            e = save(changed);
        },
        [&] { edition_with("DVD", "Pub"); },
        [&] { ASSERT_TRUE(catalog().delete_edition(e.id)); },
        [&] { ASSERT_TRUE(catalog().delete_work(b.id)); },
        [&] {
            // The merged work brings a studio and a cut name of its own, so the merge has values
            // to carry or drop.
            Work c = make_work(WorkKind::Movie, "C");
            c.studios = {"Studio C"};
            c.cuts = {{new_id<CutId>(), "Other Cut", std::nullopt, std::nullopt}};
            c = save(c);
            ASSERT_TRUE(catalog().merge_works(a.id, std::vector<WorkId>{c.id}));
        },
        [&] {
            // Comes last, when the edition and the work deleted above are there to be purged.
            // Values of deleted records must not be subtracted a second time when their rows go.
            cleanup::CleanupChoice choice;
            choice.deleted = true;
            auto done = cleanup::cleanup(catalog(), dir_.path() / "library", choice);
            ASSERT_TRUE(done) << done.error().message();
        },
    };
    for (std::size_t i = 0; i < std::size(writes); ++i) {
        SCOPED_TRACE("write " + std::to_string(i));
        writes[i]();
        EXPECT_TRUE(fresh());
    }
}

} // namespace
