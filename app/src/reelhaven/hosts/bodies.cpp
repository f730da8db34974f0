/*
 * Serves the commands that need the desktop or the environment rather than the catalog, as lambdas
 * handed to the dispatcher under their command names. Each lambda reads its arguments from the
 * context and returns an Outcome: a value, null for a plain success, or an error the page can
 * show. Finding the region, the save folder and the newest log is left to functions that report
 * "nothing" as an empty optional, which the lambdas turn into JSON null or a fallback.
 */
#include "reelhaven/hosts/bodies.hpp"

#include <cstdlib>
#include <system_error>

#include "catalog_core/import/import_file.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/hosts/opener.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::hosts {

namespace fs = std::filesystem;

namespace {

using catalog_core::CatalogError;
using dispatch::CommandContext;
using dispatch::Outcome;

// The page's own errors.
const shell::logging::Target ui_log{"ui"};

// A report from the page is text from outside: one bounded log line.
constexpr std::size_t kMaxReport = 4000;

// The limit counts bytes and the ellipsis comes on top: a text of 5000 bytes keeps its first 4000
// and gains the mark, one of exactly 4000 passes unchanged.
std::string bounded(std::string text) {
    if (text.size() > kMaxReport) {
        text.resize(kMaxReport);
        text += "…";
    }
    return text;
}

Outcome open_failed(std::string message) { return Outcome::error(dispatch::CommandError{"open", std::move(message), {}}); }

// The "*.log" file written last; among equal times the one listed last. None when the folder
// cannot be listed or holds none.
std::optional<fs::path> newest_log(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::optional<fs::path> newest;
    fs::file_time_type newest_time{};
    for (const auto& entry : it) {
        // extension() is compared exactly, so "app.log" counts while "app.log.1" and "app.LOG" do
        // not.
        if (entry.path().extension() != ".log") continue;
        // A separate error code for each entry: a file whose time cannot be read is passed over
        // without ending the search.
        std::error_code time_ec;
        const auto time = entry.last_write_time(time_ec);
        if (time_ec) continue;
        // The first readable file is taken whatever its time, since the starting newest_time is no
        // lower bound. With >= a later entry of equal time replaces the earlier one.
        if (!newest || time >= newest_time) {
            newest = entry.path();
            newest_time = time;
        }
    }
    return newest;
}

} // namespace

std::optional<std::string> territory_of(std::string_view locale) {
    // Codeset and modifier go first, because they may hold a separator themselves: in "en.UTF-8"
    // the hyphen would otherwise be taken for the start of a territory. Without either, cut is
    // npos and substr keeps the whole name.
    const auto cut = locale.find_first_of(".@");
    locale = locale.substr(0, cut);
    const auto sep = locale.find_first_of("_-");
    if (sep == std::string_view::npos) return std::nullopt;
    // Everything after the first separator counts as the territory, so "pt-BR" gives "BR" but
    // "zh-Hant-TW" gives "Hant-TW", which the length check turns down.
    const auto region = locale.substr(sep + 1);
    // Only a two-letter country: an area such as "419" is no country.
    if (region.size() != 2) return std::nullopt;
    for (char c : region)
        if (c < 'A' || c > 'Z') return std::nullopt;
    return std::string(region);
}

std::optional<std::string> user_region() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable that is set and not empty decides, even when it names no country:
        // LC_ALL=C with LANG=fr_CA gives none. An empty variable counts as unset.
        if (value && *value) return territory_of(value);
    }
    return std::nullopt;
}

std::optional<fs::path> save_folder() {
    auto env = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value || !*value) return std::nullopt;
        return std::string(value);
    };
    const auto home = env("HOME");
    const auto documents = catalog_core::dvdprofiler::documents_folder(home, env("XDG_CONFIG_HOME"));
    // With an error code is_directory answers false for a folder it cannot examine instead of
    // throwing.
    std::error_code ec;
    if (documents && fs::is_directory(*documents, ec)) return documents;
    // No documents folder yet: the home folder, which documents_folder has found absolute.
    if (documents && fs::is_directory(*home, ec)) return fs::path(*home);
    return std::nullopt;
}

void register_platform_bodies(dispatch::Dispatcher& dispatcher, BodyPlaces places) {
    dispatcher.register_body("open_web_link", [](CommandContext& ctx) {
        const auto& url = ctx.args().text("url");
        // A refused address is reported as a validation error on the "url" field; a failure to
        // open an accepted one comes back as an "open" error with the opener's message.
        if (!is_openable_url(url))
            return commands::failure(
                CatalogError::validation({catalog_core::Issue::error("url", catalog_core::IssueCode::InvalidFormat)}));
        if (auto opened = ctx.app().open_url(url); !opened) return open_failed(std::move(opened).error());
        return Outcome::null();
    });

    // The lambda keeps its own copy of the folder, as places is gone once registration returns.
    dispatcher.register_body("reveal_log", [folder = places.log_folder](CommandContext& ctx) {
        if (folder.empty()) return open_failed("the folder of the log files is unknown");
        // With a log file at hand that file is shown; otherwise the folder itself is opened. Both
        // ways end in the same expected type, so one check below handles either failure.
        auto shown = [&]() -> tl::expected<void, std::string> {
            if (auto file = newest_log(folder)) return show_file(*file);
            return ctx.app().open_folder(folder);
        }();
        if (!shown) return open_failed(std::move(shown).error());
        return Outcome::null();
    });

    dispatcher.register_body("log_frontend_error", [](CommandContext& ctx) {
        const auto source = ctx.args().optional_text("source").value_or("unknown");
        ui_log.error(bounded(ctx.args().text("message")), {{"source", bounded(source)}});
        return Outcome::null();
    });

    dispatcher.register_body("system_country", [](CommandContext&) {
        auto region = user_region();
        return Outcome::value(region ? nlohmann::json(*region) : nlohmann::json(nullptr));
    });

    dispatcher.register_body("documents_folder", [](CommandContext&) {
        auto folder = save_folder();
        return Outcome::value(folder ? nlohmann::json(folder->string()) : nlohmann::json(nullptr));
    });
}

} // namespace reelhaven::hosts
