// The generic record reader and writer, through a probe record holding one member of each kind.
#include "catalog_core/domain/enums.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"

#include <gtest/gtest.h>

using namespace catalog_core;
using json::field;

namespace probe {

// An object must give name, because its description marks it neither defaulted nor optional, while
// size may be absent. Array form is stricter: ["a"] is refused with length 1 of 2, so size has to
// be spelled out as null there.
struct Inner {
    std::string name;
    std::optional<std::int32_t> size;
    // Memberwise equality lets a test compare a whole record in one step, and Probe's own
    // defaulted operator needs it for inner and inners.
    bool operator==(const Inner&) const = default;
};
// The parameter is an unnamed tag that only selects the overload for Inner. Since Inner is the
// tag's template argument, argument-dependent lookup reaches this function in namespace probe, so
// it has to stay in the same namespace as the type.
constexpr auto describe(For<Inner>) {
    return json::record<Inner>("Inner", field<&Inner::name>("name"), field<&Inner::size>("size").optional());
}

// Every scalar has an initializer, so a default Probe is fully determined. The tables rely on
// that: they compare against a default Probe with a few members changed, and an uninitialized
// member would make equality meaningless.
struct Probe {
    std::string text;
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    double f64 = 0;
    bool flag = false;
    std::optional<std::string> maybe;
    std::vector<std::string> list;
    std::map<std::string, std::string> names;
    Uuid id;
    std::optional<WorkId> work;
    std::vector<GenreId> genres;
    Ownership ownership = Ownership::Owned;
    std::optional<EditionNature> nature;
    Inner inner;
    std::vector<Inner> inners;
    bool operator==(const Probe&) const = default;
};
// Every member is defaulted, so an input can name the one member under test and leave out the
// rest. The order of the fields is the order of the written text and of the array form: ["a"]
// fills text because text is listed first. Moving a field changes the expected output in
// WritesEveryMemberInDeclarationOrder.
constexpr auto describe(For<Probe>) {
    return json::record<Probe>(
        "Probe", field<&Probe::text>("text").defaulted(), field<&Probe::u8>("u8").defaulted(),
        field<&Probe::u16>("u16").defaulted(), field<&Probe::u32>("u32").defaulted(),
        field<&Probe::u64>("u64").defaulted(), field<&Probe::i32>("i32").defaulted(),
        field<&Probe::i64>("i64").defaulted(), field<&Probe::f64>("f64").defaulted(),
        field<&Probe::flag>("flag").defaulted(), field<&Probe::maybe>("maybe").defaulted(),
        field<&Probe::list>("list").defaulted(), field<&Probe::names>("names").defaulted(),
        field<&Probe::id>("id").defaulted(), field<&Probe::work>("work").defaulted(),
        field<&Probe::genres>("genres").defaulted(), field<&Probe::ownership>("ownership").defaulted(),
        field<&Probe::nature>("nature").defaulted(), field<&Probe::inner>("inner").defaulted(),
        field<&Probe::inners>("inners").defaulted());
}

// Required and optional members, an alias, and a member left out when none.
struct Shaped {
    Uuid id;
    std::string title;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    // Empty means no value, not zero: an added_at of 0 is still written as "addedAt":0.
    std::optional<std::int64_t> added_at;
    bool operator==(const Shaped&) const = default;
};
// Each field shows a different rule. id and title must be present, and title also answers to
// "name" on reading but is written as "title". note may be missing from an object, yet the array
// form must still reach it. tags and addedAt may be missing from both forms, and addedAt is also
// left out of the output when it holds nothing.
constexpr auto describe(For<Shaped>) {
    return json::record<Shaped>("Shaped", field<&Shaped::id>("id"), field<&Shaped::title>("title").alias("name"),
                                field<&Shaped::note>("note").optional(), field<&Shaped::tags>("tags").defaulted(),
                                field<&Shaped::added_at>("addedAt").defaulted().omit_when_empty());
}

// An enumeration whose values carry an identifier, through its own codec.
struct Owner {
    // The enumerators' numbers double as indexes into OwnerCodec::kTags, Work being 0 and Edition
    // 1. Adding or reordering one means changing kTags in the same way.
    enum class Kind : std::uint8_t { Work, Edition } kind = Kind::Work;
    Uuid id;
    bool operator==(const Owner&) const = default;
};
// Maps an Owner to an object with a single key, where the key is the kind's tag and the value is
// the identifier, as in {"edition": "<uuid>"}. Both directions go through the position of the tag
// in kTags, so a written owner reads back with the same kind.
struct OwnerCodec {
    static constexpr std::string_view kTags[] = {"work", "edition"};
    template <class Src>
    static json::ReadResult<void> read(Src& src, Owner& out) {
        // read_variant matches the tag against kTags and yields its index, while the callback
        // reads the payload straight into out.id. The callback ignores the index because both
        // kinds carry the same payload type. A bad tag or payload ends the read here, before kind
        // is assigned.
        const std::size_t i = TRY(json::read_variant(src, kTags, json::VariantShape::Newtype,
                                                     [&](std::size_t, Src& data) { return json::read_value(data, out.id); }));
        // The cast has no check of its own. It holds because the index comes from kTags, whose two
        // entries match the two enumerators: "edition" is at 1, which is Kind::Edition.
        out.kind = static_cast<Owner::Kind>(i);
        return {};
    }
    template <class W>
    static void write(W& w, const Owner& o) {
        // kind must be one of the declared enumerators, since its number indexes kTags directly.
        json::write_variant(w, kTags[static_cast<std::size_t>(o.kind)], o.id);
    }
};
struct Art {
    Owner owner;
    double x = 0;
    bool operator==(const Art&) const = default;
};
// Naming OwnerCodec as the second template argument sends owner through that codec, so Owner needs
// no description of its own. owner is required, while x falls back to 0 when absent.
constexpr auto describe(For<Art>) {
    return json::record<Art>("Art", field<&Art::owner, OwnerCodec>("owner"), field<&Art::x>("x").defaulted());
}

} // namespace probe

