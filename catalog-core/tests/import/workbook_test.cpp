// Workbooks and CSV files saved by LibreOffice (see fixtures/make-fixtures.sh), and small
// workbooks built here to reach what an office suite does not write.
#include "catalog_core/import/workbook.hpp"

#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "catalog_core/import/csv.hpp"

using namespace catalog_core;
using namespace catalog_core::sheet;

namespace {

const std::filesystem::path kFixtures = RVH_FIXTURES_DIR;

// A function that returns a value can't use ASSERT, so a failed read is recorded and an empty
// table and format go back to the caller. The error is streamed only when the check fails, so
// error() is not called on a good result.
std::pair<SheetTable, SheetFormat> read_ok(const std::filesystem::path& path, std::optional<std::string> sheet = std::nullopt) {
    auto read = read_workbook(path, sheet);
    EXPECT_TRUE(read) << path << ": " << read.error().message();
    return read ? *read : std::pair<SheetTable, SheetFormat>{};
}

// A zip of named parts in memory, stored or deflated as libzip chooses.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& parts) {
    // Writing starts from an empty growable buffer, adds the parts, closes the archive so that
    // libzip writes it out, and then reads the finished bytes back from that same buffer.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Closing the archive gives up its reference to the buffer source. This extra reference keeps
    // the source alive so that the bytes can still be read afterwards; zip_source_free at the end
    // gives it back.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : parts) {
        // The last argument of zip_source_buffer hands the block to libzip, which releases it with
        // free(), so it has to come from malloc. libzip reads it as late as zip_close, so a
        // pointer into a shorter-lived string would not do. The extra byte keeps the request above
        // zero for an empty part.
        auto* copy = static_cast<char*>(malloc(content.size() + 1));
        memcpy(copy, content.data(), content.size());
        zip_source_t* s = zip_source_buffer(archive, copy, content.size(), 1);
        zip_file_add(archive, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    }
    // The parts are compressed and written at this point; before it, the buffer holds no archive
    // to read.
    zip_close(archive);
    zip_source_open(buffer);
    // The position at the end of the source is its size. The second seek goes back to the start,
    // or the read below would find nothing.
    zip_source_seek(buffer, 0, SEEK_END);
    auto size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

// A cell's s attribute is a zero-based index into cellXfs, not a format number: s="1" leads to
// format 164, a duration, s="2" to 165, a date, and s="4" and s="5" to the built-in formats 14 and
// 20. Formats 166 and 167 are traps: the letters d and y in the quoted " days" and the d in [Red]
// must not make a plain number look like a date.
const std::string kXlsxStyles = R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts><numFmt numFmtId="164" formatCode="[h]:mm"/><numFmt numFmtId="165" formatCode="yyyy\-mm\-dd"/>
<numFmt numFmtId="166" formatCode="0.00&quot; days&quot;"/><numFmt numFmtId="167" formatCode="[Red]#,##0"/></numFmts>
<cellXfs><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="14"/><xf numFmtId="20"/><xf numFmtId="167"/></cellXfs></styleSheet>)";

// Cells refer to these entries by position, from 0 to 2. Entry 1 joins its formatted runs into
// "Rich text" and must leave out the phonetic text in rPh. Entry 2 holds the escape _x000D_, which
// stands for a carriage return.
const std::string kXlsxStrings = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>Title</t></si>
<si><r><t>Rich</t></r><r><rPr><b/></rPr><t xml:space="preserve"> text</t></r><rPh><t>ignored</t></rPh></si><si><t>Line_x000D_break</t></si></sst>)";

// The parts have unusual names on purpose, so a reader must follow the relationships from
// _rels/.rels to the workbook and on to its sheet, strings and styles. One target is absolute and
// another contains "..", which has to be resolved to xl/worksheets/s1.xml. The workbook part also
// puts a prefix on its element names, while the sheet has none.
std::string make_xlsx(const std::string& sheet_data, bool date1904 = false, const std::string& strings = kXlsxStrings) {
    return make_zip({
        {"[Content_Types].xml", "<Types/>"},
        {"_rels/.rels", R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/xl/book.xml"/></Relationships>)"},
        {"xl/book.xml", std::string(R"(<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)") +
                            (date1904 ? "<x:workbookPr date1904=\"1\"/>" : "") +
                            R"(<x:sheets><x:sheet name="Data" sheetId="1" r:id="rId7"/></x:sheets></x:workbook>)"},
        {"xl/_rels/book.xml.rels", R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="sheets/../worksheets/s1.xml"/>
<Relationship Id="rId8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/>
<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)"},
        {"xl/strings.xml", strings},
        {"xl/styles.xml", kXlsxStyles},
        {"xl/worksheets/s1.xml", R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + sheet_data +
                                     "</sheetData></worksheet>"},
    });
}

