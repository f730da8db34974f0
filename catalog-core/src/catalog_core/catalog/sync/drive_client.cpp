/*
 * Talks to Google Drive over HTTP: it gets and renews access tokens, lists, creates, updates,
 * downloads and deletes files, and reads the account's quota. The file operations go through
 * authorized_request, which takes a bearer token from the client and repeats a request after a 401
 * or a rate limit; the reply then comes back whatever its status, and the operation turns a bad
 * one into an error with answer_error. Token requests go another way, through token_form, which
 * sends the client's id and secret in place of a bearer token. The DriveClient keeps the current
 * access token and its expiry under one lock, shared by the threads that use it. Which hosts and
 * client are used is settled beforehand, from the build's values or from a test setting that names
 * a loopback service.
 */
#include "catalog_core/catalog/sync/drive_client.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include <nlohmann/json.hpp>

#include "catalog_core/text/unicode.hpp"
#include "google_build_config.hpp"

namespace catalog_core::sync::drive {

namespace {

struct File {
    std::string id;
    std::string name;
    std::string mimeType;
    std::vector<std::string> parents;
};
struct Page {
    std::vector<File> files;
    // files_list goes on asking for pages until this is absent.
    std::optional<std::string> nextPageToken;
};
struct Created {
    std::string id;
};
struct AboutUser {
    std::string emailAddress;
};
struct Quota {
    // Drive sends these counts as decimal strings, so they stay text here and read_count parses
    // them.
    std::optional<std::string> limit;
    std::optional<std::string> usage;
};
struct About {
    AboutUser user;
    std::optional<Quota> storageQuota;
};

// id and name carry no default, while a file listed without parents is still accepted: read_page
// then leaves its parent empty.
constexpr auto describe(For<File>) {
    using json::field;
    return json::record<File>("File", field<&File::id>("id"), field<&File::name>("name"),
                              field<&File::mimeType>("mimeType").defaulted(), field<&File::parents>("parents").defaulted());
}
constexpr auto describe(For<Page>) {
    using json::field;
    return json::record<Page>("Page", field<&Page::files>("files").defaulted(), field<&Page::nextPageToken>("nextPageToken").defaulted());
}
constexpr auto describe(For<Created>) {
    using json::field;
    return json::record<Created>("Created", field<&Created::id>("id"));
}
constexpr auto describe(For<AboutUser>) {
    using json::field;
    return json::record<AboutUser>("AboutUser", field<&AboutUser::emailAddress>("emailAddress"));
}
constexpr auto describe(For<Quota>) {
    using json::field;
    return json::record<Quota>("Quota", field<&Quota::limit>("limit").defaulted(), field<&Quota::usage>("usage").defaulted());
}
constexpr auto describe(For<About>) {
    using json::field;
    return json::record<About>("About", field<&About::user>("user"), field<&About::storageQuota>("storageQuota").defaulted());
}

// A view into the caller's bytes, not a copy, so the body must outlive it. The same holds for
// bytes_of the other way round, which is why request bodies are kept in named locals until the
// request is done.
std::string_view text_of(std::span<const std::byte> body) { return {reinterpret_cast<const char*>(body.data()), body.size()}; }

std::span<const std::byte> bytes_of(std::string_view text) { return {reinterpret_cast<const std::byte*>(text.data()), text.size()}; }

bool is_2xx(const http::HttpReply& reply) { return reply.status >= 200 && reply.status <= 299; }

// The replace handler swaps invalid UTF-8 for U+FFFD; with the default strict handler, dump would
// throw on a name that holds such bytes.
std::string compact(const nlohmann::json& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

} // namespace

} // namespace catalog_core::sync::drive

namespace catalog_core::sync::drive {

// A renewal may answer without a refresh_token, so that field is optional; access_token and
// expires_in must be there, as the cached token is built from both.
constexpr auto describe(For<Token>) {
    using json::field;
    return json::record<Token>("Token", field<&Token::access_token>("access_token"), field<&Token::expires_in>("expires_in"),
                               field<&Token::refresh_token>("refresh_token").optional(), field<&Token::scope>("scope").defaulted());
}

namespace {

// The name is copied into a string because getenv needs a terminated one. An unset variable gives
// none, which test_service tells apart from one that is set but empty.
std::optional<std::string> process_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The fake a test run names, when it is taken.
std::optional<Service> accepted_test_service() {
    // No setting and a refused setting both end as none here, so builtin_client and builtin_hosts
    // go on with the build's values. The reason for a refusal reaches only those who call
    // test_service themselves.
    auto service = test_service(process_env);
    if (!service || !*service) return std::nullopt;
    return std::move(**service);
}

// A dotted quad whose first number is 127.
bool loopback_v4(std::string_view host) {
    int parts = 0;
    int first = -1;
    while (true) {
        const auto dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        // At most three digits get through, so the value is 999 at the highest and from_chars
        // cannot overflow; the check after it brings the limit down to 255.
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        int value = 0;
        std::from_chars(part.data(), part.data() + part.size(), value);
        if (value > 255) return false;
        if (parts++ == 0) first = value;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return parts == 4 && first == 127;
}

} // namespace

// None means that sync cannot be offered: the build has no client id or no secret, or one of its
// hosts fails allowed_host. An accepted test service skips these checks, since test_service has
// already made them.
std::optional<OAuthClient> builtin_client() {
    if (auto test = accepted_test_service()) return std::move(test->client);
    OAuthClient client{std::string(kBuildClientId), std::string(kBuildClientSecret)};
    if (client.id.empty() || client.secret.empty() || !allowed_hosts(builtin_hosts())) return std::nullopt;
    return client;
}

Hosts builtin_hosts() {
    if (auto test = accepted_test_service()) return std::move(test->hosts);
    return Hosts{std::string(kBuildAuthHost), std::string(kBuildTokenHost), std::string(kBuildApiHost), std::string(kBuildUploadHost),
                 std::string(kBuildScope)};
}

bool loopback_host(std::string_view base) {
    const auto at = base.find("://");
    if (at == std::string_view::npos) return false;
    std::string_view rest = base.substr(at + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.find('@') != std::string_view::npos) return false;
    // An IPv6 host stands in brackets because it holds colons itself; cutting at the first colon,
    // as done below for IPv4, would break it. Only the spelling "::1" is accepted, with or without
    // a port.
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view after = rest.substr(close + 1);
        return rest.substr(1, close - 1) == "::1" && (after.empty() || after.starts_with(':'));
    }
    return loopback_v4(rest.substr(0, rest.find(':')));
}

// Has three outcomes: none when no variable is set, an error text when the settings are incomplete
// or refused, and a service otherwise. Without RVH_GOOGLE_TEST_SETTINGS the environment is not
// read at all and the answer is none.
std::optional<tl::expected<Service, std::string>> test_service(const EnvReader& getenv) {
#ifdef RVH_GOOGLE_TEST_SETTINGS
    const auto id = getenv("RVH_TEST_GOOGLE_CLIENT_ID");
    const auto secret = getenv("RVH_TEST_GOOGLE_CLIENT_SECRET");
    const auto hosts = getenv("RVH_TEST_GOOGLE_HOSTS");
    if (!id && !secret && !hosts) return std::nullopt;
    using Answer = tl::expected<Service, std::string>;
    const auto refused = [](std::string why) { return std::optional<Answer>(tl::unexpected(std::move(why))); };
    if (!id || id->empty() || !secret || secret->empty() || !hosts)
        return refused("RVH_TEST_GOOGLE_CLIENT_ID, RVH_TEST_GOOGLE_CLIENT_SECRET and RVH_TEST_GOOGLE_HOSTS go together");
    std::vector<std::string> bases;
    std::istringstream words(*hosts);
    for (std::string word; words >> word;) bases.push_back(std::move(word));
    // A single base serves all four roles, so it is repeated for auth, token, api and upload; four
    // bases are taken in that order.
    if (bases.size() == 1) bases.resize(4, std::string(bases.front()));
    if (bases.size() != 4) return refused("RVH_TEST_GOOGLE_HOSTS holds one base or four");
    // Only a fake on this machine: the test client must never talk to anything else.
    for (const auto& b : bases)
        if (!allowed_host(b) || !loopback_host(b)) return refused("not a loopback base: " + b);
    return Answer(Service{OAuthClient{*id, *secret}, Hosts{bases[0], bases[1], bases[2], bases[3], std::string(kBuildScope)}});
#else
    (void)getenv;
    return std::nullopt;
#endif
}

// Accepts a scheme, a host and perhaps a port, with nothing after them. Paths such as "/token" are
// appended to a base directly, so a base that already held a slash or a query would give a wrong
// address.
bool allowed_host(std::string_view base) {
    std::string_view rest;
    bool plain = false;
    if (base.starts_with("https://")) {
        rest = base.substr(8);
    } else if (base.starts_with("http://")) {
        rest = base.substr(7);
        plain = true;
    } else {
        return false;
    }
    if (rest.empty() || rest.find_first_of("/?#@\\ ") != std::string_view::npos) return false;
    const std::string_view host = rest.substr(0, rest.rfind(':') == std::string_view::npos ? rest.size() : rest.rfind(':'));
    if (host.empty()) return false;
    // Plain http only for a fake on this machine.
    return !plain || host == "127.0.0.1";
}

bool allowed_hosts(const Hosts& h) {
    return allowed_host(h.auth) && allowed_host(h.token) && allowed_host(h.api) && allowed_host(h.upload);
}

// The default agent is built from hosts_, not from the parameter, which has been moved from by
// then. Members are initialised in the order the class declares them, so hosts_ has to stay
// declared ahead of agent_.
DriveClient::DriveClient(OAuthClient client, std::string_view refresh_token, Hosts hosts, std::shared_ptr<const http::Agent> agent,
                         Clock clock)
    : client_(std::move(client)),
      refresh_(text::trim(refresh_token)),
      hosts_(std::move(hosts)),
      agent_(agent ? std::move(agent) : std::make_shared<const http::Agent>(http::Agent::Limits{}, http::Sleeper{}, hosts_.token + "/token")),
      clock_(std::move(clock)) {}

// access_token calls this while it holds access_lock_, so a clock passed in must not call back
// into methods that take that lock.
std::chrono::steady_clock::time_point DriveClient::now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }

void DriveClient::set_refresh_token(std::string token) { refresh_ = std::move(token); }

void DriveClient::set_access(std::string token, std::uint64_t expires_in) {
    const auto at = now();
    // The token counts as expired a minute early, so that it does not run out during a request:
    // 3600 seconds give 3540 of use. Below 60 the unsigned subtraction would wrap round to a huge
    // lifetime, so such a token expires at once.
    const auto until = expires_in < 60 ? at : at + std::chrono::seconds(expires_in - 60);
    std::lock_guard lock(access_lock_);
    access_.emplace(std::move(token), until);
}

std::optional<std::chrono::steady_clock::time_point> DriveClient::access_expiry() const {
    std::lock_guard lock(access_lock_);
    if (!access_) return std::nullopt;
    return access_->second;
}

// The lock is held through the token request, so threads that find the token expired at the same
// time wait for one renewal and then share its result. token_form must therefore never call
// anything that takes access_lock_.
Result<std::string> DriveClient::access_token() {
    std::lock_guard lock(access_lock_);
    if (access_ && now() < access_->second) return access_->first;
    const Pair pairs[] = {{"refresh_token", refresh_}, {"grant_type", "refresh_token"}};
    auto token = token_form(*this, pairs);
    if (!token) {
        // A 400 or 401 on a renewal means that the stored refresh token no longer works, so the
        // user has to connect again; other errors pass through unchanged.
        if (token.error().kind() == ErrorKind::SyncNotGranted) return fail(CatalogError::plain(ErrorKind::SyncReconnect));
        return fail(std::move(token).error());
    }
    const auto at = now();
    const auto until = token->expires_in < 60 ? at : at + std::chrono::seconds(token->expires_in - 60);
    access_.emplace(token->access_token, until);
    // The cache got its own copy above, so this one can be moved out. Even a token with less than
    // 60 seconds to live is returned, though the next call will fetch another.
    return std::move(token->access_token);
}

void DriveClient::drop_access(const std::string& used) {
    std::lock_guard lock(access_lock_);
    // The token is dropped only if it is still the one that failed. Another thread may have
    // renewed it meanwhile, and clearing the new one would cost a needless renewal.
    if (access_ && access_->first == used) access_.reset();
}

// Form encoding, byte by byte: a space becomes a plus sign, and bytes outside the unreserved set
// become a percent sign and two hex digits. "a b/c" gives "a+b%2Fc".
std::string form_urlencode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, a byte above 127 would be negative, and the shift below would
        // index before the start of kHex.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.' || c == '_') {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string form_urlencode(std::span<const Pair> pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out.push_back('&');
        out += form_urlencode(name);
        out.push_back('=');
        out += form_urlencode(value);
    }
    return out;
}

