#pragma once
// The anchor of the benchmarks of one call on a library file: the statements the call ran, with
// their values written in (recorded from the connection), timed in the sqlite3 program on the same
// file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "bench_support.hpp"

namespace bench {

// Each statement SQLite runs on the connection while it lives, with its values written in.
class Recorder {
public:
    explicit Recorder(sqlite3* db) : db_(db) { sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &Recorder::note, this); }
    ~Recorder() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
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
    sqlite3* db_;
};

// The sqlite3 program's time in milliseconds for each group of statements, `runs` times over: per
// run, the sum over the group's statements. Each group is read once untimed first, so that the
// program's cache is as warm as our own runs find theirs.
inline std::vector<std::vector<double>> sqlite3_runs(const std::filesystem::path& database,
                                                     const std::vector<std::vector<std::string>>& groups, int runs) {
    const std::filesystem::path script = database.parent_path() / "anchor-statements.sql";
    {
        std::ofstream out(script);
        out << ".output /dev/null\n";
        for (const auto& g : groups)
            for (const auto& sql : g) out << sql << ";\n";
        out << ".timer on\n";
        for (int r = 0; r < runs; ++r)
            for (const auto& g : groups)
                for (const auto& sql : g) out << sql << ";\n";
    }
    const std::string report = output_of("sqlite3 " + bench::quoted(database) + " '.read " + script.string() + "' 2>&1");
    std::vector<double> times;
    for (auto at = report.find("Run Time: real "); at != std::string::npos; at = report.find("Run Time: real ", at + 1))
        times.push_back(std::atof(report.c_str() + at + 15) * 1000.0);
    std::vector<std::vector<double>> out(groups.size());
    std::size_t t = 0;
    for (int r = 0; r < runs; ++r)
        for (std::size_t g = 0; g < groups.size(); ++g) {
            double sum = 0;
            for (std::size_t s = 0; s < groups[g].size() && t < times.size(); ++s) sum += times[t++];
            out[g].push_back(sum);
        }
    std::error_code ec;
    std::filesystem::remove(script, ec);
    return out;
}

} // namespace bench
