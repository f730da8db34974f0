// Reading a generated DVD Profiler collection of about 200 MB (windows-1252) against `xmllint
// --noout` and against pugixml's bare parse after `iconv` of the same file, and the peak memory of a
// reader process as a multiple of the file. The file is generated in a temporary folder by the test
// generator and removed at the end.
//
// Then a collection of 10,016 profiles (about 144 MB) shaped as a real export, made of copies of
// the shared real export with their own ids and titles, taken through the page's three commands in
// the program's dispatcher: its description, its preview and its import into an empty library, each
// with its time and peak resident memory, end to end beside `xmllint --noout` of the same file and
// the goal (10 s); once as it is and once after a listing of the library, as the page asks one
// before an import.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <pugixml.hpp>

#include <future>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "bench_support.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/import/dvdprofiler.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/shell/memory.hpp"
#include "reelhaven/shell/state.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;

namespace {

// About 5.6 kB a profile.
constexpr int kProfiles = 36'000;

fs::path work_dir() {
    static const fs::path dir = [] {
        auto d = fs::temp_directory_path() / fmt::format("rvh-dvdprofiler-bench-{}", getpid());
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path make_collection() {
    auto file = work_dir() / "Collection.xml";
    if (fs::exists(file)) return file;
    // __FILE__ may be relative to the build folder, two levels above this program.
    fs::path source = __FILE__;
    if (source.is_relative()) source = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / source;
    auto script = source.parent_path() / ".." / "catalog-core" / "tests" / "import" / "dvdprofiler_fixture.py";
    auto command = fmt::format("RVH_NO_COVERS=1 python3 '{}' make '{}' windows-1252 {} 11", script.string(),
                               work_dir().string(), kProfiles);
    if (std::system(command.c_str()) != 0) return {};
    return file;
}

double seconds_of(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

// iconv to UTF-8, then pugixml's default parse of the converted file held in memory.
double iconv_and_bare_parse(const fs::path& file) {
    auto converted = work_dir() / "utf8.xml";
    double iconv = seconds_of(fmt::format("iconv -f WINDOWS-1252 -t UTF-8 '{}' > '{}'", file.string(), converted.string()));
    auto bytes = read_bytes(converted);
    auto start = std::chrono::steady_clock::now();
    pugi::xml_document doc;
    auto parsed = doc.load_buffer_inplace(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
    double parse = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove(converted);
    return parsed ? iconv + parse : -1;
}

std::optional<double> peak_kib(const fs::path& file) {
    auto out = run(fmt::format("'{}' --peak '{}'", fs::read_symlink("/proc/self/exe").string(), file.string()));
    if (out.empty()) return std::nullopt;
    return std::stod(out);
}

void BM_ReadDvdProfilerCollection200MB(benchmark::State& state) {
    auto file = make_collection();
    if (file.empty()) {
        state.SkipWithError("the collection could not be generated");
        return;
    }
    auto size = static_cast<double>(fs::file_size(file));
    double xmllint = seconds_of(fmt::format("xmllint --noout --huge '{}'", file.string()));
    double reference = iconv_and_bare_parse(file);
    auto peak = peak_kib(file);
    auto bytes = read_bytes(file);
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto read = sheet::read_dvd_profiler_bytes(bytes);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!read || !*read) {
            state.SkipWithError(read ? "not a collection" : read.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(read);
    }
    double per_read = seconds / static_cast<double>(state.iterations());
    state.counters["MB"] = size / 1e6;
    state.counters["MB_per_s"] = size / 1e6 / per_read;
    if (xmllint > 0) state.counters["xmllint_ratio"] = per_read / xmllint;
    if (reference > 0) state.counters["iconv_pugixml_ratio"] = per_read / reference;
    if (peak) state.counters["peak_x_file"] = *peak * 1024.0 / size;
}
BENCHMARK(BM_ReadDvdProfilerCollection200MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// ---- a real-sized collection through the commands

constexpr int kCopies = 313; // of the real export's 32 profiles
// Describing, previewing and importing the 10,016 profiles, together.
constexpr double kEndToEndGoalSeconds = 10;

// The real export's profiles copied `kCopies` times; each copy's ids, box-set links and titles
// carry its number, so that every copy is an edition and works of its own.
fs::path make_real_sized(const fs::path& real) {
    auto file = work_dir() / "real-sized" / "Collection.xml";
    if (fs::exists(file)) return file;
    fs::create_directories(file.parent_path());
    const auto bytes = read_bytes(real);
    const auto first = bytes.find("<DVD>");
    const auto end = bytes.rfind("</Collection>");
    if (first == std::string::npos || end == std::string::npos) return {};
    const auto start = bytes.rfind('\n', first) + 1;
    const std::string_view body = std::string_view(bytes).substr(start, end - start);
    std::ofstream out(file, std::ios::binary);
    out << bytes.substr(0, start);
    auto marked = [](std::string_view line, std::string_view open, std::string_view close, const std::string& before,
                     const std::string& after) -> std::optional<std::string> {
        auto a = line.find(open);
        auto b = line.find(close);
        if (a == std::string_view::npos || b == std::string_view::npos || b == a + open.size()) return std::nullopt;
        std::string s(line.substr(0, a + open.size()));
        s += before;
        s += line.substr(a + open.size(), b - a - open.size());
        s += after;
        s += line.substr(b);
        return s;
    };
    for (int k = 0; k < kCopies; ++k) {
        const std::string tail = fmt::format(".{}", k);
        const std::string copy = fmt::format("Copy {} ", k);
        for (std::size_t at = 0; at < body.size();) {
            auto next = body.find('\n', at);
            auto line = body.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at + 1);
            at += line.size();
            std::optional<std::string> changed;
            if (line.starts_with("    <ID>")) changed = marked(line, "<ID>", "</ID>", "", tail);
            else if (line.starts_with("    <Title>")) changed = marked(line, "<Title>", "</Title>", copy, "");
            else if (line.find("<Parent>") != std::string_view::npos) changed = marked(line, "<Parent>", "</Parent>", "", tail);
            else if (line.find("<Content>") != std::string_view::npos) changed = marked(line, "<Content>", "</Content>", "", tail);
            if (changed) out << *changed;
            else out << line;
        }
    }
    out << bytes.substr(end);
    return file;
}

struct CommandsFixture {
    bench::TempFolder root{"rvh-dvdprofiler-commands-bench"};
    std::shared_ptr<reelhaven::shell::AppState> state;
    reelhaven::dispatch::AppHandle app;
    std::unique_ptr<reelhaven::dispatch::Dispatcher> dispatcher;

    CommandsFixture() {
        using namespace reelhaven;
        const fs::path library = root.path / "Films";
        fs::create_directories(library);
        if (auto d = catalog_core::db::open(library / "catalog.db"); !d) bench::die(d.error().message());
        shell::StateInputs in{root.path / "settings.json", {library, {}}, std::nullopt, {},
                              std::make_shared<shell::secrets::MemoryStore>(), {}, std::nullopt};
        auto created = shell::AppState::create(std::move(in));
        if (!created) bench::die(created.error().message());
        state = *created;
        app.states().set(state);
        dispatcher = std::make_unique<dispatch::Dispatcher>(app);
        commands::register_catalog_commands(*dispatcher);
    }
    ~CommandsFixture() { dispatcher->shutdown(); }

    nlohmann::json call(const std::string& name, const nlohmann::json& args) {
        std::promise<reelhaven::dispatch::Reply> reply;
        auto answered = reply.get_future();
        dispatcher->dispatch({name, args, reelhaven::dispatch::Responder(name, [&](reelhaven::dispatch::Reply r) {
                                  reply.set_value(std::move(r));
                              })});
        auto r = answered.get();
        if (!r.ok) bench::die(name + ": " + r.json);
        return nlohmann::json::parse(r.json);
    }
};

void BM_RealSizedCollectionThroughTheCommands(benchmark::State& state) {
    // The shared fixtures live beside the clone, or where RVH_SHARED_FIXTURES_DIR says.
    fs::path shared = fs::path(__FILE__).parent_path() / ".." / ".." / "shared" / "fixtures";
    if (shared.is_relative()) shared = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / shared;
    if (const char* dir = std::getenv("RVH_SHARED_FIXTURES_DIR"); dir && *dir) shared = dir;
    const fs::path source = shared / "dvdprofiler" / "royw-Collection.xml";
    if (!fs::exists(source)) {
        state.SkipWithError(("missing shared fixtures: " + source.parent_path().string()).c_str());
        return;
    }
    auto file = make_real_sized(source);
    if (file.empty()) {
        state.SkipWithError("the collection could not be made");
        return;
    }
    const bool have_xmllint = std::system("command -v xmllint > /dev/null") == 0;
    const double xmllint = have_xmllint ? seconds_of(fmt::format("xmllint --noout --huge '{}'", file.string())) : -1;
    const nlohmann::json settings = {{"columns", nlohmann::json::array()}, {"dateOrder", "day_first"},
                                     {"currency", "EUR"}, {"medium", "DVD"}, {"ownership", "owned"},
                                     {"titleLanguage", "en"}};
    reelhaven::shell::memory::limit_arenas();
    spdlog::set_level(spdlog::level::warn);
    // As the page does it: the library listed before the import, so the connection keeps a listing.
    const bool listed = state.range(0) != 0;
    double end_to_end = 0;
    for (auto _ : state) {
        CommandsFixture f;
        if (listed) f.call("library_ids", {{"query", {{"sort", "title"}, {"descending", false}, {"titleLanguage", "en"}}}});
        double total = 0;
        auto timed = [&](const char* name, const std::string& command, const nlohmann::json& args) {
            bench::reset_peak();
            nlohmann::json answer;
            double s = bench::seconds_of([&] { answer = f.call(command, args); });
            total += s;
            state.counters[std::string(name) + "_s"] = s;
            state.counters[std::string(name) + "_peak_mb"] = bench::peak_since_reset_mb();
            return answer;
        };
        auto read = timed("read", "import_sheet_read", {{"path", file.string()}});
        auto preview = timed("preview", "import_sheet_preview", {{"path", file.string()}, {"settings", settings}});
        auto run = timed("run", "import_sheet_run", {{"path", file.string()}, {"settings", settings}});
        state.counters["profiles"] = read.value("rows", 0);
        state.counters["editions"] = run.value("editions", 0);
        state.counters["previewed_editions"] = preview.value("editions", 0);
        state.counters["end_to_end_s"] = total;
        end_to_end = total;
        if (xmllint > 0) {
            state.counters["xmllint_s"] = xmllint;
            state.counters["end_to_end_x_xmllint"] = total / xmllint;
        }
    }
    state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
    state.counters["goal_s"] = kEndToEndGoalSeconds;
    std::string label = end_to_end <= kEndToEndGoalSeconds ? "goal met" : "goal missed";
    if (!have_xmllint) label += "; xmllint is not installed: no anchor";
    else if (listed) label += "; after a listing";
    state.SetLabel(label);
}
BENCHMARK(BM_RealSizedCollectionThroughTheCommands)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--peak") {
        auto read = sheet::read_dvd_profiler_file(argv[2]);
        benchmark::DoNotOptimize(read);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%ld\n", usage.ru_maxrss); // KiB
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(work_dir(), ec);
    return 0;
}