Result<Token> read_token(std::string_view body) {
    auto token = json::read_text<Token>(body, json::ReadMode::Stored);
    if (!token) return fail(CatalogError::with_text(ErrorKind::SyncFormat, "Google token: " + token.error().message));
    return std::move(*token);
}

// With a parent given, each entry is filed under it; without one, under the first parent that the
// file lists, or an empty string. next_page is written only on success, and holds none after the
// last page.
Result<std::vector<DriveEntry>> read_page(std::string_view body, const std::optional<std::string>& parent,
                                          std::optional<std::string>& next_page) {
    auto page = json::read_text<Page>(body, json::ReadMode::Stored);
    if (!page) return fail(CatalogError::with_text(ErrorKind::SyncFormat, "Drive listing: " + page.error().message));
    std::vector<DriveEntry> out;
    out.reserve(page->files.size());
    for (auto& f : page->files) {
        std::string from = parent ? *parent : (f.parents.empty() ? std::string() : f.parents.front());
        out.push_back(DriveEntry{std::move(f.id), std::move(f.name), std::move(from), f.mimeType == kFolderType});
    }
    next_page = std::move(page->nextPageToken);
    return out;
}

Result<std::string> read_created_body(std::string_view body) {
    auto created = json::read_text<Created>(body, json::ReadMode::Stored);
    if (!created) return fail(CatalogError::with_text(ErrorKind::SyncFormat, "Drive answer: " + created.error().message));
    return std::move(created->id);
}

