// The catalogue commands through the real program: `reelhaven --serve` on a fresh library, each
// command posted with curl, the status and the JSON text of the answer compared with what the
// dispatcher answers by name.
#include <signal.h>

#include <regex>

#include <gtest/gtest.h>

#include "commands_test_support.hpp"
#include "loopback_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using commands_test::id;
using rvh_test::Child;

// Each test gets a server of its own. SetUp starts it on an empty library, learns the address and
// the token from the first line it prints, and post() sends every command with both.
class LoopbackCommands : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "reelhaven";
        if (!fs::exists(program)) GTEST_SKIP() << program << " is not built";
        // HOME, XDG_ and RVH_ entries are dropped because the temporary ones are added below; a
        // name listed twice would leave it to the reader which value counts. The two display
        // variables get no replacement, so the child sees no display server.
        for (char** e = environ; *e; ++e) {
            const std::string_view var(*e);
            if (!var.starts_with("HOME=") && !var.starts_with("XDG_") && !var.starts_with("RVH_") &&
                !var.starts_with("DISPLAY=") && !var.starts_with("WAYLAND_DISPLAY="))
                env_.emplace_back(var);
        }
        const fs::path home = tmp_ / "home";
        env_.push_back("HOME=" + home.string());
        env_.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
        env_.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
        env_.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
        env_.push_back("RVH_LIBRARY_DIR=" + (tmp_ / "library").string());
        server_ = std::make_unique<Child>(std::vector<std::string>{program.string(), "--serve"}, env_);
        ASSERT_TRUE(server_->started());
        // The port and the token are known from this line alone, so no command can be posted
        // before it has been read.
        const auto first = server_->line(30);
        ASSERT_TRUE(first) << "the server printed nothing";
        std::smatch m;
        // regex_match takes the whole line, so extra text before or after it fails the test. The
        // groups in m point into *first, which must stay alive until both are copied to the
        // members.
        ASSERT_TRUE(std::regex_match(*first, m, std::regex(R"(serving at (http://127\.0\.0\.1:\d+)/\?token=(\S+))")))
            << *first;
        base_ = m[1];
        token_ = m[2];
    }

    // "<status> <body>" of one command posted with curl, times masked.
    std::string post(const std::string& command, const std::string& args) {
        // Without --fail, curl exits with 0 on an HTTP 400 too and still prints the body, which
        // the refused commands below need. With env_ it also looks for its settings file in the
        // temporary home, not in the user's.
        Child curl({"/usr/bin/curl", "--silent", "--show-error", "--request", "POST", "--header",
                    "X-Reelhaven-Token: " + token_, "--header", "Content-Type: application/json", "--data-binary",
                    args, "--write-out", " %{http_code}", base_ + "/invoke/" + command},
                   env_);
        EXPECT_TRUE(curl.started());
        auto [out, code] = curl.finish();
        EXPECT_EQ(code, 0) << out;
        // --write-out puts a space and the status after the body, and a body may hold spaces
        // itself, so the last space is the border: "null 200" becomes "200 null".
        const auto space = out.rfind(' ');
        return out.substr(space + 1) + " " + commands_test::without_times(out.substr(0, space));
    }

    // Members are destroyed in reverse order, so the Child goes before the folder that holds its
    // home and library.
    shell_test::TempDir tmp_;
    std::vector<std::string> env_;
    std::unique_ptr<Child> server_;
    std::string base_, token_;
};

