/*
 * Holds the value types for validation findings and declares their text forms. Each enum has a
 * describe() table with the texts used in JSON and returned by the text functions, while the debug
 * functions give a second, code-like spelling. Issues are plain values gathered in a vector.
 */
#pragma once
// Issue: one validation finding {path, code, severity}.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/domain/enum_table.hpp"

namespace catalog_core {

// The numeric values matter: issue_code_debug_name uses them as an index, so a new code needs its
// debug name at the same position in issue.cpp as well as a row in describe().
enum class IssueCode : std::uint8_t {
    Required,
    OutOfRange,
    InvalidFormat,
    InvalidChecksum,
    Duplicate,
    Inconsistent,
    UnknownReference,
};

enum class Severity : std::uint8_t { Error, Warning };

// The enum codec writes these texts into JSON, so changing one changes the output format.
constexpr auto describe(For<IssueCode>) {
    using E = IssueCode;
    return enum_table<E>("IssueCode", {{E::Required, "required"}, {E::OutOfRange, "out_of_range"},
                                       {E::InvalidFormat, "invalid_format"}, {E::InvalidChecksum, "invalid_checksum"},
                                       {E::Duplicate, "duplicate"}, {E::Inconsistent, "inconsistent"},
                                       {E::UnknownReference, "unknown_reference"}});
}

constexpr auto describe(For<Severity>) {
    return enum_table<Severity>("Severity", {{Severity::Error, "error"}, {Severity::Warning, "warning"}});
}

struct Issue {
    std::string path;
    IssueCode code = IssueCode::Required;
    Severity severity = Severity::Error;

    static Issue error(std::string path, IssueCode code) { return {std::move(path), code, Severity::Error}; }
    static Issue warning(std::string path, IssueCode code) { return {std::move(path), code, Severity::Warning}; }
    // Two issues are equal only when path, code and severity all match.
    bool operator==(const Issue&) const = default;
};

using Issues = std::vector<Issue>;

std::string_view issue_code_text(IssueCode code);        // "out_of_range"
std::string_view issue_code_debug_name(IssueCode code);  // "OutOfRange"
std::string_view severity_text(Severity severity);       // "warning"
std::string_view severity_debug_name(Severity severity); // "Warning"

// `Issue { path: "items", code: Required, severity: Error }`
std::string issue_debug(const Issue& issue);
// `[Issue { ... }, Issue { ... }]`
std::string issues_debug(const Issues& issues);
// A text quoted the way the debug forms show it: backslash escapes for ", \ and control characters.
std::string debug_quote(std::string_view text);

} // namespace catalog_core
