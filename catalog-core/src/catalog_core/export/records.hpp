#pragma once
// The reference and snapshot records of the export documents ("library.json", "edition.json"):
// genres with their aliases, people, and the metadata snapshots of works, with the source-id maps
// the exporters fill them from. A "tmdb" id that fits in 32 bits travels as the number `tmdbId`,
// every other id in `sourceIds`.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog_core/catalog/pending_import.hpp"
#include "catalog_core/db/database.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core::exports {

struct GenreAlias {
    std::string name;
    std::optional<std::int32_t> tmdb_id;
    std::optional<std::string> source;
    std::optional<std::string> value;
    bool operator==(const GenreAlias&) const = default;

    // The alias row's one pair split like a genre's: a 32-bit "tmdb" id becomes the number.
    static GenreAlias from_row(db::reference_repo::GenreAlias row);
};
constexpr auto describe(For<GenreAlias>) {
    using json::field;
    using A = GenreAlias;
    return json::record<A>("GenreAlias", field<&A::name>("name"), field<&A::tmdb_id>("tmdbId").optional(),
                           field<&A::source>("source").optional().omit_when_empty(),
                           field<&A::value>("value").optional().omit_when_empty());
}

struct ExportedGenre {
    GenreId id;
    std::string name;
    std::optional<std::int32_t> tmdb_id;
    std::map<std::string, std::string> source_ids; // by source, byte order
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::vector<GenreAlias> aliases;
    bool operator==(const ExportedGenre&) const = default;
};
constexpr auto describe(For<ExportedGenre>) {
    using json::field;
    using G = ExportedGenre;
    return json::record<G>("ExportedGenre", field<&G::id>("id"), field<&G::name>("name"),
                           field<&G::tmdb_id>("tmdbId").optional(),
                           field<&G::source_ids>("sourceIds").optional().omit_when_empty(),
                           field<&G::created_at>("createdAt").optional(), field<&G::updated_at>("updatedAt").optional(),
                           field<&G::aliases>("aliases").optional().omit_when_empty());
}

struct ExportedPerson {
    PersonId id;
    std::string name;
    std::optional<std::int32_t> tmdb_id;
    std::map<std::string, std::string> source_ids;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool operator==(const ExportedPerson&) const = default;
};
constexpr auto describe(For<ExportedPerson>) {
    using json::field;
    using P = ExportedPerson;
    return json::record<P>("ExportedPerson", field<&P::id>("id"), field<&P::name>("name"),
                           field<&P::tmdb_id>("tmdbId").optional(),
                           field<&P::source_ids>("sourceIds").optional().omit_when_empty(),
                           field<&P::created_at>("createdAt").optional(), field<&P::updated_at>("updatedAt").optional());
}

// A snapshot's record as the export keeps it: read back as a kept copy of the document.
struct KeptWorkCodec {
    template <class Src>
    static json::ReadResult<void> read(Src& src, ImportedWork& out) {
        if constexpr (Src::from_text) {
            return json::Codec<ImportedWork>::read(src, out);
        } else {
            json::DomSource kept(src.value(), json::ReadMode::KeptCopy);
            return json::Codec<ImportedWork>::read(kept, out);
        }
    }
    template <class W>
    static void write(W& w, const ImportedWork& work) {
        json::write(w, work);
    }
};

struct ImportSnapshot {
    WorkId work_id;
    std::int64_t fetched_at = 0;
    ImportedWork work;
    bool operator==(const ImportSnapshot&) const = default;
};
constexpr auto describe(For<ImportSnapshot>) {
    using json::field;
    using S = ImportSnapshot;
    return json::record<S>("ImportSnapshot", field<&S::work_id>("workId"), field<&S::fetched_at>("fetchedAt"),
                           field<&S::work, KeptWorkCodec>("work"));
}

struct TmdbSnapshot {
    WorkId work_id;
    std::int64_t fetched_at = 0;
    ImportedWork movie;
    bool operator==(const TmdbSnapshot&) const = default;

    // The older TMDB form of the record: `source`, `kind`, `id`, `ids`, `poster` and `backdrop`
    // give way to `media`, a numeric `tmdbId`, `imdbId`, `tvdbId`, `wikidataId`, `posterPath` and
    // `backdropPath`, and each genre's and credit's `sourceId` to a numeric `tmdbId`. Keys in name order.
    static nlohmann::json write_movie(const ImportedWork& work);
    // Whether a snapshot may travel in that form: a "tmdb" record that reads back from it unchanged
    // (a decimal id, at most one id per older member, decimal source ids). Any other goes as an
    // ImportSnapshot, or the export would not read back.
    static bool keeps_whole(const ImportedWork& work);
};

// `movie` goes out in the TMDB form and reads back in either form.
struct TmdbMovieCodec {
    template <class Src>
    static json::ReadResult<void> read(Src& src, ImportedWork& out) {
        return KeptWorkCodec::read(src, out);
    }
    template <class W>
    static void write(W& w, const ImportedWork& work) {
        w.value(TmdbSnapshot::write_movie(work));
    }
};

constexpr auto describe(For<TmdbSnapshot>) {
    using json::field;
    using S = TmdbSnapshot;
    return json::record<S>("TmdbSnapshot", field<&S::work_id>("workId"), field<&S::fetched_at>("fetchedAt"),
                           field<&S::movie, TmdbMovieCodec>("movie"));
}

using SourcePairs = std::vector<std::pair<std::string, std::string>>;
using SourceIdMap = std::unordered_map<Uuid, SourcePairs>;

// The (source, value) pairs of live genres / of every person, by owner, each list in row order.
Result<SourceIdMap> genre_source_ids(db::Database& db);
Result<SourceIdMap> person_source_ids(db::Database& db);

// A record's ids taken out of the map (none when it has no entry) and split.
void fill_ids(SourceIdMap& map, const Uuid& owner, std::optional<std::int32_t>& tmdb_id,
              std::map<std::string, std::string>& source_ids);

} // namespace catalog_core::exports
