#pragma once
// The MD5 or SHA-256 digest of a whole file, for files of many gigabytes: read in 4 MiB chunks,
// stopped between two chunks when asked, with the count read so far reported after each.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "catalog_core/domain/media.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core::hashing {

inline constexpr std::size_t kChunkBytes = std::size_t{4} << 20;

// Called with (bytes read so far, the file's size): once before the first read, then after every
// chunk that brought bytes.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Where the bytes come from: a file, or what a test gives.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to buffer.size() bytes; 0 at the end.
    virtual Result<std::size_t> read(std::span<char> buffer) = 0;
};

// The digest of everything the source gives, as lower-case hex.
Result<std::string> hash_source(ByteSource& source, std::uint64_t size, HashAlgorithm algorithm,
                                const std::atomic<bool>& cancel, const Progress& progress);

// "io" for the path when it cannot be opened, measured or read (a folder too); "cancelled" when
// the flag was seen set before a read.
Result<std::string> hash_file(const std::filesystem::path& path, HashAlgorithm algorithm,
                              const std::atomic<bool>& cancel, const Progress& progress);

} // namespace catalog_core::hashing
