// The import page's commands through the dispatcher, on a library in a temporary folder: the
// argument records, the preview and run of a CSV file and of a Letterboxd zip with their safety
// backups, and the covers of profiles that have none.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "commands_test_support.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class ImportCommands : public commands_test::Commands {
protected:
    // Binary mode keeps the line ends as written on every platform. The temporary stream closes at
    // the end of its statement, so the file is complete when the path is returned.
    fs::path write(const std::string& name, const std::string& text) {
        auto path = tmp_ / "in" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static json settings(json columns) {
        return {{"columns", std::move(columns)}, {"dateOrder", "day_first"}, {"currency", "EUR"},
                {"medium", "DVD"},             {"ownership", "owned"},       {"titleLanguage", "en"}};
    }
    // Brings the different shapes of a refusal to one string: "invalid_args" for a faulty
    // argument, otherwise the code of the error object. Any other reply is returned as its JSON
    // text, so that a failed comparison shows it.
    std::string code_of(const std::string& name, const json& args) {
        const auto reply = raw_call(name, args.dump());
        EXPECT_FALSE(reply.ok) << name << " " << reply.json;
        // The frame refuses a faulty argument with its text alone, before the body runs.
        const auto j = json::parse(reply.json);
        if (j.is_string() && j.get<std::string>().starts_with("invalid args")) return "invalid_args";
        return j.is_object() ? j.value("code", "") : j.dump();
    }
};

TEST_F(ImportCommands, ACsvPreviewThenRunWithItsSafetyBackup) {
    save_movie(1, "Alien", R"("year":1979)");
    save_edition(2, 1);
    const auto csv = write("films.csv", "Title,Year,Medium\nAlien,1979,Blu-ray\nHeat,1995,DVD\n");
    // The Alien row agrees with work 1, which already has an edition, so it is a duplicate; Heat
    // is new. That gives 2 rows and 1 new work, and a run that adds 1 edition and skips 1.
    const json args = {{"path", csv.string()}, {"settings", settings({"title", "year", "medium"})}};

    const auto read = ok("import_sheet_read", json{{"path", csv.string()}}.dump());
    EXPECT_EQ(read["columns"], json({"title", "year", "medium"}));

    const auto preview = ok("import_sheet_preview", args.dump());
    EXPECT_EQ(preview["rows"], 2);
    EXPECT_EQ(preview["newWorks"], 1);
    ASSERT_EQ(preview["duplicates"].size(), 1u);
    EXPECT_EQ(preview["duplicates"][0]["action"], "skip");
    EXPECT_EQ(preview["duplicates"][0]["workId"], commands_test::id(1));

    // The arguments hold no decision about the duplicate, so the "skip" shown by the preview is
    // what the run applies.
    const auto run = ok("import_sheet_run", args.dump());
    EXPECT_EQ(run["editions"], 1);
    EXPECT_EQ(run["skipped"], 1);
    // ASSERT, because get<std::string>() below throws on any other type.
    ASSERT_TRUE(run["backup"].is_string());
    EXPECT_TRUE(fs::exists(run["backup"].get<std::string>()));
    EXPECT_EQ(column("SELECT original_title FROM work ORDER BY original_title"),
              (std::vector<std::string>{"Alien", "Heat"}));
}

TEST_F(ImportCommands, ArgumentsAreCheckedBeforeAnyFileIsRead) {
    // The file does not exist, so a command that went to the disk first would report that instead
    // of the faulty argument.
    const std::string missing = (tmp_ / "in" / "none.csv").string();
    auto without = [](json s, const std::string& key) {
        s.erase(key);
        return s;
    };
    struct Case {
        std::string command;
        json settings;
        std::string code;
    };
    // Column names are matched exactly, so "Title" is refused where "title" passes, and
    // createMissing has to be a boolean, not "yes". An empty array is accepted as Letterboxd
    // settings.
    const std::vector<Case> cases = {
        {"import_sheet_preview", without(settings({"title"}), "columns"), "invalid_args"},
        {"import_sheet_preview", without(settings({"title"}), "currency"), "invalid_args"},
        {"import_sheet_preview", settings({"Title"}), "invalid_args"},
        {"import_sheet_run", settings({"title"}), "io"},
        {"letterboxd_preview", json{{"createMissing", "yes"}}, "invalid_args"},
        {"letterboxd_run", json::array(), "io"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.settings.dump());
        const auto code = code_of(c.command, {{"path", missing}, {"settings", c.settings}});
        // "io" in the table only means that the arguments were accepted and the command failed
        // later; the exact code is not checked.
        if (c.code == "io") EXPECT_NE(code, "invalid_args");
        else EXPECT_EQ(code, c.code);
    }
    EXPECT_TRUE(column("SELECT id FROM work").empty());
}

