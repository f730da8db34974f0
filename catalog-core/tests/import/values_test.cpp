/*
 * Checks the parsers that turn the text of one imported cell into a date, price, rating, duration,
 * year, count, identifier, yes or no, or list. The tests are tables of text and expected reading,
 * and a text that can't be read must give an empty optional, an unclear answer or an empty list
 * instead of a guess. Many rows come in pairs on both sides of a limit, such as a leap day or the
 * largest price. Moving a limit in a parser therefore means moving its pair here.
 */
#include "catalog_core/import/values.hpp"

#include <gtest/gtest.h>

using namespace catalog_core;
using namespace catalog_core::values;

namespace {
using Opt = std::optional<std::string>;
}

TEST(Values, NormaliseWords) {
    struct Case {
        std::string_view text;
        std::string_view words;
    };
    // Punctuation turns into a space, runs of spaces shrink to one and the ends are trimmed, so
    // "FÉVRIER,2024" and "  février   2024 " both give "fevrier 2024". Text made of punctuation
    // alone gives an empty string.
    for (const auto& c : std::initializer_list<Case>{
             {"Février 2024", "fevrier 2024"},
             {"FÉVRIER,2024", "fevrier 2024"},
             {"  février   2024 ", "fevrier 2024"},
             {"DVD-R", "dvd r"},
             {"", ""},
             {"—…!", ""},
             {"ﬁlm ＤＶＤ", "film dvd"}, // ligature and full-width forms fold to plain letters
             {"Ἀθῆναι 東京", "αθηναι 東京"},
         }) {
        EXPECT_EQ(normalise_words(c.text), c.words) << c.text;
    }
    // The search is for whole words: "rw" contains the letter r but is not the word "r", which
    // keeps a DVD-RW from matching a DVD-R rule.
    EXPECT_TRUE(has_word("dvd r", "r"));
    EXPECT_FALSE(has_word("dvd rw", "r"));
}

TEST(Values, ParseDate) {
    struct Case {
        std::string_view text;
        // Settles the order of day and month in numeric dates: "03/04/2024" is 4 March when true
        // and 3 April when false.
        bool month_first;
        Opt date;
    };
    // The result keeps the precision of the text: a day, a month or just a year. Two-digit years
    // turn at 30, so 29 gives 2029 and 30 gives 1930, but "24" alone is no date. 1900 was no leap
    // year and 2000 was, so 29 February is refused in the first and accepted in the second. Month
    // names work in either language, yet an extra word, as in "le 14 février 2024", makes the
    // whole text unreadable.
    for (const auto& c : std::initializer_list<Case>{
             {"2024-03-04", false, "2024-03-04"},
             {"04/03/2024", false, "2024-03-04"},
             {"03/04/2024", true, "2024-03-04"},
             {"03/04/2024", false, "2024-04-03"},
             {"4.3.24", false, "2024-03-04"},
             {"2024-03-04T21:30:00", false, "2024-03-04"},
             {"2024/3/4 0:00", false, "2024-03-04"},
             {"03/2024", false, "2024-03"},
             {"2024-03", false, "2024-03"},
             {"2024", false, "2024"},
             {"24", false, std::nullopt},
             {"1850", false, std::nullopt},
             {"2101", false, std::nullopt},
             {"29/02/2023", false, std::nullopt},
             {"29/02/2024", false, "2024-02-29"},
             {"29/02/1900", false, std::nullopt},
             {"29/02/2000", false, "2000-02-29"},
             {"31/04/2024", false, std::nullopt},
             {"15/31/2024", false, std::nullopt},
             {"04/03/29", false, "2029-03-04"},
             {"04/03/30", false, "1930-03-04"},
             {"04/03/024", false, std::nullopt},
             {"2024-03-", false, std::nullopt},
             {"1/2/3/2024", false, std::nullopt},
             {"3 avril 2024", false, "2024-04-03"},
             {"avril 2024", false, "2024-04"},
             {"April 3rd, 2024", false, "2024-04-03"},
             {"1er janvier 2024", false, "2024-01-01"},
             {"2024 sept", false, "2024-09"},
             {"le 14 février 2024", false, std::nullopt},
             {"3 avril", false, std::nullopt},
             {"3 avril 2024 à 10h", false, std::nullopt},
             {"the 3rd of April 2024", false, std::nullopt},
             {"31 févr. 2024", false, std::nullopt},
             {"15 août 1999", false, "1999-08-15"},
             {"décembre 2010", false, "2010-12"},
             {"  ", false, std::nullopt},
         }) {
        // The flag is printed too, because "03/04/2024" stands in the table twice and the text
        // alone would not tell the rows apart.
        EXPECT_EQ(parse_date(c.text, c.month_first), c.date) << c.text << " month_first=" << c.month_first;
    }
}

