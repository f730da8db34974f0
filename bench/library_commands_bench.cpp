// The library file commands on the generated library (50,000 works; RVH_BENCH_FILMS for a smaller
// one), run through the dispatcher as the page runs them, with 20,000 image files in its store:
// export_json against sqlite3's VACUUM INTO plus `zip -r` of the same files, and how long a
// work_details sent meanwhile waits; export_excel's time under the lock (the wait of a work_details
// sent just after it) against its whole time; import_json of the export into a fresh library, end
// to end with the swap, against the sqlite3 program loading the same rows in one transaction, with
// the peak memory of the import.
#include <future>
#include <string>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "bench_support.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/export/excel_options.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/shell/state.hpp"
#include "synthetic_library.hpp"

namespace {

using namespace reelhaven;
namespace fs = std::filesystem;
namespace db = catalog_core::db;
using bench::die;
using bench::quoted;
using bench::seconds_of;
using bench::shell_seconds;
using nlohmann::json;

// Times three library commands against one Fixture, built at first use and shared by the
// benchmarks until the program ends. Commands go out through its dispatcher and come back as
// futures, so a second command can be sent while the first still runs. The export benchmark leaves
// its archive in the fixture's folder and the import benchmark reads it, making one itself if it
// is run alone. The import stands last, after the benchmarks that read the generated library.
// Setup and the clearing of old output stay outside the timed parts.
constexpr int kImageFiles = 20'000;
// 20,000 files of 16,384 bytes come to about 328 MB of images, written before any timing starts.
constexpr std::size_t kImageBytes = 16 * 1024;

// 20,000 files of their own bytes in the image store; the artworks take them in turn.
void write_image_files(db::Database& d, const fs::path& library) {
    std::vector<std::string> digests;
    std::string bytes(kImageBytes, '\0');
    for (int i = 0; i < kImageFiles; ++i) {
        // The multiplier is odd and i + 1 is never zero, so each file starts from its own nonzero
        // state. Zero would be fatal here: the shifts and xors below would keep it at zero and
        // every byte with it.
        std::uint64_t x = 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(i + 1);
        for (auto& c : bytes) {
            // One xorshift step for each byte, of which only the low eight bits are kept. The
            // output hardly compresses, so zipping has real work to do.
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            c = static_cast<char>(x);
        }
        digests.push_back(catalog_core::media::sha256_hex(bytes));
        const auto path = catalog_core::media::original_path(library, digests.back(), "jpg");
        if (!path) die(path.error().message());
        fs::create_directories(path->parent_path());
        std::ofstream(*path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The ids are read in full and the statement goes out of scope before the updates begin, so no
    // row is changed under an open scan of the same table.
    std::vector<std::string> ids;
    {
        auto s = d.prepare("SELECT id FROM artwork ORDER BY id");
        if (!s) die(s.error().message());
        while (*s->step()) ids.push_back(*s->text(0));
    }
    // One transaction for all the updates; without it SQLite would commit each row by itself.
    if (!d.exec("BEGIN")) die("begin");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto u = d.prepare("UPDATE artwork SET sha256 = ?1, ext = 'jpg' WHERE id = ?2");
        // The index wraps round: artwork 20,003 gets digest 3, the same file as artwork 3. With
        // fewer artworks than files, the last files stay without a row.
        if (!u || !u->execute({digests[i % digests.size()], ids[i]})) die("update artwork");
    }
    if (!d.exec("COMMIT")) die("commit");
}

// Members are destroyed in reverse order, so the dispatcher goes before the handle and the state
// it was built on.
struct Fixture {
    fs::path root;
    fs::path library;
    fs::path archive;
    std::string work_id;
    std::shared_ptr<shell::AppState> state;
    dispatch::AppHandle app;
    std::unique_ptr<dispatch::Dispatcher> dispatcher;

    static Fixture& get() {
        static Fixture f;
        return f;
    }

    // Returns at once with a future. The promise is held by a shared pointer inside the callback,
    // because the reply may come long after this function has returned.
    std::future<dispatch::Reply> send(const std::string& name, const json& args) {
        auto reply = std::make_shared<std::promise<dispatch::Reply>>();
        auto answered = reply->get_future();
        dispatcher->dispatch(
            {name, args, dispatch::Responder(name, [reply](dispatch::Reply r) { reply->set_value(std::move(r)); })});
        return answered;
    }
    // Blocks until the reply is there. A failed command ends the program, so no counter is ever
    // taken from an error.
    static json answer(const std::string& name, std::future<dispatch::Reply> reply) {
        auto r = reply.get();
        if (!r.ok) die(name + ": " + r.json);
        return json::parse(r.json);
    }
    json call(const std::string& name, const json& args) { return answer(name, send(name, args)); }

    // Seconds a work_details sent `after` seconds into `name` waits for its answer, and the whole
    // time of `name`.
    std::pair<double, double> with_a_reader(const std::string& name, const json& args, double after) {
        const auto start = std::chrono::steady_clock::now();
        auto running = send(name, args);
        std::this_thread::sleep_for(std::chrono::duration<double>(after));
        const double wait = seconds_of([&] { call("work_details", {{"id", work_id}}); });
        answer(name, std::move(running));
        return {wait, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    }

private:
    Fixture() {
        spdlog::set_level(spdlog::level::warn);
        // mkdtemp overwrites the X's in place, so it needs a writable string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "rvh-commands-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        library = root / "Films";
        archive = root / "export.zip";
        fs::create_directories(library);
        {
            // This block closes the generator's own connection before the application state is
            // created on the same folder.
            auto d = db::open(library / "catalog.db");
            if (!d) die(d.error().message());
            const char* films = std::getenv("RVH_BENCH_FILMS");
            auto made = synthetic::generate(
                *d, films ? synthetic::scaled(std::atoi(films)) : synthetic::Size{});
            if (!made) die(made.error().message());
            if (auto saved = synthetic::make_saveable(*d); !saved) die(saved.error().message());
            write_image_files(*d, library);
            // The lowest id among the top-level works not deleted, so the reader asks for the same
            // work each time on the same data.
            auto s = d->prepare("SELECT id FROM work WHERE parent_id IS NULL AND deleted_at IS NULL ORDER BY id LIMIT 1");
            if (!s || !*s->step()) die("no work");
            work_id = *s->text(0);
        }
        shell::StateInputs in{root / "settings.json", {library, {}}, std::nullopt, {},
                              std::make_shared<shell::secrets::MemoryStore>(), {}, std::nullopt};
        auto created = shell::AppState::create(std::move(in));
        if (!created) die(created.error().message());
        state = *created;
        // The state is in the handle before the dispatcher and its commands exist, so no command
        // can find the handle empty.
        app.states().set(state);
        dispatcher = std::make_unique<dispatch::Dispatcher>(app);
        commands::register_catalog_commands(*dispatcher);
    }
    ~Fixture() {
        // Shutdown comes first, so that the dispatcher is done before its files go. The error_code
        // form keeps a failed removal from throwing out of a destructor.
        dispatcher->shutdown();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void BM_ExportJsonAgainstVacuumIntoAndZip(benchmark::State& state) {
    auto& f = Fixture::get();
    for (auto _ : state) {
        fs::remove(f.archive);
        // The reader is sent 0.2 s into the export; its wait shows how far the export holds up
        // other commands.
        const auto [wait, ours] = f.with_a_reader("export_json", {{"path", f.archive.string()}}, 0.2);
        const fs::path copy = f.root / "vacuumed" / "catalog.db";
        // VACUUM INTO refuses a target that already has content, so the folder is emptied on each
        // pass.
        fs::remove_all(copy.parent_path());
        fs::create_directories(copy.parent_path());
        const fs::path zipped = f.root / "zipped.zip";
        // zip adds to an archive it finds, so an old one would change the work being timed.
        fs::remove(zipped);
        // Their time is the sum of two steps run one after the other. The cd lets zip store the
        // images under paths relative to the library.
        const double theirs =
            shell_seconds("sqlite3 " + quoted(f.library / "catalog.db") + " \"VACUUM INTO '" + copy.string() + "'\"") +
            shell_seconds("cd " + quoted(f.library) + " && zip -q -r " + quoted(zipped) + " images " +
                          quoted(copy));
        state.counters["ours_s"] = ours;
        state.counters["vacuum_zip_s"] = theirs;
        // Below 1 means the command was faster: 6 s against 8 s gives 0.75.
        state.counters["ratio"] = ours / theirs;
        state.counters["work_details_wait_s"] = wait;
        state.counters["archive_MB"] = static_cast<double>(fs::file_size(f.archive)) / 1e6;
    }
}
// Counters are assigned, not summed, so they hold the figures of the single pass asked for here.
BENCHMARK(BM_ExportJsonAgainstVacuumIntoAndZip)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ExportExcelLockAgainstTotal(benchmark::State& state) {
    auto& f = Fixture::get();
    json texts = json::object();
    // Each label key is paired with its English text, so the export gets a full set of texts.
    for (const auto& l : catalog_core::excel::label_table()) texts[std::string(l.key)] = std::string(l.en);
    const json options = {{"language", "en"}, {"texts", texts}};
    constexpr double kAfter = 0.05;
    for (auto _ : state) {
        const fs::path target = f.root / "library.xlsx";
        fs::remove(target);
        const auto [wait, total] = f.with_a_reader("export_excel", {{"path", target.string()}, {"options", options}}, kAfter);
        // The reader was sent kAfter seconds in: the lock was held that long before it too.
        state.counters["lock_s"] = kAfter + wait;
        state.counters["total_s"] = total;
        state.counters["lock_share"] = (kAfter + wait) / total;
    }
}
BENCHMARK(BM_ExportExcelLockAgainstTotal)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ImportJsonAgainstSqliteLoadingTheSameRows(benchmark::State& state) {
    auto& f = Fixture::get();
    if (!fs::exists(f.archive)) f.call("export_json", {{"path", f.archive.string()}});
    const fs::path dump = f.root / "dump.sql";
    // Dumped before the import changes anything, and outside the timing. The dump wraps its rows
    // in one transaction, which is what makes the load comparable.
    bench::shell("sqlite3 " + quoted(f.library / "catalog.db") + " .dump > " + quoted(dump));
    for (auto _ : state) {
        // The peak is reset just before the import and read straight after it, so setup and the
        // sqlite3 run don't count.
        bench::reset_peak();
        json answered;
        const double ours = seconds_of([&] { answered = f.call("import_json", {{"path", f.archive.string()}}); });
        const double peak = bench::peak_since_reset_mb();
        const fs::path loaded = f.root / "loaded.db";
        // The dump creates its tables, which would fail in a database left by an earlier pass.
        fs::remove(loaded);
        const double theirs = shell_seconds("sqlite3 " + quoted(loaded) + " < " + quoted(dump));
        state.counters["ours_s"] = ours;
        state.counters["sqlite3_s"] = theirs;
        state.counters["ratio"] = ours / theirs;
        state.counters["peak_rss_MB"] = peak;
        state.counters["works"] = answered["summary"]["works"].get<double>();
    }
}
BENCHMARK(BM_ImportJsonAgainstSqliteLoadingTheSameRows)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
