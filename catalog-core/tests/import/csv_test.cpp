/*
 * Checks the path from the bytes of a delimited file to a table: decoding, the choice of
 * delimiter, the splitting into numbered rows, and a table whose columns are all named and whose
 * rows have one width. A row's number is its line in the source text, not its place in the result,
 * so skipped lines leave gaps. Input that cannot give a sensible table is refused as a whole, with
 * an error code and a message.
 */
#include "catalog_core/import/csv.hpp"
#include "catalog_core/import/text_decode.hpp"

#include <gtest/gtest.h>

using namespace catalog_core;
using namespace catalog_core::sheet;

namespace {

// A failed read is recorded and gives an empty list, so the caller goes on to its own comparison.
// The streamed message is evaluated only on failure, so error() is not called on a good result.
std::vector<NumberedRow> rows_of(std::string_view text, char delimiter) {
    auto rows = read_csv(text, delimiter, std::nullopt);
    EXPECT_TRUE(rows) << rows.error().message();
    return rows ? *rows : std::vector<NumberedRow>{};
}

std::vector<std::uint32_t> numbers_of(const std::vector<NumberedRow>& rows) {
    std::vector<std::uint32_t> out;
    for (const auto& r : rows) out.push_back(r.number);
    return out;
}

SheetTable table_of(std::string text) {
    auto read = read_csv_text(std::move(text), "utf-8");
    EXPECT_TRUE(read) << read.error().message();
    return read ? read->first : SheetTable{};
}

} // namespace

TEST(Csv, FieldsQuotesAndTrimming) {
    struct Case {
        std::string_view text;
        std::vector<std::vector<std::string>> cells;
    };
    // Trimming takes the no-break space U+00A0 and the ideographic space U+3000 as well as the
    // plain one. Empty cells after a stay, but a row with nothing except empty or blank cells is
    // dropped.
    for (const auto& c : std::initializer_list<Case>{
             {"a,b,c", {{"a", "b", "c"}}},
             {"\"a,b\",\"say \"\"hi\"\"\"", {{"a,b", "say \"hi\""}}},
             {" Title ,\u00A0x\u3000", {{"Title", "x"}}},
             {"\"two\nlines\",x", {{"two\nlines", "x"}}},
             {"\"ab\"cd,e", {{"abcd", "e"}}},      // text after a closing quote stays in the field
             {"ab\"cd\",e", {{"ab\"cd\"", "e"}}},  // a quote inside an unquoted field is text
             {"\"open,quote", {{"open,quote"}}},  // a quote left open runs to the end
             {"a,,\n,,\n , \nb", {{"a", "", ""}, {"b"}}},
             {"x,", {{"x", ""}}},
         }) {
        auto rows = rows_of(c.text, ',');
        std::vector<std::vector<std::string>> cells;
        for (auto& r : rows) cells.push_back(r.cells);
        EXPECT_EQ(cells, c.cells) << c.text;
    }
}

TEST(Csv, LineNumbers) {
    struct Case {
        std::string_view text;
        std::vector<std::uint32_t> numbers;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"h\n1\n2\n", {1, 2, 3}},
             {"h\r\n1\r\n\r\n\r\n2", {1, 2, 5}},
             {"h\r1\r\r2\r3", {1, 2, 4, 5}}, // carriage returns alone end lines too
             {"\n\nh\n1", {3, 4}},
             {"h\n\"a\nb\nc\",x\n2", {1, 2, 5}},
             {"h\r\"a\rb\",x\r2", {1, 2, 4}},
             {"h\n1\n\n\n\n\n7", {1, 2, 7}}, // a blank line is skipped; row 7 stays 7
             {"h\n,,\n3", {1, 3}},
         }) {
        EXPECT_EQ(numbers_of(rows_of(c.text, ',')), c.numbers) << c.text;
    }
}

TEST(Csv, LimitStopsAtKeptRows) {
    auto rows = read_csv("a\n\n\nb\nc\nd", ',', 2);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(rows->back().number, 4u);
}

