#pragma once
// What the two loads of an export share: the refusal texts named by record, the order the records
// go in, the reference records saved before the works, and the last stages after the editions.
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/error.hpp"
#include "catalog_core/export/library_data.hpp"

namespace catalog_core::transfer::stages {

CatalogError invalid(std::string text);

// A save refused, named by the record: its own message for an unknown reference or a series with
// children, the refused issues for a validation; anything else unchanged.
CatalogError labelled(std::string_view label, CatalogError error);

template <class T>
Result<T> as_record(std::string_view label, Result<T> result) {
    if (!result) return fail(labelled(label, std::move(result).error()));
    return result;
}

std::string work_label(const Work& work);
inline std::string edition_label(const Edition& edition) { return "edition " + edition.id.to_string(); }

// Parents before their children: movies and series, then seasons, then episodes, each in export order.
std::vector<const Work*> by_depth(const std::vector<Work>& works);
// The same over the export's works and the deleted works it carries for them (these first at each
// depth).
std::vector<const Work*> by_depth(const exports::LibraryData& data);

// The work as its first save stores it: viewings and the watchlist's edition wait for the editions.
Work without_edition_links(const Work& work);
// The works saved again once the editions are in.
bool names_editions_later(const Work& work);

// Editions in rounds: one waits while the exported edition it derives from is not saved yet; one
// derived from an edition outside the export is saved without it. `loops` tells that the rest
// derive from each other in a loop, refused once those before it are saved.
struct OrderedEdition {
    const Edition* edition;
    bool keeps_source; // false: derived from an edition not saved before it
};
struct EditionOrder {
    std::vector<OrderedEdition> editions;
    bool loops = false;
};
// The edition as it is saved in its round, made only when it is saved.
Edition as_saved(const OrderedEdition& ordered);
EditionOrder edition_order(const std::vector<Edition>& editions);
CatalogError edition_loop();

// Languages, categories, genres with their source ids and aliases, and tags, through the saves.
Result<void> load_references(Catalog& catalog, const exports::LibraryData& data);
// The people's source ids, once their credits have made them.
Result<void> load_person_sources(db::Database& db, const exports::LibraryData& data);
// Artworks, snapshots, then what the saves could not keep (the flag that edition saves clear, the
// exported times, the editions' order, the deletion of the deleted works).
Result<void> load_last(db::Database& db, const exports::LibraryData& data);

} // namespace catalog_core::transfer::stages
