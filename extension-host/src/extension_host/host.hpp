#pragma once
// The extension host: the registry of loaded extensions (the built-in ones first, then the folders
// of the extensions folder), their settings and secrets, their plug-in instances and the seven calls.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "extension_host/error.hpp"
#include "extension_host/manifest.hpp"
#include "extension_host/package.hpp"
#include "extension_host/protocol.hpp"
#include "extension_host/runtime.hpp"
#include "extension_host/storage.hpp"
#include "extension_host/work_details.hpp"

namespace extension_host {

using PluginConfig = std::vector<std::pair<std::string, std::string>>;
using TextMap = std::map<std::string, std::string>;

// An extension compiled into the program.
struct BuiltInPackage {
    std::string_view manifest;
    std::span<const std::uint8_t> module;
    // Configuration entries of this extension alone, over the host's (test builds: another endpoint).
    std::vector<std::pair<std::string, std::string>> configuration = {};
    std::optional<std::string> trusted_ca_file = std::nullopt;  // an extra CA for its requests (tests)
};
// The program's own: registered before any installed folder.
std::span<const BuiltInPackage> built_in_packages();

struct LogEvent {
    LogLevel level = LogLevel::Info;
    std::string message;
    std::vector<std::pair<std::string, std::string>> fields;
};
using LogSink = std::function<void(const LogEvent&)>;
// Through spdlog, target "extension_host".
void log_to_spdlog(const LogEvent& event);

struct ChoiceOptionView {
    std::string value;
    std::string label;
    bool operator==(const ChoiceOptionView&) const = default;
};

struct SettingView {
    std::string key;
    SettingKind kind = SettingKind::Folder;
    std::string label;
    std::string hint;
    std::vector<ChoiceOptionView> options;  // choices only
    std::optional<std::string> link;
    bool optional = false;
    std::optional<std::string> value;
    bool is_set = false;
    bool operator==(const SettingView&) const = default;
};

// A source section with its texts in one language.
struct SourceView {
    std::string name;
    std::string search_hint;
    std::optional<std::string> id_pattern;
    std::optional<std::string> link_pattern;
    std::optional<std::string> series_link_pattern;
    std::optional<Providers> providers;
    std::vector<std::string> tracked;
    std::string attribution;
    std::optional<std::string> attribution_link;
    bool operator==(const SourceView&) const = default;
};

struct ExtensionInfo {
    std::string id;
    std::string name;
    std::string version;
    std::string description;
    std::string notice;
    std::vector<std::string> hosts;
    bool built_in = false;
    std::optional<std::string> problem;
    std::vector<SettingView> settings;
    bool storage = false;
    bool prepares = false;
    std::optional<SourceView> source;
    std::optional<std::string> logo;
};

// Given only by a data preparation: its own storage and where its progress goes.
struct PrepareContext {
    std::shared_ptr<ExtensionStorage> storage;
    ProgressSink progress;
};

inline constexpr std::uint32_t kPageLimit = 4096;              // 256 MiB
inline constexpr std::uint32_t kPreparationPageLimit = 16384;  // 1 GiB
inline constexpr std::chrono::milliseconds kCallTimeLimit{30000};

class Extension {
public:
    Extension(Manifest manifest, bool built_in, Bytes wasm, std::optional<std::filesystem::path> dir,
              PluginConfig plugin_config, TextMap settings, std::optional<std::string> logo);

    const Manifest& manifest() const { return manifest_; }
    const Bytes& wasm() const { return wasm_; }
    const std::optional<std::filesystem::path>& dir() const { return dir_; }
    const std::optional<std::string>& logo() const { return logo_; }
    bool built_in() const { return built_in_; }

    ExtensionInfo info(std::string_view language) const;
    TextMap settings_values() const;
    std::optional<std::string> problem() const;
    std::shared_ptr<ExtensionStorage> storage() const;

    // A new instance, or "the module does not start: …". Leaves the slot alone.
    Outcome<std::unique_ptr<Instance>> start(const PrepareContext* prepare = nullptr) const;
    // The same, stopped by `cancel` (a data preparation's own instance).
    Outcome<std::unique_ptr<Instance>> start(const PrepareContext* prepare, CancelHandle cancel) const;
    // The text with every stored secret value of the extension, and every one of `more`, as "•••".
    std::string masked(std::string text, const std::vector<std::string>& more = {}) const;
    // What start hands the runtime, for the start itself and the tests.
    ModuleSpec module_spec(const PrepareContext* prepare) const;

private:
    friend class ExtensionHost;
    struct FailedStart {
        std::string text;
    };
    using Slot = std::variant<std::monostate, std::unique_ptr<Instance>, FailedStart>;

    const Manifest manifest_;
    const bool built_in_;
    const Bytes wasm_;
    const std::optional<std::filesystem::path> dir_;
    const PluginConfig plugin_config_;
    const std::optional<std::string> logo_;

