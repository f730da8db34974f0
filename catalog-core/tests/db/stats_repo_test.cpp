// Statistics: a generated library checked against figures computed here from the same rows, for
// all years and each year (gaps included); the cases of the rules one by one; the collection census.
#include <algorithm>
#include <filesystem>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "catalog_core/db/stats_repo.hpp"
#include "personal_rows.hpp"

namespace {

using namespace catalog_core;
using namespace catalog_core::db::stats_repo;
using personal_rows::EditionRow;
using personal_rows::Library;
using personal_rows::ViewingRow;
using personal_rows::WorkRow;
using Stats = Statistics<WorkId>;

// Unwraps the result so a test can compare figures directly. ASSERT macros need a function
// returning void, so a failure is recorded with EXPECT and an empty Stats is handed back; the
// caller runs on and its own comparisons may then fail as well.
Stats stats(Library& lib, std::optional<std::int32_t> year) {
    auto s = statistics_rows(lib.db(), year);
    EXPECT_TRUE(s) << s.error().message();
    return s ? *s : Stats{};
}

// ---- the reference: the rules computed in memory from the rows the test wrote

struct W {
    // The id the library gave the row. The reference uses it only for the most watched list;
    // everywhere else a work is named by its index in Data::works.
    WorkId id;
    std::optional<int> runtime;
    bool liked = false;
    bool deleted = false;
};
struct E {
    EditionRow row;
};
struct V {
    // An index into Data::works, not an id. It is used unchecked, so the work has to be pushed
    // before a viewing that names it.
    std::size_t work;
    // Dates are kept as the text that was stored, which may be a year, a year and month, or a full
    // date; nullopt is a viewing on an unknown day.
    std::optional<std::string> on;
    // From 1 to 10 when set, because the reference counts it at ratings[rating - 1].
    std::optional<int> rating;
};

// The test's own copy of what it wrote. Whatever a test inserts through the library has to be
// pushed here too, deleted rows included, or the reference and the repository answer for different
// libraries. The order of `works` must not change once viewings point into it.
struct Data {
    std::vector<W> works;
    std::vector<E> editions;
    std::vector<V> viewings;
};

// Pads to four digits so that a year can be compared with stored dates as text. It takes 64 bits
// so that callers can pass the year after the largest 32-bit one.
std::string y4(std::int64_t y) { return fmt::format("{:04}", y); }

// Computes the expected answer from Data alone, without the database: first the years with
// activity, then the period keys that follow from them, then purchases, then viewings. It counts
// ratings by index straight away, so a fresh Stats must already hold its ten rating slots.
Stats reference(const Data& d, std::optional<int> year) {
    Stats s;
    // A purchase is an edition that is not deleted, not a wish, and dated. With a year asked, the
    // first four characters decide, so a bare "2024" belongs to 2024 although its month is
    // unknown.
    auto purchase = [&](const EditionRow& e) {
        return !e.deleted && e.ownership != "wishlist" && e.purchase_date &&
               (!year || e.purchase_date->substr(0, 4) == y4(*year));
    };
    auto live = [&](const V& v) { return !d.works[v.work].deleted; };
    // The year is a half-open range of text: for 2024 both "2024" and "2024-12-31" are at least
    // "2024" and less than "2025". A viewing without a date counts only when no year is asked. The
    // year is widened before 1 is added so that the largest int does not overflow.
    auto counted = [&](const V& v) {
        return live(v) && (!year || (v.on && *v.on >= y4(*year) && *v.on < y4(std::int64_t{*year} + 1)));
    };

    // Sorted downwards, so the newest year comes first and the earliest is at the back; the key
    // range below relies on that.
    std::set<std::string, std::greater<>> years;
    // The condition is written out instead of calling `purchase`, which narrows to the asked year.
    // The list of years is the same whatever year is asked.
    for (const auto& e : d.editions)
        if (!e.row.deleted && e.row.ownership != "wishlist" && e.row.purchase_date)
            years.insert(e.row.purchase_date->substr(0, 4));
    for (const auto& v : d.viewings)
        if (v.on && live(v)) years.insert(v.on->substr(0, 4));
    for (const auto& y : years) s.years.push_back(std::stoi(y));

    std::vector<std::string> keys;
    // A year gives its twelve months even when nothing happened in them. Without one, the keys run
    // from the earliest active year to the latest: activity in 2020 and 2022 gives 2020, 2021 and
    // 2022. With no activity there are no keys.
    if (year) {
        for (int m = 1; m <= 12; ++m) keys.push_back(fmt::format("{}-{:02}", y4(*year), m));
    } else if (!s.years.empty()) {
        for (int y = s.years.back(); y <= s.years.front(); ++y) keys.push_back(y4(y));
    }

    auto& p = s.purchases;
    struct Money {
        std::string currency;
        std::int64_t sum = 0, count = 0;
    };
    std::map<std::string, Money> money; // by stored currency ("-" for none)
    std::map<std::string, int> stores;
    for (const auto& e : d.editions) {
        // An edition that passes is counted whether or not it has a price; only the priced ones go
        // on to the money groups below.
        if (!purchase(e.row)) continue;
        ++p.editions;
        if (e.row.store) ++stores[*e.row.store];
        if (!e.row.price) continue;
        ++p.priced;
        // The prefix keeps a missing currency apart from any stored text: EUR is filed under
        // "+EUR", a stored "-" under "+-", and none under "-". The group itself shows a missing
        // currency as an empty string.
        auto& m = money[e.row.currency ? "+" + *e.row.currency : "-"];
        m.currency = e.row.currency.value_or("");
        m.sum += *e.row.price;
        ++m.count;
    }
    std::vector<Money> groups;
    for (auto& [_, m] : money) groups.push_back(m);
    // The currency with the most priced editions leads, and the larger sum decides between equal
    // counts. std::sort promises no order for groups equal in both, so rows compared with this
    // reference should not produce such a tie.
    std::sort(groups.begin(), groups.end(), [](const Money& a, const Money& b) {
        return a.count != b.count ? a.count > b.count : a.sum > b.sum;
    });
    for (const auto& g : groups) {
        p.totals.push_back({g.currency, g.sum});
        const double avg = static_cast<double>(g.sum) / static_cast<double>(g.count);
        // Rounds half up: 999 and 1000 average 999.5, adding 0.5 gives 1000, and the floor keeps
        // 1000.
        p.averages.push_back({g.currency, static_cast<std::int64_t>(std::floor(avg + 0.5))});
    }
    // The leading group names the main currency, the one the money of the periods is given in. It
    // is empty when nothing was priced, and also when the leading group has no currency.
    const std::string main = groups.empty() ? "" : groups.front().currency;
    std::map<std::string, std::pair<int, std::int64_t>> per;
    for (const auto& e : d.editions) {
        if (!purchase(e.row)) continue;
        const auto& date = *e.row.purchase_date;
        // A month needs seven characters, so with a year asked "2024" yields an empty key and is
        // counted under unknown_month. Without a year the first four characters always serve as
        // the key, and unknown_month stays at zero.
        std::string key = year ? (date.size() >= 7 ? date.substr(0, 7) : "") : date.substr(0, 4);
        if (key.empty()) {
            ++p.unknown_month;
            continue;
        }
        auto& slot = per[key];
        ++slot.first;
        // The edition was already counted in its period; its price is added only in the main
        // currency, since sums of different currencies cannot be added up.
        if (e.row.price && e.row.currency.value_or("") == main) slot.second += *e.row.price;
    }
    // Indexing the map creates a zero entry for a key without purchases, which is how gap years
    // and quiet months come out as zeros instead of being left out.
    for (const auto& k : keys) p.periods.push_back({k, per[k].first, per[k].second});
    for (const auto& [store, n] : stores) p.stores.push_back({store, n});
    // The map handed the stores over in byte order, and the stable sort keeps that order among
    // equal counts. The cut to ten has to come after the sort, or busy stores late in the alphabet
    // would be lost.
    std::stable_sort(p.stores.begin(), p.stores.end(),
                     [](const KeyCount& a, const KeyCount& b) { return a.count > b.count; });
    if (p.stores.size() > 10) p.stores.resize(10);

    auto& v = s.viewings;
    std::set<std::size_t> works, liked;
    std::map<std::size_t, std::pair<int, std::optional<std::string>>> per_work;
    std::map<std::string, int> vper;
    std::int64_t weighted = 0, rated = 0;
    for (const auto& x : d.viewings) {
        if (!counted(x)) continue;
        ++v.viewings;
        works.insert(x.work);
        if (d.works[x.work].liked) liked.insert(x.work);
        // Minutes are added per viewing, so a work of 100 minutes seen three times gives 300. A
        // work without a runtime adds nothing but still counts as a viewing.
        v.minutes += d.works[x.work].runtime.value_or(0);
        if (x.rating) {
            ++v.ratings[*x.rating - 1];
            weighted += *x.rating;
            ++rated;
        }
        if (x.on) {
            const std::string key = year ? (x.on->size() >= 7 ? x.on->substr(0, 7) : "") : x.on->substr(0, 4);
            if (key.empty()) ++v.unknown_month;
            else ++vper[key];
        }
        auto& pw = per_work[x.work];
        ++pw.first;
        // Keeps the latest known date of the work. Dates compare as text, so "2024-05" is later
        // than "2024", and an undated viewing never replaces a date.
        if (x.on && (!pw.second || *x.on > *pw.second)) pw.second = x.on;
    }
    v.works = static_cast<int>(works.size());
    v.liked = static_cast<int>(liked.size());
    // Every viewing beyond the first of each work within the span asked: five viewings of three
    // works are two rewatches.
    v.rewatches = v.viewings - v.works;
    // Left unset when nothing was rated, which keeps "no average" apart from a number and avoids a
    // division by zero.
    if (rated > 0) v.average_rating = static_cast<double>(weighted) / static_cast<double>(rated);
    if (year) {
        for (auto w : works) {
            // A work is new in the year only if it has no viewing before that year and none
            // without a date, because an undated one may have been earlier. All viewings are
            // searched here, not only those of the year.
            bool earlier = false;
            for (const auto& x : d.viewings)
                if (x.work == w && (!x.on || *x.on < y4(*year))) earlier = true;
            v.first_time += !earlier;
        }
    } else {
        v.first_time = v.works;
        // Undated viewings are tallied only when no year is asked, since `counted` already leaves
        // them out of a single year. Those of deleted works are passed over.
        for (const auto& x : d.viewings) v.undated += live(x) && !x.on;
    }
    for (const auto& k : keys) v.periods.push_back({k, vper[k]});
    std::vector<std::pair<std::size_t, std::pair<int, std::optional<std::string>>>> most(per_work.begin(),
                                                                                        per_work.end());
    // Works seen once are dropped before the list is sorted and cut, so they never fill up a list
    // shorter than ten.
    std::erase_if(most, [](const auto& m) { return m.second.first < 2; });
    // More viewings first, then the later last viewing. An empty optional compares less than any
    // date, which puts undated works behind dated ones. What is still equal keeps the order of the
    // indexes, that is, the order in which the works were written.
    std::stable_sort(most.begin(), most.end(), [](const auto& a, const auto& b) {
        if (a.second.first != b.second.first) return a.second.first > b.second.first;
        return a.second.second > b.second.second; // a work without dates last
    });
    if (most.size() > 10) most.resize(10);
    for (const auto& [w, m] : most) v.most_watched.push_back({d.works[w].id, m.first});
    return s;
}

// A library of 40 works, 160 editions and 320 viewings from a fixed seed; no activity in 2021.
class GeneratedLibrary : public ::testing::Test {
protected:
    // Writes every random row twice, into the library and into data_, so that both describe the
    // same collection. All draws come from one generator: adding, removing or moving a pick
    // changes the values drawn after it, and with them the data of each test using this fixture.
    void SetUp() override {
        std::mt19937 rng(20240611);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        // The assertions on six periods and on the exact list of years need both 2019 and 2024 to
        // be drawn and 2021 to stay out.
        const int active[] = {2019, 2020, 2022, 2023, 2024};
        // Makes dates of three precisions so that periods with an unknown month occur. Days stop
        // at 28, which exists in every month.
        auto date = [&](bool full_only) -> std::string {
            const int y = active[pick(5)];
            const int form = full_only ? 2 : pick(3);
            if (form == 0) return std::to_string(y);
            if (form == 1) return fmt::format("{}-{:02}", y, 1 + pick(12));
            return fmt::format("{}-{:02}-{:02}", y, 1 + pick(12), 1 + pick(28));
        };
        for (int i = 0; i < 40; ++i) {
            WorkRow w;
            w.title = fmt::format("Work {}", i);
            if (pick(4)) w.runtime = 60 + pick(120);
            w.liked = pick(3) == 0;
            // Deletes works 5, 18 and 31. Viewings are still drawn for them below, so the
            // repository has to leave those out by itself.
            w.deleted = i % 13 == 5;
            // The position in data_.works must equal i, since the viewings drawn later name their
            // work by that index.
            data_.works.push_back({lib_.work(w), w.runtime, w.liked, w.deleted});
        }
        const char* ownerships[] = {"owned", "owned", "lent", "sold", "wishlist"};
        const std::optional<std::string> currencies[] = {"EUR", "EUR", "USD", "GBP", std::nullopt};
        for (int i = 0; i < 160; ++i) {
            EditionRow e;
            e.ownership = ownerships[pick(5)];
            e.deleted = pick(10) == 0;
            if (pick(8)) e.purchase_date = date(false);
            if (pick(4)) e.price = 100 + pick(5000);
            // The currency is set whether or not a price was drawn, so some editions carry a
            // currency and no price. These must count as purchases but not as priced, nor add
            // weight to their currency's group.
            e.currency = currencies[pick(5)];
            if (pick(5)) e.store = fmt::format("Store {:02}", pick(14));
            lib_.edition(e);
            data_.editions.push_back({e});
        }
        for (int i = 0; i < 320; ++i) {
            V v;
            v.work = static_cast<std::size_t>(pick(40));
            if (pick(10)) v.on = date(false);
            if (pick(3)) v.rating = 1 + pick(10);
            ViewingRow row;
            row.watched_on = v.on;
            row.rating = v.rating;
            row.position = i;
            lib_.viewing(data_.works[v.work].id, row);
            data_.viewings.push_back(v);
        }
    }

