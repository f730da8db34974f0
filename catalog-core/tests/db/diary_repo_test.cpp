// The diary: keyset pages walked in both directions against one sorted reference list, the year and
// search filters, the counts of the first page, notes excerpts and viewing numbers (against a count
// of the earlier viewings, through writes of every kind).
#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "catalog_core/db/diary_repo.hpp"
#include "catalog_core/db/open.hpp"
#include "personal_rows.hpp"
#include "temp_dir.hpp"

namespace {

using namespace catalog_core;
using namespace catalog_core::db::diary_repo;
using catalog_core::db::Database;
using personal_rows::Library;
using personal_rows::ViewingRow;
using personal_rows::WorkRow;

// The least a card can be for `diary<Card>`: the identifier alone, so these tests can tell which
// works got a card without building real listing data.
struct Card {
    WorkId id;
    bool operator==(const Card&) const = default;
};

// Every work has a card except those named.
auto cards_except(std::set<WorkId> missing = {}) {
    // `missing` is captured by value because the returned lambda is called after `cards_except`
    // has ended. It keeps the order of `ids` and simply leaves out the named works; it reports no
    // error for them.
    return [missing](std::span<const WorkId> ids) -> Result<std::vector<Card>> {
        std::vector<Card> out;
        for (const auto& id : ids)
            if (!missing.count(id)) out.push_back({id});
        return out;
    };
}

// The sort keys of one viewing, kept apart from the repository's own types so that the expected
// order does not depend on the code under test.
struct Expected {
    std::optional<std::string> watched_on;
    std::int64_t position;
    Uuid id;
};

// The diary order written out: undated first, then by date, position and identifier.
bool before(const Expected& a, const Expected& b) {
    // Decides only when exactly one side is undated: undated against "2023-12-31" gives true, the
    // reverse false.
    if (a.watched_on.has_value() != b.watched_on.has_value()) return !a.watched_on.has_value();
    // Two undated values compare equal, so the dereference is reached only when both dates are
    // present. Dates compare as text, which puts a partial date before the longer ones it begins:
    // "2024", then "2024-05-10", then "2024-06".
    if (a.watched_on != b.watched_on) return *a.watched_on < *b.watched_on;
    if (a.position != b.position) return a.position < b.position;
    // The identifier settles what is left, so no two viewings tie. Without it `std::sort` could
    // leave equal rows in either order and the page comparisons would not be repeatable.
    return a.id < b.id;
}

// Each test gets a new fixture object, so `SetUp` fills a fresh library every time and the tests
// can rely on exact positions in `reference_`.
class Diary : public ::testing::Test {
protected:
    // Viewings of three works, with undated ones, partial dates, two on the same day at the same
    // position and a viewing of a deleted work; `reference_` holds the live ones in ascending order.
    void SetUp() override {
        a_ = lib_.movie("Alien", 1979);
        b_ = lib_.movie("Brazil", 1985);
        WorkRow gone;
        gone.title = "Gone";
        gone.deleted = true;
        const auto deleted = lib_.work(gone);
        struct V {
            WorkId work;
            std::optional<std::string> on;
            std::int64_t position;
        };
        // The third and fourth rows agree in work, date and position and differ only in
        // identifier; so do the second and the last. A cursor that carried only date and position
        // would skip or repeat one of them when a page ends between the two.
        const std::vector<V> rows = {
            {a_, std::nullopt, 0}, {a_, "2024-05-10", 1}, {b_, "2024-05-10", 0}, {b_, "2024-05-10", 0},
            {a_, "2024", 2},       {b_, "2024-06", 1},    {b_, std::nullopt, 2}, {a_, "2023-12-31", 3},
            {b_, "2025-01-01", 3}, {a_, "2024-05-10", 1},
        };
        for (const auto& r : rows) {
            ViewingRow v;
            v.watched_on = r.on;
            v.position = r.position;
            const auto id = lib_.viewing(r.work, v);
            reference_.push_back({r.on, r.position, id});
        }
        // Deliberately not added to `reference_`: if the diary listed the viewing of a deleted
        // work, each full walk would hold one identifier too many.
        lib_.viewing(deleted, {.watched_on = "2024-01-01"});
        // Sorting has to wait until every row is stored, since the identifiers that break ties
        // come from `lib_.viewing`. The result is two undated entries, "2023-12-31", "2024", four
        // of "2024-05-10", "2024-06" and "2025-01-01".
        std::sort(reference_.begin(), reference_.end(), before);
    }

