#pragma once
// Opening web pages and folders with the user's default programs (GIO). Only http/https addresses
// and existing folders are opened; nothing else can be handed to another program this way.
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace reelhaven::hosts {

// A web address the opener accepts: http:// or https://, a host, no spaces or control characters.
bool is_openable_url(std::string_view url);

tl::expected<void, std::string> open_url(std::string_view url);
tl::expected<void, std::string> open_folder(const std::filesystem::path& folder);

} // namespace reelhaven::hosts
