// The statistics page's two calls on generated libraries of 50,000 and 200,000 top-level works
// (bench/synthetic_library.hpp): the census of the collection (collection_statistics) and the
// purchases and viewings of all years and of one year (statistics, with the cards of the most
// watched works), each beside the statements it runs today timed in the sqlite3 program on the same
// file. Prints min / median of the runs, the ratio of the medians, the goal and whether it is met,
// for the first call of a connection just opened, a call after a write (the census follows it, the
// rest is counted) and for the same call again (the answer kept until the next write). The anchor
// of a census made afresh is what it reads (its passes and the statistics of all years read along,
// one after the other here, beside the longest of them: the floor when all are read at once); that
// of the other rows is the SQL the call runs when it counts everything (as inside a transaction).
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
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "catalog_core/db/library_repo.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/kept/collection_census.hpp"
#include "catalog_core/kept/kept_rows.hpp"
#include "catalog_core/db/stats_repo.hpp"
#include "generated_library.hpp"
#include "sqlite_anchor.hpp"
#include "synthetic_library.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;
namespace stats = catalog_core::db::stats_repo;

using namespace bench::generated;

namespace {

constexpr int kRuns = 5;
// A first call: 50 ms up to 100,000 works, 200 ms above; the page's first visit, both calls drawn.
constexpr double kFirstGoalMs = 50, kFirstGoalLargeMs = 200, kPageGoalMs = 500;

void print_row(const std::string& name, int size, Figure ours, Figure theirs, double goal) {
    const double ratio = theirs.median > 0 ? ours.median / theirs.median : 0;
    char goal_text[32] = "-";
    if (goal > 0) std::snprintf(goal_text, sizeof goal_text, "<= %.0f %s", goal, ours.median <= goal ? "met" : "missed");
    std::printf("%-40s %7d %9.2f / %-9.2f %9.2f / %-9.2f %7.3f  %s\n", name.c_str(), size, ours.min, ours.median,
                theirs.min, theirs.median, ratio, goal_text);
}

// What a census made afresh reads today (census_reading()), its one bind written in.
std::vector<std::string> census_statements() {
    auto reading = stats::census_reading();
    for (auto& sql : reading.statements)
        for (std::size_t at; (at = sql.find(":year")) != std::string::npos;) sql.replace(at, 5, "NULL");
    return reading.statements;
}

void measure(int size) {
    const double first_goal = size <= 100'000 ? kFirstGoalMs : kFirstGoalLargeMs;
    db::Database db = open_library(size);
    const fs::path file = library_file(size);
    const auto statistics = [&](std::optional<std::int32_t> year) {
        return [&db, year] {
            or_die(stats::statistics<db::library_repo::LibraryItem>(db, year, [&](std::span<const WorkId> ids) {
                return db::library_repo::library_items(db, ids, "en", std::nullopt);
            }));
        };
    };
    const auto years = or_die(stats::statistics_rows(db, std::nullopt)).years;
    const std::optional<std::int32_t> latest = years.empty() ? std::nullopt : std::optional(years.front());
    struct Call {
        std::string name;
        std::function<void()> run;
        double goal;
    };
    const std::vector<Call> calls = {
        {"collection_statistics", [&] { or_die(stats::collection_statistics(db)); }, size <= 50'000 ? 150.0 : 0.0},
        {"statistics, all years", statistics(std::nullopt), 0},
        {"statistics, " + (latest ? std::to_string(*latest) : std::string("no year")), statistics(latest), 0},
    };
    const auto touch = [&] {
        if (!db.exec("UPDATE edition SET updated_at = updated_at WHERE rowid = (SELECT min(rowid) FROM edition)"))
            die("touch");
    };
    std::vector<std::vector<std::string>> groups;
    for (const auto& call : calls) {
        touch(); // the statements of a call that counts, not of one answered from what was kept
        // inside a transaction every call counts in SQL, as it did before anything was kept
        if (!db.exec("BEGIN")) die("begin");
        {
            bench::Recorder recorder(db.handle());
            call.run();
            groups.push_back(recorder.statements);
        }
        if (!db.exec("ROLLBACK")) die("rollback");
    }
    // each statement of a census made afresh a group of its own: summed, and the longest
    const auto census_sql = census_statements();
    for (const auto& sql : census_sql) groups.push_back({sql});
    const auto anchors = bench::sqlite3_runs(file, groups, kRuns);
    std::vector<double> census_sum, census_longest;
    for (int r = 0; r < kRuns; ++r) {
        double sum = 0, longest = 0;
        for (std::size_t g = calls.size(); g < groups.size(); ++g) {
            sum += anchors[g][static_cast<std::size_t>(r)];
            longest = std::max(longest, anchors[g][static_cast<std::size_t>(r)]);
        }
        census_sum.push_back(sum);
        census_longest.push_back(longest);
    }
    std::size_t census_bytes = 0;
    for (std::size_t c = 0; c < calls.size(); ++c) {
        // after a write, counted again; then asked again, the answer kept
        std::vector<double> counted, kept;
        for (int r = 0; r < kRuns; ++r) {
            touch();
            counted.push_back(timed(calls[c].run));
            kept.push_back(timed(calls[c].run));
        }
        // the first call of a connection just opened (the statement cache and kept memory empty)
        std::vector<double> first;
        for (int r = 0; r < kRuns; ++r) {
            db::Database fresh = or_die(db::open(file));
            const auto run = c == 0 ? std::function<void()>([&] { or_die(stats::collection_statistics(fresh)); })
                                    : std::function<void()>([&] {
                                          or_die(stats::statistics<db::library_repo::LibraryItem>(
                                              fresh, c == 1 ? std::nullopt : latest, [&](std::span<const WorkId> ids) {
                                                  return db::library_repo::library_items(fresh, ids, "en", std::nullopt);
                                              }));
                                      });
            first.push_back(timed(run));
            if (c == 0 && r == 0) census_bytes = stats::census_memory_bytes(fresh);
        }
        if (c == 0) {
            print_row(calls[c].name + ", first of a connection", size, figure(first), figure(census_sum), first_goal);
            print_row("  beside its longest statement", size, figure(first), figure(census_longest), first_goal);
        } else {
            print_row(calls[c].name + ", first of a connection", size, figure(first), figure(anchors[c]), 0);
        }
        print_row(calls[c].name + ", after a write", size, figure(counted), figure(anchors[c]), calls[c].goal);
        print_row(calls[c].name + ", again", size, figure(kept), figure(anchors[c]), calls[c].goal);
    }
    // The page's two calls on a connection just opened, one after the other (the census reads the
    // statistics along), and warmed as the program does after opening a library: read ahead and
    // made without the catalogue lock, then kept under it.
    const std::vector<double>& both_anchor = census_sum;
    std::vector<double> both, ahead, held;
    for (int r = 0; r < kRuns; ++r) {
        {
            db::Database fresh = or_die(db::open(file));
            both.push_back(timed([&] {
                or_die(stats::collection_statistics(fresh));
                or_die(stats::statistics_rows(fresh, std::nullopt));
            }));
        }
        db::Database fresh = or_die(db::open(file));
        std::optional<db::kept_rows::Ahead> reading;
        std::shared_ptr<void> made;
        ahead.push_back(timed([&] {
            auto begun = or_die(db::kept_rows::Ahead::begin(fresh, {stats::census_reading()}));
            if (!begun) die("no readers");
            reading = std::move(*begun);
            if (auto read = reading->read(); !read) die(read.error().message());
            made = or_die(stats::make_census(*reading->claim(0)));
        }));
        held.push_back(timed([&] {
            if (!or_die(reading->offer(fresh)) || !or_die(stats::keep_census(fresh, std::move(made), reading->stamp())))
                die("written meanwhile");
            or_die(stats::statistics_rows(fresh, std::nullopt));
        }));
    }
    print_row("census + statistics, first of a connection", size, figure(both), figure(both_anchor), kPageGoalMs);
    print_row("  warmed: read ahead, without the lock", size, figure(ahead), figure(both_anchor), 0);
    print_row("  warmed: kept, the lock held", size, figure(held), figure(both_anchor), 0);
    std::printf("%-40s %7d %8.1f MB kept for the census\n", "memory", size, static_cast<double>(census_bytes) / 1e6);
}

} // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    benchmark::Initialize(&argc, argv); // accepts the flags `make bench` passes to every benchmark
    std::printf("%-40s %7s %21s %21s %7s  %s\n", "call (ms, min / median)", "works", "ours", "sqlite3, today's SQL",
                "ratio", "goal");
    for (int size : sizes("50000,200000")) measure(size);
    benchmark::Shutdown();
    return 0;
}
