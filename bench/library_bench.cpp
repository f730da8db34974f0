// The library queries on generated libraries of 5,000, 50,000 and 200,000 top-level works (with
// series, seasons and episodes, editions, tracks and viewings in the proportions of
// bench/synthetic_library.hpp), each through our code and, in the sqlite3 program on the same file,
// through the statements the program ran before its queries were made set-wise and ordered from
// memory. Prints min / median of the runs, the ratio of the medians and the goal, the query plans
// of the new statements and the time of each statement of the passes after a write at 50,000
// works, the memory the kept orders hold at the largest size, and that of the editions order at
// every size (RVH_BENCH_ROWS="edition order memory" for that row alone).
//
// The libraries are written once and kept: RVH_BENCH_LIBRARIES (default /tmp/rvh-library-bench)
// holds <works>/catalog.db. RVH_BENCH_SIZES lists the sizes, default "5000,50000,200000";
// RVH_BENCH_ROWS, when set, keeps the rows whose name holds it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "catalog_core/db/filters.hpp"
#include "catalog_core/kept/library_cache.hpp"
#include "catalog_core/kept/library_cache_editions.hpp"
#include "catalog_core/kept/library_cache_facets.hpp"
#include "catalog_core/kept/kept_rows.hpp"
#include "catalog_core/db/library_repo.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/db/shelf_repo.hpp"
#include "catalog_core/search.hpp"
#include "synthetic_library.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace catalog_core;
using db::FacetScope;
using db::LibraryQuery;