// Accepts digits with at most one leading plus: "+15" gives 15. An empty text, a minus sign or a
// value beyond 64 bits gives none rather than an error.
std::optional<std::uint64_t> read_count(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t out = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return out;
}

Result<DriveAccount> read_about(std::string_view body) {
    auto about = json::read_text<About>(body, json::ReadMode::Stored);
    if (!about) return fail(CatalogError::with_text(ErrorKind::SyncFormat, "Drive account: " + about.error().message));
    DriveAccount out{std::move(about->user.emailAddress), std::nullopt, std::nullopt};
    // A missing or unreadable count leaves its field empty and does not fail the call, so an
    // account without a limit has a used figure but no total.
    if (about->storageQuota) {
        if (about->storageQuota->usage) out.used = read_count(*about->storageQuota->usage);
        if (about->storageQuota->limit) out.total = read_count(*about->storageQuota->limit);
    }
    return out;
}

Result<Token> token_form(const DriveClient& client, std::span<const Pair> pairs) {
    std::vector<Pair> all{{"client_id", client.client().id}, {"client_secret", client.client().secret}};
    all.insert(all.end(), pairs.begin(), pairs.end());
    const std::string form = form_urlencode(all);
    const auto reply = TRY(http::post_token_form(client.agent(), bytes_of(form)));
    if (is_2xx(reply)) return read_token(text_of(reply.body));
    switch (reply.status) {
    // access_token relies on this kind to tell a refused grant from other failures, and reports it
    // as SyncReconnect.
    case 400: case 401: return fail(CatalogError::plain(ErrorKind::SyncNotGranted));
    case 403: return fail(CatalogError::plain(ErrorKind::SyncAuth));
    case 507: return fail(CatalogError::plain(ErrorKind::SyncFull));
    default: return fail(CatalogError::sync_server(reply.status));
    }
}

