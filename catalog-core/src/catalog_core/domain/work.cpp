/*
 * Gives an external id its JSON form and builds a new work around a generated id.
 */
#include "catalog_core/domain/work.hpp"

namespace catalog_core {

nlohmann::json ExternalId::to_value() const { return json::to_value(*this); }

Result<Work> Work::with_title(std::string title) {
    Work work;
    work.id = TRY(WorkId::generate());
    work.original_title = std::move(title);
    return work;
}

} // namespace catalog_core
