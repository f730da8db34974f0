// Personal data of a work: liked, the personal rating, the watchlist entry and the viewings. Each
// command answers the whole work as stored after the change.
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"

namespace reelhaven::commands {

namespace {

using namespace catalog_core;

// The arguments are read before with_catalog is entered, so the callback does nothing but the
// catalogue change; the other commands here keep the same split.
Outcome set_liked(AppState& state, const CommandContext& ctx) {
    const auto id = arg<WorkId>(ctx, "id");
    const bool liked = ctx.args().flag("liked");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.set_liked(id, liked); }));
}

Outcome set_personal_rating(AppState& state, const CommandContext& ctx) {
    const auto id = arg<WorkId>(ctx, "id");
    // The rating stays optional all the way, so an absent one reaches set_personal_rating as an
    // empty optional and not as 0.
    const auto rating = arg<std::optional<std::int32_t>>(ctx, "rating");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.set_personal_rating(id, rating); }));
}

Outcome set_watchlist(AppState& state, const CommandContext& ctx) {
    const auto id = arg<WorkId>(ctx, "id");
    // Not const, because the callback moves it out; an absent entry is passed on as an empty
    // optional.
    auto entry = arg<std::optional<WatchlistEntry>>(ctx, "entry");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.set_watchlist(id, std::move(entry)); }));
}

Outcome add_viewing(AppState& state, const CommandContext& ctx) {
    const auto id = arg<WorkId>(ctx, "id");
    auto viewing = arg<Viewing>(ctx, "viewing");
    // The move empties the local, so the callback may run only once: a second run would store a
    // moved-from viewing.
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.add_viewing(id, std::move(viewing)); }));
}

Outcome update_viewing(AppState& state, const CommandContext& ctx) {
    const auto id = arg<WorkId>(ctx, "id");
    // No separate viewing id is passed, so the record itself has to tell which viewing of the work
    // it replaces.
    auto viewing = arg<Viewing>(ctx, "viewing");
    return answer(
        with_catalog(state, Access::Write, [&](Catalog& c) { return c.update_viewing(id, std::move(viewing)); }));
}

Outcome delete_viewing(AppState& state, const CommandContext& ctx) {
    const auto id = arg<WorkId>(ctx, "id");
    // Here "viewing" is just a Uuid, whereas add_viewing and update_viewing read a whole record
    // under the same argument name.
    const auto viewing = arg<Uuid>(ctx, "viewing");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.delete_viewing(id, viewing); }));
}

} // namespace

void register_personal_commands(dispatch::Dispatcher& d) {
    // The two types registered are the ones set_watchlist, add_viewing and update_viewing read as
    // records.
    d.register_record_check("WatchlistEntry", record_reader<WatchlistEntry>());
    d.register_record_check("Viewing", record_reader<Viewing>());
    add(d, "set_liked", set_liked);
    add(d, "set_personal_rating", set_personal_rating);
    add(d, "set_watchlist", set_watchlist);
    add(d, "add_viewing", add_viewing);
    add(d, "update_viewing", update_viewing);
    add(d, "delete_viewing", delete_viewing);
}

} // namespace reelhaven::commands
