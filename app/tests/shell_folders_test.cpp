/*
 * Checks how the base folders are derived from environment variables, and how Environment tells a
 * missing variable from an empty one. Most cases use a hand-built Environment, so the expected
 * paths are fixed; the fallback home and the PATH check depend on the running account and process.
 */
#include <gtest/gtest.h>

#include "reelhaven/shell/environment.hpp"
#include "reelhaven/shell/folders.hpp"

namespace {

using namespace reelhaven::shell;
namespace fs = std::filesystem;

TEST(ShellFolders, XdgFoldersWithTheirDefaults) {
    struct Case {
        std::map<std::string, std::string, std::less<>> vars;
        fs::path config;
        fs::path data;
    };
    const Case cases[] = {
        {{{"HOME", "/home/u"}}, "/home/u/.config", "/home/u/.local/share"},
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/dat"}}, "/cfg", "/dat"},
        // Relative and empty values are ignored.
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel/cfg"}, {"XDG_DATA_HOME", ""}}, "/home/u/.config",
         "/home/u/.local/share"},
    };
    for (const auto& c : cases) {
        Environment env(c.vars);
        EXPECT_EQ(folders::config_home(env).value(), c.config);
        EXPECT_EQ(folders::data_home(env).value(), c.data);
    }
    // The identifier is appended to both base folders. Logs go below the data folder, not the
    // configuration folder.
    auto app = folders::resolve(Environment({{"HOME", "/home/u"}}), "com.reelhaven.desktop").value();
    EXPECT_EQ(app.config, fs::path("/home/u/.config/com.reelhaven.desktop"));
    EXPECT_EQ(app.logs, fs::path("/home/u/.local/share/com.reelhaven.desktop/logs"));

    // A relative HOME falls back to the account's home folder, which is absolute.
    auto fallback = folders::home(Environment({{"HOME", "relative"}}));
    // An account may have no usable home folder, so a missing result is accepted and only a
    // present one is checked.
    if (fallback) {
        EXPECT_TRUE(fallback->is_absolute());
    }
}

// Presence and content are separate questions: get returns an empty string for a variable set to
// nothing, and only unset makes it undefined.
TEST(ShellEnvironment, DefinedEvenWhenEmpty) {
    Environment env({{"RVH_LIBRARY_DIR", ""}});
    EXPECT_TRUE(env.defined("RVH_LIBRARY_DIR"));
    EXPECT_EQ(env.get("RVH_LIBRARY_DIR"), std::optional<std::string>(""));
    EXPECT_FALSE(env.defined("RVH_FIRST_RUN"));
    env.unset("RVH_LIBRARY_DIR");
    EXPECT_FALSE(env.defined("RVH_LIBRARY_DIR"));
    // The second half keeps the test valid in a process started without PATH.
    EXPECT_TRUE(Environment::from_process().defined("PATH") || !std::getenv("PATH"));
}

} // namespace
