// The editions mode's listing (edition_ids) on generated libraries of 50,000 and 200,000 top-level
// works (80,000 and 320,000 editions, bench/synthetic_library.hpp), through the order kept with the
// connection, beside the sorting statement of the listing (sorted_edition_ids, the same SQL with an
// ORDER BY) run by the sqlite3 program on the same file. Prints min / median of the runs, the ratio
// of the medians and the goal, for repeated listings, the first listing of a new connection (the
// order made), a listing after writes of this connection (kept order brought up to date), after
// another connection's write (made afresh) and after the facets of a category, and the memory the
// kept order holds.
//
// The libraries are written once and kept: RVH_BENCH_LIBRARIES (default /tmp/rvh-library-bench)
// holds <works>/catalog.db, shared with the library benchmark. RVH_BENCH_SIZES lists the sizes,
// default "50000,200000".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "catalog_core/db/library_repo.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/db/shelf_repo.hpp"
#include "catalog_core/kept/library_cache_editions.hpp"
#include "generated_library.hpp"
#include "sqlite_anchor.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;
using db::EditionQuery;
namespace shelf = catalog_core::db::shelf_repo;

using namespace bench::generated;

namespace {

constexpr int kRuns = 5;

Figure runs(const std::function<double()>& once) {
    std::vector<double> v;
    for (int i = 0; i < kRuns; ++i) v.push_back(once());
    return figure(std::move(v));
}

void write(db::Database& db, const std::string& sql) {
    if (!db.exec(sql)) die("write: " + sql);
}

// A write that changes nothing the order holds.
const std::string kTouch = "UPDATE edition SET updated_at = updated_at + 1 WHERE rowid = (SELECT min(rowid) FROM edition)";

// A write that moves one edition in the date order (its date added) and one in the title order (the
// sort title of a film that has editions); a second one puts both back.
const std::string kMove =
    "UPDATE edition SET created_at = -created_at WHERE rowid = (SELECT min(rowid) FROM edition WHERE deleted_at IS NULL);"
    " UPDATE work SET sort_title = CASE WHEN sort_title LIKE '~%' THEN substr(sort_title, 2) ELSE '~' || sort_title END"
    " WHERE id = (SELECT iw.root_id FROM edition_item i JOIN work iw ON iw.id = i.work_id"
    " WHERE i.position = 0 ORDER BY i.rowid LIMIT 1)";

EditionQuery query(EditionSort sort, bool descending) {
    EditionQuery q;
    q.sort = sort;
    q.descending = descending;
    q.title_language = "en";
    return q;
}

// The sorting statement of the listing, as it ran, for the sqlite3 program.
std::vector<std::string> sorting_statements(db::Database& db, const EditionQuery& q) {
    bench::Recorder recorder(db.handle());
    or_die(shelf::sorted_edition_ids(db, q));
    return recorder.statements;
}

void print_row(const std::string& name, int size, Figure ours, Figure theirs, double goal) {
    const double ratio = theirs.median > 0 ? ours.median / theirs.median : 0;
    char goal_text[32] = "-";
    if (goal > 0) std::snprintf(goal_text, sizeof goal_text, "<= %.0f%s", goal, ours.median <= goal ? "" : " (missed)");
    std::printf("%-44s %7d %9.2f / %-9.2f %9.2f / %-9.2f %7.3f  %s\n", name.c_str(), size, ours.min, ours.median,
                theirs.min, theirs.median, ratio, goal_text);
}

void measure(int size) {
    db::Database db = open_library(size);
    const fs::path file = library_file(size);
    const double goal = size >= 200'000 ? 200 : 50;
    struct Row {
        std::string name;
        EditionQuery q;
        double goal;
    };
    EditionQuery dvd = query(EditionSort::Title, false);
    dvd.filters.mediums = {"DVD"};
    EditionQuery search = query(EditionSort::Title, false);
    search.search = "la";
    EditionQuery outside = query(EditionSort::Title, false);
    outside.filters.outside_collection = true;
    const std::vector<Row> rows = {
        {"edition_ids, title", query(EditionSort::Title, false), goal},
        {"edition_ids, year descending", query(EditionSort::Year, true), goal},
        {"edition_ids, date added", query(EditionSort::DateAdded, false), goal},
        {"edition_ids, purchase date", query(EditionSort::PurchaseDate, true), goal},
        {"edition_ids, outside included", outside, goal},
        {"edition_ids, DVD", dvd, 0},
        {"edition_ids, search \"la\"", search, 0},
    };
    const EditionQuery& title = rows[0].q;

    // The anchors first, on a file nobody writes meanwhile.
    std::vector<std::vector<std::string>> groups;
    for (const auto& row : rows) groups.push_back(sorting_statements(db, row.q));
    std::vector<Figure> anchors;
    for (auto& times : bench::sqlite3_runs(file, groups, kRuns)) anchors.push_back(figure(std::move(times)));

    // A new connection's first listing: the order made from the tables.
    const Figure first = runs([&] {
        db::Database fresh = or_die(db::open(file));
        return timed([&] { or_die(shelf::edition_ids(fresh, title)); });
    });
    print_row("edition_ids, title, first of a connection", size, first, anchors[0], goal);

    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (or_die(shelf::edition_ids(db, row.q)) != or_die(shelf::sorted_edition_ids(db, row.q)))
            die(row.name + ": the kept order answers otherwise than the statement");
        const Figure ours = runs([&] { return timed([&] { or_die(shelf::edition_ids(db, row.q)); }); });
        print_row(row.name, size, ours, anchors[r], row.goal);
    }

