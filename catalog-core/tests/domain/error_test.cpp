/*
 * Checks the wording and code of CatalogError, that validation::into_result lets warnings through
 * but fails once an error is among them and then keeps both, and that TRY hands a failure on. In
 * the last test quarter(6) halves 6 to 3, and the second half refuses 3 as odd with Busy.
 */
#include "catalog_core/error.hpp"

#include <gtest/gtest.h>

using namespace catalog_core;

TEST(CatalogError, ValidationMessageListsIssuesInDebugForm) {
    auto e = CatalogError::validation({Issue::error("items", IssueCode::Required)});
    EXPECT_EQ(e.code(), "validation");
    EXPECT_EQ(e.message(), R"(validation failed: [Issue { path: "items", code: Required, severity: Error }])");
}

TEST(CatalogError, IntoResultPassesWarningsOnly) {
    EXPECT_TRUE(validation::into_result({Issue::warning("lentOn", IssueCode::Inconsistent)}).has_value());
    auto r = validation::into_result({Issue::warning("a", IssueCode::Duplicate), Issue::error("b", IssueCode::Required)});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().issues().size(), 2u);
}

static Result<int> half(int v) {
    if (v % 2) return fail(CatalogError::plain(ErrorKind::Busy));
    return v / 2;
}
static Result<int> quarter(int v) {
    int h = TRY(half(v));
    return TRY(half(h));
}

TEST(CatalogError, TryPropagates) {
    EXPECT_EQ(*quarter(8), 2);
    EXPECT_EQ(quarter(6).error().code(), "busy");
}
