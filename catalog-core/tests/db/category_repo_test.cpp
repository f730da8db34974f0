// The category tree: its order, cycles last, and the repair after deletions, cycles and namesakes.
#include "catalog_core/db/category_repo.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_support.hpp"
#include "sql_fixture.hpp"

using namespace catalog_core;
using namespace catalog_core::db;
using namespace db_support;
using namespace sql_fixture;
namespace repo = catalog_core::db::category_repo;

namespace {

// Small numbers give small ids, so the tests can say which of two categories comes first when the
// id decides.
CategoryId cat(int n) { return CategoryId(*Uuid::try_parse(id(n))); }

// Differs from the 1 that the helpers write, so an updated_at of 777 marks a row changed by the
// code under test.
constexpr std::int64_t kNow = 777;

struct CategoryRepo : MemoryLibrary {
    // Rows are written with foreign keys off, so that a parent may be missing or come later.
    void category(int n, const std::string& name, int parent = 0, int position = 0, bool deleted = false) {
        sql("PRAGMA foreign_keys = OFF; INSERT INTO category (id, name, parent_id, position, created_at, updated_at,"
            " deleted_at) VALUES ('" + id(n) + "', '" + name + "', " + (parent ? "'" + id(parent) + "'" : "NULL") + ", " +
            std::to_string(position) + ", 1, 1, " + (deleted ? "2" : "NULL") + "); PRAGMA foreign_keys = ON");
    }
    void work_in(int n, int category) {
        sql("INSERT INTO work (id, kind, root_id, original_title, category_id, created_at, updated_at) VALUES ('" + id(n) +
            "', 'movie', '" + id(n) + "', 'W', '" + id(category) + "', 1, 1)");
    }
    // The live tree as "name" lines in order, with the parent as stored.
    Rows listed() {
        // Each line is "name<parent": "-" for a category without a parent, "?" when the stored
        // parent id finds no name. The parent is looked up among deleted rows too, which is how
        // "Orphan<Gone" can appear.
        Rows out;
        auto list = repo::categories(db);
        EXPECT_TRUE(list) << list.error().message();
        if (!list) return out;
        for (const auto& c : *list) {
            std::string parent = "-";
            if (c.parent_id) {
                auto p = text(db, "SELECT name FROM category WHERE id = ?1", {c.parent_id->to_string()});
                parent = p.value_or("?");
            }
            out.push_back(c.name + "<" + parent);
        }
        return out;
    }
    // Covers deleted rows as well, by id. A stored parent that matches no row also shows as "-",
    // because the join finds nothing.
    Rows parents() {
        return rows(db, "SELECT c.name, coalesce(p.name, '-'), c.updated_at FROM category c"
                        " LEFT JOIN category p ON p.id = c.parent_id ORDER BY c.id");
    }
    // Shows the category by name, so two categories with the same name look alike here; compare
    // ids where that matters.
    Rows works() { return rows(db, "SELECT w.id, coalesce(c.name, '-'), w.updated_at FROM work w LEFT JOIN category c"
                                   " ON c.id = w.category_id ORDER BY w.id"); }
    // What the catalogue does to delete a category.
    std::vector<repo::CategoryMerge> delete_category(int n) {
        // The order matters: mend looks for what hangs from a deleted category, so the deletion
        // comes first. It reports the merged categories but leaves their rows live, so they are
        // deleted last.
        EXPECT_EQ(*repo::soft_delete(db, cat(n), kNow), true);
        auto merges = repo::mend(db, kNow);
        EXPECT_TRUE(merges) << merges.error().message();
        for (const auto& m : *merges) EXPECT_TRUE(repo::soft_delete(db, m.merged, kNow));
        return *merges;
    }
};

} // namespace

TEST_F(CategoryRepo, TreeOrderIsDepthFirstWithSiblingsByPositionNameAndId) {
    category(1, "Films");
    category(2, "b", 1, 2);
    category(3, "C", 1, 1);
    category(4, "a", 1, 1);
    category(5, "a", 1, 1); // same position and name as 4: the id decides
    category(6, "deep", 4);
    category(7, "Series", 0, 1);
    category(8, "Orphan", 9, 0); // its parent is deleted
    category(9, "Gone", 0, 0, /*deleted=*/true);
    // A cycle of live categories with a child below it: reached from nowhere.
    category(13, "Loop B", 12);
    category(12, "Loop A", 13);
    category(14, "Below loop", 12);

    // Under Films, position 1 comes before 2, so "b" is last. Among the three at position 1, "a"
    // precedes "C", which plain byte order would reverse. "deep" follows the first "a", its
    // parent, before the next sibling.
    EXPECT_EQ(listed(), (Rows{"Films<-", "a<Films", "deep<a", "a<Films", "C<Films", "b<Films", "Orphan<Gone", "Series<-",
                             "Loop A<Loop B", "Loop B<Loop A", "Below loop<Loop A"}))
        << "the orphan stands at the top but keeps its parent; the cycle and its child come last, by id";
}

