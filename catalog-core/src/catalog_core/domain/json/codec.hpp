#pragma once
// Value codecs: how each kind of value is read and written. One specialisation of Codec<T> per kind,
// each written once for both sources (parsed value and text) and for every writer:
//
//   template <> struct Codec<MyType> {
//       template <class Src> static ReadResult<void> read(Src& src, MyType& out);
//       template <class W> static void write(W& w, const MyType& value);
//   };
//
// Provided: text, integers of every width (named u8 ... i64 in errors), f64, bool, std::optional,
// std::vector (lists), std::map<std::string, V> (text maps when V is text), Uuid, the typed
// identifiers, tabled enumerations (enum_table.hpp) and, from record.hpp, tabled records.
// read_variant() below serves enumerations whose values carry data, such as an artwork's owner.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "catalog_core/domain/enum_table.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/reader.hpp"
#include "catalog_core/domain/uuid.hpp"

namespace catalog_core::json {

template <class T>
struct Codec; // specialise for a new kind of value

template <class T, class Src>
ReadResult<void> read_value(Src& src, T& out) {
    return Codec<T>::read(src, out);
}

template <class T, class W>
void write_value(W& w, const T& value) {
    Codec<T>::write(w, value);
}

template <>
struct Codec<std::string> {
    template <class Src>
    static ReadResult<void> read(Src& src, std::string& out) {
        auto p = TRY(src.peek());
        if (p.kind != Kind::String) return read_fail(src.error(msg::invalid_type(p, "a string")));
        out.assign(p.text);
        return {};
    }
    template <class W>
    static void write(W& w, const std::string& value) {
        w.string(value);
    }
};

template <>
struct Codec<bool> {
    template <class Src>
    static ReadResult<void> read(Src& src, bool& out) {
        auto p = TRY(src.peek());
        if (p.kind != Kind::Bool) return read_fail(src.error(msg::invalid_type(p, "a boolean")));
        out = p.boolean;
        return {};
    }
    template <class W>
    static void write(W& w, bool value) {
        w.boolean(value);
    }
};

template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
struct Codec<T> {
    static constexpr std::string_view name = std::is_signed_v<T>
        ? (sizeof(T) == 1 ? "i8" : sizeof(T) == 2 ? "i16" : sizeof(T) == 4 ? "i32" : "i64")
        : (sizeof(T) == 1 ? "u8" : sizeof(T) == 2 ? "u16" : sizeof(T) == 4 ? "u32" : "u64");

