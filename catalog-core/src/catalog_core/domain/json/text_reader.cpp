/*
 * Reads JSON text with one cursor, pos_, that only moves forward, and hands out values without
 * building a tree. Besides the cursor, the methods share state_, the progress on the current
 * value: Fresh is unread, Scalar is already consumed by peek, Structural leaves the cursor on the
 * opening bracket, and Done is finished. A container is walked with enter, then next_element or
 * next_key before each item, then leave. An item must be finished, by finish_value if need be,
 * before the next one is asked for. Skipped values go through the same string, number and literal
 * parsers as values that are read, so malformed text fails either way.
 */
#include "catalog_core/domain/json/text_reader.hpp"

#include <charconv>

#include "catalog_core/text/unicode.hpp"

namespace catalog_core::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 to 15, or -1 for a character that is no hex digit, which hex4 in parse_string turns into
// "invalid escape".
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

ReadError TextReader::error(std::string message) const {
    const std::size_t upto = std::min(pos_, text_.size());
    std::uint64_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < upto; ++i)
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    const std::uint64_t column = upto - line_start;
    message += " at line " + std::to_string(line) + " column " + std::to_string(column);
    return {std::move(message), line, column};
}

ReadError TextReader::syntax_error(std::string message) const {
    // The character at pos_ was looked at: count it, as the position of what is wrong.
    ReadError e = error(std::move(message));
    if (pos_ < text_.size() && text_[pos_] != '\n') {
        // Searches from the right because the message may itself contain " column "; the last one
        // is the suffix error() has just added.
        const auto at = e.message.rfind(" column ");
        ++e.column;
        e.message.replace(at, std::string::npos, " column " + std::to_string(e.column));
    }
    return e;
}

// The member count goes unused: for text, the surplus is reported by its position instead of by
// the expected length.
ReadError TextReader::surplus_elements(std::size_t) const { return syntax_error("trailing characters"); }

void TextReader::skip_whitespace() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
        ++pos_;
    }
}

// Classifies the next value and may be called repeatedly: the first successful call caches token_
// and later calls return it without touching the cursor. A scalar is consumed here, whereas a
// container leaves pos_ on its bracket for enter or skip_value. A string's text points into text_
// or, if it held escapes, into scratch_, so the next escaped string parsed into scratch_
// overwrites it.
ReadResult<Peek> TextReader::peek() {
    switch (state_) {
    case State::Scalar:
    case State::Structural: return token_;
    case State::Done: return read_fail(error("value already read"));
    case State::Fresh: break;
    }
    // Tested before whitespace is skipped, as the mark counts only at the very first byte. In the
    // other modes it still fails, but as "expected value", since its first byte starts no JSON
    // value.
    if (pos_ == 0 && mode_ == ReadMode::Strict && text_.starts_with("\xEF\xBB\xBF"))
        return read_fail(syntax_error("byte-order mark before the value"));
    skip_whitespace();
    if (pos_ >= text_.size()) return read_fail(error("EOF while parsing a value"));
    token_ = Peek{};
    const char c = text_[pos_];
    switch (c) {
    case '{': token_.kind = Kind::Object; state_ = State::Structural; return token_;
    case '[': token_.kind = Kind::Array; state_ = State::Structural; return token_;
    case '"': {
        ++pos_;
        auto s = parse_string(scratch_);
        if (!s) return read_fail(std::move(s).error());
        token_.kind = Kind::String;
        token_.text = *s;
        break;
    }
    case 't':
    case 'f': {
        if (auto r = parse_literal(c == 't' ? "true" : "false"); !r) return read_fail(std::move(r).error());
        token_.kind = Kind::Bool;
        token_.boolean = c == 't';
        break;
    }
    case 'n':
        if (auto r = parse_literal("null"); !r) return read_fail(std::move(r).error());
        token_.kind = Kind::Null;
        break;
    default:
        if (c != '-' && !is_digit(c)) return read_fail(syntax_error("expected value"));
        if (auto r = parse_number(token_); !r) return read_fail(std::move(r).error());
    }
    state_ = State::Scalar;
    return token_;
}