// Only 12 loses its parent and gets the new time; 13 keeps its parent and its old time, since
// cutting one link is enough.
TEST_F(CategoryRepo, MendBreaksACycleAtItsSmallestId) {
    category(12, "Loop A", 13);
    category(13, "Loop B", 12);
    auto merges = repo::mend(db, kNow);
    ASSERT_TRUE(merges);
    EXPECT_TRUE(merges->empty());
    EXPECT_EQ(parents(), (Rows{"Loop A|-|777", "Loop B|Loop A|1"}));
    EXPECT_EQ(listed(), (Rows{"Loop A<-", "Loop B<Loop A"}));
}

// Category 2 has a live parent, so its child and its work move to Top. Category 6 has none, so
// Leaf becomes a root and work 101 is left without a category.
TEST_F(CategoryRepo, DeletingLiftsChildrenAndWorksToTheNearestLiveAncestor) {
    category(1, "Top");
    category(2, "Middle", 1);
    category(3, "Child", 2, 5);
    category(4, "First", 1, 1);
    category(5, "Last", 1, 9);
    category(6, "Alone");
    category(7, "Leaf", 6);
    work_in(100, 2);
    work_in(101, 6);
    work_in(102, 4);

    EXPECT_TRUE(delete_category(2).empty());
    EXPECT_TRUE(delete_category(6).empty());
    // Middle keeps its own parent although it is deleted: its 777 comes from the deletion, not
    // from a move.
    EXPECT_EQ(parents(), (Rows{"Top|-|1", "Middle|Top|777", "Child|Top|777", "First|Top|1", "Last|Top|1", "Alone|-|777",
                               "Leaf|-|777"}));
    EXPECT_EQ(works(), (Rows{id(100) + "|Top|777", id(101) + "|-|777", id(102) + "|First|1"}));
    // Leaf and Top both have position 0, so the name puts Leaf first.
    EXPECT_EQ(listed(), (Rows{"Leaf<-", "Top<-", "First<Top", "Child<Top", "Last<Top"}))
        << "the lifted child keeps position 5, between 1 and 9";
}

// D climbs from 3 over 2 to 1, the first live ancestor. The deleted B and C keep their stored
// parents; only live categories and works are moved.
TEST_F(CategoryRepo, AChainOfDeletedCategoriesIsSkippedAndItsWorksGoUp) {
    category(1, "A");
    category(2, "B", 1, 0, true);
    category(3, "C", 2, 0, true);
    category(4, "D", 3);
    category(5, "Under missing", 99); // a parent that names no row
    work_in(100, 2);
    work_in(101, 3);
    auto merges = repo::mend(db, std::nullopt);
    ASSERT_TRUE(merges);
    EXPECT_EQ(parents(), (Rows{"A|-|1", "B|A|1", "C|B|1", "D|A|1", "Under missing|-|1"}))
        << "without a time no updated_at changes";
    EXPECT_EQ(works(), (Rows{id(100) + "|A|1", id(101) + "|A|1"}));
}

// Lifting 2 to the top puts it beside 4. Category 4 merges into 2, its children 5 and 6 follow,
// and 6 then meets 3, so one deletion leads to two merges on two levels.
TEST_F(CategoryRepo, NamesakesThatMeetAreMergedIntoTheOldest) {
    category(1, "Movies");
    category(2, "Animation", 1);
    category(3, "Kids", 2);
    category(4, "Animation");
    category(5, "Short", 4);
    category(6, "Kids", 4);
    work_in(100, 4);
    work_in(101, 6);

    // Deleting Movies lifts its Animation next to the other one; their two Kids meet in turn.
    const auto merges = delete_category(1);
    // Each pair is the merged category, then the one that holds its contents now. All rows share
    // one creation time here, so the smaller id is the one kept.
    EXPECT_EQ(merges, (std::vector<repo::CategoryMerge>{{cat(4), cat(2)}, {cat(6), cat(3)}}));
    // Kids 3 still has time 1: taking in a namesake's works does not touch the category that
    // stays.
    EXPECT_EQ(parents(), (Rows{"Movies|-|777", "Animation|-|777", "Kids|Animation|1", "Animation|-|777",
                               "Short|Animation|777", "Kids|Animation|777"}));
    EXPECT_EQ(works(), (Rows{id(100) + "|Animation|777", id(101) + "|Kids|777"}));
    // works() prints names only and could not tell 2 from 4 or 3 from 6, so the ids are checked
    // here.
    EXPECT_EQ(integer(db, "SELECT count(*) FROM work WHERE category_id = ?1", {id(2)}), 1);
    EXPECT_EQ(integer(db, "SELECT count(*) FROM work WHERE category_id = ?1", {id(3)}), 1);
    EXPECT_EQ(listed(), (Rows{"Animation<-", "Kids<Animation", "Short<Animation"}));
}