    mutable std::mutex settings_mutex_;
    TextMap settings_;
    mutable std::mutex secrets_mutex_;
    TextMap secrets_;
    mutable std::mutex instance_mutex_;
    Slot instance_;
    mutable std::mutex problem_mutex_;
    std::optional<std::string> problem_;
    mutable std::mutex storage_mutex_;
    std::shared_ptr<ExtensionStorage> storage_;
    // Keys under test by a running call, masked in its log lines as the stored ones are.
    struct PendingSecrets {
        std::mutex mutex;
        std::vector<std::string> values;
    };
    const std::shared_ptr<PendingSecrets> pending_ = std::make_shared<PendingSecrets>();
    // Set once by the registration of a built-in, before any start.
    std::vector<std::pair<std::string, std::string>> built_in_config_;
    std::optional<std::string> trusted_ca_file_;
};

class ExtensionHost {
public:
    static std::unique_ptr<ExtensionHost> load(std::optional<std::filesystem::path> extensions_dir,
                                               PluginConfig plugin_config,
                                               std::span<const BuiltInPackage> built_ins = built_in_packages(),
                                               LogSink log = log_to_spdlog);

    ExtResult<void> register_package(std::string_view manifest, Bytes module, bool built_in);
    ExtResult<void> register_built_in(const BuiltInPackage& package);
    ExtResult<void> register_extension(std::shared_ptr<Extension> extension);
    ExtResult<std::shared_ptr<Extension>> find(std::string_view id) const;
    std::vector<ExtensionInfo> list(std::string_view language) const;
    ExtResult<void> set_settings(std::string_view id, TextMap settings);
    ExtResult<void> set_secrets(std::string_view id, TextMap secrets);

    ExtResult<std::vector<SearchHit>> call_search(std::string_view id, const SearchRequest& request);
    ExtResult<WorkDetails> call_details(std::string_view id, const DetailsRequest& request);
    ExtResult<std::optional<std::string>> call_find(std::string_view id, const FindRequest& request);
    ExtResult<Bytes> call_image(std::string_view id, const ImageRequest& request);
    ExtResult<std::vector<Link>> call_links(std::string_view id, const LinksRequest& request);
    ExtResult<Status> call_status(std::string_view id);
    ExtResult<void> call_check(std::string_view id, const CheckRequest& request);

    // One export call through the extension's kept instance: none when the manifest does not
    // provide the export.
    ExtResult<std::optional<Bytes>> call_export(std::string_view id, std::string_view export_name, const Bytes& request);
    // The same; the failure text masks `pending_secrets` too (values not yet stored).
    ExtResult<std::optional<Bytes>> call_export(std::string_view id, std::string_view export_name, const Bytes& request,
                                                const std::vector<std::string>& pending_secrets);

    // ---- installation and removal
    // The package's description and the version of the loaded extension it would replace.
    using Inspection = std::pair<ExtensionInfo, std::optional<std::string>>;
    ExtResult<Inspection> inspect_package(const std::filesystem::path& path, std::string_view language) const;
    ExtResult<Inspection> inspect_contents(const package::PackageContents& contents, std::string_view language) const;
    ExtResult<ExtensionInfo> install(const std::filesystem::path& path, std::string_view language);
    // From a package read once: the caller may have looked at it first.
    ExtResult<ExtensionInfo> install_contents(const package::PackageContents& contents, std::string_view language);
    ExtResult<void> uninstall(std::string_view id);
    // "<name>.tmp" written and synced, then renamed over `name`.
    static ExtResult<void> write_atomically(const std::filesystem::path& folder, std::string_view name,
                                            const Bytes& bytes);

    const PluginConfig& plugin_config() const { return plugin_config_; }
    const std::optional<std::filesystem::path>& extensions_dir() const { return extensions_dir_; }

private:
    ExtensionHost(std::optional<std::filesystem::path> dir, PluginConfig config, LogSink log);
    ExtResult<std::shared_ptr<Extension>> load_folder(const std::filesystem::path& dir) const;
    ExtResult<void> replace_map(std::string_view id, std::mutex Extension::*mutex, TextMap Extension::*map, TextMap values);
    void log(LogLevel level, std::string message, std::vector<std::pair<std::string, std::string>> fields) const;

    const PluginConfig plugin_config_;
    const std::optional<std::filesystem::path> extensions_dir_;
    const LogSink log_;
    mutable std::shared_mutex mutex_;
    std::vector<std::shared_ptr<Extension>> extensions_;
};

// The marker of an installation whose files are being moved into place: its lines say which
// "<name>.tmp" files to rename and which files to delete.
inline constexpr std::string_view kInstallMarker = "install.pending";
// Completes the installation a marker describes (the process ended during the renames); nothing
// without a marker.
ExtResult<void> finish_pending_install(const std::filesystem::path& folder);

// `text` with every value of four bytes or more masked, then kept to `cap` bytes: the cut never
// goes through a mask, and the first bytes of a value that it leaves at the end are masked too.
std::string mask_and_cut(std::string_view text, std::vector<std::string> values, std::size_t cap);

namespace testing {
// Called after each step of the move into place ("rename <name>", "remove <name>"): tests end the
// process there.
using InstallHook = std::function<void(std::string_view step)>;
void set_install_hook(InstallHook hook);
}  // namespace testing

}  // namespace extension_host
