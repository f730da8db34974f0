// Edition packages from outside: the outer zip, the packages nested in it and each "edition.json",
// read without faults and within their caps whatever the bytes. The bytes go through a file
// because the reader takes a path, as the import does.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "catalog_core/export/edition_package.hpp"

namespace {

std::filesystem::path input_path() {
    const char* shm = "/dev/shm";
    const auto folder = std::filesystem::is_directory(shm) ? std::filesystem::path(shm) : std::filesystem::temp_directory_path();
    return folder / ("reelhaven-package-fuzz-" + std::to_string(::getpid()) + ".zip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path = input_path();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    auto read = catalog_core::editions::read_package(path);
    if (read && *read) {
        if ((*read)->empty()) std::abort(); // "a package" means at least one
        for (const auto& package : **read) {
            if (package.header.format != catalog_core::editions::kFormat) std::abort();
            if (package.data.editions.size() != 1) std::abort();
            (void)catalog_core::editions::package_file_name(package.data);
        }
    }
    return 0;
}
