// Several libraries with skewed clocks syncing through one place behind the fault injector:
// seeded random edits and rounds, then every device must hold the same tables, the values a
// model of the edits predicts, and nothing more to send or receive.
#include <algorithm>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "convergence_support.hpp"

namespace {

using namespace convergence;
using sync::UnitKind;

struct WorkModel {
    std::vector<std::pair<std::string, std::string>> titles; // (clock, title) of every edit
    std::optional<std::string> removed;                      // clock of a removal
    // Artwork of another unit points at it: a removal that meets it revives the work, so only
    // agreement between the devices is checked.
    bool referenced = false;
    // A viewing saved on one device after another deleted (and maybe purged) the work, before
    // the delete arrived: the work must come back shown with it, unless a later delete followed.
    std::optional<std::string> raced_viewing;
    bool deleted_later = false;
};

struct Suite {
    Place place;
    std::map<std::string, WorkModel> works;
    // Per device, the newest title edit of each work not yet sent: (clock, title).
    std::map<std::string, std::map<std::string, std::pair<std::string, std::string>>> unsent;
    int counter = 0;
    int lost = 0;

    explicit Suite(std::uint32_t seed, std::vector<std::int64_t> skews) : place(seed) {
        for (const auto s : skews) place.add(s);
        place.store->shuffle_lists(true);
        place.applied = [this](Device& d) { check_lost(d); };
    }

    // A title edited here that lost in the apply just made is in this device's log.
    void check_lost(Device& d) {
        auto& mine = unsent[d.lib->device];
        for (const auto& [work, edit] : mine) {
            // A work brought back for a raced viewing takes a new clock for every value it kept.
            if (works[work].removed || works[work].raced_viewing) continue;
            auto b = base(*d.lib, UnitKind::Work, work);
            if (!b || !b->value_clock("original_title") || *b->value_clock("original_title") == edit.first) continue;
            ++lost;
            const auto logged = db_support::integer(
                d.lib->db,
                "SELECT count(*) FROM sync_log WHERE event = 'conflict' AND unit = ?1 AND json_extract(detail, '$.column') = "
                "'original_title' AND json_extract(detail, '$.lost') = ?2",
                {work, edit.second});
            EXPECT_GT(logged, 0) << "the lost title " << edit.second << " of " << work << " is not in the log of " << d.lib->device;
        }
        mine.clear();
    }
    std::uint32_t pick(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(place.random); }
    std::string id(const char* what) { return fmt::format("0190b000-0000-7000-8000-{:012x}", ++counter) + std::string(what).substr(0, 0); }

    std::vector<std::string> live_works(Library& lib) {
        return db_support::rows(lib.db, "SELECT id FROM work WHERE id LIKE '0190b000%' ORDER BY id");
    }
    std::optional<sync::UnitState> base(Library& lib, UnitKind kind, const std::string& unit) {
        auto b = sync::load_base(lib.db, kind, unit);
        EXPECT_TRUE(b);
        return b ? *b : std::nullopt;
    }
    // Stamps the edit at once, as a round would, and reads the clock it got.
    void stamp(Device& d) {
        auto noted = sync::note_changes_at(d.lib->db, place.now(d));
        ASSERT_TRUE(noted) << noted.error().message();
    }
    void note_title(Device& d, const std::string& work, const std::string& title) {
        stamp(d);
        auto b = base(*d.lib, UnitKind::Work, work);
        ASSERT_TRUE(b);
        works[work].titles.emplace_back(*b->value_clock("original_title"), title);
        unsent[d.lib->device][work] = {*b->value_clock("original_title"), title};
    }

    std::string title_clock(Device& d, const std::string& work) {
        auto b = base(*d.lib, UnitKind::Work, work);
        return b && b->value_clock("original_title") ? *b->value_clock("original_title") : std::string();
    }

