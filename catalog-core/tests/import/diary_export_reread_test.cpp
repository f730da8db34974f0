// The diary export read back by our own Letterboxd reader: what one writes the other reads as written,
// backslashes, quotes, line breaks and markup characters included; and imported into a new library,
// every viewing comes back, the undated ones too.
#include <algorithm>
#include <map>
#include <tuple>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/collection/letterboxd_import.hpp"
#include "catalog_core/export/diary_export.hpp"
#include "catalog_core/import/letterboxd.hpp"
#include "temp_dir.hpp"

using namespace catalog_core;

namespace {

// set_level returns nothing, so the comma supplies a value to initialise with. The call runs
// during static initialisation, ahead of the tests, and hides messages below warning level.
const bool quiet_logs = (spdlog::set_level(spdlog::level::warn), true);

TEST(DiaryExportReread, OurReaderGivesBackTheViewings) {
    auto opened = Catalog::open_in_memory();
    ASSERT_TRUE(opened);
    Catalog& catalog = *opened;
    // Each note is hard in its own way: a backslash at the end could swallow the closing quote, a
    // quote or comma could end the cell early, and &amp; must come back as those five characters,
    // not as a bare &.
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
    // The index becomes the last digit of the date, which works for up to ten notes: 2024-05-10 is
    // rated 1 and 2024-05-13 is rated 4, so a value that lands on the wrong row shows.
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
    // The result has two layers: reading can succeed and still hold no export. Both are checked
    // before the inner value is used.
    ASSERT_TRUE(*read);
    const auto& diary = (*read)->diary;
    ASSERT_EQ(diary.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // Compared by position, which relies on the rows coming back in the order of the viewings,
        // here by date and by insertion alike.
        const auto& v = diary[i];
        EXPECT_EQ(v.film.name, w.original_title);
        EXPECT_EQ(v.film.year, 1979);
        EXPECT_EQ(v.film.tmdb, "348");
        EXPECT_EQ(v.film.imdb, "tt0078748");
        EXPECT_EQ(v.film.letterboxd, "boxd.it/29Aq");
        EXPECT_EQ(v.date, fmt::format("2024-05-1{}", i));
        EXPECT_EQ(v.rating, static_cast<std::int32_t>(i + 1));
        std::string expected = notes[i];
        // The one change allowed is in line ends: \r\n comes back as \n. Erasing one character at
        // the match removes the carriage return alone, so the search finds one pair fewer each
        // time and ends.
        for (std::size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
        EXPECT_EQ(v.review, expected) << i;
    }
}

// What of a viewing the diary file carries: the date when it is a full one, the rating, the notes.
using Carried = std::tuple<std::optional<std::string>, std::optional<std::int32_t>, std::optional<std::string>>;

std::vector<Carried> carried(const std::vector<Viewing>& viewings) {
    std::vector<Carried> out;
    for (const auto& v : viewings) {
        // A full date such as 2024-05-10 has ten characters. Shorter ones, such as 2024-05 or
        // 2023, become undated here, as they do in the file.
        auto date = v.watched_on && v.watched_on->size() == 10 ? v.watched_on : std::nullopt;
        out.emplace_back(date, v.rating, v.notes);
    }
    // Sorting lets two lists be compared whatever order the viewings are stored in, while repeats
    // still count.
    std::sort(out.begin(), out.end());
    return out;
}

// Each call makes a new id, so two viewings alike in date, rating and notes remain two separate
// viewings.
Viewing viewing_on(std::optional<std::string> date, std::optional<std::int32_t> rating = std::nullopt,
                   std::optional<std::string> notes = std::nullopt) {
    return Viewing{*Uuid::new_v7(), std::move(date), std::nullopt, rating, std::move(notes)};
}

TEST(DiaryExportReread, UndatedViewingsComeBackUndatedAndNoneIsLost) {
    auto opened = Catalog::open_in_memory();
    ASSERT_TRUE(opened);
    Catalog& catalog = *opened;
    Work alien;
    alien.id = WorkId(*Uuid::new_v7());
    alien.kind = WorkKind::Movie;
    alien.original_title = "Alien";
    alien.year = 1979;
    alien.external_ids = {{"letterboxd", "boxd.it/29Aq", {}}};
    // Several of these differ in little but their number. An import that merged rows of the same
    // day, or rows without a date, would lose some.
    alien.viewings = {
        viewing_on(std::nullopt, 7, "no date, \"quoted\"\nand a second line"), // undated, rated, reviewed
        viewing_on(std::nullopt),                                                // undated, nothing else
        viewing_on(std::nullopt, std::nullopt, "undated review only"),
        viewing_on("2024-05", 4),                                                // a month only: written undated
        viewing_on("2024-05-10", 9, "dated"),
        viewing_on("2024-05-10"),                                                // the same day again
    };
    ASSERT_TRUE(catalog.save_work(alien));
    Work brazil;
    brazil.id = WorkId(*Uuid::new_v7());
    brazil.kind = WorkKind::Movie;
    brazil.original_title = "Brazil";
    brazil.year = 1985;
    // In the file these are three identical rows, as the year alone is not a full date. The film
    // has no external id, so its name and year are all that identify it.
    brazil.viewings = {viewing_on(std::nullopt), viewing_on(std::nullopt), viewing_on("2023")};
    ASSERT_TRUE(catalog.save_work(brazil));
    const std::size_t total = alien.viewings.size() + brazil.viewings.size();

    TempDir dir("rvh-diary-undated");
    const auto path = dir.path / "diary.csv";
    auto done = diary_export::export_diary(catalog, path, std::nullopt);
    ASSERT_TRUE(done) << done.error().message();
    ASSERT_EQ(done->viewings, total);

    auto read = letterboxd::read_export(path);
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_TRUE(*read);
    const auto& diary = (*read)->diary;
    EXPECT_EQ((*read)->skipped, 0u);
    ASSERT_EQ(diary.size(), total) << "every exported row is read back";
    // Four of Alien's, counting the one with only a month, and all three of Brazil's. The other
    // two are the viewings of 2024-05-10.
    EXPECT_EQ(std::count_if(diary.begin(), diary.end(), [](const auto& v) { return v.date.empty(); }), 7);

    // Into a new library: the same viewings on the same films, and a second run adds nothing.
    auto fresh = Catalog::open_in_memory();
    ASSERT_TRUE(fresh);
    auto run = collection_import::letterboxd_run(*fresh, **read, LetterboxdSettings{true});
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->viewings, total);
    ASSERT_EQ(run->created.size(), 2u);
    std::map<std::string, Work> created;
    for (const auto& id : run->created) {
        auto work = fresh->work(id);
        ASSERT_TRUE(work) << work.error().message();
        // The key is copied before the work is moved from: emplace receives references, and the
        // pair builds its first member before its second.
        created.emplace(work->original_title, std::move(*work));
    }
    for (const Work* original : {&alien, &brazil}) {
        ASSERT_TRUE(created.contains(original->original_title)) << original->original_title;
        // Both sides go through carried, because the imported viewings have lost partial dates
        // such as 2024-05.
        EXPECT_EQ(carried(created.at(original->original_title).viewings), carried(original->viewings))
            << original->original_title;
    }
    // Against the library just filled, each of the nine rows must find its own match, the three
    // identical ones of Brazil included, so that nothing is left to add, dated or undated.
    auto again = collection_import::letterboxd_preview(*fresh, **read, LetterboxdSettings{true});
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->viewings + again->undated, 0u);
    EXPECT_EQ(again->already, total);
}

