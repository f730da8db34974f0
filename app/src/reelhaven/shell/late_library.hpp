#pragma once
// Opening a library at its first use and binding its functions, for those the program loads late
// instead of linking (the desktop's libraries, libarchive): what failed is said, never a crash.
#include <dlfcn.h>

#include <string>

namespace reelhaven::shell {

// The handle, or null with `error` saying "<what> <name> cannot be loaded (<why>)".
inline void* open_library(const char* name, const char* what, std::string& error) {
    // RTLD_LOCAL: what the library brings stays out of the program's own lookups
    void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = std::string(what) + " " + name + " cannot be loaded (" + (why ? why : "dlopen failed") + ")";
    }
    return handle;
}

// Symbols are looked up in the library and in those it depends on (GLib's in GIO's, for one).
class Binder {
public:
    Binder(void* handle, const char* library) : handle_(handle), library_(library) {}
    template <typename F>
    void operator()(F& slot, const char* symbol) {
        slot = reinterpret_cast<F>(::dlsym(handle_, symbol));
        if (!slot && missing_.empty()) missing_ = symbol;
    }
    // Empty when every symbol was found.
    std::string error() const {
        return missing_.empty() ? std::string() : std::string(library_) + " is too old: " + missing_ + " is missing";
    }

private:
    void* handle_;
    const char* library_;
    std::string missing_;
};

} // namespace reelhaven::shell
