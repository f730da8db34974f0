/*
 * Checks how a library's sync state is read from the key and value rows its database keeps, and
 * what that state permits. The tests write raw texts through set(), then ask check_standing_at for
 * either a filled SyncStanding or the error that stops syncing. The same lenient number reading
 * serves the sequence, the seen counters and the last time, so it is also tested alone. The last
 * tests cover has_local_changes, the JSON text of a report and the form of new UUIDs.
 */
#include "catalog_core/catalog/sync/standing.hpp"

#include <gtest/gtest.h>

#include "catalog_core/catalog/sync/sync_repo.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "sync_fixture.hpp"

namespace {

namespace sync = catalog_core::sync;
namespace sync_repo = catalog_core::sync_repo;
using catalog_core::ErrorKind;
using sync::SyncPlace;
using sync_fixture::open_db;
using sync_fixture::sql;

// A fixed instant passed in place of the clock, so the cases below can stand exactly on the time
// limit and one step past it.
constexpr std::int64_t kNow = 10'000'000'000'000;
// The first member is compared with the stored "install" value: a library that carries another
// one, or none, is refused as a copy.
const sync::SyncSettings kSettings{"install-1", "Laptop", "0.9.0-beta.19"};

// ASSERT_TRUE leaves only this helper when it fails; the calling test is marked failed but runs
// on.
void set(catalog_core::db::Database& db, const std::string& key, const std::string& value) {
    ASSERT_TRUE(sync_repo::set_state(db, key, value));
}

TEST(Standing, ReadsTheSyncStateOfASyncingLibrary) {
    TempDir dir;
    auto db = open_db(dir);
    EXPECT_FALSE(*sync::is_enabled(db));
    EXPECT_EQ(sync::check_standing_at(db, kSettings, kNow).error().kind(), ErrorKind::SyncOff);

    set(db, "device", "000000000000");
    set(db, "install", "install-1");
    set(db, "library", "lib");
    set(db, "seq", "+12");
    set(db, "said", "");
    set(db, "place", R"({"path":"/p","kind":"folder"})");
    set(db, "seen:aaaaaaaaaaaa", "+12");
    set(db, "seen:bbbbbbbbbbbb", "4x");
    set(db, "seen:cccccccccccc", "007");
    set(db, "seen:dddddddddddd", "-1");
    EXPECT_TRUE(*sync::is_enabled(db));
    auto s = sync::check_standing_at(db, kSettings, kNow);
    ASSERT_TRUE(s) << s.error().message();
    // "+12" reads as 12 and "007" as 7, while "4x" and "-1" drop their devices from the map
    // instead of adding them with 0. The closing true comes from the "said" key being present,
    // though its value is empty.
    EXPECT_EQ(*s, (sync::SyncStanding{"000000000000", "lib", SyncPlace{SyncPlace::Folder{"/p"}}, 12,
                                      {{"aaaaaaaaaaaa", 12}, {"cccccccccccc", 7}}, true}));

    // Absent keys: no library, no place (an empty folder path), not said.
    sql(db, "DELETE FROM sync_state WHERE key IN ('library', 'place', 'said', 'seq')");
    s = sync::check_standing_at(db, kSettings, kNow);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->library, "");
    EXPECT_EQ(s->place, SyncPlace{SyncPlace::Folder{""}});
    EXPECT_FALSE(s->has_said);
    EXPECT_EQ(s->seq, 0u);
}

