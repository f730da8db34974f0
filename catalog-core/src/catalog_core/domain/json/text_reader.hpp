#pragma once
// Reads records straight from JSON text, member by member, with the positions of errors
// (" at line L column C"). Members come in text order, so a repeated member is seen (and refused by
// the record reader as "duplicate field"); values that nobody reads are checked and skipped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "catalog_core/domain/json/reader.hpp"

namespace catalog_core::json {

// Deepest nesting of arrays and objects read from outside; deeper text is refused while it is read,
// here and wherever the program parses JSON that it did not write itself.
inline constexpr int kMaxDepth = 128;

class TextReader {
public:
    static constexpr bool from_text = true;

    explicit TextReader(std::string_view text, ReadMode mode = ReadMode::Stored) : text_(text), mode_(mode) {}

    ReadResult<Peek> peek();
    ReadMode mode() const { return mode_; }
    std::size_t size() const { return 0; } // unknown before reading; not used for text

    template <class F>
    ReadResult<void> each_element(F&& f) {
        if (auto r = enter('['); !r) return r;
        for (bool first = true;; first = false) {
            auto more = next_element(first);
            if (!more) return read_fail(std::move(more).error());
            if (!*more) break;
            state_ = State::Fresh;
            if (auto r = f(*this); !r) return r;
            if (auto r = finish_value(); !r) return r;
        }
        leave();
        return {};
    }

    template <class F>
    ReadResult<void> each_member(F&& f) {
        if (auto r = enter('{'); !r) return r;
        std::string escaped_key; // a key with escapes must outlive the reading of its value
        std::unordered_set<std::string> keys; // strict mode only
        for (bool first = true;; first = false) {
            auto key = next_key(first, escaped_key);
            if (!key) return read_fail(std::move(key).error());
            if (!key->has_value()) break;
            state_ = State::Fresh;
            if (mode_ == ReadMode::Strict && !keys.emplace(**key).second)
                return read_fail(error(msg::duplicate_field(**key)));
            if (auto r = f(**key, *this); !r) return r;
            if (auto r = finish_value(); !r) return r;
        }
        leave();
        return {};
    }

    // The current value is done: skip it when it was not read.
    ReadResult<void> finish_value();
    // The document is done: only white space may follow.
    ReadResult<void> finish();

    ReadError error(std::string message) const;
    ReadError surplus_elements(std::size_t members) const;

    std::size_t offset() const { return pos_; }

private:
    enum class State : std::uint8_t { Fresh, Scalar, Structural, Done };

    ReadResult<void> enter(char open);
    void leave();
    ReadResult<bool> next_element(bool first);
    ReadResult<std::optional<std::string_view>> next_key(bool first, std::string& escaped);
    ReadResult<void> skip_value(int depth);
    ReadResult<std::string_view> parse_string(std::string& scratch);
    ReadResult<void> parse_number(Peek& out);
    ReadResult<void> parse_literal(std::string_view word);
    void skip_whitespace();
    ReadError syntax_error(std::string message) const;

    std::string_view text_;
    std::size_t pos_ = 0;
    ReadMode mode_;
    State state_ = State::Fresh;
    Peek token_;
    std::string scratch_;
    int depth_ = 0;
};

} // namespace catalog_core::json
