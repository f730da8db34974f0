// Diary, watchlist and statistics commands: reading only. The works they list come with their cards
// of the library listing, in the title language asked.
#include "catalog_core/db/diary_repo.hpp"
#include "catalog_core/db/library_repo.hpp"
#include "catalog_core/db/stats_repo.hpp"
#include "catalog_core/db/watchlist_repo.hpp"
#include "catalog_core/kept/collection_census.hpp"
#include "catalog_core/kept/library_cache.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"

namespace reelhaven::commands {

namespace {

using namespace catalog_core;
using db::library_repo::LibraryItem;

// The cards of the listed works, without a search.
auto cards_in(Catalog& c, const std::string& language) {
    return [&c, &language](std::span<const WorkId> ids) {
        return db::library_repo::library_items(c.database(), ids, language, std::nullopt);
    };
}

Outcome watchlist(AppState& state, const CommandContext& ctx) {
    const auto sort = arg<db::watchlist_repo::WatchlistSort>(ctx, "sort");
    const auto& language = ctx.args().text("titleLanguage");
    return answer(with_catalog(state, Access::Read,
                               [&](Catalog& c) { return db::watchlist_repo::watchlist(c.database(), sort, language); }));
}

Outcome diary(AppState& state, const CommandContext& ctx) {
    const auto query = arg<db::diary_repo::DiaryQuery>(ctx, "query");
    const auto& language = ctx.args().text("titleLanguage");
    const auto after = arg<std::optional<db::diary_repo::DiaryCursor>>(ctx, "after");
    const auto limit = arg<std::uint32_t>(ctx, "limit");
    return answer(with_catalog(state, Access::Read, [&](Catalog& c) {
        return db::diary_repo::diary<LibraryItem>(c.database(), query, after, limit, cards_in(c, language));
    }));
}

Outcome statistics(AppState& state, const CommandContext& ctx) {
    const auto year = arg<std::optional<std::int32_t>>(ctx, "year");
    const auto& language = ctx.args().text("titleLanguage");
    return answer(with_catalog(state, Access::Read, [&](Catalog& c) {
        // The page asks for these and the census at once, in either order: with no census kept yet,
        // these are read along with it (one reading of both), so that the census asked next is kept
        // too. Its failure is left to the census' own call.
        if (!year && db::library_cache::may_keep(c.database()) && db::stats_repo::census_memory_bytes(c.database()) == 0)
            (void)db::stats_repo::collection_statistics(c.database());
        return db::stats_repo::statistics<LibraryItem>(c.database(), year, cards_in(c, language));
    }));
}

Outcome collection_statistics(AppState& state, const CommandContext&) {
    return answer(with_catalog(state, Access::Read,
                               [&](Catalog& c) { return db::stats_repo::collection_statistics(c.database()); }));
}

} // namespace

void register_diary_commands(dispatch::Dispatcher& d) {
    d.register_record_check("DiaryQuery", record_reader<db::diary_repo::DiaryQuery>());
    d.register_record_check("DiaryCursor", record_reader<db::diary_repo::DiaryCursor>());
    add(d, "watchlist", watchlist);
    add(d, "diary", diary);
    add(d, "statistics", statistics);
    add(d, "collection_statistics", collection_statistics);
}

} // namespace reelhaven::commands
