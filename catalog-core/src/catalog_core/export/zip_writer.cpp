// The streamed writer (minizip) and the ".zip.partial" rule. Kept apart from the reader: both
// libraries ship a header named zip.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include "catalog_core/db/unfinished_writes.hpp"
#include "catalog_core/export/backup.hpp"
#include "catalog_core/export/parallel_deflate.hpp"
#include "catalog_core/export/zip_io.hpp"

namespace fs = std::filesystem;

namespace catalog_core::backup {

namespace {

// Guards current_fault. It is not recursive and is still held while the installed fault runs, so a
// fault that calls fs_fault or set_fs_fault would lock it twice.
std::mutex fault_mutex;
FsFault current_fault;

// 1980-01-01 00:00:00 in MS-DOS form (date in the high word); 0 would make minizip use tmz_date.
constexpr uLong kDosDate1980 = 0x00210000;
// Bit 11 of a zip entry's general purpose flags, which marks the name as UTF-8.
constexpr uLong kUtf8Names = 0x800;
// The high byte names the host system (3 is Unix), the low byte the zip version times ten: 3 * 256
// + 20 = 788.
constexpr uLong kMadeOnUnix = (3 << 8) | 20;
// Zip keeps Unix mode bits in the upper 16 bits of the external attributes; the leading 0100000 is
// the regular file type.
constexpr uLong kRegularFile0644 = 0100644UL << 16;

// The I/O callbacks over one FILE*. The first failure is remembered and later bytes are dropped
// while minizip is told they were written: its own failure paths leak the entry's buffers, so
// every call is followed by a look at `error` instead.
struct Sink {
    std::FILE* file = nullptr;
    fs::path path;
    // An errno value, 0 while nothing has failed; it keeps the first failure.
    int error = 0;
    bool discard = false; // once a write failed, or while a failed archive is closed
};

// The stream is open already, so minizip's name is ignored and the existing FILE is handed back.
voidpf sink_open(voidpf opaque, const void*, int) { return static_cast<Sink*>(opaque)->file; }
uLong sink_read(voidpf, voidpf, void*, uLong) { return 0; }
uLong sink_write(voidpf opaque, voidpf, const void* buf, uLong size) {
    auto* sink = static_cast<Sink*>(opaque);
    if (sink->discard) return size;
    // Asked before fwrite, so an injected failure leaves none of these bytes in the file.
    if (int injected = fs_fault(FsOp::Write, sink->path)) {
        sink->error = injected;
    } else if (std::fwrite(buf, 1, size, sink->file) != size) {
        // A zero errno becomes EIO, because 0 in `error` means that no write has failed.
        sink->error = errno ? errno : EIO;
    }
    if (sink->error) sink->discard = true;
    return size;
}
ZPOS64_T sink_tell(voidpf opaque, voidpf) {
    return static_cast<ZPOS64_T>(ftello(static_cast<Sink*>(opaque)->file));
}
// Reports success even when fseeko fails, as sink_write does. After a failure the position no
// longer matters, since discard drops what follows.
long sink_seek(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
    if (static_cast<Sink*>(opaque)->discard) return 0;
    int whence = origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END : SEEK_SET;
    auto* sink = static_cast<Sink*>(opaque);
    if (fseeko(sink->file, static_cast<off_t>(offset), whence) != 0) {
        if (!sink->error) sink->error = errno ? errno : EIO;
        sink->discard = true;
    }
    return 0;
}
int sink_close(voidpf, voidpf) { return 0; } // the file is flushed, synced and closed by commit
int sink_error(voidpf, voidpf) { return 0; }

CatalogError io_on(const fs::path& path, int error) {
    return CatalogError::io_at(path, ErrorCause::io(error));
}

// A recorded sink error wins over minizip's code, which may be a mere consequence of it. A
// non-zero errno in the result makes zip_error report an I/O failure; with 0 the text becomes an
// InvalidBackup error.
ZipFailure writer_failure(int code, const Sink& sink) {
    if (code == ZIP_ERRNO || sink.error) return ZipFailure{sink.error ? sink.error : EIO, {}};
    switch (code) {
    case ZIP_PARAMERROR: return ZipFailure{0, "invalid argument to the zip writer"};
    case ZIP_BADZIPFILE: return ZipFailure{0, "bad zip file"};
    default: return ZipFailure{0, "internal error of the zip writer"};
    }
}

// Dated 1980-01-01, UTF-8 name; a regular file is made on Unix (version 2.0) with mode 0644. A raw
// entry takes bytes compressed already.
int open_entry(zipFile zip, std::string_view name, Method method, bool zip64, Attributes attributes,
               bool raw = false) {
    const bool regular = attributes == Attributes::RegularFile;
    zip_fileinfo info{};
    info.dosDate = kDosDate1980;
    info.external_fa = regular ? kRegularFile0644 : 0;
    // A string_view need not end in a NUL, which minizip expects of the name, hence the copy.
    const std::string entry_name(name);
    const bool deflate = method == Method::Deflated;
    // Negative window bits ask for a bare deflate stream without the zlib header, which is what a
    // zip entry holds. Method 0 stores the bytes as they are.
    return zipOpenNewFileInZip4_64(zip, entry_name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   deflate ? Z_DEFLATED : 0, deflate ? Z_DEFAULT_COMPRESSION : 0, raw ? 1 : 0,
                                   -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                   regular ? kMadeOnUnix : 0, kUtf8Names, zip64 ? 1 : 0);
}

} // namespace

// An empty fault switches injection off, since fs_fault then returns 0.
void set_fs_fault(FsFault fault) {
    std::lock_guard lock(fault_mutex);
    current_fault = std::move(fault);
}

int fs_fault(FsOp op, const fs::path& path) {
    std::lock_guard lock(fault_mutex);
    return current_fault ? current_fault(op, path) : 0;
}

// Returns a descriptor that the caller owns, for a file that this call itself created: O_EXCL
// refuses an existing name, and O_NOFOLLOW a symbolic link.
Result<int> create_exclusive(const fs::path& path) {
    if (int injected = fs_fault(FsOp::Create, path)) return fail(io_on(path, injected));
    constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), kFlags, 0644);
    // One more try after the entry in the way is unlinked; a second one there is someone else's.
    if (fd < 0 && errno == EEXIST) {
        struct stat st{};
        // lstat looks at the entry itself, so a link to a directory is unlinked like a file, while
        // a real directory is refused.
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(io_on(path, EISDIR));
        // ENOENT means that the entry vanished after the first open, which leaves the name free
        // just the same.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(io_on(path, errno));
        fd = ::open(path.c_str(), kFlags, 0644);
    }
    if (fd < 0) return fail(io_on(path, errno));
    return fd;
}

