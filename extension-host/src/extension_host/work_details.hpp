/*
 * Gives each part of a work a plain struct and, beside it, a describe overload that ties the
 * struct's members to JSON keys. An overload is picked by its For<T> tag, and the nested types are
 * described before WorkDetails, which holds them. The key texts and the optional marks live in
 * describe alone, so a change to a struct is finished only when its overload agrees. The list of
 * import fields is the exception to the plain mapping: it goes through its own read and write
 * functions, which turn names into enum values and back.
 */
#pragma once
// The answer of a source's "details" export: one work as the source knows it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/domain/import_field.hpp"
#include "extension_host/protocol.hpp"

namespace extension_host {

// All three members are strings, so a positional initialiser with region and title swapped still
// compiles; keep the member order, or name the members when filling one.
struct TitleDetails {
    std::string language;
    std::string region;
    std::string title;
    bool operator==(const TitleDetails&) const = default;
};
// The member pointers are template arguments, so renaming a member without changing this overload
// fails to compile. The key is a separate string: changing it alters the JSON without any compile
// error.
constexpr auto describe(For<TitleDetails>) {
    using catalog_core::json::field;
    using R = TitleDetails;
    return catalog_core::json::record<R>("TitleDetails", field<&R::language>("language"), field<&R::region>("region"),
                                         field<&R::title>("title"));
}

struct GenreDetails {
    // An empty optional and an empty string compare as different, so a genre with no id is not
    // equal to one whose id is "".
    std::optional<std::string> id;
    std::string name;
    bool operator==(const GenreDetails&) const = default;
};
constexpr auto describe(For<GenreDetails>) {
    using catalog_core::json::field;
    using R = GenreDetails;
    return catalog_core::json::record<R>("GenreDetails", field<&R::id>("id").optional(), field<&R::name>("name"));
}

struct CreditDetails {
    std::optional<std::string> id;
    std::string name;
    std::string role;  // read as any text; the adapter keeps only the role words it knows
    std::optional<std::string> character;
    bool operator==(const CreditDetails&) const = default;
};
// Name and role carry no optional mark, while id and character do.
constexpr auto describe(For<CreditDetails>) {
    using catalog_core::json::field;
    using R = CreditDetails;
    return catalog_core::json::record<R>("CreditDetails", field<&R::id>("id").optional(), field<&R::name>("name"),
                                         field<&R::role>("role"), field<&R::character>("character").optional());
}

// The overview comes before the air date here, but after it in SeasonDetails. Both are optional
// strings, so positional values copied from one struct to the other would swap without a compile
// error.
struct EpisodeDetails {
    std::int32_t number = 0;
    std::string title;
    std::optional<std::string> overview;
    // Kept as the text that was given; nothing here parses it or checks that it is a date.
    std::optional<std::string> air_date;
    std::optional<std::int32_t> runtime_min;
    bool operator==(const EpisodeDetails&) const = default;
};
constexpr auto describe(For<EpisodeDetails>) {
    using catalog_core::json::field;
    using R = EpisodeDetails;
    return catalog_core::json::record<R>("EpisodeDetails", field<&R::number>("number"), field<&R::title>("title"),
                                         field<&R::overview>("overview").optional(),
                                         field<&R::air_date>("airDate").optional(),
                                         field<&R::runtime_min>("runtimeMin").optional());
}

struct SeasonDetails {
    std::int32_t number = 0;
    std::string title;
    std::optional<std::string> air_date;
    std::optional<std::string> overview;
    std::vector<EpisodeDetails> episodes;
    bool operator==(const SeasonDetails&) const = default;
};
// The episodes list has no optional mark, unlike the lists in WorkDetails, so a season with no
// episodes is still expected to carry the key with an empty list.
constexpr auto describe(For<SeasonDetails>) {
    using catalog_core::json::field;
    using R = SeasonDetails;
    return catalog_core::json::record<R>("SeasonDetails", field<&R::number>("number"), field<&R::title>("title"),
                                         field<&R::air_date>("airDate").optional(),
                                         field<&R::overview>("overview").optional(), field<&R::episodes>("episodes"));
}

struct CertificationDetails {
    std::string value;
    std::string country;
    bool operator==(const CertificationDetails&) const = default;
};
constexpr auto describe(For<CertificationDetails>) {
    using catalog_core::json::field;
    using R = CertificationDetails;
    return catalog_core::json::record<R>("CertificationDetails", field<&R::value>("value"),
                                         field<&R::country>("country"));
}

struct ReleaseDetails {
    std::string date;
    std::optional<std::string> country;
    std::optional<std::string> kind;  // any text; the adapter keeps only the release words it knows
    std::optional<std::string> note;
    bool operator==(const ReleaseDetails&) const = default;
};
// Only the date is unmarked. Country, kind and note are optional both in the struct and in the
// mapping, and the two have to be kept in step.
constexpr auto describe(For<ReleaseDetails>) {
    using catalog_core::json::field;
    using R = ReleaseDetails;
    return catalog_core::json::record<R>("ReleaseDetails", field<&R::date>("date"),
                                         field<&R::country>("country").optional(), field<&R::kind>("kind").optional(),
                                         field<&R::note>("note").optional());
}

struct ImageDetails {
    std::string reference;
    std::string preview;
    std::optional<std::string> language;
    // Width and height are marked optional in describe but are plain integers, so 0 stands for a
    // size that was never filled in. Code that divides by either, for an aspect ratio say, has to
    // test for 0 first.
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const ImageDetails&) const = default;
};
constexpr auto describe(For<ImageDetails>) {
    using catalog_core::json::field;
    using R = ImageDetails;
    return catalog_core::json::record<R>("ImageDetails", field<&R::reference>("reference"),
                                         field<&R::preview>("preview"), field<&R::language>("language").optional(),
                                         field<&R::width>("width").optional(), field<&R::height>("height").optional());
}

