// The collection document: its element tree over pugixml, the profile list, titles and box sets.
#include "catalog_core/import/dvdprofiler.hpp"

#include <unicode/uchar.h>

#include <charconv>
#include <cstring>

#include "catalog_core/text/unicode.hpp"

namespace catalog_core::dvdprofiler {

namespace {

// Parsed as written: no escapes, line ends or attribute white space changed by pugixml, and never
// a DTD entity.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_ws_pcdata;

// Hex digits in either letter case, so "#xE9" and "#xe9" name the same character.
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// '#' and '+' count as name characters so that "&#233;" and "&#+233;" are collected as one body.
// Bytes from 0x80 up pass too, which takes a non-ASCII name whole without decoding it.
bool is_name_char(char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':' || c == '#' || c == '+';
}

// The character of "#233", "#xE9" or "#+233"; none for anything else.
std::optional<char32_t> character_reference(std::string_view body) {
    // At least one character must follow the '#', which keeps the read of body[0] below in range.
    if (body.size() < 2 || body[0] != '#') return std::nullopt;
    body.remove_prefix(1);
    int base = 10;
    if (body[0] == 'x') {
        base = 16;
        body.remove_prefix(1);
    }
    // std::from_chars accepts no leading plus sign, so it is removed here, after the base is
    // known: "#x+E9" is read, while "#+xE9" fails on its 'x' in the digit check.
    if (!body.empty() && body[0] == '+') body.remove_prefix(1);
    if (body.empty()) return std::nullopt;
    for (char c : body) {
        if (base == 16 ? !is_hex(c) : !(c >= '0' && c <= '9')) return std::nullopt;
    }
    std::uint32_t cp = 0;
    // A number too large for 32 bits fails here through `ec`, before the range check sees it.
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), cp, base);
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    // Surrogates and values past 0x10FFFF are no characters and have no valid UTF-8 form.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(cp);
}

// Whether the input ends after a whole construct (text or a closed tag), not inside a tag.
bool ends_outside_tags(std::string_view text) {
    // The positions of the last "<" and the last ">" decide: "<a>text" ends outside, "<a><b"
    // inside. Text with no "<" at all counts as outside.
    auto last_open = text.rfind('<');
    auto last_close = text.rfind('>');
    return last_open == std::string_view::npos || (last_close != std::string_view::npos && last_close > last_open);
}

CatalogError unknown_format() { return CatalogError::plain(ErrorKind::UnknownImport); }

// The search starts at `from` itself and goes backwards, so text after the wanted element is
// passed over. An empty node comes back when no element is found.
pugi::xml_node last_element(pugi::xml_node from) {
    for (auto n = from; n; n = n.previous_sibling()) {
        if (n.type() == pugi::node_element) return n;
    }
    return {};
}

} // namespace

std::string resolve_references(std::string_view raw) {
    // Text without an ampersand has nothing to resolve and is copied as it is.
    if (raw.find('&') == std::string_view::npos) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        auto amp = raw.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(i));
            break;
        }
        out.append(raw.substr(i, amp - i));
        std::size_t end = amp + 1;
        while (end < raw.size() && is_name_char(raw[end])) ++end;
        // In "Q & A" the name after the ampersand is empty, and in "Q&A" no ";" follows it. In
        // both cases scanning resumes one byte later, so the characters after the ampersand are
        // copied as ordinary text.
        if (end >= raw.size() || raw[end] != ';' || end == amp + 1) {
            out.push_back('&'); // no reference: the ampersand stays as written
            i = amp + 1;
            continue;
        }
        std::string_view body = raw.substr(amp + 1, end - amp - 1);
        // The chain has no closing else: an unknown name or an invalid number adds nothing, and
        // the step past the ";" below removes it, so "a&nbsp;b" becomes "ab".
        if (body == "lt") out.push_back('<');
        else if (body == "gt") out.push_back('>');
        else if (body == "amp") out.push_back('&');
        else if (body == "apos") out.push_back('\'');
        else if (body == "quot") out.push_back('"');
        else if (auto cp = character_reference(body)) text::append_utf8(out, *cp);
        // Scanning goes on in `raw`, not in the output, so each reference is resolved once:
        // "&amp;lt;" gives the text "&lt;" and not "<".
        i = end + 1;
    }
    return out;
}

