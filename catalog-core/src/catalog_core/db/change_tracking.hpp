#pragma once
// Change tracking: the triggers that note every changed row of a synchronised table. They are
// made again at every opening, after the migrations, so that they always match the schema.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/enum_table.hpp"

namespace catalog_core::sync_repo {

// The kinds of synchronised unit, in index order; the text is also the root table's name.
enum class UnitKind : std::uint8_t { Language, Category, Tag, Genre, Person, Work, Edition, Artwork };

constexpr auto describe(For<UnitKind>) {
    return enum_table<UnitKind>("UnitKind", {{UnitKind::Language, "language"},
                                             {UnitKind::Category, "category"},
                                             {UnitKind::Tag, "tag"},
                                             {UnitKind::Genre, "genre"},
                                             {UnitKind::Person, "person"},
                                             {UnitKind::Work, "work"},
                                             {UnitKind::Edition, "edition"},
                                             {UnitKind::Artwork, "artwork"}});
}

std::string_view kind_name(UnitKind kind);
// Exact, case-sensitive.
std::optional<UnitKind> kind_from_name(std::string_view name);

// How a row of a unit table finds its unit's id.
enum class Link : std::uint8_t {
    Root,    // the unit's own row: `column` is its id column
    Column,  // `column` holds the unit's id
    Through, // `column` holds the id of a `parent` row, whose edition_id is the unit's id
};

struct UnitTable {
    std::string_view table;
    UnitKind kind;
    Link link;
    std::string_view column;
    std::string_view parent; // Through only
    bool positional;         // rows are list entries keyed by (parent id, position)
};

// Every synchronised table: the kinds in index order, each root table first. Generated SQL takes
// table and column names from here and from the database's own schema only.
inline constexpr std::array<UnitTable, 39> UNIT_TABLES{{
    {"language", UnitKind::Language, Link::Root, "code", "", false},
    {"language_variant", UnitKind::Language, Link::Column, "language_code", "", false},
    {"category", UnitKind::Category, Link::Root, "id", "", false},
    {"tag", UnitKind::Tag, Link::Root, "id", "", false},
    {"genre", UnitKind::Genre, Link::Root, "id", "", false},
    {"genre_alias", UnitKind::Genre, Link::Column, "genre_id", "", false},
    {"genre_source_id", UnitKind::Genre, Link::Column, "genre_id", "", false},
    {"person", UnitKind::Person, Link::Root, "id", "", false},
    {"person_source_id", UnitKind::Person, Link::Column, "person_id", "", false},
    {"work", UnitKind::Work, Link::Root, "id", "", false},
    {"work_title", UnitKind::Work, Link::Column, "work_id", "", false},
    {"cut", UnitKind::Work, Link::Column, "work_id", "", false},
    {"credit", UnitKind::Work, Link::Column, "work_id", "", false},
    {"external_id", UnitKind::Work, Link::Column, "work_id", "", true},
    {"work_country", UnitKind::Work, Link::Column, "work_id", "", false},
    {"work_genre", UnitKind::Work, Link::Column, "work_id", "", false},
    {"work_language", UnitKind::Work, Link::Column, "work_id", "", false},
    {"work_release", UnitKind::Work, Link::Column, "work_id", "", false},
    {"work_studio", UnitKind::Work, Link::Column, "work_id", "", true},
    {"work_tag", UnitKind::Work, Link::Column, "work_id", "", false},
    {"import_snapshot", UnitKind::Work, Link::Column, "work_id", "", false},
    {"viewing", UnitKind::Work, Link::Column, "work_id", "", false},
    {"watchlist", UnitKind::Work, Link::Column, "work_id", "", false},
    {"edition", UnitKind::Edition, Link::Root, "id", "", false},
    {"disc", UnitKind::Edition, Link::Column, "edition_id", "", false},
    {"media_file", UnitKind::Edition, Link::Column, "edition_id", "", false},
    {"edition_external_id", UnitKind::Edition, Link::Column, "edition_id", "", true},
    {"edition_item", UnitKind::Edition, Link::Column, "edition_id", "", false},
    {"edition_tag", UnitKind::Edition, Link::Column, "edition_id", "", false},
    {"audio_track", UnitKind::Edition, Link::Column, "edition_id", "", false},
    {"subtitle_track", UnitKind::Edition, Link::Column, "edition_id", "", false},
    {"video_track", UnitKind::Edition, Link::Column, "edition_id", "", false},
    {"disc_content", UnitKind::Edition, Link::Through, "disc_id", "disc", false},
    {"disc_cut", UnitKind::Edition, Link::Through, "disc_id", "disc", false},
    {"file_content", UnitKind::Edition, Link::Through, "file_id", "media_file", false},
    {"file_hash", UnitKind::Edition, Link::Through, "file_id", "media_file", false},
    {"file_location", UnitKind::Edition, Link::Through, "file_id", "media_file", false},
    {"source_link", UnitKind::Edition, Link::Through, "file_id", "media_file", false},
    {"artwork", UnitKind::Artwork, Link::Root, "id", "", false},
}};

struct TriggerSql {
    std::string name;
    std::string sql;
    friend auto operator<=>(const TriggerSql&, const TriggerSql&) = default;
};

// The wanted triggers, three per unit table, sorted by name then text.
std::vector<TriggerSql> wanted_triggers();

// Makes the stored "sync_..." triggers equal to the wanted set, in a transaction of its own; an
// up-to-date database is only read.
Result<void> ensure_triggers(db::Database& db);

// The triggers' time expression must give an integer within 1 ms of db::now_ms on the linked
// SQLite; otherwise every noted change would fail its INTEGER column.
Result<void> check_clock_expression(db::Database& db);

} // namespace catalog_core::sync_repo

namespace catalog_core::db {

// Regenerates the change-noting triggers; its failure fails the opening.
Result<void> install_change_tracking(Database& db);

} // namespace catalog_core::db
