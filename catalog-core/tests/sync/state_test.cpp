/*
 * Pins the JSON text in which a unit's state is stored: what to_json writes to the byte, what
 * from_json accepts, and what it refuses with which message. sample() gives the state for the
 * writing tests, and a Python reader confirms the member order from outside. Reading is laxer than
 * writing, so several cases read one text and expect another when it is written back. The last
 * tests cover when a row is live, the dropping of empty tables and json_equal.
 */
#include "catalog_core/catalog/sync/state.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "../db/db_support.hpp"
#include "../db/temp_dir.hpp"

namespace {

using catalog_core::sync::Hlc;
using catalog_core::sync::RowState;
using catalog_core::sync::UnitKind;
using catalog_core::sync::UnitState;
using nlohmann::json;

// The counter is 0 throughout, so clocks made here differ only in their physical part and device.
std::string ck(std::uint64_t physical, std::string device = "0123456789ab") { return Hlc{std::move(device), physical, 0}.to_text(); }

// One row has values and a value clock but no r, the other has an r but neither values nor value
// clocks. Together they show each optional member both written and left out.
UnitState sample() {
    UnitState s{UnitKind::Tag, "t1", {}};
    s.rows["tag"][UnitState::root_key("t1")] =
        RowState{ck(5), std::nullopt, {{"name", "Drame\n/é"}, {"n", 1}, {"f", 1.5}, {"x", nullptr}}, {{"name", ck(7)}}};
    s.rows["zz"]["[1]"] = RowState{ck(3), ck(4), {}, {}};
    return s;
}

TEST(UnitStateJson, TheWrittenForm) {
    // The values come out sorted by name, f, n, name, x, though sample() lists them in another
    // order. An absent r and an empty c are left out, but an empty v is still written. The slash
    // and the é stay unescaped.
    const std::string want = R"({"kind":"tag","id":"t1","rows":{"tag":{"[\"t1\"]":{"a":")" + ck(5) +
                             R"(","v":{"f":1.5,"n":1,"name":"Drame\n/é","x":null},"c":{"name":")" + ck(7) +
                             R"("}}},"zz":{"[1]":{"a":")" + ck(3) + R"(","r":")" + ck(4) + R"(","v":{}}}}})";
    EXPECT_EQ(sample().to_json(), want);
    auto back = UnitState::from_json(want);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, sample());
}

TEST(UnitStateJson, PythonReadsTheSameMembersInTheSameOrder) {
    TempDir dir;
    const auto file = dir.path() / "state.json";
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before Python opens it.
    std::ofstream(file) << sample().to_json();
    // Every object's member names in order, and a refusal of any repeat.
    const char* script = R"(
import json, sys
def pairs(p):
    names = [k for k, _ in p]
    assert len(names) == len(set(names)), names
    print(','.join(names))
    return dict(p)
json.load(open(sys.argv[1], encoding='utf-8'), object_pairs_hook=pairs)
)";
    auto r = db_support::run({"python3", "-c", script, file.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    // The hook runs when an object closes, so inner objects print before the ones around them: the
    // values, their clocks, the row, then its table. The blank line is the empty v of the second
    // row.
    EXPECT_EQ(r.out, "f,n,name,x\nname\na,v,c\n[\"t1\"]\n\na,r,v\n[1]\ntag,zz\nkind,id,rows\n");
}

TEST(UnitStateJson, ReadingEdges) {
    const std::string a = ck(5), r = ck(6);
    // Wraps the text of one row in a whole state. The row's key is itself JSON text, so its quotes
    // are escaped here, while the lookup below uses the plain ["t1"].
    auto state = [](const std::string& row) { return R"({"kind":"tag","id":"t1","rows":{"tag":{"[\"t1\"]":)" + row + "}}}"; };
    struct Case {
        const char* what;
        std::string text;
        std::optional<RowState> row; // none: only that it reads
        std::string rewritten;       // the row as written back, "" for unchanged
    };
    // A null r and an empty c read as absent, and unknown members are dropped, so none of them
    // return on writing. Clocks with upper-case counters keep their text as read. A repeated
    // member inside v replaces the earlier one whole: the array under b gives way to the empty
    // object. The largest unsigned 64-bit number survives without rounding.
    const Case cases[] = {
        {"r null", state(R"({"a":")" + a + R"(","r":null,"v":{}})"), RowState{a, std::nullopt, {}, {}},
         R"({"a":")" + a + R"(","v":{}})"},
        {"c empty", state(R"({"a":")" + a + R"(","v":{},"c":{}})"), RowState{a, std::nullopt, {}, {}},
         R"({"a":")" + a + R"(","v":{}})"},
        {"extra members", R"({"note":1,"kind":"tag","id":"t1","rows":{"tag":{"[\"t1\"]":{"a":")" + a + R"(","note":[{}],"v":{}}}}})",
         RowState{a, std::nullopt, {}, {}}, R"({"a":")" + a + R"(","v":{}})"},
        {"upper-case counters", state(R"({"a":"0000000000000005-00AB-0123456789ab","r":"0000000000000006-00CD-0123456789ab","v":{"x":1},"c":{"x":"0000000000000007-00EF-0123456789ab"}})"),
         RowState{"0000000000000005-00AB-0123456789ab", "0000000000000006-00CD-0123456789ab", {{"x", 1}},
                  {{"x", "0000000000000007-00EF-0123456789ab"}}},
         ""},
        {"a repeated value member keeps the later", state(R"({"a":")" + a + R"(","v":{"x":1,"x":2}})"),
         RowState{a, std::nullopt, {{"x", 2}}, {}}, R"({"a":")" + a + R"(","v":{"x":2}})"},
        {"any values", state(R"({"a":")" + a + R"(","v":{"o":{"b":[1,-2,1.0,"s",true,null],"b":{}},"u":18446744073709551615}})"),
         RowState{a, std::nullopt, {{"o", json::object({{"b", json::object()}})}, {"u", 18446744073709551615ull}}, {}},
         R"({"a":")" + a + R"(","v":{"o":{"b":{}},"u":18446744073709551615}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = UnitState::from_json(c.text);
        ASSERT_TRUE(s) << s.error();
        const auto& row = s->rows.at("tag").at(R"(["t1"])");
        if (c.row) EXPECT_EQ(row, *c.row);
        if (!c.rewritten.empty()) EXPECT_EQ(s->to_json(), state(c.rewritten));
    }
}

