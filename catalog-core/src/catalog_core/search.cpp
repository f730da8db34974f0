/*
 * Builds the keys and word lists by which titles are filed, matched and searched. Text is folded
 * first and then compared byte for byte, so the article tables hold folded spellings. sort_title
 * rests on article_lists, and title_match_keys compares what sort_title yields, so a change there
 * moves filing and matching together. The title_match functions and fts_prefix_query split text
 * into words the same way, through token_views. Many results are views into a local or a caller's
 * string, which has to outlive them.
 */
#include "catalog_core/search.hpp"

#include <algorithm>
#include <array>

#include "catalog_core/text/unicode.hpp"

namespace catalog_core {

namespace {

using namespace std::string_view_literals;

// Each article carries its trailing blank, so "the " cannot match the start of "theatre"; the
// elided "l'" has none because the word follows directly. Both apostrophes are listed since
// folding leaves U+2019 as it is.
constexpr std::array kNoLanguage{"the "sv, "an "sv, "a "sv, "les "sv, "le "sv, "la "sv, "l'"sv, "l\u2019"sv};
constexpr std::array kEnglish{"the "sv, "a "sv, "an "sv};
constexpr std::array kFrench{"les "sv, "le "sv, "la "sv, "l'"sv, "l\u2019"sv, "une "sv, "un "sv};
constexpr std::array kGerman{"der "sv, "die "sv, "das "sv, "eine "sv, "ein "sv};
constexpr std::array kSpanish{"los "sv, "las "sv, "el "sv, "la "sv, "una "sv, "un "sv};
constexpr std::array kItalian{"gli "sv, "il "sv, "lo "sv, "la "sv, "le "sv, "l'"sv, "l\u2019"sv,
                              "uno "sv, "una "sv, "un "sv, "i "sv};
constexpr std::array kPortuguese{"os "sv, "as "sv, "o "sv, "a "sv, "uma "sv, "um "sv};

// Reads ahead with a copy of the position, so the first letter or digit stays in the result. A
// text of separators alone gives an empty view.
std::string_view skip_leading_separators(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (text::is_alphanumeric(text::next_code_point(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

// Whether some token of `tokens` is at least as long as `prefix` and begins with it.
bool begins_a_token(std::string_view prefix, const std::vector<std::string_view>& tokens) {
    // An empty prefix matches as soon as there is one token, and nothing matches an empty list.
    for (auto t : tokens)
        if (t.starts_with(prefix)) return true;
    return false;
}

} // namespace

// The spans point at constants of static storage, so callers may keep them.
std::span<const std::string_view> article_lists(std::optional<std::string_view> language) {
    if (!language) return kNoLanguage;
    if (*language == "en") return kEnglish;
    if (*language == "fr") return kFrench;
    if (*language == "de") return kGerman;
    if (*language == "es") return kSpanish;
    if (*language == "it") return kItalian;
    if (*language == "pt") return kPortuguese;
    return {};
}

// Separators go before the article is looked for, or "...The 39 Steps" would keep it: the text
// becomes "the 39 steps", then "39 steps".
std::string sort_title(std::string_view title, std::optional<std::string_view> language) {
    // Kept in a named string because `rest` is a view into it until the return.
    const std::string folded = text::fold_text(title);
    std::string_view rest = skip_leading_separators(folded);
    for (auto article : article_lists(language)) {
        // An article followed by nothing but white space is the title itself and stays. The loop
        // ends at the first removal, so a second article is kept.
        if (rest.starts_with(article) && !text::trim(rest.substr(article.size())).empty()) {
            rest.remove_prefix(article.size());
            break;
        }
    }
    // Separators can also follow the article: "The (500) Days" leaves "(500) days", filed as "500)
    // days". At the end only white space is removed, not punctuation.
    return std::string(text::trim_end(skip_leading_separators(rest)));
}

// The words are copied out by text::tokens, so the folded temporary may end with this statement;
// views would dangle.
std::vector<std::string> title_tokens(std::string_view text) { return text::tokens(text::fold_text(text)); }

// Collects the sort keys the new title may go by, then looks for a known title with one of them. A
// match and a blank title both give none, so the caller cannot tell them apart from the result.
std::optional<std::string> title_match_keys(std::string_view title, std::span<const std::string> known,
                                            std::optional<std::string_view> language) {
    const std::string_view trimmed = text::trim(title);
    if (trimmed.empty()) return std::nullopt;

    std::vector<std::string> keys{sort_title(trimmed, language)};
    const std::string folded = text::fold_text(trimmed);
    // "Matrix, The" is also known under "The Matrix".
    for (auto article : article_lists(language)) {
        // The listed article ends in a blank, but in "matrix, the" it stands last without one.
        // Here the ending is ", the", and the moved form "the matrix" gets the key "matrix".
        std::string_view a = text::trim_end(article);
        std::string ending = ", ";
        ending += a;
        if (!std::string_view(folded).ends_with(ending)) continue;
        // The blank is added after an elided article too: "amour, l'" becomes "l' amour", and
        // sort_title skips the blank after removing "l'".
        std::string moved(a);
        moved += ' ';
        moved.append(folded, 0, folded.size() - ending.size());
        keys.push_back(sort_title(moved, language));
    }

    for (const auto& k : known) {
        // Known titles are keyed under the language of the new title, so both sides lose the same
        // articles.
        const std::string key = sort_title(k, language);
        for (const auto& mine : keys)
            if (key == mine) return std::nullopt;
    }
    return std::string(trimmed);
}

namespace title_match {

// Cuts the search before folding it, which bounds the work on a long text. With the title "The
// Matrix" and the year 1999, "mat 19" matches: "mat" begins a title word and "19" begins the year.
bool library_key(std::string_view search, std::string_view title, std::optional<std::int32_t> year) {
    const std::string folded_search = text::fold_text(search::search_head(search));
    const auto words = search::search_words(folded_search);
    // A search without words filters nothing out.
    if (words.empty()) return true;
    const std::string folded_title = text::fold_text(title);
    const auto title_words = text::token_views(folded_title);
    const std::string year_text = year ? std::to_string(*year) : std::string();
    for (auto w : words) {
        if (begins_a_token(w, title_words)) continue;
        if (year && std::string_view(year_text).starts_with(w)) continue;
        return false;
    }
    return true;
}

// The word is not split, so "spider-man" matches no title: the title's words never contain the
// hyphen.
bool shelf_key(std::string_view word, std::string_view title) {
    const std::string folded_word = text::fold_text(word);
    const std::string folded_title = text::fold_text(title);
    return begins_a_token(folded_word, text::token_views(folded_title));
}

} // namespace title_match

namespace search {

// Counts decoded characters, not bytes, so the cut never falls inside a well-formed UTF-8
// sequence.
std::string_view search_head(std::string_view text) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < kMaxSearchChars && pos < text.size(); ++n) text::next_code_point(text, pos);
    return text.substr(0, pos);
}

std::vector<std::string_view> search_words(std::string_view search) {
    // Nobody types more than a few dozen words; a search of thousands would make the full-text
    // query, and the catalogue lock held for it, take minutes. The rest of the text is dropped.
    const auto all = text::token_views(search_head(search));
    std::vector<std::string_view> words;
    for (auto w : all) {
        if (words.size() == kMaxSearchTokens) break;
        // Repeats are found byte for byte on the text as given, so "The the" counts as two words
        // unless the caller folded it. The linear scan stays cheap because the list is capped.
        if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
    }
    return words;
}

// "Spider-Man" gives "Spider"* "Man"*. The words hold alphanumeric characters only, so none can
// contain a quote that would end its quoted part early.
std::optional<std::string> fts_prefix_query(std::string_view search) {
    const auto words = search_words(search);
    if (words.empty()) return std::nullopt;
    std::string out;
    for (auto w : words) {
        if (!out.empty()) out += ' ';
        out += '"';
        out += w;
        out += "\"*";
    }
    return out;
}

} // namespace search

} // namespace catalog_core
