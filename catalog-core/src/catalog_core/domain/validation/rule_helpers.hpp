#pragma once
// Helpers shared by the work and edition rules: paths and the later-duplicates walk.
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "catalog_core/domain/issue.hpp"

namespace catalog_core::validation::detail {

// "list[i]" or "list[i].member".
inline std::string element_path(std::string_view list, std::size_t index, std::string_view member = {}) {
    std::string p(list);
    p += '[';
    p += std::to_string(index);
    p += ']';
    if (!member.empty()) {
        p += '.';
        p += member;
    }
    return p;
}

// Every element whose key was already met gets a finding at its own index; the first never does.
template <class T, class KeyOf>
void later_duplicates(Issues& issues, const std::vector<T>& list, KeyOf key_of, std::string_view name,
                      std::string_view member, Severity severity) {
    using Key = std::decay_t<decltype(key_of(list.front()))>;
    std::unordered_set<Key> seen;
    seen.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!seen.insert(key_of(list[i])).second)
            issues.push_back({element_path(name, i, member), IssueCode::Duplicate, severity});
}

inline bool is_ascii_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

inline bool is_two_letter_code(std::string_view s) {
    return s.size() == 2 && s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'A' && s[1] <= 'Z';
}

inline bool has_web_prefix(std::string_view s) { return s.starts_with("https://") || s.starts_with("http://"); }

// Every identifier of the list is in the set.
template <class Id, class Set>
bool all_in(const std::vector<Id>& ids, const Set& set) {
    for (const Id& id : ids)
        if (!set.contains(id)) return false;
    return true;
}

} // namespace catalog_core::validation::detail
