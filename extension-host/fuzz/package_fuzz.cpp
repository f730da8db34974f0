// Package file bytes → the package reader: any file is a package within its limits or a package or
// manifest error with a text.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "extension_host/package.hpp"

namespace {
// The process id keeps fuzzing processes that run side by side from overwriting each other's file.
std::filesystem::path package_file() {
    return std::filesystem::temp_directory_path() / ("rvh-package-fuzz-" + std::to_string(::getpid()) + ".rvhx");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace extension_host;
    static const std::filesystem::path file = [] {
        // atexit takes a plain function pointer, so this lambda can capture nothing and works the
        // path out again.
        std::atexit([] { std::filesystem::remove(package_file()); });
        return package_file();
    }();
    {
        // Truncating drops the tail of a longer earlier input, and the stream's own block closes
        // and flushes it before the read below.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto p = package::read(file);
    if (p) {
        // A part exactly at its limit passes; abort is how a broken rule reaches the fuzzer as a
        // crash.
        if (p->manifest_text.size() > package::kManifestLimit || p->wasm.size() > package::kWasmLimit) std::abort();
        if (p->logo && p->logo->bytes.size() > package::kLogoLimit) std::abort();
        if (p->logo && !package::logo_data_uri(p->logo->name, p->logo->bytes)) std::abort();
        return 0;
    }
    const auto kind = p.error().kind;
    if ((kind != ExtensionErrorKind::Package && kind != ExtensionErrorKind::Unusable) || p.error().text.empty()) std::abort();
    return 0;
}
