/*
 * Tells whether a path chosen for writing falls in the open library's folder, by bringing both
 * paths to one absolute form and comparing them component by component, and words the refusal as
 * an argument error.
 */
#include "reelhaven/commands/write_targets.hpp"

#include <algorithm>

#include "reelhaven/dispatch/arguments.hpp"

namespace reelhaven::commands {

namespace fs = std::filesystem;

namespace {

// Absolute, with every link of the part that exists resolved, and "." and ".." folded.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    fs::path out = fs::weakly_canonical(absolute, ec);
    if (ec) out = absolute.lexically_normal();
    // "Films/" and "Films" name the same folder.
    while (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
    return out;
}

} // namespace

bool inside_folder(const fs::path& target, const fs::path& library) {
    const fs::path t = resolved(target);
    const fs::path l = resolved(library);
    auto ti = t.begin();
    // Whole components are compared, not characters, so /a/Films2 is outside /a/Films. A target
    // that runs out first, as /a does against /a/Films, is outside too, while the library folder
    // itself counts as inside.
    for (auto li = l.begin(); li != l.end(); ++li, ++ti) {
        if (ti == t.end() || *ti != *li) return false;
    }
    return true;
}

std::optional<Outcome> refuse_inside_library(const AppState& state, const CommandContext& ctx, std::string_view key) {
    const fs::path target(ctx.args().text(key));
    if (!inside_folder(target, state.place().path)) return std::nullopt;
    return Outcome::text(dispatch::mismatch_text(
        ctx.spec().name, key, "the file would be written inside the open library's folder; choose a place outside it"));
}

} // namespace reelhaven::commands