    // Every page from the first, following the cursors; checks the shape of each page.
    std::vector<Uuid> walk(const DiaryQuery& query, std::uint32_t limit) {
        std::vector<Uuid> seen;
        std::optional<DiaryCursor> after;
        // The bound ends the loop if a cursor never advances. The ten reference rows need at most
        // ten pages, at limit 1.
        for (int pages = 0; pages < 100; ++pages) {
            auto page = diary<Card>(lib_.db(), query, after, limit, cards_except());
            EXPECT_TRUE(page) << page.error().message();
            // `EXPECT_TRUE` does not stop the function, and the `ASSERT_` macros cannot be used in
            // one that returns a value, so a failed page has to leave the loop before it is
            // dereferenced.
            if (!page) break;
            EXPECT_LE(page->entries.size(), limit);
            // The month groups and the year list belong to the first page only, which is the one
            // asked for without a cursor.
            EXPECT_EQ(page->groups.has_value(), !after.has_value());
            EXPECT_EQ(page->years.has_value(), !after.has_value());
            for (const auto& e : page->entries) seen.push_back(e.viewing.id);
            if (!page->next) break;
            // Holds only because `cards_except()` gives every work a card. A row dropped for want
            // of a card would make a page short and still leave it a cursor.
            EXPECT_EQ(page->entries.size(), limit) << "a cursor on a short page";
            after = page->next;
        }
        return seen;
    }

    Library lib_;
    WorkId a_, b_;
    // Ascending, live viewings only. Indexes 0 and 1 are the undated ones, which the test of the
    // undated cursor depends on.
    std::vector<Expected> reference_;
};

TEST_F(Diary, PagesInBothDirectionsMakeTheSortedList) {
    std::vector<Uuid> ascending;
    for (const auto& e : reference_) ascending.push_back(e.id);
    // Since the order has no ties, descending must be the exact reverse, including among viewings
    // of the same day.
    std::vector<Uuid> descending(ascending.rbegin(), ascending.rend());
    const std::uint32_t n = static_cast<std::uint32_t>(ascending.size());

    for (bool up : {true, false}) {
        // With ten rows the limits are 1, 2, 3, 9, 10, 11 and 500. Limit 3 gives pages of 3, 3, 3
        // and 1; limit 9 leaves a single row for the second page; from 10 upwards one page holds
        // everything.
        for (std::uint32_t limit : {1u, 2u, 3u, n - 1, n, n + 1, 500u}) {
            DiaryQuery q;
            q.ascending = up;
            EXPECT_EQ(walk(q, limit), up ? ascending : descending) << "ascending " << up << ", limit " << limit;
        }
    }
}

TEST_F(Diary, PageSizesAtTheEdges) {
    const auto n = static_cast<std::uint32_t>(reference_.size());
    struct Case {
        std::uint32_t limit;
        std::size_t entries;
        bool next;
    };
    // A limit equal to the number of rows must give no cursor, so a full page alone is not a sign
    // that more follows. Limit 0 gives neither entries nor a cursor, although rows exist.
    const Case cases[] = {{0, 0, false}, {1, 1, true}, {n - 1, n - 1, true}, {n, n, false}, {n + 1, n, false}};
    for (const auto& c : cases) {
        auto page = diary<Card>(lib_.db(), {}, std::nullopt, c.limit, cards_except());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->entries.size(), c.entries) << c.limit;
        EXPECT_EQ(page->next.has_value(), c.next) << c.limit;
        if (page->next) {
            const auto& last = page->entries.back().viewing;
            EXPECT_EQ(page->next->id, last.id);
            EXPECT_EQ(page->next->watched_on, last.watched_on);
        }
    }
}

