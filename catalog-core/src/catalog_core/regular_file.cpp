/*
 * Opens files for reading while refusing anything that is not a regular file, and reads them whole
 * or up to a limit. Both open functions pass their new descriptor through checked, and the
 * Descriptor owns it until it is closed or handed to a stdio stream. The readers start at the
 * descriptor's current offset and do not close it. The limit variants cut the content silently,
 * while the bound variants fail instead.
 */
#include "catalog_core/regular_file.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace catalog_core::files {

namespace {

CatalogError io_error(const std::filesystem::path& path, int errno_value) {
    return CatalogError::io_at(path, ErrorCause::io(errno_value));
}

Result<Descriptor> checked(Descriptor fd, const std::filesystem::path& shown) {
    // The errno read here is still that of the open call made by the caller, so nothing that could
    // change it may come before this test.
    if (fd.get() < 0) return fail(io_error(shown, errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(io_error(shown, errno));
    if (!S_ISREG(st.st_mode)) return fail(not_regular(shown));
    // Some readers (libzip, stdio) take EAGAIN for an error.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // Only the non-blocking bit is cleared; the other status flags stay as they were.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(io_error(shown, errno));
    return fd;
}

} // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // Without this test, assigning a descriptor to itself would close it and keep the dead number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

// Leaves -1 behind, so the destructor closes nothing and the caller must close the returned
// number.
int Descriptor::release() { return std::exchange(fd_, -1); }

void StdioCloser::operator()(std::FILE* file) const { std::fclose(file); }

CatalogError not_regular(const std::filesystem::path& path) {
    return CatalogError::io_at(path, ErrorCause::io_message("not a regular file", EINVAL));
}

Result<Descriptor> open_regular(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, which checked then
    // refuses. Symbolic links are followed here.
    return checked(Descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)), path);
}

Result<Descriptor> open_regular_at(int folder, const char* name, const std::filesystem::path& shown) {
    // O_NOFOLLOW makes the open fail when the last part of the name is a symbolic link. The shown
    // path serves error messages only.
    return checked(Descriptor(::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC)),
                   shown);
}

Result<std::string> read_up_to(int fd, const std::filesystem::path& shown, std::size_t limit) {
    std::string out;
    struct stat st {};
    // The size is just a hint for the reservation; the loop below decides how much is read.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(std::min(static_cast<std::size_t>(st.st_size), limit));
    char buffer[1 << 16];
    while (out.size() < limit) {
        // With a limit of 100000 the first read asks for 65536 bytes, and after a full read the
        // next asks for 34464.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(io_error(shown, errno));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

CatalogError too_large(const std::filesystem::path& shown, std::uint64_t bound) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    // 10485760 is shown as "10 MiB", 1500 as "1500 bytes".
    const std::string said = bound % mib == 0 ? std::to_string(bound / mib) + " MiB" : std::to_string(bound) + " bytes";
    return CatalogError::io_at(shown, ErrorCause::io_message("larger than " + said + ", the most this file can be", EFBIG));
}

Result<std::uint64_t> size_within(int fd, const std::filesystem::path& shown, std::uint64_t bound) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(io_error(shown, errno));
    // A negative size would become a huge number when made unsigned, so it is raised to 0 first.
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    if (size > bound) return fail(too_large(shown, bound));
    return size;
}

Result<std::string> read_within(int fd, const std::filesystem::path& shown, std::uint64_t bound) {
    TRY(size_within(fd, shown, bound));
    // One byte more than the bound is requested: with a bound of 100, receiving 101 bytes shows
    // that the file grew or reported too small a size. The min keeps the + 1 from wrapping.
    const std::uint64_t limit = std::min<std::uint64_t>(bound, std::numeric_limits<std::size_t>::max() - 1) + 1;
    auto bytes = TRY(read_up_to(fd, shown, static_cast<std::size_t>(limit)));
    if (bytes.size() > bound) return fail(too_large(shown, bound));
    return bytes;
}

Result<std::string> read_regular_file_within(const std::filesystem::path& path, std::uint64_t bound) {
    const auto fd = TRY(open_regular(path));
    return read_within(fd.get(), path, bound);
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
    const auto fd = TRY(open_regular(path));
    return read_up_to(fd.get(), path, limit);
}

Result<Stdio> as_stdio(Descriptor fd, const std::filesystem::path& shown) {
    Stdio stream(::fdopen(fd.get(), "rb"));
    if (!stream) return fail(io_error(shown, errno));
    // The stream owns the descriptor from here on, and keeping it in fd as well would close it
    // twice. On the failure path above, fd still closes it.
    fd.release();
    return stream;
}

} // namespace catalog_core::files
