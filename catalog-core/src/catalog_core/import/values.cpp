// Normalisers for texts, dates and numbers.
#include "catalog_core/import/values.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "catalog_core/text/unicode.hpp"

namespace catalog_core::values {

namespace {

// These three are plain range tests, so neither the locale nor a negative char affects them.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = ascii_lower(c);
    return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Compatibility decomposition, so that ligatures and full-width forms fold to their plain letters.
std::string compatibility_decomposed(std::string_view text) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // ASCII is unchanged by NFKD, so the common case never reaches ICU.
    if (ascii) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    // If ICU cannot supply the normaliser, the text is returned undecomposed instead of failing
    // the import value.
    if (U_FAILURE(status)) return std::string(text);
    auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    icu::UnicodeString decomposed = nfkd->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    decomposed.toUTF8String(out);
    return out;
}

// Runs of ASCII digits, each with its text.
std::vector<std::string_view> digit_runs(std::string_view text) {
    // The views point into `text`, which must outlive them. "2h05" gives "2" and "05".
    std::vector<std::string_view> runs;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_ascii_digit(text[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && is_ascii_digit(text[i])) ++i;
        runs.push_back(text.substr(start, i - start));
    }
    return runs;
}

// Returns nullopt for empty input, for a value too large for T and for trailing characters. For a
// signed T, std::from_chars would take a leading minus, so callers pass digits only.
template <class T>
std::optional<T> read_unsigned(std::string_view digits) {
    T value{};
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

// Months with fewer than five spellings leave the remaining slots empty, which month_of_word
// skips. The words are compared whole with the output of normalise_words, so a new entry must be
// written in that folded form.
struct MonthWords {
    int month;
    std::array<std::string_view, 5> words;
};

constexpr std::array<MonthWords, 12> kMonths{{
    {1, {"january", "janvier", "janv", "jan"}},
    {2, {"february", "fevrier", "fevr", "feb", "fev"}},
    {3, {"march", "mars", "mar"}},
    {4, {"april", "avril", "apr", "avr"}},
    {5, {"may", "mai"}},
    {6, {"june", "juin", "jun"}},
    {7, {"july", "juillet", "juil", "jul"}},
    {8, {"august", "aout", "aug"}},
    {9, {"september", "septembre", "sept", "sep"}},
    {10, {"october", "octobre", "oct"}},
    {11, {"november", "novembre", "nov"}},
    {12, {"december", "decembre", "dec"}},
}};

std::optional<int> month_of_word(std::string_view word) {
    for (const auto& m : kMonths) {
        for (auto w : m.words) {
            if (!w.empty() && w == word) return m.month;
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> words_of(std::string_view words) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Setting `start` to one past the found space, or past the end, ends the loop; the test below
    // drops the empty pieces that double spaces would give.
    while (start <= words.size()) {
        auto space = words.find(' ', start);
        if (space == std::string_view::npos) space = words.size();
        if (space > start) out.push_back(words.substr(start, space - start));
        start = space + 1;
    }
    return out;
}

// Reads a date with its month in words, the parts in any order, and keeps the first year, month
// and day it meets. "1er janvier 2004" gives day 1, month 1 and year 2004, so "2004-01-01"; "March
// 2004" has no day and gives "2004-03".
std::optional<std::string> date_in_words(std::string_view text) {
    std::string words = normalise_words(text);
    std::optional<std::int64_t> year;
    std::optional<std::int64_t> month;
    std::optional<std::int64_t> day;
    for (auto word : words_of(words)) {
        // Must come before the length test below, which would otherwise refuse "september".
        if (auto m = month_of_word(word)) {
            if (!month) month = *m;
            continue;
        }
        if (word.size() == 4 && word.find_first_not_of("0123456789") == std::string_view::npos) {
            if (!year) year = *read_unsigned<std::int64_t>(word);
            continue;
        }
        // An unknown longer word, such as a weekday name, rejects the whole text instead of being
        // skipped.
        if (word.size() > 4) return std::nullopt;
        std::string_view digits = word;
        if (digits.size() >= 2) {
            // Ordinal endings in French and English: "1er" and "1st" both leave "1". A bare "er"
            // leaves nothing and is refused below.
            for (std::string_view suffix : {"er", "st", "nd", "rd", "th"}) {
                if (digits.substr(digits.size() - 2) == suffix) {
                    digits.remove_suffix(2);
                    break;
                }
            }
        }
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        // Cannot be empty: the word has passed the digit test and is at most four characters long.
        if (!day) day = *read_unsigned<std::int64_t>(digits);
    }
    if (!year || !month) return std::nullopt;
    return make_date(*year, month, day);
}

} // namespace

// Keeps the first spelling of each text and the original order. Each key is compared with all
// earlier ones, so the cost grows with the square of the list length; it suits short lists.
std::vector<std::string> dedupe_by_key(std::vector<std::string> texts) {
    std::vector<std::string> keys;
    std::vector<std::string> out;
    keys.reserve(texts.size());
    out.reserve(texts.size());
    for (auto& entry : texts) {
        std::string key = text::to_lower(entry);
        bool seen = false;
        for (const auto& k : keys) seen = seen || k == key;
        if (seen) continue;
        keys.push_back(std::move(key));
        out.push_back(std::move(entry));
    }
    return out;
}

// Stops at the first character that is not a digit: "2 discs" gives "2", while " 2" gives an empty
// string because nothing is trimmed here.
std::string leading_digits(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_ascii_digit(text[n])) ++n;
    return std::string(text.substr(0, n));
}

namespace {
// Filters byte by byte. The predicates in this file compare with ASCII characters only, so the
// bytes of a multi-byte character are either all kept or all dropped and UTF-8 is never cut.
template <class Keep>
std::string kept_chars(std::string_view text, Keep keep) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (keep(c)) out.push_back(c);
    }
    return out;
}
} // namespace

