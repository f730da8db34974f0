/*
 * Works out which artwork images the library and the place lack of each other, and moves them with
 * a few threads. missing_images turns the artwork table, the files on disk and the sync_image
 * records into two lists; image_transfer works through both as one run of numbered jobs. Workers
 * touch the store and the disk but not the database, and pass each outcome through a Channel to
 * the calling thread, which alone builds the result. The names it returns are meant for
 * mark_images_sent afterwards: until they are recorded, missing_images lists those images to send
 * again.
 */
#include "catalog_core/catalog/sync/image_transfer.hpp"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>

#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/sync/engine_support.hpp"
#include "catalog_core/catalog/sync/sync_files.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/domain/artwork.hpp"

namespace catalog_core::sync_repo {

namespace {
constexpr std::string_view kLogTarget = "catalog_core::catalog::sync";
}

// Sorted by digest alone, so one digest stored under two extensions gives two entries whose order
// is not fixed.
Result<std::vector<ImageName>> live_images(db::Database& db, std::uint32_t* skipped) {
    // The table is read in its own order and the pairs sorted after: through the digest index every
    // row is a jump to another page, which on a large library is most of an idle cycle.
    auto s = TRY(db.prepare("SELECT DISTINCT sha256, ext FROM artwork NOT INDEXED WHERE deleted_at IS NULL ORDER BY 1"));
    std::vector<ImageName> out;
    while (TRY(s.step())) {
        ImageName image{TRY(s.text(0)), TRY(s.text(1))};
        if (!is_image_digest(image.sha256) || !is_image_extension(image.ext)) {
            db::log::write(kLogTarget, db::log::Level::Warn, "image with an unsound name skipped",
                           {{"sha256", image.sha256}, {"ext", image.ext}});
            // The count is added to, not reset, so the caller has to start it at zero.
            if (skipped) ++*skipped;
            continue;
        }
        out.push_back(std::move(image));
    }
    return out;
}

Result<bool> image_known(db::Database& db, std::string_view file) {
    auto s = TRY(db.prepare("SELECT 1 FROM sync_image WHERE file = ?1"));
    TRY(s.bind_all({file}));
    return TRY(s.step());
}

Result<void> add_image(db::Database& db, std::string_view file) {
    auto s = TRY(db.prepare("INSERT OR IGNORE INTO sync_image (file) VALUES (?1)"));
    return s.execute({file});
}

} // namespace catalog_core::sync_repo

namespace catalog_core::sync {

namespace {

constexpr std::string_view kLogTarget = "catalog_core::catalog::sync";

// Sent, AlreadyThere and Received carry the file name because those images now stand on both
// sides.
struct Sent { std::string file; };
struct AlreadyThere { std::string file; };
struct Received { std::string file; };
struct Missing {};
// A local file that could not be read; it adds to no count and no file name in the result.
struct Unreadable {};
struct Failed { CatalogError error; };
using Outcome = std::variant<Sent, AlreadyThere, Received, Missing, Unreadable, Failed>;

// An unbounded queue that closes when the last sender leaves.
class Channel {
public:
    // The number of senders is fixed before any of them runs, so the queue cannot look closed
    // while threads are still starting.
    explicit Channel(std::size_t senders) : senders_(senders) {}
    void send(Outcome outcome) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(outcome));
        }
        ready_.notify_one();
    }
    // Each sender must leave exactly once: one call too few and receive waits for ever, one too
    // many and the unsigned count wraps or the queue closes early.
    void leave() {
        {
            std::lock_guard lock(mutex_);
            --senders_;
        }
        ready_.notify_one();
    }
    std::optional<Outcome> receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
        // An empty queue after the wait means that no sender is left; outcomes still queued when
        // the last one leaves are handed out first.
        if (queue_.empty()) return std::nullopt;
        Outcome out = std::move(queue_.front());
        queue_.pop_front();
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Outcome> queue_;
    std::size_t senders_;
};

Outcome send_one(PlaceStore& store, const std::filesystem::path& library, const ImageFile& image) {
    const std::string file = image_file_name(image);
    const std::string key = image_key(image);
    // Asking first spares reading and uploading an image the place already holds, such as one sent
    // in a run that failed before its names were recorded.
    auto there = store.exists(key);
    if (!there) return Failed{std::move(there).error()};
    if (*there) return AlreadyThere{file};
    auto path = media::original_path(library, image.sha256, image.ext);
    // Never through a link planted in the store: only the store's own regular files leave it.
    auto bytes = path ? media::read_stored_file(library, *path) : Result<std::string>(fail(std::move(path).error()));
    if (!bytes) {
        const bool planted = bytes.error().kind() == ErrorKind::NotFound;
        db::log::write(kLogTarget, db::log::Level::Warn,
                       planted ? "image to sync left out: not a regular file" : "image to sync not found",
                       {{"path", path ? path->string() : file}});
        // Not a Failed, which would stop the other workers over one local file.
        return Unreadable{};
    }
    const auto* data = reinterpret_cast<const std::byte*>(bytes->data());
    if (auto put = store.put(key, std::span<const std::byte>(data, bytes->size())); !put)
        return Failed{std::move(put).error()};
    return Sent{file};
}