// Both lists are marked optional, and a default-made set has two empty ones, so an absent list and
// an empty one look the same afterwards.
struct ImageSet {
    std::vector<ImageDetails> posters;
    std::vector<ImageDetails> backdrops;
    bool operator==(const ImageSet&) const = default;
};
constexpr auto describe(For<ImageSet>) {
    using catalog_core::json::field;
    using R = ImageSet;
    return catalog_core::json::record<R>("ImageSet", field<&R::posters>("posters").optional(),
                                         field<&R::backdrops>("backdrops").optional());
}

// "fields": names looked up in the import fields' table, in order; a name not in it is dropped.
struct ImportFieldNames {
    // Stands in for the default handling of the vector, which would have no place to drop a name.
    // An unknown name is not an error: of three names where only the second is unknown, the first
    // and third are kept, in that order. A name given twice is stored twice.
    template <class Src>
    static catalog_core::json::ReadResult<void> read(Src& src, std::vector<catalog_core::ImportField>& out) {
        std::vector<std::string> names;
        // The names go into a local list first, so a failed read returns here with out still as
        // the caller left it.
        TRY(catalog_core::json::read_value(src, names));
        // Clears after the read has succeeded, so values from an earlier read are replaced and not
        // added to.
        out.clear();
        for (const auto& n : names)
            if (auto f = catalog_core::import_field_from_name(n)) out.push_back(*f);
        return {};
    }
    // Writes the enum's own text for each value, which read must be able to look up again. Names
    // that read dropped are gone, so reading and writing back can give a shorter list.
    template <class W>
    static void write(W& w, const std::vector<catalog_core::ImportField>& fields) {
        w.begin_array();
        for (auto f : fields) w.string(catalog_core::enum_text(f));
        w.end_array();
    }
};

struct WorkDetails {
    std::string id;
    // Movie is only the starting value; describe leaves kind without an optional mark.
    ImportKind kind = ImportKind::Movie;
    std::vector<Link> ids;
    std::string original_title;
    std::optional<std::string> original_language;
    std::optional<std::int32_t> year;
    std::optional<std::int32_t> runtime_min;
    std::optional<std::string> overview;
    std::vector<TitleDetails> titles;
    std::vector<GenreDetails> genres;
    std::vector<CreditDetails> credits;
    std::vector<std::string> countries;
    std::vector<std::string> studios;
    std::vector<SeasonDetails> seasons;
    std::optional<CertificationDetails> certification;
    std::vector<ReleaseDetails> releases;
    std::optional<std::string> trailer_url;
    std::optional<std::string> poster;
    std::optional<std::string> backdrop;
    // Not a std::optional although its key is marked optional: with no images it is a set of two
    // empty lists, so callers test the lists and not the set.
    ImageSet images;
    std::vector<catalog_core::ImportField> fields;
    // Compares member by member, and the lists element by element in order: the same genres in
    // another order make two works unequal.
    bool operator==(const WorkDetails&) const = default;
};
// The id, kind, original title and fields have no optional mark; the other keys do. The second
// template argument on the last one names ImportFieldNames, whose static read and write handle
// that key.
constexpr auto describe(For<WorkDetails>) {
    using catalog_core::json::field;
    using R = WorkDetails;
    return catalog_core::json::record<R>(
        "WorkDetails", field<&R::id>("id"), field<&R::kind>("kind"), field<&R::ids>("ids").optional(),
        field<&R::original_title>("originalTitle"), field<&R::original_language>("originalLanguage").optional(),
        field<&R::year>("year").optional(), field<&R::runtime_min>("runtimeMin").optional(),
        field<&R::overview>("overview").optional(), field<&R::titles>("titles").optional(),
        field<&R::genres>("genres").optional(), field<&R::credits>("credits").optional(),
        field<&R::countries>("countries").optional(), field<&R::studios>("studios").optional(),
        field<&R::seasons>("seasons").optional(), field<&R::certification>("certification").optional(),
        field<&R::releases>("releases").optional(), field<&R::trailer_url>("trailerUrl").optional(),
        field<&R::poster>("poster").optional(), field<&R::backdrop>("backdrop").optional(),
        field<&R::images>("images").optional(), field<&R::fields, ImportFieldNames>("fields"));
}

}  // namespace extension_host
