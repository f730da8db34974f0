// The watchlist in its four orders, with deleted works and editions.
#include <gtest/gtest.h>

#include "catalog_core/db/watchlist_repo.hpp"
#include "personal_rows.hpp"

namespace {

using namespace catalog_core;
using namespace catalog_core::db::watchlist_repo;
using personal_rows::Library;
using personal_rows::WorkRow;

// Turns the listed ids into the names given at creation, whatever title the language selects for
// sorting. An id without a name makes at() throw, so a work that should not be listed can't slip
// through; a failed read yields an empty list.
std::vector<std::string> titles_of(Library& lib, WatchlistSort sort, std::string_view language,
                                   const std::map<WorkId, std::string>& names) {
    auto list = watchlist(lib.db(), sort, language);
    EXPECT_TRUE(list) << list.error().message();
    std::vector<std::string> out;
    if (list)
        for (const auto& item : *list) out.push_back(names.at(item.work_id));
    return out;
}

TEST(Watchlist, FourOrders) {
    Library lib;
    std::map<WorkId, std::string> names;
    auto add = [&](std::string title, std::optional<int> year, std::optional<int> runtime, std::string added_on,
                   std::int64_t added_at) {
        WorkRow w;
        w.title = title;
        w.year = year;
        w.runtime = runtime;
        const auto id = lib.work(w);
        names[id] = title;
        lib.watch(id, added_on, added_at);
        return id;
    };
    const auto zulu = add("Zulu", 1964, 138, "2024-05-01", 10);
    add("Alpha", std::nullopt, 90, "2024-05-01", 30);
    add("Mike", 1999, std::nullopt, "2024-04-01", 99);
    add("Bravo", 1999, 90, "2024-06-01", 1);
    // Sorts Zulu first by title in French, while the expected lists still call it Zulu.
    lib.title(zulu, "Aaa", "fr");
    // Not listed: a deleted work on the list.
    WorkRow gone;
    // Its date is later than all the others, so if it were listed it would come first by Added. It
    // is also left out of names.
    gone.title = "Gone";
    gone.deleted = true;
    lib.watch(lib.work(gone), "2030-01-01", 1);

    struct Case {
        WatchlistSort sort;
        std::string language;
        std::vector<std::string> titles;
    };
    // Added puts the latest date first and settles the tie on 2024-05-01 by the later added_at,
    // Alpha's 30 before Zulu's 10; Mike's 99 does not outweigh its earlier date. Year runs from
    // the newest and Runtime from the shortest, with ties in title order and missing values last:
    // Alpha has no year and Mike no runtime.
    const Case cases[] = {
        {WatchlistSort::Added, "", {"Bravo", "Alpha", "Zulu", "Mike"}},
        {WatchlistSort::Title, "", {"Alpha", "Bravo", "Mike", "Zulu"}},
        {WatchlistSort::Title, "fr", {"Zulu", "Alpha", "Bravo", "Mike"}},
        {WatchlistSort::Year, "", {"Bravo", "Mike", "Zulu", "Alpha"}},
        {WatchlistSort::Runtime, "", {"Alpha", "Bravo", "Zulu", "Mike"}},
        {WatchlistSort::Runtime, "fr", {"Alpha", "Bravo", "Zulu", "Mike"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles_of(lib, c.sort, c.language, names), c.titles)
            << static_cast<int>(c.sort) << " " << c.language;
}

TEST(Watchlist, TheChosenEditionByLabelElseMedium) {
    Library lib;
    const auto a = lib.movie("A");
    const auto b = lib.movie("B");
    const auto c = lib.movie("C");
    const auto d = lib.movie("D");
    // Has both a label and a medium, so it shows which of the two wins. The falling dates fix the
    // order of the four items for the indexes below.
    lib.watch(a, "2024-01-04", 0, lib.edition({.label = "Collector", .medium = "DVD"}));
    lib.watch(b, "2024-01-03", 0, lib.edition({.medium = "DVD"}));
    lib.watch(c, "2024-01-02", 0, lib.edition({.medium = "DVD", .deleted = true}));
    lib.watch(d, "2024-01-01", 0);
    auto list = watchlist(lib.db(), WatchlistSort::Added, "");
    ASSERT_TRUE(list);
    // Has to stop the test on a wrong size, because the lines after it index the list.
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ((*list)[0], (WatchlistItem{a, "2024-01-04", "Collector"}));
    EXPECT_EQ((*list)[1].edition, "DVD");
    EXPECT_EQ((*list)[2].edition, std::nullopt) << "a deleted edition shows as none";
    EXPECT_EQ((*list)[3].edition, std::nullopt);
    EXPECT_EQ(json::to_compact((*list)[0]),
              R"({"workId":")" + a.to_string() + R"(","addedOn":"2024-01-04","edition":"Collector"})");
    // The temporary library lives until the end of this full expression, long enough for the query
    // to use its database.
    EXPECT_TRUE(watchlist(Library().db(), WatchlistSort::Title, "en").value().empty());
}

TEST(Watchlist, SortWords) {
    EXPECT_EQ(json::parse_and_read<WatchlistSort>(R"("runtime")").value(), WatchlistSort::Runtime);
    // The words are matched by exact case, and the error lists the accepted ones in a fixed order.
    auto capital = json::parse_and_read<WatchlistSort>(R"("Added")");
    ASSERT_FALSE(capital);
    EXPECT_EQ(capital.error().message, "unknown variant `Added`, expected one of `added`, `title`, `year`, `runtime`");
}

} // namespace
