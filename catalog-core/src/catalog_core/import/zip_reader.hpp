#pragma once
// Read-only access to the parts of a zip-based workbook (xlsx, ods), from a file or from memory.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "catalog_core/error.hpp"
#include "catalog_core/regular_file.hpp"

struct zip;

namespace catalog_core::sheet {

class ZipArchive {
public:
    // A part larger than the cap is refused before it is inflated, or as soon as inflating passes
    // it: a guard against zip bombs. Workbook parts take this cap unless the caller gives another.
    static constexpr std::size_t kMaxPartSize = std::size_t{1} << 30;
    // Parts are inflated this much at a time: a refused part stops at most this far past its cap.
    static constexpr std::size_t kInflateBuffer = std::size_t{1} << 16;

    // A regular file only (files::open_regular): io error for anything else.
    static Result<ZipArchive> open_file(const std::filesystem::path& path);
    // An archive in a file already opened.
    static Result<ZipArchive> open_descriptor(files::Descriptor fd);
    // `bytes` must outlive the archive.
    static Result<ZipArchive> open_memory(std::string_view bytes);

    bool has(std::string_view name) const;
    // Whether the part is there and can be opened for inflating (a known method, no password).
    bool can_open(std::string_view name) const;
    // The inflated part; none when the archive has no such part. `inflated`, when given, receives
    // how many bytes were inflated, also when the part is refused.
    Result<std::optional<std::string>> read(std::string_view name, std::size_t cap = kMaxPartSize,
                                            std::uint64_t* inflated = nullptr) const;

private:
    struct Close {
        void operator()(zip* archive) const;
    };
    explicit ZipArchive(zip* archive) : archive_(archive) {}
    std::unique_ptr<zip, Close> archive_;
};

} // namespace catalog_core::sheet
