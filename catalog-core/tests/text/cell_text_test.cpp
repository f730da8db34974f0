/*
 * Builds spreadsheet cells by hand, passes them to cell_text and compares the text that comes
 * back. The small builders fill in a Cell for one kind of content, and run walks a table of named
 * cases made with them. The tests go from plain kinds through floating-point numbers and date
 * serials to serials too large for a 64-bit count. They share nothing but the builders and a few
 * constants, so their order does not matter.
 */
#include "catalog_core/text/cell_text.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace catalog_core::sheet {
namespace {

using K = Cell::Kind;

// Sets the kind and leaves the rest to the defaults of Cell; moment, for one, relies on `duration`
// starting out false.
Cell of(K kind) {
    Cell c;
    c.kind = kind;
    return c;
}
Cell integer(std::int64_t v) {
    Cell c = of(K::integer);
    c.integer = v;
    return c;
}
// A boolean travels in the integer field as 1 or 0; the kind is what makes it come out as "true"
// or "false" and not as a digit.
Cell boolean(bool v) {
    Cell c = of(K::boolean);
    c.integer = v ? 1 : 0;
    return c;
}
Cell number(double v) {
    Cell c = of(K::number);
    c.number = v;
    return c;
}
Cell with_text(K kind, std::string t) {
    Cell c = of(kind);
    c.text = std::move(t);
    return c;
}
Cell text(std::string t) { return with_text(K::text, std::move(t)); }
Cell moment(double serial, bool date1904 = false) {
    Cell c = of(K::date_time);
    c.number = serial;
    c.date1904 = date1904;
    return c;
}
// Differs from moment by the flag alone, yet 45000.75 then gives 45000.75 * 24 = 1080018 hours
// instead of a date in 2023.
Cell duration(double serial, bool date1904 = false) {
    Cell c = moment(serial, date1904);
    c.duration = true;
    return c;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
    const char* what;
    Cell cell;
    std::string expected;
};

void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(cell_text(c.cell), c.expected) << c.what;
}

