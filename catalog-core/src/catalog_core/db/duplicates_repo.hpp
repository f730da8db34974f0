#pragma once
// The duplicate repository: read queries that find works sharing a sort-title key and a year or an
// external identifier, editions sharing an EAN/UPC, the candidate rows the duplicate lists show,
// the facts a merge is checked against, and the most frequent values of a column for suggestions.
// Nothing here writes; merging works is merge_repo.hpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/enum_table.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core::db {

// Why a work is listed as a possible duplicate; declaration order is the JSON order of reasons.
enum class DuplicateReason : std::uint8_t { SameTitle, SameTmdbId, SameImdbId, SameTvdbId };
constexpr auto describe(For<DuplicateReason>) {
    using R = DuplicateReason;
    return enum_table<R>("DuplicateReason", {{R::SameTitle, "same_title"},
                                             {R::SameTmdbId, "same_tmdb_id"},
                                             {R::SameImdbId, "same_imdb_id"},
                                             {R::SameTvdbId, "same_tvdb_id"}});
}

// The reason for a shared identifier of this provider: "tmdb" and "tmdb_tv" give one reason; other
// providers are never compared.
std::optional<DuplicateReason> reason_of_provider(std::string_view provider);

// A work as the duplicate lists show it. The queries leave reasons, movie and editions empty.
struct WorkCandidate {
    WorkId id;
    std::string original_title;
    std::optional<std::int32_t> year;
    std::vector<DuplicateReason> reasons; // each once, in the order found
    bool movie = false;                   // a live movie: it can be merged
    std::uint32_t editions = 0;           // live editions holding it
    bool operator==(const WorkCandidate&) const = default;
};
constexpr auto describe(For<WorkCandidate>) {
    using json::field;
    using W = WorkCandidate;
    return json::record<W>("WorkCandidate", field<&W::id>("id"), field<&W::original_title>("originalTitle"),
                           field<&W::year>("year"), field<&W::reasons>("reasons"), field<&W::movie>("movie"),
                           field<&W::editions>("editions"));
}

// An edition as the duplicate lists show it, with the work of its first item.
struct EditionCandidate {
    EditionId id;
    std::optional<WorkId> work_id;
    std::optional<std::string> work_title; // left empty by the queries
    std::optional<std::string> label;
    std::string medium;
    std::optional<std::string> ean_upc;
    bool operator==(const EditionCandidate&) const = default;
};
constexpr auto describe(For<EditionCandidate>) {
    using json::field;
    using E = EditionCandidate;
    return json::record<E>("EditionCandidate", field<&E::id>("id"), field<&E::work_id>("workId"),
                           field<&E::work_title>("workTitle"), field<&E::label>("label"), field<&E::medium>("medium"),
                           field<&E::ean_upc>("eanUpc"));
}

struct DuplicateReport {
    std::vector<std::vector<WorkCandidate>> works;
    std::vector<std::vector<EditionCandidate>> editions;
    bool operator==(const DuplicateReport&) const = default;
};
constexpr auto describe(For<DuplicateReport>) {
    using json::field;
    using D = DuplicateReport;
    return json::record<D>("DuplicateReport", field<&D::works>("works"), field<&D::editions>("editions"));
}

// What the spreadsheet import's preview says of a row it found in the library; the import chooses.
enum class DuplicateKind : std::uint8_t { SameWork, SameEdition };
constexpr auto describe(For<DuplicateKind>) {
    using K = DuplicateKind;
    return enum_table<K>("DuplicateKind", {{K::SameWork, "same_work"}, {K::SameEdition, "same_edition"}});
}
enum class DuplicateAction : std::uint8_t { AddToExisting, Skip, NewWork };
constexpr auto describe(For<DuplicateAction>) {
    using A = DuplicateAction;
    return enum_table<A>("DuplicateAction",
                         {{A::AddToExisting, "add_to_existing"}, {A::Skip, "skip"}, {A::NewWork, "new_work"}});
}

// What a merge checks of a live work.
struct MergeFacts {
    bool movie = false;
    std::uint32_t editions = 0; // live editions holding it
    bool operator==(const MergeFacts&) const = default;
};

// Live works sharing one value of one provider.
struct ExternalIdGroup {
    std::string provider;
    std::vector<WorkId> works;
    bool operator==(const ExternalIdGroup&) const = default;
};

} // namespace catalog_core::db

