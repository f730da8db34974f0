#pragma once
// The text of one spreadsheet cell, the only form in which the spreadsheet import sees a cell.
#include <cstdint>
#include <string>

namespace catalog_core::sheet {

// A cell as a spreadsheet reader delivers it.
struct Cell {
    enum class Kind : std::uint8_t { integer, number, text, boolean, date_time, iso_date_time, iso_duration, error, empty };
    Kind kind = Kind::empty;
    std::int64_t integer = 0; // integer; boolean as 0 or 1
    double number = 0;        // number; date_time as a serial day count
    std::string text;         // text, iso_date_time, iso_duration
    bool duration = false;    // date_time only: an elapsed time rather than a moment
    bool date1904 = false;    // date_time only: the workbook counts days from 1904-01-01
};

// Never fails. Dates are "YYYY-MM-DD" (day 0 is 1899-12-30, or 1904-01-01 in a 1904 workbook);
// times and durations are hours and minutes ("36:00", "-1:-30"); numbers never use an exponent.
std::string cell_text(const Cell& cell);

// The number rule of a floating-point cell on its own: whole values below 10^15 as integers, others
// as their shortest round-trip digits in positional notation; "NaN", "inf", "-inf".
std::string number_text(double v);

} // namespace catalog_core::sheet
