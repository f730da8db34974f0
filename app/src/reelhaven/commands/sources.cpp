// The metadata-source commands. A body runs on the blocking pool; the source is called there with no
// lock held. source_merge locks the catalogue once the source has answered; source_import_image locks
// it to look for an earlier import, fetches and stores the image outside the lock, and locks it again
// to record the artwork only if the same library is still open.
#include "reelhaven/commands/sources.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "catalog_core/catalog/artwork_ops.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/thumbnails.hpp"
#include "catalog_core/db/library_config.hpp"
#include "catalog_core/integrations/source/three_way_merge.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/extension_links.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::commands::source_commands {

namespace {

using namespace catalog_core;
using extension_commands::SourceEntry;

const shell::logging::Target log{"reelhaven_lib::commands"};

// Guards the one Seams object below; set_seams writes it and seams() copies it under this lock.
std::mutex seams_mutex;
// Built from default_seams() on first use. The reference is to shared state, so hold seams_mutex
// for as long as it is used.
Seams& current_seams() {
    static Seams seams = default_seams();
    return seams;
}
// Returns a copy, so the lock is free again before a source is listed or opened. A command that
// has its copy keeps it even if set_seams runs meanwhile.
Seams seams() {
    std::lock_guard lock(seams_mutex);
    return current_seams();
}

// Only the exact text "series" selects Series; any other value counts as Movie.
ImportKind kind_arg(const CommandContext& ctx) {
    return ctx.args().text("kind") == "series" ? ImportKind::Series : ImportKind::Movie;
}

// A source call that throws ends as a network failure, as a failed task would.
template <class F>
auto guarded(F&& call) -> decltype(call()) {
    using R = decltype(call());
    try {
        return call();
    } catch (const std::exception& e) {
        // Builds the command's own result type in its error state, so callers handle a throw and a
        // returned error the same way. Only exceptions derived from std::exception are turned into
        // errors here.
        return R(tl::unexpect, CatalogError::with_text(ErrorKind::Network, e.what()));
    }
}

// The reference as the store keeps it: without its leading slashes.
std::string_view stored_reference(std::string_view reference) {
    // "//posters/a.jpg" becomes "posters/a.jpg", and a reference made only of slashes becomes
    // empty. The result is a view into the caller's text and must not outlive it.
    const auto start = reference.find_first_not_of('/');
    return start == std::string_view::npos ? std::string_view{} : reference.substr(start);
}

Outcome sources_list(AppState& state, const CommandContext&) {
    return Outcome::json(extension_commands::sources_json(seams().list(state)));
}

Outcome source_search(AppState& state, const CommandContext& ctx) {
    auto source = seams().open(state, ctx.args().text("source"));
    if (!source) return Outcome::error(source.error());
    std::string language;
    // A language sent by the page wins; the import options are loaded only when it is absent, so
    // their failure cannot stop a search that names its language.
    if (auto given = ctx.args().optional_text("language")) {
        language = std::move(*given);
    } else {
        auto options = library_config::import_config(state);
        if (!options) return Outcome::error(options.error());
        language = std::move(options->language);
    }
    const auto year = arg<std::optional<std::int32_t>>(ctx, "year");
    const auto& query = ctx.args().text("query");
    const auto kind = kind_arg(ctx);
    return answer(guarded([&] { return (*source)->search(query, year, kind, language); }));
}

Outcome source_merge(AppState& state, const CommandContext& ctx) {
    auto source = seams().open(state, ctx.args().text("source"));
    if (!source) return Outcome::error(source.error());
    auto options = library_config::import_config(state);
    if (!options) return Outcome::error(options.error());
    const auto draft = arg<Work>(ctx, "draft");
    const auto& id = ctx.args().text("id");
    const auto kind = kind_arg(ctx);
    auto fetched = guarded([&] { return (*source)->details(id, kind, *options); });
    // Lets go of the source as soon as it has answered, before the wait for the catalogue lock.
    source->reset();
    if (!fetched) return failure(fetched.error());
    // The lock lives only inside this lambda: the merge result is returned out of it, and the
    // answer is built after the lock is released.
    auto merged = [&] {
        auto held = state.lock_catalog_for_read();
        return held->source_merge(draft, std::move(*fetched), *options);
    }();
    return answer(std::move(merged));
}

Outcome source_import_image(AppState& state, const CommandContext& ctx) {
    const auto role = arg<ArtworkRole>(ctx, "role");
    // Every other role is refused here, before the catalogue is locked or the source is opened.
    if (role != ArtworkRole::Poster && role != ArtworkRole::Backdrop)
        return failure(CatalogError::validation({Issue::error("role", IssueCode::InvalidFormat)}));
    const auto work_id = arg<WorkId>(ctx, "workId");
    const auto& source_id = ctx.args().text("source");
    const auto& reference = ctx.args().text("reference");
    const bool main = ctx.args().flag("main");
    // The source is asked with the reference as given, while the lookup and the new record both
    // use this stripped form. They must stay the same, or a repeated import would not find the
    // earlier one.
    const auto stored = stored_reference(reference);
    const auto owner = ArtworkOwner::work(work_id);
    const std::string role_text(enum_text(role));

    // Three results: nullopt means no earlier import, so the fetch goes ahead; an error or an
    // artwork ends the command with that answer.
    std::optional<Result<Artwork>> earlier = [&]() -> std::optional<Result<Artwork>> {
        auto held = state.lock_catalog_for_write();
        if (!held) return Result<Artwork>(tl::unexpect, held.error());
        auto& db = (*held)->database();
        auto found = artwork_ops::find_source_artwork(db, owner, source_id, stored);
        if (!found) return Result<Artwork>(tl::unexpect, found.error());
        if (!*found) return std::nullopt;
        // Asking for an existing image as the main one promotes the artwork already there instead
        // of importing it again; without the flag it is left as it is.
        if (main)
            if (auto promoted = artwork_ops::promote_artwork(db, (*found)->id); !promoted)
                return Result<Artwork>(tl::unexpect, promoted.error());
        log.info("image already there", {{"work_id", work_id.to_string()}, {"source", source_id}, {"role", role_text}});
        // Read after the promotion, so that the answer is not the record found before it.
        return artwork_ops::live_artwork(db, (*found)->id);
    }();
    if (earlier) return answer(std::move(*earlier));

    auto source = seams().open(state, source_id);
    if (!source) return Outcome::error(source.error());
    // Taken before the fetch and used to the end: the files go under this library's image root,
    // and the later lock is asked for this same place.
    auto place = state.require_library();
    if (!place) return failure(place.error());
    const bool lighten = state.lighten_imports();
    auto imported = guarded([&]() -> Result<media::ImportedImage> {
        const auto bytes = TRY((*source)->image(reference));
        // The limit is 50 * 1,048,576 = 52,428,800 bytes; an image of exactly that size passes,
        // and one byte more is refused before anything is stored.
        if (bytes.size() > kMaxSourceImageBytes) return fail(source_failed("the image is larger than 50 MiB"));
        auto image = TRY(media::import_image_bytes(place->image_root, bytes, role, lighten));
        // Thumbnails come before the artwork is recorded, so a failure here ends the command with
        // no record made.
        TRY(media::make_thumbnails(place->image_root, image.image, media::ThumbnailCrop::automatic(), false));
        return image;
    });
    source->reset();
    if (!imported) return failure(imported.error());

    auto artwork = [&]() -> Result<Artwork> {
        auto held = TRY(state.lock_catalog(*place));
        // Runs under the lock and ahead of the record; if it fails, no artwork is added.
        TRY(media::ensure_original(place->image_root, *imported));
        auto made = TRY(artwork_ops::import_source_artwork(held->database(), owner, imported->image, role, source_id,
                                                           stored, main));
        log.info("image imported", {{"work_id", work_id.to_string()},
                                    {"source", source_id},
                                    {"role", role_text},
                                    {"main", main ? "true" : "false"}});
        return made;
    }();
    return answer(std::move(artwork));
}

// The pointer leads into the given vector, so it is valid only while that vector lives unchanged.
// Null means the id is not listed.
const SourceEntry* listed(const std::vector<SourceEntry>& entries, std::string_view id) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const SourceEntry& e) { return e.id == id; });
    return it == entries.end() ? nullptr : &*it;
}