// Text inside child elements is left out: for "a<b>c</b>d" the result is "ad". CDATA is appended
// as written because an ampersand in it is plain text, not the start of a reference.
std::string element_text(pugi::xml_node element) {
    std::string out;
    for (auto n = element.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_pcdata) out += resolve_references(n.value());
        else if (n.type() == pugi::node_cdata) out += n.value();
    }
    return out;
}

namespace {

// The byte at `end` is the first one cut off. While it is a UTF-8 continuation byte (10xxxxxx) the
// cut moves back, so a three-byte character starting at 65534 is dropped whole and 65534 bytes
// remain. Reading text[end] is in range because the text is longer than the limit here.
std::string_view within_limit(std::string_view text) {
    if (text.size() <= kMaxTextBytes) return text;
    std::size_t end = kMaxTextBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end; // a whole character
    return text.substr(0, end);
}

} // namespace

// Trimming comes first so that leading white space does not use up the limit. The end is trimmed
// again because the cut may fall just after white space.
std::string kept_text(std::string_view text) { return std::string(text::trim_end(within_limit(text::trim(text)))); }

// An empty node has no children, so a missing element gives empty text rather than an error.
std::string trimmed_text(pugi::xml_node element) {
    // The common case, one text run without references, is trimmed without a copy of the whole.
    auto first = element.first_child();
    if (first && !first.next_sibling() && first.type() == pugi::node_pcdata && !std::strchr(first.value(), '&')) {
        return kept_text(first.value());
    }
    return kept_text(element_text(element));
}

pugi::xml_node child(pugi::xml_node element, std::string_view name) {
    for (auto n = element.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && name == n.name()) return n;
    }
    return {};
}

std::optional<std::string> value(pugi::xml_node element, std::string_view name) {
    auto found = child(element, name);
    if (!found) return std::nullopt;
    auto text = trimmed_text(found);
    if (text.empty()) return std::nullopt;
    return text;
}

// Unlike `value`, this neither trims nor treats blank as missing: an attribute written as "" gives
// an empty string, not none.
std::optional<std::string> attribute(pugi::xml_node element, std::string_view name) {
    for (auto a = element.first_attribute(); a; a = a.next_attribute()) {
        if (name == a.name()) return std::string(within_limit(resolve_references(a.value())));
    }
    return std::nullopt;
}

// Each step goes into the first child of that name and does not return to try a later sibling with
// the same name.
bool flag_at(pugi::xml_node element, std::initializer_list<std::string_view> path) {
    auto node = element;
    for (auto step : path) {
        node = child(node, step);
        if (!node) return false;
    }
    return values::equals_ascii_nocase(trimmed_text(node), "true");
}

std::string profile_id(pugi::xml_node profile) { return value(profile, "ID").value_or(""); }

// `next` is the caller's cursor. After a match it stands on the following sibling, so the same
// call repeated gives the next text; when nothing is left it is an empty node, and further calls
// give none.
std::optional<std::string> first_nonempty_child_text(pugi::xml_node& next, std::string_view name) {
    for (; next; next = next.next_sibling()) {
        if (next.type() != pugi::node_element || name != next.name()) continue;
        auto text = trimmed_text(next);
        if (text.empty()) continue;
        next = next.next_sibling();
        return text;
    }
    return std::nullopt;
}

std::vector<std::string> child_values(pugi::xml_node element, std::string_view name) {
    std::vector<std::string> out;
    auto next = element.first_child();
    while (auto text = first_nonempty_child_text(next, name)) out.push_back(std::move(*text));
    return out;
}

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_name_start(char c) {
    return static_cast<unsigned char>(c) >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}
