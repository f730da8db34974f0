/*
 * Fills tables of function pointers from two shared libraries at run time and hands out pointers
 * to those tables. A loader opens one library and binds its names into a Loaded value, whose error
 * text alone decides whether the caller gets the table or the reason. The tables for general use
 * live in function-local statics, so the pointers stay valid, while the check works on a copy of
 * its own.
 */
#include "reelhaven/shell/desktop_libraries.hpp"

#include "reelhaven/shell/late_library.hpp"

namespace reelhaven::shell::desktop {

namespace {

// A handle can be set while error is not empty: the library opened but binding reported a problem.
// Success must therefore be judged by error, not by handle.
template <typename Functions>
struct Loaded {
    void* handle = nullptr;
    Functions f{};
    std::string error; // empty when the functions are there
};

Loaded<Gio> load_gio(const char* name) {
    Loaded<Gio> out;
    out.handle = open_library(name, "the desktop's library", out.error);
    if (!out.handle) return out;
    Binder bind(out.handle, name);
    Gio& f = out.f;
    bind(f.error_free, "g_error_free");
    bind(f.free, "g_free");
    bind(f.object_unref, "g_object_unref");
    bind(f.filename_to_uri, "g_filename_to_uri");
    bind(f.app_info_launch_default_for_uri, "g_app_info_launch_default_for_uri");
    bind(f.bus_get_sync, "g_bus_get_sync");
    bind(f.dbus_connection_call_sync, "g_dbus_connection_call_sync");
    bind(f.variant_new, "g_variant_new");
    bind(f.variant_unref, "g_variant_unref");
    out.error = bind.error();
    return out;
}

Loaded<Secret> load_secret(const char* name) {
    Loaded<Secret> out;
    out.handle = open_library(name, "the credential store's library", out.error);
    if (!out.handle) return out;
    Binder bind(out.handle, name);
    Secret& f = out.f;
    bind(f.error_free, "g_error_free");
    bind(f.object_unref, "g_object_unref");
    bind(f.hash_table_unref, "g_hash_table_unref");
    bind(f.list_free_full, "g_list_free_full");
    bind(f.attributes_build, "secret_attributes_build");
    bind(f.service_search_sync, "secret_service_search_sync");
    bind(f.service_get_sync, "secret_service_get_sync");
    bind(f.collection_for_alias_sync, "secret_collection_for_alias_sync");
    bind(f.collection_get_locked, "secret_collection_get_locked");
    bind(f.item_get_locked, "secret_item_get_locked");
    bind(f.item_get_secret, "secret_item_get_secret");
    bind(f.item_delete_sync, "secret_item_delete_sync");
    bind(f.value_get_text, "secret_value_get_text");
    bind(f.value_unref, "secret_value_unref");
    bind(f.password_store_sync, "secret_password_store_sync");
    out.error = bind.error();
    return out;
}

// The result points into the argument, so a caller that keeps it must pass an object that outlives
// it, as the statics below do.
template <typename Functions>
tl::expected<const Functions*, std::string> functions_of(const Loaded<Functions>& loaded) {
    if (!loaded.error.empty()) return tl::unexpected(loaded.error);
    return &loaded.f;
}

} // namespace

tl::expected<const Gio*, std::string> gio() {
    // Initialised once even when several threads call together. A failure is kept as well, so a
    // library installed later is not noticed until the process restarts.
    static const Loaded<Gio> loaded = load_gio(kGioLibrary);
    return functions_of(loaded);
}

tl::expected<const Secret*, std::string> secret() {
    static const Loaded<Secret> loaded = load_secret(kSecretLibrary);
    return functions_of(loaded);
}

std::string check_secret_library(const char* name) {
    Loaded<Secret> loaded = load_secret(name);
    // Gives up only the reference taken here; the function pointers in loaded must not be called
    // afterwards.
    if (loaded.handle) ::dlclose(loaded.handle);
    return loaded.error;
}

} // namespace reelhaven::shell::desktop
