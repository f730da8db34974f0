#pragma once
// One state of the open library, read at leisure by an export or a backup: a read-only connection
// of its own on the catalogue's database file, whose read transaction is begun and fixed by a first
// read while the caller holds the catalogue lock. The catalogue's connection goes on writing (WAL)
// while the snapshot reads what was committed when it opened, and the originals its artworks name
// stay pinned in the image store until the snapshot is dropped.
#include <cstdint>
#include <filesystem>
#include <utility>

#include "catalog_core/catalog/image_pins.hpp"
#include "catalog_core/db/database.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core {

class Catalog;

// (live top-level works, live editions) as a connection reads them; Catalog::counts on its own.
Result<std::pair<std::int32_t, std::int32_t>> live_counts(db::Database& db);

class LibrarySnapshot {
public:
    // Under the catalogue lock, on the open library's catalogue and its folder; "library.unavailable"
    // for a catalogue that has no file (the in-memory stand-in).
    static Result<LibrarySnapshot> open(Catalog& catalog, const std::filesystem::path& library);

    LibrarySnapshot(LibrarySnapshot&&) noexcept = default;
    LibrarySnapshot& operator=(LibrarySnapshot&&) noexcept = default;

    db::Database& database() { return db_; }
    const std::filesystem::path& library() const { return library_; }
    // When it was taken, in milliseconds since the Unix epoch.
    std::int64_t taken_at() const { return taken_at_; }
    // Ends the read once everything is read, so that checkpoints no longer wait for it; the images
    // stay pinned until the snapshot is dropped. Later reads would see a later state.
    void end_read();
    // How many image digests the snapshot pins.
    std::size_t pinned_images() const { return pin_.size(); }

private:
    LibrarySnapshot(db::Database db, std::filesystem::path library, std::int64_t taken_at, media::ImagePin pin)
        : db_(std::move(db)), library_(std::move(library)), taken_at_(taken_at), pin_(std::move(pin)) {}

    db::Database db_;
    std::filesystem::path library_;
    std::int64_t taken_at_ = 0;
    media::ImagePin pin_;
};

} // namespace catalog_core