// The bound matters because substr throws when the position is past the end. At exactly the end
// the rest is empty and does not match a non-empty `what`.
bool starts_at(std::string_view text, std::size_t i, std::string_view what) {
    return i <= text.size() && text.substr(i, what.size()) == what;
}
// "<Name" followed by white space, ">" or "/".
bool at_start_tag(std::string_view text, std::size_t i, std::string_view name) {
    // Text that stops right after the name is no match, which also keeps the read of the next
    // character in range. That character separates "<DVD>" from a longer name such as "<DVDs>".
    if (!starts_at(text, i, "<") || !starts_at(text, i + 1, name) || i + 1 + name.size() >= text.size()) return false;
    char next = text[i + 1 + name.size()];
    return is_xml_space(next) || next == '>' || next == '/';
}
std::size_t skip_space(std::string_view text, std::size_t i) {
    while (i < text.size() && is_xml_space(text[i])) ++i;
    return i;
}

constexpr std::size_t kNotFound = std::string_view::npos;

// Just past the ">" of the tag that starts at `i`, quoted values skipped.
std::size_t tag_end(std::string_view text, std::size_t i) {
    // Holds the quote character while inside a quoted value, so the first ">" in `<a t="x>y">`
    // does not end the tag. A "<" outside quotes means the tag is broken.
    char quote = 0;
    for (++i; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        } else if (c == '<') {
            return kNotFound;
        }
    }
    return kNotFound;
}

// Just past the construct (comment, CDATA section, processing instruction) that starts at `i`;
// kNotFound when none starts there or it is not closed.
std::size_t construct_end(std::string_view text, std::size_t i) {
    auto past = [&](std::size_t from, std::string_view close) {
        auto found = text.find(close, from);
        return found == kNotFound ? kNotFound : found + close.size();
    };
    // The search for the close starts after the opening characters, so "<!-->" is not taken as
    // closed by its own dashes.
    if (starts_at(text, i, "<!--")) return past(i + 4, "-->");
    if (starts_at(text, i, "<![CDATA[")) return past(i + 9, "]]>");
    if (starts_at(text, i, "<?")) return past(i + 2, "?>");
    // A document type declaration ends up here too, so a document that has one is left to
    // whole_tree.
    return kNotFound;
}

// Just past the end tag of the element whose start tag begins at `i`, counting the tags between;
// kNotFound for anything but elements, text, comments, CDATA and processing instructions.
std::size_t element_end(std::string_view text, std::size_t i) {
    // For "<DVD><ID>1</ID></DVD>" the depth goes 1, 2, 1, 0, and the position after the last tag
    // is returned. Names of start and end tags are not compared here; span_facts parses each span
    // with pugixml, which rejects a mismatch.
    std::size_t depth = 0;
    while (i < text.size()) {
        if (starts_at(text, i, "<!") || starts_at(text, i, "<?")) {
            i = construct_end(text, i);
            if (i == kNotFound) return kNotFound;
        } else if (starts_at(text, i, "</")) {
            auto end = tag_end(text, i);
            if (end == kNotFound || depth == 0) return kNotFound;
            i = end;
            if (--depth == 0) return i;
        } else if (i + 1 < text.size() && is_name_start(text[i + 1])) {
            auto end = tag_end(text, i);
            if (end == kNotFound) return kNotFound;
            // The character before ">" tells a self-closing tag, which leaves the depth as it was.
            // "<DVD/>" therefore ends the element at depth 0 just below.
            if (text[end - 2] != '/') ++depth;
            i = end;
            if (depth == 0) return i;
        } else {
            return kNotFound;
        }
        // Jumps over character data to the next tag. Without one, `i` becomes npos, the loop ends
        // and the element counts as unclosed.
        i = text.find('<', i);
    }
    return kNotFound;
}

