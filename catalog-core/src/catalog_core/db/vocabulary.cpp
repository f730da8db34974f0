#include "catalog_core/db/vocabulary.hpp"

namespace catalog_core::db {

// The record is written through its field table alone.
static_assert(std::tuple_size_v<decltype(describe(For<Vocabulary>{}).fields)> == 24);

} // namespace catalog_core::db
