// The curl functions the program calls, each forwarding to libcurl loaded on first use (see loader.hpp).
// The program is not linked with --export-dynamic, so these definitions stay out of the dynamic symbol
// table: libcurl's own calls to its functions never come back here.
#define CURL_DISABLE_TYPECHECK 1 // the checking macros would rename the definitions below
#include "catalog_core/curl/loader.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>

namespace catalog_core::curl {
namespace {

// One pointer for each libcurl function forwarded below, null until bound. The variadic ones stay
// variadic in type, because they must be called with the calling convention they were built with.
struct Functions {
    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    void (*free)(void*) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
    CURLSH* (*share_init)() = nullptr;
    CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...) = nullptr;
    CURLSHcode (*share_cleanup)(CURLSH*) = nullptr;
    CURLU* (*url)() = nullptr;
    void (*url_cleanup)(CURLU*) = nullptr;
    CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int) = nullptr;
    CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
    const char* (*url_strerror)(CURLUcode) = nullptr;
};

// The functions may be used only while error is empty. The handle can be set together with an
// error, when the library opened but lacks a function.
struct Library {
    void* handle = nullptr;
    Functions f;
    std::string error; // empty when the functions are there
};

template <typename F>
bool bind(void* handle, F& slot, const char* symbol, std::string& error) {
    void* found = ::dlsym(handle, symbol);
    if (!found) {
        // Only the first missing symbol is recorded, since later failures find the text already
        // filled.
        if (error.empty()) error = std::string(symbol) + " is missing";
        return false;
    }
    // dlsym returns an untyped address; F comes from the slot, so the field's declared type must
    // match the function in libcurl.
    slot = reinterpret_cast<F>(found);
    return true;
}

Library open(const char* name) {
    Library lib;
    // RTLD_LOCAL: what libcurl brings stays out of the program's own lookups
    lib.handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle) {
        // dlerror hands out the last error once and may return null, so it is read a single time
        // and guarded before it joins the message.
        const char* why = ::dlerror();
        lib.error = std::string("the HTTP library ") + name + " cannot be loaded (" + (why ? why : "dlopen failed") +
                    "); install libcurl4 for downloads, sync and updates";
        return lib;
    }
    std::string missing;
    Functions& f = lib.f;
    bool ok = bind(lib.handle, f.global_init, "curl_global_init", missing);
    // bind stands to the left of && so that it runs even after an earlier failure; ok turns false
    // at the first missing function and stays so.
    ok = bind(lib.handle, f.easy_init, "curl_easy_init", missing) && ok;
    ok = bind(lib.handle, f.easy_setopt, "curl_easy_setopt", missing) && ok;
    ok = bind(lib.handle, f.easy_perform, "curl_easy_perform", missing) && ok;
    ok = bind(lib.handle, f.easy_cleanup, "curl_easy_cleanup", missing) && ok;
    ok = bind(lib.handle, f.easy_getinfo, "curl_easy_getinfo", missing) && ok;
    ok = bind(lib.handle, f.easy_strerror, "curl_easy_strerror", missing) && ok;
    ok = bind(lib.handle, f.free, "curl_free", missing) && ok;
    ok = bind(lib.handle, f.slist_append, "curl_slist_append", missing) && ok;
    ok = bind(lib.handle, f.slist_free_all, "curl_slist_free_all", missing) && ok;
    ok = bind(lib.handle, f.share_init, "curl_share_init", missing) && ok;
    ok = bind(lib.handle, f.share_setopt, "curl_share_setopt", missing) && ok;
    ok = bind(lib.handle, f.share_cleanup, "curl_share_cleanup", missing) && ok;
    ok = bind(lib.handle, f.url, "curl_url", missing) && ok;
    ok = bind(lib.handle, f.url_cleanup, "curl_url_cleanup", missing) && ok;
    ok = bind(lib.handle, f.url_get, "curl_url_get", missing) && ok;
    ok = bind(lib.handle, f.url_set, "curl_url_set", missing) && ok;
    ok = bind(lib.handle, f.url_strerror, "curl_url_strerror", missing) && ok;
    if (!ok) {
        lib.error = std::string("the HTTP library ") + name + " is too old: " + missing;
        // The table is emptied so that no partly bound set remains. The handle is kept, which lets
        // check_library close it.
        lib.f = {};
    }
    return lib;
}

std::atomic<bool> opened{false};

const Library& library() {
    // A local static is initialised once even when several threads arrive together. A failed load
    // is kept as well, so a library installed later is noticed only after a restart.
    static const Library lib = [] {
        Library l = open(kLibrary);
        // Set after a failed attempt too; it says that loading was tried, not that it worked.
        opened.store(true, std::memory_order_release);
        return l;
    }();
    return lib;
}

// The functions, or null when the library cannot serve.
const Functions* functions() {
    const Library& lib = library();
    return lib.error.empty() ? &lib.f : nullptr;
}

} // namespace