    Library lib_;
    Data data_;
};

TEST_F(GeneratedLibrary, EveryYearAndAllYearsMatchTheReference) {
    // 2018 and 2025 lie outside the active years and 2021 is the gap inside them. For all three
    // the months come out as zeros, while the list of years stays the same as for any other year.
    for (std::optional<int> year : {std::optional<int>{}, {2018}, {2019}, {2020}, {2021}, {2022}, {2023}, {2024}, {2025}}) {
        const auto got = stats(lib_, year);
        const auto want = reference(data_, year);
        const std::string which = year ? std::to_string(*year) : "all years";
        EXPECT_EQ(got.years, want.years) << which;
        // Comparing the JSON form covers every field of the part in one go and prints both sides
        // on a mismatch. The years are not part of either object, so they are compared on their
        // own above.
        EXPECT_EQ(json::to_compact(got.purchases), json::to_compact(want.purchases)) << which;
        EXPECT_EQ(json::to_compact(got.viewings), json::to_compact(want.viewings)) << which;
    }
    // The gap year is a key of its own without a year asked.
    const auto all = stats(lib_, std::nullopt);
    // 2019 to 2024 inclusive makes six periods, with 2021 at index 2.
    ASSERT_EQ(all.purchases.periods.size(), 6u);
    EXPECT_EQ(all.purchases.periods[2].period, "2021");
    EXPECT_EQ(all.purchases.periods[2].editions, 0);
    EXPECT_EQ(all.viewings.periods[2].count, 0);
    // Unlike the periods, the list of years runs from newest to oldest and leaves the gap out.
    EXPECT_EQ(all.years, (std::vector<std::int32_t>{2024, 2023, 2022, 2020, 2019}));
}

// The viewings are read in parts (ranges of rowids, sets of works) and added up: however the rows
// lie in the table, the answer is the reference's. Many works watched equally often and last on the
// same day, more than the ten listed, some never on a known day; a work deleted; every work's
// viewings spread over the whole table.
TEST(Statistics, ViewingsInPartsWhereverTheRowsLie) {
    Library lib;
    Data d;
    for (int i = 0; i < 48; ++i) {
        WorkRow w;
        w.title = fmt::format("Work {}", i);
        if (i % 5) w.runtime = 30 + i;
        w.liked = i % 4 == 1;
        // Exactly one work is deleted. The last layout below moves the deleted works to a single
        // rowid, which would collide if there were two.
        w.deleted = i == 7;
        d.works.push_back({lib.work(w), w.runtime, w.liked, w.deleted});
    }
    // The rounds are the outer loop so that the viewings of one work are written far from each
    // other; with the loops swapped they would lie side by side and could fall into one part.
    for (int round = 0; round < 4; ++round)
        for (std::size_t w = 0; w < d.works.size(); ++w) {
            if (round >= 2 + static_cast<int>(w % 3)) continue; // two to four viewings a work
            V v{w, std::nullopt, std::nullopt};
            // Works 3, 9, 15 and so on never get a date. The other odd works are always seen on
            // one day, which makes the ties, and the even ones get a year per round: work 2 in
            // round 1 is dated "2021-03-11".
            if (w % 6 != 3) v.on = w % 2 ? "2023-06-01" : fmt::format("202{}-0{}-1{}", round, 1 + w % 9, round);
            if ((w + static_cast<std::size_t>(round)) % 3) v.rating = 1 + static_cast<int>((w * 7 + static_cast<std::size_t>(round)) % 10);
            lib.viewing(d.works[w].id, {.watched_on = v.on, .position = static_cast<std::int64_t>(d.viewings.size()), .rating = v.rating});
            d.viewings.push_back(v);
        }
    EditionRow bought;
    // Its effect reaches the viewings too: the periods start at the earliest active year of either
    // kind, so they begin with an empty 2019.
    bought.purchase_date = "2019-02-02"; // a year of purchases alone
    lib.edition(bought);
    d.editions.push_back({bought});
    const struct {
        const char* how;
        const char* sql;
    } layouts[] = {
        {"as written", ""},
        {"far apart", "UPDATE viewing SET rowid = rowid * 1000 + 7"},
        {"in reverse", "UPDATE viewing SET rowid = -rowid"},
        {"one row at each end of the rowids",
         "UPDATE viewing SET rowid = -9223372036854775807 WHERE rowid = (SELECT min(rowid) FROM viewing);"
         "UPDATE viewing SET rowid = 9223372036854775807 WHERE rowid = (SELECT max(rowid) FROM viewing)"},
        // the works far from their viewings, the deleted one at an end of the rowids
        {"works far apart, in reverse", "UPDATE work SET rowid = -rowid * 1000 - 3"},
        {"the deleted work at the last rowid",
         "UPDATE work SET rowid = 9223372036854775807 WHERE deleted_at IS NOT NULL"},
    };
    // The layouts build on each other in the same library: viewing 1 moves to 1007 when spread out
    // and to -1007 when reversed. With one row at each end, the distance between the smallest and
    // the largest rowid no longer fits in a signed 64-bit integer, which any division into ranges
    // has to cope with.
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.how);
        ASSERT_TRUE(lib.db().exec(std::string("PRAGMA foreign_keys = OFF;") + layout.sql + ";PRAGMA foreign_keys = ON"));
        // 2023 holds the tied odd works and the last round of the even ones. In 2020 there is only
        // the first round of the even works, one viewing each, so its most watched list is empty.
        for (const std::optional<int> year : {std::optional<int>(), std::optional<int>(2023), std::optional<int>(2020)}) {
            const auto got = stats(lib, year);
            const auto want = reference(d, year);
            EXPECT_EQ(got.years, want.years);
            EXPECT_EQ(json::to_compact(got.viewings), json::to_compact(want.viewings));
        }
    }
    // Checks the test data itself. The list is cut at ten, so a full list shows that the cut was
    // reached and that the order among ties mattered.
    ASSERT_GE(reference(d, std::nullopt).viewings.most_watched.size(), 10u);
}