using probe::Probe;

namespace {

// This is the lowercase hyphenated form, the same one the writer produces, so it can be spliced
// into both inputs and expected output.
constexpr const char* kId = "0190a6f2-3b4c-7d5e-8f60-123456789abc";

// Builds a value before any record reading starts, which loses two things: a repeated key keeps
// its last value, and members come out sorted by key instead of in text order. Malformed JSON
// throws here, so the inputs passed through it must be well formed.
nlohmann::json parse(std::string_view text) { return nlohmann::json::parse(text); }

// Turns a result into text that a table can compare. Success becomes "<read>", so an input
// accepted by mistake shows up as a plain mismatch and error() is not called on a result that
// holds a value.
template <class T>
std::string read_error(std::string_view text, json::ReadMode mode = json::ReadMode::Argument) {
    auto r = json::read<T>(parse(text), mode);
    return r ? std::string("<read>") : r.error().message;
}

// Reads straight from the text without building a value first, which is why its errors end with a
// line and column and why it can notice repeated members. The mode defaults to Stored here, but to
// Argument in read_error.
template <class T>
std::string text_error(std::string_view text, json::ReadMode mode = json::ReadMode::Stored) {
    auto r = json::read_text<T>(text, mode);
    return r ? std::string("<read>") : r.error().message;
}

} // namespace

