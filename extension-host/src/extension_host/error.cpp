/*
 * Builds the extension host's errors and renders them as text. The factories put an identifier or
 * export name through quoted_form when the error is made, while free text is moved in unchanged;
 * message() later wraps the stored text in the template of its kind. As quoting happens at
 * creation, message() can run repeatedly without escaping twice.
 */
#include "extension_host/error.hpp"

#include <array>
#include <cstdio>

#include <unicode/uchar.h>

#include "catalog_core/text/unicode.hpp"

namespace extension_host {

namespace {

struct KindEntry {
    ExtensionErrorKind kind;
    std::string_view name;
    std::string_view before;  // the template is before + text + after
    std::string_view after;
};

// Rows stand in the order of the enumerators, because entry() uses the enumerator's value as the
// index; a new kind needs its row at the same position.
constexpr std::array<KindEntry, 6> kKinds{{
    {ExtensionErrorKind::NotFound, "NotFound", "no extension ", ""},
    {ExtensionErrorKind::Unusable, "Unusable", "the extension cannot be used: ", ""},
    {ExtensionErrorKind::NotProvided, "NotProvided", "the extension does not provide ", ""},
    {ExtensionErrorKind::Failed, "Failed", "", ""},
    {ExtensionErrorKind::Package, "Package", "not a valid extension package: ", ""},
    {ExtensionErrorKind::BuiltIn, "BuiltIn", "", " is built into the app"},
}};

const KindEntry& entry(ExtensionErrorKind k) { return kKinds[static_cast<std::size_t>(k)]; }

bool escaped_as_code(char32_t cp) {
    const auto c = static_cast<UChar32>(cp);
    switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return true;
    case U_SPACE_SEPARATOR: return cp != U' ';
    default: return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0;
    }
}

}  // namespace

ExtensionError ExtensionError::not_found(std::string_view id) { return {ExtensionErrorKind::NotFound, quoted_form(id)}; }
ExtensionError ExtensionError::unusable(std::string text) { return {ExtensionErrorKind::Unusable, std::move(text)}; }
ExtensionError ExtensionError::not_provided(std::string_view export_name) {
    return {ExtensionErrorKind::NotProvided, quoted_form(export_name)};
}
ExtensionError ExtensionError::failed(std::string text) { return {ExtensionErrorKind::Failed, std::move(text)}; }
ExtensionError ExtensionError::package(std::string text) { return {ExtensionErrorKind::Package, std::move(text)}; }
ExtensionError ExtensionError::built_in(std::string_view id) { return {ExtensionErrorKind::BuiltIn, quoted_form(id)}; }

std::string ExtensionError::message() const {
    const auto& e = entry(kind);
    std::string out(e.before);
    out += text;
    out += e.after;
    return out;
}

std::string_view ExtensionError::kind_name() const { return entry(kind).name; }

std::string quoted_form(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    // There is no increment here: next_code_point moves pos past what it read, and the bytes from
    // start to pos are the ones that produced cp.
    for (std::size_t pos = 0; pos < value.size();) {
        const std::size_t start = pos;
        const char32_t cp = catalog_core::text::next_code_point(value, pos);
        switch (cp) {
        case U'"': out += "\\\""; continue;
        case U'\\': out += "\\\\"; continue;
        case U'\0': out += "\\0"; continue;
        case U'\t': out += "\\t"; continue;
        case U'\r': out += "\\r"; continue;
        case U'\n': out += "\\n"; continue;
        default: break;
        }
        if (escaped_as_code(cp)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
            out += buf;
        } else if (cp == 0xFFFD && value.substr(start, pos - start) != "\xEF\xBF\xBD") {
            out += "\xEF\xBF\xBD";  // an ill-formed sequence
        } else {
            out.append(value.substr(start, pos - start));
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace extension_host
