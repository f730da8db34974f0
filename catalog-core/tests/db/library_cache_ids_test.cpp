// The ids the kept orders and counts join by in memory: which texts are read as 128 bits (and as
// which bits, against a reading digit by digit), and that every text, in that form or not, finds
// its own number alone, one by one and in batches.
#include "catalog_core/kept/library_cache_ids.hpp"

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace catalog_core::db::library_cache;

namespace {

// The digits read one by one, as the form is defined.
std::optional<IdKey> digit_by_digit(const std::string& id) {
    if (id.size() != 36) return std::nullopt;
    IdKey key;
    int digits = 0;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
            continue;
        }
        std::uint64_t v = 0;
        if (c >= '0' && c <= '9') v = static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f') v = static_cast<std::uint64_t>(c - 'a' + 10);
        else return std::nullopt;
        std::uint64_t& half = digits < 16 ? key.hi : key.lo;
        half = (half << 4) | v;
        ++digits;
    }
    return key;
}

// One character of a valid id replaced.
std::string with(std::size_t at, char c) {
    std::string id = "0123abcd-ef45-6789-abcd-ef0123456789";
    id[at] = c;
    return id;
}

} // namespace

TEST(IdKeys, TheFormIsReadAsDigitByDigitAndNothingElseIsRead) {
    std::vector<std::string> ids = {
        "0123abcd-ef45-6789-abcd-ef0123456789",
        "00000000-0000-0000-0000-000000000000",
        "ffffffff-ffff-ffff-ffff-ffffffffffff",
        "01040000-0000-7000-8000-000000000001",
        "0123ABCD-ef45-6789-abcd-ef0123456789", // upper case: another text
        "0123abcd-ef45-6789-abcd-ef012345678",  // too short, too long
        "0123abcd-ef45-6789-abcd-ef01234567890",
        "0123abcd_ef45-6789-abcd-ef0123456789", // a hyphen elsewhere
        "0123abcdef45-6789-abcd-ef0123456789-",
        std::string(36, '-'),
        "",
        "W1",
    };
    // every digit's place given each character just outside the ranges, and bytes above 0x7f
    for (std::size_t at : {0u, 7u, 9u, 12u, 14u, 17u, 19u, 22u, 24u, 27u, 28u, 35u})
        for (char c : {'/', ':', '`', 'g', '@', 'A', 'F', 'G', '\0', ' ', '\x80', '\xc3', '\xff', '9', 'a', 'f', '0'})
            ids.push_back(with(at, c));
    for (const auto& id : ids) {
        const auto expected = digit_by_digit(id);
        const auto key = id_key(id);
        ASSERT_EQ(key.has_value(), expected.has_value()) << id;
        if (key) {
            EXPECT_EQ(*key, *expected) << id;
        }
    }
}