// The money's periods are read in ranges of the editions and added up: however the editions lie in
// the table, every year's and all years' purchases are the reference's.
TEST_F(GeneratedLibrary, PurchasesInPartsWhereverTheEditionsLie) {
    // Applied one after another to the same editions. Spreading out goes through negative rowids:
    // row 1 becomes -1007 and then 1007, so a row never lands on a rowid another still holds. The
    // contents do not change, so the reference from data_ stays valid throughout.
    const struct {
        const char* how;
        const char* sql;
    } layouts[] = {
        {"far apart", "UPDATE edition SET rowid = -(rowid * 1000 + 7); UPDATE edition SET rowid = -rowid"},
        {"in reverse", "UPDATE edition SET rowid = -rowid"},
        {"one row at each end of the rowids",
         "UPDATE edition SET rowid = -9223372036854775807 WHERE rowid = (SELECT min(rowid) FROM edition);"
         "UPDATE edition SET rowid = 9223372036854775807 WHERE rowid = (SELECT max(rowid) FROM edition)"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.how);
        ASSERT_TRUE(lib_.db().exec(std::string("PRAGMA foreign_keys = OFF;") + layout.sql + ";PRAGMA foreign_keys = ON"));
        for (const std::optional<int> year : {std::optional<int>(), std::optional<int>(2022), std::optional<int>(2024)}) {
            const auto got = stats(lib_, year);
            const auto want = reference(data_, year);
            EXPECT_EQ(got.years, want.years);
            EXPECT_EQ(json::to_compact(got.purchases), json::to_compact(want.purchases));
        }
    }
}

// Without a year the viewings and the works are read plainly and grouped in memory; with one SQLite
// groups them. A viewing of a work that is not there (rows written without their foreign keys)
// counts in both as SQLite's left join counts it: a work without a runtime, not liked; one of a
// deleted work counts in neither.
TEST(Statistics, AViewingOfAWorkThatIsNotThere) {
    Library lib;
    WorkRow seen_row;
    seen_row.runtime = 90;
    seen_row.liked = true;
    const auto seen = lib.work(seen_row);
    WorkRow gone_row;
    gone_row.runtime = 45;
    gone_row.deleted = true;
    const auto gone = lib.work(gone_row);
    const auto missing = WorkId(Uuid::parse("0190aaaa-0000-7000-8000-000000000001").value());
    lib.viewing(seen, {.watched_on = "2024-02-01", .rating = 8});
    lib.viewing(gone, {.watched_on = "2024-02-02", .rating = 1});
    ASSERT_TRUE(lib.db().exec("PRAGMA foreign_keys = OFF"));
    for (int i = 0; i < 3; ++i) lib.viewing(missing, {.watched_on = fmt::format("2024-03-0{}", i + 1), .rating = 4});
    lib.viewing(missing, {.rating = 4});
    ASSERT_TRUE(lib.db().exec("PRAGMA foreign_keys = ON"));
    for (const std::optional<std::int32_t> year : {std::optional<std::int32_t>(), std::optional<std::int32_t>(2024)}) {
        SCOPED_TRACE(year ? "2024" : "all years");
        const auto v = stats(lib, year).viewings;
        const int undated = year ? 0 : 1;
        // For the year: one viewing of the work that is there and three of the missing one.
        // Without a year the missing work's undated viewing makes it five. The deleted work's
        // viewing is in neither.
        EXPECT_EQ(v.viewings, 4 + undated);
        EXPECT_EQ(v.works, 2);
        EXPECT_EQ(v.liked, 1);
        EXPECT_EQ(v.minutes, 90);
        EXPECT_EQ(v.ratings, (std::vector<std::int32_t>{0, 0, 0, 3 + undated, 0, 0, 0, 1, 0, 0}));
        // The present work was seen once, below the two viewings the list needs, so the missing
        // work stands there alone with three or four.
        ASSERT_EQ(v.most_watched.size(), 1u);
        EXPECT_EQ(v.most_watched[0], (MostWatched<WorkId>{missing, 3 + undated}));
    }
}

