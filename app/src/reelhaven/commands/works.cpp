// Work commands: saving a work, the work page's details, deleting, the seasons and episodes of a
// series, and bulk changes.
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::commands {

namespace {

using namespace catalog_core;

const shell::logging::Target log{"reelhaven_lib::commands"};

// save_work's arguments as one record, read straight from the call's text: the work page sends a
// work of hundreds of credits, and parsing it into a tree first cost as much as reading it.
struct SaveWorkArguments {
    Work work;
    std::optional<std::vector<PendingImport>> imports;
};

constexpr auto describe(For<SaveWorkArguments>) {
    using json::field;
    return json::record<SaveWorkArguments>("SaveWorkArguments", field<&SaveWorkArguments::work>("work"),
                                           field<&SaveWorkArguments::imports>("imports").optional());
}

std::optional<dispatch::Args> save_work_arguments(std::string_view text) {
    auto read = json::read_text<SaveWorkArguments>(text, json::ReadMode::Argument);
    if (!read) return std::nullopt; // parsed and read as usual, which says what is wrong
    dispatch::Args args;
    args.add("work", nullptr);
    args.keep("work", std::any(std::move(read->work)));
    args.add("imports", nullptr);
    args.keep("imports", std::any(std::move(read->imports)));
    return args;
}

Outcome save_work(AppState& state, const CommandContext& ctx) {
    auto work = arg<Work>(ctx, "work");
    auto imports = arg<std::optional<std::vector<PendingImport>>>(ctx, "imports").value_or(std::vector<PendingImport>{});
    return answer(with_catalog(state, Access::Write,
                               [&](Catalog& c) { return c.save_work(std::move(work), std::move(imports)); }));
}

Outcome work_details(AppState& state, const CommandContext& ctx) {
    const auto id = arg<WorkId>(ctx, "id");
    return answer(with_catalog(state, Access::Read, [&](Catalog& c) { return c.work_details(id); }));
}

Outcome delete_work(AppState& state, const CommandContext& ctx) {
    const auto id = arg<WorkId>(ctx, "id");
    auto deleted = with_catalog(state, Access::Write, [&](Catalog& c) { return c.delete_work(id); });
    if (deleted) log.info("work deleted", {{"id", id.to_string()}});
    return answer(std::move(deleted));
}

Outcome save_series_children(AppState& state, const CommandContext& ctx) {
    const auto series = arg<WorkId>(ctx, "seriesId");
    auto seasons = arg<std::vector<SeasonInput>>(ctx, "seasons");
    return answer(with_catalog(state, Access::Write,
                               [&](Catalog& c) { return c.save_series_children(series, std::move(seasons)); }));
}

Outcome bulk_update_works(AppState& state, const CommandContext& ctx) {
    const auto ids = arg<std::vector<WorkId>>(ctx, "ids");
    const auto change = arg<BulkWorkChange>(ctx, "change");
    return answer(with_catalog(state, Access::Write,
                               [&](Catalog& c) { return productivity::bulk_update_works(c, ids, change); }));
}

Outcome merge_works(AppState& state, const CommandContext& ctx) {
    const auto kept = arg<WorkId>(ctx, "kept");
    const auto gone = arg<std::vector<WorkId>>(ctx, "gone");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.merge_works(kept, gone); }));
}

Outcome similar_works(AppState& state, const CommandContext& ctx) {
    const auto work = arg<Work>(ctx, "work");
    return answer(with_catalog(state, Access::Read, [&](Catalog& c) { return productivity::similar_works(c, work); }));
}

} // namespace

void register_work_commands(dispatch::Dispatcher& d) {
    // save_work's work is read once, by the dispatcher's check, and kept for the body
    d.register_record_reader("Work", kept_record_reader<Work>());
    d.register_text_arguments("save_work", save_work_arguments);
    d.register_record_check("PendingImport", record_reader<PendingImport>());
    d.register_record_check("SeasonInput", record_reader<SeasonInput>());
    d.register_record_check("BulkWorkChange", record_reader<BulkWorkChange>());
    add(d, "save_work", save_work);
    add(d, "work_details", work_details);
    add(d, "delete_work", delete_work);
    add(d, "save_series_children", save_series_children);
    add(d, "bulk_update_works", bulk_update_works);
    add(d, "merge_works", merge_works);
    add(d, "similar_works", similar_works);
}

} // namespace reelhaven::commands
