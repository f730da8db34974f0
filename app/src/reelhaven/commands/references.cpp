// Reference commands: the categories, tags and genres of the library, how often each is used, and
// the people of the credit editor.
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"

namespace reelhaven::commands {

namespace {

using namespace catalog_core;

constexpr std::uint32_t kPeopleLimit = 20;

Outcome reference_usage(AppState& state, const CommandContext&) {
    return answer(with_catalog(state, Access::Read, [&](Catalog& c) { return c.reference_usage(); }));
}

Outcome search_people(AppState& state, const CommandContext& ctx) {
    const auto& query = ctx.args().text("query");
    return answer(with_catalog(state, Access::Read, [&](Catalog& c) { return c.search_people(query, kPeopleLimit); }));
}

} // namespace

void register_reference_commands(dispatch::Dispatcher& d) {
    d.register_record_check("Category", record_reader<Category>());
    d.register_record_check("Tag", record_reader<Tag>());
    d.register_record_check("Genre", record_reader<Genre>());
    add(d, "reference_usage", reference_usage);
    add(d, "search_people", search_people);
}

} // namespace reelhaven::commands
