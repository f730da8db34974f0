#pragma once
// Unicode text operations on UTF-8 (ICU underneath): White_Space trimming, per-character full case
// mappings, the search fold, alphanumeric tests and tokens. Ill-formed UTF-8 reads as U+FFFD; nothing
// here fails.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace catalog_core::text {

// The code point at `pos`, advancing `pos` past it; an ill-formed sequence reads as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);
bool is_valid_utf8(std::string_view bytes);
// The length of the well-formed UTF-8 sequence of two to four bytes that `bytes` starts with, or 0
// when it starts with ASCII or an ill-formed sequence (overlong, surrogate, past U+10FFFF, cut off).
std::size_t utf8_sequence_length(std::string_view bytes);

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t cp);
// An ASCII letter or digit, or outside ASCII Alphabetic or of category Nd, Nl or No.
bool is_alphanumeric(char32_t cp);

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
bool has_white_space(std::string_view text);

// Each character replaced by its full lower- or upper-case mapping, without context (no final-sigma
// rule, no locale), so one character may become several ("ß" upper is "SS").
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Canonical decomposition (NFD, no compatibility forms), every combining mark (category M) removed,
// then each remaining character lower-cased as to_lower does. "L’Âge" gives "l’age".
std::string fold_text(std::string_view text);

// Maximal runs of alphanumeric characters, in text order, as views into `text`.
std::vector<std::string_view> token_views(std::string_view text);
std::vector<std::string> tokens(std::string_view text);

} // namespace catalog_core::text

namespace catalog_core::values {
// The imports' name for the search fold.
using text::fold_text;
} // namespace catalog_core::values