std::string strip_spaces_and_hyphens(std::string_view text) {
    return kept_chars(text, [](char c) { return c != ' ' && c != '-'; });
}

// The hyphen is kept so that parse_price can see and refuse a negative amount.
std::string keep_number_chars(std::string_view text) {
    return kept_chars(text, [](char c) { return is_ascii_digit(c) || c == ',' || c == '-' || c == '.'; });
}

std::string keep_digits(std::string_view text) { return kept_chars(text, is_ascii_digit); }

std::string strip_spaces(std::string_view text) {
    return kept_chars(text, [](char c) { return c != ' '; });
}

// Gives one piece more than there are separators and keeps empty ones: "a//b" split on '/' gives
// "a", "" and "b". date_parts depends on this to refuse doubled separators.
std::vector<std::string> split_on_any(std::string_view text, char a, char b, char c) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == a || text[i] == b || text[i] == c) {
            pieces.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::vector<std::int32_t> collect_parts(std::string_view text) {
    std::vector<std::int32_t> parts;
    for (auto run : digit_runs(text)) {
        // A run too large for int32, such as 3000000000, is left out without failing the others.
        if (auto n = read_unsigned<std::int32_t>(run)) parts.push_back(*n);
    }
    return parts;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Reduces text to folded alphanumeric words with one space between them and none at the ends. The
// keyword tests in this file compare against this form.
std::string normalise_words(std::string_view text) {
    std::string folded = fold_text(compatibility_decomposed(text));
    std::string out;
    out.reserve(folded.size());
    bool pending_space = false;
    std::size_t pos = 0;
    while (pos < folded.size()) {
        std::size_t start = pos;
        char32_t cp = text::next_code_point(folded, pos);
        if (!text::is_alphanumeric(cp)) {
            // Only remembers that a gap was seen. The space is written when another word follows,
            // so trailing punctuation adds nothing, and a gap before the first word is ignored: "
            // a - b! " becomes "a b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out.push_back(' ');
        pending_space = false;
        out.append(folded, start, pos - start);
    }
    return out;
}

std::string compact_words(std::string_view words) {
    std::string out;
    out.reserve(words.size());
    for (char c : words) {
        if (c != ' ') out.push_back(c);
    }
    return out;
}

// Compares whole words, so "ray" is found in "blu ray" but not in "bluray". A `word` containing a
// space never matches.
bool has_word(std::string_view words, std::string_view word) {
    for (auto w : words_of(words)) {
        if (w == word) return true;
    }
    return false;
}

std::string_view date_order_text(DateOrder order) { return order == DateOrder::day_first ? "day_first" : "month_first"; }

// Splits a numeric date into its pieces without judging their order or range. Nullopt means the
// text holds letters or malformed pieces; parse_date then tries it as a date in words.
std::optional<std::vector<std::string>> date_parts(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char c = text[pos];
        if (static_cast<unsigned char>(c) < 0x80) {
            // A letter anywhere, even after the date, refuses the text. Only the capital T is let
            // through, because it separates date and time: "2004-05-06T10:00" gives "2004", "05"
            // and "06".
            if (is_ascii_letter(c) && c != 'T') return std::nullopt;
            ++pos;
            continue;
        }
        if (u_hasBinaryProperty(static_cast<UChar32>(text::next_code_point(text, pos)), UCHAR_ALPHABETIC)) return std::nullopt;
    }
    // The date ends at the first white space or "T": a time after it is ignored.
    std::size_t end = 0;
    while (end < text.size()) {
        if (text[end] == 'T') break;
        std::size_t at = end;
        char32_t cp = text::next_code_point(text, at);
        if (text::is_white_space(cp)) break;
        end = at;
    }
    std::string_view date = text.substr(0, end);
    auto parts = split_on_any(date, '/', '-', '.');
    for (const auto& part : parts) {
        // Each piece ends up with one to four digits, which is why date_order_hint and parse_date
        // may dereference read_unsigned without a check.
        if (part.empty() || part.size() > 4 || keep_digits(part).size() != part.size()) return std::nullopt;
    }
    return parts;
}

// Tells the order only when a single date proves it: "25/12/2004" is day first, "12/25/2004" is
// month first, and "05/06/2004" gives nothing. A four-digit first piece is a year and gives
// nothing either.
std::optional<DateOrder> date_order_hint(std::string_view text) {
    auto parts = date_parts(text::trim(text));
    if (!parts || parts->size() != 3 || (*parts)[0].size() > 3) return std::nullopt;
    auto a = *read_unsigned<std::uint32_t>((*parts)[0]);
    auto b = *read_unsigned<std::uint32_t>((*parts)[1]);
    if (a > 12 && b <= 12) return DateOrder::day_first;
    if (a <= 12 && b > 12) return DateOrder::month_first;
    return std::nullopt;
}

// Picks a reading by the number of pieces and leaves all range checks to make_date. `month_first`
// matters only for three pieces that do not start with a four-digit year.
std::optional<std::string> parse_date(std::string_view text, bool month_first) {
    text = text::trim(text);
    if (text.empty()) return std::nullopt;
    auto parts = date_parts(text);
    if (!parts) return date_in_words(text);
    auto number = [&](std::size_t i) { return *read_unsigned<std::int64_t>((*parts)[i]); };
    auto digits = [&](std::size_t i) { return (*parts)[i].size(); };
    switch (parts->size()) {
    case 1:
        if (digits(0) != 4) return std::nullopt;
        return make_date(number(0), std::nullopt, std::nullopt);
    case 2:
        // With two pieces the four-digit one is the year, so "2004-05" and "05/2004" both give
        // "2004-05".
        if (digits(0) == 4) return make_date(number(0), number(1), std::nullopt);
        if (digits(1) == 4) return make_date(number(1), number(0), std::nullopt);
        return std::nullopt;
    case 3: {
        if (digits(0) == 4) return make_date(number(0), number(1), number(2));
        std::int64_t year = number(2);
        // Two-digit years pivot at 29: "29" becomes 2029 and "30" becomes 1930.
        if (digits(2) == 2) year += year > 29 ? 1900 : 2000;
        else if (digits(2) != 4) return std::nullopt;
        std::int64_t day = number(0);
        std::int64_t month = number(1);
        if (month_first) std::swap(day, month);
        return make_date(year, month, day);
    }
    default: return std::nullopt;
    }
}

// Validates the parts and formats as much of the date as is known: year, year and month, or all
// three. A day without a month is refused, since it could not be written in that form.
std::optional<std::string> make_date(std::int64_t year, std::optional<std::int64_t> month, std::optional<std::int64_t> day) {
    if (year < 1870 || year > 2100) return std::nullopt;
    if (!month) {
        if (day) return std::nullopt;
        return fmt::format("{:04}", year);
    }
    if (*month < 1 || *month > 12) return std::nullopt;
    if (!day) return fmt::format("{:04}-{:02}", year, *month);
    // Gregorian rule: 2000 is a leap year and 1900 is not, so "2000-02-29" is accepted and
    // "1900-02-29" refused.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr std::array<int, 12> kLengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int length = kLengths[static_cast<std::size_t>(*month - 1)] + (*month == 2 && leap ? 1 : 0);
    if (*day < 1 || *day > length) return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02}", year, *month, *day);
}

std::optional<std::string> parse_currency(std::string_view text) {
    // Order matters because the first mark found wins: "CA$" contains "A$", and the longer dollar
    // marks all contain "$", so the more specific ones come first.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kMarks{{
        {"CA$", "CAD"}, {"C$", "CAD"}, {"A$", "AUD"}, {"\u20AC", "EUR"}, {"\u00A3", "GBP"}, {"$", "USD"}, {"\u00A5", "JPY"}, {"\u20A9", "KRW"},
    }};
    for (const auto& [mark, code] : kMarks) {
        if (contains(text, mark)) return std::string(code);
    }
    // Lower-casing leaves other scripts alone; only the ASCII "euro" is looked for.
    if (contains(lower_ascii(text), "euro")) return "EUR";
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_ascii_letter(text[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < text.size() && is_ascii_letter(text[i])) ++i;
        // The first run of exactly three letters is taken as the code, upper-cased and not
        // compared with a list: "12 chf" gives "CHF". Longer and shorter runs are passed over.
        if (i - start == 3) {
            std::string code = ascii_upper(text.substr(start, 3));
            // Ends the search with no currency, even if another three-letter run follows.
            if (code == "EAN") return std::nullopt;
            return code;
        }
    }
    return std::nullopt;
}

