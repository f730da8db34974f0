#pragma once
// Opening a file that the user named or the library holds, for reading. The open never waits (a
// FIFO with no writer would hold the caller, and any lock it holds, for good) and the descriptor
// must be a regular file (a device or a pipe can be read without end): anything else is the
// catalogue's `io` error naming the path, "not a regular file".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "catalog_core/error.hpp"

namespace catalog_core::files {

// An open file descriptor, closed with the object.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const { return fd_; }
    // The descriptor becomes the caller's.
    int release();

private:
    int fd_ = -1;
};

struct StdioCloser {
    void operator()(std::FILE* file) const;
};
using Stdio = std::unique_ptr<std::FILE, StdioCloser>;

CatalogError not_regular(const std::filesystem::path& path);

// The path opened read-only, without waiting, and checked on the descriptor; the descriptor is in
// blocking mode again.
Result<Descriptor> open_regular(const std::filesystem::path& path);

// `name` in the open folder `folder`, the same way, but a link at the last step is refused as well
// (`io` error ELOOP). `shown` names the file in errors.
Result<Descriptor> open_regular_at(int folder, const char* name, const std::filesystem::path& shown);

// At most `limit` bytes from the descriptor's position onwards; `io` error naming `shown`.
Result<std::string> read_up_to(int fd, const std::filesystem::path& shown,
                               std::size_t limit = std::numeric_limits<std::size_t>::max());

// The `io` error naming `shown` for a file larger than `bound` bytes, the bound said in MiB.
CatalogError too_large(const std::filesystem::path& shown, std::uint64_t bound);

// The whole file from the descriptor's position, refused with too_large before anything is read
// when its size passes `bound`, and again when it grows past it while it is read.
Result<std::string> read_within(int fd, const std::filesystem::path& shown, std::uint64_t bound);

// open_regular, then read_within.
Result<std::string> read_regular_file_within(const std::filesystem::path& path, std::uint64_t bound);

// The size of the open file, refused with too_large past `bound`.
Result<std::uint64_t> size_within(int fd, const std::filesystem::path& shown, std::uint64_t bound);

// open_regular, then read_up_to.
Result<std::string> read_regular_file(const std::filesystem::path& path,
                                      std::size_t limit = std::numeric_limits<std::size_t>::max());

// A stdio stream over the descriptor, which the stream then owns.
Result<Stdio> as_stdio(Descriptor fd, const std::filesystem::path& shown);

} // namespace catalog_core::files
