#pragma once
// Catalog: the facade over one open library database, one operation per user action. Each operation
// checks first (every problem of the input as an issue), then writes inside one savepoint with one
// timestamp, then reads back what it wrote. Callers hold the catalogue lock; the facade takes none.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_core/catalog/pending_import.hpp"
#include "catalog_core/catalog/vocabulary_lists.hpp"
#include "catalog_core/db/database.hpp"
#include "catalog_core/db/duplicates_repo.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/domain/artwork.hpp"
#include "catalog_core/domain/edition.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/issue.hpp"
#include "catalog_core/domain/issue_json.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/domain/media.hpp"
#include "catalog_core/domain/reference.hpp"
#include "catalog_core/domain/work.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core {

// A saved record as stored and read back, with the warnings its checks found.
template <class T>
struct Saved {
    T value;
    Issues warnings;
    bool operator==(const Saved&) const = default;
};
template <class T>
constexpr auto describe(For<Saved<T>>) {
    using json::field;
    using S = Saved<T>;
    return json::record<S>("Saved", field<&S::value>("value"), field<&S::warnings>("warnings"));
}

// Everything the work page shows, in this order.
struct WorkDetailsResult {
    Work work;
    std::vector<Work> children;  // a series' seasons, each followed by its episodes
    std::vector<Edition> editions;
    std::vector<Work> others;    // other works of these editions, with their ancestors, once each
    std::vector<Artwork> artworks; // the work's, then each edition's
    bool operator==(const WorkDetailsResult&) const = default;
};
constexpr auto describe(For<WorkDetailsResult>) {
    using json::field;
    using R = WorkDetailsResult;
    return json::record<R>("WorkDetailsResult", field<&R::work>("work"), field<&R::children>("children"),
                           field<&R::editions>("editions"), field<&R::others>("others"),
                           field<&R::artworks>("artworks"));
}

enum class HashCheckStatus : std::uint8_t { Added, Verified, Mismatch };
constexpr auto describe(For<HashCheckStatus>) {
    using S = HashCheckStatus;
    return enum_table<S>("HashCheckStatus", {{S::Added, "added"}, {S::Verified, "verified"}, {S::Mismatch, "mismatch"}});
}

// What recording a computed fingerprint found.
struct HashCheck {
    std::string algorithm;
    std::string value;                 // lower case
    HashCheckStatus check = HashCheckStatus::Added;
    std::optional<std::string> stored; // the differing stored value, lower case; only for a mismatch
    bool operator==(const HashCheck&) const = default;
};
constexpr auto describe(For<HashCheck>) {
    using json::field;
    return json::record<HashCheck>("HashCheck", field<&HashCheck::algorithm>("algorithm"),
                                   field<&HashCheck::value>("value"), field<&HashCheck::check>("check"),
                                   field<&HashCheck::stored>("stored").optional());
}

namespace media {
struct ImportedImage;
struct LightenCandidate;
}

// The merge with metadata sources (integrations/source) answers through the facade.
struct FetchedWork;
struct FieldFirst;
struct ImportOptions;
struct MergeResult;

class Catalog {
public:
    // Opens library_dir/catalog.db, making the folder and the database when they are missing, and
    // brings the database to the current schema.
    static Result<Catalog> open(const std::filesystem::path& library_dir);
    // An empty catalogue with the whole schema, in memory.
    static Result<Catalog> open_in_memory();

    Catalog(Catalog&&) noexcept = default;
    Catalog& operator=(Catalog&&) noexcept = default;
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    // The number of migrations applied.
    Result<std::uint32_t> schema_version();
    // "db.corrupted" with the first line of SQLite's report unless it answers "ok".
    Result<void> integrity_check();

    db::Database& database() { return db_; }

    // ---- loading
    // The live work / edition; "not_found" otherwise.
    Result<Work> work(const WorkId& id);
    Result<Edition> edition(const EditionId& id);
    // (live top-level works, live editions).
    Result<std::pair<std::int32_t, std::int32_t>> counts();

