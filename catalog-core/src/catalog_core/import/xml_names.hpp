#pragma once
// Element and attribute names without their namespace prefix: workbook writers differ in the
// prefixes they choose for the same namespace.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace catalog_core::sheet::xml {

inline std::string_view local_name(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(name);
}
inline std::string_view local_name(const pugi::xml_node& node) { return local_name(node.name()); }

inline pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
    for (auto c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && local_name(c) == name) return c;
    }
    return {};
}

inline pugi::xml_attribute attribute(const pugi::xml_node& node, std::string_view name) {
    for (auto a = node.first_attribute(); a; a = a.next_attribute()) {
        if (local_name(a.name()) == name) return a;
    }
    return {};
}

// The memory a parsed part may take. The parser keeps eight pointers for each element and each text
// between tags and five for each attribute, so a few megabytes of deflated empty tags would
// otherwise become gigabytes; a sheet of a few million cells still fits.
inline constexpr std::uint64_t kMaxDocumentBytes = std::uint64_t{1} << 30;

// At least what the parser will keep for `bytes`: every "<" may close a text, every "<" that opens
// a tag makes an element, every "=" may be an attribute.
inline std::uint64_t document_bytes(std::string_view bytes) {
    std::uint64_t nodes = 1;
    std::uint64_t attributes = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '<') nodes += (i + 1 < bytes.size() && bytes[i + 1] == '/') ? 1 : 2;
        else if (bytes[i] == '=') ++attributes;
    }
    return nodes * 8 * sizeof(void*) + attributes * 5 * sizeof(void*);
}

// Loads a part in place; false with the parser's description for a malformed document. Blank text
// nodes are kept: a space between two styled runs belongs to the cell's text.
inline bool load(pugi::xml_document& doc, std::string& bytes, std::string& error) {
    if (document_bytes(bytes) > kMaxDocumentBytes) {
        error = "the document would take more than " + std::to_string(kMaxDocumentBytes >> 20) + " MiB to read";
        return false;
    }
    auto result = doc.load_buffer_inplace(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (result) return true;
    error = std::string(result.description()) + " at offset " + std::to_string(result.offset);
    return false;
}

} // namespace catalog_core::sheet::xml
