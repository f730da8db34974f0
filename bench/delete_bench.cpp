// Deletes by id on generated libraries (bench/synthetic_library.hpp) of 5,000 and 50,000 top-level
// works: each delete_edition and delete_work in its own transaction, as the commands run them, on
// a copy of the library, beside the statements the deletes ran before (the three sweeps of every
// deleted edition: viewings, watchlist, editions made from another) timed alone on the same copy.
// Alternates ours and the anchor; prints min / median per delete, the ratio of the medians, the
// goal (3 ms at every size: the time of a delete does not grow with the library) and whether it is
// met.
//
// The libraries are written once and kept: RVH_BENCH_LIBRARIES (default /tmp/rvh-library-bench)
// holds <works>/catalog.db, shared with the library benchmark. RVH_BENCH_SIZES lists the sizes,
// default "5000,50000".
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "bench_support.hpp"
#include "catalog_core/db/edition_repo.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/db/work_repo.hpp"
#include "generated_library.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;
using namespace bench::generated;

namespace {

constexpr int kDeletes = 40;
constexpr double kGoalMs = 3.0;

// What every delete ran before it cleared the links of its own editions only.
constexpr const char* kFormerSweep =
    "UPDATE viewing SET edition_id = NULL"
    " WHERE edition_id IN (SELECT id FROM edition WHERE deleted_at IS NOT NULL);"
    "UPDATE watchlist SET edition_id = NULL"
    " WHERE edition_id IN (SELECT id FROM edition WHERE deleted_at IS NOT NULL);"
    "UPDATE edition SET derived_from_id = NULL"
    " WHERE derived_from_id IN (SELECT id FROM edition WHERE deleted_at IS NOT NULL);";

void check(Result<void> r) {
    if (!r) die(r.error().message());
}

template <class Id>
std::vector<Id> live_ids(db::Database& db, const char* sql) {
    std::vector<Id> out;
    auto s = or_die(db.prepare(sql));
    while (or_die(s.step())) {
        const auto id = Id::try_parse(or_die(s.text(0)));
        if (!id) die("an id that does not read");
        out.push_back(*id);
    }
    return out;
}

void print_row(const char* name, int size, Figure ours, Figure anchor) {
    const double ratio = anchor.median > 0 ? ours.median / anchor.median : 0;
    std::printf("%-34s %7d %9.3f / %-9.3f %9.3f / %-9.3f %7.3f  <= %.0f %s\n", name, size, ours.min, ours.median,
                anchor.min, anchor.median, ratio, kGoalMs, ours.median <= kGoalMs ? "met" : "missed");
}

void measure(int size) {
    const fs::path source = library_file(size);
    { auto made = open_library(size); } // generated on the first run
    bench::TempFolder tmp("rvh-delete-bench");
    const fs::path copy = tmp.path / "catalog.db";
    fs::copy_file(source, copy);
    auto db = or_die(db::open(copy));

    const auto editions = live_ids<EditionId>(
        db, "SELECT id FROM edition WHERE deleted_at IS NULL ORDER BY substr(id, 30) LIMIT 40");
    const auto works = live_ids<WorkId>(
        db, "SELECT id FROM work WHERE deleted_at IS NULL AND parent_id IS NULL ORDER BY substr(id, 30) LIMIT 40");
    const auto in_transaction = [&](const auto& body) {
        check(db.exec("BEGIN IMMEDIATE"));
        body();
        check(db.exec("COMMIT"));
    };
    std::vector<double> edition_ms, work_ms, sweep_ms;
    for (int i = 0; i < kDeletes; ++i) {
        if (i < static_cast<int>(editions.size()))
            edition_ms.push_back(timed([&] {
                in_transaction([&] { or_die(db::edition_repo::soft_delete_edition(db, editions[i], db::now_ms())); });
            }));
        sweep_ms.push_back(timed([&] { in_transaction([&] { check(db.exec(kFormerSweep)); }); }));
        if (i < static_cast<int>(works.size()))
            work_ms.push_back(timed([&] {
                in_transaction([&] { or_die(db::work_repo::soft_delete_work(db, works[i], db::now_ms())); });
            }));
    }
    print_row("delete_edition", size, figure(edition_ms), figure(sweep_ms));
    print_row("delete_work", size, figure(work_ms), figure(sweep_ms));
}

} // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    benchmark::Initialize(&argc, argv); // accepts the flags `make bench` passes to every benchmark
    std::printf("%-34s %7s %21s %21s %7s  %s\n", "delete (ms, min / median)", "works", "ours",
                "former sweep alone", "ratio", "goal");
    for (int size : sizes("5000,50000")) measure(size);
    benchmark::Shutdown();
    return 0;
}
