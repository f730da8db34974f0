// A DVD Profiler collection file read into its profiles and import rows: decoding, the element
// tree, box sets (loops included), works, tracks and discs; a collection whose elements are parsed
// one at a time reads as its whole tree does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/import/dvdprofiler.hpp"

using namespace catalog_core;

namespace {

// What the rows say, their fresh ids left out.
std::string rows_outline(const std::vector<ImportRow>& rows) {
    std::string out;
    for (const auto& row : rows) {
        out += std::to_string(row.row) + "|" + row.edition.medium + "|" + row.edition.label.value_or("-") + "|" +
               row.edition.notes.value_or("-") + "|" + std::to_string(row.edition.discs.size()) + "|" +
               std::to_string(row.edition.audio_tracks.size()) + "|" + row.cover_id.value_or("-");
        for (const auto& w : row.works) out += "|" + w.work.original_title + "|" + w.work.overview.value_or("-");
        for (const auto& t : row.tags) out += "|" + t;
        out += "\n";
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto profiles = dvdprofiler::read_collection(bytes);
    auto tree = dvdprofiler::read_collection_tree(bytes);
    if (!profiles) {
        auto code = profiles.error().code();
        if (code != "import.unknown_format" && code != "import.unreadable") std::abort();
        if (tree || tree.error().message() != profiles.error().message()) std::abort();
        return 0;
    }
    if (!tree || tree->facts != profiles->facts) std::abort();
    if (profiles->size() == 0) std::abort();
    static const std::vector<Language> languages{{"en", "English", "Anglais", std::string("English"), std::nullopt, false}};
    ImportSettings settings;
    settings.currency = "EUR";
    auto rows = dvdprofiler::read_rows(*profiles, settings, languages);
    if (!rows) std::abort();
    if (profiles->sliced()) {
        auto tree_rows = dvdprofiler::read_rows(*tree, settings, languages);
        if (!tree_rows || rows_outline(*tree_rows) != rows_outline(*rows)) std::abort();
    }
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