namespace {

constexpr int kRuns = 5;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

template <class T>
T or_die(Result<T> r) {
    if (!r) die(r.error().message());
    return std::move(*r);
}

// ---- the libraries

struct Library {
    int top_level = 0; // top-level works asked for
    fs::path file;
    db::Database db;
    synthetic::Library info;
    std::optional<db::Database> other; // another connection's writes make the kept counts afresh
};

Library open_library(int top_level) {
    const char* root = std::getenv("RVH_BENCH_LIBRARIES");
    const fs::path folder = fs::path(root && *root ? root : "/tmp/rvh-library-bench") / std::to_string(top_level);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) die("cannot make " + folder.string() + ": " + ec.message());
    const fs::path file = folder / "catalog.db";
    const bool made = fs::exists(file);
    Library lib{top_level, file, or_die(db::open(file)), {}};
    if (made) {
        lib.info = or_die(synthetic::written_library(lib.db));
    } else {
        const auto start = std::chrono::steady_clock::now();
        // 48 films for every 2 series, as in the default library
        lib.info = or_die(synthetic::generate(lib.db, synthetic::scaled(top_level * 24 / 25)));
        std::fprintf(stderr, "generated %s: %d work rows in %.0f s\n", lib.file.c_str(), lib.info.works,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return lib;
}

// ---- the sqlite3 program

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

// The sqlite3 program's time for each group of statements, `runs` times over: per run, the sum
// over the group's statements.
std::vector<std::vector<double>> program_runs(const fs::path& database, const std::vector<std::vector<std::string>>& groups,
                                              int runs) {
    const fs::path script = database.parent_path() / "statements.sql";
    {
        std::ofstream out(script);
        out << ".output /dev/null\n";
        for (const auto& g : groups) // once untimed, to warm the cache as our own runs are
            for (const auto& sql : g) out << sql << ";\n";
        out << ".timer on\n";
        for (int r = 0; r < runs; ++r)
            for (const auto& g : groups)
                for (const auto& sql : g) out << sql << ";\n";
    }
    const std::string report = run_program({"sqlite3", database.string(), ".read " + script.string()});
    std::vector<double> times;
    for (std::size_t at = report.find("Run Time: real "); at != std::string::npos; at = report.find("Run Time: real ", at + 1))
        times.push_back(std::atof(report.c_str() + at + 15) * 1000.0);
    std::vector<std::vector<double>> out(groups.size());
    std::size_t t = 0;
    for (int r = 0; r < runs; ++r)
        for (std::size_t g = 0; g < groups.size(); ++g) {
            double sum = 0;
            for (std::size_t s = 0; s < groups[g].size() && t < times.size(); ++s) sum += times[t++];
            out[g].push_back(sum);
        }
    return out;
}

// ---- figures

struct Figure {
    double min = 0, median = 0;
};
Figure figure(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}
double p95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
}
double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// ---- the original statements, values written in

std::string sql_text(std::string_view text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string with_language(std::string sql) {
    for (auto at = sql.find(":lang"); at != std::string::npos; at = sql.find(":lang", at)) sql.replace(at, 5, "'en'");
    return sql;
}

std::string original_listing(LibrarySort sort, bool descending, const std::string& condition, const std::string& match) {
    std::string order = db::library_repo::work_order(sort, descending);
    std::string sql = "SELECT w.id FROM work w ";
    if (!match.empty())
        sql += "JOIN (SELECT d.work_id FROM work_search s JOIN work_search_doc d ON d.doc_id = s.rowid"
               " WHERE work_search MATCH " + sql_text(match) + ") m ON m.work_id = w.id";
    sql += " WHERE w.deleted_at IS NULL AND w.parent_id IS NULL";
    if (match.empty()) sql += " AND w.outside_collection = 0";
    else order = "w.outside_collection, " + order;
    if (!condition.empty()) sql += " AND " + condition;
    return with_language(sql + " ORDER BY " + order);
}

std::string original_tag_condition(const std::string& tag) {
    return "(SELECT count(DISTINCT t.tag_id) FROM (SELECT tag_id FROM work_tag WHERE work_id = w.id UNION ALL"
           " SELECT et.tag_id FROM edition_item i JOIN edition e ON e.id = i.edition_id AND e.deleted_at IS NULL"
           " JOIN edition_tag et ON et.edition_id = e.id JOIN work iw ON iw.id = i.work_id WHERE iw.root_id = w.id"
           ") t WHERE t.tag_id IN (SELECT value FROM json_each(" + sql_text("[\"" + tag + "\"]") + "))) = 1";
}

// Each statement SQLite ran for one call, with its values written in.
class Recorder {
public:
    explicit Recorder(db::Database& db) : db_(db) { sqlite3_trace_v2(db.handle(), SQLITE_TRACE_PROFILE, &Recorder::note, this); }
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

// A write that changes nothing but is counted: what the kept counts are thrown away for, and what
// the kept orders check the written works for.
void touch(db::Database& db) {
    if (!db.exec("UPDATE work SET updated_at = updated_at WHERE rowid = (SELECT min(rowid) FROM work)")) die("touch");
}

// A write to a value the orders compare (the date added of one work).
void shift_created(db::Database& db, int by) {
    if (!db.exec("UPDATE work SET created_at = created_at + " + std::to_string(by) +
                 " WHERE rowid = (SELECT min(rowid) FROM work WHERE parent_id IS NULL)"))
        die("shift_created");
}

// A write to the year of one work, which the kept orders and counts must follow.
void shift_year(db::Database& db, int by) {
    if (!db.exec("UPDATE work SET year = COALESCE(year, 2000) + " + std::to_string(by) +
                 " WHERE rowid = (SELECT min(rowid) FROM work WHERE parent_id IS NULL AND deleted_at IS NULL)"))
        die("shift_year");
}

// The first call of a connection opened for it: nothing kept yet, SQLite's page cache empty.
double first_call(Library& lib, const std::function<void(db::Database&)>& call) {
    db::Database fresh = or_die(db::open(lib.file));
    return [&] {
        const auto start = std::chrono::steady_clock::now();
        call(fresh);
        return since(start);
    }();
}

// The full-text query alone, as the anchor of a search: its rows stepped through on a connection
// of its own, in this process.
double match_alone(Library& lib, const std::string& search) {
    db::Database own = or_die(db::open(lib.file));
    auto s = or_die(own.prepare("SELECT rowid FROM work_search WHERE work_search MATCH ?1"));
    if (!s.bind(1, *search::fts_prefix_query(search))) die("bind");
    std::int64_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    while (or_die(s.step())) sum += or_die(s.int64(0));
    const double ms = since(start);
    if (sum < 0) die("rowid");
    return ms;
}

// The SQL of the answer itself, the matched live top-level works in the listing's order, stepped
// through on a connection of its own like the full-text query alone.
double answer_sql_alone(Library& lib, const std::string& search) {
    db::Database own = or_die(db::open(lib.file));
    const std::string match = *search::fts_prefix_query(search);
    auto s = or_die(own.prepare(original_listing(LibrarySort::Title, false, "", match)));
    std::size_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    while (or_die(s.step())) n += or_die(s.text(0)).size();
    const double ms = since(start);
    if (n == 0) die("answer");
    return ms;
}

// The facet statements as they ran before the editions of several works were counted apart: the
// recorded pass with that count folded back into the edition tally.
std::vector<std::string> original_facets(db::Database& db, const FacetScope& scope) {
    touch(db);
    std::vector<std::string> statements;
    {
        // inside a transaction the whole library is counted by statements, not by the kept tally
        if (!db.exec("BEGIN")) die("begin");
        Recorder recorder(db);
        or_die(db::library_repo::library_facets(db, scope));
        statements = std::move(recorder.statements);
        if (!db.exec("ROLLBACK")) die("rollback");
    }
    std::vector<std::string> out;
    const std::string tally = "SELECT e.medium, e.country, e.packaging, e.location, e.publisher, e.ownership, e.nature, e.form";
    for (auto sql : statements) {
        if (sql.starts_with("PRAGMA data_version") || sql.starts_with("SELECT count(*) FROM (SELECT c.edition_id")) continue;
        if (sql.starts_with(tally)) sql.insert(tally.size(), ", e.id IN (" + std::string(db::filters::kSeveralWorks) + ")");
        out.push_back(sql);
    }
    return out;
}

// ---- the table

struct Row {
    std::string name;
    double goal50 = 0; // ms at 50,000 works; 4 times that at 200,000
    std::function<double(Library&)> ours;          // one run, in ms
    std::function<std::vector<std::string>(Library&)> original; // the statements of one run
    bool p95_of_searches = false;
    double ratio_goal = 0; // at most this many times the anchor, at every size
    // an anchor timed in this process instead (a statement too quick for the program's timer)
    std::function<double(Library&)> anchor = nullptr;
};

std::vector<std::string> prefixes(db::Database& db) {
    std::set<std::string> seen;
    std::vector<std::string> out;
    auto s = or_die(db.prepare("SELECT original_title FROM work WHERE parent_id IS NULL ORDER BY rowid"));
    int n = 0;
    while (or_die(s.step()) && out.size() < 200) {
        for (const auto& word : title_tokens(or_die(s.text(0)))) {
            const std::size_t length = 2 + static_cast<std::size_t>(n % 5);
            if (word.size() < length) continue;
            std::string prefix = word.substr(0, length);
            if (seen.insert(prefix).second) {
                out.push_back(prefix);
                ++n;
            }
            break;
        }
    }
    return out;
}

LibraryQuery listing(LibrarySort sort = LibrarySort::Title, bool descending = false) {
    LibraryQuery q;
    q.sort = sort;
    q.descending = descending;
    q.title_language = "en";
    return q;
}

// The first search of a connection that has listed the library, as the page asks: the listing
// untimed, the search timed.
double first_search(Library& lib, const std::string& search) {
    return first_call(lib, [&](db::Database& d) {
        LibraryQuery q = listing();
        q.search = search;
        or_die(db::library_repo::library_ids(d, q));
    });
}

double first_search_after_listing(Library& lib, const std::string& search) {
    db::Database fresh = or_die(db::open(lib.file));
    or_die(db::library_repo::library_ids(fresh, listing()));
    LibraryQuery q = listing();
    q.search = search;
    const auto start = std::chrono::steady_clock::now();
    or_die(db::library_repo::library_ids(fresh, q));
    return since(start);
}

// The search entries read ahead of the catalogue lock and handed to the kept order after the
// listing, as the app's warm-up does; the time the hand-over holds the lock.
double entries_read_ahead(db::Database& db) {
    auto ahead = or_die(db::kept_rows::Ahead::begin(db, {{db::library_cache::search_entry_statements(), {}}}));
    if (!ahead) die("no reading ahead");
    if (!ahead->read()) die("reading ahead");
    auto* rows = ahead->claim(0);
    const auto start = std::chrono::steady_clock::now();
    if (!rows || !or_die(ahead->offer(db)) || !or_die(db::library_cache::keep_search_entries(db, *rows, ahead->stamp())))
        die("search entries not kept");
    return since(start);
}

// The first search after the listing and the entries read ahead.
double first_search_after_entries(Library& lib, const std::string& search) {
    db::Database fresh = or_die(db::open(lib.file));
    or_die(db::library_repo::library_ids(fresh, listing()));
    entries_read_ahead(fresh);
    LibraryQuery q = listing();
    q.search = search;
    const auto start = std::chrono::steady_clock::now();
    or_die(db::library_repo::library_ids(fresh, q));
    return since(start);
}

// The first search after the listing sent while the warm-up's reading of the entries, begun under
// the lock, is still going on its own thread.
double first_search_while_entries_read(Library& lib, const std::string& search) {
    db::Database fresh = or_die(db::open(lib.file));
    or_die(db::library_repo::library_ids(fresh, listing()));
    auto ahead = or_die(db::kept_rows::Ahead::begin(fresh, {{db::library_cache::search_entry_statements(), {}}}));
    if (!ahead) die("no reading ahead");
    std::thread reading([&] {
        if (!ahead->read()) die("reading ahead");
    });
    LibraryQuery q = listing();
    q.search = search;
    const auto start = std::chrono::steady_clock::now();
    or_die(db::library_repo::library_ids(fresh, q));
    const double ms = since(start);
    reading.join();
    return ms;
}

double timed(const std::function<void()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return since(start);
}

std::vector<Row> rows() {
    auto ids = [](Library& lib, const LibraryQuery& q) { or_die(db::library_repo::library_ids(lib.db, q)); };
    auto facets = [](Library& lib, const FacetScope& s, bool after_write) {
        if (after_write) touch(lib.db);
        return timed([&] { or_die(db::library_repo::library_facets(lib.db, s)); });
    };
    auto category = [](Library& lib) {
        FacetScope s;
        s.category_ids = {*CategoryId::try_parse(lib.info.top_categories[0])};
        return s;
    };
    return {
        {"library_ids, one tag", 25,
         [=](Library& lib) {
             LibraryQuery q = listing();
             q.filters.tag_ids = {*TagId::try_parse(lib.info.first_tag)};
             return timed([&] { ids(lib, q); });
         },
         [](Library& lib) {
             return std::vector<std::string>{original_listing(LibrarySort::Title, false, original_tag_condition(lib.info.first_tag), "")};
         }},
        {"library_facets, whole library, after a write", 60, [=](Library& lib) { return facets(lib, {}, true); },
         [](Library& lib) { return original_facets(lib.db, {}); }},
        {"library_facets, whole library, after another's write", 0,
         [](Library& lib) {
             if (!lib.other) lib.other = or_die(db::open(lib.file));
             // a write that changes the row: SQLite commits nothing for one that writes it unchanged
             if (!lib.other->exec("UPDATE work SET updated_at = updated_at + 1 WHERE rowid = (SELECT min(rowid) FROM work)"))
                 die("another's write");
             return timed([&] { or_die(db::library_repo::library_facets(lib.db, {})); });
         },
         [](Library& lib) { return original_facets(lib.db, {}); }},
        {"library_facets, whole library, again", 60, [=](Library& lib) { facets(lib, {}, false); return facets(lib, {}, false); },
         [](Library& lib) { return original_facets(lib.db, {}); }},
        {"library_facets, one category, after a write", 60, [=](Library& lib) { return facets(lib, category(lib), true); },
         [=](Library& lib) { return original_facets(lib.db, category(lib)); }},
        {"library_facets, one category, again", 60,
         [=](Library& lib) { facets(lib, category(lib), false); return facets(lib, category(lib), false); },
         [=](Library& lib) { return original_facets(lib.db, category(lib)); }},
        {"library_ids, default sort", 20, [=](Library& lib) { return timed([&] { ids(lib, listing()); }); },
         [](Library&) { return std::vector<std::string>{original_listing(LibrarySort::Title, false, "", "")}; }},
        {"library_ids, default sort, after a write", 20,
         [=](Library& lib) {
             touch(lib.db);
             return timed([&] { ids(lib, listing()); });
         },
         [](Library&) { return std::vector<std::string>{original_listing(LibrarySort::Title, false, "", "")}; }},
        {"library_ids, default sort, after a date added", 20,
         [=](Library& lib) {
             // one work's date added moved and put back, the order read after each change
             shift_created(lib.db, 1);
             const double ms = timed([&] { ids(lib, listing()); });
             shift_created(lib.db, -1);
             ids(lib, listing());
             return ms;
         },
         [](Library&) { return std::vector<std::string>{original_listing(LibrarySort::Title, false, "", "")}; }},
        {"library_ids, year descending", 25,
         [=](Library& lib) { return timed([&] { ids(lib, listing(LibrarySort::Year, true)); }); },
         [](Library&) { return std::vector<std::string>{original_listing(LibrarySort::Year, true, "", "")}; }},
        {"title search, 200 prefixes, p95", 10, nullptr, nullptr, true},
        // first calls of a connection and calls after a change
        {"library_ids, default sort, first call", 50,
         [=](Library& lib) { return first_call(lib, [](db::Database& d) { or_die(db::library_repo::library_ids(d, listing())); }); },
         [](Library&) { return std::vector<std::string>{original_listing(LibrarySort::Title, false, "", "")}; }},
        {"library_ids, year descending, first call", 50,
         [=](Library& lib) {
             return first_call(lib, [](db::Database& d) { or_die(db::library_repo::library_ids(d, listing(LibrarySort::Year, true))); });
         },
         [](Library&) { return std::vector<std::string>{original_listing(LibrarySort::Year, true, "", "")}; }},
        {"library_ids, one tag, first call", 50,
         [=](Library& lib) {
             LibraryQuery q = listing();
             q.filters.tag_ids = {*TagId::try_parse(lib.info.first_tag)};
             return first_call(lib, [&](db::Database& d) { or_die(db::library_repo::library_ids(d, q)); });
         },
         [](Library& lib) {
             return std::vector<std::string>{original_listing(LibrarySort::Title, false, original_tag_condition(lib.info.first_tag), "")};
         }},
        {"library_ids, one tag, after a year filter", 50,
         [=](Library& lib) {
             LibraryQuery years = listing();
             years.filters.year_from = 1990;
             ids(lib, years);
             LibraryQuery q = listing();
             q.filters.tag_ids = {*TagId::try_parse(lib.info.first_tag)};
             return timed([&] { ids(lib, q); });
         },
         [](Library& lib) {
             return std::vector<std::string>{original_listing(LibrarySort::Title, false, original_tag_condition(lib.info.first_tag), "")};
         }},
        {"library_ids, one tag, after a year change", 50,
         [=](Library& lib) {
             static int by = 1;
             shift_year(lib.db, by);
             by = -by;
             LibraryQuery q = listing();
             q.filters.tag_ids = {*TagId::try_parse(lib.info.first_tag)};
             return timed([&] { ids(lib, q); });
         },
         [](Library& lib) {
             return std::vector<std::string>{original_listing(LibrarySort::Title, false, original_tag_condition(lib.info.first_tag), "")};
         }},
        {"library_ids, default sort, after a title change", 50,
         [=](Library& lib) {
             if (!lib.db.exec("UPDATE work_title SET sort_title = sort_title || '' WHERE rowid = (SELECT min(rowid) FROM work_title)"))
                 die("title change");
             return timed([&] { ids(lib, listing()); });
         },
         [](Library&) { return std::vector<std::string>{original_listing(LibrarySort::Title, false, "", "")}; }},
        {"search \"bar\", first call [MATCH alone]", 50, [](Library& lib) { return first_search(lib, "bar"); },
         nullptr, false, 5, [](Library& lib) { return match_alone(lib, "bar"); }},
        {"search \"bar\", first call [its SQL alone]", 50, [](Library& lib) { return first_search(lib, "bar"); },
         nullptr, false, 0, [](Library& lib) { return answer_sql_alone(lib, "bar"); }},
        {"search \"bar\", first after the listing [MATCH alone]", 50,
         [=](Library& lib) { return first_search_after_listing(lib, "bar"); }, nullptr, false, 5,
         [](Library& lib) { return match_alone(lib, "bar"); }},
        {"search \"b\", first after the listing [MATCH alone]", 50,
         [=](Library& lib) { return first_search_after_listing(lib, "b"); }, nullptr, false, 5,
         [](Library& lib) { return match_alone(lib, "b"); }},
        {"search \"bar\", first after the listing, entries read ahead [MATCH alone]", 50,
         [=](Library& lib) { return first_search_after_entries(lib, "bar"); }, nullptr, false, 5,
         [](Library& lib) { return match_alone(lib, "bar"); }},
        {"search \"b\", first after the listing, entries read ahead [MATCH alone]", 50,
         [=](Library& lib) { return first_search_after_entries(lib, "b"); }, nullptr, false, 5,
         [](Library& lib) { return match_alone(lib, "b"); }},
        {"search \"b\", first after the listing, entries being read ahead [MATCH alone]", 50,
         [=](Library& lib) { return first_search_while_entries_read(lib, "b"); }, nullptr, false, 5,
         [](Library& lib) { return match_alone(lib, "b"); }},
        {"search entries read ahead, handed under the lock [read alone]", 0,
         [=](Library& lib) {
             db::Database fresh = or_die(db::open(lib.file));
             or_die(db::library_repo::library_ids(fresh, listing()));
             return entries_read_ahead(fresh);
         },
         nullptr, false, 0,
         [](Library& lib) {
             // the reading ahead's own statements stepped on one connection, without the lock
             db::Database own = or_die(db::open(lib.file));
             const auto start = std::chrono::steady_clock::now();
             for (const auto& sql : db::library_cache::search_entry_statements()) {
                 auto s = or_die(own.prepare(sql));
                 while (or_die(s.step())) (void)or_die(s.text(1));
             }
             return since(start);
         }},
        {"search \"bar\", again [MATCH alone]", 0,
         [=](Library& lib) {
             LibraryQuery q = listing();
             q.search = "bar";
             return timed([&] { ids(lib, q); });
         },
         nullptr, false, 5, [](Library& lib) { return match_alone(lib, "bar"); }},
        {"search \"bar\", after a year change [MATCH alone]", 50,
         [=](Library& lib) {
             static int by = 1;
             shift_year(lib.db, by);
             by = -by;
             LibraryQuery q = listing();
             q.search = "bar";
             return timed([&] { ids(lib, q); });
         },
         nullptr, false, 5, [](Library& lib) { return match_alone(lib, "bar"); }},
        {"library_facets, whole library, first call", 100,
         [=](Library& lib) { return first_call(lib, [](db::Database& d) { or_die(db::library_repo::library_facets(d, {})); }); },
         [](Library& lib) { return original_facets(lib.db, {}); }},
        {"library_facets, one category, first call", 100,
         [=](Library& lib) {
             const FacetScope scope = category(lib);
             return first_call(lib, [&](db::Database& d) { or_die(db::library_repo::library_facets(d, scope)); });
         },
         [=](Library& lib) { return original_facets(lib.db, category(lib)); }},
        {"library_facets, whole library, after a year change", 100,
         [=](Library& lib) {
             static int by = 1;
             shift_year(lib.db, by);
             by = -by;
             return timed([&] { or_die(db::library_repo::library_facets(lib.db, {})); });
         },
         [](Library& lib) { return original_facets(lib.db, {}); }},
    };
}

void print_row(const std::string& name, int size, Figure ours, Figure theirs, double goal, double ratio_goal = 0) {
    const double ratio = theirs.median > 0 ? ours.median / theirs.median : 0;
    char goal_text[64] = "-";
    if (goal > 0 && ratio_goal > 0)
        std::snprintf(goal_text, sizeof goal_text, "<= %.0f and <= %.0fx%s", goal, ratio_goal,
                      ours.median <= goal && ratio <= ratio_goal ? "" : " (missed)");
    else if (ratio_goal > 0)
        std::snprintf(goal_text, sizeof goal_text, "<= %.0fx%s", ratio_goal, ratio <= ratio_goal ? "" : " (missed)");
    else if (goal > 0)
        std::snprintf(goal_text, sizeof goal_text, "<= %.0f%s", goal, ours.median <= goal ? "" : " (missed)");
    std::printf("%-46s %7d %9.2f / %-9.2f %9.2f / %-9.2f %7.3f  %s\n", name.c_str(), size, ours.min, ours.median,
                theirs.min, theirs.median, ratio, goal_text);
}

void measure(Library& lib, bool plans) {
    const double scale = lib.top_level >= 200'000 ? 4 : lib.top_level >= 50'000 ? 1 : 0;
    const char* only = std::getenv("RVH_BENCH_ROWS");
    for (const auto& row : rows()) {
        if (only && *only && row.name.find(only) == std::string::npos) continue;
        if (row.p95_of_searches) {
            const auto words = prefixes(lib.db);
            std::vector<double> ours_p95;
            for (int r = 0; r < kRuns; ++r) {
                std::vector<double> times;
                for (const auto& w : words) {
                    LibraryQuery q = listing();
                    q.search = w;
                    times.push_back(timed([&] { or_die(db::library_repo::library_ids(lib.db, q)); }));
                }
                ours_p95.push_back(p95(times));
            }
            std::vector<std::vector<std::string>> groups;
            for (const auto& w : words)
                groups.push_back({original_listing(LibrarySort::Title, false, "", *search::fts_prefix_query(w))});
            const auto runs = program_runs(lib.file, groups, 3);
            std::vector<double> theirs_p95;
            for (int r = 0; r < 3; ++r) {
                std::vector<double> times;
                for (const auto& g : runs)
                    if (static_cast<std::size_t>(r) < g.size()) times.push_back(g[static_cast<std::size_t>(r)]);
                theirs_p95.push_back(p95(times));
            }
            print_row(row.name + " (" + std::to_string(words.size()) + ")", lib.top_level, figure(ours_p95),
                      figure(theirs_p95), row.goal50 * scale);
            continue;
        }
        row.ours(lib); // warms the kept order and the page cache
        std::vector<double> ours;
        for (int r = 0; r < kRuns; ++r) ours.push_back(row.ours(lib));
        std::vector<double> theirs;
        if (row.anchor) {
            for (int r = 0; r < kRuns; ++r) theirs.push_back(row.anchor(lib));
        } else {
            theirs = program_runs(lib.file, {row.original(lib)}, kRuns)[0];
        }
        print_row(row.name, lib.top_level, figure(ours), figure(theirs), row.goal50 * scale, row.ratio_goal);
    }
    if (!plans) return;
    std::printf("\nquery plans of the new statements at %d works\n", lib.top_level);
    struct Plan {
        const char* name;
        std::function<void()> call;
    };
    const std::vector<Plan> calls = {
        {"library_ids, one tag",
         [&] {
             LibraryQuery q = listing();
             q.filters.tag_ids = {*TagId::try_parse(lib.info.first_tag)};
             or_die(db::library_repo::library_ids(lib.db, q));
         }},
        {"library_ids, search \"st\"",
         [&] {
             LibraryQuery q = listing();
             q.search = "st";
             or_die(db::library_repo::library_ids(lib.db, q));
         }},
        {"library_facets, whole library, after a write",
         [&] {
             touch(lib.db);
             or_die(db::library_repo::library_facets(lib.db, {}));
         }},
    };
    for (const auto& c : calls) {
        std::vector<std::string> statements;
        {
            Recorder recorder(lib.db);
            c.call();
            statements = recorder.statements;
        }
        std::printf("== %s\n", c.name);
        for (const auto& sql : statements) {
            auto plan = lib.db.prepare_uncached("EXPLAIN QUERY PLAN " + sql);
            if (!plan) continue;
            std::printf("  %s%s\n", sql.substr(0, 150).c_str(), sql.size() > 150 ? "..." : "");
            while (or_die(plan->step())) std::printf("      %s\n", or_die(plan->text(3)).c_str());
        }
    }
}

// What the passes made afresh after a write spend their time on: each statement SQLite ran, with
// its own time, slowest first (the rest is our code around them).
class Timings {
public:
    explicit Timings(db::Database& db) : db_(db) { sqlite3_trace_v2(db.handle(), SQLITE_TRACE_PROFILE, &Timings::note, this); }
    ~Timings() { sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr); }
    std::vector<std::pair<double, std::string>> statements; // ms, SQL

private:
    static int note(unsigned, void* self, void* statement, void* ns) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql && std::string_view(sql).find("'main'.") == std::string_view::npos)
            static_cast<Timings*>(self)->statements.emplace_back(static_cast<double>(*static_cast<sqlite3_int64*>(ns)) / 1e6, sql);
        return 0;
    }
    db::Database& db_;
};