// Many viewings, all of one year, grouped in memory on several threads without a year and by SQLite
// with it: the same works, counts, minutes, ratings and most watched. Among them works deleted,
// works not there and works watched in every range of the viewings.
TEST(Statistics, ManyViewingsGroupedAsSQLiteGroupsThem) {
    Library lib;
    // 7919 shares no factor with 3100, so any 3100 viewings in a row name each of 3100 works once
    // and the viewings of a work are spread over the whole table. Numbers 3000 to 3099 have no
    // work row, and every seventh work has no runtime.
    ASSERT_TRUE(lib.db().exec(
        "PRAGMA foreign_keys = OFF;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999)"
        " INSERT INTO work (id, root_id, kind, original_title, runtime_min, liked, created_at, updated_at, deleted_at)"
        " SELECT printf('0190bbbb-0000-7000-8000-%012d', i), printf('0190bbbb-0000-7000-8000-%012d', i), 'movie', 'Bulk',"
        " CASE WHEN i % 7 THEN 40 + i % 90 END, i % 3 = 0, 1, 1, CASE WHEN i % 17 = 5 THEN 9 END FROM n;"
        // the works of ids from 3000 on are not there
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999)"
        " INSERT INTO viewing (id, work_id, watched_on, rating, position)"
        " SELECT printf('0190cccc-0000-7000-8000-%012d', i), printf('0190bbbb-0000-7000-8000-%012d', (i * 7919) % 3100),"
        " printf('2023-%02d-%02d', 1 + i % 12, 1 + i % 28), CASE WHEN i % 4 THEN 1 + i % 10 END, i FROM n;"
        "PRAGMA foreign_keys = ON"));
    const auto all = stats(lib, std::nullopt).viewings;
    const auto year = stats(lib, 2023).viewings;
    // Makes sure the comparison is not between two small or empty answers. 177 works are deleted,
    // each with at most seven viewings, so at most 1239 of the 20000 drop out.
    EXPECT_GT(all.viewings, 18000);
    EXPECT_EQ(all.viewings, year.viewings);
    EXPECT_EQ(all.works, year.works);
    EXPECT_EQ(all.liked, year.liked);
    EXPECT_EQ(all.minutes, year.minutes);
    EXPECT_EQ(all.ratings, year.ratings);
    EXPECT_EQ(all.average_rating, year.average_rating);
    EXPECT_EQ(all.most_watched, year.most_watched);
    EXPECT_EQ(all.undated, 0);
    // Every viewing is dated in 2023, so no work has an earlier or an undated one and each counts
    // as seen for the first time.
    EXPECT_EQ(year.first_time, year.works);
}

// The minutes watched are added up as SQLite adds up the statement that counts them in one pass over
// the works in the order of their ids: a product past 64 bits makes the sum a real (refused), a sum
// past 64 bits fails unless a real came first, and a total within 64 bits is exact whatever the signs.
TEST(Statistics, MinutesPastSixtyFourBitsAsTheOneStatement) {
    // Twice k62 is 2^63, one more than the largest signed 64-bit value, so the smallest overflow
    // is tested. Three times k61 is 6 * 2^60 and still fits. In the second case the final total
    // would fit as well, but the sum on the way to it does not.
    constexpr std::int64_t k62 = std::int64_t{1} << 62, k61 = std::int64_t{1} << 61;
    const struct {
        const char* what;
        std::vector<std::pair<std::int64_t, int>> works; // (runtime, viewings), in the order of their ids
        std::optional<std::int64_t> minutes;               // none: the call fails as the statement's reading did
    } cases[] = {
        {"a product past 64 bits", {{k62, 2}}, std::nullopt},
        {"a sum past 64 bits, then back", {{k62, 1}, {k62, 1}, {-k62, 1}}, std::nullopt},
        {"a real, then a sum past 64 bits", {{k62, 2}, {k62, 1}, {k62, 1}}, std::nullopt},
        {"signs mixed", {{-5, 2}, {7, 1}}, -3},
        {"near the top, exact", {{k61, 3}, {1, 1}}, 3 * k61 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        for (const auto& [runtime, viewings] : c.works) {
            WorkRow row;
            row.runtime = 0;
            const auto w = lib.work(row);
            // The row is made with a runtime of 0 and the 64-bit value is bound directly
            // afterwards. The works are made in the order of the case, and the expectations depend
            // on their ids rising in that order, because the order of the additions decides
            // whether a real or an overflow comes first.
            lib.exec("UPDATE work SET runtime_min = ?1 WHERE id = ?2", {runtime, w});
            for (int k = 0; k < viewings; ++k) lib.viewing(w, {.watched_on = "2024-01-01"});
        }
        // what the one statement gives: its own failure, or a real read as an integer
        auto one = lib.db().prepare("SELECT typeof(sum(w.runtime_min * g.n)) FROM (SELECT v.work_id, count(*) AS n"
                                    " FROM viewing v GROUP BY v.work_id) g LEFT JOIN work w ON w.id = g.work_id");
        ASSERT_TRUE(one);
        const auto stepped = one->step();
        // If the step fails, the sum overflowed and SQLite's own message is expected. If it
        // succeeds in a case without minutes, the sum became a real, and the expected message is
        // the one for reading that column as an integer. Cases with minutes never look at this
        // text.
        const std::string failure = stepped ? "database error: column 2 is not an integer" : stepped.error().message();
        for (const std::optional<std::int32_t> year : {std::optional<std::int32_t>(), std::optional<std::int32_t>(2024)}) {
            const auto got = statistics_rows(lib.db(), year);
            if (c.minutes) {
                ASSERT_TRUE(got) << got.error().message();
                EXPECT_EQ(got->viewings.minutes, *c.minutes);
            } else {
                ASSERT_FALSE(got);
                EXPECT_EQ(got.error().message(), failure);
            }
        }
        // Confirms the premise of the cases that fit: SQLite too kept the sum an integer. The
        // statement has not been stepped again, so its row can still be read.
        if (c.minutes) EXPECT_EQ(one->text(0).value(), "integer");
    }
}

// ---- the rules one at a time

TEST(Statistics, AnEmptyLibrary) {
    Library lib;
    const auto all = stats(lib, std::nullopt);
    // The literal pins the names and the order of the JSON members as well as the values. An
    // average of nothing is null, not 0, and the ratings keep their ten slots.
    EXPECT_EQ(json::to_compact(all),
              R"({"years":[],"purchases":{"editions":0,"priced":0,"totals":[],"averages":[],"periods":[],)"
              R"("unknownMonth":0,"stores":[]},"viewings":{"viewings":0,"minutes":0,"works":0,"liked":0,)"
              R"("firstTime":0,"rewatches":0,"undated":0,"unknownMonth":0,"averageRating":null,)"
              R"("ratings":[0,0,0,0,0,0,0,0,0,0],"periods":[],"mostWatched":[]}})");
    const auto y = stats(lib, 2024);
    // A year asked always has its twelve months, even in a library with no rows, whereas all years
    // together have no period here.
    ASSERT_EQ(y.purchases.periods.size(), 12u);
    EXPECT_EQ(y.purchases.periods.front().period, "2024-01");
    EXPECT_EQ(y.purchases.periods.back().period, "2024-12");
    ASSERT_EQ(y.viewings.periods.size(), 12u);
    EXPECT_EQ(y.viewings.periods[5].period, "2024-06");
}

TEST(Statistics, CurrenciesAndAverages) {
    struct Buy {
        std::optional<std::int64_t> price;
        std::optional<std::string> currency;
        std::string ownership = "owned";
        // One date in 2024 for all, so the same expectations hold with that year asked and with
        // none.
        std::string date = "2024-03-01";
    };
    struct Case {
        std::string name;
        std::vector<Buy> buys;
        std::vector<CurrencyAmount> totals, averages;
        std::int32_t editions, priced;
    };
    // In the last case four editions are written: the unpriced one counts among the editions only,
    // the wish for 500 counts nowhere, and 70 sold plus 30 lent give a total of 100 and an average
    // of 50 over three editions, two of them priced.
    const std::vector<Case> cases = {
        {"half up", {{999, "EUR"}, {1000, "EUR"}}, {{"EUR", 1999}}, {{"EUR", 1000}}, 2, 2},
        {"one and two", {{1, "EUR"}, {2, "EUR"}}, {{"EUR", 3}}, {{"EUR", 2}}, 2, 2},
        {"more editions first",
         {{5000, "USD"}, {100, "EUR"}, {100, "EUR"}},
         {{"EUR", 200}, {"USD", 5000}},
         {{"EUR", 100}, {"USD", 5000}},
         3,
         3},
        {"equal numbers: the larger sum", {{10, "EUR"}, {20, "USD"}}, {{"USD", 20}, {"EUR", 10}},
         {{"USD", 20}, {"EUR", 10}}, 2, 2},
        {"no currency", {{300, std::nullopt}}, {{"", 300}}, {{"", 300}}, 1, 1},
        {"unpriced and wished", {{std::nullopt, "EUR"}, {500, "EUR", "wishlist"}, {70, "EUR", "sold"}, {30, "EUR", "lent"}},
         {{"EUR", 100}}, {{"EUR", 50}}, 3, 2},
    };
    for (const auto& c : cases) {
        Library lib;
        for (const auto& b : c.buys) {
            EditionRow e;
            e.price = b.price;
            e.currency = b.currency;
            e.ownership = b.ownership;
            e.purchase_date = b.date;
            lib.edition(e);
        }
        // Both forms of the question have to agree, since every edition of a case was bought in
        // 2024.
        for (std::optional<std::int32_t> year : {std::optional<std::int32_t>{}, {2024}}) {
            const auto p = stats(lib, year).purchases;
            EXPECT_EQ(p.totals, c.totals) << c.name;
            EXPECT_EQ(p.averages, c.averages) << c.name;
            EXPECT_EQ(p.editions, c.editions) << c.name;
            EXPECT_EQ(p.priced, c.priced) << c.name;
        }
    }
}

TEST(Statistics, MoneyPerPeriodAndMonthsUnknown) {
    Library lib;
    // EUR has two priced editions against one in USD and so becomes the main currency. This first
    // purchase has no month: with 2024 asked, its 100 are in no period, but they are in the year's
    // 300 when all years are asked.
    lib.edition({.purchase_date = "2024", .price = 100, .currency = "EUR"});
    lib.edition({.purchase_date = "2024-02-10", .price = 200, .currency = "EUR"});
    lib.edition({.purchase_date = "2024-02", .price = 5, .currency = "USD"});
    lib.edition({.purchase_date = "2022-07-01"});
    const auto y = stats(lib, 2024).purchases;
    EXPECT_EQ(y.editions, 3);
    EXPECT_EQ(y.unknown_month, 1);
    // Two editions were bought in February, but the 5 USD are left out of the 200.
    EXPECT_EQ(y.periods[1], (PurchasePeriod{"2024-02", 2, 200})) << "money in the main currency only";
    EXPECT_EQ(y.periods[0], (PurchasePeriod{"2024-01", 0, 0}));
    const auto all = stats(lib, std::nullopt).purchases;
    EXPECT_EQ(all.unknown_month, 0);
    EXPECT_EQ(all.periods, (std::vector<PurchasePeriod>{{"2022", 1, 0}, {"2023", 0, 0}, {"2024", 3, 300}}));
}

TEST(Statistics, StoresTopTenWithTiesInByteOrder) {
    Library lib;
    const std::vector<std::pair<std::string, int>> stores = {
        {"b", 3}, {"a", 3}, {"Z", 3}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1},
        {"g", 1}, {"h", 1}, {"i", 1}, {"j", 1}, {"k", 1}, {"B", 5},
    };
    for (const auto& [name, n] : stores)
        for (int i = 0; i < n; ++i) lib.edition({.purchase_date = "2024-01-01", .store = name});
    std::vector<std::string> keys;
    for (const auto& s : stats(lib, std::nullopt).purchases.stores) keys.push_back(s.key);
    // B leads with five. Z, a and b follow with three each, capitals first because bytes are
    // compared. The six remaining places go to c through h, and i, j and k fall off the end.
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "Z", "a", "b", "c", "d", "e", "f", "g", "h"}));
}

