#pragma once
// The findings of a normalised work or edition, in rule order, each at the JSON path of the
// offending value. Pure: reads the record only, never stops early. A repeated value is reported at
// every later occurrence, never at the first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "catalog_core/domain/edition.hpp"
#include "catalog_core/domain/issue.hpp"
#include "catalog_core/domain/work.hpp"

namespace catalog_core::validation {

Issues validate_work(const Work& work);
Issues validate_edition(const Edition& edition);

// A partial date: "YYYY", "YYYY-MM" or "YYYY-MM-DD" (month 01-12, day 01-31, not checked against
// the month).
bool is_date(std::string_view text);
// Per element in order, then the repeated providers (all but "other"); paths "externalIds[i]...".
void validate_external_ids(Issues& issues, const std::vector<ExternalId>& external_ids);
// {path, out_of_range, error} when the value is given and not greater than 0.
void check_positive(Issues& issues, std::string_view path, std::optional<std::int32_t> value);
// {path + ".discId", unknown_reference, error} when the disc id is given and names no disc.
void check_track_disc(const std::unordered_set<Uuid>& disc_ids, Issues& issues, std::string_view path,
                      const std::optional<Uuid>& disc_id);

// The GS1 check digit (EAN-8, UPC-A, EAN-13, GTIN-14) of the digits before it.
char gs1_check_digit(std::string_view digits_without_check);

} // namespace catalog_core::validation