void time_after_write(Library& lib) {
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"library_facets, whole library", [&] { or_die(db::library_repo::library_facets(lib.db, {})); }},
        {"library_ids, default sort", [&] { or_die(db::library_repo::library_ids(lib.db, listing())); }},
    };
    std::printf("\nwhere the time goes after a write at %d works\n", lib.top_level);
    for (const auto& [name, call] : calls) {
        touch(lib.db);
        std::vector<std::pair<double, std::string>> statements;
        double total = 0;
        {
            Timings timings(lib.db);
            total = timed(call);
            statements = std::move(timings.statements);
        }
        std::sort(statements.begin(), statements.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        double in_sqlite = 0;
        for (const auto& s : statements) in_sqlite += s.first;
        std::printf("== %s: %.1f ms, %zu statements taking %.1f ms\n", name, total, statements.size(), in_sqlite);
        for (const auto& [ms, sql] : statements)
            if (ms >= 1) std::printf("  %7.1f ms  %s%s\n", ms, sql.substr(0, 110).c_str(), sql.size() > 110 ? "..." : "");
    }
}

long resident_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return 0;
}

// The memory of the kept orders with every sort and direction made, in one title language and in two.
void cache_memory(Library& lib) {
    touch(lib.db);
    const long before = resident_kib();
    for (const char* language : {"en", "fr"}) {
        for (int sort = 0; sort < 4; ++sort)
            for (bool descending : {false, true})
                or_die(db::library_repo::library_ids(lib.db, [&] {
                    LibraryQuery q = listing(static_cast<LibrarySort>(sort), descending);
                    q.title_language = language;
                    return q;
                }()));
        auto* order = or_die(db::library_cache::work_order(lib.db, language));
        std::printf("kept orders at %d works, %s: %.1f MB held (resident memory +%.1f MB)\n", lib.top_level,
                    std::string_view(language) == "en" ? "one language, 8 orders" : "two languages, 16 orders",
                    static_cast<double>(order->memory_bytes()) / 1e6, static_cast<double>(resident_kib() - before) / 1024);
    }
}

