#include "catalog_core/catalog/sync/hlc.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "sync_fixture.hpp"

namespace {

using catalog_core::sync::Hlc;
using catalog_core::sync::SyncSession;
namespace sync_repo = catalog_core::sync_repo;

constexpr const char* kDevice = "0123456789ab";

std::string clock_text(std::uint64_t physical, std::uint16_t counter) { return Hlc{kDevice, physical, counter}.to_text(); }

TEST(Hlc, TickMovesTheClockForward) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::uint64_t physical;
        std::uint16_t counter;
        std::int64_t wall;
        std::uint64_t want_physical;
        std::uint16_t want_counter;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 1},
        {0, 0, 5, 5, 0},
        {5, 0xFFFF, 5, 6, 0},
        {5, 0xFFFF, 7, 7, 0},
        {0, 0, -5, 5, 0},
        {9, 3, 4, 9, 4}, // a wall behind the clock only counts
        // Beyond 16 digits the physical part stays at the largest that writes in 16.
        {0, 0, std::numeric_limits<std::int64_t>::max(), Hlc::kMaxPhysical, 0},
        {0, 0, kMin, Hlc::kMaxPhysical, 0},
        {Hlc::kMaxPhysical, 2, kMin, Hlc::kMaxPhysical, 3},
        {Hlc::kMaxPhysical - 1, 0xFFFF, 1, Hlc::kMaxPhysical, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.physical << "/" << c.counter << " wall " << c.wall);
        Hlc clock{kDevice, c.physical, c.counter};
        const auto text = clock.tick(c.wall);
        EXPECT_EQ(clock.physical, c.want_physical);
        EXPECT_EQ(clock.counter, c.want_counter);
        EXPECT_EQ(text, clock.to_text());
        EXPECT_EQ(text.size(), 34u);
        EXPECT_TRUE(Hlc::validate(text)) << text;
    }
}

TEST(Hlc, TwoTicksAtOneWallTimeSortInOrder) {
    Hlc clock{kDevice, 0, 0};
    const auto first = clock.tick(1000);
    const auto second = clock.tick(1000);
    EXPECT_EQ(first, clock_text(1000, 0));
    EXPECT_EQ(second, clock_text(1000, 1));
    EXPECT_LT(first, second);
}

TEST(Hlc, TextIsFixedWidthAndSortsAsTheClocks) {
    EXPECT_EQ(clock_text(0, 1), "0000000000000000-0001-0123456789ab");
    EXPECT_EQ(clock_text(9, 255), "0000000000000009-00ff-0123456789ab");
    EXPECT_EQ(clock_text(9, 256), "0000000000000009-0100-0123456789ab");
    EXPECT_LT(clock_text(9, 255), clock_text(9, 256));
    EXPECT_LT(clock_text(9, 0xFFFF), clock_text(10, 0));
}

TEST(Hlc, Validate) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"0000000000000009-00ff-0123456789ab", true},
        {"0000000000000009-00FF-0123456789ab", true},
        {"0000000000000009-00ff-0123456789abc", false}, // a device id of 13
        {"0000000000000009-00ff_0123456789ab", false},
        {"0000000000000009-00ff-0123456789aB", false},
        {"000000000000000x-00ff-0123456789ab", false},
        {"0000000000000009-00fg-0123456789ab", false},
        {"0000000000000009000ff-0123456789ab", false},
        {"0000000000000009-00ff-", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto r = Hlc::validate(c.text);
        EXPECT_EQ(r.has_value(), c.valid) << c.text;
        if (r) {
            EXPECT_EQ(*r, c.text);
        } else {
            EXPECT_EQ(r.error(), "invalid clock " + c.text);
        }
    }
    EXPECT_TRUE(Hlc::is_device_id("abcdef012345"));
    EXPECT_FALSE(Hlc::is_device_id("ABCDEF012345"));
    EXPECT_FALSE(Hlc::is_device_id("abcdef01234"));
    EXPECT_FALSE(Hlc::is_device_id("abcdefg12345"));
}

TEST(Hlc, NewDeviceIdsAreTheTailOfAVersion7Uuid) {
    auto a = Hlc::new_device_id();
    auto b = Hlc::new_device_id();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(Hlc::is_device_id(*a)) << *a;
    EXPECT_NE(*a, *b);
}