// The body goes into a single table named "S". The namespaces are declared here, so callers can
// pass bare rows and cells.
std::string make_ods(const std::string& table_body) {
    return make_zip({
        {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        {"content.xml", R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet><table:table table:name="S">)" +
                            table_body + "</table:table></office:spreadsheet></office:body></office:document-content>"},
    });
}

// Reads from memory without a file and with the type given, so neither a name nor the content has
// to be examined first. On failure the check is recorded and an empty table returned.
SheetTable table_of(const std::string& bytes, WorkbookType type) {
    auto read = read_workbook_bytes(bytes, type, std::nullopt);
    EXPECT_TRUE(read) << read.error().message();
    return read ? read->first : SheetTable{};
}

} // namespace

// The same collection, saved by LibreOffice in every format the import reads, is one table.
TEST(Workbook, OneCollectionInEveryFormat) {
    // The last list gives the row numbers in the sheet, with the header as row 1. It goes from 3
    // to 5, so a row that yields no data still counts and a message can point at the row the user
    // sees.
    const SheetTable expected{
        {"Title", "Original title", "Year", "Medium", "Purchase date", "Price", "Runtime", "Started at", "Notes"},
        {
            {"Amélie", "Le Fabuleux Destin d’Amélie Poulain", "2001", "Blu-ray", "2020-01-31", "12.99", "2:02", "21:30", "Vu au cinéma, “génial”"},
            {"Alien", "", "1979", "DVD", "1999-02-28", "7.5", "1:57", "9:05", "Director's cut; \"special\" edition"},
            {"Heat", "Heat", "1995", "4K UHD", "2024-12-25", "1299", "2:50", "0:00", "Œuvre — coffret… ß"},
            {"Brazil", "", "1985", "VHS", "", "0.5", "", "", ""},
            {"Ça", "It", "2017", "DVD-R", "2017-09-20", "", "2:15", "23:59", "Façade; ½ price"},
        },
        {2, 3, 5, 6, 7},
    };
    struct Case {
        std::string file;
        SheetFormat format;
    };
    // A workbook has sheets but no delimiter or encoding, and a CSV file the reverse, so the
    // unused fields must stay empty for the formats to compare equal.
    const SheetFormat workbook{SheetFormatKind::workbook, std::nullopt, std::nullopt, {"Films"}, "Films"};
    const auto csv = [](std::string encoding) { return SheetFormat{SheetFormatKind::csv, ",", std::move(encoding), {}, std::nullopt}; };
    // The files with the 1904 date system store other serial numbers for the same days, yet must
    // give the same dates as the rest. Likewise, the four CSV encodings must end in the same text
    // and differ only in the encoding reported.
    for (const auto& c : std::initializer_list<Case>{
             {"collection.xlsx", workbook},
             {"collection.ods", workbook},
             {"collection.xls", workbook},
             {"collection-1904.xlsx", workbook},
             {"collection-1904.ods", workbook},
             {"collection-1904.xls", workbook},
             {"collection-utf8-bom.csv", csv("utf-8")},
             {"collection-windows-1252.csv", csv("windows-1252")},
             {"collection-utf16le.csv", csv("utf-16le")},
             {"collection-utf16be.csv", csv("utf-16be")},
         }) {
        auto [table, format] = read_ok(kFixtures / c.file);
        // The parts of the table are compared one at a time, so a failure shows whether the
        // headers, the rows or the numbering went wrong.
        EXPECT_EQ(table.headers, expected.headers) << c.file;
        EXPECT_EQ(table.rows, expected.rows) << c.file;
        EXPECT_EQ(table.row_numbers, expected.row_numbers) << c.file;
        EXPECT_EQ(format, c.format) << c.file;
    }
}