// The memory of the whole library's kept facet counts, made on a connection of their own.
void tally_memory(Library& lib) {
    db::Database fresh = or_die(db::open(lib.file));
    const long before = resident_kib();
    or_die(db::library_repo::library_facets(fresh, {}));
    const auto* tally = or_die(db::library_cache::facet_tally(fresh));
    std::printf("kept facet counts at %d works: %.1f MB held (resident memory +%.1f MB)\n", lib.top_level,
                tally ? static_cast<double>(tally->memory_bytes()) / 1e6 : 0.0,
                static_cast<double>(resident_kib() - before) / 1024);
}

// The kept order of the editions mode, made on a connection of its own, beside what the layout
// before held for the same order: 80 bytes an entry and every text its passes read (every work's
// sort key and sort title, every title row's sort title), where this one keeps each lead work's key
// once. Goal: less than it held before.
void edition_order_memory(Library& lib) {
    db::Database fresh = or_die(db::open(lib.file));
    const long before = resident_kib();
    or_die(db::shelf_repo::edition_ids(fresh, db::EditionQuery{}));
    auto* order = or_die(db::library_cache::edition_order(fresh, ""));
    const double held = static_cast<double>(order->memory_bytes());
    const double entries = static_cast<double>(std::max<std::size_t>(order->size(), 1));
    auto texts = or_die(fresh.prepare(
        "SELECT (SELECT coalesce(sum(length(CAST(sort_title AS BLOB))), 0) + coalesce(sum(length(CAST(sort_as_key AS BLOB))), 0)"
        " FROM work) + (SELECT coalesce(sum(length(CAST(sort_title AS BLOB))), 0) FROM work_title)"
        " + (SELECT coalesce(sum(length(CAST(purchase_date AS BLOB))), 0) FROM edition WHERE deleted_at IS NULL)"));
    or_die(texts.step());
    // what the order holds besides its entries and texts is held alike in both layouts
    const double entry_bytes = static_cast<double>(order->entry_bytes()), text_bytes = static_cast<double>(order->text_bytes());
    const double anchor = entry_bytes / 64 * 80 + static_cast<double>(or_die(texts.int64(0))) + (held - entry_bytes - text_bytes);
    const double per_entry = entry_bytes / entries;
    std::printf("kept edition order at %d works: %.1f MB held, entries %.0f B each with the room left (resident +%.1f MB);"
                " anchor (the layout before) %.1f MB; goal < the anchor: %s\n",
                lib.top_level, held / 1e6, per_entry, static_cast<double>(resident_kib() - before) / 1024, anchor / 1e6,
                held < anchor ? "met" : "missed");
}

std::vector<int> sizes() {
    const char* text = std::getenv("RVH_BENCH_SIZES");
    std::vector<int> out;
    std::stringstream in(text && *text ? text : "5000,50000,200000");
    for (std::string item; std::getline(in, item, ',');)
        if (int n = std::atoi(item.c_str()); n > 0) out.push_back(n);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    benchmark::Initialize(&argc, argv); // accepts the flags `make bench` passes to every benchmark
    const auto all = sizes();
    std::printf("%-46s %7s %21s %21s %7s  %s\n", "query (ms, min / median)", "works", "ours", "sqlite3, before",
                "ratio", "goal");
    const char* only = std::getenv("RVH_BENCH_ROWS");
    const bool every_row = !only || !*only;
    for (int size : all) {
        Library lib = open_library(size);
        measure(lib, every_row && size == 50'000);
        if (every_row || std::string_view("edition order memory").find(only) != std::string_view::npos)
            edition_order_memory(lib);
        if (!every_row) continue;
        if (size == 50'000) time_after_write(lib);
        if (size == all.back()) cache_memory(lib);
        if (size == all.back()) tally_memory(lib);
    }
    benchmark::Shutdown();
    return 0;
}
