// Reference commands: the categories, tags and genres of the library, how often each is used, the
// whole reference data of the page, and the people of the credit editor.
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::commands {

namespace {

using namespace catalog_core;

const shell::logging::Target log{"reelhaven_lib::commands"};

// Fixed here and handed to the catalogue with each people search; the page has no argument to
// change it.
constexpr std::uint32_t kPeopleLimit = 20;

Outcome save_category(AppState& state, const CommandContext& ctx) {
    // The whole record is the only argument, and it is moved into the catalogue, so nothing may
    // read it after the callback has run. save_tag and save_genre work the same way.
    auto category = arg<Category>(ctx, "category");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.save_category(std::move(category)); }));
}

Outcome save_tag(AppState& state, const CommandContext& ctx) {
    auto tag = arg<Tag>(ctx, "tag");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.save_tag(std::move(tag)); }));
}

Outcome save_genre(AppState& state, const CommandContext& ctx) {
    auto genre = arg<Genre>(ctx, "genre");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.save_genre(std::move(genre)); }));
}

Outcome delete_category(AppState& state, const CommandContext& ctx) {
    const auto id = arg<CategoryId>(ctx, "id");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.delete_category(id); }));
}

Outcome delete_tag(AppState& state, const CommandContext& ctx) {
    const auto id = arg<TagId>(ctx, "id");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.delete_tag(id); }));
}

Outcome delete_genre(AppState& state, const CommandContext& ctx) {
    const auto id = arg<GenreId>(ctx, "id");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.delete_genre(id); }));
}

Outcome merge_tags(AppState& state, const CommandContext& ctx) {
    const auto from = arg<TagId>(ctx, "from");
    // Both ids have the same type, so the compiler cannot catch a swap. Keep the order from, then
    // into: reversed, the merge would go the other way.
    const auto into = arg<TagId>(ctx, "into");
    // Kept in a local because the result is needed twice, for the log line and for the answer.
    auto moved = with_catalog(state, Access::Write, [&](Catalog& c) { return c.merge_tags(from, into); });
    // Logged only when the merge succeeded, and before the answer below moves the result away. A
    // failure goes to the page without a log line here.
    if (moved) log.info("tags merged", {{"moved", *moved}});
    return answer(std::move(moved));
}

Outcome merge_genres(AppState& state, const CommandContext& ctx) {
    const auto from = arg<GenreId>(ctx, "from");
    const auto into = arg<GenreId>(ctx, "into");
    auto works = with_catalog(state, Access::Write, [&](Catalog& c) { return c.merge_genres(from, into); });
    // As in merge_tags, the value is read for the log first and moved into the answer afterwards.
    if (works) log.info("genres merged", {{"works", *works}});
    return answer(std::move(works));
}

Outcome reference_usage(AppState& state, const CommandContext&) {
    // Takes no arguments and asks for read access only, as do reference_data and search_people;
    // the commands that save, delete or merge ask for write access.
    return answer(with_catalog(state, Access::Read, [&](Catalog& c) { return c.reference_usage(); }));
}

Outcome reference_data(AppState& state, const CommandContext&) {
    return answer(with_catalog(state, Access::Read, [&](Catalog& c) { return c.reference_data(); }));
}

Outcome search_people(AppState& state, const CommandContext& ctx) {
    // The callback captures this reference, which is sound because with_catalog has its result
    // before the function returns. An empty query is passed on unchanged.
    const auto& query = ctx.args().text("query");
    return answer(with_catalog(state, Access::Read, [&](Catalog& c) { return c.search_people(query, kPeopleLimit); }));
}

} // namespace

void register_reference_commands(dispatch::Dispatcher& d) {
    // These are the three types the save commands read as whole records. The delete and merge
    // commands take ids only and need no entry here.
    d.register_record_check("Category", record_reader<Category>());
    d.register_record_check("Tag", record_reader<Tag>());
    d.register_record_check("Genre", record_reader<Genre>());
    add(d, "save_category", save_category);
    add(d, "save_tag", save_tag);
    add(d, "save_genre", save_genre);
    add(d, "delete_category", delete_category);
    add(d, "delete_tag", delete_tag);
    add(d, "delete_genre", delete_genre);
    add(d, "merge_tags", merge_tags);
    add(d, "merge_genres", merge_genres);
    add(d, "reference_usage", reference_usage);
    add(d, "reference_data", reference_data);
    add(d, "search_people", search_people);
}

} // namespace reelhaven::commands
