/*
 * Packs a library's database, config.json and images into a zip archive with a manifest of sizes
 * and SHA-256 hashes, unpacks and checks such an archive in a staging folder, and swaps a staged
 * folder for the library. A backup copies the database inside the snapshot's read, ends that read,
 * then streams the files and writes the manifest last. A restore touches nothing but the staging
 * folder; the swap is a separate step of two renames covered by a journal, which recover_swap
 * reads after a crash. The state these steps share lies on disk: the staging marker, the journal
 * and names derived from the library's path, which the cleanup code matches again. Run
 * recover_swap before remove_leftovers, because the latter deletes a marked staging folder that a
 * pending swap may still need.
 */
#include "catalog_core/export/backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <tuple>

#include <fmt/format.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/library_snapshot.hpp"
#include "catalog_core/db/artwork_repo.hpp"
#include "catalog_core/db/change_tracking.hpp"
#include "catalog_core/db/database.hpp"
#include "catalog_core/db/library_folders.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/db/migrations.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/db/settings_file.hpp"
#include "catalog_core/db/value_counts.hpp"
#include "catalog_core/domain/validation/shared_ops.hpp"

namespace fs = std::filesystem;

namespace catalog_core::backup {

namespace {

constexpr std::string_view kTarget = "catalog_core::backup";
// The largest size written without the zip64 form. In a 32-bit zip size field the value 4294967295
// is itself the zip64 marker, so a file of exactly that many bytes already needs the larger form.
constexpr std::uint64_t kZip64Above = 4294967294ULL;
// The pages of a snapshot copied before they are compacted into "backup-{ms}.db".
constexpr std::string_view kPagesSuffix = ".pages.db";

CatalogError invalid(std::string text) { return CatalogError::with_text(ErrorKind::InvalidBackup, std::move(text)); }
CatalogError io_on(const fs::path& path, int error) { return CatalogError::io_at(path, ErrorCause::io(error)); }
CatalogError io_on(const fs::path& path, std::error_code ec) { return CatalogError::io_at(path, ErrorCause::io(ec)); }

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The path without trailing separators, so that "Films/" names Films.
fs::path trimmed(const fs::path& library) {
    // "/media/Films//" becomes "/media/Films". The has_relative_path test stops the loop at "/",
    // whose parent is "/" again and which would otherwise never end.
    fs::path p = library;
    while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    return p;
}

// False for an empty path, "/", "." and "..": none of these has a last component that could be
// replaced or used to derive a sibling's name.
bool has_name(const fs::path& p) {
    const auto f = p.filename();
    return !f.empty() && f != "." && f != "..";
}

// The library path with its last component replaced by `name` (appended when it has none).
fs::path sibling(const fs::path& library, const std::string& name) {
    // "/media/Films/" with the name "Films.restoring" gives "/media/Films.restoring". The result
    // shares the library's parent folder, which lets the swap work by plain renames.
    const fs::path p = trimmed(library);
    return has_name(p) ? p.parent_path() / name : p / name;
}

// The folder in which sibling() places its names, so both must treat a nameless path alike. The
// relative path "Films" has an empty parent, which cannot be opened as a folder; "." stands in for
// it.
fs::path parent_of(const fs::path& library) {
    const fs::path p = trimmed(library);
    fs::path parent = has_name(p) ? p.parent_path() : p;
    return parent.empty() ? fs::path(".") : parent;
}

// 0, ENOENT or another errno for the file's attributes, links not followed.
int lstat_errno(const fs::path& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0 ? 0 : errno; }

// Renames without ever copying, so both paths must lie on one file system. The error names
// `blamed`, which lets a caller report the path that matters to the user. An injected fault
// returns before anything is renamed.
Result<void> move(const fs::path& from, const fs::path& to, const fs::path& blamed) {
    if (int injected = fs_fault(FsOp::Rename, from)) return fail(io_on(blamed, injected));
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return fail(io_on(blamed, ec));
    return {};
}

// For cleanup whose failure must not hide the real result: errors are dropped, and a missing file
// is no error. A folder goes only when it is empty.
void remove_quietly(const fs::path& path) {
    if (fs_fault(FsOp::Remove, path)) return;
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Flushes a folder's entries, so that renames in it reach the disk in the order they were made.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is left unflushed; the callers have done their renames by
    // then and carry on.
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// An unreadable folder counts as not empty, so the callers that delete empty staging folders leave
// it alone.
bool empty_folder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_empty(folder, ec) && !ec;
}

// Everything in a staging folder but its marker, then the marker, then the folder.
void remove_marked(const fs::path& folder, std::error_code& ec) {
    // The names are collected first, so that deleting does not disturb the running directory
    // listing.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string() != kStagingMarker) entries.push_back(it->path());
    }
    // A listing that broke off is noticed here, before anything has been deleted.
    if (ec) return;
    for (const auto& entry : entries) {
        fs::remove_all(entry, ec);
        if (ec) return;
    }
    // The marker goes after the other entries: if the removal is cut short, the folder can still
    // be recognised as a staging folder and removed later. A crash after this line leaves an empty
    // folder, which prepare_staging and remove_leftovers accept as well.
    fs::remove(folder / std::string(kStagingMarker), ec);
    if (ec) return;
    fs::remove(folder, ec);
}

// 1 when a regular file (never a link or a folder) was removed.
std::size_t remove_regular(const fs::path& path) {
    struct stat st{};
    if (lstat_errno(path, st) != 0 || !S_ISREG(st.st_mode)) return 0;
    std::error_code ec;
    return fs::remove(path, ec) && !ec ? 1 : 0;
}

// The first line of a swap journal. Reading demands it exactly, so a change to it makes journals
// already on disk unreadable and recover_swap reports them as stuck.
constexpr std::string_view kSwapJournal = "reelhaven-swap 1";

// The folders are held as bare names beside the library, not as paths. `aside` is empty when there
// was no library to set aside; `reason` is used for the log alone.
struct Journal {
    std::string staged;
    std::string aside;
    std::string reason;
};

Result<void> write_journal(const fs::path& path, const std::string& staged, const std::string& aside,
                           std::string_view reason) {
    return write_step_journal(path, kSwapJournal, {staged, aside, std::string(reason)});
}

// The name is later joined to the library's parent folder, and a slash or ".." would lead out of
// it. An empty name passes here, so a caller that needs one must test for that itself.
bool plain_name(const std::string& name) { return name.find('/') == std::string::npos && name != "." && name != ".."; }

std::optional<Journal> read_journal(const fs::path& path) {
    auto fields = read_step_journal(path, kSwapJournal);
    if (!fields || fields->size() != 3) return std::nullopt;
    auto& f = *fields;
    // The staged name is required, while an empty `aside` is valid and means that no library was
    // there before the swap.
    if (f[0].empty() || !plain_name(f[0]) || !plain_name(f[1])) return std::nullopt;
    return Journal{std::move(f[0]), std::move(f[1]), std::move(f[2])};
}

// One hook for the whole process, made at first use. Nothing locks it, so set it before other
// threads can reach a step.
testing::StepHook& step_hook() {
    static testing::StepHook hook;
    return hook;
}

// `buffer` must hold kFileBuffer bytes and outlive the returned File, since stdio reads through it
// until the file is closed. setvbuf has to come before the first read.
Result<File> open_source(const fs::path& path, char* buffer) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return fail(io_on(path, errno));
    std::setvbuf(file.get(), buffer, _IOFBF, kFileBuffer);
    return file;
}