TEST(Values, DateOrderHint) {
    struct Case {
        std::string_view text;
        std::optional<DateOrder> hint;
    };
    // A number above 12 can't be a month, so it gives the order away: 25 in first place means day
    // first, 25 in second place means month first. "05/06/2024" fits both and gives no hint, and
    // neither does a date that starts with its year or lacks one.
    for (const auto& c : std::initializer_list<Case>{
             {"25/12/2024", DateOrder::day_first},
             {"12/25/2024", DateOrder::month_first},
             {"05/06/2024", std::nullopt},
             {"2024/12/25", std::nullopt},
             {"25/12", std::nullopt},
             {" 13.1.99 ", DateOrder::day_first},
             {"25 décembre 2024", std::nullopt},
         }) {
        EXPECT_EQ(date_order_hint(c.text), c.hint) << c.text;
    }
}

TEST(Values, MakeDate) {
    // A day without a month can't be written as a partial date, so the whole date is refused, not
    // cut down to 2024.
    EXPECT_EQ(make_date(2024, std::nullopt, 5), std::nullopt);
    EXPECT_EQ(make_date(1870, 1, 1), "1870-01-01");
    EXPECT_EQ(make_date(2100, 12, 31), "2100-12-31");
    EXPECT_EQ(make_date(2024, 13, std::nullopt), std::nullopt);
    EXPECT_EQ(make_date(2024, 2, 0), std::nullopt);
}

TEST(Values, CurrencyAndPrice) {
    struct CurrencyCase {
        std::string_view text;
        Opt code;
    };
    // The dollar signs with a prefix have to be tried before the bare "$", or "CA$ 12" would come
    // out as USD. "EAN" is three capital letters like a currency code but must give none, even
    // with EUR later in the text.
    for (const auto& c : std::initializer_list<CurrencyCase>{
             {"CA$", "CAD"}, {"C$ 5", "CAD"}, {"A$ 5", "AUD"}, {"US$ 12", "USD"}, {"12 $", "USD"}, {"CA$ 12", "CAD"},
             {"12 €", "EUR"}, {"£3", "GBP"}, {"¥500", "JPY"}, {"₩1000", "KRW"}, {"euros", "EUR"}, {"12 chf", "CHF"},
             {"prix ttc 12 usd", "TTC"}, {"EAN", std::nullopt}, {"EAN 1234 EUR", std::nullopt}, {"12", std::nullopt},
             {"dollars", std::nullopt},
         }) {
        EXPECT_EQ(parse_currency(c.text), c.code) << c.text;
    }

    struct PriceCase {
        std::string_view text;
        std::optional<PriceReading> reading;
    };
    // Amounts are whole hundredths, so "12,99 €" is 1299. When both separators occur, the last one
    // marks the decimals: "1.234,5" is 1234.50, or 123450. A single separator followed by three
    // digits groups thousands, so "12.999" is 12999.00, or 1299900. The last two rows sit on the
    // 64-bit limit: 9223372036854775807 hundredths fit and one more is refused instead of wrapping
    // round.
    for (const auto& c : std::initializer_list<PriceCase>{
             {"12,99 €", PriceReading{1299, "EUR"}},
             {"$1,299", PriceReading{129900, "USD"}},
             {"1.234,5", PriceReading{123450, std::nullopt}},
             {"1.234,56", PriceReading{123456, std::nullopt}},
             {"12.999", PriceReading{1299900, std::nullopt}},
             {"1,234", PriceReading{123400, std::nullopt}},
             {"12,5", PriceReading{1250, std::nullopt}},
             {",5", PriceReading{50, std::nullopt}},
             {"15", PriceReading{1500, std::nullopt}},
             {"-5", std::nullopt},
             {"12.345.6789", std::nullopt},
             {"gratuit", std::nullopt},
             {"", std::nullopt},
             {"99999999999999999999", std::nullopt},
             {"92233720368547758.08", std::nullopt},
             {"92233720368547758.07", PriceReading{9223372036854775807, std::nullopt}},
         }) {
        EXPECT_EQ(parse_price(c.text), c.reading) << c.text;
    }
}

TEST(Values, DecimalAndRating) {
    // Exact comparison of doubles works here because 3.5 and -2 have exact binary forms, as do the
    // halves in the ratings below.
    EXPECT_EQ(parse_decimal("3,5"), 3.5);
    EXPECT_EQ(parse_decimal(" -2 "), -2.0);
    EXPECT_EQ(parse_decimal("abc"), std::nullopt);
    EXPECT_EQ(parse_decimal("1.2.3"), std::nullopt);

    struct Case {
        std::string_view text;
        std::optional<RatingReading> reading;
    };
    // The second number is the scale, taken from the text after the slash or set to 5 for stars:
    // "★★½" is 2.5 out of 5. "7,5" names no scale, so the caller must settle it. "inf" and "nan"
    // are listed because common number parsers accept them, and neither is a rating.
    for (const auto& c : std::initializer_list<Case>{
             {"4/5", RatingReading{4, 5.0}},
             {"8/10", RatingReading{8, 10.0}},
             {"3,5/5", RatingReading{3.5, 5.0}},
             {"★★½", RatingReading{2.5, 5.0}},
             {"★★★½", RatingReading{3.5, 5.0}},
             {"***", RatingReading{3, 5.0}},
             {"7,5", RatingReading{7.5, std::nullopt}},
             {"-1", std::nullopt},
             {"abc", std::nullopt},
             {"4/", std::nullopt},
             {"inf", std::nullopt},
             {"nan", std::nullopt},
         }) {
        EXPECT_EQ(parse_rating(c.text), c.reading) << c.text;
    }
}