TEST(Workbook, SheetChoiceMergedHeadersTimesAndDurations) {
    const std::vector<std::string> names{"Empty", "Films", "Other"};
    // The merged "Purchase" covers two columns; the second is named by its position.
    const std::vector<std::string> headers{"Title", "Purchase", "Column 3", "Started at", "Runtime"};
    for (std::string file : {"sheets.xlsx", "sheets.ods"}) {
        // Asking for no sheet, for one that does not exist and for "Films" must end in the same
        // place. The default thus passes over the empty first sheet, and an unknown name falls
        // back to that default instead of failing.
        for (std::optional<std::string> asked : {std::optional<std::string>{}, std::optional<std::string>{"Nowhere"}, std::optional<std::string>{"Films"}}) {
            auto [table, format] = read_ok(kFixtures / file, asked);
            EXPECT_EQ(format.sheets, names) << file;
            EXPECT_EQ(format.sheet, "Films") << file;
            EXPECT_EQ(table.headers, headers) << file;
            // "36:30" is a duration beyond one day and must not wrap to 12:30, whereas "0:30" in
            // the column before it is a time of day.
            EXPECT_EQ(table.rows, (std::vector<std::vector<std::string>>{{"Alien", "1999-02-28", "7.5", "13:45", "1:57"},
                                                                         {"Heat", "2024-12-25", "12", "0:30", "36:30"}}))
                << file;
            EXPECT_EQ(table.row_numbers, (std::vector<std::uint32_t>{2, 3})) << file;
        }
        auto [other, format] = read_ok(kFixtures / file, "Other");
        EXPECT_EQ(format.sheet, "Other");
        EXPECT_EQ(other.headers, (std::vector<std::string>{"Name", "Year"}));
        // An empty sheet asked for by name is read, and has no header row.
        auto empty = read_workbook(kFixtures / file, "Empty");
        // The test must stop here if the read succeeds, because the next line takes the error out
        // of the result.
        ASSERT_FALSE(empty) << file;
        EXPECT_EQ(empty.error().message(), "unreadable spreadsheet: no header row");
    }
    // FreeXL gives a duration only its time of day.
    auto [xls, format] = read_ok(kFixtures / "sheets.xls");
    EXPECT_EQ(format.sheet, "Films");
    EXPECT_EQ(xls.headers, headers);
    // Only the first row is compared for this format, because the duration of 36:30 in the second
    // would lose its full day.
    EXPECT_EQ(xls.rows[0], (std::vector<std::string>{"Alien", "1999-02-28", "7.5", "13:45", "1:57"}));
}

TEST(Workbook, XlsxCellKinds) {
    // Row 1 has no cell B1, so its column must be named by position. The cells of row 3 carry no
    // reference and are placed from the left, and the row without a number follows row 3 as row 4.
    // Row 7 holds a string index beyond the three entries and a cell without a value; neither
    // gives text, so the row must vanish.
    std::string data = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="inlineStr"><is><t> Inline </t></is></c></row>
<row r="3"><c t="s"><v>1</v></c><c t="s"><v>2</v></c><c t="b"><v>1</v></c></row>
<row><c r="A4" t="e"><v>#DIV/0!</v></c><c r="B4" s="1"><v>1.5208333333333333</v></c><c r="C4" s="2"><v>43861</v></c></row>
<row r="5"><c r="A5" s="3"><v>2.5</v></c><c r="B5" s="4"><v>43861.75</v></c><c r="C5" s="5"><v>0.5729166666666666</v></c></row>
<row r="6"><c r="A6" s="6"><v>1234</v></c><c r="B6" t="str"><v>formula text</v></c><c r="C6" t="d"><v>2020-01-31T10:00:00</v></c></row>
<row r="7"><c r="A7" t="s"><v>99</v></c><c r="B7" s="0"/></row>)";
    auto table = table_of(make_xlsx(data), WorkbookType::xlsx);
    EXPECT_EQ(table.headers, (std::vector<std::string>{"Title", "Column 2", "Inline"}));
    // Serials count days. 1.5208333333333333 times 24 is 36.5 hours, which the [h]:mm format shows
    // as 36:30. 0.5729166666666666 times 24 is 13.75 hours, or 13:45. 43861.75 has a date format
    // without a time, so its fraction is dropped. The error cell in row 4 becomes empty text while
    // its row stays.
    EXPECT_EQ(table.rows, (std::vector<std::vector<std::string>>{
                              {"Rich text", "Line\rbreak", "true"},
                              {"", "36:30", "2020-01-31"},
                              {"2.5", "2020-01-31", "13:45"},
                              {"1234", "formula text", "2020-01-31"},
                          }));
    EXPECT_EQ(table.row_numbers, (std::vector<std::uint32_t>{3, 4, 5, 6}));

    // In the 1904 date system the same serial is 1,462 days later; times and durations stay.
    auto table1904 = table_of(make_xlsx(data, true), WorkbookType::xlsx);
    // 43861 was 2020-01-31 above; 1,462 days later is 2024-02-01. The indexes 1 and 2 are sheet
    // rows 4 and 5, since the table leaves out the header and the missing row 2.
    EXPECT_EQ(table1904.rows[1], (std::vector<std::string>{"", "36:30", "2024-02-01"}));
    EXPECT_EQ(table1904.rows[2], (std::vector<std::string>{"2.5", "2024-02-01", "13:45"}));
}

