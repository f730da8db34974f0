/*
 * Keeps the table of running jobs behind one lock, taken by each method for its whole access.
 * Progress leaves the table as copies, and cancelling only raises a shared flag, so entries go
 * through remove alone.
 */
#include "reelhaven/shell/hash_jobs.hpp"

namespace reelhaven::shell {

// An id already listed has both its progress and its flag replaced.
void HashJobs::insert(const HashProgress& progress, CancelFlag cancel) {
    jobs_.lock()->insert_or_assign(progress.id, Job{progress, std::move(cancel)});
}

std::optional<HashProgress> HashJobs::remove(const std::string& id) {
    auto jobs = jobs_.lock();
    auto found = jobs->find(id);
    if (found == jobs->end()) return std::nullopt;
    HashProgress out = std::move(found->second.progress);
    jobs->erase(found);
    return out;
}

bool HashJobs::is_busy() const { return !jobs_.lock()->empty(); }

std::optional<HashProgress> HashJobs::update_progress(const std::string& id, std::uint64_t done, std::uint64_t total) {
    auto jobs = jobs_.lock();
    auto found = jobs->find(id);
    // A report arriving after removal changes nothing and does not bring the job back.
    if (found == jobs->end()) return std::nullopt;
    found->second.progress.done = done;
    found->second.progress.total = total;
    return found->second.progress;
}

void HashJobs::cancel(const std::string& id) {
    auto jobs = jobs_.lock();
    if (auto found = jobs->find(id); found != jobs->end()) *found->second.cancel = true;
}

void HashJobs::cancel_all() {
    auto jobs = jobs_.lock();
    // The entries stay, so is_busy remains true until each job has been removed.
    for (auto& [id, job] : *jobs) *job.cancel = true;
}

std::vector<HashProgress> HashJobs::list() const {
    std::vector<HashProgress> out;
    auto jobs = jobs_.lock();
    for (const auto& [id, job] : *jobs) out.push_back(job.progress); // the map's order is the ids' byte order
    return out;
}

} // namespace reelhaven::shell