bool rate_limited(std::span<const std::byte> body) {
    const std::string text = utf8_lossy(text_of(body));
    // Both spellings are needed, because the search is case-sensitive: "userRateLimitExceeded" has
    // a capital R and does not contain "rateLimitExceeded".
    return text.find("rateLimitExceeded") != std::string::npos || text.find("userRateLimitExceeded") != std::string::npos;
}

// An error result means that no reply was obtained. A reply of any status is a success here, so
// the caller must check it. Both kinds of repeat share one count, and on the last attempt neither
// condition holds, so the loop ends with that reply. The body is sent anew each time and must stay
// alive until the return.
Result<http::HttpReply> authorized_request(DriveClient& client, std::string_view method, const std::string& url,
                                           std::optional<std::string_view> content_type, std::span<const std::byte> body) {
    for (int attempt = 1;; ++attempt) {
        const std::string token = TRY(client.access_token());
        auto reply = TRY(http::send_with_retry_bearer(client.agent(), method, url, "Bearer " + token, content_type, body));
        if (attempt < http::kAttempts && reply.status == 401) {
            // With the refused token gone, the next turn's access_token has to fetch a new one,
            // unless another thread already has.
            client.drop_access(token);
            continue;
        }
        if (attempt < http::kAttempts && reply.status == 403 && rate_limited(reply.body)) {
            // Waits 2 seconds after the first attempt and 4 after later ones.
            client.agent().sleep(std::chrono::seconds(attempt == 1 ? 2 : 4));
            continue;
        }
        return reply;
    }
}