namespace catalog_core::db::duplicate_repo {

// ---- groups, in query order

// Two or more live top-level works with one non-empty sort-title key (their own or a title's) and
// the same year (no year groups with no year). A work may be in several groups.
Result<std::vector<std::vector<WorkId>>> same_title_groups(Database& db);
// Live works sharing the value of "tmdb", "tmdb_tv", "imdb" or "tvdb".
Result<std::vector<ExternalIdGroup>> same_external_id_groups(Database& db);
// Two or more live editions sharing a non-blank EAN/UPC.
Result<std::vector<std::vector<EditionId>>> same_ean_groups(Database& db);

// ---- candidate rows (reasons, movie and editions left empty)

// Deleted works included; by year (none first), then id.
Result<std::vector<WorkCandidate>> works_by_ids(Database& db, std::span<const WorkId> ids);
// Live top-level works other than `excluded` whose sort title, or a title's, is one of the keys; by
// year (none first), then id.
Result<std::vector<WorkCandidate>> similar_works(Database& db, std::span<const std::string> keys,
                                                 const WorkId& excluded);
// Live works other than `excluded` holding exactly this (provider, value); by id.
Result<std::vector<WorkCandidate>> similar_works_by(Database& db, std::string_view provider, std::string_view value,
                                                    const WorkId& excluded);
// A live season of the series with this number.
Result<std::optional<WorkCandidate>> candidate_work(Database& db, const WorkId& series, std::int32_t number);

// Live editions only, by creation time, then id; work_title left empty.
Result<std::vector<EditionCandidate>> editions_by_ids(Database& db, std::span<const EditionId> ids);
Result<std::vector<EditionCandidate>> editions_of_work(Database& db, const WorkId& work);
Result<std::vector<EditionCandidate>> same_ean_editions(Database& db, std::string_view ean_upc,
                                                        const EditionId& excluded);

// ---- checks and suggestions

// The live works among the ids; deleted and unknown ones are missing.
Result<std::unordered_map<WorkId, MergeFacts>> merge_candidates(Database& db, std::span<const WorkId> ids);
// The live work holds a "tmdb", "tmdb_tv", "imdb" or "tvdb" value that another live work holds too.
Result<bool> external_id_shared(Database& db, const WorkId& work);
// The column whose values are asked for, of live editions (or of live works) only.
enum class ValueColumn : std::uint8_t {
    EditionMedium, DiscMedium, DiscType, DiscRegion, VideoResolution, VideoCodec, VideoFrameRate, VideoAspectRatio,
    VideoDvProfile, Video3dFormat, AudioCodec, AudioChannels, AudioObjectFormat, SubtitleFormat, FileContainer,
    HashAlgorithm, CutName, EditionCurrency, EditionPublisher, EditionStore, EditionLocation, LocationVolume,
    StudioName,
};
// The column's selection yielding a column named `value`, made of the fixed names mapped to it:
// "e.medium AS value FROM edition e WHERE e.deleted_at IS NULL" for a column of the edition; for a
// table hanging on an edition, on a media file or on a work, that table joined up to it.
std::string value_selection(ValueColumn column);
// Up to 200 distinct non-empty values of the column, the most frequent first, ties by value.
Result<std::vector<std::string>> frequent_values(Database& db, ValueColumn column);

inline constexpr std::size_t kValueColumns = static_cast<std::size_t>(ValueColumn::StudioName) + 1;
using ValueLists = std::array<std::vector<std::string>, kValueColumns>;
// frequent_values of every column at once, by ValueColumn: one pass over each table, counted in
// memory, with plans that the library's statistics cannot change (each table scanned once, the
// deleted rows looked up in a list made once).
Result<ValueLists> frequent_values_of_all(Database& db);

// How a column's table reaches the live row its values belong to: the edition itself, a row naming
// its edition, a row naming a media file (and through it an edition), a row naming its work.
enum class ValueReach : std::uint8_t { Edition, EditionPart, FilePart, WorkPart };
struct ValueSource {
    ValueColumn column;
    ValueReach reach;
    std::string_view table;
    std::string_view name; // the column
};
// One per column, in ValueColumn order.
std::span<const ValueSource> value_sources();

// Every distinct non-empty value of each column with its number of uses, as frequent_values_of_all
// counts them, by ValueColumn.
using ValueTally = std::vector<std::pair<std::string, std::int64_t>>;
using ValueTallies = std::array<ValueTally, kValueColumns>;
Result<ValueTallies> value_tallies(Database& db);
// Up to 200 of the tally's values, the most used first, ties by value (byte order).
std::vector<std::string> most_frequent(ValueTally tally);

} // namespace catalog_core::db::duplicate_repo
