// Reference commands through the dispatcher: saved records as JSON text, the refusals of the checks,
// deletes, merges, usage counts, the page's reference data and the people search.
#include <gtest/gtest.h>

#include "commands_test_support.hpp"

namespace {

using commands_test::id;
using nlohmann::json;

// Runs the commands for tags, genres and categories through the dispatcher, then the reference
// data and the people search. The tables of cases are scripts, not independent checks: their rows
// run from top to bottom on one library, and later rows need what earlier ones saved, merged or
// deleted. Most replies are compared as whole text, with creation and update times shown as T.
// Usage counts and people come from works that the tests save with links and credits.
class ReferenceCommands : public commands_test::Commands {};

// Shared by the tag and genre rows, whose refusals read the same.
const std::string kDuplicateName =
    R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"name\", code: Duplicate, severity: Error }]","issues":[{"path":"name","code":"duplicate","severity":"error"}]})";

TEST_F(ReferenceCommands, SavesAndTheirRefusals) {
    struct Case {
        std::string command, args, reply;
    };
    // Names are trimmed and compared without regard to case: "CULT" collides with tag 20, yet tag
    // 20 itself may become "cult". A record may also come as an array of its fields in order, as
    // the second genre does. Category 41 lies under 40, so putting 40 under 41 would close a
    // circle and is refused. "old" is accepted beside "Old" because their parents differ, one at
    // the top and one under Films. An omitted position becomes 0.
    const Case cases[] = {
        {"save_tag", R"({"tag":{"id":")" + id(20) + R"(","name":"  Cult ","color":null,"createdAt":0,"updatedAt":0}})",
         R"(ok {"id":")" + id(20) + R"(","name":"Cult","color":null,"createdAt":T,"updatedAt":T})"},
        {"save_tag", R"({"tag":{"id":")" + id(21) + R"(","name":"CULT"}})", kDuplicateName},
        {"save_tag", R"({"tag":{"id":")" + id(20) + R"(","name":"cult","color":"#ff0000"}})",
         R"(ok {"id":")" + id(20) + R"(","name":"cult","color":"#ff0000","createdAt":T,"updatedAt":T})"},
        {"save_tag", R"({"tag":{"id":")" + id(22) + R"(","name":"   "}})",
         R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"name\", code: Required, severity: Error }]","issues":[{"path":"name","code":"required","severity":"error"}]})"},
        {"save_genre", R"({"genre":{"id":")" + id(30) + R"(","name":"Horror"}})",
         R"(ok {"id":")" + id(30) + R"(","name":"Horror","createdAt":T,"updatedAt":T})"},
        {"save_genre", R"({"genre":[")" + id(31) + R"(","horror",0,0]})", kDuplicateName},
        {"save_genre", R"({"genre":{"id":")" + id(31) + R"(","name":"Drama"}})",
         R"(ok {"id":")" + id(31) + R"(","name":"Drama","createdAt":T,"updatedAt":T})"},
        {"save_category", R"({"category":[")" + id(40) + R"(","Films",null,0,0,0]})",
         R"(ok {"id":")" + id(40) + R"(","name":"Films","parentId":null,"position":0,"createdAt":T,"updatedAt":T})"},
        {"save_category", R"({"category":{"id":")" + id(41) + R"(","name":"Old","parentId":")" + id(40) + R"(","position":2}})",
         R"(ok {"id":")" + id(41) + R"(","name":"Old","parentId":")" + id(40) +
             R"(","position":2,"createdAt":T,"updatedAt":T})"},
        {"save_category", R"({"category":{"id":")" + id(40) + R"(","name":"Films","parentId":")" + id(41) + R"("}})",
         R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"parentId\", code: Inconsistent, severity: Error }]","issues":[{"path":"parentId","code":"inconsistent","severity":"error"}]})"},
        {"save_category", R"({"category":{"id":")" + id(42) + R"(","name":"old"}})",
         R"(ok {"id":")" + id(42) + R"(","name":"old","parentId":null,"position":0,"createdAt":T,"updatedAt":T})"},
        {"save_category", R"({"category":{"id":")" + id(43) + R"(","name":"x","parentId":")" + id(99) + R"("}})",
         R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"parentId\", code: UnknownReference, severity: Error }]","issues":[{"path":"parentId","code":"unknown_reference","severity":"error"}]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.reply) << c.command << " " << c.args;
    // A second save keeps the creation time.
    EXPECT_EQ(column("SELECT (created_at < updated_at OR created_at = updated_at) || '' FROM tag"),
              std::vector<std::string>{"1"});
}

