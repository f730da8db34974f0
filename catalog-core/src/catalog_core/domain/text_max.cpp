/*
 * Finds the greatest text in one pass over views, copying only the winner.
 */
#include "catalog_core/domain/text_max.hpp"

namespace catalog_core {

std::string max_text(std::string_view start, const std::optional<std::string>& first,
                     const std::optional<std::string>& second, const std::map<std::string, std::string>& rest) {
    // std::string_view compares as unsigned bytes (char_traits<char>::compare is memcmp).
    std::string_view best = start;
    if (first && std::string_view(*first) > best) best = *first;
    if (second && std::string_view(*second) > best) best = *second;
    // Only the map's values compete; its keys are ignored.
    for (const auto& [k, v] : rest)
        if (std::string_view(v) > best) best = v;
    // The view points into the arguments, so the result is copied out.
    return std::string(best);
}

} // namespace catalog_core
