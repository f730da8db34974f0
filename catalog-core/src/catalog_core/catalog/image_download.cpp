/*
 * Downloads pictures over HTTP or HTTPS into memory or a file, and can pass them on to the image
 * store. An address is first checked by checked_image_address; fetch then runs one blocking curl
 * transfer whose body callback fills a Sink. The Sink also carries the reason for a stop out of
 * the callback, since curl itself reports only a failed write, and fetch turns it into a catalogue
 * error. image_task chains download, import and thumbnails and ends at the first failure.
 */
#include "catalog_core/catalog/image_download.hpp"

#include <cerrno>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include <curl/curl.h>

#include "catalog_core/catalog/thumbnails.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::media {

namespace fs = std::filesystem;

namespace {

CatalogError download_failed(std::string detail) {
    return CatalogError::with_text(ErrorKind::ImageDownload, std::move(detail));
}

std::string too_long() { return "the response is longer than " + std::to_string(kDownloadLimitBytes) + " bytes"; }

// Looks at the start only, ignoring case, so "Text/HTML; charset=utf-8" counts as a page. A
// missing type is no reason to refuse the answer.
bool is_html(const char* content_type) {
    if (!content_type) return false;
    std::string lowered;
    for (const char* p = content_type; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // A header that is not printable ASCII says nothing we can trust.
        if (c < 0x20 || c > 0x7e) return false;
        lowered.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
    }
    return lowered.starts_with("text/html");
}

// With these deleters the curl handle and the header list are released on every return path of
// fetch.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Where the body goes: memory or an open file.
struct Sink {
    // Borrowed from fetch, which sets it before the transfer; check_answer asks it for the status
    // and type.
    CURL* curl = nullptr;
    // When set, the body goes here; otherwise it goes to fd, which the caller opens and closes.
    std::string* memory = nullptr;
    int fd = -1;
    // Only names the file in a write error.
    fs::path file;
    std::uint64_t received = 0;
    bool checked = false;
    // Why the callback ended the transfer; None while nothing was refused.
    enum class Stop { None, Status, Page, TooLong, Write } stop = Stop::None;
    long status = 0;
    int write_errno = 0;

    // The status and the type, once the answer's headers are in; false stops the transfer.
    bool check_answer() {
        // Later calls repeat the first verdict, so the callback can ask for every chunk.
        if (checked) return stop == Stop::None;
        checked = true;
        // Asked at the first body bytes, when redirects have been followed, so the status is that
        // of the final answer.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {
            stop = Stop::Status;
            return false;
        }
        const char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        if (is_html(type)) {
            stop = Stop::Page;
            return false;
        }
        return true;
    }

    // Returning anything but the full length makes curl abort the transfer, so each refusal
    // records its reason in stop and returns 0.
    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto& sink = *static_cast<Sink*>(user);
        const size_t length = size * count;
        if (!sink.check_answer()) return 0;
        // Refused as the bytes arrive, so that an endless answer costs no more than the limit.
        if (length > kDownloadLimitBytes - sink.received) {
            sink.stop = Stop::TooLong;
            return 0;
        }
        // Only accepted chunks are added, so received never passes the limit and the subtraction
        // above cannot wrap. With a limit of 100 and 90 received, a chunk of 10 passes and one of
        // 11 is refused.
        sink.received += length;
        if (sink.memory) {
            sink.memory->append(data, length);
            return length;
        }
        // write may take only part of the chunk, so it goes on from where it stopped; an
        // interrupted call is simply repeated.
        for (size_t done = 0; done < length;) {
            const ssize_t n = ::write(sink.fd, data + done, length - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                sink.write_errno = errno;
                sink.stop = Stop::Write;
                return 0;
            }
            done += static_cast<size_t>(n);
        }
        return length;
    }
};

