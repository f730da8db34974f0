/*
 * Works out the application's folders as paths, without creating any of them. Each base comes from
 * its own variable, and the home folder is asked for only when that variable gives no absolute
 * path.
 */
#include "reelhaven/shell/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace reelhaven::shell::folders {

namespace fs = std::filesystem;
using catalog_core::CatalogError;
using catalog_core::ErrorCause;
using catalog_core::fail;

namespace {

std::optional<fs::path> absolute_value(const Environment& env, std::string_view name) {
    auto value = env.get(name);
    // An empty variable counts as unset, so the caller's fallback applies.
    if (!value || value->empty()) return std::nullopt;
    fs::path p(*value);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::optional<fs::path> account_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with found still null means that the user has no account entry.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    if (found->pw_dir == nullptr) return std::nullopt;
    // Copies the text, since pw_dir points into the local buffer.
    fs::path p(found->pw_dir);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

} // namespace

Result<fs::path> home(const Environment& env) {
    if (auto p = absolute_value(env, "HOME")) return *p;
    if (auto p = account_home()) return *p;
    return fail(CatalogError::io("HOME", ErrorCause::io_message("no home folder is known")));
}

Result<fs::path> config_home(const Environment& env) {
    if (auto p = absolute_value(env, "XDG_CONFIG_HOME")) return *p;
    return TRY(home(env)) / ".config";
}

Result<fs::path> data_home(const Environment& env) {
    if (auto p = absolute_value(env, "XDG_DATA_HOME")) return *p;
    return TRY(home(env)) / ".local" / "share";
}

// With HOME=/home/u, neither XDG variable set and identifier "app", config is /home/u/.config/app
// and logs is /home/u/.local/share/app/logs.
Result<AppFolders> resolve(const Environment& env, std::string_view identifier) {
    AppFolders f;
    f.config_home = TRY(config_home(env));
    f.data_home = TRY(data_home(env));
    f.config = f.config_home / identifier;
    f.data = f.data_home / identifier;
    f.logs = f.data / "logs";
    return f;
}

} // namespace reelhaven::shell::folders