// Steps into the container that peek found. The state is tested first because after a scalar pos_
// lies behind the value and may be at the end of the text, where text_[pos_] must not be read.
ReadResult<void> TextReader::enter(char open) {
    auto p = peek();
    if (!p) return read_fail(std::move(p).error());
    if (state_ != State::Structural || text_[pos_] != open)
        return read_fail(syntax_error(open == '[' ? "expected `[`" : "expected `{`"));
    ++pos_;
    if (++depth_ > kMaxDepth) return read_fail(syntax_error("recursion limit exceeded"));
    // The cursor now stands inside the container, so the cached token no longer describes what
    // comes next.
    state_ = State::Fresh;
    return {};
}

// Undoes the depth count of enter. The closing bracket must already be consumed, which
// next_element and next_key do when they report the end.
void TextReader::leave() {
    --depth_;
    state_ = State::Done;
}

// Returns true with the cursor before an element, or false once `]` is consumed. `first` must be
// true only for the first call after enter, when no comma is due. A comma directly after `[` is
// not refused here: true is returned and the following peek fails on it with "expected value".
ReadResult<bool> TextReader::next_element(bool first) {
    skip_whitespace();
    if (pos_ >= text_.size()) return read_fail(error("EOF while parsing a list"));
    char c = text_[pos_];
    if (c == ']') {
        ++pos_;
        return false;
    }
    if (first) return true;
    if (c != ',') return read_fail(syntax_error("expected `,` or `]`"));
    ++pos_;
    skip_whitespace();
    if (pos_ < text_.size() && text_[pos_] == ']') return read_fail(syntax_error("trailing comma"));
    return true;
}

// Returns the key with the cursor behind its colon, or an empty optional once `}` is consumed. A
// key with escapes is unescaped into the caller's buffer, not scratch_, so that it survives while
// a string value is read; it lives only as long as that buffer is unchanged.
ReadResult<std::optional<std::string_view>> TextReader::next_key(bool first, std::string& escaped) {
    skip_whitespace();
    if (pos_ >= text_.size()) return read_fail(error("EOF while parsing an object"));
    char c = text_[pos_];
    if (c == '}') {
        ++pos_;
        return std::optional<std::string_view>();
    }
    if (!first) {
        if (c != ',') return read_fail(syntax_error("expected `,` or `}`"));
        ++pos_;
        skip_whitespace();
        if (pos_ >= text_.size()) return read_fail(error("EOF while parsing an object"));
        c = text_[pos_];
        if (c == '}') return read_fail(syntax_error("trailing comma"));
    }
    if (c != '"') return read_fail(syntax_error("key must be a string"));
    ++pos_;
    auto key = parse_string(escaped);
    if (!key) return read_fail(std::move(key).error());
    skip_whitespace();
    if (pos_ >= text_.size()) return read_fail(error("EOF while parsing an object"));
    if (text_[pos_] != ':') return read_fail(syntax_error("expected `:`"));
    ++pos_;
    return std::optional<std::string_view>(*key);
}

// Moves past whatever is left of the current value. A Scalar was consumed by peek and a Done value
// is behind the cursor, so only the other two states need skipping; a Structural one is skipped
// from its bracket as if never peeked.
ReadResult<void> TextReader::finish_value() {
    if (state_ == State::Fresh || state_ == State::Structural) {
        if (auto r = skip_value(depth_); !r) return r;
    }
    state_ = State::Done;
    return {};
}

// Ends the document: anything but whitespace after the top value is an error, so `1 2` fails at
// the 2.
ReadResult<void> TextReader::finish() {
    if (auto r = finish_value(); !r) return r;
    skip_whitespace();
    if (pos_ < text_.size()) return read_fail(syntax_error("trailing characters"));
    return {};
}

