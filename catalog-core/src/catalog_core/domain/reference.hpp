#pragma once
// The reference records that works, editions and tracks point at: categories (a tree), tags,
// genres, languages and their dubbing or regional variants, and the person a search finds.
#include <cstdint>
#include <optional>
#include <string>

#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core {

struct Category {
    CategoryId id;
    std::string name;
    std::optional<CategoryId> parent_id; // none: first level
    std::int32_t position = 0;           // among the siblings, from 0
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool operator==(const Category&) const = default;
};
constexpr auto describe(For<Category>) {
    using json::field;
    using C = Category;
    return json::record<C>("Category", field<&C::id>("id"), field<&C::name>("name"),
                           field<&C::parent_id>("parentId").defaulted(), field<&C::position>("position").defaulted(),
                           field<&C::created_at>("createdAt").defaulted(), field<&C::updated_at>("updatedAt").defaulted());
}

struct Tag {
    TagId id;
    std::string name;
    std::optional<std::string> color; // opaque: stored and returned unchanged
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool operator==(const Tag&) const = default;
};
constexpr auto describe(For<Tag>) {
    using json::field;
    return json::record<Tag>("Tag", field<&Tag::id>("id"), field<&Tag::name>("name"), field<&Tag::color>("color").optional(),
                             field<&Tag::created_at>("createdAt").defaulted(),
                             field<&Tag::updated_at>("updatedAt").defaulted());
}

struct Genre {
    GenreId id;
    std::string name;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool operator==(const Genre&) const = default;
};
constexpr auto describe(For<Genre>) {
    using json::field;
    return json::record<Genre>("Genre", field<&Genre::id>("id"), field<&Genre::name>("name"),
                               field<&Genre::created_at>("createdAt").defaulted(),
                               field<&Genre::updated_at>("updatedAt").defaulted());
}

// Keyed by its code, not by a UUID.
struct Language {
    std::string code; // BCP 47 subtag in lower case; also "und" and "zxx"
    std::string name_en;
    std::string name_fr;
    std::optional<std::string> native_name;
    std::optional<std::string> flag_region; // lower-case country code of the flag shown
    bool is_custom = false;                 // added by the user or an import
    bool operator==(const Language&) const = default;
};
constexpr auto describe(For<Language>) {
    using json::field;
    using L = Language;
    return json::record<L>("Language", field<&L::code>("code"), field<&L::name_en>("nameEn"),
                           field<&L::name_fr>("nameFr"), field<&L::native_name>("nativeName").optional(),
                           field<&L::flag_region>("flagRegion").optional(), field<&L::is_custom>("isCustom").defaulted());
}

// Written only.
struct LanguageVariant {
    std::string code; // "vff", "en-us", "es-419"
    std::string language_code;
    std::string label_en;
    std::string label_fr;
    std::optional<std::string> flag_region;
    bool operator==(const LanguageVariant&) const = default;
};
constexpr auto describe(For<LanguageVariant>) {
    using json::field;
    using V = LanguageVariant;
    return json::record<V>("LanguageVariant", field<&V::code>("code"), field<&V::language_code>("languageCode"),
                           field<&V::label_en>("labelEn"), field<&V::label_fr>("labelFr"),
                           field<&V::flag_region>("flagRegion").optional());
}

// A person found by a search; written only.
struct PersonRef {
    PersonId id;
    std::string name;
    bool operator==(const PersonRef&) const = default;
};
constexpr auto describe(For<PersonRef>) {
    using json::field;
    return json::record<PersonRef>("PersonRef", field<&PersonRef::id>("id"), field<&PersonRef::name>("name"));
}

} // namespace catalog_core