TEST_F(ImportCommands, ALetterboxdZipIsPreviewedAndRun) {
    save_movie(1, "Alien", R"("year":1979)");
    const auto folder = tmp_ / "in" / "export";
    fs::create_directories(folder);
    // One film that the library has and one that it lacks. Date and Watched Date differ in the
    // Alien row, so the last check of this test shows that the viewing takes the watched date,
    // 2024-01-01.
    std::ofstream(folder / "diary.csv", std::ios::binary)
        << "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\n"
           "2024-01-02,Alien,1979,https://boxd.it/2b0k,4,,,2024-01-01\n"
           "2024-01-03,Nowhere,2001,https://boxd.it/zz,3,,,2024-01-03\n";
    const auto zip = tmp_ / "in" / "letterboxd.zip";
    // Needs python3 on the path. The second argument of z.write puts diary.csv at the root of the
    // archive instead of under its folder path.
    const std::string command = "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w'); "
                                "z.write(sys.argv[2], 'diary.csv'); z.close()\" '" +
                                zip.string() + "' '" + (folder / "diary.csv").string() + "'";
    // Without the zip nothing below can hold, so the test stops here.
    ASSERT_EQ(std::system(command.c_str()), 0);

    const json args = {{"path", zip.string()}, {"settings", json::object()}};
    const auto preview = ok("letterboxd_preview", args.dump());
    EXPECT_EQ(preview["viewings"], 1);
    EXPECT_EQ(preview["missing"], 1);
    EXPECT_EQ(preview["missingFilms"], json({"Nowhere (2001)"}));

    // With createMissing the unknown film is added, so the run records 2 viewings where the
    // preview, without that setting, counted 1 and listed the other film as missing.
    const auto run = ok("letterboxd_run", json{{"path", zip.string()}, {"settings", {{"createMissing", true}}}}.dump());
    EXPECT_EQ(run["viewings"], 2);
    EXPECT_EQ(run["created"].size(), 1u);
    ASSERT_TRUE(run["backup"].is_string());
    EXPECT_TRUE(fs::exists(run["backup"].get<std::string>()));
    EXPECT_EQ(column("SELECT watched_on FROM viewing ORDER BY watched_on"),
              (std::vector<std::string>{"2024-01-01", "2024-01-03"}));
}

TEST_F(ImportCommands, WithoutALibraryNothingIsReadImportedOrBackedUp) {
    start(true);
    const auto csv = write("films.csv", "Title\nHeat\n");
    const json args = {{"path", csv.string()}, {"settings", settings({"title"})}};
    // letterboxd_run is handed a CSV file, not a zip, and still has to answer that the library is
    // unavailable.
    for (const std::string command : {"import_sheet_preview", "import_sheet_run", "letterboxd_run"})
        EXPECT_EQ(code_of(command, command == "letterboxd_run" ? json{{"path", csv.string()}, {"settings", json::object()}} : args),
                  "library.unavailable")
            << command;
    // Searches the whole temporary folder, as a safety backup made before the refusal could lie at
    // any depth.
    for (const auto& e : fs::recursive_directory_iterator(tmp_.path()))
        EXPECT_EQ(e.path().filename().string().find("before-import"), std::string::npos) << e.path();
    // The file itself is described without a library.
    EXPECT_EQ(ok("import_sheet_read", json{{"path", csv.string()}}.dump())["rows"], 1);
}

TEST_F(ImportCommands, CoversOfProfilesWithoutFilesCountAsMissing) {
    const auto dir = tmp_ / "in" / "covers";
    fs::create_directories(dir);
    EXPECT_EQ(ok("import_covers", json{{"dir", dir.string()}, {"profiles", json::array()}}.dump()),
              json({{"imported", 0}, {"missing", 0}, {"failed", 0}}));
    // The folder is empty, so both profiles count as missing and not as failed, including the one
    // whose identifier looks like a relative path.
    const json profiles = {{{"editionId", commands_test::id(7)}, {"profileId", "../x"}},
                           {{"editionId", commands_test::id(8)}, {"profileId", "P1"}}};
    EXPECT_EQ(ok("import_covers", json{{"dir", dir.string()}, {"profiles", profiles}}.dump()),
              json({{"imported", 0}, {"missing", 2}, {"failed", 0}}));
    // A profile without an editionId fails the argument check, so no counts are returned.
    EXPECT_EQ(code_of("import_covers", {{"dir", dir.string()}, {"profiles", {{{"profileId", "P1"}}}}}), "invalid_args");
}

} // namespace