TEST_F(Diary, DescendingFromAnUndatedCursorStaysUndated) {
    // Descending: the two undated viewings come last; start after the first of them.
    DiaryQuery q;
    // Ascending, index 0 is the undated viewing at position 0 and index 1 the one at position 2,
    // so descending order reaches index 1 first and index 0 last.
    const auto& first_undated = reference_[1];
    ASSERT_FALSE(first_undated.watched_on);
    DiaryCursor c{std::nullopt, first_undated.position, first_undated.id};
    auto page = diary<Card>(lib_.db(), q, c, 10, cards_except());
    ASSERT_TRUE(page);
    // The limit of 10 leaves room for more, so a single entry shows that a cursor without a date
    // does not start over among the dated viewings.
    ASSERT_EQ(page->entries.size(), 1u);
    EXPECT_EQ(page->entries[0].viewing.id, reference_[0].id);
    EXPECT_FALSE(page->entries[0].viewing.watched_on);
}

TEST_F(Diary, YearFilterAndTheCountsOfTheFirstPage) {
    struct Case {
        // No value means no filter, while an empty string asks for the undated viewings.
        std::optional<std::string> year;
        std::vector<std::string> dates; // of the entries, ascending ("" for undated)
        std::map<std::string, int> months;
    };
    // The month counts follow the filter. A date with only a year is counted under that year, so
    // "2024" yields the keys "2024", "2024-05" and "2024-06" with 1, 4 and 1. "+2025" is read as
    // 2025, and text that is no year matches nothing instead of failing.
    const Case cases[] = {
        {"2024",
         {"2024", "2024-05-10", "2024-05-10", "2024-05-10", "2024-05-10", "2024-06"},
         {{"2024", 1}, {"2024-05", 4}, {"2024-06", 1}}},
        {"", {"", ""}, {{"", 2}}},
        {"+2025", {"2025-01-01"}, {{"2025-01", 1}}},
        {"abc", {}, {}},
        // The year after the largest 32-bit year is no overflow.
        {"2147483647", {}, {}},
        {"99999999999", {}, {}},
        {std::nullopt,
         {"", "", "2023-12-31", "2024", "2024-05-10", "2024-05-10", "2024-05-10", "2024-05-10", "2024-06", "2025-01-01"},
         {{"", 2}, {"2023-12", 1}, {"2024", 1}, {"2024-05", 4}, {"2024-06", 1}, {"2025-01", 1}}},
    };
    // The same for every case: 2 + 1 + 6 + 1 makes the ten live viewings, whichever year was asked
    // for.
    const std::map<std::string, int> all_years = {{"", 2}, {"2023", 1}, {"2024", 6}, {"2025", 1}};
    for (const auto& c : cases) {
        DiaryQuery q;
        q.year = c.year;
        q.ascending = true;
        auto page = diary<Card>(lib_.db(), q, std::nullopt, 100, cards_except());
        ASSERT_TRUE(page) << page.error().message();
        std::vector<std::string> dates;
        for (const auto& e : page->entries) dates.push_back(e.viewing.watched_on.value_or(""));
        EXPECT_EQ(dates, c.dates) << c.year.value_or("(none)");
        std::map<std::string, int> months, years;
        // Safe to dereference because the page was asked for without a cursor. Adding up in a map
        // compares totals by key and leaves the order of the groups out of the check.
        for (const auto& g : *page->groups) months[g.key] += g.count;
        for (const auto& g : *page->years) years[g.key] += g.count;
        EXPECT_EQ(months, c.months) << c.year.value_or("(none)");
        EXPECT_EQ(years, all_years) << "the year list ignores the year asked";
    }
}

TEST(DiaryYears, TheLargestYearSelectsItsOwnDates) {
    Library lib;
    const auto w = lib.movie("Far");
    // The other two dates lie on either side of the wanted one as text: "2024" sorts below
    // "2147483647", and "2147483648" above "2147483647-03". Losing either bound of the year would
    // let one of them in.
    lib.viewing(w, {.watched_on = "2147483647-03"});
    lib.viewing(w, {.watched_on = "2147483648"});
    lib.viewing(w, {.watched_on = "2024"});
    DiaryQuery q;
    q.year = "2147483647";
    auto page = diary<Card>(lib.db(), q, std::nullopt, 10, cards_except());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->entries.size(), 1u);
    EXPECT_EQ(page->entries[0].viewing.watched_on, "2147483647-03");
}