TEST(Statistics, ViewingRules) {
    Library lib;
    WorkRow liked_row;
    liked_row.title = "Liked";
    liked_row.liked = true;
    liked_row.runtime = 100;
    const auto liked = lib.work(liked_row);
    const auto again = lib.movie("Again");  // 2023 and 2024: not first seen in 2024
    const auto undated = lib.movie("Undated"); // first dated in 2024 but also undated
    WorkRow gone_row;
    gone_row.title = "Gone";
    gone_row.deleted = true;
    const auto gone = lib.work(gone_row);
    // Three viewings in 2024, one of them without a month, rated 7, 7 and 10: the average is 24 /
    // 3 = 8. At 100 minutes each they make up all of the year's 300 minutes.
    lib.viewing(liked, {.watched_on = "2024-02-01", .rating = 7});
    lib.viewing(liked, {.watched_on = "2024-03-01", .rating = 7});
    lib.viewing(liked, {.watched_on = "2024", .rating = 10});
    lib.viewing(again, {.watched_on = "2023-05-05"});
    lib.viewing(again, {.watched_on = "2024-05-05"});
    lib.viewing(undated, {.watched_on = "2024-06-06"});
    // The undated viewing keeps its work from counting as new in 2024, although its only dated
    // viewing lies in that year.
    lib.viewing(undated, {});
    lib.viewing(gone, {.watched_on = "1999-01-01", .rating = 1});

    const auto y = stats(lib, 2024).viewings;
    EXPECT_EQ(y.viewings, 5);
    EXPECT_EQ(y.works, 3);
    EXPECT_EQ(y.liked, 1);
    EXPECT_EQ(y.minutes, 300);
    EXPECT_EQ(y.first_time, 1) << "only the liked work is new in 2024";
    EXPECT_EQ(y.rewatches, 2);
    EXPECT_EQ(y.undated, 0);
    EXPECT_EQ(y.unknown_month, 1);
    EXPECT_EQ(y.ratings, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 2, 0, 0, 1}));
    EXPECT_EQ(y.average_rating, 8.0);
    ASSERT_EQ(y.most_watched.size(), 1u);
    EXPECT_EQ(y.most_watched[0], (MostWatched<WorkId>{liked, 3}));

    // The same rows without a year: three, two and two viewings make seven. All three works count
    // as first seen, and the viewing dated just "2024" now has a period, so no month is unknown.
    const auto all = stats(lib, std::nullopt);
    EXPECT_EQ(all.years, (std::vector<std::int32_t>{2024, 2023})) << "a deleted work's viewing counts nowhere";
    EXPECT_EQ(all.viewings.viewings, 7);
    EXPECT_EQ(all.viewings.undated, 1);
    EXPECT_EQ(all.viewings.first_time, 3);
    EXPECT_EQ(all.viewings.unknown_month, 0);
    // Three works with two or more viewings: more viewings first, then the latest viewing.
    std::vector<MostWatched<WorkId>> most = {{liked, 3}, {undated, 2}, {again, 2}};
    EXPECT_EQ(all.viewings.most_watched, most);
}

TEST(Statistics, MostWatchedAtMostTen) {
    Library lib;
    for (int i = 0; i < 12; ++i) {
        const auto w = lib.movie(fmt::format("W{}", i));
        // Four works each are seen four, three and two times. The ten places therefore take all
        // with four and three and only two of those with two, which is what the first and last
        // entries check.
        for (int k = 0; k < 2 + i % 3; ++k) lib.viewing(w, {.watched_on = fmt::format("2024-01-{:02}", i + 1)});
    }
    // The latest date of all on a work seen once: a recent viewing does not get a work into the
    // list.
    lib.viewing(lib.movie("Once"), {.watched_on = "2024-12-31"});
    const auto most = stats(lib, std::nullopt).viewings.most_watched;
    ASSERT_EQ(most.size(), 10u);
    EXPECT_EQ(most.front().viewings, 4);
    EXPECT_EQ(most.back().viewings, 2);
}

