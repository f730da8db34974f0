/*
 * Wraps a source's own message, unchanged, in an error of the source kind.
 */
#include "catalog_core/integrations/source/metadata_source.hpp"

namespace catalog_core {

CatalogError source_failed(std::string text) { return CatalogError::with_text(ErrorKind::Source, std::move(text)); }

} // namespace catalog_core
