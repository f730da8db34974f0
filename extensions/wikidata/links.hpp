#pragma once
// The inner steps of the `links` export, apart from the guest interface so that they can be
// built and tested natively.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wikidata {

struct Link {
    std::string provider;
    std::string value;
    bool operator==(const Link&) const = default;
};

struct LinksRequest {
    bool series = false;
    std::vector<Link> ids;
};

struct Mapping {
    std::string code;
    std::string property;
    bool operator==(const Mapping&) const = default;
};

// A value, or the call's error text.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::string error;
    static Outcome fail(std::string text) { return {std::nullopt, std::move(text)}; }
};

std::optional<std::size_t> invalid_utf8_at(std::string_view s);
std::string trim(std::string_view s);
Outcome<LinksRequest> parse_request(std::string_view text);
Outcome<std::vector<Mapping>> mappings(std::string_view table, bool series);
std::optional<std::string> search_url(std::string_view api, const LinksRequest& request);
Outcome<std::optional<std::string>> item_from_search(std::string_view body);
Outcome<std::vector<Link>> links_from_entity(std::string_view body, bool series, std::string_view table);
std::string write_response(const std::vector<Link>& ids);
// The whole call over the guest interface: the answer text, or the error text.
Outcome<std::string> links(std::string_view input, std::string_view table);

}  // namespace wikidata