TEST(Hlc, PhysicalPart) {
    EXPECT_EQ(Hlc::physical_ms("0000000000001234-0000-0123456789ab"), 1234u);
    EXPECT_EQ(Hlc::physical_ms("9999999999999999"), Hlc::kMaxPhysical);
    EXPECT_EQ(Hlc::physical_ms("00000000000012x4-0000-0123456789ab"), 0u);
}

TEST(Hlc, Receive) {
    constexpr std::uint64_t now = 1'000'000;
    struct Case {
        const char* what;
        std::string remote;
        bool ok;
        std::uint64_t want_physical;
        std::uint16_t want_counter;
    };
    const std::string other = "ffffffffffff";
    const Case cases[] = {
        {"exactly a minute ahead", Hlc{other, now + 60'000, 2}.to_text(), true, now + 60'000, 2},
        {"a minute and 1 ms ahead", Hlc{other, now + 60'001, 2}.to_text(), false, 500, 7},
        {"equal", Hlc{other, 500, 7}.to_text(), true, 500, 7},
        {"smaller counter", Hlc{other, 500, 6}.to_text(), true, 500, 7},
        {"smaller physical", Hlc{other, 499, 0xFFFF}.to_text(), true, 500, 7},
        {"greater counter", Hlc{other, 500, 8}.to_text(), true, 500, 8},
        {"greater physical, smaller counter", Hlc{other, 501, 1}.to_text(), true, 501, 1},
        {"upper-case counter", "0000000000000500-00FF-" + other, true, 500, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Hlc clock{kDevice, 500, 7};
        auto r = clock.receive(c.remote, now);
        EXPECT_EQ(r.has_value(), c.ok);
        if (!r) {
            EXPECT_EQ(r.error().code(), "sync.clock");
        }
        EXPECT_EQ(clock.physical, c.want_physical);
        EXPECT_EQ(clock.counter, c.want_counter);
        EXPECT_EQ(clock.device, kDevice);
    }
}

TEST(SyncSession, LoadsTheStoredClockWithTheGivenDevice) {
    TempDir dir;
    auto db = sync_fixture::open_db(dir);
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::uint64_t physical;
        std::uint16_t counter;
    };
    const Case cases[] = {
        {"none", std::nullopt, 0, 0},
        {"another device's id", "0000000000000042-0003-ffffffffffff", 42, 3},
        {"an upper-case counter", "0000000000000009-00FF-ffffffffffff", 9, 255},
        {"invalid", "0000000000000042-0003-FFFFFFFFFFFF", 0, 0},
        // What an unclamped tick once wrote: 17 digits.
        {"seventeen digits", "10000000000000000-0000-ffffffffffff", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sync_fixture::sql(db, "DELETE FROM sync_state");
        if (c.stored) {
            ASSERT_TRUE(sync_repo::set_state(db, "clock", *c.stored));
        }
        auto session = SyncSession::open(db, kDevice, 77);
        ASSERT_TRUE(session) << session.error().message();
        EXPECT_EQ(session->clock.device, kDevice);
        EXPECT_EQ(session->clock.physical, c.physical);
        EXPECT_EQ(session->clock.counter, c.counter);
        EXPECT_EQ(session->now, 77);
        EXPECT_EQ(session->schema.tables.size(), 39u);
    }
    ASSERT_TRUE(sync_repo::set_state(db, "clock", "0000000000000009-00FF-ffffffffffff"));
    auto session = *SyncSession::open(db, kDevice, 0);
    ASSERT_TRUE(session.save_clock());
    EXPECT_EQ(sync_repo::state(db, "clock").value(), "0000000000000009-00ff-0123456789ab");
}

TEST(SyncSession, AClockTickedPastSixteenDigitsSurvivesTheNextOpen) {
    TempDir dir;
    auto db = sync_fixture::open_db(dir);
    {
        auto session = *SyncSession::open(db, kDevice, 0);
        session.clock.tick(std::numeric_limits<std::int64_t>::min());
        ASSERT_TRUE(session.save_clock());
    }
    auto session = *SyncSession::open(db, kDevice, 0);
    EXPECT_EQ(session.clock.physical, Hlc::kMaxPhysical);
}

} // namespace
