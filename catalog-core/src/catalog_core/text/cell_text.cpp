/*
 * Turns a cell into text by its kind: cell_text picks the rule, and the helpers write integers,
 * decimals, dates and hours with minutes. Date-time cells go through serial_text, which chooses
 * between a calendar date and a time from the serial number and the duration flag. Doubles are
 * range-checked before they become integers, because converting one that does not fit is undefined
 * behaviour.
 */
#include "catalog_core/text/cell_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "catalog_core/text/unicode.hpp"

namespace catalog_core::sheet {

namespace {

// The largest int64 has no exact double, so the upper bound is tested as "not below 2^63".
constexpr double kTwoTo63 = 9223372036854775808.0;
// Serial day 0 is 1899-12-30, 25569 days before 1970-01-01.
constexpr std::int64_t kSerialEpochToUnix = 25569;
// 1904-01-01 less 1899-12-30.
constexpr std::int64_t kDays1904 = 1462;

std::string int_text(std::int64_t v) {
    // The longest value, the int64 minimum, takes 20 characters. to_chars writes no terminator, so
    // the length comes from the returned pointer.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

void append_padded(std::string& out, std::int64_t v, int width) {
    std::string digits = int_text(v);
    // A number longer than the width is written whole, so years past 9999 are not cut.
    if (static_cast<int>(digits.size()) < width) out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
}

// Days since 1970-01-01 to a proleptic Gregorian date; wide arithmetic so that any day count below
// 2^63 gives its (five-digit or longer) year without overflow.
std::string civil_date(__int128 days_since_unix) {
    // Counts from 0000-03-01, so that a leap day is the last day of its year, and works in eras of
    // 400 years, 146097 days each. Day 0 gives z 719468, era 4, day of era 135080, year of era 369
    // and day of year 306, which comes out as 1970-01-01.
    __int128 z = days_since_unix + 719468;
    // Division truncates towards zero; the shift makes it round down for negative days.
    __int128 era = (z >= 0 ? z : z - 146096) / 146097;
    __int128 doe = z - era * 146097;
    __int128 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    __int128 year = yoe + era * 400;
    __int128 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are numbered from March as 0, and five of them in a row from March take 153 days.
    __int128 mp = (5 * doy + 2) / 153;
    auto day = static_cast<std::int64_t>(doy - (153 * mp + 2) / 5 + 1);
    auto month = static_cast<std::int64_t>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    if (month <= 2) ++year;
    std::string out;
    append_padded(out, static_cast<std::int64_t>(year), 4);
    out += '-';
    append_padded(out, month, 2);
    out += '-';
    append_padded(out, day, 2);
    return out;
}

// Clamps instead of casting out of range; NaN becomes 0. -2^63 itself fits, hence the strict
// comparison below.
std::int64_t saturating_int64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (v < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

std::string hours_minutes(double v) {
    // Both products in double, as a spreadsheet computes them; halves round away from zero.
    std::int64_t total = saturating_int64(std::round(v * 24.0 * 60.0));
    // Truncating division leaves hours and minutes with the sign of the total: -90 minutes split
    // into -1 and -30.
    std::int64_t hours = total / 60;
    std::int64_t minutes = total - hours * 60;
    std::string out = int_text(hours);
    out += ':';
    // The minute part keeps the sign of the total; a minus sign counts as one of its two places.
    std::string m = int_text(minutes);
    // -5 minutes gives "0:-5", 5 minutes "0:05". Hours are never padded.
    if (m.size() < 2) out += '0';
    out += m;
    return out;
}

std::string serial_text(const Cell& cell) {
    double v = cell.number;
    if (v >= 1 && !cell.duration) {
        if (!(v < kTwoTo63)) return {}; // no day count fits: no date text
        __int128 days = static_cast<std::int64_t>(std::floor(v));
        // The shift comes after the test against 1, so a fraction of a day stays a time in a 1904
        // workbook too.
        if (cell.date1904) days += kDays1904;
        return civil_date(days - kSerialEpochToUnix);
    }
    return hours_minutes(v);
}

std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) text::next_code_point(text, pos);
    return std::string(text.substr(0, pos));
}

} // namespace

std::string number_text(double v) {
    // Below 10^15 a whole double converts exactly, and negative zero comes out as "0". NaN and
    // infinities fail the first comparison and go on to the next lines.
    if (std::fabs(v) < 1e15 && v - std::trunc(v) == 0) return int_text(static_cast<std::int64_t>(v));
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";

    // Shortest round-trip digits, then placed by hand: positional notation, never an exponent.
    char buf[64];
    // 0.00125 is written as "1.25e-03": digits "125", exponent -3, `point` -2, so two zeros follow
    // "0.". The sign is left out here and put in front later.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    // atoi accepts the plus sign of "e+21", which from_chars would refuse.
    int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = v < 0 ? "-" : "";
    long point = static_cast<long>(exponent) + 1; // digits before the decimal point
    long n = static_cast<long>(digits.size());
    // The decimal point falls behind the last digit, so zeros fill the gap: 1e21 is "1" and 21
    // zeros.
    if (point >= n) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
    } else if (point > 0) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    }
    return out;
}

// Plain text is trimmed, while an ISO duration passes unchanged. Error and empty cells both give
// an empty text.
std::string cell_text(const Cell& cell) {
    using K = Cell::Kind;
    switch (cell.kind) {
    case K::integer: return int_text(cell.integer);
    case K::number: return number_text(cell.number);
    case K::text: return std::string(text::trim(cell.text));
    case K::boolean: return cell.integer != 0 ? "true" : "false";
    case K::date_time: return serial_text(cell);
    // Ten characters cover the date of "2024-05-01T12:00"; a shorter text is kept whole and
    // nothing is validated.
    case K::iso_date_time: return first_characters(cell.text, 10);
    case K::iso_duration: return cell.text;
    case K::error:
    case K::empty: return {};
    }
    return {};
}

} // namespace catalog_core::sheet