    template <class Src>
    static ReadResult<void> read(Src& src, T& out) {
        auto p = TRY(src.peek());
        using L = std::numeric_limits<T>;
        if (p.kind == Kind::Unsigned) {
            if (p.u > static_cast<std::uint64_t>(L::max())) return read_fail(src.error(msg::invalid_value(p, name)));
            out = static_cast<T>(p.u);
            return {};
        }
        if (p.kind == Kind::Signed) {
            if constexpr (std::is_unsigned_v<T>) {
                // A value built in memory may hold a non-negative number as signed.
                if (p.i < 0 || static_cast<std::uint64_t>(p.i) > static_cast<std::uint64_t>(L::max()))
                    return read_fail(src.error(msg::invalid_value(p, name)));
                out = static_cast<T>(p.i);
                return {};
            } else {
                if (p.i < static_cast<std::int64_t>(L::min()) || p.i > static_cast<std::int64_t>(L::max()))
                    return read_fail(src.error(msg::invalid_value(p, name)));
                out = static_cast<T>(p.i);
                return {};
            }
        }
        return read_fail(src.error(msg::invalid_type(p, name)));
    }
    template <class W>
    static void write(W& w, T value) {
        if constexpr (std::is_signed_v<T>) w.integer(static_cast<std::int64_t>(value));
        else w.unsigned_integer(static_cast<std::uint64_t>(value));
    }
};

template <>
struct Codec<double> {
    template <class Src>
    static ReadResult<void> read(Src& src, double& out) {
        auto p = TRY(src.peek());
        switch (p.kind) {
        case Kind::Float: out = p.f; return {};
        case Kind::Unsigned: out = static_cast<double>(p.u); return {};
        case Kind::Signed: out = static_cast<double>(p.i); return {};
        default: return read_fail(src.error(msg::invalid_type(p, "f64")));
        }
    }
    template <class W>
    static void write(W& w, double value) {
        w.number(value);
    }
};

// null (or, in an object, an absent member) is none; anything else is read as the inner value.
template <class T>
struct Codec<std::optional<T>> {
    template <class Src>
    static ReadResult<void> read(Src& src, std::optional<T>& out) {
        auto p = TRY(src.peek());
        if (p.kind == Kind::Null) {
            out.reset();
            return {};
        }
        out.emplace();
        return Codec<T>::read(src, *out);
    }
    template <class W>
    static void write(W& w, const std::optional<T>& value) {
        if (value) Codec<T>::write(w, *value);
        else w.null();
    }
};

// A list: an array only, null included in what is refused.
template <class T>
struct Codec<std::vector<T>> {
    template <class Src>
    static ReadResult<void> read(Src& src, std::vector<T>& out) {
        auto p = TRY(src.peek());
        if (p.kind != Kind::Array) return read_fail(src.error(msg::invalid_type(p, "a sequence")));
        out.clear();
        if constexpr (!Src::from_text) out.reserve(src.size());
        return src.each_element([&](Src& element) -> ReadResult<void> {
            out.emplace_back();
            return Codec<T>::read(element, out.back());
        });
    }
    template <class W>
    static void write(W& w, const std::vector<T>& value) {
        w.begin_array();
        for (const auto& e : value) Codec<T>::write(w, e);
        w.end_array();
    }
};

// A text map (or a map of other values): an object; a repeated key keeps its last value.
template <class V>
struct Codec<std::map<std::string, V>> {
    template <class Src>
    static ReadResult<void> read(Src& src, std::map<std::string, V>& out) {
        auto p = TRY(src.peek());
        if (p.kind != Kind::Object) return read_fail(src.error(msg::invalid_type(p, "a map")));
        out.clear();
        return src.each_member([&](std::string_view key, Src& value) -> ReadResult<void> {
            V v{};
            TRY(Codec<V>::read(value, v));
            out.insert_or_assign(std::string(key), std::move(v));
            return {};
        });
    }
    template <class W>
    static void write(W& w, const std::map<std::string, V>& value) {
        w.begin_object();
        for (const auto& [k, v] : value) {
            w.key(k);
            Codec<V>::write(w, v);
        }
        w.end_object();
    }
};

template <>
struct Codec<Uuid> {
    template <class Src>
    static ReadResult<void> read(Src& src, Uuid& out) {
        auto p = TRY(src.peek());
        if (p.kind != Kind::String) return read_fail(src.error(msg::invalid_type(p, "a formatted UUID string")));
        auto u = Uuid::parse(p.text);
        if (!u) return read_fail(src.error(std::move(u).error()));
        out = *u;
        return {};
    }
    template <class W>
    static void write(W& w, const Uuid& value) {
        char buf[36];
        value.write_text(buf);
        w.string(std::string_view(buf, sizeof buf));
    }
};

// Typed identifiers are bare identifier strings, never objects or arrays.
template <class Tag>
struct Codec<TypedId<Tag>> {
    template <class Src>
    static ReadResult<void> read(Src& src, TypedId<Tag>& out) {
        Uuid u;
        TRY(Codec<Uuid>::read(src, u));
        out = TypedId<Tag>(u);
        return {};
    }
    template <class W>
    static void write(W& w, const TypedId<Tag>& value) {
        Codec<Uuid>::write(w, value.uuid());
    }
};

// ---- enumeration values ----

enum class VariantShape : std::uint8_t {
    Unit,    // "movie", {"movie": null} (and {"movie": {}} in a stored document)
    Newtype, // {"work": <data>}; a plain string is refused
};

namespace detail {

template <class Src>
ReadResult<std::size_t> variant_index(Src& src, std::string_view text, std::span<const std::string_view> texts) {
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == text) return i;
    return read_fail(src.error(msg::unknown_variant(text, texts)));
}

// The member value of a unit variant's object: null, or {} in a stored document.
template <class Src>
ReadResult<void> read_unit_value(Src& src) {
    auto p = TRY(src.peek());
    if (p.kind == Kind::Null) return {};
    if (p.kind == Kind::Object && is_stored(src.mode())) {
        if constexpr (Src::from_text) {
            return src.each_member([&](std::string_view, Src& value) -> ReadResult<void> {
                return read_fail(value.error(msg::invalid_type("map", "unit")));
            });
        } else {
            if (src.size() == 0) return {};
        }
    }
    return read_fail(src.error(msg::invalid_type(p, "unit")));
}

} // namespace detail