// Passes over one value while checking it fully, and recurses for nested containers. `depth` is
// the number of containers already open around the value, so the limit falls at the same level as
// in enter. It leaves state_ and depth_ alone; finish_value sets the state afterwards.
ReadResult<void> TextReader::skip_value(int depth) {
    skip_whitespace();
    if (pos_ >= text_.size()) return read_fail(error("EOF while parsing a value"));
    const char c = text_[pos_];
    switch (c) {
    case '"': {
        ++pos_;
        auto s = parse_string(scratch_);
        if (!s) return read_fail(std::move(s).error());
        return {};
    }
    case 't': return parse_literal("true");
    case 'f': return parse_literal("false");
    case 'n': return parse_literal("null");
    case '[':
    case '{': {
        const bool array = c == '[';
        const char close = array ? ']' : '}';
        if (depth + 1 > kMaxDepth) return read_fail(syntax_error("recursion limit exceeded"));
        ++pos_;
        skip_whitespace();
        // Empty containers end here, so inside the loop a closing bracket right after a comma can
        // only be a trailing comma.
        if (pos_ < text_.size() && text_[pos_] == close) {
            ++pos_;
            return {};
        }
        std::unordered_set<std::string> keys; // strict mode only
        for (;;) {
            if (!array) {
                skip_whitespace();
                if (pos_ >= text_.size()) return read_fail(error("EOF while parsing an object"));
                if (text_[pos_] != '"') return read_fail(syntax_error("key must be a string"));
                ++pos_;
                auto k = parse_string(scratch_);
                if (!k) return read_fail(std::move(k).error());
                skip_whitespace();
                if (pos_ >= text_.size()) return read_fail(error("EOF while parsing an object"));
                if (text_[pos_] != ':') return read_fail(syntax_error("expected `:`"));
                ++pos_;
                // Each object has its own set, so a key may recur at another level. The set stores
                // copies because *k may point into scratch_, which the next escaped string
                // overwrites.
                if (mode_ == ReadMode::Strict && !keys.emplace(*k).second)
                    return read_fail(error(msg::duplicate_field(*k)));
            }
            if (auto r = skip_value(depth + 1); !r) return r;
            skip_whitespace();
            if (pos_ >= text_.size())
                return read_fail(error(array ? "EOF while parsing a list" : "EOF while parsing an object"));
            if (text_[pos_] == close) {
                ++pos_;
                return {};
            }
            if (text_[pos_] != ',') return read_fail(syntax_error(array ? "expected `,` or `]`" : "expected `,` or `}`"));
            ++pos_;
            skip_whitespace();
            if (pos_ < text_.size() && text_[pos_] == close) return read_fail(syntax_error("trailing comma"));
        }
    }
    default: {
        if (c != '-' && !is_digit(c)) return read_fail(syntax_error("expected value"));
        Peek p;
        return parse_number(p);
    }
    }
}

// Only the word itself is compared. In `truex` the literal succeeds and the x is refused by
// whatever reads next.
ReadResult<void> TextReader::parse_literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) {
        // Step over the matching prefix so the position points at the faulty character.
        std::size_t k = 0;
        while (k < word.size() && pos_ + k < text_.size() && text_[pos_ + k] == word[k]) ++k;
        pos_ += k;
        return read_fail((pos_ >= text_.size() ? error("EOF while parsing a value") : syntax_error("expected ident")));
    }
    pos_ += word.size();
    return {};
}

// Checks the JSON grammar by hand, then converts. Without a fraction or exponent the result is
// Unsigned, or Signed after a minus (`-0` gives Signed 0); `1e2` and `1.0` are Float although
// their values are whole.
ReadResult<void> TextReader::parse_number(Peek& out) {
    const std::size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) return read_fail(syntax_error("invalid number"));
    // A leading zero must stand alone: `0` and `0.5` pass, `01` does not.
    if (text_[pos_] == '0') {
        ++pos_;
        if (pos_ < text_.size() && is_digit(text_[pos_])) return read_fail(syntax_error("invalid number"));
    } else {
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    const std::size_t int_end = pos_;
    bool is_float = false;
    bool negative_exponent = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        is_float = true;
        ++pos_;
        if (pos_ >= text_.size() || !is_digit(text_[pos_])) return read_fail(syntax_error("invalid number"));
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) negative_exponent = text_[pos_++] == '-';
        if (pos_ >= text_.size() || !is_digit(text_[pos_])) return read_fail(syntax_error("invalid number"));
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    if (!is_float) {
        std::uint64_t magnitude = 0;
        bool overflow = false;
        for (std::size_t i = start + (negative ? 1 : 0); i < int_end; ++i) {
            const auto d = static_cast<std::uint64_t>(text_[i] - '0');
            // Tests before multiplying, so magnitude never wraps. For 18446744073709551615 the
            // last step compares 1844674407370955161 with (UINT64_MAX - 5) / 10, which is equal,
            // and passes; with a final 6 the bound drops by one and overflow is set.
            if (magnitude > (UINT64_MAX - d) / 10) {
                overflow = true;
                break;
            }
            magnitude = magnitude * 10 + d;
        }
        if (!overflow && !negative) {
            out.kind = Kind::Unsigned;
            out.u = magnitude;
            return {};
        }
        if (!overflow && magnitude <= (std::uint64_t{1} << 63)) {
            out.kind = Kind::Signed;
            // 2^63 has no positive std::int64_t, so -9223372036854775808 cannot be made by
            // negating and is given directly. One further, -9223372036854775809, falls through to
            // Float.
            out.i = magnitude == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
            return {};
        }
        // Beyond 64 bits: a floating-point number, as the parsed-value reader has it.
    }
    double value = 0;
    auto r = std::from_chars(text_.data() + start, text_.data() + pos_, value);
    // from_chars reports too large and too small values with the same code and leaves `value`
    // unset. `1e999` is refused here, while `1e-999` becomes 0.0 and `-1e-999` becomes -0.0.
    if (r.ec == std::errc::result_out_of_range) {
        if (!negative_exponent || !is_float) return read_fail(syntax_error("number out of range"));
        value = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc()) {
        return read_fail(syntax_error("invalid number"));
    }
    out.kind = Kind::Float;
    out.f = value;
    return {};
}

