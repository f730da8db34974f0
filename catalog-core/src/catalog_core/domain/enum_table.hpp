#pragma once
// One table per enumeration: each value with its one text, which is both its JSON text and its
// stored text. Declare it beside the enumeration, found by argument-dependent lookup:
//
//   enum class Condition : std::uint8_t { Sealed, Mint };
//   constexpr auto describe(For<Condition>) {
//       return enum_table<Condition>("Condition", {{Condition::Sealed, "sealed"}, {Condition::Mint, "mint"}});
//   }
//
// Entries stand in declaration order (the order in which errors list the texts).
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace catalog_core {

// The tag through which a type's table (enumeration or record) is found.
template <class T>
struct For {};

template <class E>
struct EnumEntry {
    E value;
    std::string_view text;
};

template <class E, std::size_t N>
struct EnumTable {
    std::string_view name; // "WorkKind", as in "unknown WorkKind code: "
    std::array<EnumEntry<E>, N> entries;
    std::array<std::string_view, N> texts;

    constexpr std::optional<E> find(std::string_view text) const {
        for (const auto& e : entries)
            if (e.text == text) return e.value;
        return std::nullopt;
    }
    constexpr std::string_view text_of(E value) const {
        const auto i = static_cast<std::size_t>(value);
        if (i < N && entries[i].value == value) return entries[i].text;
        for (const auto& e : entries)
            if (e.value == value) return e.text;
        return {};
    }
    constexpr bool in_declaration_order() const {
        for (std::size_t i = 0; i < N; ++i)
            if (static_cast<std::size_t>(entries[i].value) != i) return false;
        return true;
    }
};

template <class E, std::size_t N>
constexpr EnumTable<E, N> enum_table(std::string_view name, const EnumEntry<E> (&entries)[N]) {
    EnumTable<E, N> t{name, {}, {}};
    for (std::size_t i = 0; i < N; ++i) {
        t.entries[i] = entries[i];
        t.texts[i] = entries[i].text;
    }
    return t;
}

template <class E>
concept TabledEnum = std::is_enum_v<E> && requires { describe(For<E>{}); };

template <TabledEnum E>
inline constexpr auto enum_table_of = describe(For<E>{});

// The value's text ("burned_copy").
template <TabledEnum E>
constexpr std::string_view enum_text(E value) {
    return enum_table_of<E>.text_of(value);
}

// The value whose text is exactly `text` (byte for byte: no case folding, no trimming).
template <TabledEnum E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
    return enum_table_of<E>.find(text);
}

// Every value, in declaration order.
template <TabledEnum E>
constexpr auto enum_values() {
    std::array<E, enum_table_of<E>.entries.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = enum_table_of<E>.entries[i].value;
    return out;
}

} // namespace catalog_core
