/*
 * Pins how titles and search texts are folded, split, compared and turned into full-text queries,
 * mostly through tables of inputs and expected results. The query builder is tested twice: once
 * for the text it produces, and once by running that text against a small in-memory FTS5 table,
 * where a syntax error would show. The last tests feed very long searches to the query builder and
 * to the library's title test, which have to cut them at the same point.
 */
#include "catalog_core/search.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace catalog_core {
namespace {

using Lang = std::optional<std::string_view>;
// No language at all, which is not the same as an empty one: none uses a mixed English and French
// article list, while "" has no articles.
constexpr Lang kNone = std::nullopt;

// The blank is part of an article, so "the " cannot match the start of "Theatre"; the elided forms
// have none and take both the straight and the curly apostrophe. Language codes are compared
// exactly, so "EN" and "fr-CA" get an empty list. The order within a list is checked as well.
TEST(SortTitle, ArticleListsPerLanguage) {
    struct Case {
        Lang language;
        std::vector<std::string_view> expected;
    } cases[] = {
        {kNone, {"the ", "an ", "a ", "les ", "le ", "la ", "l'", "l\u2019"}},
        {"en", {"the ", "a ", "an "}},
        {"fr", {"les ", "le ", "la ", "l'", "l\u2019", "une ", "un "}},
        {"de", {"der ", "die ", "das ", "eine ", "ein "}},
        {"es", {"los ", "las ", "el ", "la ", "una ", "un "}},
        {"it", {"gli ", "il ", "lo ", "la ", "le ", "l'", "l\u2019", "uno ", "una ", "un ", "i "}},
        {"pt", {"os ", "as ", "o ", "a ", "uma ", "um "}},
        {"EN", {}},
        {"fr-CA", {}},
        {"", {}},
        {"nl", {}},
    };
    for (const auto& c : cases) {
        auto list = article_lists(c.language);
        EXPECT_EQ(std::vector<std::string_view>(list.begin(), list.end()), c.expected) << c.language.value_or("(none)");
    }
}

// A sort title loses leading blanks and punctuation, then at most one article of the given
// language, and is folded to lower case without accents. For `  "The Thing"  ` the outer blanks
// and the first quote go, then "the ", leaving `thing"`. An article stays when only blanks follow
// it ("The   " gives "the"), but goes when punctuation follows, so "The ..." ends up empty.
// Callers must therefore expect an empty result from a title that is not empty.
TEST(SortTitle, Examples) {
    struct Case {
        std::string title;
        Lang language;
        std::string expected;
    } cases[] = {
        {"The Matrix", "en", "matrix"},
        {"The 39 Steps", "en", "39 steps"},
        {"L'Âge d'or", "fr", "age d'or"},
        {"Die Hard", "de", "hard"},
        {"Die Hard", "en", "die hard"},
        {"Le Mans 66", kNone, "mans 66"},
        {"...And Justice for All", kNone, "and justice for all"},
        {"The", "en", "the"},
        {"Le", kNone, "le"},
        {"The   ", "en", "the"},    // an article followed by blanks only stays
        {"Das Boot", "EN", "das boot"},
        {"The ...", "en", ""},
        {"La La Land", kNone, "la land"}, // one article, not two
        {"A Clockwork Orange", "en", "clockwork orange"},
        {"A Clockwork Orange", kNone, "clockwork orange"},
        {"An American in Paris", kNone, "american in paris"},
        {"L\u2019Odyss\u00E9e", "fr", "odyssee"},
        {"L\u2019Odyss\u00E9e", kNone, "odyssee"},
        {"L\u2019Odyss\u00E9e", "en", "l\u2019odyssee"},
        {"Les Misérables", "fr", "miserables"},
        {"Les Misérables", "FR", "les miserables"},
        {"Les Misérables", "fr-CA", "les miserables"},
        {"Il Postino", "it", "postino"},
        {"Os Fuzis", "pt", "fuzis"},
        {"El Laberinto del Fauno", "es", "laberinto del fauno"},
        {"\u00ABLe Samoura\u00EF\u00BB", "fr", "samourai\u00BB"}, // trailing punctuation remains
        {"  \"The Thing\"  ", "en", "thing\""},
        {"\uFB01lm noir", "en", "\uFB01lm noir"},                   // compatibility forms are kept
        {"The\u00A0Matrix", "en", "the\u00A0matrix"},              // the article needs an ASCII blank
        {"Theatre", "en", "theatre"},
        {"", "en", ""},
        {"   ", kNone, ""},
        {"!!!", kNone, ""},
        {"Matrix   ", "en", "matrix"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sort_title(c.title, c.language), c.expected) << c.title << " / " << c.language.value_or("(none)");
}

// Words break at whatever is neither letter nor digit, including the apostrophe and the middle
// dot, so "L'Âge d'or" gives four words. Articles are kept here, unlike in the sort title. A text
// with no letter or digit gives an empty list.
TEST(TitleTokens, FoldedWords) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    } cases[] = {
        {"Spider-Man: No Way Home", {"spider", "man", "no", "way", "home"}},
        {"L'Âge d'or", {"l", "age", "d", "or"}},
        {"WALL·E 2008", {"wall", "e", "2008"}},
        {" -- ", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(title_tokens(c.text), c.expected) << c.text;
}

// Each search word must begin some word of the title or the year's text, in whatever order.
// "spider 2002" matches through the title and the year; "spider 2003" fails because nothing begins
// with 2003. "spiderman" fails since the title's words are "spider" and "man", and neither begins
// with the longer text. A search without words matches everything, even an empty title.
TEST(TitleMatch, LibraryKey) {
    struct Case {
        std::string search, title;
        std::optional<std::int32_t> year;
        bool matches;
    } cases[] = {
        {"spi man", "Spider-Man", 2002, true},
        {"spider 2002", "Spider-Man", 2002, true},
        {"20", "Spider-Man", 2002, true},
        {"spider 2003", "Spider-Man", 2002, false},
        {"man spider", "Spider-Man", 2002, true},
        {"SPÍ", "Spider-Man", std::nullopt, true},
        {"amelie", "Amélie", std::nullopt, true},
        {"spiderman", "Spider-Man", 2002, false},
        {"  --  ", "Anything", std::nullopt, true},
        {"", "", std::nullopt, true},
        {"x", "", std::nullopt, false},
        {"x", "!!!", std::nullopt, false},
        {"19", "The Matrix", 1999, true},
        {"19", "The Matrix", std::nullopt, false},
        {"5", "Old", -5, false}, // the year text is "-5"
        {"matrixx", "The Matrix", 1999, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(title_match::library_key(c.search, c.title, c.year), c.matches) << c.search << " / " << c.title;
}

// The search is folded but not split, and has to begin a single title word as it stands; "spider
// man" and "spider-" fail because no title word contains a blank or a hyphen. An empty search
// begins any word, yet a title without words, such as "--", still gives no match. That differs
// from the library test, where an empty search matches an empty title.
TEST(TitleMatch, ShelfKey) {
    struct Case {
        std::string word, title;
        bool matches;
    } cases[] = {
        {"spi", "Spider-Man", true},
        {"MAN", "Spider-Man", true},
        {"spider man", "Spider-Man", false},
        {"spider-", "Spider-Man", false},
        {"", "Spider-Man", true},
        {"", "--", false},
        {" spi", "Spider-Man", false}, // not trimmed
        {"âge", "L'Âge d'or", true},
        {"spiders", "Spider-Man", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(title_match::shelf_key(c.word, c.title), c.matches) << c.word << " / " << c.title;
}

// Gives back the trimmed title when it is new, and none when it is blank or equals a known one. A
// trailing article is understood in the given language: "Matrix, The" equals "The Matrix" in
// English, while "Misérables, Les" equals "Les Miserables" in French but not in English. The text
// returned is the title as written, not its folded key.
TEST(TitleMatch, TitleMatchKeys) {
    struct Case {
        std::string title;
        std::vector<std::string> known;
        Lang language;
        std::optional<std::string> expected;
    } cases[] = {
        {"Matrix, The", {"The Matrix"}, "en", std::nullopt},
        {"Matrix Reloaded", {"The Matrix"}, "en", "Matrix Reloaded"},
        {"  Alien  ", {}, kNone, "Alien"},
        {"   ", {}, kNone, std::nullopt},
        {"", {"x"}, kNone, std::nullopt},
        {"ALIEN", {"Aliens", "alien"}, kNone, std::nullopt},
        {"Misérables, Les", {"Les Miserables"}, "fr", std::nullopt},
        {"Misérables, Les", {"Les Miserables"}, "en", "Misérables, Les"},
        {"Odyssée, L'", {"L'Odyssée"}, "fr", std::nullopt},
        {"Matrix, The", {}, "en", "Matrix, The"},
        {"Matrix, The", {"Matrix, The"}, "en", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(title_match_keys(c.title, c.known, c.language), c.expected) << c.title;
}

// Each word is quoted and starred. The quotes make FTS5 read OR and NOT as plain strings instead
// of operators, and the star makes the word a prefix; terms side by side must all be found. Case
// and accents are left alone because the index's tokenizer folds them. Without a single word the
// result is none, so the caller has to handle that before running a query.
TEST(FullTextQuery, PrefixTerms) {
    struct Case {
        std::string search;
        std::optional<std::string> expected;
    } cases[] = {
        {"Star Wars: Episode IV", R"("Star"* "Wars"* "Episode"* "IV"*)"},
        {"Amélie", R"("Amélie"*)"},
        {"C'est la vie", R"("C"* "est"* "la"* "vie"*)"},
        {"- -- ---", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\"quoted\" OR NOT", R"("quoted"* "OR"* "NOT"*)"}, // operators become plain terms
        {"a*b(c)^d:e", R"("a"* "b"* "c"* "d"* "e"*)"},
    };
    for (const auto& c : cases) EXPECT_EQ(search::fts_prefix_query(c.search), c.expected) << c.search;
}

// The full-text index as the catalogue makes it; every query is bound, never spliced.
class FtsIndex {
public:
    // Rows get the ids 1, 2, 3 and so on in the order of the list below, and the expected results
    // name those ids. New rows therefore belong at the end.
    FtsIndex() {
        sqlite3* raw = nullptr;
        sqlite3_open(":memory:", &raw);
        db_.reset(raw);
        // The tokenizer folds case and strips diacritics on both sides, which is how "amel" and
        // "AMÉ" both find "Amélie".
        exec("CREATE VIRTUAL TABLE doc USING fts5(content, tokenize = 'unicode61 remove_diacritics 2')");
        for (const char* t : {"Amélie", "Star Wars: Episode IV - A New Hope", "C'est la vie", "Spider-Man 2002",
                              "千と千尋の神隠し", "x² Ⅻ Monkeys", "OR AND NOT NEAR", "Москва слезам не верит"})
            insert(t);
    }

    // The rows matched, or the SQLite error text.
    std::string match(const std::string& query) {
        // The SQL text is constant, so a malformed search does not fail here in prepare; FTS5
        // parses the bound expression when the statement is first stepped.
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_.get(), "SELECT rowid FROM doc WHERE doc MATCH ?1 ORDER BY rowid", -1, &raw,
                               nullptr) != SQLITE_OK)
            return std::string("error: ") + sqlite3_errmsg(db_.get());
        // Owns the statement from here on, so both returns below finalise it. The error text is
        // copied into the result before that happens.
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
        // The length is passed explicitly, so the bytes go to SQLite as they are, including those
        // that are not valid UTF-8.
        sqlite3_bind_text(raw, 1, query.data(), static_cast<int>(query.size()), SQLITE_TRANSIENT);
        std::string rows = "rows:";
        int rc;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) rows += " " + std::to_string(sqlite3_column_int64(raw, 0));
        // The loop also ends on an error. This check separates a rejected query from one that
        // merely matched nothing, which gives "rows:".
        if (rc != SQLITE_DONE) return std::string("error: ") + sqlite3_errmsg(db_.get());
        return rows;
    }

private:
    // ASSERT_EQ returns from the function it stands in and so cannot be used directly in a
    // constructor, hence this void helper. A failure ends the helper only.
    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr), SQLITE_OK); }
    void insert(const char* text) {
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2(db_.get(), "INSERT INTO doc (content) VALUES (?1)", -1, &raw, nullptr);
        sqlite3_bind_text(raw, 1, text, -1, SQLITE_TRANSIENT);
        sqlite3_step(raw);
        sqlite3_finalize(raw);
    }
    // sqlite3_close refuses to close while a statement is still open, so the methods finalise
    // theirs before they return.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db_{nullptr, sqlite3_close};
};

// "OR" and "NOT NEAR" find row 7 only if they reach FTS5 as plain terms. Several entries give no
// expected rows: odd marks, scripts without blanks and a broken byte need only be accepted. The
// literal "a\xFF" "b" is split because the hex escape would otherwise take in the b.
TEST(FullTextQuery, EveryQueryIsAcceptedByFts5) {
    FtsIndex index;
    struct Case {
        std::string search;
        std::string rows; // empty: only checked to be accepted
    } cases[] = {
        {"amel", "rows: 1"},
        {"AMÉ", "rows: 1"},
        {"Star Wars: Episode IV", "rows: 2"},
        {"C'est la vie", "rows: 3"},
        {"spider-man 2002", "rows: 4"},
        {"spi 20", "rows: 4"},
        {"OR", "rows: 7"},
        {"NOT NEAR", "rows: 7"},
        {"\"star\" AND (wars)", "rows:"}, // AND is a term here, and no row has it
        {"москва", "rows: 8"},
        {"x²", "rows: 6"},
        {"Ⅻ", "rows: 6"},
        {"千と千尋の神隠し", ""},
        {"\u0345", ""},          // Alphabetic combining mark: a term the index has no token for
        {"\u0915\u093F", ""},    // Devanagari with a spacing vowel sign
        {"\u00B2", ""},
        {"nai\u0308ve", ""},
        {"\uFB01lm", ""},
        {"a\xFF" "b", ""},
        {"one two three four five six seven eight nine ten eleven twelve", "rows:"},
    };
    for (const auto& c : cases) {
        auto query = search::fts_prefix_query(c.search);
        // Fatal, because the next line dereferences the query.
        ASSERT_TRUE(query) << c.search;
        std::string got = index.match(*query);
        // Checked apart from the rows, so that an entry without expected rows still fails on a
        // syntax error.
        EXPECT_TRUE(got.starts_with("rows:")) << c.search << " -> " << *query << ": " << got;
        if (!c.rows.empty()) {
            EXPECT_EQ(got, c.rows) << c.search;
        }
    }
}

// "w0 w1 … w<n-1>"
std::string numbered_words(std::size_t n, std::size_t from = 0) {
    std::string out;
    // The separator depends on `out` being empty rather than on i being 0, because the numbering
    // may start at `from`.
    for (std::size_t i = from; i < from + n; ++i) out += (out.empty() ? "w" : " w") + std::to_string(i);
    return out;
}

std::string repeated(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// A search is cut to its first 32 distinct words, within its first 1,024 characters.
TEST(FullTextQuery, ALongSearchKeepsItsFirstWords) {
    // Each é takes two bytes, so this is 2,048 bytes long; a limit counted in bytes would cut it
    // in half and fail the comparison.
    const std::string e1024 = repeated("é", 1024);
    struct Case {
        std::string name, search, same_as;
    } cases[] = {
        {"100,000 words", numbered_words(100'000), numbered_words(32)},
        {"33 words", numbered_words(33), numbered_words(32)},
        {"repeats are one word", repeated("alien ", 100'000) + "ridley", "alien alie"}, // 1,024 = 170 × 6 + 4
        {"repeats do not count", "a b a b a " + numbered_words(31), "a b " + numbered_words(30)},
        {"one long word", repeated("x", 5000), repeated("x", 1024)},
        {"characters, not bytes", repeated("é", 1100), e1024},
        {"a word cut at the end", repeated("x", 1020) + " abcdef", repeated("x", 1020) + " abc"},
        {"words after the first 1,024 characters", repeated("-", 1023) + "a b", "a"},
    };
    // Both sides go through the builder, so the table states only which shorter search is
    // equivalent. In "repeats do not count", a and b use two of the 32 places and w0 to w29 the
    // rest, so w30 is dropped. In "a word cut at the end", 1,020 letters and a blank leave room
    // for three characters of "abcdef".
    for (const auto& c : cases) EXPECT_EQ(search::fts_prefix_query(c.search), search::fts_prefix_query(c.same_as)) << c.name;
    EXPECT_EQ(search::search_words(numbered_words(100'000)).size(), search::kMaxSearchTokens);
    // The hyphens use up the 1,024 characters although they give no word, so the "a" is never
    // reached.
    EXPECT_EQ(search::fts_prefix_query(repeated("-", 1024) + "a"), std::nullopt);
}

// The library listing's title test reads the same words: only the first 32 have to match.
TEST(TitleMatch, LibraryKeyOfALongSearch) {
    const std::string title = numbered_words(32);
    EXPECT_TRUE(title_match::library_key(numbered_words(100'000), title, std::nullopt));
    // Starting at 1, the first 32 words are w1 to w32, and no title word begins with w32.
    EXPECT_FALSE(title_match::library_key(numbered_words(100'000, 1), title, std::nullopt));
    // 1,024 = 341 × 3 + 1, so the cut leaves copies of "w1" and a lone "w", which also begins a
    // title word; "nothing" is never read.
    EXPECT_TRUE(title_match::library_key(repeated("w1 ", 100'000) + "nothing", title, std::nullopt));
}

TEST(FullTextQuery, ALongSearchFindsWhatItsFirstWordsFind) {
    FtsIndex index;
    // The words past the cut would find nothing.
    EXPECT_EQ(index.match(*search::fts_prefix_query("Star Wars" + repeated(" star wars", 50'000) + " zzz")), "rows: 2");
    // The repeated word takes up the whole 1,024 characters, so none of the numbered words gets
    // into the query.
    EXPECT_EQ(index.match(*search::fts_prefix_query(repeated("amel ", 100'000) + numbered_words(100'000))), "rows: 1");
    // Here "amel" appears once and the next 31 places go to numbered words. All terms must match
    // and no row has those, so nothing is found.
    EXPECT_EQ(index.match(*search::fts_prefix_query("amel " + numbered_words(100'000))), "rows:");
}

} // namespace
} // namespace catalog_core
