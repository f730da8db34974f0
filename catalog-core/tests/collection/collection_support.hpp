/*
 * Gives the import tests a catalogue in a temporary folder and short ways to fill it, plan against
 * it and look at the result. A test saves works and editions through the catalogue, builds unsaved
 * rows by hand and passes them to plan, which matches them against whatever has been stored so
 * far. What comes back is a plan with its report, and run goes on to apply it to the same
 * catalogue. The log capture is independent of this: it replaces the default logger for as long as
 * it lives.
 */
#pragma once
// A library in a temporary folder for the import tests: works and editions added through the
// catalogue, rows built by hand, the database dumped by the sqlite3 program, log lines captured.
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "../catalog/catalog_support.hpp"
#include "catalog_core/collection/import_plan.hpp"
#include "catalog_core/collection/import_run.hpp"
#include "catalog_core/catalog/catalog_internal.hpp"

namespace collection_test {

using namespace catalog_core;
using catalog_test::make_edition;
using catalog_test::make_work;
using catalog_test::new_id;
using import_rows::PlannedRow;
using sheet_import::RowWork;

// Log lines of one test, from warn level (or info when asked) up.
struct LogCapture {
    // Holds the last 64 lines; further ones push out the oldest.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    // Initialised before the constructor body runs, so it still holds the logger that the body is
    // about to replace.
    std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();
    explicit LogCapture(spdlog::level::level_enum level = spdlog::level::warn) {
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
        // Comes after the swap so that the level reaches the new logger, which would otherwise
        // start at info and let more through than a test for warnings expects.
        spdlog::set_level(level);
    }
    ~LogCapture() {
        spdlog::set_default_logger(previous);
        // The level is set to warn whatever it was before the capture; unlike the logger, it is
        // not remembered.
        spdlog::set_level(spdlog::level::warn);
    }
    std::string text() const {
        std::string all;
        for (const auto& line : sink->last_formatted()) all += line;
        return all;
    }
};

// GoogleTest builds a new fixture for each test, so no test sees the works of another.
struct Library : ::testing::Test {
    // Declared before the catalogue because members are built in order and destroyed in reverse:
    // the folder exists when the catalogue opens and outlives it.
    TempDir dir;
    Catalog catalog = *Catalog::open(dir.path() / "library");

    void sql(const std::string& text) { ASSERT_TRUE(catalog.database().exec(text)) << text; }

    // The whole database as the sqlite3 program writes it.
    std::string dump() {
        std::string command = "sqlite3 '" + (dir.path() / "library" / "catalog.db").string() + "' .dump";
        std::string out;
        // The pipe is closed by pclose on leaving the function. If popen gives null, the loop
        // doesn't run and the dump is empty.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
        std::array<char, 4096> buffer{};
        while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
        return out;
    }

    static Work movie(std::string title, std::optional<std::int32_t> year = std::nullopt,
                      std::vector<ExternalId> ids = {}) {
        Work w = make_work(WorkKind::Movie, std::move(title));
        w.year = year;
        w.external_ids = std::move(ids);
        return w;
    }
    // Returns the work as the catalogue saved it. Tests go on with this value rather than the one
    // they passed in.
    Work stored(Work work) {
        auto saved = catalog.save_work(std::move(work));
        EXPECT_TRUE(saved) << saved.error().message();
        return saved->value;
    }
    Edition stored_edition(const WorkId& work, std::string medium = "Blu-ray",
                           std::optional<std::string> label = std::nullopt,
                           std::optional<std::string> ean = std::nullopt) {
        Edition e = make_edition({work});
        e.medium = std::move(medium);
        e.label = std::move(label);
        e.ean_upc = std::move(ean);
        auto saved = catalog.save_edition(std::move(e));
        EXPECT_TRUE(saved) << saved.error().message();
        return saved->value;
    }

    // A row holding one copy of the works, one item each.
    static PlannedRow row(std::uint32_t number, std::vector<RowWork> works, std::string medium = "Blu-ray") {
        PlannedRow r;
        r.row = number;
        r.edition.id = new_id<EditionId>();
        r.edition.medium = std::move(medium);
        // Reads the ids before the works are moved into the row below; in the opposite order the
        // loop would find an empty vector and the copy would have no items.
        for (const auto& w : works) r.edition.items.push_back({new_id(), w.work.id, std::nullopt});
        r.works = std::move(works);
        return r;
    }
    static RowWork row_work(Work work, std::optional<Work> parent = std::nullopt) {
        RowWork w;
        w.work = std::move(work);
        // Takes the parent's id before the parent is moved, so the work and its parent agree on it
        // within the row. Planning may replace that id by the one of a series in the library.
        if (parent) w.work.parent_id = parent->id;
        w.parent = std::move(parent);
        return w;
    }
    static Work season(std::int32_t number, std::string title) {
        Work s = make_work(WorkKind::Season, std::move(title));
        s.number = number;
        return s;
    }

    Result<sheet_import::ImportPlan> plan(std::vector<PlannedRow> rows, std::vector<RowChoice> choices = {}) {
        sheet_import::InputRows input;
        // One empty problem list per row, matched by index. The size has to be taken before the
        // rows are moved away.
        input.problems.resize(rows.size());
        input.rows = std::move(rows);
        SheetImportSettings settings;
        settings.choices = std::move(choices);
        return sheet_import::plan_rows(catalog, std::move(input), settings);
    }
    // Plans and applies in one transaction, as the run does.
    Result<std::vector<import_covers::ImportedProfile>> run(std::vector<PlannedRow> rows,
                                                            std::vector<RowChoice> choices = {}) {
        auto planned = plan(std::move(rows), std::move(choices));
        if (!planned) return tl::unexpected(planned.error());
        // Planning is finished by now; the transaction is opened in facade_apply and covers the
        // writing of the plan.
        return facade_apply(*planned);
    }
    Result<std::vector<import_covers::ImportedProfile>> facade_apply(sheet_import::ImportPlan& planned) {
        return facade::in_transaction(catalog.database(), [&] { return sheet_import::apply_plan(catalog, planned); });
    }
};

} // namespace collection_test
