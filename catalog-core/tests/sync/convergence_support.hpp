#pragma once
// Devices with skewed clocks meeting in one place behind the fault injector: SQLite's 'now' moved
// by the device's offset through a VFS wrapper, the engine's time handed in the same way, and a
// round in the cycle's order whose failure before the apply must leave every table as it was.
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "catalog_core/catalog/sync/lifecycle.hpp"
#include "catalog_core/catalog/sync/round.hpp"
#include "catalog_core/catalog/sync/tidy.hpp"
#include "round_support.hpp"

namespace convergence {

namespace sync = catalog_core::sync;
namespace sync_files = catalog_core::sync_files;
namespace sync_repo = catalog_core::sync_repo;
using round_support::Library;
using sync_fixture::sql;

// The default VFS with its clock moved by an offset the test sets before each device's step.
class SkewVfs {
public:
    static void set_offset(std::int64_t ms) { instance().offset_.store(ms); }

private:
    static SkewVfs& instance() {
        static SkewVfs vfs;
        return vfs;
    }
    SkewVfs() {
        base_ = sqlite3_vfs_find(nullptr);
        wrapper_ = *base_;
        wrapper_.zName = "rvh-skew";
        // pAppData stays the base VFS's own: the unix VFS finds its file methods there.
        wrapper_.xCurrentTimeInt64 = &SkewVfs::now64;
        wrapper_.xCurrentTime = &SkewVfs::now_days;
        sqlite3_vfs_register(&wrapper_, 1);
    }
    static int now64(sqlite3_vfs*, sqlite3_int64* out) {
        auto* self = &instance();
        const int rc = self->base_->xCurrentTimeInt64(self->base_, out);
        *out += self->offset_.load();
        return rc;
    }
    static int now_days(sqlite3_vfs* vfs, double* out) {
        sqlite3_int64 ms = 0;
        const int rc = now64(vfs, &ms);
        *out = static_cast<double>(ms) / 86'400'000.0;
        return rc;
    }
    sqlite3_vfs* base_ = nullptr;
    sqlite3_vfs wrapper_{};
    std::atomic<std::int64_t> offset_{0};
};

inline std::string clock_of(Library& lib) {
    auto v = sync_repo::state(lib.db, "clock");
    return v && *v ? **v : std::string();
}

struct Device {
    std::unique_ptr<Library> lib;
    std::int64_t skew = 0;
    std::string last_clock;
};

// How one round ended.
enum class Ending { Done, FailedBeforeApply, FailedAfterApply };

struct Place {
    std::shared_ptr<sync::MemoryPlace> memory = std::make_shared<sync::MemoryPlace>();
    std::shared_ptr<sync::PlaceStore> inner; // the memory place unless a server's is given
    std::shared_ptr<sync::FaultPlace> store;
    std::vector<Device> devices;
    std::int64_t wall; // the real time of the suite
    // Called once a round's apply has committed, before its files go out.
    std::function<void(Device&)> applied;
    std::mt19937 random;

    explicit Place(std::uint32_t seed, std::int64_t start = catalog_core::db::now_ms() - 3'600'000,
                   std::shared_ptr<sync::PlaceStore> server = nullptr)
        : inner(server ? std::move(server) : memory), store(std::make_shared<sync::FaultPlace>(inner, seed)), wall(start),
          random(seed) {
        // Registered before any library opens, so that every connection reads the moved clock.
        SkewVfs::set_offset(0);
    }
    ~Place() { SkewVfs::set_offset(0); }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    std::int64_t now(const Device& d) const { return wall + d.skew; }
    void enter(const Device& d) const { SkewVfs::set_offset(now(d) - catalog_core::db::now_ms()); }

    Device& add(std::int64_t skew, const std::string& setup = "") {
        Device d{std::make_unique<Library>(std::string(12, static_cast<char>('a' + devices.size()))), skew, {}};
        EXPECT_TRUE(sync::leave(d.lib->db));
        enter(d);
        if (!setup.empty()) sql(d.lib->db, setup);
        if (devices.empty()) {
            auto files = sync::start_at(d.lib->db, d.lib->settings, place(), now(d));
            EXPECT_TRUE(files) << files.error().message();
            EXPECT_TRUE(sync_files::put_all(files->files, *inner));
            EXPECT_TRUE(sync::mark_said_at(d.lib->db, *files, now(d)));
        } else {
            join(d);
        }
        d.lib->device = *sync_repo::state(d.lib->db, "device").value();
        d.last_clock = clock_of(*d.lib);
        devices.push_back(std::move(d));
        return devices.back();
    }
    void join(Device& d) {
        auto latest = sync_files::latest_snapshot(*inner);
        ASSERT_TRUE(latest) << latest.error().message();
        auto joined = sync::join_from_snapshot_at(d.lib->db, latest->snapshot, d.lib->settings, place(),
                                                  sync::JoinMode::Replace, now(d));
        ASSERT_TRUE(joined) << joined.error().message();
    }
    static sync::SyncPlace place() { return sync::SyncPlace{sync::SyncPlace::Folder{"/nowhere"}}; }

