/*
 * Fills the tables with plain INSERT statements, so a test sets the columns it cares about and
 * leaves the rest to the struct defaults. The work and edition helpers return ids, which the
 * helpers for items, viewings, watchlist entries, titles, discs and tracks take to attach their
 * rows. Inserts go through one routine that prepares, binds and runs the statement. The id, clock,
 * position and document counters belong to the Library, so the order of calls decides the order of
 * the stored values.
 */
#pragma once
// Rows for the diary, watchlist and statistics tests, written straight into a fresh in-memory
// library with the columns those queries read. Identifiers count up from 1, so their order is the
// order in which the rows were made.
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "catalog_core/db/database.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/domain/ids.hpp"

namespace personal_rows {

using catalog_core::EditionId;
using catalog_core::Uuid;
using catalog_core::WorkId;
using catalog_core::db::Database;
using catalog_core::db::Param;

struct WorkRow {
    std::string title = "Work";
    std::string kind = "movie";
    // The parent has to be inserted already, because its stored root is read when this row is
    // written.
    std::optional<WorkId> parent;
    std::optional<std::int32_t> year;
    std::optional<std::int32_t> runtime;
    bool liked = false;
    bool deleted = false;
    // Written as given, independently of sort_title, which is derived from the title.
    std::optional<std::string> sort_as_key;
};

struct EditionRow {
    std::optional<std::string> label;
    std::string medium = "Blu-ray";
    std::string nature = "physical";
    std::string ownership = "owned";
    bool deleted = false;
    std::optional<std::string> purchase_date;
    // Whole cents, so 19.99 is given as 1999.
    std::optional<std::int64_t> price;
    std::optional<std::string> currency;
    std::optional<std::string> store;
    std::optional<std::string> packaging;
    bool slipcover = false;
};

struct ViewingRow {
    std::optional<std::string> watched_on;
    // Taken as it stands rather than from the shared counter: two viewings left at the default
    // both have position 0.
    std::int64_t position = 0;
    std::optional<std::int32_t> rating;
    std::optional<std::string> notes;
    std::optional<EditionId> edition;
};

struct Hdr {
    bool hdr10 = false, hdr10_plus = false, dolby_vision = false, hlg = false;
};

class Library {
public:
    Library() {
        auto db = catalog_core::db::open_memory();
        // Throws because a gtest ASSERT cannot be used in a constructor.
        if (!db) throw std::runtime_error(db.error().message());
        db_.emplace(std::move(*db));
    }

    Database& db() { return *db_; }

    Uuid next_id() {
        // The counter goes up first and is printed as twelve hex digits: the first id ends in
        // 000000000001, the tenth in 00000000000a. The fixed width keeps text order equal to
        // creation order.
        return Uuid::parse(fmt::format("00000000-0000-7000-8000-{:012x}", ++counter_)).value();
    }

    // An ASSERT returns from this function only. The test is marked as failed, but the calling
    // helper carries on and may still return the id of a row that was not stored.
    void exec(const std::string& sql, std::initializer_list<Param> params) {
        auto s = db().prepare(sql);
        ASSERT_TRUE(s) << sql << ": " << s.error().message();
        auto r = s->execute(params);
        ASSERT_TRUE(r) << sql << ": " << r.error().message();
    }

    WorkId work(const WorkRow& w) {
        const WorkId id(next_id());
        // A season or an episode files under the top of its tree.
        std::string root = id.to_string();
        if (w.parent) root = root_of(*w.parent);
        // ?8 fills both created_at and updated_at. A braced list is evaluated left to right, so
        // ++clock_ runs before clock_ is read for deleted_at, and a deleted row has the same value
        // in all three columns.
        exec("INSERT INTO work (id, kind, parent_id, original_title, year, runtime_min, liked, created_at, updated_at,"
             " deleted_at, sort_title, root_id, sort_as_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9, ?10, ?11, ?12)",
             {id, w.kind, w.parent, w.title, w.year, w.runtime, w.liked, ++clock_,
              w.deleted ? std::optional<std::int64_t>(clock_) : std::nullopt, lower(w.title), root, w.sort_as_key});
        return id;
    }
    WorkId movie(std::string title, std::optional<std::int32_t> year = std::nullopt) {
        WorkRow w;
        w.title = std::move(title);
        w.year = year;
        return work(w);
    }

