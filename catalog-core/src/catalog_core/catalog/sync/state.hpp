#pragma once
// Unit and row states: every row of a unit with the clock at which it was added, the clock of its
// removal, its values and the clocks of values changed since; their JSON form; and the merge of
// two states of one unit, value by value, the later clock winning.
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "catalog_core/catalog/sync/hlc.hpp"
#include "catalog_core/catalog/sync/sync_repo.hpp"
#include "catalog_core/domain/json/record.hpp"

namespace catalog_core::sync {

using sync_repo::UnitKind;
using sync_repo::UnitRows;
using sync_repo::ValueMap;

// Same type and content: an integer never equals a number with a fraction part (1 and 1.0 differ),
// the signed and unsigned forms of one integer are equal.
bool json_equal(const nlohmann::json& a, const nlohmann::json& b);

struct RowState {
    std::string a;                        // added (or added again, or revived)
    std::optional<std::string> r;         // removed
    ValueMap v;                           // the values, kept after a removal
    std::map<std::string, std::string> c; // clocks of values whose clock is not `a`

    bool is_live() const { return !r || *r < a; }
    // The clock of the value of a column.
    const std::string& clock(const std::string& column) const;

    // On equal clocks `mine` wins.
    static RowState merge(const RowState& mine, const RowState& theirs);

    friend bool operator==(const RowState& x, const RowState& y);
};

using TableRows = std::map<std::string, RowState>;

// One value lost in a merge; `column` none for a whole row lost to a removal.
struct MergeConflict {
    std::string table;
    std::string key;
    std::optional<std::string> column;
    nlohmann::json kept;
    nlohmann::json lost;
};

struct UnitState {
    UnitKind kind = UnitKind::Language;
    std::string id;
    std::map<std::string, TableRows> rows;

    // "[" the id as a JSON string "]".
    static std::string root_key(std::string_view id);
    void drop_empty_tables();

    const RowState* root_row() const;
    bool is_live() const;
    // The newest clock anywhere in the state; none without rows.
    std::optional<std::string> clock_of() const;
    // The clock of the root row's value in a column; none without a root row.
    std::optional<std::string> value_clock(const std::string& column) const;
    // What the catalogue should hold: empty when the unit is absent or removed.
    UnitRows live_rows() const;
    // Rows removed together with the unit become live again as of `clock`.
    void revive(const std::string& clock);
    // The root row's "deleted_at" emptied as of `clock`; false when it was not set.
    bool undelete(const std::string& clock);
    // The clock at which the root row's "deleted_at" was set; none when it is not set.
    std::optional<std::string> deleted_clock() const;

    // The result has the kind and id of `local`; conflicts only against a `before`.
    static std::pair<UnitState, std::vector<MergeConflict>> merge(const UnitState& local, const UnitState& incoming,
                                                                  const UnitState* before);
    // `old` with every change of `current` stamped at `clock`; rows gone from `current` removed.
    static UnitState diff_stamp(const UnitState& old, const UnitRows& current, const std::string& clock);

    std::string to_json() const;
    // The message of the reader (with its position) when the text is not a state.
    static tl::expected<UnitState, std::string> from_json(std::string_view text);
    static tl::expected<UnitState, std::string> from_json(std::span<const std::byte> bytes);

    friend bool operator==(const UnitState&, const UnitState&) = default;
};

// A stored base or pending state: "sync.format" when it does not read.
Result<UnitState> read_stored_state(std::string_view text);

// ---- JSON codecs of the states

// Any JSON value, read through the record layer's sources: objects keep a repeated member's
// later value, nesting is bounded by the source.
struct AnyValueCodec {
    template <class Src>
    static json::ReadResult<void> read(Src& src, nlohmann::json& out) {
        auto p = TRY(src.peek());
        switch (p.kind) {
        case json::Kind::Null: out = nullptr; return {};
        case json::Kind::Bool: out = p.boolean; return {};
        case json::Kind::Unsigned: out = p.u; return {};
        case json::Kind::Signed: out = p.i; return {};
        case json::Kind::Float: out = p.f; return {};
        case json::Kind::String: out = std::string(p.text); return {};
        case json::Kind::Array:
            out = nlohmann::json::array();
            return src.each_element([&](Src& element) -> json::ReadResult<void> {
                nlohmann::json v;
                TRY(read(element, v));
                out.push_back(std::move(v));
                return {};
            });
        case json::Kind::Object:
            out = nlohmann::json::object();
            return src.each_member([&](std::string_view key, Src& value) -> json::ReadResult<void> {
                nlohmann::json v;
                TRY(read(value, v));
                out[std::string(key)] = std::move(v);
                return {};
            });
        }
        return json::read_fail(src.error("expected value"));
    }
    template <class W>
    static void write(W& w, const nlohmann::json& value) {
        w.value(value);
    }
};

// A map of text keys whose values take their own codec; a repeated key keeps its later value.
template <class V, class ValueCodec>
struct MapCodec {
    template <class Src>
    static json::ReadResult<void> read(Src& src, std::map<std::string, V>& out) {
        auto p = TRY(src.peek());
        if (p.kind != json::Kind::Object) return json::read_fail(src.error(json::msg::invalid_type(p, "a map")));
        out.clear();
        return src.each_member([&](std::string_view key, Src& value) -> json::ReadResult<void> {
            V v{};
            TRY(ValueCodec::read(value, v));
            out.insert_or_assign(std::string(key), std::move(v));
            return {};
        });
    }
    template <class W>
    static void write(W& w, const std::map<std::string, V>& value) {
        w.begin_object();
        for (const auto& [k, v] : value) {
            w.key(k);
            ValueCodec::write(w, v);
        }
        w.end_object();
    }
};

// A kind is a string naming one of the eight kinds, case-sensitive.
struct UnitKindCodec {
    template <class Src>
    static json::ReadResult<void> read(Src& src, UnitKind& out) {
        auto p = TRY(src.peek());
        if (p.kind != json::Kind::String) return json::read_fail(src.error(json::msg::invalid_type(p, "variant identifier")));
        constexpr auto& t = enum_table_of<UnitKind>;
        const auto kind = t.find(p.text);
        if (!kind) return json::read_fail(src.error(json::msg::unknown_variant(p.text, t.texts)));
        out = *kind;
        return {};
    }
    template <class W>
    static void write(W& w, UnitKind value) {
        w.string(enum_text(value));
    }
};

constexpr auto describe(For<RowState>) {
    using json::field;
    return json::record<RowState>(
        "RowState", field<&RowState::a, ClockCodec>("a"),
        field<&RowState::r, OptionalClockCodec>("r").optional().omit_when_empty(),
        field<&RowState::v, MapCodec<nlohmann::json, AnyValueCodec>>("v"),
        field<&RowState::c, MapCodec<std::string, ClockCodec>>("c").optional().omit_when_empty());
}

constexpr auto describe(For<UnitState>) {
    using json::field;
    return json::record<UnitState>("UnitState", field<&UnitState::kind, UnitKindCodec>("kind"),
                                   field<&UnitState::id>("id"), field<&UnitState::rows>("rows"));
}

} // namespace catalog_core::sync
