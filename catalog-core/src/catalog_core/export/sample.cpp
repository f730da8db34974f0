/*
 * Fetches an index of sample libraries, picks a release, downloads its archive and puts the
 * library into use. Control runs from fetch_index through pick_release and download_release to
 * prepare_library, which unpacks and checks the archive in "library.new", and then
 * install_library, which swaps that directory in. The steps share no memory state, only the sample
 * directory: "library", its staged and former neighbours, the archive and "installed.json". New
 * data is built under a temporary name and renamed once it has passed its checks.
 */
#include "catalog_core/export/sample.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include <unistd.h>

#include <openssl/evp.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/domain/hex.hpp"
#include "catalog_core/export/backup.hpp"
#include "catalog_core/export/zip_io.hpp"

namespace catalog_core::sample {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "reelhaven_lib::sample";
// Both limits cover a whole transfer, not a pause within it: 20 seconds for the index, 30 minutes
// for an archive.
constexpr long kIndexTimeoutMs = 20'000;
constexpr long kArchiveTimeoutMs = 1'800'000;
constexpr std::size_t kIndexLimit = 1 << 20;

CatalogError network(std::string text) { return CatalogError::with_text(ErrorKind::Network, std::move(text)); }
CatalogError damaged() { return CatalogError::plain(ErrorKind::SampleDamaged); }

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// curl_global_init must run before other use of the library; call_once keeps it to one run even
// when several threads fetch at once.
void ensure_curl() {
    static std::once_flag started;
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// https everywhere; plain http only to this machine's loopback address, where the tests serve.
Result<void> check_scheme(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return fail(network("invalid address"));
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u.get(), CURLUPART_HOST, &host, 0);
    // A part that could not be read stays null and becomes an empty string, which matches neither
    // allowed case. The host is compared as text, so plain http to "localhost" is refused too.
    const std::string s = scheme ? scheme : "";
    const std::string h = host ? host : "";
    curl_free(scheme);
    curl_free(host);
    if (s == "https" || (s == "http" && h == "127.0.0.1")) return {};
    return fail(network("only https addresses are fetched"));
}

// What the write callback needs during one transfer. get fills in curl before the transfer starts;
// a status of 0 means it has not been read yet.
struct Body {
    std::function<bool(const char*, std::size_t)> take; // false stops the transfer
    long status = 0;
    bool stopped = false;
    CURL* curl = nullptr;
    static std::size_t on_data(char* data, std::size_t size, std::size_t n, void* self) {
        auto* b = static_cast<Body*>(self);
        if (b->status == 0) curl_easy_getinfo(b->curl, CURLINFO_RESPONSE_CODE, &b->status);
        // Only a 2xx body is ours to read.
        if (b->status < 200 || b->status > 299) return size * n;
        if (!b->take(data, size * n)) {
            // Returning 0 makes curl abort with a write error; the flag lets get tell this wanted
            // stop from a real network failure.
            b->stopped = true;
            return 0;
        }
        return size * n;
    }
};

// One GET; the body goes to `take` when the status is 2xx. The status, or "network".
Result<long> get(const std::string& url, long timeout_ms, std::string_view user_agent, Body& body) {
    TRY(check_scheme(url));
    ensure_curl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail(network("the HTTP client could not start"));
    CURL* c = curl.get();
    body.curl = c;
    char error[CURL_ERROR_SIZE] = {};
    const std::string agent(user_agent);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects may lead only to https, even when the first address was the loopback one, since
    // check_scheme sees just the first address.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate match the host name.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
    // Keeps curl from using signals for timeouts, which would not go well with threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Body::on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(c);
    // A stop by the taker is no error here: the status comes back, usually 200, so callers must
    // look at their own reason for stopping before they trust it.
    if (body.stopped) return body.status;
    if (rc != CURLE_OK) return fail(network(error[0] ? error : curl_easy_strerror(rc)));
    // Read again because a response without a body never reaches on_data.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &body.status);
    return body.status;
}

bool is_ok_status(long status) { return status >= 200 && status <= 299; }

// Running SHA-256 over the chunks of a download. hex finalizes the context, so it is called once,
// after the last update.
struct Digest {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Digest() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
    ~Digest() { EVP_MD_CTX_free(ctx); }
    void update(const char* data, std::size_t n) { EVP_DigestUpdate(ctx, data, n); }
    std::string hex() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, out, &length);
        std::string text;
        hex_lower(std::span<const unsigned char>(out, length), text);
        return text;
    }
};