CatalogError answer_error(const http::HttpReply& reply) {
    switch (reply.status) {
    case 401: return CatalogError::plain(ErrorKind::SyncAuth);
    case 507: return CatalogError::plain(ErrorKind::SyncFull);
    // Drive uses 403 for several conditions, so the body decides: a full storage is reported like
    // a 507, a rate limit as server status 429, and anything else as missing permission.
    case 403: {
        const std::string text = utf8_lossy(text_of(reply.body));
        if (text.find("storageQuotaExceeded") != std::string::npos) return CatalogError::plain(ErrorKind::SyncFull);
        if (rate_limited(reply.body)) return CatalogError::sync_server(429);
        return CatalogError::plain(ErrorKind::SyncAuth);
    }
    default: return CatalogError::sync_server(reply.status);
    }
}

// Quotes a value for Drive's query language. Backslashes are doubled and quotes get a backslash,
// so a name such as it's becomes 'it\'s' and cannot end the literal early. The encoding for the
// URL comes later, in files_list.
std::string query_escape(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\'') out += "\\'";
        else out.push_back(c);
    }
    return out + "'";
}

std::string parents_query(std::span<const std::string> ids) {
    std::string out;
    for (const auto& id : ids) {
        if (!out.empty()) out += " or ";
        out += query_escape(id) + " in parents";
    }
    return out;
}

