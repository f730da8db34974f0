#pragma once
// GET over https only (redirects too), with TLS verification, a size cap enforced while the body
// streams, and time limits. Used for the update manifest and the update's download.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace reelhaven::updater {

struct FetchOptions {
    std::string user_agent;
    std::string ca_file;              // empty: the system's certificates
    std::uint64_t max_bytes = 1 << 20;
    long connect_timeout_ms = 15'000;
    long timeout_ms = 0;              // 0: none; a stalled transfer still ends (see low speed)
    long low_speed_seconds = 60;      // under 1 byte/s for this long ends the transfer
    const std::atomic<bool>* cancel = nullptr; // set: the transfer ends soon, while connecting too
};

struct FetchResult {
    long status = 0;
};

// `on_start` receives the announced size (none when the server gives no length) before the first
// chunk of a 2xx body; `on_chunk` receives the body of a 2xx answer and may stop the transfer by
// answering false. Other statuses are answered with their status and no body handed over.
tl::expected<FetchResult, std::string> fetch(std::string_view url, const FetchOptions& options,
                                             const std::function<void(std::optional<std::uint64_t>)>& on_start,
                                             const std::function<bool(const char*, std::size_t)>& on_chunk);

} // namespace reelhaven::updater
