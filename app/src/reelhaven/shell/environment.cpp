/*
 * Copies the process environment into a map once, so later changes to either side do not show in
 * the other.
 */
#include "reelhaven/shell/environment.hpp"

#include <unistd.h>

namespace reelhaven::shell {

Environment Environment::from_process() {
    std::map<std::string, std::string, std::less<>> vars;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto eq = text.find('=');
        // Entries without a name or without "=" are skipped. The first "=" splits, so "A=b=c"
        // gives "A" the value "b=c".
        if (eq == std::string_view::npos || eq == 0) continue;
        // If a name occurs twice, emplace keeps the first value.
        vars.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return Environment(std::move(vars));
}

std::optional<std::string> Environment::get(std::string_view name) const {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
}

void Environment::unset(std::string_view name) {
    auto it = vars_.find(name);
    if (it != vars_.end()) vars_.erase(it);
}

} // namespace reelhaven::shell
