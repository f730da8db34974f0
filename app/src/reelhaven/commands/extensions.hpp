#pragma once
// The extension commands: the list of extensions with their state, turning them on and off, their
// settings and keys, the status of their data, packages inspected, installed and removed, and the
// data preparation on a thread of its own with its two events. The list of metadata sources made
// from the extensions lives here too.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extension_host/host.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/commands/library_config.hpp"

namespace reelhaven::commands::extension_commands {

using extension_host::ExtensionError;
using extension_host::ExtensionErrorKind;
using extension_host::ExtensionInfo;

std::string_view extension_error_code(ExtensionErrorKind kind);
// The record {code, message: the error's text, issues: []}, after the warning "extension call failed".
dispatch::CommandError log_call_failed(std::string_view code, const ExtensionError& error);

// "en", "fr" or "de", read under the settings lock.
std::string ui_language(AppState& state);

// ---- the records sent to the page, every key written, absent values as null
struct SourceEntry {
    std::string id;
    std::string name;
    std::string search_hint;
    std::optional<std::string> id_pattern;
    std::optional<std::string> link_pattern;
    std::optional<std::string> series_link_pattern;
    std::string movie_provider;
    std::string series_provider;
    std::string attribution;
    std::optional<std::string> attribution_link;
    std::optional<std::string> logo;
    std::optional<std::string> needs; // "setting", "preparation"
};

// An item count past 4,294,967,295 is written as that.
std::uint32_t capped_items(std::uint64_t items);
void write_info(catalog_core::json::TextWriter& w, const ExtensionInfo& info); // the members only
std::string info_json(const ExtensionInfo& info);
std::string preparation_json(const extension_host::Status& status);
std::string inspect_json(const ExtensionInfo& info, const std::optional<std::string>& replaces);
std::string sources_json(const std::vector<SourceEntry>& sources);

// Every loaded extension with "enabled" and "preparing", in the host's order, as JSON.
std::string list_extensions(AppState& state);
// The usable metadata sources: turned-off extensions and those without a source part left out.
std::vector<SourceEntry> list_sources(AppState& state);

// ---- data preparation
// Lets progress through: the first report, then at most one each 250 ms, and every report with
// done equal to total.
class ProgressGate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit ProgressGate(Clock clock = [] { return std::chrono::steady_clock::now(); });
    bool pass(const extension_host::Progress& progress);

private:
    Clock clock_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point last_;
};

// "extension-progress" and "extension-finished" payloads.
std::string progress_json(std::string_view id, const extension_host::Progress& progress);
std::string finished_json(std::string_view id, const extension_host::ExtResult<extension_host::Status>& outcome,
                          bool cancelled);

// The data language first, then each title language "<language>-<region>" not yet listed.
std::vector<std::string> preparation_languages(const SourceOptions& options);

void register_extension_commands(dispatch::Dispatcher& d);

} // namespace reelhaven::commands::extension_commands