// Opens the profile's sources first, keeping a reason in place of each one that cannot be used,
// then fetches through them all, and takes the catalogue lock only for the final merge.
Outcome profile_merge(AppState& state, const CommandContext& ctx) {
    auto folder = state.current_library();
    if (!folder) return failure(folder.error());
    auto config = LibraryConfig::load(*folder);
    if (!config) return failure(config.error());
    const auto& profile_id = ctx.args().text("profile");
    const auto& profiles = config->import.profiles;
    auto profile = std::find_if(profiles.begin(), profiles.end(), [&](const ImportProfile& p) { return p.id == profile_id; });
    if (profile == profiles.end()) return Outcome::error(extension_source::unknown_source(profile_id));

    const auto kind = kind_arg(ctx);
    // One copy serves the whole command, so list, open and bridge come from the same set even if
    // the seams are replaced midway.
    const auto s = seams();
    const auto entries = s.list(state);
    std::vector<sources::ProfileSource> prepared;
    // Keeps the profile's order and adds an entry for each id, usable or not.
    for (const auto& id : profile->sources) {
        const auto* entry = listed(entries, id);
        // "off" stands for an id that is not listed. For a listed one it is replaced by what the
        // source needs, else by the opened source, else by the message of the failed open.
        sources::ProfileSource p{id, {}, std::string("off")};
        if (entry) {
            p.provider = kind == ImportKind::Series ? entry->series_provider : entry->movie_provider;
            if (entry->needs) p.source = *entry->needs;
            else if (auto opened = s.open(state, id)) p.source = std::move(*opened);
            else p.source = opened.error().message;
        }
        // The page shows this one as it is.
        if (prepared.empty())
            if (auto* reason = std::get_if<std::string>(&p.source))
                *reason = unavailable_sentence(entry ? std::string_view(entry->name) : std::string_view(id), *reason);
        // Must stay after the test above: the list is empty only on the first pass, which is how
        // just the first source gets a full sentence. With two unlisted ids, the first ends "is
        // turned off or not installed." and the second keeps plain "off".
        prepared.push_back(std::move(p));
    }
    auto options = library_config::import_config(state);
    if (!options) return Outcome::error(options.error());
    const auto bridge = s.bridge(state);
    const auto draft = arg<Work>(ctx, "draft");
    const auto& id = ctx.args().text("id");
    // Hands the prepared sources over; the list must not be used after this.
    auto fetched = guarded([&] { return sources::profile::fetch(std::move(prepared), id, kind, *options, bridge); });
    if (!fetched) return failure(fetched.error());

    const auto used = std::count_if(fetched->outcomes.begin(), fetched->outcomes.end(), [](const ProfileOutcome& o) {
        return o.state == ProfileSourceState::Used;
    });
    log.info("work fetched through an import profile", {{"profile", profile->name},
                                                        {"used", std::to_string(used)},
                                                        {"of", std::to_string(fetched->outcomes.size())}});
    // Only the works are moved out of the fetch result; its outcomes stay intact for the answer
    // below.
    auto merged = [&] {
        auto held = state.lock_catalog_for_read();
        return held->profile_merge(draft, std::move(fetched->works), profile->firsts, *options);
    }();
    if (!merged) return failure(merged.error());
    return Outcome::json(profile_merge_answer(json::to_compact(*merged), fetched->outcomes));
}

} // namespace