fs::path library_dir(const fs::path& dir) { return dir / "library"; }

} // namespace

// The name comes from the index and is joined to the sample directory, so it must stay a plain
// file name. The character set has no slash: "reelhaven-sample-2.zip" passes,
// "reelhaven-sample-a/b.zip" does not.
bool is_release_file(std::string_view name) {
    if (!name.starts_with("reelhaven-sample-") || !name.ends_with(".zip")) return false;
    if (name.find("..") != std::string_view::npos) return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    });
}

Result<SampleIndex> read_index(std::string_view text) {
    auto index = json::read_text<SampleIndex>(text);
    if (!index) return fail(network("index: " + index.error().message));
    if (index->format != "reelhaven-sample-index") return fail(network("not an index of sample libraries"));
    // Older format versions are accepted; only a newer one asks for a newer app.
    if (index->format_version > kSupportedIndexFormat) return fail(CatalogError::plain(ErrorKind::SampleAppTooOld));
    return std::move(*index);
}

Result<SampleIndex> fetch_index(const std::string& url, std::string_view user_agent) {
    std::string text;
    bool too_long = false;
    Body body{[&](const char* data, std::size_t n) {
        // Checked before appending, so text never grows past 1 MiB.
        if (text.size() + n > kIndexLimit) {
            too_long = true;
            return false;
        }
        text.append(data, n);
        return true;
    }};
    const long status = TRY(get(url, kIndexTimeoutMs, user_agent, body));
    // Comes before the status checks, because a stopped transfer still reports its 2xx status and
    // would leave a truncated text to parse.
    if (too_long) return fail(network("the index is larger than 1 MiB"));
    // An index that is not there counts as an empty one, which pick_release then reports as
    // SampleNone rather than as a network failure.
    if (status == 403 || status == 404) return SampleIndex{"reelhaven-sample-index", 1, {}};
    if (!is_ok_status(status)) return fail(network("HTTP " + std::to_string(status)));
    return read_index(text);
}

Result<SampleRelease> pick_release(const SampleIndex& index) {
    const SampleRelease* best = nullptr;
    for (const auto& r : index.releases) {
        if (r.schema_version > kSupportedSchema) continue;
        // The newest usable release wins, and on a tie the later entry: creation times 10, 20, 20
        // pick the third.
        if (!best || r.created_at >= best->created_at) best = &r;
    }
    if (best) return *best;
    // Reaching this point with releases listed means that all of them need a newer schema, which
    // is a different answer from having none.
    if (index.releases.empty()) return fail(CatalogError::plain(ErrorKind::SampleNone));
    return fail(CatalogError::plain(ErrorKind::SampleAppTooOld));
}

Result<std::string> resolve_url(const std::string& base, const std::string& reference) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (auto rc = curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0); rc != CURLUE_OK)
        return fail(network(curl_url_strerror(rc)));
    // Setting a URL on a handle that already holds one resolves it against the first: base path
    // /a/index.json with "x.zip" gives /a/x.zip, while an absolute reference replaces the base.
    // The scheme is checked only later, in get.
    if (auto rc = curl_url_set(u.get(), CURLUPART_URL, reference.c_str(), 0); rc != CURLUE_OK)
        return fail(network(curl_url_strerror(rc)));
    char* out = nullptr;
    if (auto rc = curl_url_get(u.get(), CURLUPART_URL, &out, 0); rc != CURLUE_OK) return fail(network(curl_url_strerror(rc)));
    std::string text(out);
    curl_free(out);
    return text;
}