// What a library holds of a work that its diary file carries back: name, year, identifiers (sorted)
// and viewings.
using WorkShape = std::tuple<std::string, std::optional<std::int32_t>, std::vector<std::string>, std::vector<Carried>>;

// Leaves out the work's own id, since works made by an import cannot be expected to share it, and
// sorts identifiers and viewings so that their order does not matter.
WorkShape shape_of(const Work& w) {
    std::vector<std::string> ids;
    for (const auto& id : w.external_ids) ids.push_back(id.provider + ":" + id.value);
    std::sort(ids.begin(), ids.end());
    return {w.original_title, w.year, ids, carried(w.viewings)};
}

Work film(std::string title, std::int32_t year, std::vector<ExternalId> ids, std::vector<Viewing> viewings) {
    Work w;
    w.id = WorkId(*Uuid::new_v7());
    w.kind = WorkKind::Movie;
    w.original_title = std::move(title);
    w.year = year;
    w.external_ids = std::move(ids);
    w.viewings = std::move(viewings);
    return w;
}

// Works of one name and year told apart by their tmdb ids or links come back as themselves, from the
// whole diary and from a file per year read one after the other.
TEST(DiaryExportReread, NamesakesComeBackAsTheWorksTheyWere) {
    auto opened = Catalog::open_in_memory();
    ASSERT_TRUE(opened);
    Catalog& catalog = *opened;
    // The third Hamlet has no tmdb id and shares the date 2021-04-02 with the second, so only its
    // link tells them apart. The Othellos are the reverse case, with tmdb ids and no link.
    const std::vector<Work> works = {
        film("Hamlet", 1948, {{"tmdb", "11111", {}}, {"letterboxd", "boxd.it/hm1", {}}},
             {viewing_on("2020-03-01", 8, "first"), viewing_on(std::nullopt)}),
        film("Hamlet", 1948, {{"tmdb", "22222", {}}, {"letterboxd", "boxd.it/hm2", {}}}, {viewing_on("2021-04-02")}),
        film("Hamlet", 1948, {{"letterboxd", "boxd.it/hm3", {}}}, {viewing_on("2021-04-02"), viewing_on("2022-01-01")}),
        film("Othello", 1952, {{"tmdb", "5001", {}}}, {viewing_on("2020-06-01")}),
        film("Othello", 1952, {{"tmdb", "5002", {}}}, {viewing_on("2021-06-01"), viewing_on(std::nullopt, 6, "undated")}),
    };
    std::vector<WorkShape> expected;
    for (const auto& w : works) {
        ASSERT_TRUE(catalog.save_work(w));
        expected.push_back(shape_of(w));
    }
    // Both sides are sorted, because works are created in the order the files bring them, not in
    // the order of this list.
    std::sort(expected.begin(), expected.end());

    TempDir dir("rvh-diary-namesakes");
    // Each file read into the same new library in turn; the shapes of the works made.
    const auto read_back = [&](const std::vector<std::optional<std::string>>& years) {
        // One library for all the files of a call, so a later file has to find the works an
        // earlier one made, and a new library for the next call, so the orders do not affect each
        // other.
        auto fresh = Catalog::open_in_memory();
        EXPECT_TRUE(fresh);
        std::vector<WorkId> created;
        for (const auto& year : years) {
            const auto path = dir.path / fmt::format("diary {}.csv", year.value_or("all"));
            auto done = diary_export::export_diary(catalog, path, year);
            EXPECT_TRUE(done) << done.error().message();
            auto read = letterboxd::read_export(path);
            EXPECT_TRUE(read && *read) << path;
            auto run = collection_import::letterboxd_run(*fresh, **read, LetterboxdSettings{true});
            EXPECT_TRUE(run) << run.error().message();
            // Gathers the works made by each file. One made a second time by a later file would
            // add a shape and break the comparison.
            created.insert(created.end(), run->created.begin(), run->created.end());
        }
        std::vector<WorkShape> out;
        for (const auto& id : created) out.push_back(shape_of(*fresh->work(id)));
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(read_back({std::nullopt}), expected) << "the whole diary";
    // Here the first Hamlet is made from the 2020 file and gets its undated viewing from the last
    // one.
    EXPECT_EQ(read_back({"2020", "2021", "2022", ""}), expected) << "year by year, then the undated";
    // Now the undated rows come first, so that Hamlet and the second Othello are made from rows
    // without a date, and their dated viewings have to join them later.
    EXPECT_EQ(read_back({"", "2022", "2021", "2020"}), expected) << "the other way round";
}

TEST(DiaryExportReread, RowsTakenForNoViewingAreCounted) {
    TempDir dir("rvh-diary-skipped");
    const auto path = dir.write("diary.csv", "Title,Year,tmdbID,imdbID,LetterboxdURI,WatchedDate,Rating10,Rewatch,Review\n"
                                             "Alien,1979,,,,someday,,,\n"
                                             ",1979,,,,2024-01-01,,,\n"
                                             "Alien,1979,,,,,,,\n");
    auto read = letterboxd::read_export(path);
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_TRUE(*read);
    // The first row is skipped because someday is not a date, the second because it has no title.
    // The third has a film and an empty date, which makes it an undated viewing.
    EXPECT_EQ((*read)->diary.size(), 1u);
    EXPECT_EQ((*read)->skipped, 2u);
    auto opened = Catalog::open_in_memory();
    ASSERT_TRUE(opened);
    auto preview = collection_import::letterboxd_preview(*opened, **read, LetterboxdSettings{true});
    ASSERT_TRUE(preview) << preview.error().message();
    // The reader's count of skipped rows is handed on by the preview, even with an empty library.
    EXPECT_EQ(preview->skipped, 2u);
    EXPECT_EQ(json::to_compact(*preview).find("\"ambiguous\""), std::string::npos) << "left out when empty";
}

} // namespace