TEST(DiarySearch, NotesLiterallyOrTheTitleOfTheRootWork) {
    Library lib;
    const auto film = lib.movie("Plain");
    WorkRow series;
    series.title = "Twin Peaks";
    series.kind = "series";
    const auto s = lib.work(series);
    WorkRow season;
    season.kind = "season";
    season.parent = s;
    const auto s1 = lib.work(season);
    WorkRow episode;
    episode.kind = "episode";
    episode.parent = s1;
    const auto e1 = lib.work(episode);
    // Only the series and the film get search entries. The episode has no title, notes or entry of
    // its own here, so a search can find its viewing only through the series two levels up.
    lib.search_entry(s, "Twin Peaks");
    lib.search_entry(film, "Plain");

    std::map<std::string, Uuid> v;
    // The notes come in pairs that tell literal text from wildcards: "500 days" would match "50%"
    // if the percent sign kept its LIKE meaning, and "see axb" would match "a_b" if the underscore
    // did. The backslash in "C:\films" tests the escape character itself.
    v["50%"] = lib.viewing(film, {.notes = "it was 50% better"});
    v["500"] = lib.viewing(film, {.notes = "500 days"});
    v["a_b"] = lib.viewing(film, {.notes = "see a_b"});
    v["axb"] = lib.viewing(film, {.notes = "see axb"});
    v["back"] = lib.viewing(film, {.notes = "C:\\films"});
    v["case"] = lib.viewing(film, {.notes = "MIXED Case"});
    v["episode"] = lib.viewing(e1, {});

    struct Case {
        std::string search;
        std::set<std::string> found;
    };
    // Surrounding spaces are ignored, so a search of spaces alone filters nothing and finds all
    // seven viewings. Letter case does not matter for notes or titles.
    const Case cases[] = {
        {"50%", {"50%"}},
        {"a_b", {"a_b"}},
        {"C:\\f", {"back"}},
        {"mixed case", {"case"}},
        {"  twin  ", {"episode"}},
        {"pea", {"episode"}},
        {"   ", {"50%", "500", "a_b", "axb", "back", "case", "episode"}},
        {"%", {"50%"}},
        {std::string(49999, 'a'), {}}, // past SQLite's limit on a LIKE pattern
        {std::string(49999, '%'), {}},
    };
    for (const auto& c : cases) {
        DiaryQuery q;
        q.search = c.search;
        auto page = diary<Card>(lib.db(), q, std::nullopt, 100, cards_except());
        // SQLite raises an error for a LIKE pattern over its length limit, by default 50,000
        // bytes. The long searches must still succeed and come back empty.
        ASSERT_TRUE(page) << c.search.substr(0, 40) << ": " << page.error().message();
        std::set<std::string> found;
        // Turns the identifiers back into their labels so that a failure prints names instead of
        // UUIDs.
        for (const auto& e : page->entries)
            for (const auto& [name, id] : v)
                if (id == e.viewing.id) found.insert(name);
        EXPECT_EQ(found, c.found) << '"' << c.search.substr(0, 40) << '"';
    }
}

