// Log lines with named fields: the target each module names, the level threshold, the quoting
// that keeps one field on one line whatever its bytes, and the bounds on a line's size.
#include "catalog_core/db/log.hpp"

#include "log_test_cases.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace dblog = catalog_core::db::log;

namespace {

// The lines written while `body` runs, as "[target] [level] text" without the line end, with the
// threshold at info.
template <class Body>
std::vector<std::string> lines_of(Body body) {
    // Keeps the last 16 messages in memory and drops older ones, so a body that logs more than 16
    // lines would lose its first ones.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    // The pattern leaves out the time so that lines can be compared whole. %n must show the target
    // named by the writer; the name "test" given to the logger below appears in no expected line.
    sink->set_pattern("[%n] [%l] %v");
    // The default logger is shared by the whole process, so it is put back after the body for the
    // tests that follow.
    auto previous = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>("test", sink);
    logger->set_level(spdlog::level::info);
    spdlog::set_default_logger(logger);
    body();
    spdlog::set_default_logger(previous);
    auto lines = sink->last_formatted();
    for (auto& line : lines)
        if (!line.empty() && line.back() == '\n') line.pop_back();
    return lines;
}

} // namespace

TEST(LogLines, FieldsFollowTheMessageUnderTheNamedTarget) {
    const auto id = *catalog_core::Uuid::try_parse("01900000-0000-7000-8000-000000000001");
    // Four writes give three lines, since Debug lies below the info threshold. Numbers and UUIDs
    // appear bare, while texts and paths are quoted.
    const auto lines = lines_of([&] {
        dblog::info("applied database migration", {{"version", std::uint64_t{7}}});
        dblog::warn("cannot remove an old copy", {{"path", std::filesystem::path("/tmp/a b")}, {"err", "busy"}});
        const std::string label = "x";
        dblog::write("catalog_core::catalog", dblog::Level::Info, "saved edition", {{"id", id}, {"label", label}});
        dblog::write("catalog_core::catalog", dblog::Level::Debug, "below the threshold", {});
    });
    const std::vector<std::string> expected{
        "[catalog_core::db] [info] applied database migration version=7",
        "[catalog_core::db] [warning] cannot remove an old copy path=\"/tmp/a b\" err=\"busy\"",
        "[catalog_core::catalog] [info] saved edition id=01900000-0000-7000-8000-000000000001 label=\"x\"",
    };
    EXPECT_EQ(lines, expected);
}

TEST(LogLines, QuotedTextsEscapeQuotesBackslashesControlsAndIllFormedUtf8) {
    const auto lines = lines_of([] {
        // The literal is split after \x7f because the following e is a hex digit and would be
        // taken into the escape. The two bytes of é pass through unchanged, while the lone \xFF
        // becomes U+FFFD, the bytes EF BF BD.
        dblog::info("m", {{"t", std::string_view("a\"b\\c\nd\x7f" "e\xC3\xA9\xFF")}});
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[catalog_core::db] [info] m t=\"a\\\"b\\\\c\\nd\\u{7f}e\xC3\xA9\xEF\xBF\xBD\"");
}

TEST(LogLines, OutsideTextsCannotForgeALineOrAFieldAndAreCutAtTheBound) {
    auto cases = log_cases::hostile_texts();
    for (auto& c : log_cases::long_texts()) cases.push_back(std::move(c));
    for (const auto& c : cases) {
        const auto lines = lines_of([&] { dblog::info("m", {{"t", c.raw}}); });
        ASSERT_EQ(lines.size(), 1u);
        // Only the first 80 bytes of the input go into the failure text, since one case is more
        // than five million bytes long.
        EXPECT_EQ(lines[0], "[catalog_core::db] [info] m t=" + c.quoted) << c.raw.substr(0, 80);
    }
    // Messages are escaped the same way, and paths as texts.
    const auto lines = lines_of([] {
        dblog::info("a\nb", {{"path", std::filesystem::path("/tmp/x\xe2\x80\xa8y")}});
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[catalog_core::db] [info] a\\nb path=\"/tmp/x\\u{2028}y\"");
}

TEST(LogLines, AValidationFailureListsItsFirstTwentyIssuesAndCountsTheRest) {
    struct Case {
        std::size_t issues;
        std::size_t listed;
        std::string_view ending; // of the message
    };
    // Up to twenty issues nothing is left out. With 21 the tail counts 1, and with 40000 it counts
    // 40000 - 20 = 39980.
    const Case cases[] = {
        {1, 1, "severity: Error }]"},
        {20, 20, "severity: Error }]"},
        {21, 20, "severity: Error }, … (1 more)]"},
        {40'000, 20, "severity: Error }, … (39980 more)]"},
    };
    // Counts the issues by their opening words; p + 1 moves the search past the match just found.
    auto count = [](const std::string& text) {
        std::size_t n = 0;
        for (auto p = text.find("Issue {"); p != std::string::npos; p = text.find("Issue {", p + 1)) ++n;
        return n;
    };
    for (const auto& c : cases) {
        catalog_core::Issues issues;
        for (std::size_t i = 0; i < c.issues; ++i)
            issues.push_back(catalog_core::Issue::error("tagIds[" + std::to_string(i) + "]",
                                                        catalog_core::IssueCode::UnknownReference));
        const auto error = catalog_core::CatalogError::validation(issues);
        const auto message = dblog::message_of(error);
        const auto debug = dblog::debug_of(error);
        EXPECT_TRUE(message.starts_with("validation failed: [Issue { path: \"tagIds[0]\"")) << c.issues;
        EXPECT_TRUE(message.ends_with(c.ending)) << message;
        // The debug form closes with one more parenthesis around the same list.
        EXPECT_TRUE(debug.ends_with(std::string(c.ending) + ")")) << debug;
        EXPECT_EQ(count(message), c.listed);
        EXPECT_EQ(count(debug), c.listed);
        if (c.issues <= 20) {
            EXPECT_EQ(message, error.message());
        }
        // A message past the limit would be cut once more when written as a field, and the count
        // of left-out issues stands at its end.
        EXPECT_LT(message.size(), catalog_core::text::kLogTextLimit) << "the listed issues fit in one field";
    }
    // Other errors keep their message whole.
    const auto missing = catalog_core::CatalogError::not_found("work", std::string("w1"));
    EXPECT_EQ(dblog::message_of(missing), missing.message());
}
