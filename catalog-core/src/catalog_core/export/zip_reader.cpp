// The zip reader (libzip) with entries read as streams, and the copies with SHA-256.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <openssl/evp.h>
#include <zip.h>

#include "catalog_core/domain/hex.hpp"
#include "catalog_core/export/zip_io.hpp"
#include "catalog_core/regular_file.hpp"

namespace fs = std::filesystem;

namespace catalog_core::backup {

namespace {

// Sets the errno only when libzip reports a system error, since its other error types carry codes
// that are not errno values. The text is copied, so the result stays valid after the libzip error
// object is reused or gone.
ZipFailure failure_of(zip_error_t* error) {
    ZipFailure f;
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
        f.system_errno = zip_error_code_system(error);
    }
    f.text = zip_error_strerror(error);
    return f;
}

struct Digest {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Digest() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
    ~Digest() { EVP_MD_CTX_free(ctx); }
    void update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx, data, size); }
    // Ends the hash, so it is called once, after the last update.
    std::string finish() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, out, &length);
        std::string text;
        hex_lower(std::span<const unsigned char>(out, length), text);
        return text;
    }
};

// The side tells the caller whether the source or the destination failed; the code is an errno
// value, hence the generic category.
CopyFailure read_failure(int error) {
    return CopyFailure{CopyFailure::Side::Read, std::error_code(error, std::generic_category()), {}, false};
}
CopyFailure write_failure(int error) {
    return CopyFailure{CopyFailure::Side::Write, std::error_code(error, std::generic_category()), {}, false};
}

// One algorithm for every form: read up to 64 KiB, hash, write, count; then flush.
template <class Read, class Write, class Flush>
CopyOutcome copy(Read&& read, Write&& write, Flush&& flush, std::uint64_t limit) {
    Digest digest;
    std::vector<unsigned char> buffer(kCopyChunk, 0);
    CopyResult result;
    // The callbacks return expected values, and the first failure ends the copy with no digest.
    // Chunks written before it stay in the destination, so the caller has to discard a partial
    // result.
    for (;;) {
        auto n = read(buffer.data(), buffer.size());
        if (!n) return tl::unexpected(std::move(n).error());
        if (*n == 0) break;
        // result.size never exceeds limit, so the subtraction cannot wrap, as adding *n to the
        // size could. With a limit of 100000, the first full chunk of 65536 leaves 34464; a second
        // chunk of 34465 bytes fails here, before any of it is hashed or written. A source of
        // exactly the limit passes.
        if (*n > limit - result.size) {
            CopyFailure f{CopyFailure::Side::Read, {}, "longer than its recorded size", true};
            return tl::unexpected(std::move(f));
        }
        digest.update(buffer.data(), *n);
        if (auto w = write(buffer.data(), *n); !w) return tl::unexpected(std::move(w).error());
        result.size += *n;
    }
    // Buffered output can fail as late as the flush, so success and the digest are given only
    // after it.
    if (auto f = flush(); !f) return tl::unexpected(std::move(f).error());
    result.sha256 = digest.finish();
    return result;
}

auto file_read(std::FILE* source) {
    return [source](unsigned char* data, std::size_t size) -> tl::expected<std::size_t, CopyFailure> {
        const auto n = std::fread(data, 1, size, source);
        // A short count alone is no error: at the end of the file the remaining bytes are
        // returned, and the next call gives 0, which ends the loop. EIO stands in when errno was
        // left at 0, so that a failure never carries the code for success.
        if (n < size && std::ferror(source)) return tl::unexpected(read_failure(errno ? errno : EIO));
        return n;
    };
}

} // namespace

CopyOutcome copy_with_sha256(std::FILE* source) {
    return copy(
        file_read(source), [](const unsigned char*, std::size_t) -> tl::expected<void, CopyFailure> { return {}; },
        []() -> tl::expected<void, CopyFailure> { return {}; }, UINT64_MAX);
}

CopyOutcome copy_with_sha256(std::FILE* source, PartialZip& archive) {
    return copy(
        file_read(source),
        [&archive](const unsigned char* data, std::size_t size) -> tl::expected<void, CopyFailure> {
            auto r = archive.write(std::string_view(reinterpret_cast<const char*>(data), size));
            if (!r) {
                // The errno is taken from the cause of the archive's error where there is one, and
                // is EIO otherwise.
                const auto* cause = r.error().cause();
                return tl::unexpected(write_failure(cause && cause->code ? cause->code : EIO));
            }
            return {};
        },
        []() -> tl::expected<void, CopyFailure> { return {}; }, UINT64_MAX);
}

