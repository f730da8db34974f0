// Artwork commands: images added to works and editions from a file, pasted bytes, a web address or
// a poster dropped on the library, and the changes of existing artworks. An import does its file,
// network and image work holding only a copy of the library place; the catalogue lock is taken
// afterwards and refuses with "library.changed" when another library was opened meanwhile.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "catalog_core/catalog/image_download.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/thumbnails.hpp"
#include "catalog_core/db/library_repo.hpp"
#include "catalog_core/text/unicode.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/commands/frame.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::commands {

namespace {

using namespace catalog_core;
namespace fs = std::filesystem;

const shell::logging::Target log{"reelhaven_lib::commands"};

// What an import from a file hands on to attach or to import_poster. name is empty when the file's
// name cannot be kept; the import goes on without it.
struct ImportedFile {
    media::ImportedImage imported;
    std::optional<std::string> name;
};

// Chooses the edition variant of the thumbnails; works get the other one.
bool is_edition(const ArtworkOwner& owner) { return owner.kind == ArtworkOwner::Kind::Edition; }

Result<media::ImportedImage> store_with_thumbnails(const fs::path& library, std::string_view bytes, ArtworkRole role,
                                                   const ArtworkOwner& owner, bool lighten) {
    // The thumbnails are made from the stored image that this step returns, so the order is fixed.
    // A failure in either step ends the import before an artwork is added to the catalogue.
    auto imported = TRY(media::import_image_bytes(library, bytes, role, lighten));
    TRY(media::make_thumbnails(library, imported.image, media::ThumbnailCrop::automatic(), is_edition(owner)));
    return imported;
}

// The name a file had: its last component when that is a plain name in valid UTF-8.
std::optional<std::string> file_name_of(const fs::path& path) {
    const auto name = path.filename().native();
    // A path ending in a slash has an empty last component, and "/pics/.." has "..". Neither is an
    // error here: the artwork merely gets no name.
    if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) return std::nullopt;
    return name;
}

// Reads, stores and thumbnails an image file outside the catalogue lock.
Result<ImportedFile> import_image_file(const fs::path& library, const fs::path& path, ArtworkRole role,
                                       const ArtworkOwner& owner, bool lighten) {
    // A device or a pipe would be read without end.
    std::error_code ec;
    // The error_code overload does not throw; a missing or unreadable path also yields false and
    // so gets the same error as a folder. Symbolic links are followed, so a link to a regular file
    // is accepted.
    if (!fs::is_regular_file(path, ec))
        return fail(CatalogError::io_at(path, ErrorCause::io_message("not a regular file", EINVAL)));
    const auto bytes = TRY(media::read_file(path));
    ImportedFile out{TRY(store_with_thumbnails(library, bytes, role, owner, lighten)), file_name_of(path)};
    return out;
}

// The last steps of every import: the place checked under the catalogue lock, then the artwork.
Result<Artwork> attach(AppState& state, const shell::LibraryPlace& place, const ArtworkOwner& owner,
                       const media::ImportedImage& imported, ArtworkRole role, const std::optional<std::string>& name,
                       bool make_primary) {
    // held keeps the catalogue locked until the artwork has been added, and is released on return.
    // Callers can therefore log afterwards without holding the lock.
    auto held = TRY(state.lock_catalog(place));
    return held->add_user_artwork(place.image_root, owner, imported, role, name, make_primary);
}

Outcome import_artwork(AppState& state, const CommandContext& ctx) {
    const auto owner = arg<ArtworkOwner>(ctx, "owner");
    const auto& path = ctx.args().text("path");
    const auto role = arg<ArtworkRole>(ctx, "role");
    const bool make_primary = ctx.args().flag("makePrimary");
    // The place is taken once, before the slow work, and the same copy goes to attach. Asking
    // again later could return another library, and the check under the lock would then pass
    // although the image files were stored in the first one.
    auto place = state.require_library();
    if (!place) return failure(place.error());
    auto file = import_image_file(place->image_root, path, role, owner, state.lighten_imports());
    if (!file) return failure(file.error());
    auto artwork = attach(state, *place, owner, file->imported, role, file->name, make_primary);
    if (artwork) log.info("artwork imported", {{"id", artwork->id.to_string()}, {"path", path}});
    return answer(std::move(artwork));
}

