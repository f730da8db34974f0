#pragma once
// A catalogue for the merge tests (in memory, or in a library folder), with genres and people
// written straight into their tables, and small builders of works and source records.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../catalog/catalog_support.hpp"
#include "catalog_core/integrations/source/three_way_merge.hpp"

namespace merge_test {

using namespace catalog_core;
using catalog_test::new_id;

inline void exec(db::Database& db, const std::string& sql, std::initializer_list<db::Param> params) {
    auto s = db.prepare_uncached(sql);
    ASSERT_TRUE(s) << s.error().message();
    auto done = s->execute(params);
    ASSERT_TRUE(done) << done.error().message();
}

// Catalogue rows, optionally with the row's identifier at a source.
inline GenreId add_genre(db::Database& db, const std::string& name,
                         std::optional<std::pair<std::string, std::string>> source = std::nullopt) {
    const auto id = new_id<GenreId>();
    exec(db, "INSERT INTO genre (id, name, created_at, updated_at) VALUES (?1, ?2, 1, 1)", {id, name});
    if (source)
        exec(db, "INSERT INTO genre_source_id (genre_id, source, value) VALUES (?1, ?2, ?3)",
             {id, source->first, source->second});
    return id;
}
inline PersonId add_person(db::Database& db, const std::string& name,
                           std::optional<std::pair<std::string, std::string>> source = std::nullopt) {
    const auto id = new_id<PersonId>();
    exec(db, "INSERT INTO person (id, name, created_at, updated_at) VALUES (?1, ?2, 1, 1)", {id, name});
    if (source)
        exec(db, "INSERT INTO person_source_id (person_id, source, value) VALUES (?1, ?2, ?3)",
             {id, source->first, source->second});
    return id;
}

inline ImportedWork record(std::string title, std::string source = "tmdb", std::string id = "11") {
    ImportedWork r;
    r.source = source;
    r.provider = std::move(source);
    r.id = std::move(id);
    r.tracked = {"tmdb", "imdb"};
    r.original_title = std::move(title);
    return r;
}

inline Work draft(std::string title) { return catalog_test::make_work(WorkKind::Movie, std::move(title)); }

inline WorkTitle title(std::string text, std::optional<std::string> language, std::optional<std::string> region,
                       TitleKind kind = TitleKind::Localized) {
    return {new_id(), std::move(text), kind, std::move(language), std::move(region)};
}

// A catalogue in memory for the texts, links and single merges.
class MemoryCatalog : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = Catalog::open_in_memory();
        ASSERT_TRUE(opened) << opened.error().message();
        catalog_.emplace(std::move(*opened));
    }
    Catalog& catalog() { return *catalog_; }
    db::Database& db() { return catalog_->database(); }

    std::vector<Genre> genres() {
        auto g = db::reference_repo::genres(db());
        EXPECT_TRUE(g);
        return g ? *g : std::vector<Genre>{};
    }

    // One record merged into the draft, with its base and no precedence.
    MergeResult merge(const Work& d, std::vector<MergeInput> inputs, std::vector<FieldFirst> firsts = {},
                      source_merge::TitleLanguages languages = {}) {
        const auto g = genres();
        auto r = source_merge::three_way_merge(d, std::move(inputs), firsts, languages, MergeContext{g, catalog()});
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : MergeResult{};
    }

private:
    std::optional<Catalog> catalog_;
};

inline MergeInput input(ImportedWork r, std::optional<ImportedWork> base = std::nullopt,
                        std::optional<std::vector<ImportField>> fields = std::nullopt) {
    return {std::move(r), std::move(base), {}, {}, std::move(fields)};
}

// (field, local, remote, conflict, bothChanged, useRemote, sources) of each difference.
inline std::vector<std::string> diff_lines(const MergeResult& r) {
    std::vector<std::string> out;
    for (const auto& d : r.diffs) out.push_back(d.write_json());
    return out;
}

} // namespace merge_test

namespace catalog_core::source_merge {
inline void PrintTo(const FieldText& t, std::ostream* os) { *os << "{" << ::testing::PrintToString(t.compare) << ", " << ::testing::PrintToString(t.display) << "}"; }
} // namespace catalog_core::source_merge