CopyOutcome copy_with_sha256(ZipReader::Entry& source, std::FILE* destination, std::uint64_t limit) {
    const fs::path none;
    return copy(
        [&source](unsigned char* data, std::size_t size) -> tl::expected<std::size_t, CopyFailure> {
            auto n = source.read(data, size);
            // Only the text of the zip failure is passed on; the error code stays empty, which is
            // how callers tell it from an I/O error.
            if (!n) return tl::unexpected(CopyFailure{CopyFailure::Side::Read, {}, n.error().text, false});
            return *n;
        },
        [destination](const unsigned char* data, std::size_t size) -> tl::expected<void, CopyFailure> {
            // The injected fault is asked for on each chunk, with an empty path because only the
            // open stream is known here.
            if (int injected = fs_fault(FsOp::Write, {})) return tl::unexpected(write_failure(injected));
            if (std::fwrite(data, 1, size, destination) != size) return tl::unexpected(write_failure(errno ? errno : EIO));
            return {};
        },
        [destination]() -> tl::expected<void, CopyFailure> {
            // This hands the stream's buffer to the system but neither syncs nor closes the file;
            // both remain with the caller.
            if (std::fflush(destination) != 0) return tl::unexpected(write_failure(errno ? errno : EIO));
            return {};
        },
        limit);
}

// ---- the reader

struct ZipReader::State {
    zip_t* archive = nullptr;
    // zip_discard closes the archive without writing anything back. The null test covers a State
    // whose archive was never set.
    ~State() {
        if (archive) zip_discard(archive);
    }
};

ZipReader::ZipReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A moved-from reader holds no state, and its methods would dereference null; it may only be
// destroyed or assigned to.
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(const fs::path& path) {
    auto fd = TRY(files::open_regular(path));
    int code = 0;
    // libzip takes over the descriptor only on success. Until then the guard owns it, so the
    // release has to wait until after the null check.
    zip_t* archive = zip_fdopen(fd.get(), ZIP_RDONLY, &code);
    if (!archive) return fail(CatalogError::with_text(ErrorKind::InvalidBackup, "not a zip archive"));
    fd.release(); // the archive closes it
    auto state = std::make_unique<State>();
    state->archive = archive;
    return ZipReader(std::move(state));
}

std::uint64_t ZipReader::size() const {
    const auto n = zip_get_num_entries(state_->archive, 0);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::string ZipReader::name(std::uint64_t index) const {
    // Raw names are the bytes stored in the archive, with no character set conversion. locate uses
    // the same flag, so a name obtained here can be looked up there. An entry whose name cannot be
    // had gives an empty string.
    const char* n = zip_get_name(state_->archive, index, ZIP_FL_ENC_RAW);
    return n ? std::string(n) : std::string();
}

tl::expected<std::uint64_t, ZipFailure> ZipReader::declared_size(std::uint64_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The call can succeed without knowing the size, so the valid bit is checked before the field
    // is used.
    if (zip_stat_index(state_->archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        return tl::unexpected(failure_of(zip_get_error(state_->archive)));
    }
    return stat.size;
}

std::optional<std::uint64_t> ZipReader::locate(std::string_view name) const {
    // libzip expects a terminated string, which a string_view does not guarantee, hence the copy.
    const std::string n(name);
    const auto index = zip_name_locate(state_->archive, n.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return std::nullopt;
    return static_cast<std::uint64_t>(index);
}

tl::expected<ZipReader::Entry, ZipFailure> ZipReader::open_entry(std::uint64_t index) const {
    // Flags of 0 ask for the uncompressed data. The entry reads through this reader's archive, so
    // the reader has to outlive the reading.
    zip_file_t* file = zip_fopen_index(state_->archive, index, 0);
    if (!file) return tl::unexpected(failure_of(zip_get_error(state_->archive)));
    return Entry(file);
}

// Clearing the source's pointer leaves one owner, so zip_fclose runs once for the file.
ZipReader::Entry::Entry(Entry&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
ZipReader::Entry::~Entry() {
    if (file_) zip_fclose(static_cast<zip_file_t*>(file_));
}

tl::expected<std::size_t, ZipFailure> ZipReader::Entry::read(void* buffer, std::size_t size) {
    auto* file = static_cast<zip_file_t*>(file_);
    const auto n = zip_fread(file, buffer, size);
    // Negative means failure, and has to be caught before the cast would turn it into a huge size;
    // 0 passes through as the end of the entry.
    if (n < 0) return tl::unexpected(failure_of(zip_file_get_error(file)));
    return static_cast<std::size_t>(n);
}

Result<ZipReader> ZipReader::open_memory(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads from the caller's bytes without copying
    // them, which is why they must outlive the reader.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        // Opening takes over the source only on success; after a failed open it still belongs to
        // this function and is freed here.
        if (source) zip_source_free(source);
        return fail(CatalogError::with_text(ErrorKind::InvalidBackup, "not a zip archive"));
    }
    auto state = std::make_unique<State>();
    state->archive = archive;
    return ZipReader(std::move(state));
}

CopyOutcome copy_with_sha256(std::FILE* source, MemoryZip& archive) {
    return copy(
        file_read(source),
        [&archive](const unsigned char* data, std::size_t size) -> tl::expected<void, CopyFailure> {
            // Whatever the reason, a failed write to the memory archive is reported as EIO on the
            // write side.
            if (!archive.write(std::string_view(reinterpret_cast<const char*>(data), size)))
                return tl::unexpected(write_failure(EIO));
            return {};
        },
        []() -> tl::expected<void, CopyFailure> { return {}; }, UINT64_MAX);
}

} // namespace catalog_core::backup