    const Figure after_touch = runs([&] {
        write(db, kTouch);
        return timed([&] { or_die(shelf::edition_ids(db, title)); });
    });
    print_row("edition_ids, title, after a write", size, after_touch, anchors[0], goal);

    const auto moved = [&](const EditionQuery& q) {
        return runs([&] {
            write(db, kMove);
            return timed([&] { or_die(shelf::edition_ids(db, q)); });
        });
    };
    // twice kRuns moves: the library is left as generated
    print_row("edition_ids, title, after an edit that moves", size, moved(title), anchors[0], goal);
    print_row("edition_ids, date added, after an edit", size, moved(rows[2].q), anchors[2], goal);
    for (const auto& row : rows)
        if (or_die(shelf::edition_ids(db, row.q)) != or_die(shelf::sorted_edition_ids(db, row.q)))
            die(row.name + ": the kept order, brought up to date, answers otherwise than the statement");

    // Another connection's commit: this one cannot tell what changed and makes the order afresh.
    db::Database other = or_die(db::open(file));
    const Figure after_other = runs([&] {
        write(other, kTouch);
        return timed([&] { or_die(shelf::edition_ids(db, title)); });
    });
    print_row("edition_ids, title, after another's write", size, after_other, anchors[0], goal);

    // the facets of one category write their temporary tables only: the order holds
    db::FacetScope scope;
    scope.category_ids = {*CategoryId::try_parse(or_die(synthetic::written_library(db)).top_categories.at(0))};
    or_die(shelf::edition_ids(db, title));
    const Figure after_facets = runs([&] {
        or_die(db::library_repo::library_facets(db, scope));
        return timed([&] { or_die(shelf::edition_ids(db, title)); });
    });
    print_row("edition_ids, title, after category facets", size, after_facets, anchors[0], goal);
    const auto* order = or_die(db::library_cache::edition_order(db, "en"));
    std::printf("%-44s %7d %9.1f MiB\n", "kept edition order", size,
                static_cast<double>(order->memory_bytes()) / (1024.0 * 1024.0));
}

} // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    benchmark::Initialize(&argc, argv); // accepts the flags `make bench` passes to every benchmark
    std::printf("%-44s %7s %21s %21s %7s  %s\n", "query (ms, min / median)", "works", "ours (kept order)",
                "sqlite3, sorting SQL", "ratio", "goal");
    for (int size : sizes("50000,200000")) measure(size);
    benchmark::Shutdown();
    return 0;
}
