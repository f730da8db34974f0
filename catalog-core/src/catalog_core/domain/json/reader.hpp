#pragma once
// What the record readers read from: a parsed nlohmann::json value (DomSource) or JSON text read
// member by member (TextReader, in text_reader.hpp). Both offer the same small interface, so that
// every value codec is written once:
//
//   ReadResult<Peek> peek()               what the next value is; scalars come with their payload
//   each_element(f)  f(Src&)              every element of an array, in order
//   each_member(f)   f(key, Src&)         every member of an object: byte order for a parsed value,
//                                         text order (repeats included) for text
//   std::size_t size()                    elements or members of the peeked value (parsed values only)
//   ReadError error(message)              the error, with " at line L column C" for text
//   ReadError surplus_elements(k)         the error for an array longer than a record's k members
//   ReadMode mode()
//   static constexpr bool from_text
//
// A value that a callback leaves untouched is skipped whole.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace catalog_core::json {

// Which reader of the family is at work; the few differences between them hang on it.
enum class ReadMode : std::uint8_t {
    Argument, // command arguments: strict
    Stored,   // a stored document read back (library.json, edition.json, import snapshots):
              // {} also stands for a unit value ({"movie": {}}), a title choice's kind may be 0 or 1
    KeptCopy, // the second pass over an export's kept entries: Stored, and an array longer than its
              // record is "invalid length m, expected K elements in sequence"
    Strict,   // text written by others (manifests, plug-in answers), read from text only: every key
              // of an object at most once, listed or not, maps included; records only as objects,
              // enumerations only as strings; no byte-order mark before the value
};

inline bool is_stored(ReadMode m) { return m == ReadMode::Stored || m == ReadMode::KeptCopy; }

// One read error: the message of the failure tables. Read from text it ends with the position,
// which is also given apart.
struct ReadError {
    std::string message;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
};

template <class T>
using ReadResult = tl::expected<T, ReadError>;

inline tl::unexpected<ReadError> read_fail(ReadError e) { return tl::unexpected<ReadError>(std::move(e)); }

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

// The next value: its kind and, for scalars, its payload. `text` lives until the source moves on.
struct Peek {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    std::string_view text;
};

// The fixed texts of the read errors.
namespace msg {
// "null", "boolean `true`", "integer `-3`", "floating point `1250.0`", "string \"abc\"", "sequence", "map"
std::string found(const Peek& p);
std::string invalid_type(const Peek& p, std::string_view expected);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(const Peek& p, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string expected_texts(std::span<const std::string_view> texts);
std::string unknown_variant(std::string_view text, std::span<const std::string_view> texts);
// "struct Work with 36 elements"
std::string struct_with(std::string_view record, std::size_t members);
} // namespace msg

// A parsed value. Objects hold each key once, in byte order.
class DomSource {
public:
    static constexpr bool from_text = false;

    DomSource(const nlohmann::json& value, ReadMode mode) : v_(&value), mode_(mode) {}

    ReadResult<Peek> peek() const { return peek_value(); }
    Peek peek_value() const;
    ReadMode mode() const { return mode_; }
    std::size_t size() const { return v_->size(); }
    const nlohmann::json& value() const { return *v_; }

    template <class F>
    ReadResult<void> each_element(F&& f) const {
        for (const auto& e : *v_) {
            DomSource child(e, mode_);
            auto r = f(child);
            if (!r) return r;
        }
        return {};
    }

    template <class F>
    ReadResult<void> each_member(F&& f) const {
        const auto& obj = v_->get_ref<const nlohmann::json::object_t&>();
        for (const auto& [k, e] : obj) {
            DomSource child(e, mode_);
            auto r = f(std::string_view(k), child);
            if (!r) return r;
        }
        return {};
    }

    ReadError error(std::string message) const { return {std::move(message)}; }
    ReadError surplus_elements(std::size_t members) const;

private:
    const nlohmann::json* v_;
    ReadMode mode_;
};

// Parses a whole document with nlohmann-json (a repeated key keeps its last value).
ReadResult<nlohmann::json> parse(std::string_view text);

// What a parse of a document from outside may hold, judged value by value as the text is read, so
// that memory follows the records kept and not the text. A record holds at most kMaxRecordValues
// values (its own value, members and elements, at every depth); a document's top-level list at
// most kMaxListRecords elements, each a record; members of a document's top object that no reader
// takes are passed over without being built.
inline constexpr std::size_t kMaxRecordValues = 1'000'000;
inline constexpr std::size_t kMaxListRecords = 4'000'000;

class ValueBounds {
public:
    enum class Step : std::uint8_t { Keep, Skip, Refuse };
    // The whole text is one record.
    static ValueBounds record();
    // An object whose members are records or lists of records; `known` says which keys are read.
    static ValueBounds document(bool (*known)(std::string_view key));

    // Each event of the parse, in order: whether its value is built, passed over, or refused.
    Step key(std::string_view key);
    Step open(bool array);
    Step close();
    Step scalar();
    // Why the parse was refused.
    const std::string& refusal() const { return refusal_; }

private:
    Step value(bool array);
    Step refuse(std::string text);

    bool (*known_)(std::string_view) = nullptr;
    bool whole_record_ = false;
    int depth_ = 0;             // containers open, skipped ones included
    int skipping_ = 0;          // containers open inside a skipped member
    bool skip_next_ = false;    // the top object's member that comes next is not read
    bool in_list_ = false;      // the open member of the top object is an array
    bool root_list_ = false;    // the document itself is an array
    std::string member_;        // its key
    std::size_t records_ = 0;   // elements of that array so far
    std::size_t values_ = 0;    // values of the record being read
    std::string refusal_;
};

// Parses JSON that came from outside: nesting deeper than kMaxDepth (text_reader.hpp) stops the
// parse before anything of it is built, with "nesting deeper than 128 levels".
ReadResult<nlohmann::json> parse_bounded(std::string_view text);
// The same within `bounds`, whose refusal is the error.
ReadResult<nlohmann::json> parse_bounded(std::string_view text, ValueBounds bounds);
// Whether a failure of parse_bounded is the depth limit rather than malformed text.
bool is_too_deep(const ReadError& error);
// The message of that failure, for the other bounded readers.
std::string too_deep_text();

} // namespace catalog_core::json
