// The window's admission of requests on its app scheme by their Origin.
#include <gtest/gtest.h>

#include "reelhaven/hosts/gtk/window.hpp"

namespace {

using reelhaven::hosts::gtk::admits_origin;

// The whole text has to match: a trailing slash, other letter case or one more character is
// refused. An absent origin passes, while an empty one counts as given and does not.
TEST(WindowOrigin, OnlyThePagesOwnOrNone) {
    struct Case {
        std::optional<std::string_view> origin;
        bool admitted;
    };
    const Case cases[] = {
        {std::nullopt, true},
        {"app://main", true},
        {"null", false},
        {"NULL", false},
        {"", false},
        {"app://main/", false},
        {"app://MAIN", false},
        {"app://mainx", false},
        {"app://other", false},
        {"thumb://main", false},
        {"http://127.0.0.1:8080", false},
        {"file://", false},
    };
    // Printing "(none)" tells a failure of the absent origin from that of the empty one.
    for (const auto& c : cases)
        EXPECT_EQ(admits_origin(c.origin), c.admitted) << (c.origin ? std::string(*c.origin) : "(none)");
}

} // namespace