TEST(Workbook, OdsRepeatsStayCounts) {
    const std::string cell = R"(<table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell>)";
    // One block stands for 1,048,000 rows of 16,384 empty cells, about 17 thousand million cells,
    // so a reader that expanded it would run out of memory or time.
    const std::string padding = R"(<table:table-row table:number-rows-repeated="1048000"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)";
    // Millions of repeated empty cells and rows cost nothing.
    auto padded = table_of(make_ods(R"(<table:table-row><table:table-cell office:value-type="string"><text:p>Title</text:p></table:table-cell><table:table-cell table:number-columns-repeated="16383"/></table:table-row>)" +
                                    padding + R"(<table:table-row>)" + cell + "</table:table-row>" + padding),
                           WorkbookType::ods);
    EXPECT_EQ(padded.headers, (std::vector<std::string>{"Title"}));
    // The header is row 1, the first padding covers rows 2 to 1048001, and the content follows in
    // row 1048002. Skipped rows must therefore still be counted.
    EXPECT_EQ(padded.row_numbers, (std::vector<std::uint32_t>{1048002}));

    // Repeated content expands, within bounds.
    auto repeated = table_of(make_ods(R"(<table:table-row table:number-rows-repeated="3"><table:table-cell table:number-columns-repeated="2" office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell></table:table-row>)"),
                             WorkbookType::ods);
    // The first of the three repeated rows serves as the header, which leaves two data rows,
    // numbered 2 and 3.
    EXPECT_EQ(repeated.headers, (std::vector<std::string>{"7", "7"}));
    EXPECT_EQ(repeated.rows, (std::vector<std::vector<std::string>>{{"7", "7"}, {"7", "7"}}));
    EXPECT_EQ(repeated.row_numbers, (std::vector<std::uint32_t>{2, 3}));

    struct Case {
        std::string body;
        std::string message;
    };
    // The three bodies each go beyond another limit. The first asks for 1,000,000 times 16,384
    // filled cells. In the second, a filled cell behind a million empty ones makes the gap count,
    // unlike the trailing gap in the padded sheet above. In the third, the empty rows use up the
    // 32-bit row numbers, so the content after them has no number left.
    for (const auto& c : std::initializer_list<Case>{
             {R"(<table:table-row table:number-rows-repeated="1000000"><table:table-cell table:number-columns-repeated="16384" office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)",
              "unreadable spreadsheet: more than 25000000 cells"},
             {R"(<table:table-row>)" + cell + R"(<table:table-cell table:number-columns-repeated="1000000"/>)" + cell + "</table:table-row>",
              "unreadable spreadsheet: more than 16384 columns"},
             {R"(<table:table-row table:number-rows-repeated="4294967295"><table:table-cell/></table:table-row><table:table-row>)" + cell + "</table:table-row>",
              "unreadable spreadsheet: content beyond row 4294967295"},
         }) {
        auto read = read_workbook_bytes(make_ods(c.body), WorkbookType::ods, std::nullopt);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), c.message);
    }
}

