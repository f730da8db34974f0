#include <gtest/gtest.h>

#include <string>

#include "reelhaven/shell/desktop_libraries.hpp"

using namespace reelhaven::shell;

// A machine without the library, or with another in its place: the store's error says which and why.
TEST(DesktopLibraries, MissingOrWrongLibraryIsSaid) {
    struct Case {
        const char* library;
        std::string said; // empty: usable
    };
    for (const Case& c : {Case{"libsecret-absent-rvh.so.0", "libsecret-absent-rvh.so.0 cannot be loaded"},
                          Case{"libm.so.6", "libm.so.6 is too old: g_error_free is missing"},
                          Case{desktop::kSecretLibrary, ""}}) {
        SCOPED_TRACE(c.library);
        const std::string why = desktop::check_secret_library(c.library);
        if (c.said.empty()) {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_NE(why.find(c.said), std::string::npos) << why;
        }
    }
}

// The program's own libraries load and give every function the store and the opener call.
TEST(DesktopLibraries, InstalledLibrariesGiveEveryFunction) {
    const auto gio = desktop::gio();
    ASSERT_TRUE(gio.has_value()) << gio.error();
    const auto secret = desktop::secret();
    ASSERT_TRUE(secret.has_value()) << secret.error();
    // a call through the table: GIO's own address of a file
    GError* error = nullptr;
    gchar* uri = (*gio)->filename_to_uri("/tmp/a b", nullptr, &error);
    ASSERT_NE(uri, nullptr);
    EXPECT_STREQ(uri, "file:///tmp/a%20b");
    (*gio)->free(uri);
}
