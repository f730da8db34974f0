// The readers of what the Google sign-in and Drive send (DRIVE_READER): 0 the loopback request
// head, 1 the token answer, 2 a listing page, 3 the account, 4 a creation answer. Hostile bytes
// must give a value that holds together or "sync.format", nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog_core/catalog/sync/drive_client.hpp"
#include "catalog_core/catalog/sync/oauth_signin.hpp"

using namespace catalog_core::sync;

namespace {

template <class R>
void format_or_value(const R& r) {
    if (!r && r.error().code() != "sync.format") std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
#if DRIVE_READER == 0
    if (const auto target = oauth::request_target(body)) {
        if (target->empty() || target->front() != '/') std::abort();
        if (const auto url = oauth::parse_target(*target)) {
            if (url->path.size() + url->query.size() > target->size()) std::abort();
            for (const char* name : {"state", "code", "error"})
                if (const auto v = oauth::query_value(url->query, name); v && v->size() > 3 * url->query.size()) std::abort();
        }
    }
#elif DRIVE_READER == 1
    format_or_value(drive::read_token(body));
#elif DRIVE_READER == 2
    std::optional<std::string> next;
    const auto page = drive::read_page(body, std::nullopt, next);
    format_or_value(page);
    if (page)
        for (const auto& e : *page)
            if (e.id.size() + e.name.size() + e.parent.size() > 3 * size) std::abort();
#elif DRIVE_READER == 3
    format_or_value(drive::read_about(body));
#else
    format_or_value(drive::read_created_body(body));
#endif
    return 0;
}