// A header value the page sends: visible ASCII, spaces and tabs.
std::optional<std::string_view> header_text(const dispatch::RawPayload* raw, std::string_view name) {
    // A missing payload, a missing header and a value with a forbidden byte all come back empty,
    // so the caller reports them alike. An "é" sent as UTF-8 fails on its first byte, 0xC3.
    if (!raw) return std::nullopt;
    auto value = raw->header(name);
    if (!value) return std::nullopt;
    for (unsigned char c : *value)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
    return value;
}

// path is the name of the faulty field in the validation issue, such as "role", and not a file
// path.
Outcome invalid_upload(std::string_view path) {
    return failure(CatalogError::validation({Issue::error(std::string(path), IssueCode::InvalidFormat)}));
}

Outcome import_artwork_bytes(AppState& state, const CommandContext& ctx) {
    const auto* raw = ctx.raw();
    // The fields are checked one after another and the first bad one is reported alone. Without a
    // payload this reads as an invalid owner.
    const auto owner_text = header_text(raw, "owner");
    if (!owner_text) return invalid_upload("owner");
    auto owner = artwork_owner_from_text(*owner_text);
    if (!owner) return invalid_upload("owner");
    const auto role_text = header_text(raw, "role");
    if (!role_text) return invalid_upload("role");
    const auto role = enum_from_text<ArtworkRole>(*role_text);
    if (!role) return invalid_upload("role");
    if (!raw) return invalid_upload("image");
    // A view into the payload, not a copy, so the payload must stay alive until the image is
    // stored and the size logged.
    const std::string_view bytes = raw->bytes;
    // The hosts refuse a longer body before it is read whole; a caller of the dispatcher may not.
    if (bytes.size() > dispatch::kMaxImageBytes) return Outcome::error(dispatch::image_too_large());

    auto place = state.require_library();
    if (!place) return failure(place.error());
    auto imported = store_with_thumbnails(place->image_root, bytes, *role, *owner, state.lighten_imports());
    if (!imported) return failure(imported.error());
    // Pasted bytes carry no file name, and the new artwork is not asked to become the primary one.
    auto artwork = attach(state, *place, *owner, *imported, *role, std::nullopt, false);
    if (artwork) log.info("pasted artwork imported", {{"id", artwork->id.to_string()}, {"bytes", bytes.size()}});
    return answer(std::move(artwork));
}

// Runs on the pool for blocking work: the download and the image work hold no lock, and the
// catalogue is locked only afterwards.
Outcome import_artwork_url(AppState& state, const CommandContext& ctx) {
    const auto owner = arg<ArtworkOwner>(ctx, "owner");
    const auto& url = ctx.args().text("url");
    const auto role = arg<ArtworkRole>(ctx, "role");
    auto place = state.require_library();
    if (!place) return failure(place.error());
    const bool lighten = state.lighten_imports();
    // Before "::" name lookup skips functions, so import_artwork_url here is the scope that holds
    // image_task and not the function being defined. The task gets only a flag for the kind of
    // owner; the owner itself is needed first in attach.
    auto image = import_artwork_url::image_task(place->image_root, url, role, lighten, is_edition(owner));
    if (!image) return failure(image.error());
    auto artwork = attach(state, *place, owner, image->imported, role, image->name, false);
    if (artwork) log.info("artwork downloaded from a web address", {{"id", artwork->id.to_string()}});
    return answer(std::move(artwork));
}

Outcome import_poster(AppState& state, const CommandContext& ctx) {
    const auto work_id = arg<WorkId>(ctx, "workId");
    const auto& path = ctx.args().text("path");
    const auto& language = ctx.args().text("titleLanguage");
    // The owner is always a work and the role always a poster, so the page sends only the work's
    // id. The answer is the refreshed library item instead of the artwork, with titleLanguage
    // passed on to the query that builds it.
    const auto owner = ArtworkOwner::work(work_id);
    auto place = state.require_library();
    if (!place) return failure(place.error());
    auto file = import_image_file(place->image_root, path, ArtworkRole::Poster, owner, state.lighten_imports());
    if (!file) return failure(file.error());
    bool added = false;
    // The lambda bounds the lock: held is released when it returns, by whichever path, and a TRY
    // inside leaves only the lambda. It does not use attach because the item must be read under
    // the same lock as the change.
    auto item = [&]() -> Result<db::library_repo::LibraryItem> {
        auto held = TRY(state.lock_catalog(*place));
        TRY(held->add_user_artwork(place->image_root, owner, file->imported, ArtworkRole::Poster, file->name, true));
        // Set as soon as the artwork is in, since the steps after it can still fail. If the item
        // query then finds nothing, the page gets a not-found error while the log still records
        // the import.
        added = true;
        const WorkId ids[] = {work_id};
        auto items = TRY(db::library_repo::library_items(held->database(), ids, language, std::nullopt));
        // One id was asked for, so an empty list means that the work has no item; front() on it
        // would be undefined.
        if (items.empty()) return fail(CatalogError::not_found("work", work_id));
        return std::move(items.front());
    }();
    // Logged once the catalogue lock is released.
    if (added) log.info("poster imported", {{"work_id", work_id.to_string()}, {"path", path}});
    return answer(std::move(item));
}

