#pragma once
// The canonical form of a work or an edition, made in place before it is validated and saved:
// trimmed texts, absent instead of empty optional texts, codes in their case, cleaned lists, tidy
// title choices, viewings in date order. Never fails and never adds findings.
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/domain/edition.hpp"
#include "catalog_core/domain/work.hpp"

namespace catalog_core::validation {

void normalize_work(Work& work);
void normalize_edition(Edition& edition);
// Provider trimmed and lower-cased, value trimmed, label kept only for the provider "other".
void normalize_external_ids(std::vector<ExternalId>& external_ids);
// Trims (Unicode White_Space) and makes the text absent when nothing remains.
void trim_optional(std::optional<std::string>& text);

} // namespace catalog_core::validation
