#include "catalog_core/import/values.hpp"

#include <gtest/gtest.h>

using namespace catalog_core::values;

TEST(MediaWords, GuessMedium) {
    struct Case {
        std::string_view text;
        MediumGuess guess;
    };
    const auto physical = [](std::string m, std::optional<EditionForm> f = EditionForm::original) { return MediumGuess{std::move(m), false, f}; };
    const auto digital = [](std::string m, std::optional<EditionForm> f = std::nullopt) { return MediumGuess{std::move(m), true, f}; };
    for (const auto& c : std::initializer_list<Case>{
             {"blu-ray", physical("Blu-ray")},
             {"BLU-RAY 3D", physical("Blu-ray 3D")},
             {"web-dl", digital("WEB-DL")},
             {" hdtv ", digital("HDTV")},
             {"Blu-ray 4K", physical("UHD Blu-ray")},
             {"BD", physical("Blu-ray")},
             {"DVD 3D", physical("Blu-ray 3D")},
             {"DVD-R", physical("DVD", EditionForm::burned_copy)},
             {"BD-RE", physical("Blu-ray", EditionForm::burned_copy)},
             {"gravé", physical("gravé", EditionForm::burned_copy)},
             {"ISO DVD", digital("DVD", EditionForm::iso)},
             {"VIDEO_TS", digital("DVD", EditionForm::disc_folder)},
             {"BDMV", digital("Blu-ray", EditionForm::disc_folder)},
             {"Full Disc", digital("Blu-ray", EditionForm::disc_folder)},
             {"Remux 2160p UHD", digital("UHD Blu-ray", EditionForm::remux)},
             {"BDRip", digital("Blu-ray", EditionForm::encode)},
             {"DVDRip", digital("DVD", EditionForm::encode)},
             {"x264 encode", digital("x264 encode", EditionForm::encode)},
             {"1080p WEBRip", physical("1080p WEBRip")},
             {"iTunes", digital("iTunes")},
             {"Google Play", digital("Google Play")},
             {"LaserDisc", physical("LaserDisc")},
             {"Cassette", physical("Cassette")},
             {"", physical("")},
         }) {
        EXPECT_EQ(guess_medium(c.text), c.guess) << c.text;
    }
}

TEST(MediaWords, KindCountryCondition) {
    EXPECT_EQ(parse_kind("Série TV"), WorkKind::series);
    EXPECT_EQ(parse_kind("Film"), WorkKind::movie);
    EXPECT_EQ(parse_kind("Documentary"), std::nullopt);

    CountryNames names{{"royaume uni", "GB"}, {"allemagne", "DE"}};
    struct Case {
        std::string_view text;
        std::optional<std::string> code;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"be", "BE"}, {"fr", "FR"}, {"États-Unis d'Amérique", "US"}, {"USA", "US"}, {"Royaume-Uni", "GB"},
             {"UK", "GB"}, {"uk", "GB"}, {" Uk ", "GB"}, {"England", "GB"}, {"Allemagne", "DE"}, {"Atlantis", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(parse_country(c.text, names), c.code) << c.text;
    }

    struct ConditionCase {
        std::string_view text;
        std::optional<Condition> condition;
    };
    for (const auto& c : std::initializer_list<ConditionCase>{
             {"Très bon état", Condition::mint}, {"Neuf sous blister", Condition::sealed}, {"Bon état", Condition::good},
             {"Usé", Condition::worn}, {"New", Condition::sealed}, {"As new", std::nullopt}, {"Rayé", Condition::damaged},
             {"Moyen", Condition::worn}, {"", std::nullopt},
         }) {
        EXPECT_EQ(parse_condition(c.text), c.condition) << c.text;
    }
}

TEST(MediaWords, OwnershipAndPackaging) {
    struct OwnershipCase {
        std::string_view text;
        std::optional<Ownership> ownership;
    };
    for (const auto& c : std::initializer_list<OwnershipCase>{
             {"Prêté", Ownership::lent}, {"Pas dans la collection", std::nullopt}, {"Possédé", Ownership::owned},
             {"Numérique", Ownership::owned}, {"oui", Ownership::owned}, {"Wishlist", Ownership::wishlist},
             {"En commande", Ownership::wishlist}, {"Vendu", Ownership::sold}, {"For sale", Ownership::owned},
             {"Not in collection", std::nullopt}, {"maybe", std::nullopt},
         }) {
        EXPECT_EQ(parse_ownership(c.text), c.ownership) << c.text;
    }
    EXPECT_TRUE(is_digital_word("Copie numérique"));
    EXPECT_FALSE(is_digital_word("DVD"));

    struct PackagingCase {
        std::string_view text;
        std::optional<Packaging> packaging;
    };
    for (const auto& c : std::initializer_list<PackagingCase>{
             {"Steel Book", Packaging::steelbook}, {"Boîtier slim", Packaging::keep_case}, {"Autre", Packaging::other},
             {"Fourreau", std::nullopt}, {"Digipak", Packaging::digipack}, {"Digipack", Packaging::digipack},
             {"Coffret", Packaging::box_set}, {"Amaray", Packaging::keep_case}, {"Mediabook", Packaging::mediabook},
         }) {
        EXPECT_EQ(parse_packaging(c.text), c.packaging) << c.text;
    }
}
