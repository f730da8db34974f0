#pragma once
// The desktop's libraries (GIO for opening addresses, libsecret for the credential store) are loaded
// when first needed instead of linked: binding them and what they bring (GLib, GObject, libmount,
// libgcrypt, …) was a large part of every start, and most runs use neither. Each is found by its
// runtime soname, as a linked library would be; where it is missing its user fails with the reason.
#include <string>

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <tl/expected.hpp>

namespace reelhaven::shell::desktop {

// Debian's libglib2.0-0 and libsecret-1-0 (what the -dev packages link to).
inline constexpr const char* kGioLibrary = "libgio-2.0.so.0";
inline constexpr const char* kSecretLibrary = "libsecret-1.so.0";

struct Gio {
    decltype(&::g_error_free) error_free;
    decltype(&::g_free) free;
    decltype(&::g_object_unref) object_unref;
    decltype(&::g_filename_to_uri) filename_to_uri;
    decltype(&::g_app_info_launch_default_for_uri) app_info_launch_default_for_uri;
    decltype(&::g_bus_get_sync) bus_get_sync;
    decltype(&::g_dbus_connection_call_sync) dbus_connection_call_sync;
    decltype(&::g_variant_new) variant_new;
    decltype(&::g_variant_unref) variant_unref;
};

struct Secret {
    decltype(&::g_error_free) error_free;
    decltype(&::g_object_unref) object_unref;
    decltype(&::g_hash_table_unref) hash_table_unref;
    decltype(&::g_list_free_full) list_free_full;
    decltype(&::secret_attributes_build) attributes_build;
    decltype(&::secret_service_search_sync) service_search_sync;
    decltype(&::secret_service_get_sync) service_get_sync;
    decltype(&::secret_collection_for_alias_sync) collection_for_alias_sync;
    decltype(&::secret_collection_get_locked) collection_get_locked;
    decltype(&::secret_item_get_locked) item_get_locked;
    decltype(&::secret_item_get_secret) item_get_secret;
    decltype(&::secret_item_delete_sync) item_delete_sync;
    decltype(&::secret_value_get_text) value_get_text;
    decltype(&::secret_value_unref) value_unref;
    decltype(&::secret_password_store_sync) password_store_sync;
};

// The functions, loaded on the first call (kept for the rest of the process), or why they cannot be.
tl::expected<const Gio*, std::string> gio();
tl::expected<const Secret*, std::string> secret();

// The reason the library `name` cannot serve as the credential store's, or an empty text when it
// can (it is then unloaded again): the text the store gives when its library is missing.
std::string check_secret_library(const char* name);

} // namespace reelhaven::shell::desktop