// Gathers all pages into one list, oldest file first. Each turn repeats the same query and adds
// only the page token; if any page fails, the entries gathered so far are given up and the error
// is returned.
Result<std::vector<DriveEntry>> files_list(DriveClient& client, const std::string& query, const std::optional<std::string>& parent) {
    std::vector<DriveEntry> entries;
    std::optional<std::string> page_token;
    for (;;) {
        std::vector<Pair> pairs{{"q", query},
                                {"fields", "nextPageToken,files(id,name,mimeType,parents)"},
                                {"orderBy", "createdTime"},
                                {"pageSize", "1000"},
                                {"spaces", "drive"}};
        if (page_token) pairs.emplace_back("pageToken", *page_token);
        const auto reply = TRY(authorized_request(client, "GET", client.files_url() + "?" + form_urlencode(pairs), std::nullopt, {}));
        if (!is_2xx(reply)) return fail(answer_error(reply));
        std::optional<std::string> next;
        auto page = TRY(read_page(text_of(reply.body), parent, next));
        std::move(page.begin(), page.end(), std::back_inserter(entries));
        if (!next) return entries;
        page_token = std::move(next);
    }
}

// Drive allows several files of one name in a folder, so the result may hold more than one entry;
// the oldest comes first.
Result<std::vector<DriveEntry>> search_named(DriveClient& client, const std::string& parent, std::string_view name) {
    const std::string query = "name = " + query_escape(name) + " and " + query_escape(parent) + " in parents and trashed = false";
    return files_list(client, query, parent);
}

Result<std::vector<DriveEntry>> list_children(DriveClient& client, std::span<const std::string> parents) {
    // Without parents the query would start with an empty pair of brackets, so no request is made.
    if (parents.empty()) return std::vector<DriveEntry>{};
    // The brackets make the trashed condition apply to every parent in the "or" chain, not just to
    // the last.
    auto entries = TRY(files_list(client, "(" + parents_query(parents) + ") and trashed = false", std::nullopt));
    // An entry whose first listed parent is not among those asked for, or that lists none, is
    // filed under the first one asked for. Callers can thus count on e.parent being one of
    // parents.
    for (auto& e : entries)
        if (std::find(parents.begin(), parents.end(), e.parent) == parents.end()) e.parent = parents.front();
    return entries;
}

Result<std::string> read_created(const http::HttpReply& reply) {
    if (!is_2xx(reply)) return fail(answer_error(reply));
    return read_created_body(text_of(reply.body));
}

Result<std::string> create_folder(DriveClient& client, const std::string& parent, std::string_view name) {
    nlohmann::json body = nlohmann::json::object();
    body["mimeType"] = kFolderType;
    body["name"] = std::string(name);
    body["parents"] = nlohmann::json::array({parent});
    const std::string text = compact(body);
    const auto reply = TRY(authorized_request(client, "POST", client.files_url() + "?fields=id", "application/json; charset=UTF-8", bytes_of(text)));
    return read_created(reply);
}

Result<std::string> create_file(DriveClient& client, const std::string& parent, std::string_view name, std::span<const std::byte> bytes) {
    nlohmann::json meta = nlohmann::json::object();
    meta["name"] = std::string(name);
    meta["parents"] = nlohmann::json::array({parent});
    // The prefix ends in an ampersand because upload appends its uploadType parameter to it.
    const auto reply = TRY(upload(client, "POST", client.upload_url() + "?fields=id&", compact(meta), bytes));
    return read_created(reply);
}

// False means that the file no longer exists on Drive, which is kept apart from an error so that
// the caller can react to it. No metadata is sent, so the name and parents stay as they are.
Result<bool> update_file(DriveClient& client, const std::string& id, std::span<const std::byte> bytes) {
    const auto reply = TRY(upload(client, "PATCH", client.upload_url() + "/" + form_urlencode(id) + "?fields=id&", std::nullopt, bytes));
    if (is_2xx(reply)) return true;
    if (reply.status == 404) return false;
    return fail(answer_error(reply));
}

