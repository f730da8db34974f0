/*
 * Turns slash-separated keys into Drive ids and runs reads, writes, listings and removals on those
 * ids. A key is made canonical, then find_ids answers from files_, from an index of the images
 * folder, or from a walk by folder_ids and a search by name. Listings fill files_ as they go, so
 * later lookups can skip requests. Held ids can outlive their files, so get and put forget a key
 * once Drive says its file is gone. The locks of the maps are let go before a request is sent; the
 * lock of a single folder is kept through its search and creation.
 */
#include "catalog_core/catalog/sync/drive_place.hpp"

#include <algorithm>
#include <set>

#include "catalog_core/catalog/sync/sync_place.hpp"

namespace catalog_core::sync {

namespace {

// Paths in folders_ and missing_ begin with these two segments, while keys in files_ leave them
// out; remove has to clear both forms.
const std::vector<std::string> kRoot = {"Apps", std::string(kProductFolder)};

// The root segments and then the key's own, each checked.
Result<std::vector<std::string>> walk_of(std::string_view key) {
    std::vector<std::string> out = kRoot;
    for (const auto s : TRY(place_keys::segments(key))) out.emplace_back(s);
    return out;
}

std::string joined(const std::vector<std::string>& segments) {
    std::string out;
    for (const auto& s : segments) {
        if (!out.empty()) out.push_back('/');
        out += s;
    }
    return out;
}

// An empty prefix adds no slash: ("", "a.json") gives "a.json", and ("images", "ab/c.jpg") gives
// "images/ab/c.jpg".
std::string child_key(std::string_view prefix, std::string_view name) {
    return prefix.empty() ? std::string(name) : std::string(prefix) + "/" + std::string(name);
}

// The cast cuts toward zero, so 9.9 s counts as 9 and is still inside a window of 10.
long whole_seconds(std::chrono::steady_clock::duration d) { return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(d).count()); }

} // namespace

// Hands out a copy, so the caller can send requests with the ids after the lock is released.
std::optional<std::vector<std::string>> DrivePlace::cached_folder(const std::string& path) {
    std::lock_guard lock(folders_lock_);
    const auto it = folders_.find(path);
    if (it == folders_.end()) return std::nullopt;
    return it->second;
}

bool DrivePlace::recently_missing(const std::string& path) {
    std::lock_guard lock(missing_lock_);
    const auto it = missing_.find(path);
    return it != missing_.end() && whole_seconds(client_->now() - it->second) < kMissingFor.count();
}

// Clears the note of absence as well, else a folder just made could still count as missing. The
// two locks are taken in turn, not nested.
void DrivePlace::remember_folder(const std::string& path, std::vector<std::string> ids) {
    {
        std::lock_guard lock(missing_lock_);
        missing_.erase(path);
    }
    std::lock_guard lock(folders_lock_);
    folders_[path] = std::move(ids);
}

// Drive may hold several folders of one name, so the matches under all parents are gathered; plain
// files of that name are passed over.
Result<std::vector<std::string>> DrivePlace::search_folders(const std::vector<std::string>& parents, const std::string& name) {
    std::vector<std::string> ids;
    for (const auto& p : parents)
        for (auto& e : TRY(drive::search_named(*client_, p, name)))
            if (e.folder) ids.push_back(std::move(e.id));
    return ids;
}

