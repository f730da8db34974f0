// Edition commands: saving, deleting and ordering editions, and renaming a publisher.
#include "catalog_core/db/library_query.hpp"
#include "catalog_core/db/shelf_repo.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::commands {

namespace {

using namespace catalog_core;

const shell::logging::Target log{"reelhaven_lib::commands"};

// The edition is not const, so that the body can move it into the catalogue instead of copying it;
// it is spent after that one call.
Outcome save_edition(AppState& state, const CommandContext& ctx) {
    auto edition = arg<Edition>(ctx, "edition");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.save_edition(std::move(edition)); }));
}

Outcome delete_edition(AppState& state, const CommandContext& ctx) {
    const auto id = arg<EditionId>(ctx, "id");
    // The result is kept in a variable because it is used twice: the log line is written on
    // success only, and the move into the answer has to come last.
    auto deleted = with_catalog(state, Access::Write, [&](Catalog& c) { return c.delete_edition(id); });
    if (deleted) log.info("edition deleted", {{"id", id.to_string()}});
    return answer(std::move(deleted));
}

// The order goes on as received: repeated ids, or ids of another work, are not looked for here.
Outcome reorder_editions(AppState& state, const CommandContext& ctx) {
    const auto work = arg<WorkId>(ctx, "workId");
    const auto order = arg<std::vector<EditionId>>(ctx, "order");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.reorder_editions(work, order); }));
}

Outcome rename_publisher(AppState& state, const CommandContext& ctx) {
    const auto& from = ctx.args().text("from");
    const auto& to = ctx.args().text("to");
    auto changed = with_catalog(state, Access::Write, [&](Catalog& c) { return c.rename_publisher(from, to); });
    // This tests whether the call succeeded, not the value it gave, so a successful rename with a
    // value of 0 is logged too. The value is read before the result is moved away below.
    if (changed) log.info("publisher renamed", {{"changed", *changed}});
    return answer(std::move(changed));
}

// Takes a whole edition rather than an id, so a form can ask about one that is not saved yet; read
// access is enough.
Outcome similar_editions(AppState& state, const CommandContext& ctx) {
    const auto edition = arg<Edition>(ctx, "edition");
    return answer(
        with_catalog(state, Access::Read, [&](Catalog& c) { return productivity::similar_editions(c, edition); }));
}

// Gives the ids for a query, and edition_cards gives the cards for a list of ids. Each call takes
// the catalogue separately, so an edition may be deleted between the two.
Outcome edition_ids(AppState& state, const CommandContext& ctx) {
    const auto query = arg<db::EditionQuery>(ctx, "query");
    return answer(with_catalog(state, Access::Read,
                               [&](Catalog& c) { return db::shelf_repo::edition_ids(c.database(), query); }));
}

Outcome edition_cards(AppState& state, const CommandContext& ctx) {
    const auto ids = arg<std::vector<EditionId>>(ctx, "ids");
    const auto& language = ctx.args().text("titleLanguage");
    return answer(with_catalog(state, Access::Read,
                               [&](Catalog& c) { return db::shelf_repo::edition_cards(c.database(), ids, language); }));
}

} // namespace

void register_edition_commands(dispatch::Dispatcher& d) {
    // Serves both save_edition and similar_editions. The check for the "EditionQuery" that
    // edition_ids takes is registered by register_browsing_commands, so that group has to be
    // registered on the same dispatcher.
    d.register_record_check("Edition", record_reader<Edition>());
    add(d, "save_edition", save_edition);
    add(d, "delete_edition", delete_edition);
    add(d, "reorder_editions", reorder_editions);
    add(d, "rename_publisher", rename_publisher);
    add(d, "similar_editions", similar_editions);
    add(d, "edition_ids", edition_ids);
    add(d, "edition_cards", edition_cards);
}

} // namespace reelhaven::commands
