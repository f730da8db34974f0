// The convergence suite's two-device case over the real servers of the remote places: Apache's
// WebDAV, s3rver behind the signing proxy and the fake Google's Drive, on loopback only.
#include <gtest/gtest.h>

#include "catalog_core/catalog/sync/drive_place.hpp"
#include "convergence_support.hpp"
#include "drive_support.hpp"
#include "server_support.hpp"

namespace {

using namespace convergence;

// The first device starts the place from its library and the second joins from that snapshot. Each
// then edits rows the other leaves alone, so no edit has to lose, and each result is checked on
// the device that did not make it.
void two_devices_settle(std::shared_ptr<sync::PlaceStore> server) {
    Place place(21, catalog_core::db::now_ms() - 3'600'000, std::move(server));
    place.add(0, sync_fixture::kLibrary);
    // Thirty seconds ahead stays under the minute past which a peer's changes are refused with
    // sync.clock.
    place.add(30'000);
    // Taken only after both adds: a further add may reallocate the vector and leave these
    // references dangling.
    auto& a = place.devices[0];
    auto& b = place.devices[1];
    // Adding the second device left SQLite's clock on its time, so without this the edit would run
    // 30 s ahead.
    place.enter(a);
    sql(a.lib->db, "UPDATE work SET original_title = 'Aliens' WHERE id = 'w1'");
    place.enter(b);
    sql(b.lib->db, "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('t1', 'Noir', 1, 1);"
                   "DELETE FROM media_file WHERE id = 'f1'");
    place.settle();
    place.expect_settled();
    EXPECT_EQ(db_support::rows(b.lib->db, "SELECT original_title FROM work WHERE id = 'w1'"), std::vector<std::string>{"Aliens"});
    EXPECT_TRUE(db_support::rows(a.lib->db, "SELECT id FROM media_file").empty());
}

TEST(SyncConvergenceServers, TwoDevicesSettleOverApacheWebDav) {
    // Declared before the server so that it is destroyed after it.
    TempDir dir;
    server_support::ApacheDav apache(dir.path());
    if (!apache.up()) RVH_NO_SERVER("apache2 with mod_dav did not start");
    auto opened = sync::SyncPlace::open(sync::SyncPlace{sync::SyncPlace::WebDav{apache.url() + "/", "probe"}}, std::string("secret"));
    ASSERT_TRUE(opened) << opened.error().message();
    two_devices_settle(std::shared_ptr<sync::PlaceStore>(std::move(*opened)));
}

TEST(SyncConvergenceServers, TwoDevicesSettleOverS3rverBehindTheSigningProxy) {
    TempDir dir;
    server_support::S3Servers servers(dir.path(), "sync-bucket");
    if (!servers.up()) RVH_NO_SERVER("s3rver and its proxy did not start (scripts/install-deps installs them)");
    auto opened = sync::SyncPlace::open(
        sync::SyncPlace{sync::SyncPlace::S3{servers.endpoint(), "", "sync-bucket", "library", "S3RVER", true}}, std::string("S3RVER"));
    ASSERT_TRUE(opened) << opened.error().message();
    two_devices_settle(std::shared_ptr<sync::PlaceStore>(std::move(*opened)));
}

TEST(SyncConvergenceServers, TwoDevicesSettleOverTheFakeGoogleDrive) {
    drive_support::FakeGoogle fake;
    if (!fake.up()) RVH_NO_SERVER("the fake Google did not start");
    // Built directly around the fake's client, so unlike the other two cases this one does not go
    // through SyncPlace::open.
    two_devices_settle(std::make_shared<sync::DrivePlace>(drive_support::client_for(fake)));
}

} // namespace
