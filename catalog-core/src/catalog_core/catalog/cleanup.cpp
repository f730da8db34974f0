#include "catalog_core/catalog/cleanup.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <unordered_set>
#include <utility>

#include <dirent.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/image_pins.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/category_repo.hpp"
#include "catalog_core/db/give_way.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/domain/validation/shared_ops.hpp"

namespace catalog_core::cleanup {

namespace {

constexpr std::string_view kLogTarget = "catalog_core::catalog";

constexpr std::string_view kDeletedWorks = "SELECT id FROM work WHERE deleted_at IS NOT NULL";
// One text for the count, the digests in use and the purge, so that the three never disagree.
constexpr std::string_view kDeadArtwork =
    "(deleted_at IS NOT NULL\n"
    "          OR (work_id IS NOT NULL AND work_id IN (SELECT id FROM work WHERE deleted_at IS NOT NULL))\n"
    "          OR (edition_id IS NOT NULL AND edition_id IN (SELECT id FROM edition WHERE deleted_at IS NOT NULL)))";

std::string concat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto p : parts) out += p;
    return out;
}

Result<std::uint32_t> count(db::Database& db, std::string_view sql) {
    return TRY(db::query_one(db, sql, {}, db::uint32_at_0)).value_or(0);
}

Result<void> run(db::Database& db, std::string_view sql) {
    auto statement = TRY(db.prepare_uncached(sql));
    return statement.run();
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

void warn(std::string_view message, const fs::path& path, const std::error_code& ec) {
    db::log::write(kLogTarget, db::log::Level::Warn, message, {{"path", path}, {"err", ec.message()}});
}

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct Root {
    fs::path path;
    char digest_end;
    bool original;
};

// The digest a stored file's name carries: the part before `end`, the whole name without one.
std::string_view digest_of(std::string_view name, char end) { return name.substr(0, name.find(end)); }

// No checkpoint after the purge's commit while the purge runs: it would copy every page the purge
// rewrote into the file under the catalogue lock, and the compaction after it rewrites them all
// again at once. The checkpoints after the commits of others are put back when it ends.
class NoCheckpointAfterCommit {
public:
    static Result<NoCheckpointAfterCommit> apply(db::Database& db) {
        NoCheckpointAfterCommit out(db);
        out.pages_ = TRY(db::query_one(db, "PRAGMA wal_autocheckpoint", {}, db::int64_at_0)).value_or(1000);
        TRY(db.exec("PRAGMA wal_autocheckpoint = 0"));
        out.applied_ = true;
        return out;
    }
    NoCheckpointAfterCommit(NoCheckpointAfterCommit&& other) noexcept
        : db_(other.db_), pages_(other.pages_), applied_(std::exchange(other.applied_, false)) {}
    NoCheckpointAfterCommit(const NoCheckpointAfterCommit&) = delete;
    NoCheckpointAfterCommit& operator=(const NoCheckpointAfterCommit&) = delete;
    NoCheckpointAfterCommit& operator=(NoCheckpointAfterCommit&&) = delete;
    ~NoCheckpointAfterCommit() {
        if (applied_) (void)db_.exec(fmt::format("PRAGMA wal_autocheckpoint = {}", pages_));
    }

private:
    explicit NoCheckpointAfterCommit(db::Database& db) : db_(db) {}
    db::Database& db_;
    std::int64_t pages_ = 1000;
    bool applied_ = false;
};

} // namespace

Result<DeletedCounts> deleted_counts(db::Database& db) {
    DeletedCounts out;
    // What the purge keeps is not counted: a deleted work above a live one stays for its child, and
    // so does a person credited on it. Walked up from the live works that have a parent, as few
    // as there are episodes and seasons, rather than from every live work.
    constexpr std::string_view kAbove =
        "WITH RECURSIVE above(id) AS (SELECT parent_id FROM work WHERE deleted_at IS NULL AND parent_id IS NOT NULL"
        " UNION SELECT w.parent_id FROM work w JOIN above a ON w.id = a.id WHERE w.parent_id IS NOT NULL) ";
    out.works = TRY(count(db, concat({kAbove, "SELECT count(*) FROM work WHERE deleted_at IS NOT NULL"
                                              " AND id NOT IN (SELECT id FROM above)"})));
    out.editions = TRY(count(db, "SELECT count(*) FROM edition WHERE deleted_at IS NOT NULL"));
    out.images = TRY(count(db, concat({"SELECT count(*) FROM artwork WHERE ", kDeadArtwork})));
    out.labels = TRY(count(db, "SELECT (SELECT count(*) FROM category WHERE deleted_at IS NOT NULL)\n"
                               "                  + (SELECT count(*) FROM tag WHERE deleted_at IS NOT NULL)\n"
                               "                  + (SELECT count(*) FROM genre WHERE deleted_at IS NOT NULL)"));
    out.people = TRY(count(db, concat({kAbove, "SELECT count(*) FROM person WHERE NOT EXISTS (SELECT 1 FROM credit c"
                                               " JOIN work w ON w.id = c.work_id WHERE c.person_id = person.id"
                                               " AND (w.deleted_at IS NULL OR w.id IN (SELECT id FROM above)))"})));
    return out;
}

