#pragma once
// Records and their JSON forms: a plain struct and ONE field table beside it, read and written by the
// generic reader and writer below. Copy this:
//
//   struct Release {
//       Uuid id;
//       std::string date;
//       std::optional<std::string> country;
//       std::optional<ReleaseKind> kind;
//       int position = 0;                    // a default is the member's initializer
//       bool operator==(const Release&) const = default;
//   };
//
//   constexpr auto describe(For<Release>) {  // found by argument-dependent lookup
//       using json::field;
//       return json::record<Release>("Release",             // "struct Release", "... with 5 elements"
//           field<&Release::id>("id"),                       // required
//           field<&Release::date>("date").alias("day"),      // required, also read as "day"
//           field<&Release::country>("country").defaulted(), // may be absent, and missing at an array's end
//           field<&Release::kind>("kind").optional(),        // may be absent; an array must still hold it
//           field<&Release::position>("position").defaulted().omit_when_empty());
//   }
//
//   auto r = json::read<Release>(value);                     // ReadResult<Release>, from nlohmann::json
//   auto t = json::read_text<Release>(text);                 // straight from text, with positions
//   std::string s = json::to_compact(r.value());             // or to_pretty, to_value
//
// Members: required (the default), .optional() (absent gives the initial value, usually none), or
// .defaulted() (absent, or missing at the end of the array form, gives the initial value). Whether
// null is accepted follows from the member's type (std::optional accepts it). .omit_when_empty()
// leaves a none or empty member out when writing. A member of an odd kind takes its own codec:
// field<&Artwork::owner, OwnerCodec>("owner"), or specialise json::Codec<T> (codec.hpp).
//
// Reading an object: members in any order, unknown ones skipped, the first failing value ends the
// read (members are visited in byte order for a parsed value, in text order for text), then the
// first missing required member in declaration order fails. An array holds the members in
// declaration order. Writing: every member in declaration order.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "catalog_core/domain/json/codec.hpp"
#include "catalog_core/domain/json/reader.hpp"
#include "catalog_core/domain/json/text_reader.hpp"
#include "catalog_core/domain/json/writer.hpp"

namespace catalog_core::json {

namespace detail {

template <class M>
struct member_of;
template <class R, class V>
struct member_of<V R::*> {
    using record = R;
    using value = V;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
bool is_empty_value(const T& v) {
    if constexpr (is_optional<T>::value) return !v.has_value();
    else if constexpr (requires { v.empty(); }) return v.empty();
    else return false;
}

} // namespace detail

template <auto Member, class CustomCodec = void>
struct Field {
    using Record = typename detail::member_of<decltype(Member)>::record;
    using Value = typename detail::member_of<decltype(Member)>::value;
    using Codec = std::conditional_t<std::is_void_v<CustomCodec>, json::Codec<Value>, CustomCodec>;
    static constexpr auto member = Member;

    std::string_view name;
    bool absent_ok = false;     // object form: may be left out
    bool array_default = false; // array form: may be missing at the end
    bool omit_empty = false;    // writing: left out when none or empty
    std::array<std::string_view, 2> aliases{};

    constexpr Field optional() const {
        Field f = *this;
        f.absent_ok = true;
        return f;
    }
    constexpr Field defaulted() const {
        Field f = *this;
        f.absent_ok = true;
        f.array_default = true;
        return f;
    }
    constexpr Field omit_when_empty() const {
        Field f = *this;
        f.omit_empty = true;
        return f;
    }
    constexpr Field alias(std::string_view other) const {
        Field f = *this;
        for (auto& a : f.aliases)
            if (a.empty()) {
                a = other;
                break;
            }
        return f;
    }
};

template <auto Member, class CustomCodec = void>
constexpr Field<Member, CustomCodec> field(std::string_view name) {
    return Field<Member, CustomCodec>{name};
}

template <class R, class... F>
struct RecordTable {
    static constexpr std::size_t size = sizeof...(F);

    std::string_view name;
    std::tuple<F...> fields;
    std::array<std::string_view, size> names{};
    std::array<bool, size> absent_ok{};
    std::array<bool, size> array_default{};
    std::array<std::array<std::string_view, 2>, size> aliases{};
    bool has_aliases = false;

