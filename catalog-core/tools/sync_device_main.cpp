// One sync device as a process, for tests that start and kill devices: a library folder and a
// folder place, and the steps start, join, edit, round, loop (edit and round until killed), dump,
// titles and check. Exit status 0 on success, 1 on an error (printed), 2 on a wrong command line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "catalog_core/catalog/sync/folder_place.hpp"
#include "catalog_core/catalog/sync/lifecycle.hpp"
#include "catalog_core/catalog/sync/round.hpp"
#include "catalog_core/db/change_tracking.hpp"
#include "catalog_core/db/open.hpp"

namespace {

namespace fs = std::filesystem;
namespace sync = catalog_core::sync;
namespace sync_files = catalog_core::sync_files;
namespace sync_repo = catalog_core::sync_repo;
using catalog_core::Result;
using catalog_core::db::Database;

int failed(const catalog_core::CatalogError& error) {
    std::cerr << error.code() << ": " << error.message() << "\n";
    return 1;
}

// The installation id is kept beside the catalogue, made the first time.
sync::SyncSettings settings_for(const fs::path& library) {
    const fs::path file = library / "install.txt";
    std::string install;
    if (std::ifstream in(file); in) std::getline(in, install);
    if (install.empty()) {
        install = sync::new_uuid_text();
        std::ofstream(file) << install << "\n";
    }
    return {install, library.filename().string(), "0.9.0-beta.19"};
}

Result<std::optional<std::string>> one_id(Database& db, std::string_view sql, std::int64_t offset) {
    return catalog_core::db::query_one(db, sql, {offset}, catalog_core::db::text_at_0);
}

// One edit drawn from the seed. What it is about to change is printed first ("insert ID TITLE",
// "update ID TITLE", "delete ID") and "done" once it is committed, each line flushed at once, so
// that a test can tell what the library must hold even when the process was killed in between.
Result<void> edit(Database& db, std::mt19937& random) {
    const auto n = random();
    const auto digits = std::to_string(n % 1000000);
    const std::string id = "0190c000-0000-7000-8000-" + std::string(12 - digits.size(), '0') + digits;
    const auto run = [&](std::string_view sql, const std::string& line, std::initializer_list<catalog_core::db::Param> params) -> Result<void> {
        std::cout << line << std::endl;
        auto s = TRY(db.prepare(sql));
        TRY(s.execute(params));
        std::cout << "done" << std::endl;
        return {};
    };
    switch (n % 3) {
    case 0: {
        const std::string title = "Title " + std::to_string(n);
        if (TRY(catalog_core::db::query_one(db, "SELECT id FROM work WHERE id = ?1", {id}, catalog_core::db::text_at_0))) return {};
        return run("INSERT INTO work (id, kind, original_title, created_at, updated_at) VALUES (?1, 'movie', ?2, 1, 1)",
                   "insert " + id + " " + title, {id, title});
    }
    case 1: {
        const auto target = TRY(one_id(db, "SELECT id FROM work ORDER BY id LIMIT 1 OFFSET ?1", n % 7));
        if (!target) return {};
        const std::string title = "Edit " + std::to_string(n);
        return run("UPDATE work SET original_title = ?2 WHERE id = ?1", "update " + *target + " " + title, {*target, title});
    }
    default: {
        const auto target = TRY(one_id(db,
                                       "SELECT id FROM work WHERE id NOT IN (SELECT work_id FROM disc_content) "
                                       "ORDER BY id LIMIT 1 OFFSET ?1",
                                       n % 5));
        if (!target) return {};
        return run("DELETE FROM work WHERE id = ?1", "delete " + *target, {*target});
    }
    }
}

// Every synced row in a fixed order, one line each; the column names come from the schema.
Result<void> dump(Database& db) {
    const auto schema = TRY(sync_repo::table_info(db));
    for (const auto& table : sync_repo::UNIT_TABLES) {
        std::cout << table.table << "\n";
        const auto& columns = schema.tables.find(table.table)->second.columns;
        std::string select;
        for (const auto& c : columns) select += (select.empty() ? "" : " || '|' || ") + std::string("quote(\"") + c + "\")";
        auto s = TRY(db.prepare_uncached("SELECT " + select + " AS line FROM " + std::string(table.table) + " ORDER BY 1"));
        while (TRY(s.step())) std::cout << TRY(s.text(0)) << "\n";
    }
    return {};
}

int run(const std::vector<std::string>& args) {
    if (args.size() < 3) return 2;
    const fs::path library = args[0];
    const fs::path place_root = args[1];
    const std::string& step = args[2];
    fs::create_directories(library);
    auto opened = catalog_core::db::open(library / "catalog.db");
    if (!opened) return failed(opened.error());
    Database& db = *opened;
    const auto settings = settings_for(library);
    sync::FolderPlace store(place_root);
    const sync::SyncPlace place{sync::SyncPlace::Folder{place_root.string()}};
    // Only the seed given decides the edits, so that a run can be repeated.
    std::mt19937 random(args.size() > 3 ? static_cast<std::uint32_t>(std::stoul(args[3])) : 1u);

    auto body = [&]() -> Result<void> {
        if (step == "start") {
            auto files = TRY(sync::start(db, settings, place));
            if (auto put = sync_files::put_all(files.files, store); !put) {
                TRY(sync::leave(db));
                return catalog_core::fail(std::move(put).error());
            }
            return sync::mark_said(db, files);
        }
        if (step == "join") {
            const auto latest = TRY(sync_files::latest_snapshot(store));
            const auto mode = TRY(sync::place_library_empty(store, latest.snapshot)) ? sync::JoinMode::Keep : sync::JoinMode::Replace;
            return sync::join_from_snapshot(db, latest.snapshot, settings, place, mode);
        }
        if (step == "edit") {
            const int count = args.size() > 4 ? std::stoi(args[4]) : 1;
            for (int i = 0; i < count; ++i) TRY(edit(db, random));
            return {};
        }
        if (step == "round") return sync::run_round(db, store, settings).map([](auto&&) {});
        if (step == "loop") {
            for (;;) {
                TRY(edit(db, random));
                TRY(sync::run_round(db, store, settings).map([](auto&&) {}));
            }
        }
        if (step == "dump") return dump(db);
        if (step == "titles") {
            auto s = TRY(db.prepare("SELECT id || ' ' || original_title FROM work ORDER BY id"));
            while (TRY(s.step())) std::cout << TRY(s.text(0)) << "\n";
            return {};
        }
        if (step == "check") {
            TRY(catalog_core::db::integrity_check(db));
            auto s = TRY(db.prepare("PRAGMA foreign_key_check"));
            if (TRY(s.step())) return catalog_core::fail(catalog_core::CatalogError::database("foreign key check failed"));
            return {};
        }
        return catalog_core::fail(catalog_core::CatalogError::database("unknown step " + step));
    };
    auto done = body();
    if (!done) return failed(done.error());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const int status = run(args);
    if (status == 2) std::cerr << "usage: sync_device LIBRARY PLACE start|join|edit SEED N|round|loop SEED|dump|titles|check\n";
    return status;
}
