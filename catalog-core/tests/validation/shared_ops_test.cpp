/*
 * Tests small helpers on their own: viewing dates, title keys, stored id lists, numbered file
 * names, folder listing, random names and bulk changes read from JSON. The file tests work on real
 * files in a temporary folder that is removed again at the end of the test. Read errors are
 * produced by handing the listing a replacement for readdir, whose static plan and counter have to
 * be set anew before each listing.
 */
#include "catalog_core/domain/validation/shared_ops.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "validation_support.hpp"

namespace catalog_core {
namespace {

using catalog_core::testing::id;
using nlohmann::json;
namespace fs = std::filesystem;

// The date is JSON rather than text so that a case can pass null for an undated viewing.
json viewing(int n, json date) {
    return {{"id", id(n)}, {"watchedOn", date}, {"editionId", nullptr}, {"rating", nullptr}, {"notes", nullptr}};
}

// Only a full ten-byte date counts, and it is compared as text, with the day itself included.
// "2024" is too short to count even against 2024-01-01, while "9999999999" has the length and
// sorts later, so it does count. Planned viewings count like those of the work, and the work
// itself may be null.
TEST(HasViewingSince, FullDatesOnOrAfterTheDay) {
    struct Case {
        const char* what;
        json work_viewings;
        json planned;
        bool null_work;
        const char* date;
        bool expected;
    } cases[] = {
        {"partial date never counts", {viewing(1, "2024")}, json::array(), false, "2024-01-01", false},
        {"same day", {viewing(1, "2024-03-05")}, json::array(), false, "2024-03-05", true},
        {"day before", {viewing(1, "2024-03-05")}, json::array(), false, "2024-03-06", false},
        {"undated", {viewing(1, nullptr)}, json::array(), false, "2000-01-01", false},
        {"planned viewing counts", {viewing(1, "2020-01-01")}, {viewing(2, "2024-12-31")}, false, "2024-01-01", true},
        {"no work, planned only", json::array(), {viewing(2, "2024-12-31")}, true, "2024-12-31", true},
        {"no work, nothing planned", json::array(), json::array(), true, "2024-12-31", false},
        {"ten bytes that are not a date still compare", {viewing(1, "9999999999")}, json::array(), false, "2024-01-01", true},
    };
    for (const auto& c : cases) {
        const Work w = catalog_core::testing::work({{"viewings", c.work_viewings}});
        std::vector<Viewing> planned;
        for (const auto& v : c.planned) planned.push_back(catalog_core::testing::read_record<Viewing>(v));
        EXPECT_EQ(has_viewing_since(c.null_work ? nullptr : &w, planned, c.date), c.expected) << c.what;
    }
}

// The similar keys use the first original language, or none, for the original title and the
// titles, then add each title again in its own language; repeats stay. With German first, "Die
// Hard" gives "hard" and "The Hard" stays "the hard", then gives "hard" as English. The import
// keys take each title once, in its own language, and keep "die hard" whole. Titles whose sort
// title is empty add no key to either list.
TEST(TitleKeys, SimilarWorksAndImportCandidates) {
    auto title = [](int n, const char* text, json language) {
        return json{{"id", id(n)}, {"title", text}, {"kind", "localized"}, {"languageCode", language}};
    };
    struct Case {
        const char* what;
        json members;
        std::vector<std::string> similar, import;
    } cases[] = {
        {"no original language, one title with a language",
         {{"originalTitle", "The Matrix"}, {"titles", {title(1, "Les Visiteurs", "fr")}}},
         {"matrix", "visiteurs", "visiteurs"},
         {"matrix", "visiteurs"}},
        {"first original language for the original title and every title",
         {{"originalTitle", "Die Hard"}, {"originalLanguages", {"de", "en"}}, {"titles", {title(1, "The Hard", "en"), title(2, "La Dure", nullptr)}}},
         {"hard", "the hard", "la dure", "hard", "dure"},
         {"die hard", "hard", "dure"}},
        {"empty sort titles give no key",
         {{"originalTitle", "!!!"}, {"titles", {title(1, "...", "en"), title(2, "Alien", nullptr)}}},
         {"alien", "alien"},
         {"alien"}},
    };
    for (const auto& c : cases) {
        const Work w = catalog_core::testing::work(c.members);
        EXPECT_EQ(similar_title_keys(w), c.similar) << c.what;
        EXPECT_EQ(import_title_keys(w), c.import) << c.what;
    }
}

// A string that is not an id is skipped, but an element that is not a string, such as 3 or null,
// empties the whole list. So does text after the closing bracket, or anything other than an array.
// Ids are also read in braces or without hyphens, and the stored order is kept.
TEST(JsonColumn, StringList) {
    const Uuid a = *Uuid::try_parse(id(1));
    const Uuid b = *Uuid::try_parse(id(2));
    struct Case {
        std::string text;
        std::vector<Uuid> expected;
    } cases[] = {
        {"[\"" + id(1) + "\",\"nope\"]", {a}},
        {" [ \"" + id(2) + "\" , \"" + id(1) + "\" ] \n", {b, a}},
        {"[\"{" + id(1) + "}\",\"00000000000070008000000000000002\"]", {a, b}},
        {"[]", {}},
        {"not json", {}},
        {"", {}},
        {"{\"a\":1}", {}},
        {"\"" + id(1) + "\"", {}},
        {"[\"" + id(1) + "\", 3]", {}},
        {"[\"" + id(1) + "\"] x", {}},
        {"[null]", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(json_column::string_list(c.text), c.expected) << c.text;
}

class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        // Two random numbers keep test processes running at the same time out of each other's
        // folders.
        path_ = fs::temp_directory_path() / ("rvh-validation-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        // The overload with an error code does not throw; an exception leaving a destructor would
        // end the test program.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // The temporary stream is closed at the end of the statement, so the file exists once this
    // returns.
    void touch(const std::string& name) const { std::ofstream(path_ / name) << "x"; }

private:
    fs::path path_;
};

// Sorted because a folder is read in no particular order, and 64 bits wide so that both widths can
// use it.
std::vector<std::uint64_t> numbers(const std::vector<numbered_files::Entry>& entries) {
    std::vector<std::uint64_t> out;
    for (const auto& e : entries) out.push_back(e.number);
    std::sort(out.begin(), out.end());
    return out;
}

// The part between prefix and suffix must be a whole number: a leading plus is accepted ("+8"
// gives 8), while a minus, a blank, a trailing letter or nothing at all is not. 4294967296 is
// 2^32, one more than 32 bits hold, so only the 64-bit listing has it. The twenty-digit number
// fits neither and is left out without an error.
TEST(NumberedFiles, OnlyNamesWithANumberBetweenPrefixAndSuffix) {
    TempFolder folder;
    for (const char* name : {"catalog.before-v7.db", "catalog.before-v12.db", "catalog.before-v12a.db", "catalog.before-v-3.db",
                             "catalog.before-v7.zip", "catalog.before-v+8.db", "catalog.before-v+.db", "catalog.before-v.db",
                             "catalog.before-v4294967296.db", "catalog.before-v 9.db", "other.before-v5.db", "catalog.db",
                             "catalog.before-v99999999999999999999.db"})
        folder.touch(name);
    folder.touch("catalog.before-v3\xff.db");
    // A folder whose name fits is listed like a file, which is where the 6 in the results comes
    // from.
    fs::create_directory(folder.path() / "catalog.before-v6.db");

    auto u32 = numbered_files::list(folder.path(), "catalog.before-v", ".db", numbered_files::Width::u32);
    ASSERT_TRUE(u32);
    EXPECT_EQ(numbers(*u32), (std::vector<std::uint64_t>{6, 7, 8, 12}));
    for (const auto& e : *u32) EXPECT_EQ(e.path.parent_path(), folder.path());

    auto u64 = numbered_files::list(folder.path(), "catalog.before-v", ".db", numbered_files::Width::u64);
    ASSERT_TRUE(u64);
    EXPECT_EQ(numbers(*u64), (std::vector<std::uint64_t>{6, 7, 8, 12, 4294967296}));

    // A folder that cannot be opened is a failure, not an empty list.
    EXPECT_FALSE(numbered_files::list(folder.path() / "missing", "a", ".db", numbered_files::Width::u32));
}

// readdir with read failures planted: `fail_reads` lists which calls (counted from 1) fail with EIO
// instead of reading; a negative entry n makes every call from -n on fail.
struct FailingReads {
    // Static because `read` is passed as a plain function and can carry no state of its own.
    // Whoever uses it has to reset `calls`, or the planned positions will be counted from an
    // earlier listing.
    static inline std::vector<int> fail_reads;
    static inline int calls = 0;
    static dirent* read(DIR* dir) {
        ++calls;
        for (int n : fail_reads)
            if (n == calls || (n < 0 && calls >= -n)) {
                // readdir returns null both at the end of a folder and on an error; only errno
                // tells the two apart. The real readdir is not called here, so a planned failure
                // delays the next entry instead of losing it.
                errno = EIO;
                return nullptr;
            }
        return ::readdir(dir);
    }
};

TEST(FolderListing, AnEntryThatCannotBeReadIsPassedOver) {
    TempFolder folder;
    for (const char* name : {"a.db", "b.db", "c.db", "d.db"}) folder.touch(name);
    struct Case {
        const char* what;
        std::vector<int> fail_reads;
        std::size_t names; // of the four
        std::size_t unreadable;
    } cases[] = {
        {"every read succeeds", {}, 4, 0},
        {"the first read fails", {1}, 4, 1},
        {"two reads in the middle fail", {3, 5}, 4, 2},
        {"the reads keep failing: the listing gives up", {-1}, 0, folder_listing::kFailedReadsInARow},
    };
    for (const auto& c : cases) {
        // In the second case the first read fails and the listing goes on to find all four names,
        // reporting one error. In the last case it stops after kFailedReadsInARow failures, yet
        // still returns a list, an empty one, rather than a failure.
        FailingReads::fail_reads = c.fail_reads;
        FailingReads::calls = 0;
        std::vector<std::error_code> errors;
        auto names = folder_listing::names(folder.path(), [&](std::error_code ec) { errors.push_back(ec); }, FailingReads::read);
        ASSERT_TRUE(names) << c.what;
        std::size_t listed = 0;
        // Counting only the .db names keeps the result independent of other entries the listing
        // may return.
        for (const auto& n : *names) listed += n.ends_with(".db");
        EXPECT_EQ(listed, c.names) << c.what;
        EXPECT_EQ(errors.size(), c.unreadable) << c.what;
        for (const auto& e : errors) EXPECT_EQ(e, std::errc::io_error) << c.what;
    }

    // The numbered files go through the same listing.
    folder.touch("catalog.before-v9.db");
    FailingReads::fail_reads = {2};
    FailingReads::calls = 0;
    int unreadable = 0;
    auto copies = numbered_files::list(folder.path(), "catalog.before-v", ".db", numbered_files::Width::u32,
                                       [&](std::error_code) { ++unreadable; }, FailingReads::read);
    ASSERT_TRUE(copies);
    EXPECT_EQ(numbers(*copies), (std::vector<std::uint64_t>{9}));
    EXPECT_EQ(unreadable, 1);
}

// The next name takes the highest number plus one and does not fill gaps: 1 and 7 give 8, not 2.
// Names with another prefix or without a number do not count, an empty folder starts at 1, and a
// missing folder is a failure.
TEST(NumberedFiles, TheNextFreeNameFollowsTheHighestNumber) {
    TempFolder folder;
    auto first = numbered_files::next_free(folder.path(), "settings.damaged-", ".json");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, folder.path() / "settings.damaged-1.json");
    for (const char* name : {"settings.damaged-1.json", "settings.damaged-7.json", "settings.damaged-x.json", "config.damaged-9.json"})
        folder.touch(name);
    EXPECT_EQ(*numbered_files::next_free(folder.path(), "settings.damaged-", ".json"), folder.path() / "settings.damaged-8.json");
    EXPECT_FALSE(numbered_files::next_free(folder.path() / "missing", "settings.damaged-", ".json"));
}

TEST(RandomHex, LowerCaseDigitsThirtyTwoPerPart) {
    auto empty = random_hex(0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
    auto a = random_hex(2);
    auto b = random_hex(2);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 64u);
    EXPECT_TRUE(std::all_of(a->begin(), a->end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) << *a;
    // A version-4 UUID has 122 random bits, so two parts have 244 and a chance match can be ruled
    // out in practice.
    EXPECT_NE(*a, *b);
    // Each part is a version-4 UUID: version digit 4, variant 8 to b.
    EXPECT_EQ((*a)[12], '4');
    // The second part starts at digit 32, and its version digit again sits 12 places in.
    EXPECT_EQ((*a)[32 + 12], '4');
    EXPECT_NE(std::string("89ab").find((*a)[16]), std::string::npos);
}

TEST(BulkWorkChangeReading, EmptyFormsChangeNothingAndSevenElementsFail) {
    EXPECT_EQ(catalog_core::testing::read_record<BulkWorkChange>(json::object()), BulkWorkChange{});
    EXPECT_EQ(catalog_core::testing::read_record<BulkWorkChange>(json::array()), BulkWorkChange{});
    // An array is read by position, and elements missing at the end keep their defaults. The
    // reader is named in full because plain `json` means nlohmann::json in this test.
    auto partial = catalog_core::json::read<BulkWorkChange>(json::array({true, id(3)}));
    ASSERT_TRUE(partial);
    EXPECT_TRUE(partial->set_category);
    EXPECT_EQ(partial->category_id, CategoryId::try_parse(id(3)));
    EXPECT_FALSE(catalog_core::json::read<BulkWorkChange>(json::array({false, nullptr, json::array(), json::array(), json::array(),
                                                         json::array(), json::array()})));
    EXPECT_FALSE(catalog_core::json::read<BulkWorkChange>(json("x")));
}

} // namespace
} // namespace catalog_core
