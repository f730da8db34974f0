#pragma once
// Source values going into a work: the links of a record's genres and credits to the catalogue, one
// field written into a work, titles and external ids filled from a later source, and a series'
// source seasons proposed as season and episode works. Everything works on copies; the database is
// only read. New records get fresh v7 ids, separately in each work; a failure to make one is an
// error, never a weaker id.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/catalog/pending_import.hpp"
#include "catalog_core/integrations/source/merge_texts.hpp"

namespace catalog_core::source_merge {

struct CreditPerson {
    PersonId id;
    std::string name;
    bool operator==(const CreditPerson&) const = default;
};

struct SourceLinks {
    std::vector<GenreLink> genres;            // at most one per catalogue genre
    std::vector<CreditPerson> credit_people;  // one per credit of the record
    std::vector<PersonLink> people_links;     // one per distinct source id
    bool operator==(const SourceLinks&) const = default;
};

Result<SourceLinks> source_links(const ImportedWork& record, Lookups& lookups);

// Writes the work's fields of `field` from the record.
Result<void> apply_field(ImportField field, Work& work, const ImportedWork& record, const ImportedWork* base,
                         const TitleLanguages& languages, const SourceLinks& links, Lookups& lookups);

// Localized titles of the record in a configured title language that neither an earlier record nor
// the work has; true when any was appended.
Result<bool> fill_titles(Work& local, Work& remote, const std::vector<const ImportedWork*>& earlier,
                         const ImportedWork& record, const TitleLanguages& languages);
// The record's ids of providers the local work lacks; true when any was taken.
bool fill_external_ids(Work& local, Work& remote, const ImportedWork& record);

// Each season with the following children whose parent it is, in the given order.
std::vector<SeasonInput> season_groups(const std::vector<Work>& children);

struct SeasonMerge {
    std::vector<SeasonInput> seasons;
    std::int32_t created = 0;
    std::int32_t updated = 0;
    std::int32_t conflicts = 0;
    bool operator==(const SeasonMerge&) const = default;
};
Result<SeasonMerge> merge_seasons(const std::vector<Work>& children, const WorkId& series_id,
                                  const std::vector<ImportedSeason>* base_seasons,
                                  const std::vector<ImportedSeason>& seasons);

// The year the first four bytes of an air date give ("+123x" gives 123), or none.
std::optional<std::int32_t> air_date_year(const std::optional<std::string>& date);

} // namespace catalog_core::source_merge
