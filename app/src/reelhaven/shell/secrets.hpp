#pragma once
// Secrets (passwords, access keys, tokens) in the credential store, one entry per key under the service
// "Reelhaven"; an entry left under the former name "Vidora" is taken over on its first read.
// The store is the Secret Service (libsecret); there is no plain-text fallback.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "catalog_core/error.hpp"

namespace reelhaven::shell::secrets {

using catalog_core::Result;

inline constexpr std::string_view kService = "Reelhaven";
inline constexpr std::string_view kFormerService = "Vidora";
// The limits of the store's entries, counted in UTF-8 bytes, and of a value, in UTF-16 bytes.
inline constexpr std::size_t kMaxKeyBytes = 513;
inline constexpr std::size_t kMaxTargetBytes = 32'767;
inline constexpr std::size_t kMaxValueBytes = 2'560;

// Errors of the store are its own description of the failure.
template <class T>
using StoreResult = tl::expected<T, std::string>;

struct Entry {
    std::string service;
    std::string key;
};

// A handle on the entry (service, key); refuses a key or target name ("key.service") over the limits.
StoreResult<Entry> entry(std::string_view service, std::string_view key);

// The credential store: one text value per entry.
class Store {
public:
    virtual ~Store() = default;
    // The value, or nothing when no entry exists.
    virtual StoreResult<std::optional<std::string>> read(const Entry& entry) = 0;
    // Creates the entry or replaces its value.
    virtual StoreResult<void> write(const Entry& entry, std::string_view value) = 0;
    // True when an entry was removed.
    virtual StoreResult<bool> erase(const Entry& entry) = 0;
};

// The Secret Service on the session bus (gnome-keyring, KWallet): items with the attributes service and
// key, labelled with the key only. Without a Secret Service, or with the keyring locked, every
// operation fails with the store's error text.
std::shared_ptr<Store> secret_service_store();

// A store in memory for tests; it can be told to fail.
class MemoryStore final : public Store {
public:
    StoreResult<std::optional<std::string>> read(const Entry& entry) override;
    StoreResult<void> write(const Entry& entry, std::string_view value) override;
    StoreResult<bool> erase(const Entry& entry) override;

    void fail_with(std::optional<std::string> error);
    void fail_writes_with(std::optional<std::string> error);
    bool contains(std::string_view service, std::string_view key) const;
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> entries_;
    std::optional<std::string> failure_;
    std::optional<std::string> write_failure_;
};

// The operations, failing with the catalogue error "secrets" that carries the store's text.
// The value itself is never logged.
Result<std::optional<std::string>> get(Store& store, std::string_view key);
Result<void> set(Store& store, std::string_view key, std::string_view value);
// Removes the entry under both names; an absent entry counts as done.
Result<void> remove(Store& store, std::string_view key);

} // namespace reelhaven::shell::secrets