// A release counts as installed only when both the database and a readable record exist; anything
// else gives nullopt, not an error.
std::optional<SampleRelease> installed_release(const fs::path& sample_dir) {
    std::error_code ec;
    if (!fs::is_regular_file(library_dir(sample_dir) / "catalog.db", ec)) return std::nullopt;
    std::FILE* f = std::fopen((sample_dir / "installed.json").c_str(), "rb");
    if (!f) return std::nullopt;
    std::string text;
    char buffer[8192];
    // Reading stops once 1 MiB is in hand, so an oversized file is not loaded whole.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < kIndexLimit;) text.append(buffer, n);
    std::fclose(f);
    auto release = json::read_text<SampleRelease>(text);
    if (!release) return std::nullopt;
    return std::move(*release);
}

std::optional<fs::path> cached_archive(const fs::path& sample_dir, const SampleRelease& release) {
    if (!is_release_file(release.file)) return std::nullopt;
    std::error_code ec;
    const fs::path path = sample_dir / release.file;
    // symlink_status looks at the entry itself, so a link is not taken for an archive. Size and
    // digest are not compared here; archive_digest supplies them.
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
    return path;
}

Result<ArchiveDigest> archive_digest(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(CatalogError::io_at(path, ErrorCause::io(errno)));
    auto copied = backup::copy_with_sha256(f);
    std::fclose(f);
    if (!copied) return fail(CatalogError::io_at(path, ErrorCause::io(copied.error().error)));
    return ArchiveDigest{copied->size, copied->sha256};
}

Result<fs::path> download_release(const std::string& url, const SampleRelease& release, const fs::path& sample_dir,
                                  const DownloadHooks& hooks) {
    // Checked before any path is built from the name.
    if (!is_release_file(release.file)) return fail(damaged());
    const fs::path target = sample_dir / release.file;
    std::error_code ec;
    // An archive already there is reused only if size and digest both match; otherwise it is
    // fetched again and the final rename replaces it.
    if (fs::is_regular_file(fs::symlink_status(target, ec))) {
        const auto there = TRY(archive_digest(target));
        if (there.size == release.size && there.sha256 == release.sha256) return target;
    }
    fs::create_directories(sample_dir, ec);
    if (ec) return fail(CatalogError::io_at(sample_dir, ErrorCause::io(ec)));
    // Unfinished bytes stay under this name, so the target name appears only after the checks
    // below.
    const fs::path partial = sample_dir / (release.file + ".partial");
    std::FILE* out = TRY(backup::create_file(partial));
    std::setvbuf(out, nullptr, _IOFBF, backup::kFileBuffer);
    // Closes the file on any exit that has not done so. It refers to out itself, so setting out to
    // null after a close prevents a second one.
    struct Closer {
        std::FILE*& f;
        ~Closer() {
            if (f) std::fclose(f);
        }
    } closer{out};

    Digest digest;
    std::uint64_t received = 0;
    std::optional<CatalogError> failure;
    Body body{[&](const char* data, std::size_t n) {
        received += n;
        // One byte past the size is enough to know.
        if (received > release.size) {
            // The reason is kept here because get reports a stopped transfer as a plain status.
            failure = damaged();
            return false;
        }
        digest.update(data, n);
        if (std::fwrite(data, 1, n, out) != n) {
            failure = CatalogError::io_at(partial, ErrorCause::io(errno));
            return false;
        }
        if (hooks.progress) hooks.progress(received, release.size);
        // Cancelling is noticed only when a chunk arrives, after that chunk has been written and
        // reported.
        if (hooks.cancel && hooks.cancel->load()) {
            failure = CatalogError::plain(ErrorKind::Cancelled);
            return false;
        }
        return true;
    }};
    auto result = [&]() -> Result<fs::path> {
        const long status = TRY(get(url, kArchiveTimeoutMs, hooks.user_agent, body));
        // Must precede the status check, since a cancelled or oversized download would otherwise
        // go on with status 200.
        if (failure) return fail(std::move(*failure));
        if (!is_ok_status(status)) return fail(network("HTTP " + std::to_string(status)));
        // fflush hands the buffered bytes to the system and fsync pushes them to disk, both before
        // the rename, so that a crash does not leave the final name on an incomplete file.
        if (std::fflush(out) != 0 || ::fsync(fileno(out)) != 0)
            return fail(CatalogError::io_at(partial, ErrorCause::io(errno)));
        // Too many bytes were caught during the transfer; this finds a short one, and the digest
        // finds changed content of the right length.
        if (received != release.size || digest.hex() != release.sha256) return fail(damaged());
        std::fclose(out);
        out = nullptr;
        std::error_code renamed;
        fs::rename(partial, target, renamed);
        if (renamed) return fail(CatalogError::io_at(target, ErrorCause::io(renamed)));
        return target;
    }();
    // The failed download is closed and then removed, so the next attempt starts from nothing.
    if (!result) {
        if (out) std::fclose(out);
        out = nullptr;
        std::error_code ignored;
        fs::remove(partial, ignored);
    }
    return result;
}

