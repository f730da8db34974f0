/*
 * Takes a work through the whole save path (parse, normalise, validate, gate) and compares the
 * answer as one complete string. One shared argument yields two warnings and is saved; the second
 * test splices an error into the same argument and is refused. Because whole texts are compared,
 * member order, defaults for absent members and the order of the findings are all pinned, so
 * adding a member to the work's JSON changes the expected text here.
 */
#include <gtest/gtest.h>

#include "catalog_core/domain/issue_json.hpp"
#include "catalog_core/domain/validation/normalize.hpp"
#include "catalog_core/domain/validation/validate.hpp"
#include "catalog_core/error.hpp"
#include "validation_support.hpp"

namespace catalog_core::validation {
namespace {

// What a save answers for a work argument: {value, warnings} on success, else the front end's error
// record {code, issues, message} with its members (and those of each issue) sorted.
std::string save_answer(std::string_view argument) {
    auto read = json::parse_and_read<Work>(argument);
    if (!read) return "unreadable: " + read.error().message;
    Work work = std::move(*read);
    // Must come before validation, since the findings index the normalised lists: " fra" and "FRA
    // " merge into one "FRA", which is then reported once, as countries[0].
    normalize_work(work);
    const Issues issues = validate_work(work);
    // The gate fails only when an error is among the issues. On success the warnings are still
    // needed below, so they are read from `issues`, not from the gate.
    auto gate = into_result(issues);
    if (!gate) {
        // nlohmann's default object keeps its keys sorted, which gives code, issues, message here
        // and code, path, severity in each issue.
        nlohmann::json record = nlohmann::json::object();
        record["code"] = std::string(gate.error().code());
        record["message"] = gate.error().message();
        record["issues"] = nlohmann::json::array();
        for (const auto& issue : gate.error().issues()) record["issues"].push_back(json::to_value(issue));
        return json::to_text(record);
    }
    // Joined as text because a JSON object would sort the members. This way "value" stays ahead of
    // "warnings" and each issue reads path, code, severity.
    return R"({"value":)" + json::to_compact(work) + R"(,"warnings":)" + json::to_compact(issues) + "}";
}

constexpr std::string_view kArgument = R"({
  "id": "018f0000-0000-7000-8000-000000000001", "kind": "movie", "originalTitle": "  Alien \u00a0",
  "originalLanguages": [" EN "], "year": 1850, "countries": [" fra", "FRA "], "studios": [" Brandywine "],
  "viewings": [{"id": "018f0000-0000-7000-8000-000000000003", "watchedOn": "2024-05-01"},
               {"id": "018f0000-0000-7000-8000-000000000002", "watchedOn": " 2023 "}]
})";

TEST(SaveGate, WarningsOnlyAreSavedAndComeBackBesideTheWork) {
    EXPECT_EQ(save_answer(kArgument),
              R"({"value":{"id":"018f0000-0000-7000-8000-000000000001","kind":"movie","parentId":null,"number":null,)"
              R"("originalTitle":"Alien","originalLanguages":["en"],"originalLanguageText":null,"year":1850,)"
              R"("runtimeMin":null,"overview":null,"categoryId":null,"notes":null,"certification":null,)"
              R"("certificationCountry":null,"releases":[],"airDate":null,"trailerUrl":null,"aspectRatio":null,)"
              R"("countries":["FRA"],"studios":["Brandywine"],"titles":[],"mainTitle":null,"secondaryTitles":null,)"
              R"("sortAs":null,"cuts":[],"genreIds":[],"credits":[],"externalIds":[],"tagIds":[],"personalRating":null,)"
              R"("liked":false,"viewings":[{"id":"018f0000-0000-7000-8000-000000000002","watchedOn":"2023",)"
              R"("editionId":null,"rating":null,"notes":null},{"id":"018f0000-0000-7000-8000-000000000003",)"
              R"("watchedOn":"2024-05-01","editionId":null,"rating":null,"notes":null}],"watchlist":null,)"
              R"("outsideCollection":false,"createdAt":0,"updatedAt":0},)"
              R"("warnings":[{"path":"year","code":"out_of_range","severity":"warning"},)"
              R"({"path":"countries[0]","code":"invalid_format","severity":"warning"}]})");
}

TEST(SaveGate, OneErrorRefusesTheSaveWithEveryFindingIncludingWarnings) {
    std::string argument(kArgument);
    // The 12 is the length of `"year": 1850`. The search text has to match kArgument to the blank;
    // if it is not found, replace throws std::out_of_range.
    argument.replace(argument.find(R"("year": 1850)"), 12, R"("year": 1850, "personalRating": 0)");
    EXPECT_EQ(save_answer(argument),
              R"({"code":"validation","issues":[{"code":"out_of_range","path":"year","severity":"warning"},)"
              R"({"code":"invalid_format","path":"countries[0]","severity":"warning"},)"
              R"({"code":"out_of_range","path":"personalRating","severity":"error"}],)"
              R"("message":"validation failed: [Issue { path: \"year\", code: OutOfRange, severity: Warning }, )"
              R"(Issue { path: \"countries[0]\", code: InvalidFormat, severity: Warning }, )"
              R"(Issue { path: \"personalRating\", code: OutOfRange, severity: Error }]"})");
}

} // namespace
} // namespace catalog_core::validation
