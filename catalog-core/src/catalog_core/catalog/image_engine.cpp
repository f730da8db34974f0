#include "catalog_core/catalog/image_engine.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace catalog_core::media {

namespace {

namespace fs = std::filesystem;

constexpr const char* kModule = "libreelhaven_images.so";

// The module is code this process runs: it must be a regular file that only its owner (the user
// or root) may change, in a folder that only they may change.
bool trusted(const fs::path& path, std::string& why) {
    struct stat file {};
    struct stat folder {};
    if (::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) {
        why = path.string() + " is not a regular file";
        return false;
    }
    if (::stat(path.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        why = path.parent_path().string() + " is not a folder";
        return false;
    }
    for (const auto& st : {file, folder}) {
        if ((st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            why = path.string() + " may be changed by another user";
            return false;
        }
    }
    return true;
}

struct Loaded {
    const ImageEngine* engine = nullptr;
    std::string error;
};

Loaded load(const fs::path& path) {
    std::string why;
    if (!trusted(path, why)) return {nullptr, why};
    // RTLD_LOCAL: the module's symbols (and those of libvips) stay out of the program's lookups
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* message = ::dlerror();
        return {nullptr, message ? message : "dlopen failed"};
    }
    using Entry = const ImageEngine* (*)(std::uint32_t) noexcept;
    auto* entry = reinterpret_cast<Entry>(::dlsym(handle, kImageEngineEntry));
    const ImageEngine* engine = entry ? entry(kImageEngineAbi) : nullptr;
    if (!engine) {
        ::dlclose(handle);
        return {nullptr, path.string() + " is not an image module of this version"};
    }
    return {engine, {}}; // kept loaded for the rest of the process
}

// lib/reelhaven/ beside the program's own folder: bin/ in an install, app/ (or the tests' folder)
// in a build tree.
Loaded load_beside_program() {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {nullptr, "the program's own path cannot be read: " + ec.message()};
    return load(program.parent_path().parent_path() / "lib" / "reelhaven" / kModule);
}

Result<const ImageEngine*> engine_of(const Loaded& loaded) {
    if (!loaded.engine) return fail(CatalogError::image("the image module cannot be loaded: " + loaded.error));
    return loaded.engine;
}

} // namespace

Result<const ImageEngine*> image_engine() {
    static const Loaded loaded = load_beside_program();
    return engine_of(loaded);
}

Result<const ImageEngine*> load_image_module(const fs::path& path) { return engine_of(load(path)); }

} // namespace catalog_core::media