// ---- the database of a restored archive

using SchemaObject = std::tuple<std::string, std::string, std::string, std::string>;

Result<std::set<SchemaObject>> schema_objects(db::Database& database) {
    // SQLite keeps a null `sql` for the indexes it makes itself for UNIQUE and PRIMARY KEY;
    // COALESCE turns it into an empty text so that such rows can be read and compared like the
    // others.
    auto statement = TRY(database.prepare("SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_schema"));
    std::set<SchemaObject> out;
    while (TRY(statement.step())) {
        out.emplace(TRY(statement.text(0)), TRY(statement.text(1)), TRY(statement.text(2)), TRY(statement.text(3)));
    }
    return out;
}

// What our own opening code makes at `version`: its migrations, and the change-tracking triggers.
Result<std::set<SchemaObject>> expected_objects(std::uint32_t version) {
    // The expected schema is not kept as a list but made afresh in memory by running the
    // migrations up to `version`, so a new migration needs no change here.
    auto fresh = TRY(db::Database::open_in_memory());
    TRY(db::migrate_to(fresh, version));
    auto objects = TRY(schema_objects(fresh));
    // migrate_to alone does not supply the triggers that opening a database adds, so they are
    // taken from a freshly opened one. Only triggers are taken over: its tables may belong to a
    // later version than the backup's. A database at version 0 is allowed none of them.
    if (version > 0) {
        auto current = TRY(db::open_memory());
        for (auto& object : TRY(schema_objects(current))) {
            if (std::get<0>(object) == "trigger") objects.insert(std::move(object));
        }
    }
    return objects;
}

// ANALYZE creates tables such as sqlite_stat1 in a database that has been in use, so their
// presence is no sign of a foreign schema. The SQL text must agree with the name.
bool statistics_table(const SchemaObject& object) {
    const auto& [type, name, table, sql] = object;
    return type == "table" && name.starts_with("sqlite_stat") && sql.starts_with("CREATE TABLE sqlite_stat");
}

