#pragma once
// The plug-in's HTTP requests: https only, to allowed hosts, TLS verified, no redirect followed.
#include <string_view>
#include <vector>

#include "extension_host/guest_abi.hpp"

namespace extension_host {

inline constexpr std::size_t kHttpBodyCap = std::size_t{64} << 20;

// `host` as libcurl parsed it; an entry "*.d" allows hosts strictly beneath d.
bool host_allowed(std::string_view host, const std::vector<std::string>& allowed);

// The request block is JSON {url, method, headers}; the answer is the body. A refused host or a
// failed transfer is an error (a trap), its text free of the URL's query and credentials.
Outcome<Bytes> http_request(GuestContext& c, const Bytes& request, const Bytes* body);
int http_last_status(GuestContext& c);
Bytes http_last_headers(GuestContext& c);

}  // namespace extension_host
