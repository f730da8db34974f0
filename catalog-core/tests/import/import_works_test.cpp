/*
 * Checks the helpers that work on rows already built: the key that identifies a work, the merging
 * of one work into another, row titles, loose text comparison, error paths, id replacement and the
 * log line of a stopped import. The works are made in memory by import_work and viewing, so no
 * file is read. Except for the log test, which swaps spdlog's default logger for its duration, the
 * tests share no state.
 */
#include "catalog_core/domain/validation/validate.hpp"
#include "catalog_core/import/import_rows.hpp"

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>

using namespace catalog_core;

namespace {

// The kind is left as with_title sets it, which the merging test relies on when it expects a
// movie.
ImportWork import_work(std::string title, std::optional<std::int32_t> year = std::nullopt,
                       std::vector<ExternalId> ids = {}) {
    ImportWork w;
    w.work = *Work::with_title(std::move(title));
    w.work.year = year;
    w.work.external_ids = std::move(ids);
    return w;
}

// Gives a fresh id each time, so two viewings of one date are equal by date and still differ as
// objects.
Viewing viewing(std::optional<std::string> date) {
    Viewing v;
    v.id = *Uuid::new_v7();
    v.watched_on = std::move(date);
    return v;
}

} // namespace

TEST(ImportWorks, WorkKeys) {
    struct Case {
        ImportWork work;
        std::string key;
    };
    auto season = import_work("Season 2");
    season.work.number = 2;
    season.series = *Work::with_title("The Wire");
    season.series->external_ids = {{"tmdb_tv", "1438", std::nullopt}};
    // Copied after the series got its id, so the two differ in the number alone: 2 gives "#2" and
    // none gives "#0".
    auto unnumbered = season;
    unnumbered.work.number.reset();
    // An external id makes the key if its provider is one of those used for keys. A tmdb_tv id
    // goes before an imdb id listed ahead of it, and of two imdb ids the first is taken. Otherwise
    // the key is the title in lower case without its article, then "|" and the year, which is left
    // empty when unknown. A season is keyed by its series' id and its own number.
    for (const auto& c : std::initializer_list<Case>{
             {import_work("The Matrix", 1999, {{"tmdb", "603", std::nullopt}}), "tmdb:603"},
             {import_work("The Matrix", 1999), "title:matrix|1999"},
             {import_work("Matrix", 1999), "title:matrix|1999"},
             {import_work("The Matrix"), "title:matrix|"},
             {import_work("X", std::nullopt, {{"tmdb_tv", "603", std::nullopt}}), "tmdb_tv:603"},
             {import_work("X", std::nullopt, {{"imdb", "tt1", std::nullopt}, {"tmdb_tv", "5", std::nullopt}}), "tmdb_tv:5"},
             {import_work("X", std::nullopt, {{"imdb", "tt1", std::nullopt}, {"imdb", "tt2", std::nullopt}}), "imdb:tt1"},
             {import_work("X", std::nullopt, {{"other", "https://x", std::nullopt}}), "title:x|"},
             {import_work("Ancient", -44), "title:ancient|-44"},
             {season, "tmdb_tv:1438#2"},
             {unnumbered, "tmdb_tv:1438#0"},
         }) {
        EXPECT_EQ(import_work_key(c.work), c.key) << c.work.work.original_title;
    }
}

TEST(ImportWorks, Absorb) {
    auto self = import_work("Alien", std::nullopt, {{"tmdb", "348", std::nullopt}});
    self.work.personal_rating = 6;
    self.work.overview = "Mine";
    self.genres = {"Drama"};
    self.work.viewings = {viewing("2020-01-01"), viewing(std::nullopt)};

    auto other = import_work("Alien (1979)", 1979, {{"tmdb", "999", std::nullopt}, {"imdb", "tt0078748", "IMDb"}});
    other.work.personal_rating = 8;
    other.work.runtime_min = 117;
    other.work.overview = "Theirs";
    other.work.notes = "Boxed";
    other.work.kind = WorkKind::Series;
    // Two spellings of Horror test that repeats are also dropped within the incoming list, not
    // just against the genres already held.
    other.genres = {"drama", "Horror", "HORROR"};
    other.tags = {"Cult"};
    other.category = {"Films", "SF"};
    other.work.viewings = {viewing("2020-01-01"), viewing(std::nullopt), viewing("2021-02-02")};
    other.work.titles.push_back({*Uuid::new_v7(), "Alien, le 8e passager", TitleKind::Localized, "fr", std::nullopt});

    // Absorbing fills gaps: what the work already has stays, so rating 6 and "Mine" survive while
    // the missing year and runtime are taken over. Title, kind and alternative titles are not
    // taken from the other work.
    self.absorb(other);
    const auto& w = self.work;
    EXPECT_EQ(w.original_title, "Alien");
    EXPECT_EQ(w.kind, WorkKind::Movie);
    EXPECT_TRUE(w.titles.empty());
    EXPECT_EQ(w.year, 1979);
    EXPECT_EQ(w.runtime_min, 117);
    EXPECT_EQ(w.personal_rating, 6);
    EXPECT_EQ(w.overview, "Mine");
    EXPECT_EQ(w.notes, "Boxed");
    // One id per provider: the second tmdb id 999 is dropped, the imdb id is added with its label.
    EXPECT_EQ(w.external_ids, (std::vector<ExternalId>{{"tmdb", "348", std::nullopt}, {"imdb", "tt0078748", "IMDb"}}));
    // Viewings are matched by date, not by id, and an undated one matches an undated one. Of the
    // three incoming, just the one of 2021 is new.
    ASSERT_EQ(w.viewings.size(), 3u);
    EXPECT_EQ(w.viewings[2], other.work.viewings[2]); // copied with its id
    EXPECT_EQ(self.genres, (std::vector<std::string>{"Drama", "Horror"}));
    EXPECT_EQ(self.tags, (std::vector<std::string>{"Cult"}));
    EXPECT_EQ(self.category, (std::vector<std::string>{"Films", "SF"}));

    auto keeps = import_work("A");
    keeps.category = {"Mine"};
    keeps.absorb(other);
    // A category path is kept or taken as a whole; the steps of two paths are not mixed.
    EXPECT_EQ(keeps.category, (std::vector<std::string>{"Mine"}));
}