// The staged database, opened defensively and before any migration: sound, and holding nothing
// (no trigger, view or table) that our own code would not have made at its version.
Result<void> check_staged_database(const fs::path& path) {
    auto database = TRY(db::Database::open_file(path));
    // Both settings come before the first query. Defensive mode refuses SQL that could damage the
    // file, such as direct edits of the schema table; an untrusted schema may not call functions
    // in its triggers and views unless these are marked harmless.
    sqlite3_db_config(database.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(database.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    TRY(database.exec("PRAGMA trusted_schema = OFF"));
    const auto version = TRY(db::schema_version(database));
    // Tested before the schema is compared, as no migrations exist here from which the objects of
    // a later version could be made.
    if (version > db::kSchemaVersion) return fail(CatalogError::schema_too_new(version, db::kSchemaVersion));
    TRY(db::integrity_check(database));
    // The value counts' triggers and view are derived, their text that of the build that made the
    // backup: dropped here (nothing of theirs runs), made again and counted at the opening.
    TRY(db::value_counts::pause(database));
    const auto allowed = TRY(expected_objects(version));
    for (const auto& object : TRY(schema_objects(database))) {
        // The whole tuple is compared, so a table with a known name but different SQL is refused
        // too. Objects that are expected but absent are not reported by this loop.
        if (allowed.contains(object) || statistics_table(object)) continue;
        return fail(invalid(fmt::format("unexpected {} in the database: {}", std::get<0>(object),
                                        utf8_lossy(std::get<1>(object)))));
    }
    return {};
}

// A compact copy at `target` of the state that `db` reads inside its open read transaction, which
// VACUUM INTO cannot run in: the pages copied to `pages` by SQLite's online backup, then compacted
// from there. Both files are replaced when present; `pages` is left for the caller to remove.
Result<void> snapshot_copy(db::Database& db, const fs::path& pages, const fs::path& target) {
    std::error_code ec;
    // symlink_status does not follow a link, so even a dangling one is found and removed instead
    // of being opened through.
    if (fs::exists(fs::symlink_status(pages, ec))) {
        fs::remove(pages, ec);
        if (ec) return fail(CatalogError::io_at(pages, ErrorCause::io(ec)));
    }
    auto copy = TRY(db::Database::open_file(pages));
    // A private file that is deleted on any failure: nothing to journal.
    TRY(copy.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF"));
    TRY(db::copy_pages(db, copy));
    // The pages carry the library's WAL mode; the compact copy is a plain file, as VACUUM INTO makes it.
    TRY(copy.exec("PRAGMA journal_mode = DELETE"));
    return db::vacuum_into(copy, target);
}

} // namespace

// Each field as its length in bytes, ":", the bytes and a line feed, so that any name survives.
Result<void> write_step_journal(const fs::path& path, std::string_view format, const std::vector<std::string>& fields) {
    // The fields "Films.restoring", "" and "restore" become "15:Films.restoring", "0:" and
    // "7:restore", each on its own line after the format line. The sizes count bytes, not
    // characters.
    std::string text = fmt::format("{}\n", format);
    for (const auto& field : fields) text += fmt::format("{}:{}\n", field.size(), field);
    return settings_file::replace(path, text);
}

// Yields all fields or nothing: a missing file, another format line, a bad length or a cut-off
// field gives nullopt. A file with just the format line gives an empty list, so callers must check
// the number of fields.
std::optional<std::vector<std::string>> read_step_journal(const fs::path& path, std::string_view format) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string_view rest = text;
    // The line feed is part of the test; without it a format ending in "1" would also accept a
    // file whose first line ends in "10".
    if (!rest.starts_with(format) || rest.substr(format.size()).substr(0, 1) != "\n") return std::nullopt;
    rest.remove_prefix(format.size() + 1);
    std::vector<std::string> out;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // At most nine digits are taken, so the size stays below 1000000000 and neither the sum
        // below nor size + 1 can overflow.
        if (colon == std::string_view::npos || colon == 0 || colon > 9) return std::nullopt;
        std::size_t size = 0;
        for (char c : rest.substr(0, colon)) {
            if (c < '0' || c > '9') return std::nullopt;
            size = size * 10 + static_cast<std::size_t>(c - '0');
        }
        rest.remove_prefix(colon + 1);
        // For "7:restore" the rest is now eight bytes with the line feed at index 7. Since the
        // field is cut by length, a colon or line feed inside a name does no harm, and a truncated
        // file fails here.
        if (rest.size() < size + 1 || rest[size] != '\n') return std::nullopt;
        out.emplace_back(rest.substr(0, size));
        rest.remove_prefix(size + 1);
    }
    return out;
}

// The name from which the sibling names are built. Bytes that are not UTF-8 are replaced, so it
// can differ from the name on disk and must not be used to open the library.
std::string library_name(const fs::path& library) {
    const fs::path p = trimmed(library);
    return has_name(p) ? utf8_lossy(p.filename().string()) : std::string("library");
}

// For "/media/Films" and "import" this gives "Films.before-import-", to which callers add a time
// in milliseconds. Folders set aside, safety backups and their cleanup all rely on this one form;
// a change here would hide the existing ones from them.
std::string set_aside_prefix(const fs::path& library, std::string_view kind) {
    return fmt::format("{}.before-{}-", library_name(library), kind);
}

// ---- creating

