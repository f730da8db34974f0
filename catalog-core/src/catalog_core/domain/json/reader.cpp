/*
 * Builds the JSON reader's error messages, describes DOM values as Peeks, and parses text into a
 * DOM within limits. In a bounded parse the SAX parser sends its events to BoundedDom, which
 * tracks depth, asks ValueBounds whether to keep, skip or refuse, and passes only what is kept to
 * nlohmann's builder. ValueBounds is a state machine that relies on getting the events in document
 * order. parse_with then turns a stop or a nlohmann exception into a ReadError.
 */
#include "catalog_core/domain/json/reader.hpp"

#include <optional>

#include "catalog_core/domain/issue.hpp"
#include "catalog_core/domain/json/text_reader.hpp"
#include "catalog_core/domain/json/writer.hpp"

namespace catalog_core::json {

namespace msg {

std::string found(const Peek& p) {
    switch (p.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return p.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return "integer `" + std::to_string(p.u) + "`";
    case Kind::Signed: return "integer `" + std::to_string(p.i) + "`";
    case Kind::Float: return "floating point `" + format_f64(p.f) + "`";
    case Kind::String: return "string " + debug_quote(p.text);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    }
    return "null";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    std::string s = "invalid type: ";
    s += found;
    s += ", expected ";
    s += expected;
    return s;
}

std::string invalid_type(const Peek& p, std::string_view expected) { return invalid_type(found(p), expected); }

std::string invalid_value(std::string_view found, std::string_view expected) {
    std::string s = "invalid value: ";
    s += found;
    s += ", expected ";
    s += expected;
    return s;
}

std::string invalid_value(const Peek& p, std::string_view expected) { return invalid_value(found(p), expected); }

std::string invalid_length(std::size_t n, std::string_view expected) {
    return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }
std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string expected_texts(std::span<const std::string_view> texts) {
    auto quoted = [](std::string_view t) { return "`" + std::string(t) + "`"; };
    if (texts.empty()) return "there are no variants";
    if (texts.size() == 1) return quoted(texts[0]);
    if (texts.size() == 2) return quoted(texts[0]) + " or " + quoted(texts[1]);
    std::string s = "one of ";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) s += ", ";
        s += quoted(texts[i]);
    }
    return s;
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> texts) {
    return "unknown variant `" + std::string(text) + "`, expected " + expected_texts(texts);
}

std::string struct_with(std::string_view record, std::size_t members) {
    return "struct " + std::string(record) + " with " + std::to_string(members) +
           (members == 1 ? " element" : " elements");
}

} // namespace msg

Peek DomSource::peek_value() const {
    using T = nlohmann::json::value_t;
    Peek p;
    switch (v_->type()) {
    case T::null:
    case T::discarded:
    case T::binary: p.kind = Kind::Null; break; // a parse never yields binary
    case T::boolean: p.kind = Kind::Bool; p.boolean = v_->get<bool>(); break;
    case T::number_unsigned: p.kind = Kind::Unsigned; p.u = v_->get<std::uint64_t>(); break;
    // nlohmann's parser stores a non-negative integer as unsigned, so from parsed text this is a
    // negative number. A value assigned in memory from a signed int lands here even when it is 5.
    case T::number_integer: p.kind = Kind::Signed; p.i = v_->get<std::int64_t>(); break;
    case T::number_float: p.kind = Kind::Float; p.f = v_->get<double>(); break;
    case T::string: p.kind = Kind::String; p.text = v_->get_ref<const std::string&>(); break;
    case T::array: p.kind = Kind::Array; break;
    case T::object: p.kind = Kind::Object; break;
    }
    return p;
}

// For a five-element array read as a three-member record, KeptCopy gives "invalid length 5,
// expected 3 elements in sequence"; the other modes leave out the member count and say "expected
// fewer elements in array".
ReadError DomSource::surplus_elements(std::size_t members) const {
    if (mode_ == ReadMode::KeptCopy)
        return error(msg::invalid_length(v_->size(), std::to_string(members) + " elements in sequence"));
    return error(msg::invalid_length(v_->size(), "fewer elements in array"));
}

