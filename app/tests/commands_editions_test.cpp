// Edition commands through the dispatcher: the saved edition with its warnings, deletes, the order
// of a work's editions and the renaming of a publisher.
#include <gtest/gtest.h>

#include "commands_test_support.hpp"

namespace {

using commands_test::id;

class EditionCommands : public commands_test::Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        save_movie(1, "Alien");
    }
    std::string positions() {
        // The last two digits of each identifier, with its position.
        std::string out;
        // SQLite counts characters from 1, so 35 starts the last two of the 36 in an id. Joining
        // with || also turns the position into text.
        for (const auto& row : column("SELECT substr(id, 35) || '=' || position FROM edition ORDER BY id"))
            out += (out.empty() ? "" : " ") + row;
        return out;
    }
};

TEST_F(EditionCommands, SaveAnswersTheStoredEditionAndItsWarnings) {
    // The label has to come back without its outer spaces. The EAN's last digit is wrong: its
    // first twelve, weighted 1 and 3 in turn, add up to 31 + 3 × 15 = 76, which asks for a 4 and
    // not the 5 given. That yields a warning beside the stored edition, not a refusal.
    const std::string args = R"({"edition":{"id":")" + id(2) +
                             R"(","label":" Steelbook ","medium":"UHD Blu-ray","nature":"physical","ownership":"owned",)"
                             R"("eanUpc":"5051889012345","items":[{"id":")" + id(3) + R"(","workId":")" + id(1) + R"("}]}})";
    EXPECT_EQ(call("save_edition", args),
              R"(ok {"value":{"id":")" + id(2) +
                  R"(","label":"Steelbook","medium":"UHD Blu-ray","nature":"physical","form":"original","ownership":"owned",)"
                  R"("lentTo":null,"lentOn":null,"publisher":null,"country":null,"releaseDate":null,"eanUpc":"5051889012345",)"
                  R"("derivedFromId":null,"bonusText":null,"notes":null,"purchaseDate":null,"purchasePriceCents":null,)"
                  R"("currency":null,"store":null,"packaging":null,"slipcover":false,"copyNumber":null,"condition":null,)"
                  R"("location":null,"onShelf":true,"items":[{"id":")" +
                  id(3) + R"(","workId":")" + id(1) +
                  R"(","cutId":null}],"discs":[],"files":[],"videoTracks":[],"audioTracks":[],"subtitleTracks":[],)"
                  R"("tagIds":[],"externalIds":[],"createdAt":T,"updatedAt":T},)"
                  R"("warnings":[{"path":"eanUpc","code":"invalid_checksum","severity":"warning"}]})");
    // An item on a work that does not exist: every finding, nothing stored.
    EXPECT_EQ(call("save_edition", R"({"edition":{"id":")" + id(4) +
                                       R"(","medium":"DVD","nature":"physical","ownership":"owned","items":[{"id":")" +
                                       id(5) + R"(","workId":")" + id(9) + R"("}]}})"),
              R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"items[0].workId\", code: UnknownReference, severity: Error }]","issues":[{"path":"items[0].workId","code":"unknown_reference","severity":"error"}]})");
    // The count is still 1: the edition saved before is there, the refused one is not.
    EXPECT_EQ(column("SELECT count(*) || '' FROM edition"), std::vector<std::string>{"1"});

    // Deleted once, then not found; saving it again does not bring it back.
    EXPECT_EQ(call("delete_edition", R"({"id":")" + id(2) + R"("})"), "ok null");
    const std::string gone = R"(rejected {"code":"not_found","message":"edition )" + id(2) + R"( not found","issues":[]})";
    EXPECT_EQ(call("delete_edition", R"({"id":")" + id(2) + R"("})"), gone);
    EXPECT_EQ(call("save_edition", args), gone);
}

TEST_F(EditionCommands, ReorderKeepsTheSetOfPositions) {
    for (int n : {2, 3, 4}) save_edition(n, 1);
    // Positions with gaps show whether a reorder hands out the existing numbers again or counts
    // afresh. The updated_at of 1 marks an edition as not written since, because a write changes
    // it.
    sql("UPDATE edition SET position = 3 WHERE id = '" + id(2) + "'; UPDATE edition SET position = 5 WHERE id = '" +
        id(3) + "'; UPDATE edition SET position = 7 WHERE id = '" + id(4) + "'; UPDATE edition SET updated_at = 1");
    auto order = [&](std::vector<int> ids) {
        std::string list;
        for (int n : ids) list += (list.empty() ? "\"" : ",\"") + id(n) + "\"";
        return call("reorder_editions", R"({"workId":")" + id(1) + R"(","order":[)" + list + "]}");
    };
    // Swapping the first and the last: their positions trade places, the middle one is not written.
    EXPECT_EQ(order({4, 3, 2}), "ok null");
    EXPECT_EQ(positions(), "02=7 03=5 04=3");
    EXPECT_EQ(column("SELECT updated_at || '' FROM edition WHERE id = '" + id(3) + "'"), std::vector<std::string>{"1"});
    EXPECT_NE(column("SELECT updated_at || '' FROM edition WHERE id = '" + id(2) + "'"), std::vector<std::string>{"1"});
    EXPECT_EQ(order({3, 2, 4}), "ok null");
    EXPECT_EQ(positions(), "02=5 03=3 04=7");

    save_movie(8, "Other");
    save_edition(9, 8);
    const std::string refused =
        R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"order\", code: Inconsistent, severity: Error }]","issues":[{"path":"order","code":"inconsistent","severity":"error"}]})";
    // The order must name the work's three editions exactly once each. Refused here are a list
    // with one missing, one repeated in another's place, one repeated on top, an edition of work 8
    // in place of or besides the work's own, and the empty list.
    for (const auto& bad : std::vector<std::vector<int>>{{3, 2}, {3, 2, 2}, {3, 2, 4, 4}, {3, 2, 9}, {3, 2, 4, 9}, {}})
        EXPECT_EQ(order(bad), refused) << bad.size();
    // The refused lists changed no position, neither in this work nor in the other.
    EXPECT_EQ(positions(), "02=5 03=3 04=7 09=8");
}

TEST_F(EditionCommands, RenamePublisher) {
    save_edition(2, 1, R"("publisher":"Criterion")");
    save_edition(3, 1, R"("publisher":"Criterion ")");
    save_edition(4, 1, R"("publisher":"Arrow")");
    struct Case {
        std::string from, to, reply;
    };
    // The cases build on each other. The first renames two editions, since "Criterion " with its
    // trailing space counts as the same publisher, and stores the new name trimmed. After that no
    // edition bears the old name, and a rename that finds nothing answers 0 instead of an error. A
    // new name of spaces alone is empty after trimming and is refused.
    const Case cases[] = {
        {"Criterion", "  The Criterion Collection ", "ok 2"},
        {"Criterion", "X", "ok 0"},
        {"The Criterion Collection", "   ",
         R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"publisher\", code: Required, severity: Error }]","issues":[{"path":"publisher","code":"required","severity":"error"}]})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call("rename_publisher", nlohmann::json{{"from", c.from}, {"to", c.to}}.dump()), c.reply) << c.from;
    EXPECT_EQ(column("SELECT publisher FROM edition ORDER BY id"),
              (std::vector<std::string>{"The Criterion Collection", "The Criterion Collection", "Arrow"}));
}

} // namespace
