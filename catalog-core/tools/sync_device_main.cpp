// One sync device as a process, for tests that start and kill devices: a library folder and a
// folder place, and the steps start, join, edit, round, loop (edit and round until killed), dump
// and check. Exit status 0 on success, 1 on an error (printed), 2 on a wrong command line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include <unistd.h>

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

Result<void> edit(Database& db, std::mt19937& random) {
    const auto n = random();
    const std::string id = "0190c000-0000-7000-8000-" + std::string(12 - std::min<std::size_t>(12, std::to_string(n % 1000000).size()), '0') +
                           std::to_string(n % 1000000);
    switch (n % 3) {
    case 0:
        return db.exec("INSERT OR IGNORE INTO work (id, kind, original_title, created_at, updated_at) VALUES ('" + id +
                       "', 'movie', 'Title " + std::to_string(n) + "', 1, 1)");
    case 1:
        return db.exec("UPDATE work SET original_title = 'Edit " + std::to_string(n) +
                       "' WHERE id = (SELECT id FROM work ORDER BY id LIMIT 1 OFFSET " + std::to_string(n % 7) + ")");
    default:
        return db.exec("DELETE FROM work WHERE id = (SELECT id FROM work WHERE id NOT IN (SELECT work_id FROM disc_content) "
                       "ORDER BY id LIMIT 1 OFFSET " + std::to_string(n % 5) + ")");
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
    std::mt19937 random(static_cast<std::uint32_t>(::getpid()) ^ (args.size() > 3 ? std::stoul(args[3]) : 1u));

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
    if (status == 2) std::cerr << "usage: sync_device LIBRARY PLACE start|join|edit SEED N|round|loop SEED|dump|check\n";
    return status;
}
