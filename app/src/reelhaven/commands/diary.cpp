// Diary, watchlist and statistics commands: reading only.
#include "catalog_core/db/diary_repo.hpp"
#include "catalog_core/db/stats_repo.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"

namespace reelhaven::commands {

namespace {

using namespace catalog_core;

Outcome collection_statistics(AppState& state, const CommandContext&) {
    return answer(with_catalog(state, Access::Read,
                               [&](Catalog& c) { return db::stats_repo::collection_statistics(c.database()); }));
}

} // namespace

void register_diary_commands(dispatch::Dispatcher& d) {
    d.register_record_check("DiaryQuery", record_reader<db::diary_repo::DiaryQuery>());
    d.register_record_check("DiaryCursor", record_reader<db::diary_repo::DiaryCursor>());
    add(d, "collection_statistics", collection_statistics);
}

} // namespace reelhaven::commands