// Each row spoils a member and leaves the others absent or valid. As absent members take their
// defaults, the error reported can only come from the spoiled one.
TEST(JsonRecord, EveryKindRefusesWhatItDoesNotTake) {
    struct Case {
        std::string_view input;
        std::string_view error;
    };
    // For integer members, a number of the wrong kind is an "invalid type" and an integer outside
    // the range is an "invalid value". The u64 row uses 2^64, which no 64-bit integer holds, so
    // the parser has already made it a floating point number and the error is about type. The i64
    // row uses 2^63, which still fits an unsigned 64-bit integer, so it arrives as an integer and
    // fails on range. Integral floats such as 2000.0 are not converted.
    const Case cases[] = {
        // text
        {R"({"text": 5})", "invalid type: integer `5`, expected a string"},
        {R"({"text": null})", "invalid type: null, expected a string"},
        {R"({"text": true})", "invalid type: boolean `true`, expected a string"},
        {R"({"text": 1.5})", "invalid type: floating point `1.5`, expected a string"},
        {R"({"text": []})", "invalid type: sequence, expected a string"},
        {R"({"text": {}})", "invalid type: map, expected a string"},
        // integers of each width
        {R"({"u8": 256})", "invalid value: integer `256`, expected u8"},
        {R"({"u8": -1})", "invalid value: integer `-1`, expected u8"},
        {R"({"u16": 65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"u32": -1})", "invalid value: integer `-1`, expected u32"},
        {R"({"u32": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"u64": 18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {R"({"i32": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"i32": -2147483649})", "invalid value: integer `-2147483649`, expected i32"},
        {R"({"i32": 2000.0})", "invalid type: floating point `2000.0`, expected i32"},
        {R"({"i32": 2.001e3})", "invalid type: floating point `2001.0`, expected i32"},
        {R"({"i32": "2001"})", "invalid type: string \"2001\", expected i32"},
        {R"({"i64": 1250.0})", "invalid type: floating point `1250.0`, expected i64"},
        {R"({"i64": "1250"})", "invalid type: string \"1250\", expected i64"},
        {R"({"i64": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"i64": null})", "invalid type: null, expected i64"},
        // f64
        {R"({"f64": "1"})", "invalid type: string \"1\", expected f64"},
        {R"({"f64": null})", "invalid type: null, expected f64"},
        // booleans
        {R"({"flag": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"flag": null})", "invalid type: null, expected a boolean"},
        {R"({"flag": "true"})", "invalid type: string \"true\", expected a boolean"},
        // optional: null is none, anything else is the inner value
        {R"({"maybe": 5})", "invalid type: integer `5`, expected a string"},
        // lists
        {R"({"list": null})", "invalid type: null, expected a sequence"},
        {R"({"list": {}})", "invalid type: map, expected a sequence"},
        {R"({"list": ["a", 1]})", "invalid type: integer `1`, expected a string"},
        // text maps
        {R"({"names": {"a": null}})", "invalid type: null, expected a string"},
        {R"({"names": []})", "invalid type: sequence, expected a map"},
        // identifiers
        {R"({"id": 5})", "invalid type: integer `5`, expected a formatted UUID string"},
        {R"({"id": ""})", "UUID parsing failed: invalid length: expected length 32 for simple format, found 0"},
        {R"({"id": "abc"})", "UUID parsing failed: invalid length: expected length 32 for simple format, found 3"},
        {R"({"work": ""})", "UUID parsing failed: invalid length: expected length 32 for simple format, found 0"},
        {R"({"work": {"id": "0190a6f2-3b4c-7d5e-8f60-123456789abc"}})", "invalid type: map, expected a formatted UUID string"},
        {R"({"genres": ["0190a6f2-3b4c-7d5e-8f60-123456789abc"], "work": ["0190a6f2-3b4c-7d5e-8f60-123456789abc"]})",
         "invalid type: sequence, expected a formatted UUID string"},
        {R"({"genres": [5]})", "invalid type: integer `5`, expected a formatted UUID string"},
        // enumerations
        {R"({"ownership": "Owned"})", "unknown variant `Owned`, expected one of `owned`, `wishlist`, `lent`, `sold`"},
        {R"({"ownership": " owned"})", "unknown variant ` owned`, expected one of `owned`, `wishlist`, `lent`, `sold`"},
        {R"({"ownership": ""})", "unknown variant ``, expected one of `owned`, `wishlist`, `lent`, `sold`"},
        {R"({"ownership": "digital_only"})", "unknown variant `digital_only`, expected one of `owned`, `wishlist`, `lent`, `sold`"},
        {R"({"ownership": 3})", "invalid type: integer `3`, expected string or map"},
        {R"({"ownership": 2})", "invalid type: integer `2`, expected string or map"},
        {R"({"ownership": ["lent"]})", "invalid type: sequence, expected string or map"},
        {R"({"ownership": null})", "invalid type: null, expected string or map"},
        {R"({"ownership": {}})", "invalid value: map, expected map with a single key"},
        {R"({"ownership": {"owned": null, "lent": null}})", "invalid value: map, expected map with a single key"},
        {R"({"ownership": {"sold": 1}})", "invalid type: integer `1`, expected unit"},
        {R"({"ownership": {"sold": {}}})", "invalid type: map, expected unit"},
        {R"({"ownership": {"gift": null}})", "unknown variant `gift`, expected one of `owned`, `wishlist`, `lent`, `sold`"},
        {R"({"nature": "paper"})", "unknown variant `paper`, expected `physical` or `digital`"},
        // nested records
        {R"({"inner": "x"})", "invalid type: string \"x\", expected struct Inner"},
        {R"({"inner": null})", "invalid type: null, expected struct Inner"},
        {R"({"inner": {}})", "missing field `name`"},
        {R"({"inner": []})", "invalid length 0, expected struct Inner with 2 elements"},
        {R"({"inner": ["a"]})", "invalid length 1, expected struct Inner with 2 elements"},
        {R"({"inner": ["a", null, 3]})", "invalid length 3, expected fewer elements in array"},
        {R"({"inners": [{"name": "a"}, {"name": 1}]})", "invalid type: integer `1`, expected a string"},
        // the record itself
        {R"("probe")", "invalid type: string \"probe\", expected struct Probe"},
        {R"(7)", "invalid type: integer `7`, expected struct Probe"},
    };
    // EXPECT keeps going after a failure, so one run shows every wrong row, and the streamed input
    // tells which row it was.
    for (const auto& c : cases) EXPECT_EQ(read_error<Probe>(c.input), c.error) << c.input;
}

// The comparison covers the whole record, so a row also fails if reading one member disturbs
// another.
TEST(JsonRecord, EveryKindReadsWhatItTakes) {
    struct Case {
        std::string_view input;
        Probe expected;
    };
    // Starts from a default Probe and lets the row change only the members its input names. A row
    // with an empty callback therefore says that its input reads to the defaults.
    auto with = [](auto set) {
        Probe p;
        set(p);
        return p;
    };
    // The parse result is dereferenced without a check, so kId has to stay a valid identifier.
    const Uuid id = *Uuid::parse(kId);
    // Identifiers are accepted in braces, with the urn:uuid: prefix, without hyphens and in upper
    // case, and end up as the same value. Member names are case-sensitive: "TEXT" and "Name" count
    // as unknown and are skipped, even though their values would have the wrong type. For a
    // repeated member or map key the last value wins, because parse() has already merged them.
    const Case cases[] = {
        {R"({"text": ""})", with([](Probe&) {})},
        {R"({"u8": 255, "u16": 65535, "u32": 4294967295})", with([](Probe& p) { p.u8 = 255; p.u16 = 65535; p.u32 = 4294967295u; })},
        {R"({"u64": 18446744073709551615})", with([](Probe& p) { p.u64 = UINT64_MAX; })},
        {R"({"i32": -2147483648, "i64": -9223372036854775808})", with([](Probe& p) { p.i32 = INT32_MIN; p.i64 = INT64_MIN; })},
        {R"({"f64": 1})", with([](Probe& p) { p.f64 = 1.0; })},
        {R"({"f64": -2.5e-3})", with([](Probe& p) { p.f64 = -0.0025; })},
        {R"({"maybe": null})", with([](Probe&) {})},
        {R"({"maybe": ""})", with([](Probe& p) { p.maybe = ""; })},
        {R"({"list": ["b", "a", "b"]})", with([](Probe& p) { p.list = {"b", "a", "b"}; })},
        {R"({"names": {"en": "x", "fr": "y"}})", with([](Probe& p) { p.names = {{"en", "x"}, {"fr", "y"}}; })},
        {R"({"names": {"en": "x", "en": "z"}})", with([](Probe& p) { p.names = {{"en", "z"}}; })},
        {R"({"id": "{0190A6F2-3B4C-7D5E-8F60-123456789ABC}"})", with([&](Probe& p) { p.id = id; })},
        {R"({"id": "urn:uuid:0190a6f2-3b4c-7d5e-8f60-123456789abc"})", with([&](Probe& p) { p.id = id; })},
        {R"({"id": "00000000000000000000000000000000"})", with([](Probe&) {})},
        {R"({"work": null, "genres": []})", with([](Probe&) {})},
        {R"({"ownership": "sold"})", with([](Probe& p) { p.ownership = Ownership::Sold; })},
        {R"({"ownership": {"lent": null}})", with([](Probe& p) { p.ownership = Ownership::Lent; })},
        {R"({"nature": null})", with([](Probe&) {})},
        {R"({"nature": {"digital": null}})", with([](Probe& p) { p.nature = EditionNature::Digital; })},
        {R"({"inner": ["a", null]})", with([](Probe& p) { p.inner.name = "a"; })},
        {R"({"inner": {"size": 3, "name": "b", "Name": 1}})", with([](Probe& p) { p.inner = {"b", 3}; })},
        {R"({"unknown": {"deep": [1, {"x": null}]}, "TEXT": 5, "text": "t"})", with([](Probe& p) { p.text = "t"; })},
        {R"({"text": "first", "text": "last"})", with([](Probe& p) { p.text = "last"; })},
    };
    for (const auto& c : cases) {
        auto r = json::read<Probe>(parse(c.input));
        // The ASSERT leaves the test before r is dereferenced below, and the message calls error()
        // only when the read has failed.
        ASSERT_TRUE(r.has_value()) << c.input << ": " << r.error().message;
        EXPECT_EQ(*r, c.expected) << c.input;
    }
}

// parse() keeps object members sorted by key, so the reader meets them in byte order and stops at
// the first wrong one. That makes the reported error independent of how the input was laid out.
TEST(JsonRecord, TheFirstWrongMemberInByteOrderWinsAndMissingComesLast) {
    struct Case {
        std::string_view input;
        std::string_view error;
    };
    // In the second row both members are wrong and "i32" is written first, but "f64" sorts before
    // it, so the f64 error is the one reported. In the third, "name" sorts before "size".
    const Case cases[] = {
        // "text" < "u8" in byte order, whatever the order in the text
        {R"({"u8": 256, "text": 5})", "invalid type: integer `5`, expected a string"},
        {R"({"i32": "x", "f64": "y"})", "invalid type: string \"y\", expected f64"},
        // a nested record's own members follow the same rule
        {R"({"inner": {"size": "x", "name": 1}})", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<Probe>(c.input), c.error) << c.input;

    // A missing required member is reported only when every present member was read.
    EXPECT_EQ(read_error<probe::Shaped>(R"({"note": 5})"), "invalid type: integer `5`, expected a string");
    // Both id and title are missing here. The one reported is id, which comes first in the
    // description.
    EXPECT_EQ(read_error<probe::Shaped>(R"({"note": "n"})"), "missing field `id`");
    EXPECT_EQ(read_error<probe::Shaped>(R"({"id": "0190a6f2-3b4c-7d5e-8f60-123456789abc"})"), "missing field `title`");
    // "ID" does not match "id". It is skipped as unknown, so id counts as missing although an
    // identifier is there.
    EXPECT_EQ(read_error<probe::Shaped>(R"({"ID": "0190a6f2-3b4c-7d5e-8f60-123456789abc", "title": "t"})"),
              "missing field `id`");
}

// An array is matched to members by position. It may end early only where each remaining member is
// defaulted; an optional member does not qualify, although an object may omit it.
TEST(JsonRecord, ArrayFormTakesMembersInOrderAndStopsOnlyBeforeDefaults) {
    using probe::Shaped;
    struct Case {
        std::string_view input;
        std::string_view error; // empty: read
    };
    // Shaped has five members. Three elements are enough, since tags and addedAt are defaulted,
    // but two are not, since note is only optional. In the fifth row the fourth element is null
    // and lands on tags: a default covers absence, not null, so the list refuses it. The sixth row
    // has one element too many.
    const Case cases[] = {
        {R"(["0190a6f2-3b4c-7d5e-8f60-123456789abc", "t", null])", ""},
        {R"(["0190a6f2-3b4c-7d5e-8f60-123456789abc", "t", "n", ["x"], 5])", ""},
        {R"(["0190a6f2-3b4c-7d5e-8f60-123456789abc", "t"])", "invalid length 2, expected struct Shaped with 5 elements"},
        {R"([])", "invalid length 0, expected struct Shaped with 5 elements"},
        {R"(["0190a6f2-3b4c-7d5e-8f60-123456789abc", "t", null, null])", "invalid type: null, expected a sequence"},
        {R"(["0190a6f2-3b4c-7d5e-8f60-123456789abc", "t", null, [], 5, 6])",
         "invalid length 6, expected fewer elements in array"},
        {R"(["0190a6f2-3b4c-7d5e-8f60-123456789abc", null, null])", "invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        auto e = read_error<Shaped>(c.input);
        // An empty expected error stands for success, which read_error reports as "<read>".
        EXPECT_EQ(e, c.error.empty() ? "<read>" : c.error) << c.input;
    }
    // The kept copy of an export reports surplus elements in its own words.
    EXPECT_EQ(read_error<Shaped>(R"(["0190a6f2-3b4c-7d5e-8f60-123456789abc", "t", null, [], 5, 6])", json::ReadMode::KeptCopy),
              "invalid length 6, expected 5 elements in sequence");
}

// The alias works on reading only; the output uses the member's main name. The identifier goes in
// as upper case and comes out as lower case.
TEST(JsonRecord, AliasesReadAsTheirMemberAndOmittedMembersStayOut) {
    using probe::Shaped;
    auto r = json::read<Shaped>(parse(R"({"id": "0190A6F2-3B4C-7D5E-8F60-123456789ABC", "name": "via alias"})"));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->title, "via alias");
    // note is none yet still written as null, because optional() only affects reading. Leaving a
    // member out takes omit_when_empty(), which only addedAt has.
    EXPECT_EQ(json::to_compact(*r), R"({"id":"0190a6f2-3b4c-7d5e-8f60-123456789abc","title":"via alias","note":null,"tags":[]})");
    // Zero is a value, so the member now appears in the output.
    r->added_at = 0;
    EXPECT_EQ(json::to_compact(*r),
              R"({"id":"0190a6f2-3b4c-7d5e-8f60-123456789abc","title":"via alias","note":null,"tags":[],"addedAt":0})");
}

// A unit variant in object form normally carries null, as in {"sold": null}. Stored and KeptCopy
// also take {} there, while Argument refuses it.
TEST(JsonRecord, StoredDocumentsAcceptAnEmptyObjectForAUnitValue) {
    EXPECT_EQ(read_error<Probe>(R"({"ownership": {"sold": {}}})", json::ReadMode::Argument), "invalid type: map, expected unit");
    auto r = json::read<Probe>(parse(R"({"ownership": {"sold": {}}})"), json::ReadMode::Stored);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->ownership, Ownership::Sold);
    EXPECT_TRUE(json::read<Probe>(parse(R"({"ownership": {"sold": {}}})"), json::ReadMode::KeptCopy).has_value());
    // The allowance covers only an object with no members; one member is enough to be refused even
    // in Stored mode.
    EXPECT_EQ(read_error<Probe>(R"({"ownership": {"sold": {"a": 1}}})", json::ReadMode::Stored), "invalid type: map, expected unit");
}

TEST(JsonRecord, ValuesThatCarryDataGoThroughTheirCodec) {
    using probe::Art;
    // kId is a plain character pointer, so a std::string copy is needed to join it to the literals
    // with +.
    const std::string id = kId;
    auto r = json::read<Art>(parse(R"({"owner": {"edition": ")" + id + R"("}, "x": 1})"));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    // "edition" is at index 1 of the tags, which the codec turns into Kind::Edition.
    EXPECT_EQ(r->owner.kind, probe::Owner::Kind::Edition);
    // x went in as the integer 1 and comes out as 1.0, since a double is written with a fraction
    // part.
    EXPECT_EQ(json::to_compact(*r), R"({"owner":{"edition":")" + id + R"("},"x":1.0})");

    struct Case {
        // An owning string, unlike the views in the other tables: some rows are joined at run
        // time, and a view would be left pointing into a destroyed temporary.
        std::string input;
        std::string_view error;
    };
    // The tag is judged before its payload. The bare "work" is a known tag without data, so the
    // complaint is about the missing payload, while the bare "shelf" is already refused as
    // unknown. Errors from inside the payload come through unchanged, as with the integer 5.
    const Case cases[] = {
        {R"({"owner": "work"})", "invalid type: unit variant, expected newtype variant"},
        {R"({"owner": "shelf"})", "unknown variant `shelf`, expected `work` or `edition`"},
        {R"({"owner": {"shelf": ")" + id + R"("}})", "unknown variant `shelf`, expected `work` or `edition`"},
        {R"({"owner": {"work": 5}})", "invalid type: integer `5`, expected a formatted UUID string"},
        {R"({"owner": {"work": "x"}})",
         "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `x` at 1"},
        {R"({"owner": {}})", "invalid value: map, expected map with a single key"},
        {R"({"owner": 1})", "invalid type: integer `1`, expected string or map"},
        {R"({"x": 1})", "missing field `owner`"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<Art>(c.input), c.error) << c.input;
}

// Reading from text stops at the point of failure, so some errors differ from those for the same
// input after parsing. A surplus element in inner is "trailing characters" here but "invalid
// length 3" there.
TEST(JsonRecord, TextReadingSeesRepeatsAndTellsPositions) {
    struct Case {
        std::string_view input;
        std::string_view error;
    };
    const Case cases[] = {
        {R"({"text": "a", "text": "b"})", "duplicate field `text` at line 1 column 21"},
        {"{\n  \"u8\": 256\n}", "invalid value: integer `256`, expected u8 at line 2 column 11"},
        {R"({"inner": ["a", null, 3]})", "trailing characters at line 1 column 23"},
        {R"({"inner": {"size": 1}})", "missing field `name` at line 1 column 21"},
        {R"({"ownership": 3})", "expected value at line 1 column 15"},
        {R"({"ownership": {"owned": null, "lent": null}})", "expected `}` at line 1 column 37"},
        {R"({"ownership": {"sold": 1}})", "invalid type: integer `1`, expected unit at line 1 column 24"},
        {R"({"ownership": "Owned"})", "unknown variant `Owned`, expected one of `owned`, `wishlist`, `lent`, `sold` at line 1 column 21"},
        {R"({"text": "a",})", "trailing comma at line 1 column 14"},
        {R"({"text": "a"} x)", "trailing characters at line 1 column 15"},
        {R"({"text": "a")", "EOF while parsing an object at line 1 column 12"},
        {R"({"zzz": [1, 2,], "text": "a"})", "trailing comma at line 1 column 15"},
        {R"({"i32": 2000.0})", "invalid type: floating point `2000.0`, expected i32 at line 1 column 14"},
        {"{\"text\": \"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
        {R"({"text": "\ud800"})", "lone leading surrogate in hex escape at line 1 column 17"},
        {R"("probe")", "invalid type: string \"probe\", expected struct Probe at line 1 column 7"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_error<Probe>(c.input), c.error) << c.input;
}

TEST(JsonRecord, TextReadingAgreesWithParsedReadingOnWhatItAccepts) {
    const std::string_view inputs[] = {
        R"({"zzz": {"deep": [1, {"x": [null, true, false, -1.5e3, "s\"\\"]}]}, "text": "caf\u00e9 \ud83d\ude00", "u64": 18446744073709551615})",
        R"({"inners": [["a", 1], {"name": "b"}], "ownership": {"lent": null}, "names": {"a": "1", "b": "2"}})",
        R"({"id": "URN:UUID:0190A6F2-3B4C-7D5E-8F60-123456789ABC", "genres": ["0190a6f23b4c7d5e8f60123456789abc"]})",
        R"( { "f64" : 2 , "i64" : -7 , "maybe" : null } )",
    };
    for (auto in : inputs) {
        auto a = json::read<Probe>(parse(in));
        auto b = json::read_text<Probe>(in);
        ASSERT_TRUE(a.has_value()) << in << ": " << a.error().message;
        ASSERT_TRUE(b.has_value()) << in << ": " << b.error().message;
        EXPECT_EQ(*a, *b) << in;
    }
    EXPECT_EQ(json::read_text<Probe>(inputs[0])->text, "café 😀");
}

