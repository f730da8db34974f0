/*
 * Turns streamed write calls into JSON, either as text (TextWriter) or as an nlohmann::json value
 * (ValueWriter). In the text writer each value or key first passes before_value, which places
 * commas and line breaks from a stack of open levels, and then appends its own text. The value
 * writer keeps a stack of pointers to the open containers and stores each new value in the top
 * one. Callers must pair each begin with its end and give a key before each object member.
 */
#include "catalog_core/domain/json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "catalog_core/text/unicode.hpp"

namespace catalog_core::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

} // namespace

void append_string(std::string& out, std::string_view text) {
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t run = 0; // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        // Plain ASCII only extends the pending run, so clean stretches are copied with one append.
        // 0x7F passes here unescaped.
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) { ++i; continue; }
        if (c >= 0x80) {
            const std::size_t len = text::utf8_sequence_length(text.substr(i));
            // A whole multi-byte sequence joins the run unchanged. A length of 0 means none starts
            // here, so this one byte becomes U+FFFD and the scan resumes at the next byte.
            if (len) { i += len; continue; }
            out.append(text.data() + run, i - run);
            out += "\xEF\xBF\xBD";
            run = ++i;
            continue;
        }
        // The pending run must go out before the escape, or the output would lose its order.
        out.append(text.data() + run, i - run);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
        run = ++i;
    }
    out.append(text.data() + run, n - run);
    out.push_back('"');
}

void append_f64(std::string& out, double value) {
    if (!std::isfinite(value)) { out += "null"; return; }
    // -0.0 == 0 is true, so only signbit can tell the two zeros apart.
    if (value == 0) { out += std::signbit(value) ? "-0.0" : "0.0"; return; }
    char buf[40];
    // Shortest round-trip digits in scientific form, such as "-1.2345e+33".
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    if (sci.front() == '-') { out.push_back('-'); sci.remove_prefix(1); }
    const std::size_t e = sci.find('e');
    // A double needs at most 17 significant digits to round-trip, so 24 places are enough.
    char digits[24];
    std::size_t length = 0;
    for (std::size_t i = 0; i < e; ++i)
        if (sci[i] != '.') digits[length++] = sci[i];
    int exp10 = 0;
    // std::from_chars refuses a leading '+', so it is stepped over; a '-' is left for it to read.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp10);
    const int n = static_cast<int>(length);
    // For 1234.5 the digits are 12345 and exp10 is 3, so n = 5, k = -1 and kk = 4: the point goes
    // after four digits.
    const int k = exp10 - (n - 1); // value = digits * 10^k
    const int kk = n + k;          // 10^(kk-1) <= value < 10^kk
    // Whole numbers below 1e16: 1500 has digits 15 and k = 2, giving "1500.0".
    if (k >= 0 && kk <= 16) {
        out.append(digits, length);
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out.append(digits, static_cast<std::size_t>(kk));
        out.push_back('.');
        out.append(digits + kk, length - static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // 0.00123 has digits 123 and kk = -2, so two zeros follow the point.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out.append(digits, length);
    } else {
        // 1.5e16 has kk = 17 and comes out as "1.5e16"; 1e-6 has kk = -5 and comes out as "1e-6".
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(digits + 1, length - 1);
        }
        out.push_back('e');
        out += std::to_string(kk - 1);
    }
}

std::string format_f64(double value) {
    std::string s;
    append_f64(s, value);
    return s;
}

// ---- TextWriter ----

void TextWriter::newline_indent() {
    out_.push_back('\n');
    out_.append(levels_.size() * 2, ' ');
}

void TextWriter::before_value() {
    // The key has already written the comma and indent for this member, so its value follows
    // directly.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& l = levels_.back();
    if (!l.empty) out_.push_back(',');
    l.empty = false;
    if (layout_ == Layout::Pretty) newline_indent();
}

void TextWriter::null() { before_value(); out_ += "null"; }
void TextWriter::boolean(bool value) { before_value(); out_ += value ? "true" : "false"; }

void TextWriter::integer(std::int64_t value) {
    before_value();
    // The longest 64-bit value takes 20 characters, sign included, so to_chars cannot run out of
    // room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void TextWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void TextWriter::number(double value) { before_value(); append_f64(out_, value); }
void TextWriter::string(std::string_view text) { before_value(); append_string(out_, text); }

void TextWriter::begin_object() {
    before_value();
    out_.push_back('{');
    // Pushed after before_value, so that the comma and indent of the bracket belong to the parent
    // level.
    levels_.push_back({});
}

void TextWriter::key(std::string_view name) {
    before_value();
    append_string(out_, name);
    out_ += layout_ == Layout::Pretty ? ": " : ":";
    after_key_ = true;
}

void TextWriter::end_object() {
    const bool had_entries = !levels_.back().empty;
    // Popped before the line break so that the closing bracket lines up with the parent's indent.
    // An empty container skips the break and stays "{}".
    levels_.pop_back();
    if (had_entries && layout_ == Layout::Pretty) newline_indent();
    out_.push_back('}');
}

void TextWriter::begin_array() {
    before_value();
    out_.push_back('[');
    levels_.push_back({});
}

void TextWriter::end_array() {
    const bool had_entries = !levels_.back().empty;
    levels_.pop_back();
    if (had_entries && layout_ == Layout::Pretty) newline_indent();
    out_.push_back(']');
}

void TextWriter::value(const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
    case T::null:
    // JSON has no text for a discarded value, so it is written as null.
    case T::discarded: null(); break;
    case T::boolean: boolean(v.get<bool>()); break;
    case T::number_integer: integer(v.get<std::int64_t>()); break;
    case T::number_unsigned: unsigned_integer(v.get<std::uint64_t>()); break;
    case T::number_float: number(v.get<double>()); break;
    case T::string: string(v.get_ref<const std::string&>()); break;
    case T::array:
        begin_array();
        for (const auto& e : v) value(e);
        end_array();
        break;
    case T::object:
        begin_object();
        for (const auto& [k, e] : v.items()) {
            key(k);
            value(e);
        }
        end_object();
        break;
    case T::binary:
        // JSON has no byte type: the bytes 01 FF are written as the numbers 1 and 255 in an array.
        begin_array();
        for (auto b : v.get_binary()) unsigned_integer(b);
        end_array();
        break;
    }
}

std::string to_text(const nlohmann::json& v, Layout layout) {
    TextWriter w(layout);
    w.value(v);
    return w.take();
}

// ---- ValueWriter ----

nlohmann::json* ValueWriter::put(nlohmann::json v) {
    if (stack_.empty()) {
        root_ = std::move(v);
        return &root_;
    }
    // Growing an array can move its elements, but a parent only gets a new entry once its previous
    // child is closed and off the stack, so the stacked pointers stay valid.
    nlohmann::json& parent = *stack_.back();
    if (parent.is_array()) {
        parent.push_back(std::move(v));
        return &parent.back();
    }
    // A repeated key overwrites the earlier value, whereas TextWriter would write both members.
    nlohmann::json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
}

void ValueWriter::number(double value) {
    // Stores null for infinities and NaN, so that both writers give the same result.
    if (std::isfinite(value)) put(value);
    else put(nullptr);
}

void ValueWriter::begin_object() { stack_.push_back(put(nlohmann::json::object())); }
void ValueWriter::begin_array() { stack_.push_back(put(nlohmann::json::array())); }

} // namespace catalog_core::json
