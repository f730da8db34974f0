// Rows read at once: a reader's cursor over a statement as it is stepped reads each value as the
// rows held from the same statement do, errors included.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/kept/kept_rows.hpp"

namespace {

using namespace catalog_core;
using db::kept_rows::Cursor;
using db::kept_rows::Rows;

// What a cursor tells of one value, errors as their messages.
struct Seen {
    int type = 0;
    bool null = false;
    std::string shown;
    std::string text; // or the error
    std::string number;
    std::string small;
    bool operator==(const Seen&) const = default;
};

template <class T>
std::string said(const Result<T>& r) {
    if (!r) return "error: " + r.error().message();
    if constexpr (std::is_same_v<T, std::optional<std::string_view>>) return *r ? std::string(**r) : "null";
    else return std::to_string(*r);
}

std::vector<std::vector<Seen>> seen(Cursor& c, int columns) {
    std::vector<std::vector<Seen>> out;
    std::string scratch;
    while (true) {
        auto more = c.next();
        EXPECT_TRUE(more);
        if (!more || !*more) break;
        auto& row = out.emplace_back();
        for (int k = 0; k < columns; ++k)
            row.push_back({c.type(k), c.is_null(k), std::string(c.shown(k, scratch)), said(c.text_at(k)),
                           said(c.int64(k)), said(c.int32(k))});
    }
    return out;
}

TEST(KeptRows, ACursorOverAStatementReadsAsOneOverItsRowsHeld) {
    auto db = db::Database::open_in_memory();
    ASSERT_TRUE(db);
    // every kind of value, and integers about the edges of 32 bits
    const std::string sql = "SELECT * FROM (VALUES (NULL, 42, 2.5, 'text', x'00ff', 2147483648, -2147483648, ''),"
                            " ('é', -1, 1e300, 'two', x'', 9223372036854775807, 0, NULL))";
    constexpr int kColumns = 8;
    auto again = db->prepare_uncached(sql);
    ASSERT_TRUE(again);
    const auto held = Rows::read(*again);
    ASSERT_TRUE(held);
    Cursor over_rows(*held);
    const auto from_rows = seen(over_rows, kColumns);

    ASSERT_EQ(from_rows.size(), 2u);

    // texts read as they stand in the row (a UTF-8 database) or as SQLite ends them for us
    for (const bool utf8 : {false, true}) {
        auto stepped = db->prepare_uncached(sql);
        ASSERT_TRUE(stepped);
        Cursor over_statement(*stepped, utf8);
        const auto from_statement = seen(over_statement, kColumns);
        ASSERT_EQ(from_statement.size(), 2u);
        for (std::size_t r = 0; r < 2; ++r)
            for (int k = 0; k < kColumns; ++k) {
                const Seen& a = from_statement[r][static_cast<std::size_t>(k)];
                const Seen& b = from_rows[r][static_cast<std::size_t>(k)];
                EXPECT_EQ(a, b) << (utf8 ? "utf8 " : "") << "row " << r << " column " << k << ": " << a.shown << " / "
                                << b.shown << ", " << a.text << " / " << b.text << ", " << a.number << " / " << b.number
                                << ", " << a.small << " / " << b.small;
            }
    }

    // the rows of a cursor taken at once are those a cursor over them reads
    auto whole = db->prepare_uncached(sql);
    ASSERT_TRUE(whole);
    Cursor all(*whole);
    auto taken = all.rows();
    ASSERT_TRUE(taken);
    Cursor over_taken(*taken);
    EXPECT_EQ(seen(over_taken, kColumns), from_rows);
}

} // namespace
