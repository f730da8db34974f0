// One change applied to many works: what counts as changed, and nothing kept when one work fails.
#include "catalog_support.hpp"

namespace {

using namespace catalog_test;

// Every test starts from a fresh Alpha and Beta. The expected counts depend on which tags, genres
// and category each holds here, so a change to the setup shifts them.
class BulkChange : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        action = tag("Action");
        classic = tag("Classic");
        zany = tag("Zany");
        drama = genre("Drama");
        crime = genre("Crime");
        shelf = category("Shelf");
        // "Alpha" holds two tags and a category, "Beta" one tag and no category.
        Work a = make_work(WorkKind::Movie, "Alpha");
        // Zany is deliberately given first: tags load in name order, so Alpha reads back as
        // Action, Zany. Genres keep the order given, Drama before Crime.
        a.tag_ids = {zany, action};
        a.genre_ids = {drama, crime};
        a.category_id = shelf;
        alpha = save(a);
        Work b = make_work(WorkKind::Movie, "Beta");
        b.tag_ids = {action};
        beta = save(b);
        // Comparing stamps() can only reveal a rewrite whose time differs from that of the setup.
        tick();
    }
    // Joins the update times of all works into one string. The inner ORDER BY fixes their order,
    // so two calls differ only when some work's time does.
    std::string stamps() { return cli_one("SELECT group_concat(updated_at) FROM (SELECT updated_at FROM work ORDER BY id)"); }

    TagId action, classic, zany;
    GenreId drama, crime;
    CategoryId shelf;
    Work alpha, beta;
};