TEST_F(ReferenceCommands, DeletesMergesAndUsage) {
    ok("save_tag", R"({"tag":{"id":")" + id(20) + R"(","name":"Cult"}})");
    ok("save_tag", R"({"tag":{"id":")" + id(21) + R"(","name":"Classic"}})");
    ok("save_genre", R"({"genre":{"id":")" + id(30) + R"(","name":"Horror"}})");
    ok("save_genre", R"({"genre":{"id":")" + id(31) + R"(","name":"Scary"}})");
    ok("save_category", R"({"category":{"id":")" + id(40) + R"(","name":"Films"}})");
    // The third argument is spliced into the work as further JSON fields. With the next work this
    // gives tag 20 two uses, and genres 30 and 31 and category 40 one each.
    save_movie(1, "Alien", R"("tagIds":[")" + id(20) + R"("],"genreIds":[")" + id(31) + R"("],"categoryId":")" + id(40) + R"(")");
    save_movie(2, "Aliens", R"("tagIds":[")" + id(20) + R"("],"genreIds":[")" + id(30) + R"("])");

    // Tag 21 exists but no work carries it, so it is left out and not listed with 0.
    EXPECT_EQ(call("reference_usage"),
              R"(ok {"categories":{")" + id(40) + R"(":1},"genres":{")" + id(30) + R"(":1,")" + id(31) +
                  R"(":1},"tags":{")" + id(20) + R"(":2}})");
    const std::string same_into =
        R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"into\", code: Inconsistent, severity: Error }]","issues":[{"path":"into","code":"inconsistent","severity":"error"}]})";
    struct Case {
        std::string command, args, reply;
    };
    // A merge answers with the number of works it changed: 2 for tag 20, 1 for genre 31.
    // Afterwards both works carry tag 21 and genre 30, and deleting those is still accepted, so
    // being in use does not block a delete. The extra "also" argument is ignored. Repeating a
    // delete answers not_found. When neither id of a merge exists, the message names the one in
    // "from".
    const Case cases[] = {
        {"merge_tags", R"({"from":")" + id(20) + R"(","into":")" + id(20) + R"("})", same_into},
        {"merge_tags", R"({"from":")" + id(29) + R"(","into":")" + id(28) + R"("})",
         R"(rejected {"code":"not_found","message":"tag )" + id(29) + R"( not found","issues":[]})"},
        {"merge_tags", R"({"from":")" + id(20) + R"(","into":")" + id(21) + R"("})", "ok 2"},
        {"merge_genres", R"({"from":")" + id(31) + R"(","into":")" + id(30) + R"("})", "ok 1"},
        {"delete_tag", R"({"id":")" + id(21) + R"(","also":true})", "ok null"},
        {"delete_tag", R"({"id":")" + id(21) + R"("})",
         R"(rejected {"code":"not_found","message":"tag )" + id(21) + R"( not found","issues":[]})"},
        {"delete_genre", R"({"id":")" + id(30) + R"("})", "ok null"},
        {"delete_category", R"({"id":")" + id(40) + R"("})", "ok null"},
        {"delete_category", R"({"id":")" + id(40) + R"("})",
         R"(rejected {"code":"not_found","message":"category )" + id(40) + R"( not found","issues":[]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.reply) << c.command << " " << c.args;
    // Both works are still stored, but their links went with the deleted records.
    EXPECT_EQ(call("reference_usage"), R"(ok {"categories":{},"genres":{},"tags":{}})");
}

TEST_F(ReferenceCommands, ReferenceDataAndPeople) {
    ok("save_tag", R"({"tag":{"id":")" + id(20) + R"(","name":"Cult"}})");
    const auto data = ok("reference_data");
    // The raw text is needed for the order of the keys, since parsing into nlohmann::json sorts
    // them by name.
    const auto reply = raw_call("reference_data", "{}").json;
    std::vector<std::string> order;
    for (const char* key : {"languages", "languageVariants", "genres", "tags", "categories", "vocabulary"})
        order.push_back(std::to_string(reply.find(std::string("\"") + key + "\":")));
    // The positions are held as strings and must be compared as numbers: as text, "1000" would
    // come before "200".
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
        return std::stoul(a) < std::stoul(b);
    })) << reply.substr(0, 200);
    EXPECT_EQ(data["languages"].size(), 80u);
    // dump() writes the keys sorted, so "code" leads here whatever order the reply used.
    EXPECT_EQ(data["languages"][0].dump(),
              R"({"code":"af","flagRegion":"za","isCustom":false,"nameEn":"Afrikaans","nameFr":"Afrikaans","nativeName":"Afrikaans"})");
    EXPECT_EQ(commands_test::without_times(data["tags"].dump()),
              R"([{"color":null,"createdAt":T,"id":")" + id(20) + R"(","name":"Cult","updatedAt":T}])");
    EXPECT_EQ(data["vocabulary"]["stores"], json::array());

    // People: at most twenty; a blank query lists the first by name.
    std::string credits;
    // Names run against the ids: i = 0 is person 700 with "Person 24", and i = 24 is person 724
    // with "Person 00". A list in the order of ids or credits would therefore fail the check
    // below. The two digits make text order match number order.
    for (int i = 0; i < 25; ++i)
        credits += (i ? "," : "") + fmt::format(R"({{"id":"{}","personId":"{}","personName":"Person {:02}","role":"cast"}})",
                                               id(600 + i), id(700 + i), 24 - i);
    save_movie(1, "Crowd", R"("credits":[)" + credits + "]");
    const auto blank = ok("search_people", R"({"query":"   "})");
    // Stops the test here on a wrong size, before the first element is read.
    ASSERT_EQ(blank.size(), 20u);
    EXPECT_EQ(blank[0].dump(), R"({"id":")" + id(724) + R"(","name":"Person 00"})");
    // The query matches inside a name, not just at its start. Person 07 was made at i = 17, hence
    // the id 717.
    EXPECT_EQ(call("search_people", R"({"query":"son 07"})"), R"(ok [{"id":")" + id(717) + R"(","name":"Person 07"}])");
}

} // namespace