TEST(UnitStateJson, LaterTablesAndRowsReplaceEarlierOnes) {
    // The key k comes twice and then the table tag comes again. The second tag replaces the first
    // instead of merging with it, so k is gone and only j remains, with ck(3). Repeated record
    // fields such as kind are refused instead.
    auto s = UnitState::from_json(R"({"kind":"tag","id":"t1","rows":{"tag":{"k":{"a":")" + ck(1) + R"(","v":{}},"k":{"a":")" +
                                  ck(2) + R"(","v":{}}},"tag":{"j":{"a":")" + ck(3) + R"(","v":{}}}}})");
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->rows.size(), 1u);
    EXPECT_EQ(s->rows["tag"].size(), 1u);
    EXPECT_EQ(s->rows["tag"]["j"].a, ck(3));
}

TEST(UnitStateJson, Refusals) {
    const std::string a = ck(5);
    const std::string row = R"({"a":")" + a + R"(","v":{}})";
    std::string deep = "0";
    // state, rows, table, row and v are five levels: 123 arrays inside reach 128.
    for (int i = 0; i < 123; ++i) deep = "[" + deep + "]";
    auto with_value = [&](const std::string& v) {
        return R"({"kind":"tag","id":"t1","rows":{"tag":{"k":{"a":")" + a + R"(","v":{"x":)" + v + "}}}}}";
    };
    // Exactly 128 levels must still read; the same value with one more array around it is among
    // the refusals below. Together they fix the limit from both sides.
    ASSERT_TRUE(UnitState::from_json(with_value(deep))) << UnitState::from_json(with_value(deep)).error();
    struct Case {
        std::string text;
        std::string message_begins;
    };
    // When several fields are missing, the first in the order kind, id, rows is named: a text with
    // rows alone reports kind. A clock's device part must be lower case and exactly twelve
    // characters, although upper-case letters in its counter are read.
    const Case cases[] = {
        {R"({"kind":"tag","kind":"tag","id":"t1","rows":{}})", "duplicate field `kind`"},
        {R"({"kind":"tag","id":"t1","rows":{"tag":{"k":{"a":")" + a + R"(","v":{},"v":{}}}}})", "duplicate field `v`"},
        {R"({"rows":{}})", "missing field `kind`"},
        {R"({"kind":"tag","rows":{}})", "missing field `id`"},
        {R"({"kind":"tag","id":"t1"})", "missing field `rows`"},
        {R"({"kind":"tag","id":"t1","rows":{"tag":{"k":{"r":null}}}})", "missing field `a`"},
        {R"({"kind":"tag","id":"t1","rows":{"tag":{"k":{"a":")" + a + R"("}}}})", "missing field `v`"},
        {R"({"kind":"Work","id":"t1","rows":{}})",
         "unknown variant `Work`, expected one of `language`, `category`, `tag`, `genre`, `person`, `work`, `edition`, `artwork`"},
        {with_value("[" + deep + "]"), "recursion limit exceeded"},
        {R"({"kind":"tag","id":"t1","rows":{}} x)", "trailing characters"},
        {R"({"kind":"tag","id":"t1","rows":{"tag":{"k":{"a":"0000000000000005-0000-0123456789AB","v":{}}}}})",
         "invalid clock 0000000000000005-0000-0123456789AB"},
        {R"({"kind":"tag","id":"t1","rows":{"tag":{"k":{"a":")" + a + R"(","v":{},"c":{"x":"0000000000000005-0000-0123456789abc"}}}}})",
         "invalid clock 0000000000000005-0000-0123456789abc"},
        {R"({"kind":"tag","id":"t1","rows":{"tag":{"k":{"a":")" + a + R"(","r":"yesterday","v":{}}}}})", "invalid clock yesterday"},
    };
    for (const auto& c : cases) {
        auto s = UnitState::from_json(c.text);
        ASSERT_FALSE(s) << c.text;
        // Only the beginning is compared, because the position of the error follows it in the
        // message.
        EXPECT_EQ(s.error().substr(0, c.message_begins.size()), c.message_begins) << s.error();
        EXPECT_NE(s.error().find(" at line "), std::string::npos) << s.error();
    }
    // Stored states go through this wrapper, which turns the reader's plain text error into a
    // catalog error with a code.
    auto stored = catalog_core::sync::read_stored_state("{");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().code(), "sync.format");
}