// Expects pos_ just behind the opening quote and leaves it behind the closing one. Without escapes
// the result is a view of the text itself and scratch is not touched; with them it is a view of
// scratch, valid until that buffer changes.
ReadResult<std::string_view> TextReader::parse_string(std::string& scratch) {
    const std::size_t start = pos_;
    // Read as unsigned bytes, since with a signed char those from 0x80 up would be negative and
    // pass for control characters below 0x20.
    const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
    const std::size_t n = text_.size();
    bool escaped = false;
    while (true) {
        if (pos_ >= n) return read_fail(error("EOF while parsing a string"));
        const unsigned char c = p[pos_];
        if (c == '"') {
            if (!escaped) {
                std::string_view s = text_.substr(start, pos_ - start);
                ++pos_;
                return s;
            }
            ++pos_;
            return std::string_view(scratch);
        }
        if (c < 0x20) return read_fail(syntax_error("control character (\\u0000-\\u001F) found while parsing a string"));
        if (c >= 0x80) {
            const std::size_t len = text::utf8_sequence_length(text_.substr(pos_));
            if (!len) return read_fail(syntax_error("invalid unicode code point"));
            if (escaped) scratch.append(text_.data() + pos_, len);
            pos_ += len;
            continue;
        }
        if (c != '\\') {
            if (escaped) scratch.push_back(static_cast<char>(c));
            ++pos_;
            continue;
        }
        // The first escape switches to copying: the plain part before the backslash goes into
        // scratch, replacing its old content, and from then on each character is appended.
        if (!escaped) {
            scratch.assign(text_.data() + start, pos_ - start);
            escaped = true;
        }
        ++pos_;
        if (pos_ >= n) return read_fail(error("EOF while parsing a string"));
        const char e = text_[pos_++];
        switch (e) {
        case '"': scratch.push_back('"'); break;
        case '\\': scratch.push_back('\\'); break;
        case '/': scratch.push_back('/'); break;
        case 'b': scratch.push_back('\b'); break;
        case 'f': scratch.push_back('\f'); break;
        case 'n': scratch.push_back('\n'); break;
        case 'r': scratch.push_back('\r'); break;
        case 't': scratch.push_back('\t'); break;
        case 'u': {
            // Reads four hex digits and moves the cursor only on success, so a failure is reported
            // at the first of them.
            auto hex4 = [&]() -> int {
                if (pos_ + 4 > n) return -1;
                int v = 0;
                for (int k = 0; k < 4; ++k) {
                    const int d = hex_digit(text_[pos_ + k]);
                    if (d < 0) return -1;
                    v = v * 16 + d;
                }
                pos_ += 4;
                return v;
            };
            int cp = hex4();
            if (cp < 0) return read_fail(syntax_error("invalid escape"));
            if (cp >= 0xDC00 && cp <= 0xDFFF) return read_fail(syntax_error("lone trailing surrogate in hex escape"));
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (pos_ + 2 > n || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
                    return read_fail(syntax_error("lone leading surrogate in hex escape"));
                pos_ += 2;
                const int low = hex4();
                if (low < 0) return read_fail(syntax_error("invalid escape"));
                if (low < 0xDC00 || low > 0xDFFF) return read_fail(syntax_error("lone leading surrogate in hex escape"));
                // Joins the two halves of a surrogate pair, ten bits from each: D83D and DE00 give
                // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Either half alone has been refused
                // above, as it stands for no character.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            text::append_utf8(scratch, static_cast<char32_t>(cp));
            break;
        }
        default: return read_fail(syntax_error("invalid escape"));
        }
    }
}

} // namespace catalog_core::json
