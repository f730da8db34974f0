// Fingerprint jobs: the digest of one media file computed on a thread of its own, with progress
// events, a stop, and at the end the digest recorded on the file or compared with the recorded one.
#include <thread>

#include "catalog_core/domain/validation/shared_ops.hpp"
#include "catalog_core/mediainfo/hashing.hpp"
#include "catalog_core/text/unicode.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/commands/progress.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::commands {

namespace fs = std::filesystem;
using catalog_core::EditionId;
using catalog_core::ErrorCause;
using catalog_core::ErrorKind;
using catalog_core::FileHash;
using catalog_core::HashAlgorithm;
using catalog_core::HashCheck;
using catalog_core::Issue;
using catalog_core::IssueCode;
using catalog_core::Uuid;
using shell::HashProgress;

namespace {

const shell::logging::Target log{"reelhaven_lib::media_commands"};

constexpr auto kHashEventInterval = std::chrono::milliseconds(250);

struct HashFinished {
    HashProgress job;
    std::optional<HashCheck> result;
    std::optional<std::string> error;
};
constexpr auto describe(catalog_core::For<HashFinished>) {
    using catalog_core::json::field;
    return catalog_core::json::record<HashFinished>("HashFinished", field<&HashFinished::job>("job"),
                                                    field<&HashFinished::result>("result"),
                                                    field<&HashFinished::error>("error"));
}

std::string_view algorithm_word(HashAlgorithm a) { return catalog_core::enum_text(a); }

struct Job {
    shell::JobThreads::Ticket ticket; // first, so given back last
    std::shared_ptr<AppState> state;
    const dispatch::AppHandle* app;
    shell::LibraryPlace place; // the library the digest is recorded in, unless another was opened meanwhile
    HashProgress progress;
    fs::path path;
    shell::HashJobs::CancelFlag cancel;
};

void run_job(const Job& job) {
    auto& jobs = job.state->hash_jobs;
    // The first report goes at once.
    auto last = progress_clock()() - std::chrono::seconds(1);
    auto digest = catalog_core::hashing::hash_file(
        job.path, job.progress.algorithm, *job.cancel, [&](std::uint64_t done, std::uint64_t total) {
            const auto now = progress_clock()();
            if (now - last < kHashEventInterval && done != total) return;
            last = now;
            if (auto p = jobs.update_progress(job.progress.id, done, total))
                job.app->emit("hash-progress", catalog_core::json::to_compact(*p));
        });
    auto checked = [&]() -> Result<HashCheck> {
        const std::string value = TRY(std::move(digest));
        auto held = TRY(job.state->lock_catalog(job.place));
        return held->set_file_hash(job.progress.edition_id, job.progress.file_id,
                                   FileHash{std::string(algorithm_word(job.progress.algorithm)), value});
    }();
    HashFinished finished{jobs.remove(job.progress.id).value_or(job.progress), std::nullopt, std::nullopt};
    if (checked) {
        log.info("fingerprint done", {{"file", finished.job.file_name}, {"check", catalog_core::enum_text(checked->check)}});
        finished.result = std::move(*checked);
    } else {
        if (checked.error().kind() != ErrorKind::Cancelled)
            log.error("fingerprint failed", {{"error", checked.error().message()}});
        finished.error = std::string(checked.error().code());
    }
    job.app->emit("hash-finished", catalog_core::json::to_compact(finished));
}

Outcome start_hash(AppState& state, const CommandContext& ctx) {
    const fs::path path(ctx.args().text("path"));
    const auto edition_id = arg<EditionId>(ctx, "editionId");
    const auto file_id = arg<Uuid>(ctx, "fileId");
    const auto algorithm = arg<HashAlgorithm>(ctx, "algorithm");
    // A relative location would be read from the program's working folder.
    if (!path.is_absolute()) return failure(CatalogError::validation({Issue::error("path", IssueCode::InvalidFormat)}));
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return failure(CatalogError::io_at(path, ErrorCause::io_message("entity not found", ENOENT)));

    // Only a path the file is known under: another file's digest must not become this file's.
    auto known = with_catalog(state, Access::Read, [&](Catalog& c) { return c.file_location_paths(edition_id, file_id); });
    if (!known) return failure(known.error());
    if (std::ranges::find(*known, path.native()) == known->end())
        return failure(CatalogError::validation({Issue::error("path", IssueCode::InvalidFormat)}));

    auto id = Uuid::new_v7();
    if (!id) return failure(id.error());
    const auto size = fs::file_size(path, ec);
    Job job{state.job_threads.take(), ctx.app().state<AppState>(), &ctx.app(), state.place(),
            HashProgress{id->to_string(), edition_id, file_id, catalog_core::utf8_lossy(path.filename().native()),
                         algorithm, 0, ec ? 0 : size},
            path, std::make_shared<std::atomic<bool>>(false)};
    if (!job.state) throw std::logic_error("start_hash without the shell's state");
    state.hash_jobs.insert(job.progress, job.cancel);
    log.info("fingerprint started", {{"path", path}, {"algorithm", algorithm_word(algorithm)}});
    const HashProgress answer = job.progress;
    // Taken out by the run, so that its ticket goes back when the run ends, whatever keeps the body.
    if (!hash_thread_starter()([job = std::make_shared<Job>(std::move(job))] {
            const Job own = std::move(*job);
            run_job(own);
        })) {
        // A job whose thread never ran would keep every library command busy until restart.
        state.hash_jobs.remove(answer.id);
        throw std::runtime_error("failed to spawn thread");
    }
    return Outcome::json(catalog_core::json::to_compact(answer));
}

Outcome cancel_hash(AppState& state, const CommandContext& ctx) {
    state.hash_jobs.cancel(ctx.args().text("id"));
    return Outcome::null();
}

Outcome hash_jobs(AppState& state, const CommandContext&) {
    return Outcome::json(catalog_core::json::to_compact(state.hash_jobs.list()));
}

bool is_hex(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

Outcome replace_file_hash(AppState& state, const CommandContext& ctx) {
    const auto edition_id = arg<EditionId>(ctx, "editionId");
    const auto file_id = arg<Uuid>(ctx, "fileId");
    auto hash = arg<FileHash>(ctx, "hash");
    // Only what a job computes: the record's algorithm is free text, but these two are compared.
    catalog_core::Issues issues;
    const auto algorithm = catalog_core::enum_from_text<HashAlgorithm>(hash.algorithm);
    if (!algorithm) issues.push_back(Issue::error("hash.algorithm", IssueCode::InvalidFormat));
    const std::size_t digits = algorithm == HashAlgorithm::Md5 ? 32 : 64;
    if (algorithm && (hash.value.size() != digits || !is_hex(hash.value)))
        issues.push_back(Issue::error("hash.value", IssueCode::InvalidFormat));
    if (!issues.empty()) return failure(CatalogError::validation(std::move(issues)));
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) {
        return c.replace_file_hash(edition_id, file_id, std::move(hash));
    }));
}

} // namespace

HashThreadStarter& hash_thread_starter() {
    static HashThreadStarter start = [](std::function<void()> body) {
        try {
            std::thread(std::move(body)).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    };
    return start;
}

void register_hash_commands(dispatch::Dispatcher& d) {
    add(d, "start_hash", start_hash);
    add(d, "cancel_hash", cancel_hash);
    add(d, "hash_jobs", hash_jobs);
    add(d, "replace_file_hash", replace_file_hash);
    d.register_body("file_exists", [](CommandContext& ctx) {
        // A relative location (one kept from another system) names no file here.
        const fs::path path(ctx.args().text("path"));
        std::error_code ec;
        return Outcome::json(path.is_absolute() && fs::is_regular_file(path, ec) ? "true" : "false");
    });
}

} // namespace reelhaven::commands