    // Index of the member named (or aliased) `key`, or -1.
    constexpr int find(std::string_view key) const {
        for (std::size_t i = 0; i < size; ++i)
            if (names[i] == key) return static_cast<int>(i);
        if (has_aliases)
            for (std::size_t i = 0; i < size; ++i)
                for (auto a : aliases[i])
                    if (!a.empty() && a == key) return static_cast<int>(i);
        return -1;
    }
};

template <class R, class... F>
constexpr RecordTable<R, F...> record(std::string_view name, F... fields) {
    static_assert((std::is_same_v<typename F::Record, R> && ...), "every field must be a member of the record");
    RecordTable<R, F...> t{name, std::tuple<F...>(fields...)};
    std::size_t i = 0;
    ((t.names[i] = fields.name, t.absent_ok[i] = fields.absent_ok, t.array_default[i] = fields.array_default,
      t.aliases[i] = fields.aliases, t.has_aliases = t.has_aliases || !fields.aliases[0].empty(), ++i),
     ...);
    return t;
}

template <class T>
struct is_record_table : std::false_type {};
template <class R, class... F>
struct is_record_table<RecordTable<R, F...>> : std::true_type {};

template <class R>
concept TabledRecord = std::is_class_v<R> && requires { describe(For<R>{}); } &&
                       is_record_table<decltype(describe(For<R>{}))>::value;

template <TabledRecord R>
inline constexpr auto record_table_of = describe(For<R>{});

// Number of members of a record ("struct Work with 36 elements").
template <TabledRecord R>
inline constexpr std::size_t record_size = std::remove_cvref_t<decltype(record_table_of<R>)>::size;

namespace detail {

template <class R, class Src, std::size_t I>
ReadResult<void> read_member(Src& src, R& r) {
    using F = std::tuple_element_t<I, std::remove_cvref_t<decltype(record_table_of<R>.fields)>>;
    return F::Codec::read(src, r.*(F::member));
}

template <class R, class Src, std::size_t... I>
constexpr auto member_readers(std::index_sequence<I...>) {
    return std::array<ReadResult<void> (*)(Src&, R&), sizeof...(I)>{&read_member<R, Src, I>...};
}

template <class W, class R, class F>
void write_member(W& w, const R& r, const F& f) {
    const auto& v = r.*(F::member);
    if (f.omit_empty && is_empty_value(v)) return;
    w.key(f.name);
    F::Codec::write(w, v);
}

} // namespace detail

template <TabledRecord R, class Src>
ReadResult<void> read_record(Src& src, R& out) {
    constexpr auto& t = record_table_of<R>;
    constexpr std::size_t N = t.size;
    static constexpr auto readers = detail::member_readers<R, Src>(std::make_index_sequence<N>{});

    auto p = TRY(src.peek());
    R r{};
    if (p.kind == Kind::Object) {
        std::array<bool, N> seen{};
        TRY(src.each_member([&](std::string_view key, Src& value) -> ReadResult<void> {
            const int i = t.find(key);
            if (i < 0) return {}; // unknown: skipped whole
            if (seen[i]) return read_fail(value.error(msg::duplicate_field(t.names[i])));
            seen[i] = true;
            return readers[i](value, r);
        }));
        for (std::size_t i = 0; i < N; ++i)
            if (!seen[i] && !t.absent_ok[i]) return read_fail(src.error(msg::missing_field(t.names[i])));
    } else if (p.kind == Kind::Array && src.mode() != ReadMode::Strict) {
        std::size_t count = 0;
        TRY(src.each_element([&](Src& element) -> ReadResult<void> {
            if (count == N) return read_fail(src.surplus_elements(N));
            const std::size_t i = count++;
            return readers[i](element, r);
        }));
        for (std::size_t i = count; i < N; ++i)
            if (!t.array_default[i]) return read_fail(src.error(msg::invalid_length(i, msg::struct_with(t.name, N))));
    } else {
        return read_fail(src.error(msg::invalid_type(p, "struct " + std::string(t.name))));
    }
    out = std::move(r);
    return {};
}

template <TabledRecord R, class W>
void write_record(W& w, const R& r) {
    constexpr auto& t = record_table_of<R>;
    w.begin_object();
    std::apply([&](const auto&... f) { (detail::write_member(w, r, f), ...); }, t.fields);
    w.end_object();
}

template <TabledRecord R>
struct Codec<R> {
    template <class Src>
    static ReadResult<void> read(Src& src, R& out) {
        return read_record(src, out);
    }
    template <class W>
    static void write(W& w, const R& value) {
        write_record(w, value);
    }
};

// ---- whole values ----

// From a parsed value: command arguments (ReadMode::Argument) and stored documents read back.
template <class T>
ReadResult<T> read(const nlohmann::json& value, ReadMode mode = ReadMode::Argument) {
    DomSource src(value, mode);
    T out{};
    TRY(Codec<T>::read(src, out));
    return out;
}

// Straight from JSON text: members in text order, a repeated member refused, errors with positions.
template <class T>
ReadResult<T> read_text(std::string_view text, ReadMode mode = ReadMode::Stored) {
    TextReader src(text, mode);
    T out{};
    TRY(Codec<T>::read(src, out));
    TRY(src.finish());
    return out;
}

// Parses the text whole first (a repeated member keeps its last value), then reads the value.
template <class T>
ReadResult<T> parse_and_read(std::string_view text, ReadMode mode = ReadMode::Argument) {
    auto value = TRY(parse(text));
    return read<T>(value, mode);
}

template <class T, class W>
void write(W& w, const T& value) {
    Codec<T>::write(w, value);
}

// Command results.
template <class T>
std::string to_compact(const T& value) {
    TextWriter w(Layout::Compact);
    Codec<T>::write(w, value);
    return w.take();
}

// Files.
template <class T>
std::string to_pretty(const T& value) {
    TextWriter w(Layout::Pretty);
    Codec<T>::write(w, value);
    return w.take();
}

// A JSON value in memory (its objects then hold their keys in byte order).
template <class T>
nlohmann::json to_value(const T& value) {
    ValueWriter w;
    Codec<T>::write(w, value);
    return w.take();
}

} // namespace catalog_core::json
