#pragma once
// Import value normalisers: the text of one cell becomes one catalogue value, or none. Pure
// functions that never fail; the caller decides whether a missing value is a problem of its row.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/domain/enums.hpp"
#include "catalog_core/text/unicode.hpp" // values::fold_text

namespace catalog_core::values {

// ---- text helpers ----

// The list without entries whose full lower-case form (not trimmed, not folded) repeats an earlier one.
std::vector<std::string> dedupe_by_key(std::vector<std::string> texts);
// The ASCII digits the text starts with; empty when it starts with anything else.
std::string leading_digits(std::string_view text);
// Without ASCII spaces and hyphen-minus signs.
std::string strip_spaces_and_hyphens(std::string_view text);
// Only ASCII digits, ",", "-" and ".".
std::string keep_number_chars(std::string_view text);
std::string keep_digits(std::string_view text);
// Without ASCII spaces; other white space stays.
std::string strip_spaces(std::string_view text);
// Every piece between any two of the separators, empty ones included: n separators give n + 1 pieces.
std::vector<std::string> split_on_any(std::string_view text, char a, char b, char c);
// The runs of ASCII digits as signed 32-bit numbers; a run too large for one is left out.
std::vector<std::int32_t> collect_parts(std::string_view text);
// Equal when ASCII letters are compared without case.
bool equals_ascii_nocase(std::string_view a, std::string_view b);
// a to z upper-cased; every other character stays.
std::string ascii_upper(std::string_view text);

// Lower-case words without accents, joined by one space.
std::string normalise_words(std::string_view text);
// The words text without its spaces.
std::string compact_words(std::string_view words);
// Whether one space-separated word of a words text equals `word`.
bool has_word(std::string_view words, std::string_view word);

// ---- dates ----

enum class DateOrder : std::uint8_t { day_first, month_first };
std::string_view date_order_text(DateOrder order); // "day_first", "month_first"

// The numeric parts of a date written with "/", "-" or "."; none for a date in words.
std::optional<std::vector<std::string>> date_parts(std::string_view text);
std::optional<DateOrder> date_order_hint(std::string_view text);
// A partial date "YYYY", "YYYY-MM" or "YYYY-MM-DD".
std::optional<std::string> parse_date(std::string_view text, bool month_first);
std::optional<std::string> make_date(std::int64_t year, std::optional<std::int64_t> month, std::optional<std::int64_t> day);

// ---- numbers ----

struct PriceReading {
    std::int64_t cents = 0;
    std::optional<std::string> currency; // ISO 4217, three upper-case letters
    bool operator==(const PriceReading&) const = default;
};

struct RatingReading {
    double value = 0;
    std::optional<double> scale; // none: the caller applies the scale it found for the column
    bool operator==(const RatingReading&) const = default;
};

enum class TmdbKind : std::uint8_t { movie, tv };
struct TmdbRef {
    std::int32_t id = 0;
    TmdbKind kind = TmdbKind::movie;
    bool operator==(const TmdbRef&) const = default;
};

enum class YesNo : std::uint8_t { yes, no, unclear };

std::optional<std::string> parse_currency(std::string_view text);
std::optional<PriceReading> parse_price(std::string_view text);
std::optional<double> parse_decimal(std::string_view text);
std::optional<RatingReading> parse_rating(std::string_view text);
std::optional<std::uint32_t> parse_runtime(std::string_view text);   // minutes, 1 to 10000
std::optional<std::int32_t> parse_year(std::string_view text);       // 1870 to 2100
std::optional<std::uint32_t> parse_disc_count(std::string_view text); // 1 to 200
std::optional<std::string> parse_imdb_id(std::string_view text);     // "tt0133093"
std::optional<TmdbRef> parse_tmdb_ref(std::string_view text);
YesNo parse_yes_no(std::string_view text);
std::vector<std::string> split_list(std::string_view text);

// ---- media and collection words ----

struct MediumGuess {
    std::string medium;
    bool digital = false; // a file: the edition's nature is digital
    std::optional<EditionForm> form;
    bool operator==(const MediumGuess&) const = default;
};

// Words text of a country name → two-letter code.
using CountryNames = std::map<std::string, std::string, std::less<>>;

MediumGuess guess_medium(std::string_view text);
std::optional<std::string> medium_from_words(std::string_view words, std::string_view compact);
bool is_digital_word(std::string_view text);
std::optional<WorkKind> parse_kind(std::string_view text);
std::optional<std::string> parse_country(std::string_view text, const CountryNames& names);
std::optional<Condition> parse_condition(std::string_view text);
std::optional<Ownership> parse_ownership(std::string_view text);
std::optional<Packaging> parse_packaging(std::string_view text);

} // namespace catalog_core::values
