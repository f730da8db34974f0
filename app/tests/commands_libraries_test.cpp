// The library commands through the dispatcher: the status, creating, opening, forgetting and
// showing libraries, with the settings and every library in a temporary folder.
#include <fstream>

#include "commands_test_support.hpp"

namespace {

using commands_test::Commands;
namespace fs = std::filesystem;
using nlohmann::json;

// Drives the library commands and compares two views of the known libraries: the list in the
// status reply, read with known(), and the one written to the settings file, read with
// saved_libraries(). The two can differ, since the status also lists an open library that is not
// remembered, such as the sample.
class LibraryCommands : public Commands {
protected:
    fs::path library() const { return tmp_ / "library"; }
    std::string path_arg(const fs::path& p) { return json{{"path", p.string()}}.dump(); }
    std::string create_args(const std::string& parent, const std::string& name) {
        return json{{"parent", parent}, {"name", name}}.dump();
    }
    // The paths of the listed known libraries, in order.
    std::vector<std::string> known(const json& status) {
        std::vector<std::string> out;
        for (const auto& entry : status["known"]) out.push_back(entry["path"]);
        return out;
    }
    // Reads the file anew on each call, so it shows what has really been saved. A file without the
    // "libraries" key gives an empty list.
    std::vector<std::string> saved_libraries() {
        std::ifstream in(tmp_ / "settings.json");
        const auto saved = json::parse(in);
        return saved.value("libraries", std::vector<std::string>{});
    }
    // Expects the call to fail and returns the parsed error, so that a test can look at its code,
    // message and issues.
    json refused(const std::string& name, const std::string& args) {
        const auto reply = raw_call(name, args);
        EXPECT_FALSE(reply.ok) << name << " " << args << ": " << reply.json;
        return json::parse(reply.json);
    }
};

TEST_F(LibraryCommands, FreshStartListsOnlyTheDefaultLibrary) {
    const auto lib = library().string();
    // The open library appears twice in the status, as the current one and in the known list, with
    // the same four fields.
    const json entry{{"path", lib}, {"name", "library"}, {"isDefault", true}, {"available", true}};
    const json expected{{"current", entry}, {"unavailable", nullptr}, {"known", json::array({entry})},
                        {"defaultPath", lib},  {"copiesBeside", json::array()},   {"sample", false}};
    EXPECT_EQ(ok("library_status"), expected);
    // Keys in the order the page reads them.
    EXPECT_EQ(call("library_status").substr(0, 20), R"(ok {"current":{"path)");
}

TEST_F(LibraryCommands, CreateRefusesBeforeChangingAnything) {
    // An empty folder without a library in it; its name counts as taken all the same.
    fs::create_directory(tmp_ / "taken");
    struct Case {
        std::string parent, name, code, issue;
    };
    const std::string parent = tmp_.path().string();
    // A name of blanks only counts as no name, while a colon, a tab or a full stop at the end
    // makes it invalid. Problems with the name are validation errors that carry an issue; a folder
    // that exists and a parent that is not absolute have codes of their own.
    const std::vector<Case> cases{
        {parent, "", "validation", "required"},
        {parent, "   ", "validation", "required"},
        {parent, "a:b", "validation", "invalid_format"},
        {parent, "tab\there", "validation", "invalid_format"},
        {parent, "x.", "validation", "invalid_format"},
        {parent, "taken", "library.exists", ""},
        {parent, "library", "library.exists", ""},
        {"relative/parent", "fine", "library.invalid_location", ""},
    };
    const auto before = ok("library_status");
    for (const auto& c : cases) {
        const auto error = refused("create_library", create_args(c.parent, c.name));
        EXPECT_EQ(error["code"], c.code) << c.name;
        if (!c.issue.empty()) {
            // Stops the test here if there is no issue, since the next lines read the first one.
            ASSERT_EQ(error["issues"].size(), 1u) << c.name;
            EXPECT_EQ(error["issues"][0]["path"], "name") << c.name;
            EXPECT_EQ(error["issues"][0]["code"], c.issue) << c.name;
        }
    }
    // The whole status is compared, so a refusal can neither switch the library nor add to the
    // known ones.
    EXPECT_EQ(ok("library_status"), before);
    // A relative parent would be resolved against the working directory, so that is where a stray
    // folder would show up.
    EXPECT_FALSE(fs::exists("relative"));
    EXPECT_TRUE(fs::is_empty(tmp_ / "taken"));
}

TEST_F(LibraryCommands, CreatedAndOpenedLibrariesAreRememberedNewestFirst) {
    const auto a = tmp_ / "A";
    const auto b = tmp_ / "B";
    // Blanks around the name are not part of the folder's name.
    auto status = ok("create_library", create_args(tmp_.path().string(), "  A  "));
    EXPECT_EQ(status["current"], (json{{"path", a.string()}, {"name", "A"}, {"isDefault", false}, {"available", true}}));
    EXPECT_TRUE(fs::is_regular_file(a / "catalog.db"));
    status = ok("create_library", create_args(tmp_.path().string(), "B"));
    // The default library was open at the start and is listed last, behind the two created after
    // it.
    EXPECT_EQ(known(status), (std::vector<std::string>{b.string(), a.string(), library().string()}));
    EXPECT_EQ(saved_libraries(), (std::vector<std::string>{b.string(), a.string(), library().string()}));

    // Opening a known library again moves it to the front; a trailing "/" is the same location.
    status = ok("open_library", path_arg(a.string() + "/"));
    // The entry for A is moved, not added again, and takes the spelling given last, with the
    // slash; the count of three below confirms this for the settings.
    EXPECT_EQ(known(status), (std::vector<std::string>{a.string() + "/", b.string(), library().string()}));
    EXPECT_EQ(saved_libraries().size(), 3u);
    // The library works: a write goes into A.
    save_movie(1, "Alpha");
    EXPECT_EQ(column("SELECT original_title FROM work"), std::vector<std::string>{"Alpha"});
}

TEST_F(LibraryCommands, OpenRefusesWhatIsNoLibrary) {
    fs::create_directory(tmp_ / "plain");
    fs::create_directories(tmp_ / "odd" / "catalog.db"); // a folder, not a file
    struct Case {
        fs::path path;
        std::string code, message;
    };
    // A missing folder has its own code, while a folder that exists needs a regular file named
    // catalog.db to count as a library.
    const std::vector<Case> cases{
        {tmp_ / "missing", "library.missing", "library folder " + (tmp_ / "missing").string() + " not found"},
        {tmp_ / "plain", "library.not_a_library", (tmp_ / "plain").string() + " holds no library (catalog.db)"},
        {tmp_ / "odd", "library.not_a_library", (tmp_ / "odd").string() + " holds no library (catalog.db)"},
    };
    const auto before = ok("library_status");
    for (const auto& c : cases) {
        const auto error = refused("open_library", path_arg(c.path));
        EXPECT_EQ(error["code"], c.code) << c.path;
        EXPECT_EQ(error["message"], c.message) << c.path;
    }
    EXPECT_EQ(ok("library_status"), before);
    // A refused opening creates nothing: neither the missing folder nor a database in the plain
    // one.
    EXPECT_FALSE(fs::exists(tmp_ / "missing"));
    EXPECT_FALSE(fs::exists(tmp_ / "plain" / "catalog.db"));
}

TEST_F(LibraryCommands, OpeningTheOpenLibraryKeepsItButAnUnavailableOneIsOpenedAgain) {
    save_movie(1, "Alpha");
    // Taken before the call, to show afterwards that the open catalogue was kept and not replaced
    // by a new one for the same folder.
    const auto generation = state_->place().generation;
    EXPECT_EQ(ok("open_library", path_arg(library())), ok("library_status"));
    EXPECT_EQ(state_->place().generation, generation);

    start(true); // the remembered "gone" is missing
    const auto gone = tmp_ / "gone";
    auto status = ok("library_status");
    EXPECT_EQ(status["unavailable"], "library.missing");
    // The status still names the library that could not be opened as the current one, but marks it
    // as not available.
    EXPECT_EQ(status["current"]["available"], false);
    EXPECT_EQ(status["copiesBeside"], json::array());
    // Being current already does not cut this short: the folder is tried again and is still
    // missing.
    EXPECT_EQ(refused("open_library", path_arg(gone))["code"], "library.missing");
    // Makes the library in the missing folder, as if it had come back, so that the same command
    // now succeeds.
    ASSERT_TRUE(reelhaven::shell::open_catalog(gone, true));
    status = ok("open_library", path_arg(gone));
    EXPECT_EQ(status["unavailable"], nullptr);
    EXPECT_EQ(status["current"]["available"], true);
    // The unavailable library was not remembered on leaving it; it is now, once.
    EXPECT_EQ(saved_libraries(), std::vector<std::string>{gone.string()});
}

TEST_F(LibraryCommands, TheSampleLibraryIsNeverRemembered) {
    // The sample is recognised by its place under the sample folder, so the library is made
    // exactly there.
    const auto sample = state_->sample_dir() / "library";
    ASSERT_TRUE(reelhaven::shell::open_catalog(sample, true));
    auto status = ok("open_library", path_arg(sample));
    EXPECT_EQ(status["sample"], true);
    // While it is open the sample is listed like any other, in front of the default library.
    EXPECT_EQ(known(status), (std::vector<std::string>{sample.string(), library().string()}));
    status = ok("open_library", path_arg(library()));
    EXPECT_EQ(status["sample"], false);
    // Once another library is open the sample drops out of the list, and the settings hold only
    // the default one.
    EXPECT_EQ(known(status), std::vector<std::string>{library().string()});
    EXPECT_EQ(saved_libraries(), std::vector<std::string>{library().string()});
}

TEST_F(LibraryCommands, DeletedDefaultLibraryIsMadeAgainWhenOpened) {
    // Moves on to another library first, so the default one is not open when its folder is
    // deleted.
    ok("create_library", create_args(tmp_.path().string(), "A"));
    fs::remove_all(library());
    // Any other missing folder is refused with "library.missing"; the default library is created
    // anew, and is empty.
    const auto status = ok("open_library", path_arg(library()));
    EXPECT_EQ(status["current"]["isDefault"], true);
    EXPECT_TRUE(fs::is_regular_file(library() / "catalog.db"));
    EXPECT_TRUE(column("SELECT original_title FROM work").empty());
}

TEST_F(LibraryCommands, ForgetNeverForgetsTheCurrentLibrary) {
    const auto a = tmp_ / "A";
    ok("create_library", create_args(tmp_.path().string(), "A"));
    const auto before = ok("library_status");
    // Asking to forget the open library is no error: the reply is the unchanged status. The slash
    // at the end shows that the location is compared, not the text.
    EXPECT_EQ(ok("forget_library", path_arg(a.string() + "/")), before);
    EXPECT_EQ(saved_libraries(), (std::vector<std::string>{a.string(), library().string()}));

    // The default library gets no such protection once another one is open, and it goes from both
    // the status and the settings.
    const auto status = ok("forget_library", path_arg(library()));
    EXPECT_EQ(known(status), std::vector<std::string>{a.string()});
    EXPECT_EQ(saved_libraries(), std::vector<std::string>{a.string()});
    // No file is touched.
    EXPECT_TRUE(fs::is_regular_file(library() / "catalog.db"));
}

TEST_F(LibraryCommands, RevealHandsTheFolderToTheOpener) {
    std::vector<fs::path> asked;
    std::string failure;
    // The opener looks at failure on each call, so setting that string later turns the same
    // service from success to refusal.
    app_.set_services({.open_folder = [&](const fs::path& p) -> tl::expected<void, std::string> {
        asked.push_back(p);
        if (!failure.empty()) return tl::unexpected(failure);
        return {};
    }});
    EXPECT_EQ(call("reveal_library"), "ok null");
    EXPECT_EQ(asked, std::vector<fs::path>{library()});
    failure = "no file manager";
    // The opener's own text becomes the message, under the code "open".
    EXPECT_EQ(refused("reveal_library", "{}"), (json{{"code", "open"}, {"message", "no file manager"}, {"issues", json::array()}}));

    start(true);
    EXPECT_EQ(refused("reveal_library", "{}")["code"], "library.unavailable");
    // The opener was asked twice, for the success and for the failure; with the library
    // unavailable the command refuses before it gets that far.
    EXPECT_EQ(asked.size(), 2u);
}

} // namespace
