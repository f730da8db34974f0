#include "catalog_core/domain/work.hpp"

namespace catalog_core {

nlohmann::json ExternalId::to_value() const { return json::to_value(*this); }

} // namespace catalog_core
