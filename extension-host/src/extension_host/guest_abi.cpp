/*
 * Implements the functions a plug-in can import: the host's own block, configuration, log and HTTP
 * calls, and a read-only subset of WASI. An import is looked up by name in a static table, and its
 * body gets the raw arguments with a GuestContext holding the state of the call. Pointers from the
 * plug-in pass GuestMemory::at before the host touches the bytes. Data crosses as CallBlocks
 * handles, opened files as WasiFiles descriptors. The WASI bodies, proc_exit aside, report
 * failures as error numbers; the others return an error to the host.
 */
#include "extension_host/guest_abi.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <openssl/rand.h>

#include "extension_host/http.hpp"

namespace extension_host {

// ---- Blocks ----

const Bytes* CallBlocks::get(std::int64_t handle) const {
    // The pointer survives later add() calls, since an unordered_map does not move its elements,
    // and ends when that block is freed or cleared.
    auto it = blocks_.find(handle);
    return it == blocks_.end() ? nullptr : &it->second;
}

Outcome<std::int64_t> CallBlocks::add(Bytes bytes) {
    // total_ never passes the cap, so the subtraction cannot wrap. A block that exactly fills the
    // remaining room is accepted.
    if (bytes.size() > kCallBlocksCap - total_)
        return tl::unexpected(std::string("the call's blocks passed their size limit"));
    total_ += bytes.size();
    // Handles start at 1 and are not reused after free() or clear(), so a stale handle finds
    // nothing rather than another block. Negative values stay free for other uses: config_get
    // answers -1 for a missing key, and http_request reads a negative body handle as no body.
    const std::int64_t h = next_++;
    blocks_.emplace(h, std::move(bytes));
    return h;
}

bool CallBlocks::free(std::int64_t handle) {
    auto it = blocks_.find(handle);
    if (it == blocks_.end()) return false;
    total_ -= it->second.size();
    blocks_.erase(it);
    return true;
}

void CallBlocks::clear() {
    blocks_.clear();
    total_ = 0;
}

// With a size of 65536, ptr 65530 and len 10 fail because only 6 bytes remain, while ptr 65536
// with len 0 passes. The result points straight into the plug-in's memory, without a copy.
Outcome<std::uint8_t*> GuestMemory::at(std::uint64_t ptr, std::uint64_t len) const {
    // Both come from i32 values, so the sum cannot wrap; checked as a difference all the same.
    if (ptr > size || len > size - ptr) return tl::unexpected(std::string("a pointer leaves the plug-in's memory"));
    return data + ptr;
}

// Control bytes become \xNN, so a newline turns into \x0a and the text stays on one log line. The
// cap counts input bytes; the output can be four times as long, plus the ellipsis. Bytes from 0x80
// up pass unchanged, which keeps UTF-8 readable.
std::string escape_log_text(std::string_view text, std::size_t cap) {
    std::string out;
    for (unsigned char c : text.substr(0, cap)) {
        if (c < 0x20 || c == 0x7f) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > cap) out += "…";
    return out;
}

std::string guest_part(const ModuleSpec& spec, std::string text) {
    return spec.mask ? spec.mask(std::move(text)) : text;
}

std::string guest_part_cut(const ModuleSpec& spec, std::string_view text, std::size_t cap) {
    if (spec.mask_cut) return spec.mask_cut(text, cap);
    // Masked before it is cut all the same; only the prefix left at the cut is not known here.
    std::string masked = spec.mask ? spec.mask(std::string(text)) : std::string(text);
    // A cut made before masking could leave part of a secret that the mask no longer recognises.
    if (masked.size() > cap) masked.resize(cap);
    return masked;
}

void log_dropped(const ModuleSpec& spec, LogBudget& budget) {
    if (budget.dropped > 0 && spec.log)
        spec.log(LogLevel::Warning, "… (" + std::to_string(budget.dropped) + " lines dropped)");
    budget = {};
}

namespace {

using Values = std::vector<std::uint64_t>;
using R = Outcome<Values>;
constexpr auto I32 = ValueKind::I32;
constexpr auto I64 = ValueKind::I64;
constexpr std::size_t kLogCap = 4096;
// Read past the cap, so that a secret across it is found whole before the text is cut.
constexpr std::size_t kMaskedRead = 2 * kLogCap;

Outcome<std::string_view> guest_text(GuestContext& c, std::uint64_t ptr, std::uint64_t len) {
    auto* p = TRY(c.memory.at(ptr, len));
    return std::string_view(reinterpret_cast<const char*>(p), len);
}

void log_line(GuestContext& c, LogLevel level, std::string_view text) {
    if (!c.spec.log) return;
    LogBudget& budget = c.log_budget;
    // The budget is tested before a line and charged after it, so the line that crosses the limit
    // is still written whole and the following ones are only counted. The charge is the escaped
    // length, not the length the plug-in sent.
    if (budget.used >= kCallLogBudget) {
        ++budget.dropped;
        return;
    }
    // Masking comes before escaping, because escaping could change a secret so that the mask
    // misses it. The mask sees up to 8192 bytes, of which 4096 are asked for.
    std::string line = escape_log_text(guest_part_cut(c.spec, text.substr(0, kMaskedRead), kLogCap), kMaskedRead);
    if (text.size() > kLogCap) line += "…";
    budget.used += line.size();
    c.spec.log(level, line);
}

Outcome<const Bytes*> block_of(GuestContext& c, std::uint64_t h) {
    const Bytes* b = c.blocks.get(static_cast<std::int64_t>(h));
    if (!b) return tl::unexpected(std::string("unknown block handle"));
    return b;
}

// Each row gives the import name, parameter types, result types and body; a[i] in a body is the
// i-th declared parameter, counted from 0. TRY returns an error from the lambda at once, so later
// steps run only after the earlier checks passed. The table is built once and not changed, which
// keeps pointers into it valid.
const std::vector<GuestFunction>& guest_functions() {
    static const std::vector<GuestFunction> table = {
        {"block_new", {I32, I32}, {I64}, [](GuestContext& c, const Values& a) -> R {
             auto* p = TRY(c.memory.at(a[0], a[1]));
             auto h = TRY(c.blocks.add(Bytes(p, p + a[1])));
             return Values{static_cast<std::uint64_t>(h)};
         }},
        {"block_len", {I64}, {I32}, [](GuestContext& c, const Values& a) -> R {
             const Bytes* b = TRY(block_of(c, a[0]));
             return Values{b->size()};
         }},
        {"block_read", {I64, I32}, {}, [](GuestContext& c, const Values& a) -> R {
             const Bytes* b = TRY(block_of(c, a[0]));
             // The plug-in passes no length and must provide room for the whole block, whose size
             // block_len tells it. If the block would leave the memory, nothing is written.
             auto* p = TRY(c.memory.at(a[1], b->size()));
             std::copy(b->begin(), b->end(), p);
             return Values{};
         }},
        {"block_free", {I64}, {}, [](GuestContext& c, const Values& a) -> R {
             if (!c.blocks.free(static_cast<std::int64_t>(a[0])))
                 return tl::unexpected(std::string("unknown block handle"));
             return Values{};
         }},
        {"input", {}, {I64}, [](GuestContext& c, const Values&) -> R {
             auto h = TRY(c.blocks.add(c.input));
             return Values{static_cast<std::uint64_t>(h)};
         }},
        {"output", {I32, I32}, {}, [](GuestContext& c, const Values& a) -> R {
             auto* p = TRY(c.memory.at(a[0], a[1]));
             if (a[1] > kCallBlocksCap) return tl::unexpected(std::string("the output passed its size limit"));
             c.output = Bytes(p, p + a[1]);
             return Values{};
         }},
        {"error", {I32, I32}, {}, [](GuestContext& c, const Values& a) -> R {
             // The length is clamped before the bounds check, so a longer text is shortened to
             // 8192 bytes, and only those bytes must lie in memory.
             auto text = TRY(guest_text(c, a[0], std::min<std::uint64_t>(a[1], kMaskedRead)));
             c.error = guest_part_cut(c.spec, text, kLogCap);
             return Values{};
         }},
        {"config_get", {I32, I32}, {I64}, [](GuestContext& c, const Values& a) -> R {
             auto key = TRY(guest_text(c, a[0], a[1]));
             auto it = c.spec.configuration.find(std::string(key));
             // All bits set is -1 as an i64, which tells a missing key from one with an empty
             // value; the latter gets a block of length 0.
             if (it == c.spec.configuration.end()) return Values{~std::uint64_t{0}};
             auto h = TRY(c.blocks.add(Bytes(it->second.begin(), it->second.end())));
             return Values{static_cast<std::uint64_t>(h)};
         }},
        {"log", {I32, I32, I32}, {}, [](GuestContext& c, const Values& a) -> R {
             auto text = TRY(guest_text(c, a[1], a[2]));
             log_line(c, static_cast<LogLevel>(std::min<std::uint64_t>(a[0], 3)), text);
             return Values{};
         }},
        {"http_request", {I64, I64}, {I64}, [](GuestContext& c, const Values& a) -> R {
             const Bytes* request = TRY(block_of(c, a[0]));
             const Bytes* body = static_cast<std::int64_t>(a[1]) < 0 ? nullptr : TRY(block_of(c, a[1]));
             auto answer = TRY(http_request(c, *request, body));
             auto h = TRY(c.blocks.add(std::move(answer)));
             return Values{static_cast<std::uint64_t>(h)};
         }},
        {"http_status", {}, {I32}, [](GuestContext& c, const Values&) -> R {
             return Values{static_cast<std::uint64_t>(http_last_status(c))};
         }},
        {"http_headers", {}, {I64}, [](GuestContext& c, const Values&) -> R {
             auto h = TRY(c.blocks.add(http_last_headers(c)));
             return Values{static_cast<std::uint64_t>(h)};
         }},
    };
    return table;
}

// ---- WASI ----

enum Errno : std::uint64_t {
    // These are WASI's error numbers, not Linux's: a missing file is 2 to the kernel but 44 to the
    // plug-in, so a host errno must pass through errno_of first.
    kSuccess = 0, kAcces = 2, kBadf = 8, kExist = 20, kFault = 21, kInval = 28, kIo = 29, kIsdir = 31,
    kLoop = 32, kMfile = 33, kNametoolong = 37, kNoent = 44, kNosys = 52, kNotdir = 54, kNotcapable = 76,
    kRofs = 69, kSpipe = 70, kXdev = 75, kPerm = 63,
};

constexpr std::uint32_t kMountFd = 3;
constexpr std::string_view kMountPath = "/files";

// Goes byte by byte, lowest first, because WebAssembly memory is little-endian and the plug-in's
// pointer need not be aligned for the host.
void put_u64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The top byte needs the cast: promoted to int, a value from 0x80 up shifted by 24 would not fit.
std::uint32_t get_u32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// An error number is an ordinary result that the plug-in can react to; tl::unexpected stands for a
// failure of the host call itself, as in proc_exit.
R err(std::uint64_t e) { return Values{e}; }

// Writes one u32 or u64 result; EFAULT when the pointer leaves memory.
R put32(GuestContext& c, std::uint64_t ptr, std::uint32_t v) {
    auto p = c.memory.at(ptr, 4);
    if (!p) return err(kFault);
    put_u32(*p, v);
    return err(kSuccess);
}
R put64(GuestContext& c, std::uint64_t ptr, std::uint64_t v) {
    auto p = c.memory.at(ptr, 8);
    if (!p) return err(kFault);
    put_u64(*p, v);
    return err(kSuccess);
}

std::uint64_t errno_of(int e) {
    switch (e) {
    case ENOENT: return kNoent;
    case ENOTDIR: return kNotdir;
    case EXDEV: return kNotcapable;  // RESOLVE_BENEATH: the path leads out of the folder
    case ELOOP: return kLoop;
    case EACCES: return kAcces;
    case EPERM: return kPerm;
    case EISDIR: return kIsdir;
    case ENAMETOOLONG: return kNametoolong;
    case ESPIPE: return kSpipe;
    case EINVAL: return kInval;
    default: return kIo;
    }
}

std::uint8_t filetype_of(mode_t m) {
    if (S_ISDIR(m)) return 3;
    if (S_ISREG(m)) return 4;
    if (S_ISLNK(m)) return 7;
    if (S_ISCHR(m)) return 2;
    if (S_ISBLK(m)) return 1;
    return 0;
}

// One count of nanoseconds: 2 s and 5 ns give 2000000005.
std::uint64_t ns_of(const timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

R put_filestat(GuestContext& c, std::uint64_t ptr, const struct stat& s) {
    auto p = c.memory.at(ptr, 64);
    if (!p) return err(kFault);
    std::uint8_t* b = *p;
    // Cleared first, because the file type fills only byte 16, and bytes 17 to 23 would otherwise
    // keep old contents.
    std::memset(b, 0, 64);
    put_u64(b, s.st_dev);
    put_u64(b + 8, s.st_ino);
    b[16] = filetype_of(s.st_mode);
    put_u64(b + 24, s.st_nlink);
    put_u64(b + 32, static_cast<std::uint64_t>(s.st_size));
    put_u64(b + 40, ns_of(s.st_atim));
    put_u64(b + 48, ns_of(s.st_mtim));
    put_u64(b + 56, ns_of(s.st_ctim));
    return err(kSuccess);
}

// Reads and seeks only: the rights a plug-in may hold on an opened file or folder.
constexpr std::uint64_t kReadRights = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 13) | (1u << 14) |
                                      (1u << 18) | (1u << 21);

Outcome<std::string_view> wasi_path(GuestContext& c, std::uint64_t ptr, std::uint64_t len) {
    return guest_text(c, ptr, len);
}

// The host descriptor beneath which a path is resolved, or none.
int dir_fd(GuestContext& c, std::uint64_t fd) {
    // A file and an unknown number both give -1, so callers answer kBadf for either. Without a
    // mounted folder there is no entry to find, and every path call ends there.
    const WasiFiles::Entry* e = c.files.get(static_cast<std::uint32_t>(fd));
    return e && e->directory ? e->host_fd : -1;
}

int open_beneath(int dir, std::string_view path, std::uint64_t flags) {
    // c_str() ends at the first NUL, so such a path would open something other than what was
    // asked. errno is set by hand so that callers can treat this like a failed system call.
    if (path.find('\0') != std::string_view::npos) {
        errno = EINVAL;
        return -1;
    }
    std::string p(path.empty() ? "." : path);
    open_how how{};
    how.flags = flags | O_CLOEXEC;
    // The kernel keeps the whole resolution beneath dir, through ".." and symbolic links too,
    // which a check of the path's text could not do. A path that leaves fails with EXDEV.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(syscall(SYS_openat2, dir, p.c_str(), &how, sizeof how));
}

// Standard output and error go to the log, as information and warnings. The pieces of one call are
// joined into one line; each is described by 8 bytes, a u32 pointer and a u32 length.
R wasi_fd_write(GuestContext& c, const Values& a) {
    if (a[0] != 1 && a[0] != 2) return err(kBadf);
    auto iovs = c.memory.at(a[1], a[2] * 8);
    if (!iovs) return err(kFault);
    std::string text;
    std::uint64_t written = 0;
    for (std::uint64_t i = 0; i < a[2]; ++i) {
        const std::uint8_t* iov = *iovs + i * 8;
        auto s = guest_text(c, get_u32(iov), get_u32(iov + 4));
        if (!s) return err(kFault);
        // Counts bytes that are not kept as well, so the plug-in sees its write as complete and
        // has no reason to send the rest again.
        written += s->size();
        // Past the cap, so that the log line shows it was cut and a secret across it is masked whole.
        if (text.size() <= kMaskedRead) text.append(s->substr(0, kMaskedRead + 1 - text.size()));
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty()) log_line(c, a[0] == 1 ? LogLevel::Info : LogLevel::Warning, text);
    return put32(c, a[3], static_cast<std::uint32_t>(written));
}

R wasi_fd_read(GuestContext& c, const Values& a) {
    const WasiFiles::Entry* e = c.files.get(static_cast<std::uint32_t>(a[0]));
    if (!e || e->directory) return err(kBadf);
    auto iovs = c.memory.at(a[1], a[2] * 8);
    if (!iovs) return err(kFault);
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < a[2]; ++i) {
        const std::uint8_t* iov = *iovs + i * 8;
        auto buf = c.memory.at(get_u32(iov), get_u32(iov + 4));
        if (!buf) return err(kFault);
        const std::size_t want = get_u32(iov + 4);
        const ssize_t n = ::read(e->host_fd, *buf, want);
        if (n < 0) return err(errno_of(errno));
        total += static_cast<std::uint64_t>(n);
        // A short read ends the loop, so no later buffer is filled after a gap. With buffers of
        // 100 and 50 and 120 bytes left, the reads give 100 and 20, and 120 is reported; at the
        // end of the file it is 0.
        if (static_cast<std::size_t>(n) < want) break;
    }
    return put32(c, a[3], static_cast<std::uint32_t>(total));
}

R wasi_fd_seek(GuestContext& c, const Values& a) {
    const WasiFiles::Entry* e = c.files.get(static_cast<std::uint32_t>(a[0]));
    if (!e) return err(a[0] <= 2 ? kSpipe : kBadf);
    if (e->directory) return err(kBadf);
    static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // Must come before whence is indexed, as that table has three entries.
    if (a[2] > 2) return err(kInval);
    const off_t at = ::lseek(e->host_fd, static_cast<off_t>(a[1]), whence[a[2]]);
    if (at < 0) return err(errno_of(errno));
    return put64(c, a[3], static_cast<std::uint64_t>(at));
}

R wasi_fd_fdstat_get(GuestContext& c, const Values& a) {
    auto p = c.memory.at(a[1], 24);
    if (!p) return err(kFault);
    std::uint8_t type = 0;
    std::uint64_t rights = 0;
    if (a[0] <= 2) {
        type = 2;
        rights = a[0] == 0 ? 0 : (1u << 6);  // fd_write
    } else if (const WasiFiles::Entry* e = c.files.get(static_cast<std::uint32_t>(a[0]))) {
        type = e->directory ? 3 : 4;
        rights = kReadRights;
    } else {
        return err(kBadf);
    }
    std::memset(*p, 0, 24);
    (*p)[0] = type;
    put_u64(*p + 8, rights);
    put_u64(*p + 16, rights);
    return err(kSuccess);
}

R wasi_fd_filestat_get(GuestContext& c, const Values& a) {
    const WasiFiles::Entry* e = c.files.get(static_cast<std::uint32_t>(a[0]));
    if (!e) return err(kBadf);
    struct stat s {};
    if (::fstat(e->host_fd, &s) != 0) return err(errno_of(errno));
    return put_filestat(c, a[1], s);
}

R wasi_fd_prestat_get(GuestContext& c, const Values& a) {
    // wasi-libc asks about descriptors from 3 upward until it gets kBadf, so the answer for 4 ends
    // its search for folders.
    if (a[0] != kMountFd || !c.files.mounted()) return err(kBadf);
    auto p = c.memory.at(a[1], 8);
    if (!p) return err(kFault);
    std::memset(*p, 0, 8);
    // Bytes 0 to 3 stay zero, the tag for a directory; the length is 6 for "/files", without a
    // terminator.
    put_u32(*p + 4, static_cast<std::uint32_t>(kMountPath.size()));
    return err(kSuccess);
}

R wasi_fd_prestat_dir_name(GuestContext& c, const Values& a) {
    if (a[0] != kMountFd || !c.files.mounted()) return err(kBadf);
    if (a[2] < kMountPath.size()) return err(kInval);
    auto p = c.memory.at(a[1], kMountPath.size());
    if (!p) return err(kFault);
    std::copy(kMountPath.begin(), kMountPath.end(), *p);
    return err(kSuccess);
}

R wasi_fd_close(GuestContext& c, const Values& a) {
    // The streams and the mounted folder cannot be closed, so descriptor 3 stays usable for
    // resolving paths.
    if (a[0] <= kMountFd) return err(kBadf);
    return err(c.files.close(static_cast<std::uint32_t>(a[0])) ? kSuccess : kBadf);
}

R wasi_fd_readdir(GuestContext& c, const Values& a) {
    const WasiFiles::Entry* e = c.files.get(static_cast<std::uint32_t>(a[0]));
    if (!e || !e->directory) return err(kBadf);
    auto buf = c.memory.at(a[1], a[2]);
    if (!buf) return err(kFault);
    // Opens the folder anew rather than reading through host_fd, so each call lists from the first
    // entry and closedir closes only this copy.
    const int copy = ::openat(e->host_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return err(errno_of(errno));
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return err(kIo);
    }
    std::uint64_t index = 0, used = 0;
    while (dirent* d = ::readdir(dir)) {
        ++index;
        // The cookie is the number of entries already taken: with a[3] equal to 2, the third entry
        // is the first one written, and it carries 3 as the cookie to continue from. A result
        // smaller than the buffer tells the reader that the folder is exhausted.
        if (index <= a[3]) continue;
        const std::size_t name_len = std::strlen(d->d_name);
        std::uint8_t head[24] = {};
        put_u64(head, index);
        put_u64(head + 8, d->d_ino);
        put_u32(head + 16, static_cast<std::uint32_t>(name_len));
        head[20] = d->d_type == DT_DIR ? 3 : d->d_type == DT_REG ? 4 : d->d_type == DT_LNK ? 7 : 0;
        // A truncated last entry tells the reader to ask again with a larger buffer.
        for (std::size_t i = 0; i < 24 && used < a[2]; ++i) (*buf)[used++] = head[i];
        for (std::size_t i = 0; i < name_len && used < a[2]; ++i) (*buf)[used++] = static_cast<std::uint8_t>(d->d_name[i]);
        if (used >= a[2]) break;
    }
    ::closedir(dir);
    return put32(c, a[4], static_cast<std::uint32_t>(used));
}

R wasi_path_open(GuestContext& c, const Values& a) {
    const int dir = dir_fd(c, a[0]);
    if (dir < 0) return err(kBadf);
    auto path = wasi_path(c, a[2], a[3]);
    if (!path) return err(kFault);
    constexpr std::uint64_t kCreat = 1, kDirectory = 2, kExcl = 4, kTrunc = 8;
    constexpr std::uint64_t kWriteRights = (1u << 6) | (1u << 4) | (1u << 3) | (1u << 10) | (1u << 22);
    // Creating, exclusive and truncating opens are refused before the host's files are touched, as
    // are write flags and write rights below, all with the read-only error.
    if (a[4] & (kCreat | kExcl | kTrunc)) return err(kRofs);
    // append, dsync, rsync and sync are for writing; nonblock is harmless.
    if (a[7] & ~std::uint64_t{4}) return err(kRofs);
    if (a[5] & kWriteRights) return err(kRofs);
    // Without blocking: opening a named pipe would otherwise wait for a writer, past every limit.
    const int fd = open_beneath(dir, *path, O_RDONLY | O_NONBLOCK | ((a[4] & kDirectory) ? O_DIRECTORY : 0));
    if (fd < 0) return err(errno_of(errno));
    struct stat s {};
    // Tested on the opened descriptor, not on the path, so the object tested is the one later
    // read.
    if (::fstat(fd, &s) != 0 || !(S_ISREG(s.st_mode) || S_ISDIR(s.st_mode))) {
        ::close(fd);
        return err(kAcces);  // only files and folders are offered
    }
    // On success WasiFiles owns fd and will close it; when it is full, ownership stays here.
    auto handle = c.files.add({fd, S_ISDIR(s.st_mode)});
    if (!handle) {
        ::close(fd);
        return err(kMfile);
    }
    return put32(c, a[8], *handle);
}

R wasi_path_filestat_get(GuestContext& c, const Values& a) {
    const int dir = dir_fd(c, a[0]);
    if (dir < 0) return err(kBadf);
    auto path = wasi_path(c, a[2], a[3]);
    if (!path) return err(kFault);
    // O_PATH locates the object without opening its contents, so an unreadable file or a pipe can
    // still be described.
    const int fd = open_beneath(dir, *path, O_PATH);
    if (fd < 0) return err(errno_of(errno));
    struct stat s {};
    const int rc = ::fstat(fd, &s);
    ::close(fd);
    if (rc != 0) return err(errno_of(errno));
    return put_filestat(c, a[4], s);
}

R wasi_clock_time_get(GuestContext& c, const Values& a) {
    timespec t{};
    const clockid_t id = a[0] == 0 ? CLOCK_REALTIME : CLOCK_MONOTONIC;
    if (a[0] > 3) return err(kInval);
    ::clock_gettime(id, &t);
    return put64(c, a[2], ns_of(t));
}

R wasi_random_get(GuestContext& c, const Values& a) {
    auto p = c.memory.at(a[0], a[1]);
    if (!p) return err(kFault);
    if (a[1] > 0 && RAND_bytes(*p, static_cast<int>(a[1])) != 1) return err(kIo);
    return err(kSuccess);
}

// Reports a count of zero and an empty buffer, which is why args_get and environ_get can succeed
// without writing anything.
R zero_sizes(GuestContext& c, const Values& a) {
    auto r = put32(c, a[0], 0);
    if ((*r)[0] != kSuccess) return r;
    return put32(c, a[1], 0);
}

// Returns an error instead of a value, so that the plug-in does not run on after its exit; this
// holds for code 0 too. A code of -1 is shown as 4294967295.
R proc_exit(GuestContext&, const Values& a) {
    return tl::unexpected("the plug-in exited with the code " + std::to_string(static_cast<std::uint32_t>(a[0])));
}

const std::vector<GuestFunction>& wasi_functions() {
    using B = R (*)(GuestContext&, const Values&);
    // What f builds has one i32 result, the error number; proc_exit has no result and is therefore
    // written out in full.
    auto f = [](std::string_view n, std::vector<ValueKind> p, B body) {
        return GuestFunction{n, std::move(p), {I32}, body};
    };
    auto nosys = [](GuestContext&, const Values&) -> R { return err(kNosys); };
    static const std::vector<GuestFunction> table = {
        f("args_get", {I32, I32}, [](GuestContext&, const Values&) -> R { return err(kSuccess); }),
        f("args_sizes_get", {I32, I32}, zero_sizes),
        f("environ_get", {I32, I32}, [](GuestContext&, const Values&) -> R { return err(kSuccess); }),
        f("environ_sizes_get", {I32, I32}, zero_sizes),
        f("clock_res_get", {I32, I32}, [](GuestContext& c, const Values& a) -> R { return put64(c, a[1], 1); }),
        f("clock_time_get", {I32, I64, I32}, wasi_clock_time_get),
        f("random_get", {I32, I32}, wasi_random_get),
        f("sched_yield", {}, [](GuestContext&, const Values&) -> R { return err(kSuccess); }),
        f("fd_write", {I32, I32, I32, I32}, wasi_fd_write),
        f("fd_read", {I32, I32, I32, I32}, wasi_fd_read),
        f("fd_seek", {I32, I64, I32, I32}, wasi_fd_seek),
        f("fd_close", {I32}, wasi_fd_close),
        f("fd_fdstat_get", {I32, I32}, wasi_fd_fdstat_get),
        f("fd_fdstat_set_flags", {I32, I32}, nosys),
        f("fd_filestat_get", {I32, I32}, wasi_fd_filestat_get),
        f("fd_prestat_get", {I32, I32}, wasi_fd_prestat_get),
        f("fd_prestat_dir_name", {I32, I32, I32}, wasi_fd_prestat_dir_name),
        f("fd_readdir", {I32, I32, I32, I64, I32}, wasi_fd_readdir),
        f("fd_tell", {I32, I32}, [](GuestContext& c, const Values& a) -> R {
            // Telling the position is a seek by 0 from the current one (whence 1), with the result
            // pointer moved to the fourth argument, where wasi_fd_seek expects it.
            return wasi_fd_seek(c, {a[0], 0, 1, a[1]});
        }),
        f("fd_sync", {I32}, nosys),
        f("fd_pread", {I32, I32, I32, I64, I32}, nosys),
        f("fd_pwrite", {I32, I32, I32, I64, I32}, nosys),
        f("fd_allocate", {I32, I64, I64}, nosys),
        f("fd_advise", {I32, I64, I64, I32}, nosys),
        f("fd_datasync", {I32}, nosys),
        f("fd_renumber", {I32, I32}, nosys),
        f("fd_filestat_set_size", {I32, I64}, nosys),
        f("fd_filestat_set_times", {I32, I64, I64, I32}, nosys),
        f("path_open", {I32, I32, I32, I32, I32, I64, I64, I32, I32}, wasi_path_open),
        f("path_filestat_get", {I32, I32, I32, I32, I32}, wasi_path_filestat_get),
        f("path_filestat_set_times", {I32, I32, I32, I32, I64, I64, I32}, nosys),
        f("path_create_directory", {I32, I32, I32}, nosys),
        f("path_remove_directory", {I32, I32, I32}, nosys),
        f("path_unlink_file", {I32, I32, I32}, nosys),
        f("path_rename", {I32, I32, I32, I32, I32, I32}, nosys),
        f("path_link", {I32, I32, I32, I32, I32, I32, I32}, nosys),
        f("path_symlink", {I32, I32, I32, I32, I32}, nosys),
        f("path_readlink", {I32, I32, I32, I32, I32, I32}, nosys),
        f("poll_oneoff", {I32, I32, I32, I32}, nosys),
        f("proc_raise", {I32}, nosys),
        f("sock_accept", {I32, I32, I32}, nosys),
        f("sock_recv", {I32, I32, I32, I32, I32, I32}, nosys),
        f("sock_send", {I32, I32, I32, I32, I32}, nosys),
        f("sock_shutdown", {I32, I32}, nosys),
        GuestFunction{"proc_exit", {I32}, {}, proc_exit},
    };
    return table;
}

// The same names and types, every one answering ENOSYS.
const std::vector<GuestFunction>& wasi_stubs() {
    static const std::vector<GuestFunction> table = [] {
        // Starting from a copy means that a function added to wasi_functions is stubbed too, with
        // the same types. proc_exit keeps its body, since it has no result to carry an error
        // number.
        std::vector<GuestFunction> t = wasi_functions();
        for (GuestFunction& g : t)
            if (g.name == "fd_prestat_get")  // "no folders", so that wasi-libc's start-up goes on
                g.body = [](GuestContext&, const Values&) -> R { return err(kBadf); };
            else if (g.name != "proc_exit")
                g.body = [](GuestContext&, const Values&) -> R { return err(kNosys); };
        return t;
    }();
    return table;
}

const GuestFunction* find_in(const std::vector<GuestFunction>& table, std::string_view name) {
    for (const GuestFunction& g : table)
        if (g.name == name) return &g;
    return nullptr;
}

}  // namespace

