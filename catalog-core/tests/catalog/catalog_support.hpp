#pragma once
// A catalogue in a temporary library folder for the facade tests, records to save in it, reference
// rows written straight into the tables, and reading the file back with the sqlite3 program.
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "../db/db_support.hpp"
#include "../db/temp_dir.hpp"
#include "catalog_core/catalog/catalog.hpp"

namespace catalog_test {

using namespace catalog_core;

// The migrations of every new library would fill the output.
inline const bool quiet_logs = (spdlog::set_level(spdlog::level::warn), true);

template <class Id = Uuid>
Id new_id() {
    auto u = Uuid::new_v7();
    EXPECT_TRUE(u);
    if constexpr (std::is_same_v<Id, Uuid>) return *u;
    else return Id(*u);
}

inline Work make_work(WorkKind kind, std::string title, std::optional<WorkId> parent = std::nullopt) {
    Work w;
    w.id = new_id<WorkId>();
    w.kind = kind;
    w.parent_id = parent;
    w.original_title = std::move(title);
    return w;
}

inline Edition make_edition(std::initializer_list<WorkId> works) {
    Edition e;
    e.id = new_id<EditionId>();
    e.medium = "Blu-ray";
    for (const auto& w : works) e.items.push_back({new_id(), w, std::nullopt});
    return e;
}

// (path, code) of each issue, for comparing with a table.
using PathCodes = std::vector<std::pair<std::string, std::string>>;
inline PathCodes path_codes(const Issues& issues) {
    PathCodes out;
    for (const auto& i : issues) out.emplace_back(i.path, std::string(issue_code_text(i.code)));
    return out;
}

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = Catalog::open(dir_.path() / "library");
        ASSERT_TRUE(opened) << opened.error().message();
        catalog_.emplace(std::move(*opened));
    }

    Catalog& catalog() { return *catalog_; }
    db::Database& db() { return catalog_->database(); }
    // Rows changed on the connection so far; a refused operation leaves it as it was.
    std::int64_t writes() { return sqlite3_total_changes(db().handle()); }
    std::filesystem::path db_path() const { return dir_.path() / "library" / "catalog.db"; }

    Work save(Work w) {
        auto saved = catalog().save_work(std::move(w));
        EXPECT_TRUE(saved) << saved.error().message();
        return saved ? saved->value : Work{};
    }
    Edition save(Edition e) {
        auto saved = catalog().save_edition(std::move(e));
        EXPECT_TRUE(saved) << saved.error().message();
        return saved ? saved->value : Edition{};
    }
    Work movie(std::string title) { return save(make_work(WorkKind::Movie, std::move(title))); }

    // A series with `seasons` seasons of `episodes` episodes each, saved one by one.
    struct Tree {
        Work series;
        std::vector<Work> seasons;
        std::vector<std::vector<Work>> episodes;
    };
    Tree series(std::string title, int seasons, int episodes) {
        Tree t;
        t.series = save(make_work(WorkKind::Series, title));
        for (int s = 0; s < seasons; ++s) {
            auto season = make_work(WorkKind::Season, title + " S" + std::to_string(s + 1), t.series.id);
            season.number = s + 1;
            t.seasons.push_back(save(std::move(season)));
            t.episodes.emplace_back();
            for (int e = 0; e < episodes; ++e) {
                auto episode = make_work(WorkKind::Episode,
                                         title + " S" + std::to_string(s + 1) + "E" + std::to_string(e + 1),
                                         t.seasons.back().id);
                episode.number = e + 1;
                t.episodes.back().push_back(save(std::move(episode)));
            }
        }
        return t;
    }

    // Reference rows, written as another part of the program would.
    template <class Id>
    Id reference(std::string_view table, std::string name, bool deleted = false) {
        const Id id = new_id<Id>();
        const std::string sql = "INSERT INTO " + std::string(table) +
                                " (id, name, created_at, updated_at, deleted_at) VALUES (?1, ?2, 1, 1, ?3)";
        auto s = db().prepare_uncached(sql);
        EXPECT_TRUE(s);
        auto done = s->execute({id, name, deleted ? db::Param(std::int64_t{5}) : db::Param(nullptr)});
        EXPECT_TRUE(done) << done.error().message();
        return id;
    }
    TagId tag(std::string name, bool deleted = false) { return reference<TagId>("tag", std::move(name), deleted); }
    GenreId genre(std::string name, bool deleted = false) {
        return reference<GenreId>("genre", std::move(name), deleted);
    }
    CategoryId category(std::string name, bool deleted = false) {
        return reference<CategoryId>("category", std::move(name), deleted);
    }

    // Rows as the sqlite3 program reads them from the file: columns joined by '|', NULL as "NULL".
    std::vector<std::string> cli(const std::string& sql) {
        auto run = db_support::run({"sqlite3", "-readonly", "-nullvalue", "NULL", db_path().string(), sql});
        EXPECT_EQ(run.status, 0) << run.out;
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < run.out.size()) {
            auto end = run.out.find('\n', start);
            if (end == std::string::npos) end = run.out.size();
            lines.push_back(run.out.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
    std::string cli_one(const std::string& sql) {
        auto lines = cli(sql);
        EXPECT_EQ(lines.size(), 1u) << sql;
        return lines.empty() ? std::string() : lines.front();
    }
    std::int64_t cli_int(const std::string& sql) { return std::stoll(cli_one(sql)); }

    // Lets the clock move on, so that the times of two operations differ.
    static void tick() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }

    TempDir dir_;
    std::optional<Catalog> catalog_;
};

inline std::string q(const Uuid& id) { return "'" + id.to_string() + "'"; }
template <class Id>
    requires requires(const Id& id) { id.uuid(); }
std::string q(const Id& id) {
    return q(id.uuid());
}

} // namespace catalog_test
