// The files and the folder place of sync: decoding a snapshot of 40,000 units beside zcat and jq on
// the same file, folder-place puts beside a plain loop of write, fsync and rename on the same
// disk, and listing 50,000 image files beside find.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "bench_support.hpp"
#include "catalog_core/catalog/sync/folder_place.hpp"
#include "catalog_core/catalog/sync/sync_files.hpp"

namespace fs = std::filesystem;
using namespace catalog_core;

namespace {

// Times three sync operations, each against a plain counterpart run in the same iteration, and
// passes both durations to report(). The snapshot and the image tree are built on first use in the
// shared scratch() folder, before the timed sections, and kept for the process. The put benchmark
// takes a Folder of its own instead, so each size starts without files from another. A failed step
// or a wrong count aborts the program rather than yielding a figure.
struct Folder : bench::TempFolder {
    Folder() : TempFolder("rvh-place-bench") {}
};

// Constructed during the initialisation of whichever static path asks first, so it is destroyed
// after that path.
Folder& scratch() {
    static Folder folder;
    return folder;
}

// Only ms varies, so work i, given 1,700,000,000,000 + i, gets a clock of its own.
std::string clock(std::uint64_t ms) { return sync::Hlc{"0123456789ab", ms, 0}.to_text(); }

// A work with the columns of a real one, as the snapshot holds it.
sync::UnitState work(std::size_t i) {
    // The added number keeps twelve digits for all 40,000 values of i, so the id keeps the length
    // of a UUID's text and stays unique.
    const std::string id = "0190a6f2-3b4c-7d5e-8f60-" + std::to_string(100000000000 + i);
    sync::UnitState s{sync::UnitKind::Work, id, {}};
    // Values vary with i so that the rows are not identical: i = 71 gives year 1951 and 101
    // minutes. The null rating has a clock of its own, 500 ms after the row's.
    s.rows["work"][sync::UnitState::root_key(id)] = sync::RowState{
        clock(1'700'000'000'000 + i),
        std::nullopt,
        {{"id", id},
         {"kind", "movie"},
         {"original_title", "A film with a title of some length " + std::to_string(i)},
         {"sort_title", "film with a title of some length " + std::to_string(i)},
         {"year", 1950 + static_cast<int>(i % 70)},
         {"runtime_minutes", 90 + static_cast<int>(i % 60)},
         {"rating", nullptr},
         {"created_at", 1'700'000'000'000 + static_cast<std::int64_t>(i)},
         {"updated_at", 1'700'000'000'000 + static_cast<std::int64_t>(i)}},
        {{"rating", clock(1'700'000'000'500 + i)}}};
    // The row key is the JSON array of the two key columns, work_id and genre_id, and must agree
    // with the values in the row.
    s.rows["work_genre"]["[\"" + id + "\",\"g1\"]"] =
        sync::RowState{clock(1'700'000'000'000 + i), std::nullopt, {{"work_id", id}, {"genre_id", "g1"}, {"position", 0}}, {}};
    return s;
}

const fs::path& snapshot_file() {
    static const fs::path file = [] {
        sync_files::Snapshot s{2, "0190a6f2-3b4c-7d5e-8f60-123456789abc", "0123456789ab", clock(1'700'000'000'000),
                               43, "0.9.0-beta.19", {{"0123456789ab", 12}}, {}};
        // The decode benchmark checks for this same count, so the two numbers must change
        // together.
        for (std::size_t i = 0; i < 40'000; ++i) s.units.push_back(work(i));
        auto bytes = sync_files::encode_snapshot(s);
        if (!bytes) std::abort();
        const fs::path f = scratch().path / (clock(1'700'000'000'000) + "-0123456789ab.json.gz");
        // The temporary stream closes at the end of this statement, so the data has left its
        // buffer before the path is handed out.
        std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        return f;
    }();
    return file;
}

using bench::report;
using bench::seconds_of;
using bench::shell;

void BM_DecodeSnapshot40kAgainstZcatJq(benchmark::State& state) {
    std::ifstream in(snapshot_file(), std::ios::binary);
    // The compressed file is loaded before the loop, so our side decodes from memory, while zcat
    // opens and reads the file in each iteration.
    const std::string raw((std::istreambuf_iterator<char>(in)), {});
    const auto* p = reinterpret_cast<const std::byte*>(raw.data());
    const sync::Bytes bytes(p, p + raw.size());
    // jq parses the whole document and prints it again; the output is thrown away.
    const std::string command = "zcat '" + snapshot_file().string() + "' | jq -c . > /dev/null";
    for (auto _ : state) {
        const double ours = seconds_of([&] {
            auto s = sync_files::decode_snapshot(bytes);
            // Checks that the decode really yielded all units, at negligible cost beside the
            // decoding.
            if (!s || s->units.size() != 40'000) std::abort();
            benchmark::DoNotOptimize(s);
        });
        report(state, ours, seconds_of([&] { shell(command); }));
    }
    state.counters["file_kB"] = static_cast<double>(bytes.size()) / 1000;
}
BENCHMARK(BM_DecodeSnapshot40kAgainstZcatJq)->Iterations(3)->Unit(benchmark::kSecond);

// The least a durable replacing write can do: write, fsync, rename.
void plain_put(const std::string& temp, const std::string& target, const std::string& bytes) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The || chain fixes the order: the data is synced before the rename, so the target name never
    // refers to content that was not yet flushed. Each step runs only if the one before it
    // succeeded.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0 ||
        ::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0)
        std::abort();
}

void BM_FolderPutAgainstWriteFsyncRename(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    // Fewer puts from 1 MiB upwards limit the data written: 20 puts of 5 MiB are 100 MiB per side.
    const int puts = size >= (1 << 20) ? 20 : 100;
    Folder folder;
    sync::FolderPlace place(folder.path / "place");
    const sync::Bytes bytes(size, std::byte{'x'});
    const std::string text(size, 'x');
    fs::create_directories(folder.path / "plain");
    // Temporary and target share a folder, because rename cannot cross file systems.
    const std::string temp = (folder.path / "plain" / "seg.tmp").string();
    const std::string target = (folder.path / "plain" / "seg-0000000001.json.gz").string();
    for (auto _ : state) {
        const double ours = seconds_of([&] {
            // Both loops write one name again and again, so after the first put each one replaces
            // an existing file.
            for (int i = 0; i < puts; ++i)
                if (!place.put("devices/0123456789ab/seg-0000000001.json.gz", bytes)) std::abort();
        });
        const double theirs = seconds_of([&] {
            for (int i = 0; i < puts; ++i) plain_put(temp, target, text);
        });
        report(state, ours, theirs);
        state.counters["puts_per_s"] = puts / ours;
        state.counters["plain_puts_per_s"] = puts / theirs;
        // Megabytes of 1,000,000 bytes: 20 puts of 1 MiB count as about 21 MB.
        state.counters["MB_per_s"] = puts * static_cast<double>(size) / 1e6 / ours;
        state.counters["plain_MB_per_s"] = puts * static_cast<double>(size) / 1e6 / theirs;
    }
}
BENCHMARK(BM_FolderPutAgainstWriteFsyncRename)
    ->Arg(1 << 10)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(5 << 20)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// 50,000 image files in 256 folders, as the place keeps them.
const fs::path& image_root() {
    static const fs::path root = [] {
        const fs::path r = scratch().path / "place";
        // Two hex digits and the terminating zero.
        char sub[3];
        for (int i = 0; i < 50'000; ++i) {
            std::snprintf(sub, sizeof sub, "%02x", i % 256);
            const fs::path folder = r / "images" / sub;
            // i % 256 runs through every subfolder in the first 256 rounds, so later rounds find
            // theirs in place.
            if (i < 256) fs::create_directories(folder);
            // The name starts with its subfolder's digits: i = 300 gives 300 % 256 = 44, so
            // 2c/2c1000000300.jpg.
            const std::string name = std::string(sub) + std::to_string(1'000'000'000 + i) + ".jpg";
            // The files stay empty, as only their names are listed.
            const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) std::abort();
            ::close(fd);
        }
        return r;
    }();
    return root;
}

void BM_ListNested50kImagesAgainstFind(benchmark::State& state) {
    sync::FolderPlace place(image_root());
    // Both depth limits at 2 select exactly the entries inside the subfolders, leaving out the 256
    // subfolders themselves, to match the 50,000 names expected from list_nested.
    const std::string command = "find '" + (image_root() / "images").string() + "' -mindepth 2 -maxdepth 2 > /dev/null";
    for (auto _ : state) {
        const double ours = seconds_of([&] {
            auto names = place.list_nested("images");
            if (!names || names->size() != 50'000) std::abort();
            benchmark::DoNotOptimize(names);
        });
        report(state, ours, seconds_of([&] { shell(command); }));
    }
}
BENCHMARK(BM_ListNested50kImagesAgainstFind)->Iterations(3)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