Result<void> list_files(const fs::path& folder, std::string_view prefix, FileList& out) {
    // Appends to `out` and calls itself for subfolders, extending the prefix: "images" and a
    // folder "ab" give "images/ab". As lstat is used, a `folder` that is itself a link yields no
    // files.
    struct stat st{};
    if (int e = lstat_errno(folder, st)) {
        if (e == ENOENT) return {}; // only a missing folder means "no files"
        return fail(io_on(folder, e));
    }
    if (!S_ISDIR(st.st_mode)) return {};
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(io_on(folder, ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    // A failed increment also ends the loop, so the error is looked at here; otherwise a partial
    // listing would pass for a complete one.
    if (ec) return fail(io_on(folder, ec));
    std::sort(names.begin(), names.end()); // bytes, unsigned
    for (const auto& raw : names) {
        // The archive gets the cleaned name, while the path on disk keeps the raw bytes, without
        // which the file could not be opened.
        const std::string name = utf8_lossy(raw);
        // Skips dot files, and dot folders with everything in them.
        if (name.starts_with('.')) continue;
        const fs::path path = folder / raw;
        std::string entry = fmt::format("{}/{}", prefix, name);
        struct stat child{};
        if (int e = lstat_errno(path, child)) return fail(io_on(path, e));
        if (S_ISDIR(child.st_mode)) TRY(list_files(path, entry, out));
        else if (S_ISREG(child.st_mode)) out.emplace_back(std::move(entry), path);
        // links and special files are not followed
    }
    return {};
}

Result<BackupManifest> create_backup(Catalog& catalog, const fs::path& library, const fs::path& target) {
    // The snapshot lives until the inner call returns, so the images it pins stay in the store
    // while they are being archived.
    auto snapshot = TRY(LibrarySnapshot::open(catalog, library));
    return create_backup(snapshot, target);
}

Result<BackupManifest> create_backup(LibrarySnapshot& snapshot, const fs::path& target) {
    testing::reached("backup under way");
    const fs::path& library = snapshot.library();
    // This one time names the working copies and becomes the manifest's created_at, so the backup
    // is dated by the state it holds and not by when it was finished.
    const std::int64_t started = snapshot.taken_at();
    const fs::path cache = library / "cache";
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec) return fail(io_on(cache, ec));
    const fs::path copy = cache / fmt::format("backup-{}.db", started);
    const fs::path pages = cache / fmt::format("backup-{}{}", started, kPagesSuffix);
    // Armed before the copy, which a full disk can leave half written.
    struct RemoveCopies {
        // The destructor covers the early returns of the TRY lines as well as success. The object
        // is declared before the archive and the source files, so these are destroyed first.
        fs::path pages, copy;
        ~RemoveCopies() {
            remove_quietly(pages);
            remove_quietly(copy);
        }
    } remove_copies{pages, copy};
    TRY(snapshot_copy(snapshot.database(), pages, copy));
    // Removed early, as the compact copy is now complete and a second full copy of the database
    // would only take up disk space during the archiving.
    remove_quietly(pages);
    // Counted in the state copied, before the read ends.
    const auto [works, editions] = TRY(live_counts(snapshot.database()));
    const auto used_images = TRY(db::artwork_repo::stored_images(snapshot.database()));
    const auto schema_version = TRY(db::schema_version(snapshot.database()));
    // From here on the database comes from the compact copy, so the slow archiving does not hold
    // the library's read transaction open. Whatever is queried from the snapshot must be read
    // above this line.
    snapshot.end_read();

    // The entry is called "catalog.db" although its source is the temporary copy; restore_backup
    // refuses an archive whose manifest lacks that name.
    FileList entries{{"catalog.db", copy}};
    const fs::path config = library / "config.json";
    struct stat st{};
    // A library without config.json is valid. Any other error fails the backup, so that the file
    // is not silently left out.
    if (int e = lstat_errno(config, st); e == 0) entries.emplace_back("config.json", config);
    else if (e != ENOENT) return fail(io_on(config, e));
    TRY(list_files(library / "images", "images", entries));
    // The images the artworks use that the listing lacks: missing, or a link or special file there.
    std::set<std::string> listed;
    for (const auto& entry : entries) listed.insert(entry.first);
    std::vector<std::string> left_out;
    for (const auto& use : used_images) {
        auto path = media::original_path(library, use.sha256, use.ext);
        if (!path) continue; // a name the store cannot hold
        // Turns the store's path into the form that list_files gives its entries, relative to the
        // library and with "/" between the parts, so that the two can be compared as text.
        auto name = path->lexically_relative(library).generic_string();
        if (!listed.contains(name)) left_out.push_back(std::move(name));
    }
    std::sort(left_out.begin(), left_out.end());

    auto archive = TRY(PartialZip::create(target));
    BackupManifest manifest;
    manifest.created_at = started;
    std::size_t image_count = 0;
    // One buffer serves all sources in turn: each File is closed at the end of its pass, before
    // the next one takes the buffer over.
    char buffer[kFileBuffer];
    for (const auto& [name, source] : entries) {
        const bool image = name.starts_with("images");
        auto opened = open_source(source, buffer);
        // The store is not locked: an image gone since the listing was one no artwork of the
        // snapshot used, as those are pinned until the backup ends.
        if (!opened && image && opened.error().cause() && opened.error().cause()->code == ENOENT) continue;
        if (!opened) return fail(std::move(opened).error());
        File file = std::move(*opened);
        struct stat source_st{};
        // Asked of the open file, not of the path, so the size belongs to the file being read. It
        // merely decides on the zip64 form; the manifest takes the size counted while copying.
        if (::fstat(::fileno(file.get()), &source_st) != 0) return fail(io_on(source, errno));
        const auto size = static_cast<std::uint64_t>(source_st.st_size);
        // Images are stored as they are, since picture formats are usually compressed already and
        // deflating them would cost time for little gain.
        TRY(archive.begin_entry(name, image ? Method::Stored : Method::Deflated, size > kZip64Above));
        if (image) ++image_count;
        auto copied = copy_with_sha256(file.get(), archive);
        if (!copied) {
            const auto& f = copied.error();
            // A failed read is blamed on the source and a failed write on the unfinished archive,
            // so a full disk is not reported as a broken image.
            return fail(io_on(f.side == CopyFailure::Side::Read ? source : archive.partial(), f.error));
        }
        manifest.files.push_back(BackupFile{name, copied->size, std::move(copied->sha256)});
    }
    manifest.schema_version = schema_version;
    manifest.works = works;
    manifest.editions = editions;
    // Counts the images archived, without those skipped above, and is capped at 2147483647 to fit
    // the manifest's field.
    manifest.images = static_cast<std::int32_t>(std::min<std::size_t>(image_count, INT32_MAX));
    // The manifest comes last because the sizes and hashes are known only after the copying. It
    // does not list itself, and restore_backup skips it accordingly.
    TRY(archive.begin_entry("manifest.json", Method::Deflated, false));
    TRY(archive.write(json::to_pretty(manifest)));
    TRY(archive.commit());
    db::log::write(kTarget, db::log::Level::Info, "backup created",
                   {{"path", target}, {"files", static_cast<std::uint64_t>(manifest.files.size())}});
    if (!left_out.empty())
        db::log::write(kTarget, db::log::Level::Warn, "backup left out images the store lacks",
                       {{"images", static_cast<std::uint64_t>(left_out.size())}});
    // Set after the manifest has been written, so the list reaches the caller but is not part of
    // the archive.
    manifest.images_left_out = std::move(left_out);
    return manifest;
}

// ---- reading

Result<ZipReader> open_zip(const fs::path& path) { return ZipReader::open(path); }

Result<BackupManifest> read_manifest(const ZipReader& archive) {
    const auto index = archive.locate("manifest.json");
    if (!index) return fail(invalid("no manifest: not a Reelhaven backup"));
    auto entry = archive.open_entry(*index);
    if (!entry) return fail(invalid("no manifest: not a Reelhaven backup"));
    // A manifest is small; a huge one is not ours.
    constexpr std::uint64_t kManifestLimit = std::uint64_t{64} << 20;
    std::string text;
    char chunk[kFileBuffer];
    for (;;) {
        auto n = entry->read(chunk, sizeof chunk);
        if (!n) return fail(invalid("unreadable manifest"));
        if (*n == 0) break;
        // Counts the inflated bytes as they arrive, so the limit of 67108864 bytes holds whatever
        // size the archive declares, and the text never grows beyond it.
        if (text.size() + *n > kManifestLimit) return fail(invalid("unreadable manifest"));
        text.append(chunk, *n);
    }
    return parse_manifest(text);
}

// Reads the manifest alone; the other entries are neither unpacked nor compared with it.
Result<BackupManifest> inspect_backup(const fs::path& path) {
    auto archive = TRY(open_zip(path));
    return read_manifest(archive);
}

// ---- restoring

fs::path restoring_path(const fs::path& library) { return sibling(library, library_name(library) + ".restoring"); }

// Works on the text alone and returns a relative path without "..", so that joining it to a folder
// stays below that folder. "/a/b" gives "a/b", "a/../b" gives "b", and "../b" gives nothing. A
// name such as "." gives an empty path, which the caller has to refuse. Both slashes separate,
// whichever system wrote the archive.
std::optional<fs::path> safe_entry_path(std::string_view name) {
    // System calls end a path at the first null byte, so the file opened would not be the one
    // checked.
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string_view rest = name;
    auto is_sep = [](char c) { return c == '/' || c == '\\'; };
    auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // A network prefix (\\server\share), or a drive prefix (C:), then a root separator.
    if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
        rest.remove_prefix(2);
        // For "\\server\share\a" the first pass drops "server" and its separator, the second drops
        // "share". The separator still in front of "a" yields an empty part, which the loop below
        // skips.
        for (int part = 0; part < 2 && !rest.empty(); ++part) {
            auto end = std::find_if(rest.begin(), rest.end(), is_sep);
            rest.remove_prefix(static_cast<std::size_t>(end - rest.begin()));
            if (part == 0 && !rest.empty()) rest.remove_prefix(1);
        }
    } else if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
        rest.remove_prefix(2);
    }
    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        auto end = std::find_if(rest.begin(), rest.end(), is_sep);
        std::string_view part = rest.substr(0, static_cast<std::size_t>(end - rest.begin()));
        rest.remove_prefix(part.size());
        if (!rest.empty()) rest.remove_prefix(1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // With no part left to take back, ".." would climb above the starting folder.
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        // A drive prefix is dropped at the very start of a name; one that follows later, as in
        // "a/C:/b", makes the whole name invalid.
        if (part.size() >= 2 && is_letter(part[0]) && part[1] == ':') return std::nullopt;
        parts.push_back(part);
    }
    fs::path out;
    for (auto part : parts) out /= fs::path(std::string(part));
    return out;
}