TEST(Workbook, OdsCellKinds) {
    // The first cell mixes the ways to write white space: text:s with a count of 2 gives two
    // spaces, text:tab a tab, and a second paragraph a line break. The note inside the cell is not
    // part of its text. The boolean and the percentage have no paragraph, so their values must
    // come from the attributes.
    auto table = table_of(make_ods(R"(<table:table-row><table:table-cell office:value-type="string"><text:p>A<text:s text:c="2"/>b<text:span> </text:span>c</text:p><text:p>d<text:tab/>e</text:p><office:annotation><text:p>note</text:p></office:annotation></table:table-cell>
<table:table-cell office:value-type="boolean" office:boolean-value="false"/><table:table-cell office:value-type="percentage" office:value="0.15"/></table:table-row>
<table:table-row><table:table-cell office:value-type="time" office:time-value="-PT1H30M"/><table:table-cell office:value-type="time" office:time-value="P1Y"/><table:table-cell office:value-type="date" office:date-value="2020-01-31T13:45:00"/></table:table-row>
<table:table-row><table:covered-table-cell office:value-type="string" office:string-value="kept"/><table:table-cell/><table:table-cell office:value-type="float" office:value="1e21"/></table:table-row>)"),
                          WorkbookType::ods);
    EXPECT_EQ(table.headers, (std::vector<std::string>{"A  b c\nd\te", "false", "0.15"}));
    // A duration in years has no fixed number of hours, so "P1Y" passes through as written. The
    // covered cell keeps its content, and 1e21 is written out in digits without an exponent.
    EXPECT_EQ(table.rows, (std::vector<std::vector<std::string>>{{"-1:-30", "P1Y", "2020-01-31"}, {"kept", "", "1000000000000000000000"}}));
}

