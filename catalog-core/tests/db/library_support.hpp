#pragma once
// Shared by the library query tests: a small library written through the repositories, and the
// works listing read back as original titles so that failures read as the catalogue.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/db/edition_repo.hpp"
#include "catalog_core/db/library_repo.hpp"
#include "catalog_core/db/work_repo.hpp"
#include "repo_support.hpp"

namespace library_support {

using namespace repo_support;
using db::LibraryFilters;
using db::LibraryQuery;
using Names = std::vector<std::string>;

inline LibraryQuery query(LibrarySort sort = LibrarySort::Title, bool descending = false) {
    LibraryQuery q;
    q.sort = sort;
    q.descending = descending;
    q.title_language = "en";
    return q;
}

inline LibraryQuery filtered(LibraryFilters f) {
    LibraryQuery q = query();
    q.filters = std::move(f);
    return q;
}

inline LibraryQuery searching(std::string search) {
    LibraryQuery q = query();
    q.search = std::move(search);
    return q;
}

class LibraryFixture : public ::testing::Test {
protected:
    Database db = library();
    int next_item = 1;

    void save(const Work& w, std::int64_t now = 1000) {
        auto r = db::work_repo::save_work(db, w, now);
        ASSERT_TRUE(r) << w.original_title << ": " << r.error().message();
    }
    EditionId save_edition(int n, std::vector<WorkId> works, std::int64_t now = 2000, Edition e = {}) {
        e.id = edition_id(n);
        if (e.medium.empty()) e.medium = "Blu-ray";
        for (const auto& w : works) e.items.push_back({uid(10, next_item++), w, std::nullopt});
        auto r = db::edition_repo::save(db, e, now);
        EXPECT_TRUE(r) << r.error().message();
        return e.id;
    }

    // The original titles of the works listed, in their order.
    Names listed(const LibraryQuery& q) {
        auto ids = db::library_repo::library_ids(db, q);
        EXPECT_TRUE(ids) << ids.error().message();
        Names out;
        if (!ids) return out;
        for (const auto& id : *ids)
            out.push_back(db_support::text(db, "SELECT original_title FROM work WHERE id = ?1", {id}).value_or("?"));
        return out;
    }
    Names listed(LibraryFilters f) { return listed(filtered(std::move(f))); }
};

} // namespace library_support
