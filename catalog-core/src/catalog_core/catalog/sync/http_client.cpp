/*
 * Sends HTTP requests through libcurl with bounded replies and repeated attempts, and checks,
 * cleans and encodes the URLs and headers around them. The public send functions and
 * post_token_form differ in the header lines they build; with_retry then runs send_once for each
 * attempt, Transfer's callbacks collect the raw response, and read_reply reduces it to what
 * callers see. An answer with an error status is still a successful Result, so callers must look
 * at the status. Attempts use fresh curl handles but share the Agent's pool of connections, DNS
 * entries and TLS sessions.
 */
#include "catalog_core/catalog/sync/http_client.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <mutex>
#include <thread>

#include <curl/curl.h>

#include "catalog_core/catalog/image_download.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::sync::http {

namespace {

// Global initialisation may not be thread-safe in libcurl, so the once-flag lets one caller do it
// while others wait. Both parsed and Shared call this, since either may be the first to touch
// curl.
void ensure_curl() {
    static std::once_flag started;
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// One part of a parsed URL; none when the URL lacks it.
std::optional<std::string> url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
    // curl allocates the part, so it is copied and then given back with curl_free.
    char* value = nullptr;
    if (curl_url_get(u, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

std::unique_ptr<CURLU, UrlDeleter> parsed(std::string_view url) {
    ensure_curl();
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    const std::string text(url);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
    return u;
}

std::optional<std::array<unsigned, 4>> ipv4(std::string_view host) {
    std::array<unsigned, 4> parts{};
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        // The fourth piece runs to the end of the host, so surplus parts fail the number check:
        // for 1.2.3.4.5 it is "4.5", where from_chars stops at the dot.
        const auto end = i < 3 ? host.find('.', at) : host.size();
        if (end == std::string_view::npos || end == at || end - at > 3) return std::nullopt;
        const auto piece = host.substr(at, end - at);
        const auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), parts[i]);
        if (ec != std::errc() || p != piece.data() + piece.size() || parts[i] > 255) return std::nullopt;
        at = end + 1;
    }
    return parts;
}

} // namespace

// The connection pool: one curl share whose locks are plain mutexes.
struct Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Shared() {
        ensure_curl();
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        // curl hands this pointer back to lock and unlock, so the object must stay at one address;
        // Agent creates it on the heap.
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // The share must outlive the easy handles that use it; send_once frees its handle before
    // returning, while its caller still holds the agent.
    ~Shared() { curl_share_cleanup(share); }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

Agent::Agent() : Agent(Limits{}) {}

Agent::Agent(Limits limits, Sleeper sleep, std::string token_endpoint)
    : limits_(limits), sleep_(std::move(sleep)), token_endpoint_(std::move(token_endpoint)), shared_(std::make_unique<Shared>()) {}

Agent::~Agent() = default;

void Agent::sleep(std::chrono::milliseconds wait) const {
    if (sleep_) return sleep_(wait);
    std::this_thread::sleep_for(wait);
}

// Statuses that may pass when asked again: time-outs, too many requests and some server errors.
// Others, 501 among them, go back to the caller at the first attempt.
bool is_retried_status(std::uint16_t status) {
    switch (status) {
    case 408: case 429: case 500: case 502: case 503: case 504: return true;
    default: return false;
    }
}

bool is_printable_header(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c <= 0x7e);
    });
}

// Reads only the form in whole seconds; an HTTP date gives none, and so does a number beyond 64
// bits. Blanks go first, then one plus sign, so " +120 " becomes 120.
std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
    if (!is_printable_header(value)) return std::nullopt;
    value = trim_blanks(value);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t out = 0;
    const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
    if (ec != std::errc() || p != value.data() + value.size()) return std::nullopt;
    return out;
}

HttpReply read_reply(RawResponse response) {
    HttpReply reply;
    reply.status = static_cast<std::uint16_t>(response.status);
    // When a header repeats, the last one wins, even if it does not read and so clears an earlier
    // value.
    for (const auto& [name, value] : response.headers) {
        if (equals_ignoring_case(name, "retry-after")) reply.retry_after = parse_retry_after(value);
        if (equals_ignoring_case(name, "location"))
            reply.location = is_printable_header(value) ? std::optional<std::string>(value) : std::nullopt;
    }
    reply.body = std::move(response.body);
    return reply;
}

