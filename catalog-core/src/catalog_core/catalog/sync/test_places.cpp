/*
 * Provides an in-memory store whose folders are implied by its keys, and a wrapper that adds
 * planned faults to another PlaceStore. Both bring keys to canonical form before looking them up
 * in their maps, so different spellings of a key meet. In the wrapper, each store operation first
 * passes enter, which counts it and may refuse it; hiding, damage, delay or shuffling is then
 * applied around the call to the inner store. That call is made with the wrapper's mutex released.
 */
#include "catalog_core/catalog/sync/test_places.hpp"

#include <algorithm>

namespace catalog_core::sync {

namespace {

// The slash keeps "ab/x" from counting as a child of "a". The root folder is the empty string and
// stays so, which makes every key match.
std::string folder_prefix(const std::string& folder) { return folder.empty() ? folder : folder + "/"; }

// "a/b/c" gives "a/b"; a key without a slash lies in the root, given as the empty string.
std::string parent_of(const std::string& key) {
    const auto slash = key.rfind('/');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

std::string name_of(const std::string& key) {
    const auto slash = key.rfind('/');
    return slash == std::string::npos ? key : key.substr(slash + 1);
}

} // namespace

// ---- MemoryPlace

Result<std::optional<Bytes>> MemoryPlace::get(std::string_view key) {
    const std::string k = TRY(place_keys::canonical(key));
    std::lock_guard lock(mutex_);
    const auto it = files_.find(k);
    if (it == files_.end()) return std::optional<Bytes>();
    return std::optional<Bytes>(it->second);
}

Result<void> MemoryPlace::put(std::string_view key, std::span<const std::byte> bytes) {
    const std::string k = TRY(place_keys::canonical(key));
    // The empty key is the root folder, which cannot be written as a file.
    if (k.empty()) return fail(CatalogError::io("", ErrorCause::io(EISDIR)));
    std::lock_guard lock(mutex_);
    files_.insert_or_assign(k, Bytes(bytes.begin(), bytes.end()));
    return {};
}

// The caller must hold mutex_. Keys sharing a prefix are neighbours in the sorted map, so the walk
// starts at the first and stops at the first that differs. Listing "a" over "a/b", "a/c/d" and
// "a/c/e" gives b and c, the set merging the repeated c.
std::vector<std::string> MemoryPlace::list_locked(const std::string& folder) const {
    std::set<std::string> names;
    const std::string prefix = folder_prefix(folder);
    for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix); ++it) {
        const std::string_view rest = std::string_view(it->first).substr(prefix.size());
        names.emplace(rest.substr(0, rest.find('/')));
    }
    names.erase(std::string());
    return {names.begin(), names.end()};
}

Result<std::vector<std::string>> MemoryPlace::list(std::string_view key) {
    const std::string k = TRY(place_keys::canonical(key));
    std::lock_guard lock(mutex_);
    return list_locked(k);
}

Result<bool> MemoryPlace::exists(std::string_view key) {
    const std::string k = TRY(place_keys::canonical(key));
    std::lock_guard lock(mutex_);
    // The root exists even when nothing is stored; any other folder exists only while some key
    // lies under it.
    return k.empty() || files_.contains(k) || !list_locked(k).empty();
}

Result<std::vector<std::string>> MemoryPlace::list_nested(std::string_view key) {
    const std::string k = TRY(place_keys::canonical(key));
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // Goes exactly two levels down: for "a", the key "a/b/c" gives "b/c", while a file "a/d" gives
    // nothing because no key lies under it.
    for (const auto& sub : list_locked(k))
        for (const auto& name : list_locked(folder_prefix(k) + sub)) out.push_back(sub + "/" + name);
    return out;
}

// Removing a key that is not stored succeeds, and removing a folder's key leaves the files under
// it in place.
Result<void> MemoryPlace::remove(std::string_view key) {
    const std::string k = TRY(place_keys::canonical(key));
    std::lock_guard lock(mutex_);
    files_.erase(k); // folders are only implied by the keys under them
    return {};
}

std::map<std::string, Bytes> MemoryPlace::files() const {
    std::lock_guard lock(mutex_);
    return files_;
}

// ---- FaultPlace

FaultPlace::FaultPlace(std::shared_ptr<PlaceStore> inner, std::uint32_t seed)
    : inner_(std::move(inner)), random_(seed) {}

// A new plan for a key replaces the earlier one. A key that canonical refuses is filed as it was
// given.
void FaultPlace::damage_puts(std::string_view key, Damage damage, int times) {
    std::lock_guard lock(mutex_);
    put_damage_.insert_or_assign(place_keys::canonical(key).value_or(std::string(key)), Planned{damage, times});
}

void FaultPlace::damage_gets(std::string_view key, Damage damage, int times) {
    std::lock_guard lock(mutex_);
    get_damage_.insert_or_assign(place_keys::canonical(key).value_or(std::string(key)), Planned{damage, times});
}

void FaultPlace::hide(std::string_view key, int reads) {
    std::lock_guard lock(mutex_);
    hidden_.insert_or_assign(place_keys::canonical(key).value_or(std::string(key)), reads);
}

