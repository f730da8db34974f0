// Browsing commands: what the library views and the edit forms read. The query records are read
// before any catalogue work, so that a faulty query is refused whatever the body.
#include "catalog_core/db/library_query.hpp"
#include "catalog_core/db/library_repo.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"

namespace reelhaven::commands {

namespace {

using namespace catalog_core;

Outcome library_ids(AppState& state, const CommandContext& ctx) {
    const auto query = arg<db::LibraryQuery>(ctx, "query");
    return answer(with_catalog(state, Access::Read,
                               [&](Catalog& c) { return db::library_repo::library_ids(c.database(), query); }));
}

Outcome library_items(AppState& state, const CommandContext& ctx) {
    const auto ids = arg<std::vector<WorkId>>(ctx, "ids");
    const auto& language = ctx.args().text("titleLanguage");
    const auto search = ctx.args().optional_text("search");
    return answer(with_catalog(state, Access::Read, [&](Catalog& c) {
        return db::library_repo::library_items(c.database(), ids, language, search);
    }));
}

Outcome library_facets(AppState& state, const CommandContext& ctx) {
    const auto scope = arg<db::FacetScope>(ctx, "scope");
    return answer(with_catalog(state, Access::Read,
                               [&](Catalog& c) { return db::library_repo::library_facets(c.database(), scope); }));
}

Outcome vocabulary(AppState& state, const CommandContext&) {
    return answer(with_catalog(state, Access::Read, [&](Catalog& c) { return c.vocabulary(); }));
}

Outcome duplicate_report(AppState& state, const CommandContext&) {
    return answer(with_catalog(state, Access::Read, [&](Catalog& c) { return productivity::duplicate_report(c); }));
}

} // namespace

void register_browsing_commands(dispatch::Dispatcher& d) {
    // read once, by the dispatcher's check, and kept for the body: a listing is called again and again
    d.register_record_reader("LibraryQuery", kept_record_reader<db::LibraryQuery>());
    d.register_record_check("EditionQuery", record_reader<db::EditionQuery>());
    d.register_record_check("FacetScope", record_reader<db::FacetScope>());
    add(d, "library_ids", library_ids);
    add(d, "library_items", library_items);
    add(d, "library_facets", library_facets);
    add(d, "vocabulary", vocabulary);
    add(d, "duplicate_report", duplicate_report);
}

} // namespace reelhaven::commands
