#pragma once
// Sort titles, title matching and the full-text query of a search. All comparisons are on the
// search fold (values::fold_text) and byte for byte; nothing here fails.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace catalog_core {

// The leading articles of a language ("en", "fr", "de", "es", "it", "pt", exact case), in the order
// they are tried; none gives a mixed English and French list, any other language no articles.
std::span<const std::string_view> article_lists(std::optional<std::string_view> language);

// Folded, leading punctuation and at most one leading article removed: "The Matrix" files as "matrix",
// "L'Âge d'or" ("fr") as "age d'or". A title that is only an article keeps it.
std::string sort_title(std::string_view title, std::optional<std::string_view> language);

// The words of the folded text: "Spider-Man: No Way Home" gives spider, man, no, way, home.
std::vector<std::string> title_tokens(std::string_view text);

// The trimmed title when it is not empty and none of the known titles has one of its sort keys
// (its sort title, and for "Matrix, The" also the sort title of "the matrix"); none otherwise.
std::optional<std::string> title_match_keys(std::string_view title, std::span<const std::string> known,
                                            std::optional<std::string_view> language);

namespace title_match {
// Every word of the search (the folded search_words) begins a word of the title, or of the year's
// decimal text.
bool library_key(std::string_view search, std::string_view title, std::optional<std::int32_t> year);
// The folded word, taken whole, begins some word of the title.
bool shelf_key(std::string_view word, std::string_view title);
} // namespace title_match

namespace search {
inline constexpr std::size_t kMaxSearchChars = 1024;
inline constexpr std::size_t kMaxSearchTokens = 32;

// The first kMaxSearchChars characters of the search; the rest of a longer one is dropped.
std::string_view search_head(std::string_view search);

// The first kMaxSearchTokens distinct tokens of the first kMaxSearchChars characters of the
// search, in text order, as views into it; the rest of a longer search is dropped.
std::vector<std::string_view> search_words(std::string_view search);

// The MATCH text for the full-text index: each word of the search as typed, quoted and followed by
// "*", joined by blanks (the words of search_words); none when the search has no word. Bind it as
// a parameter.
std::optional<std::string> fts_prefix_query(std::string_view search);
} // namespace search

} // namespace catalog_core