// n is a running count over all operations that pass enter, not a count from now: to refuse the
// next call, pass calls() + 1.
void FaultPlace::fail_call(std::uint64_t n) {
    std::lock_guard lock(mutex_);
    failing_.insert(n);
}

// The call count, the shuffle and delay switches and the deletes still waiting are left as they
// are.
void FaultPlace::clear_faults() {
    std::lock_guard lock(mutex_);
    failing_.clear();
    put_damage_.clear();
    get_damage_.clear();
    hidden_.clear();
}

void FaultPlace::shuffle_lists(bool on) {
    std::lock_guard lock(mutex_);
    shuffle_ = on;
}

void FaultPlace::delay_deletes(bool on) {
    std::lock_guard lock(mutex_);
    delay_ = on;
}

// Goes straight to the inner store, so these removals are not counted and fail_call does not hit
// them.
Result<void> FaultPlace::flush_deletes() {
    std::vector<std::string> keys;
    {
        std::lock_guard lock(mutex_);
        keys.swap(delayed_);
    }
    for (const auto& k : keys) TRY(inner_->remove(k));
    return {};
}

std::uint64_t FaultPlace::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

Result<void> FaultPlace::enter(std::string_view operation) {
    std::lock_guard lock(mutex_);
    // Erasing the number as it is matched makes each planned failure happen once.
    if (failing_.erase(++calls_) != 0)
        return fail(CatalogError::with_text(ErrorKind::SyncUnreachable, std::string(operation) + " refused by the test place"));
    return {};
}

Bytes FaultPlace::damaged(std::span<const std::byte> bytes, Damage damage) {
    // Torn keeps the first half, rounded down: 5 bytes become the first 2. Other damage keeps the
    // length and zeroes the middle byte, index 2 of 5.
    if (damage == Damage::Torn) return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    Bytes out(bytes.begin(), bytes.end());
    if (!out.empty()) out[out.size() / 2] = std::byte{0};
    return out;
}

// The caller must hold mutex_. The damage is read before the count drops, so a plan with times 2
// hits twice, and one with 0 or less still hits once.
std::optional<Damage> FaultPlace::take(std::map<std::string, Planned>& plan, const std::string& key) {
    const auto it = plan.find(key);
    if (it == plan.end()) return std::nullopt;
    const Damage d = it->second.damage;
    if (--it->second.times <= 0) plan.erase(it);
    return d;
}

// Locks mutex_ itself, so it must be called without the lock held.
void FaultPlace::reorder(std::vector<std::string>& names) {
    std::lock_guard lock(mutex_);
    if (shuffle_) std::shuffle(names.begin(), names.end(), random_);
}

Result<std::optional<Bytes>> FaultPlace::get(std::string_view key) {
    TRY(enter("get"));
    const std::string k = TRY(place_keys::canonical(key));
    std::optional<Damage> damage;
    {
        std::lock_guard lock(mutex_);
        // Each hidden read uses up one of the planned reads: after hide(key, 2) two gets find
        // nothing and the third reads the file. Returning here also leaves planned damage for a
        // later get.
        if (const auto it = hidden_.find(k); it != hidden_.end()) {
            if (--it->second <= 0) hidden_.erase(it);
            return std::optional<Bytes>();
        }
        damage = take(get_damage_, k);
    }
    auto bytes = TRY(inner_->get(k));
    if (bytes && damage) bytes = damaged(*bytes, *damage);
    return bytes;
}

Result<void> FaultPlace::put(std::string_view key, std::span<const std::byte> bytes) {
    TRY(enter("put"));
    const std::string k = TRY(place_keys::canonical(key));
    std::optional<Damage> damage;
    {
        std::lock_guard lock(mutex_);
        damage = take(put_damage_, k);
    }
    if (damage) return inner_->put(k, damaged(bytes, *damage));
    return inner_->put(k, bytes);
}

Result<std::vector<std::string>> FaultPlace::list(std::string_view key) {
    TRY(enter("list"));
    const std::string k = TRY(place_keys::canonical(key));
    auto names = TRY(inner_->list(k));
    {
        std::lock_guard lock(mutex_);
        // Listing does not use up hidden reads, and neither does exists; only get does.
        for (const auto& [hidden, reads] : hidden_)
            if (parent_of(hidden) == k) std::erase(names, name_of(hidden));
    }
    reorder(names);
    return names;
}

Result<bool> FaultPlace::exists(std::string_view key) {
    TRY(enter("exists"));
    const std::string k = TRY(place_keys::canonical(key));
    {
        std::lock_guard lock(mutex_);
        if (hidden_.contains(k)) return false;
    }
    return inner_->exists(k);
}

Result<std::vector<std::string>> FaultPlace::list_nested(std::string_view key) {
    TRY(enter("list_nested"));
    auto names = TRY(inner_->list_nested(key));
    reorder(names);
    return names;
}

Result<void> FaultPlace::remove(std::string_view key) {
    TRY(enter("remove"));
    {
        std::lock_guard lock(mutex_);
        if (delay_) {
            // Success is reported at once, but the file stays readable in the inner store until
            // flush_deletes.
            delayed_.emplace_back(key);
            return {};
        }
    }
    return inner_->remove(key);
}

} // namespace catalog_core::sync
