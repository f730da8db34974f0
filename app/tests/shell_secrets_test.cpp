/*
 * Checks reading, writing and deleting secrets on top of an exchangeable store. The general cases
 * run the same steps on an in-memory store and, when an environment variable asks for it, on the
 * desktop's keyring through libsecret. The in-memory store can also be told to fail, which is how
 * error texts and an interrupted take-over from the former service name are tested. The last three
 * cases each need a particular kind of desktop session and skip themselves in any other.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <libsecret/secret.h>

#include "reelhaven/shell/logging.hpp"
#include "reelhaven/shell/secrets.hpp"
#include "shell_test_support.hpp"

namespace {

using namespace reelhaven::shell;
using secrets::Entry;
using secrets::MemoryStore;

// The number counts units, not bytes: 1,279 times "é" is 2,558 bytes.
std::string repeat(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

// The result of secrets::entry is dereferenced unchecked, so the names passed here must lie within
// the length limits.
Entry entry_of(std::string_view service, std::string_view key) { return *secrets::entry(service, key); }

// Every case runs against the fake and, under a session with a Secret Service (the secrets runner
// script), against the real keyring as well.
std::vector<std::pair<std::string, std::shared_ptr<secrets::Store>>> stores() {
    std::vector<std::pair<std::string, std::shared_ptr<secrets::Store>>> out;
    out.emplace_back("memory", std::make_shared<MemoryStore>());
    // getenv gives null for an unset variable, so the pointer is tested before it is compared.
    const char* mode = std::getenv("RVH_SECRET_SERVICE_TEST");
    if (mode && std::string_view(mode) == "running") out.emplace_back("secret service", secrets::secret_service_store());
    return out;
}

// Keys unique to this run, so a real keyring left from an earlier run cannot answer.
std::string unique_key(std::string_view base) {
    return std::string(base) + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

TEST(ShellSecrets, RoundTripOverwriteAndDelete) {
    for (auto& [name, store] : stores()) {
        // Each call gives a new suffix, so the key is made once per store and reused for all
        // steps.
        const auto key = unique_key("sync-webdav:anna@dav.example");
        // The result has two layers: the outer one tells whether the store could be used, the
        // inner one whether the secret exists. An absent secret is therefore a success with an
        // empty value.
        auto absent = secrets::get(*store, key);
        ASSERT_TRUE(absent) << name << ": " << absent.error().message();
        EXPECT_FALSE(*absent) << name;

        ASSERT_TRUE(secrets::set(*store, key, "pässwörd ✓")) << name;
        EXPECT_EQ(secrets::get(*store, key).value(), std::optional<std::string>("pässwörd ✓")) << name;
        ASSERT_TRUE(secrets::set(*store, key, "second")) << name;
        EXPECT_EQ(secrets::get(*store, key).value(), std::optional<std::string>("second")) << name;

        ASSERT_TRUE(secrets::remove(*store, key)) << name;
        EXPECT_FALSE(secrets::get(*store, key).value()) << name;
        EXPECT_TRUE(secrets::remove(*store, key)) << name << ": deleting an absent key succeeds";
    }
}

TEST(ShellSecrets, FormerEntriesAreTakenOverOnRead) {
    for (auto& [name, store] : stores()) {
        // Only under the former name: copied, the former entry removed.
        const auto key = unique_key("sync-s3:AKIA@s3.example/bucket");
        // Writes through the store itself, since secrets::set would file the value under the
        // current service name.
        ASSERT_TRUE(store->write(entry_of(secrets::kFormerService, key), "old secret")) << name;
        EXPECT_EQ(secrets::get(*store, key).value(), std::optional<std::string>("old secret")) << name;
        // Read from the store directly, because another secrets::get would do a take-over of its
        // own and could hide that the first one had not copied the value or removed the former
        // entry.
        EXPECT_EQ(store->read(entry_of(secrets::kService, key)).value(), std::optional<std::string>("old secret"));
        EXPECT_FALSE(store->read(entry_of(secrets::kFormerService, key)).value()) << name;

        // Under both names: the current one wins and reads leave the former alone; delete removes both.
        const auto both = unique_key("ext-tmdb-api_key");
        ASSERT_TRUE(store->write(entry_of(secrets::kFormerService, both), "former"));
        ASSERT_TRUE(store->write(entry_of(secrets::kService, both), "current"));
        EXPECT_EQ(secrets::get(*store, both).value(), std::optional<std::string>("current")) << name;
        EXPECT_EQ(store->read(entry_of(secrets::kFormerService, both)).value(), std::optional<std::string>("former"));
        // Both entries have to go. If the former one stayed, the next get would take it over and
        // the deleted secret would be back.
        ASSERT_TRUE(secrets::remove(*store, both));
        EXPECT_FALSE(store->read(entry_of(secrets::kFormerService, both)).value()) << name;
        EXPECT_FALSE(store->read(entry_of(secrets::kService, both)).value()) << name;
    }
}

// The limit is counted in UTF-16 units, not in bytes or characters. 1,281 letters "a" are refused
// at 1,281 UTF-8 bytes, while 640 emoji are stored at 2,560, because each emoji is a surrogate
// pair and 640 * 2 = 1280. In the fourth case 1,279 + 2 = 1,281 units is one too many. Text that
// is not valid UTF-8 is refused as well.
TEST(ShellSecrets, SizeLimitsOfEntriesAndValues) {
    for (auto& [name, store] : stores()) {
        const auto key = unique_key("limits");
        struct Case {
            const char* what;
            std::string value;
            bool stored;
        };
        const Case cases[] = {
            {"1280 UTF-16 units", repeat("a", 1280), true},
            {"1281 UTF-16 units", repeat("a", 1281), false},
            {"640 surrogate pairs (2560 bytes)", repeat("\xF0\x9F\x98\x80", 640), true},
            {"1279 units and a pair (2562 bytes)", repeat("é", 1279) + "\xF0\x9F\x98\x80", false},
            {"not UTF-8", "\xff\xfe", false},
        };
        for (const auto& c : cases) {
            auto result = secrets::set(*store, key, c.value);
            EXPECT_EQ(bool(result), c.stored) << name << ": " << c.what;
            if (!result) {
                EXPECT_EQ(result.error().code(), "secrets") << c.what;
            }
            if (c.stored) {
                EXPECT_EQ(secrets::get(*store, key).value(), std::optional<std::string>(c.value)) << c.what;
            }
        }
        (void)secrets::remove(*store, key);
    }
    // Entry handles refuse over-long names before the store is asked.
    EXPECT_TRUE(secrets::entry(secrets::kService, repeat("k", 513)));
    // The key has a limit of its own, 513, far below the one for service and key together.
    EXPECT_FALSE(secrets::entry(secrets::kService, repeat("k", 514)));
    EXPECT_TRUE(secrets::entry(repeat("s", 32'766 - 10), repeat("k", 9))); // 9 + 1 + 32,756 = 32,766
    // 10 + 1 + 32,757 = 32,768, which is over the joined limit although the key is short.
    EXPECT_FALSE(secrets::entry(repeat("s", 32'767 - 10), repeat("k", 10)));

    MemoryStore store;
    // A key that is too long gives an error even on reading, not the empty value of an absent
    // secret.
    auto refused = secrets::get(store, repeat("k", 600));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "secrets");
    EXPECT_EQ(store.size(), 0u);
}

TEST(ShellSecrets, StoreFailuresBecomeTheSecretsError) {
    MemoryStore store;
    store.fail_with("The name org.freedesktop.secrets was not provided by any .service files");
    // The three calls finish before the loop body first runs. map drops the value that get
    // carries, so that all three results have the same type, as a braced list requires.
    for (auto result : {secrets::get(store, "k").map([](auto) {}), secrets::set(store, "k", "v"), secrets::remove(store, "k")}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code(), "secrets");
        // text() is the store's own reason, word for word; message() puts the general sentence in
        // front of it.
        EXPECT_EQ(result.error().text(), "The name org.freedesktop.secrets was not provided by any .service files");
        EXPECT_EQ(result.error().message(),
                  "the credential store could not be used: The name org.freedesktop.secrets was not provided by any "
                  ".service files");
    }
}

// The take-over writes the new entry first and deletes the former one after that. With writes
// failing it stops in between, and the single copy of the secret must still be there.
TEST(ShellSecrets, AFailedTakeOverKeepsTheFormerEntry) {
    MemoryStore store;
    ASSERT_TRUE(store.write(entry_of(secrets::kFormerService, "k"), "old"));
    store.fail_writes_with("Cannot create an item in a locked collection");
    // The read reports the failed write as an error instead of quietly returning the old value.
    auto result = secrets::get(store, "k");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Cannot create an item in a locked collection");
    EXPECT_TRUE(store.contains(secrets::kFormerService, "k"));
    // Clears the failure. The same read now completes the take-over, and the former entry goes.
    store.fail_writes_with(std::nullopt);
    EXPECT_EQ(secrets::get(store, "k").value(), std::optional<std::string>("old"));
    EXPECT_FALSE(store.contains(secrets::kFormerService, "k"));
}

TEST(ShellSecrets, TheTakeOverIsLoggedOnceAndNeverWithTheValue) {
    shell_test::TempDir dir;
    int code = shell_test::run_in_child([&] {
        if (!logging::init(dir.path(), Environment())) return 2;
        MemoryStore store;
        if (!store.write(entry_of(secrets::kFormerService, "sync-gdrive:anna@example.org"), "refresh-token-SECRET"))
            return 3;
        if (secrets::get(store, "sync-gdrive:anna@example.org").value() != "refresh-token-SECRET") return 4;
        // The second read finds the current entry, so it must add no further line to the log.
        if (secrets::get(store, "sync-gdrive:anna@example.org").value() != "refresh-token-SECRET") return 5;
        return 0;
    });
    ASSERT_EQ(code, 0);
    const auto text = shell_test::read_file(dir / logging::file_name_for(std::chrono::system_clock::now()));
    // The search is case-sensitive, so the lower-case "secrets" in the log target does not match;
    // just the stored value contains the word in capitals. The key's name, on the other hand, is
    // meant to appear in the line.
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    const std::string line =
        "reelhaven_lib::secrets: secret taken over from the former app name name=sync-gdrive:anna@example.org";
    auto first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    // Searching on from just behind the first match proves that the line was written once.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos);
}

// Run by the secrets runner script with no session bus, or with a bus but no Secret Service.
TEST(ShellSecretsService, WithoutASecretServiceEveryOperationFailsClearly) {
    const char* mode = std::getenv("RVH_SECRET_SERVICE_TEST");
    if (!mode || std::string_view(mode) != "absent") GTEST_SKIP() << "needs a session without a Secret Service";
    auto store = secrets::secret_service_store();
    for (auto result : {secrets::get(*store, "k").map([](auto) {}), secrets::set(*store, "k", "v"),
                        secrets::remove(*store, "k")}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code(), "secrets");
        // The reason differs between having no bus and having a bus without the service, so the
        // test asks just that there is one, and checks the fixed sentence in front of it.
        EXPECT_FALSE(result.error().text().empty());
        EXPECT_TRUE(result.error().message().starts_with("the credential store could not be used: "));
    }
}

TEST(ShellSecretsService, RealKeyringStoresTheKeyInAttributesAndNotTheSecretInTheLabel) {
    const char* mode = std::getenv("RVH_SECRET_SERVICE_TEST");
    if (!mode || std::string_view(mode) != "running") GTEST_SKIP() << "needs a session with a Secret Service";
    auto store = secrets::secret_service_store();
    const auto key = unique_key("ext-demo-token");
    ASSERT_TRUE(secrets::set(*store, key, "label-must-not-hold-this"));
    // The same key under another service is another entry.
    EXPECT_FALSE(store->read(entry_of("Elsewhere", key)).value());

    // Every item carrying the key, whatever its schema, as another program would list them.
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    // The table was made without free functions, so it borrows both strings. The casts are there
    // because GLib takes non-const pointers, and key has to outlive the table.
    g_hash_table_insert(attrs, const_cast<char*>("key"), const_cast<char*>(key.c_str()));
    GError* error = nullptr;
    // The two null pointers stand for the default service and for any schema. SECRET_SEARCH_ALL
    // matters for the count below: without it the search returns one item at most, and a duplicate
    // would go unseen.
    GList* items = secret_service_search_sync(nullptr, nullptr, attrs,
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL), nullptr, &error);
    g_hash_table_unref(attrs);
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_EQ(g_list_length(items), 1u);
    gchar* label = secret_item_get_label(SECRET_ITEM(items->data));
    GHashTable* found = secret_item_get_attributes(SECRET_ITEM(items->data));
    EXPECT_EQ(std::string(label).find("label-must-not-hold-this"), std::string::npos) << label;
    EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(found, "service")), "Reelhaven");
    // Label, attribute table and list belong to the caller. The list holds a reference to each
    // item, hence the version that also releases the elements.
    g_free(label);
    g_hash_table_unref(found);
    g_list_free_full(items, g_object_unref);

    // Deleting the entry also keeps the test from leaving it in a real keyring.
    ASSERT_TRUE(secrets::remove(*store, key));
    EXPECT_FALSE(secrets::get(*store, key).value());
}

// Run by the secrets runner script in a keyring session of its own, since a locked keyring cannot be
// unlocked again without a prompt.
TEST(ShellSecretsService, ALockedKeyringIsAnErrorNotAnAbsentSecret) {
    const char* mode = std::getenv("RVH_SECRET_SERVICE_TEST");
    if (!mode || std::string_view(mode) != "lock") GTEST_SKIP() << "needs a keyring session of its own";
    auto store = secrets::secret_service_store();
    const auto key = unique_key("sync-webdav:locked@dav.example");
    // Stored while the keyring is still unlocked, so that one of the two keys tried below does
    // exist.
    ASSERT_TRUE(secrets::set(*store, key, "v"));

    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    // The list takes no reference of its own to the collection. Its nodes are freed below with
    // g_list_free and the collection is released separately.
    GList* objects = g_list_append(nullptr, collection);
    // The call returns how many objects were locked. It can give 0 without setting an error, so
    // the message is read just when there is one.
    ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1) << (error ? error->message : "");
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);

    // The key that was never stored is the telling one. On an unlocked keyring, reading it would
    // succeed with an empty value and deleting it would succeed too; on a locked one both must
    // fail, since nobody can tell whether the entry exists.
    for (auto key_tried : {key, unique_key("never-stored")}) {
        for (auto result : {secrets::get(*store, key_tried).map([](auto) {}), secrets::set(*store, key_tried, "w"),
                            secrets::remove(*store, key_tried)}) {
            ASSERT_FALSE(result) << key_tried;
            EXPECT_EQ(result.error().code(), "secrets");
        }
    }
}

} // namespace
