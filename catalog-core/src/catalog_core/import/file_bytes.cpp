#include "catalog_core/import/file_bytes.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace catalog_core::sheet {

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return fail(CatalogError::io_at(path, ErrorCause::io(errno)));
    std::string bytes;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (!ec) bytes.reserve(size);
    char buffer[1 << 16];
    while (true) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, n);
        if (n < sizeof buffer) break;
    }
    if (std::ferror(file.get())) return fail(CatalogError::io_at(path, ErrorCause::io(errno ? errno : EIO)));
    return bytes;
}

} // namespace catalog_core::sheet
