// The library queries on a generated library of 50,000 works (2,000 series with their seasons and
// episodes), 80,000 editions, 250,000 tracks and 100,000 viewings, in a temporary folder: the work
// ids in the default sort, with a search of one and of three letters and with edition filters, the
// cards of 100 works, and the facets of the whole library and of one category. After the runs each
// operation's statements (as SQLite ran them, values written in) are timed again in the sqlite3
// program on the same file, and their query plans are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "catalog_core/db/library_repo.hpp"
#include "catalog_core/db/open.hpp"
#include "synthetic_library.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace catalog_core;
using db::FacetScope;
using db::LibraryQuery;

namespace {

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "rvh-library-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The generated library, made once for every benchmark of the run.
struct Bench {
    Folder folder;
    fs::path file = folder.path / "catalog.db";
    db::Database db;
    synthetic::Library library;
    std::vector<WorkId> first_ids; // the first 100 of the default listing

    static Bench& get() {
        static Bench bench;
        return bench;
    }

private:
    Bench() : db(open_or_die(file)) {
        const auto start = std::chrono::steady_clock::now();
        auto made = synthetic::generate(db, synthetic::Size{});
        if (!made) die(made.error());
        library = *made;
        std::fprintf(stderr, "generated %d works (with seasons and episodes) and %d tracks in %.1f s\n", library.works,
                     library.tracks,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        auto ids = db::library_repo::library_ids(db, default_query());
        if (!ids) die(ids.error());
        first_ids.assign(ids->begin(), ids->begin() + std::min<std::size_t>(100, ids->size()));
    }
    static db::Database open_or_die(const fs::path& file) {
        auto db = db::open(file);
        if (!db) die(db.error());
        return std::move(*db);
    }
    [[noreturn]] static void die(const CatalogError& e) {
        std::fprintf(stderr, "%s\n", e.message().c_str());
        std::exit(1);
    }

public:
    static LibraryQuery default_query() {
        LibraryQuery q;
        q.title_language = "en";
        return q;
    }
};

LibraryQuery searching(const char* text) {
    LibraryQuery q = Bench::default_query();
    q.search = text;
    return q;
}

LibraryQuery edition_filters() {
    LibraryQuery q = Bench::default_query();
    q.filters.ownerships = {Ownership::Owned, Ownership::Lent};
    q.filters.resolutions = {"2160p"};
    q.filters.audio_languages = {"fr"};
    return q;
}

FacetScope one_category() {
    FacetScope s;
    s.category_ids = {*CategoryId::try_parse(Bench::get().library.top_categories[0])};
    return s;
}

// One operation of the benchmark table: what it does, and the call.
struct Operation {
    const char* name;
    std::function<std::size_t(db::Database&)> run; // answers the number of results
};

template <class T>
std::size_t size_or_die(const Result<T>& r) {
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().message().c_str());
        std::exit(1);
    }
    if constexpr (requires { r->size(); }) return r->size();
    else return 1;
}

const std::vector<Operation>& operations() {
    static const std::vector<Operation> ops = {
        {"library_ids, default sort", [](db::Database& db) { return size_or_die(db::library_repo::library_ids(db, Bench::default_query())); }},
        {"library_ids, year descending", [](db::Database& db) {
             LibraryQuery q = Bench::default_query();
             q.sort = LibrarySort::Year;
             q.descending = true;
             return size_or_die(db::library_repo::library_ids(db, q));
         }},
        {"library_ids, search \"b\"", [](db::Database& db) { return size_or_die(db::library_repo::library_ids(db, searching("b"))); }},
        {"library_ids, search \"bar\"", [](db::Database& db) { return size_or_die(db::library_repo::library_ids(db, searching("bar"))); }},
        {"library_ids, edition filters", [](db::Database& db) { return size_or_die(db::library_repo::library_ids(db, edition_filters())); }},
        {"library_ids, one tag", [](db::Database& db) {
             LibraryQuery q = Bench::default_query();
             q.filters.tag_ids = {*TagId::try_parse(Bench::get().library.first_tag)};
             return size_or_die(db::library_repo::library_ids(db, q));
         }},
        {"library_items, 100 ids", [](db::Database& db) {
             return size_or_die(db::library_repo::library_items(db, Bench::get().first_ids, "en", std::nullopt));
         }},
        {"library_items, 100 ids, search", [](db::Database& db) {
             return size_or_die(db::library_repo::library_items(db, Bench::get().first_ids, "en", std::string("zz")));
         }},
        {"library_facets, whole library", [](db::Database& db) { return size_or_die(db::library_repo::library_facets(db, {})); }},
        {"library_facets, one category", [](db::Database& db) { return size_or_die(db::library_repo::library_facets(db, one_category())); }},
    };
    return ops;
}