    EditionId edition(const EditionRow& e) {
        const EditionId id(next_id());
        // The position comes from a counter shared with items, discs and tracks. In a fresh
        // library the first edition gets 0 and its item 1, so positions give an order but do not
        // restart for each edition.
        exec("INSERT INTO edition (id, label, medium, nature, ownership, created_at, updated_at, deleted_at,"
             " purchase_date, purchase_price_cents, currency, store, packaging, slipcover, position)"
             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
             {id, e.label, e.medium, e.nature, e.ownership, ++clock_,
              e.deleted ? std::optional<std::int64_t>(clock_) : std::nullopt, e.purchase_date, e.price, e.currency,
              e.store, e.packaging, e.slipcover, positions_++});
        return id;
    }

    void item(const EditionId& edition, const WorkId& work) {
        exec("INSERT INTO edition_item (id, edition_id, work_id, position) VALUES (?1, ?2, ?3, ?4)",
             {next_id(), edition, work, positions_++});
    }

    Uuid viewing(const WorkId& work, const ViewingRow& v) { return viewing_with_id(next_id(), work, v); }
    // Lets a test pick the id itself, for cases where it must not follow creation order.
    Uuid viewing_with_id(const Uuid& id, const WorkId& work, const ViewingRow& v) {
        exec("INSERT INTO viewing (id, work_id, watched_on, edition_id, rating, notes, position)"
             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
             {id, work, v.watched_on, v.edition, v.rating, v.notes, v.position});
        return id;
    }

    // Both dates come from the caller; the clock is not advanced, and the row gets no id of its
    // own.
    void watch(const WorkId& work, std::string added_on, std::int64_t added_at,
               std::optional<EditionId> edition = std::nullopt) {
        exec("INSERT INTO watchlist (work_id, edition_id, added_on, added_at) VALUES (?1, ?2, ?3, ?4)",
             {work, edition, added_on, added_at});
    }

    void title(const WorkId& work, std::string title, std::string language, std::int64_t position = 0) {
        exec("INSERT INTO work_title (id, work_id, title, kind, language_code, position, sort_title)"
             " VALUES (?1, ?2, ?3, 'localized', ?4, ?5, ?6)",
             {next_id(), work, title, language, position, lower(title)});
    }

    // The full-text entry of a top work, as the index upkeep writes it.
    void search_entry(const WorkId& work, std::string content) {
        // The same number is doc_id in one table and rowid in the other, which is what ties the
        // text to its work.
        const auto doc = ++docs_;
        exec("INSERT INTO work_search_doc (doc_id, work_id) VALUES (?1, ?2)", {doc, work});
        exec("INSERT INTO work_search (rowid, content, publishers) VALUES (?1, ?2, '')", {doc, content});
    }

    void disc(const EditionId& edition) {
        exec("INSERT INTO disc (id, edition_id, position) VALUES (?1, ?2, ?3)", {next_id(), edition, positions_++});
    }

    void video(const EditionId& edition, std::optional<std::string> resolution, Hdr hdr = {}) {
        exec("INSERT INTO video_track (id, edition_id, resolution, hdr10, hdr10_plus, dolby_vision, hlg, position)"
             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
             {next_id(), edition, resolution, hdr.hdr10, hdr.hdr10_plus, hdr.dolby_vision, hdr.hlg, positions_++});
    }

    void audio(const EditionId& edition, std::optional<std::string> object_format) {
        exec("INSERT INTO audio_track (id, edition_id, object_format, position) VALUES (?1, ?2, ?3, ?4)",
             {next_id(), edition, object_format, positions_++});
    }

    void delete_work(const WorkId& work) {
        // Touches this one row: descendants stay live and updated_at keeps its value.
        exec("UPDATE work SET deleted_at = 1 WHERE id = ?1", {work});
    }

private:
    static std::string lower(std::string s) {
        // Changes ASCII letters alone and leaves the bytes of accented letters as they are, so
        // "École" keeps its capital.
        for (auto& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    }
    std::string root_of(const WorkId& id) {
        auto s = db().prepare("SELECT root_id FROM work WHERE id = ?1");
        EXPECT_TRUE(s);
        EXPECT_TRUE(s->bind_all({id}));
        // An error and a missing row both become false here, so an unknown parent fails the test.
        // EXPECT is used because ASSERT needs a function returning void.
        EXPECT_TRUE(s->step().value_or(false));
        return s->text(0).value_or("");
    }

    std::optional<Database> db_;
    std::uint64_t counter_ = 0;
    // Incremented before use, so the first work or edition is stamped 1'700'000'000'001 and no two
    // of them share a creation time.
    std::int64_t clock_ = 1'700'000'000'000;
    std::int64_t positions_ = 0;
    std::int64_t docs_ = 0;
};

} // namespace personal_rows
