// A DVD Profiler collection file read into its profiles and import rows: decoding, the element
// tree, box sets (loops included), works, tracks and discs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog_core/import/dvdprofiler.hpp"

using namespace catalog_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto profiles = dvdprofiler::read_collection(bytes);
    if (!profiles) {
        auto code = profiles.error().code();
        if (code != "import.unknown_format" && code != "import.unreadable") std::abort();
        return 0;
    }
    if (profiles->size() == 0) std::abort();
    static const std::vector<Language> languages{{"en", "English", "Anglais", std::string("English"), std::nullopt, false}};
    ImportSettings settings;
    settings.currency = "EUR";
    auto rows = dvdprofiler::read_rows(*profiles, settings, languages);
    if (!rows) std::abort();
    auto summary = dvdprofiler::collection_summary(*profiles);
    // One row per edition, lined up with the cover ids; every row holds its works and valid discs.
    if (summary.profiles != profiles->size() || summary.editions != rows->size()) std::abort();
    if (sheet::collection_cover_ids(*profiles).size() != rows->size()) std::abort();
    for (const auto& row : *rows) {
        if (row.works.empty() || row.edition.items.size() != row.works.size()) std::abort();
        for (const auto& work : row.works) {
            for (auto disc : work.discs) {
                if (disc >= row.edition.discs.size()) std::abort();
            }
        }
        if (row.edition.purchase_price_cents && (*row.edition.purchase_price_cents < 1 || *row.edition.purchase_price_cents > 1'000'000'000'000))
            std::abort();
    }
    return 0;
}
