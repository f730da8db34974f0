/*
 * Carries out the operations on a sync place, each choosing its path by the variant the place
 * holds. inspect ties them together: it cleans the place, checks its address, opens a store, moves
 * one level down if the root holds other things, and then reads the library's format and devices.
 * The given place is never changed; cleaning and descending build new ones, so a caller must go on
 * with the place in the result. Keys and stores are built from the fields as they stand, so a
 * place should be normalized first.
 */
#include "catalog_core/catalog/sync/sync_place.hpp"

#include <filesystem>

#include "catalog_core/catalog/sync/drive_place.hpp"
#include "catalog_core/catalog/sync/folder_place.hpp"
#include "catalog_core/catalog/sync/s3_place.hpp"
#include "catalog_core/catalog/sync/webdav_place.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::sync {

namespace fs = std::filesystem;

namespace {

// Merges several lambdas into one callable whose overloads std::visit picks from by variant type.
// A variant left without a matching lambda does not compile.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Deduces the base types from the lambdas, whose types cannot be written out by hand.
template <class... F>
Overload(F...) -> Overload<F...>;

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// Takes off the whole run, so "dav//" becomes "dav". The result is a view into the caller's text,
// which must stay alive while it is used.
std::string_view strip_end(std::string_view s, char c) {
    while (!s.empty() && s.back() == c) s.remove_suffix(1);
    return s;
}

std::string_view strip_both(std::string_view s, char c) {
    while (!s.empty() && s.front() == c) s.remove_prefix(1);
    return strip_end(s, c);
}

// Whether the folder can be listed and holds something other than a place of its own.
bool holds_other_things(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that is missing, unreadable or empty counts as holding nothing else, so inspect
    // stays in it.
    if (ec || it == fs::directory_iterator()) return false;
    // format.json marks the root of a place: a folder with it and a few photos is still the place
    // itself.
    return !fs::exists(folder / "format.json", ec);
}

// The folder, or else the nearest of its parents that is there, must be a folder: a file there
// fails every later step with "Not a directory", and a folder yet to be made is made by a create.
Result<void> check_folder(const fs::path& folder) {
    // With "/media/lib/new" where only "/media/lib" exists, the first round finds nothing and the
    // second a folder, so it passes. If "/media/lib" is a file, the error carries that path and
    // not the one given.
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        std::error_code ec;
        const auto type = fs::status(at, ec).type();
        if (type == fs::file_type::directory) return {};
        // The type is tested before ec, because a path that is merely missing may set ec as well.
        if (type != fs::file_type::not_found) {
            // A parent that cannot be looked at is for the steps after to report.
            if (ec) return {};
            return fail(CatalogError::with_path(ErrorKind::SyncNotAFolder, at));
        }
        // A root is its own parent, so without this the walk would not end.
        if (at == at.parent_path()) break;
    }
    return {};
}

Result<PlaceInfo> describe_store(SyncPlace place, PlaceStore& store) {
    PlaceInfo info;
    const auto format = TRY(sync_files::read_format(store));
    // The label has to be taken before place is moved into the result below.
    info.label = SyncPlace::label(place);
    info.library = format.has_value();
    // Devices are read only where a format was found; otherwise peers stays empty.
    if (info.library) info.peers = TRY(sync_files::read_devices(store));
    info.place = std::move(place);
    return info;
}

} // namespace

std::string SyncPlace::serialize(const SyncPlace& place) { return json::to_compact(place); }

SyncPlace SyncPlace::from_stored(std::string_view text) {
    if (auto place = json::read_text<SyncPlace>(text, json::ReadMode::Argument)) return std::move(*place);
    // JSON that is no place lands here too: "{}" lacks its kind and becomes a folder with the path
    // "{}".
    return SyncPlace{Folder{std::string(text)}};
}

SyncPlace SyncPlace::normalized(const SyncPlace& place) {
    return std::visit(Overload{
                          [](const Folder& f) { return SyncPlace{Folder{trimmed(f.path)}}; },
                          [](const WebDav& w) {
                              // Spaces go before slashes, since a trailing space would hide the
                              // slash: "host/dav/ " becomes "host/dav".
                              return SyncPlace{WebDav{std::string(strip_end(text::trim(w.url), '/')), trimmed(w.user)}};
                          },
                          [](const S3& s) {
                              // The prefix loses slashes at both ends but keeps those within:
                              // "/a/b/" becomes "a/b".
                              return SyncPlace{S3{std::string(strip_end(text::trim(s.endpoint), '/')), trimmed(s.region),
                                                  trimmed(s.bucket), std::string(strip_both(text::trim(s.prefix), '/')),
                                                  trimmed(s.accessKey), s.pathStyle}};
                          },
                          [](const GoogleDrive& g) { return SyncPlace{GoogleDrive{trimmed(g.account)}}; },
                      },
                      place.value);
}

std::string SyncPlace::label(const SyncPlace& place) {
    return std::visit(Overload{
                          [](const Folder& f) { return f.path; },
                          [](const WebDav& w) { return w.url; },
                          [](const S3& s) {
                              std::string_view host = s.endpoint;
                              if (const auto at = host.find("://"); at != std::string_view::npos) host.remove_prefix(at + 3);
                              host = strip_end(host, '/');
                              const std::string_view prefix = strip_both(s.prefix, '/');
                              std::string out = s.bucket;
                              if (!prefix.empty()) out.append("/").append(prefix);
                              return out.append(" (").append(host).append(")");
                          },
                          [](const GoogleDrive& g) { return g.account; },
                      },
                      place.value);
}