// The line break ahead of each boundary line belongs to the delimiter, not to the content, so the
// bytes arrive exactly as given. The closing boundary carries two more dashes.
std::string multipart_body(std::string_view metadata, std::span<const std::byte> bytes) {
    const std::string dash = "--" + std::string(kBoundary);
    std::string out;
    out.reserve(bytes.size() + metadata.size() + 160);
    out += dash + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    out += metadata;
    out += "\r\n" + dash + "\r\nContent-Type: application/octet-stream\r\n\r\n";
    out += text_of(bytes);
    out += "\r\n" + dash + "--\r\n";
    return out;
}

// Picks one of three ways: resumable for content above kSingleUploadLimit or holding the
// delimiter, multipart for metadata and content in one request, and media for content alone.
// Without metadata there are no parts, so the delimiter does not matter.
Result<http::HttpReply> upload(DriveClient& client, std::string_view method, const std::string& prefix,
                               const std::optional<std::string>& metadata, std::span<const std::byte> bytes) {
    // Content that holds the boundary's delimiter would end its part early: it goes resumable.
    const std::string delimiter = "\r\n--" + std::string(kBoundary);
    const bool splits = metadata && text_of(bytes).find(delimiter) != std::string_view::npos;
    if (bytes.size() > kSingleUploadLimit || splits) {
        const std::string meta = metadata.value_or("{}");
        auto first = TRY(authorized_request(client, method, prefix + "uploadType=resumable", "application/json; charset=UTF-8", bytes_of(meta)));
        // A refused start goes back as it is, so the caller judges its status; a 404 still makes
        // update_file answer false.
        if (!is_2xx(first) || !first.location) return first;
        // The bearer token goes only to the configured upload host.
        const std::string& at = *first.location;
        if (!at.starts_with(client.hosts().upload + "/") || !allowed_host(client.hosts().upload))
            return fail(CatalogError::with_text(ErrorKind::SyncFormat, "Drive answer: the upload address is not on the upload host"));
        return authorized_request(client, "PUT", at, "application/octet-stream", bytes);
    }
    if (metadata) {
        const std::string body = multipart_body(*metadata, bytes);
        return authorized_request(client, method, prefix + "uploadType=multipart", "multipart/related; boundary=" + std::string(kBoundary),
                                  bytes_of(body));
    }
    return authorized_request(client, method, prefix + "uploadType=media", "application/octet-stream", bytes);
}

// None stands for a file that does not exist; an empty file gives an empty vector instead.
Result<std::optional<std::vector<std::byte>>> download(DriveClient& client, const std::string& id) {
    auto reply = TRY(authorized_request(client, "GET", client.files_url() + "/" + form_urlencode(id) + "?alt=media", std::nullopt, {}));
    if (is_2xx(reply)) return std::optional<std::vector<std::byte>>(std::move(reply.body));
    if (reply.status == 404) return std::optional<std::vector<std::byte>>();
    return fail(answer_error(reply));
}

Result<void> delete_file(DriveClient& client, const std::string& id) {
    const auto reply = TRY(authorized_request(client, "DELETE", client.files_url() + "/" + form_urlencode(id), std::nullopt, {}));
    // A file that is already gone counts as deleted, so a deletion can be repeated without an
    // error.
    if (is_2xx(reply) || reply.status == 404) return {};
    return fail(answer_error(reply));
}

Result<DriveAccount> about(DriveClient& client) {
    // Drive's about call demands a fields parameter, and this one names just what read_about
    // reads.
    const auto reply = TRY(authorized_request(client, "GET", client.about_url() + "?fields=user(emailAddress),storageQuota(limit,usage)",
                                              std::nullopt, {}));
    if (!is_2xx(reply)) return fail(answer_error(reply));
    return read_about(text_of(reply.body));
}

} // namespace catalog_core::sync::drive