Seams default_seams() {
    return {
        [](AppState& state, std::string_view id) { return extension_source::open(state, id); },
        [](AppState& state) { return extension_commands::list_sources(state); },
        // Identifiers travel between sources through the built-in Wikidata extension.
        [](AppState& state) -> sources::LinksBridge {
            // Looked up once and captured by value, so the returned function stays usable after
            // this lambda has ended.
            auto bridge = extension_commands::links_bridge(state);
            return [bridge](ImportKind kind, const std::vector<ImportedId>& ids) { return bridge->bridge_links(kind, ids); };
        },
    };
}

// Commands that already took their copy finish with the old functions.
void set_seams(Seams replacement) {
    std::lock_guard lock(seams_mutex);
    current_seams() = std::move(replacement);
}

// Three reason words become sentences; any other text is returned unchanged and without the name,
// which lets the message of a failed open through as it is.
std::string unavailable_sentence(std::string_view name, std::string_view reason) {
    const std::string n(name);
    if (reason == "off") return n + " is turned off or not installed.";
    if (reason == "setting") return n + " needs its key first (Settings \u2192 Extensions).";
    if (reason == "preparation") return n + " has not prepared its data yet (Settings \u2192 Extensions).";
    return std::string(reason);
}

void register_source_commands(dispatch::Dispatcher& d) {
    add(d, "sources_list", sources_list);
    add(d, "source_search", source_search);
    add(d, "source_merge", source_merge);
    add(d, "source_import_image", source_import_image);
    add(d, "profile_merge", profile_merge);
}

} // namespace reelhaven::commands::source_commands