// Where each DVD element lies when the document is a declaration, comments and white space, then
// one Collection holding only DVD elements and white space; none for any other shape. The parts
// around the elements are parsed here as the whole document would be.
std::optional<std::vector<Profiles::Span>> collection_spans(std::string_view text) {
    std::size_t i = 0;
    while (true) {
        i = skip_space(text, i);
        if (at_start_tag(text, i, "Collection")) break;
        if (!starts_at(text, i, "<?") && !starts_at(text, i, "<!--")) return std::nullopt;
        i = construct_end(text, i);
        if (i == kNotFound) return std::nullopt;
    }
    const std::size_t open_end = tag_end(text, i);
    // A self-closed Collection holds no elements, so it is left to whole_tree.
    if (open_end == kNotFound || text[open_end - 2] == '/') return std::nullopt;
    std::vector<Profiles::Span> spans;
    for (i = open_end;;) {
        i = skip_space(text, i);
        if (starts_at(text, i, "</Collection")) break;
        // Anything else between the elements, a comment included, gives up the spans and leaves
        // the document to whole_tree.
        if (!at_start_tag(text, i, "DVD")) return std::nullopt;
        auto end = element_end(text, i);
        if (end == kNotFound) return std::nullopt;
        spans.push_back({i, end - i});
        i = end;
    }
    if (spans.empty()) return std::nullopt;
    // The document with its DVD elements cut out, such as a declaration and
    // "<Collection></Collection>". Parsing this small text lets pugixml check the surrounding
    // parts without building a tree of the elements.
    std::string outline(text.substr(0, open_end));
    outline.append(text.substr(i));
    pugi::xml_document xml;
    if (xml.load_buffer(outline.data(), outline.size(), kParseOptions, pugi::encoding_utf8).status != pugi::status_ok)
        return std::nullopt;
    auto root = xml.document_element();
    // whole_tree takes the last top-level element as the root. Requiring Collection to be both the
    // first and the last one keeps the two ways of reading in agreement.
    if (!root || std::string_view(root.name()) != "Collection" || last_element(xml.last_child()) != root) return std::nullopt;
    return spans;
}

// When BoxSet is missing, `child` gives an empty node and `value` finds nothing in it, so the
// parent is none without a separate check.
ProfileFacts facts_of(pugi::xml_node profile) {
    return {profile_id(profile), value(child(profile, "BoxSet"), "Parent"), title_of(profile)};
}

// The parse status is not looked at because span_facts has already parsed the same bytes with the
// same options. load_buffer works on a copy, so the shared text stays unchanged for later calls.
std::shared_ptr<const pugi::xml_document> parse_span(const std::string& text, Profiles::Span span) {
    auto xml = std::make_shared<pugi::xml_document>();
    xml->load_buffer(text.data() + span.begin, span.size, kParseOptions, pugi::encoding_utf8);
    return xml;
}

// The elements of a collection_spans document, each parsed once for its facts; none when one of
// them is not a whole DVD element on its own.
std::optional<std::vector<ProfileFacts>> span_facts(const std::string& text, const std::vector<Profiles::Span>& spans) {
    std::vector<ProfileFacts> facts;
    facts.reserve(spans.size());
    for (const auto& span : spans) {
        // The tree lives for one turn of the loop, so memory holds one parsed element at a time
        // and the facts taken from it.
        pugi::xml_document xml;
        auto parsed = xml.load_buffer(text.data() + span.begin, span.size, kParseOptions, pugi::encoding_utf8);
        auto dvd = xml.first_child();
        if (parsed.status != pugi::status_ok || !dvd || dvd.next_sibling() || dvd.type() != pugi::node_element ||
            std::string_view(dvd.name()) != "DVD")
            return std::nullopt;
        facts.push_back(facts_of(dvd));
    }
    return facts;
}

} // namespace

Profile::Profile(std::shared_ptr<const pugi::xml_document> own) : own_(std::move(own)) {
    // Reads the member, since the parameter has been moved from. Copies of this Profile share the
    // tree, and its nodes stay valid while one of them lives.
    if (own_) node_ = own_->first_child();
}

// With spans, every call parses the element again and the returned Profile owns that tree, so keep
// the Profile as long as its nodes are used and avoid asking twice for the same one. Without
// spans, the node belongs to `document` and stays valid as long as that does. The index is not
// checked.
Profile Profiles::operator[](std::size_t i) const {
    if (spans.empty()) return Profile(dvds[i]);
    return Profile(parse_span(document->text, spans[i]));
}

