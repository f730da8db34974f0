// Feeds the Wikidata extension outside answers: the first byte picks the kind and which answer
// the bytes stand for, the rest is the body the fake network gives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "links.hpp"
#include "rvh_guest.hpp"
#include "wikidata_sites.h"

extern "C" std::int32_t rvh_export_links();

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool series = mode & 1;
    const std::string table(reinterpret_cast<const char*>(wikidata_sites_json), wikidata_sites_json_len);
    switch ((mode >> 1) % 4) {
    case 0: (void)wikidata::item_from_search(body); break;
    case 1: (void)wikidata::links_from_entity(body, series, table); break;
    case 2: (void)wikidata::parse_request(body); break;
    default: {
        // The whole call: a search, then the entity, both answered with the body.
        rvh::fake::reset();
        auto& s = rvh::fake::state();
        s.input = series ? R"({"kind":"series","ids":[{"provider":"tmdb_tv","value":"1399"}]})"
                         : R"({"kind":"movie","ids":[{"provider":"imdb","value":"tt0133093"}]})";
        s.server = [&](const std::string& url) {
            if (url.find("list=search") != std::string::npos && !body.empty() && body[0] == '!')
                return rvh::HttpAnswer{200, "{}", R"({"query":{"search":[{"title":"Q1"}]}})"};
            return rvh::HttpAnswer{200, "{}", body};
        };
        (void)rvh_export_links();
        s.server = nullptr;
    }
    }
    return 0;
}
