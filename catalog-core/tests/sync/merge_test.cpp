/*
 * Checks how two copies of a synced unit are merged, first with small hand-written rows whose
 * results are known, then with thousands of random units for which only general laws are asserted.
 * A row carries a clock a, an optional removal clock r, its values v and, in c, the clocks of
 * values that were not written at a. RowState::merge settles one row; UnitState::merge does the
 * same across tables and, given an earlier state as base, also reports the values that lost. The
 * helpers ck, row and unit build the fixed inputs and Gen the random ones.
 */
#include <random>

#include <gtest/gtest.h>

#include "catalog_core/catalog/sync/state.hpp"

namespace {

using catalog_core::sync::Hlc;
using catalog_core::sync::MergeConflict;
using catalog_core::sync::RowState;
using catalog_core::sync::UnitKind;
using catalog_core::sync::UnitState;
using nlohmann::json;

std::string ck(std::uint64_t physical, std::string device = "0123456789ab") { return Hlc{std::move(device), physical, 0}.to_text(); }

// Takes small numbers in place of clock texts: row(7, {{"x", 2}}, {{"x", ck(9)}}) has a = 7 and an
// x written at 9. The removal clock comes last here although it is the second field of RowState. A
// value with no entry in c counts as written at a.
RowState row(std::uint64_t a, catalog_core::sync::ValueMap v, std::map<std::string, std::string> c = {},
             std::optional<std::uint64_t> r = std::nullopt) {
    return RowState{ck(a), r ? std::optional(ck(*r)) : std::nullopt, std::move(v), std::move(c)};
}

const std::string kRoot = UnitState::root_key("w1");

UnitState unit(std::map<std::string, catalog_core::sync::TableRows> rows) { return UnitState{UnitKind::Work, "w1", std::move(rows)}; }

TEST(RowMerge, TheLaterClockWinsPerValue) {
    struct Case {
        const char* what;
        RowState mine, theirs, want;
    };
    // The expected rows also fix how clocks are stored. In the fourth case y moves from a row with
    // a = 5 into one with a = 7; without its own entry ck(5) it would pass for a write made at 7.
    // In the last two cases r = 8 survives, and only a later a brings the row back: 9 does, 8 does
    // not.
    const Case cases[] = {
        {"later a, same column", row(5, {{"x", 1}}), row(7, {{"x", 2}}), row(7, {{"x", 2}})},
        {"a column clock beats a later a", row(7, {{"x", 1}}), row(5, {{"x", 2}}, {{"x", ck(9)}}),
         row(7, {{"x", 2}}, {{"x", ck(9)}})},
        {"equal clocks: the first wins", row(5, {{"x", 1}}), row(5, {{"x", 2}}), row(5, {{"x", 1}})},
        {"a column only theirs keeps its clock", row(7, {{"x", 1}}), row(5, {{"x", 1}, {"y", 3}}),
         row(7, {{"x", 1}, {"y", 3}}, {{"y", ck(5)}})},
        {"re-added after a removal is live", row(3, {}, {}, 8), row(9, {}), row(9, {}, {}, 8)},
        {"removed at the other a is removed", row(3, {}, {}, 8), row(8, {}), row(8, {}, {}, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto merged = RowState::merge(c.mine, c.theirs);
        EXPECT_EQ(merged, c.want);
    }
    EXPECT_TRUE(RowState::merge(row(3, {}, {}, 8), row(9, {})).is_live());
    EXPECT_FALSE(RowState::merge(row(3, {}, {}, 8), row(8, {})).is_live());
}

TEST(UnitMerge, RowsAreAddedNeverRemovedByAbsence) {
    // Only local has the cut row and only incoming has the credit row. Absence says nothing about
    // removal, which needs an r, so both rows must come through unchanged.
    const auto local = unit({{"work", {{kRoot, row(1, {{"t", "A"}})}}}, {"cut", {{"[\"c1\"]", row(1, {})}}}});
    const auto incoming = unit({{"work", {{kRoot, row(2, {{"t", "B"}})}}}, {"credit", {{"[\"p\"]", row(2, {})}}}});
    const auto [merged, conflicts] = UnitState::merge(local, incoming, nullptr);
    EXPECT_TRUE(conflicts.empty());
    EXPECT_EQ(merged.rows.at("cut"), local.rows.at("cut"));
    EXPECT_EQ(merged.rows.at("credit"), incoming.rows.at("credit"));
    EXPECT_EQ(merged.rows.at("work").at(kRoot), row(2, {{"t", "B"}}));
    EXPECT_EQ(UnitState::merge(local, local, &local).first, local);
    EXPECT_TRUE(UnitState::merge(local, local, &local).second.empty());
}

// A wanted conflict lists table, key, column, kept and lost. Without a column it stands for a
// whole removed row: kept is null and lost is an object of values.
TEST(UnitMerge, Conflicts) {
    struct Case {
        const char* what;
        RowState before, local, incoming;
        std::vector<MergeConflict> want;
    };
    const std::string t = "work";
    // A conflict needs a real change on both sides since the base. In the third case incoming
    // holds "old" at clock 1 while the base already had x at 2, so that is stale data and no
    // change. Equal new values do not clash whatever their clocks, and updated_at differs in the
    // first case without being reported. For a removal the base row must have been live: where it
    // was already removed at 2, the removal at 3 takes the local "l" with it and reports nothing.
    const Case cases[] = {
        {"changed on both sides, elsewhere later", row(1, {{"x", "b"}, {"updated_at", 1}}),
         row(1, {{"x", "l"}, {"updated_at", 2}}, {{"x", ck(2)}, {"updated_at", ck(2)}}),
         row(1, {{"x", "i"}, {"updated_at", 3}}, {{"x", ck(3)}, {"updated_at", ck(3)}}),
         {{t, kRoot, "x", "i", "l"}}},
        {"changed on both sides, here later", row(1, {{"x", "b"}}), row(1, {{"x", "l"}}, {{"x", ck(4)}}),
         row(1, {{"x", "i"}}, {{"x", ck(3)}}), {{t, kRoot, "x", "l", "i"}}},
        {"changed here only, elsewhere older and different", row(1, {{"x", "b"}}, {{"x", ck(2)}}),
         row(1, {{"x", "l"}}, {{"x", ck(4)}}), row(1, {{"x", "old"}}), {}},
        {"changed elsewhere only", row(1, {{"x", "b"}}), row(1, {{"x", "b"}}), row(1, {{"x", "i"}}, {{"x", ck(3)}}), {}},
        {"same new value on both sides", row(1, {{"x", "b"}}), row(1, {{"x", 1}}, {{"x", ck(2)}}),
         row(1, {{"x", 1}}, {{"x", ck(3)}}), {}},
        {"removed elsewhere while changed here", row(1, {{"x", "b"}}), row(1, {{"x", "l"}}, {{"x", ck(2)}}),
         row(1, {{"x", "b"}}, {}, 3), {{t, kRoot, std::nullopt, nullptr, json::object({{"x", "l"}})}}},
        {"removed elsewhere, not changed here", row(1, {{"x", "b"}}), row(1, {{"x", "b"}}), row(1, {{"x", "b"}}, {}, 3), {}},
        {"removed elsewhere, already removed before", row(1, {{"x", "b"}}, {}, 2), row(3, {{"x", "l"}}, {}, 2),
         row(1, {{"x", "b"}}, {}, 3), {}},
        {"removed here while changed elsewhere", row(1, {{"x", "b"}}), row(1, {{"x", "b"}}, {}, 4),
         row(1, {{"x", "i"}}, {{"x", ck(3)}}), {{t, kRoot, std::nullopt, nullptr, json::object({{"x", "i"}})}}},
        {"removed here, not changed elsewhere", row(1, {{"x", "b"}}), row(1, {{"x", "b"}}, {}, 4), row(1, {{"x", "b"}}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = unit({{t, {{kRoot, c.before}}}});
        const auto [merged, conflicts] =
            UnitState::merge(unit({{t, {{kRoot, c.local}}}}), unit({{t, {{kRoot, c.incoming}}}}), &before);
        ASSERT_EQ(conflicts.size(), c.want.size());
        for (std::size_t i = 0; i < conflicts.size(); ++i) {
            EXPECT_EQ(conflicts[i].table, c.want[i].table);
            EXPECT_EQ(conflicts[i].key, c.want[i].key);
            EXPECT_EQ(conflicts[i].column, c.want[i].column);
            EXPECT_EQ(conflicts[i].kept, c.want[i].kept);
            EXPECT_EQ(conflicts[i].lost, c.want[i].lost);
        }
        // Without a base a change cannot be told from an old value, so the same two sides must
        // give no conflicts.
        EXPECT_TRUE(UnitState::merge(unit({{t, {{kRoot, c.local}}}}), unit({{t, {{kRoot, c.incoming}}}}), nullptr).second.empty());
    }
}

TEST(UnitState, ClockRootAndLiveRows) {
    // clock_of takes the latest clock of the unit, here the 9 of x over a = 5 and r = 6.
    // value_clock falls back to a for a column without its own clock, even for y, which has no
    // value.
    auto s = unit({{"work", {{kRoot, row(5, {{"x", 1}}, {{"x", ck(9)}}, 6)}}}});
    EXPECT_EQ(s.clock_of(), ck(9));
    EXPECT_EQ(unit({}).clock_of(), std::nullopt);
    EXPECT_EQ(s.value_clock("x"), ck(9));
    EXPECT_EQ(s.value_clock("y"), ck(5));
    EXPECT_EQ(unit({}).value_clock("x"), std::nullopt);

    // The root row decides for the whole unit: with a = r = 5 it is removed, so the live cut row
    // is not listed either. In the reverse case the cut table stays in the result as an empty
    // entry.
    auto removed = unit({{"work", {{kRoot, row(5, {}, {}, 5)}}}, {"cut", {{"[1]", row(5, {{"n", 1}})}}}});
    EXPECT_TRUE(removed.live_rows().empty());
    auto live = unit({{"work", {{kRoot, row(5, {{"t", "A"}})}}}, {"cut", {{"[1]", row(5, {}, {}, 6)}}}});
    const auto rows = live.live_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows.at("cut").empty());
    EXPECT_EQ(rows.at("work").at(kRoot).at("t"), "A");
}

TEST(UnitState, ReviveBringsBackWhatWentWithTheUnit) {
    // The root and [1] share the removal clock 6 and so went together; [2] was removed earlier, at
    // 4, and stays removed. Revival sets a to 10 and drops the older column clocks. It keeps r =
    // 6, and the rows are live because 10 is later.
    auto s = unit({{"work", {{kRoot, row(1, {{"x", 1}}, {{"x", ck(2)}}, 6)}}},
                   {"cut", {{"[1]", row(1, {{"n", 1}}, {{"n", ck(3)}}, 6)}, {"[2]", row(1, {}, {}, 4)}}}});
    s.revive(ck(10));
    EXPECT_EQ(s.rows["work"][kRoot], row(10, {{"x", 1}}, {}, 6));
    EXPECT_EQ(s.rows["cut"]["[1]"], row(10, {{"n", 1}}, {}, 6));
    EXPECT_EQ(s.rows["cut"]["[2]"], row(1, {}, {}, 4));
    EXPECT_TRUE(s.is_live());
}

// ---- properties over random states. A clock stands for one change, so the value written at a
// clock is a function of the clock: equal clocks never carry different values.

struct Gen {
    std::mt19937_64 rng;
    std::uint64_t pick(std::uint64_t n) { return rng() % n; }
    std::string clock() { return ck(1 + pick(6), pick(2) ? "0123456789ab" : "ba9876543210"); }
    json value_at(const std::string& table, const std::string& key, const std::string& column, const std::string& clock) {
        // The value depends on nothing but its place and clock, so separately generated states
        // agree wherever their clocks do. Otherwise a tie between different values would make the
        // merge depend on argument order.
        const auto h = std::hash<std::string>{}(table + key + column + clock);
        switch (h % 4) {
        case 0: return json(std::int64_t{1});
        case 1: return json(1.0);
        case 2: return json(std::to_string(h % 7));
        default: return nullptr;
        }
    }
    RowState row_state(const std::string& table, const std::string& key) {
        RowState r;
        r.a = clock();
        if (pick(3) == 0) r.r = clock();
        for (const char* column : {"x", "y", "updated_at"}) {
            if (pick(3) == 0) continue;
            std::string c = pick(2) ? clock() : r.a;
            // Stored only when it differs from a, the compact form that merge must produce too; a
            // redundant entry would break the check that merging a state with itself gives it
            // back.
            if (c != r.a) r.c[column] = c;
            r.v[column] = value_at(table, key, column, c);
        }
        return r;
    }
    UnitState state() {
        UnitState s{UnitKind::Work, "w1", {}};
        for (const char* table : {"work", "cut"})
            for (const std::string& key : {kRoot, std::string("[1]"), std::string("[2]")})
                if (pick(3)) s.rows[table][key] = row_state(table, key);
        return s;
    }
};

TEST(MergeProperties, IdempotentCommutativeAssociative) {
    Gen g{std::mt19937_64(20261227)};
    for (int i = 0; i < 4000; ++i) {
        const auto a = g.state(), b = g.state(), c = g.state();
        const auto m = [](const UnitState& x, const UnitState& y) { return UnitState::merge(x, y, nullptr).first; };
        ASSERT_EQ(m(a, a), a) << a.to_json();
        ASSERT_EQ(m(a, b), m(b, a)) << a.to_json() << "\n" << b.to_json();
        ASSERT_EQ(m(m(a, b), c), m(a, m(b, c))) << a.to_json() << "\n" << b.to_json() << "\n" << c.to_json();
        ASSERT_EQ(m(m(a, b), b), m(a, b));
        const auto ab = m(a, b);
        ASSERT_EQ(ab.clock_of(), std::max(a.clock_of(), b.clock_of()));
        for (const auto& [table, rows] : ab.rows)
            for (const auto& [key, r] : rows)
                for (const auto& [column, clock] : r.c) {
                    // An entry equal to a would be a second spelling of the same state, and merges
                    // that agree would then compare as different.
                    ASSERT_NE(clock, r.a);
                    ASSERT_TRUE(r.v.contains(column));
                }
    }
}

TEST(MergeProperties, ConflictsNameTheLosingValue) {
    Gen g{std::mt19937_64(7)};
    std::size_t seen = 0;
    for (int i = 0; i < 4000; ++i) {
        const auto before = g.state(), local = g.state(), incoming = g.state();
        const auto [merged, conflicts] = UnitState::merge(local, incoming, &before);
        for (const auto& c : conflicts) {
            ++seen;
            const auto& l = local.rows.at(c.table).at(c.key);
            const auto& in = incoming.rows.at(c.table).at(c.key);
            const auto& m = merged.rows.at(c.table).at(c.key);
            if (c.column) {
                ASSERT_NE(*c.column, "updated_at");
                ASSERT_TRUE(m.is_live());
                ASSERT_TRUE(catalog_core::sync::json_equal(c.kept, m.v.at(*c.column)));
                ASSERT_FALSE(catalog_core::sync::json_equal(c.kept, c.lost));
                const bool lost_is_local = catalog_core::sync::json_equal(c.lost, l.v.at(*c.column));
                const bool lost_is_incoming = catalog_core::sync::json_equal(c.lost, in.v.at(*c.column));
                ASSERT_TRUE(lost_is_local || lost_is_incoming);
            } else {
                ASSERT_FALSE(m.is_live());
                ASSERT_TRUE(c.kept.is_null());
                // False only if both rows are removed: a removal conflict needs a live side whose
                // values are lost.
                ASSERT_TRUE(l.is_live() != in.is_live() || l.is_live());
                ASSERT_TRUE(before.rows.at(c.table).at(c.key).is_live());
            }
        }
    }
    // Guards against a run without conflicts, in which the loop above would check nothing.
    EXPECT_GT(seen, 100u);
}

TEST(MergeProperties, LiveRowsAndReviveFollowTheMergedClocks) {
    Gen g{std::mt19937_64(99)};
    for (int i = 0; i < 3000; ++i) {
        auto merged = UnitState::merge(g.state(), g.state(), nullptr).first;
        const auto live = merged.live_rows();
        if (!merged.is_live()) {
            ASSERT_TRUE(live.empty());
        } else {
            for (const auto& [table, rows] : merged.rows)
                for (const auto& [key, r] : rows) ASSERT_EQ(live.at(table).contains(key), r.is_live());
        }
        const auto before = merged;
        const auto fresh = ck(100);
        merged.revive(fresh);
        // Points into the copy made before the revival, so the old removal clock is still read.
        // Clock 100 is later than any from the generator, whose times end at 6.
        const auto* root = before.root_row();
        for (const auto& [table, rows] : merged.rows)
            for (const auto& [key, r] : rows) {
                const auto& old = before.rows.at(table).at(key);
                // Revival goes by an equal r alone, even if the unit is live at the time; a unit
                // without a root row or without an r there stays as it is.
                const bool revived = root && root->r && old.r == root->r;
                ASSERT_EQ(r.a, revived ? fresh : old.a);
                if (revived) {
                    ASSERT_TRUE(r.is_live() && r.c.empty());
                }
                ASSERT_EQ(r.r, old.r);
            }
    }
}

} // namespace