// Sets no depth or size limit of its own, unlike parse_bounded.
ReadResult<nlohmann::json> parse(std::string_view text) {
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        return read_fail({e.what()});
    }
}

namespace {

// nlohmann's DOM builder with a depth limit, and bounds on the values it keeps when given.
class BoundedDom {
public:
    using json = nlohmann::json;
    using Step = ValueBounds::Step;
    // The true lets the builder throw on a syntax error; parse_with catches that and keeps the
    // parser's message.
    BoundedDom(json& root, std::optional<ValueBounds> bounds) : dom_(root, true), bounds_(std::move(bounds)) {}

    bool null() { return scalar([&] { return dom_.null(); }); }
    bool boolean(bool v) { return scalar([&] { return dom_.boolean(v); }); }
    bool number_integer(json::number_integer_t v) { return scalar([&] { return dom_.number_integer(v); }); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar([&] { return dom_.number_unsigned(v); }); }
    bool number_float(json::number_float_t v, const json::string_t& s) {
        return scalar([&] { return dom_.number_float(v, s); });
    }
    bool string(json::string_t& v) { return scalar([&] { return dom_.string(v); }); }
    bool binary(json::binary_t& v) { return scalar([&] { return dom_.binary(v); }); }
    bool key(json::string_t& v) { return step(bounds_ ? bounds_->key(v) : Step::Keep, [&] { return dom_.key(v); }); }
    bool start_object(std::size_t n) {
        // Depth is checked first, so a container beyond the limit reaches neither the bounds nor
        // the builder. Containers inside a skipped member count towards the depth too.
        return enter() && step(bounds_ ? bounds_->open(false) : Step::Keep, [&] { return dom_.start_object(n); });
    }
    bool end_object() {
        --depth_;
        return step(bounds_ ? bounds_->close() : Step::Keep, [&] { return dom_.end_object(); });
    }
    bool start_array(std::size_t n) {
        return enter() && step(bounds_ ? bounds_->open(true) : Step::Keep, [&] { return dom_.start_array(n); });
    }
    bool end_array() {
        --depth_;
        return step(bounds_ ? bounds_->close() : Step::Keep, [&] { return dom_.end_array(); });
    }
    bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
        return dom_.parse_error(at, token, e);
    }
    bool too_deep() const { return too_deep_; }
    const std::string* refusal() const { return refused_ ? &bounds_->refusal() : nullptr; }

private:
    // Returning false makes the SAX parser stop. Skip returns true, so the parser reads on and
    // still checks the syntax of a value that is not built.
    template <class Build>
    bool step(Step s, Build&& build) {
        if (s == Step::Skip) return true;
        if (s == Step::Refuse) {
            refused_ = true;
            return false;
        }
        return build();
    }
    template <class Build>
    bool scalar(Build&& build) {
        return step(bounds_ ? bounds_->scalar() : Step::Keep, std::forward<Build>(build));
    }
    bool enter() {
        if (++depth_ <= kMaxDepth) return true;
        too_deep_ = true;
        return false;
    }
    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::optional<ValueBounds> bounds_;
    int depth_ = 0;
    bool too_deep_ = false;
    bool refused_ = false;
};

ReadResult<nlohmann::json> parse_with(std::string_view text, std::optional<ValueBounds> bounds) {
    nlohmann::json root;
    BoundedDom dom(root, std::move(bounds));
    try {
        const bool read = nlohmann::json::sax_parse(text.begin(), text.end(), &dom);
        // A stop at either limit also makes sax_parse return false, so the specific reasons are
        // looked at before the general one.
        if (dom.too_deep()) return read_fail({too_deep_text()});
        if (const auto* refusal = dom.refusal()) return read_fail({*refusal});
        if (!read) return read_fail({"not a JSON value"});
    } catch (const nlohmann::json::exception& e) {
        return read_fail({e.what()});
    }
    return root;
}

} // namespace

std::string too_deep_text() { return "nesting deeper than " + std::to_string(kMaxDepth) + " levels"; }

// Recognises the error by its whole message, so code that reports excess depth must use
// too_deep_text() unchanged.
bool is_too_deep(const ReadError& error) { return error.message == too_deep_text(); }