TEST_F(LoopbackCommands, TheSameAnswersOverHttp) {
    const std::string w = id(1);
    // The fields of a work that these commands leave unset; the answers of save_work and
    // add_viewing share them.
    const std::string tail =
        R"("overview":null,"categoryId":null,"notes":null,"certification":null,"certificationCountry":null,)"
        R"("releases":[],"airDate":null,"trailerUrl":null,"aspectRatio":null,"countries":[],"studios":[],"titles":[],)"
        R"("mainTitle":null,"secondaryTitles":null,"sortAs":null,"cuts":[],"genreIds":[],"credits":[],"externalIds":[],)"
        R"("tagIds":[],)";
    const std::string head = R"({"id":")" + w +
                             R"(","kind":"movie","parentId":null,"number":null,"originalTitle":"Alien","originalLanguages":[],)"
                             R"("originalLanguageText":null,"year":1979,"runtimeMin":117,)" +
                             tail;
    const std::string viewing = R"({"id":")" + id(2) + R"(","watchedOn":"2024-05-10","editionId":null,"rating":8,"notes":null})";
    const std::string card = R"({"id":")" + w +
                             R"(","kind":"movie","title":"Alien","originalTitle":"Alien","year":1979,"editionCount":0,)"
                             R"("watched":true,"liked":false,"lent":false,"outsideCollection":false,"poster":null,"matchedTitle":null})";
    struct Case {
        std::string command, args, answer;
    };
    // The order matters, as all cases work on one library: add_viewing needs the saved work, diary
    // needs the viewing, and the second delete_work is refused because the first removed the work.
    // The statistics stay at zero although a work is saved, as it has no edition. T stands where
    // without_times masked a time.
    const Case cases[] = {
        {"save_work", R"({"work":{"id":")" + w + R"(","kind":"movie","originalTitle":"Alien","year":1979,"runtimeMin":117}})",
         R"(200 {"value":)" + head +
             R"("personalRating":null,"liked":false,"viewings":[],"watchlist":null,"outsideCollection":false,"createdAt":T,"updatedAt":T},"warnings":[]})"},
        {"add_viewing", R"({"id":")" + w + R"(","viewing":{"id":")" + id(2) + R"(","watchedOn":"2024-05-10","rating":8}})",
         "200 " + head + R"("personalRating":8,"liked":false,"viewings":[)" + viewing +
             R"(],"watchlist":null,"outsideCollection":false,"createdAt":T,"updatedAt":T})"},
        {"diary", R"({"query":{"year":"2024"},"titleLanguage":"","limit":10})",
         R"(200 {"entries":[{"viewing":)" + viewing + R"(,"work":)" + card +
             R"(,"edition":null,"number":1}],"next":null,"groups":[{"key":"2024-05","count":1}],"years":[{"key":"2024","count":1}]})"},
        {"watchlist", R"({"sort":"title","titleLanguage":""})", "200 []"},
        {"collection_statistics", "{}",
         R"(200 {"works":0,"movies":0,"series":0,"editions":0,"physical":0,"digital":0,"discs":0,"ownerships":[],)"
         R"("mediums":[],"resolutions":[],"dynamicRanges":[],"objectAudio":[],"packagings":[],"slipcovers":0})"},
        {"library_ids", R"({"query":{"sort":"year","descending":true,"titleLanguage":""}})", R"(200 [")" + w + R"("])"},
        {"save_tag", R"({"tag":{"id":")" + id(3) + R"(","name":" Cult "}})",
         R"(200 {"id":")" + id(3) + R"(","name":"Cult","color":null,"createdAt":T,"updatedAt":T})"},
        {"set_personal_rating", R"({"id":")" + w + R"(","rating":11})",
         R"(400 {"code":"validation","message":"validation failed: [Issue { path: \"personalRating\", code: OutOfRange, severity: Error }]","issues":[{"path":"personalRating","code":"out_of_range","severity":"error"}]})"},
        {"delete_work", R"({"id":")" + w + R"("})", "200 null"},
        {"delete_work", R"({"id":")" + w + R"("})",
         R"(400 {"code":"not_found","message":"work )" + w + R"( not found","issues":[]})"},
        {"delete_work", "{}",
         R"(400 "invalid args `id` for command `delete_work`: command delete_work missing required key id")"},
        {"watchlist", R"({"sort":"Added","titleLanguage":""})",
         R"(400 "invalid args `sort` for command `watchlist`: unknown variant `Added`, expected one of `added`, `title`, `year`, or `runtime`")"},
    };
    // EXPECT lets the remaining cases run after a mismatch; the command and its arguments tell the
    // two watchlist and three delete_work cases apart.
    for (const auto& c : cases) EXPECT_EQ(post(c.command, c.args), c.answer) << c.command << " " << c.args;

    // SIGTERM must end the server in an orderly way: a process killed by the signal would not
    // report exit code 0.
    server_->signal(SIGTERM);
    EXPECT_EQ(server_->finish().second, 0);
}

} // namespace
