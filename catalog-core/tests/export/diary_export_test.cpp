/*
 * Checks the CSV diary export at two levels: the text helpers in diary_csv run on small case
 * tables, and whole exports run from an in-memory catalog into a temporary folder. An export test
 * saves works with viewings, calls the exporter, then looks at the returned count and paths, the
 * folder's contents and the rows that Python's csv module parses from the files. Parsing with a
 * separate reader means a quoting mistake shows up as changed data. The last test forks, so that a
 * file size limit applies only to the child.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/export/diary_export.hpp"
#include "export_support.hpp"

using namespace catalog_core;
using namespace catalog_core::diary_export;
using namespace export_test;
namespace fs = std::filesystem;

namespace {

// The comma expression runs set_level while namespace-scope objects are initialised; the bool
// exists only to carry that call.
const bool quiet_logs = (spdlog::set_level(spdlog::level::warn), true);

// Reads every file back with Python's csv module as the Letterboxd importer's convention has it,
// reviews turned back into notes; prints [[title, year, date, rating, rewatch, notes, uri, tmdb,
// imdb], ...] and each file's size and first line.
const char* kReadBack = R"PY(
import csv, html, json, sys
rows, files = [], []
for name in sys.argv[1:]:
    data = open(name, 'rb').read()
    files.append([len(data), data.split(b'\n', 1)[0].decode() + '\n'])
    with open(name, newline='', encoding='utf-8') as f:
        r = csv.reader(f, escapechar='\\', doublequote=False)
        next(r)
        for t, y, tmdb, imdb, uri, d, r10, rw, rev in r:
            notes = html.unescape(rev.replace('<br>', '\n'))
            rows.append([t, y, d, r10, rw, notes, uri, tmdb, imdb])
print(json.dumps({'rows': rows, 'files': files}))
)PY";

struct Viewed {
    std::optional<std::string> date;
    std::optional<std::int32_t> rating;
    std::optional<std::string> notes;
};

// Fills Viewing by position, so a reordering of its members must be followed here; the third one
// stays unset in all these tests.
Viewing viewing(const Viewed& v) {
    return Viewing{*Uuid::new_v7(), v.date, std::nullopt, v.rating, v.notes};
}

Work movie(std::string title, std::optional<std::int32_t> year, std::vector<ExternalId> ids = {},
           std::vector<Viewed> viewed = {}) {
    Work w;
    w.id = WorkId(*Uuid::new_v7());
    w.kind = WorkKind::Movie;
    w.original_title = std::move(title);
    w.year = year;
    w.external_ids = std::move(ids);
    for (const auto& v : viewed) w.viewings.push_back(viewing(v));
    return w;
}

class DiaryExportTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so catalog() is never dereferenced
    // while empty.
    void SetUp() override {
        auto opened = Catalog::open_in_memory();
        ASSERT_TRUE(opened) << opened.error().message();
        catalog_.emplace(std::move(*opened));
    }
    Catalog& catalog() { return *catalog_; }
    // ASSERT_TRUE returns from this helper only: after a failed save the test is marked failed but
    // its body goes on.
    void save(Work w) {
        auto saved = catalog().save_work(std::move(w));
        ASSERT_TRUE(saved) << saved.error().message();
    }
    // The default name stays the same whatever year is exported, so repeated exports in one test
    // write over the same path and must not move on to a "-2" name.
    fs::path target(std::string name = "Reelhaven diary 2024.csv") const { return dir_.path() / name; }
    // Uses EXPECT because ASSERT needs a function returning void; a failed export yields a default
    // DiaryExport, and callers continue with that.
    DiaryExport exported(const std::optional<std::string>& year = std::nullopt) {
        auto done = export_diary(catalog(), target(), year);
        EXPECT_TRUE(done) << done.error().message();
        return done ? *done : DiaryExport{};
    }
    // The script turns <br> into a newline before it unescapes entities, so a literal "<br>" in
    // notes, exported as &lt;br&gt;, would come back as text and not as a line break.
    nlohmann::json read_back(const std::vector<std::string>& files) { return nlohmann::json::parse(python(kReadBack, files)); }
    // A set, since directory_iterator gives entries in no particular order.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.path())) out.insert(e.path().filename().string());
        return out;
    }

    TempDir dir_;
    std::optional<Catalog> catalog_;
};

// Quotes are added for a comma, quote, backslash, CR or LF and for white space at either end, a
// no-break space included. Inside them a quote becomes \" and a backslash \\, so the two
// characters \" grow to six: the outer pair plus two escaped pairs.
TEST(DiaryCsv, QuotesWhatTheImporterWouldMisread) {
    struct Case {
        std::string text, quoted;
    };
    const Case cases[] = {
        {"Alien", "Alien"},
        {"", ""},
        {" Alien", "\" Alien\""},
        {"Alien\t", "\"Alien\t\""},
        {"Alien, again", "\"Alien, again\""},
        {"A \"scary\" one, yes", "\"A \\\"scary\\\" one, yes\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\ronly", "\"cr\ronly\""},
        // A bare backslash would be read as an escape and lost, a final one would swallow the quote.
        {"C:\\films", "\"C:\\\\films\""},
        {"ends with \\", "\"ends with \\\\\""},
        {"\\\"", "\"\\\\\\\"\""},
        {"\xC2\xA0nbsp", "\"\xC2\xA0nbsp\""},
    };
    for (const auto& c : cases) EXPECT_EQ(diary_csv::quote_field(c.text), c.quoted) << c.text;
}

// CRLF gives one <br> and each LF one, while a lone CR stays as it is. Ampersands in the notes
// must be escaped before < and > are, or the & of a fresh &lt; would be escaped again.
TEST(DiaryCsv, ReviewsAsHtml) {
    struct Case {
        std::string notes, html;
    };
    const Case cases[] = {
        {"A<B\nC & D", "A&lt;B<br>C &amp; D"},
        {"a\r\nb\rc\n\nd", "a<br>b\rc<br><br>d"},
        {"&lt; stays text", "&amp;lt; stays text"},
        {"x > y", "x &gt; y"},
    };
    for (const auto& c : cases) EXPECT_EQ(diary_csv::review_html(c.notes), c.html) << c.notes;
}

// Number 1 is the chosen path unchanged. Later numbers go before the last extension only, so
// a.b.txt gives a.b-2.txt, and a name without an extension gains .csv.
TEST(DiaryCsv, NumberedFileNames) {
    struct Case {
        fs::path chosen;
        std::uint32_t n;
        fs::path path;
    };
    const Case cases[] = {
        {"/d/Reelhaven diary 2024.csv", 1, "/d/Reelhaven diary 2024.csv"},
        {"/d/Reelhaven diary 2024.csv", 2, "/d/Reelhaven diary 2024-2.csv"},
        {"/d/Reelhaven diary 2024.csv", 13, "/d/Reelhaven diary 2024-13.csv"},
        {"/d/export", 3, "/d/export-3.csv"},
        {"/d/a.b.txt", 2, "/d/a.b-2.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(diary_csv::numbered_path(c.chosen, c.n), c.path) << c.chosen << " " << c.n;
}

TEST_F(DiaryExportTest, EmptyDiaryGivesOneHeaderOnlyFile) {
    // The work has no viewings, so it must add no row; the file is still created and listed.
    save(movie("Alien", 1979));
    for (const std::optional<std::string>& year : {std::optional<std::string>(), std::optional<std::string>("2024")}) {
        const auto done = exported(year);
        EXPECT_EQ(done, (DiaryExport{0, {target().string()}}));
        const auto text = read_file(target());
        EXPECT_EQ(text, diary_csv::kHeader);
        // Pins the header's length, its closing newline included, so an edit to kHeader has to be
        // made here as well.
        EXPECT_EQ(text.size(), 75u);
    }
}

TEST_F(DiaryExportTest, FieldsAndOrderOfTheDiary) {
    // The undated viewing is entered second but sorts first, which makes the 2024-05-10 one the
    // rewatch. Of the two TMDB ids the row must carry 348, not the tmdb_tv one.
    Work alien = movie("Alien", 1979,
                       {{"tmdb_tv", "9", {}}, {"tmdb", "348", {}}, {"imdb", "tt0078748", {}}, {"letterboxd", "alien", {}}},
                       {{"2024-05-10", 8, "Still scary, \"really\"\nA<B & C\\"}, {std::nullopt, 3, std::nullopt}});
    Work brazil = movie("Brazil", std::nullopt, {{"letterboxd", "boxd.it/29Aq", {}}},
                        {{"2024", std::nullopt, "C:\\films\\brazil"}, {"2024-05", 10, "\\"}, {"2023-12-31", 1, "first"}});
    // The English localized title is expected in the rows, ahead of both the original title and
    // the French one.
    brazil.titles.push_back({*Uuid::new_v7(), "Brésil", TitleKind::Localized, "fr", std::nullopt});
    brazil.titles.push_back({*Uuid::new_v7(), "Brazil (UK)", TitleKind::Localized, "en", std::nullopt});
    save(alien);
    save(brazil);

    const auto done = exported();
    ASSERT_EQ(done.viewings, 5u);
    const auto back = read_back(done.files);
    const std::string lb = "https://letterboxd.com/film/alien/";
    const std::string bz = "https://boxd.it/29Aq";
    // Undated first, then by the date's text (a year-only date before its months); Rewatch counts
    // in that order, not in the order of entry.
    const auto expected = nlohmann::json::parse(R"J([
        ["Alien", "1979", "", "3", "", "", "LB", "348", "tt0078748"],
        ["Brazil (UK)", "", "2023-12-31", "1", "", "first", "BZ", "", ""],
        ["Brazil (UK)", "", "", "", "true", "C:\\films\\brazil", "BZ", "", ""],
        ["Brazil (UK)", "", "", "10", "true", "\\", "BZ", "", ""],
        ["Alien", "1979", "2024-05-10", "8", "true", "Still scary, \"really\"\nA<B & C\\", "LB", "348", "tt0078748"]
    ])J");
    auto rows = back["rows"];
    for (auto& r : rows) {
        if (r[6] == lb) r[6] = "LB";
        if (r[6] == bz) r[6] = "BZ";
    }
    // Comparing indented dumps puts each value on its own line, which makes a mismatch easy to
    // find.
    EXPECT_EQ(rows.dump(1), expected.dump(1));
    const auto text = read_file(target());
    // Checks the raw bytes, which the parsed rows can't show: plain fields carry no quotes and
    // missing values are empty between their commas.
    EXPECT_NE(text.find("\nAlien,1979,348,tt0078748,https://letterboxd.com/film/alien/,,3,,\n"), std::string::npos) << text;
}

TEST_F(DiaryExportTest, TwentyThousandViewingsSplitUnderOneMegabyte) {
    // 200 works of 100 viewings, each line about 180 bytes: four files.
    const std::string review(120, 'r');
    std::vector<std::string> expected;
    // For w = 13 and v = 16 the date is 2011-02-17 and the rating 7. Each work spans many years,
    // so the sorted output has to interleave works, and works twelve apart share their dates.
    for (int w = 0; w < 200; ++w) {
        std::vector<Viewed> viewed;
        for (int v = 0; v < 100; ++v)
            viewed.push_back({fmt::format("20{:02}-{:02}-{:02}", 10 + v % 15, 1 + w % 12, 1 + v % 28), 1 + v % 10,
                              fmt::format("{} {}, \"{}\"", review, w, v)});
        save(movie(fmt::format("Film {}", w), 1950 + w % 70, {}, viewed));
    }
    const auto done = exported();
    ASSERT_EQ(done.viewings, 20000u);
    ASSERT_GE(done.files.size(), 3u);
    for (std::size_t i = 0; i < done.files.size(); ++i) {
        // Index 1 is the second file and carries "-2"; no file is named "-1".
        const auto name = i == 0 ? std::string("Reelhaven diary 2024.csv") : fmt::format("Reelhaven diary 2024-{}.csv", i + 1);
        EXPECT_EQ(done.files[i], target(name).string());
    }
    std::set<std::string> on_disk;
    for (const auto& f : done.files) on_disk.insert(fs::path(f).filename().string());
    EXPECT_EQ(names(), on_disk) << "no temporary file left";

    const auto back = read_back(done.files);
    ASSERT_EQ(back["rows"].size(), 20000u);
    const auto& sizes = back["files"];
    // Every file but the last must end within 400 bytes of the limit, a margin wider than one of
    // these lines, since a line that doesn't fit moves whole to the next file.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_LE(sizes[i][0].get<std::size_t>(), diary_csv::kMaxFileBytes);
        if (i + 1 < sizes.size())
            EXPECT_GT(sizes[i][0].get<std::size_t>(), diary_csv::kMaxFileBytes - 400) << "filled before the next begins";
        EXPECT_EQ(sizes[i][1], std::string(diary_csv::kHeader));
    }
    std::set<std::string> dates;
    // Carried across file boundaries, so the order must hold over the whole set. ISO dates compare
    // correctly as text, and equal dates are allowed.
    std::string last;
    for (const auto& r : back["rows"]) {
        const std::string d = r[2];
        EXPECT_LE(last, d);
        last = d;
        EXPECT_TRUE(r[5].get<std::string>().starts_with(review));
    }
}

TEST_F(DiaryExportTest, YearFilter) {
    save(movie("Alien", 1979, {}, {{"2023-02-01", 4, {}}, {"2024-03-01", 6, {}}, {std::nullopt, 2, {}}}));
    struct Case {
        std::optional<std::string> year;
        std::vector<std::string> ratings;
    };
    // An empty year selects the undated viewing, while no year selects everything. 1999 matches
    // nothing and still has to give a file the reader can open.
    const Case cases[] = {{"2024", {"6"}}, {"", {"2"}}, {std::nullopt, {"2", "4", "6"}}, {"1999", {}}};
    for (const auto& c : cases) {
        const auto done = exported(c.year);
        std::vector<std::string> ratings;
        const auto back = read_back(done.files);
        for (const auto& r : back["rows"]) ratings.push_back(r[3]);
        EXPECT_EQ(ratings, c.ratings) << c.year.value_or("(all)");
    }
}

TEST_F(DiaryExportTest, UnwritableFolderAnswersIoAndWritesNothing) {
    save(movie("Alien", 1979, {}, {{"2024-03-01", 6, {}}}));
    // The folder "gone" doesn't exist, and the empty listing below shows that the export doesn't
    // create it.
    const auto missing = dir_.path() / "gone" / "d.csv";
    auto done = export_diary(catalog(), missing, std::nullopt);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code(), "io");
    EXPECT_NE(done.error().message().find(missing.string()), std::string::npos) << done.error().message();
    EXPECT_TRUE(names().empty());
}

// A disk that fills during the second file: the first stays whole, nothing of the second is left
// and the older file of its name is untouched. The size limit is the process's (and per file), so
// the export runs in a child; the second file holds one line larger than the limit.
TEST_F(DiaryExportTest, WriteRefusedMidwayLeavesNoPartialFile) {
    // All these dates fall in January, so the 3000 short lines sort before the long one of
    // 2024-12-31 and fill the first file.
    for (int w = 0; w < 30; ++w) {
        std::vector<Viewed> viewed;
        for (int v = 0; v < 100; ++v) viewed.push_back({fmt::format("2024-01-{:02}", 1 + v % 28), 5, std::string(100, 'x')});
        save(movie(fmt::format("Film {}", w), 1979, {}, viewed));
    }
    save(movie("Long", 1979, {}, {{"2024-12-31", 5, std::string(1'500'000, 'y')}}));
    write_file(target("Reelhaven diary 2024-2.csv"), "older export\n");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default SIGXFSZ kills the process; when it is ignored, the oversized write fails with
        // an error the export can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit changes. It lies above the size of the short lines together and
        // below the 1,500,000 characters of the long note.
        limit.rlim_cur = 1'200'000;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        // The child works on its forked copy of the in-memory catalog. It leaves through _exit, so
        // neither the fixture's destructors nor the rest of the test run happen twice. Status 0
        // means the expected io error, 2 a refused limit, 3 an export that succeeded and 4 another
        // error.
        auto done = export_diary(catalog(), target(), std::nullopt);
        ::_exit(done ? 3 : done.error().code() == "io" ? 0 : 4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Fails if a signal ended the child, in which case there is no exit status to read.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(names(), (std::set<std::string>{"Reelhaven diary 2024.csv", "Reelhaven diary 2024-2.csv"}));
    EXPECT_EQ(read_file(target("Reelhaven diary 2024-2.csv")), "older export\n");
    // Only the first file is read back; the other still holds the older text, which is no CSV of
    // this layout.
    EXPECT_EQ(read_back({target().string()})["rows"].size(), 3000u);
}

} // namespace