std::string redacted(std::string_view url) {
    url = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const auto authority_start = scheme + 3;
    // The search for the at sign ends at the first slash, so one in the path stays. The last one
    // in the authority counts, since the user part may hold another.
    const auto authority_end = std::min(url.find('/', authority_start), url.size());
    const auto at = url.substr(authority_start, authority_end - authority_start).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, authority_start)) + std::string(url.substr(authority_start + at + 1));
}

// Tells checked_place_url where plain http is acceptable. It goes by the spelling alone, without a
// name lookup, and expects a host without a port, because a colon is taken to mean IPv6.
bool is_local_host(std::string_view given) {
    std::string host = lowered(given);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.find(':') != std::string::npos) {
        if (host == "::1") return true;
        for (std::string_view p : {"fc", "fd", "fe8", "fe9", "fea", "feb"})
            if (host.starts_with(p)) return true;
        return false;
    }
    if (const auto a = ipv4(host)) {
        const auto [x, y, z, w] = *a;
        (void)z, (void)w;
        // Of the 172 range only second parts 16 to 31 are private: 20 passes, 32 does not.
        return x == 10 || x == 127 || (x == 192 && y == 168) || (x == 172 && y >= 16 && y <= 31) || (x == 169 && y == 254);
    }
    if (host.empty()) return false;
    if (host.find('.') == std::string::npos) return true;
    for (std::string_view suffix : {".local", ".lan", ".home.arpa", ".internal"})
        if (host.ends_with(suffix)) return true;
    return false;
}

// Brings an address into one spelling or refuses it as InvalidFormat on the given field. With
// https, host Example.org, port 443 and path /dav/ come back as example.org, no port and /dav.
Result<std::string> checked_place_url(std::string_view url, std::string_view field) {
    const auto refused = [&] { return fail(CatalogError::validation({Issue::error(std::string(field), IssueCode::InvalidFormat)})); };
    const std::string_view trimmed = text::trim(url);
    auto u = parsed(trimmed);
    if (!u || trimmed.find("://") == std::string_view::npos) return refused();
    const auto scheme = url_part(u.get(), CURLUPART_SCHEME);
    const auto host = url_part(u.get(), CURLUPART_HOST);
    if (!scheme || (*scheme != "http" && *scheme != "https") || !host || host->empty()) return refused();
    // Credentials in the address would end up in the label, the credential entry and the logs.
    if (url_part(u.get(), CURLUPART_USER) || url_part(u.get(), CURLUPART_PASSWORD)) return refused();
    if (url_part(u.get(), CURLUPART_QUERY) || url_part(u.get(), CURLUPART_FRAGMENT)) return refused();
    const std::string lower_host = lowered(*host);
    if (*scheme == "http" && !is_local_host(lower_host)) return refused();
    std::string out = *scheme + "://" + lower_host;
    if (const auto port = url_part(u.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) out += ":" + *port;
    // A path of "/" is trimmed to nothing, so a bare host gives the same text with and without its
    // final slash.
    std::string path = url_part(u.get(), CURLUPART_PATH).value_or("/");
    while (!path.empty() && path.back() == '/') path.pop_back();
    return out + path;
}

// Empty for a URL that does not parse. IPv6 brackets are removed, so they must be put back before
// the result goes into a URL.
std::string host_of(std::string_view url) {
    auto u = parsed(url);
    if (!u) return {};
    std::string host = lowered(url_part(u.get(), CURLUPART_HOST).value_or(""));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // A group of n bytes yields n + 1 letters and padding for the rest. "Ma" has n = 2 and v =
        // 0x4D6100, whose six-bit groups 19, 22 and 4 give "TWE", then "=".
        for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=');
    }
    return out;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Leaves the unreserved URL characters as they are and escapes other bytes one by one, so the
// two-byte é becomes %C3%A9. With keep_slash a whole path can be encoded without losing its
// separators.
std::string percent_encode(std::string_view text, bool keep_slash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
            (keep_slash && c == '/')) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string percent_decode(std::string_view text, bool plus_is_blank) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign without two hexadecimal digits after it is kept as it stands, so "50%"
        // comes through unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(plus_is_blank && text[i] == '+' ? ' ' : text[i]);
        }
    }
    // Converted only at the end, because one character may be spread over several escapes.
    return utf8_lossy(out);
}

