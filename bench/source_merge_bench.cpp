// A merge through an import profile of three sources, 300 credits each, on the generated library
// with 20,000 people, against the same number of bare indexed lookups in the same run; the query
// plans of the person and genre lookups are printed once.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/integrations/source/three_way_merge.hpp"
#include "synthetic_library.hpp"

using namespace catalog_core;

namespace {

// make_record takes its people modulo this number and setup() writes "Person 0" to "Person 19999",
// so a name in a credit has a row to be found by.
constexpr int kPeople = 20000;
constexpr int kCredits = 300;
// make_record picks the source by index. setup() writes its source ids under "tmdb" alone, so that
// spelling must stay the same in both places.
const char* const kSources[] = {"tmdb", "ext.b", "ext.c"};

struct Setup {
    Catalog catalog;
    std::vector<FetchedWork> fetched;
};

// Unlike assert, this still evaluates its argument in a build with NDEBUG. That matters because
// setup() runs its inserts inside the argument.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "source_merge_bench: %s failed\n", what);
        std::abort();
    }
}

// The first source knows its people by id, the second names them only, the third gives ids the
// catalogue has never seen, so its lookups fall back on the names.
ImportedWork make_record(int s) {
    ImportedWork r;
    r.source = kSources[s];
    r.provider = kSources[s];
    r.id = std::to_string(100 + s);
    r.tracked = {kSources[s]};
    r.ids = {{"imdb", "tt0078748"}};
    // Title and year each come from one source only, so the three records fill different gaps and
    // the merge has to draw on more than one of them.
    r.original_title = s == 0 ? "Alien" : "";
    r.year = s == 1 ? std::optional<std::int32_t>(1979) : std::nullopt;
    r.overview = "In space no one can hear you scream.";
    // One genre of each kind of question: an id that setup() maps for "tmdb" alone, a name without
    // an id, and an id that setup() never writes.
    r.genres = {{std::string("g1"), "Genre 1"}, {std::nullopt, "Genre 2"}, {std::string("x9"), "Unknown genre"}};
    for (int i = 0; i < kCredits; ++i) {
        // Within a source the 300 people are distinct, since 300 * 61 = 18,300 stays below
        // kPeople. The offset of 997 keeps the sources apart as well: source 0 starts 0, 61, 122,
        // source 1 starts 997, 1058, and source 2 starts at 1994 and wraps at i = 296 to person
        // 50.
        const int person = (s * 997 + i * 61) % kPeople;
        std::optional<std::string> sid;
        // The prefix "p" and the number must match the person_source_id values written in setup().
        // With s == 1 neither condition holds and the id stays empty.
        if (s == 0) sid = "p" + std::to_string(person);
        if (s == 2) sid = "new" + std::to_string(i);
        // Each seventh credit, from i = 0 to 294, is a director: 43 directors and 257 cast.
        r.credits.push_back({sid, "Person " + std::to_string(person), i % 7 ? CreditRole::Cast : CreditRole::Director,
                             std::string("Role ") + std::to_string(i)});
    }
    return r;
}

// Built on the first call and handed out by reference afterwards, so repeated runs of the
// benchmark share one library. The object is never deleted and lives until the process ends.
Setup& setup() {
    static Setup* made = [] {
        auto opened = Catalog::open_in_memory();
        check(bool(opened), "open");
        auto* s = new Setup{std::move(*opened), {}};
        auto& db = s->catalog.database();
        check(bool(synthetic::generate(db, synthetic::scaled(2000))), "generate");
        // One transaction holds all 40,000 person and source id rows. Without it each insert would
        // be a transaction of its own and the setup would take much longer.
        check(bool(db.exec("BEGIN")), "begin");
        auto person = db.prepare_uncached("INSERT INTO person (id, name, created_at, updated_at) VALUES (?1, ?2, 1, 1)");
        auto source = db.prepare_uncached("INSERT INTO person_source_id (person_id, source, value) VALUES (?1, 'tmdb', ?2)");
        check(person && source, "prepare");
        for (int i = 0; i < kPeople; ++i) {
            // The same id goes into both rows, which is what lets the lookup join person_source_id
            // back to person.
            const auto id = *Uuid::new_v7();
            check(bool(person->execute({id, "Person " + std::to_string(i)})), "person");
            check(bool(source->execute({id, "p" + std::to_string(i)})), "person source id");
        }
        // The genre row already exists at this point, so its id is selected by name. LIMIT 1 keeps
        // the mapping to a single genre if the name occurs more than once.
        auto genre_source =
            db.prepare_uncached("INSERT INTO genre_source_id (genre_id, source, value) SELECT id, 'tmdb', 'g1' FROM genre"
                                " WHERE name = 'Genre 1' LIMIT 1");
        check(bool(genre_source) && bool(genre_source->execute({})), "genre source id");
        check(bool(db.exec("COMMIT")), "commit");
        // The records are made here once, so the timed merge doesn't include building 900 credits.
        for (int i = 0; i < 3; ++i) s->fetched.push_back({make_record(i), {}, {}, std::nullopt});
        return s;
    }();
    return *made;
}

