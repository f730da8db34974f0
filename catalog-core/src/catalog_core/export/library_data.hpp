#pragma once
// The whole live catalogue as the ten lists of an export (also the body of an edition package's
// document), the names of its image entries, and the short account of an export.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_core/domain/artwork.hpp"
#include "catalog_core/domain/edition.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/domain/reference.hpp"
#include "catalog_core/domain/work.hpp"
#include "catalog_core/error.hpp"
#include "catalog_core/export/records.hpp"

namespace catalog_core {
class Catalog;
namespace db {
class Database;
}
}

namespace catalog_core::exports {

// An edition's place in the order of the editions shown with its works.
struct EditionPlace {
    EditionId edition_id;
    std::int64_t position = 0;
    bool operator==(const EditionPlace&) const = default;
};
constexpr auto describe(For<EditionPlace>) {
    using json::field;
    using P = EditionPlace;
    return json::record<P>("EditionPlace", field<&P::edition_id>("editionId"), field<&P::position>("position"));
}

// A deleted work that live records still name: a series or season a live season or episode hangs
// below, a movie of a box set that stays for its other films. The catalogue keeps it until cleanup
// (and a parent after it), so the export carries it for them to find, and the import marks it
// deleted again.
struct DeletedWork {
    std::int64_t deleted_at = 0;
    Work work;
    bool operator==(const DeletedWork&) const = default;
};
constexpr auto describe(For<DeletedWork>) {
    using json::field;
    using D = DeletedWork;
    return json::record<D>("DeletedWork", field<&D::deleted_at>("deletedAt"), field<&D::work>("work"));
}

// Declaration order is the order of the keys in the documents. The last two are newer than the
// format: a reader that does not know them skips them.
struct LibraryData {
    std::vector<Language> languages; // custom ones only
    std::vector<Category> categories;
    std::vector<ExportedGenre> genres;
    std::vector<Tag> tags;
    std::vector<ExportedPerson> people;
    std::vector<Work> works;
    std::vector<Edition> editions;
    std::vector<Artwork> artworks;
    std::vector<TmdbSnapshot> tmdb_snapshots;
    std::vector<ImportSnapshot> import_snapshots;
    std::vector<EditionPlace> edition_positions;
    std::vector<DeletedWork> deleted_works;
    bool operator==(const LibraryData&) const = default;
};
constexpr auto describe(For<LibraryData>) {
    using json::field;
    using L = LibraryData;
    return json::record<L>(
        "LibraryData", field<&L::languages>("languages").optional(), field<&L::categories>("categories").optional(),
        field<&L::genres>("genres").optional(), field<&L::tags>("tags").optional(),
        field<&L::people>("people").optional(), field<&L::works>("works").optional(),
        field<&L::editions>("editions").optional(), field<&L::artworks>("artworks").optional(),
        field<&L::tmdb_snapshots>("tmdbSnapshots").optional(),
        field<&L::import_snapshots>("importSnapshots").optional().omit_when_empty(),
        field<&L::edition_positions>("editionPositions").optional().omit_when_empty(),
        field<&L::deleted_works>("deletedWorks").optional().omit_when_empty());
}

// Every live record of the open library and the edition positions; deleted records and what hangs
// only on them left out, but for the deleted works that live ones name.
Result<LibraryData> load_catalog(Catalog& catalog);
// The same read through any connection: a snapshot's, so that no lock is held meanwhile.
Result<LibraryData> load_catalog(db::Database& db);

// "images/<first two>/<sha256>.<ext>": the digest 64 lower-case hexadecimal digits, the extension
// one of the image store's; "export.invalid" "invalid image name {sha256}.{ext}" otherwise.
Result<std::string> image_entry_name(std::string_view sha256, std::string_view ext);

struct ImageEntry {
    std::string sha256;
    std::string ext;
    bool operator==(const ImageEntry&) const = default;
};
// The images of the artworks by entry name, byte order, each once; the first bad name fails.
Result<std::map<std::string, ImageEntry>> image_entries(const LibraryData& data);

// The image entries of the data whose stored original can be copied, and the names of those left out
// (missing from the store, or refused by it: a link, a special file). The artworks of images left
// out are taken out of the data, so that a document names no image its archive lacks.
struct ImagesAtHand {
    std::map<std::string, ImageEntry> present;
    std::vector<std::string> left_out; // entry names, byte order
};
Result<ImagesAtHand> images_at_hand(const std::filesystem::path& library, LibraryData& data);

struct ExportSummary {
    std::string app_version;
    std::int64_t exported_at = 0;
    std::int32_t works = 0;    // without a parent: movies and series
    std::int32_t editions = 0;
    std::int32_t images = 0;   // distinct digests
    // An export's images it could not copy (missing or refused), by entry name; absent on reading.
    std::vector<std::string> images_left_out;
    bool operator==(const ExportSummary&) const = default;
};
constexpr auto describe(For<ExportSummary>) {
    using json::field;
    using S = ExportSummary;
    return json::record<S>("ExportSummary", field<&S::app_version>("appVersion"),
                           field<&S::exported_at>("exportedAt"), field<&S::works>("works"),
                           field<&S::editions>("editions"), field<&S::images>("images"),
                           field<&S::images_left_out>("imagesLeftOut").optional().omit_when_empty());
}

ExportSummary summarize(const LibraryData& data, std::string_view app_version, std::int64_t exported_at);

} // namespace catalog_core::exports