// Reads an amount into cents, taking the last comma or dot as the decimal mark unless exactly
// three digits follow it. "1.234,56" gives 123456 cents. An unknown currency does not make the
// reading fail.
std::optional<PriceReading> parse_price(std::string_view text) {
    text = text::trim(text);
    if (text.empty()) return std::nullopt;
    PriceReading reading;
    reading.currency = parse_currency(text);
    std::string kept = keep_number_chars(text);
    // A hyphen anywhere refuses the text, so ranges are refused along with negative amounts.
    if (kept.empty() || contains(kept, "-")) return std::nullopt;

    std::string whole;
    std::string decimals;
    auto sep = kept.find_last_of(",.");
    if (sep == std::string::npos) {
        whole = kept;
    } else if (kept.size() - sep - 1 == 3) {
        // "1,234" and "1.234" both mean 1234 units, or 123400 cents.
        whole = keep_digits(kept); // a thousands separator
    } else {
        whole = keep_digits(std::string_view(kept).substr(0, sep));
        decimals = kept.substr(sep + 1);
        // Three digits were handled above, so this refuses four or more.
        if (decimals.size() > 2) return std::nullopt;
    }
    std::int64_t units = 0;
    // An amount such as ".50" has no whole part and counts as 0 units.
    if (!whole.empty()) {
        auto value = read_unsigned<std::int64_t>(whole);
        if (!value) return std::nullopt;
        units = *value;
    }
    std::int64_t fraction = 0;
    // A single decimal stands for tenths: "12,5" gives a fraction of 50 and 1250 cents.
    if (decimals.size() == 1) fraction = (decimals[0] - '0') * 10;
    else if (decimals.size() == 2) fraction = (decimals[0] - '0') * 10 + (decimals[1] - '0');
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // Tested before multiplying, because signed overflow would be undefined behaviour.
    if (units > (kMax - fraction) / 100) return std::nullopt;
    reading.cents = units * 100 + fraction;
    return reading;
}