TEST(CellText, PlainKinds) {
    // An ISO date-time keeps its first ten characters, counted as characters and not as bytes:
    // twelve two-byte letters leave ten, and a leading blank uses up one place.
    run({
        {"integer", integer(1999), "1999"},
        {"negative integer", integer(-42), "-42"},
        {"smallest integer", integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {"true", boolean(true), "true"},
        {"false", boolean(false), "false"},
        {"error", with_text(K::error, "#DIV/0!"), ""},
        {"empty", of(K::empty), ""},
        {"text trimmed", text(" The Matrix  "), "The Matrix"},
        {"inner blanks stay", text("Star  Wars"), "Star  Wars"},
        {"only white space", text(" \t\u00A0\u3000\u2003"), ""},
        {"iso date-time", with_text(K::iso_date_time, "2023-03-15T10:20:00"), "2023-03-15"},
        {"short iso text whole", with_text(K::iso_date_time, "2023"), "2023"},
        {"iso text counts characters", with_text(K::iso_date_time, "ÄÄÄÄÄÄÄÄÄÄÄÄ"), "ÄÄÄÄÄÄÄÄÄÄ"},
        {"iso text not trimmed", with_text(K::iso_date_time, " 2023-03-15"), " 2023-03-1"},
        {"iso duration unchanged", with_text(K::iso_duration, " PT1H30M "), " PT1H30M "},
    });
}

TEST(CellText, FloatingPointNumbers) {
    // No finite number comes out with an exponent, so the digits are padded with zeros: 2^70 has
    // 22 digits, 17 of them from the shortest form and five zeros.
    run({
        {"whole", number(1999.0), "1999"},
        {"fraction", number(1999.5), "1999.5"},
        {"3.0", number(3.0), "3"},
        {"-42.0", number(-42.0), "-42"},
        {"negative zero", number(-0.0), "0"},
        {"2.5", number(2.5), "2.5"},
        {"0.1", number(0.1), "0.1"},
        {"-0.25", number(-0.25), "-0.25"},
        {"1e-7 has no exponent", number(0.0000001), "0.0000001"},
        {"1e-5", number(0.00001), "0.00001"},
        {"just below 1e15, integer path", number(999999999999999.0), "999999999999999"},
        {"1e15, shortest path", number(1e15), "1000000000000000"},
        {"1e20", number(1e20), "100000000000000000000"},
        {"1e21", number(1e21), "1000000000000000000000"},
        // 2^70 is exactly 1180591620717411303424; its shortest round-trip digits are 11805916207174113.
        {"more than 17 digits", number(1180591620717411303424.0), "1180591620717411300000"},
        {"large negative", number(-1e16), "-10000000000000000"},
        {"large with fraction part", number(1234567.125), "1234567.125"},
        {"smallest subnormal",
         number(5e-324),
         "0." + std::string(323, '0') + "5"},
        {"NaN", number(kNaN), "NaN"},
        {"infinity", number(kInf), "inf"},
        {"negative infinity", number(-kInf), "-inf"},
    });
}

TEST(CellText, DateTimeSerials) {
    // A moment from 1 up is a date, a smaller one hours and minutes. Minutes are serial * 1440,
    // rounded: 0.9999 gives 1439.856, so 1440 and "24:00". Hours and minutes both carry the sign:
    // -90 minutes split into -1 and -30, -5 minutes into 0 and -5.
    run({
        {"1 is the first date", moment(1), "1899-12-31"},
        {"2", moment(2), "1900-01-01"},
        // Day 60 is the day Excel calls 1900-02-29; the calendar has no such day.
        {"60", moment(60), "1900-02-28"},
        {"61", moment(61), "1900-03-01"},
        {"unix epoch", moment(25569), "1970-01-01"},
        {"time of day dropped", moment(45000.75), "2023-03-15"},
        {"no rounding up", moment(45000.99), "2023-03-15"},
        {"last four-digit year", moment(2958465), "9999-12-31"},
        {"five-digit year", moment(2958466), "10000-01-01"},
        {"0 is a time, not a date", moment(0.0), "0:00"},
        {"noon", moment(0.5), "12:00"},
        {"quarter day and a minute", moment(0.25 + 1.0 / 1440), "6:01"},
        {"0.999", moment(0.999), "23:59"},
        {"0.9999 rounds to 24:00", moment(0.9999), "24:00"},
        {"half a minute rounds away from zero", moment(0.5 / 1440), "0:01"},
        {"negative serial is a time", moment(-0.5), "-12:00"},
        {"duration 1.5", duration(1.5), "36:00"},
        {"duration 2.25", duration(2.25), "54:00"},
        {"duration 0.0625", duration(0.0625), "1:30"},
        {"minus 90 minutes", duration(-90.0 / 1440), "-1:-30"},
        {"minus five minutes", duration(-5.0 / 1440), "0:-5"},
        {"duration above 1 is never a date", duration(45000.75), "1080018:00"},
    });
}

// A 1904 workbook counts days from 1904-01-01; without the shift its dates come out 1462 days early.
TEST(CellText, DatesOfA1904WorkbookAreShifted) {
    // Day 43904 plus 1462 is 45366, the 1900 serial of the same date. The serial as stored decides
    // between date and time: 0.5 shifted first would be 1462.5 and come out as a date.
    run({
        {"1904 day 1", moment(1, true), "1904-01-02"},
        {"1904 day 43904", moment(43904, true), "2024-03-15"},
        {"1900 day 45366", moment(45366, false), "2024-03-15"},
        {"times are not shifted", moment(0.5, true), "12:00"},
        {"durations are not shifted", duration(1.5, true), "36:00"},
    });
}

// Serials that no day or minute count can hold give a fixed text, never an undefined conversion.
TEST(CellText, SerialsOutOfRangeSaturateOrGiveNothing) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // The largest std::int64_t, 9223372036854775807 minutes, is 153722867280912930 hours and 7
    // minutes; the smallest ends in 8, hence ":-8". A date out of range is not clamped like that
    // but gives an empty text.
    run({
        {"infinite date", moment(kInf), ""},
        {"date of 2^63 days", moment(kTwoTo63), ""},
        {"NaN is zero minutes", moment(kNaN), "0:00"},
        {"NaN duration", duration(kNaN), "0:00"},
        {"infinite duration saturates", duration(kInf), "153722867280912930:07"},
        {"negative infinite duration saturates", duration(-kInf), "-153722867280912930:-8"},
        {"negative infinite moment saturates", moment(-kInf), "-153722867280912930:-8"},
        {"huge duration saturates", duration(1e300), "153722867280912930:07"},
    });
    // The largest day count below 2^63 still gives a full date.
    EXPECT_FALSE(cell_text(moment(std::nextafter(kTwoTo63, 0.0))).empty());
    // The double just below 2^63 is 2^63 - 1024. Adding the 1462 days of the 1904 shift goes past
    // the largest std::int64_t, and a text is still expected.
    EXPECT_FALSE(cell_text(moment(std::nextafter(kTwoTo63, 0.0), true)).empty());
}

} // namespace
} // namespace catalog_core::sheet
