// The updater: checking the signature of a 200 MB tarball (RVH_BENCH_UPDATE_MB sets the size)
// against `minisign -V` on the same file, and unpacking the release tarball of the build
// (scripts/make-dist, or a tarball of the same programs) plus the swap of `current` against `tar -x`.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "bench_support.hpp"
#include "reelhaven/updater/install.hpp"
#include "reelhaven/updater/minisign.hpp"

namespace fs = std::filesystem;
using namespace reelhaven::updater;
using bench::report;
using bench::seconds_of;
using bench::shell;

namespace {

// Takes the whole file into memory; a file that cannot be opened gives an empty string.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Encodes the complete file, comment lines included, since the parsers are given the base64 of a
// whole key or signature file. -w0 keeps the output on one line. The result is left beside the
// source as ".b64".
std::string base64_of(const fs::path& p) {
    const fs::path out = p.string() + ".b64";
    shell("base64 -w0 '" + p.string() + "' > '" + out.string() + "'");
    return read_all(out);
}

struct Work {
    fs::path dir;
    Work() {
        // mkdtemp writes the chosen name over the X characters, so pattern has to be a writable
        // string.
        std::string pattern = (fs::temp_directory_path() / "rvh-updater-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        // -W makes a key without a password, so the signing below has nothing to ask for.
        shell("minisign -G -W -f -p '" + (dir / "k.pub").string() + "' -s '" + (dir / "k.sec").string() + "' > /dev/null");
        const char* mb_text = std::getenv("RVH_BENCH_UPDATE_MB");
        const long mb = mb_text ? std::atol(mb_text) : 200;
        std::mt19937_64 random(5);
        // Filled anew for each MiB, so 200 gives a file of 200 MiB. Despite its name it holds
        // plain random bytes, which is enough as it is only signed and verified, never unpacked.
        std::string block(1 << 20, '\0');
        std::ofstream out(dir / "big.tar.gz", std::ios::binary);
        for (long i = 0; i < mb; ++i) {
            for (auto& c : block) c = static_cast<char>(random());
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        // Closing writes out what is still buffered; minisign would otherwise sign a shorter file.
        out.close();
        shell("minisign -S -s '" + (dir / "k.sec").string() + "' -m '" + (dir / "big.tar.gz").string() +
              "' -t 'version:9.9.9' < /dev/null > /dev/null");
        // The release: the programs of this build folder as make-dist packs them.
        const fs::path app = fs::canonical("/proc/self/exe").parent_path().parent_path() / "app";
        fs::create_directories(dir / "stage/bin");
        // Programs that were not built are left out, which makes the release smaller; release_mb
        // shows its size.
        for (const char* p : {"reelhaven", "reelhaven-window", "reelhaven-discfs"})
            if (fs::exists(app / p)) fs::copy_file(app / p, dir / "stage/bin" / p);
        shell("tar -C '" + (dir / "stage").string() + "' -czf '" + (dir / "release.tar.gz").string() + "' .");
    }
    ~Work() {
        // With an error code remove_all reports failure instead of throwing, which would end the
        // process in a destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Work& work() {
    static Work w;
    return w;
}

void BM_VerifyAgainstMinisign(benchmark::State& state) {
    auto& w = work();
    auto key = parse_public_key(base64_of(w.dir / "k.pub"));
    auto signature = parse_signature(base64_of(w.dir / "big.tar.gz.minisig"));
    if (!key || !signature) std::abort();
    // Reads the file once beforehand, so that the first timed check does not pay alone for loading
    // it from disk.
    shell("cat '" + (w.dir / "big.tar.gz").string() + "' > /dev/null");
    for (auto _ : state) {
        const double ours = seconds_of([&] {
            const int fd = ::open((w.dir / "big.tar.gz").c_str(), O_RDONLY | O_CLOEXEC);
            if (!verify_file(*key, *signature, fd)) std::abort();
            ::close(fd);
        });
        const double theirs = seconds_of([&] {
            shell("minisign -V -q -p '" + (w.dir / "k.pub").string() + "' -m '" + (w.dir / "big.tar.gz").string() + "'");
        });
        report(state, ours, theirs);
    }
}
BENCHMARK(BM_VerifyAgainstMinisign)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_UnpackAndSwapAgainstTar(benchmark::State& state) {
    auto& w = work();
    const fs::path root = w.dir / "install";
    int round = 0;
    state.counters["release_mb"] = static_cast<double>(fs::file_size(w.dir / "release.tar.gz")) / (1 << 20);
    for (auto _ : state) {
        std::error_code ec;
        // Each round begins with the same install: version 1.0.0, and current pointing to it. The
        // link target is relative and so resolves from root, where the link lies.
        fs::remove_all(root, ec);
        fs::create_directories(root / "versions/1.0.0");
        fs::create_symlink("versions/1.0.0", root / "current");
        const std::string version = "2.0." + std::to_string(round++);
        const double ours = seconds_of([&] {
            const int fd = ::open((w.dir / "release.tar.gz").c_str(), O_RDONLY | O_CLOEXEC);
            // Unpacks under a name ending in ".partial" and renames it when complete, so the final
            // name never stands for a half-unpacked version. Both names are in one folder, so the
            // rename moves no data. Activation comes last, as the version has to be in place
            // before current leads to it.
            const fs::path partial = root / "versions" / (version + ".partial");
            if (!unpack_release(fd, partial)) std::abort();
            ::close(fd);
            fs::rename(partial, root / "versions" / version);
            if (!activate_version(root, version)) std::abort();
        });
        // Clearing the folder stays outside both timings, so tar too writes into an empty one.
        fs::remove_all(w.dir / "tar-out", ec);
        fs::create_directories(w.dir / "tar-out");
        const double theirs = seconds_of([&] {
            shell("tar -xzf '" + (w.dir / "release.tar.gz").string() + "' -C '" + (w.dir / "tar-out").string() + "'");
        });
        report(state, ours, theirs);
    }
}
BENCHMARK(BM_UnpackAndSwapAgainstTar)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
