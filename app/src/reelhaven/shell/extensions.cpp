/*
 * Builds the extension host and supplies it with stored settings and secrets. The built-in
 * packages come from the caller, else from the test override, else from the host's own default.
 * Stored setting maps are pushed in first, then the host's list of extensions drives the reading
 * of secrets, one account per extension and key. A secret that cannot be read costs only that one
 * entry.
 */
#include "reelhaven/shell/extensions.hpp"

#include <cstdlib>
#include <deque>

#include <nlohmann/json.hpp>

#include "reelhaven/shell/config.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::shell::extensions {

namespace {
const logging::Target log{"reelhaven_lib::extension_commands"};
} // namespace

std::string user_agent() { return std::string(AppConfig{}.user_agent); }

std::string secret_account(std::string_view id, std::string_view key) {
    return std::string(id) + ":" + std::string(key);
}

std::string_view language_code(catalog_core::UiLanguage language) {
    switch (language) {
    case catalog_core::UiLanguage::Fr: return "fr";
    case catalog_core::UiLanguage::De: return "de";
    case catalog_core::UiLanguage::En: break;
    }
    // Reached for English and for a value outside the enumeration.
    return "en";
}

extension_host::TextMap read_secrets(secrets::Store& store, const extension_host::ExtensionInfo& info) {
    extension_host::TextMap out;
    for (const auto& s : info.settings) {
        if (s.kind != extension_host::SettingKind::Secret) continue;
        // Two levels of result: an error means the store could not be read and is logged, while a
        // success holding nothing means no secret is stored and is passed over silently.
        auto value = secrets::get(store, secret_account(info.id, s.key));
        if (!value) {
            log.warn("secret not read", {{"id", info.id}, {"key", s.key}, {"err", value.error().text()}});
            continue;
        }
        if (*value) out.emplace(s.key, std::move(**value));
    }
    return out;
}

std::shared_ptr<extension_host::ExtensionHost> build_host(
    const std::filesystem::path& extensions_dir, const catalog_core::AppSettings& settings, secrets::Store& store,
    const std::optional<std::vector<extension_host::BuiltInPackage>>& built_ins) {
    extension_host::PluginConfig config{{"user_agent", user_agent()}};
    // The caller's packages take precedence; the process environment is consulted only without
    // them.
    const auto chosen = built_ins ? built_ins : test_built_ins([](std::string_view name) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(name).c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
    });
    std::shared_ptr<extension_host::ExtensionHost> host =
        chosen ? extension_host::ExtensionHost::load(extensions_dir, std::move(config), *chosen)
               : extension_host::ExtensionHost::load(extensions_dir, std::move(config));
    // Goes by the ids found in the stored settings, whereas the secrets below go by the extensions
    // the host lists.
    for (const auto& [id, values] : settings.extension_settings) (void)host->set_settings(id, values);
    for (const auto& info : host->list("en")) (void)host->set_secrets(info.id, read_secrets(store, info));
    return host;
}

std::optional<std::vector<extension_host::BuiltInPackage>> test_built_ins(const EnvReader& getenv) {
#ifdef RVH_WIKIDATA_TEST_SETTINGS
    const auto url = getenv("RVH_TEST_WIKIDATA_URL");
    if (!url) return std::nullopt;
    constexpr std::string_view scheme = "https://";
    // The scheme is cut only where present, and its absence is refused below. After the scheme,
    // "localhost:8443/api" is cut at the first ":" and leaves "localhost" as host.
    const std::string_view rest = std::string_view(*url).substr(url->starts_with(scheme) ? scheme.size() : 0);
    const std::string host(rest.substr(0, rest.find_first_of(":/?#")));
    if (!url->starts_with(scheme) || host.empty()) {
        log.warn("test endpoint refused", {{"url", *url}});
        return std::nullopt;
    }
    // Static, because the views must stay valid after this returns. A deque's push_back leaves
    // earlier strings where they are; a growing vector would move them and could leave the views
    // dangling.
    static std::deque<std::string> manifests; // the packages only view their manifest text
    const auto table = extension_host::built_in_packages();
    std::vector<extension_host::BuiltInPackage> out(table.begin(), table.end());
    for (auto& b : out) {
        // With exceptions off, unreadable text gives a discarded value, which is not an object, so
        // that package passes through unchanged.
        auto manifest = nlohmann::ordered_json::parse(b.manifest, nullptr, false);
        if (!manifest.is_object() || manifest.value("id", "") != "wikidata") continue;
        manifest["hosts"] = nlohmann::ordered_json::array({host});
        manifests.push_back(manifest.dump());
        b.manifest = manifests.back();
        b.configuration = {{"api_url", *url}};
        b.trusted_ca_file = getenv("RVH_TEST_CA_FILE");
    }
    return out;
#else
    (void)getenv;
    return std::nullopt;
#endif
}

} // namespace reelhaven::shell::extensions
