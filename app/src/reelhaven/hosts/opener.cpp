/*
 * Opens web addresses and folders with the desktop's default application, and shows files in the
 * file manager. Paths are first turned into file URIs, then launched through GIO, whose function
 * table is fetched for each operation and may be unavailable. Showing a file tries a D-Bus call
 * first and falls back to opening its parent folder.
 */
#include "reelhaven/hosts/opener.hpp"

#include <system_error>

#include "reelhaven/shell/desktop_libraries.hpp"

namespace reelhaven::hosts {

namespace {

// The D-Bus call blocks its caller, so this bounds the wait before the folder fallback.
constexpr int kShowItemsTimeoutMs = 2000;

using shell::desktop::Gio;

// Takes ownership of the error: the message is copied out before the error holding it is freed.
std::string take_message(const Gio& g, GError* error, std::string_view otherwise) {
    std::string text = error ? error->message : std::string(otherwise);
    if (error) g.error_free(error);
    return text;
}

tl::expected<void, std::string> launch(const char* uri) {
    const auto lib = shell::desktop::gio();
    if (!lib) return tl::unexpected(lib.error());
    const Gio& g = **lib;
    GError* error = nullptr;
    if (!g.app_info_launch_default_for_uri(uri, nullptr, &error))
        return tl::unexpected(take_message(g, error, "the address could not be opened"));
    return {};
}

tl::expected<std::string, std::string> file_uri(const std::filesystem::path& path) {
    const auto lib = shell::desktop::gio();
    if (!lib) return tl::unexpected(lib.error());
    const Gio& g = **lib;
    GError* error = nullptr;
    gchar* uri = g.filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) return tl::unexpected(take_message(g, error, "the path has no address"));
    std::string out(uri);
    g.free(uri);
    return out;
}

// True when the file manager took the request.
bool file_manager_shows(const std::string& uri) {
    const auto lib = shell::desktop::gio();
    if (!lib) return false;
    const Gio& g = **lib;
    GError* error = nullptr;
    GDBusConnection* bus = g.bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) g.error_free(error);
        return false;
    }
    const gchar* uris[] = {uri.c_str(), nullptr};
    // In the format, ^as reads a null-terminated string array, hence the trailing nullptr in uris;
    // the last s is an empty startup id. The call consumes the floating variant, so it is not
    // released here.
    GVariant* reply = g.dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g.variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr,
        &error);
    g.object_unref(bus);
    if (!reply) {
        if (error) g.error_free(error);
        return false;
    }
    g.variant_unref(reply);
    return true;
}

} // namespace

bool is_openable_url(std::string_view url) {
    if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
    // Unsigned matters: byte 0xC3 compares as 195 and passes, while as a signed char it would be
    // -61 and be refused as a control character.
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
    // With the error code, a folder that cannot be examined counts as missing instead of throwing.
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, ec))
        return tl::unexpected(std::string("not an existing folder"));
    auto uri = file_uri(folder);
    if (!uri) return tl::unexpected(std::move(uri).error());
    return launch(uri->c_str());
}

tl::expected<void, std::string> show_file(const std::filesystem::path& file) {
    if (!file.is_absolute()) return tl::unexpected(std::string("not an absolute path"));
    auto uri = file_uri(file);
    if (!uri) return tl::unexpected(std::move(uri).error());
    if (file_manager_shows(*uri)) return {};
    // The file's own existence is not checked here, so a missing file still opens its folder if
    // that exists.
    return open_folder(file.parent_path());
}

} // namespace reelhaven::hosts