// Device and inode together identify a file. lstat keeps a symbolic link at `path` from passing
// for the file it points to, and a failed stat counts as no match.
bool names_file(const fs::path& path, int fd) {
    struct stat named{}, open{};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && S_ISREG(named.st_mode) &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

Result<std::FILE*> create_file(const fs::path& path) {
    const int fd = TRY(create_exclusive(path));
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        // Saved first, because close and unlink may overwrite errno.
        int e = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return fail(io_on(path, e));
    }
    return file;
}

CatalogError zip_error(const ZipFailure& failure) {
    if (failure.system_errno != 0) {
        return CatalogError::io("zip archive", ErrorCause::io(failure.system_errno));
    }
    return CatalogError::with_text(ErrorKind::InvalidBackup, failure.text);
}

// Swaps the last extension: "a/films.zip" and "a/films" both give "a/films.zip.partial". The
// result stays in the target's directory, so the final rename does not cross file systems.
fs::path partial_path(const fs::path& target) {
    fs::path out = target;
    out.replace_extension("zip.partial");
    return out;
}

// Lives on the heap behind a unique_ptr: minizip keeps a pointer to `sink` and the stdio stream
// one to `buffer`, and both must stay valid when the PartialZip is moved.
struct PartialZip::State {
    fs::path target;
    Sink sink;
    unfinished_writes::Note note; // dropped last, once the file is renamed or removed
    // Null before the archive opens and again once commit has closed it, so that the destructor
    // does not close it twice.
    zipFile zip = nullptr;
    bool entry_open = false;
    // True while no file at the partial path is ours to remove: before it is made, after the
    // rename, or when another file has taken the name.
    bool done = false;
    std::optional<ParallelDeflate> deflating; // the open entry's, when it is deflated
    char buffer[kFileBuffer];

