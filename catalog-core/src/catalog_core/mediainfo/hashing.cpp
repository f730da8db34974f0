/*
 * Computes the MD5 or SHA-256 digest of a file, or of another byte source, as lower-case hex text.
 * hash_file opens and checks the file, then hands it as a FileSource to hash_source, which feeds
 * it to OpenSSL chunk by chunk until a read yields nothing. Between chunks it looks at the cancel
 * flag and reports progress.
 */
#include "catalog_core/mediainfo/hashing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "catalog_core/domain/hex.hpp"

namespace catalog_core::hashing {

namespace {

// Frees the context on every way out of hash_source. The allocation may fail and leave ctx null,
// so it is tested before use.
struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

// A file read straight into the caller's chunk: a whole-chunk read needs no buffer in between.
class FileSource final : public ByteSource {
public:
    // Takes over the descriptor and closes it when destroyed; the caller must not close it as
    // well.
    FileSource(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    ~FileSource() override { ::close(fd_); }
    Result<std::size_t> read(std::span<char> buffer) override {
        std::size_t got = 0;
        // Fill the chunk, so that every chunk but the last is whole whatever the kernel hands out.
        while (got < buffer.size()) {
            const ssize_t n = ::read(fd_, buffer.data() + got, buffer.size() - got);
            if (n < 0) {
                // A signal interrupted the read before any data arrived, so it is simply repeated.
                if (errno == EINTR) continue;
                return fail(CatalogError::io_at(path_, ErrorCause::io(errno)));
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }

private:
    int fd_;
    std::filesystem::path path_;
};

} // namespace

// The size serves only the progress reports. The end is found by reading, so a file that grew
// after it was measured can report more bytes done than its size.
Result<std::string> hash_source(ByteSource& source, std::uint64_t size, HashAlgorithm algorithm,
                                const std::atomic<bool>& cancel, const Progress& progress) {
    DigestContext digest;
    if (!digest.ctx ||
        EVP_DigestInit_ex(digest.ctx, algorithm == HashAlgorithm::Md5 ? EVP_md5() : EVP_sha256(), nullptr) != 1)
        return fail(CatalogError::database("the digest could not be set up"));
    std::vector<char> chunk(kChunkBytes);
    std::uint64_t done = 0;
    if (progress) progress(0, size);
    for (;;) {
        if (cancel.load()) return fail(CatalogError::plain(ErrorKind::Cancelled));
        const std::size_t got = TRY(source.read(chunk));
        if (got == 0) break;
        EVP_DigestUpdate(digest.ctx, chunk.data(), got);
        done += got;
        if (progress) progress(done, size);
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.ctx, out, &length);
    std::string text;
    hex_lower(std::span<const unsigned char>(out, length), text);
    return text;
}

Result<std::string> hash_file(const std::filesystem::path& path, HashAlgorithm algorithm,
                              const std::atomic<bool>& cancel, const Progress& progress) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(CatalogError::io_at(path, ErrorCause::io(errno)));
    // Built before the checks below, so that their early returns close the descriptor too.
    FileSource source(fd, path);
    struct stat st{};
    if (::fstat(fd, &st) != 0) return fail(CatalogError::io_at(path, ErrorCause::io(errno)));
    // A folder opens for reading on Linux; its read would fail with EISDIR anyway, say so first.
    if (S_ISDIR(st.st_mode)) return fail(CatalogError::io_at(path, ErrorCause::io(EISDIR)));
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return hash_source(source, static_cast<std::uint64_t>(st.st_size), algorithm, cancel, progress);
}

} // namespace catalog_core::hashing