TEST(Csv, ChoosesDelimiter) {
    struct Case {
        std::string_view text;
        char delimiter;
    };
    // What counts first is how many rows are as wide as the first one, then that width. In a,b;c
    // the comma gives three rows of two cells, the semicolon two such rows and one of a single
    // cell, so the comma wins. In a;b;c,d both give two even rows, and three cells beat two.
    for (const auto& c : std::initializer_list<Case>{
             {"Title;Year\nAlien;1979\n", ';'},
             {"Title,Year\nAlien,1979\n", ','},
             {"Title\tYear\nAlien\t1979\n", '\t'},
             {"Alien\nHeat\n", ','},                              // no candidate splits: the default
             {"Title;Year,Price\nAlien;1979,7\nHeat;1995,8\n", ';'}, // a full tie keeps the earlier one
             {"a,b;c\nd,e;f\ng,h\n", ','},                       // more rows as wide as the first
             {"a;b;c,d\ne;f;g,h\n", ';'},                        // same count, wider first row
             {"", ','},
         }) {
        EXPECT_EQ(choose_delimiter(c.text), c.delimiter) << c.text;
    }
}

TEST(Csv, HeaderNames) {
    // The widest row sets the width: five cells against three headers add Column 4 and Column 5,
    // and the empty second header is named by its position too.
    auto table = table_of("Title;;Year\nAlien;1979;x;y;z\n");
    EXPECT_EQ(table.headers, (std::vector<std::string>{"Title", "Column 2", "Year", "Column 4", "Column 5"}));
    auto short_rows = table_of("Title;Year;Price\nAlien;1979\n");
    // A row shorter than the headers is filled up with empty cells.
    EXPECT_EQ(short_rows.rows, (std::vector<std::vector<std::string>>{{"Alien", "1979", ""}}));

    for (std::string blank : {"", "\n\n", "  \n\t\t\n\r"}) {
        auto read = read_csv_text(blank, "utf-8");
        ASSERT_FALSE(read) << "'" << blank << "'";
        EXPECT_EQ(read.error().code(), "import.unreadable");
        EXPECT_EQ(read.error().message(), "unreadable spreadsheet: no header row");
    }
}

TEST(Csv, PathologicalLineIsRefused) {
    std::string text = "Title,Year\nAlien,1979\n" + std::string(1'000'000, ',') + "\nHeat,1995\n";
    auto read = read_csv_text(text, "utf-8");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code(), "import.unreadable");
    EXPECT_EQ(read.error().message(), "unreadable spreadsheet: line 3 holds more than 16384 cells");

    // A long line of another delimiter is one long cell and reads.
    auto other = read_csv_text("Title,Year\n" + std::string(1'000'000, ';') + ",1\n", "utf-8");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->first.rows.size(), 1u);

    // One wide row would pad every other row to its width.
    std::string wide = "x" + std::string(16000, ',') + "\n";
    // The first line has 16001 cells, within the limit for a line, but 2000 rows filled up to that
    // width make 32,002,000 cells out of some 20 kB of text.
    for (int i = 0; i < 2000; ++i) wide += "x\n";
    auto padded = read_csv_text(wide, "utf-8");
    ASSERT_FALSE(padded);
    EXPECT_EQ(padded.error().message(), "unreadable spreadsheet: more than 25000000 cells");
}

TEST(Csv, DecodesEncodings) {
    struct Case {
        std::string bytes;
        std::string text;
        std::string encoding;
    };
    // 0xE9 before a plain letter is not valid UTF-8, so the text is taken as windows-1252, where
    // 0x80 is the euro sign and 0x93 and 0x94 are curly quotes. In the UTF-16 case 3D D8 00 DE is
    // the surrogate pair D83D DE00, one character. Lengths are passed because the literals hold
    // zero bytes, at which a plain literal would be cut.
    for (const auto& c : std::initializer_list<Case>{
             {"Titre;Année", "Titre;Année", "utf-8"},
             {"\xEF\xBB\xBFTitle", "Title", "utf-8"},
             {"Ann\xE9" "e \x80 \x93x\x94 \x81", "Année € “x” \u0081", "windows-1252"},
             {std::string("\xFF\xFET\0i\0\xE9\0\x3D\xD8\x00\xDE", 12), "Tié\U0001F600", "utf-16le"},
             {std::string("\xFE\xFF\0T\0i\0\xE9", 8), "Tié", "utf-16be"},
             {std::string("\xFF\xFE\x00\xD8x\0", 6), "\uFFFDx", "utf-16le"}, // a lone surrogate
             {"\xEF\xBB\xBF\xEF\xBB\xBFok\xFF", "ok\uFFFD", "windows-1252"},
         }) {
        auto decoded = decode_text(c.bytes);
        EXPECT_EQ(decoded.text, c.text);
        EXPECT_EQ(decoded.encoding, c.encoding);
    }
}