// Fills and checks `staging` without touching any library. On failure the folder stays as it is,
// for the caller to remove. The archive and its manifest must match in both directions: no entry
// without a record, no record without an entry.
Result<BackupManifest> restore_backup(const fs::path& archive_path, const fs::path& staging) {
    auto archive = TRY(open_zip(archive_path));
    auto manifest = TRY(read_manifest(archive));
    std::map<std::string, BackupFile> expected;
    for (const auto& file : manifest.files) expected.emplace(file.path, file);
    if (!expected.contains("catalog.db")) return fail(invalid("no database in the backup"));
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) return fail(io_on(staging, ec));

    char buffer[kFileBuffer];
    for (std::uint64_t i = 0; i < archive.size(); ++i) {
        const std::string name = archive.name(i);
        if (name == "manifest.json") continue;
        // Folder entries carry no data; the folders needed are made from the paths of the files.
        if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;
        const auto relative = safe_entry_path(name);
        if (!relative || relative->empty()) return fail(invalid("unsafe path in the backup: " + utf8_lossy(name)));
        // Looked up by the raw entry name, as the manifest records it, while the cleaned path is
        // used just for writing.
        auto found = expected.find(name);
        if (found == expected.end()) return fail(invalid("unexpected file in the backup: " + utf8_lossy(name)));
        const BackupFile record = std::move(found->second);
        // Each record can be used once: a second entry of the same name is refused as unexpected,
        // and whatever remains after the loop is missing from the archive.
        expected.erase(found);
        const auto damaged = [&] { return invalid("damaged file in the backup: " + utf8_lossy(name)); };
        // The directory's size is checked before anything is inflated; the copy stops at it too.
        auto declared = archive.declared_size(i);
        if (!declared) return fail(zip_error(declared.error()));
        if (*declared != record.size) return fail(damaged());

        const fs::path target = staging / *relative;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail(io_on(target.parent_path(), ec));
        // Never through a link: the staging folder holds only what we wrote.
        File file(TRY(create_file(target)));
        std::setvbuf(file.get(), buffer, _IOFBF, sizeof buffer);
        auto entry = archive.open_entry(i);
        if (!entry) return fail(zip_error(entry.error()));
        auto copied = copy_with_sha256(*entry, file.get(), record.size);
        if (!copied) {
            // A read failure here points to bad archive data or more bytes than recorded; a write
            // failure, such as a full disk, says nothing about the backup and is reported as an
            // I/O error.
            if (copied.error().side == CopyFailure::Side::Read) return fail(damaged());
            return fail(io_on(target, copied.error().error));
        }
        if (copied->size != record.size || copied->sha256 != record.sha256) return fail(damaged());
        // Closed by hand, as the last buffered bytes may be written only now and FileCloser would
        // drop the error. The file must also be complete before the database check opens it.
        std::FILE* raw = file.release();
        if (std::fclose(raw) != 0) return fail(io_on(target, errno));
    }
    if (!expected.empty()) return fail(invalid("missing file in the backup: " + utf8_lossy(expected.begin()->first)));

    // Has to precede Catalog::open, which works with the database normally and would let foreign
    // triggers or views take effect.
    TRY(check_staged_database(staging / "catalog.db"));
    {
        // The inner scope closes the catalogue before returning, so that no open database is left
        // in a folder that is about to be renamed.
        auto restored = TRY(Catalog::open(staging));
        TRY(restored.integrity_check());
    }
    return manifest;
}

