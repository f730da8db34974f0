// The built-in Wikidata extension: finds a work's item on Wikidata from the identifiers it already
// has and answers with the identifiers Wikidata records for it on the sites of the link table.
// Built for wasm32-wasi without exceptions: every answer is read with checked types only.
#include <nlohmann/json.hpp>

#include "links.hpp"
#include "rvh_guest.hpp"
#include "wikidata_sites.h"

namespace wikidata {

using nlohmann::json;

namespace {

// Used as a bare base address: the callers append "?action=..." to it, so a configured api_url
// must not carry a query of its own.
constexpr std::string_view kDefaultApi = "https://www.wikidata.org/w/api.php";
constexpr std::string_view kDefaultAgent = "Reelhaven";

// Which members of an object to leave out, by the keys that lead to it: (the keys from the root,
// the member's key) -> true to leave out.
using Filter = bool (*)(const std::vector<std::string>& path, const std::string& key, const void* data);

// Builds the document and keeps the reader's message, which names line and column. Members the
// filter leaves out are read but never built, which spares most of a large entity's claims.
class Reader {
public:
    // The false turns off exceptions in the DOM builder, so a syntax error comes back as a false
    // result with the text kept in message. root is filled in place and must outlive the reader.
    Reader(json& root, Filter filter, const void* data) : dom_(root, false), filter_(filter), data_(data) {}

