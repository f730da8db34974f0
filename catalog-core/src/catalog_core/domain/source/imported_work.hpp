#pragma once
// ImportedWork: the metadata of one work as a metadata source delivered it, with its eight parts.
// One JSON form everywhere (the snapshot payload, the export's snapshots, the merge's answers and
// the pending imports sent back); every form is read through `source::Stored`, which also takes the
// record's older TMDB shape, and written with all 22 members, never under an older name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_core/domain/enums.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core {

enum class ImportKind : std::uint8_t { Movie, Series };
constexpr auto describe(For<ImportKind>) {
    using E = ImportKind;
    return enum_table<E>("ImportKind", {{E::Movie, "movie"}, {E::Series, "series"}});
}

namespace json {

// The number-or-text identifier: an integer within 64 bits becomes its decimal text, a string is
// taken as it is, null is none; anything else is no identifier. Written as text or null.
struct IdCodec {
    template <class Src>
    static ReadResult<void> read(Src& src, std::optional<std::string>& out) {
        auto p = TRY(src.peek());
        switch (p.kind) {
        case Kind::Null: out.reset(); return {};
        case Kind::String: out.emplace(p.text); return {};
        case Kind::Signed: out = std::to_string(p.i); return {};
        case Kind::Unsigned:
            if (p.u <= static_cast<std::uint64_t>(INT64_MAX)) {
                out = std::to_string(p.u);
                return {};
            }
            break;
        default: break;
        }
        return read_fail(src.error("data did not match any variant of untagged enum Id"));
    }
    template <class W>
    static void write(W& w, const std::optional<std::string>& value) {
        if (value) w.string(*value);
        else w.null();
    }
};

// "movie", "series", or the older "tv" for a series; errors name only the two current words.
struct ImportKindCodec {
    template <class Src>
    static ReadResult<void> read(Src& src, ImportKind& out) {
        static constexpr std::string_view words[] = {"movie", "series", "tv"};
        auto index = read_variant(src, std::span<const std::string_view>(words));
        if (!index) {
            auto e = std::move(index).error();
            const std::string listed = "expected one of `movie`, `series`, `tv`";
            if (auto at = e.message.find(listed); at != std::string::npos)
                e.message.replace(at, listed.size(), "expected `movie` or `series`");
            return read_fail(std::move(e));
        }
        out = *index == 0 ? ImportKind::Movie : ImportKind::Series;
        return {};
    }
    template <class W>
    static void write(W& w, ImportKind value) {
        w.string(enum_text(value));
    }
};

} // namespace json

// An identifier of the work at another provider.
struct ImportedId {
    std::string provider;
    std::string value;
    bool operator==(const ImportedId&) const = default;
};
constexpr auto describe(For<ImportedId>) {
    using json::field;
    return json::record<ImportedId>("ImportedId", field<&ImportedId::provider>("provider"),
                                    field<&ImportedId::value>("value"));
}

struct ImportedTitle {
    std::string language;
    std::string region;
    std::string title;
    bool operator==(const ImportedTitle&) const = default;
};
constexpr auto describe(For<ImportedTitle>) {
    using json::field;
    using T = ImportedTitle;
    return json::record<T>("ImportedTitle", field<&T::language>("language"), field<&T::region>("region"),
                           field<&T::title>("title"));
}

// Also read as a bare name (the older shape); always written as the object.
struct ImportedGenre {
    std::optional<std::string> source_id;
    std::string name;
    bool operator==(const ImportedGenre&) const = default;
};
constexpr auto describe(For<ImportedGenre>) {
    using json::field;
    using G = ImportedGenre;
    return json::record<G>("Genre", field<&G::source_id, json::IdCodec>("sourceId").alias("tmdbId").defaulted(),
                           field<&G::name>("name"));
}

// Named "Stored" in its errors, as the older record it was read as.
struct ImportedCredit {
    std::optional<std::string> source_id;
    std::string name;
    CreditRole role = CreditRole::Cast;
    std::optional<std::string> character;
    bool operator==(const ImportedCredit&) const = default;
};
constexpr auto describe(For<ImportedCredit>) {
    using json::field;
    using C = ImportedCredit;
    return json::record<C>("Stored", field<&C::source_id, json::IdCodec>("sourceId").alias("tmdbId").defaulted(),
                           field<&C::name>("name"), field<&C::role>("role"), field<&C::character>("character").defaulted());
}

struct Certification {
    std::string value;
    std::string country;
    bool operator==(const Certification&) const = default;
};
constexpr auto describe(For<Certification>) {
    using json::field;
    return json::record<Certification>("Certification", field<&Certification::value>("value"),
                                       field<&Certification::country>("country"));
}

