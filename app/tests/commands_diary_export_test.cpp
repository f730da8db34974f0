// The diary export through the dispatcher: the year filter, the answer, and no export of the empty
// stand-in catalogue when the library is unavailable.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "commands_test_support.hpp"

namespace {

using commands_test::id;
using nlohmann::json;
namespace fs = std::filesystem;

// Binary mode keeps the line ends exactly as the export wrote them, so the comparison is byte for
// byte. A file that can't be opened gives an empty string, which differs even from the header
// alone.
std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DiaryExportCommand : public commands_test::Commands {};

TEST_F(DiaryExportCommand, WritesTheYearAskedOrEveryViewing) {
    save_movie(1, "Alien",
               R"("year":1979,"viewings":[{"id":")" + id(101) + R"(","watchedOn":"2024-05-10","rating":8,"notes":"Still scary"},{"id":")" +
                   id(102) + R"(","watchedOn":"2023-01-02"}])");
    const std::string header = "Title,Year,tmdbID,imdbID,LetterboxdURI,WatchedDate,Rating10,Rewatch,Review\n";
    struct Case {
        json year;
        std::uint32_t viewings;
        std::string text;
    };
    // The year may come as text or as a number, and null exports both viewings. The rows are
    // expected by date, 2023 before 2024, though the work was saved with the 2024 viewing first.
    // That later one counts as the rewatch; the 2023 row leaves rating, rewatch and review empty.
    const Case cases[] = {
        {"2024", 1, header + "Alien,1979,,,,2024-05-10,8,true,Still scary\n"},
        {2024, 1, header + "Alien,1979,,,,2024-05-10,8,true,Still scary\n"},
        {2023, 1, header + "Alien,1979,,,,2023-01-02,,,\n"},
        {nullptr, 2, header + "Alien,1979,,,,2023-01-02,,,\nAlien,1979,,,,2024-05-10,8,true,Still scary\n"},
        {"1990", 0, header},
    };
    for (const auto& c : cases) {
        // The rounds share one target, so a later export must replace the file: the 1990 round
        // expects the bare header where the round before wrote two rows.
        const auto target = tmp_ / "out" / "Reelhaven diary.csv";
        fs::create_directories(target.parent_path());
        const auto answer = ok("export_diary", json{{"path", target.string()}, {"year", c.year}}.dump());
        EXPECT_EQ(answer, (json{{"viewings", c.viewings}, {"files", {target.string()}}})) << c.year;
        EXPECT_EQ(text_of(target), c.text) << c.year;
    }
}

TEST_F(DiaryExportCommand, AYearThatIsNeitherANumberNorATextIsRefused) {
    save_movie(1, "Alien", R"("year":1979)");
    // The last value is 2^32, one more than an unsigned 32-bit number holds; it has to be refused
    // like the wrong types, not cut down to 0.
    for (const json year : {json(2024.5), json(true), json::object(), json(4294967296LL)}) {
        const auto target = tmp_ / "refused.csv";
        const auto reply = raw_call("export_diary", json{{"path", target.string()}, {"year", year}}.dump());
        EXPECT_FALSE(reply.ok) << year;
        EXPECT_NE(reply.json.find("expected a year"), std::string::npos) << reply.json;
        EXPECT_FALSE(fs::exists(target)) << year;
    }
}

TEST_F(DiaryExportCommand, NothingExportedWithoutALibrary) {
    start(true);
    const auto target = tmp_ / "d.csv";
    const auto reply = raw_call("export_diary", json{{"path", target.string()}, {"year", nullptr}}.dump());
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(json::parse(reply.json)["code"], "library.unavailable");
    EXPECT_FALSE(fs::exists(target));
}

} // namespace