    // A left-out scalar answers true because false would stop the whole parse. The builder must
    // not see it either: it was given no key to store the value under.
    bool null() { return skipped_value() || dom_.null(); }
    bool boolean(bool v) { return skipped_value() || dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return skipped_value() || dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return skipped_value() || dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) { return skipped_value() || dom_.number_float(v, s); }
    bool string(json::string_t& v) { return skipped_value() || dom_.string(v); }
    bool binary(json::binary_t& v) { return skipped_value() || dom_.binary(v); }
    bool start_object(std::size_t n) {
        // Inside a left-out value skip_ counts the open containers. For a left-out {"a":[1]} it
        // goes 1 at the brace, 2 at the bracket, then 1 and 0 at the two ends, after which
        // building resumes.
        if (skip_) return ++skip_, true;
        if (opens_skipped()) return true;
        // path_ holds one slot for each open container that is being built. The slot stays empty
        // until key() writes the current member's name into it, and the matching end event pops
        // it.
        path_.emplace_back();
        return dom_.start_object(n);
    }
    bool key(json::string_t& k) {
        if (skip_) return true;
        // The filter runs before the slot is updated, so the last entry of path_ is still empty or
        // names the previous kept sibling. A filter may rely on the entries before it and on the
        // path's length, not on that last one.
        if (filter_ && filter_(path_, k, data_)) {
            skip_next_ = true;
            return true;
        }
        path_.back() = k;
        return dom_.key(k);
    }
    bool end_object() {
        // The end of a left-out container lowers the count and leaves path_ alone, as its start
        // pushed nothing.
        if (skip_) return --skip_, true;
        path_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t n) {
        if (skip_) return ++skip_, true;
        if (opens_skipped()) return true;
        path_.emplace_back();  // an array's items have no key
        return dom_.start_array(n);
    }
    bool end_array() {
        if (skip_) return --skip_, true;
        path_.pop_back();
        return dom_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
        // Copied here because the builder, with exceptions off, merely answers false and would
        // lose the text.
        message = ex.what();
        return dom_.parse_error(position, last_token, ex);
    }
    std::string message;

private:
    // A scalar left out, or the start of a container left out (counted by the start events).
    bool skipped_value() {
        if (skip_) return true;
        if (!skip_next_) return false;
        // The mark covers one value, so it is cleared here; otherwise the next sibling would be
        // dropped as well.
        skip_next_ = false;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    Filter filter_;
    // Passed through to the filter untouched. It is borrowed, so what it points to must live until
    // the parse ends.
    const void* data_;
    // A container right after a left-out key is left out to its end.
    bool opens_skipped() {
        if (!skip_next_) return false;
        skip_next_ = false;
        // Starts at 1 to count the container just opened, so that its own end event brings the
        // count back to 0.
        skip_ = 1;
        return true;
    }

    std::vector<std::string> path_;
    bool skip_next_ = false;
    std::size_t skip_ = 0;
};

// Parses strict JSON without throwing: the final true makes sax_parse reject anything but white
// space after the document. With no filter the whole document is built.
Outcome<json> read_json(std::string_view text, Filter filter = nullptr, const void* data = nullptr) {
    json root;
    Reader reader(root, filter, data);
    const bool ok = json::sax_parse(text, &reader, json::input_format_t::json, true);
    if (!ok || !reader.message.empty()) return Outcome<json>::fail(reader.message.empty() ? "invalid JSON" : reader.message);
    return {std::move(root), {}};
}

// Where a shape error is reported: the end of the text, as line and column.
std::string at_end(std::string_view text) {
    std::size_t line = 1, column = 0;
    for (char c : text) {
        if (c == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Compares ASCII ranges directly, so the result depends neither on the locale nor on the sign of
// char.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Needs at least one digit after the Q: "Q42" passes, while "Q", "q42" and "Q4x" fail. links()
// puts an accepted id into the address without escaping, which this check makes possible.
bool is_item_id(std::string_view v) {
    if (v.size() < 2 || v[0] != 'Q') return false;
    for (char c : v.substr(1))
        if (!is_digit(c)) return false;
    return true;
}

// Accepts non-empty ASCII letters and digits, since search_url() inserts the value unescaped.
// "tt0133093" passes; a value with "&", "%" or a space does not.
bool is_plain_id(std::string_view v) {
    if (v.empty()) return false;
    for (char c : v)
        if (!is_alnum(c)) return false;
    return true;
}

// Answers null alike for a non-object, an absent member and a member that is not text; a caller
// that must tell these apart also asks member(). The pointer reaches into the document and is good
// only while that lives unchanged.
const std::string* text_member(const json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

// A member whose value is JSON null still gives a pointer, so a null result means absent or not an
// object.
const json* member(const json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// The length of the UTF-8 sequence at `at`, or 0 when it is not one.
std::size_t utf8_length(std::string_view s, std::size_t at, std::uint32_t* code = nullptr) {
    // The unsigned cast matters: with a signed char, bytes from 0x80 up would be negative and miss
    // every range below. The caller must pass an offset inside the text.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(at);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
        n = 1;
        cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        // Continuation bytes cannot lead, C0 and C1 could only begin overlong forms, and F5
        // upwards would pass U+10FFFF.
        return 0;
    }
    // Must come before the loop, which reads the following n - 1 bytes.
    if (at + n > s.size()) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(at + i) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b(at + i) & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF, which the lead byte alone does
    // not rule out. Two-byte forms need no test, as a lead of C2 already gives at least 0x80.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    if (code) *code = cp;
    return n;
}

}  // namespace

// The byte offset of the first invalid sequence, or none.
std::optional<std::size_t> invalid_utf8_at(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8_length(s, i);
        if (n == 0) return i;
        i += n;
    }
    return std::nullopt;
}

bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Unicode white space off both ends of valid UTF-8.
std::string trim(std::string_view s) {
    // The text is decoded forwards once and the starts kept, so that the end can then be trimmed
    // by whole code points.
    std::vector<std::pair<std::size_t, std::uint32_t>> points;  // start of each code point
    for (std::size_t i = 0; i < s.size();) {
        std::uint32_t cp = 0;
        std::size_t n = utf8_length(s, i, &cp);
        // A bad byte counts as one code point that is not white space. It is therefore kept, and
        // the loop still advances.
        if (n == 0) n = 1, cp = 0xFFFD;
        points.emplace_back(i, cp);
        i += n;
    }
    std::size_t first = 0, last = points.size();
    while (first < last && is_white_space(points[first].second)) ++first;
    while (last > first && is_white_space(points[last - 1].second)) --last;
    if (first == last) return {};
    const std::size_t from = points[first].first;
    // Ends where the first trimmed trailing code point starts. For " a " the starts are 0, 1 and
    // 2, first is 1 and last is 2, so bytes 1 to 2 remain.
    const std::size_t to = last < points.size() ? points[last].first : s.size();
    return std::string(s.substr(from, to - from));
}

// Checks the shape strictly but not the meaning: one malformed link fails the whole request, while
// unknown providers and an empty ids array are accepted.
Outcome<LinksRequest> parse_request(std::string_view text) {
    auto doc = read_json(text);
    if (!doc.value) return Outcome<LinksRequest>::fail(doc.error);
    const json& j = *doc.value;
    if (!j.is_object()) return Outcome<LinksRequest>::fail("invalid type: expected a LinksRequest object" + at_end(text));
    const std::string* kind = text_member(j, "kind");
    // text_member() gives null for an absent kind and for one that is not text; this test
    // separates the two so that each gets its own message.
    if (!member(j, "kind")) return Outcome<LinksRequest>::fail("missing field `kind`" + at_end(text));
    if (!kind || (*kind != "movie" && *kind != "series"))
        return Outcome<LinksRequest>::fail("unknown variant of `kind`, expected `movie` or `series`" + at_end(text));
    const json* ids = member(j, "ids");
    if (!ids) return Outcome<LinksRequest>::fail("missing field `ids`" + at_end(text));
    if (!ids->is_array()) return Outcome<LinksRequest>::fail("invalid type for `ids`, expected a sequence" + at_end(text));
    LinksRequest request;
    request.series = *kind == "series";
    for (const json& link : *ids) {
        const std::string* provider = text_member(link, "provider");
        const std::string* value = text_member(link, "value");
        if (!provider || !value)
            return Outcome<LinksRequest>::fail("invalid Link, expected text `provider` and `value`" + at_end(text));
        request.ids.push_back({*provider, *value});
    }
    return {std::move(request), {}};
}

// The table's (code, property) pairs for one kind, in table order.
Outcome<std::vector<Mapping>> mappings(std::string_view table, bool series) {
    auto doc = read_json(table);
    if (!doc.value) return Outcome<std::vector<Mapping>>::fail("sites.json is wrong: " + doc.error);
    if (!doc.value->is_array()) return Outcome<std::vector<Mapping>>::fail("sites.json is wrong: not an array");
    std::vector<Mapping> out;
    for (const json& site : *doc.value) {
        const std::string* code = text_member(site, "code");
        if (!code) return Outcome<std::vector<Mapping>>::fail("sites.json is wrong: a site without a code");
        const std::string* property = text_member(site, "property");
        const json* variant = series ? member(site, "series") : nullptr;
        if (variant && variant->is_object()) {
            const std::string* v_code = text_member(*variant, "code");
            const std::string* v_property = text_member(*variant, "property");
            // For a series, a variant with a text code or any property member replaces the site's
            // own pair. {"code":"a","property":"P1","series":{"property":"P2"}} gives (a, P2) for
            // a series and (a, P1) for a movie.
            if (v_code || member(*variant, "property")) {
                // A variant that has a code but no text property yields no pair: the site's own
                // property is not used in its place.
                if (v_property) out.push_back({v_code ? *v_code : *code, *v_property});
                continue;
            }
        }
        if (property) out.push_back({*code, *property});
    }
    return {std::move(out), {}};
}

// The search address, or none when nothing can be searched with.
std::optional<std::string> search_url(std::string_view api, const LinksRequest& request) {
    std::optional<std::pair<std::string_view, std::string>> by;
    for (const Link& l : request.ids)
        if (l.provider == "imdb" && is_plain_id(l.value)) {
            by.emplace("P345", l.value);
            break;
        }
    // An IMDb identifier wins wherever it stands in the request; the TMDB one for the request's
    // kind is the second choice. Within a provider the first usable value is taken.
    if (!by) {
        const std::string_view tmdb = request.series ? "tmdb_tv" : "tmdb";
        for (const Link& l : request.ids)
            if (l.provider == tmdb && is_plain_id(l.value)) {
                by.emplace(request.series ? "P4983" : "P4947", l.value);
                break;
            }
    }
    if (!by) return std::nullopt;
    // The encoded colon and equals sign make the search term haswbstatement:P345=tt0133093 for
    // that IMDb value. Two results are enough for item_from_search() to tell a single hit from an
    // ambiguous one.
    return std::string(api) + "?action=query&list=search&srsearch=haswbstatement%3A" + std::string(by->first) + "%3D" +
           by->second + "&srlimit=2&format=json";
}

// The item of the only hit; a missing result list is a failure.
Outcome<std::optional<std::string>> item_from_search(std::string_view body) {
    using R = Outcome<std::optional<std::string>>;
    // Three results are possible: a failure for an answer of the wrong shape, a success holding no
    // item, and a success holding the item's id. The caller must test the outer optional before
    // the inner one.
    auto doc = read_json(body);
    if (!doc.value) return R::fail("unexpected answer: " + doc.error);
    const json* query = member(*doc.value, "query");
    const json* hits = query ? member(*query, "search") : nullptr;
    if (!hits || !hits->is_array()) return R::fail("unexpected answer: no results");
    // No hits and several hits are treated alike, since neither identifies one item.
    if (hits->size() != 1) return {std::optional<std::string>(), {}};
    const std::string* title = text_member((*hits)[0], "title");
    if (!title || !is_item_id(*title)) return {std::optional<std::string>(), {}};
    return {std::optional<std::string>(*title), {}};
}

// The text of the first claim of this rank, in array order.
std::optional<std::string> best_value(const json& claims, std::string_view rank) {
    // A claim of the right rank without a text value is passed over and the search goes on, so a
    // later claim can still supply the value.
    for (const json& claim : claims) {
        const std::string* r = text_member(claim, "rank");
        if (!r || *r != rank) continue;
        const json* snak = member(claim, "mainsnak");
        const json* data = snak ? member(*snak, "datavalue") : nullptr;
        const std::string* value = data ? text_member(*data, "value") : nullptr;
        if (value) return *value;
    }
    return std::nullopt;
}

// Returns the item's own id first, then at most one link for each code, in table order. An entity
// that is missing or has no valid id gives an empty list and no failure.
Outcome<std::vector<Link>> links_from_entity(std::string_view body, bool series, std::string_view table) {
    using R = Outcome<std::vector<Link>>;
    // The table first, so that only the claims of its properties are built; its failure is
    // reported where the answer would use it.
    auto pairs = mappings(table, series);
    // Captures nothing, as only then does a lambda convert to the plain function pointer Filter;
    // the mappings travel through data instead.
    const auto unused_claims = [](const std::vector<std::string>& path, const std::string& key, const void* data) {
        // Inside a claims object the path is "entities", the item's key, "claims" and the slot for
        // the property itself, hence four entries. The property under question is in key, as the
        // slot is not yet updated.
        if (path.size() != 4 || path[0] != "entities" || path[2] != "claims") return false;
        for (const Mapping& m : *static_cast<const std::vector<Mapping>*>(data))
            if (m.property == key) return false;
        return true;
    };
    auto doc = pairs.value ? read_json(body, unused_claims, &*pairs.value) : read_json(body);
    if (!doc.value) return R::fail("unexpected answer: " + doc.error);
    const json* entities = member(*doc.value, "entities");
    if (!entities || !entities->is_object()) return R::fail("unexpected answer: no entities");
    const json* entity = nullptr;
    for (const auto& [key, e] : entities->items()) {  // keys in byte order
        // The presence of the member decides, whatever its value, so an empty string also marks
        // the entity as missing.
        if (member(e, "missing")) continue;
        entity = &e;
        break;
    }
    if (!entity) return {std::vector<Link>(), {}};
    const std::string* id = text_member(*entity, "id");
    if (!id || !is_item_id(*id)) return {std::vector<Link>(), {}};
    std::vector<Link> out{{"wikidata", *id}};
    // Tested this late so that an answer without a usable item still succeeds with an empty list
    // even if the table is wrong.
    if (!pairs.value) return R::fail(pairs.error);
    const json* claims = member(*entity, "claims");
    for (const Mapping& m : *pairs.value) {
        const json* list = claims ? member(*claims, m.property) : nullptr;
        if (!list || !list->is_array()) continue;
        // A preferred claim beats a normal one even when it stands later in the array. Claims of
        // another rank, such as deprecated, are not used.
        std::optional<std::string> value = best_value(*list, "preferred");
        if (!value) value = best_value(*list, "normal");
        if (!value) continue;
        std::string v = trim(*value);
        if (v.empty()) continue;
        if (m.code == "trakt") {
            const std::string_view prefix = series ? "shows/" : "movies/";
            // The value must hold the kind's prefix and something after it: for a movie
            // "movies/heat" becomes "heat", while "movies/" and "shows/heat" are dropped.
            if (v.size() <= prefix.size() || v.compare(0, prefix.size(), prefix) != 0) continue;
            v.erase(0, prefix.size());
        }
        bool taken = false;
        // The first mapping with a usable value wins its code. Because this comes after the value
        // checks, a mapping that failed them leaves the code free for a later one.
        for (const Link& l : out) taken = taken || l.provider == m.code;
        if (taken) continue;
        out.push_back({m.code, std::move(v)});
    }
    return {std::move(out), {}};
}

std::string write_response(const std::vector<Link>& ids) {
    json list = json::array();
    for (const Link& l : ids) list.push_back(json{{"provider", l.provider}, {"value", l.value}});
    // The replace handler turns invalid UTF-8 into U+FFFD; the default one would throw, which this
    // build cannot do. An empty list gives {"ids":[]}.
    return json{{"ids", std::move(list)}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

// Gives the text as a quoted JSON string with its escapes, so that get() can join it into the
// request record.
std::string json_text(std::string_view s) {
    return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
}

Outcome<std::string> get(const std::string& url, const std::string& agent) {
    const std::string request = "{\"url\":" + json_text(url) + ",\"headers\":{\"User-Agent\":" + json_text(agent) +
                                ",\"Accept\":\"application/json\"}}";
    rvh::HttpAnswer answer = rvh::http(request);
    // Any status but 200 is a failure, and its body is not looked at.
    if (answer.status != 200) return Outcome<std::string>::fail("Wikidata answered " + std::to_string(answer.status));
    // Comes before any JSON reading so that the error names the byte offset in the body.
    if (auto bad = invalid_utf8_at(answer.body))
        return Outcome<std::string>::fail("invalid utf-8 sequence at byte " + std::to_string(*bad));
    return {std::move(answer.body), {}};
}

// A configuration value with its default; a value that is not text is a failure.
Outcome<std::string> config_text(std::string_view key, std::string_view fallback) {
    std::optional<std::string> v = rvh::config(key);
    // The default applies only to an absent key; a key set to empty text stays empty.
    if (!v) return {std::string(fallback), {}};
    if (invalid_utf8_at(*v)) return Outcome<std::string>::fail("Config value is not a valid string");
    return {std::move(*v), {}};
}

}  // namespace

// The whole call: the answer text, or the error text.
Outcome<std::string> links(std::string_view input, std::string_view table) {
    using R = Outcome<std::string>;
    // The request and both settings are checked before the first transfer, so a mistake in them is
    // reported without using the network.
    auto request = parse_request(input);
    if (!request.value) return R::fail(request.error);
    auto api = config_text("api_url", kDefaultApi);
    if (!api.value) return R::fail(api.error);
    auto agent = config_text("user_agent", kDefaultAgent);
    if (!agent.value) return R::fail(agent.error);

    std::optional<std::string> item;
    // A valid Wikidata id in the request makes the search needless, leaving one transfer instead
    // of two. An invalid one is passed over, and the other identifiers are tried.
    for (const Link& l : request.value->ids)
        if (l.provider == "wikidata" && is_item_id(l.value)) {
            item = l.value;
            break;
        }
    if (!item) {
        const std::optional<std::string> url = search_url(*api.value, *request.value);
        // Having nothing to search with is a normal outcome: the answer is an empty list, and no
        // transfer is made.
        if (!url) return {write_response({}), {}};
        auto body = get(*url, *agent.value);
        if (!body.value) return R::fail(body.error);
        auto found = item_from_search(*body.value);
        if (!found.value) return R::fail(found.error);
        if (!*found.value) return {write_response({}), {}};
        item = **found.value;
    }
    auto body = get(*api.value + "?action=wbgetentities&ids=" + *item + "&props=claims&format=json", *agent.value);
    if (!body.value) return R::fail(body.error);
    auto ids = links_from_entity(*body.value, request.value->series, table);
    if (!ids.value) return R::fail(ids.error);
    return {write_response(*ids.value), {}};
}

}  // namespace wikidata

RVH_EXPORT(links) {
    const std::string input = rvh::input();
    const std::string_view table(reinterpret_cast<const char*>(wikidata_sites_json), wikidata_sites_json_len);
    auto answer = wikidata::links(input, table);
    if (!answer.value) {
        rvh::fail(answer.error);
        // The 1 from rvh::fail() is dropped in favour of -1; the host is told of failure by any
        // value other than 0. No output is set on this path.
        return -1;
    }
    rvh::output(*answer.value);
    return 0;
}