    // Appends {"tagIds[i]", unknown_reference, error} for each tag that is not live.
    Result<void> check_tags(std::span<const TagId> tag_ids, Issues& issues);

    // ---- works
    // Normalises, validates and checks the work against the catalogue, creates the genres its imports
    // propose, writes it with its source identifiers and snapshots, and answers it as stored.
    Result<Saved<Work>> save_work(Work work, std::vector<PendingImport> imports = {});

    Result<Work> set_liked(const WorkId& id, bool liked);
    Result<Work> set_personal_rating(const WorkId& id, std::optional<std::int32_t> rating);
    Result<Work> set_watchlist(const WorkId& id, std::optional<WatchlistEntry> entry);
    Result<Work> add_viewing(const WorkId& id, Viewing viewing);
    Result<Work> update_viewing(const WorkId& id, Viewing viewing);
    Result<Work> delete_viewing(const WorkId& id, const Uuid& viewing_id);
    // The work with its seasons and episodes, and the editions only they held.
    Result<void> delete_work(const WorkId& id);
    Result<WorkDetailsResult> work_details(const WorkId& id);

    // ---- series
    // Saves every season and episode of the series in one transaction, numbers the unnumbered ones by
    // position, removes the children the list no longer holds, and answers the children as stored.
    Result<std::vector<Work>> save_series_children(const WorkId& series_id, std::vector<SeasonInput> seasons);
    // Children, each followed by its own children, in display order.
    Result<std::vector<Work>> work_children(const WorkId& id);
    // The work first, then its live descendants level by level.
    Result<std::vector<WorkId>> descendant_ids(const WorkId& id);

    // ---- editions
    Result<Saved<Edition>> save_edition(Edition edition);
    Result<void> delete_edition(const EditionId& id);
    // The number of live editions whose publisher was exactly `from`.
    Result<std::uint32_t> rename_publisher(std::string_view from, std::string_view to);
    // `order` must hold each live edition of the work exactly once.
    Result<void> reorder_editions(const WorkId& work_id, std::span<const EditionId> order);
    // Records a computed fingerprint unless the file has one of that algorithm, which it compares.
    Result<HashCheck> set_file_hash(const EditionId& edition_id, const Uuid& file_id, FileHash hash);
    // Leaves exactly this fingerprint for the algorithm on the file.
    Result<void> replace_file_hash(const EditionId& edition_id, const Uuid& file_id, FileHash hash);
    // The paths of the file's locations; not_found for an unknown edition or file.
    Result<std::vector<std::string>> file_location_paths(const EditionId& edition_id, const Uuid& file_id);

    // ---- reading, handed on to the repositories
    Result<db::reference_repo::ReferenceUsage> reference_usage();
    Result<std::vector<Language>> languages();
    // The query trimmed of white space first.
    Result<std::vector<PersonRef>> search_people(std::string_view query, std::uint32_t limit);

    // ---- references, value lists and merging (catalog_references.cpp, vocabulary_lists.cpp, merge.cpp)
    // Names are trimmed and unique among live rows, ASCII case ignored (categories among siblings);
    // each save answers the record as stored.
    Result<Tag> save_tag(Tag tag);
    Result<Genre> save_genre(Genre genre);
    // A parent must be live and outside the category's own subtree.
    Result<Category> save_category(Category category);
    Result<void> delete_tag(const TagId& id);
    Result<void> delete_genre(const GenreId& id);
    // Children and works go to the nearest live ancestor; siblings that then share a name merge.
    Result<void> delete_category(const CategoryId& id);
    // The number of works and editions that carried `from`.
    Result<std::uint32_t> merge_tags(const TagId& from, const TagId& into);
    // The number of works that carried `from`; its name and source ids become aliases of `into`.
    Result<std::uint32_t> merge_genres(const GenreId& from, const GenreId& into);
    Result<ReferenceData> reference_data();
    Result<db::Vocabulary> vocabulary();
    // The common values of each list, before the catalogue's own.
    static db::Vocabulary value_lists();
    // Folds each movie of `gone` (repeats and `kept` itself ignored) into the live movie `kept`.
    Result<void> merge_works(const WorkId& kept, std::span<const WorkId> gone);
    // ---- end of references, value lists and merging