    // Bytes compressed already, into the open raw entry.
    bool write_raw(std::string_view bytes) {
        const int rc = zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        // sink_write reports success even for dropped bytes, so ZIP_OK alone proves nothing and
        // the sink's error must be read too.
        return rc == ZIP_OK && !sink.error;
    }
    // The open entry closed: a deflated one finished first; 0 or minizip's failure.
    int close_entry() {
        // Cleared before the work, so a failed close is not tried again by the next begin_entry or
        // commit.
        entry_open = false;
        if (!deflating) return zipCloseFileInZip(zip);
        // Moved out and reset first, so `deflating` is empty on each way out and a stored entry
        // that follows is not taken for a deflated one.
        auto deflate = std::move(*deflating);
        deflating.reset();
        if (!deflate.finish([this](std::string_view b) { return write_raw(b); }))
            return sink.error ? ZIP_ERRNO : ZIP_INTERNALERROR;
        // minizip saw only compressed bytes of a raw entry, so the original size and the CRC have
        // to be supplied.
        return zipCloseFileInZipRaw64(zip, deflate.size(), deflate.crc());
    }

    // The archive closes before the stream, because zipClose still calls the sink's callbacks on
    // that FILE. The error_code overload of remove keeps a failed removal from throwing out of a
    // destructor.
    ~State() {
        if (zip) {
            sink.discard = true; // the file is removed below; nothing more reaches it
            zipClose(zip, nullptr);
        }
        if (sink.file) std::fclose(sink.file);
        if (!done) {
            std::error_code ec;
            fs::remove(sink.path, ec);
        }
    }
};