// Returns where the old library went, or nullopt when there was none. `staged` must lie beside the
// library: the journal keeps just its last component, and recover_swap looks for it in the
// library's parent folder.
Result<std::optional<fs::path>> replace_library(const fs::path& library, const fs::path& staged,
                                                std::string_view reason) {
    std::optional<fs::path> previous;
    struct stat st{};
    const bool present = lstat_errno(library, st) == 0;
    const fs::path aside =
        present ? sibling(library, set_aside_prefix(library, reason) + std::to_string(db::now_ms())) : fs::path();
    // Written before anything moves: a crash between the two moves is finished at the next start.
    const fs::path journal = swap_journal_path(library);
    TRY(write_journal(journal, staged.filename().string(), present ? aside.filename().string() : std::string(), reason));
    testing::reached("swap journal written");
    if (present) {
        if (auto moved = move(library, aside, library); !moved) {
            // Nothing has moved yet, so there is no swap to finish and the journal would only
            // mislead the next start.
            remove_quietly(journal);
            return fail(std::move(moved).error());
        }
        previous = aside;
        testing::reached("library set aside");
    }
    if (auto moved = move(staged, library, staged); !moved) {
        // Without a previous library there is nothing to put back and the swap counts as undone.
        // Otherwise the old folder is renamed back, and the error returned is still that of the
        // failed move, not of this attempt.
        bool back = !previous;
        if (previous) back = static_cast<bool>(move(*previous, library, *previous));
        // Without the library back in place the journal stays for the next start to finish the swap.
        if (back) remove_quietly(journal);
        return fail(std::move(moved).error());
    }
    testing::reached("staged library in place");
    std::error_code ignored;
    // The folder is now the library and must no longer carry the mark by which staging folders are
    // recognised for deletion.
    fs::remove(library / std::string(kStagingMarker), ignored);
    // The renames must be on disk before the journal goes; in the other order a power cut could
    // lose a rename together with the record needed to repeat it.
    sync_folder(parent_of(library));
    remove_quietly(journal);
    if (previous) {
        db::log::write(kTarget, db::log::Level::Info, "library replaced", {{"previous", *previous}, {"reason", reason}});
    } else {
        db::log::write(kTarget, db::log::Level::Info, "library replaced", {{"previous", "none"}, {"reason", reason}});
    }
    return previous;
}

// Leaves a fresh folder holding just the marker. An existing folder is cleared if it has the
// marker or is empty; anything else under that name gives EEXIST.
Result<void> prepare_staging(const fs::path& staging) {
    struct stat st{};
    if (int e = lstat_errno(staging, st); e == 0) {
        struct stat marker{};
        const bool ours = S_ISDIR(st.st_mode) &&
                          (lstat_errno(staging / std::string(kStagingMarker), marker) == 0 || empty_folder(staging));
        if (!ours) return fail(io_on(staging, EEXIST)); // not ours: never delete what the user put there
        if (int injected = fs_fault(FsOp::Remove, staging)) return fail(io_on(staging, injected));
        std::error_code ec;
        remove_marked(staging, ec);
        if (ec) return fail(io_on(staging, ec));
    } else if (e != ENOENT) {
        return fail(io_on(staging, e));
    }
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) return fail(io_on(staging, ec));
    const fs::path marker = staging / std::string(kStagingMarker);
    // An empty file is enough, as its presence alone is tested. It is made before the folder is
    // filled, so an unfinished restore can be recognised afterwards.
    File file(std::fopen(marker.c_str(), "wb"));
    if (!file) return fail(io_on(marker, errno));
    return {};
}

