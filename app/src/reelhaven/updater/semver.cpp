/*
 * Parses semantic versions strictly and orders them by precedence. parse_semver cuts off the build
 * part, then the pre-release, and needs exactly three numbers in what remains. Build metadata is
 * checked but not stored, so compare cannot see it. Pre-release identifiers stay strings, and
 * compare decides for each pair whether they are numbers.
 */
#include "reelhaven/updater/semver.hpp"

#include <charconv>

namespace reelhaven::updater {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return !s.empty();
}

// Null for an empty part, a leading zero as in "01", and a value too large for 64 bits, which
// from_chars reports as out of range.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Splits on '.', keeping empty parts so that "1..2" is refused.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// An empty text splits into one empty part and is refused, so "1.0.0-" and "1.0.0+" are no
// versions. Leading zeros matter only for pre-releases: "1.0.0-01" is refused, "1.0.0+01" is
// taken.
bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
    for (auto part : split_dots(s)) {
        if (part.empty()) return false;
        for (char c : part)
            if (!is_ident_char(c)) return false;
        if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part[0] == '0') return false;
    }
    return true;
}

} // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    std::string_view core = text;
    std::string_view pre, build;
    bool has_pre = false;
    // The plus must be looked for before the dash, because build metadata may hold dashes:
    // "1.2.3+a-b" has the build "a-b" and no pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        if (!valid_identifiers(build, false)) return std::nullopt;
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        has_pre = true;
        if (!valid_identifiers(pre, true)) return std::nullopt;
    }
    const auto numbers = split_dots(core);
    if (numbers.size() != 3) return std::nullopt;
    SemVer v;
    auto major = number(numbers[0]), minor = number(numbers[1]), patch = number(numbers[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (has_pre)
        for (auto part : split_dots(pre)) v.pre.emplace_back(part);
    return v;
}

// An empty `pre` stands for a release; parse_semver never gives an empty list for a text with a
// pre-release.
int compare(const SemVer& a, const SemVer& b) {
    auto order = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = order(a.major, b.major)) return c;
    if (int c = order(a.minor, b.minor)) return c;
    if (int c = order(a.patch, b.patch)) return c;
    // A version with a pre-release is older than the same version without.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
    for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const auto& x = a.pre[i];
        const auto& y = b.pre[i];
        const bool xn = all_digits(x), yn = all_digits(y);
        // Comparing lengths first puts "rc.9" below "rc.10" (1 digit against 2), where plain text
        // order would not, and it works for numbers of any length.
        if (xn && yn) {
            // Equal-length digit strings without leading zeros compare as numbers by length first.
            if (int c = order(x.size(), y.size())) return c;
            if (int c = order(x.compare(y), 0)) return c;
        } else if (xn != yn) {
            return xn ? -1 : 1;
        } else if (int c = order(x.compare(y), 0)) {
            return c;
        }
    }
    // With all shared identifiers equal, the longer list is newer: "1.0.0-rc" is older than
    // "1.0.0-rc.1".
    return order(a.pre.size(), b.pre.size());
}

} // namespace reelhaven::updater