TEST(ImportWorks, RowTitles) {
    auto row_with = [](std::vector<ImportWork> works, std::optional<std::string> label) {
        ImportRow row;
        row.works = std::move(works);
        row.edition.label = std::move(label);
        return row;
    };
    auto episode = import_work("Pilot");
    episode.series = *Work::with_title("Lost");
    struct Case {
        ImportRow row;
        std::string title;
    };
    // The edition's label names the row when it holds several works, such as a box. With one work
    // the label is passed over, and without works the title is empty even if a label exists. An
    // episode is preceded by its series.
    for (const auto& c : std::initializer_list<Case>{
             {row_with({import_work("A"), import_work("B"), import_work("C")}, "Trilogy"), "Trilogy"},
             {row_with({import_work("A"), import_work("B"), import_work("C")}, std::nullopt), "A"},
             {row_with({import_work("A")}, "Collector"), "A"},
             {row_with({}, "Trilogy"), ""},
             {row_with({episode}, std::nullopt), "Lost \u2014 Pilot"},
         }) {
        EXPECT_EQ(import::row_title(c.row), c.title);
    }
}

TEST(ImportWorks, TextsMatch) {
    using Opt = std::optional<std::string>;
    struct Case {
        Opt a, b;
        bool match;
    };
    // Blank text and absent text count as equal, outer spaces and letter case are ignored, also
    // for accented letters. The accents themselves still matter, so "ete" does not match "été".
    for (const auto& c : std::initializer_list<Case>{
             {"  Blu-ray ", "blu-ray", true},
             {"", std::nullopt, true},
             {std::nullopt, std::nullopt, true},
             {" ", "", true},
             {"A", std::nullopt, false},
             {"\u00C9T\u00C9", "\u00E9t\u00E9", true},
             {"ete", "\u00E9t\u00E9", false},
         }) {
        EXPECT_EQ(import::texts_match(c.a, c.b), c.match) << c.a.value_or("(none)") << " / " << c.b.value_or("(none)");
    }
}

TEST(ImportWorks, ErrorPathsAndRemap) {
    EXPECT_EQ(import::error_paths(Issues{Issue::error("year", IssueCode::OutOfRange), Issue::warning("titles[0]", IssueCode::Duplicate),
                                         Issue::error("items", IssueCode::Required)}),
              (std::vector<std::string>{"year", "items"}));

    ImportRow row;
    row.works.push_back(import_work(""));
    row.works[0].work.year = -5;
    auto from_row = import::error_paths(row);
    std::vector<std::string> expected;
    // The expected paths come from the validators themselves, so the test holds the order, works
    // before the edition, and the dropping of warnings, without fixing which fields fail.
    for (const auto& issue : validation::validate_work(row.works[0].work)) {
        if (issue.severity == Severity::Error) expected.push_back(issue.path);
    }
    for (const auto& issue : validation::validate_edition(row.edition)) {
        if (issue.severity == Severity::Error) expected.push_back(issue.path);
    }
    // Without this check two empty lists would compare equal and prove nothing.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(from_row, expected);

    auto a = *WorkId::generate();
    auto b = *WorkId::generate();
    auto c = *WorkId::generate();
    std::unordered_map<WorkId, WorkId> map{{a, c}};
    // An id without an entry in the map stays as it is; order and repeats are kept, so a, b, a
    // becomes c, b, c.
    EXPECT_EQ(import::remap_ids(std::vector<WorkId>{a, b, a}, map), (std::vector<WorkId>{c, b, c}));
    EXPECT_TRUE(import::remap_ids(std::vector<WorkId>{}, map).empty());
}

TEST(ImportWorks, LogStopped) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4);
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    // Set after the new logger is installed, so that it applies to that logger and warnings reach
    // the sink.
    spdlog::set_level(spdlog::level::warn);
    auto error = import::log_stopped(12, sheet::unreadable("broken"));
    // The former logger is put back before the checks, so a failed check does not leave the test's
    // sink in use.
    spdlog::set_default_logger(previous);
    EXPECT_EQ(error.code(), "import.unreadable");
    EXPECT_EQ(error.message(), "unreadable spreadsheet: broken");
    auto lines = sink->last_formatted();
    ASSERT_EQ(lines.size(), 1u);
    // Searched for and not compared whole, as the formatted line has more in front, such as the
    // time. The line bears the import's own logger name, not "test".
    EXPECT_NE(lines[0].find("[catalog_core::catalog::import] [warning] import stopped row=12 err=\"unreadable spreadsheet: broken\""),
              std::string::npos)
        << lines[0];
}
