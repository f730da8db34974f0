#pragma once
// The one error of the extension host: six variants, each carrying one text and shown through its
// template. Identifiers, export names, hosts, links and keys inside the texts are quoted.
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace extension_host {

enum class ExtensionErrorKind : std::uint8_t { NotFound, Unusable, NotProvided, Failed, Package, BuiltIn };

struct ExtensionError {
    ExtensionErrorKind kind = ExtensionErrorKind::Failed;
    std::string text;  // already quoted where the template asks for it

    static ExtensionError not_found(std::string_view id);
    static ExtensionError unusable(std::string text);
    static ExtensionError not_provided(std::string_view export_name);
    static ExtensionError failed(std::string text);
    static ExtensionError package(std::string text);
    static ExtensionError built_in(std::string_view id);

    std::string message() const;
    std::string_view kind_name() const;  // "NotFound", as the application maps it to a code
    bool operator==(const ExtensionError&) const = default;
};

template <class T>
using ExtResult = tl::expected<T, ExtensionError>;

inline tl::unexpected<ExtensionError> fail(ExtensionError e) { return tl::unexpected<ExtensionError>(std::move(e)); }

// The value between double quotes: '"' and '\' escaped, NUL, tab, CR and LF as \0 \t \r \n, other
// controls, unprintable characters and combining marks as \u{hex}. Ill-formed UTF-8 reads as U+FFFD.
std::string quoted_form(std::string_view value);

}  // namespace extension_host
