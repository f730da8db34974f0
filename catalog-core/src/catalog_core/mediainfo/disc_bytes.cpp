/*
 * File access for disc information files in which failure is a plain answer: a file that cannot be
 * read gives none, and a path that cannot be examined is neither a file nor a folder.
 */
#include "catalog_core/mediainfo/disc_bytes.hpp"

#include <sys/stat.h>

#include <utility>
#include <system_error>

#include "catalog_core/regular_file.hpp"

namespace catalog_core::disc_bytes {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path, std::uintmax_t cap) {
    const auto fd = files::open_regular(path);
    struct stat st {};
    // The size is taken from the open descriptor, so the cap is tested on the very file that is
    // then read, even if the path is replaced meanwhile.
    if (!fd || ::fstat(fd->get(), &st) != 0 || static_cast<std::uintmax_t>(st.st_size) > cap) return std::nullopt;
    // A file that grew since its size was taken is read only up to that size.
    auto data = files::read_up_to(fd->get(), path, static_cast<std::size_t>(st.st_size));
    if (!data) return std::nullopt;
    return std::move(*data);
}

std::optional<std::string> read_prefix(const fs::path& path, std::size_t n) {
    auto data = files::read_regular_file(path, n);
    if (!data || data->size() != n) return std::nullopt;
    return std::move(*data);
}

bool is_regular_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_directory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

} // namespace catalog_core::disc_bytes
