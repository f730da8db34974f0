// Log lines with named fields: the target each module names, the level threshold, and the quoting
// that keeps one field on one line whatever its bytes.
#include "catalog_core/db/log.hpp"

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
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    sink->set_pattern("[%n] [%l] %v");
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
        dblog::info("m", {{"t", std::string_view("a\"b\\c\nd\x7f" "e\xC3\xA9\xFF")}});
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[catalog_core::db] [info] m t=\"a\\\"b\\\\c\\x0ad\\x7fe\xC3\xA9\xEF\xBF\xBD\"");
}