TEST(DiaryEntries, NotesExcerptNumbersEditionsAndMissingCards) {
    Library lib;
    const auto w = lib.movie("Notes");
    const auto other = lib.movie("Other");
    const auto labelled = lib.edition({.label = "Steelbook", .medium = "UHD Blu-ray"});
    const auto plain = lib.edition({.medium = "DVD"});
    // "é" is two bytes: the cut counts characters.
    const std::string n300 = std::string(299, 'x') + "\u00e9";
    // `n300` has 300 characters in 301 bytes and must come back whole; `n301` has one character
    // more and is cut back to `n300` plus an ellipsis. A cut after 300 bytes would split the "é".
    const std::string n301 = n300 + "y";
    const auto third = lib.viewing(w, {.watched_on = "2024-03-01", .notes = n301, .edition = labelled});
    lib.viewing(w, {.watched_on = "2024-01-01", .notes = n300, .edition = plain});
    // Outside the year asked for below, yet it is the first viewing of this work in diary order,
    // so the January one is number 2 and the March one number 3.
    lib.viewing(w, {.watched_on = std::nullopt, .position = 5});
    lib.viewing(other, {.watched_on = "2024-02-01"});

    DiaryQuery q;
    q.year = "2024";
    q.ascending = true;
    auto page = diary<Card>(lib.db(), q, std::nullopt, 10, cards_except());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->entries.size(), 3u);
    const auto& jan = page->entries[0];
    EXPECT_EQ(jan.viewing.notes, n300);
    EXPECT_EQ(jan.number, 2) << "the undated viewing counts first";
    EXPECT_EQ(jan.edition, "DVD");
    // Numbers run per work: this is the only viewing of the other film, so it is 1 even though it
    // stands between two viewings numbered 2 and 3.
    EXPECT_EQ(page->entries[1].number, 1);
    const auto& march = page->entries[2];
    EXPECT_EQ(march.viewing.id, third);
    EXPECT_EQ(march.viewing.notes, n300 + "\u2026");
    EXPECT_EQ(march.number, 3);
    // The label wins over the medium; the edition without a label is shown by its medium, "DVD".
    EXPECT_EQ(march.edition, "Steelbook");

    // A work the listing gives no card for drops out; the cursor still names the last row.
    auto short_page = diary<Card>(lib.db(), q, std::nullopt, 2, cards_except({other}));
    ASSERT_TRUE(short_page);
    // The limit of 2 takes the January and February rows, and the February one then loses its
    // place for want of a card. Were the cursor taken from the kept entries, a page whose rows all
    // dropped out would have nothing to continue from.
    ASSERT_EQ(short_page->entries.size(), 1u);
    ASSERT_TRUE(short_page->next);
    EXPECT_EQ(short_page->next->watched_on, "2024-02-01");
}

TEST(DiaryEntries, AnEmptyLibraryHasEmptyCounts) {
    Library lib;
    auto page = diary<Card>(lib.db(), {}, std::nullopt, 200, cards_except());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->entries.empty());
    EXPECT_FALSE(page->next);
    // The counts must be present and empty, not absent, since this is a first page; the check also
    // guards the dereferences after it.
    ASSERT_TRUE(page->groups && page->years);
    EXPECT_TRUE(page->groups->empty());
    EXPECT_TRUE(page->years->empty());
}

TEST(DiaryText, ExcerptAndPatternHelpers) {
    EXPECT_EQ(like_pattern("a%b%", '%', "\\%"), "a\\%b\\%");
    EXPECT_EQ(like_pattern("it's", '\'', "\\'"), "it\\'s");
    EXPECT_EQ(notes_excerpt(""), "");
    EXPECT_EQ(notes_excerpt(std::string(300, 'a')), std::string(300, 'a'));
    // The ellipsis comes on top of the 300 characters, so a shortened excerpt is 301 characters
    // long.
    EXPECT_EQ(notes_excerpt(std::string(302, 'a')), std::string(300, 'a') + "\u2026");
}

TEST(DiaryRecords, QueryAndCursorJson) {
    struct Case {
        const char* json;
        const char* error; // empty: read
    };
    // A record can be read from an object or from an array by position. Missing fields keep their
    // defaults and unknown keys are ignored; null is accepted for the optional texts but not for
    // `ascending`. An array may be shorter than the three fields, not longer.
    const Case queries[] = {
        {R"({})", ""},
        {R"({"year":"2024","search":null,"ascending":true,"mode":"x"})", ""},
        {R"(["x","2024",true])", ""},
        {R"([])", ""},
        {R"({"year":2024})", "invalid type: integer `2024`, expected a string"},
        {R"({"ascending":null})", "invalid type: null, expected a boolean"},
        {R"([null,null,false,1])", "invalid length 4, expected fewer elements in array"},
    };
    for (const auto& c : queries) {
        auto r = json::parse_and_read<DiaryQuery>(c.json);
        if (*c.error == '\0') {
            EXPECT_TRUE(r) << c.json << ": " << r.error().message;
        } else {
            ASSERT_FALSE(r) << c.json;
            EXPECT_EQ(r.error().message, c.error) << c.json;
        }
    }
    // `watchedOn` may be left out, which is the cursor of an undated viewing. `position` and `id`
    // are required, because a place in the order cannot be fixed without them.
    const Case cursors[] = {
        {R"({"position":3,"id":"0190f2a4-7b3c-7def-8123-456789abcdef"})", ""},
        {R"({"watchedOn":"2024","position":3})", "missing field `id`"},
        {R"({"id":"0190f2a4-7b3c-7def-8123-456789abcdef"})", "missing field `position`"},
        {R"({"position":3,"id":"nope"})", "UUID parsing failed"},
    };
    for (const auto& c : cursors) {
        auto r = json::parse_and_read<DiaryCursor>(c.json);
        if (*c.error == '\0') {
            EXPECT_TRUE(r) << c.json << ": " << r.error().message;
        } else {
            ASSERT_FALSE(r) << c.json;
            // Looks for the text anywhere in the message, unlike the queries above, which compare
            // the whole message.
            EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
        }
    }
}