struct ImportedRelease {
    std::string date;
    std::optional<std::string> country;
    std::optional<ReleaseKind> kind;
    std::optional<std::string> note;
    bool operator==(const ImportedRelease&) const = default;
};
constexpr auto describe(For<ImportedRelease>) {
    using json::field;
    using R = ImportedRelease;
    return json::record<R>("ImportedRelease", field<&R::date>("date"), field<&R::country>("country").optional(),
                           field<&R::kind>("kind").defaulted(), field<&R::note>("note").defaulted());
}

struct ImportedEpisode {
    std::int32_t number = 0;
    std::string title;
    std::optional<std::string> overview;
    std::optional<std::string> air_date;
    std::optional<std::int32_t> runtime_min;
    bool operator==(const ImportedEpisode&) const = default;
};
constexpr auto describe(For<ImportedEpisode>) {
    using json::field;
    using E = ImportedEpisode;
    return json::record<E>("ImportedEpisode", field<&E::number>("number"), field<&E::title>("title"),
                           field<&E::overview>("overview").optional(), field<&E::air_date>("airDate").optional(),
                           field<&E::runtime_min>("runtimeMin").optional());
}

struct ImportedSeason {
    std::int32_t number = 0;
    std::string title;
    std::optional<std::string> air_date;
    std::optional<std::string> overview;
    std::vector<ImportedEpisode> episodes;
    bool operator==(const ImportedSeason&) const = default;
};
constexpr auto describe(For<ImportedSeason>) {
    using json::field;
    using S = ImportedSeason;
    return json::record<S>("ImportedSeason", field<&S::number>("number"), field<&S::title>("title"),
                           field<&S::air_date>("airDate").optional(), field<&S::overview>("overview").optional(),
                           field<&S::episodes>("episodes"));
}

namespace source {
struct Stored;
}

struct ImportedWork {
    std::string source;                 // the delivering source; the snapshot is kept under it
    ImportKind kind = ImportKind::Movie;
    std::string id;                     // always text
    std::string provider;               // whose namespace `id` belongs to
    std::vector<std::string> tracked;   // providers whose ids the record replaces on a work
    std::vector<ImportedId> ids;
    std::string original_title;
    std::optional<std::string> original_language;
    std::optional<std::int32_t> year;
    std::optional<std::int32_t> runtime_min;
    std::optional<std::string> overview;
    std::vector<ImportedTitle> titles;
    std::vector<ImportedGenre> genres;
    std::vector<ImportedCredit> credits;
    std::vector<std::string> countries;
    std::vector<std::string> studios;
    std::optional<Certification> certification;
    std::vector<ImportedRelease> releases;
    std::optional<std::string> trailer_url;
    std::optional<std::string> poster;
    std::optional<std::string> backdrop;
    std::vector<ImportedSeason> seasons;
    bool operator==(const ImportedWork&) const = default;

    // Readers, one per input form, all through `Stored`: JSON text (a snapshot payload; errors
    // with their position), a parsed value (command arguments), and a value kept from a larger
    // document (the export's snapshots; a long array is "expected 25 elements in sequence").
    static json::ReadResult<ImportedWork> from_stored_json(std::string_view text);
    static json::ReadResult<ImportedWork> from_stored_value(const nlohmann::json& value);
    static json::ReadResult<ImportedWork> from_stored_content(const nlohmann::json& value);
    // Defaults for what the stored form left out, the older ids folded into `ids`; "missing field
    // `id`" when it has no id.
    static json::ReadResult<ImportedWork> from_stored(source::Stored stored);

    // Writers, one per output form, all 22 members in declaration order.
    std::string write_json() const;        // compact: the snapshot payload
    std::string write_pretty_json() const; // the export's indentation
    nlohmann::json to_value() const;       // objects keyed in name order
    void serialize_ipc(json::TextWriter& w) const; // into a command's compact answer

    // The value of the first `ids` entry of exactly that provider.
    std::optional<std::string> id_for_provider(std::string_view provider) const;
};

constexpr auto describe(For<ImportedWork>) {
    using json::field;
    using W = ImportedWork;
    return json::record<W>(
        "ImportedWork", field<&W::source>("source"), field<&W::kind, json::ImportKindCodec>("kind"),
        field<&W::id>("id"), field<&W::provider>("provider"), field<&W::tracked>("tracked"), field<&W::ids>("ids"),
        field<&W::original_title>("originalTitle"), field<&W::original_language>("originalLanguage"),
        field<&W::year>("year"), field<&W::runtime_min>("runtimeMin"), field<&W::overview>("overview"),
        field<&W::titles>("titles"), field<&W::genres>("genres"), field<&W::credits>("credits"),
        field<&W::countries>("countries"), field<&W::studios>("studios"), field<&W::certification>("certification"),
        field<&W::releases>("releases"), field<&W::trailer_url>("trailerUrl"), field<&W::poster>("poster"),
        field<&W::backdrop>("backdrop"), field<&W::seasons>("seasons"));
}

