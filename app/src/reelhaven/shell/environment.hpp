#pragma once
// A snapshot of the process environment, passed to the shell's parts instead of reading it anywhere.
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace reelhaven::shell {

class Environment {
public:
    Environment() = default;
    explicit Environment(std::map<std::string, std::string, std::less<>> vars) : vars_(std::move(vars)) {}
    Environment(std::initializer_list<std::pair<const std::string, std::string>> vars) : vars_(vars) {}

    static Environment from_process();

    // Present in the environment; an empty value counts as present.
    bool defined(std::string_view name) const { return vars_.find(name) != vars_.end(); }
    std::optional<std::string> get(std::string_view name) const;

    void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
    void unset(std::string_view name);

private:
    std::map<std::string, std::string, std::less<>> vars_;
};

} // namespace reelhaven::shell