// Each viewing's number counted the slow way: 1 + the viewings of its work before it in diary order.
std::map<Uuid, std::int32_t> counted_numbers(Database& db) {
    struct Row {
        std::string work;
        Expected at;
    };
    std::vector<Row> all;
    // Reads the table directly, with no filter and no order, so the expected numbers owe nothing
    // to the repository's query.
    auto s = db.prepare("SELECT work_id, watched_on, position, id FROM viewing");
    EXPECT_TRUE(s);
    if (!s) return {};
    while (*s->step())
        all.push_back({*s->text(0), {*s->optional_text(1), *s->int64(2), Uuid::parse(*s->text(3)).value()}});
    std::map<Uuid, std::int32_t> out;
    // Compares every viewing with every other, which is fine for a handful of rows. A viewing is
    // never before itself, so the first of a work keeps 1; one with two undated viewings and one
    // earlier date ahead of it gets 4.
    for (const auto& r : all) {
        std::int32_t n = 1;
        for (const auto& o : all)
            if (o.work == r.work && before(o.at, r.at)) ++n;
        out[r.at.id] = n;
    }
    return out;
}

// Every entry of the diary, walked in pages of 3 both ways, numbered as the slow count says.
void expect_counted_numbers(Database& db, const std::string& step) {
    // Counted afresh on each call, so it describes the table as it stands after the latest write.
    const auto counted = counted_numbers(db);
    for (bool up : {true, false}) {
        DiaryQuery q;
        q.ascending = up;
        std::optional<DiaryCursor> after;
        std::size_t seen = 0;
        do {
            // Pages of 3 split the viewings of one work, so a number counted only from the rows of
            // its own page would come out wrong.
            auto page = diary_rows(db, q, after, 3);
            ASSERT_TRUE(page) << step << ": " << page.error().message();
            for (const auto& r : page->rows) {
                ++seen;
                auto found = counted.find(r.viewing.id);
                ASSERT_NE(found, counted.end()) << step;
                EXPECT_EQ(r.number, found->second) << step << ", " << r.viewing.watched_on.value_or("undated");
            }
            after = page->next;
        } while (after);
        // Without this an empty diary would pass, having compared nothing.
        EXPECT_GT(seen, 0u) << step;
    }
}