// "animation" and "Animation" count as one name, but "émile" and "Émile" stay two categories.
TEST_F(CategoryRepo, OnlyAsciiLettersFoldWhenNamesAreCompared) {
    category(1, "animation");
    category(2, "Animation");
    category(3, "émile");
    category(4, "Émile");
    auto merges = repo::mend(db, kNow);
    ASSERT_TRUE(merges);
    EXPECT_EQ(*merges, (std::vector<repo::CategoryMerge>{{cat(2), cat(1)}}));
}

TEST_F(CategoryRepo, AMergeChainEndsAtTheFinalHolder) {
    // 6 merges into 5 first; then the parents merge, 5 lands beside the older 4 and merges into it.
    category(10, "A");
    // Being a namesake of 10, this one merges into it, which brings the children of both together.
    category(11, "a");
    category(4, "k", 10);
    category(5, "K", 11);
    category(6, "k", 11);
    work_in(100, 6);
    work_in(101, 5);
    auto merges = repo::mend(db, kNow);
    ASSERT_TRUE(merges);
    // Category 6 is reported with 4, its final holder, not with 5, which is itself merged away. A
    // caller can use each pair alone without following a chain. The pairs come by the id of the
    // merged category.
    EXPECT_EQ(*merges, (std::vector<repo::CategoryMerge>{{cat(5), cat(4)}, {cat(6), cat(4)}, {cat(11), cat(10)}}));
    EXPECT_EQ(rows(db, "SELECT category_id FROM work ORDER BY id"), (Rows{id(4), id(4)}));
    EXPECT_EQ(rows(db, "SELECT parent_id FROM category WHERE id IN (?1, ?2)", {id(5), id(6)}), (Rows{id(11), id(11)}))
        << "merged rows keep their stored parent; the caller deletes them";
}

// The second call changes nothing, so the time stays 10. An id that names no row, like 2, gives
// the same false instead of an error.
TEST_F(CategoryRepo, SoftDeleteHappensOnce) {
    category(1, "A");
    EXPECT_EQ(*repo::soft_delete(db, cat(1), 10), true);
    EXPECT_EQ(*repo::soft_delete(db, cat(1), 20), false);
    EXPECT_EQ(*repo::soft_delete(db, cat(2), 20), false);
    EXPECT_EQ(rows(db, "SELECT deleted_at, updated_at FROM category"), Rows{"10|10"});
}

// Row n has n - 1 as its parent, so 2000 rows form a single branch 2000 levels deep, and
// depth-first order must return them as 1 to 2000.
TEST_F(CategoryRepo, TreeOrderEmitsEveryRowOnce) {
    // A self-parented row and a long chain, straight through the pure function.
    std::vector<Category> rows_in;
    for (int n = 1; n <= 2000; ++n) {
        Category c;
        c.id = cat(n);
        c.name = "n" + std::to_string(n);
        if (n > 1) c.parent_id = cat(n - 1);
        rows_in.push_back(c);
    }
    Category self;
    self.id = cat(5000);
    self.parent_id = cat(5000);
    // Placed first in the input, so that coming out last is the work of the function and not of
    // the input order. No root leads to a row that is its own parent.
    rows_in.insert(rows_in.begin(), self);
    auto out = repo::tree_order(rows_in);
    // Asserted before the loop below, which indexes the result by the number of rows put in.
    ASSERT_EQ(out.size(), rows_in.size());
    for (int n = 1; n <= 2000; ++n) EXPECT_EQ(out[n - 1].id, cat(n));
    EXPECT_EQ(out.back().id, cat(5000));
}
