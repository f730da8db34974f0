// Library commands: the status of the current and known libraries, creating and opening a library,
// forgetting a known one and showing the current one in the file manager.
#include "reelhaven/commands/libraries.hpp"

#include "catalog_core/db/library_folders.hpp"
#include "reelhaven/commands/commands.hpp"

namespace reelhaven::commands {

namespace fs = std::filesystem;
namespace location = catalog_core::library_location;

namespace library_commands {

constexpr auto describe(catalog_core::For<LibraryEntry>) {
    using catalog_core::json::field;
    return catalog_core::json::record<LibraryEntry>(
        "LibraryEntry", field<&LibraryEntry::path>("path"), field<&LibraryEntry::name>("name"),
        field<&LibraryEntry::is_default>("isDefault"), field<&LibraryEntry::available>("available"));
}

constexpr auto describe(catalog_core::For<CopyEntry>) {
    using catalog_core::json::field;
    return catalog_core::json::record<CopyEntry>("SetAsideCopy", field<&CopyEntry::name>("name"),
                                                 field<&CopyEntry::kind>("kind"),
                                                 field<&CopyEntry::made_at>("madeAt"), field<&CopyEntry::bytes>("bytes"));
}

constexpr auto describe(catalog_core::For<LibraryStatus>) {
    using catalog_core::json::field;
    return catalog_core::json::record<LibraryStatus>(
        "LibraryStatus", field<&LibraryStatus::current>("current"), field<&LibraryStatus::unavailable>("unavailable"),
        field<&LibraryStatus::known>("known"), field<&LibraryStatus::default_path>("defaultPath"),
        field<&LibraryStatus::copies_beside>("copiesBeside"), field<&LibraryStatus::sample>("sample"));
}

namespace {

fs::path sample_library(const AppState& state) { return state.sample_dir() / "library"; }

} // namespace

LibraryEntry library_entry(const AppState& state, const fs::path& path) {
    const auto parts = catalog_core::path::location_components(path);
    std::string name;
    if (!parts.empty() && parts.back() != "/" && parts.back() != "." && parts.back() != "..") name = parts.back();
    return LibraryEntry{catalog_core::display_path(path), catalog_core::utf8_lossy(name),
                        location::same_location(path, state.default_library()), location::has_catalog(path)};
}

LibraryStatus status(const AppState& state) {
    const auto place = state.place();
    const fs::path sample = sample_library(state);
    LibraryStatus out;
    out.current = library_entry(state, place.path);
    out.known.push_back(out.current);
    for (const auto& known : state.known_libraries()) {
        const fs::path path(known);
        if (location::same_location(path, place.path) || location::same_location(path, sample)) continue;
        out.known.push_back(library_entry(state, path));
    }
    out.default_path = catalog_core::display_path(state.default_library());
    // Also while unavailable: a library missing at its place names the copies set aside beside it.
    {
        for (const auto& copy : location::old_copies(place.path))
            out.copies_beside.push_back(
                CopyEntry{copy.name, std::string(location::copy_kind_text(copy.kind)), copy.made_at, copy.bytes});
    }
    out.unavailable = place.unavailable;
    out.sample = location::same_location(place.path, sample);
    return out;
}

Outcome status_answer(const AppState& state) {
    return Outcome::json(catalog_core::json::to_compact(status(state)));
}

Result<void> switch_to(AppState& state, Catalog catalog, const fs::path& folder) {
    const auto before = state.place();
    {
        // On failure the new catalogue closes as it leaves this scope.
        auto guard = TRY(state.lock_catalog(before));
        state.set_place(guard, std::move(catalog), folder);
    }
    return state.remember_library(before, folder);
}

} // namespace library_commands

namespace {

using library_commands::status_answer;

Outcome library_status(AppState& state, const CommandContext&) { return status_answer(state); }

// A fingerprint job reports into the open library: it must not change under it.
Result<void> not_busy(const AppState& state) {
    if (state.hash_jobs.is_busy()) return catalog_core::fail(CatalogError::plain(catalog_core::ErrorKind::Busy));
    return {};
}

Outcome create_library(AppState& state, const CommandContext& ctx) {
    auto created = [&]() -> Result<void> {
        TRY(not_busy(state));
        const fs::path folder = TRY(location::validate_name(fs::path(ctx.args().text("parent")), ctx.args().text("name")));
        TRY(location::check_new_location(folder, std::nullopt));
        auto catalog = TRY(shell::open_catalog(folder, true));
        return library_commands::switch_to(state, std::move(catalog), folder);
    }();
    if (!created) return failure(created.error());
    return status_answer(state);
}

Outcome open_library(AppState& state, const CommandContext& ctx) {
    const fs::path folder(ctx.args().text("path"));
    const auto place = state.place();
    // The open library is not opened again; an unavailable one is (that is how the page retries).
    if (!place.unavailable && location::same_location(folder, place.path)) return status_answer(state);
    auto opened = [&]() -> Result<void> {
        TRY(not_busy(state));
        // Only the default folder is made when missing; any other must already be a library.
        auto catalog = TRY(shell::open_catalog(folder, location::same_location(folder, state.default_library())));
        return library_commands::switch_to(state, std::move(catalog), folder);
    }();
    if (!opened) return failure(opened.error());
    return status_answer(state);
}

Outcome forget_library(AppState& state, const CommandContext& ctx) {
    const fs::path folder(ctx.args().text("path"));
    // The current library is never forgotten.
    if (!location::same_location(folder, state.place().path)) {
        if (auto forgotten = state.forget_known_library(folder); !forgotten) return failure(forgotten.error());
    }
    return status_answer(state);
}

Outcome reveal_library(AppState& state, const CommandContext& ctx) {
    auto library = state.current_library();
    if (!library) return failure(library.error());
    auto opened = ctx.app().open_folder(*library);
    // The opener's own text, not logged: the user sees it and nothing in the library is wrong.
    if (!opened) return Outcome::error(dispatch::CommandError{"open", std::move(opened).error(), {}});
    return Outcome::null();
}

} // namespace

void register_library_commands(dispatch::Dispatcher& d) {
    add(d, "library_status", library_status);
    add(d, "create_library", create_library);
    add(d, "open_library", open_library);
    add(d, "forget_library", forget_library);
    add(d, "reveal_library", reveal_library);
}

} // namespace reelhaven::commands
