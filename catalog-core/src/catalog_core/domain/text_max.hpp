#pragma once
// The greatest of several texts in byte order, for folding clock texts.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace catalog_core {

// The greatest of `start`, `first` and `second` when present, and the values of `rest`, compared
// byte by byte (a prefix is smaller than the longer text).
std::string max_text(std::string_view start, const std::optional<std::string>& first,
                     const std::optional<std::string>& second, const std::map<std::string, std::string>& rest);

} // namespace catalog_core