std::optional<std::string> SyncPlace::secret_key(const SyncPlace& place) {
    // The key is the only way back to a stored secret, so a change to its form loses the entries
    // already kept. Fields go in uncleaned: "host/dav" and "host/dav/" give two different keys.
    // Region and path style are left out, so changing them keeps the secret.
    return std::visit(Overload{
                          [](const Folder&) -> std::optional<std::string> { return std::nullopt; },
                          [](const WebDav& w) -> std::optional<std::string> { return "sync-webdav:" + w.user + "@" + w.url; },
                          [](const S3& s) -> std::optional<std::string> {
                              // Two libraries in one bucket keep one secret each.
                              std::string key = "sync-s3:" + s.accessKey + "@" + s.endpoint + "/" + s.bucket;
                              if (!s.prefix.empty()) key += "/" + s.prefix;
                              return key;
                          },
                          [](const GoogleDrive& g) -> std::optional<std::string> { return "sync-gdrive:" + g.account; },
                      },
                      place.value);
}

// Goes one level down by path, URL or prefix. A Drive place has no path to extend and comes back
// unchanged.
SyncPlace SyncPlace::child(const SyncPlace& place, std::string_view name) {
    return std::visit(Overload{
                          [&](const Folder& f) { return SyncPlace{Folder{(fs::path(f.path) / fs::path(std::string(name))).string()}}; },
                          [&](const WebDav& w) {
                              WebDav out = w;
                              out.url = std::string(strip_end(w.url, '/')) + "/" + std::string(name);
                              return SyncPlace{out};
                          },
                          [&](const S3& s) {
                              S3 out = s;
                              const std::string_view prefix = strip_both(s.prefix, '/');
                              // An empty prefix takes the name alone, so that the new prefix does
                              // not begin with a slash.
                              out.prefix = prefix.empty() ? std::string(name) : std::string(prefix) + "/" + std::string(name);
                              return SyncPlace{out};
                          },
                          [&](const GoogleDrive& g) { return SyncPlace{g}; },
                      },
                      place.value);
}

Result<void> SyncPlace::check_address(const SyncPlace& place) {
    if (const auto* f = std::get_if<Folder>(&place.value)) return check_folder(f->path);
    // Only success or failure matters here, so the map drops the checked URL.
    if (const auto* w = std::get_if<WebDav>(&place.value)) return http::checked_place_url(w->url, "url").map([](auto&&) {});
    if (const auto* s = std::get_if<S3>(&place.value))
        return http::checked_place_url(s->endpoint, "endpoint").map([](auto&&) {});
    return {};
}

Result<std::unique_ptr<PlaceStore>> SyncPlace::open(const SyncPlace& place, const std::optional<std::string>& secret) {
    if (const auto* f = std::get_if<Folder>(&place.value)) {
        std::error_code ec;
        if (!fs::is_directory(f->path, ec)) {
            // Runs first so that a file at the path, or on the way to it, is reported as not a
            // folder; only a path that is really absent gets the missing-folder error. Nothing is
            // created here.
            TRY(check_folder(f->path));
            return fail(CatalogError::with_path(ErrorKind::SyncFolderMissing, f->path));
        }
        return std::unique_ptr<PlaceStore>(std::make_unique<FolderPlace>(f->path));
    }
    if (const auto* w = std::get_if<WebDav>(&place.value))
        return std::unique_ptr<PlaceStore>(TRY(WebDavPlace::create(w->url, w->user, secret.value_or(""))));
    if (const auto* s = std::get_if<S3>(&place.value))
        return std::unique_ptr<PlaceStore>(
            TRY(S3Place::create(s->endpoint, s->region, s->bucket, s->prefix, s->pathStyle, s->accessKey, secret.value_or(""))));
    // A build without a Google client cannot reach any Drive.
    const auto client = drive::builtin_client();
    // Only a Drive place gets this far, as the other variants have returned above.
    if (!client) return fail(CatalogError::plain(ErrorKind::SyncServiceUnavailable));
    return std::unique_ptr<PlaceStore>(std::make_unique<DrivePlace>(std::make_unique<drive::DriveClient>(*client, secret.value_or(""))));
}

Result<PlaceInfo> SyncPlace::inspect(const SyncPlace& given, const std::optional<std::string>& secret) {
    SyncPlace place = normalized(given);
    TRY(check_address(place));
    // Folders do not go through open, which refuses one that is not there yet.
    if (const auto* f = std::get_if<Folder>(&place.value)) {
        if (holds_other_things(f->path)) {
            place = child(place, kProductFolder);
            // The child is a new path and may itself be a file, so it is checked again.
            TRY(check_address(place));
        }
        FolderPlace store(std::get<Folder>(place.value).path);
        return describe_store(std::move(place), store);
    }
    auto store = TRY(open(place, secret));
    // Drive is left out because child would give back the same place.
    if (!std::holds_alternative<GoogleDrive>(place.value)) {
        const auto names = TRY(store->list(""));
        // An empty root is used as it is, and so is one with format.json. A root listing only
        // "photos" leads one level down.
        if (!names.empty() && std::find(names.begin(), names.end(), "format.json") == names.end()) {
            place = child(place, kProductFolder);
            // The first store is bound to the root, so the child needs its own. It gets the same
            // secret, although secret_key would give another key for the new address.
            store = TRY(open(place, secret));
        }
    }
    return describe_store(std::move(place), *store);
}

} // namespace catalog_core::sync