// Accepts a comma as the decimal mark, so "7,5" gives 7.5. With both marks, as in "1,234.5", two
// dots result and the text is refused. Infinity and NaN can be returned, so callers that need a
// finite number must check.
std::optional<double> parse_decimal(std::string_view text) {
    std::string s(text::trim(text));
    for (auto& c : s) {
        if (c == ',') c = '.';
    }
    std::string_view v = s;
    bool negative = false;
    // std::from_chars does not accept a leading plus, so the sign is taken off here; a second sign
    // is refused below.
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty() || v.front() == '+' || v.front() == '-') return std::nullopt;
    std::string lower = lower_ascii(v);
    double value = 0;
    if (lower == "inf" || lower == "infinity") {
        value = std::numeric_limits<double>::infinity();
    } else if (lower == "nan") {
        value = std::numeric_limits<double>::quiet_NaN();
    } else {
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value, std::chars_format::general);
        // Comes before the range check because std::from_chars also reports where the number ended
        // when it is out of range, so trailing text is refused in either case.
        if (end != v.data() + v.size()) return std::nullopt;
        if (ec == std::errc::result_out_of_range) {
            // Too large or too small to hold: read as infinity or zero.
            bool has_exponent = lower.find('e') != std::string::npos;
            // The error does not say which way the value went: "1e-999" is taken as zero and
            // "1e999" as infinity. Without an exponent, a leading zero or dot suggests a tiny
            // value.
            bool tiny = has_exponent ? lower.find("e-") != std::string::npos : (lower[0] == '0' || lower[0] == '.');
            value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        } else if (ec != std::errc()) {
            return std::nullopt;
        }
    }
    return negative ? -value : value;
}