namespace {

Result<Profiles> whole_tree(std::shared_ptr<Document> document) {
    auto& text = document->text;
    // Asked before parsing: pugixml writes into the text as it reads.
    const bool whole_constructs = ends_outside_tags(text);
    // Parsing in place makes the nodes point into document->text, so that string must stay alive
    // and unchanged as long as the tree is used.
    auto parsed = document->xml.load_buffer_inplace(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    pugi::xml_node root;
    if (parsed.status == pugi::status_ok) {
        root = last_element(document->xml.last_child());
    } else if (parsed.status == pugi::status_no_document_element) {
        return fail(unknown_format());
    } else if (parsed.status == pugi::status_end_element_mismatch && !text.empty() &&
               static_cast<std::size_t>(parsed.offset) + 1 >= text.size() && whole_constructs) {
        // The input ended with elements open: they are dropped, the last closed top-level one is the root.
        auto open = last_element(document->xml.last_child());
        // The element still open is the last top-level one, so the root is looked for before it.
        // "<Collection><DVD>" has none before it and ends as an unknown format.
        root = open ? last_element(open.previous_sibling()) : pugi::xml_node();
    } else {
        return fail(CatalogError::with_text(ErrorKind::InvalidSheet, parsed.description()));
    }
    if (!root || std::string_view(root.name()) != "Collection") return fail(unknown_format());
    Profiles profiles;
    for (auto n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && std::string_view(n.name()) == "DVD") {
            // `dvds` and `facts` grow together, so one index serves both. Only direct children of
            // the root are taken.
            profiles.dvds.push_back(n);
            profiles.facts.push_back(facts_of(n));
        }
    }
    if (profiles.dvds.empty()) return fail(unknown_format());
    // This moves the shared pointer, not the Document, so the nodes collected above still point to
    // the right place.
    profiles.document = std::move(document);
    return profiles;
}

} // namespace

Result<Profiles> read_collection(std::string_view bytes) {
    auto document = std::make_shared<Document>();
    document->text = decode_document(bytes);
    const auto& text = document->text;
    // The spans are used only when both steps succeed. Otherwise whole_tree reads the same text,
    // which is still as decoded because the parses before it worked on copies.
    if (auto spans = collection_spans(text)) {
        if (auto facts = span_facts(text, *spans)) {
            Profiles profiles;
            profiles.spans = std::move(*spans);
            profiles.facts = std::move(*facts);
            profiles.document = std::move(document);
            return profiles;
        }
    }
    return whole_tree(std::move(document));
}

Result<Profiles> read_collection_tree(std::string_view bytes) {
    auto document = std::make_shared<Document>();
    document->text = decode_document(bytes);
    return whole_tree(std::move(document));
}

// ---- titles ----

std::string name_key(std::string_view text) {
    // Letters and digits form runs joined by one space, and everything else separates them: a
    // folded "alien: part-2" becomes "alien part 2". Text without letters or digits gives an empty
    // key.
    std::string folded = values::fold_text(text);
    std::string key;
    bool in_run = false;
    for (std::size_t pos = 0; pos < folded.size();) {
        std::size_t start = pos;
        char32_t cp = text::next_code_point(folded, pos);
        if (u_isalnum(static_cast<UChar32>(cp))) {
            // The space is written when a later run starts, so a key has no space at either end.
            // is_part_title relies on that when it looks for a space after the parent's key.
            if (!in_run && !key.empty()) key.push_back(' ');
            key.append(folded, start, pos - start);
            in_run = true;
        } else {
            in_run = false;
        }
    }
    return key;
}

std::optional<std::pair<std::size_t, std::size_t>> last_separator(std::string_view title) {
    constexpr std::string_view kEnDash = "\u2013";
    auto ascii = title.find_last_of("-:");
    auto dash = title.rfind(kEnDash);
    if (ascii == std::string_view::npos && dash == std::string_view::npos) return std::nullopt;
    // Whichever separator stands last wins. The en dash takes three bytes in UTF-8, so the text
    // after it starts at dash + 3, against ascii + 1 for the others.
    if (dash != std::string_view::npos && (ascii == std::string_view::npos || dash > ascii)) {
        return std::pair{dash, dash + kEnDash.size()};
    }
    return std::pair{ascii, ascii + 1};
}

std::optional<std::int32_t> whole_i32(std::string_view text) {
    // std::from_chars reads a minus sign but no plus, so the plus is removed here. A second sign
    // after it is refused; otherwise "+-5" would be read as -5.
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text[0] == '+' || text[0] == '-')) return std::nullopt;
    }
    std::int32_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Both trailing characters ("5a") and a value outside the range ("2147483648") give none.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// "Dark Shadows: Season 3" splits at the colon into the series "Dark Shadows", the number 3 and
