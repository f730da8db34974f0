#pragma once
// The suggestion lists of the edition forms (the values the catalogue uses, most used first, then
// the common values it does not use yet) and the reference data that the front end loads in one
// read and that carries them.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/db/vocabulary.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/domain/reference.hpp"

namespace catalog_core {

// Written only, compact; the member order is the key order.
struct ReferenceData {
    std::vector<Language> languages;                // by English name
    std::vector<LanguageVariant> language_variants; // by language code, then code
    std::vector<Genre> genres;                      // live, by name NOCASE
    std::vector<Tag> tags;                          // live, by name NOCASE
    std::vector<Category> categories;               // live, in tree order
    db::Vocabulary vocabulary;
    bool operator==(const ReferenceData&) const = default;
};
constexpr auto describe(For<ReferenceData>) {
    using json::field;
    using R = ReferenceData;
    return json::record<R>("ReferenceData", field<&R::languages>("languages"),
                           field<&R::language_variants>("languageVariants"), field<&R::genres>("genres"),
                           field<&R::tags>("tags"), field<&R::categories>("categories"),
                           field<&R::vocabulary>("vocabulary"));
}

namespace vocabulary_lists {

// The used values as given, then each fixed value in order unless the list already holds one equal
// to it with ASCII letters compared without case (other bytes exactly).
std::vector<std::string> merge(std::vector<std::string> used, std::span<const std::string_view> fixed);

} // namespace vocabulary_lists

} // namespace catalog_core