// Tries three forms in turn: stars, a fraction, then a bare number. Three stars and a half sign
// give 3.5 on a scale of 5, and "8/10" gives 8 on a scale of 10. A bare number leaves the scale at
// its default.
std::optional<RatingReading> parse_rating(std::string_view text) {
    text = text::trim(text);
    std::size_t stars = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = text::next_code_point(text, pos);
        if (cp == U'*' || cp == U'\u2605') ++stars;
    }
    RatingReading reading;
    if (stars > 0) {
        reading.value = static_cast<double>(stars) + (contains(text, "\u00BD") ? 0.5 : 0.0);
        reading.scale = 5.0;
    } else if (auto slash = text.find('/'); slash != std::string_view::npos) {
        auto value = parse_decimal(text.substr(0, slash));
        auto scale = parse_decimal(text.substr(slash + 1));
        if (!value || !scale) return std::nullopt;
        reading.value = *value;
        reading.scale = *scale;
    } else {
        auto value = parse_decimal(text);
        if (!value) return std::nullopt;
        reading.value = *value;
    }
    // Needed because parse_decimal lets "inf", "nan" and negative numbers through.
    if (!std::isfinite(reading.value) || reading.value < 0) return std::nullopt;
    return reading;
}

std::optional<std::uint32_t> parse_runtime(std::string_view text) {
    std::string lower = lower_ascii(text::trim(text));
    // Held in 64 bits so that multiplying a full 32-bit number by 60 cannot wrap.
    std::vector<std::uint64_t> numbers;
    for (auto run : digit_runs(lower)) {
        if (auto n = read_unsigned<std::uint32_t>(run)) numbers.push_back(*n);
    }
    if (numbers.empty()) return std::nullopt;
    std::uint64_t minutes = numbers[0];
    // A colon or an "h" marks hours first: "1h45" and "1:45" both give 105, and "2h" gives 120.
    // Numbers after the second are ignored. Without either mark the first number is already
    // minutes.
    if (contains(lower, ":") || contains(lower, "h")) minutes = numbers[0] * 60 + (numbers.size() > 1 ? numbers[1] : 0);
    if (minutes < 1 || minutes > 10000) return std::nullopt;
    return static_cast<std::uint32_t>(minutes);
}