// EXPLAIN QUERY PLAN describes a statement without running it, so the parameters can stay unbound.
// A statement that fails to prepare is passed over, and the others are still printed.
void print_plans(db::Database& db) {
    // The statements of reference_repo's lookups for a source that the merge asks (by source id,
    // then by name), then the older single statement of people_for_source.
    const char* const queries[] = {
        "SELECT p.id, p.name FROM person_source_id s JOIN person p ON p.id = s.person_id"
        " WHERE s.source = ?1 AND s.value = ?2 AND p.deleted_at IS NULL LIMIT 1",
        "SELECT p.id, p.name FROM person p LEFT JOIN person_source_id s ON s.person_id = p.id AND s.source = ?1"
        " WHERE p.name = ?3 COLLATE NOCASE AND p.deleted_at IS NULL AND (?2 IS NULL OR s.value IS NULL)"
        " ORDER BY s.value IS NULL, p.rowid LIMIT 1",
        "SELECT g.id, g.name FROM genre_source_id s JOIN genre g ON g.id = s.genre_id"
        " WHERE s.source = ?1 AND s.value = ?2 AND g.deleted_at IS NULL LIMIT 1",
        "SELECT g.id, g.name FROM genre g LEFT JOIN genre_source_id s ON s.genre_id = g.id AND s.source = ?1"
        " WHERE g.name = ?3 COLLATE NOCASE AND g.deleted_at IS NULL AND (?2 IS NULL OR s.value IS NULL)"
        " ORDER BY s.value IS NULL, g.rowid LIMIT 1",
        "SELECT p.id, p.name FROM person p LEFT JOIN person_source_id s ON s.person_id = p.id AND s.source = ?1"
        " WHERE p.deleted_at IS NULL AND (s.value = ?2 OR (p.name = ?3 COLLATE NOCASE AND (?2 IS NULL OR s.value IS NULL)))"
        " ORDER BY s.value IS NULL LIMIT 1",
    };
    for (const char* q : queries) {
        auto plan = db.prepare_uncached(std::string("EXPLAIN QUERY PLAN ") + q);
        if (!plan) continue;
        std::printf("plan of: %s\n", q);
        while (true) {
            auto row = plan->step();
            if (!row || !*row) break;
            // The columns of a plan row are id, parent, an unused one and detail; index 3 is the
            // readable text.
            auto detail = plan->text(3);
            std::printf("  %s\n", detail ? detail->c_str() : "?");
        }
    }
}

void BM_ProfileMergeAgainstLookups(benchmark::State& state) {
    auto& s = setup();
    // The benchmark library may call this function several times while it settles the number of
    // iterations. The comma expression initialises a static, so the plans are printed on the first
    // call only.
    static const bool printed = (print_plans(s.catalog.database()), true);
    (void)printed;
    const ImportOptions options{std::nullopt, "en-US", {{"fr", "FR"}}};
    auto draft = Work::with_title("Alien");
    check(bool(draft), "draft");
    // Both sides are timed by hand within the same iteration, so they meet the same machine
    // conditions. The time the library itself reports covers merge and lookups together; the
    // counters below tell them apart.
    double merge_s = 0, lookups_s = 0;
    std::size_t diffs = 0;
    for (auto _ : state) {
        merge_s += bench::seconds_of([&] {
            auto m = s.catalog.profile_merge(*draft, s.fetched, {}, options);
            check(bool(m), "merge");
            diffs = m->diffs.size();
            benchmark::DoNotOptimize(m);
        });
        // The distinct questions a merge asks: one per credit and genre of each source.
        lookups_s += bench::seconds_of([&] {
            // Each iteration asks 3 * (300 + 3) = 909 questions, one after the other. The string
            // views passed on point into s.fetched, which outlives the calls.
            auto& db = s.catalog.database();
            for (const auto& f : s.fetched) {
                for (const auto& c : f.work.credits) {
                    auto p = db::reference_repo::person_for_source_indexed(
                        db, f.work.source, c.source_id ? std::optional<std::string_view>(*c.source_id) : std::nullopt,
                        c.name);
                    check(bool(p), "person lookup");
                    benchmark::DoNotOptimize(p);
                }
                for (const auto& g : f.work.genres) {
                    auto found = db::reference_repo::genre_for_source_indexed(
                        db, f.work.source, g.source_id ? std::optional<std::string_view>(*g.source_id) : std::nullopt,
                        g.name);
                    check(bool(found), "genre lookup");
                    benchmark::DoNotOptimize(found);
                }
            }
        });
    }
    // The sums are in seconds over all iterations, hence the division by n and the factor 1000.
    // The ratio needs neither, because both sums cover the same iterations.
    const double n = static_cast<double>(state.iterations());
    state.counters["merge_ms"] = 1000 * merge_s / n;
    state.counters["lookups_ms"] = 1000 * lookups_s / n;
    state.counters["ratio"] = merge_s / lookups_s;
    state.counters["diffs"] = static_cast<double>(diffs);
}
BENCHMARK(BM_ProfileMergeAgainstLookups)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
