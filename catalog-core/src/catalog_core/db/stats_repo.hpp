#pragma once
// Statistics from the open library, recomputed on every call: purchases and viewings of one year or
// of all years, and the census of the collection. Reads only; SQLite counts, and the counts of
// parts read at once are added up here as SQLite would have added them up (the viewings of all
// years, read plainly, are grouped here as SQLite groups those of a year).
//
// The most watched works carry the card of their work, which the caller loads (the library listing),
// as for the diary:
//
//   auto s = stats_repo::statistics<LibraryItem>(db, year,
//       [&](std::span<const WorkId> ids) { return library_repo::library_items(db, ids, language, {}); });
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core::db::stats_repo {

struct KeyCount {
    std::string key;
    std::int32_t count = 0;
    bool operator==(const KeyCount&) const = default;
};
constexpr auto describe(For<KeyCount>) {
    using json::field;
    return json::record<KeyCount>("KeyCount", field<&KeyCount::key>("key"), field<&KeyCount::count>("count"));
}

struct CurrencyAmount {
    std::string currency; // "" for editions without a currency
    std::int64_t cents = 0;
    bool operator==(const CurrencyAmount&) const = default;
};
constexpr auto describe(For<CurrencyAmount>) {
    using json::field;
    using C = CurrencyAmount;
    return json::record<C>("CurrencyAmount", field<&C::currency>("currency"), field<&C::cents>("cents"));
}

struct PurchasePeriod {
    std::string period;
    std::int32_t editions = 0;
    std::int64_t cents = 0; // in the main currency only
    bool operator==(const PurchasePeriod&) const = default;
};
constexpr auto describe(For<PurchasePeriod>) {
    using json::field;
    using P = PurchasePeriod;
    return json::record<P>("PurchasePeriod", field<&P::period>("period"), field<&P::editions>("editions"),
                           field<&P::cents>("cents"));
}

struct PeriodCount {
    std::string period;
    std::int32_t count = 0;
    bool operator==(const PeriodCount&) const = default;
};
constexpr auto describe(For<PeriodCount>) {
    using json::field;
    using P = PeriodCount;
    return json::record<P>("PeriodCount", field<&P::period>("period"), field<&P::count>("count"));
}

template <class Card>
struct MostWatched {
    Card work;
    std::int32_t viewings = 0;
    bool operator==(const MostWatched&) const = default;
};
template <class Card>
constexpr auto describe(For<MostWatched<Card>>) {
    using json::field;
    using M = MostWatched<Card>;
    return json::record<M>("MostWatched", field<&M::work>("work"), field<&M::viewings>("viewings"));
}

struct PurchaseStats {
    std::int32_t editions = 0;
    std::int32_t priced = 0;
    std::vector<CurrencyAmount> totals;   // the main currency first
    std::vector<CurrencyAmount> averages; // the same currencies, rounded half away from zero
    std::vector<PurchasePeriod> periods;
    std::int32_t unknown_month = 0;
    std::vector<KeyCount> stores; // at most ten
    bool operator==(const PurchaseStats&) const = default;
};
constexpr auto describe(For<PurchaseStats>) {
    using json::field;
    using P = PurchaseStats;
    return json::record<P>("PurchaseStats", field<&P::editions>("editions"), field<&P::priced>("priced"),
                           field<&P::totals>("totals"), field<&P::averages>("averages"),
                           field<&P::periods>("periods"), field<&P::unknown_month>("unknownMonth"),
                           field<&P::stores>("stores"));
}

template <class Card>
struct ViewingStats {
    std::int32_t viewings = 0;
    std::int64_t minutes = 0;
    std::int32_t works = 0;
    std::int32_t liked = 0;
    std::int32_t first_time = 0;
    std::int32_t rewatches = 0;
    std::int32_t undated = 0;
    std::int32_t unknown_month = 0;
    std::optional<double> average_rating;
    std::vector<std::int32_t> ratings = std::vector<std::int32_t>(10, 0); // [i]: viewings rated i + 1
    std::vector<PeriodCount> periods;
    std::vector<MostWatched<Card>> most_watched; // at most ten
    bool operator==(const ViewingStats&) const = default;
};
template <class Card>
constexpr auto describe(For<ViewingStats<Card>>) {
    using json::field;
    using V = ViewingStats<Card>;
    return json::record<V>("ViewingStats", field<&V::viewings>("viewings"), field<&V::minutes>("minutes"),
                           field<&V::works>("works"), field<&V::liked>("liked"), field<&V::first_time>("firstTime"),
                           field<&V::rewatches>("rewatches"), field<&V::undated>("undated"),
                           field<&V::unknown_month>("unknownMonth"), field<&V::average_rating>("averageRating"),
                           field<&V::ratings>("ratings"), field<&V::periods>("periods"),
                           field<&V::most_watched>("mostWatched"));
}

template <class Card>
struct Statistics {
    std::vector<std::int32_t> years; // latest first
    PurchaseStats purchases;
    ViewingStats<Card> viewings;
    bool operator==(const Statistics&) const = default;
};
template <class Card>
constexpr auto describe(For<Statistics<Card>>) {
    using json::field;
    using S = Statistics<Card>;
    return json::record<S>("Statistics", field<&S::years>("years"), field<&S::purchases>("purchases"),
                           field<&S::viewings>("viewings"));
}

struct CollectionStatistics {
    std::int32_t works = 0;
    std::int32_t movies = 0;
    std::int32_t series = 0;
    std::int32_t editions = 0;
    std::int32_t physical = 0;
    std::int32_t digital = 0;
    std::int32_t discs = 0;
    std::vector<KeyCount> ownerships;
    std::vector<KeyCount> mediums;
    std::vector<KeyCount> resolutions;
    std::vector<KeyCount> dynamic_ranges; // in the fixed order dolby_vision, hdr10_plus, hdr10, hlg, sdr
    std::vector<KeyCount> object_audio;
    std::vector<KeyCount> packagings;
    std::int32_t slipcovers = 0;
    bool operator==(const CollectionStatistics&) const = default;
};
constexpr auto describe(For<CollectionStatistics>) {
    using json::field;
    using C = CollectionStatistics;
    return json::record<C>(
        "CollectionStatistics", field<&C::works>("works"), field<&C::movies>("movies"), field<&C::series>("series"),
        field<&C::editions>("editions"), field<&C::physical>("physical"), field<&C::digital>("digital"),
        field<&C::discs>("discs"), field<&C::ownerships>("ownerships"), field<&C::mediums>("mediums"),
        field<&C::resolutions>("resolutions"), field<&C::dynamic_ranges>("dynamicRanges"),
        field<&C::object_audio>("objectAudio"), field<&C::packagings>("packagings"),
        field<&C::slipcovers>("slipcovers"));
}

// The statistics of `year`, or of all years, with each most watched work named by its identifier.
Result<Statistics<WorkId>> statistics_rows(Database& db, std::optional<std::int32_t> year);

// The same with the cards of the most watched works. `load_cards(std::span<const WorkId>)` answers
// Result<std::vector<Card>> for the works in order; a Card names its work in `id`; a work without a
// card is left out.
template <class Card, class LoadCards>
Result<Statistics<Card>> statistics(Database& db, std::optional<std::int32_t> year, LoadCards&& load_cards) {
    Statistics<WorkId> rows = TRY(statistics_rows(db, year));
    std::vector<WorkId> ids;
    for (const auto& m : rows.viewings.most_watched) ids.push_back(m.work);
    std::vector<Card> cards = TRY(load_cards(std::span<const WorkId>(ids)));

    Statistics<Card> out;
    out.years = std::move(rows.years);
    out.purchases = std::move(rows.purchases);
    auto& from = rows.viewings;
    auto& to = out.viewings;
    to.viewings = from.viewings;
    to.minutes = from.minutes;
    to.works = from.works;
    to.liked = from.liked;
    to.first_time = from.first_time;
    to.rewatches = from.rewatches;
    to.undated = from.undated;
    to.unknown_month = from.unknown_month;
    to.average_rating = from.average_rating;
    to.ratings = std::move(from.ratings);
    to.periods = std::move(from.periods);
    for (const auto& m : from.most_watched) {
        auto card = std::find_if(cards.begin(), cards.end(), [&](const Card& c) { return WorkId(c.id) == m.work; });
        if (card != cards.end()) to.most_watched.push_back({*card, m.viewings});
    }
    return out;
}

Result<CollectionStatistics> collection_statistics(Database& db);

// By count, most first, then by key in byte order.
void sort_counts(std::vector<KeyCount>& list);

} // namespace catalog_core::db::stats_repo
