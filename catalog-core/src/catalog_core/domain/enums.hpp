/*
 * Pairs each enumeration with a constant table that turns its values into text and back. The
 * tables are found through the For tag by argument-dependent lookup, so each describe must stay in
 * the namespace of its enumeration. Conversion to text goes by index, and conversion from text
 * compares whole strings in entry order. An unknown text gives an empty optional from the lookups,
 * but a failed result from from_stored.
 */
#pragma once
// The closed sets of values of the catalogue. Each value has one text, its JSON text and its stored
// text alike (enum_text, enum_from_text, from_stored in enum_table.hpp; JSON through json::Codec).
// Declaration order is fixed: it numbers the values and orders the texts in error messages.
#include <cstdint>
#include <optional>
#include <string_view>

#include "catalog_core/domain/enum_table.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core {

// ---- the work side ----

enum class WorkKind : std::uint8_t { Movie, Series, Season, Episode };
constexpr auto describe(For<WorkKind>) {
    using E = WorkKind;
    // Season has number 2, so enum_text(WorkKind::Season) reads entries[2] and gives "season".
    return enum_table<E>("WorkKind", {{E::Movie, "movie"}, {E::Series, "series"}, {E::Season, "season"}, {E::Episode, "episode"}});
}

enum class TitleKind : std::uint8_t { Localized, Alternative };
constexpr auto describe(For<TitleKind>) {
    using E = TitleKind;
    return enum_table<E>("TitleKind", {{E::Localized, "localized"}, {E::Alternative, "alternative"}});
}

enum class ReleaseKind : std::uint8_t { Premiere, Limited, Theatrical, Digital, Physical, Tv };
constexpr auto describe(For<ReleaseKind>) {
    using E = ReleaseKind;
    // Case counts: "tv" gives Tv, while "TV" gives none.
    return enum_table<E>("ReleaseKind", {{E::Premiere, "premiere"}, {E::Limited, "limited"}, {E::Theatrical, "theatrical"},
                                         {E::Digital, "digital"}, {E::Physical, "physical"}, {E::Tv, "tv"}});
}

// A new value placed in the middle would renumber those after it. Its entry must take the same
// place in the table, or the order check in enums.cpp stops the build.
enum class CreditRole : std::uint8_t { Cast, Creator, Director, Writer, Producer, Composer, Cinematographer, Editor };
constexpr auto describe(For<CreditRole>) {
    using E = CreditRole;
    return enum_table<E>("CreditRole", {{E::Cast, "cast"}, {E::Creator, "creator"}, {E::Director, "director"},
                                        {E::Writer, "writer"}, {E::Producer, "producer"}, {E::Composer, "composer"},
                                        {E::Cinematographer, "cinematographer"}, {E::Editor, "editor"}});
}

// The tag of a title choice.
enum class TitleChoiceKind : std::uint8_t { Original, Title };
constexpr auto describe(For<TitleChoiceKind>) {
    using E = TitleChoiceKind;
    return enum_table<E>("TitleChoiceKind", {{E::Original, "original"}, {E::Title, "title"}});
}

// ---- settings, sources, sync ----

enum class UnitKind : std::uint8_t { Language, Category, Tag, Genre, Person, Work, Edition, Artwork };
constexpr auto describe(For<UnitKind>) {
    using E = UnitKind;
    // These texts name kinds of record, not their contents: "work" is a value here, while "movie"
    // is one only in WorkKind and MediaKind.
    return enum_table<E>("UnitKind", {{E::Language, "language"}, {E::Category, "category"}, {E::Tag, "tag"},
                                      {E::Genre, "genre"}, {E::Person, "person"}, {E::Work, "work"},
                                      {E::Edition, "edition"}, {E::Artwork, "artwork"}});
}

enum class Theme : std::uint8_t { Dark, Light, Wood, Darkwood };
constexpr auto describe(For<Theme>) {
    using E = Theme;
    // Whole texts are compared, so "darkwood" cannot be taken for "dark" although it begins with
    // it.
    return enum_table<E>("Theme", {{E::Dark, "dark"}, {E::Light, "light"}, {E::Wood, "wood"}, {E::Darkwood, "darkwood"}});
}

// What a metadata source's work record is; distinct from WorkKind though the texts overlap.
enum class MediaKind : std::uint8_t { Movie, Series };
constexpr auto describe(For<MediaKind>) {
    using E = MediaKind;
    // The template argument picks the table: "series" gives a value in both MediaKind and
    // WorkKind, but "season" gives none here.
    return enum_table<E>("MediaKind", {{E::Movie, "movie"}, {E::Series, "series"}});
}

// ---- the edition side ----

