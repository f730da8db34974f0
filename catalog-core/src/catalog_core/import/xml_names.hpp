#pragma once
// Element and attribute names without their namespace prefix: workbook writers differ in the
// prefixes they choose for the same namespace.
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

// Loads a part in place; false with the parser's description for a malformed document. Blank text
// nodes are kept: a space between two styled runs belongs to the cell's text.
inline bool load(pugi::xml_document& doc, std::string& bytes, std::string& error) {
    auto result = doc.load_buffer_inplace(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (result) return true;
    error = std::string(result.description()) + " at offset " + std::to_string(result.offset);
    return false;
}

} // namespace catalog_core::sheet::xml
