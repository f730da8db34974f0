#include "reelhaven/hosts/opener.hpp"

#include <cctype>
#include <system_error>

#include <gio/gio.h>

namespace reelhaven::hosts {

namespace {

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

tl::expected<void, std::string> launch(const char* uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        std::string text = error ? error->message : "the address could not be opened";
        if (error) g_error_free(error);
        return tl::unexpected(std::move(text));
    }
    return {};
}

} // namespace

bool is_openable_url(std::string_view url) {
    std::size_t scheme = 0;
    if (starts_with_nocase(url, "https://")) scheme = 8;
    else if (starts_with_nocase(url, "http://")) scheme = 7;
    else return false;
    if (url.size() == scheme || url[scheme] == '/') return false; // no host
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

tl::expected<void, std::string> open_url(std::string_view url) {
    if (!is_openable_url(url)) return tl::unexpected(std::string("only http and https addresses are opened"));
    return launch(std::string(url).c_str());
}

tl::expected<void, std::string> open_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, ec))
        return tl::unexpected(std::string("not an existing folder"));
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
    if (!uri) {
        std::string text = error ? error->message : "the folder has no address";
        if (error) g_error_free(error);
        return tl::unexpected(std::move(text));
    }
    auto result = launch(uri);
    g_free(uri);
    return result;
}

} // namespace reelhaven::hosts
