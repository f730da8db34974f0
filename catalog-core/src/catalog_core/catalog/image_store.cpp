/*
 * Keeps original pictures in files named after the SHA-256 of their bytes, and a size-bounded
 * cache of thumbnails beside them. An import is optionally lightened by the image engine, then its
 * format, size and digest are determined before anything is written. Writes go to a temporary file
 * that is renamed into place, while stored files are opened folder by folder without following
 * links below the library. Removing an original first asks the export pins. The thumbnail byte
 * counts per library are shared between threads and guarded by a mutex.
 */
#include "catalog_core/catalog/image_store.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "catalog_core/catalog/image_engine.hpp"
#include "catalog_core/catalog/image_pins.hpp"
#include "catalog_core/db/log.hpp"

namespace catalog_core::media {

namespace fs = std::filesystem;

namespace {

constexpr char kHex[] = "0123456789abcdef";

CatalogError io_error(const fs::path& path, int errno_value) { return CatalogError::io_at(path, ErrorCause::io(errno_value)); }
CatalogError io_error(const fs::path& path, std::error_code ec) { return CatalogError::io_at(path, ErrorCause::io(ec)); }

CatalogError bad_name(std::string_view field) {
    return CatalogError::validation({Issue::error(std::string(field), IssueCode::InvalidFormat)});
}

// A temporary name no other writer picks: process id and 64 random bits (no shared counter).
std::string temporary_name(const fs::path& target) {
    std::string name = target.filename().string();
    // A name that is empty or not valid UTF-8 is replaced; this affects the temporary file only,
    // not the target.
    if (name.empty() || utf8_lossy(name) != name) name = "file";
    std::array<unsigned char, 8> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        // Without the random generator, a stack address mixed with the clock has to do. Should two
        // names still clash, O_EXCL in write_file() turns that into an error instead of two
        // writers sharing a file.
        const auto fallback = static_cast<std::uint64_t>(std::hash<const void*>{}(&random)) ^
                              static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<unsigned char>(fallback >> (8 * i));
    }
    std::string suffix;
    for (unsigned char c : random) {
        suffix.push_back(kHex[c >> 4]);
        suffix.push_back(kHex[c & 0xf]);
    }
    // The leading dot matters: cached_thumbnails() skips such names, so a half-written thumbnail
    // is neither counted nor trimmed.
    return "." + name + "." + std::to_string(::getpid()) + "-" + suffix + ".tmp";
}

Result<void> write_all(int fd, const fs::path& path, std::string_view bytes) {
    while (!bytes.empty()) {
        // write() may take fewer bytes than offered, so the loop goes on from wherever it stopped.
        // Each call offers at most 1 MiB, and one interrupted by a signal is repeated.
        const ssize_t n = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1 << 20));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(io_error(path, errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The length of a regular file at the path, none when nothing, a link or no regular file is
// there (a link is then replaced by the write).
std::optional<std::uint64_t> file_length(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

using Fd = files::Descriptor;

Fd open_folder_at(int dir, const char* name) {
    // O_NOFOLLOW covers only the last part of a path, so callers pass a single name, never one
    // with a slash.
    return Fd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder cache/thumbs of the library, or one folder in it, reached without following a link.
Fd open_thumbs_folder(const fs::path& library, const std::string& sub = {}) {
    // The library folder itself may be a link; only the folders below it may not.
    Fd dir(::open(library.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const char* step : {"cache", "thumbs"}) {
        if (dir.get() < 0) return dir;
        dir = open_folder_at(dir.get(), step);
    }
    if (!sub.empty() && dir.get() >= 0) dir = open_folder_at(dir.get(), sub.c_str());
    return dir;
}

// The names in an open folder; the descriptor stays the caller's.
std::vector<std::string> folder_names(int dir) {
    std::vector<std::string> names;
    // closedir() closes the descriptor it was given, so it gets a duplicate. Both share one read
    // position, so a descriptor should be listed once, freshly opened.
    const int copy = ::dup(dir);
    if (copy < 0) return names;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
    return names;
}

struct CachedThumbnail {
    std::int64_t used_ns = 0; // the modification time
    std::uint64_t bytes = 0;
    std::string folder, name;
};

// The thumbnails of the open cache folder: the regular files in its folders, temporary files of
// writers left out.
std::vector<CachedThumbnail> cached_thumbnails(int thumbs) {
    std::vector<CachedThumbnail> out;
    if (thumbs < 0) return out;
    for (const auto& folder : folder_names(thumbs)) {
        const Fd dir = open_folder_at(thumbs, folder.c_str());
        if (dir.get() < 0) continue;
        for (auto& name : folder_names(dir.get())) {
            struct stat st {};
            // A file that another thread or process removed after the listing fails here and is
            // simply skipped.
            if (name.starts_with('.') || ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode))
                continue;
            // Seconds and nanoseconds become one sortable number: 2 s and 5 ns give 2000000005.
            out.push_back({std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
                           static_cast<std::uint64_t>(st.st_size), folder, std::move(name)});
        }
    }
    return out;
}

std::uint64_t total_bytes(const std::vector<CachedThumbnail>& files) {
    std::uint64_t total = 0;
    for (const auto& f : files) total += f.bytes;
    return total;
}

// Removes the least recently used thumbnails, `keep` spared, until at most `target` bytes remain;
// gives the bytes that remain.
std::uint64_t trim_thumbnails(const fs::path& library, const fs::path& keep, std::uint64_t target) {
    // If the cache folder is absent or a link, the listing is empty and the result is 0.
    const Fd thumbs = open_thumbs_folder(library);
    auto files = cached_thumbnails(thumbs.get());
    std::uint64_t total = total_bytes(files);
    // Oldest modification time first, which is the order of removal.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.used_ns < b.used_ns; });
    const std::string kept_folder = keep.parent_path().filename().string();
    const std::string kept_name = keep.filename().string();
    for (const auto& f : files) {
        if (total <= target) break;
        // The spared file still counts towards the total, so the result can stay above the target
        // when that file alone exceeds it.
        if (f.folder == kept_folder && f.name == kept_name) continue;
        const Fd dir = open_folder_at(thumbs.get(), f.folder.c_str());
        // Only a removal that succeeded lowers the total; a file that could not be removed still
        // takes up space.
        if (dir.get() >= 0 && ::unlinkat(dir.get(), f.name.c_str(), 0) == 0) total -= f.bytes;
    }
    return total;
}

// The bytes in each library's thumbnail cache, as far as this process knows.
std::mutex cache_mutex;
// Keyed by the library's normalised path. A running figure, corrected from the disk whenever
// trim_thumbnails() runs.
std::map<std::string, std::uint64_t> cache_bytes;

CatalogError no_stored_file(const fs::path& file) { return CatalogError::not_found("image", file.stem().string()); }

// A link met with O_NOFOLLOW fails with ELOOP (or ENOTDIR where a folder is wanted).
bool refused(int error) { return error == ELOOP || error == ENOTDIR; }

std::int32_t capped(int value) { return std::clamp(value, 0, std::numeric_limits<std::int32_t>::max()); }

} // namespace

fs::path images_folder(const fs::path& library) { return library / "images"; }
fs::path thumbs_folder(const fs::path& library) { return library / "cache" / "thumbs"; }

// Both parts end up in a file name, so original_path() has them checked before it builds anything.
Result<void> check_image_name(std::string_view digest, std::string_view ext) {
    if (!is_image_digest(digest)) return fail(bad_name("sha256"));
    if (!is_image_extension(ext)) return fail(bad_name("ext"));
    return {};
}

Result<fs::path> original_path(const fs::path& library, std::string_view digest, std::string_view ext) {
    TRY(check_image_name(digest, ext));
    std::string file(digest);
    file += '.';
    file += ext;
    // The first two digits of the digest name a subfolder: a JPEG whose digest starts with "ab12"
    // lies in images/ab/.
    return images_folder(library) / std::string(digest.substr(0, 2)) / file;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out;
    out.reserve(64);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0xf]);
    }
    return out;
}

Result<void> write_file(const fs::path& target, std::string_view bytes) {
    const fs::path parent = target.parent_path();
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(io_error(parent, ec));
    // In the target's own folder, so that the rename stays within one file system and replaces the
    // target in a single step.
    const fs::path temporary = parent / temporary_name(target);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return fail(io_error(temporary, errno));
    auto written = write_all(fd, temporary, bytes);
    // A rename of unflushed data can leave an empty file after a crash, and the store would then
    // take that file for the image forever.
    if (written && ::fsync(fd) != 0) written = fail(io_error(temporary, errno));
    // close() can report a late write error, which counts as a failure too; an earlier error is
    // kept, since it names the first cause.
    if (::close(fd) != 0 && written) written = fail(io_error(temporary, errno));
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    // A link at the target is itself replaced; the file it points to is not touched.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // Saved first, because the unlink may change errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        return fail(io_error(target, error));
    }
    return {};
}