const GuestFunction* find_guest_function(std::string_view name) { return find_in(guest_functions(), name); }

const GuestFunction* find_wasi_function(std::string_view name, bool wasi_on) {
    return find_in(wasi_on ? wasi_functions() : wasi_stubs(), name);
}

// ---- The mounted folder ----

WasiFiles::~WasiFiles() {
    // The mount's entry holds the same descriptor as root_, so it is skipped here and closed once
    // below.
    for (auto& [fd, e] : open_)
        if (fd != kMountFd) ::close(e.host_fd);
    if (root_ >= 0) ::close(root_);
}

bool WasiFiles::mount(const std::string& host_folder) {
    root_ = ::open(host_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ < 0) return false;
    open_[kMountFd] = Entry{root_, true};
    return true;
}

const WasiFiles::Entry* WasiFiles::get(std::uint32_t fd) const {
    auto it = open_.find(fd);
    return it == open_.end() ? nullptr : &it->second;
}

std::optional<std::uint32_t> WasiFiles::add(Entry e) {
    constexpr std::size_t kMaxOpen = 64;
    // The mounted folder counts too, which leaves 63 for the plug-in. On refusal the caller still
    // owns the descriptor.
    if (open_.size() >= kMaxOpen) return std::nullopt;
    while (open_.count(next_)) ++next_;
    open_[next_] = e;
    return next_++;
}

bool WasiFiles::close(std::uint32_t fd) {
    auto it = open_.find(fd);
    if (it == open_.end() || fd == kMountFd) return false;
    ::close(it->second.host_fd);
    open_.erase(it);
    return true;
}

}  // namespace extension_host
