#include "extension_host/http.hpp"

#include <algorithm>
#include <memory>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

namespace extension_host {

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
    return out;
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

Outcome<UrlParts> parse_url(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return tl::unexpected(std::string("the request's address is not valid"));
    UrlParts parts;
    char* part = nullptr;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
        parts.scheme = lower_ascii(part);
        curl_free(part);
    }
    if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        parts.host = lower_ascii(part);
        curl_free(part);
    }
    return parts;
}

// A method is a token: it goes into the request line as it is, so no blank or line break.
bool is_method(std::string_view m) {
    static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    return !m.empty() && std::all_of(m.begin(), m.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               kMarks.find(c) != std::string_view::npos;
    });
}

struct Transfer {
    GuestContext* c = nullptr;
    Bytes body;
    bool over_cap = false;
    nlohmann::json headers = nlohmann::json::object();
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * n;
    if (len > kHttpBodyCap - t->body.size()) {
        t->over_cap = true;
        return 0;  // aborts the transfer while streaming
    }
    t->body.insert(t->body.end(), data, data + len);
    return len;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    if (line.rfind("HTTP/", 0) == 0) t->headers = nlohmann::json::object();  // a new answer (after 1xx)
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name = lower_ascii(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
        t->headers[name] = std::string(value);
    }
    return size * n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->c->check_limits() ? 0 : 1;
}

}  // namespace

bool host_allowed(std::string_view host, const std::vector<std::string>& allowed) {
    const std::string h = lower_ascii(host);
    if (h.empty()) return false;
    for (const std::string& entry : allowed) {
        const std::string e = lower_ascii(entry);
        if (e.rfind("*.", 0) == 0) {
            const std::string_view suffix = std::string_view(e).substr(1);  // ".d"
            if (suffix.size() > 1 && h.size() > suffix.size() &&
                h.compare(h.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        } else if (!e.empty() && e != "*" && e == h) {
            return true;
        }
    }
    return false;
}

Outcome<Bytes> http_request(GuestContext& c, const Bytes& request, const Bytes* body) {
    auto json = nlohmann::json::parse(request.begin(), request.end(), nullptr, false);
    if (!json.is_object() || !json.contains("url") || !json["url"].is_string())
        return tl::unexpected(std::string("the HTTP request is not valid"));
    const std::string url = json["url"].get<std::string>();
    const std::string method = json.contains("method") && json["method"].is_string() ? json["method"].get<std::string>() : "GET";
    if (!is_method(method)) return tl::unexpected(std::string("the HTTP request is not valid"));
    const UrlParts parts = TRY(parse_url(url));
    if (parts.scheme != "https") return tl::unexpected(std::string("only https requests are allowed"));
    if (!host_allowed(parts.host, c.spec.allowed_hosts))
        return tl::unexpected("the host " + guest_part(c.spec, parts.host) + " is not allowed");
    TRY(c.check_limits());

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return tl::unexpected(std::string("HTTP is not available"));
    curl_slist* header_list = nullptr;
    if (json.contains("headers") && json["headers"].is_object()) {
        for (const auto& [name, value] : json["headers"].items()) {
            if (!value.is_string()) continue;
            const std::string line = name + ": " + value.get<std::string>();
            if (line.find_first_of("\r\n") != std::string::npos) continue;
            header_list = curl_slist_append(header_list, line.c_str());
        }
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(header_list, curl_slist_free_all);

    Transfer t;
    t.c = &c;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (c.spec.trusted_ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, c.spec.trusted_ca_file->c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    if (c.deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*c.deadline - std::chrono::steady_clock::now());
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(left.count(), 1)));
    }

    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        TRY(c.check_limits());  // a cancel or the time limit stopped it
        // The transfer's timeout is the time left, so it may fire a moment before the deadline.
        if (rc == CURLE_OPERATION_TIMEDOUT && c.deadline) return tl::unexpected(std::string(kTimeLimitText));
        if (t.over_cap) return tl::unexpected(std::string("the HTTP answer passed its size limit"));
        return tl::unexpected("the request to " + guest_part(c.spec, parts.host) + " failed: " + curl_easy_strerror(rc));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    c.http.status = static_cast<int>(status);
    const std::string headers_text = t.headers.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    c.http.headers.assign(headers_text.begin(), headers_text.end());
    return std::move(t.body);
}

int http_last_status(GuestContext& c) { return c.http.status; }
Bytes http_last_headers(GuestContext& c) { return c.http.headers; }

}  // namespace extension_host