// the label "Season 3". The part after the last separator must be one of the known words, a space
// and a number, so "Season 3 Disc 1" is no season title.
std::optional<SeasonTitle> season_title(std::string_view title) {
    auto sep = last_separator(title);
    if (!sep) return std::nullopt;
    auto tail = text::trim(title.substr(sep->second));
    auto space = tail.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::string word(tail.substr(0, space));
    // Only ASCII letters are lowered, which is enough because the words compared with are plain
    // ASCII.
    for (auto& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    static constexpr std::string_view kWords[] = {"season", "saison", "series", "staffel", "stagione", "temporada"};
    if (std::find(std::begin(kWords), std::end(kWords), word) == std::end(kWords)) return std::nullopt;
    auto number = whole_i32(text::trim(tail.substr(space + 1)));
    if (!number || *number < 1) return std::nullopt;
    auto series = text::trim(title.substr(0, sep->first));
    // A title such as "- Season 2" names no series and is no season title.
    if (series.empty()) return std::nullopt;
    return SeasonTitle{std::string(series), *number, std::string(tail)};
}

bool is_part_title(std::string_view child_title, std::string_view parent_title) {
    auto parent = name_key(parent_title);
    // An empty key would be a prefix of every child's key.
    if (parent.empty()) return false;
    auto key = name_key(child_title);
    // The child's key must be the parent's key, a space and more: "alien resurrection" is a part
    // of "alien", "aliens" is not. The length is tested first, which keeps key[parent.size()] in
    // range.
    if (key.size() <= parent.size() || key.compare(0, parent.size(), parent) != 0 || key[parent.size()] != ' ') {
        return false;
    }
    // A season is not a mere part: "Lost: Season 1" under "Lost" starts with the parent's name but
    // stays a member of its own in kept_children.
    return !season_title(child_title);
}

std::string title_of(pugi::xml_node profile) { return value(profile, "Title").value_or(""); }

// ---- box sets ----

const std::vector<std::size_t>& BoxSetGroups::children_of(std::size_t profile) const {
    // A reference is returned, so the empty answer needs an object that outlives the call. Looking
    // up with find also avoids adding an entry for each profile asked about.
    static const std::vector<std::size_t> kNone;
    auto found = children.find(profile);
    return found == children.end() ? kNone : found->second;
}

BoxSetGroups group_box_sets(const Profiles& profiles) {
    const std::size_t n = profiles.size();
    std::map<std::string_view, std::size_t, std::less<>> by_id;
    // The keys view the strings in profiles.facts, which must not change while the map is used.
    // When an ID occurs twice, the later profile takes it. Profiles without an ID share the empty
    // key, which no parent can match because a blank Parent is read as none.
    for (std::size_t i = 0; i < n; ++i) by_id[profiles.id(i)] = i;

    constexpr std::size_t kNone = SIZE_MAX;
    std::vector<std::size_t> parent(n, kNone);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& named = profiles.facts[i].parent;
        if (!named) continue;
        auto found = by_id.find(*named);
        // A profile naming itself or an ID not in the list gets no parent and so starts an
        // edition.
        if (found != by_id.end() && found->second != i) parent[i] = found->second;
    }

    // Each profile has at most one parent, so a loop is found by walking up from every profile once.
    enum : std::uint8_t { unseen, on_path, done };
    std::vector<std::uint8_t> state(n, unseen);
    std::vector<std::size_t> path;
    for (std::size_t i = 0; i < n; ++i) {
        path.clear();
        std::size_t at = i;
        // The walk stops at a profile with no parent or at one reached before. A `done` profile
        // belongs to a chain already checked, so each profile is walked once in all.
        while (at != kNone && state[at] == unseen) {
            state[at] = on_path;
            path.push_back(at);
            at = parent[at];
        }
        if (at != kNone && state[at] == on_path) {
            // The loop is the path from the first visit of `at` onward; profiles before it merely
            // lead in. With parents 0→1, 1→2 and 2→1 the path is 0, 1, 2 and the loop 1, 2, so
            // profile 1 loses its parent and 0 and 2 become its children.
            auto begin = std::find(path.begin(), path.end(), at);
            parent[*std::min_element(begin, path.end())] = kNone;
        }
        // Marked after the loop test, so that `on_path` there means the current walk and not an
        // earlier one.
        for (auto p : path) state[p] = done;
    }

    BoxSetGroups groups;
    // Going up by index keeps `top` and each list of children in document order.
    for (std::size_t i = 0; i < n; ++i) {
        if (parent[i] == kNone) groups.top.push_back(i);
        else groups.children[parent[i]].push_back(i);
    }
    return groups;
}