// Without a year a viewing's period is its date's first four characters as SQLite's substr takes
// them (UTF-8 characters, up to a NUL byte), and only what reads as a year is one.
TEST(Statistics, PeriodsOfAllYearsAsSubstrTakesThem) {
    using namespace std::string_literals;
    // The `s` suffix keeps the NUL and what follows it in the string; as a plain literal it would
    // end there. The literal with the two-byte character is split because a hex escape would
    // otherwise swallow the 4 after it. Its first four characters are not a number, so no year
    // comes of it.
    const struct {
        const char* what;
        std::string watched_on;
        std::vector<std::int32_t> years;
    } cases[] = {
        {"a date", "2024-05-01", {2024}},
        {"a sign before the digits", "+2024-05-01", {202}},
        {"shorter than four characters", "7", {7}},
        {"a NUL among the first four bytes", "19\0"s "99-01-01", {19}},
        {"a character of two bytes", "2\xC3\xA9" "4-01", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        lib.viewing(lib.movie("Dated"), {.watched_on = c.watched_on});
        const auto all = stats(lib, std::nullopt);
        EXPECT_EQ(all.years, c.years);
        // The viewing counts even when its text gives no year, and an empty date is still a date:
        // only a viewing stored without one is undated.
        EXPECT_EQ(all.viewings.viewings, 1);
        EXPECT_EQ(all.viewings.undated, 0);
    }
}

TEST(Statistics, YearsAtTheEdgesOf32Bits) {
    Library lib;
    const auto w = lib.movie("Far");
    lib.viewing(w, {.watched_on = "2147483647-03"});
    lib.viewing(w, {.watched_on = "2147483648"});
    lib.edition({.purchase_date = "2147483647-01"});
    // The end of this year's range is 2147483648, which does not fit in 32 bits. The viewing dated
    // exactly so lies on that end and is left out, so only one remains.
    const auto top = stats(lib, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(top.viewings.viewings, 1);
    EXPECT_EQ(top.viewings.periods.front().period, "2147483647-01");
    const auto bottom = stats(lib, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(bottom.viewings.viewings, 0);
    // The sign is part of the period's text, so the smallest year also yields twelve well-formed
    // keys rather than a failure.
    EXPECT_EQ(bottom.viewings.periods.front().period, "-2147483648-01");
}

TEST(Statistics, CardsOfTheMostWatched) {
    Library lib;
    const auto a = lib.movie("A");
    const auto b = lib.movie("B");
    for (const auto& w : {a, a, b, b, b}) lib.viewing(w, {.watched_on = "2024-01-01"});
    struct Card {
        WorkId id;
        std::string title;
    };
    std::vector<WorkId> asked;
    // The ids are copied out because a span only refers to memory the caller owns. The callback is
    // asked for both works in row order but answers for the second alone, and the row left keeps
    // A's two viewings, so cards are matched to rows by their work and not by their place.
    auto s = statistics<Card>(lib.db(), std::nullopt, [&](std::span<const WorkId> ids) -> Result<std::vector<Card>> {
        asked.assign(ids.begin(), ids.end());
        return std::vector<Card>{{a, "A"}}; // B has no card
    });
    ASSERT_TRUE(s);
    EXPECT_EQ(asked, (std::vector<WorkId>{b, a})) << "in row order";
    ASSERT_EQ(s->viewings.most_watched.size(), 1u);
    EXPECT_EQ(s->viewings.most_watched[0].work.title, "A");
    EXPECT_EQ(s->viewings.most_watched[0].viewings, 2);
}

// ---- the collection census

// A series "Series" and two seasons of it.
std::tuple<WorkId, WorkId, WorkId> series_of_two_seasons(Library& lib) {
    WorkRow series_row;
    series_row.title = "Series";
    series_row.kind = "series";
    const auto series = lib.work(series_row);
    WorkRow season;
    season.kind = "season";
    // Links both seasons to the series, which is what lets the census count them as one work. The
    // same row is used twice, so the seasons differ only in their ids.
    season.parent = series;
    const auto s1 = lib.work(season);
    return {series, s1, lib.work(season)};
}

TEST(CollectionStatistics, Census) {
    Library lib;
    const auto movie = lib.movie("Movie");
    const auto [series, s1, s2] = series_of_two_seasons(lib);

    // The first two video tracks are alike and so are both audio tracks, yet the edition adds one
    // to 2160p, to each dynamic range and to Atmos: tracks are counted by edition. Its third track
    // has no dynamic range set, so the edition is counted under sdr as well.
    const auto uhd = lib.edition({.medium = "UHD Blu-ray", .packaging = "steelbook", .slipcover = true});
    lib.item(uhd, movie);
    lib.video(uhd, "2160p", {.hdr10 = true, .dolby_vision = true});
    lib.video(uhd, "2160p", {.hdr10 = true, .dolby_vision = true});
    lib.video(uhd, "1080p");
    lib.audio(uhd, "Atmos");
    lib.audio(uhd, "Atmos");
    lib.disc(uhd);
    lib.disc(uhd);
    // Lent editions still belong to the collection. Two seasons of one series in this box add a
    // single work, of the series kind.
    const auto box = lib.edition({.medium = "Blu-ray", .ownership = "lent", .packaging = "keep_case"});
    lib.item(box, s1);
    lib.item(box, s2);
    lib.video(box, "1080p");
    lib.disc(box);
    const auto digital = lib.edition({.medium = "DVD", .nature = "digital"});
    lib.item(digital, movie);
    lib.audio(digital, "DTS:X");
    // The wish and the sold edition below appear in the ownerships and nowhere else: the sold
    // one's disc, medium and movie are left out. The deleted VHS is not even among the ownerships.
    lib.edition({.medium = "DVD", .ownership = "wishlist"});
    const auto sold = lib.edition({.medium = "Laserdisc", .ownership = "sold"});
    lib.item(sold, lib.movie("Sold"));
    lib.disc(sold);
    lib.edition({.medium = "VHS", .deleted = true});

    auto c = collection_statistics(lib.db());
    ASSERT_TRUE(c) << c.error().message();
    EXPECT_EQ(json::to_compact(*c),
              R"({"works":2,"movies":1,"series":1,"editions":3,"physical":2,"digital":1,"discs":3,)"
              R"("ownerships":[{"key":"owned","count":2},{"key":"lent","count":1},{"key":"sold","count":1},)"
              R"({"key":"wishlist","count":1}],)"
              R"("mediums":[{"key":"Blu-ray","count":1},{"key":"DVD","count":1},{"key":"UHD Blu-ray","count":1}],)"
              R"("resolutions":[{"key":"1080p","count":2},{"key":"2160p","count":1}],)"
              R"("dynamicRanges":[{"key":"dolby_vision","count":1},{"key":"hdr10","count":1},{"key":"sdr","count":2}],)"
              R"("objectAudio":[{"key":"Atmos","count":1},{"key":"DTS:X","count":1}],)"
              R"("packagings":[{"key":"keep_case","count":1},{"key":"steelbook","count":1}],"slipcovers":1})");
}

TEST(CollectionStatistics, EmptyAndWishlistOnly) {
    Library lib;
    const std::string empty =
        R"({"works":0,"movies":0,"series":0,"editions":0,"physical":0,"digital":0,"discs":0,"ownerships":[],)"
        R"("mediums":[],"resolutions":[],"dynamicRanges":[],"objectAudio":[],"packagings":[],"slipcovers":0})";
    EXPECT_EQ(json::to_compact(collection_statistics(lib.db()).value()), empty);
    // One wish with a work and a video track changes a single figure compared with the empty
    // library, the ownerships.
    const auto wished = lib.edition({.ownership = "wishlist"});
    lib.item(wished, lib.movie("Wanted"));
    lib.video(wished, "2160p");
    auto c = collection_statistics(lib.db()).value();
    EXPECT_EQ(c.editions, 0);
    EXPECT_EQ(c.works, 0);
    EXPECT_TRUE(c.resolutions.empty());
    EXPECT_EQ(c.ownerships, (std::vector<KeyCount>{{"wishlist", 1}}));
}

} // namespace

namespace {

// The answers are kept between calls: every write and every rollback shows in the next answer.
TEST(StatisticsKept, EveryWriteShowsInTheNextAnswer) {
    Library lib;
    const auto movie = lib.movie("Kept", 2001);
    lib.item(lib.edition({.medium = "DVD", .purchase_date = "2024-02-01"}), movie);
    lib.viewing(movie, {.watched_on = "2024-03-01"});
    const auto census = [&] { return collection_statistics(lib.db()).value(); };
    const auto viewings = [&](std::optional<std::int32_t> year) { return stats(lib, year).viewings.viewings; };
    // These first calls are needed: they put the answers in place that the writes below must make
    // outdated. Without them the later checks would only see answers computed for the first time.
    ASSERT_EQ(census().editions, 1);
    ASSERT_EQ(viewings(2024), 1);
    ASSERT_EQ(viewings(std::nullopt), 1);

    lib.item(lib.edition({.medium = "Blu-ray", .purchase_date = "2024-05-01"}), movie);
    lib.viewing(movie, {.watched_on = "2024-04-01"});
    EXPECT_EQ(census().editions, 2);
    EXPECT_EQ(stats(lib, 2024).purchases.editions, 2);
    EXPECT_EQ(viewings(std::nullopt), 2);

    // made inside a transaction, then rolled back: the count of changes stays where it was
    ASSERT_TRUE(lib.db().exec("BEGIN; UPDATE edition SET ownership = 'wishlist'"));
    // The same connection sees its own uncommitted change, so with every edition a wish there is
    // nothing left to count. After the rollback the answer from inside the transaction must not be
    // served either.
    EXPECT_EQ(census().editions, 0);
    EXPECT_EQ(stats(lib, 2024).purchases.editions, 0);
    ASSERT_TRUE(lib.db().exec("ROLLBACK"));
    EXPECT_EQ(census().editions, 2);
    EXPECT_EQ(stats(lib, 2024).purchases.editions, 2);
}

} // namespace

namespace {

// The census made afresh reads the statistics of all years along and counts them on a thread of
// its own: asked next they are those counted in SQL, and a write in between leaves them unused.
TEST(StatisticsKept, CountedAlongWithTheCensusUntilAWrite) {
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written ? "a viewing written in between" : "asked at once");
        Library lib;
        const auto movie = lib.movie("Along", 1999);
        lib.item(lib.edition({.medium = "DVD", .purchase_date = "2023-04-01", .price = 999, .currency = "EUR"}), movie);
        lib.viewing(movie, {.watched_on = "2023-05-01", .rating = 6});
        // This call starts the counting of the statistics along with the census; without it the
        // test would compare two ordinary answers.
        ASSERT_TRUE(collection_statistics(lib.db()));
        if (written) lib.viewing(movie, {.watched_on = "2024-01-01", .rating = 9});
        const auto got = statistics_rows(lib.db(), std::nullopt);
        ASSERT_TRUE(got) << got.error().message();
        // Inside a transaction the figures are counted in SQL, which gives an independent answer
        // to hold the first one against. The rollback ends it without changing a row.
        ASSERT_TRUE(lib.db().exec("BEGIN"));
        const auto counted = statistics_rows(lib.db(), std::nullopt);
        ASSERT_TRUE(lib.db().exec("ROLLBACK"));
        ASSERT_TRUE(counted) << counted.error().message();
        EXPECT_EQ(json::to_compact(*got), json::to_compact(*counted));
        // Two answers that were equally out of date would agree with each other, so the number of
        // viewings is checked against what was written.
        EXPECT_EQ(got->viewings.viewings, written ? 2 : 1);
    }
}

// The census kept between calls follows each write by reading again only the editions it touched:
// after every write of the table, the kept answer equals a fresh count (one made inside a
// transaction, which counts in SQL).
TEST(CensusKept, EveryKindOfWriteMatchesAFreshCount) {
    Library lib;
    const auto movie = lib.movie("Movie");
    const auto other = lib.movie("Other");
    const auto [series, s1, s2] = series_of_two_seasons(lib);

    const auto uhd = lib.edition({.medium = "UHD Blu-ray", .packaging = "steelbook", .slipcover = true});
    lib.item(uhd, movie);
    lib.video(uhd, "2160p", {.hdr10 = true, .dolby_vision = true});
    lib.video(uhd, "1080p");
    lib.audio(uhd, "Atmos");
    lib.disc(uhd);
    const auto box = lib.edition({.medium = "Blu-ray", .ownership = "lent", .packaging = "keep_case"});
    lib.item(box, s1);
    lib.video(box, "1080p", {.hlg = true});
    lib.disc(box);
    lib.disc(box);
    const auto dvd = lib.edition({.medium = "DVD"});
    lib.item(dvd, other);
    lib.audio(dvd, "DTS:X");
    const auto wished = lib.edition({.medium = "DVD", .ownership = "wishlist"});
    lib.item(wished, other);

    // The transaction only serves to force the count in SQL and writes nothing. An error is
    // returned as its message, so a failed count shows up as a mismatch against the JSON of the
    // other side.
    const auto fresh = [&] {
        EXPECT_TRUE(lib.db().exec("BEGIN"));
        auto c = collection_statistics(lib.db());
        EXPECT_TRUE(lib.db().exec("ROLLBACK"));
        return c ? json::to_compact(*c) : c.error().message();
    };
    const auto kept = [&] {
        auto c = collection_statistics(lib.db());
        return c ? json::to_compact(*c) : c.error().message();
    };
    // Fills the kept census before the first write, so that every entry below has an earlier
    // answer to update.
    ASSERT_EQ(kept(), fresh());

    const std::string u = uhd.to_string(), b = box.to_string(), d = dvd.to_string(), w = wished.to_string();
    const std::string m = movie.to_string(), o = other.to_string(), se = series.to_string();
    // The order matters, since entries use rows left by earlier ones: the added edition is edited,
    // loses its track and is purged, and each undelete reverses the delete before it. Replacing
    // the track by its id takes it from the new edition and gives it to another, so one statement
    // changes two editions.
    const struct {
        const char* what;
        std::string sql;
    } writes[] = {
        {"add an edition with tracks and discs",
         "INSERT INTO edition (id, medium, nature, ownership, created_at, updated_at, position, packaging)"
         " VALUES ('new-edition', 'HD DVD', 'digital', 'owned', 1, 1, 99, 'box');"
         "INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('new-item', 'new-edition', '" + o + "', 0);"
         "INSERT INTO video_track (id, edition_id, resolution, position) VALUES ('new-video', 'new-edition', '720p', 0);"
         "INSERT INTO audio_track (id, edition_id, object_format, position) VALUES ('new-audio', 'new-edition', 'Auro-3D', 0);"
         "INSERT INTO disc (id, edition_id, position) VALUES ('new-disc', 'new-edition', 0)"},
        {"edit the edition's own columns",
         "UPDATE edition SET medium = 'Blu-ray 3D', packaging = NULL, slipcover = 1, nature = 'physical' WHERE id = 'new-edition'"},
        {"edit a video track", "UPDATE video_track SET resolution = '4320p', hdr10_plus = 1 WHERE edition_id = '" + u + "'"},
        {"edit an audio track", "UPDATE audio_track SET object_format = 'Atmos' WHERE edition_id = '" + d + "'"},
        {"remove a track and a disc",
         "DELETE FROM video_track WHERE edition_id = '" + b + "'; DELETE FROM disc WHERE id IN"
         " (SELECT id FROM disc WHERE edition_id = '" + b + "' LIMIT 1)"},
        {"replace a track by its id",
         "INSERT OR REPLACE INTO video_track (id, edition_id, resolution, hlg, position)"
         " VALUES ('new-video', '" + d + "', '576i', 1, 3)"},
        {"move an item to another work", "UPDATE edition_item SET work_id = '" + m + "' WHERE edition_id = '" + d + "'"},
        {"lend, sell and wish", "UPDATE edition SET ownership = 'sold' WHERE id = '" + u + "';"
                                "UPDATE edition SET ownership = 'owned' WHERE id = '" + w + "';"
                                "UPDATE edition SET ownership = 'lent' WHERE id = '" + d + "'"},
        {"delete an edition", "UPDATE edition SET deleted_at = 5 WHERE id = '" + b + "'"},
        {"undelete it", "UPDATE edition SET deleted_at = NULL WHERE id = '" + b + "'"},
        {"delete a series", "UPDATE work SET deleted_at = 6 WHERE id = '" + se + "'"},
        {"undelete it", "UPDATE work SET deleted_at = NULL WHERE id = '" + se + "'"},
        {"turn a movie into a series", "UPDATE work SET kind = 'series' WHERE id = '" + o + "'"},
        {"put a work under another root", "UPDATE work SET root_id = '" + se + "' WHERE id = '" + m + "'"},
        {"a step rolled back", "SAVEPOINT s; UPDATE edition SET ownership = 'wishlist'; DELETE FROM audio_track;"
                               " ROLLBACK TO s; RELEASE s"},
        {"purge an edition with its rows", "DELETE FROM edition WHERE id = 'new-edition'"},
        {"purge a work with its items", "DELETE FROM edition_item WHERE work_id = '" + o + "';"
                                        " DELETE FROM work WHERE id = '" + o + "'"},
        {"add an edition again in the purged one's place",
         "INSERT INTO edition (id, medium, nature, ownership, created_at, updated_at, position)"
         " VALUES ('newer-edition', 'VHS', 'physical', 'owned', 1, 1, 100);"
         "INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('newer-item', 'newer-edition', '" + m + "', 0)"},
        {"every edition at once", "UPDATE edition SET slipcover = 1 - slipcover"},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.what);
        ASSERT_TRUE(lib.db().exec(write.sql)) << write.sql;
        EXPECT_EQ(kept(), fresh());
        // With no write in between, the kept answer must come back unchanged, which would show an
        // update applied a second time.
        EXPECT_EQ(kept(), fresh()); // asked again, unchanged
    }
}

} // namespace

