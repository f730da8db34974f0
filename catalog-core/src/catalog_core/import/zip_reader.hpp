#pragma once
// Read-only access to the parts of a zip-based workbook (xlsx, ods), from a file or from memory.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_core/error.hpp"

struct zip;

namespace catalog_core::sheet {

class ZipArchive {
public:
    // A part larger than this is refused before it is inflated: a guard against zip bombs.
    static constexpr std::size_t kMaxPartSize = std::size_t{1} << 30;

    static Result<ZipArchive> open_file(const std::filesystem::path& path);
    // `bytes` must outlive the archive.
    static Result<ZipArchive> open_memory(std::string_view bytes);

    bool has(std::string_view name) const;
    // The inflated part; none when the archive has no such part.
    Result<std::optional<std::string>> read(std::string_view name) const;

private:
    struct Close {
        void operator()(zip* archive) const;
    };
    explicit ZipArchive(zip* archive) : archive_(archive) {}
    std::unique_ptr<zip, Close> archive_;
};

} // namespace catalog_core::sheet