PartialZip::PartialZip(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here rather than in the class, because the unique_ptr needs the complete State to
// destroy it.
PartialZip::PartialZip(PartialZip&&) noexcept = default;
PartialZip::~PartialZip() = default;

Result<PartialZip> PartialZip::create(const fs::path& target) {
    auto state = std::make_unique<State>();
    state->target = target;
    state->sink.path = partial_path(target);
    state->done = true; // nothing of ours to remove until the file exists
    // Taken before the file is made, so the file never stands on disk without its note.
    state->note = unfinished_writes::note(state->sink.path);
    state->sink.file = TRY(create_file(state->sink.path));
    // From here on each early return destroys the State, which closes and removes the partial
    // file.
    state->done = false;
    testing::reached("partial file made");
    // setvbuf has to come before any other operation on the stream, so it precedes zipOpen2_64.
    std::setvbuf(state->sink.file, state->buffer, _IOFBF, sizeof state->buffer);

    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = sink_open;
    funcs.zread_file = sink_read;
    funcs.zwrite_file = sink_write;
    funcs.ztell64_file = sink_tell;
    funcs.zseek64_file = sink_seek;
    funcs.zclose_file = sink_close;
    funcs.zerror_file = sink_error;
    funcs.opaque = &state->sink;
    state->zip = zipOpen2_64("archive", APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!state->zip) return fail(io_on(state->sink.path, state->sink.error ? state->sink.error : EIO));
    return PartialZip(std::move(state));
}

const fs::path& PartialZip::partial() const { return state_->sink.path; }

// Opening an entry closes the one before it, so callers never close entries themselves. After each
// minizip call the sink's error is read before the return code, which can be ZIP_OK although bytes
// were dropped.
Result<void> PartialZip::begin_entry(std::string_view name, Method method, bool zip64, Attributes attributes) {
    auto& s = *state_;
    if (s.entry_open) {
        int rc = s.close_entry();
        if (s.sink.error) return fail(io_on(s.sink.path, s.sink.error));
        if (rc != ZIP_OK) return fail(zip_error(writer_failure(rc, s.sink)));
    }
    // Deflated entries are compressed here, on several threads, and handed over raw.
    const bool deflated = method == Method::Deflated;
    int rc = open_entry(s.zip, name, method, zip64, attributes, deflated);
    if (s.sink.error) return fail(io_on(s.sink.path, s.sink.error));
    if (rc != ZIP_OK) return fail(zip_error(writer_failure(rc, s.sink)));
    s.entry_open = true;
    if (deflated) s.deflating.emplace();
    return {};
}

// A deflated entry's bytes go through ParallelDeflate, which passes compressed output to
// write_raw; a stored entry's go straight to minizip. Empty input returns before either.
Result<void> PartialZip::write(std::string_view bytes) {
    auto& s = *state_;
    if (bytes.empty()) return {};
    if (s.deflating) {
        if (!s.deflating->add(bytes, [&s](std::string_view b) { return s.write_raw(b); })) {
            if (s.sink.error) return fail(io_on(s.sink.path, s.sink.error));
            // The compressor failed while the sink is fine, so there is no errno to report.
            return fail(zip_error(writer_failure(ZIP_INTERNALERROR, s.sink)));
        }
        return {};
    }
    int rc = zipWriteInFileInZip(s.zip, bytes.data(), static_cast<unsigned>(bytes.size()));
    if (s.sink.error) return fail(io_on(s.sink.path, s.sink.error));
    if (rc != ZIP_OK) return fail(zip_error(writer_failure(rc, s.sink)));
    return {};
}

// Finishes the archive, forces it to disk and only then renames it over the target. A failure
// before the rename leaves the target untouched, and the destructor clears up the partial file
// unless `done` is set.
Result<void> PartialZip::commit() {
    auto& s = *state_;
    if (s.entry_open) {
        int rc = s.close_entry();
        if (s.sink.error) return fail(io_on(s.sink.path, s.sink.error));
        if (rc != ZIP_OK) return fail(zip_error(writer_failure(rc, s.sink)));
    }
    int rc = zipClose(s.zip, nullptr);
    s.zip = nullptr;
    if (s.sink.error) return fail(io_on(s.sink.path, s.sink.error));
    if (rc != ZIP_OK) return fail(zip_error(writer_failure(rc, s.sink)));
    // fsync covers only what the kernel holds, so the stdio buffer must be flushed first.
    if (std::fflush(s.sink.file) != 0) return fail(io_on(s.sink.path, errno));
    if (int injected = fs_fault(FsOp::Sync, s.sink.path)) return fail(io_on(s.sink.path, injected));
    if (::fsync(::fileno(s.sink.file)) != 0) return fail(io_on(s.sink.path, errno));
    // Only our own file takes the target's name.
    if (!names_file(s.sink.path, ::fileno(s.sink.file))) {
        s.done = true; // what stands at the name now is not ours to remove
        return fail(io_on(s.sink.path, EEXIST));
    }
    std::FILE* file = s.sink.file;
    // Cleared before fclose, because the stream is gone even when fclose fails and the destructor
    // must not close it again.
    s.sink.file = nullptr;
    if (std::fclose(file) != 0) return fail(io_on(s.sink.path, errno));
    int injected = fs_fault(FsOp::Rename, s.target);
    std::error_code ec;
    if (injected) ec = std::error_code(injected, std::generic_category());
    else fs::rename(s.sink.path, s.target, ec);
    if (ec) return fail(CatalogError::io_at(s.target, ErrorCause::io(ec))); // the State removes the partial file
    s.done = true;
    return {};
}

// ---- archives in memory

namespace {

// The I/O callbacks over a growing buffer; minizip seeks back to fill in each local header.
struct Memory {
    std::string bytes;
    // May lie beyond the end of `bytes` after a seek; the next write fills the gap with NULs.
    std::size_t position = 0;
};

voidpf memory_open(voidpf opaque, const void*, int) { return opaque; }
uLong memory_read(voidpf, voidpf, void*, uLong) { return 0; }
// Overwrites what lies under the position and appends the rest. With 10 bytes held, 4 bytes
// written at position 8 replace 2 and extend the buffer to 12; written at position 2 they replace
// 4 and the length stays 10.
uLong memory_write(voidpf opaque, voidpf, const void* buf, uLong size) {
    auto* m = static_cast<Memory*>(opaque);
    if (m->position > m->bytes.size()) m->bytes.resize(m->position);
    const auto overlap = std::min<std::size_t>(size, m->bytes.size() - m->position);
    m->bytes.replace(m->position, overlap, static_cast<const char*>(buf), size);
    m->position += size;
    return size;
}
ZPOS64_T memory_tell(voidpf opaque, voidpf) { return static_cast<Memory*>(opaque)->position; }
long memory_seek(voidpf opaque, voidpf, ZPOS64_T offset, int origin) {
    auto* m = static_cast<Memory*>(opaque);
    const ZPOS64_T base = origin == ZLIB_FILEFUNC_SEEK_CUR ? m->position
                          : origin == ZLIB_FILEFUNC_SEEK_END ? m->bytes.size()
                                                               : 0;
    m->position = static_cast<std::size_t>(base + offset);
    return 0;
}
int memory_close(voidpf, voidpf) { return 0; }
int memory_error(voidpf, voidpf) { return 0; }

// A blank Sink carries no errno, so the code alone decides: ZIP_ERRNO becomes EIO, the others a
// text.
ZipFailure memory_failure(int code) {
    Sink none;
    return writer_failure(code, none);
}

} // namespace

struct MemoryZip::State {
    Memory memory;
    zipFile zip = nullptr;
    bool entry_open = false;
    // The body runs before the members are destroyed, so zipClose can still write into `memory`.
    ~State() {
        if (zip) zipClose(zip, nullptr);
    }
};

// A constructor has no Result to return, so a failed open leaves `zip` null and begin_entry and
// finish report it.
MemoryZip::MemoryZip() : state_(std::make_unique<State>()) {
    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = memory_open;
    funcs.zread_file = memory_read;
    funcs.zwrite_file = memory_write;
    funcs.ztell64_file = memory_tell;
    funcs.zseek64_file = memory_seek;
    funcs.zclose_file = memory_close;
    funcs.zerror_file = memory_error;
    funcs.opaque = &state_->memory;
    state_->zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &funcs);
}
MemoryZip::MemoryZip(MemoryZip&&) noexcept = default;
MemoryZip::~MemoryZip() = default;

