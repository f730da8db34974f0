// Making the stored images of the library lighter: each original re-encoded within the box of the
// roles that use it, without the catalogue lock, and swapped in under the lock one at a time.
#include <limits>

#include <fmt/format.h>

#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/export/backup.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/commands/progress.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::commands {

namespace fs = std::filesystem;
namespace media = catalog_core::media;
using catalog_core::ErrorKind;

namespace {

const shell::logging::Target log{"reelhaven_lib::space_commands"};

constexpr auto kLightenEventInterval = std::chrono::milliseconds(200);

// Running totals sent to the page. The byte sums cover just the images swapped so far, so done can
// grow while both stay at zero.
struct LightenProgress {
    std::uint32_t done = 0;
    std::uint32_t total = 0;
    std::uint64_t bytes_before = 0;
    std::uint64_t bytes_after = 0;
};
constexpr auto describe(catalog_core::For<LightenProgress>) {
    using catalog_core::json::field;
    return catalog_core::json::record<LightenProgress>(
        "LightenProgress", field<&LightenProgress::done>("done"), field<&LightenProgress::total>("total"),
        field<&LightenProgress::bytes_before>("bytesBefore"), field<&LightenProgress::bytes_after>("bytesAfter"));
}

// images counts every candidate; lightened and failures need not add up to it, because an image
// with no lighter version raises neither. With 10 images, 4 swapped and 1 failed, the other 5
// stayed as they were or, after a stop, were not reached.
struct LightenReport {
    std::uint32_t images = 0;
    std::uint32_t lightened = 0;
    std::uint32_t failures = 0;
    std::uint64_t bytes_before = 0;
    std::uint64_t bytes_after = 0;
    bool stopped = false;
    std::optional<std::string> backup;
};
constexpr auto describe(catalog_core::For<LightenReport>) {
    using catalog_core::json::field;
    return catalog_core::json::record<LightenReport>(
        "LightenReport", field<&LightenReport::images>("images"), field<&LightenReport::lightened>("lightened"),
        field<&LightenReport::failures>("failures"), field<&LightenReport::bytes_before>("bytesBefore"),
        field<&LightenReport::bytes_after>("bytesAfter"), field<&LightenReport::stopped>("stopped"),
        field<&LightenReport::backup>("backup"));
}

// The debug form of the closing log line.
std::string debug_text(const LightenReport& r) {
    return fmt::format("LightenReport {{ images: {}, lightened: {}, failures: {}, bytes_before: {}, bytes_after: {}, "
                       "stopped: {}, backup: {} }}",
                       r.images, r.lightened, r.failures, r.bytes_before, r.bytes_after, r.stopped,
                       r.backup ? fmt::format("Some(\"{}\")", *r.backup) : std::string("None"));
}

// Clamps instead of wrapping: 4294967296 becomes 4294967295, where a bare cast would give 0.
std::uint32_t saturated(std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

Result<LightenReport> lighten(AppState& state, const dispatch::AppHandle& app) {
    // The place is read once and handed to each locking below, so the whole run is tied to the
    // library it began with.
    const auto place = state.place();
    if (place.unavailable) return tl::unexpected(CatalogError::plain(ErrorKind::LibraryUnavailable));
    const fs::path& library = place.path;
    const auto images = TRY([&]() -> Result<std::vector<media::LightenCandidate>> {
        auto held = TRY(state.lock_catalog(place));
        return held->stored_images(library);
    }());
    LightenReport report;
    if (images.empty()) return report;

    report.images = saturated(images.size());
    LightenProgress sent{0, report.images, 0, 0};
    ProgressThrottle progress(app, "lighten-progress", kLightenEventInterval);
    progress.send(catalog_core::json::to_compact(sent), true);

    // Taken before the first swap, and a failure here ends the run with no image touched. The lock
    // goes when the lambda returns, so the re-encoding below does not hold it.
    const fs::path backup = TRY([&]() -> Result<fs::path> {
        auto held = TRY(state.lock_catalog(place));
        return catalog_core::backup::safety_backup(*held, library, "lighten");
    }());
    report.backup = catalog_core::utf8_lossy(backup.filename().native());

    std::size_t done = 0;
    for (const auto& image : images) {
        // Looked at between images: the one in work is finished and counted, and a stopped run
        // still answers with its report and backup name.
        if (state.lighten_cancel.load()) {
            report.stopped = true;
            break;
        }
        auto lighter = media::lighten_image(library, image);
        // Stays false when the encoder fails or offers nothing lighter; the counting below tells
        // the two apart by looking at lighter.
        Result<bool> swapped = false;
        if (lighter && *lighter) {
            auto held = state.lock_catalog(place);
            // A switch of library ends the whole work: every later image belongs to another library.
            if (!held) return tl::unexpected(std::move(held).error());
            swapped = (*held)->replace_stored_image(library, image, **lighter);
        }
        if (!lighter || !swapped) {
            // The encoder's error comes first: swapped still holds a value when lighter failed,
            // and then has no error to read.
            const auto& error = !lighter ? lighter.error() : swapped.error();
            log.warn("image not made lighter", {{"sha256", image.sha256}, {"err", error.message()}});
            ++report.failures;
        } else if (*lighter && *swapped) {
            ++report.lightened;
            // Both sums grow only for a swapped image: 5000000 bytes replaced by 2000000 add those
            // two numbers, while an image left alone adds nothing.
            report.bytes_before += image.size_bytes;
            std::error_code ec;
            const auto path = media::original_path(library, (*lighter)->sha256, (*lighter)->ext);
            const auto size = path ? fs::file_size(*path, ec) : 0;
            report.bytes_after += ec ? 0 : size;
        }
        // Counts failures and unchanged images too, so progress reaches the total unless the run
        // ends early.
        ++done;
        sent = {saturated(done), report.images, report.bytes_before, report.bytes_after};
        progress.send(catalog_core::json::to_compact(sent), done == images.size());
    }
    log.info("images made lighter", {{"report", debug_text(report)}});
    return report;
}

// The exchange comes last in the condition, so a call refused for a fingerprint job or a move
// leaves the lightening flag untouched.
Outcome lighten_images(AppState& state, const CommandContext& ctx) {
    // A move copies the image store: files replaced meanwhile would be lost or left behind.
    if (state.hash_jobs.is_busy() || state.moving.load() || state.lightening.exchange(true)) return failure(CatalogError::plain(ErrorKind::Busy));
    // Declared after the busy check, so a refused call cannot clear the flag of the run that holds
    // it; the destructor clears it on every way out, an exception included.
    struct Running {
        std::atomic<bool>& flag;
        ~Running() { flag = false; }
    } running{state.lightening};
    // A cancel left over from an earlier run must not stop this one before its first image.
    state.lighten_cancel = false;
    return answer(lighten(state, ctx.app()));
}

Outcome cancel_lighten_images(AppState& state, const CommandContext&) {
    state.lighten_cancel = true;
    return Outcome::null();
}

} // namespace

void register_lighten_commands(dispatch::Dispatcher& d) {
    add(d, "lighten_images", lighten_images);
    add(d, "cancel_lighten_images", cancel_lighten_images);
}

} // namespace reelhaven::commands
