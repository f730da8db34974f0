/*
 * Keeps text secrets in the desktop's Secret Service, reached through the libsecret functions that
 * desktop::secret() hands out, or in a map in memory. The free functions get, set and remove check
 * the key with entry() and then work on whichever Store they are given; get also moves a value
 * from the former service name to the current one. The stores answer with plain error text, which
 * store_failure turns into a catalogue error in those outer functions. Attributes and Items free
 * what a search allocates, so its callers can return early.
 */
#include "reelhaven/shell/secrets.hpp"

#include "reelhaven/shell/desktop_libraries.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::shell::secrets {

using catalog_core::CatalogError;
using catalog_core::ErrorKind;
using catalog_core::fail;

namespace {

const logging::Target log{"reelhaven_lib::secrets"};

tl::unexpected<CatalogError> store_failure(std::string text) {
    return fail(CatalogError::with_text(ErrorKind::Secrets, std::move(text)));
}

// Bytes of the value in UTF-16, or nothing when it is not valid UTF-8.
std::optional<std::size_t> utf16_bytes(std::string_view text) {
    std::size_t bytes = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = p[i];
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > text.size()) return std::nullopt;
        // The mask keeps the payload bits of the lead byte. For C3 A9, len is 2 and 0x7F >> 2 is
        // 0x1F, which leaves 3; then (3 << 6) | 0x29 gives 0xE9, counted as 2 bytes. F0 9F 98 80
        // gives 0x1F600, which needs a surrogate pair and counts as 4.
        std::uint32_t cp = len == 1 ? c : (c & (0x7F >> len));
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The least code point for each length, indexed by len, so that overlong forms are
        // refused: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
        static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        bytes += cp >= 0x10000 ? 4 : 2;
        i += len;
    }
    return bytes;
}

// ---- the Secret Service ----