TEST(Standing, CopiedAndAwayTooLong) {
    struct Case {
        std::optional<std::string> install;
        std::optional<std::string> last;
        std::optional<ErrorKind> error;
    };
    // The limit is exclusive: a last time exactly 7'776'000'000 before now passes and one more is
    // refused. A time in the future passes, and so does text that is no number, such as
    // "yesterday" or "+-5".
    const Case cases[] = {
        {"install-1", std::nullopt, std::nullopt},
        {"install-2", std::nullopt, ErrorKind::SyncCopied},
        {std::nullopt, std::nullopt, ErrorKind::SyncCopied},
        {"install-1", std::to_string(kNow - 7'776'000'000), std::nullopt},
        {"install-1", std::to_string(kNow - 7'776'000'001), ErrorKind::SyncTooOld},
        {"install-1", "+" + std::to_string(kNow - 7'776'000'001), ErrorKind::SyncTooOld},
        {"install-1", "-9223372036854775808", std::nullopt}, // too far to subtract: passes
        {"install-1", std::to_string(kNow + 5), std::nullopt},
        {"install-1", "yesterday", std::nullopt},
        {"install-1", "+-5", std::nullopt},
        {"install-2", "0", ErrorKind::SyncCopied}, // the copy is found first
    };
    // A new database for each case, so an "install" or "last" row of one case can't decide the
    // next.
    for (const auto& c : cases) {
        TempDir dir;
        auto db = open_db(dir);
        set(db, "device", "000000000000");
        if (c.install) set(db, "install", *c.install);
        if (c.last) set(db, "last", *c.last);
        auto s = sync::check_standing_at(db, kSettings, kNow);
        if (c.error) {
            ASSERT_FALSE(s) << c.last.value_or("");
            EXPECT_EQ(s.error().kind(), *c.error) << c.last.value_or("");
        } else {
            EXPECT_TRUE(s) << c.last.value_or("") << ": " << s.error().message();
        }
    }
}

TEST(Standing, StateNumbers) {
    EXPECT_EQ(sync::parse_state_number(""), 0u);
    struct Case {
        const char* text;
        std::uint64_t value;
    };
    // One leading plus and leading zeros are accepted; spaces, a second sign, an exponent or a
    // minus give 0. The largest 64-bit value is kept, and one more gives 0 instead of wrapping or
    // stopping at the maximum.
    const Case cases[] = {
        {"", 0}, {"+", 0}, {"-5", 0}, {"18446744073709551616", 0}, {"18446744073709551615", UINT64_MAX},
        {"007", 7}, {"+12", 12}, {" 1", 0}, {"1 ", 0}, {"1e3", 0}, {"++1", 0},
    };
    TempDir dir;
    auto db = open_db(dir);
    for (const auto& c : cases) {
        EXPECT_EQ(sync::parse_state_number(c.text), c.value) << c.text;
        set(db, "seq", c.text);
        EXPECT_EQ(*sync::state_number(db, "seq"), c.value) << c.text;
    }
    // An absent key also gives 0, so a caller can't tell it from a stored 0 or from unreadable
    // text.
    EXPECT_EQ(*sync::state_number(db, "missing"), 0u);
}

TEST(Standing, LocalChanges) {
    // Any one of these rows alone must count as a local change. Each gets its own database below,
    // so a row in one table can't hide that another table is not looked at.
    const char* rows[] = {
        "INSERT INTO sync_unit (kind, id, changed_at) VALUES ('tag', 't1', 1)",
        "INSERT INTO sync_pending (kind, id, before) VALUES ('tag', 't1', NULL)",
        "INSERT INTO sync_outbox (seq, data) VALUES (1, x'00')",
    };
    {
        TempDir dir;
        auto db = open_db(dir);
        EXPECT_FALSE(*sync::has_local_changes(db));
    }
    for (const char* row : rows) {
        TempDir dir;
        auto db = open_db(dir);
        sql(db, row);
        EXPECT_TRUE(*sync::has_local_changes(db)) << row;
    }
}

TEST(Standing, ReportAndUuidTexts) {
    // The values are given by position, so reordering the report's fields changes what this tests.
    // The skipped list is not given and must still be written, as an empty array.
    sync::SyncReport r{1, 2, 3, 4, 5, 6, 7, {"Laptop"}, 8};
    EXPECT_EQ(catalog_core::json::to_compact(r),
              R"({"received":1,"sent":2,"conflicts":3,"merged":4,"imagesSent":5,"imagesReceived":6,"imagesMissing":7,"newer":["Laptop"],"arriving":8,"skipped":[]})");
    const std::string a = sync::new_uuid_text(), b = sync::new_uuid_text();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 36u);
    // The version digit follows eight digits, a dash, four digits and a dash, hence index 14.
    EXPECT_EQ(a[14], '7');
    EXPECT_EQ(a, catalog_core::utf8_lossy(a));
    for (char c : a) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << a;
}

} // namespace
