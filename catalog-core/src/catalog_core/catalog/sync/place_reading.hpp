#pragma once
// Reading the place for one round: what the other devices wrote since this device last looked,
// decided by the standing alone; nothing is written anywhere.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "catalog_core/catalog/sync/standing.hpp"
#include "catalog_core/catalog/sync/sync_files.hpp"

namespace catalog_core::sync_files {

struct PlaceReading {
    std::vector<Segment> batches;               // in the order read
    std::map<std::string, std::uint64_t> seen; // how far each device was read this time
    std::vector<std::string> newer;            // labels of devices that need a newer program
    std::uint32_t arriving = 0;                // devices whose next batch is not readable yet
    // Files of other devices passed over: "<computer>: <file>: <what is wrong>".
    std::vector<std::string> skipped;
    // This device's own head.json did not decode: the round should write a fresh one.
    bool own_head_unreadable = false;
};

Result<PlaceReading> read_place(const sync::SyncStanding& standing, PlaceStore& store);

} // namespace catalog_core::sync_files
