#pragma once
// The reference repository: genres with their aliases and source identifiers, people and their
// source identifiers, tags, the language list with its variants; whether a referenced row is live,
// whether a tag or genre name is taken, and how many live works use each category, genre and tag.
// Deleting and merging tags and genres: tag_genre_repo.hpp. Runs inside the caller's savepoint.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/reference.hpp"
#include "catalog_core/domain/uuid.hpp"

namespace catalog_core::db {

// The soft-deletable root tables. Statements that serve several of them put the name in from
// root_table_name, never from a caller's text.
enum class RootTable : std::uint8_t { Work, Edition, Category, Tag, Genre };
std::string_view root_table_name(RootTable table);

// A text for LIKE with the backslash as ESCAPE character: "\" becomes "\\", then "%" and "_" are
// escaped, so that every character of the text matches only itself.
std::string like_escape(std::string_view text);
// like_escape of the first search::kMaxSearchChars characters of a search the user typed: SQLite
// refuses longer patterns ("LIKE or GLOB pattern too complex").
std::string like_escape_search(std::string_view search);

} // namespace catalog_core::db

namespace catalog_core::db::reference_repo {

// A record's identifier at a metadata source ("tmdb" or an extension's id).
struct SourcePair {
    std::string source;
    std::string value;
    bool operator==(const SourcePair&) const = default;
};

struct GenreMatch {
    GenreId id;
    std::string name; // as stored in genre
    bool operator==(const GenreMatch&) const = default;
};

// The name a merged genre left behind, with its old identifier at a source when it had one.
struct GenreAlias {
    GenreId genre_id;
    std::string name;
    std::optional<SourcePair> source; // present only when both columns hold a value
    bool operator==(const GenreAlias&) const = default;
};

// How many live works use each category, genre and tag, by identifier text; no zero entries.
struct ReferenceUsage {
    std::map<std::string, std::int32_t> categories;
    std::map<std::string, std::int32_t> genres;
    std::map<std::string, std::int32_t> tags;
    bool operator==(const ReferenceUsage&) const = default;
};
constexpr auto describe(For<ReferenceUsage>) {
    using json::field;
    using U = ReferenceUsage;
    return json::record<U>("ReferenceUsage", field<&U::categories>("categories"), field<&U::genres>("genres"),
                           field<&U::tags>("tags"));
}

// ---- lists (live rows only, where the table has a deletion time)

// By name, NOCASE.
Result<std::vector<Genre>> genres(Database& db);
Result<std::vector<Tag>> tags(Database& db);
// Every language by English name, byte order.
Result<std::vector<Language>> languages(Database& db);
// Every variant by language code, then code.
Result<std::vector<LanguageVariant>> language_variants(Database& db);
// The aliases of live genres by alias name NOCASE, rows without a source first.
Result<std::vector<GenreAlias>> genre_aliases(Database& db);

// ---- lookups

// Exactly this code, byte for byte.
Result<bool> language_exists(Database& db, std::string_view code);
// The live genre of this name (trimmed, NOCASE), else the genre of an alias of that name.
Result<std::optional<GenreId>> genre_by_name(Database& db, std::string_view name);
// A live genre's alias with this source identifier, or else with this name (trimmed, NOCASE).
Result<std::optional<GenreMatch>> genre_by_alias(Database& db, std::string_view source,
                                                 std::optional<std::string_view> value, std::string_view name);
// The live genre with this identifier at the source; else the one of this name unless it has another
// identifier there (namesakes at a source stay apart); else an alias.
Result<std::optional<GenreMatch>> genres_for_source(Database& db, std::string_view source,
                                                    std::optional<std::string_view> value, std::string_view name);
// The same for people, without aliases.
Result<std::optional<PersonRef>> people_for_source(Database& db, std::string_view source,
                                                   std::optional<std::string_view> value, std::string_view name);
// Live people whose name contains the text literally (ASCII case ignored): names that start with it
// first, then by name NOCASE; at most `limit`. The empty text matches everyone.
Result<std::vector<PersonRef>> search_people(Database& db, std::string_view text, std::uint32_t limit);

// Another live row of the table carries this name (NOCASE). For the tables with a name column:
// category, tag, genre.
Result<bool> name_taken(Database& db, RootTable table, std::string_view name, const Uuid& own_id);
// None: no such row in that table; false: soft-deleted; true: live.
Result<std::optional<bool>> is_live(Database& db, RootTable table, const Uuid& id);

Result<ReferenceUsage> reference_usage(Database& db);

// ---- writes

// A new person row; an existing id keeps its name and times.
Result<void> insert_person(Database& db, const PersonId& id, std::string_view name, std::int64_t now);
// Only for an existing genre (live or not); a genre that already has an id at the source, or a pair
// that belongs to another genre, writes nothing.
Result<void> add_genre_source_id(Database& db, const GenreId& genre, std::string_view source, std::string_view value);
Result<void> add_person_source_id(Database& db, const PersonId& person, std::string_view source,
                                  std::string_view value);
// An alias pair already taken writes nothing; a genre without a row breaks the foreign key ("db").
Result<void> add_genre_alias(Database& db, const GenreId& genre, std::string_view name,
                             const std::optional<SourcePair>& source);
// A custom language: code trimmed and lower-cased, names trimmed, is_custom set. Blank code or names
// and a code already present fail with "validation" before anything is written.
Result<Language> insert_language(Database& db, Language language);

// ---- what genres_for_source and people_for_source answer with: the source identifier through its
// index first, then the name through the name index, so that no lookup scans every genre or person
Result<std::optional<GenreMatch>> genre_for_source_indexed(Database& db, std::string_view source,
                                                           std::optional<std::string_view> value, std::string_view name);
Result<std::optional<PersonRef>> person_for_source_indexed(Database& db, std::string_view source,
                                                           std::optional<std::string_view> value, std::string_view name);

} // namespace catalog_core::db::reference_repo
