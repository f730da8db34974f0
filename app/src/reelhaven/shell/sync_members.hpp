#pragma once
// What the background sync keeps between cycles: the activity the status shows, the open place
// store, the wake-up of the loop, and the Google account connected last (one for the process).
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "catalog_core/catalog/sync/place_store.hpp"
#include "catalog_core/catalog/sync/standing.hpp"
#include "reelhaven/shell/named_lock.hpp"

namespace reelhaven::shell {

// What the cycles of the open library did; valid only for the place generation it holds.
struct SyncActivity {
    std::optional<std::string> error;
    std::optional<catalog_core::sync::SyncReport> report;
    std::uint64_t generation = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> images;
    bool running = false;

    static SyncActivity fresh(std::uint64_t generation) {
        SyncActivity a;
        a.generation = generation;
        return a;
    }
};

// The store the last cycle used, keyed by its place's JSON text.
struct OpenSyncStore {
    std::string key;
    std::shared_ptr<catalog_core::sync::PlaceStore> store;
};

// The loop's wake-up flag; read and written only under the mutex.
struct SyncWake {
    std::mutex mutex;
    std::condition_variable condition;
    bool woken = false;
};

// A Google account's secret between its connection and its storing in the credential store.
struct ConnectedAccount {
    std::string account;
    std::string secret;
};

NamedLock<std::optional<ConnectedAccount>>& connected_memory();

} // namespace reelhaven::shell
