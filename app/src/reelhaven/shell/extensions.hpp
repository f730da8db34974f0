#pragma once
// The extension host of the application state: made once at start from the extensions folder, the
// stored setting values and the keys in the credential store.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/db/settings.hpp"
#include "extension_host/host.hpp"
#include "reelhaven/shell/secrets.hpp"

namespace reelhaven::shell::extensions {

// "Reelhaven/<version>", the only entry of every plug-in's base configuration.
std::string user_agent();

// The credential-store account of one secret setting: id, ":", key. An id never holds ":", so no
// two (id, key) pairs share an account.
std::string secret_account(std::string_view id, std::string_view key);

// "en", "fr" or "de".
std::string_view language_code(catalog_core::UiLanguage language);

// The stored values of the extension's secret settings that have one; a store that cannot be read
// is logged ("secret not read") and the setting left out.
extension_host::TextMap read_secrets(secrets::Store& store, const extension_host::ExtensionInfo& info);

// The built-in extensions, then the installed folders; then every stored setting map and the keys
// pushed in. A failed push is ignored.
std::shared_ptr<extension_host::ExtensionHost> build_host(
    const std::filesystem::path& extensions_dir, const catalog_core::AppSettings& settings, secrets::Store& store,
    const std::optional<std::vector<extension_host::BuiltInPackage>>& built_ins = std::nullopt);

// Builds with the tests only: with RVH_TEST_WIKIDATA_URL (https) the built-in "wikidata" asks that
// endpoint, may reach only its host, and trusts RVH_TEST_CA_FILE too. None otherwise.
using EnvReader = std::function<std::optional<std::string>(std::string_view)>;
std::optional<std::vector<extension_host::BuiltInPackage>> test_built_ins(const EnvReader& getenv);

} // namespace reelhaven::shell::extensions