std::optional<std::int32_t> parse_year(std::string_view text) {
    for (auto run : digit_runs(text)) {
        // Only runs of exactly four digits count, and one out of range does not end the search:
        // "1080p 1999" skips 1080 and gives 1999.
        if (run.size() != 4) continue;
        auto year = *read_unsigned<std::int32_t>(run);
        if (year >= 1870 && year <= 2100) return year;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> parse_disc_count(std::string_view text) {
    // The number must come first: "2 discs" gives 2, while "disc 2" has no leading digits and
    // gives nothing.
    auto count = read_unsigned<std::uint64_t>(leading_digits(text::trim(text)));
    if (!count || *count < 1 || *count > 200) return std::nullopt;
    return static_cast<std::uint32_t>(*count);
}

std::optional<std::string> parse_imdb_id(std::string_view text) {
    std::string lower = lower_ascii(text::trim(text));
    std::string_view digits;
    // Looks for a "tt" with digits right after it, so the one inside "http" is passed over. Moving
    // on by one character also finds overlapping pairs, as in "ttt123".
    for (std::size_t at = lower.find("tt"); at != std::string::npos; at = lower.find("tt", at + 1)) {
        std::size_t end = at + 2;
        while (end < lower.size() && is_ascii_digit(lower[end])) ++end;
        if (end > at + 2) {
            digits = std::string_view(lower).substr(at + 2, end - at - 2);
            break;
        }
    }
    if (digits.empty()) {
        // Without such a mark the text must consist of digits alone.
        if (lower.empty() || lower.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        digits = lower;
    }
    auto number = read_unsigned<std::uint64_t>(digits);
    if (!number || *number == 0) return std::nullopt;
    // Going through the number evens out leading zeros: "1234" and "tt01234" both become
    // "tt0001234", and longer numbers keep all their digits.
    return fmt::format("tt{:07}", *number);
}

std::optional<TmdbRef> parse_tmdb_ref(std::string_view text) {
    text = text::trim(text);
    // The outer optional tells whether the marker was found, the inner one whether an id followed
    // it. A marker without a usable id thus ends the parse with nothing instead of trying the next
    // form.
    auto after = [&](std::string_view marker, TmdbKind kind) -> std::optional<std::optional<TmdbRef>> {
        auto at = text.find(marker);
        if (at == std::string_view::npos) return std::nullopt;
        std::size_t start = at + marker.size();
        std::size_t end = start;
        while (end < text.size() && is_ascii_digit(text[end])) ++end;
        auto id = read_unsigned<std::int32_t>(text.substr(start, end - start));
        if (!id) return std::optional<TmdbRef>{};
        return std::optional<TmdbRef>(TmdbRef{*id, kind});
    };
    if (auto movie = after("/movie/", TmdbKind::movie)) return *movie;
    if (auto tv = after("/tv/", TmdbKind::tv)) return *tv;
    std::string_view digits = text;
    // A bare number, with or without a plus, is taken as a movie id.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    auto id = read_unsigned<std::int32_t>(digits);
    if (!id || *id <= 0) return std::nullopt;
    return TmdbRef{*id, TmdbKind::movie};
}

YesNo parse_yes_no(std::string_view text) {
    auto trimmed = text::trim(text);
    // Must be tested before normalise_words, which drops symbols: a tick would become empty text
    // and count as no.
    for (std::string_view mark : {"\u2713", "\u2714", "\u2611", "\u2612"}) {
        if (trimmed == mark) return YesNo::yes;
    }
    std::string words = normalise_words(text);
    // The empty entry makes blank cells, and those holding only punctuation such as "-", count as
    // no.
    for (std::string_view no : {"", "0", "n", "no", "non", "faux", "false"}) {
        if (words == no) return YesNo::no;
    }
    for (std::string_view yes : {"1", "o", "x", "y", "vu", "yes", "oui", "vue", "true", "vrai", "seen"}) {
        if (words == yes) return YesNo::yes;
    }
    return YesNo::unclear;
}

// Splits on any of the listed separators, trims the pieces and drops empty or repeated ones,
// keeping the first spelling: "Drama, drama / Comedy" gives "Drama" and "Comedy". Case is ignored
// for ASCII letters only.
std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto sep = text.find_first_of("\n,/;|", start);
        if (sep == std::string_view::npos) sep = text.size();
        auto piece = text::trim(text.substr(start, sep - start));
        if (!piece.empty()) {
            std::string lowered = lower_ascii(piece);
            bool seen = false;
            for (const auto& earlier : out) seen = seen || lower_ascii(earlier) == lowered;
            if (!seen) out.emplace_back(piece);
        }
        start = sep + 1;
    }
    return out;
}

} // namespace catalog_core::values