const SecretSchema* schema() {
    // The schema name takes part in the match along with the two attributes, so changing any of
    // them would hide the secrets already stored. The entry with a null name ends the attribute
    // list.
    static const SecretSchema s = {
        "com.reelhaven.desktop.Secret",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

using desktop::Secret;

// Takes ownership of error: it is freed here once its text is copied, so the caller must not touch
// it afterwards. Null is accepted and gives the general text, for calls that fail without setting
// an error.
std::string take_message(const Secret& s, GError* error) {
    std::string text = error && error->message ? error->message : "unknown failure of the Secret Service";
    if (error) s.error_free(error);
    return text;
}

struct Attributes {
    const Secret& s;
    GHashTable* table;
    Attributes(const Secret& lib, const Entry& e)
        : s(lib), table(s.attributes_build(schema(), "service", e.service.c_str(), "key", e.key.c_str(), nullptr)) {}
    ~Attributes() {
        if (table) s.hash_table_unref(table);
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

// Owns the result list of a search and the reference held on each item, so the early returns in
// read and erase release both. An empty result is a null list, which list_free_full accepts.
struct Items {
    const Secret& s;
    GList* list = nullptr;
    explicit Items(const Secret& lib) : s(lib) {}
    ~Items() { s.list_free_full(list, s.object_unref); }
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;
};

// The list's items are SecretItems: the checked cast would need GObject's type functions linked.
SecretItem* item(void* data) { return static_cast<SecretItem*>(data); }

// Locked items are listed too: a locked keyring answers "not found" otherwise, which would pass for
// an absent secret.
StoreResult<void> search(const Entry& e, bool load_secrets, Items& out) {
    const Secret& s = out.s;
    Attributes attrs(s, e);
    if (!attrs.table) return tl::unexpected(std::string("the entry cannot be described to the Secret Service"));
    GError* error = nullptr;
    // SECRET_SEARCH_ALL asks for every match; without it libsecret returns one at most, and erase
    // could leave duplicates behind. The secrets themselves are loaded only for read.
    int flags = SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    out.list = s.service_search_sync(nullptr, schema(), attrs.table, static_cast<SecretSearchFlags>(flags),
                                     nullptr, &error);
    if (error) return tl::unexpected(take_message(s, error));
    for (GList* l = out.list; l != nullptr; l = l->next) {
        if (s.item_get_locked(item(l->data)))
            return tl::unexpected(std::string("the keyring that holds the secret is locked"));
    }
    return {};
}

// An empty search is "no secret" only when the store could have held one: a session whose Secret
// Service has no default keyring, or a locked one, answers every search with nothing.
StoreResult<void> usable_default_keyring(const Secret& s) {
    GError* error = nullptr;
    SecretService* service = s.service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error || service == nullptr) return tl::unexpected(take_message(s, error));
    SecretCollection* collection =
        s.collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    s.object_unref(service);
    if (error) return tl::unexpected(take_message(s, error));
    if (collection == nullptr) return tl::unexpected(std::string("the Secret Service has no default keyring"));
    const bool locked = s.collection_get_locked(collection);
    s.object_unref(collection);
    if (locked) return tl::unexpected(std::string("the default keyring is locked"));
    return {};
}

class SecretServiceStore final : public Store {
public:
    StoreResult<std::optional<std::string>> read(const Entry& e) override {
        const auto lib = desktop::secret();
        if (!lib) return tl::unexpected(lib.error());
        const Secret& s = **lib;
        Items items(s);
        if (auto found = search(e, true, items); !found) return tl::unexpected(found.error());
        if (items.list == nullptr) {
            if (auto usable = usable_default_keyring(s); !usable) return tl::unexpected(usable.error());
            return std::optional<std::string>();
        }
        SecretValue* value = s.item_get_secret(item(items.list->data));
        if (value == nullptr) return tl::unexpected(std::string("the secret could not be loaded"));
        const gchar* text = s.value_get_text(value);
        // The pointer from value_get_text belongs to value, so the text is copied before value is
        // released. Null means the stored bytes are not text, which is reported as an error and
        // not as an absent secret.
        std::optional<std::string> result;
        if (text != nullptr) result = std::string(text);
        s.value_unref(value);
        if (!result) return tl::unexpected(std::string("the stored secret is not text"));
        return result;
    }

    StoreResult<void> write(const Entry& e, std::string_view value) override {
        const auto lib = desktop::secret();
        if (!lib) return tl::unexpected(lib.error());
        const Secret& s = **lib;
        std::string label = e.service + ": " + e.key;
        std::string text(value);
        GError* error = nullptr;
        // Storing under equal attributes replaces the item, so a repeated write leaves one entry.
        // The last null ends the attribute list of this variadic call.
        gboolean ok = s.password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr,
                                            &error, "service", e.service.c_str(), "key", e.key.c_str(), nullptr);
        if (error || !ok) return tl::unexpected(take_message(s, error));
        return {};
    }

    StoreResult<bool> erase(const Entry& e) override {
        const auto lib = desktop::secret();
        if (!lib) return tl::unexpected(lib.error());
        const Secret& s = **lib;
        Items items(s);
        if (auto found = search(e, false, items); !found) return tl::unexpected(found.error());
        if (items.list == nullptr) {
            if (auto usable = usable_default_keyring(s); !usable) return tl::unexpected(usable.error());
            return false;
        }
        // Deletes the matches one after another. A failure ends the loop with the earlier ones
        // already gone; another call searches anew and goes on with the rest.
        bool removed = false;
        for (GList* l = items.list; l != nullptr; l = l->next) {
            GError* error = nullptr;
            if (!s.item_delete_sync(item(l->data), nullptr, &error) || error)
                return tl::unexpected(take_message(s, error));
            removed = true;
        }
        return removed;
    }
};

} // namespace

StoreResult<Entry> entry(std::string_view service, std::string_view key) {
    if (key.size() > kMaxKeyBytes)
        return tl::unexpected("the key is longer than " + std::to_string(kMaxKeyBytes) + " bytes");
    // The size of "key.service", the 1 being the dot: a 513-byte key under the 9-byte kService
    // makes 523. With the key bounded above, only a very long service can exceed this limit.
    const std::size_t target = key.size() + 1 + service.size();
    if (target > kMaxTargetBytes)
        return tl::unexpected("the entry name is longer than " + std::to_string(kMaxTargetBytes) + " bytes");
    return Entry{std::string(service), std::string(key)};
}

std::shared_ptr<Store> secret_service_store() { return std::make_shared<SecretServiceStore>(); }

// ---- MemoryStore ----

StoreResult<std::optional<std::string>> MemoryStore::read(const Entry& e) {
    std::lock_guard lock(mutex_);
    if (failure_) return tl::unexpected(*failure_);
    auto it = entries_.find({e.service, e.key});
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
}

StoreResult<void> MemoryStore::write(const Entry& e, std::string_view value) {
    std::lock_guard lock(mutex_);
    if (failure_) return tl::unexpected(*failure_);
    // Tested apart from failure_, so that a test can let get read the former entry and then break
    // only the copy.
    if (write_failure_) return tl::unexpected(*write_failure_);
    entries_[{e.service, e.key}] = std::string(value);
    return {};
}

StoreResult<bool> MemoryStore::erase(const Entry& e) {
    std::lock_guard lock(mutex_);
    if (failure_) return tl::unexpected(*failure_);
    return entries_.erase({e.service, e.key}) > 0;
}

// Passing nothing clears the failure. contains and size do not look at it, so a test can inspect
// the entries while the store fails.
void MemoryStore::fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

void MemoryStore::fail_writes_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    write_failure_ = std::move(error);
}

