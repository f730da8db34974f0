/*
 * Stores, reads, lists and deletes files on a WebDAV server, with each key turned into a
 * percent-encoded URL below a base that ends in "/". Requests leave through send, which adds the
 * stored credentials, and statuses that a method does not expect become errors in status_error. A
 * put first walks the folders of its key, makes the absent ones and notes them in folders_, which
 * calls share under a lock. A list asks for a folder's direct members, reads the reply with the
 * tokenizer of the webdav namespace and keeps only names that the key rules accept.
 */
#include "catalog_core/catalog/sync/webdav_place.hpp"

#include <algorithm>
#include <optional>

namespace catalog_core::sync {

namespace webdav {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// The prefix is the server's own choice, so "d:href", "D:href" and "href" all come out as "href".
// The namespace behind the prefix is not looked up.
std::string_view local_name(std::string_view qualified) {
    const auto colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string_view entity(std::string_view name) {
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "amp") return "&";
    if (name == "apos") return "'";
    if (name == "quot") return "\"";
    return {}; // numeric and other references contribute nothing
}

} // namespace

std::string percent_encode_segment(std::string_view segment) { return http::percent_encode(segment); }

std::string percent_decode(std::string_view text) { return http::percent_decode(text); }

std::string_view raw_href_path(std::string_view href) {
    std::string_view path = href;
    if (const auto marker = href.find("://"); marker != std::string_view::npos) {
        const auto slash = href.find('/', marker + 3);
        path = slash == std::string_view::npos ? std::string_view{} : href.substr(slash);
    }
    return path.substr(0, std::min(path.find_first_of("?#"), path.size()));
}

std::string href_path(std::string_view href) {
    // Decoding comes after the cut, so an encoded "%3F" in a name is not taken for the start of a
    // query. The root "/" ends up as the empty string.
    std::string out = percent_decode(raw_href_path(href));
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

// `open` holds the names of the elements not yet closed, as views into `body`; `buffer` has a
// value only between the start and end tag of an href. "<d:href>/a&amp;b/</d:href>" is collected
// as "/a", "&" and "b/" and gives "/a&b/".
std::vector<std::string> multistatus_hrefs(std::string_view body) {
    std::vector<std::string> out;
    std::optional<std::string> buffer;
    std::vector<std::string_view> open;
    const auto npos = std::string_view::npos;
    std::size_t i = 0;
    // Moves i behind the end marker. When the marker is absent i stays, and the false result ends
    // the reading.
    const auto skip_past = [&](std::string_view end) {
        const auto at = body.find(end, i);
        if (at == npos) return false;
        i = at + end.size();
        return true;
    };
    while (i < body.size()) {
        const std::string_view rest = body.substr(i);
        if (rest.starts_with("<?")) {
            if (!skip_past("?>")) break;
        } else if (rest.starts_with("<!--")) {
            if (!skip_past("-->")) break;
        } else if (rest.starts_with("<![CDATA[")) {
            if (!skip_past("]]>")) break; // ignored, even inside an href
        } else if (rest.starts_with("<!")) {
            // The comment and CDATA tests have to come first: this shorter prefix matches them
            // too, and a ">" within their text would end them early.
            if (!skip_past(">")) break;
        } else if (rest.starts_with("</")) {
            const auto end = body.find('>', i);
            if (end == npos) break;
            const std::string_view name = trim(body.substr(i + 2, end - i - 2));
            // An end tag must repeat the innermost open name exactly, prefix included; otherwise
            // reading stops with the hrefs found so far.
            if (open.empty() || open.back() != name) break;
            open.pop_back();
            if (local_name(name) == "href" && buffer) {
                // The trimmed view points into the buffer, so it is copied to the list before the
                // reset.
                out.emplace_back(trim(*buffer));
                buffer.reset();
            }
            i = end + 1;
        } else if (rest.front() == '<') {
            std::size_t j = i + 1;
            while (j < body.size() && !is_space(body[j]) && body[j] != '/' && body[j] != '>') ++j;
            const std::string_view name = body.substr(i + 1, j - i - 1);
            // Attributes, their quoted values may hold ">".
            char quote = 0;
            while (j < body.size() && (quote || body[j] != '>')) {
                if (quote && body[j] == quote) quote = 0;
                else if (!quote && (body[j] == '"' || body[j] == '\'')) quote = body[j];
                ++j;
            }
            if (j >= body.size() || name.empty()) break;
            // An empty element such as "<d:href/>" has no end tag, so pushing its name would make
            // the next end tag fail to match.
            const bool empty_element = body[j - 1] == '/';
            if (!empty_element) {
                open.push_back(name);
                // Text and entities append only while this buffer exists, which drops everything
                // outside an href.
                if (local_name(name) == "href") buffer.emplace();
            }
            i = j + 1;
        } else if (rest.front() == '&') {
            const auto semi = body.find(';', i);
            if (semi == npos || semi == i + 1) break;
            if (buffer) buffer->append(entity(body.substr(i + 1, semi - i - 1)));
            i = semi + 1;
        } else {
            // The current character is neither "<" nor "&" here, so the end lies beyond i and the
            // loop always advances.
            const auto end = std::min(body.find_first_of("<&", i), body.size());
            if (buffer) buffer->append(body.substr(i, end - i));
            i = end;
        }
    }
    return out;
}

} // namespace webdav

namespace {

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// The non-empty segments of a key, each percent-encoded.
std::string encoded_path(std::string_view key) {
    std::string out;
    std::size_t start = 0;
    while (start <= key.size()) {
        // Without a further "/" the key's end closes the segment and start becomes size + 1, which
        // ends the loop. "a//b c/" gives "a/b%20c".
        const auto slash = std::min(key.find('/', start), key.size());
        if (slash > start) {
            if (!out.empty()) out.push_back('/');
            out += webdav::percent_encode_segment(key.substr(start, slash - start));
        }
        start = slash + 1;
    }
    return out;
}

// The last segment of an href's path, decoded on its own, so that an encoded "/" stays inside the
// name (and makes it unsafe) instead of splitting it.
std::string member_name(std::string_view href) {
    // Folders are often listed with a trailing "/", so "/dav/x/" must give "x" and not an empty
    // name. "/dav/a%2Fb" gives "a/b", which the name check in list then refuses.
    std::string_view path = webdav::raw_href_path(href);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return webdav::percent_decode(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

const std::vector<http::Header> kContentXml = {{"Content-Type", "application/xml; charset=utf-8"}};

std::span<const std::byte> propfind_body() {
    return {reinterpret_cast<const std::byte*>(webdav::kPropfindBody.data()), webdav::kPropfindBody.size()};
}

} // namespace

Result<std::unique_ptr<WebDavPlace>> WebDavPlace::create(std::string_view url, std::string_view user, std::string_view password,
                                                         std::shared_ptr<const http::Agent> agent) {
    std::string base = TRY(http::checked_place_url(url, "url"));
    // url_for appends the encoded key directly, so the base has to end in "/".
    base.push_back('/');
    std::string credentials = std::string(user) + ":" + std::string(password);
    if (!agent) agent = std::make_shared<const http::Agent>();
    // The constructor is private, out of reach of make_unique, hence the plain new handed straight
    // to its owner.
    return std::unique_ptr<WebDavPlace>(new WebDavPlace(std::move(base), "Basic " + http::base64(credentials), std::move(agent)));
}

std::string WebDavPlace::url_for(std::string_view key) const { return base_ + encoded_path(key); }

// "a/b" gives the base followed by "a/b/". An empty key gives the base itself: the loop stops at
// the base's length, so its own "/" stays and no second one is added.
std::string WebDavPlace::collection_url(std::string_view key) const {
    std::string url = url_for(key);
    while (url.size() > base_.size() && url.back() == '/') url.pop_back();
    if (url.back() != '/') url.push_back('/');
    return url;
}

Result<http::HttpReply> WebDavPlace::send(std::string_view method, const std::string& url, std::span<const http::Header> headers,
                                          std::span<const std::byte> body) {
    return http::send_with_retry_auth(*agent_, method, url, authorization_, headers, body);
}

// 401 and 403 both count as refused credentials and 507 as a full server; other statuses are
// passed on by number.
CatalogError WebDavPlace::status_error(std::uint16_t status) const {
    if (status == 401 || status == 403) return CatalogError::plain(ErrorKind::SyncAuth);
    if (status == 507) return CatalogError::plain(ErrorKind::SyncFull);
    return CatalogError::sync_server(status);
}

Result<std::optional<Bytes>> WebDavPlace::get(std::string_view key) {
    // The segments are not used; the call is there for its check, so a refused key returns its
    // error before a request goes out. A 404 below is a normal answer, an empty optional, not an
    // error.
    TRY(place_keys::segments(key));
    auto reply = TRY(send("GET", url_for(key)));
    if (is_success(reply.status)) return std::optional<Bytes>(std::move(reply.body));
    if (reply.status == 404) return std::optional<Bytes>();
    return fail(status_error(reply.status));
}

Result<bool> WebDavPlace::exists(std::string_view key) {
    TRY(place_keys::segments(key));
    const auto reply = TRY(send("HEAD", url_for(key)));
    if (is_success(reply.status)) return true;
    if (reply.status == 404) return false;
    return fail(status_error(reply.status));
}

Result<void> WebDavPlace::remove(std::string_view key) {
    TRY(place_keys::segments(key));
    // url_for drops a trailing "/" along with the empty segment, so a folder key needs
    // collection_url to keep it. A 404 counts as success, which makes removing something twice
    // harmless.
    const auto reply = TRY(send("DELETE", key.ends_with('/') ? collection_url(key) : url_for(key)));
    if (is_success(reply.status) || reply.status == 404) return {};
    return fail(status_error(reply.status));
}

// The status alone decides and the reply's body is not read: 207 is the usual multistatus answer,
// and 200 is taken as well.
Result<bool> WebDavPlace::propfind(const std::string& url) {
    std::vector<http::Header> headers{{"Depth", "0"}};
    headers.insert(headers.end(), kContentXml.begin(), kContentXml.end());
    const auto reply = TRY(send("PROPFIND", url, headers, propfind_body()));
    if (reply.status == 200 || reply.status == 207) return true;
    if (reply.status == 404) return false;
    return fail(status_error(reply.status));
}

Result<std::vector<std::string>> WebDavPlace::list(std::string_view key) {
    TRY(place_keys::segments(key));
    const std::string url = collection_url(key);
    std::vector<http::Header> headers{{"Depth", "1"}};
    headers.insert(headers.end(), kContentXml.begin(), kContentXml.end());
    const auto reply = TRY(send("PROPFIND", url, headers, propfind_body()));
    // A folder that does not exist lists as empty, so callers need no check beforehand.
    if (reply.status == 404) return std::vector<std::string>{};
    if (reply.status != 200 && reply.status != 207) return fail(status_error(reply.status));
    // A Depth 1 reply also names the folder itself. Both sides are compared as decoded paths, so a
    // full URL, other percent-encoding or a trailing "/" still matches and the folder is not
    // listed as its own member.
    const std::string own = webdav::href_path(url);
    const std::string text = utf8_lossy(std::string_view(reinterpret_cast<const char*>(reply.body.data()), reply.body.size()));
    std::vector<std::string> names;
    for (const auto& href : webdav::multistatus_hrefs(text)) {
        if (webdav::href_path(href) == own) continue;
        std::string name = member_name(href);
        // A hostile server's "..", "a/b" or control characters never become a key.
        if (place_keys::is_safe_name(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    // unique drops only neighbouring duplicates, so it relies on the sort before it.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Sends one listing for the folder and one more for each name in it, so three names cost four
// listings. The results are relative to the key, as "name/child", and the first failure discards
// the whole result.
Result<std::vector<std::string>> WebDavPlace::list_nested(std::string_view key) {
    std::vector<std::string> out;
    const std::string folder(key);
    for (const auto& name : TRY(list(key))) {
        for (const auto& child : TRY(list(folder + "/" + name))) out.push_back(name + "/" + child);
    }
    return out;
}

bool WebDavPlace::known(const std::string& level) {
    std::lock_guard guard(folders_lock_);
    return folders_.contains(level);
}

void WebDavPlace::note(const std::string& level) {
    std::lock_guard guard(folders_lock_);
    folders_.insert(level);
}

Result<void> WebDavPlace::make_collections(std::string_view key) {
    const auto segments = TRY(place_keys::segments(key));
    std::vector<std::string> levels{""};
    // The last segment is the file and gets no folder: "a/b/c.bin" gives the levels "", "a" and
    // "a/b", parents first, as MKCOL needs an existing parent.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i)
        levels.push_back(levels.back().empty() ? std::string(segments[i]) : levels.back() + "/" + std::string(segments[i]));
    // Held across the requests, so that of two puts into the same new folder the second waits and
    // then finds it noted. folders_lock_ covers only the single lookups and inserts.
    std::lock_guard making(making_);
    bool made = false;
    for (const auto& level : levels) {
        if (known(level)) continue;
        const std::string url = collection_url(level);
        // Once a level had to be made, those below it are most likely absent too, so the probe is
        // skipped and MKCOL is sent directly.
        if (!made && TRY(propfind(url))) {
            note(level);
            continue;
        }
        const auto reply = TRY(send("MKCOL", url));
        // MKCOL answers 409 when a parent is absent, so the error carries the base URL.
        if (reply.status == 409) return fail(CatalogError::with_text(ErrorKind::SyncServerFolderMissing, base_));
        // MKCOL answers 405 where something already exists at the URL, so it is treated like a
        // folder just made.
        if (!is_success(reply.status) && reply.status != 405) {
            // Another writer may have made it meanwhile.
            if (!TRY(propfind(url))) return fail(status_error(reply.status));
        }
        made = true;
        note(level);
    }
    return {};
}

Result<void> WebDavPlace::put(std::string_view key, std::span<const std::byte> bytes) {
    // This also checks the key, so put needs no check of its own. It has to come before the PUT,
    // which a server refuses when the parent folder is absent.
    TRY(make_collections(key));
    static const std::vector<http::Header> kOctets = {{"Content-Type", "application/octet-stream"}};
    const auto reply = TRY(send("PUT", url_for(key), kOctets, bytes));
    if (is_success(reply.status)) return {};
    return fail(status_error(reply.status));
}

} // namespace catalog_core::sync
