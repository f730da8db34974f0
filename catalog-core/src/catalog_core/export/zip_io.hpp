#pragma once
// The zip helpers of backups and exports: a streamed zip writer (each file read once, its digest
// and length computed on the way), a zip reader with streamed entries, the copy with SHA-256, the
// ".zip.partial" rule and the conversion of zip failures.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

#include "catalog_core/error.hpp"

namespace catalog_core::backup {

// ---- the file-system seam: tests make one operation fail with an errno value
enum class FsOp : std::uint8_t { Create, Write, Sync, Rename, Remove };
using FsFault = std::function<int(FsOp, const std::filesystem::path&)>; // 0: go on
void set_fs_fault(FsFault fault);
// The injected errno for this operation, or 0.
int fs_fault(FsOp op, const std::filesystem::path& path);
// The temporary file of a write, made here with O_CREAT|O_EXCL|O_NOFOLLOW, so never a file that a
// link at its name points to. The name is the writer's own: what stands there (a leftover of a
// killed write, or a link) is unlinked first, which never touches what a link names; a folder is
// refused. The descriptor, or "io" on the path.
Result<int> create_exclusive(const std::filesystem::path& path);
// The same as a stream.
Result<std::FILE*> create_file(const std::filesystem::path& path);
// True when `path` still names the file open as `fd` (nothing was put in its place meanwhile).
bool names_file(const std::filesystem::path& path, int fd);

// ---- copies
struct CopyResult {
    std::uint64_t size = 0;
    std::string sha256; // 64 lower-case hexadecimal characters
};
struct CopyFailure {
    enum class Side : std::uint8_t { Read, Write };
    Side side = Side::Read;
    std::error_code error;     // the I/O error; empty for a zip reader failure described in `text`
    std::string text;
    bool too_long = false;     // the source went on beyond the allowed size
};
using CopyOutcome = tl::expected<CopyResult, CopyFailure>;

inline constexpr std::size_t kCopyChunk = 65536;
inline constexpr std::size_t kFileBuffer = 8192;

// The failure of a zip library call: an I/O error (errno) or the library's description.
struct ZipFailure {
    int system_errno = 0; // non-zero: an I/O error
    std::string text;
};
// "io" with the context "zip archive" for an I/O error, "backup.invalid" with the text otherwise.
CatalogError zip_error(const ZipFailure& failure);

// ---- writing
enum class Method : std::uint8_t { Stored, Deflated };
// What an entry says of its file: nothing (MS-DOS, no permissions), or a Unix regular file of mode
// 0644, for archives that other people unpack.
enum class Attributes : std::uint8_t { None, RegularFile };

// The temporary name of an archive written to `target`: its last extension replaced by
// "zip.partial" (added when there is none).
std::filesystem::path partial_path(const std::filesystem::path& target);

// An archive written under its partial name and moved over the target once complete. Destroying
// it without `commit` removes the partial file, so a failed archive leaves nothing behind.
class PartialZip {
public:
    static Result<PartialZip> create(const std::filesystem::path& target);
    PartialZip(PartialZip&&) noexcept;
    PartialZip& operator=(PartialZip&&) = delete;
    ~PartialZip();

    // Starts an entry dated 1980-01-01, UTF-8 name; Zip64 when asked.
    Result<void> begin_entry(std::string_view name, Method method, bool zip64,
                             Attributes attributes = Attributes::None);
    // Writes bytes into the started entry; failure is "io" on the partial path.
    Result<void> write(std::string_view bytes);
    const std::filesystem::path& partial() const;
    // Finishes the archive, flushes it, syncs it and moves it to the target.
    Result<void> commit();

private:
    struct State;
    explicit PartialZip(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// ---- reading
class ZipReader {
public:
    // "io" when the file cannot be opened; "backup.invalid" "not a zip archive" for anything else.
    static Result<ZipReader> open(const std::filesystem::path& path);
    // An archive held in memory; `bytes` must outlive the reader. "backup.invalid" "not a zip
    // archive" for anything that is not one.
    static Result<ZipReader> open_memory(std::string_view bytes);
    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    std::uint64_t size() const;
    std::string name(std::uint64_t index) const;
    // The uncompressed size the directory declares.
    tl::expected<std::uint64_t, ZipFailure> declared_size(std::uint64_t index) const;
    std::optional<std::uint64_t> locate(std::string_view name) const;

    class Entry;
    tl::expected<Entry, ZipFailure> open_entry(std::uint64_t index) const;

private:
    struct State;
    explicit ZipReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class ZipReader::Entry {
public:
    Entry(Entry&&) noexcept;
    ~Entry();
    // Bytes read into `buffer` (0 at the end), or the reader's failure.
    tl::expected<std::size_t, ZipFailure> read(void* buffer, std::size_t size);

private:
    friend class ZipReader;
    explicit Entry(void* file) : file_(file) {}
    void* file_;
};

// Hash only: the file's bytes counted and hashed.
CopyOutcome copy_with_sha256(std::FILE* source);
// File into the entry just started in an archive.
CopyOutcome copy_with_sha256(std::FILE* source, PartialZip& archive);
// Archive entry into a file; a source longer than `limit` fails on the read side with `too_long`
// as soon as the first byte beyond it arrives.
CopyOutcome copy_with_sha256(ZipReader::Entry& source, std::FILE* destination,
                             std::uint64_t limit = UINT64_MAX);

// ---- archives built in memory

// The entries of PartialZip, written into a growing buffer; finish hands the archive over.
class MemoryZip {
public:
    MemoryZip();
    MemoryZip(MemoryZip&&) noexcept;
    MemoryZip& operator=(MemoryZip&&) = delete;
    ~MemoryZip();

    Result<void> begin_entry(std::string_view name, Method method, bool zip64, Attributes attributes);
    Result<void> write(std::string_view bytes);
    // The archive's bytes, central directory included; the writer is spent.
    Result<std::string> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// File into the entry just started in an archive in memory.
CopyOutcome copy_with_sha256(std::FILE* source, MemoryZip& archive);

} // namespace catalog_core::backup