    // One work edited on two devices of the same clock under a second apart, and a tag saved on
    // the first after both, all in one scan: the later edit must win everywhere.
    bool paired_edit(Device& d) {
        Device* peer = nullptr;
        for (auto& other : place.devices)
            if (&other != &d && other.skew == d.skew) peer = &other;
        if (!peer || pick(3) != 0) return false;
        const auto theirs = live_works(*peer->lib);
        std::vector<std::string> both;
        for (const auto& w : live_works(*d.lib))
            if (std::binary_search(theirs.begin(), theirs.end(), w)) both.push_back(w);
        if (both.empty()) return false;
        const std::string w = both[pick(static_cast<std::uint32_t>(both.size()))];
        const std::string early = fmt::format("Early {}", ++counter), later = fmt::format("Later {}", ++counter);
        place.enter(d);
        sql(d.lib->db, "UPDATE work SET original_title = '" + early + "' WHERE id = '" + w + "'");
        place.wall += 100 + pick(500);
        place.enter(*peer);
        sql(peer->lib->db, "UPDATE work SET original_title = '" + later + "' WHERE id = '" + w + "'");
        place.wall += 100 + pick(300);
        place.enter(d);
        sql(d.lib->db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('" + id("tag") + "', 'Paired " +
                           std::to_string(counter) + "', 1, 1)");
        stamp(d);
        stamp(*peer);
        const std::string early_clock = title_clock(d, w), later_clock = title_clock(*peer, w);
        EXPECT_LT(early_clock, later_clock) << "the later edit " << later << " of " << w << " got the earlier stamp";
        works[w].titles.emplace_back(early_clock, early);
        works[w].titles.emplace_back(later_clock, later);
        unsent[d.lib->device][w] = {early_clock, early};
        unsent[peer->lib->device][w] = {later_clock, later};
        return true;
    }

    // A work deleted here, synced, maybe purged, while another device that has not heard of the
    // delete yet saves a viewing for it.
    void raced_viewing(Device& d) {
        Device* peer = nullptr;
        for (auto& other : place.devices)
            if (&other != &d && (!peer || pick(2) == 0)) peer = &other;
        const auto theirs = live_works(*peer->lib);
        std::vector<std::string> both;
        for (const auto& w : db_support::rows(d.lib->db, "SELECT id FROM work WHERE id LIKE '0190b000%' AND deleted_at IS NULL ORDER BY id"))
            if (std::binary_search(theirs.begin(), theirs.end(), w) && !works[w].removed && !works[w].raced_viewing &&
                db_support::integer(peer->lib->db, "SELECT count(*) FROM work WHERE id = ?1 AND deleted_at IS NULL", {w}) == 1)
                both.push_back(w);
        if (both.empty()) return;
        const std::string w = both[pick(static_cast<std::uint32_t>(both.size()))];
        place.enter(d);
        sql(d.lib->db, "UPDATE work SET deleted_at = " + std::to_string(place.now(d)) + " WHERE id = '" + w + "'");
        Ending ending;
        (void)place.round(d, ending);
        place.wall += 300 + pick(700);
        const std::string v = id("viewing");
        place.enter(*peer);
        sql(peer->lib->db, "INSERT INTO viewing (id, work_id, watched_on, position) VALUES ('" + v + "', '" + w + "', '2026-12-01', 99)");
        stamp(*peer);
        works[w].raced_viewing = v;
        if (pick(2) == 0) {
            place.wall += 200;
            place.enter(d);
            sql(d.lib->db, "DELETE FROM artwork WHERE work_id = '" + w + "'; DELETE FROM work WHERE id = '" + w + "'");
            stamp(d);
        }
    }

    void edit(Device& d) {
        auto& db = d.lib->db;
        if (paired_edit(d)) return;
        place.enter(d);
        const auto mine = live_works(*d.lib);
        switch (pick(mine.empty() ? 2 : 10)) {
        case 0: {
            const std::string w = id("work"), title = fmt::format("Title {}", counter);
            sql(db, "INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES ('" + w + "', 'movie', '" + title + "', 1, 1)");
            note_title(d, w, title);
            break;
        }
        case 1: {
            const std::string e = id("edition");
            sql(db, "INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES ('" + e + "', 'DVD', 'physical', 1, 1);"
                    "INSERT INTO disc (id, edition_id, position) VALUES ('" + id("disc") + "', '" + e + "', 0);"
                    "INSERT INTO media_file (id, edition_id, position, size_bytes) VALUES ('" + id("file") + "', '" + e + "', 0, 42)");
            break;
        }
        case 2:
        case 3: {
            const std::string w = mine[pick(static_cast<std::uint32_t>(mine.size()))];
            const std::string title = fmt::format("Edit {}", ++counter);
            sql(db, "UPDATE work SET original_title = '" + title + "' WHERE id = '" + w + "'");
            note_title(d, w, title);
            break;
        }
        case 4: {
            const std::string w = mine[pick(static_cast<std::uint32_t>(mine.size()))];
            sql(db, "DELETE FROM artwork WHERE work_id = '" + w + "'; DELETE FROM work WHERE id = '" + w + "'");
            stamp(d);
            auto b = base(*d.lib, UnitKind::Work, w);
            ASSERT_TRUE(b && b->root_row() && b->root_row()->r);
            auto& removed = works[w].removed;
            removed = std::max(removed.value_or(""), *b->root_row()->r);
            if (works[w].raced_viewing) works[w].deleted_later = true;
            break;
        }
        case 5: {
            // The same name made on two devices becomes one tag.
            const std::string name = fmt::format("Shared {}", pick(3));
            if (db_support::integer(db, "SELECT count(*) FROM tag WHERE name = ?1 AND deleted_at IS NULL", {name}) == 0)
                sql(db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('" + id("tag") + "', '" + name + "', 1, 1)");
            break;
        }
        case 7: {
            // A new poster becomes the primary one: the others of the work stop being primary.
            const std::string w = mine[pick(static_cast<std::uint32_t>(mine.size()))];
            const std::string a = id("artwork");
            works[w].referenced = true;
            sql(db, "UPDATE artwork SET is_primary = 0 WHERE work_id = '" + w + "';"
                    "INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, is_primary, position, created_at, updated_at)"
                    " VALUES ('" + a + "', '" + w + "', 'poster', '" + fmt::format("{:064x}", counter) + "', 'jpg', 1, 1, 1, 0, 1, 1)");
            break;
        }
        case 8: {
            // An edition purged with its discs and files.
            const auto editions = db_support::rows(db, "SELECT id FROM edition WHERE id LIKE '0190b000%' ORDER BY id");
            if (!editions.empty())
                sql(db, "DELETE FROM edition WHERE id = '" + editions[pick(static_cast<std::uint32_t>(editions.size()))] + "'");
            break;
        }
        case 9: {
            const std::string w = mine[pick(static_cast<std::uint32_t>(mine.size()))];
            sql(db, "UPDATE work SET deleted_at = " + std::to_string(place.now(d)) + " WHERE id = '" + w + "'");
            if (works[w].raced_viewing) works[w].deleted_later = true;
            break;
        }
        case 6: raced_viewing(d); break;
        default: {
            const std::string w = mine[pick(static_cast<std::uint32_t>(mine.size()))];
            if (pick(2) == 0)
                sql(db, "INSERT OR REPLACE INTO external_id (work_id, provider, value, position) VALUES ('" + w + "', '" +
                            (pick(2) ? "imdb" : "tmdb") + "', 'tt" + std::to_string(pick(5)) + "', " + std::to_string(pick(3)) + ")");
            else sql(db, "DELETE FROM external_id WHERE work_id = '" + w + "'");
            break;
        }
        }
    }

    // A round with one injected fault; its failure before the apply changes nothing.
    void faulty_round(Device& d) {
        auto& store = *place.store;
        std::vector<std::string> keys = place.device_keys();
        keys.push_back("format.json");
        const std::string key = keys[pick(static_cast<std::uint32_t>(keys.size()))];
        switch (pick(4)) {
        case 0: store.damage_gets(key, sync::Damage::Torn); break;
        case 1: store.damage_gets(key, sync::Damage::Corrupted); break;
        case 2: store.hide(key, 1 + static_cast<int>(pick(2))); break;
        default: store.fail_call(store.calls() + 1 + pick(12)); break;
        }
        place.wall += 700;
        Ending ending;
        (void)place.round(d, ending);
        // A fault the round did not meet (it stopped before, or never read that key; which call
        // comes when depends on the reading's threads) must not strike a later step: a settling
        // pass that met one would move nothing and end early.
        store.clear_faults();
    }

    void expect_model() {
        for (auto& d : place.devices)
            for (const auto& [work, model] : works) {
                std::string newest_edit;
                std::string title;
                for (const auto& [clock, t] : model.titles)
                    if (clock > newest_edit) newest_edit = clock, title = t;
                const auto held = db_support::rows(d.lib->db, "SELECT original_title FROM work WHERE id = ?1", {work});
                if (model.raced_viewing && !model.deleted_later) {
                    EXPECT_EQ(db_support::integer(d.lib->db, "SELECT count(*) FROM viewing WHERE id = ?1", {*model.raced_viewing}), 1)
                        << "the viewing saved for " << work << " after its delete is not on " << d.lib->device;
                    EXPECT_EQ(db_support::integer(d.lib->db, "SELECT count(*) FROM work WHERE id = ?1 AND deleted_at IS NULL", {work}), 1)
                        << work << " is not shown again on " << d.lib->device;
                }
                if (model.referenced || model.raced_viewing) continue;
                if (model.removed && *model.removed > newest_edit) {
                    EXPECT_TRUE(held.empty()) << work << " should be gone on " << d.lib->device;
                } else if (!model.removed) {
                    EXPECT_EQ(held, std::vector<std::string>{title}) << work << " on " << d.lib->device;
                }
            }
    }
};

TEST(SyncConvergence, SeededEditsAndFaultyRoundsSettleToTheModel) {
    struct Case {
        std::uint32_t seed;
        std::vector<std::int64_t> skews;
        int steps;
    };
    const Case cases[] = {
        {1, {0, 59'000}, 120},
        // No two clocks more than a minute apart: within that, every device accepts every other.
        {2, {0, -25'000, 30'000}, 160},
        {3, {10'000, -20'000, 35'000}, 160},
        // Two devices of the same clock: their edits of one work a second apart keep their order.
        {4, {0, 0, -20'000}, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        Suite suite(c.seed, c.skews);
        for (int step = 0; step < c.steps; ++step) {
            auto& d = suite.place.devices[suite.pick(static_cast<std::uint32_t>(suite.place.devices.size()))];
            suite.place.wall += 1000;
            switch (suite.pick(4)) {
            case 0:
            case 1: suite.edit(d); break;
            case 2: {
                Ending ending;
                (void)suite.place.round(d, ending);
                break;
            }
            default: suite.faulty_round(d); break;
            }
            if (::testing::Test::HasFatalFailure()) return;
            if (step % 40 == 39) {
                suite.place.settle();
                suite.place.expect_settled();
                suite.expect_model();
            }
        }
        suite.place.settle();
        suite.place.expect_settled();
        suite.expect_model();
        RecordProperty("lost_titles_" + std::to_string(c.seed), suite.lost);
        int raced = 0;
        for (const auto& [work, model] : suite.works) raced += model.raced_viewing && !model.deleted_later ? 1 : 0;
        RecordProperty("raced_viewings_" + std::to_string(c.seed), raced);
    }
}

// Two devices in sync holding the small library and the work w9.
void two_devices(Place& place) {
    place.add(0, std::string(sync_fixture::kLibrary) +
                     "INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES ('w9', 'movie', 'Ran', 1, 1);");
    place.add(0);
    place.settle();
}

// Edits of one work a second apart on two devices, and a tag saved just after on the first: the
// later edit wins everywhere, whatever the kinds the devices' scans met on the way.
TEST(SyncConvergence, ALaterEditOfAWorkWinsOverAnEarlierOneScannedWithALaterUnit) {
    Place place(14);
    two_devices(place);
    auto& b = place.devices[0];
    auto& c = place.devices[1];
    place.wall += 1000;
    place.enter(b);
    sql(b.lib->db, "UPDATE work SET notes = 'B early' WHERE id = 'w9'");
    place.wall += 1000;
    place.enter(c);
    sql(c.lib->db, "UPDATE work SET notes = 'C later' WHERE id = 'w9'");
    place.wall += 200;
    place.enter(b);
    sql(b.lib->db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t9', 'Saved after', 1, 1)");
    Ending ending;
    ASSERT_TRUE(place.round(b, ending));
    ASSERT_TRUE(place.round(c, ending));
    place.settle();
    place.expect_settled();
    for (auto& d : place.devices)
        EXPECT_EQ(db_support::rows(d.lib->db, "SELECT notes FROM work WHERE id = 'w9'"), std::vector<std::string>{"C later"})
            << d.lib->device;
}

// A viewing saved on one device while another purges its work: the viewing and its work stay.
TEST(SyncConvergence, AViewingAddedWhileItsWorkIsPurgedElsewhereBringsTheWorkBack) {
    Place place(15);
    two_devices(place);
    auto& a = place.devices[0];
    auto& b = place.devices[1];
    place.wall += 1000;
    place.enter(a);
    sql(a.lib->db, "UPDATE work SET deleted_at = 5 WHERE id = 'w9'; DELETE FROM work WHERE id = 'w9'");
    place.enter(b);
    sql(b.lib->db, "INSERT INTO viewing (id, work_id, watched_on, rating, notes, position) "
                   "VALUES ('v9', 'w9', '2026-12-01', 9, 'Seen at last', 0)");
    Ending ending;
    ASSERT_TRUE(place.round(a, ending));
    ASSERT_TRUE(place.round(b, ending));
    place.settle();
    place.expect_settled();
    for (auto& d : place.devices) {
        EXPECT_EQ(db_support::rows(d.lib->db, "SELECT rating || ' ' || notes FROM viewing WHERE id = 'v9'"),
                  std::vector<std::string>{"9 Seen at last"})
            << d.lib->device;
        EXPECT_EQ(db_support::rows(d.lib->db, "SELECT original_title FROM work WHERE id = 'w9'"), std::vector<std::string>{"Ran"})
            << d.lib->device;
    }
    EXPECT_GT(db_support::integer(b.lib->db, "SELECT count(*) FROM sync_log WHERE event = 'revived' AND unit = 'w9'"), 0);
}

// A work deleted on one device, synced, and maybe purged there before a viewing or an edition
// saved for it on another arrives: the later child wins, the work is back and shown everywhere,
// and a cleanup of deleted works on any device leaves it and its child alone.
TEST(SyncConvergence, AChildSavedAfterItsWorkIsDeletedElsewhereBringsTheWorkBackLive) {
    struct Case {
        const char* name;
        bool purge;
        const char* child;   // saved on the second device for w9
        const char* present; // counts the child
    };
    const Case cases[] = {
        {"viewing, deleted", false,
         "INSERT INTO viewing (id, work_id, watched_on, rating, notes, position) VALUES ('v9', 'w9', '2026-12-01', 9, 'Seen', 0)",
         "SELECT count(*) FROM viewing WHERE id = 'v9'"},
        {"viewing, deleted and purged", true,
         "INSERT INTO viewing (id, work_id, watched_on, rating, notes, position) VALUES ('v9', 'w9', '2026-12-01', 9, 'Seen', 0)",
         "SELECT count(*) FROM viewing WHERE id = 'v9'"},
        {"edition, deleted", false,
         "INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES ('e9', 'DVD', 'physical', 1, 1);"
         "INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('i9', 'e9', 'w9', 0)",
         "SELECT count(*) FROM edition_item i JOIN edition e ON e.id = i.edition_id WHERE i.id = 'i9' AND e.deleted_at IS NULL"},
        {"edition, deleted and purged", true,
         "INSERT INTO edition (id, medium, nature, created_at, updated_at) VALUES ('e9', 'DVD', 'physical', 1, 1);"
         "INSERT INTO edition_item (id, edition_id, work_id, position) VALUES ('i9', 'e9', 'w9', 0)",
         "SELECT count(*) FROM edition_item i JOIN edition e ON e.id = i.edition_id WHERE i.id = 'i9' AND e.deleted_at IS NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Place place(17);
        two_devices(place);
        place.add(0);
        place.settle();
        auto& a = place.devices[0];
        auto& b = place.devices[1];
        Ending ending;
        place.wall += 1000;
        place.enter(a);
        sql(a.lib->db, "UPDATE work SET deleted_at = " + std::to_string(place.now(a)) + " WHERE id = 'w9'");
        ASSERT_TRUE(place.round(a, ending));
        place.wall += 1000;
        place.enter(b);
        sql(b.lib->db, c.child);
        if (c.purge) {
            place.wall += 500;
            place.enter(a);
            sql(a.lib->db, "DELETE FROM work WHERE id = 'w9'");
        }
        for (int i = 0; i < 4; ++i)
            for (auto& d : place.devices) ASSERT_TRUE(place.round(d, ending));
        place.expect_settled();
        for (auto& d : place.devices) {
            EXPECT_EQ(db_support::integer(d.lib->db, c.present), 1) << d.lib->device;
            EXPECT_EQ(db_support::rows(d.lib->db, "SELECT original_title FROM work WHERE id = 'w9' AND deleted_at IS NULL"),
                      std::vector<std::string>{"Ran"})
                << d.lib->device;
        }
    }
}

// A damaged stored state stops every round of a device; joining again carries over what it had
// not sent, with the stamps of when it was made: a later edit elsewhere still wins, and the edit
// of the unit that does not read waits in the log.
TEST(SyncConvergence, JoiningAgainCarriesOverTheChangesNotSentYet) {
    Place place(16);
    two_devices(place);
    auto& a = place.devices[0];
    auto& b = place.devices[1];
    place.wall += 1000;
    place.enter(b);
    sql(b.lib->db, "UPDATE work SET notes = 'B unsent' WHERE id = 'w1'; UPDATE work SET notes = 'B only' WHERE id = 'w2';"
                   "UPDATE sync_base SET state = x'00' WHERE kind = 'work' AND id = 'w9';"
                   "UPDATE work SET original_title = 'Ran, edited' WHERE id = 'w9'");
    place.wall += 1000;
    place.enter(a);
    sql(a.lib->db, "UPDATE work SET notes = 'A later' WHERE id = 'w1'");
    Ending ending;
    ASSERT_TRUE(place.round(a, ending));
    auto stopped = place.round(b, ending);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().code(), "sync.format");

    place.wall += 1000;
    place.enter(b);
    auto latest = sync_files::latest_snapshot(*place.inner);
    ASSERT_TRUE(latest) << latest.error().message();
    auto carried = sync::rejoin_at(b.lib->db, latest->snapshot, b.lib->settings, Place::place(), sync::JoinMode::Replace,
                                   place.now(b));
    ASSERT_TRUE(carried) << carried.error().message();
    EXPECT_EQ(carried->carried, 2u);
    EXPECT_EQ(carried->not_carried, 1u);
    EXPECT_GE(carried->logged, 1u);
    const std::string former = b.lib->device;
    b.lib->device = *sync_repo::state(b.lib->db, "device").value();
    b.last_clock = clock_of(*b.lib);
    EXPECT_EQ(db_support::rows(b.lib->db, "SELECT key FROM sync_state WHERE key LIKE 'retired:%'"),
              std::vector<std::string>{"retired:" + former});
    place.settle();
    place.expect_settled();
    for (auto& d : place.devices)
        EXPECT_EQ(db_support::rows(d.lib->db, "SELECT id || ' ' || coalesce(notes, '-') || ' ' || original_title FROM work "
                                              "WHERE id IN ('w1', 'w2', 'w9') ORDER BY id"),
                  (std::vector<std::string>{"w1 A later Alien", "w2 B only Heat", "w9 - Ran"}))
            << d.lib->device;
    const auto lost = [&](const char* unit, const char* column) {
        return db_support::rows(b.lib->db,
                                "SELECT json_extract(detail, '$.lost') FROM sync_log WHERE event = 'conflict' AND unit = ?1 "
                                "AND json_extract(detail, '$.column') = ?2",
                                {unit, column});
    };
    EXPECT_EQ(lost("w1", "notes"), std::vector<std::string>{"B unsent"});
    EXPECT_EQ(lost("w9", "original_title"), std::vector<std::string>{"Ran, edited"});

    // A copy of A's library made on another installation joins again: A still syncs under its
    // id, which the copy must not take for a former self of its own.
    Library copy("dddddddddddd");
    sql(copy.db, "DELETE FROM sync_state; ATTACH '" + a.lib->file().string() + "' AS original;"
                 "INSERT INTO sync_state SELECT * FROM original.sync_state; DETACH original");
    latest = sync_files::latest_snapshot(*place.inner);
    ASSERT_TRUE(latest);
    place.enter(a);
    ASSERT_TRUE(sync::rejoin_at(copy.db, latest->snapshot, copy.settings, Place::place(), sync::JoinMode::Replace, place.now(a)));
    EXPECT_TRUE(db_support::rows(copy.db, "SELECT key FROM sync_state WHERE key LIKE 'retired:%'").empty());
}

TEST(SyncConvergence, APeerMoreThanAMinuteAheadIsRefusedUntilTimePasses) {
    struct Case {
        std::int64_t ahead;
        bool refused;
    };
    for (const auto& c : {Case{59'000, false}, Case{61'000, true}}) {
        SCOPED_TRACE(c.ahead);
        Place place(11);
        place.add(0);
        place.add(c.ahead);
        auto& a = place.devices[0];
        auto& b = place.devices[1];
        place.enter(b);
        sql(b.lib->db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'Ahead', 1, 1)");
        Ending ending;
        ASSERT_TRUE(place.round(b, ending));
        auto report = place.round(a, ending);
        EXPECT_EQ(!report, c.refused);
        if (!report) {
            EXPECT_EQ(report.error().code(), "sync.clock");
        }
        place.wall += 2000;
        ASSERT_TRUE(place.round(a, ending));
        place.settle();
        place.expect_settled();
        EXPECT_EQ(db_support::rows(a.lib->db, "SELECT name FROM tag WHERE id = 't1'"), std::vector<std::string>{"Ahead"});
    }
}

TEST(SyncConvergence, AwayTooLongForgottenOrCopiedDevicesAreStoppedAndRejoin) {
    Place place(12);
    place.add(0, sync_fixture::kLibrary);
    place.add(0);
    place.add(0);
    place.settle();
    auto& away = place.devices[1];
    auto& forgotten = place.devices[2];
    // Ninety days and a little on: the others keep syncing, the one away must join again.
    Ending ending;
    // A device whose files the others forgot is told so.
    ASSERT_TRUE(sync_files::forget_device_files(*place.memory, forgotten.lib->device));
    auto gone = place.round(forgotten, ending);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code(), "sync.forgotten");
    place.devices.pop_back();
    for (int month = 0; month < 4; ++month) {
        place.wall += 25LL * 86'400'000;
        ASSERT_TRUE(place.round(place.devices[0], ending));
    }
    auto refused = place.round(away, ending);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "sync.too_old");
    ASSERT_TRUE(sync::leave(away.lib->db));
    place.join(away);
    away.lib->device = *sync_repo::state(away.lib->db, "device").value();
    away.last_clock.clear();


    // A copy of a library folder carries another installation's settings: it does not sync.
    Library copy("dddddddddddd");
    ASSERT_TRUE(sync::leave(copy.db));
    sql(copy.db, "ATTACH '" + place.devices[0].lib->file().string() + "' AS original;"
                 "INSERT INTO sync_state SELECT * FROM original.sync_state; DETACH original");
    auto copied = sync::check_standing_at(copy.db, copy.settings, place.wall);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().code(), "sync.copied");

    place.settle();
    place.expect_settled();
}

TEST(SyncConvergence, ALateOfflineRemovalOutlivesTheTidyOnEveryDevice) {
    constexpr std::int64_t kDay = 86'400'000;
    Place place(13, catalog_core::db::now_ms() - 85 * kDay);
    two_devices(place);
    auto& other = place.devices[0];
    auto& late = place.devices[1];
    // Removed offline the next day, put weeks later; the other device syncs all along.
    place.wall += kDay;
    place.enter(late);
    sql(late.lib->db, "DELETE FROM work WHERE id = 'w9'");
    ASSERT_TRUE(sync::note_changes_at(late.lib->db, place.now(late)));
    Ending ending;
    for (int i = 0; i < 4; ++i) {
        place.wall += 20 * kDay;
        ASSERT_TRUE(place.round(other, ending));
    }
    place.settle();
    EXPECT_TRUE(db_support::rows(other.lib->db, "SELECT id FROM work WHERE id = 'w9'").empty());
    EXPECT_TRUE(sync_repo::state(other.lib->db, "removed:work:w9").value()) << "the late arrival is noted";
    EXPECT_FALSE(sync_repo::state(late.lib->db, "removed:work:w9").value()) << "its own removal is not late";
    // Twenty days on, the clock says over 90 days old, the arrival 20: it stays.
    place.wall += 20 * kDay;
    ASSERT_TRUE(sync::prepare_tidy(other.lib->db, place.now(other)));
    EXPECT_TRUE(*sync::load_base(other.lib->db, UnitKind::Work, "w9"));
    // Once it is 90 days old by arrival too, it goes, and so does its note.
    place.wall += 71 * kDay;
    ASSERT_TRUE(sync::prepare_tidy(other.lib->db, place.now(other)));
    EXPECT_FALSE(*sync::load_base(other.lib->db, UnitKind::Work, "w9"));
    EXPECT_FALSE(sync_repo::state(other.lib->db, "removed:work:w9").value());
}

} // namespace
