// A Letterboxd CSV file's text read into an export: the header test, the escape, the film keys,
// ratings, dates and the reviews of the file itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog_core/import/letterboxd.hpp"

using namespace catalog_core::letterboxd;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = read_csv_text(text);
    // Every diary entry has a readable date and every rating is one to ten half stars.
    if (read && *read) {
        for (const auto& entry : (*read)->diary) {
            if (entry.date.empty() || entry.film.name.empty()) std::abort();
            if (entry.rating && (*entry.rating < 1 || *entry.rating > 10)) std::abort();
        }
        for (const auto& r : (*read)->ratings) {
            if (r.rating < 1 || r.rating > 10) std::abort();
        }
    }
    return 0;
}