Outcome fetch_one(PlaceStore& store, const std::filesystem::path& library, const ImageFile& image) {
    auto got = store.get_bounded(image_key(image), sync_files::kMaxPacked);
    // One image file that cannot be read (a pipe, one past any bound) is not there for this
    // library; the others still come.
    if (!got && sync_files::is_unreadable_file(got.error())) return Missing{};
    if (!got) return Failed{std::move(got).error()};
    if (!*got) return Missing{};
    const std::string_view bytes(reinterpret_cast<const char*>((*got)->data()), (*got)->size());
    auto stored = media::store_synced_image(library, image.sha256, image.ext, bytes);
    if (!stored) return Failed{std::move(stored).error()};
    if (!*stored) return Missing{};
    return Received{image_file_name(image)};
}

} // namespace

std::string image_file_name(const ImageFile& image) { return image.sha256 + "." + image.ext; }

// A digest starting "ab12" with the extension "jpg" gives "images/ab/ab12….jpg": the first two
// digits choose the folder.
std::string image_key(const ImageFile& image) {
    return "images/" + image.sha256.substr(0, 2) + "/" + image_file_name(image);
}

Result<MissingImages> missing_images(db::Database& db, const std::filesystem::path& library) {
    MissingImages out;
    for (auto& image : TRY(sync_repo::live_images(db, &out.unsound))) {
        const auto path = TRY(media::original_path(library, image.sha256, image.ext));
        std::error_code ec;
        (void)std::filesystem::status(path, ec);
        // A path whose status cannot be read counts as not here, so its image goes to the fetch
        // list.
        const bool here = !ec && std::filesystem::exists(path, ec);
        if (!here) out.fetch.push_back(std::move(image));
        else if (!TRY(sync_repo::image_known(db, image_file_name(image)))) out.send.push_back(std::move(image));
    }
    return out;
}

Result<ImageTransferResult> image_transfer(PlaceStore& store, const std::filesystem::path& library,
                                           const MissingImages& missing, const ImageProgress& progress) {
    const std::size_t total = missing.send.size() + missing.fetch.size();
    ImageTransferResult result;
    // Artwork whose name cannot be a key is missing here for good.
    result.missing = missing.unsound;
    if (total == 0) return result;
    const std::size_t workers = std::min(total, kImageWorkers);
    // The number of the next job, shared by the workers. Sends come first: with 3 to send and 2 to
    // fetch, jobs 0 to 2 are sends, and jobs 3 and 4 are fetch[0] and fetch[1].
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    Channel channel(workers);

    auto work = [&] {
        while (!stop.load()) {
            const std::size_t job = next.fetch_add(1);
            if (job >= total) break;
            Outcome outcome;
            try {
                outcome = job < missing.send.size() ? send_one(store, library, missing.send[job])
                                                    : fetch_one(store, library, missing.fetch[job - missing.send.size()]);
            } catch (...) {
                // An exception that left the thread's function would end the whole process, so it
                // becomes an ordinary failure.
                outcome = Failed{CatalogError::io_at(library, ErrorCause::io_message("an image worker failed", EIO))};
            }
            // The others finish the job they hold and then take no more.
            if (std::holds_alternative<Failed>(outcome)) stop.store(true);
            channel.send(std::move(outcome));
        }
        channel.leave();
    };

    std::vector<std::thread> threads;
    std::optional<CatalogError> failure;
    try {
        for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(work);
    } catch (const std::system_error&) {
        stop.store(true);
        // Leaves on behalf of the threads that never started. If the third of 4 fails to start,
        // threads.size() is 2 and two calls bring the count down to the two that run.
        for (std::size_t i = threads.size(); i < workers; ++i) channel.leave();
        failure = CatalogError::io_at(library, ErrorCause::io_message("an image worker could not start", EAGAIN));
    }
    result.workers = static_cast<std::uint32_t>(threads.size());

    std::size_t done = 0;
    // Drains until every worker has left, even after a failure, so the joins below have almost
    // nothing to wait for.
    while (auto outcome = channel.receive()) {
        ++done;
        if (auto* f = std::get_if<Failed>(&*outcome)) {
            // The first failure to arrive is the one reported; a thread that could not start comes
            // before any of them.
            if (!failure) failure = std::move(f->error);
            continue;
        }
        std::visit(
            [&](auto& o) {
                using O = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<O, Sent>) {
                    result.files.push_back(std::move(o.file));
                    ++result.sent;
                } else if constexpr (std::is_same_v<O, AlreadyThere>) {
                    result.files.push_back(std::move(o.file));
                } else if constexpr (std::is_same_v<O, Received>) {
                    result.files.push_back(std::move(o.file));
                    ++result.received;
                } else if constexpr (std::is_same_v<O, Missing>) {
                    ++result.missing;
                }
            },
            *outcome);
        if (!failure && progress) progress(done, total);
    }
    for (auto& t : threads) t.join();
    // A failure drops the whole result, including the names of images already moved. Those images
    // are not lost: the next missing_images lists them to send, and send_one finds them on the
    // place.
    if (failure) return fail(std::move(*failure));
    return result;
}

// Takes received names as well as sent ones, since a fetched image is on the place too and must
// not be offered back to it.
Result<void> mark_images_sent(db::Database& db, const std::vector<std::string>& files) {
    return detail::in_transaction(db, [&]() -> Result<void> {
        for (const auto& file : files) TRY(sync_repo::add_image(db, file));
        return {};
    });
}

} // namespace catalog_core::sync