void remove_staging(const fs::path& staging) {
    struct stat marker{};
    // Without the marker nothing is deleted. After a completed swap the staging path no longer
    // exists, so the call does nothing then.
    if (lstat_errno(staging / std::string(kStagingMarker), marker) != 0) return;
    if (fs_fault(FsOp::Remove, staging)) return;
    std::error_code ignored;
    remove_marked(staging, ignored);
}

// ---- swaps cut short

fs::path swap_journal_path(const fs::path& library) { return sibling(library, library_name(library) + ".replacing.json"); }

// Infers from the folders present how far the swap came. Library missing and staged folder there:
// the crash fell between the renames, and the second is made now. Only the set-aside folder there:
// it becomes the library again. Library there and staged folder gone: the swap was complete, and
// just the cleanup remains. The journal is kept whenever the result is Stuck.
SwapRecovery recover_swap(const fs::path& library) {
    const fs::path journal = swap_journal_path(library);
    struct stat st{};
    if (lstat_errno(journal, st) != 0) return SwapRecovery::None;
    const auto read = read_journal(journal);
    if (!read) {
        db::log::write(kTarget, db::log::Level::Warn, "unreadable swap journal kept", {{"path", journal}});
        return SwapRecovery::Stuck;
    }
    const fs::path parent = parent_of(library);
    const fs::path staged = parent / read->staged;
    const std::optional<fs::path> aside = read->aside.empty() ? std::nullopt : std::optional(parent / read->aside);
    const auto there = [&](const fs::path& p) { return lstat_errno(p, st) == 0; };
    SwapRecovery outcome = SwapRecovery::Finished;
    // Starts as success, so branches that rename nothing count as done.
    Result<void> moved;
    if (there(library)) {
        // The swap had not begun (its staged folder is complete: the journal follows the staging).
        if (aside && !there(*aside) && there(staged)) {
            moved = move(library, *aside, library);
            // Should this second rename fail, the library is already set aside and the journal
            // stays; the next call then finds the staged folder without a library and repeats just
            // this step.
            if (moved) moved = move(staged, library, staged);
        }
    } else if (there(staged)) {
        moved = move(staged, library, staged);
    } else if (aside && there(*aside)) {
        moved = move(*aside, library, *aside);
        outcome = SwapRecovery::RolledBack;
    } else {
        outcome = SwapRecovery::Stuck;
    }
    if (!moved || outcome == SwapRecovery::Stuck) {
        db::log::write(kTarget, db::log::Level::Warn, "interrupted library swap not finished",
                      {{"path", library}, {"err", moved ? std::string("neither folder is there") : moved.error().message()}});
        return SwapRecovery::Stuck;
    }
    std::error_code ignored;
    // The same closing order as in replace_library: marker, flush, and the journal last.
    fs::remove(library / std::string(kStagingMarker), ignored);
    sync_folder(parent);
    remove_quietly(journal);
    db::log::write(kTarget, db::log::Level::Info,
                   outcome == SwapRecovery::Finished ? "interrupted library swap finished"
                                                     : "interrupted library swap rolled back",
                   {{"path", library}, {"reason", read->reason}});
    return outcome;
}

std::vector<fs::path> set_aside_folders(const fs::path& library) {
    std::vector<fs::path> out;
    // The empty suffix means that the name must end with its number: "Films.before-import-1700" is
    // listed, while the safety backup "Films.before-import-1700.zip" is not. A kind whose listing
    // fails is skipped.
    for (const std::string_view kind : {"restore", "import"}) {
        auto found = numbered_files::list(parent_of(library), set_aside_prefix(library, kind), "",
                                          numbered_files::Width::u64);
        if (!found) continue;
        for (const auto& entry : *found) {
            struct stat st{};
            if (lstat_errno(entry.path, st) == 0 && S_ISDIR(st.st_mode)) out.push_back(entry.path);
        }
    }
    return out;
}