Result<std::uint64_t> page_stats(db::Database& db, std::string_view pragma) {
    // Only these two: the name becomes part of the statement.
    if (pragma != "freelist_count" && pragma != "page_count")
        return fail(db::binding_error("unknown page statistic " + std::string(pragma)));
    const auto pages = TRY(db::query_one(db, concat({"PRAGMA ", pragma}), {}, db::int64_at_0)).value_or(0);
    const auto size = TRY(db::query_one(db, "PRAGMA page_size", {}, db::int64_at_0)).value_or(0);
    if (pages < 1 || size < 1) return std::uint64_t{0};
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

Result<void> purge_deleted(db::Database& db) {
    TRY(run(db, concat({"DELETE FROM artwork WHERE ", kDeadArtwork})));
    // These rows have no cascade from work: an edition that also holds live works keeps their items.
    for (std::string_view table : {"edition_item", "disc_content", "file_content"})
        TRY(run(db, concat({"DELETE FROM ", table, " WHERE work_id IN (", kDeletedWorks, ")"})));
    TRY(run(db, "DELETE FROM edition WHERE deleted_at IS NOT NULL"));
    TRY(run(db, concat({"DELETE FROM work_search WHERE rowid IN\n"
                        "                (SELECT doc_id FROM work_search_doc WHERE work_id IN (",
                        kDeletedWorks, "))"})));
    // Leaves first: a deleted series goes after its deleted seasons and episodes, one with a kept
    // child stays.
    for (;;) {
        TRY(run(db, "DELETE FROM work WHERE deleted_at IS NOT NULL\n"
                    "           AND NOT EXISTS (SELECT 1 FROM work c WHERE c.parent_id = work.id)"));
        if (db.changes() == 0) break;
    }
    // The siblings that mend merges are marked deleted as deleting a category does, so that they
    // go with the others below instead of staying live and empty.
    const auto merges = TRY(db::category_repo::mend(db, std::nullopt));
    if (!merges.empty()) {
        const std::int64_t now = db::now_ms();
        for (const auto& merge : merges) TRY(db::category_repo::soft_delete(db, merge.merged, now));
    }
    TRY(run(db, "DELETE FROM category WHERE deleted_at IS NOT NULL"));
    struct Link {
        std::string_view link, column, table;
    };
    for (const Link& l : {Link{"work_tag", "tag_id", "tag"}, Link{"edition_tag", "tag_id", "tag"},
                          Link{"work_genre", "genre_id", "genre"}, Link{"genre_source_id", "genre_id", "genre"}})
        TRY(run(db, concat({"DELETE FROM ", l.link, "\n                 WHERE ", l.column, " IN (SELECT id FROM ",
                            l.table, " WHERE deleted_at IS NOT NULL)"})));
    TRY(run(db, "DELETE FROM tag WHERE deleted_at IS NOT NULL"));
    TRY(run(db, "DELETE FROM genre_alias\n"
                "         WHERE genre_id IN (SELECT id FROM genre WHERE deleted_at IS NOT NULL)"));
    TRY(run(db, "DELETE FROM genre WHERE deleted_at IS NOT NULL"));
    constexpr std::string_view uncredited =
        "SELECT id FROM person WHERE NOT EXISTS (SELECT 1 FROM credit c WHERE c.person_id = person.id)";
    TRY(run(db, concat({"DELETE FROM person_source_id WHERE person_id IN (", uncredited, ")"})));
    TRY(run(db, concat({"DELETE FROM person WHERE id IN (", uncredited, ")"})));
    return {};
}

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// The entry's type without following a link: from the listing when it says, else from its metadata.
unsigned char type_of(DIR* dir, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type;
    struct stat st{};
    if (::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    return S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
}

bool is_dot(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

} // namespace

std::vector<ListedFile> two_level_files(const fs::path& root) {
    std::vector<ListedFile> out;
    Dir top(::opendir(root.c_str()));
    if (!top) return out;
    while (const dirent* folder = ::readdir(top.get())) {
        if (is_dot(folder->d_name) || type_of(top.get(), *folder) != DT_DIR) continue;
        // Opened relative to the listing and never through a link: what is removed lies inside the library.
        const int fd = ::openat(::dirfd(top.get()), folder->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        Dir sub(::fdopendir(fd));
        if (!sub) {
            ::close(fd);
            continue;
        }
        const fs::path folder_path = root / folder->d_name;
        while (const dirent* file = ::readdir(sub.get())) {
            if (is_dot(file->d_name) || (file->d_type != DT_REG && file->d_type != DT_UNKNOWN)) continue;
            struct stat st{};
            if (::fstatat(fd, file->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            out.push_back({folder_path / file->d_name, file->d_name, static_cast<std::uint64_t>(st.st_size),
                           nanoseconds(st.st_mtim)});
        }
    }
    return out;
}

Result<UnusedImages> unused_images(db::Database& db, const fs::path& library, Clock::time_point now) {
    std::unordered_set<std::string> in_use;
    {
        auto statement = TRY(db.prepare(concat({"SELECT DISTINCT sha256 FROM artwork WHERE NOT (", kDeadArtwork, ")"})));
        while (TRY(statement.step())) in_use.insert(TRY(statement.text(0)));
    }
    // An export reading an earlier state of the library still copies these originals.
    const auto pinned = media::pinned_digests(library);
    const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    constexpr std::int64_t kYoungest = std::chrono::duration_cast<std::chrono::nanoseconds>(kUnusedAge).count();

    UnusedImages out;
    std::vector<UnusedFile> thumbnails;
    for (const Root& root : {Root{library / "images", '.', true}, Root{library / "cache" / "thumbs", '_', false}}) {
        for (auto& file : two_level_files(root.path)) {
            const std::string_view digest = digest_of(file.name, root.digest_end);
            if (digest.size() != 64) continue;
            if (utf8_lossy(file.name) != file.name) continue;
            const std::int64_t age = now_ns - file.modified_ns;
            if (age < 0) continue;
            if (!in_use.empty() && in_use.contains(std::string(digest))) continue;
            if (root.original && !pinned.empty() && pinned.contains(std::string(digest))) continue;
            // Whole seconds: 3599.9 s is still too young.
            if (age / 1'000'000'000 < kYoungest / 1'000'000'000) continue;
            const std::uint64_t size = file.bytes;
            if (root.original) {
                out.counts.originals = saturating_add(out.counts.originals, 1);
                out.counts.original_bytes += size;
                out.files.push_back({std::move(file.path), size});
            } else {
                out.counts.thumbnails = saturating_add(out.counts.thumbnails, 1);
                out.counts.thumbnail_bytes += size;
                thumbnails.push_back({std::move(file.path), size});
            }
        }
    }
    std::move(thumbnails.begin(), thumbnails.end(), std::back_inserter(out.files));
    return out;
}

FileCount thumbnail_files(const fs::path& library) {
    FileCount out;
    for (const auto& file : two_level_files(library / "cache" / "thumbs")) {
        out.files = saturating_add(out.files, 1);
        out.bytes += file.bytes;
    }
    return out;
}

namespace {

std::uint64_t walk(const fs::path& path, std::set<std::pair<dev_t, ino_t>>& seen) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    if (!seen.emplace(st.st_dev, st.st_ino).second) return 0;
    const auto names = folder_listing::names(path);
    if (!names) return 0;
    std::uint64_t total = 0;
    for (const auto& name : *names) total += walk(path / name, seen);
    return total;
}

} // namespace

std::uint64_t walk_files(const fs::path& path) {
    std::set<std::pair<dev_t, ino_t>> seen;
    return walk(path, seen);
}

std::vector<OldCopy> old_copies(const fs::path& library) {
    auto out = library_location::old_copies(library);
    const fs::path inside = library.empty() ? fs::path(".") : library;
    if (auto copies = db::list_copies_before_migration(inside, "catalog.before-v")) {
        for (const auto& copy : *copies) {
            OldCopy old;
            old.entry = copy.path;
            old.name = utf8_lossy(copy.path.filename().native());
            old.kind = library_location::CopyKind::Migration;
            if (struct stat st{}; ::stat(copy.path.c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0)
                old.made_at = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
            old.bytes = walk_files(copy.path);
            out.push_back(std::move(old));
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const OldCopy& a, const OldCopy& b) {
        if (a.made_at.has_value() != b.made_at.has_value()) return !a.made_at.has_value();
        return a.made_at && *a.made_at < *b.made_at;
    });
    return out;
}

Result<CleanupPreview> cleanup_preview(Catalog& catalog, const fs::path& library) {
    auto& db = catalog.database();
    CleanupPreview out;
    out.deleted = TRY(deleted_counts(db));
    out.files = TRY(unused_images(db, library)).counts;
    const auto candidates = TRY(catalog.stored_images(library));
    out.database_bytes = TRY(page_stats(db, "freelist_count"));
    out.copies = old_copies(library);
    out.thumbnails = thumbnail_files(library);
    out.heavy = scan_originals(library, candidates);
    return out;
}

namespace {

// The connection the compaction runs on when it is not the catalogue's: the same file, set as the
// catalogue's own connection is, with its wait for another writer; none for a catalogue without a
// file.
constexpr int kBusyTimeoutMs = 5000;

Result<std::optional<db::Database>> compaction_connection(db::Database& db) {
    const char* file = sqlite3_db_filename(db.handle(), "main");
    if (!file || *file == '\0') return std::optional<db::Database>();
    auto own = TRY(db::Database::open_file(fs::path(file)));
    sqlite3_busy_timeout(own.handle(), kBusyTimeoutMs);
    TRY(own.exec("PRAGMA synchronous = NORMAL"));
    return std::optional<db::Database>(std::move(own));
}

testing::StepHook& step_hook() {
    static testing::StepHook hook;
    return hook;
}

// Calls the step hook once, from inside the compaction's first rewrite, and stops the rewrite as
// soon as a writer asks it to give way.
struct Rewrite {
    const db::GivesWay& turn;
    bool& told;
    static int tick(void* at) {
        auto& r = *static_cast<Rewrite*>(at);
        if (!r.told && step_hook()) {
            r.told = true;
            step_hook()("compaction under way");
        }
        return r.turn.asked() ? 1 : 0;
    }
};

// How often a compaction that gave way to a writer is tried again, and the pause before each try:
// a busy page would otherwise keep the rewrite from ever ending.
constexpr int kCompactionTries = 8;
constexpr std::chrono::milliseconds kGiveWayPause{200};

// Compacts the file, then empties the log; returns the space given back. The rewrite gives way to
// the catalogue's writers (it is rolled back and tried again once they are done), so that a save
// made meanwhile is neither lost nor failed; after the last try it is left for a later cleanup. A
// truncating checkpoint waits for readers: an export's snapshot would hold it for the whole busy
// timeout, and the log is emptied by a later checkpoint all the same.
Result<std::uint64_t> compact(db::Database& db, const fs::path& library, std::uint64_t before) {
    bool told = false;
    for (int attempt = 1;; ++attempt) {
        Result<void> done;
        bool gave_way = false;
        {
            db::GivesWay turn(db);
            // a write begun before the turn was known finishes first (those begun after make way)
            db::wait_for_savepoints(kBusyTimeoutMs);
            Rewrite rewrite{turn, told};
            sqlite3_progress_handler(db.handle(), 1000, &Rewrite::tick, &rewrite);
            done = db.exec("VACUUM");
            sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
            const int code = sqlite3_errcode(db.handle()) & 0xff;
            gave_way = !done && (turn.asked() || code == SQLITE_BUSY || code == SQLITE_INTERRUPT);
        }
        if (done) break;
        if (!gave_way) return fail(std::move(done).error());
        if (attempt == kCompactionTries) {
            db::log::write(kLogTarget, db::log::Level::Info, "compaction left for later: the library was busy",
                           {{"tries", static_cast<std::uint64_t>(attempt)}});
            return 0;
        }
        if (step_hook()) step_hook()("compaction gave way");
        std::this_thread::sleep_for(kGiveWayPause * attempt);
    }
    {
        // the log is emptied later when a writer comes meanwhile
        db::GivesWay turn(db);
        (void)db.exec(media::has_pins(library) ? "PRAGMA wal_checkpoint(PASSIVE);" : "PRAGMA wal_checkpoint(TRUNCATE);");
    }
    const auto after = TRY(page_stats(db, "page_count"));
    return after >= before ? 0 : before - after;
}

// The purge in its transaction, with the size of the database before it.
Result<std::uint64_t> purge_in_transaction(db::Database& db, CleanupReport& report) {
    const auto before = TRY(page_stats(db, "page_count"));
    report.deleted = TRY(deleted_counts(db));
    const auto no_checkpoint = TRY(NoCheckpointAfterCommit::apply(db));
    TRY(db.exec("BEGIN"));
    if (auto purged = purge_deleted(db); !purged) {
        (void)db.exec("ROLLBACK");
        return fail(std::move(purged).error());
    }
    TRY(db.exec("COMMIT"));
    return before;
}

void log_cleaned(const CleanupReport& report) {
    db::log::write(kLogTarget, db::log::Level::Info, "library cleaned", {{"report", json::to_compact(report)}});
}

// The steps after the purge and its compaction: files, thumbnails, copies.
Result<void> remove_files(db::Database& db, const fs::path& library, const CleanupChoice& choice,
                          CleanupReport& report);

} // namespace

Result<CleanupReport> cleanup(Catalog& catalog, const fs::path& library, const CleanupChoice& choice) {
    return finish_cleanup(TRY(cleanup_before_compaction(catalog, library, choice)));
}

Result<DeferredCleanup> cleanup_before_compaction(Catalog& catalog, const fs::path& library,
                                                  const CleanupChoice& choice) {
    auto& db = catalog.database();
    DeferredCleanup out;
    out.library = library;
    if (choice.deleted) {
        auto own = TRY(compaction_connection(db));
        out.before = TRY(purge_in_transaction(db, out.report));
        // A catalogue in memory has no other connection: it is compacted here, and it is small.
        if (own) out.compaction = std::move(own);
        else out.report.freed_bytes = TRY(compact(db, library, out.before));
    }
    TRY(remove_files(db, library, choice, out.report));
    return out;
}

Result<CleanupReport> finish_cleanup(DeferredCleanup done) {
    if (done.compaction) {
        const auto freed = TRY(compact(*done.compaction, done.library, done.before));
        done.report.freed_bytes += freed;
    }
    log_cleaned(done.report);
    return std::move(done.report);
}

namespace {

Result<void> remove_files(db::Database& db, const fs::path& library, const CleanupChoice& choice,
                          CleanupReport& report) {
    if (choice.files) {
        const auto unused = TRY(unused_images(db, library));
        report.files = unused.counts;
        for (const auto& file : unused.files) {
            std::error_code ec;
            // Only what was removed is freed; a file that could not be is still there.
            if (fs::remove(file.path, ec) && !ec) {
                report.freed_bytes += file.bytes;
            } else {
                if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
                warn("unused image file kept", file.path, ec);
                report.failures = saturating_add(report.failures, 1);
            }
        }
    }
    if (choice.thumbnails) {
        for (const auto& file : two_level_files(library / "cache" / "thumbs")) {
            const fs::path& path = file.path;
            const std::uint64_t size = walk_files(path);
            std::error_code ec;
            if (fs::remove(path, ec) && !ec) {
                report.thumbnails.files = saturating_add(report.thumbnails.files, 1);
                report.thumbnails.bytes += size;
                report.freed_bytes += size;
            } else {
                if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
                db::log::write(kLogTarget, db::log::Level::Debug, "thumbnail kept", {{"path", path}, {"err", ec.message()}});
            }
        }
    }
    // Always listed afresh: only a copy found now, by its exact name, is removed, at the place the
    // listing found it.
    for (const auto& copy : old_copies(library)) {
        if (std::find(choice.copies.begin(), choice.copies.end(), copy.name) == choice.copies.end()) continue;
        std::error_code ec;
        // symlink_status and remove_all never follow a link: a link named like a copy goes alone.
        if (fs::symlink_status(copy.entry, ec).type() == fs::file_type::directory) fs::remove_all(copy.entry, ec);
        else fs::remove(copy.entry, ec);
        if (ec) {
            warn("copy set aside kept", copy.entry, ec);
            report.failures = saturating_add(report.failures, 1);
            continue;
        }
        report.copies = saturating_add(report.copies, 1);
        report.freed_bytes += copy.bytes;
    }
    return {};
}

} // namespace

namespace testing {
void set_step_hook(StepHook hook) { step_hook() = std::move(hook); }
} // namespace testing

} // namespace catalog_core::cleanup