std::vector<std::size_t> title_match_step(const std::vector<std::size_t>& children, const Profiles& profiles,
                                          std::string_view parent_title) {
    std::vector<std::size_t> out;
    for (auto c : children) {
        if (is_part_title(profiles.title(c), parent_title)) out.push_back(c);
    }
    return out;
}

namespace {

// The opposite choice to title_match_step: given the profile's own title, the two together cover
// each of its children once.
std::vector<std::size_t> kept_children(const Profiles& profiles, const BoxSetGroups& groups, std::size_t profile) {
    const auto& title = profiles.title(profile);
    std::vector<std::size_t> kept;
    for (auto c : groups.children_of(profile)) {
        if (!is_part_title(profiles.title(c), title)) kept.push_back(c);
    }
    return kept;
}

} // namespace

// Replaces a box set by the profiles inside it, depth first and in order: if 0 holds 1 and 2, and
// 2 holds 3 and 4, the result is 1, 3, 4. It ends because group_box_sets has cut the loops, and
// its own stack keeps deep nesting off the call stack.
std::vector<std::size_t> members(const Profiles& profiles, const BoxSetGroups& groups, std::size_t profile) {
    struct Frame {
        std::vector<std::size_t> kept;
        std::size_t next = 0;
    };
    std::vector<std::size_t> out;
    std::vector<Frame> stack;
    stack.push_back({kept_children(profiles, groups, profile)});
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.next == top.kept.size()) {
            stack.pop_back();
            continue;
        }
        // The child is read and `next` advanced before the push below, which may move the frames
        // and leave `top` dangling.
        auto c = top.kept[top.next++];
        auto kept = kept_children(profiles, groups, c);
        // A child with nothing kept under it is a member itself, even when it has children that
        // are all part titles.
        if (kept.empty()) out.push_back(c);
        else stack.push_back({std::move(kept)});
    }
    // A profile with no kept children is its own single member, so the result is not empty.
    if (out.empty()) out.push_back(profile);
    return out;
}

sheet::CollectionSummary collection_summary(const Profiles& profiles) {
    // Counts beyond 32 bits stop at the largest value instead of wrapping round.
    auto count = [](std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)); };
    auto groups = group_box_sets(profiles);
    sheet::CollectionSummary summary;
    summary.profiles = count(profiles.size());
    summary.editions = count(groups.top.size());
    std::size_t box_sets = 0, seasons = 0;
    for (auto entry : groups.top) {
        auto list = members(profiles, groups, entry);
        // A set whose nesting leads to a single member does not count as a box set.
        if (list.size() >= 2) ++box_sets;
        for (auto m : list) seasons += season_title(profiles.title(m)) ? 1 : 0;
    }
    summary.box_sets = count(box_sets);
    summary.seasons = count(seasons);
    return summary;
}

std::vector<std::string> cover_ids(const Profiles& profiles) {
    std::vector<std::string> ids;
    for (auto entry : group_box_sets(profiles).top) ids.push_back(profiles.id(entry));
    return ids;
}

Result<std::optional<sheet::CollectionRead>> read_collection_file(std::string_view bytes) {
    auto profiles = TRY(read_collection(bytes));
    sheet::CollectionRead read;
    read.summary = collection_summary(profiles);
    read.cover_ids = cover_ids(profiles);
    // Moved last, because the summary and the cover ids above are read from the same profiles.
    read.elements = std::move(profiles);
    return read;
}

} // namespace catalog_core::dvdprofiler

namespace catalog_core::sheet {

std::vector<std::string> collection_cover_ids(const dvdprofiler::Profiles& profiles) {
    return dvdprofiler::cover_ids(profiles);
}

} // namespace catalog_core::sheet
