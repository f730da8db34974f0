/*
 * Runs one blocking libcurl transfer and streams its body to the caller's callbacks. fetch sets up
 * the handle and a Transfer on its own stack; libcurl hands that Transfer back to on_data and
 * on_progress, which record there why they stopped. After the transfer, fetch reads that reason
 * first, then libcurl's own error, then the status. A status outside 2xx is still a result and not
 * an error, so the caller has to look at it.
 */
#include "reelhaven/updater/fetch.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

namespace reelhaven::updater {

namespace {

using Fail = tl::unexpected<std::string>;

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// State shared between fetch and the two callbacks. The pointers are borrowed from fetch's
// arguments and hold for the length of that call.
struct Transfer {
    CURL* curl = nullptr;
    const FetchOptions* options = nullptr;
    const std::function<void(std::optional<std::uint64_t>)>* on_start = nullptr;
    const std::function<bool(const char*, std::size_t)>* on_chunk = nullptr;
    bool started = false;
    bool success = false;
    std::uint64_t received = 0;
    std::string refusal; // why the transfer was stopped on our side

    // libcurl calls this also while no data arrives, which is what lets a cancel take effect
    // during connecting or a stall. An answer other than 0 aborts the transfer.
    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* t = static_cast<Transfer*>(user);
        if (t->options->cancel && t->options->cancel->load()) {
            t->refusal = "the transfer was stopped";
            return 1;
        }
        return 0;
    }

    // libcurl takes an answer that differs from the byte count as a failed write and ends the
    // transfer, so each `return 0` below is a stop.
    static std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const std::size_t n = size * count;
        // The headers are complete by the first piece of the body, so the status and length are
        // read here, once.
        if (!t->started) {
            t->started = true;
            long status = 0;
            curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
            t->success = status >= 200 && status < 300;
            if (t->success) {
                curl_off_t length = -1;
                curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
                // Refuses an announced size before on_start is called. With max_bytes 1048576, a
                // length of 1048576 passes and 1048577 does not; a negative length means none was
                // announced.
                if (length >= 0 && static_cast<std::uint64_t>(length) > t->options->max_bytes) {
                    t->refusal = fmt::format("the answer is larger than {} bytes", t->options->max_bytes);
                    return 0;
                }
                (*t->on_start)(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                           : std::nullopt);
            }
        }
        // Answering n lets the transfer end normally, so fetch can return the status.
        if (!t->success) return n; // an error page: read and dropped
        t->received += n;
        // Covers answers without a length. The chunk that crosses the cap is not handed over, but
        // earlier ones already were, so a caller must discard them when fetch fails.
        if (t->received > t->options->max_bytes) {
            t->refusal = fmt::format("the answer is larger than {} bytes", t->options->max_bytes);
            return 0;
        }
        if (!(*t->on_chunk)(data, n)) {
            if (t->refusal.empty()) t->refusal = "the transfer was stopped";
            return 0;
        }
        return n;
    }
};

} // namespace

tl::expected<FetchResult, std::string> fetch(std::string_view url, const FetchOptions& options,
                                             const std::function<void(std::optional<std::uint64_t>)>& on_start,
                                             const std::function<bool(const char*, std::size_t)>& on_chunk) {
    static std::once_flag started;
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (!url.starts_with("https://")) return Fail("only https addresses are used for updates");
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return Fail("the HTTP client could not start");
    CURL* c = handle.get();
    char error[CURL_ERROR_SIZE] = {0};
    // libcurl needs a string ending in a null character, which a string_view does not promise.
    const std::string address(url);
    Transfer t;
    t.curl = c;
    t.options = &options;
    t.on_start = &on_start;
    t.on_chunk = &on_chunk;
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    // This limit covers the whole transfer, connecting included, so a large download needs it long
    // or left at 0.
    if (options.timeout_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.timeout_ms);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.low_speed_seconds);
    // Keeps libcurl from using signals for its timeouts, which do not go well with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    if (options.cancel) {
        // libcurl calls the progress function only while NOPROGRESS is 0.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    }
    const CURLcode rc = curl_easy_perform(c);
    // Checked before rc, because a stop by a callback reaches rc only as a general write or abort
    // error.
    if (!t.refusal.empty()) return Fail(t.refusal);
    if (rc != CURLE_OK) return Fail(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
    FetchResult result;
    // An empty 200 answer gets on_start(0) and no on_chunk, so the caller can still prepare its
    // output; a 204 gets neither call.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    // A 2xx answer with an empty body never reached the data callback.
    if (!t.started && result.status >= 200 && result.status < 300 && result.status != 204) on_start(0);
    return result;
}

} // namespace reelhaven::updater
