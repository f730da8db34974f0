#pragma once
// TitleChoice: which title of a work is meant, its original title or one of its own titles by id.
// JSON {"kind":"original"} / {"kind":"title","id":"..."} (also the array forms ["original"] and
// ["title", id]); stored as the text "original" or the title's id.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/domain/enums.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/domain/uuid.hpp"

namespace catalog_core {

struct TitleChoice {
    TitleChoiceKind kind = TitleChoiceKind::Original;
    Uuid id; // the WorkTitle's id; meaningless for Original

    static TitleChoice original() { return {}; }
    static TitleChoice title(const Uuid& id) { return {TitleChoiceKind::Title, id}; }
    bool is_original() const { return kind == TitleChoiceKind::Original; }

    friend bool operator==(const TitleChoice& a, const TitleChoice& b) {
        return a.kind == b.kind && (a.kind == TitleChoiceKind::Original || a.id == b.id);
    }

    // "original", or the id in its 36-character form.
    static std::string to_column_text(const TitleChoice& choice);
    // Exactly "original", else any identifier form; anything else gives none.
    static std::optional<TitleChoice> from_column_text(std::string_view text);
};

namespace title_ids {
// The column texts joined by "," (the empty list gives the empty text).
std::string join_column_text(const std::vector<TitleChoice>& choices);
// Split at every ","; pieces that give no choice are dropped (the empty text gives the empty list).
std::vector<TitleChoice> split_column_text(std::string_view text);
} // namespace title_ids

namespace json {

// An internally tagged value: the tag "kind" is looked at first, whatever the member order.
template <>
struct Codec<TitleChoice> {
    static constexpr std::string_view kKinds[] = {"original", "title"};

    template <class Src>
    static ReadResult<void> read(Src& src, TitleChoice& out) {
        auto p = TRY(src.peek());
        if (p.kind == Kind::Object) return read_object(src, out);
        if (p.kind == Kind::Array) return read_array(src, out);
        return read_fail(src.error(msg::invalid_type(p, "internally tagged enum TitleChoice")));
    }

    template <class W>
    static void write(W& w, const TitleChoice& c) {
        w.begin_object();
        w.key("kind");
        w.string(enum_text(c.kind));
        if (!c.is_original()) {
            w.key("id");
            Codec<Uuid>::write(w, c.id);
        }
        w.end_object();
    }

private:
    // A scalar kept past the reading of its neighbours.
    struct Kept {
        Peek peek;
        std::string text;
        const Peek& get() {
            peek.text = text;
            return peek;
        }
    };

    static Kept keep(const Peek& p) {
        Kept k{p, std::string(p.text)};
        return k;
    }

    template <class Src>
    static ReadResult<TitleChoiceKind> kind_of(Src& src, const Peek& p) {
        if (p.kind == Kind::String) {
            const std::size_t i = TRY(detail::variant_index(src, p.text, std::span<const std::string_view>(kKinds)));
            return static_cast<TitleChoiceKind>(i);
        }
        // Stored documents were once written with the variant's index.
        if (p.kind == Kind::Unsigned && is_stored(src.mode())) {
            if (p.u < 2) return static_cast<TitleChoiceKind>(p.u);
            return read_fail(src.error(msg::invalid_value(p, "variant index 0 <= i < 2")));
        }
        return read_fail(src.error(msg::invalid_type(p, "variant identifier")));
    }

    template <class Src>
    static ReadResult<Uuid> id_of(Src& src, const Peek& p) {
        if (p.kind != Kind::String) return read_fail(src.error(msg::invalid_type(p, "a formatted UUID string")));
        auto u = Uuid::parse(p.text);
        if (!u) return read_fail(src.error(std::move(u).error()));
        return *u;
    }

    template <class Src>
    static ReadResult<void> read_object(Src& src, TitleChoice& out) {
        std::optional<Kept> kind, id;
        TRY(src.each_member([&](std::string_view key, Src& value) -> ReadResult<void> {
            std::optional<Kept>* slot = key == "kind" ? &kind : key == "id" ? &id : nullptr;
            if (!slot) return {};
            if (slot->has_value()) return read_fail(value.error(msg::duplicate_field(key)));
            auto v = TRY(value.peek());
            // Only scalars are kept; an array or object is skipped and judged by its kind alone.
            *slot = keep(v);
            return {};
        }));
        if (!kind) return read_fail(src.error(msg::missing_field("kind")));
        out.kind = TRY(kind_of(src, kind->get()));
        if (out.is_original()) return {};
        if (!id) return read_fail(src.error(msg::missing_field("id")));
        out.id = TRY(id_of(src, id->get()));
        return {};
    }

    template <class Src>
    static ReadResult<void> read_array(Src& src, TitleChoice& out) {
        std::size_t count = 0;
        TRY(src.each_element([&](Src& element) -> ReadResult<void> {
            const std::size_t i = count++;
            if (i == 0) {
                auto p = TRY(element.peek());
                out.kind = TRY(kind_of(element, p));
            } else if (i == 1 && !out.is_original()) {
                auto p = TRY(element.peek());
                out.id = TRY(id_of(element, p));
            }
            return {}; // further elements are only counted
        }));
        if (count == 0) return read_fail(src.error(msg::missing_field("kind")));
        const std::size_t rest = count - 1;
        if (out.is_original()) {
            if (rest != 0) return read_fail(src.error(msg::invalid_length(rest, "0 elements in sequence")));
            return {};
        }
        if (rest == 0) return read_fail(src.error(msg::invalid_length(0, "struct variant TitleChoice::Title with 1 element")));
        if (rest > 1) return read_fail(src.error(msg::invalid_length(rest, "1 element in sequence")));
        return {};
    }
};

} // namespace json

} // namespace catalog_core