TEST(DiaryNumbers, MatchACountOfTheEarlierViewingsThroughEveryWrite) {
    Library lib;
    const auto a = lib.movie("Again");
    const auto b = lib.movie("Both");
    const auto c = lib.movie("Once");
    // Rewatches, undated ones, equal dates at equal and different positions, partial dates.
    const std::vector<std::pair<WorkId, ViewingRow>> rows = {
        {a, {.watched_on = "2024-05-10", .position = 0}}, {a, {.watched_on = "2024-05-10", .position = 0}},
        {a, {.watched_on = std::nullopt, .position = 4}}, {a, {.watched_on = std::nullopt, .position = 1}},
        {a, {.watched_on = "2024", .position = 2}},       {a, {.watched_on = "2023-12-31", .position = 9}},
        {b, {.watched_on = "2024-05-10", .position = 1}}, {b, {.watched_on = "2024-05-10", .position = 0}},
        {b, {.watched_on = "2024-05", .position = 0}},    {c, {.watched_on = "2024-05-10", .position = 0}},
    };
    // Parallel to `rows`: the writes below pick their viewing by its index there.
    std::vector<Uuid> ids;
    for (const auto& [work, v] : rows) ids.push_back(lib.viewing(work, v));
    expect_counted_numbers(lib.db(), "made");

    // The numbers are kept between calls: each kind of write is read right after it.
    struct Write {
        const char* step;
        std::string sql;
    };
    // Index 7 is the viewing of `b` on 2024-05-10 at position 0. It starts as number 2, after the
    // partial date "2024-05"; losing its date makes it number 1 and pushes the other back.
    const std::string first_b = ids[7].to_string();
    // The writes build on one another, and each changes numbers of viewings it does not touch.
    // Taking positions from 5, for example, turns 4 and 1 into 1 and 4, so the two undated
    // viewings of `a` trade places.
    const Write writes[] = {
        {"an earlier viewing added",
         "INSERT INTO viewing (id, work_id, watched_on, position) VALUES ('00000000-0000-7000-8000-0000000000f0', '" +
             a.to_string() + "', '2001-01-01', 0)"},
        {"a date moved", "UPDATE viewing SET watched_on = '2030-01-01' WHERE id = '" + ids[5].to_string() + "'"},
        {"a date removed", "UPDATE viewing SET watched_on = NULL WHERE id = '" + first_b + "'"},
        {"positions swapped", "UPDATE viewing SET position = 5 - position WHERE work_id = '" + a.to_string() + "'"},
        {"a viewing moved to another work",
         "UPDATE viewing SET work_id = '" + c.to_string() + "' WHERE id = '" + ids[0].to_string() + "'"},
        {"a viewing removed", "DELETE FROM viewing WHERE id = '" + ids[3].to_string() + "'"},
    };
    for (const auto& w : writes) {
        ASSERT_TRUE(lib.db().exec(w.sql)) << w.step;
        expect_counted_numbers(lib.db(), w.step);
    }

    // Numbers read inside a transaction that is rolled back do not outlive it.
    ASSERT_TRUE(lib.db().exec("BEGIN"));
    // Removes the one undated viewing `a` still has, so its viewing of 2001-01-01 is number 1
    // inside the transaction and must be 2 again after the rollback.
    ASSERT_TRUE(lib.db().exec("DELETE FROM viewing WHERE work_id = '" + a.to_string() + "' AND watched_on IS NULL"));
    expect_counted_numbers(lib.db(), "inside the transaction");
    ASSERT_TRUE(lib.db().exec("ROLLBACK"));
    expect_counted_numbers(lib.db(), "after the rollback");
}

TEST(DiaryNumbers, FollowAWriteByAnotherConnection) {
    // Declared before the connections, so it is destroyed after them.
    TempDir dir;
    const auto file = dir.path() / "catalog.db";
    auto reader = db::open(file);
    auto writer = db::open(file);
    ASSERT_TRUE(reader && writer);
    const char* work = "00000000-0000-7000-8000-000000000001";
    ASSERT_TRUE(writer->exec(std::string("INSERT INTO work (id, kind, original_title, sort_title, created_at,"
                                         " updated_at, root_id) VALUES ('") +
                             work + "', 'movie', 'T', 't', 1, 1, '" + work + "')"));
    auto add = [&](const char* id, const char* on) {
        return writer->exec(std::string("INSERT INTO viewing (id, work_id, watched_on, position) VALUES ('") + id +
                            "', '" + work + "', '" + on + "', 0)");
    };
    ASSERT_TRUE(add("00000000-0000-7000-8000-000000000010", "2024-02-01"));
    // This read has to come between the two writes: it gives the reader numbers to keep, with the
    // February viewing as number 1.
    expect_counted_numbers(*reader, "first read");
    ASSERT_TRUE(add("00000000-0000-7000-8000-000000000011", "2024-01-01"));
    // The January viewing now comes first, so February must be number 2. SQLite's update hooks and
    // `sqlite3_total_changes` report only a connection's own writes, so they would not tell the
    // reader of this one.
    expect_counted_numbers(*reader, "after the other connection's write");
}

} // namespace
