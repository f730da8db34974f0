#pragma once
// Typed identifiers: one Uuid each, named by what they identify, so that a work's id cannot be passed
// where an edition's is meant. Their JSON and text forms are those of a bare Uuid.
#include <compare>
#include <functional>
#include <string>

#include "catalog_core/domain/uuid.hpp"

namespace catalog_core {

template <class Tag>
class TypedId {
public:
    constexpr TypedId() = default;
    constexpr explicit TypedId(const Uuid& uuid) : uuid_(uuid) {}

    // A new version 7 identifier.
    static Result<TypedId> generate() {
        auto u = Uuid::new_v7();
        if (!u) return fail(std::move(u).error());
        return TypedId(*u);
    }
    static std::optional<TypedId> try_parse(std::string_view text) {
        if (auto u = Uuid::try_parse(text)) return TypedId(*u);
        return std::nullopt;
    }

    const Uuid& uuid() const { return uuid_; }
    std::string to_string() const { return uuid_.to_string(); }
    bool is_nil() const { return uuid_.is_nil(); }

    friend constexpr bool operator==(const TypedId&, const TypedId&) = default;
    friend constexpr auto operator<=>(const TypedId&, const TypedId&) = default;

private:
    Uuid uuid_;
};

namespace id_tags {
struct Work {};
struct Edition {};
struct Cut {};
struct Genre {};
struct Tag {};
struct Category {};
struct Person {};
struct Artwork {};
} // namespace id_tags

using WorkId = TypedId<id_tags::Work>;
using EditionId = TypedId<id_tags::Edition>;
using CutId = TypedId<id_tags::Cut>;
using GenreId = TypedId<id_tags::Genre>;
using TagId = TypedId<id_tags::Tag>;
using CategoryId = TypedId<id_tags::Category>;
using PersonId = TypedId<id_tags::Person>;
using ArtworkId = TypedId<id_tags::Artwork>;

} // namespace catalog_core

template <class Tag>
struct std::hash<catalog_core::TypedId<Tag>> {
    std::size_t operator()(const catalog_core::TypedId<Tag>& id) const noexcept {
        return std::hash<catalog_core::Uuid>{}(id.uuid());
    }
};
