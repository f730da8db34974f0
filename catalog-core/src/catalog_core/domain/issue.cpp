/*
 * Turns issue codes, severities and whole issues into text. The short texts come from the enum
 * tables, while the debug names are kept here. issues_debug builds on issue_debug, which quotes
 * the path through debug_quote; the JSON reader's error messages use the same quoting.
 */
#include "catalog_core/domain/issue.hpp"

#include <array>
#include <cstdio>

namespace catalog_core {

namespace {
// Debug names, in declaration order.
constexpr std::array<std::string_view, 7> kCodeDebugNames{
    "Required", "OutOfRange", "InvalidFormat", "InvalidChecksum", "Duplicate", "Inconsistent", "UnknownReference"};
// Reordering the enumerators without their table rows stops the build here. kCodeDebugNames is a
// separate list and has to be kept in step by hand.
static_assert(enum_table_of<IssueCode>.in_declaration_order());
static_assert(enum_table_of<Severity>.in_declaration_order());
} // namespace

std::string_view issue_code_text(IssueCode code) { return enum_text(code); }
std::string_view issue_code_debug_name(IssueCode code) { return kCodeDebugNames[static_cast<std::size_t>(code)]; }
std::string_view severity_text(Severity s) { return enum_text(s); }
std::string_view severity_debug_name(Severity s) { return s == Severity::Error ? "Error" : "Warning"; }

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    // Taken as unsigned so that bytes from 0x80 up are not mistaken for control characters and
    // pass through unchanged, which keeps UTF-8 text whole.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[12];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
    return out;
}

std::string issue_debug(const Issue& issue) {
    std::string out = "Issue { path: ";
    out += debug_quote(issue.path);
    out += ", code: ";
    out += issue_code_debug_name(issue.code);
    out += ", severity: ";
    out += severity_debug_name(issue.severity);
    out += " }";
    return out;
}

std::string issues_debug(const Issues& issues) {
    std::string out = "[";
    for (std::size_t i = 0; i < issues.size(); ++i) {
        if (i) out += ", ";
        out += issue_debug(issues[i]);
    }
    out += "]";
    return out;
}

} // namespace catalog_core
