// The JSON export and import, edition packages and the cleanup through the dispatcher, on a library
// in a temporary folder: the import's swap and everything that must leave the library as it was.
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "catalog_core/catalog/cleanup.hpp"
#include "catalog_core/catalog/image_codec.hpp"
#include "catalog_core/db/give_way.hpp"
#include "catalog_core/export/backup.hpp"
#include "catalog_core/export/zip_io.hpp"
#include "commands_test_support.hpp"

namespace {

using commands_test::id;
using nlohmann::json;
namespace fs = std::filesystem;
namespace backup = catalog_core::backup;
namespace cleanup = catalog_core::cleanup;

// A small picture of one colour; `shade` makes pictures differ.
std::string picture(double shade) {
    catalog_core::media::ensure_vips();
    const auto image = (vips::VImage::black(60, 90, vips::VImage::option()->set("bands", 3)) + shade)
                           .cast(VIPS_FORMAT_UCHAR)
                           .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    return catalog_core::media::encode_jpeg(image, 90).value_or("");
}

// The archive at `from` written again at `to`, each entry's bytes passed through `change`.
void rewrite_zip(const fs::path& from, const fs::path& to,
                 const std::function<std::string(const std::string& name, std::string bytes)>& change) {
    auto reader = backup::ZipReader::open(from);
    ASSERT_TRUE(reader);
    auto writer = backup::PartialZip::create(to);
    ASSERT_TRUE(writer);
    for (std::uint64_t i = 0; i < reader->size(); ++i) {
        const auto name = reader->name(i);
        auto entry = reader->open_entry(i);
        ASSERT_TRUE(entry);
        std::string bytes;
        char buffer[8192];
        for (auto n = entry->read(buffer, sizeof buffer); n && *n > 0; n = entry->read(buffer, sizeof buffer))
            bytes.append(buffer, *n);
        ASSERT_TRUE(writer->begin_entry(name, backup::Method::Stored, false));
        ASSERT_TRUE(writer->write(change(name, std::move(bytes))));
    }
    ASSERT_TRUE(writer->commit());
}

// A file-system operation seen by the backup helpers, for the length of a scope.
struct FsHook {
    explicit FsHook(backup::FsFault hook) { backup::set_fs_fault(std::move(hook)); }
    ~FsHook() { backup::set_fs_fault(nullptr); }
};

class LibraryFileCommands : public commands_test::Commands {
protected:
    fs::path library() const { return tmp_ / "library"; }
    fs::path staging() const { return tmp_ / "library.restoring"; }
    static std::string path_arg(const fs::path& p) { return json{{"path", p.string()}}.dump(); }
    std::string code_of(const std::string& name, const std::string& args) {
        const auto reply = raw_call(name, args);
        EXPECT_FALSE(reply.ok) << name << " " << reply.json;
        const auto j = json::parse(reply.json);
        return j.is_object() ? j.value("code", "") : j.dump();
    }
    std::vector<std::string> titles() { return column("SELECT original_title FROM work ORDER BY original_title"); }
    // Names in the temporary folder and the library folder holding `part`.
    std::vector<std::string> names_with(std::string_view part) {
        std::vector<std::string> out;
        for (const auto& dir : {tmp_.path(), library()}) {
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(dir, ec))
                if (e.path().filename().string().find(part) != std::string::npos) out.push_back(e.path().string());
        }
        return out;
    }
    // Alpha with an edition and a poster, Beta.
    void fill() {
        save_movie(1, "Alpha");
        save_movie(2, "Beta");
        save_edition(3, 1);
        const auto poster = tmp_ / "in" / "poster.jpg";
        shell_test::write_file(poster, picture(40));
        ok("import_artwork", json({{"owner", {{"work", id(1)}}}, {"path", poster.string()}, {"role", "poster"},
                                   {"makePrimary", true}})
                                 .dump());
    }
    // The works of a library that is not the open one.
    static std::int64_t works_in(const fs::path& folder) {
        auto catalog = catalog_core::Catalog::open(folder);
        if (!catalog) return -1;
        auto count = catalog->database().prepare("SELECT count(*) FROM work");
        if (!count || !count->step().value_or(false)) return -1;
        return count->int64(0).value_or(-1);
    }
    void add_job() {
        reelhaven::shell::HashProgress job;
        job.id = id(900);
        state_->hash_jobs.insert(job, std::make_shared<std::atomic<bool>>(false));
    }
};

