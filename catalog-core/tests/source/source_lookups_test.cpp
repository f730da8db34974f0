// The merge's lookups of genres and people for a source go through the indexes: by the source's
// identifier first, then by the name unless that one has another identifier there, then an alias.
#include "merge_support.hpp"

using namespace merge_test;
namespace repo = catalog_core::db::reference_repo;

namespace {

class SourceLookups : public MemoryCatalog {};

TEST_F(SourceLookups, ByIdThenByNameThenByAliasThroughTheIndexes) {
    const auto linked = add_person(db(), "Ann Lee", std::pair{"tmdb", "1"});
    const auto namesake = add_person(db(), "ann lee");
    const auto other_source = add_person(db(), "Bo", std::pair{"ext.x", "1"});
    const auto gone = add_person(db(), "Cy", std::pair{"tmdb", "3"});
    exec(db(), "UPDATE person SET deleted_at = 5 WHERE id = ?1", {gone});
    add_person(db(), "Cy");
    add_genre(db(), "Drama", std::pair{"tmdb", "18"});
    const auto noir = add_genre(db(), "Noir");
    exec(db(), "INSERT INTO genre_alias (genre_id, name, source, value) VALUES (?1, 'Film noir', 'tmdb', '99')", {noir});

    struct Case {
        const char* source;
        std::optional<std::string> value;
        const char* name;
        const char* person; // the name of the person found, or none
        const char* genre;
    };
    const std::vector<Case> cases = {
        {"tmdb", std::string("1"), "Someone else", "Ann Lee", nullptr}, // by id whatever the name
        {"tmdb", std::nullopt, " ANN LEE ", "Ann Lee", nullptr},         // by name, the one with an id there first
        {"tmdb", std::string("2"), "Ann Lee", "ann lee", nullptr},       // another id: only the namesake without one
        {"ext.x", std::string("2"), "Bo", nullptr, nullptr},             // a namesake with another id there stays apart
        {"tmdb", std::string("1"), "Bo", "Ann Lee", nullptr},
        {"tmdb", std::string("3"), "Cy", "Cy", nullptr},                 // the deleted one is never found, its live namesake is
        {"tmdb", std::nullopt, "Nobody", nullptr, nullptr},
        {"tmdb", std::string("18"), "Drame", nullptr, "Drama"},
        {"tmdb", std::string("99"), "x", nullptr, "Noir"},               // through an alias's source id
        {"tmdb", std::nullopt, " film NOIR", nullptr, "Noir"},           // through an alias's name
        {"tmdb", std::string("7"), "drama", nullptr, nullptr},           // Drama is another id there
        {"ext.y", std::nullopt, "Drama", nullptr, "Drama"},
    };
    auto name_of = [](const auto& found) { return found ? std::optional<std::string>(found->name) : std::nullopt; };
    auto expected = [](const char* name) { return name ? std::optional<std::string>(name) : std::nullopt; };
    for (const auto& c : cases) {
        const auto v = c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
        auto scanned = repo::people_for_source(db(), c.source, v, c.name);
        auto indexed = repo::person_for_source_indexed(db(), c.source, v, c.name);
        ASSERT_TRUE(scanned && indexed);
        EXPECT_EQ(*indexed, *scanned) << c.source << " " << c.value.value_or("none") << " " << c.name;
        EXPECT_EQ(name_of(*indexed), expected(c.person)) << c.source << " " << c.value.value_or("none") << " " << c.name;
        auto g_scanned = repo::genres_for_source(db(), c.source, v, c.name);
        auto g_indexed = repo::genre_for_source_indexed(db(), c.source, v, c.name);
        ASSERT_TRUE(g_scanned && g_indexed);
        EXPECT_EQ(*g_indexed, *g_scanned) << c.source << " " << c.value.value_or("none") << " " << c.name;
        EXPECT_EQ(name_of(*g_indexed), expected(c.genre)) << c.source << " " << c.value.value_or("none") << " " << c.name;
    }
    // The answers the table relies on.
    auto ann = repo::person_for_source_indexed(db(), "tmdb", std::nullopt, " ANN LEE ");
    EXPECT_EQ((*ann)->id, linked);
    auto other = repo::person_for_source_indexed(db(), "tmdb", std::string_view("2"), "Ann Lee");
    EXPECT_EQ((*other)->id, namesake);
    EXPECT_FALSE(*repo::person_for_source_indexed(db(), "ext.x", std::string_view("2"), "Bo"));
    EXPECT_EQ((*repo::person_for_source_indexed(db(), "tmdb", std::string_view("1"), "Bo"))->id, linked);
    (void)other_source;
}

} // namespace
