#pragma once
// The diary: the viewings of live works one page at a time, newest or oldest first, with keyset
// paging (a page never repeats or skips a viewing when the caller follows its cursor), and on the
// first page the number of viewings per month and per year. Reads only.
//
// The entries carry the card of their work; the cards come from the caller (the library listing),
// so this module knows nothing of how a work is shown:
//
//   auto page = diary_repo::diary<LibraryItem>(db, query, after, limit,
//       [&](std::span<const WorkId> ids) { return library_repo::library_items(db, ids, language, {}); });
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/domain/work.hpp"

namespace catalog_core::db::diary_repo {

inline constexpr std::size_t kNotesExcerpt = 300;

// What the diary shows: a year ("2024"; "" for the undated viewings), a search, and the direction.
struct DiaryQuery {
    std::optional<std::string> search;
    std::optional<std::string> year;
    bool ascending = false;
    bool operator==(const DiaryQuery&) const = default;
};
// Each member may be left out; also an array of up to three values.
constexpr auto describe(For<DiaryQuery>) {
    using json::field;
    using Q = DiaryQuery;
    return json::record<Q>("DiaryQuery", field<&Q::search>("search").defaulted(),
                           field<&Q::year>("year").defaulted(), field<&Q::ascending>("ascending").defaulted());
}

// Where the next page starts: the last viewing of the previous one.
struct DiaryCursor {
    std::optional<std::string> watched_on;
    std::int64_t position = 0;
    Uuid id;
    bool operator==(const DiaryCursor&) const = default;
};
constexpr auto describe(For<DiaryCursor>) {
    using json::field;
    using C = DiaryCursor;
    return json::record<C>("DiaryCursor", field<&C::watched_on>("watchedOn").optional(),
                           field<&C::position>("position"), field<&C::id>("id"));
}

struct DiaryGroup {
    std::string key;
    std::int32_t count = 0;
    bool operator==(const DiaryGroup&) const = default;
};
constexpr auto describe(For<DiaryGroup>) {
    using json::field;
    return json::record<DiaryGroup>("DiaryGroup", field<&DiaryGroup::key>("key"), field<&DiaryGroup::count>("count"));
}

// One viewing of a page as the database gives it; work_id names the card of the entry.
struct DiaryRow {
    Viewing viewing; // notes already cut to their excerpt
    WorkId work_id;
    std::optional<std::string> edition; // label, else medium
    std::int64_t position = 0;
    std::int32_t number = 0; // 1 for the work's first viewing
    bool operator==(const DiaryRow&) const = default;
};

struct DiaryRows {
    std::vector<DiaryRow> rows;
    std::optional<DiaryCursor> next;
    std::optional<std::vector<DiaryGroup>> groups; // first page only: per month
    std::optional<std::vector<DiaryGroup>> years;  // first page only: per year, whatever the year asked
    bool operator==(const DiaryRows&) const = default;
};

template <class Card>
struct DiaryEntry {
    Viewing viewing;
    Card work;
    std::optional<std::string> edition;
    std::int32_t number = 0;
    bool operator==(const DiaryEntry&) const = default;
};
template <class Card>
constexpr auto describe(For<DiaryEntry<Card>>) {
    using json::field;
    using E = DiaryEntry<Card>;
    return json::record<E>("DiaryEntry", field<&E::viewing>("viewing"), field<&E::work>("work"),
                           field<&E::edition>("edition"), field<&E::number>("number"));
}

template <class Card>
struct DiaryPage {
    std::vector<DiaryEntry<Card>> entries;
    std::optional<DiaryCursor> next;
    std::optional<std::vector<DiaryGroup>> groups;
    std::optional<std::vector<DiaryGroup>> years;
    bool operator==(const DiaryPage&) const = default;
};
template <class Card>
constexpr auto describe(For<DiaryPage<Card>>) {
    using json::field;
    using P = DiaryPage<Card>;
    return json::record<P>("DiaryPage", field<&P::entries>("entries"), field<&P::next>("next"),
                           field<&P::groups>("groups"), field<&P::years>("years"));
}

// The text with every `c` replaced by `replacement`.
std::string like_pattern(std::string_view text, char c, std::string_view replacement);

// The first 300 characters followed by "…" when the notes are longer; otherwise the notes.
std::string notes_excerpt(std::string_view notes);

// One page: at most `limit` rows after the cursor (the first page without one), and `next` when
// more follow. A limit of 0 gives no rows and no cursor.
Result<DiaryRows> diary_rows(Database& db, const DiaryQuery& query, const std::optional<DiaryCursor>& after,
                             std::uint32_t limit);

// The rows with their cards. `load_cards(std::span<const WorkId>)` answers Result<std::vector<Card>>
// for the page's works (sorted, each once); a Card names its work in `id`. A row whose work has no
// card is left out of the entries; the cursor still comes from the last row.
template <class Card, class LoadCards>
Result<std::vector<DiaryEntry<Card>>> attach_cards(std::vector<DiaryRow> rows, LoadCards&& load_cards) {
    std::vector<WorkId> ids;
    ids.reserve(rows.size());
    for (const auto& r : rows) ids.push_back(r.work_id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<Card> cards = TRY(load_cards(std::span<const WorkId>(ids)));
    std::vector<DiaryEntry<Card>> entries;
    entries.reserve(rows.size());
    for (auto& r : rows) {
        auto card = std::find_if(cards.begin(), cards.end(),
                                 [&](const Card& c) { return WorkId(c.id) == r.work_id; });
        if (card == cards.end()) continue;
        entries.push_back({std::move(r.viewing), *card, std::move(r.edition), r.number});
    }
    return entries;
}

template <class Card, class LoadCards>
Result<DiaryPage<Card>> diary(Database& db, const DiaryQuery& query, const std::optional<DiaryCursor>& after,
                              std::uint32_t limit, LoadCards&& load_cards) {
    DiaryRows rows = TRY(diary_rows(db, query, after, limit));
    DiaryPage<Card> page;
    page.entries = TRY(attach_cards<Card>(std::move(rows.rows), load_cards));
    page.next = std::move(rows.next);
    page.groups = std::move(rows.groups);
    page.years = std::move(rows.years);
    return page;
}

} // namespace catalog_core::db::diary_repo