namespace {

// One transfer's state, seen by curl's callbacks.
struct Transfer {
    std::span<const std::byte> upload;
    std::size_t sent = 0;
    std::uint64_t limit = 0;
    bool too_long = false;
    RawResponse response;

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const size_t length = size * count;
        // Refused as the bytes arrive, so that an endless answer costs no more than the limit.
        if (length > t.limit - t.response.body.size()) {
            // Taking fewer bytes than offered makes curl abort, and the flag tells send_once why.
            // The body never grows past the limit, so the subtraction above cannot wrap.
            t.too_long = true;
            return 0;
        }
        const auto* p = reinterpret_cast<const std::byte*>(data);
        t.response.body.insert(t.response.body.end(), p, p + length);
        return length;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const std::string_view line(data, size * count);
        // A new status line (after "100 Continue", say) starts a new set of headers.
        if (line.starts_with("HTTP/")) {
            t.response.headers.clear();
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
            // Only the first colon splits, so colons in the value survive; trimming also removes
            // the line end. The blank line that closes the headers has no colon and is skipped.
            t.response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1))));
        }
        return size * count;
    }

    static size_t on_read(char* buffer, size_t size, size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const size_t n = std::min(size * count, t.upload.size() - t.sent);
        if (n) std::memcpy(buffer, t.upload.data() + t.sent, n);
        t.sent += n;
        return n;
    }

    // curl rewinds when it must send the body again within one transfer, for instance after a
    // reused connection turned out to be closed.
    static int on_seek(void* user, curl_off_t offset, int origin) {
        auto& t = *static_cast<Transfer*>(user);
        if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > t.upload.size()) return CURL_SEEKFUNC_FAIL;
        t.sent = static_cast<std::size_t>(offset);
        return CURL_SEEKFUNC_OK;
    }
};

// Failures that may pass when asked again: protocol errors, time-outs, cut bodies and input or
// output errors other than a refused connection.
bool failure_passes(CURLcode rc) {
    // Failed name lookups, connections and certificate checks fall to the default and end the
    // request at once.
    switch (rc) {
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_READ_ERROR:
    case CURLE_WRITE_ERROR: return true;
    default: return false;
    }
}

// Holds either a response or, in failure, the reason there is none; passes matters only in the
// second case.
struct Attempt {
    std::optional<RawResponse> response;
    std::string failure;
    bool passes = false;
};

// Every mention of the URL in curl's words is replaced by its redacted form.
std::string scrubbed(std::string text, const std::string& url, const std::string& shown) {
    // Stepping over the inserted text keeps the loop finite: a URL with nothing to redact equals
    // its shown form and would be found again at the same spot.
    for (std::size_t at = 0; (at = text.find(url, at)) != std::string::npos; at += shown.size()) text.replace(at, url.size(), shown);
    const auto query = url.find('?');
    // The query is also removed where it appears apart from the URL. An empty one is passed over,
    // since a search for an empty string would keep matching.
    if (query != std::string::npos && query + 1 < url.size()) {
        const std::string secret = url.substr(query + 1);
        for (std::size_t at = 0; (at = text.find(secret, at)) != std::string::npos;) text.replace(at, secret.size(), "…");
    }
    return text;
}

Attempt send_once(const Agent& agent, std::string_view method, const std::string& url, curl_slist* headers,
                  std::span<const std::byte> body) {
    Attempt out;
    const std::string shown = redacted(url);
    const std::string verb(method);
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        out.failure = "the HTTP client could not start";
        return out;
    }
    CURL* c = curl.get();
    Transfer t;
    t.upload = body;
    t.limit = agent.limits().body;
    char error[CURL_ERROR_SIZE] = {};
    const std::string user_agent(media::kUserAgent);

    curl_easy_setopt(c, CURLOPT_SHARE, agent.shared().share);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Never followed: Basic credentials and presigned URLs stay with the host they were made for.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Without this curl may use signals for time-outs, which does not suit a program with threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(agent.limits().connect.count()));
    // Together these two end a transfer that stays below one byte a second for the stall time. No
    // limit is set on the total time, so a large but steady transfer can finish.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(agent.limits().stall.count()));
    // Refuses early when the server announces the length; on_body covers answers that do not.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(agent.limits().body));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    // NOBODY rather than a custom verb, or curl would wait for a body that a HEAD answer does not
    // have.
    if (method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (method == "PUT" || method == "POST" || !body.empty()) {
        // Sent through the read callback, so no content type is added of curl's own.
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        // Set for an empty body too, so a PUT or POST of nothing goes out with length 0.
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &Transfer::on_read);
        curl_easy_setopt(c, CURLOPT_READDATA, &t);
        curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &Transfer::on_seek);
        curl_easy_setopt(c, CURLOPT_SEEKDATA, &t);
        // UPLOAD makes curl say PUT, so other methods need their own name put back.
        if (method != "PUT") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    } else if (method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    const CURLcode rc = curl_easy_perform(c);
    // Tested before the general case because the refusal in on_body arrives as CURLE_WRITE_ERROR,
    // which failure_passes would allow to be retried. Here passes stays false, so an overlong
    // answer is not fetched again.
    if (t.too_long || rc == CURLE_FILESIZE_EXCEEDED) {
        out.failure = "the response is longer than " + std::to_string(agent.limits().body) + " bytes (" + verb + " " + shown + ")";
        return out;
    }
    if (rc != CURLE_OK) {
        out.failure = scrubbed(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)), url, shown) + " (" + verb + " " + shown + ")";
        out.passes = failure_passes(rc);
        return out;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
    out.response = std::move(t.response);
    return out;
}