TEST(IdTables, EveryTextFindsItsOwnNumberOneByOneAndInBatches) {
    // ids in the form and others, ones that read alike but for the case, and a repeat
    const std::vector<std::string> ids = {
        "0123abcd-ef45-6789-abcd-ef0123456789", "0123ABCD-EF45-6789-ABCD-EF0123456789", "W1", "",
        "0123abcd-ef45-6789-abcd-ef012345678a", "0123abcd-ef45-6789-abcd-ef0123456789", "w1",
    };
    IdBatch batch;
    for (const auto& id : ids) batch.add(id);
    const IdTable by_place(batch);
    const std::vector<std::uint32_t> places = {0, 1, 2, 3, 4, 0, 6}; // a repeat keeps the first place
    EXPECT_EQ(by_place.find(batch), places);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(by_place.find(ids[i]), places[i]) << ids[i];
    EXPECT_EQ(by_place.find("0123abcd-ef45-6789-abcd-ef0123456788"), IdTable::kNone);
    EXPECT_EQ(by_place.find("W2"), IdTable::kNone);

    // a batch put together from parts (texts of other forms in each) numbers as the one batch does
    IdBatch head, tail, joined;
    for (std::size_t i = 0; i < ids.size(); ++i) (i < 3 ? head : tail).add(ids[i]);
    joined.append(head);
    joined.append(tail);
    EXPECT_EQ(IdTable(joined).find(batch), places);
    EXPECT_EQ(by_place.find(joined), places);

    // numbered as they come, one by one or in batches, past many growths of the table and room made ahead
    IdTable growing;
    std::map<std::string, std::uint32_t> numbers;
    const auto number = [&](const std::string& id) {
        return numbers.try_emplace(id, static_cast<std::uint32_t>(numbers.size())).first->second;
    };
    const auto text = [](int n) {
        char id[40];
        std::snprintf(id, sizeof id, "%08x-0000-7000-8000-%012x", n % 7, n);
        return std::string(id);
    };
    IdBatch more;
    std::vector<std::string> batched;
    for (int n = 0; n < 5000; ++n) {
        // room made ahead part-way, more than is held and less, keeps every number given
        if (n == 1700) growing.reserve(4000);
        if (n == 3100) growing.reserve(10);
        if (n % 3 == 0) {
            batched.push_back(text(n));
        } else {
            const std::string id = n % 100 == 1 ? "odd " + std::to_string(n) : text(n);
            EXPECT_EQ(growing.insert(id), number(id)) << id;
        }
        if (n % 250 == 249) {
            batched.push_back("not an id");
            batched.push_back(text(n / 2)); // one seen before, or earlier in the batch
            batched.push_back(text(n - 3));
            for (const auto& id : batched) more.add(id);
            const auto got = growing.insert(more);
            ASSERT_EQ(got.size(), batched.size());
            for (std::size_t i = 0; i < batched.size(); ++i) EXPECT_EQ(got[i], number(batched[i])) << batched[i];
            more = {};
            batched.clear();
        }
    }
    EXPECT_EQ(growing.size(), numbers.size());
    for (const auto& [id, n] : numbers) EXPECT_EQ(growing.find(id), n) << id;
}

TEST(IdTables, BatchesPutInAtOnceNumberAsTheOneBatchOfThemAll) {
    // Ids in the form and others, repeats within a batch and across batches (the lower number
    // stays), enough of them that the threads meet in the same cells; the batches cut at places
    // that leave one empty.
    std::vector<std::string> ids;
    for (int n = 0; n < 40000; ++n) {
        char id[40];
        std::snprintf(id, sizeof id, "%08x-0000-7000-8000-%012x", n % 5, n % 29000);
        ids.push_back(n % 997 == 3 ? "odd " + std::to_string(n % 1500) : std::string(id));
    }
    IdBatch all;
    for (const auto& id : ids) all.add(id);
    const IdTable one(all);
    struct Case {
        std::vector<std::size_t> cuts; // where each batch begins
        bool threads;
    };
    const std::vector<Case> cases = {
        {{0}, true},
        {{0, 10000, 20000, 30000}, true},
        {{0, 1, 39999}, true},
        {{0, 17000, 17000, 31000}, false},
    };
    for (const auto& c : cases) {
        std::vector<IdBatch> batches(c.cuts.size());
        std::vector<std::uint32_t> firsts;
        for (std::size_t k = 0; k < c.cuts.size(); ++k) {
            firsts.push_back(static_cast<std::uint32_t>(c.cuts[k]));
            const std::size_t end = k + 1 < c.cuts.size() ? c.cuts[k + 1] : ids.size();
            for (std::size_t i = c.cuts[k]; i < end; ++i) batches[k].add(ids[i]);
        }
        std::vector<const IdBatch*> held;
        for (const auto& b : batches) held.push_back(&b);
        const auto at_once = [&](std::size_t n, const std::function<void(std::size_t)>& job) {
            std::vector<std::thread> running;
            for (std::size_t j = 0; j < n; ++j) {
                if (c.threads) running.emplace_back(job, j);
                else job(n - 1 - j); // the later batches first
            }
            for (auto& t : running) t.join();
        };
        const IdTable together(held, firsts, at_once);
        EXPECT_EQ(together.size(), one.size()) << c.cuts.size();
        EXPECT_EQ(together.find(all), one.find(all)) << c.cuts.size();
        EXPECT_EQ(together.find("0000ffff-0000-7000-8000-000000000000"), IdTable::kNone);
    }
}