namespace source {

// The reading shape of every stored form: the record's 22 members with the older form's three
// identifiers after `ids`, and the older names as aliases (29 names). Never written.
struct Stored {
    std::optional<std::string> source;
    ImportKind kind = ImportKind::Movie;
    std::optional<std::string> id;
    std::optional<std::string> provider;
    std::optional<std::vector<std::string>> tracked;
    std::vector<ImportedId> ids;
    std::optional<std::string> imdb_id;
    std::optional<std::string> tvdb_id;
    std::optional<std::string> wikidata_id;
    std::string original_title;
    std::optional<std::string> original_language;
    std::optional<std::int32_t> year;
    std::optional<std::int32_t> runtime_min;
    std::optional<std::string> overview;
    std::vector<ImportedTitle> titles;
    std::vector<ImportedGenre> genres;
    std::vector<ImportedCredit> credits;
    std::vector<std::string> countries;
    std::vector<std::string> studios;
    std::optional<Certification> certification;
    std::vector<ImportedRelease> releases;
    std::optional<std::string> trailer_url;
    std::optional<std::string> poster;
    std::optional<std::string> backdrop;
    std::vector<ImportedSeason> seasons;
    bool operator==(const Stored&) const = default;
};

// Only the title must be there; an array shorter than 10 elements lacks it.
constexpr auto describe(For<Stored>) {
    using json::field;
    using S = Stored;
    return json::record<S>(
        "Stored", field<&S::source>("source").defaulted(),
        field<&S::kind, json::ImportKindCodec>("kind").alias("media").defaulted(),
        field<&S::id, json::IdCodec>("id").alias("tmdbId").defaulted(), field<&S::provider>("provider").defaulted(),
        field<&S::tracked>("tracked").defaulted(), field<&S::ids>("ids").defaulted(),
        field<&S::imdb_id>("imdbId").defaulted(), field<&S::tvdb_id>("tvdbId").defaulted(),
        field<&S::wikidata_id>("wikidataId").defaulted(), field<&S::original_title>("originalTitle"),
        field<&S::original_language>("originalLanguage").defaulted(), field<&S::year>("year").defaulted(),
        field<&S::runtime_min>("runtimeMin").defaulted(), field<&S::overview>("overview").defaulted(),
        field<&S::titles>("titles").defaulted(), field<&S::genres>("genres").defaulted(),
        field<&S::credits>("credits").defaulted(), field<&S::countries>("countries").defaulted(),
        field<&S::studios>("studios").defaulted(), field<&S::certification>("certification").defaulted(),
        field<&S::releases>("releases").defaulted(), field<&S::trailer_url>("trailerUrl").defaulted(),
        field<&S::poster>("poster").alias("posterPath").defaulted(),
        field<&S::backdrop>("backdrop").alias("backdropPath").defaulted(), field<&S::seasons>("seasons").defaulted());
}

// "tmdb", "tmdb_tv", "imdb".
std::vector<std::string> default_tracked();

struct SourceDefaults {
    std::string provider;
    std::vector<std::string> tracked;
    bool operator==(const SourceDefaults&) const = default;
};
// For "tmdb" (exactly): its movie or series provider and the default tracked list; for any other
// source, the source itself as provider and as the one tracked provider.
SourceDefaults defaults_for_source(std::string_view source, ImportKind kind);

} // namespace source

} // namespace catalog_core

namespace catalog_core::json {

// A genre is a bare name or the record; when neither fits, one error whatever was wrong.
template <>
struct Codec<ImportedGenre> {
    static constexpr std::string_view kNoShape = "data did not match any variant of untagged enum Stored";

    static ReadResult<void> read(DomSource& src, ImportedGenre& out);
    static ReadResult<void> read(TextReader& src, ImportedGenre& out);
    template <class W>
    static void write(W& w, const ImportedGenre& genre) {
        write_record(w, genre);
    }
};

// Read through `Stored`, written whole; the bodies are out of line.
template <>
struct Codec<ImportedWork> {
    static ReadResult<void> read(DomSource& src, ImportedWork& out);
    static ReadResult<void> read(TextReader& src, ImportedWork& out);
    static void write(TextWriter& w, const ImportedWork& work);
    static void write(ValueWriter& w, const ImportedWork& work);
};

// Deeper than kMaxDepth anywhere, skipped members included (walked without recursion).
bool nested_deeper_than_limit(const nlohmann::json& value);

} // namespace catalog_core::json
