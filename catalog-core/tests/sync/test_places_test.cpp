/*
 * Checks the rules for names found in a sync place and the two stores that other sync tests build
 * on: MemoryPlace, which keeps files in memory, and FaultPlace, which passes calls on to an inner
 * store and spoils chosen ones. The fault test writes straight to the inner store where a fault
 * must not interfere. Its steps share one store, and each fault is used up before the next is set,
 * so their order matters.
 */
#include "catalog_core/catalog/sync/test_places.hpp"

#include <gtest/gtest.h>

#include "place_support.hpp"

namespace {

using namespace catalog_core::sync;
using namespace place_support;

TEST(PlaceKeys, NamesTakenFromAListing) {
    struct Case {
        const char* name;
        bool device;
        bool device_file;
        bool snapshot;
    };
    // A device id is twelve lower-case hex digits. Ten digits are the least a batch number may
    // have, not the most, so eleven pass; 18446744073709551616 is 2 to the 64th and the first
    // number that no longer fits. A leftover partial file must not be taken for the batch whose
    // name it starts with.
    const Case cases[] = {
        {"0123456789ab", true, false, false},
        {"ABCDEF012345", false, false, false},
        {"0123456789a", false, false, false},
        {"..", false, false, false},
        {"a/b", false, false, false},
        {"head.json", false, true, false},
        {"device.json", false, true, false},
        {"seen.json", false, true, false},
        {"seg-0000000007.json.gz", false, true, false},
        {"seg-12345678901.json.gz", false, true, false},
        {"seg-7.json.gz", false, false, false},                  // fewer than 10 digits
        {"seg-18446744073709551616.json.gz", false, false, false}, // beyond 64 bits
        {"seg-000000000x.json.gz", false, false, false},
        {"seg-0000000007.json.gz.0190a6f2-3b4c-7d5e-8f60-123456789abc.partial", false, false, false},
        {"0000000000001000-0000-aaaaaaaaaaaa-aaaaaaaaaaaa.json.gz", false, false, true},
        {"0000000000001000-00ff-aaaaaaaaaaaa-bbbbbbbbbbbb.json.gz", false, false, true},
        {"0000000000001000-0000-aaaaaaaaaaaa.json.gz", false, false, false}, // shortened
        {"0000000000001000-0000-aaaaaaaaaaaa-aaaaaaaaaaaa.json", false, false, false},
        {"../../../etc/passwd-0000-aaaaaaaaaaaa-aaaaaaaaaaaa.json.gz", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(place_keys::is_device_id(c.name), c.device) << c.name;
        EXPECT_EQ(place_keys::is_device_file(c.name), c.device_file) << c.name;
        EXPECT_EQ(place_keys::is_snapshot_name(c.name), c.snapshot) << c.name;
    }
    EXPECT_EQ(place_keys::batch_number("seg-12345678901.json.gz"), 12345678901u);
    EXPECT_EQ(place_keys::batch_number("seg-18446744073709551615.json.gz"), UINT64_MAX);
    EXPECT_EQ(place_keys::batch_name(7), "seg-0000000007.json.gz");
    // Padding only fills up to ten digits; a longer number is written whole, not cut.
    EXPECT_EQ(place_keys::batch_name(12345678901), "seg-12345678901.json.gz");
    EXPECT_EQ(place_keys::batch_number(place_keys::batch_name(7)), 7u);
}

TEST(MemoryPlace, FollowsTheStoreContract) {
    MemoryPlace place;
    EXPECT_EQ(read(place, "format.json"), "<none>");
    write(place, "images/ab/f1.jpg", "1");
    // Repeated and leading slashes do not count: this file is read back below as
    // "/images/ab/f2.png".
    write(place, "images//ab/f2.png", "2");
    write(place, "images/cd/f3.jpg", "3");
    write(place, "images/readme", "r");
    EXPECT_EQ(read(place, "/images/ab/f2.png"), "2");
    // Lists the direct children, each once, with directories and files alike.
    EXPECT_EQ(names(place.list("images")), (std::vector<std::string>{"ab", "cd", "readme"}));
    EXPECT_EQ(names(place.list("")), std::vector<std::string>{"images"});
    EXPECT_TRUE(names(place.list("images/readme")).empty());
    // Gives only files exactly one directory down, so "readme" is missing here.
    EXPECT_EQ(names(place.list_nested("images")), (std::vector<std::string>{"ab/f1.jpg", "ab/f2.png", "cd/f3.jpg"}));
    EXPECT_TRUE(*place.exists("images/ab"));
    // A directory exists only as a whole path segment; "images/a" is merely the start of
    // "images/ab".
    EXPECT_FALSE(*place.exists("images/a"));
    EXPECT_TRUE(place.remove("images/ab/f1.jpg"));
    // Removing a directory name, or a file that is not there, succeeds without effect: ab/f2.png
    // is still listed afterwards.
    EXPECT_TRUE(place.remove("images/ab/"));
    EXPECT_TRUE(place.remove("images/zz/none"));
    EXPECT_EQ(names(place.list_nested("images")), (std::vector<std::string>{"ab/f2.png", "cd/f3.jpg"}));
    EXPECT_EQ(place.get("../x").error().code(), "sync.format");
}

TEST(FaultPlace, DamagesHidesRefusesAndDelays) {
    auto inner = std::make_shared<MemoryPlace>();
    FaultPlace place(inner, 7);
    write(*inner, "devices/0123456789ab/head.json", "0123456789");

    // A torn read returns the first half, 5 of 10 bytes, and unless a count is given the damage
    // applies to one read.
    place.damage_gets("devices/0123456789ab/head.json", Damage::Torn);
    EXPECT_EQ(read(place, "devices/0123456789ab/head.json"), "01234");
    EXPECT_EQ(read(place, "devices/0123456789ab/head.json"), "0123456789");
    place.damage_gets("devices/0123456789ab/head.json", Damage::Corrupted, 2);
    // Corruption zeroes the byte in the middle, here the '5'. The literal is split because "\06"
    // would be read as one octal escape, and the length is given because the text contains a NUL.
    EXPECT_EQ(read(place, "devices/0123456789ab/head.json"), std::string("01234\0" "6789", 10));
    EXPECT_EQ(read(place, "devices/0123456789ab/head.json"), std::string("01234\0" "6789", 10));
    EXPECT_EQ(read(place, "devices/0123456789ab/head.json"), "0123456789");

    // Damage to a put ends up in the inner store, 3 of 6 bytes, and stays there until the next
    // put.
    place.damage_puts("a.json", Damage::Torn);
    write(place, "a.json", "abcdef");
    EXPECT_EQ(read(*inner, "a.json"), "abc");
    write(place, "a.json", "abcdef");
    EXPECT_EQ(read(*inner, "a.json"), "abcdef");

    // Only reads use up the count of two. The list and the exists call also miss the file but
    // leave the count as it is.
    place.hide("devices/0123456789ab/head.json", 2);
    EXPECT_TRUE(names(place.list("devices/0123456789ab")).empty());
    EXPECT_FALSE(*place.exists("devices/0123456789ab/head.json"));
    EXPECT_EQ(read(place, "devices/0123456789ab/head.json"), "<none>");
    EXPECT_EQ(read(place, "devices/0123456789ab/head.json"), "<none>");
    EXPECT_EQ(read(place, "devices/0123456789ab/head.json"), "0123456789");

    // Calls are numbered from the current count: exists is the first from here and get the second,
    // so get is refused, and only once.
    place.fail_call(place.calls() + 2);
    EXPECT_TRUE(place.exists("a.json"));
    auto refused = place.get("a.json");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "sync.unreachable");
    EXPECT_TRUE(place.get("a.json"));

    place.delay_deletes(true);
    EXPECT_TRUE(place.remove("a.json"));
    EXPECT_EQ(read(place, "a.json"), "abcdef");
    EXPECT_TRUE(place.flush_deletes());
    EXPECT_EQ(read(place, "a.json"), "<none>");

    // With 26 names a shuffle has practically no chance of leaving them sorted.
    for (char c = 'a'; c <= 'z'; ++c) write(*inner, std::string("many/") + c, "x");
    place.shuffle_lists(true);
    auto shuffled = names(place.list("many"));
    EXPECT_EQ(shuffled.size(), 26u);
    EXPECT_FALSE(std::is_sorted(shuffled.begin(), shuffled.end()));
}

} // namespace