ReadResult<nlohmann::json> parse_bounded(std::string_view text) { return parse_with(text, std::nullopt); }

ReadResult<nlohmann::json> parse_bounded(std::string_view text, ValueBounds bounds) {
    return parse_with(text, std::move(bounds));
}

ValueBounds ValueBounds::record() {
    ValueBounds b;
    b.whole_record_ = true;
    return b;
}

// A null known keeps every member. Otherwise the top object's members whose key it rejects are
// neither built nor counted.
ValueBounds ValueBounds::document(bool (*known)(std::string_view key)) {
    ValueBounds b;
    b.known_ = known;
    return b;
}

ValueBounds::Step ValueBounds::refuse(std::string text) {
    refusal_ = std::move(text);
    return Step::Refuse;
}

ValueBounds::Step ValueBounds::key(std::string_view key) {
    if (skipping_ > 0) return Step::Skip;
    // Only keys of the top object are judged. A rejected key is dropped along with its value,
    // since a key passed on alone would leave a stray member in the result.
    if (!whole_record_ && depth_ == 1) {
        member_ = key;
        skip_next_ = known_ && !known_(key);
        if (skip_next_) return Step::Skip;
    }
    return Step::Keep;
}

// Places a value by the depth of its container, then starts a new count or adds to the current
// one. For {"works": [{"t": 1, "g": [2, 3]}]} the array at depth 1 starts a list, the object at
// depth 2 is its first record with values_ set to 1, and then 1, the inner array, 2 and 3 bring
// values_ to 5.
ValueBounds::Step ValueBounds::value(bool array) {
    const auto too_many_values = [&] {
        return refuse((whole_record_ ? std::string("a record") : "a record of " + member_) + " holds more than " +
                      std::to_string(kMaxRecordValues) + " values");
    };
    // The root is counted too, so {"a": 1} adds two. Exactly kMaxRecordValues values pass; the
    // next is refused.
    if (whole_record_) return ++values_ > kMaxRecordValues ? too_many_values() : Step::Keep;
    if (depth_ == 0) {
        // A document that is a list is read as one list of records, and refused by its reader.
        root_list_ = array;
        if (array) member_ = "the document";
        return Step::Keep;
    }
    if (depth_ == 1 && !root_list_) {
        in_list_ = array;
        records_ = 0;
        // The member's own value is the first one counted. If it is an object, everything nested
        // in it counts towards one record.
        values_ = 1;
        return Step::Keep;
    }
    if ((depth_ == 1 && root_list_) || (depth_ == 2 && in_list_ && !root_list_)) {
        if (++records_ > kMaxListRecords)
            return refuse(member_ + " holds more than " + std::to_string(kMaxListRecords) + " records");
        values_ = 1;
        return Step::Keep;
    }
    return ++values_ > kMaxRecordValues ? too_many_values() : Step::Keep;
}

ValueBounds::Step ValueBounds::open(bool array) {
    // skipping_ counts the open containers of a skipped member, so its end is found by nesting
    // alone. For an unknown member holding {"y": [1]} it goes 1, 2, 1, 0, and the next key is
    // judged afresh.
    if (skipping_ > 0 || (skip_next_ && depth_ == 1)) {
        skip_next_ = false;
        ++skipping_;
        ++depth_;
        return Step::Skip;
    }
    // Judged before depth_ grows, because value() works from the depth of the enclosing container.
    const Step s = value(array);
    ++depth_;
    return s;
}

ValueBounds::Step ValueBounds::close() {
    --depth_;
    // Tested before the decrement: the end of the outermost skipped container must be skipped as
    // well, since the builder never got its start.
    if (skipping_ > 0) {
        --skipping_;
        return Step::Skip;
    }
    return Step::Keep;
}

ValueBounds::Step ValueBounds::scalar() {
    if (skipping_ > 0) return Step::Skip;
    // A scalar has no closing event, so the pending skip is used up at once.
    if (skip_next_ && depth_ == 1) {
        skip_next_ = false;
        return Step::Skip;
    }
    return value(false);
}

} // namespace catalog_core::json
