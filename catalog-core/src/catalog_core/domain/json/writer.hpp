#pragma once
// Our own JSON writers: members in the order given (never sorted), compact text for command results,
// two-space indented text for files, and a writer into an nlohmann::json value.
//
//   json::TextWriter w(json::Layout::Pretty);
//   w.begin_object(); w.key("id"); w.string("..."); w.end_object();
//   std::string text = w.take();
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace catalog_core::json {

enum class Layout : std::uint8_t {
    Compact, // no whitespace at all
    Pretty,  // one entry a line, two spaces a level, "{}" and "[]" when empty, no final line break
};

// The shortest text that reads back as the same number: whole values keep ".0" ("1.0"), and values
// below 1e-5 or from 1e16 on take an exponent ("1e-7", "1.5e16"). Not finite numbers are "null".
std::string format_f64(double value);
void append_f64(std::string& out, double value);

// A JSON string: only '"', '\\' and U+0000..U+001F are escaped (\b \f \n \r \t, else \u00xx);
// everything else, non-ASCII included, stays as it is. Ill-formed UTF-8 becomes U+FFFD.
void append_string(std::string& out, std::string_view text);

class TextWriter {
public:
    explicit TextWriter(Layout layout = Layout::Compact) : layout_(layout) {}

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void number(double value); // f64; not finite is null
    void string(std::string_view text);
    void begin_object();
    void key(std::string_view name);
    void end_object();
    void begin_array();
    void end_array();
    // A parsed value, objects in the value's own order.
    void value(const nlohmann::json& v);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }
    void reserve(std::size_t n) { out_.reserve(n); }

private:
    void before_value();
    void newline_indent();

    struct Level {
        bool empty = true;
    };
    std::string out_;
    std::vector<Level> levels_;
    Layout layout_;
    bool after_key_ = false;
};

// Builds an nlohmann::json value; its objects then hold their keys in byte order, as such values do.
class ValueWriter {
public:
    void null() { put(nullptr); }
    void boolean(bool value) { put(value); }
    void integer(std::int64_t value) { put(value); }
    void unsigned_integer(std::uint64_t value) { put(value); }
    void number(double value);
    void string(std::string_view text) { put(std::string(text)); }
    void begin_object();
    void key(std::string_view name) { key_ = std::string(name); }
    void end_object() { stack_.pop_back(); }
    void begin_array();
    void end_array() { stack_.pop_back(); }
    void value(const nlohmann::json& v) { put(v); }

    nlohmann::json take() { return std::move(root_); }

private:
    nlohmann::json* put(nlohmann::json v);

    nlohmann::json root_;
    std::vector<nlohmann::json*> stack_;
    std::string key_;
};

// Whole-value helpers.
std::string to_text(const nlohmann::json& v, Layout layout = Layout::Compact);

} // namespace catalog_core::json
