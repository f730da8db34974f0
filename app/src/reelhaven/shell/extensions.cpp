#include "reelhaven/shell/extensions.hpp"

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
    return "en";
}

extension_host::TextMap read_secrets(secrets::Store& store, const extension_host::ExtensionInfo& info) {
    extension_host::TextMap out;
    for (const auto& s : info.settings) {
        if (s.kind != extension_host::SettingKind::Secret) continue;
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
    std::shared_ptr<extension_host::ExtensionHost> host =
        built_ins ? extension_host::ExtensionHost::load(extensions_dir, std::move(config), *built_ins)
                  : extension_host::ExtensionHost::load(extensions_dir, std::move(config));
    for (const auto& [id, values] : settings.extension_settings) (void)host->set_settings(id, values);
    for (const auto& info : host->list("en")) (void)host->set_secrets(info.id, read_secrets(store, info));
    return host;
}

} // namespace reelhaven::shell::extensions