// The wording depends on how many names there are: one stands alone, two are joined by "or", and
// three become a list after "one of".
TEST(JsonRecord, ExpectedTextsAreListedByCount) {
    const std::string_view one[] = {"a"};
    const std::string_view two[] = {"a", "b"};
    const std::string_view three[] = {"a", "b", "c"};
    EXPECT_EQ(json::msg::unknown_variant("x", one), "unknown variant `x`, expected `a`");
    EXPECT_EQ(json::msg::unknown_variant("x", two), "unknown variant `x`, expected `a` or `b`");
    EXPECT_EQ(json::msg::unknown_variant("x", three), "unknown variant `x`, expected one of `a`, `b`, `c`");
}

// Members left at their defaults are written too: none as null, an empty list as [], and the zero
// identifier in full.
TEST(JsonRecord, WritesEveryMemberInDeclarationOrder) {
    Probe p;
    p.text = "t";
    p.f64 = 1;
    // Inserted as b then a, but std::map sorts its keys, so the output lists a first.
    p.names = {{"b", "2"}, {"a", "1"}};
    p.inners = {{"x", 1}};
    EXPECT_EQ(json::to_compact(p),
              R"({"text":"t","u8":0,"u16":0,"u32":0,"u64":0,"i32":0,"i64":0,"f64":1.0,"flag":false,"maybe":null,)"
              R"("list":[],"names":{"a":"1","b":"2"},"id":"00000000-0000-0000-0000-000000000000","work":null,)"
              R"("genres":[],"ownership":"owned","nature":null,"inner":{"name":"","size":null},"inners":[{"name":"x","size":1}]})");

    // A value built in memory holds every number as it was put in, signed or not.
    nlohmann::json built = json::to_value(p);
    // nlohmann's parser stores a non-negative integer as unsigned, while assigning an std::int64_t
    // stores it as signed. The reader has to accept 7 in either storage, and no parsed input would
    // exercise the signed one.
    built["u32"] = std::int64_t{7};
    EXPECT_EQ(json::read<Probe>(built)->u32, 7u);
    // The negative value fails on range and not on type, just as it does when it comes from text.
    built["u32"] = std::int64_t{-7};
    EXPECT_EQ(json::read<Probe>(built).error().message, "invalid value: integer `-7`, expected u32");

    // The text made through to_value may list its members in another order. That does not matter
    // for reading back, since an object's members are matched by name.
    for (auto text : {json::to_compact(p), json::to_pretty(p), json::to_text(json::to_value(p))}) {
        auto back = json::read<Probe>(parse(text));
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(*back, p);
    }
}