enum class EditionNature : std::uint8_t { Physical, Digital };
constexpr auto describe(For<EditionNature>) {
    using E = EditionNature;
    // ReleaseKind has the same two words under other numbers: Digital is 3 there and 1 here.
    // Convert between the two by name or text, not by casting the number.
    return enum_table<E>("EditionNature", {{E::Physical, "physical"}, {E::Digital, "digital"}});
}

// Owned is number 0 and also the value a newly made Edition starts with.
enum class Ownership : std::uint8_t { Owned, Wishlist, Lent, Sold };
constexpr auto describe(For<Ownership>) {
    using E = Ownership;
    return enum_table<E>("Ownership", {{E::Owned, "owned"}, {E::Wishlist, "wishlist"}, {E::Lent, "lent"}, {E::Sold, "sold"}});
}

enum class EditionForm : std::uint8_t { Original, BurnedCopy, Iso, DiscFolder, Remux, Encode };
constexpr auto describe(For<EditionForm>) {
    using E = EditionForm;
    // Texts of two words carry an underscore: "burned_copy" gives BurnedCopy, while "burnedcopy"
    // and "burned copy" give none.
    return enum_table<E>("EditionForm", {{E::Original, "original"}, {E::BurnedCopy, "burned_copy"}, {E::Iso, "iso"},
                                         {E::DiscFolder, "disc_folder"}, {E::Remux, "remux"}, {E::Encode, "encode"}});
}

enum class Packaging : std::uint8_t { KeepCase, Steelbook, Digibook, Mediabook, Digipack, BoxSet, Other };
constexpr auto describe(For<Packaging>) {
    using E = Packaging;
    // "other" is an ordinary value to be chosen, not a fallback: an unlisted packaging text gives
    // none rather than Other.
    return enum_table<E>("Packaging", {{E::KeepCase, "keep_case"}, {E::Steelbook, "steelbook"}, {E::Digibook, "digibook"},
                                       {E::Mediabook, "mediabook"}, {E::Digipack, "digipack"}, {E::BoxSet, "box_set"},
                                       {E::Other, "other"}});
}

enum class Condition : std::uint8_t { Sealed, Mint, Good, Worn, Damaged };
constexpr auto describe(For<Condition>) {
    using E = Condition;
    // An error that lists the texts shows them from "sealed" to "damaged", as they stand here.
    return enum_table<E>("Condition", {{E::Sealed, "sealed"}, {E::Mint, "mint"}, {E::Good, "good"}, {E::Worn, "worn"},
                                       {E::Damaged, "damaged"}});
}

enum class FileRole : std::uint8_t { Main, Extra, Audio, Subtitle, Other };
constexpr auto describe(For<FileRole>) {
    using E = FileRole;
    // The text "other" also stands in Packaging and ArtworkRole. Its number differs, 4 here
    // against 6 and 8 there, so only the text carries over.
    return enum_table<E>("FileRole", {{E::Main, "main"}, {E::Extra, "extra"}, {E::Audio, "audio"}, {E::Subtitle, "subtitle"},
                                      {E::Other, "other"}});
}

enum class ArtworkRole : std::uint8_t { Poster, Backdrop, CoverFront, CoverBack, Slipcover, SlipcoverBack, Disc, Overview, Other };
constexpr auto describe(For<ArtworkRole>) {
    using E = ArtworkRole;
    // "slipcover" and "slipcover_back" are separate entries matched as whole texts, so neither
    // lookup can return the other's value.
    return enum_table<E>("ArtworkRole", {{E::Poster, "poster"}, {E::Backdrop, "backdrop"}, {E::CoverFront, "cover_front"},
                                         {E::CoverBack, "cover_back"}, {E::Slipcover, "slipcover"},
                                         {E::SlipcoverBack, "slipcover_back"}, {E::Disc, "disc"}, {E::Overview, "overview"},
                                         {E::Other, "other"}});
}

// A stored text read back: a text that is no value fails the load as the database error
// ("unknown WorkKind code: actor").
template <TabledEnum E>
Result<E> from_stored(std::string_view text) {
    // An empty text fails too, since no table here has an empty entry.
    if (auto v = enum_from_text<E>(text)) return *v;
    // The name and the text are only views, so both are copied into strings that the error can
    // keep.
    return fail(CatalogError::database("unknown " + std::string(enum_table_of<E>.name) + " code: " + std::string(text)));
}

// Exact lookups shared with the source and artwork imports (no case folding, no trimming).
std::optional<CreditRole> credit_role_from_text(std::string_view text);
// Gives an empty optional for an unknown text, leaving the caller to choose what follows, where
// from_stored would fail the load.
std::optional<ArtworkRole> artwork_role_parse(std::string_view text);

} // namespace catalog_core