// The cases run in order on the same two works, and each starts from what the earlier ones left.
// Moving or adding a case can therefore change later counts and the final lists.
TEST_F(BulkChange, CountsOnlyTheWorksThatChange) {
    struct Case {
        std::string name;
        std::vector<WorkId> ids;
        BulkWorkChange change;
        std::uint64_t changed;
    };
    // Removal comes before addition: Beta lacks Zany, so removing it does nothing and adding it
    // counts as 1. For genres order matters: Drama, Crime loses Drama and gets it back at the end,
    // giving Crime, Drama, which is a change. The unsaved category id is accepted because it is
    // ignored without set_category.
    const std::vector<Case> cases = {
        {"no works", {}, {}, 0},
        {"a tag both already have", {alpha.id, beta.id}, {.add_tag_ids = {action}}, 0},
        // Tags load in name order, so removing and adding one only moves it: no change.
        {"a tag removed and added again", {alpha.id, beta.id}, {.add_tag_ids = {action}, .remove_tag_ids = {action}}, 0},
        {"a tag removed and added to a work without it", {beta.id}, {.add_tag_ids = {zany}, .remove_tag_ids = {zany}}, 1},
        {"a category without set_category", {alpha.id, beta.id}, {.category_id = new_id<CategoryId>()}, 0},
        {"the same work twice", {beta.id, beta.id}, {.add_tag_ids = {classic}}, 1},
        {"a genre moved to the end", {alpha.id}, {.add_genre_ids = {drama}, .remove_genre_ids = {drama}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = stamps();
        auto changed = productivity::bulk_update_works(catalog(), c.ids, c.change);
        ASSERT_TRUE(changed) << changed.error().message();
        EXPECT_EQ(*changed, c.changed);
        // A count of 0 must also mean that nothing was written, so the update times have to be
        // untouched.
        if (c.changed == 0) EXPECT_EQ(stamps(), before);
    }
    // Zany was added to Beta by the fourth case; Alpha's genres were reordered by the last.
    auto a = catalog().work(alpha.id);
    auto b = catalog().work(beta.id);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->tag_ids, (std::vector<TagId>{action, zany}));
    EXPECT_EQ(a->genre_ids, (std::vector<GenreId>{crime, drama}));
    // Classic comes from the case that names Beta twice, which added it once and counted one
    // change.
    EXPECT_EQ(b->tag_ids, (std::vector<TagId>{action, classic, zany}));
}

TEST_F(BulkChange, OnlyTheTagOrderMovingIsNoChange) {
    const auto before = stamps();
    // Action would move behind Zany in Alpha's list.
    auto changed = productivity::bulk_update_works(catalog(), std::vector<WorkId>{alpha.id},
                                                   {.add_tag_ids = {action}, .remove_tag_ids = {action}});
    ASSERT_TRUE(changed) << changed.error().message();
    EXPECT_EQ(*changed, 0u);
    EXPECT_EQ(stamps(), before);
}

// With set_category on, a missing category_id means clearing. Only Alpha had a category, so
// clearing counts 1; after that neither has one, so setting Shelf counts 2. The second count
// relies on the first call.
TEST_F(BulkChange, SettingTheCategory) {
    auto cleared = productivity::bulk_update_works(catalog(), std::vector<WorkId>{alpha.id, beta.id},
                                                   {.set_category = true});
    ASSERT_TRUE(cleared);
    EXPECT_EQ(*cleared, 1u);
    EXPECT_EQ(cli_int("SELECT count(*) FROM work WHERE category_id IS NOT NULL"), 0);

    auto set = productivity::bulk_update_works(catalog(), std::vector<WorkId>{alpha.id, beta.id},
                                               {.set_category = true, .category_id = shelf});
    ASSERT_TRUE(set);
    EXPECT_EQ(*set, 2u);
    EXPECT_EQ(cli_int("SELECT count(*) FROM work WHERE category_id = " + q(shelf)), 2);
}

TEST_F(BulkChange, OneFailingWorkUndoesEveryWorkOfTheCall) {
    // Gamma still carries a tag that was deleted behind its back, so saving it is refused.
    Work g = make_work(WorkKind::Movie, "Gamma");
    const TagId temp = tag("Temp");
    g.tag_ids = {temp};
    const Work gamma = save(g);
    // Plain SQL goes past the catalog's own handling, so Gamma keeps its link to the tag.
    ASSERT_TRUE(db().exec("UPDATE tag SET deleted_at = 3 WHERE id = " + q(temp)));
    tick();
    // One row per work with its time, category and sorted tag ids, so a partial change to any work
    // shows up. The coalesce gives works without a category a visible "-".
    const std::string rows = "SELECT w.id, w.updated_at, coalesce(w.category_id, '-'), (SELECT group_concat(tag_id) FROM "
                             "(SELECT tag_id FROM work_tag t WHERE t.work_id = w.id ORDER BY tag_id)) FROM work w";
    const auto rows_before = cli(rows);

    // Alpha and Beta are saved before Gamma fails; the error names Gamma by its title.
    auto refused = productivity::bulk_update_works(catalog(), std::vector<WorkId>{alpha.id, beta.id, gamma.id},
                                                   {.add_tag_ids = {classic}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "validation");
    // Index 0 is Temp, the tag Gamma already had; the added Classic raises no issue of its own.
    EXPECT_EQ(path_codes(refused.error().issues()), (PathCodes{{"Gamma: tagIds[0]", "unknown_reference"}}));
    EXPECT_EQ(cli(rows), rows_before);

    const CategoryId gone = category("Gone", true);
    refused = productivity::bulk_update_works(catalog(), std::vector<WorkId>{beta.id, alpha.id},
                                              {.set_category = true, .category_id = gone});
    ASSERT_FALSE(refused);
    // The category would be refused for both works, but only Beta, given first, is reported: the
    // call stops at the first failure.
    EXPECT_EQ(path_codes(refused.error().issues()), (PathCodes{{"Beta: categoryId", "unknown_reference"}}));

    const WorkId missing = new_id<WorkId>();
    // Alpha already has Zany, so Beta is the work whose change must be undone when the last id
    // turns out not to exist.
    refused = productivity::bulk_update_works(catalog(), std::vector<WorkId>{alpha.id, beta.id, missing},
                                              {.add_tag_ids = {zany}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "work " + missing.to_string() + " not found");

    // Compared with the snapshot taken before the first refused call, so it covers the two later
    // ones as well.
    EXPECT_EQ(cli(rows), rows_before);
    EXPECT_FALSE(db().in_transaction());
}

} // namespace
