/*
 * Turns place keys into presigned requests on an S3-style bucket, and the replies back into bytes,
 * names or errors. create() checks and normalises the settings once; the members are const from
 * then on. Calls on one object go through send(), which checks the key, puts the prefix before it
 * and signs. Listings go through list_objects(), which signs one request on the bucket itself for
 * each page. Failed replies end in s3::error_code(), except the 404s that get, exists and remove
 * read as absence.
 */
#include "catalog_core/catalog/sync/s3_place.hpp"

#include <algorithm>

#include <pugixml.hpp>

#include "catalog_core/text/unicode.hpp"

namespace catalog_core::sync {

namespace s3 {

namespace {

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

} // namespace

std::string derived_region(std::string_view host) {
    // Strictly longer than the suffix, so the bare suffix with no label before it does not count.
    if (host.size() > kR2Suffix.size() && host.ends_with(kR2Suffix)) return "auto";
    std::vector<std::string_view> labels;
    for (std::size_t start = 0;;) {
        const auto dot = host.find('.', start);
        labels.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // "s3.eu-west-3.amazonaws.com" has four labels and gives "eu-west-3"; "s3.amazonaws.com" has
    // three and falls through to the default, as does an empty second label.
    if (labels.size() >= 4 && labels[0] == "s3" && !labels[1].empty()) return std::string(labels[1]);
    return "us-east-1";
}

Result<Listing> read_listing(std::string_view body) {
    pugi::xml_document doc;
    const auto parsed = doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) return fail(CatalogError::with_text(ErrorKind::SyncFormat, std::string("bucket listing: ") + parsed.description()));
    const auto root = doc.child("ListBucketResult");
    if (!root) return fail(CatalogError::with_text(ErrorKind::SyncFormat, "bucket listing: no ListBucketResult element"));
    // Decoding hangs on the reply's own EncodingType, not on what was asked for: a server that
    // ignores the request sends plain keys, and a literal "%41" in one would be turned into "A".
    const bool encoded = std::string_view(root.child_value("EncodingType")) == "url";
    const auto decoded = [&](const char* text) { return encoded ? http::percent_decode(text, true) : utf8_lossy(text); };
    Listing out;
    for (const auto& c : root.children("Contents")) out.keys.push_back(decoded(c.child_value("Key")));
    for (const auto& p : root.children("CommonPrefixes")) out.prefixes.push_back(decoded(p.child_value("Prefix")));
    // An absent or empty token both leave next_token unset, which is what ends the loop in
    // list_objects.
    if (const auto token = root.child("NextContinuationToken"); token && *token.child_value())
        out.next_token = token.child_value();
    return out;
}

CatalogError error_code(std::string_view bucket, const http::HttpReply& reply) {
    const std::string text = utf8_lossy(std::string_view(reinterpret_cast<const char*>(reply.body.data()), reply.body.size()));
    std::string code;
    // A plain text search instead of an XML parse, so a body that is not well-formed can still
    // give its code. An unclosed element leaves the code empty and the status decides.
    if (const auto open = text.find("<Code>"); open != std::string::npos) {
        const auto close = text.find("</Code>", open + 6);
        if (close != std::string::npos) code = trimmed(std::string_view(text).substr(open + 6, close - open - 6));
    }
    // Codes go before the status because S3 answers 403 for a skewed clock too; by status alone
    // that would be reported as bad credentials.
    if (code == "AccessDenied" || code == "InvalidAccessKeyId" || code == "SignatureDoesNotMatch") return CatalogError::plain(ErrorKind::SyncAuth);
    if (code == "RequestTimeTooSkewed") return CatalogError::plain(ErrorKind::SyncClock);
    if (code == "NoSuchBucket") return CatalogError::with_text(ErrorKind::SyncServerFolderMissing, std::string(bucket));
    if (reply.status == 401 || reply.status == 403) return CatalogError::plain(ErrorKind::SyncAuth);
    if (reply.status == 507) return CatalogError::plain(ErrorKind::SyncFull);
    return CatalogError::sync_server(reply.status);
}

std::string Bucket::host() const { return path_style ? authority : name + "." + authority; }

// With base "/base", bucket "b" and key "k" this is "/base/b/k" in path style and "/base/k"
// otherwise, where host() carries the name. An empty key leaves the trailing "/", the path of the
// bucket itself that listings use.
std::string Bucket::path(std::string_view object_key) const {
    std::string out = base_path + "/";
    if (path_style) out += name + "/";
    return out + std::string(object_key);
}

} // namespace s3

namespace {

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// S3 keys are plain strings: "lib//a" and "lib/a" are different objects, so a leading slash must
// not reach the joined key.
std::string_view without_leading_slashes(std::string_view key) {
    while (!key.empty() && key.front() == '/') key.remove_prefix(1);
    return key;
}

// A 404 can mean a missing object or a missing bucket; only the body tells them apart.
bool has_no_such_bucket(const http::HttpReply& reply) {
    const std::string_view body(reinterpret_cast<const char*>(reply.body.data()), reply.body.size());
    return body.find("NoSuchBucket") != std::string_view::npos;
}

} // namespace

Result<std::unique_ptr<S3Place>> S3Place::create(std::string_view endpoint, std::string_view region, std::string_view bucket,
                                                 std::string_view prefix, bool path_style, std::string_view access_key,
                                                 std::string_view secret_key, std::shared_ptr<const http::Agent> agent, Clock clock) {
    const std::string url = TRY(http::checked_place_url(endpoint, "endpoint"));
    s3::Bucket b;
    const auto scheme_end = url.find("://");
    b.scheme = url.substr(0, scheme_end);
    const auto path_start = std::min(url.find('/', scheme_end + 3), url.size());
    b.authority = url.substr(scheme_end + 3, path_start - scheme_end - 3);
    b.base_path = url.substr(path_start);
    b.region = std::string(text::trim(region));
    if (b.region.empty()) b.region = s3::derived_region(http::host_of(url));
    b.name = std::string(text::trim(bucket));
    if (b.name.empty()) return fail(CatalogError::validation({Issue::error("bucket", IssueCode::InvalidFormat)}));
    // A bucket name that would change the host or the path is no bucket.
    if (!place_keys::is_safe_name(b.name) || b.name.find_first_of(" @:?#%") != std::string::npos)
        return fail(CatalogError::validation({Issue::error("bucket", IssueCode::InvalidFormat)}));
    b.path_style = path_style;
    // Blanks and slashes at either end, in any mix: " / // " is no prefix.
    std::string_view p = prefix;
    const auto edge = [](char c) { return c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!p.empty() && edge(p.front())) p.remove_prefix(1);
    while (!p.empty() && edge(p.back())) p.remove_suffix(1);
    // Either empty or ending in one added slash; object_key and list_objects join by plain
    // concatenation and rely on it. " /a/b/ " becomes "a/b/".
    std::string kept = p.empty() ? std::string() : std::string(p) + "/";
    if (!agent) agent = std::make_shared<const http::Agent>();
    // presigned() calls the clock for every URL, and calling an empty std::function would throw.
    if (!clock) clock = [] { return std::chrono::system_clock::now(); };
    sigv4::Credentials credentials{std::string(text::trim(access_key)), std::string(text::trim(secret_key))};
    return std::unique_ptr<S3Place>(new S3Place(std::move(b), std::move(credentials), std::move(kept), std::move(agent), std::move(clock)));
}

std::string S3Place::object_key(std::string_view key) const { return prefix_ + std::string(without_leading_slashes(key)); }

std::string S3Place::presigned(std::string_view method, std::string_view object_key,
                               std::vector<std::pair<std::string, std::string>> query) const {
    const std::string host = bucket_.host();
    const std::string path = bucket_.path(object_key);
    return sigv4::presign({method, bucket_.scheme, host, path, std::move(query)}, credentials_, bucket_.region, clock_(), kValid);
}

// The key is checked before anything is sent. The URL is signed once, so retries reuse it and have
// to fall within its kValid seconds.
Result<http::HttpReply> S3Place::send(std::string_view method, std::string_view key, std::span<const std::byte> body) {
    TRY(place_keys::segments(key));
    return http::send_with_retry(*agent_, method, presigned(method, object_key(key)), body);
}

Result<std::optional<Bytes>> S3Place::get(std::string_view key) {
    auto reply = TRY(send("GET", key));
    if (is_success(reply.status)) return std::optional<Bytes>(std::move(reply.body));
    // A missing object is an empty result, not an error; a missing bucket goes on to error_code.
    if (reply.status == 404 && !has_no_such_bucket(reply)) return std::optional<Bytes>();
    return fail(s3::error_code(bucket_.name, reply));
}

Result<void> S3Place::put(std::string_view key, std::span<const std::byte> bytes) {
    const auto reply = TRY(send("PUT", key, bytes));
    if (is_success(reply.status)) return {};
    return fail(s3::error_code(bucket_.name, reply));
}

Result<bool> S3Place::exists(std::string_view key) {
    const auto reply = TRY(send("HEAD", key));
    if (is_success(reply.status)) return true;
    // A HEAD reply has no body, so a missing bucket cannot be told from a missing object here:
    // both are false.
    if (reply.status == 404) return false;
    return fail(s3::error_code(bucket_.name, reply));
}

Result<void> S3Place::remove(std::string_view key) {
    const auto reply = TRY(send("DELETE", key));
    // An object already gone counts as removed, so repeating a removal succeeds.
    if (is_success(reply.status) || reply.status == 404) return {};
    return fail(s3::error_code(bucket_.name, reply));
}

// Gives names relative to the listed folder. With prefix "lib/" and key "devices", the object
// "lib/devices/a/1" comes out as "a/" when one_level is set and as "a/1" otherwise.
Result<std::vector<std::string>> S3Place::list_objects(std::string_view key, bool one_level) {
    TRY(place_keys::segments(key));
    std::string listed = prefix_ + std::string(without_leading_slashes(key));
    while (!listed.empty() && listed.back() == '/') listed.pop_back();
    // The closing slash keeps "lib/dev" from also matching "lib/devices/". An empty text stays
    // empty and lists from the bucket's root.
    if (!listed.empty()) listed.push_back('/');
    std::vector<std::string> out;
    std::optional<std::string> token;
    do {
        std::vector<std::pair<std::string, std::string>> query{{"list-type", "2"}, {"encoding-type", "url"}, {"prefix", listed}};
        if (one_level) query.emplace_back("delimiter", "/");
        if (token) query.emplace_back("continuation-token", *token);
        // Each page gets a URL signed at that moment, so a long listing does not outlive its
        // signature.
        auto reply = TRY(http::send_with_retry(*agent_, "GET", presigned("GET", "", std::move(query)), {}));
        if (!is_success(reply.status)) return fail(s3::error_code(bucket_.name, reply));
        const std::string text = utf8_lossy(std::string_view(reinterpret_cast<const char*>(reply.body.data()), reply.body.size()));
        auto page = TRY(s3::read_listing(text));
        // The starts_with test also guards substr, which would throw on an entry shorter than the
        // folder. An entry equal to the folder becomes an empty string.
        for (auto* texts : {&page.prefixes, &page.keys})
            for (auto& t : *texts)
                if (t.starts_with(listed)) out.push_back(t.substr(listed.size()));
        token = std::move(page.next_token);
    } while (token);
    return out;
}

Result<std::vector<std::string>> S3Place::list(std::string_view key) {
    std::vector<std::string> names;
    for (auto& t : TRY(list_objects(key, true))) {
        while (!t.empty() && t.back() == '/') t.pop_back();
        // Also drops what a hostile listing would make point elsewhere: "..", control characters.
        if (place_keys::is_safe_name(t)) names.push_back(std::move(t));
    }
    // An object "a" and a common prefix "a/" both end up as "a"; unique drops only neighbours, so
    // the sort has to come first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

Result<std::vector<std::string>> S3Place::list_nested(std::string_view key) {
    std::vector<std::string> out;
    for (auto& t : TRY(list_objects(key, false))) {
        const auto slash = t.find('/');
        // Keeps exactly two segments: "a/1" passes, while "1", "a/b/1" and "a/" are skipped.
        if (slash == std::string::npos || t.find('/', slash + 1) != std::string::npos || t.ends_with('/')) continue;
        if (!place_keys::is_safe_name(std::string_view(t).substr(0, slash)) || !place_keys::is_safe_name(std::string_view(t).substr(slash + 1)))
            continue;
        out.push_back(std::move(t));
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace catalog_core::sync