// Reads an enumeration value by its texts and returns its index. For VariantShape::Newtype the
// object's member value is handed to data(index, src) to be read as the variant's data; for Unit it
// must be null (or {} in a stored document) and data is not called.
template <class Src, class Data>
ReadResult<std::size_t> read_variant(Src& src, std::span<const std::string_view> texts, VariantShape shape, Data&& data) {
    auto p = TRY(src.peek());
    if (p.kind == Kind::String) {
        const std::size_t index = TRY(detail::variant_index(src, p.text, texts));
        if (shape == VariantShape::Newtype)
            return read_fail(src.error(msg::invalid_type("unit variant", "newtype variant")));
        return index;
    }
    if (p.kind == Kind::Object && shape == VariantShape::Unit && src.mode() == ReadMode::Strict)
        return read_fail(src.error(msg::invalid_type(p, "a string")));
    if (p.kind == Kind::Object) {
        if constexpr (!Src::from_text) {
            if (src.size() != 1) return read_fail(src.error(msg::invalid_value("map", "map with a single key")));
        }
        std::size_t index = 0;
        std::size_t count = 0;
        TRY(src.each_member([&](std::string_view key, Src& value) -> ReadResult<void> {
            if (++count > 1) return read_fail(value.error("expected `}`"));
            index = TRY(detail::variant_index(value, key, texts));
            if (shape == VariantShape::Unit) return detail::read_unit_value(value);
            return data(index, value);
        }));
        if (count == 0) return read_fail(src.error("expected value")); // text only: {} was seen
        return index;
    }
    if constexpr (Src::from_text) return read_fail(src.error("expected value"));
    else return read_fail(src.error(msg::invalid_type(p, "string or map")));
}

template <class Src>
ReadResult<std::size_t> read_variant(Src& src, std::span<const std::string_view> texts) {
    return read_variant(src, texts, VariantShape::Unit, [](std::size_t, Src&) -> ReadResult<void> { return {}; });
}

// Writes {"tag": data} for a value that carries data.
template <class W, class T>
void write_variant(W& w, std::string_view tag, const T& data) {
    w.begin_object();
    w.key(tag);
    Codec<T>::write(w, data);
    w.end_object();
}

template <TabledEnum E>
struct Codec<E> {
    template <class Src>
    static ReadResult<void> read(Src& src, E& out) {
        constexpr auto& t = enum_table_of<E>;
        const std::size_t i = TRY(read_variant(src, std::span<const std::string_view>(t.texts)));
        out = t.entries[i].value;
        return {};
    }
    template <class W>
    static void write(W& w, E value) {
        w.string(enum_text(value));
    }
};

// Any JSON value kept whole, read through the record sources: from text it keeps the reader's depth
// limit and positions; an object's repeated member keeps its later value.
struct WholeValueCodec {
    template <class Src>
    static ReadResult<void> read(Src& src, nlohmann::json& out) {
        auto p = TRY(src.peek());
        switch (p.kind) {
        case Kind::Null: out = nullptr; return {};
        case Kind::Bool: out = p.boolean; return {};
        case Kind::Unsigned: out = p.u; return {};
        case Kind::Signed: out = p.i; return {};
        case Kind::Float: out = p.f; return {};
        case Kind::String: out = std::string(p.text); return {};
        case Kind::Array:
            out = nlohmann::json::array();
            return src.each_element([&](Src& element) -> ReadResult<void> {
                nlohmann::json v;
                TRY(read(element, v));
                out.push_back(std::move(v));
                return {};
            });
        case Kind::Object:
            out = nlohmann::json::object();
            return src.each_member([&](std::string_view key, Src& value) -> ReadResult<void> {
                nlohmann::json v;
                TRY(read(value, v));
                out[std::string(key)] = std::move(v);
                return {};
            });
        }
        return read_fail(src.error("expected value"));
    }
    template <class W>
    static void write(W& w, const nlohmann::json& value) {
        w.value(value);
    }
};

} // namespace catalog_core::json