TEST(Workbook, FailuresAreUnreadable) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "rvh-sheet-failures";
    std::filesystem::create_directories(dir);
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    };
    // The messages are compared in full because they carry what the user needs: the part, the
    // place or the remedy. Offset 37 is the last character of the 38 in broken.ods's part, where
    // the open tags run out. The bytes of book.xlsb are no workbook of any type, so it is the
    // extension that leads to the advice to save as xlsx.
    for (const auto& c : std::initializer_list<Case>{
             {"garbage.xlsx", "not a zip at all", "unreadable spreadsheet: Not a zip archive"},
             {"garbage.ods", "PK\x03\x04 truncated", "unreadable spreadsheet: Not a zip archive"},
             {"garbage.xls", "not a compound file", "unreadable spreadsheet: read error, the file is truncated or damaged"},
             {"nosheet.xlsx", make_zip({{"xl/workbook.xml", "<workbook><sheets/></workbook>"}}), "unreadable spreadsheet: no sheet"},
             {"broken.ods", make_zip({{"content.xml", "<office:document-content><office:body>"}}),
              "unreadable spreadsheet: content.xml: Start-end tags mismatch at offset 37"},
             {"book.xlsb", "anything", "unreadable spreadsheet: binary workbooks (xlsb) are not read; save the file as xlsx"},
         }) {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before it is read.
        std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
        auto read = read_workbook(dir / c.name, std::nullopt);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().code(), "import.unreadable") << c.name;
        EXPECT_EQ(read.error().message(), c.message) << c.name;
    }
    // A file that is not there cannot be opened: the error names it.
    auto missing = read_workbook(dir / "missing.ods", std::nullopt);
    ASSERT_FALSE(missing);
    // A file that can't be opened has a code of its own, which lets a caller tell it from a file
    // that opens but makes no sense.
    EXPECT_EQ(missing.error().code(), "io");
    EXPECT_NE(missing.error().message().find("missing.ods"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// The reader is chosen by what a file holds: a workbook under any name is read as one, the
// program's own archives and other zips are never taken for text, nor is binary data.
TEST(Workbook, ReaderChosenByContent) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("rvh-sheet-content-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path fixtures = RVH_FIXTURES_DIR;
    // Binary mode and stream-buffer iterators copy the bytes as they are; formatted reading would
    // skip white space and spoil the archive.
    auto bytes_of = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string xlsx = bytes_of(fixtures / "collection.xlsx");
    const char* seed_text = std::getenv("RVH_SEED");
    // RVH_SEED replaces the default seed. The C++ standard fixes the output of mt19937, so the
    // same seed gives the same noise on another machine, and the trace below prints it for a
    // failing run to be repeated.
    const unsigned seed = seed_text ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10)) : 7411u;
    std::mt19937 random(seed);
    std::string noise(300, '\0');
    for (auto& c : noise) c = static_cast<char>(random() & 0xFF);
    // Despite the name, the share is higher: 20 control characters in 316, about one in sixteen.
    std::string one_control_in_fifty = "Title\n";
    for (int i = 0; i < 20; ++i) one_control_in_fifty += "Film number " + std::to_string(i) + "\x01\n";
    std::string rare_control = "Title\n";
    for (int i = 0; i < 20; ++i) rare_control += "A film of a much longer title, number " + std::to_string(i) + "\n";
    rare_control += "One\x0Cfeed\n";

    struct Case {
        std::string name;
        std::string bytes;
        std::string outcome; // the format kind read, or the error code
    };
    // A zip keeps its directory at the end, so the first half of one still starts like a zip but
    // can't be opened, and must fail even when named .csv. In nul.csv the zero byte is added as a
    // character, because a string built from a literal would end there. The UTF-16 file holds zero
    // bytes too and must pass as CSV, so a zero byte alone can't decide the matter.
    const std::vector<Case> cases{
        {"collection.dat", xlsx, "workbook"},
        {"collection.csv", bytes_of(fixtures / "collection.ods"), "workbook"},
        {"collection.txt", bytes_of(fixtures / "collection.xls"), "workbook"},
        {"half.csv", xlsx.substr(0, xlsx.size() / 2), "import.unreadable"},
        {"half.xlsx", xlsx.substr(0, xlsx.size() / 2), "import.unreadable"},
        {"library.csv", make_zip({{"library.json", "{}"}}), "import.library_export"},
        {"backup.txt", make_zip({{"manifest.json", "{}"}, {"catalog.db", "SQLite format 3"}}), "backup.invalid"},
        {"backup.xlsx", make_zip({{"manifest.json", "{}"}, {"catalog.db", "SQLite format 3"}}), "backup.invalid"},
        {"notes.csv", make_zip({{"notes.txt", "Title\nAlien\n"}}), "import.unknown_format"},
        {"random.csv", noise, "import.unreadable"},
        {"nul.csv", std::string("Title;Year\nAlien") + '\0' + ";1979\n", "import.unreadable"},
        {"controls.csv", one_control_in_fifty, "import.unreadable"},
        {"feed.csv", rare_control, "csv"},
        {"utf16.csv", bytes_of(fixtures / "collection-utf16le.csv"), "csv"},
    };
    for (const auto& c : cases) {
        // The name and the seed are attached to the failures in this pass of the loop, including
        // those without a message of their own.
        SCOPED_TRACE(c.name + " (seed " + std::to_string(seed) + ")");
        std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
        auto read = read_workbook(dir / c.name, std::nullopt);
        if (read) {
            EXPECT_EQ(format_kind_text(read->second.kind), c.outcome);
            EXPECT_FALSE(read->first.headers.empty());
        } else {
            // The outcome column serves both branches: a case expected to fail that is read after
            // all compares its format kind with an error code, and so fails in the branch above.
            EXPECT_EQ(read.error().code(), c.outcome) << read.error().message();
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(Workbook, ReaderChosenByExtension) {
    struct Case {
        std::string name;
        std::optional<WorkbookType> type;
    };
    // The case of the extension does not matter, and .xlsm is read as xlsx. "xlsx" has no dot and
    // so no extension. An empty result means that the name points to no workbook type, as for
    // .csv, and not that the file is refused.
    for (const auto& c : std::initializer_list<Case>{
             {"a.XLSX", WorkbookType::xlsx}, {"a.xlsm", WorkbookType::xlsx}, {"a.Ods", WorkbookType::ods}, {"a.xls", WorkbookType::xls},
             {"a.xlsb", WorkbookType::xlsb}, {"a.csv", std::nullopt}, {"a.tsv", std::nullopt}, {"a.xml", std::nullopt},
             {"a.zip", std::nullopt}, {"xlsx", std::nullopt},
         }) {
        EXPECT_EQ(workbook_type(c.name), c.type) << c.name;
    }
}

// Small files whose shared strings, repeated cells, runs of spaces or padding stand for gigabytes
// of cells, or whose tags would, are refused on their counts, before the table or document is built.
TEST(Workbook, SmallFilesThatExpandPastTheBudget) {
    // The expanded sources are temporaries: only the small files they make are kept.
    const auto times = [](std::string_view unit, int count) {
        // Space is reserved once for the full length, which avoids repeated copying while up to
        // nine million units are added.
        std::string out;
        out.reserve(unit.size() * static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) out += unit;
        return out;
    };
    // A thousand cells that refer to shared string 0; the second case repeats this row a thousand
    // times, for a million references.
    const std::string row_of_references = "<row>" + times(R"(<c t="s"><v>0</v></c>)", 1000) + "</row>";
    const std::string too_large = "unreadable spreadsheet: the cells would take more than 256 MiB";

    struct Case {
        std::string what;
        std::optional<WorkbookType> type; // none for CSV text
        std::string bytes;
        // The upper bound on the input's own size, checked first. It shows that a case really is a
        // small file and that the refusal comes from what it would expand to.
        std::size_t most_bytes;
        std::string message;
    };
    // The sheets stay below the limit of 25,000,000 cells, so the memory budget has to catch them.
    // The first has 24,000,000 cells of 1,024 bytes, and the wide header gives 16,384 columns over
    // 1,501 rows, or 24,592,384 cells, nearly all empty. The runs of spaces come to 5,000 times
    // 65,536 bytes, or 312.5 MiB, in a single cell. The last case has no cells at all and is
    // stopped by the separate limit on the parsed document.
    const std::initializer_list<Case> cases{
        {"a 1 KB cell over 24 columns and a million rows", WorkbookType::ods,
         make_ods(R"(<table:table-row table:number-rows-repeated="1000000"><table:table-cell table:number-columns-repeated="24" office:value-type="string"><text:p>)" +
                  std::string(1024, 'x') + "</text:p></table:table-cell></table:table-row>"),
         1024, too_large},
        {"a 10 KB shared string in a million cells", WorkbookType::xlsx,
         make_xlsx(times(row_of_references, 1000), false,
                   R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>)" + std::string(10240, 'y') + "</t></si></sst>"),
         64 * 1024, too_large},
        {"a cell of 5000 runs of 65536 spaces", WorkbookType::ods,
         make_ods("<table:table-row><table:table-cell><text:p>a" + times(R"(<text:s text:c="65536"/>)", 5000) + "b</text:p></table:table-cell></table:table-row>"), 16 * 1024, too_large},
        {"one wide header padding 1500 short rows", std::nullopt, "Title" + std::string(16383, ';') + "\n" + times("Alien\n", 1500), 32 * 1024,
         too_large},
        {"nine million empty tags", WorkbookType::xlsx, make_xlsx(times("<x/>", 9'000'000)), 64 * 1024,
         "unreadable spreadsheet: xl/worksheets/s1.xml: the document would take more than 1024 MiB to read"},
    };
    for (const auto& c : cases) {
        EXPECT_LE(c.bytes.size(), c.most_bytes) << c.what;
        // CSV text has no WorkbookType, so the empty type selects the text reader, with the
        // encoding given and not detected.
        auto read = c.type ? read_workbook_bytes(c.bytes, *c.type, std::nullopt) : read_csv_text(c.bytes, "utf-8");
        ASSERT_FALSE(read) << c.what;
        EXPECT_EQ(read.error().code(), "import.unreadable") << c.what;
        EXPECT_EQ(read.error().message(), c.message) << c.what;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports this peak in KiB, so the bound is 1 GiB. It is the highest value since the
    // process started, not the present use, so tests run earlier in the same process count as
    // well.
    EXPECT_LT(usage.ru_maxrss, 1024L * 1024) << "peak resident KiB";

    // A shared string held once still fills every cell that refers to it.
    auto shared = table_of(make_xlsx(R"(<row><c t="s"><v>0</v></c><c t="s"><v>2</v></c></row><row><c t="s"><v>0</v></c><c t="s"><v>0</v></c></row>)"),
                           WorkbookType::xlsx);
    // The budget must not refuse ordinary sharing: entry 0 fills the first header and both cells
    // of the row below, and entry 2 the second header.
    EXPECT_EQ(shared.headers, (std::vector<std::string>{"Title", "Line\rbreak"}));
    EXPECT_EQ(shared.rows, (std::vector<std::vector<std::string>>{{"Title", "Title"}}));
}