    // ---- artwork (catalog_artwork.cpp), over artwork_ops
    // An image imported outside the lock attached to its owner as the user's: the owner's live
    // artwork of the same image when there is one (made primary when asked), else a new one.
    Result<Artwork> add_user_artwork(const std::filesystem::path& library, const ArtworkOwner& owner,
                                     const media::ImportedImage& imported, ArtworkRole role,
                                     const std::optional<std::string>& name, bool make_primary);
    Result<void> delete_artwork(const ArtworkId& id);
    Result<Artwork> set_artwork_crop(const ArtworkId& id, const std::optional<Crop>& crop);
    Result<Artwork> set_artwork_mat(const ArtworkId& id, const std::optional<Mat>& mat);
    Result<Artwork> set_artwork_role(const ArtworkId& id, ArtworkRole role);
    Result<void> set_primary_artwork(const ArtworkId& id);
    Result<void> reorder_artworks(const ArtworkOwner& owner, std::span<const ArtworkId> order);
    Result<std::vector<Artwork>> copy_edition_artworks(const EditionId& from, const EditionId& to);
    // The owner's live artworks in position order.
    Result<std::vector<Artwork>> artworks(const ArtworkOwner& owner);
    // The stored originals worth making lighter, and the switch of every use of one to its lighter
    // copy (false, changing nothing, when the switch no longer fits).
    Result<std::vector<media::LightenCandidate>> stored_images(const std::filesystem::path& library);
    Result<bool> replace_stored_image(const std::filesystem::path& library, const media::LightenCandidate& old,
                                      const StoredImage& image);
    // ---- end of artwork

    // ---- merge with metadata sources (integrations/source/catalog_merge.cpp)
    // The draft merged with a fetched record against the snapshot of its source; reads only.
    Result<MergeResult> source_merge(const Work& draft, FetchedWork fetched, const ImportOptions& options);
    // The same over the records of an import profile, in their order, with its field precedence.
    Result<MergeResult> profile_merge(const Work& draft, std::vector<FetchedWork> fetched,
                                      const std::vector<FieldFirst>& firsts, const ImportOptions& options);
    // ---- end of merge with metadata sources

private:
    explicit Catalog(db::Database db) : db_(std::move(db)) {}

    db::Database db_;
};

// The viewing's rating becomes the work's personal rating unless a rated viewing of the work is later.
void apply_viewing_rating(Work& work, const Viewing& viewing);

// A validation error with every issue path moved under `prefix` + "."; any other error unchanged.
CatalogError prefix_issue_paths(CatalogError error, std::string_view prefix);

namespace productivity {
// Applies one change to every listed work in one transaction; the number of works that changed.
// A work that fails ends the call, nothing stays changed, and its issues are named by its title.
Result<std::uint64_t> bulk_update_works(Catalog& catalog, std::span<const WorkId> ids, const BulkWorkChange& change);

// ---- similar works and duplicates (similar.cpp)
using SimilarWork = db::WorkCandidate;
using SimilarEdition = db::EditionCandidate;
// Stored works sharing an external id with the work as edited, then (top-level works only) a title
// key within a year; each with its reasons in the order found.
Result<std::vector<SimilarWork>> similar_works(Catalog& catalog, const Work& work);
// Other live editions with the same EAN/UPC; none for a blank code.
Result<std::vector<SimilarEdition>> similar_editions(Catalog& catalog, const Edition& edition);
// Groups of works that share a title key and year or an external id, joined where they share a work;
// groups of editions that share an EAN/UPC.
Result<db::DuplicateReport> duplicate_report(Catalog& catalog);
// ---- end of similar works and duplicates
} // namespace productivity

} // namespace catalog_core