std::optional<std::string> unavailable() {
    // Asking this loads the library if nothing has yet.
    const Library& lib = library();
    if (lib.error.empty()) return std::nullopt;
    return lib.error;
}

// The flag is tested first so that the question itself does not trigger loading; only after an
// attempt is library() consulted for its outcome.
bool loaded() { return opened.load(std::memory_order_acquire) && library().error.empty(); }

std::optional<std::string> check_library(const char* name) {
    // Opens the named library apart from the shared one and leaves that untouched. The error is an
    // owned string, so it outlives the dlclose.
    Library lib = open(name);
    if (lib.handle) ::dlclose(lib.handle);
    if (lib.error.empty()) return std::nullopt;
    return lib.error;
}

} // namespace catalog_core::curl

using catalog_core::curl::functions;

extern "C" {

CURLcode curl_global_init(long flags) {
    const auto* f = functions();
    // Without the library, each forwarder answers with a failure value of its own return type, so
    // callers meet an ordinary curl error instead of a null function pointer.
    return f ? f->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const auto* f = functions();
    return f ? f->easy_init() : nullptr;
}

// The option's number says the type of its value (curl.h's CURLOPTTYPE_ ranges); it is read as that
// type and passed on as that type.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    const auto* f = functions();
    if (!f) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc = CURLE_UNKNOWN_OPTION;
    // Integer division drops the option's own number: CURLOPT_URL is 10002, which gives 10000, the
    // object pointers, and CURLOPT_TIMEOUT is 13, which gives 0, the longs. A kind not handled
    // below returns CURLE_UNKNOWN_OPTION without reaching libcurl.
    const int kind = static_cast<int>(option) / 10000 * 10000;
    if (kind == CURLOPTTYPE_LONG) {
        // The caller has to pass a real long, such as 1L, because va_arg reads the argument as
        // exactly that type.
        rc = f->easy_setopt(curl, option, va_arg(args, long));
    } else if (kind == CURLOPTTYPE_OBJECTPOINT) {
        rc = f->easy_setopt(curl, option, va_arg(args, void*));
    } else if (kind == CURLOPTTYPE_FUNCTIONPOINT) {
        rc = f->easy_setopt(curl, option, va_arg(args, void (*)()));
    } else if (kind == CURLOPTTYPE_OFF_T) {
        rc = f->easy_setopt(curl, option, va_arg(args, curl_off_t));
    } else if (kind == CURLOPTTYPE_BLOB) {
        rc = f->easy_setopt(curl, option, va_arg(args, curl_blob*));
    }
    va_end(args);
    return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
    const auto* f = functions();
    return f ? f->easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
    // Without the library there is nothing to release, since curl_easy_init returned null.
    if (const auto* f = functions()) f->easy_cleanup(curl);
}

// Every CURLINFO_ takes a pointer to where the value goes.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    const auto* f = functions();
    if (!f) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    // One void pointer serves for all result types, as libcurl itself interprets it according to
    // info.
    void* out = va_arg(args, void*);
    va_end(args);
    return f->easy_getinfo(curl, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
    const auto& lib = catalog_core::curl::library();
    // When loading failed, the reason is returned whatever the code, so ordinary error reports
    // show it. The text belongs to the static Library and stays valid after the call.
    return lib.error.empty() ? lib.f.easy_strerror(code) : lib.error.c_str();
}

void curl_free(void* p) {
    if (const auto* f = functions()) f->free(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* data) {
    const auto* f = functions();
    return f ? f->slist_append(list, data) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (const auto* f = functions()) f->slist_free_all(list);
}

CURLSH* curl_share_init() {
    const auto* f = functions();
    return f ? f->share_init() : nullptr;
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    const auto* f = functions();
    if (!f) return CURLSHE_NOT_BUILT_IN;
    va_list args;
    va_start(args, option);
    CURLSHcode rc = CURLSHE_BAD_OPTION;
    // Share options do not carry their value's type in their number, so they are sorted by name.
    // An option not listed here is refused with CURLSHE_BAD_OPTION.
    switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE: rc = f->share_setopt(share, option, va_arg(args, int)); break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC: rc = f->share_setopt(share, option, va_arg(args, void (*)())); break;
    case CURLSHOPT_USERDATA: rc = f->share_setopt(share, option, va_arg(args, void*)); break;
    default: break;
    }
    va_end(args);
    return rc;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
    const auto* f = functions();
    return f ? f->share_cleanup(share) : CURLSHE_INVALID;
}

CURLU* curl_url() {
    const auto* f = functions();
    return f ? f->url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    if (const auto* f = functions()) f->url_cleanup(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    const auto* f = functions();
    // On this failure part is not written, so the caller must check the code before using it.
    return f ? f->url_get(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    const auto* f = functions();
    return f ? f->url_set(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

const char* curl_url_strerror(CURLUcode code) {
    const auto& lib = catalog_core::curl::library();
    // Uses the same fallback as curl_easy_strerror: the load error replaces the text for the code.
    return lib.error.empty() ? lib.f.url_strerror(code) : lib.error.c_str();
}

} // extern "C"
