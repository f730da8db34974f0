// Our JSON writer against an independent one (Python's json module, outputs kept as fixtures).
#include "catalog_core/domain/json/writer.hpp"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

using namespace catalog_core;
namespace fs = std::filesystem;

namespace {

// Returns an empty string when the file cannot be opened, so a missing fixture appears as a
// mismatch in the comparison.
std::string slurp(const fs::path& p) {
    // Binary mode keeps line endings as they are on disk, which a byte-for-byte comparison needs.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST(JsonWriter, MatchesPythonByteForByte) {
    const fs::path dir = fs::path(RVH_FIXTURES_DIR) / "writer";
    int documents = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        const std::string suffix = ".input.json";
        // The length test comes first because the subtraction in compare would wrap around for a
        // shorter name. It also skips a file called just ".input.json", which would leave an empty
        // stem.
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        const std::string stem = name.substr(0, name.size() - suffix.size());
        const auto doc = nlohmann::json::parse(slurp(entry.path()));
        EXPECT_EQ(json::to_text(doc, json::Layout::Compact), slurp(dir / (stem + ".compact.txt"))) << stem;
        EXPECT_EQ(json::to_text(doc, json::Layout::Pretty), slurp(dir / (stem + ".pretty.txt"))) << stem;
        ++documents;
    }
    // Without this floor, an empty directory or a renamed suffix would let the test pass with
    // nothing compared.
    EXPECT_GE(documents, 5);
}

// Plain notation runs from 1e-5 up to 1e15, while 1e-6 and 1e16 already take an exponent. Whole
// numbers keep ".0" so they still read as floating point. JSON has no NaN or infinity, so both
// become null.
TEST(JsonWriter, FloatsTakeTheShortestFormThatReadsBack) {
    struct Case {
        double value;
        std::string_view text;
    };
    const Case cases[] = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {-1250.0, "-1250.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-7, "1e-7"},
        {2.5e-8, "2.5e-8"},
        {1e-6, "1e-6"},
        {1e-5, "0.00001"},
        {0.0001, "0.0001"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1.8446744073709552e19, "1.8446744073709552e19"},
        {1.5e300, "1.5e300"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::format_f64(c.value), c.text) << c.value;
        if (!std::isfinite(c.value)) continue;
        double back = 0;
        std::from_chars(c.text.data(), c.text.data() + c.text.size(), back);
        // 0.0 and -0.0 compare equal, so only the text comparison above checks the sign of zero.
        EXPECT_EQ(back, c.value) << c.text;
    }
}

TEST(JsonWriter, StringsEscapeOnlyWhatJsonNeeds) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // The control row passes its length because a view made from the bare literal would stop at
    // the leading zero byte. "a\xff" is split from "b" since b is a hex digit and would extend the
    // escape. ED A0 80 would encode a surrogate, which UTF-8 forbids, so each of its three bytes
    // is replaced.
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c/d", R"("a\"b\\c/d")"},
        {std::string_view("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"é€😀", "\"é€😀\""},
        // ill-formed UTF-8 never reaches the output: each bad byte becomes U+FFFD
        {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        std::string out;
        json::append_string(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

// The keys go in as z, a, m and must stay that way, as this writer emits text directly. An empty
// array stays on one line as [].
TEST(JsonWriter, PrettyLayoutOfMembersInTheOrderWritten) {
    json::TextWriter w(json::Layout::Pretty);
    w.begin_object();
    w.key("z");
    w.integer(-3);
    w.key("a");
    w.begin_array();
    w.end_array();
    w.key("m");
    w.begin_object();
    w.key("k");
    w.begin_array();
    w.unsigned_integer(18446744073709551615u);
    w.null();
    w.end_array();
    w.end_object();
    w.end_object();
    EXPECT_EQ(w.take(), "{\n  \"z\": -3,\n  \"a\": [],\n  \"m\": {\n    \"k\": [\n      18446744073709551615,\n      null\n    ]\n  }\n}");
}

// The keys are sorted here because they pass through a value whose objects order them, so "code"
// overtakes "severity".
TEST(JsonWriter, ValueWriterBuildsAValueWithSortedKeys) {
    json::ValueWriter w;
    w.begin_object();
    w.key("severity");
    w.string("error");
    w.key("code");
    w.begin_array();
    w.number(1.5);
    w.number(std::numeric_limits<double>::infinity());
    w.end_array();
    w.end_object();
    EXPECT_EQ(json::to_text(w.take()), R"({"code":[1.5,null],"severity":"error"})");
}