TEST_F(LibraryFileCommands, ExportInspectAndImportTheLibrarysOwnExport) {
    fill();
    const auto archive = tmp_ / "out" / "library.zip";
    fs::create_directories(archive.parent_path());
    const auto summary = ok("export_json", path_arg(archive));
    EXPECT_EQ(summary["works"], 2);
    EXPECT_EQ(summary["editions"], 1);
    EXPECT_EQ(summary["images"], 1);
    const auto inspected = raw_call("inspect_export", path_arg(archive));
    EXPECT_TRUE(std::regex_match(inspected.json, std::regex(R"(\{"appVersion":"[^"]+","exportedAt":\d+,"works":2,"editions":1,"images":1\})")))
        << inspected.json;
    EXPECT_EQ(json::parse(inspected.json), summary);
    EXPECT_TRUE(names_with(".partial").empty());

    save_movie(4, "Gamma");
    const auto before = state_->place();
    const auto imported = ok("import_json", path_arg(archive));
    EXPECT_EQ(imported["summary"], summary);
    const std::string previous = imported["previousLibrary"];
    EXPECT_EQ(fs::path(previous).parent_path(), tmp_.path());
    EXPECT_TRUE(std::regex_match(fs::path(previous).filename().string(), std::regex(R"(library\.before-import-\d+)")))
        << previous;
    EXPECT_EQ(titles(), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(column("SELECT count(*) || '' FROM artwork"), std::vector<std::string>{"1"});
    EXPECT_EQ(column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    // The library as it was lies beside, with the work saved after the export.
    EXPECT_EQ(works_in(previous), 3);
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(library() / std::string(backup::kStagingMarker)));
    // Work that began before the swap cannot write into the imported library; new work can.
    auto late = state_->lock_catalog(before);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code(), "library.changed");
    save_movie(5, "Delta");
}

// Whatever is wrong with the archive, the open library stays as it was and stays open.
TEST_F(LibraryFileCommands, ArchivesThatAreNoExportChangeNothing) {
    fill();
    const auto good = tmp_ / "good.zip";
    ok("export_json", path_arg(good));
    const auto text = tmp_ / "notes.zip";
    std::ofstream(text) << "just text";
    const auto other_image = tmp_ / "other-image.zip";
    rewrite_zip(good, other_image, [](const std::string& name, std::string bytes) {
        return name == "library.json" ? bytes : picture(120);
    });
    const auto no_document = tmp_ / "no-document.zip";
    rewrite_zip(good, no_document, [](const std::string& name, std::string bytes) {
        return name == "library.json" ? std::string("{") : bytes;
    });
    const auto backup_file = tmp_ / "backup.zip";
    ok("create_backup", path_arg(backup_file));

    // The summary is read without the images, so only the import sees a damaged one.
    struct Case {
        fs::path archive;
        std::string code;
        bool inspect_fails;
    } cases[] = {
        {text, "export.invalid", true},
        {other_image, "export.invalid", false},
        {no_document, "export.invalid", true},
        {backup_file, "export.invalid", true},
        {tmp_ / "none.zip", "io", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive.filename().string());
        EXPECT_EQ(code_of("import_json", path_arg(c.archive)), c.code);
        if (c.inspect_fails) EXPECT_EQ(code_of("inspect_export", path_arg(c.archive)), c.code);
        EXPECT_EQ(titles(), (std::vector<std::string>{"Alpha", "Beta"}));
        EXPECT_FALSE(fs::exists(staging()));
        EXPECT_TRUE(names_with(".before-import-").empty());
    }
    EXPECT_TRUE(names_with(".partial").empty());
    save_movie(4, "Gamma");
}

// Another library opened after the import took its snapshot: the staged library is thrown away.
TEST_F(LibraryFileCommands, ALibrarySwitchDuringTheImportsStaging) {
    fill();
    const auto archive = tmp_ / "library-export.zip";
    ok("export_json", path_arg(archive));
    // A leftover of an interrupted import is removed first: the switch happens then.
    fs::create_directories(staging());
    std::ofstream(staging() / std::string(backup::kStagingMarker));
    bool switched = false;
    {
        FsHook hook([&](backup::FsOp op, const fs::path& p) {
            if (op == backup::FsOp::Remove && p == staging() && !switched) {
                switched = true;
                auto held = state_->lock_catalog_for_read();
                auto other = catalog_core::Catalog::open(tmp_ / "other");
                EXPECT_TRUE(other);
                if (other) state_->set_place(held, std::move(*other), tmp_ / "other");
            }
            return 0;
        });
        EXPECT_EQ(call("import_json", path_arg(archive)),
                  R"(rejected {"code":"library.changed","message":"another library was opened meanwhile","issues":[]})");
    }
    EXPECT_TRUE(switched);
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_TRUE(names_with(".before-import-").empty());
    EXPECT_TRUE(titles().empty());
    EXPECT_EQ(works_in(library()), 2);
}

TEST_F(LibraryFileCommands, EditionPackages) {
    fill();
    save_edition(10, 2);
    const auto one = tmp_ / "one.zip";
    EXPECT_EQ(call("export_editions", json{{"ids", {id(3)}}, {"path", one.string()}, {"personal", false}}.dump()),
              R"(ok {"editions":1,"images":1})");
    const auto two = tmp_ / "two.zip";
    EXPECT_EQ(call("export_editions", json{{"ids", {id(3), id(10)}}, {"path", two.string()}, {"personal", true}}.dump()),
              R"(ok {"editions":2,"images":1})");
    EXPECT_TRUE(fs::is_regular_file(one));
    EXPECT_TRUE(fs::is_regular_file(two));
    const auto unknown = tmp_ / "unknown.zip";
    EXPECT_EQ(code_of("export_editions", json{{"ids", {id(77)}}, {"path", unknown.string()}, {"personal", false}}.dump()),
              "not_found");
    EXPECT_FALSE(fs::exists(unknown));
    EXPECT_TRUE(names_with(".partial").empty());
}

// The export holds the catalogue; the summary of an archive needs none.
TEST_F(LibraryFileCommands, InspectingNeedsNoCatalogue) {
    save_movie(1, "Alpha");
    const auto archive = tmp_ / "a.zip";
    const auto summary = ok("export_json", path_arg(archive));
    auto held = state_->lock_catalog_for_read();
    EXPECT_EQ(ok("inspect_export", path_arg(archive)), summary);
}

TEST_F(LibraryFileCommands, CleanupChoicesAndTheirFaults) {
    fill();
    ok("delete_work", json{{"id", id(2)}}.dump());
    const std::string zeros =
        R"({"deleted":{"works":0,"editions":0,"images":0,"labels":0,"people":0},)"
        R"("files":{"originals":0,"originalBytes":0,"thumbnails":0,"thumbnailBytes":0},)"
        R"("thumbnails":{"files":0,"bytes":0},"copies":0,"freedBytes":0,"failures":0})";
    EXPECT_EQ(call("cleanup", R"({"choice":{}})"), "ok " + zeros);
    EXPECT_EQ(call("cleanup", R"({"choice":[]})"), "ok " + zeros);
    EXPECT_EQ(column("SELECT count(*) || '' FROM work"), std::vector<std::string>{"2"});

    const auto thumbnails_before = ok("cleanup_preview")["thumbnails"];
    const auto purged = ok("cleanup", R"({"choice":[true]})");
    EXPECT_EQ(purged["deleted"]["works"], 1);
    EXPECT_EQ(purged["thumbnails"]["files"], 0);
    EXPECT_EQ(purged["copies"], 0);
    EXPECT_EQ(titles(), std::vector<std::string>{"Alpha"});
    EXPECT_EQ(ok("cleanup_preview")["thumbnails"], thumbnails_before);

    struct Case {
        std::string choice;
        std::string text;
    } faults[] = {
        {R"([true,false,false,[],true])", "invalid length 5, expected fewer elements in array"},
        {R"({"deleted":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"copies":"library.before-import-1"})", R"(invalid type: string "library.before-import-1", expected a sequence)"},
    };
    for (const auto& f : faults)
        EXPECT_EQ(call("cleanup", R"({"choice":)" + f.choice + "}"), "rejected " + json("invalid args `choice` for command `cleanup`: " + f.text).dump());
    EXPECT_EQ(titles(), std::vector<std::string>{"Alpha"});
}

// Only copies listed by the preview are removed, by their exact listed name.
TEST_F(LibraryFileCommands, CleanupRemovesOnlyListedCopies) {
    const auto aside = tmp_ / "library.before-import-1700000000000";
    fs::create_directories(aside);
    std::ofstream(aside / "catalog.db") << "old";
    fs::create_directories(tmp_ / "x");
    std::ofstream(tmp_ / "x" / "keep") << "mine";
    const auto preview = ok("cleanup_preview");
    ASSERT_EQ(preview["copies"].size(), 1u);
    EXPECT_EQ(preview["copies"][0]["name"], "library.before-import-1700000000000");
    EXPECT_EQ(preview["copies"][0]["kind"], "import");
    EXPECT_EQ(preview["copies"][0]["madeAt"], 1700000000000);

    const json strangers = {"../x", (tmp_ / "x").string(), "x", aside.string(), "library.before-import-1700000000000/.."};
    EXPECT_EQ(ok("cleanup", json{{"choice", {{"copies", strangers}}}}.dump())["copies"], 0);
    EXPECT_TRUE(fs::exists(tmp_ / "x" / "keep"));
    EXPECT_TRUE(fs::exists(aside / "catalog.db"));

    const auto removed = ok("cleanup", R"({"choice":{"copies":["library.before-import-1700000000000"]}})");
    EXPECT_EQ(removed["copies"], 1);
    EXPECT_EQ(removed["freedBytes"], 3);
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_TRUE(fs::exists(tmp_ / "x" / "keep"));
}

TEST_F(LibraryFileCommands, AFingerprintJobMakesImportAndCleanupBusy) {
    fill();
    ok("delete_work", json{{"id", id(2)}}.dump());
    const auto archive = tmp_ / "a.zip";
    ok("export_json", path_arg(archive));
    add_job();
    EXPECT_EQ(call("import_json", path_arg(archive)), R"(rejected {"code":"busy","message":"busy","issues":[]})");
    EXPECT_EQ(code_of("cleanup", R"({"choice":[true,true,true]})"), "busy");
    EXPECT_EQ(ok("cleanup_preview")["deleted"]["works"], 1);
    EXPECT_EQ(column("SELECT count(*) || '' FROM work"), std::vector<std::string>{"2"});
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_TRUE(names_with(".before-import-").empty());
    state_->hash_jobs.remove(id(900));
    EXPECT_EQ(ok("cleanup", R"({"choice":[true]})")["deleted"]["works"], 1);
}

// An export or a backup holds the catalogue only while it takes its snapshot: the commands sent
// while it runs are answered before it ends, a save among them, and its archive shows the library
// as it was when it began. The folder it reads is neither moved nor replaced meanwhile.
TEST_F(LibraryFileCommands, CommandsAreAnsweredWhileAnExportRuns) {
    fill();
    const auto backup_archive = tmp_ / "b.zip";
    ok("create_backup", path_arg(backup_archive));
    struct Case {
        const char* command;
        const char* step;
        fs::path target;
        std::string extra_args;
    };
    const Case cases[] = {
        {"export_json", "json export under way", tmp_ / "e.zip", ""},
        {"create_backup", "backup under way", tmp_ / "c.zip", ""},
        {"export_excel", "excel export under way", tmp_ / "w.xlsx", R"("options":{"language":"en","texts":{}})"},
    };
    struct ResetHook {
        ~ResetHook() { backup::testing::set_step_hook(nullptr); }
    } reset;
    int next = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const int added = next++;
        bool reached = false;
        reelhaven::dispatch::Reply details, saved, restore, move;
        backup::testing::set_step_hook([&](std::string_view step) {
            if (step != c.step) return;
            reached = true;
            details = raw_call("work_details", json{{"id", id(1)}}.dump());
            saved = raw_call("save_work", fmt::format(R"({{"work":{{"id":"{}","kind":"movie","originalTitle":"Later"}}}})",
                                                      id(added)));
            restore = raw_call("restore_backup", path_arg(backup_archive));
            move = raw_call("move_library", json{{"parent", tmp_.path().string()}, {"name", "Moved"},
                                                 {"removeCopies", false}}
                                                .dump());
        });
        std::string args = json{{"path", c.target.string()}}.dump();
        if (!c.extra_args.empty()) args = args.substr(0, args.size() - 1) + "," + c.extra_args + "}";
        const auto answer = ok(c.command, args);
        backup::testing::set_step_hook(nullptr);

        ASSERT_TRUE(reached);
        ASSERT_TRUE(details.ok) << details.json;
        EXPECT_EQ(json::parse(details.json)["work"]["originalTitle"], "Alpha");
        EXPECT_TRUE(saved.ok) << saved.json;
        EXPECT_EQ(json::parse(restore.json).value("code", ""), "busy") << restore.json;
        EXPECT_EQ(json::parse(move.json).value("code", ""), "busy") << move.json;
        EXPECT_TRUE(fs::exists(c.target));
        // Alpha and Beta: what was saved while it ran came after its snapshot.
        if (answer.is_object() && answer.contains("works")) {
            EXPECT_EQ(answer["works"], 2);
        }
        EXPECT_EQ(ok("work_details", json{{"id", id(added)}}.dump())["work"]["originalTitle"], "Later");
        ok("delete_work", json{{"id", id(added)}}.dump());
    }
    // Once no export reads it, the library is replaced as usual.
    ok("restore_backup", path_arg(backup_archive));
}

// The cleanup compacts the file after the lock is let go: a work_details sent while the rewrite
// runs is answered before the cleanup ends, and a save sent meanwhile makes the rewrite give way
// (rolled back, tried again after the save) rather than fail with "database is locked". The library
// is neither replaced nor moved under it.
TEST_F(LibraryFileCommands, CommandsAreAnsweredWhileACleanupCompacts) {
    fill();
    const auto backup_archive = tmp_ / "b.zip";
    ok("create_backup", path_arg(backup_archive));
    for (int n = 20; n < 60; ++n) save_movie(n, "Filler");
    for (int n = 20; n < 60; ++n) ok("delete_work", json{{"id", id(n)}}.dump());
    struct ResetHook {
        ~ResetHook() { cleanup::testing::set_step_hook(nullptr); }
    } reset;
    std::vector<std::string> steps;
    reelhaven::dispatch::Reply details, saved, restore;
    std::thread saver;
    bool gave_way_asked = false;
    cleanup::testing::set_step_hook([&](std::string_view step) {
        steps.emplace_back(step);
        if (step != "compaction under way" || saver.joinable()) return;
        details = raw_call("work_details", json{{"id", id(1)}}.dump());
        restore = raw_call("restore_backup", path_arg(backup_archive));
        const auto asked = catalog_core::db::give_way_asked();
        saver = std::thread([&] {
            saved = raw_call("save_work", json{{"work", {{"id", id(70)}, {"kind", "movie"}, {"originalTitle", "Later"}}}}.dump());
        });
        // the rewrite goes on until the save waits for it (bounded, so that a fault fails instead of hanging)
        for (int i = 0; i < 20000 && !gave_way_asked; ++i) {
            gave_way_asked = catalog_core::db::give_way_asked() != asked;
            if (!gave_way_asked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto answer = ok("cleanup", R"({"choice":{"deleted":true}})");
    cleanup::testing::set_step_hook(nullptr);
    ASSERT_TRUE(saver.joinable());
    saver.join();

    ASSERT_TRUE(details.ok) << details.json;
    EXPECT_EQ(json::parse(details.json)["work"]["originalTitle"], "Alpha");
    EXPECT_EQ(json::parse(restore.json).value("code", ""), "busy") << restore.json;
    EXPECT_TRUE(gave_way_asked);
    EXPECT_TRUE(saved.ok) << saved.json;
    EXPECT_EQ(steps, (std::vector<std::string>{"compaction under way", "compaction gave way"}));
    EXPECT_EQ(answer["deleted"]["works"], 40);
    EXPECT_GT(answer["freedBytes"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(ok("work_details", json{{"id", id(70)}}.dump())["work"]["originalTitle"], "Later");
    EXPECT_EQ(works_in(library()), 3);
    // with the cleanup over, the library is replaced as usual
    ok("restore_backup", path_arg(backup_archive));
}

TEST_F(LibraryFileCommands, NothingIsExportedOrCleanedWithoutALibrary) {
    start(true);
    const auto target = tmp_ / "out.zip";
    const std::pair<std::string, std::string> calls[] = {
        {"export_json", path_arg(target)},
        {"export_editions", json{{"ids", {id(3)}}, {"path", target.string()}, {"personal", false}}.dump()},
        {"import_json", path_arg(target)},
        {"cleanup_preview", "{}"},
        {"cleanup", R"({"choice":[true,true,true]})"},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(code_of(name, args), "library.unavailable") << name;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(staging()));
}

} // namespace