// Makes up to kAttempts attempts with the same headers and body, whatever the method, so a POST
// may reach the server more than once. The body is borrowed and must stay valid throughout.
Result<HttpReply> with_retry(const Agent& agent, std::string_view method, const std::string& url,
                             const std::vector<std::string>& header_lines, std::span<const std::byte> body) {
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // Replies come uncompressed; an empty "Expect:" spares the 100-continue round trip.
    for (const char* line : {"Accept-Encoding: identity", "Expect:"})
        headers.reset(curl_slist_append(headers.release(), line));
    // The list is released before appending because curl returns its head, usually the same
    // pointer, and reset would otherwise free the list just extended.
    for (const auto& line : header_lines) headers.reset(curl_slist_append(headers.release(), line.c_str()));
    std::chrono::milliseconds backoff = kFirstWait;
    for (int attempt = 1;; ++attempt) {
        Attempt a = send_once(agent, method, url, headers.get(), body);
        std::chrono::milliseconds wait = backoff;
        if (a.response) {
            HttpReply reply = read_reply(std::move(*a.response));
            // On the last attempt even a retried status is returned as a reply, so callers see the
            // server's own 503 and not SyncUnreachable.
            if (attempt == kAttempts || !is_retried_status(reply.status)) return reply;
            // The server's wish replaces this round's wait, up to kLongestServerWait, and 0 means
            // no pause. The backoff still grows meanwhile: kFirstWait, then 4 times and 16 times
            // that.
            if (reply.retry_after)
                wait = std::chrono::seconds(std::min<std::uint64_t>(*reply.retry_after, kLongestServerWait.count()));
        } else if (attempt == kAttempts || !a.passes) {
            return fail(CatalogError::with_text(ErrorKind::SyncUnreachable, std::move(a.failure)));
        }
        if (wait.count() > 0) agent.sleep(wait);
        backoff *= 4;
    }
}

} // namespace

// Adds no Authorization line, so the URL itself must carry whatever permission the server asks
// for.
Result<HttpReply> send_with_retry(const Agent& agent, std::string_view method, const std::string& url,
                                  std::span<const std::byte> body) {
    return with_retry(agent, method, url, {}, body);
}

Result<HttpReply> send_with_retry_auth(const Agent& agent, std::string_view method, const std::string& url,
                                       std::string_view authorization, std::span<const Header> headers,
                                       std::span<const std::byte> body) {
    // The caller supplies the whole value, scheme word included, as only the header name is put
    // before it.
    std::vector<std::string> lines{"Authorization: " + std::string(authorization)};
    for (const auto& [name, value] : headers) lines.push_back(name + ": " + value);
    return with_retry(agent, method, url, lines, body);
}

Result<HttpReply> send_with_retry_bearer(const Agent& agent, std::string_view method, const std::string& url,
                                         std::string_view authorization, std::optional<std::string_view> content_type,
                                         std::span<const std::byte> body) {
    // Here too the value is used as given, so the word Bearer must already be in it. Without a
    // content type no such header is added.
    std::vector<std::string> lines{"Authorization: " + std::string(authorization)};
    if (content_type) lines.push_back("Content-Type: " + std::string(*content_type));
    return with_retry(agent, method, url, lines, body);
}

Result<HttpReply> post_token_form(const Agent& agent, std::span<const std::byte> form) {
    // The form is sent byte for byte and must arrive already encoded; the address comes from the
    // agent, not from the caller.
    return with_retry(agent, "POST", agent.token_endpoint(), {"Content-Type: application/x-www-form-urlencoded"}, form);
}

} // namespace catalog_core::sync::http
