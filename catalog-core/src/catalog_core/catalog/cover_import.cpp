/*
 * Brings cover scans from a folder into a library, matching them to editions by file name. For
 * each profile, import_covers looks up a front and a back file and passes each one found to
 * import_one, which decodes it and makes its thumbnails before entering the catalogue through
 * with_catalog. Each file stands alone: an error is logged and counted, and the loop goes on to
 * the next. count_front_covers uses the same lookup without importing anything.
 */
#include "catalog_core/catalog/cover_import.hpp"

#include <sys/stat.h>

#include "catalog_core/catalog/artwork_ops.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/thumbnails.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::import_covers {

namespace fs = std::filesystem;

namespace {

void log_not_imported(const fs::path& path, const CatalogError& error) {
    db::log::write("catalog_core::catalog", db::log::Level::Warn, "cover not imported",
                   {{"path", path}, {"err", error.message()}});
}

// stat follows links, so a link to a regular file counts; a folder or a dangling link does not.
bool names_regular_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<void> import_one(const WithCatalog& with_catalog, const fs::path& library, const fs::path& file,
                        const EditionId& edition, CoverSide side, bool lighten) {
    const ArtworkRole role = side == CoverSide::Front ? ArtworkRole::CoverFront : ArtworkRole::CoverBack;
    const auto bytes = TRY(media::read_file(file));
    // The slow part, decoding and thumbnails, runs before the catalogue is taken.
    const auto imported = TRY(media::import_image_bytes(library, bytes, role, lighten));
    TRY(media::make_thumbnails(library, imported.image, media::ThumbnailCrop::automatic(), true));
    // A file name that is not valid UTF-8 is dropped rather than failing the import; the image is
    // then attached without a name.
    std::optional<std::string> name = file.filename().string();
    if (!text::is_valid_utf8(*name)) name.reset();
    return with_catalog([&](Catalog& catalog) -> Result<void> {
        TRY(artwork_ops::attach_user_image(catalog.database(), library, ArtworkOwner::edition(edition), imported, role,
                                           name, side == CoverSide::Front));
        return {};
    });
}

} // namespace

bool is_profile_id(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
    // end before it. An id with a separator could lead out of the covers folder, and one with a
    // NUL would cut the path short in stat.
    return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<fs::path> find_cover_file(const fs::path& covers, std::string_view profile_id, CoverSide side) {
    if (!is_profile_id(profile_id)) return std::nullopt;
    // The order decides when several exist: for id "12" and the front, "12f.jpg" wins over
    // "12f.jpeg", then "12f.png".
    for (std::string_view ext : {"jpg", "jpeg", "png"}) {
        std::string name(profile_id);
        name += side == CoverSide::Front ? 'f' : 'b';
        name += '.';
        name += ext;
        auto path = covers / name;
        if (names_regular_file(path)) return path;
    }
    return std::nullopt;
}

std::uint32_t count_front_covers(const fs::path& covers, std::span<const std::string> profile_ids) {
    std::uint32_t count = 0;
    // An id listed twice is counted twice; the count stops at UINT32_MAX instead of wrapping to 0.
    for (const auto& id : profile_ids)
        if (find_cover_file(covers, id, CoverSide::Front) && count < UINT32_MAX) ++count;
    return count;
}

CoversImportResult import_covers(const WithCatalog& with_catalog, const fs::path& library, const fs::path& covers,
                                 std::span<const ImportedProfile> profiles, bool lighten) {
    CoversImportResult result;
    const auto add = [](std::uint32_t& n) {
        if (n < UINT32_MAX) ++n;
    };
    for (const auto& profile : profiles) {
        const auto front = find_cover_file(covers, profile.profile_id, CoverSide::Front);
        const auto back = find_cover_file(covers, profile.profile_id, CoverSide::Back);
        // Only an absent front is missing: a profile with just a back adds one to missing and, if
        // that import succeeds, one to imported.
        if (!front) add(result.missing);
        for (const auto& [file, side] : {std::pair{front, CoverSide::Front}, std::pair{back, CoverSide::Back}}) {
            if (!file) continue;
            auto done = import_one(with_catalog, library, *file, profile.edition_id, side, lighten);
            if (done) {
                add(result.imported);
            } else {
                log_not_imported(*file, done.error());
                add(result.failed);
            }
        }
    }
    return result;
}

} // namespace catalog_core::import_covers