TEST(Csv, PlainTextAgainstBinaryData) {
    struct Case {
        std::string text;
        bool plain;
    };
    // Holds 99 letters, so the one character a case appends makes a hundred.
    const std::string hundred(99, 'a');
    // One control character in a hundred is let through, two are not, and one in four after abc is
    // too many. Tabs and line breaks do not count as such.
    for (const auto& c : std::initializer_list<Case>{
             {"", true},
             {"Title\tYear\r\nAlien\t1979\n", true},
             {std::string("Alien") + '\0', false},
             {hundred + "\x01", true},          // one in a hundred
             {hundred.substr(1) + "\x01\x02", false},
             {hundred + "\x7F", true},
             {"abc\x7F", false},
             {"abc\u0085", false},             // a C1 control
             {"abc\u00A0\u00E9\u20AC", true},  // letters and marks just past them
         }) {
        EXPECT_EQ(is_plain_text(c.text), c.plain) << c.text.size();
    }
}

TEST(Csv, ReadFileFailsAsIo) {
    // A file that cannot be opened has a code of its own, apart from the import.unreadable of one
    // that opens but holds no table.
    auto read = read_csv_file("/nonexistent/collection.csv");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code(), "io");
}

TEST(Csv, EscapeAndUntrimmedCellsAsPythonReadsThem) {
    struct Case {
        std::string_view text;
        std::vector<std::vector<std::string>> cells; // Python's csv.reader with escapechar="\\"
    };
    for (const auto& c : std::initializer_list<Case>{
             {"a\\,b,c\n", {{"a,b", "c"}}},
             {"\"a\\\"b\",c\n", {{"a\"b", "c"}}},
             {"a\\\nb,c\n", {{"a\nb", "c"}}},
             {"x\"y\\\"z\",w", {{"x\"y\"z\"", "w"}}},
             {"\"ab\"c\\,d,e", {{"abc,d", "e"}}},
             {"\"a\\\\\",b", {{"a\\", "b"}}},
             {"\"a\"\"b\",c", {{"a\"b", "c"}}}, // doubled quotes still read as one
             {" a , \"b\" \n", {{" a ", " \"b\" "}}},
             {"q\\", {{"q\\"}}}, // an escape at the very end stays
         }) {
        // These options keep surrounding spaces and make the backslash an escape. With the space
        // kept, the quote before b is no longer at the start of its field and so is text. Two
        // backslashes before a closing quote are one escaped backslash, so that quote still closes
        // the field.
        auto rows = read_csv(c.text, ',', std::nullopt, CsvOptions{false, '\\'});
        ASSERT_TRUE(rows) << c.text;
        std::vector<std::vector<std::string>> cells;
        for (auto& r : *rows) cells.push_back(r.cells);
        EXPECT_EQ(cells, c.cells) << c.text;
    }
    // Without the escape a backslash is text; the default still trims.
    auto plain = read_csv("a\\,b ", ',', std::nullopt);
    ASSERT_TRUE(plain);
    // The backslash does not shield the comma here, which gives two cells.
    EXPECT_EQ(plain->front().cells, (std::vector<std::string>{"a\\", "b"}));
    // Escaped line breaks count as lines.
    auto numbered = read_csv("a\\\nb\nc", ',', std::nullopt, CsvOptions{false, '\\'});
    ASSERT_TRUE(numbered);
    EXPECT_EQ(numbers_of(*numbered), (std::vector<std::uint32_t>{1, 3}));
}
