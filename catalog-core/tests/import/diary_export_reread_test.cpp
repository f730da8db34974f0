// The diary export read back by our own Letterboxd reader: what one writes the other reads as written,
// backslashes, quotes, line breaks and markup characters included.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/export/diary_export.hpp"
#include "catalog_core/import/letterboxd.hpp"
#include "temp_dir.hpp"

using namespace catalog_core;

namespace {

const bool quiet_logs = (spdlog::set_level(spdlog::level::warn), true);

TEST(DiaryExportReread, OurReaderGivesBackTheViewings) {
    auto opened = Catalog::open_in_memory();
    ASSERT_TRUE(opened);
    Catalog& catalog = *opened;
    const std::vector<std::string> notes = {
        "ends with a backslash \\",
        "C:\\films\\alien \"director's cut\", twice",
        "A<B\nC & D\r\nlast &amp; line",
        "plain",
    };
    Work w;
    w.id = WorkId(*Uuid::new_v7());
    w.kind = WorkKind::Movie;
    w.original_title = "Alien, \"the\" \\ film";
    w.year = 1979;
    w.external_ids = {{"tmdb", "348", {}}, {"imdb", "tt0078748", {}}, {"letterboxd", "boxd.it/29Aq", {}}};
    for (std::size_t i = 0; i < notes.size(); ++i)
        w.viewings.push_back({*Uuid::new_v7(), fmt::format("2024-05-1{}", i), std::nullopt,
                              static_cast<std::int32_t>(i + 1), notes[i]});
    ASSERT_TRUE(catalog.save_work(w));

    TempDir dir("rvh-diary-reread");
    const auto path = dir.path / "diary.csv";
    auto done = diary_export::export_diary(catalog, path, std::nullopt);
    ASSERT_TRUE(done) << done.error().message();
    auto read = letterboxd::read_export(path);
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_TRUE(*read);
    const auto& diary = (*read)->diary;
    ASSERT_EQ(diary.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto& v = diary[i];
        EXPECT_EQ(v.film.name, w.original_title);
        EXPECT_EQ(v.film.year, 1979);
        EXPECT_EQ(v.film.tmdb, "348");
        EXPECT_EQ(v.film.imdb, "tt0078748");
        EXPECT_EQ(v.film.letterboxd, "boxd.it/29Aq");
        EXPECT_EQ(v.date, fmt::format("2024-05-1{}", i));
        EXPECT_EQ(v.rating, static_cast<std::int32_t>(i + 1));
        std::string expected = notes[i];
        for (std::size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
        EXPECT_EQ(v.review, expected) << i;
    }
}

} // namespace
