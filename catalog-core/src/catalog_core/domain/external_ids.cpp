/*
 * Splits source and identifier pairs into one numeric "tmdb" id and a map of the rest. The parser
 * reports bad text as an empty optional, which sends that pair to the map.
 */
#include "catalog_core/domain/external_ids.hpp"

#include <limits>

namespace catalog_core::external_ids {

namespace {
std::optional<std::int32_t> parse_i32(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Refuses empty text and a lone sign.
    if (i == s.size()) return std::nullopt;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
        // Lets 2147483648 through, since with a minus it is the smallest value; the range test
        // below refuses it without one.
        if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt; // leading zeros stay small
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(v);
}
} // namespace

TmdbSplit split_tmdb_id(std::vector<std::pair<std::string, std::string>> pairs) {
    TmdbSplit out;
    for (auto& [source, id] : pairs) {
        if (!out.tmdb_id && source == "tmdb") {
            if (auto n = parse_i32(id)) {
                out.tmdb_id = n;
                continue;
            }
        }
        // Also takes "tmdb" pairs with text such as "abc", and those after the first number.
        out.others[std::move(source)] = std::move(id);
    }
    return out;
}

} // namespace catalog_core::external_ids
