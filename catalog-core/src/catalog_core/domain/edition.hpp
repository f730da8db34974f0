/*
 * Holds one edition as plain values, each with a field table that ties its members to their JSON
 * names. Works, cuts, tags and the edition it derives from are named by identifier only, while
 * discs, files, tracks and external ids are held by value. Nothing here validates: an edition with
 * no items or an unknown medium can be built, so such checks belong to the code that uses it.
 */
#pragma once
// Edition: one copy of one or more works (a disc set or a digital copy), owned, wished for, lent or
// sold, with its items, parts, tags and external ids. EditionItem: one work (and cut) it holds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/domain/enums.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/domain/media.hpp"
#include "catalog_core/domain/work.hpp"

namespace catalog_core {

// The item has an identifier of its own, apart from its work, so two items naming the same work
// and cut are still unequal.
struct EditionItem {
    Uuid id;
    WorkId work_id;
    // Empty when the item names the work without naming a cut of it.
    std::optional<CutId> cut_id;
    bool operator==(const EditionItem&) const = default;
};
constexpr auto describe(For<EditionItem>) {
    using json::field;
    return json::record<EditionItem>("EditionItem", field<&EditionItem::id>("id"),
                                     field<&EditionItem::work_id>("workId"), field<&EditionItem::cut_id>("cutId").optional());
}

struct Edition {
    EditionId id;
    std::optional<std::string> label;
    // Free text, unlike the enumerations beside it: another medium needs no change to a table.
    std::string medium; // "UHD Blu-ray", "Blu-ray", "DVD", "WEB-DL", ...
    EditionNature nature = EditionNature::Physical;
    std::optional<EditionForm> form;
    Ownership ownership = Ownership::Owned;
    std::optional<std::string> lent_to;
    // Kept as text because a partial date has no exact day. Byte order still follows time within
    // this form, with "2021" before "2021-03" before "2021-03-09".
    std::optional<std::string> lent_on; // partial dates: "YYYY", "YYYY-MM", "YYYY-MM-DD"
    std::optional<std::string> publisher;
    std::optional<std::string> country;
    std::optional<std::string> release_date;
    std::optional<std::string> ean_upc;
    std::optional<EditionId> derived_from_id;
    std::optional<std::string> bonus_text;
    std::optional<std::string> notes;
    std::optional<std::string> purchase_date;
    // Whole hundredths, so 19.99 is held as 1999 with no binary rounding. The currency stands in
    // its own field.
    std::optional<std::int64_t> purchase_price_cents;
    std::optional<std::string> currency;
    std::optional<std::string> store;
    std::optional<Packaging> packaging;
    // A flag of its own, as Packaging has no such value: a steelbook with a slipcover sets both.
    bool slipcover = false;
    std::optional<std::string> copy_number;
    std::optional<Condition> condition;
    std::optional<std::string> location;
    bool on_shelf = true;
    std::vector<EditionItem> items;
    std::vector<Disc> discs;
    std::vector<MediaFile> files;
    std::vector<VideoTrack> video_tracks;
    std::vector<AudioTrack> audio_tracks;
    std::vector<SubtitleTrack> subtitle_tracks;
    std::vector<TagId> tag_ids;
    std::vector<ExternalId> external_ids;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    // Compares all members, the times included, and the lists element by element in order: the
    // same two tags in another order make two editions unequal.
    bool operator==(const Edition&) const = default;
};
// The array form needs the 26 values up to "items"; "form", "lentOn" and "purchaseDate" to "onShelf"
// may fall off only together with everything after them.
constexpr auto describe(For<Edition>) {
    using json::field;
    using E = Edition;
    // The order of the fields is part of the format, because the array form finds values by place.
    // A field put in before "items" would move that list from 26th to 27th place and shift what
    // follows it. A member left out of this table would still count in operator== but have no JSON
    // name.
    return json::record<E>(
        "Edition", field<&E::id>("id"), field<&E::label>("label").optional(), field<&E::medium>("medium"),
        field<&E::nature>("nature"), field<&E::form>("form").defaulted(), field<&E::ownership>("ownership"),
        field<&E::lent_to>("lentTo").optional(), field<&E::lent_on>("lentOn").defaulted(),
        field<&E::publisher>("publisher").optional(), field<&E::country>("country").optional(),
        field<&E::release_date>("releaseDate").optional(), field<&E::ean_upc>("eanUpc").optional(),
        field<&E::derived_from_id>("derivedFromId").optional(), field<&E::bonus_text>("bonusText").optional(),
        field<&E::notes>("notes").optional(), field<&E::purchase_date>("purchaseDate").defaulted(),
        field<&E::purchase_price_cents>("purchasePriceCents").defaulted(), field<&E::currency>("currency").defaulted(),
        field<&E::store>("store").defaulted(), field<&E::packaging>("packaging").defaulted(),
        field<&E::slipcover>("slipcover").defaulted(), field<&E::copy_number>("copyNumber").defaulted(),
        field<&E::condition>("condition").defaulted(), field<&E::location>("location").defaulted(),
        field<&E::on_shelf>("onShelf").defaulted(), field<&E::items>("items"), field<&E::discs>("discs").defaulted(),
        field<&E::files>("files").defaulted(), field<&E::video_tracks>("videoTracks").defaulted(),
        field<&E::audio_tracks>("audioTracks").defaulted(), field<&E::subtitle_tracks>("subtitleTracks").defaulted(),
        field<&E::tag_ids>("tagIds").defaulted(), field<&E::external_ids>("externalIds").defaulted(),
        field<&E::created_at>("createdAt").defaulted(), field<&E::updated_at>("updatedAt").defaulted());
}

} // namespace catalog_core
