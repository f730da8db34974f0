// Installing, replacing and removing extension folders. An installation is all or nothing on disk:
// every file is written beside its place as "<name>.tmp" and synced, then a marker lists the moves,
// the moves are made, and the marker goes. A folder found with its marker is completed at load.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "extension_host/host.hpp"

namespace extension_host {

namespace fs = std::filesystem;

namespace {

testing::InstallHook& install_hook() {
    static testing::InstallHook hook;
    return hook;
}

void step_done(const std::string& step) {
    if (install_hook()) install_hook()(step);
}

std::string tmp_name(std::string_view name) { return std::string(name) + ".tmp"; }

ExtensionError install_failure(const std::string& what) { return ExtensionError::failed("could not install: " + what); }

// Writes all bytes and syncs them to disk.
ExtResult<void> write_synced(const fs::path& file, const Bytes& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(install_failure(std::strerror(errno)));
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return fail(install_failure(std::strerror(err)));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(install_failure(std::strerror(err)));
    }
    if (::close(fd) != 0) return fail(install_failure(std::strerror(errno)));
    return {};
}

// The folder's entries themselves (the renames) reach the disk.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

ExtResult<void> make_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(install_failure(ec.message()));
    return {};
}

// The names a marker may speak of: nothing outside the folder, and never the data subfolder.
bool plain_name(std::string_view name) {
    return name == "manifest.json" || name == "extension.wasm" || name == "logo.svg" || name == "logo.png";
}

}  // namespace

namespace testing {
void set_install_hook(InstallHook hook) { install_hook() = std::move(hook); }
}  // namespace testing

ExtResult<void> ExtensionHost::write_atomically(const fs::path& folder, std::string_view name, const Bytes& bytes) {
    TRY(make_folder(folder));
    TRY(write_synced(folder / tmp_name(name), bytes));
    std::error_code ec;
    fs::rename(folder / tmp_name(name), folder / std::string(name), ec);
    if (ec) return fail(install_failure(ec.message()));
    sync_folder(folder);
    return {};
}

ExtResult<void> finish_pending_install(const fs::path& folder) {
    const fs::path marker = folder / std::string(kInstallMarker);
    std::error_code ec;
    if (!fs::exists(marker, ec)) return {};
    std::ifstream in(marker);
    std::string line;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string verb = line.substr(0, space), name = line.substr(space + 1);
        if (!plain_name(name)) continue;
        if (verb == "rename") {
            // Moved already when only the file itself is left.
            if (fs::exists(folder / tmp_name(name), ec)) fs::rename(folder / tmp_name(name), folder / name, ec);
            if (ec) return fail(ExtensionError::package("could not complete an installation: " + ec.message()));
        } else if (verb == "remove") {
            fs::remove(folder / name, ec);
            ec.clear();
        }
    }
    sync_folder(folder);
    fs::remove(marker, ec);
    sync_folder(folder);
    return {};
}

ExtResult<ExtensionHost::Inspection> ExtensionHost::inspect_package(const fs::path& path, std::string_view language) const {
    const auto contents = TRY(package::read(path));
    return inspect_contents(contents, language);
}

namespace {

// Decoded and validated before anything is shown or written: a module that cannot run never installs.
ExtResult<void> check_package_module(const package::PackageContents& contents) {
    if (auto checked = check_module(contents.wasm, kPreparationPageLimit); !checked)
        return fail(ExtensionError::package("extension.wasm is not a module the app can run: " + checked.error()));
    return {};
}

}  // namespace

ExtResult<ExtensionHost::Inspection> ExtensionHost::inspect_contents(const package::PackageContents& contents,
                                                                     std::string_view language) const {
    const std::string& id = contents.manifest.id;
    std::optional<std::string> replaces;
    if (auto loaded = find(id)) {
        if ((*loaded)->built_in()) return fail(ExtensionError::built_in(id));
        replaces = (*loaded)->manifest().version;
    }
    TRY(check_package_module(contents));
    std::optional<std::string> logo;
    if (contents.logo) logo = package::logo_data_uri(contents.logo->name, contents.logo->bytes);
    const Extension preview(contents.manifest, false, {}, std::nullopt, {}, {}, std::move(logo));
    return Inspection{preview.info(language), std::move(replaces)};
}