bool MemoryStore::contains(std::string_view service, std::string_view key) const {
    std::lock_guard lock(mutex_);
    return entries_.count({std::string(service), std::string(key)}) > 0;
}

std::size_t MemoryStore::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// ---- operations ----

Result<std::optional<std::string>> get(Store& store, std::string_view key) {
    auto current = entry(kService, key);
    if (!current) return store_failure(current.error());
    auto value = store.read(*current);
    if (!value) return store_failure(value.error());
    // An entry under the current name ends the search here, so a former one that outlived its
    // take-over is not looked at.
    if (*value) return *value;

    auto former = entry(kFormerService, key);
    if (!former) return store_failure(former.error());
    auto old_value = store.read(*former);
    if (!old_value) return store_failure(old_value.error());
    if (!*old_value) return std::optional<std::string>();

    // The former entry stays until the copy is safely written, so a failed take-over is tried again.
    if (auto copied = set(store, key, **old_value); !copied) return tl::unexpected(copied.error());
    (void)store.erase(*former);
    log.info("secret taken over from the former app name", {{"name", key}});
    return *old_value;
}

Result<void> set(Store& store, std::string_view key, std::string_view value) {
    auto current = entry(kService, key);
    if (!current) return store_failure(current.error());
    // The checks come before the write, so a refused value leaves the stored one as it was. The
    // limit counts UTF-16 bytes: 1,280 ASCII letters make exactly 2,560 and pass, one more makes
    // 2,562 and is refused.
    auto bytes = utf16_bytes(value);
    if (!bytes) return store_failure("the secret is not valid UTF-8 text");
    if (*bytes > kMaxValueBytes)
        return store_failure("the secret is longer than " + std::to_string(kMaxValueBytes) + " bytes");
    if (auto written = store.write(*current, value); !written) return store_failure(written.error());
    return {};
}

Result<void> remove(Store& store, std::string_view key) {
    // The former entry has to go as well: if it stayed, the next get would find no current entry
    // and take the old secret over again.
    if (auto former = entry(kFormerService, key)) (void)store.erase(*former);
    auto current = entry(kService, key);
    if (!current) return store_failure(current.error());
    if (auto erased = store.erase(*current); !erased) return store_failure(erased.error());
    return {};
}

} // namespace reelhaven::shell::secrets
