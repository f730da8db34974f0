#pragma once
// The watchlist: the live works the user means to watch, in one of four orders, each with the day it
// was put on the list and the name of the edition chosen to watch it on. Reads only; the entries
// themselves are written with their work.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/enum_table.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core::db::watchlist_repo {

enum class WatchlistSort : std::uint8_t { Added, Title, Year, Runtime };
constexpr auto describe(For<WatchlistSort>) {
    using E = WatchlistSort;
    return enum_table<E>("WatchlistSort",
                         {{E::Added, "added"}, {E::Title, "title"}, {E::Year, "year"}, {E::Runtime, "runtime"}});
}

struct WatchlistItem {
    WorkId work_id;
    std::string added_on;
    std::optional<std::string> edition; // label, else medium; none when no live edition was chosen
    bool operator==(const WatchlistItem&) const = default;
};
constexpr auto describe(For<WatchlistItem>) {
    using json::field;
    using W = WatchlistItem;
    return json::record<W>("WatchlistItem", field<&W::work_id>("workId"), field<&W::added_on>("addedOn"),
                           field<&W::edition>("edition"));
}

// Titles sort in `title_language` (the empty text: original titles).
Result<std::vector<WatchlistItem>> watchlist(Database& db, WatchlistSort sort, std::string_view title_language);

} // namespace catalog_core::db::watchlist_repo
