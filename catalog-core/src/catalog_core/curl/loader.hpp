#pragma once
// libcurl is not linked: binding it and the two dozen libraries it brings (TLS, LDAP, Kerberos, SSH …)
// was most of the program's start. loader.cpp defines the curl functions the program calls and loads
// the library on the first of them. Where it is not installed each call fails the way libcurl fails
// (a null handle, an error code) and its error text says why.
#include <optional>
#include <string>

namespace catalog_core::curl {

// The name the library is loaded by: the runtime soname of Debian's libcurl4 (what libcurl4-openssl-dev
// links to), found through the loader's cache like a linked library.
inline constexpr const char* kLibrary = "libcurl.so.4";

// Why the library cannot be used (loaded on this first call if need be), or nothing when it can.
std::optional<std::string> unavailable();

// Whether the library is in this process yet; does not load it.
bool loaded();

// The reason `name` cannot serve as libcurl, or nothing when it can (it is then unloaded again); the
// text the calls give when the program's own library is missing.
std::optional<std::string> check_library(const char* name);

} // namespace catalog_core::curl