void BM_Library(benchmark::State& state) {
    auto& bench = Bench::get();
    const auto& op = operations()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(op.name);
    std::size_t n = 0;
    for (auto _ : state) n = op.run(bench.db);
    state.counters["results"] = static_cast<double>(n);
}
BENCHMARK(BM_Library)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

// ---- the same statements in the sqlite3 program

// Each statement SQLite ran for one call, with its values written in.
class Recorder {
public:
    explicit Recorder(db::Database& db) : db_(db) {
        sqlite3_trace_v2(db.handle(), SQLITE_TRACE_PROFILE, &Recorder::note, this);
    }
    ~Recorder() { sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr); }
    std::vector<std::string> statements;

private:
    static int note(unsigned, void* self, void* statement, void*) {
        char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        // the full-text module's own statements (on 'main'.'work_search_...') run inside ours
        if (sql && std::string_view(sql).find("'main'.") == std::string_view::npos)
            static_cast<Recorder*>(self)->statements.emplace_back(sql);
        sqlite3_free(sql);
        return 0;
    }
    db::Database& db_;
};

std::string run_program(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        ssize_t n = 0;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    return out;
}

constexpr int kRounds = 7;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The sqlite3 program's own time for the statements, each run kRounds times: the sum of the medians.
double program_ms(const fs::path& database, const fs::path& script, const std::vector<std::string>& statements) {
    {
        std::ofstream out(script);
        out << ".timer on\n.output /dev/null\n";
        for (const auto& sql : statements)
            for (int r = 0; r < kRounds; ++r) out << sql << ";\n";
    }
    const std::string report = run_program({"sqlite3", database.string(), ".read " + script.string()});
    std::vector<double> times;
    for (std::size_t at = report.find("Run Time: real "); at != std::string::npos;
         at = report.find("Run Time: real ", at + 1))
        times.push_back(std::atof(report.c_str() + at + 15) * 1000.0);
    double total = 0;
    for (std::size_t s = 0; s * kRounds + kRounds <= times.size(); ++s)
        total += median(std::vector<double>(times.begin() + static_cast<long>(s * kRounds),
                                            times.begin() + static_cast<long>(s * kRounds + kRounds)));
    return total;
}

void compare_with_the_program() {
    auto& bench = Bench::get();
    std::printf("\n%-34s %10s %12s %10s %9s\n", "operation", "ours (ms)", "sqlite3 (ms)", "statements", "results");
    std::map<std::string, std::vector<std::string>> plans;
    for (const auto& op : operations()) {
        std::vector<std::string> statements;
        {
            Recorder recorder(bench.db);
            op.run(bench.db);
            statements = recorder.statements;
        }
        std::vector<double> ours;
        std::size_t results = 0;
        for (int r = 0; r < kRounds; ++r) {
            const auto start = std::chrono::steady_clock::now();
            results = op.run(bench.db);
            ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        const double theirs = program_ms(bench.file, bench.folder.path / "statements.sql", statements);
        std::printf("%-34s %10.2f %12.2f %10zu %9zu\n", op.name, median(ours), theirs, statements.size(), results);
        for (const auto& sql : statements) {
            auto plan = bench.db.prepare_uncached("EXPLAIN QUERY PLAN " + sql);
            if (!plan) continue;
            std::string text;
            while (*plan->step()) text += "    " + *plan->text(3) + "\n";
            plans[op.name].push_back(sql.substr(0, 160) + (sql.size() > 160 ? "..." : "") + "\n" + text);
        }
    }
    std::printf("\nquery plans (statements abridged)\n");
    for (const char* name : {"library_ids, default sort", "library_ids, search \"bar\"", "library_ids, edition filters",
                             "library_items, 100 ids"}) {
        std::printf("== %s\n", name);
        for (const auto& p : plans[name]) std::printf("  %s", p.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    compare_with_the_program();
    benchmark::Shutdown();
    return 0;
}
