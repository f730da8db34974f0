// The data steps of migrations 3, 25 and 32: code run after the migration's SQL, inside its
// transaction.
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/db/migrations.hpp"
#include "catalog_core/domain/enums.hpp"
#include "catalog_core/domain/medium.hpp"
#include "catalog_core/domain/uuid.hpp"
#include "catalog_core/search.hpp"

namespace catalog_core::db {

namespace {
// An absent language is passed on as nullopt, and the string_view handed over points into the
// caller's optional, so it lasts only for this call.
std::string title_sort_key(std::string_view title, const std::optional<std::string>& language) {
    return sort_title(title, language ? std::optional<std::string_view>(*language) : std::nullopt);
}
} // namespace

// Fills the sort keys and the search index from rows that already exist. All works are read into
// memory first, so the select on work is finished before the loop updates that same table. Any
// failing step returns at once and leaves the rest undone.
Result<void> m0003_backfill(Database& db) {
    struct WorkRow {
        std::string id;
        std::string title;
        std::optional<std::string> language;
        // A work without a year stays valid; its search text then carries no year line.
        std::optional<std::int64_t> year;
        bool deleted;
    };
    struct TitleRow {
        std::string id;
        std::string title;
        std::optional<std::string> language;
    };
    std::vector<WorkRow> works;
    {
        // The rowid order makes the numbering of work_search_doc follow the order in which the
        // works are stored. The last column is an SQL comparison, so it is 0 or 1 and never NULL,
        // as boolean() requires.
        auto all = TRY(db.prepare(
            "SELECT id, original_title, original_language, year, deleted_at IS NOT NULL FROM work ORDER BY rowid"));
        while (TRY(all.step()))
            works.push_back({TRY(all.text(0)), TRY(all.text(1)), TRY(all.optional_text(2)), TRY(all.optional_int64(3)),
                             TRY(all.boolean(4))});
    }

    auto titles_of = TRY(db.prepare("SELECT id, title, language_code FROM work_title WHERE work_id = ?1 ORDER BY rowid"));
    auto set_work_key = TRY(db.prepare("UPDATE work SET sort_title = ?2 WHERE id = ?1"));
    auto set_title_key = TRY(db.prepare("UPDATE work_title SET sort_title = ?2 WHERE id = ?1"));
    auto add_doc = TRY(db.prepare("INSERT INTO work_search_doc (work_id) VALUES (?1)"));
    auto add_search = TRY(db.prepare("INSERT INTO work_search (rowid, content) VALUES (?1, ?2)"));

    for (const auto& work : works) {
        TRY(set_work_key.execute({work.id, title_sort_key(work.title, work.language)}));

        std::vector<TitleRow> titles;
        TRY(titles_of.bind_all({work.id}));
        while (TRY(titles_of.step()))
            titles.push_back({TRY(titles_of.text(0)), TRY(titles_of.text(1)), TRY(titles_of.optional_text(2))});
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // next work's bind_all would fail without this.
        titles_of.reset();

        // One line per title, then the year: original title "A", one further title "B" and year
        // 1995 give "A\nB\n1995".
        std::string content = work.title;
        for (const auto& t : titles) {
            TRY(set_title_key.execute({t.id, title_sort_key(t.title, t.language)}));
            content += '\n';
            content += t.title;
        }
        if (work.year) content += "\n" + std::to_string(*work.year);

        TRY(add_doc.execute({work.id}));
        // Has to be read before the next insert on this connection, which would replace it. It
        // ties the index row to its work: work_search.rowid equals the rowid of the
        // work_search_doc row.
        std::int64_t doc_id = db.last_insert_rowid();
        // deleted works keep their row number but stay out of the index
        if (!work.deleted) TRY(add_search.execute({doc_id, content}));
    }
    return {};
}

// Splits the old medium word into a form and a medium. Editions whose word gives no form keep
// their medium, and the physical ones among them become 'original' in the last update.
Result<void> m0025_edition_form(Database& db) {
    // "digital copy only" becomes a digital edition owned
    TRY(db.exec("UPDATE edition SET ownership = 'owned', nature = 'digital' WHERE ownership = 'digital_only'"));

    struct Row {
        std::string id;
        std::string medium;
    };
    std::vector<Row> rows;
    {
        auto all = TRY(db.prepare("SELECT id, medium FROM edition ORDER BY rowid"));
        while (TRY(all.step())) rows.push_back({TRY(all.text(0)), TRY(all.text(1))});
    }

    // Tracks that belong to a disc come before those without one, because "d.id IS NULL" sorts 0
    // before 1; then disc position and track position decide. The row is absent when no track has
    // a resolution.
    auto first_resolution = TRY(db.prepare(
        "SELECT v.resolution FROM video_track v LEFT JOIN disc d ON d.id = v.disc_id"
        " WHERE v.edition_id = ?1 AND v.resolution IS NOT NULL"
        " ORDER BY d.id IS NULL, d.position, v.position LIMIT 1"));
    auto update = TRY(db.prepare("UPDATE edition SET nature = 'digital', form = ?2, medium = ?3 WHERE id = ?1"));
    for (const auto& row : rows) {
        auto form = medium::form_from_word(row.medium);
        if (!form) continue;
        auto resolution = TRY(query_one(first_resolution, {row.id}, text_at_0));
        // The old word stays as the medium unless a resolution was found and has a label.
        std::string new_medium = row.medium;
        if (resolution)
            if (auto label = medium::label(*resolution)) new_medium = std::string(*label);
        TRY(update.execute({row.id, enum_text(*form), new_medium}));
    }

    return db.exec("UPDATE edition SET form = 'original' WHERE nature = 'physical' AND form IS NULL");
}

// Gives each dated movie or series one work_release row at position 0. A NULL date is left out as
// well as a blank one, since NULL <> '' is not true in SQL. Outer spaces are dropped: " 1999-03-31
// " is stored as "1999-03-31".
Result<void> m0032_releases(Database& db) {
    struct Row {
        std::string id;
        std::string date;
        std::optional<std::string> country;
    };
    std::vector<Row> rows;
    {
        auto dated = TRY(db.prepare(
            "SELECT id, trim(release_date, ' '), release_country FROM work"
            " WHERE kind IN ('movie', 'series') AND trim(release_date, ' ') <> '' ORDER BY rowid"));
        while (TRY(dated.step())) rows.push_back({TRY(dated.text(0)), TRY(dated.text(1)), TRY(dated.optional_text(2))});
    }
    auto insert = TRY(db.prepare(
        "INSERT INTO work_release (id, work_id, released_on, country, kind, note, position)"
        " VALUES (?1, ?2, ?3, ?4, NULL, NULL, 0)"));
    for (const auto& row : rows) {
        auto id = TRY(Uuid::new_v7());
        TRY(insert.execute({id, row.id, row.date, row.country}));
    }
    return {};
}

} // namespace catalog_core::db