namespace {

// Made afresh, the census reads each table in ranges of its rowids on connections of its own: on a
// file, however the rows lie in the tables, it equals the count in SQL. The items' works named out
// of order, a work named twice, editions deleted, tracks and discs of editions far apart.
TEST(CensusKept, MadeAfreshWhereverTheRowsLie) {
    Library lib;
    const auto [series, s1, s2] = series_of_two_seasons(lib);
    // The series and its seasons come first, so that some editions below hold a season whose
    // series is named by others directly.
    std::vector<WorkId> works = {series, s1, s2};
    for (int i = 0; i < 40; ++i) {
        WorkRow w;
        w.title = fmt::format("Work {}", i);
        w.kind = i % 9 == 4 ? "series" : "movie";
        w.deleted = i % 11 == 3;
        works.push_back(lib.work(w));
    }
    const char* ownerships[] = {"owned", "lent", "owned", "sold", "wishlist"};
    const char* mediums[] = {"DVD", "Blu-ray", "UHD Blu-ray"};
    for (int i = 0; i < 120; ++i) {
        const auto e = lib.edition({.medium = mediums[i % 3], .nature = i % 7 ? "physical" : "digital",
                                    .ownership = ownerships[i % 5], .deleted = i % 13 == 6,
                                    .packaging = i % 4 ? std::optional<std::string>("keep_case") : std::nullopt,
                                    .slipcover = i % 6 == 1});
        // Multiplying by 17 jumps through the 43 works instead of following their order: edition
        // 10 names work 170 % 43 = 41. Every fifth edition gets a second work by its plain index,
        // so the works are named repeatedly and out of order.
        lib.item(e, works[static_cast<std::size_t>(i * 17) % works.size()]);
        if (i % 5 == 2) lib.item(e, works[static_cast<std::size_t>(i) % works.size()]);
        lib.video(e, i % 2 ? "1080p" : "2160p", {.hdr10 = i % 3 == 0, .dolby_vision = i % 8 == 0});
        if (i % 3) lib.audio(e, i % 4 ? std::optional<std::string>("Atmos") : std::nullopt);
        for (int d = 0; d < i % 3; ++d) lib.disc(e);
    }
    // and more editions and works than one thread tables: their ids tabled, and the rows that
    // name them joined, on several
    ASSERT_TRUE(lib.db().exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39999)"
        " INSERT INTO work (id, root_id, kind, original_title, created_at, updated_at, deleted_at)"
        " SELECT printf('bulk-work-%05d', i), printf('bulk-work-%05d', i), CASE WHEN i % 9 = 4 THEN 'series' ELSE 'movie' END, 'Bulk', 1, 1,"
        " CASE WHEN i % 11 = 3 THEN 7 END FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39999)"
        " INSERT INTO edition (id, medium, nature, ownership, created_at, updated_at, position, packaging, slipcover,"
        " deleted_at) SELECT printf('bulk-edition-%05d', i), CASE i % 3 WHEN 0 THEN 'DVD' WHEN 1 THEN 'Blu-ray'"
        " ELSE 'HD DVD' END, CASE WHEN i % 7 THEN 'physical' ELSE 'digital' END, CASE i % 5 WHEN 0 THEN 'owned'"
        " WHEN 1 THEN 'lent' WHEN 2 THEN 'owned' WHEN 3 THEN 'sold' ELSE 'wishlist' END, 1, 1, 1000 + i,"
        " CASE WHEN i % 4 THEN 'box' END, i % 6 = 1, CASE WHEN i % 13 = 6 THEN 5 END FROM n;"
        "INSERT INTO edition_item (id, edition_id, work_id, position) SELECT 'bulk-item-' || e.rowid, e.id,"
        " printf('bulk-work-%05d', (e.rowid * 17) % 40000), 0 FROM edition e WHERE e.id LIKE 'bulk-%';"
        "INSERT INTO edition_item (id, edition_id, work_id, position) SELECT 'bulk-other-' || e.rowid, e.id,"
        " printf('bulk-work-%05d', e.rowid % 40000), 1 FROM edition e WHERE e.id LIKE 'bulk-%' AND e.rowid % 5 = 2;"
        "INSERT INTO video_track (id, edition_id, resolution, hdr10, dolby_vision, position) SELECT"
        " 'bulk-video-' || rowid, id, CASE WHEN rowid % 2 THEN '1080p' ELSE '720p' END, rowid % 3 = 0,"
        " rowid % 8 = 0, 0 FROM edition WHERE id LIKE 'bulk-%';"
        "INSERT INTO audio_track (id, edition_id, object_format, position) SELECT 'bulk-audio-' || rowid, id,"
        " CASE WHEN rowid % 4 THEN 'Auro-3D' END, 0 FROM edition WHERE id LIKE 'bulk-%' AND rowid % 3 > 0;"
        "INSERT INTO disc (id, edition_id, position) SELECT 'bulk-disc-' || rowid, id, 0 FROM edition"
        " WHERE id LIKE 'bulk-%' AND rowid % 3 > 0"));
    // The process id keeps test runs at the same time out of each other's folder. It is emptied
    // first because VACUUM INTO refuses a target file that already has content.
    const auto folder = std::filesystem::temp_directory_path() / ("census-ranges-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto file = folder / "catalog.db";
    // Copies the in-memory library into a file, which further connections can open to read their
    // ranges.
    ASSERT_TRUE(lib.db().exec("VACUUM INTO '" + file.string() + "'"));
    const std::string tables[] = {"edition", "disc", "video_track", "audio_track", "work", "edition_item"};
    const struct {
        const char* how;
        const char* sql; // for each table, {t} its name
    } layouts[] = {
        {"as written", ""},
        // through negative rowids, which no row holds yet, so that no two meet on the way
        {"far apart", "UPDATE {t} SET rowid = -(rowid * 1000 + 7); UPDATE {t} SET rowid = -rowid"},
        {"in reverse", "UPDATE {t} SET rowid = -rowid"},
        {"one row at each end of the rowids",
         "UPDATE {t} SET rowid = -9223372036854775807 WHERE rowid = (SELECT min(rowid) FROM {t});"
         "UPDATE {t} SET rowid = 9223372036854775807 WHERE rowid = (SELECT max(rowid) FROM {t})"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.how);
        // Opened anew for each layout, so the connection has no census kept from before and has to
        // make one. The file itself carries over, so each layout starts from the rowids the
        // previous one left.
        auto db = db::Database::open_file(file);
        ASSERT_TRUE(db) << db.error().message();
        if (*layout.sql) {
            // The pattern is chosen while running, so it is passed through fmt::runtime instead of
            // being checked at compile time. The named argument fills every {t} in it, and the
            // script runs once per table.
            for (const auto& t : tables) ASSERT_TRUE(db->exec(fmt::format(fmt::runtime(layout.sql), fmt::arg("t", t))));
        }
        // Has to be asked before BEGIN: outside a transaction the census is made from ranges of
        // rowids, inside one it is counted in SQL, and the two results are compared.
        const auto made = collection_statistics(*db);
        ASSERT_TRUE(made) << made.error().message();
        ASSERT_TRUE(db->exec("BEGIN"));
        const auto counted = collection_statistics(*db);
        ASSERT_TRUE(db->exec("ROLLBACK"));
        ASSERT_TRUE(counted) << counted.error().message();
        EXPECT_EQ(json::to_compact(*made), json::to_compact(*counted));
        // Guards against two answers that agree only because both found next to nothing.
        EXPECT_GT(made->editions, 40);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