Result<std::string> read_file(const fs::path& path) { return files::read_regular_file_within(path, kMaxImageFileBytes); }

Result<files::Descriptor> open_stored_file(const fs::path& library, const fs::path& file) {
    // A picture arriving by sync or a restored backup may be a link to any file of the user's; the
    // store serves only its own regular files.
    const fs::path relative = file.lexically_relative(library);
    std::vector<std::string> steps;
    for (const auto& part : relative) {
        const std::string step = part.string();
        // A file outside the library yields ".." steps and is reported as not found, before
        // anything is opened.
        if (step.empty() || step == "." || step == ".." || part.is_absolute()) return fail(no_stored_file(file));
        steps.push_back(step);
    }
    if (steps.empty()) return fail(no_stored_file(file));
    Fd dir(::open(library.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return fail(io_error(library, errno));
    // For images/ab/x.jpg this opens images and ab, each relative to the descriptor before it. A
    // folder swapped for a link midway is refused, and one already open stays the same folder.
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        Fd next(::openat(dir.get(), steps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            // A link or a non-folder counts as not found, while a missing entry stays an I/O error
            // with ENOENT; open_original_to_copy() tells the two apart.
            if (refused(errno)) return fail(no_stored_file(file));
            return fail(io_error(file, errno));
        }
        dir = std::move(next);
    }
    // O_NONBLOCK: opening a planted FIFO must not wait for a writer.
    files::Descriptor fd(::openat(dir.get(), steps.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (refused(errno)) return fail(no_stored_file(file));
        return fail(io_error(file, errno));
    }
    struct stat st {};
    // Asked of the open descriptor, not the path, so the answer concerns the very file that will
    // be read.
    if (::fstat(fd.get(), &st) != 0) return fail(io_error(file, errno));
    if (!S_ISREG(st.st_mode)) return fail(no_stored_file(file));
    return fd;
}

Result<std::string> read_stored_file(const fs::path& library, const fs::path& file) {
    const auto fd = TRY(open_stored_file(library, file));
    return files::read_within(fd.get(), file, kMaxStoredFileBytes);
}

Result<std::optional<files::Stdio>> open_original_to_copy(const fs::path& library, std::string_view digest,
                                                          std::string_view ext) {
    const auto path = TRY(original_path(library, digest, ext));
    auto fd = open_stored_file(library, path);
    if (!fd) {
        const auto* cause = fd.error().cause();
        const bool missing = cause && cause->code == ENOENT;
        // Only a missing file or one that is not the store's own is logged and left out. Any other
        // failure, such as denied access, is passed on, so that a copy does not silently lack
        // pictures.
        if (fd.error().kind() != ErrorKind::NotFound && !missing) return fail(std::move(fd).error());
        db::log::write("catalog_core::media", db::log::Level::Warn,
                       missing ? "stored image left out: missing" : "stored image left out: not a regular file",
                       {{"path", path}});
        return std::optional<files::Stdio>();
    }
    return std::optional<files::Stdio>(TRY(files::as_stdio(std::move(*fd), path)));
}

Result<StoredImage> store_image(const fs::path& library, std::string_view bytes) {
    const auto format = detect_format(bytes);
    if (!format) return fail(CatalogError::plain(ErrorKind::UnsupportedImage));
    // Comes before any write, so a picture whose header cannot be read leaves no file. The first
    // call in the process may also load the image module.
    const auto size = TRY(TRY(image_engine())->picture_size(bytes, *format));
    StoredImage image{sha256_hex(bytes), std::string(extension_of(*format)), capped(size.width), capped(size.height)};
    const auto path = TRY(original_path(library, image.sha256, image.ext));
    // Same name, same length: the same bytes, short of a SHA-256 collision. A file of another
    // length is a torn write from before and is replaced.
    if (file_length(path) != bytes.size()) TRY(write_file(path, bytes));
    return image;
}

ImageBox role_box(ArtworkRole role) {
    switch (role) {
    case ArtworkRole::Poster: return {1000, 1500};
    case ArtworkRole::Backdrop: return {1920, 1080};
    default: return {1500, 1500};
    }
}

// The larger limit is taken for each axis separately: Poster and Backdrop together give 1920×1500,
// so the picture still suits every role it serves.
ImageBox roles_box(std::span<const ArtworkRole> roles) {
    ImageBox box;
    for (auto role : roles) {
        const auto b = role_box(role);
        box.width = std::max(box.width, b.width);
        box.height = std::max(box.height, b.height);
    }
    return box;
}

Result<std::optional<std::string>> normalize_image(std::string_view bytes, std::uint32_t max_width,
                                                   std::uint32_t max_height) {
    const auto format = detect_format(bytes);
    if (!format) return fail(CatalogError::plain(ErrorKind::UnsupportedImage));
    return TRY(image_engine())->normalized(bytes, *format, max_width, max_height);
}

Result<ImportedImage> import_image_bytes(const fs::path& library, std::string_view bytes, ArtworkRole role,
                                         bool lighten) {
    std::optional<std::string> lighter;
    // A GIF stays as it is, since lightening yields a JPEG or PNG. Unrecognised bytes do pass this
    // test and are then refused by normalize_image().
    if (lighten && detect_format(bytes) != ImageFormat::Gif) {
        const auto box = role_box(role);
        lighter = TRY(normalize_image(bytes, box.width, box.height));
    }
    // None from the lightening means no gain, so the given bytes are kept. The kept bytes are also
    // returned, so that ensure_original() can write them again.
    std::string kept = lighter ? std::move(*lighter) : std::string(bytes);
    auto image = TRY(store_image(library, kept));
    return ImportedImage{std::move(image), std::move(kept)};
}

// Puts the original back if it disappeared after the import. A matching length is accepted as it
// stands; the digest is computed only when a write is needed, so that wrong bytes never land under
// this name.
Result<void> ensure_original(const fs::path& library, const ImportedImage& imported) {
    const auto path = TRY(original_path(library, imported.image.sha256, imported.image.ext));
    if (file_length(path) == imported.bytes.size()) return {};
    if (sha256_hex(imported.bytes) != imported.image.sha256)
        return fail(CatalogError::image("the bytes do not match the stored image"));
    return write_file(path, imported.bytes);
}

// Gives the path, not the contents, once a regular file is known to be there.
Result<fs::path> read_original(const fs::path& library, std::string_view digest, std::string_view ext) {
    auto path = TRY(original_path(library, digest, ext));
    if (!file_length(path)) return fail(CatalogError::not_found("image", std::string(digest)));
    return path;
}

Result<void> remove_image(const fs::path& library, std::string_view digest, std::string_view ext) {
    const auto path = TRY(original_path(library, digest, ext));
    // An export still copies it: it stays, unused, for a later cleanup.
    if (!is_pinned(library, digest) && ::unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail(io_error(path, errno));
    // A linked folder is not the cache's: nothing is removed through it.
    const Fd dir = open_thumbs_folder(library, std::string(digest.substr(0, 2)));
    // Without a cache folder there are no thumbnails to remove, which is a success.
    if (dir.get() < 0) return {};
    // Thumbnail names begin with the digest, so every thumbnail of the picture goes, even when a
    // pin kept the original.
    for (const auto& name : folder_names(dir.get()))
        if (name.starts_with(digest)) ::unlinkat(dir.get(), name.c_str(), 0);
    return {};
}

void count_new_thumbnail(const fs::path& library, const fs::path& file, std::uint64_t bytes, std::uint64_t bound) {
    std::lock_guard lock(cache_mutex);
    auto [it, fresh] = cache_bytes.try_emplace(library.lexically_normal().string(), 0);
    // The first call for a library counts the files on disk, which already include the new
    // thumbnail if it was written beforehand, so its bytes are not added again. Later calls only
    // add.
    it->second = fresh ? total_bytes(cached_thumbnails(open_thumbs_folder(library).get())) : it->second + bytes;
    // Trimming goes down to nine tenths of the bound, so that the next thumbnails do not each
    // trigger another pass: a bound of 1000 leaves at most 900, unless the spared file or a failed
    // removal prevents it.
    if (it->second > bound) it->second = trim_thumbnails(library, file, bound / 10 * 9);
}

Result<bool> store_synced_image(const fs::path& library, std::string_view digest, std::string_view ext,
                                std::string_view bytes) {
    const auto path = TRY(original_path(library, digest, ext));
    // A mismatch is an answer, not an error: false is returned and nothing is written. On a match
    // the file is written even if one is already there.
    if (sha256_hex(bytes) != digest) return false;
    TRY(write_file(path, bytes));
    return true;
}

// Decides from the recorded data alone, without opening the file. A yes is only a guess that
// lightening may pay; lighten_image() finds out.
bool is_lighten_candidate(const LightenCandidate& c) {
    const auto box = roles_box(c.roles);
    const auto width = static_cast<std::uint64_t>(std::max(c.width, 0));
    const auto height = static_cast<std::uint64_t>(std::max(c.height, 0));
    // Catches "webp", the one kept format with a four-letter extension.
    if (c.ext.size() != 3) return true;
    if (width > box.width || height > box.height) return true;
    if (c.ext == "jpg") {
        // Unknown dimensions count as 1, which avoids a division by zero. At 1000×1500 a JPEG
        // qualifies above 750000 bytes, that is half a byte per pixel.
        const double pixels = static_cast<double>(std::max<std::uint64_t>(width, 1) * std::max<std::uint64_t>(height, 1));
        return static_cast<double>(c.size_bytes) / pixels > 0.5;
    }
    // What remains fits the box: PNG and BMP are worth a try, a GIF is not.
    return c.ext != "gif";
}

Result<std::optional<StoredImage>> lighten_image(const fs::path& library, const LightenCandidate& candidate) {
    const auto path = TRY(original_path(library, candidate.sha256, candidate.ext));
    const auto bytes = TRY(read_stored_file(library, path));
    const auto box = roles_box(candidate.roles);
    auto lighter = TRY(normalize_image(bytes, box.width, box.height));
    // None means the re-encoding was not smaller, and the original stays in use.
    if (!lighter) return std::optional<StoredImage>();
    // The lighter picture has its own digest and so its own file; the old one is not removed here.
    return std::optional<StoredImage>(TRY(store_image(library, *lighter)));
}

} // namespace catalog_core::media