std::size_t remove_temporaries_of(const fs::path& target) {
    const std::string pattern = settings_file::temporary_pattern(target);
    // The pattern must contain "XXXXXX", the place of the six random characters. "a.XXXXXX.tmp"
    // splits into the head "a." and the tail ".tmp", so "a.k3Zq9B.tmp" matches below.
    const auto x = pattern.find("XXXXXX");
    const std::string head = pattern.substr(0, x), tail = pattern.substr(x + 6);
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The exact length is tested first: it keeps head and tail from overlapping in a short
        // name and leaves exactly six characters between them.
        if (name.size() != head.size() + 6 + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) continue;
        const std::string_view middle = std::string_view(name).substr(head.size(), 6);
        // isalnum is undefined for negative values, which a plain char can have for bytes above
        // 127; hence the cast.
        if (!std::all_of(middle.begin(), middle.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            continue;
        removed += remove_regular(it->path());
    }
    return removed;
}

// The copy a staged sync join builds beside the database ("catalog.db.join"), left by a join that
// was cut short: removed only while it holds nothing but the copy's own files.
std::size_t remove_join_copy(const fs::path& library) {
    const std::string base = std::string(library_location::kCatalogFile);
    const fs::path folder = library / (base + ".join");
    struct stat st{};
    if (lstat_errno(folder, st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    // Two passes: the folder is checked completely before the first file is deleted, so a single
    // unknown name, link or subfolder leaves it untouched.
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        struct stat entry{};
        if (lstat_errno(it->path(), entry) != 0 || !S_ISREG(entry.st_mode)) return 0;
        if (name != base && name != base + "-wal" && name != base + "-shm" && name != base + "-journal") return 0;
        files.push_back(it->path());
    }
    if (ec) return 0;
    for (const auto& file : files) (void)remove_regular(file);
    // Removes an empty folder only, so a file added in the meantime keeps it in place. The folder
    // counts as one leftover, whatever number of files it held.
    return fs::remove(folder, ec) && !ec ? 1 : 0;
}

// Call it while no backup, restore or join is under way for this library, since their working
// files have the very names deleted here. Failures are passed over; the result counts what was
// removed, a folder as one.
std::size_t remove_leftovers(const fs::path& library) {
    std::size_t removed = 0;
    // each folder listed once for every kind of leftover it may hold (a library's parent folder may
    // be a large one)
    const auto each_numbered = [&](const fs::path& folder, std::span<const std::string> prefixes,
                                   std::span<const std::string_view> suffixes) {
        auto names = folder_listing::names(folder);
        if (!names) return;
        for (const std::string& name : *names) {
            const bool numbered = std::ranges::any_of(prefixes, [&](const std::string& prefix) {
                return std::ranges::any_of(suffixes, [&](std::string_view suffix) {
                    // The whole name must be prefix, number and suffix, so "backup-old.db" in the
                    // cache folder is not touched.
                    return numbered_files::number_in(name, prefix, suffix, numbered_files::Width::u64).has_value();
                });
            });
            if (numbered) removed += remove_regular(folder / name);
        }
    };
    const std::string backup_prefix[] = {"backup-"};
    const std::string_view cache_suffixes[] = {".db", ".db-journal", kPagesSuffix};
    each_numbered(library / "cache", backup_prefix, cache_suffixes);
    // A swap cut short after its second rename leaves the marker inside the new library.
    removed += remove_regular(library / std::string(kStagingMarker));
    const fs::path staging = restoring_path(library);
    struct stat st{};
    if (lstat_errno(staging, st) == 0 && S_ISDIR(st.st_mode)) {
        struct stat marker{};
        // The same test as in prepare_staging: a folder of this name with other content and no
        // marker belongs to someone else.
        if (lstat_errno(staging / std::string(kStagingMarker), marker) == 0 || empty_folder(staging)) {
            std::error_code ec;
            remove_marked(staging, ec);
            if (!ec) ++removed;
        }
    }
    const std::string set_aside[] = {set_aside_prefix(library, "import"), set_aside_prefix(library, "lighten"),
                                     set_aside_prefix(library, "join"), set_aside_prefix(library, "restore")};
    // Finished archives end in ".zip" and are kept; only the unfinished ones beside the library
    // match.
    const std::string_view partial[] = {".zip.partial"};
    each_numbered(parent_of(library), set_aside, partial);
    removed += remove_temporaries_of(swap_journal_path(library));
    removed += remove_join_copy(library);
    if (removed > 0) db::log::write(kTarget, db::log::Level::Info, "leftovers removed",
                                    {{"path", library}, {"count", static_cast<std::uint64_t>(removed)}});
    return removed;
}

namespace testing {
void set_step_hook(StepHook hook) { step_hook() = std::move(hook); }
// Does nothing without a hook. The hook runs in the middle of the operation, for instance between
// the two renames of a swap, where a test can imitate a crash.
void reached(std::string_view step) {
    if (step_hook()) step_hook()(step);
}
} // namespace testing

// ---- safety backups

Result<fs::path> safety_backup(Catalog& catalog, const fs::path& library, std::string_view kind) {
    const std::string prefix = set_aside_prefix(library, kind);
    const fs::path parent = parent_of(library);
    const fs::path target = parent / fmt::format("{}{}.zip", prefix, db::now_ms());
    // The new backup is complete before any old one is removed, so a failure here costs none of
    // the existing ones.
    TRY(create_backup(catalog, library, target));

    auto found = numbered_files::list(parent, prefix, ".zip", numbered_files::Width::u64);
    if (!found) return fail(io_on(parent, found.error().cause() ? found.error().cause()->code : EIO));
    auto backups = std::move(*found);
    // Newest first by the time in the name, so the loop removes from the end of the allowance on.
    // With an allowance of 3, the numbers 50, 40, 30, 20 and 10 lose 20 and 10. Each kind has its
    // own prefix and is thinned out separately.
    std::stable_sort(backups.begin(), backups.end(), [](const auto& a, const auto& b) { return a.number > b.number; });
    for (std::size_t i = kSafetyBackupsKept; i < backups.size(); ++i) {
        const auto& path = backups[i].path;
        std::error_code ec;
        if (int injected = fs_fault(FsOp::Remove, path)) ec = std::error_code(injected, std::generic_category());
        else fs::remove(path, ec);
        // An old backup that cannot be removed is merely logged: the new one exists, and the next
        // call of the same kind tries again.
        if (ec) {
            db::log::write(kTarget, db::log::Level::Warn, "cannot remove an old import backup",
                           {{"path", path}, {"err", ec.message()}});
        }
    }
    return target;
}

Result<fs::path> import_safety_backup(Catalog& catalog, const fs::path& library) {
    return safety_backup(catalog, library, "import");
}

} // namespace catalog_core::backup