TEST(Values, RuntimeYearDiscs) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> value;
    };
    // The values are minutes: "1:45" is 60 + 45 = 105, and the seconds of "2:10:00" add nothing to
    // 130. Zero and 12000 are out of range. The number too large for 32 bits is passed over, which
    // leaves the 5 behind it.
    for (const auto& c : std::initializer_list<Case>{
             {"1:45", 105}, {"105", 105}, {"0", std::nullopt}, {"12000", std::nullopt}, {"1h45", 105},
             {"2:10:00", 130}, {"2 h", 120}, {"95 min", 95}, {"", std::nullopt}, {"99999999999 min 5", 5},
         }) {
        EXPECT_EQ(parse_runtime(c.text), c.value) << c.text;
    }
    struct YearCase {
        std::string_view text;
        std::optional<std::int32_t> year;
    };
    // A year is a run of exactly four digits, so "19999" does not yield 1999. A run outside the
    // accepted years does not end the search: "0001 1999" goes on to 1999.
    for (const auto& c : std::initializer_list<YearCase>{
             {"c. 1984", 1984}, {"1999/2000", 1999}, {"0001 1999", 1999}, {"1850", std::nullopt}, {"19999", std::nullopt}, {"2100", 2100},
         }) {
        EXPECT_EQ(parse_year(c.text), c.year) << c.text;
    }
    // The accepted counts run from 1 to 200. The twenty-digit number must be refused as too large,
    // not wrapped into the range.
    for (const auto& c : std::initializer_list<Case>{
             {"2 discs", 2}, {"two", std::nullopt}, {"0", std::nullopt}, {"200", 200}, {"201", std::nullopt}, {" 3", 3},
             {"99999999999999999999", std::nullopt},
         }) {
        EXPECT_EQ(parse_disc_count(c.text), c.value) << c.text;
    }
}

TEST(Values, ExternalIdentifiers) {
    struct ImdbCase {
        std::string_view text;
        Opt id;
    };
    // The digits are padded with zeros to seven, so "tt1" gives "tt0000001", while an eight-digit
    // id keeps its length. A bare number is accepted without its prefix, but an id of zero is not.
    for (const auto& c : std::initializer_list<ImdbCase>{
             {"https://www.imdb.com/title/tt0133093/", "tt0133093"},
             {"tt1", "tt0000001"},
             {"tt", std::nullopt},
             {"133093", "tt0133093"},
             {"TT12345678", "tt12345678"},
             {"tt0", std::nullopt},
             {"abc", std::nullopt},
         }) {
        EXPECT_EQ(parse_imdb_id(c.text), c.id) << c.text;
    }
    struct TmdbCase {
        std::string_view text;
        std::optional<TmdbRef> ref;
    };
    // A bare number is taken as a movie, since nothing in it says otherwise; a link gives the kind
    // by its path. The name after the number in "603-the-matrix" is ignored there, while "12a"
    // without a path is refused.
    for (const auto& c : std::initializer_list<TmdbCase>{
             {"603", TmdbRef{603, TmdbKind::movie}},
             {"0", std::nullopt},
             {"https://www.themoviedb.org/movie/603-the-matrix", TmdbRef{603, TmdbKind::movie}},
             {"https://www.themoviedb.org/tv/1399", TmdbRef{1399, TmdbKind::tv}},
             {"https://www.themoviedb.org/tv/", std::nullopt},
             {"/movie/99999999999", std::nullopt},
             {"-4", std::nullopt},
             {"12a", std::nullopt},
         }) {
        EXPECT_EQ(parse_tmdb_ref(c.text), c.ref) << c.text;
    }
}

TEST(Values, YesNoAndLists) {
    struct Case {
        std::string_view text;
        YesNo answer;
    };
    // An empty cell means no, not unclear, so a column filled in just for seen films reads well.
    // Text that is neither, such as a date, gives unclear and leaves the decision to the caller.
    for (const auto& c : std::initializer_list<Case>{
             {"Oui", YesNo::yes}, {"X", YesNo::yes}, {"✓", YesNo::yes}, {" ☑ ", YesNo::yes}, {"Non", YesNo::no}, {"", YesNo::no},
             {"peut-être", YesNo::unclear}, {"Vue", YesNo::yes}, {"FALSE", YesNo::no}, {"0", YesNo::no}, {"seen", YesNo::yes},
             {"2024-03-04", YesNo::unclear},
         }) {
        EXPECT_EQ(parse_yes_no(c.text), c.answer) << c.text;
    }
    // Pieces are trimmed, empty ones dropped and repeats removed without regard to case, the first
    // spelling being kept.
    EXPECT_EQ(split_list("Drama, drama; Crime / "), (std::vector<std::string>{"Drama", "Crime"}));
    EXPECT_EQ(split_list("a|b\nc"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(split_list(" ; , ").empty());
}