// The shared pointer lets the caller lock the folder's mutex after making_lock_ is released, so a
// slow creation holds up only callers that want the same path.
std::shared_ptr<std::mutex> DrivePlace::folder_lock(const std::string& path) {
    std::lock_guard lock(making_lock_);
    auto& slot = making_[path];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

// Goes down one segment at a time, with the ids found for one level as the parents of the next. No
// segments at all yields "root" itself. Without `create` the walk ends at the first missing folder
// with an empty list; with it the result has at least one id.
Result<std::vector<std::string>> DrivePlace::folder_ids(const std::vector<std::string>& segments, bool create) {
    std::vector<std::string> parents{"root"};
    std::string path;
    for (const auto& s : segments) {
        if (!path.empty()) path.push_back('/');
        path += s;
        if (auto ids = cached_folder(path)) {
            parents = std::move(*ids);
            continue;
        }
        if (!create) {
            // A fresh note of absence saves the search; after 10 whole seconds Drive is asked
            // again.
            if (recently_missing(path)) return std::vector<std::string>{};
            auto ids = TRY(search_folders(parents, s));
            if (ids.empty()) {
                std::lock_guard lock(missing_lock_);
                missing_[path] = client_->now();
                return std::vector<std::string>{};
            }
            remember_folder(path, ids);
            parents = std::move(ids);
            continue;
        }
        const auto making = folder_lock(path);
        // Held until this segment is done, through both search and creation, so two threads cannot
        // each make the folder.
        std::lock_guard hold(*making);
        // Another thread may have made the folder while this one waited for the lock, so the cache
        // is read a second time.
        if (auto ids = cached_folder(path)) {
            parents = std::move(*ids);
            continue;
        }
        std::vector<std::string> ids;
        if (!recently_missing(path)) ids = TRY(search_folders(parents, s));
        // When the parent exists several times, the new folder goes into the first one only.
        if (ids.empty()) ids.push_back(TRY(drive::create_folder(*client_, parents.front(), s)));
        remember_folder(path, ids);
        parents = std::move(ids);
    }
    return parents;
}

std::optional<std::vector<std::string>> DrivePlace::cached_file(const std::string& key) {
    std::lock_guard lock(files_lock_);
    const auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

void DrivePlace::forget_file(const std::string& key) {
    std::lock_guard lock(files_lock_);
    files_.erase(key);
}

// Only hits are cached: an empty result is looked up again on the next call, so a file that
// appears later is found.
Result<std::vector<std::string>> DrivePlace::find_ids(const std::string& key) {
    if (auto ids = cached_file(key)) return std::move(*ids);
    if (key.starts_with("images/")) {
        bool index = false;
        {
            std::lock_guard lock(indexed_lock_);
            const auto at = client_->now();
            if (!indexed_ || whole_seconds(at - *indexed_) >= kIndexEvery.count()) {
                // Set before the listing starts, so threads that arrive meanwhile go on to the
                // plain walk and do not list the images again.
                indexed_ = at;
                index = true;
            }
        }
        if (index) {
            TRY(list_nested("images"));
            if (auto ids = cached_file(key)) return std::move(*ids);
        }
    }
    // Reached also when the index did not hold the key, since the file may be newer than the last
    // listing.
    auto walk = TRY(walk_of(key));
    const std::string name = walk.back();
    walk.pop_back();
    std::vector<std::string> ids;
    for (const auto& folder : TRY(folder_ids(walk, false)))
        for (auto& e : TRY(drive::search_named(*client_, folder, name)))
            if (!e.folder) ids.push_back(std::move(e.id));
    if (!ids.empty()) {
        std::lock_guard lock(files_lock_);
        files_[key] = ids;
    }
    return ids;
}

Result<std::optional<Bytes>> DrivePlace::get(std::string_view given) {
    const std::string key = TRY(place_keys::canonical(given));
    if (key.empty()) return std::optional<Bytes>();
    // Ids are tried in order, and one whose file is gone gives way to the next. Only when none has
    // content is the key forgotten, so that the next call asks Drive afresh.
    for (const auto& id : TRY(find_ids(key)))
        if (auto bytes = TRY(drive::download(*client_, id))) return bytes;
    forget_file(key);
    return std::optional<Bytes>();
}

Result<void> DrivePlace::put(std::string_view given, std::span<const std::byte> bytes) {
    const std::string key = TRY(place_keys::canonical(given));
    if (key.empty()) return fail(CatalogError::with_text(ErrorKind::SyncFormat, "an empty key names no file"));
    const auto ids = TRY(find_ids(key));
    if (!ids.empty()) {
        // Only the first id is rewritten, the one get tries first. False means that the file is
        // gone, and a new one is then created below.
        if (TRY(drive::update_file(*client_, ids.front(), bytes))) return {};
        forget_file(key);
    }
    auto walk = TRY(walk_of(key));
    const std::string name = walk.back();
    walk.pop_back();
    const auto parents = TRY(folder_ids(walk, true));
    std::string id = TRY(drive::create_file(*client_, parents.front(), name, bytes));
    std::lock_guard lock(files_lock_);
    files_[key] = {std::move(id)};
    return {};
}

Result<bool> DrivePlace::exists(std::string_view given) {
    const std::string key = TRY(place_keys::canonical(given));
    if (key.empty()) return false;
    return !TRY(find_ids(key)).empty();
}

// Returns files and folders alike by bare name, and notes the ids of the files in files_ on the
// way.
Result<std::vector<std::string>> DrivePlace::list(std::string_view given) {
    const std::string prefix = TRY(place_keys::canonical(given));
    const auto ids = TRY(folder_ids(TRY(walk_of(prefix)), false));
    if (ids.empty()) return std::vector<std::string>{};
    const auto entries = TRY(drive::list_children(*client_, ids));
    std::vector<std::string> names;
    {
        std::lock_guard lock(files_lock_);
        for (const auto& e : entries) {
            // A name that could point outside the place is no key of it.
            if (!place_keys::is_safe_name(e.name)) continue;
            names.push_back(e.name);
            if (e.folder) continue;
            auto& held = files_[child_key(prefix, e.name)];
            // Ids already held keep their place and new ones go to the end, so repeated listings
            // add no id twice.
            if (std::find(held.begin(), held.end(), e.id) == held.end()) held.push_back(e.id);
        }
    }
    // unique drops only neighbours that are equal, so the names must be sorted first.
    std::stable_sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Lists the files exactly one folder below the prefix as "sub/name". It needs one listing for the
// subfolders and one per group of them, in place of one for each.
Result<std::vector<std::string>> DrivePlace::list_nested(std::string_view given) {
    const std::string prefix = TRY(place_keys::canonical(given));
    const auto ids = TRY(folder_ids(TRY(walk_of(prefix)), false));
    if (ids.empty()) return std::vector<std::string>{};
    std::map<std::string, std::string> subs;
    std::vector<std::string> order;
    for (const auto& e : TRY(drive::list_children(*client_, ids))) {
        if (!e.folder || !place_keys::is_safe_name(e.name)) continue;
        if (subs.emplace(e.id, e.name).second) order.push_back(e.id);
    }
    std::map<std::string, std::vector<std::string>> found;
    constexpr std::size_t kGroup = 40;
    // With 90 subfolders the groups hold 40, 40 and 10 ids.
    for (std::size_t at = 0; at < order.size(); at += kGroup) {
        const std::span<const std::string> group(order.data() + at, std::min(kGroup, order.size() - at));
        for (const auto& e : TRY(drive::list_children(*client_, group))) {
            if (e.folder || !place_keys::is_safe_name(e.name)) continue;
            const auto parent = subs.find(e.parent);
            if (parent == subs.end()) continue;
            // Subfolders of the same name share one entry, so equal files in both end up as
            // several ids of one key.
            found[parent->second + "/" + e.name].push_back(e.id);
        }
    }
    std::vector<std::string> names;
    std::lock_guard lock(files_lock_);
    for (auto& [name, held] : found) {
        files_[child_key(prefix, name)] = held;
        names.push_back(name);
    }
    return names;
}

Result<void> DrivePlace::remove(std::string_view given) {
    const std::string key = TRY(place_keys::canonical(given));
    // A trailing slash asks for the folder with all it holds; without one the key names a file.
    if (given.ends_with('/')) {
        const auto walk = TRY(walk_of(key));
        for (const auto& id : TRY(folder_ids(walk, false))) TRY(drive::delete_file(*client_, id));
        const std::string path = joined(walk);
        {
            std::lock_guard lock(folders_lock_);
            // The added slash keeps a neighbour such as "images2" when "images" is removed.
            std::erase_if(folders_, [&](const auto& entry) { return entry.first == path || entry.first.starts_with(path + "/"); });
        }
        std::lock_guard lock(files_lock_);
        std::erase_if(files_, [&](const auto& entry) { return key.empty() || entry.first.starts_with(key + "/"); });
        return {};
    }
    // Without the slash an empty key removes nothing, so it cannot take the root folder with it.
    if (key.empty()) return {};
    // All copies go, else a second file of the same name would come to light as the key's content.
    for (const auto& id : TRY(find_ids(key))) TRY(drive::delete_file(*client_, id));
    forget_file(key);
    return {};
}

} // namespace catalog_core::sync