TEST(UnitState, RootKeyLivenessAndDroppingEmptyTables) {
    EXPECT_EQ(UnitState::root_key("t1"), R"(["t1"])");
    // The id is escaped as a JSON string, so a quote in it can't end the key early.
    EXPECT_EQ(UnitState::root_key("a\"b"), R"(["a\"b"])");
    struct Case {
        std::optional<std::uint64_t> r;
        std::uint64_t a;
        bool live;
    };
    // A row is live when it has no r or when its a is later than r. With a at 5, an r of 4 leaves
    // it live, while 5 or 6 does not: a tie counts as removed.
    for (const auto& c : {Case{std::nullopt, 5, true}, Case{5, 5, false}, Case{6, 5, false}, Case{4, 5, true}}) {
        RowState row{ck(c.a), c.r ? std::optional(ck(*c.r)) : std::nullopt, {}, {}};
        EXPECT_EQ(row.is_live(), c.live) << c.a;
    }
    UnitState s{UnitKind::Tag, "t1", {}};
    // Indexing alone creates the empty table, which is what drop_empty_tables has to remove.
    s.rows["a"];
    s.rows["b"];
    s.rows["c"]["k"] = RowState{ck(1), std::nullopt, {}, {}};
    s.drop_empty_tables();
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_TRUE(s.rows.contains("c"));
}

TEST(JsonEqual, TypesAndNumberForms) {
    struct Case {
        json a, b;
        bool equal;
    };
    // Stricter than the JSON library's own ==, which converts between number types and so holds 1
    // equal to 1.0. Here an integer never equals a float, also inside arrays, but signed and
    // unsigned 1 are the same number. The pair -1 and 18446744073709551615 shares its 64 bits and
    // must still differ.
    const Case cases[] = {
        {1, 1.0, false},
        {json(std::int64_t{1}), json(std::uint64_t{1}), true},
        {json(std::int64_t{-1}), json(std::uint64_t{18446744073709551615ull}), false},
        {1.5, 1.5, true},
        {nullptr, nullptr, true},
        {nullptr, false, false},
        {"a", "a", true},
        {"a", "b", false},
        {json::array({1, 2}), json::array({1, 2}), true},
        {json::array({1, 2}), json::array({2, 1}), false},
        {json::array({1}), json::array({1.0}), false},
        {json::object({{"x", 1}}), json::object({{"x", std::uint64_t{1}}}), true},
        {json::object({{"x", 1}}), json::object({{"y", 1}}), false},
        {json::object(), json::array(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(catalog_core::sync::json_equal(c.a, c.b), c.equal) << c.a.dump() << " " << c.b.dump();
        // Compared the other way round as well, since the result must not depend on which side
        // holds which number type.
        EXPECT_EQ(catalog_core::sync::json_equal(c.b, c.a), c.equal) << c.b.dump() << " " << c.a.dump();
    }
}

} // namespace
