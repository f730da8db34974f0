#pragma once
// Work: a film, a series, a season or an episode, with its releases, titles, cuts, credits,
// viewings, watchlist entry and external ids; SeasonInput (a season with its episodes, as the front
// end saves them) and BulkWorkChange (the argument of a bulk change of works). One JSON form each,
// through the field tables below.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/domain/enums.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/domain/title_choice.hpp"
#include "catalog_core/domain/uuid.hpp"

namespace catalog_core {

struct Release {
    Uuid id;
    std::string date; // a partial date: "YYYY", "YYYY-MM" or "YYYY-MM-DD"
    std::optional<std::string> country;
    std::optional<ReleaseKind> kind;
    std::optional<std::string> note;
    bool operator==(const Release&) const = default;
};
constexpr auto describe(For<Release>) {
    using json::field;
    return json::record<Release>("Release", field<&Release::id>("id"), field<&Release::date>("date"),
                                 field<&Release::country>("country").defaulted(), field<&Release::kind>("kind").defaulted(),
                                 field<&Release::note>("note").defaulted());
}

struct WorkTitle {
    Uuid id; // named by the work's title choices
    std::string title;
    TitleKind kind = TitleKind::Localized;
    std::optional<std::string> language_code;
    std::optional<std::string> region;
    bool operator==(const WorkTitle&) const = default;
};
constexpr auto describe(For<WorkTitle>) {
    using json::field;
    return json::record<WorkTitle>("WorkTitle", field<&WorkTitle::id>("id"), field<&WorkTitle::title>("title"),
                                   field<&WorkTitle::kind>("kind"), field<&WorkTitle::language_code>("languageCode").optional(),
                                   field<&WorkTitle::region>("region").optional());
}

struct Cut {
    CutId id;
    std::string name;
    std::optional<std::int32_t> runtime_min;
    std::optional<std::string> notes;
    bool operator==(const Cut&) const = default;
};
constexpr auto describe(For<Cut>) {
    using json::field;
    return json::record<Cut>("Cut", field<&Cut::id>("id"), field<&Cut::name>("name"),
                             field<&Cut::runtime_min>("runtimeMin").optional(), field<&Cut::notes>("notes").optional());
}

struct Credit {
    Uuid id;
    PersonId person_id;
    std::string person_name;
    CreditRole role = CreditRole::Cast;
    std::optional<std::string> character;
    bool operator==(const Credit&) const = default;
};
constexpr auto describe(For<Credit>) {
    using json::field;
    return json::record<Credit>("Credit", field<&Credit::id>("id"), field<&Credit::person_id>("personId"),
                                field<&Credit::person_name>("personName"), field<&Credit::role>("role"),
                                field<&Credit::character>("character").optional());
}

struct Viewing {
    Uuid id;
    std::optional<std::string> watched_on; // a partial date; none for an undated viewing
    std::optional<EditionId> edition_id;
    std::optional<std::int32_t> rating;
    std::optional<std::string> notes;
    bool operator==(const Viewing&) const = default;
};
// "rating" has a default but "notes" after it has none, so the array form needs all five.
constexpr auto describe(For<Viewing>) {
    using json::field;
    return json::record<Viewing>("Viewing", field<&Viewing::id>("id"), field<&Viewing::watched_on>("watchedOn").optional(),
                                 field<&Viewing::edition_id>("editionId").optional(),
                                 field<&Viewing::rating>("rating").defaulted(), field<&Viewing::notes>("notes").optional());
}

struct WatchlistEntry {
    std::string added_on; // "YYYY-MM-DD"
    std::optional<EditionId> edition_id;
    std::optional<std::int64_t> added_at; // ms since the epoch; orders entries of the same day
    bool operator==(const WatchlistEntry&) const = default;
};
constexpr auto describe(For<WatchlistEntry>) {
    using json::field;
    return json::record<WatchlistEntry>("WatchlistEntry", field<&WatchlistEntry::added_on>("addedOn"),
                                        field<&WatchlistEntry::edition_id>("editionId").optional(),
                                        field<&WatchlistEntry::added_at>("addedAt").defaulted().omit_when_empty());
}

struct ExternalId {
    std::string provider; // "tmdb", "imdb", ... or "other"
    std::string value;    // for "other", the whole address
    std::optional<std::string> label;
    bool operator==(const ExternalId&) const = default;

