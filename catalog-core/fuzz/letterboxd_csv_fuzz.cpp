// A Letterboxd CSV file's text read into an export: the header test, the escape, the film keys,
// ratings, dates and the reviews of the file itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog_core/import/letterboxd.hpp"

using namespace catalog_core::letterboxd;

namespace {
// "YYYY", "YYYY-MM" or "YYYY-MM-DD"
bool readable_date(std::string_view d) {
    if (d.size() != 4 && d.size() != 7 && d.size() != 10) return false;
    for (std::size_t i = 0; i < d.size(); ++i)
        if ((i == 4 || i == 7) ? d[i] != '-' : (d[i] < '0' || d[i] > '9')) return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = read_csv_text(text);
    // A diary entry is undated or has a readable date, it names a film, and every rating is one to ten
    // half stars.
    if (read && *read) {
        for (const auto& entry : (*read)->diary) {
            if ((!entry.date.empty() && !readable_date(entry.date)) || entry.film.name.empty()) std::abort();
            if (entry.rating && (*entry.rating < 1 || *entry.rating > 10)) std::abort();
        }
        for (const auto& r : (*read)->ratings) {
            if (r.rating < 1 || r.rating > 10) std::abort();
        }
    }
    return 0;
}
