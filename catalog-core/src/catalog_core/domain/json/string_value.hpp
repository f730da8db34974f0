#pragma once
#include <string_view>

#include <nlohmann/json.hpp>

namespace catalog_core::json {

// The JSON string value holding a copy of the text.
inline nlohmann::json string_value(std::string_view text) { return nlohmann::json(std::string(text)); }

} // namespace catalog_core::json
