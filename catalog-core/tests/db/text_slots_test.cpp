// The flat tables of numbers by text give what a map gives, for any texts, duplicates and order of
// looks: the census and the value lists find every parent through them.
#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_core/kept/text_slots.hpp"

namespace {

using catalog_core::db::TextNames;
using catalog_core::db::TextSlots;
using catalog_core::db::TextsInOrder;

// Ids as a library has them and texts that tease a hash: empty, one byte, long shared heads, bytes
// that differ only at the end or only past the eighth, zero bytes inside.
std::vector<std::string> awkward_texts() {
    std::vector<std::string> out = {"", "a", "b", "ab", "ba", std::string("\0", 1), std::string("a\0b", 3),
                                    "12345678", "123456789", "1234567", "0190f3c1-7a2b-7c3d-8e4f-000000000000",
                                    "0190f3c1-7a2b-7c3d-8e4f-000000000001", "0190f3c1-7a2b-7c3d-8e4f-100000000000"};
    for (int i = 0; i < 3000; ++i) out.push_back("0190f3c1-7a2b-7c3d-8e4f-" + std::to_string(100000000000 + i * 7919));
    for (int i = 0; i < 300; ++i) out.push_back(std::string(static_cast<std::size_t>(i % 40), 'x') + std::to_string(i));
    return out;
}

TEST(TextSlots, EmplaceAssignAndFindAsAMap) {
    const auto texts = awkward_texts();
    std::mt19937 random(7);
    TextSlots slots(4); // grown many times over
    std::map<std::string, std::uint32_t> reference;
    for (std::uint32_t n = 0; n < 20000; ++n) {
        const std::string& t = texts[random() % texts.size()];
        if (random() % 3 == 0) {
            slots.assign(t, n);
            reference[t] = n;
        } else {
            EXPECT_EQ(slots.emplace(t, n), reference.emplace(t, n).second) << t;
        }
    }
    EXPECT_EQ(slots.size(), reference.size());
    for (const auto& t : texts) {
        const auto it = reference.find(t);
        EXPECT_EQ(slots.find(t), it == reference.end() ? std::nullopt : std::optional(it->second)) << t;
    }
    EXPECT_EQ(slots.find("not there"), std::nullopt);
}

// Parents given in order, children looked up in order, shuffled, and with absent ids; with and
// without duplicates, the first or the last of a duplicate winning.
TEST(TextsInOrder, FindsWhatTheMapWouldWhateverTheOrderOfLooks) {
    struct Case {
        const char* name;
        bool duplicates, last_wins, shuffled;
        std::size_t parts = 0; // all added at once, the table made in parts on threads
    };
    const Case cases[] = {
        {"unique, looked up in order", false, false, false}, {"unique, shuffled", false, false, true},
        {"duplicates, first wins", true, false, false},      {"duplicates, last wins", true, true, false},
        {"duplicates, last wins, shuffled", true, true, true},
        {"at once in parts, unique", false, false, true, 8},
        {"at once in parts, duplicates, first wins", true, false, false, 8},
        {"at once in parts, duplicates, last wins", true, true, true, 4},
        {"at once, too few for parts", true, false, false, 2},
    };
    const auto on_threads = [](std::size_t jobs, const auto& job) {
        std::vector<std::thread> threads;
        for (std::size_t j = 0; j < jobs; ++j) threads.emplace_back(job, j);
        for (auto& t : threads) t.join();
    };
    const auto texts = awkward_texts();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> parents(texts.begin(), texts.end());
        if (c.parts > 2)
            for (std::int64_t i = 0; i < 40000; ++i) parents.push_back("0190f3c2-" + std::to_string(i * 104729));
        if (c.duplicates)
            for (std::size_t i = 0, n = parents.size(); i < n; i += 5) parents.push_back(std::string(parents[i]));
        TextsInOrder in_order(c.parts ? 0 : parents.size() / 2, c.last_wins);
        std::map<std::string, std::uint32_t> reference;
        for (std::uint32_t n = 0; n < parents.size(); ++n) {
            if (!c.parts) in_order.add(parents[n]);
            if (c.last_wins) reference[parents[n]] = n;
            else reference.emplace(parents[n], n);
        }
        if (c.parts) {
            const std::vector<std::string_view> all(parents.begin(), parents.end());
            in_order.add_all(all, c.parts, on_threads);
        }
        ASSERT_EQ(in_order.size(), parents.size());
        // children: two or three of each parent side by side, then ids no parent has
        std::vector<std::string> children;
        for (std::size_t i = 0; i < parents.size(); ++i)
            for (std::size_t k = 0; k < 1 + i % 3; ++k) children.push_back(parents[i]);
        for (int i = 0; i < 50; ++i) children.push_back("orphan " + std::to_string(i));
        if (c.shuffled) std::shuffle(children.begin(), children.end(), std::mt19937(11));
        for (const auto& child : children) {
            const auto it = reference.find(child);
            ASSERT_EQ(in_order.find(child), it == reference.end() ? std::nullopt : std::optional(it->second)) << child;
        }
    }
}

TEST(TextNames, NumbersStayWithTheirTextsAfterAMove) {
    TextNames names;
    const auto texts = awkward_texts();
    for (const auto& t : texts) names.id(t);
    TextNames moved = std::move(names);
    for (const auto& t : texts) {
        const auto id = moved.find(t);
        ASSERT_TRUE(id) << t;
        EXPECT_EQ(moved[*id], t);
        EXPECT_EQ(moved.id(t), *id);
    }
    const auto before = moved.size();
    EXPECT_EQ(moved.id("a text not seen"), before);
    EXPECT_EQ(moved.size(), before + 1);
}

} // namespace
