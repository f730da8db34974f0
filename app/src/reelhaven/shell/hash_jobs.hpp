#pragma once
// The fingerprint jobs that run, each on a thread of its own, and the "busy" guard of the commands
// that replace, move or rewrite the open library while a job would report into it.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/domain/media.hpp"
#include "reelhaven/shell/named_lock.hpp"

namespace reelhaven::shell {

struct HashProgress {
    std::string id; // a version 7 UUID: ids sort in the order the jobs started
    catalog_core::EditionId edition_id;
    catalog_core::Uuid file_id;
    std::string file_name;
    catalog_core::HashAlgorithm algorithm = catalog_core::HashAlgorithm::Sha256;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const HashProgress&) const = default;
};
constexpr auto describe(catalog_core::For<HashProgress>) {
    using catalog_core::json::field;
    using P = HashProgress;
    return catalog_core::json::record<P>("HashProgress", field<&P::id>("id"), field<&P::edition_id>("editionId"),
                                         field<&P::file_id>("fileId"), field<&P::file_name>("fileName"),
                                         field<&P::algorithm>("algorithm"), field<&P::done>("done"),
                                         field<&P::total>("total"));
}

class HashJobs {
public:
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;

    void insert(const HashProgress& progress, CancelFlag cancel);
    // The job's last progress, taken out of the table; none when it is not there.
    std::optional<HashProgress> remove(const std::string& id);
    bool is_busy() const;
    std::optional<HashProgress> update_progress(const std::string& id, std::uint64_t done, std::uint64_t total);
    // Sets the job's flag; the job stays listed until its thread ends. Unknown ids are ignored.
    void cancel(const std::string& id);
    void cancel_all();
    std::vector<HashProgress> list() const;

private:
    struct Job {
        HashProgress progress;
        CancelFlag cancel;
    };
    mutable NamedLock<std::map<std::string, Job, std::less<>>> jobs_{"jobs", {}};
};

} // namespace reelhaven::shell
