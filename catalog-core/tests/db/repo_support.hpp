#pragma once
// Shared by the work and edition repository tests: a migrated in-memory library, identifiers that
// read well in failures, the reference rows a work or an edition may point at, saves and loads that
// fail the test when the repository fails, and row dumps.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "catalog_core/db/edition_repo.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/db/work_repo.hpp"
#include "catalog_core/domain/edition.hpp"
#include "catalog_core/domain/work.hpp"
#include "db_support.hpp"

namespace repo_support {

using namespace catalog_core;
using catalog_core::db::Database;

// The migrations log a line each; keep test output to failures.
inline const bool quiet_logs = (spdlog::set_level(spdlog::level::warn), true);

inline Database library() {
    auto db = db::open_memory();
    EXPECT_TRUE(db) << db.error().message();
    return std::move(*db);
}

// 00000000-0000-7000-8000-0000000000NN style identifiers; `group` keeps kinds of records apart.
inline Uuid uid(int group, int n) {
    Uuid::Bytes b{};
    b[0] = static_cast<std::uint8_t>(group);
    b[6] = 0x70;
    b[8] = 0x80;
    b[14] = static_cast<std::uint8_t>(n >> 8);
    b[15] = static_cast<std::uint8_t>(n);
    return Uuid(b);
}
inline WorkId work_id(int n) { return WorkId(uid(1, n)); }
inline EditionId edition_id(int n) { return EditionId(uid(2, n)); }
inline CutId cut_id(int n) { return CutId(uid(3, n)); }
inline TagId tag_id(int n) { return TagId(uid(4, n)); }
inline GenreId genre_id(int n) { return GenreId(uid(5, n)); }
inline PersonId person_id(int n) { return PersonId(uid(6, n)); }
inline CategoryId category_id(int n) { return CategoryId(uid(7, n)); }
inline Uuid child_id(int n) { return uid(8, n); } // titles, releases, credits, discs, files, ...

inline void run_sql(Database& db, const std::string& sql, std::initializer_list<db::Param> params = {}) {
    auto s = db.prepare_uncached(sql);
    ASSERT_TRUE(s) << sql << ": " << s.error().message();
    auto r = s->execute(params);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
}

inline void add_tag(Database& db, const TagId& id, const std::string& name) {
    run_sql(db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES (?1, ?2, 1, 1)", {id, name});
}
inline void add_genre(Database& db, const GenreId& id, const std::string& name) {
    run_sql(db, "INSERT INTO genre (id, name, created_at, updated_at) VALUES (?1, ?2, 1, 1)", {id, name});
}
inline void add_category(Database& db, const CategoryId& id, const std::string& name) {
    run_sql(db, "INSERT INTO category (id, name, created_at, updated_at) VALUES (?1, ?2, 1, 1)", {id, name});
}
inline void add_person(Database& db, const PersonId& id, const std::string& name) {
    run_sql(db, "INSERT INTO person (id, name, created_at, updated_at) VALUES (?1, ?2, 1, 1)", {id, name});
}

inline Work movie(const WorkId& id, const std::string& title) {
    Work w;
    w.id = id;
    w.kind = WorkKind::Movie;
    w.original_title = title;
    return w;
}
inline Work child(const WorkId& id, WorkKind kind, const WorkId& parent, const std::string& title,
                  std::optional<std::int32_t> number = std::nullopt) {
    Work w = movie(id, title);
    w.kind = kind;
    w.parent_id = parent;
    w.number = number;
    return w;
}

inline Edition edition_of(const EditionId& id, std::vector<WorkId> works, std::optional<std::string> publisher = {}) {
    Edition e;
    e.id = id;
    e.medium = "Blu-ray";
    e.publisher = std::move(publisher);
    int n = 0;
    for (const auto& w : works) e.items.push_back({uid(9, id.uuid().bytes()[15] * 16 + n++), w, std::nullopt});
    return e;
}

inline void save(Database& db, const Work& w, std::int64_t now = 1) {
    auto r = db::work_repo::save_work(db, w, now);
    ASSERT_TRUE(r) << r.error().message();
}
inline void save(Database& db, const Edition& e, std::int64_t now = 1) {
    auto r = db::edition_repo::save(db, e, now);
    ASSERT_TRUE(r) << r.error().message();
}

// The stored record; an empty one, and a failure, when there is none.
inline Work load(Database& db, const WorkId& id) {
    auto w = db::work_repo::load_work(db, id);
    EXPECT_TRUE(w) << w.error().message();
    EXPECT_TRUE(w && w->has_value());
    return w && *w ? **w : Work{};
}
inline Edition load(Database& db, const EditionId& id) {
    auto e = db::edition_repo::load_edition(db, id);
    EXPECT_TRUE(e) << e.error().message();
    EXPECT_TRUE(e && e->has_value());
    return e && *e ? **e : Edition{};
}

// Every row of a table's selection, for comparing a library before and after.
inline std::vector<std::string> dump(Database& db, const std::string& sql, std::initializer_list<db::Param> params = {}) {
    return db_support::rows(db, sql, params);
}

} // namespace repo_support