// The global setup has to be finished before the first handle is made, whichever thread comes
// first.
void ensure_curl() {
    static std::once_flag started;
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<void> fetch(const std::string& address, const DownloadOptions& options, Sink& sink) {
    ensure_curl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail(download_failed("the HTTP client could not start"));
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Accept: image/*"));
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    sink.curl = c;
    const std::string agent(kUserAgent);
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same two schemes; the check of the address covers only the first
    // request.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.extra_ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options.extra_ca_file->c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // Limits the whole transfer, not just the connection.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.timeout_ms);
    // Timeouts must not rely on signals, which do not suit a process with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // An announced length past the limit is refused before any byte of the body.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kDownloadLimitBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Sink::on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

    const CURLcode rc = curl_easy_perform(c);
    // Looked at before the curl code: a stop by the callback reaches curl only as a write error,
    // and the real reason is in the sink.
    switch (sink.stop) {
    case Sink::Stop::Status: return fail(download_failed("HTTP " + std::to_string(sink.status)));
    case Sink::Stop::Page: return fail(CatalogError::plain(ErrorKind::NotAnImageAddress));
    case Sink::Stop::TooLong: return fail(download_failed(too_long()));
    case Sink::Stop::Write: return fail(CatalogError::io_at(sink.file, ErrorCause::io(sink.write_errno)));
    case Sink::Stop::None: break;
    }
    // An announced length that is too long ends here without the callback having run, and gets the
    // same message as a body that grew too long.
    if (rc == CURLE_FILESIZE_EXCEEDED) return fail(download_failed(too_long()));
    // The buffer has the more precise message when curl filled it; the general text for the code
    // is the fallback.
    if (rc != CURLE_OK) return fail(download_failed(error[0] ? std::string(error) : curl_easy_strerror(rc)));
    // An empty body never reached the body callback.
    if (!sink.check_answer()) {
        if (sink.stop == Sink::Stop::Page) return fail(CatalogError::plain(ErrorKind::NotAnImageAddress));
        return fail(download_failed("HTTP " + std::to_string(sink.status)));
    }
    return {};
}

} // namespace

// Trims the address and accepts only http and https. The scheme is lowered in a copy, so the
// returned address keeps its spelling.
Result<std::string> checked_image_address(std::string_view address) {
    const std::string_view trimmed = text::trim(address);
    const auto refused = [] { return fail(CatalogError::validation({Issue::error("url", IssueCode::InvalidFormat)})); };
    const auto scheme_end = trimmed.find("://");
    if (scheme_end == std::string_view::npos || trimmed.size() <= 8) return refused();
    std::string scheme(trimmed.substr(0, scheme_end));
    for (auto& ch : scheme)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    if (scheme != "http" && scheme != "https") return refused();
    return std::string(trimmed);
}

// Gives the last path segment, without percent-decoding: a path of "/covers/a.jpg?size=2" gives
// "a.jpg". There is no name when the path is missing or ends in a slash.
std::optional<std::string> download_name(std::string_view address) {
    // Cut off first, so that a slash inside the query is not taken for the last one of the path.
    const auto cut = address.find_first_of("?#");
    if (cut != std::string_view::npos) address = address.substr(0, cut);
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt;
    const std::string_view rest = address.substr(scheme_end + 3);
    const auto host_end = rest.find('/');
    if (host_end == std::string_view::npos) return std::nullopt;
    const std::string_view path = rest.substr(host_end);
    const std::string_view segment = text::trim(path.substr(path.rfind('/') + 1));
    if (segment.empty()) return std::nullopt;
    // 200 characters, counted as UTF-8 sequences.
    std::size_t end = 0, characters = 0;
    // Each round takes one lead byte and the continuation bytes after it, so the cut never falls
    // inside a character; a two-byte letter counts once.
    while (end < segment.size() && characters < 200) {
        ++end;
        while (end < segment.size() && (static_cast<unsigned char>(segment[end]) & 0xc0) == 0x80) ++end;
        ++characters;
    }
    return std::string(segment.substr(0, end));
}

Result<DownloadedImage> download_image(std::string_view address, const DownloadOptions& options) {
    const auto checked = TRY(checked_image_address(address));
    DownloadedImage out;
    Sink sink;
    // The sink writes straight into the result; after a failure the partial bytes go away with it.
    sink.memory = &out.bytes;
    TRY(fetch(checked, options, sink));
    out.name = download_name(checked);
    return out;
}

Result<std::optional<std::string>> download_image_file(std::string_view address, const fs::path& target,
                                                       const DownloadOptions& options) {
    const auto checked = TRY(checked_image_address(address));
    // The body is collected in a neighbour of the target. Being in the same directory, it can
    // replace the target in a single rename, so the target never shows a half-written picture.
    fs::path partial = target;
    partial += ".partial";
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(CatalogError::io_at(target.parent_path(), ErrorCause::io(ec)));
    Sink sink;
    sink.file = partial;
    // O_TRUNC drops what an earlier attempt left behind, and O_NOFOLLOW refuses a symbolic link at
    // that name.
    sink.fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (sink.fd < 0) return fail(CatalogError::io_at(partial, ErrorCause::io(errno)));
    auto fetched = fetch(checked, options, sink);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (fetched && ::fsync(sink.fd) != 0) fetched = fail(CatalogError::io_at(partial, ErrorCause::io(errno)));
    // Closed in every case, but its error counts only when nothing failed before, so the first
    // cause is the one reported.
    if (::close(sink.fd) != 0 && fetched) fetched = fail(CatalogError::io_at(partial, ErrorCause::io(errno)));
    if (fetched && ::rename(partial.c_str(), target.c_str()) != 0)
        fetched = fail(CatalogError::io_at(target, ErrorCause::io(errno)));
    // Also reached when the rename failed; the partial file is removed and an existing target
    // stays as it was.
    if (!fetched) {
        ::unlink(partial.c_str());
        return fail(std::move(fetched).error());
    }
    return download_name(checked);
}

} // namespace catalog_core::media

namespace catalog_core::import_artwork_url {

// The thumbnails are made from the image that the import returns, so the steps cannot change
// places. The name from the address goes back with the imported image.
Result<UrlImage> image_task(const std::filesystem::path& library, std::string_view address, ArtworkRole role,
                            bool lighten, bool also_full, const media::DownloadOptions& options) {
    auto downloaded = TRY(media::download_image(address, options));
    auto imported = TRY(media::import_image_bytes(library, downloaded.bytes, role, lighten));
    TRY(media::make_thumbnails(library, imported.image, media::ThumbnailCrop::automatic(), also_full));
    return UrlImage{std::move(imported), std::move(downloaded.name)};
}

} // namespace catalog_core::import_artwork_url