// Each input is read in both modes, so a strict rule that leaks into the default reading fails in
// the stored column.
TEST(JsonRecord, StrictModeRefusesRepeatsArraysObjectKindsAndAMark) {
    struct Case {
        std::string_view input;
        std::string_view strict;   // the strict reading's error, or <read>
        std::string_view stored;   // the default reading's, unchanged
    };
    // Stored refuses a repeat only of a member the record knows; Strict also refuses repeats among
    // unknown members, in text maps and deep inside skipped values. Strict further refuses the
    // array form of a record and the object form of an enumeration. The bytes EF BB BF are the
    // UTF-8 byte-order mark, refused by both but named only by Strict. The last row uses "a" in
    // two different objects, which is no repeat.
    const Case cases[] = {
        {R"({"text":"a","text":"b"})", "duplicate field `text` at line 1 column 19", "duplicate field `text` at line 1 column 19"},
        {R"({"unknown":1,"unknown":2})", "duplicate field `unknown` at line 1 column 23", "<read>"},
        {R"({"x":{"deep":[{"k":1,"k":1}]}})", "duplicate field `k` at line 1 column 25", "<read>"},
        {R"({"names":{"en":"A","fr":"B","en":"C"}})", "duplicate field `en` at line 1 column 33", "<read>"},
        {R"({"inner":["n",null]})", "invalid type: sequence, expected struct Inner at line 1 column 9", "<read>"},
        {R"(["a"])", "invalid type: sequence, expected struct Probe at line 1 column 0", "<read>"},
        {R"({"ownership":{"owned":null}})", "invalid type: map, expected a string at line 1 column 13", "<read>"},
        {R"({"ownership":"owned","u32":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 30",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 30"},
        {R"({"text":null})", "invalid type: null, expected a string at line 1 column 12",
         "invalid type: null, expected a string at line 1 column 12"},
        {"\xEF\xBB\xBF{}", "byte-order mark before the value at line 1 column 1", "expected value at line 1 column 1"},
        {R"({"maybe":null,"list":[],"names":{"en":"A"},"unknown":{"a":1,"b":[1,{"a":2}]}})", "<read>", "<read>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_error<Probe>(c.input, json::ReadMode::Strict), c.strict) << c.input;
        EXPECT_EQ(text_error<Probe>(c.input, json::ReadMode::Stored), c.stored) << c.input;
    }
}