ExtResult<ExtensionInfo> ExtensionHost::install(const fs::path& path, std::string_view language) {
    const auto contents = TRY(package::read(path));
    return install_contents(contents, language);
}

ExtResult<ExtensionInfo> ExtensionHost::install_contents(const package::PackageContents& contents, std::string_view language) {
    if (!extensions_dir_) return fail(ExtensionError::unusable("extensions cannot be installed here"));
    const std::string& id = contents.manifest.id;
    std::shared_ptr<Extension> replaced;
    if (auto loaded = find(id)) {
        if ((*loaded)->built_in()) return fail(ExtensionError::built_in(id));
        replaced = *loaded;
    }
    TRY(check_package_module(contents));
    // The replaced extension's own folder: a second folder with the same id would bring the old
    // version back at the next start.
    const fs::path folder = replaced && replaced->dir() ? *replaced->dir() : *extensions_dir_ / id;
    TRY(make_folder(folder));
    TRY(finish_pending_install(folder));  // an earlier one first, so that its marker is not lost

    std::vector<std::pair<std::string, const Bytes*>> files;
    const Bytes manifest_bytes(contents.manifest_text.begin(), contents.manifest_text.end());
    files.emplace_back("extension.wasm", &contents.wasm);
    files.emplace_back("manifest.json", &manifest_bytes);
    if (contents.logo) files.emplace_back(contents.logo->name, &contents.logo->bytes);
    for (const auto& [name, bytes] : files) TRY(write_synced(folder / tmp_name(name), *bytes));

    std::ostringstream marker;
    for (const auto& [name, bytes] : files) marker << "rename " << name << '\n';
    for (std::string_view logo : {"logo.svg", "logo.png"})
        if (!contents.logo || contents.logo->name != logo) marker << "remove " << logo << '\n';
    const std::string marker_text = marker.str();
    TRY(write_synced(folder / std::string(kInstallMarker), Bytes(marker_text.begin(), marker_text.end())));
    sync_folder(folder);
    step_done("marker");

    std::error_code ec;
    for (const auto& [name, bytes] : files) {
        fs::rename(folder / tmp_name(name), folder / name, ec);
        if (ec) return fail(install_failure(ec.message()));
        step_done("rename " + name);
    }
    for (std::string_view logo : {"logo.svg", "logo.png"}) {
        if (contents.logo && contents.logo->name == logo) continue;
        fs::remove(folder / std::string(logo), ec);
        step_done("remove " + std::string(logo));
    }
    sync_folder(folder);
    fs::remove(folder / std::string(kInstallMarker), ec);
    sync_folder(folder);

    std::optional<std::string> logo;
    if (contents.logo) logo = package::logo_data_uri(contents.logo->name, contents.logo->bytes);
    auto made = std::make_shared<Extension>(contents.manifest, false, contents.wasm, folder, plugin_config_,
                                            replaced ? replaced->settings_values() : TextMap{}, std::move(logo));
    if (replaced) {
        std::lock_guard from(replaced->secrets_mutex_);
        std::lock_guard to(made->secrets_mutex_);
        made->secrets_ = replaced->secrets_;
    }
    ExtensionInfo info = made->info(language);
    {
        std::unique_lock lock(mutex_);
        std::erase_if(extensions_, [&](const auto& e) { return e->manifest().id == id; });
        extensions_.push_back(std::move(made));
    }
    log(LogLevel::Info, "extension installed", {{"id", id}, {"version", contents.manifest.version}});
    return info;
}

ExtResult<void> ExtensionHost::uninstall(std::string_view id) {
    auto e = TRY(find(id));
    if (e->built_in()) return fail(ExtensionError::built_in(id));
    {
        std::unique_lock lock(mutex_);
        std::erase_if(extensions_, [&](const auto& x) { return x->manifest().id == id; });
    }
    if (auto storage = e->storage()) storage->close();
    {
        std::lock_guard lock(e->instance_mutex_);
        e->instance_ = std::monostate{};
    }
    if (e->dir()) {
        std::error_code ec;
        fs::remove_all(*e->dir(), ec);
        if (ec) return fail(ExtensionError::failed("could not remove its files: " + ec.message()));
    }
    log(LogLevel::Info, "extension uninstalled", {{"id", std::string(id)}});
    return {};
}

}  // namespace extension_host