    // The same three members as a JSON value ("label" null when none).
    nlohmann::json to_value() const;
};
constexpr auto describe(For<ExternalId>) {
    using json::field;
    return json::record<ExternalId>("ExternalId", field<&ExternalId::provider>("provider"),
                                    field<&ExternalId::value>("value"), field<&ExternalId::label>("label").defaulted());
}

struct Work {
    WorkId id;
    WorkKind kind = WorkKind::Movie;
    std::optional<WorkId> parent_id;
    std::optional<std::int32_t> number;
    std::string original_title;
    std::vector<std::string> original_languages; // the main one first
    std::optional<std::string> original_language_text;
    std::optional<std::int32_t> year;
    std::optional<std::int32_t> runtime_min;
    std::optional<std::string> overview;
    std::optional<CategoryId> category_id;
    std::optional<std::string> notes;
    std::optional<std::string> certification;
    std::optional<std::string> certification_country;
    std::vector<Release> releases;
    std::optional<std::string> air_date;
    std::optional<std::string> trailer_url;
    std::optional<std::string> aspect_ratio;
    std::vector<std::string> countries;
    std::vector<std::string> studios;
    std::vector<WorkTitle> titles;
    std::optional<TitleChoice> main_title;
    std::optional<std::vector<TitleChoice>> secondary_titles; // none: the settings decide
    std::optional<std::string> sort_as;
    std::vector<Cut> cuts;
    std::vector<GenreId> genre_ids;
    std::vector<Credit> credits;
    std::vector<ExternalId> external_ids;
    std::vector<TagId> tag_ids;
    std::optional<std::int32_t> personal_rating;
    bool liked = false;
    std::vector<Viewing> viewings;
    std::optional<WatchlistEntry> watchlist;
    bool outside_collection = false;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool operator==(const Work&) const = default;

    // A new movie with a fresh id and this original title, every other field empty; fails only when
    // the system gives no random bytes for the id.
    static Result<Work> with_title(std::string title);
};
// Positions 5 and 6 have defaults but 7 to 11 after them have none: an array needs 12 elements.
constexpr auto describe(For<Work>) {
    using json::field;
    using W = Work;
    return json::record<W>(
        "Work", field<&W::id>("id"), field<&W::kind>("kind"), field<&W::parent_id>("parentId").optional(),
        field<&W::number>("number").optional(), field<&W::original_title>("originalTitle"),
        field<&W::original_languages>("originalLanguages").defaulted(),
        field<&W::original_language_text>("originalLanguageText").defaulted(), field<&W::year>("year").optional(),
        field<&W::runtime_min>("runtimeMin").optional(), field<&W::overview>("overview").optional(),
        field<&W::category_id>("categoryId").optional(), field<&W::notes>("notes").optional(),
        field<&W::certification>("certification").defaulted(),
        field<&W::certification_country>("certificationCountry").defaulted(), field<&W::releases>("releases").defaulted(),
        field<&W::air_date>("airDate").defaulted(), field<&W::trailer_url>("trailerUrl").defaulted(),
        field<&W::aspect_ratio>("aspectRatio").defaulted(), field<&W::countries>("countries").defaulted(),
        field<&W::studios>("studios").defaulted(), field<&W::titles>("titles").defaulted(),
        field<&W::main_title>("mainTitle").defaulted(), field<&W::secondary_titles>("secondaryTitles").defaulted(),
        field<&W::sort_as>("sortAs").defaulted(), field<&W::cuts>("cuts").defaulted(),
        field<&W::genre_ids>("genreIds").defaulted(), field<&W::credits>("credits").defaulted(),
        field<&W::external_ids>("externalIds").defaulted(), field<&W::tag_ids>("tagIds").defaulted(),
        field<&W::personal_rating>("personalRating").defaulted(), field<&W::liked>("liked").defaulted(),
        field<&W::viewings>("viewings").defaulted(), field<&W::watchlist>("watchlist").defaulted(),
        field<&W::outside_collection>("outsideCollection").defaulted(), field<&W::created_at>("createdAt").defaulted(),
        field<&W::updated_at>("updatedAt").defaulted());
}
static_assert(json::record_size<Work> == 36);

// One season of a series with its episodes; kind, parent and number are set when the list is saved.
struct SeasonInput {
    Work season;
    std::vector<Work> episodes;
    bool operator==(const SeasonInput&) const = default;
};
constexpr auto describe(For<SeasonInput>) {
    using json::field;
    return json::record<SeasonInput>("SeasonInput", field<&SeasonInput::season>("season"),
                                     field<&SeasonInput::episodes>("episodes").defaulted());
}

// What one bulk change does to each work; only ever read (a command argument).
struct BulkWorkChange {
    bool set_category = false;
    std::optional<CategoryId> category_id; // with set_category: none removes the category
    std::vector<TagId> add_tag_ids;
    std::vector<TagId> remove_tag_ids;
    std::vector<GenreId> add_genre_ids;
    std::vector<GenreId> remove_genre_ids;
    bool operator==(const BulkWorkChange&) const = default;
};
constexpr auto describe(For<BulkWorkChange>) {
    using json::field;
    using B = BulkWorkChange;
    return json::record<B>("BulkWorkChange", field<&B::set_category>("setCategory").defaulted(),
                           field<&B::category_id>("categoryId").defaulted(),
                           field<&B::add_tag_ids>("addTagIds").defaulted(),
                           field<&B::remove_tag_ids>("removeTagIds").defaulted(),
                           field<&B::add_genre_ids>("addGenreIds").defaulted(),
                           field<&B::remove_genre_ids>("removeGenreIds").defaulted());
}

} // namespace catalog_core