Result<void> prepare_library(const fs::path& archive, const fs::path& sample_dir) {
    const fs::path staged = sample_dir / "library.new";
    std::error_code ec;
    // Clears what an interrupted earlier run may have left; a missing directory is no error.
    fs::remove_all(staged, ec);
    if (ec) return fail(CatalogError::io_at(staged, ErrorCause::io(ec)));
    // The catalogue is local to this lambda, so it is gone before the directory is removed below
    // or renamed by install_library.
    auto prepared = [&]() -> Result<void> {
        TRY(backup::restore_backup(archive, staged));
        auto catalog = TRY(Catalog::open(staged));
        return catalog.integrity_check();
    }();
    if (!prepared) fs::remove_all(staged, ec);
    return prepared;
}

// Needs a "library.new" from a successful prepare_library. The swap is two renames within one
// directory, so no library data is copied.
Result<void> install_library(const fs::path& sample_dir, const SampleRelease& release) {
    const fs::path cur = library_dir(sample_dir);
    const fs::path staged = sample_dir / "library.new";
    const fs::path old = sample_dir / "library.old";
    std::error_code ec;
    // A rename onto a directory that is not empty fails, so a leftover former library has to go
    // first.
    fs::remove_all(old, ec);
    if (ec) return fail(CatalogError::io_at(old, ErrorCause::io(ec)));
    const bool had = fs::exists(fs::symlink_status(cur, ec));
    if (had) {
        fs::rename(cur, old, ec);
        if (ec) return fail(CatalogError::io_at(cur, ErrorCause::io(ec)));
    }
    fs::rename(staged, cur, ec);
    if (ec) {
        std::error_code back;
        // The former library goes back into place when the new one could not move in; the error
        // returned is that of the failed move.
        if (had) fs::rename(old, cur, back);
        return fail(CatalogError::io_at(cur, ErrorCause::io(ec)));
    }
    if (had) {
        std::error_code removed;
        fs::remove_all(old, removed);
        // The new library is already in place, so a former one that cannot be deleted is only
        // logged; the next install tries again.
        if (removed)
            db::log::write(kTarget, db::log::Level::Warn, "former sample library kept",
                           {{"path", old.string()}, {"err", removed.message()}});
    }
    // Written after the swap, so the record does not name a release whose library failed to move
    // in.
    TRY(media::write_file(sample_dir / "installed.json", json::to_pretty(release)));
    for (fs::directory_iterator it(sample_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Drops archives of other releases and partial downloads, whose names share the prefix,
        // and keeps the installed release's own archive for cached_archive to find. Failures here
        // do not fail the install.
        if (name.starts_with("reelhaven-sample-") && name != release.file) {
            std::error_code ignored;
            if (!it->is_directory(ignored)) fs::remove(it->path(), ignored);
        }
    }
    return {};
}

} // namespace catalog_core::sample
