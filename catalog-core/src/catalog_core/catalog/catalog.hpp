#pragma once
// Catalog: the facade over one open library database; dropping it closes the connection.
#include <cstdint>
#include <filesystem>

#include "catalog_core/db/database.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core {

class Catalog {
public:
    // Opens library_dir/catalog.db, making the folder and the database when they are missing, and
    // brings the database to the current schema.
    static Result<Catalog> open(const std::filesystem::path& library_dir);
    // An empty catalogue with the whole schema, in memory.
    static Result<Catalog> open_in_memory();

    Catalog(Catalog&&) noexcept = default;
    Catalog& operator=(Catalog&&) noexcept = default;
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    // The number of migrations applied.
    Result<std::uint32_t> schema_version();

    db::Database& database() { return db_; }

private:
    explicit Catalog(db::Database db) : db_(std::move(db)) {}

    db::Database db_;
};

} // namespace catalog_core