Outcome delete_artwork(AppState& state, const CommandContext& ctx) {
    const auto id = arg<ArtworkId>(ctx, "id");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.delete_artwork(id); }));
}

Outcome set_artwork_crop(AppState& state, const CommandContext& ctx) {
    const auto id = arg<ArtworkId>(ctx, "id");
    // The crop is optional: an empty value is handed to the catalogue as it is, not refused here.
    // The mat below is treated the same way.
    const auto crop = arg<std::optional<Crop>>(ctx, "crop");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.set_artwork_crop(id, crop); }));
}

Outcome set_artwork_mat(AppState& state, const CommandContext& ctx) {
    const auto id = arg<ArtworkId>(ctx, "id");
    const auto mat = arg<std::optional<Mat>>(ctx, "mat");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.set_artwork_mat(id, mat); }));
}

Outcome set_artwork_role(AppState& state, const CommandContext& ctx) {
    const auto id = arg<ArtworkId>(ctx, "id");
    const auto role = arg<ArtworkRole>(ctx, "role");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) -> Result<std::vector<Artwork>> {
        // The command names only the artwork, so its owner is taken from the changed record. The
        // answer is that owner's full list, read within the same catalogue access as the change.
        const auto changed = TRY(c.set_artwork_role(id, role));
        return c.artworks(changed.owner);
    }));
}

Outcome set_primary_artwork(AppState& state, const CommandContext& ctx) {
    const auto id = arg<ArtworkId>(ctx, "id");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.set_primary_artwork(id); }));
}

Outcome reorder_artworks(AppState& state, const CommandContext& ctx) {
    const auto owner = arg<ArtworkOwner>(ctx, "owner");
    const auto ids = arg<std::vector<ArtworkId>>(ctx, "ids");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) -> Result<std::vector<Artwork>> {
        // The list is read back after the reordering, so the answer shows the stored order. When
        // the reordering is refused, TRY returns its error and no list is read.
        TRY(c.reorder_artworks(owner, ids));
        return c.artworks(owner);
    }));
}

Outcome copy_edition_artworks(AppState& state, const CommandContext& ctx) {
    // Both ids have the same type, so swapping them would still compile and copy in the wrong
    // direction.
    const auto from = arg<EditionId>(ctx, "from");
    const auto to = arg<EditionId>(ctx, "to");
    return answer(with_catalog(state, Access::Write, [&](Catalog& c) { return c.copy_edition_artworks(from, to); }));
}

} // namespace

// The three record checks cover the structured arguments that the handlers read with arg.
// import_artwork_bytes is different: its owner and role arrive as header text, which the handler
// parses and refuses itself. The strings given to add are the names by which the commands are
// called, so renaming one breaks its callers.
void register_artwork_commands(dispatch::Dispatcher& d) {
    d.register_record_check("ArtworkOwner", record_reader<ArtworkOwner>());
    d.register_record_check("Crop", record_reader<Crop>());
    d.register_record_check("Mat", record_reader<Mat>());
    add(d, "import_artwork", import_artwork);
    add(d, "import_artwork_bytes", import_artwork_bytes);
    add(d, "import_artwork_url", import_artwork_url);
    add(d, "import_poster", import_poster);
    add(d, "delete_artwork", delete_artwork);
    add(d, "set_artwork_crop", set_artwork_crop);
    add(d, "set_artwork_mat", set_artwork_mat);
    add(d, "set_artwork_role", set_artwork_role);
    add(d, "set_primary_artwork", set_primary_artwork);
    add(d, "reorder_artworks", reorder_artworks);
    add(d, "copy_edition_artworks", copy_edition_artworks);
}

} // namespace reelhaven::commands
