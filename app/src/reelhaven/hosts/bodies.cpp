#include "reelhaven/hosts/bodies.hpp"

#include <cctype>
#include <cstdlib>

#include "reelhaven/hosts/opener.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::hosts {

namespace {

using catalog_core::CatalogError;
using catalog_core::ErrorCause;
using dispatch::CommandContext;
using dispatch::Outcome;

const shell::logging::Target log{"reelhaven_lib::frontend"};

// A report from the page is text from outside: one bounded log line.
constexpr std::size_t kMaxReport = 4000;

std::string bounded(std::string text) {
    if (text.size() > kMaxReport) {
        text.resize(kMaxReport);
        text += "…";
    }
    return text;
}

} // namespace

std::optional<std::string> territory_of(std::string_view locale) {
    const auto cut = locale.find_first_of(".@");
    locale = locale.substr(0, cut);
    const auto sep = locale.find_first_of("_-");
    if (sep == std::string_view::npos) return std::nullopt;
    const auto region = locale.substr(sep + 1);
    if (region.size() < 2 || region.size() > 3) return std::nullopt;
    std::string out;
    for (char c : region) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u)) return std::nullopt;
        out += static_cast<char>(std::toupper(u));
    }
    return out;
}

std::optional<std::string> user_region() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return territory_of(value);
    }
    return std::nullopt;
}

void register_platform_bodies(dispatch::Dispatcher& dispatcher, BodyPlaces places) {
    dispatcher.register_body("open_web_link", [](CommandContext& ctx) {
        const auto& url = ctx.args().text("url");
        if (!is_openable_url(url))
            return Outcome::error(ctx.spec().name,
                                  CatalogError::validation(
                                      {catalog_core::Issue::error("url", catalog_core::IssueCode::InvalidFormat)}));
        if (auto opened = ctx.app().open_url(url); !opened)
            return Outcome::error(ctx.spec().name, CatalogError::io(url, ErrorCause::io_message(opened.error())));
        return Outcome::null();
    });

    dispatcher.register_body("reveal_log", [folder = places.log_folder](CommandContext& ctx) {
        if (auto opened = ctx.app().open_folder(folder); !opened)
            return Outcome::error(ctx.spec().name,
                                  CatalogError::io_at(folder, ErrorCause::io_message(opened.error())));
        return Outcome::null();
    });

    dispatcher.register_body("log_frontend_error", [](CommandContext& ctx) {
        const auto source = ctx.args().optional_text("source").value_or("unknown");
        log.error("frontend error", {{"message", bounded(ctx.args().text("message"))}, {"source", bounded(source)}});
        return Outcome::null();
    });

    dispatcher.register_body("system_country", [](CommandContext&) {
        auto region = user_region();
        return Outcome::value(region ? nlohmann::json(*region) : nlohmann::json(nullptr));
    });
}

} // namespace reelhaven::hosts