    // One round in the cycle's order; the store's faults decide where it stops.
    catalog_core::Result<sync::SyncReport> round(Device& d, Ending& ending) {
        ending = Ending::FailedBeforeApply;
        auto& db = d.lib->db;
        enter(d);
        TRY(sync::note_changes_at(db, now(d)));
        const auto before = d.lib->synced_dump() + d.lib->sync_tables_dump();
        auto check_unchanged = [&] { EXPECT_EQ(d.lib->synced_dump() + d.lib->sync_tables_dump(), before) << d.lib->device; };
        const auto standing = TRY(sync::check_standing_at(db, d.lib->settings, now(d)));
        auto reading = sync_files::read_place(standing, *store);
        if (!reading) {
            check_unchanged();
            return catalog_core::fail(std::move(reading).error());
        }
        const bool rewrite = reading->own_head_unreadable;
        const auto late = sync::late_removals(*reading, now(d));
        auto report = sync::apply_batches_at(db, standing, std::move(*reading), d.lib->settings, now(d));
        if (!report) {
            check_unchanged();
            return report;
        }
        TRY(sync::note_late_removals(db, late, now(d)));
        if (applied) applied(d);
        ending = Ending::FailedAfterApply;
        const auto files = TRY(sync::pending_files_at(db, d.lib->settings, rewrite, now(d)));
        TRY(sync_files::put_all(files.files, *store));
        TRY(sync::mark_said_at(db, files, now(d)));
        ending = Ending::Done;
        const std::string clock = clock_of(*d.lib);
        EXPECT_GE(clock, d.last_clock) << d.lib->device << ": the stored clock went back";
        d.last_clock = clock;
        return report;
    }

    // Rounds in random order, without faults, until a whole pass moves nothing.
    void settle(int limit = 8) {
        for (int pass = 0; pass < limit; ++pass) {
            std::vector<std::size_t> order(devices.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::shuffle(order.begin(), order.end(), random);
            std::uint32_t moved = 0;
            for (const auto i : order) {
                wall += 1000;
                Ending ending;
                auto report = round(devices[i], ending);
                ASSERT_TRUE(report) << devices[i].lib->device << ": " << report.error().message();
                moved += report->received + report->sent;
            }
            if (moved == 0) return;
        }
        ADD_FAILURE() << "the devices did not settle";
    }

    // Every file under "devices", as keys of the place.
    std::vector<std::string> device_keys() {
        auto nested = inner->list_nested("devices");
        EXPECT_TRUE(nested);
        std::vector<std::string> out;
        if (nested)
            for (const auto& k : *nested) out.push_back("devices/" + k);
        return out;
    }
    std::vector<std::string> batch_keys() {
        auto keys = device_keys();
        std::erase_if(keys, [](const std::string& k) { return k.find("/seg-") == std::string::npos; });
        return keys;
    }

    // Everything a settled place must show.
    void expect_settled() {
        const std::string first = devices[0].lib->synced_dump();
        for (auto& d : devices) {
            EXPECT_EQ(d.lib->synced_dump(), first) << d.lib->device;
            d.lib->expect_consistent();
            EXPECT_EQ(db_support::integer(d.lib->db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'sync_%'"),
                      117);
        }
        // The bases decode to the same states everywhere.
        auto decoded = [](Library& lib) {
            std::vector<std::string> out;
            const auto states = sync_repo::base_states(lib.db);
            EXPECT_TRUE(states);
            if (!states) return out;
            for (const auto& bytes : *states) out.push_back(sync_files::decode_state(bytes)->to_json());
            return out;
        };
        const auto base = decoded(*devices[0].lib);
        for (auto& d : devices) EXPECT_EQ(decoded(*d.lib), base) << d.lib->device;
        // A further round moves nothing anywhere.
        for (auto& d : devices) {
            wall += 1000;
            Ending ending;
            auto report = round(d, ending);
            ASSERT_TRUE(report) << report.error().message();
            EXPECT_EQ(report->received + report->sent, 0u) << d.lib->device;
        }
        // Every batch on the place read again changes nothing.
        for (auto& d : devices) {
            sync_files::PlaceReading all;
            for (const auto& key : batch_keys())
                if (auto bytes = inner->get(key); bytes && *bytes)
                    if (auto segment = sync_files::decode_segment(**bytes)) all.batches.push_back(std::move(*segment));
            const auto before = d.lib->synced_dump();
            enter(d);
            auto standing = sync::check_standing_at(d.lib->db, d.lib->settings, now(d));
            ASSERT_TRUE(standing);
            auto report = sync::apply_batches_at(d.lib->db, *standing, std::move(all), d.lib->settings, now(d));
            ASSERT_TRUE(report) << report.error().message();
            EXPECT_EQ(report->received, 0u) << d.lib->device;
            EXPECT_EQ(d.lib->synced_dump(), before) << d.lib->device;
        }
    }
};

} // namespace convergence