Result<void> MemoryZip::begin_entry(std::string_view name, Method method, bool zip64, Attributes attributes) {
    auto& s = *state_;
    // Null after a failed open and also after finish, so no entry can be added to a finished
    // archive.
    if (!s.zip) return fail(zip_error(memory_failure(ZIP_PARAMERROR)));
    if (s.entry_open) {
        s.entry_open = false;
        if (int rc = zipCloseFileInZip(s.zip); rc != ZIP_OK) return fail(zip_error(memory_failure(rc)));
    }
    // Not raw, unlike PartialZip's deflated entries: minizip compresses and works out size and CRC
    // itself, so the plain close call suffices.
    if (int rc = open_entry(s.zip, name, method, zip64, attributes); rc != ZIP_OK)
        return fail(zip_error(memory_failure(rc)));
    s.entry_open = true;
    return {};
}

Result<void> MemoryZip::write(std::string_view bytes) {
    auto& s = *state_;
    // Writing with no open entry is an error here, even for empty input.
    if (!s.entry_open) return fail(zip_error(memory_failure(ZIP_PARAMERROR)));
    // minizip takes at most 4 GiB - 1 a call.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    // 2.5 GiB goes out as pieces of 1, 1 and 0.5 GiB; empty input makes no call.
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const auto piece = bytes.substr(at, kPiece);
        int rc = zipWriteInFileInZip(s.zip, piece.data(), static_cast<unsigned>(piece.size()));
        if (rc != ZIP_OK) return fail(zip_error(memory_failure(rc)));
    }
    return {};
}

// Works once: closing writes the central directory into the buffer, which is then moved out to the
// caller. A second call finds `zip` null and fails.
Result<std::string> MemoryZip::finish() {
    auto& s = *state_;
    if (!s.zip) return fail(zip_error(memory_failure(ZIP_PARAMERROR)));
    if (s.entry_open) {
        s.entry_open = false;
        if (int rc = zipCloseFileInZip(s.zip); rc != ZIP_OK) return fail(zip_error(memory_failure(rc)));
    }
    int rc = zipClose(s.zip, nullptr);
    s.zip = nullptr;
    if (rc != ZIP_OK) return fail(zip_error(memory_failure(rc)));
    return std::move(s.memory.bytes);
}

} // namespace catalog_core::backup
