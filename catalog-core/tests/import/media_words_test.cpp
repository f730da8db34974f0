/*
 * Checks how free text met in an import, French or English, becomes typed values: medium, work
 * kind, country, condition, ownership and packaging. The larger checks run a table of inputs and
 * expected results through one function of values.hpp and stream the input text, so that a failing
 * row can be found. No state passes from one row to the next. Text that can't be placed is
 * expected to give an empty optional, except from guess_medium, which returns a guess even for
 * empty text.
 */
#include "catalog_core/import/values.hpp"

#include <gtest/gtest.h>

using namespace catalog_core;
using namespace catalog_core::values;

TEST(MediaWords, GuessMedium) {
    struct Case {
        std::string_view text;
        MediumGuess guess;
    };
    // A row that names no form expects EditionForm::Original, so "LaserDisc" must come back as a
    // non-digital original.
    const auto physical = [](std::string m, std::optional<EditionForm> f = EditionForm::Original) { return MediumGuess{std::move(m), false, f}; };
    // The default here is no form at all: "HDTV" is digital and says nothing of a form, while the
    // "BDRip" row passes Encode itself.
    const auto digital = [](std::string m, std::optional<EditionForm> f = std::nullopt) { return MediumGuess{std::move(m), true, f}; };
    // The expected medium is a settled name or the input itself: "BD" gives "Blu-ray", but "x264
    // encode" names no disc and keeps its own text beside the Encode form. "DVD 3D" must give
    // "Blu-ray 3D", so the 3D mark outweighs the disc word.
    for (const auto& c : std::initializer_list<Case>{
             {"blu-ray", physical("Blu-ray")},
             {"BLU-RAY 3D", physical("Blu-ray 3D")},
             {"web-dl", digital("WEB-DL")},
             {" hdtv ", digital("HDTV")},
             {"Blu-ray 4K", physical("UHD Blu-ray")},
             {"BD", physical("Blu-ray")},
             {"DVD 3D", physical("Blu-ray 3D")},
             {"DVD-R", physical("DVD", EditionForm::BurnedCopy)},
             {"BD-RE", physical("Blu-ray", EditionForm::BurnedCopy)},
             {"gravé", physical("gravé", EditionForm::BurnedCopy)},
             {"ISO DVD", digital("DVD", EditionForm::Iso)},
             {"VIDEO_TS", digital("DVD", EditionForm::DiscFolder)},
             {"BDMV", digital("Blu-ray", EditionForm::DiscFolder)},
             {"Full Disc", digital("Blu-ray", EditionForm::DiscFolder)},
             {"Remux 2160p UHD", digital("UHD Blu-ray", EditionForm::Remux)},
             {"BDRip", digital("Blu-ray", EditionForm::Encode)},
             {"DVDRip", digital("DVD", EditionForm::Encode)},
             {"x264 encode", digital("x264 encode", EditionForm::Encode)},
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
    EXPECT_EQ(parse_kind("Série TV"), WorkKind::Series);
    EXPECT_EQ(parse_kind("Film"), WorkKind::Movie);
    EXPECT_EQ(parse_kind("Documentary"), std::nullopt);

    // The keys are lower case with a space for the hyphen, yet the row below spells "Royaume-Uni"
    // and must still reach GB.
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
    // "Très bon état" contains "bon état" but must give Mint, not Good, so the longer phrase has
    // to win. "As new" must not become Sealed just because it holds the word "new".
    for (const auto& c : std::initializer_list<ConditionCase>{
             {"Très bon état", Condition::Mint}, {"Neuf sous blister", Condition::Sealed}, {"Bon état", Condition::Good},
             {"Usé", Condition::Worn}, {"New", Condition::Sealed}, {"As new", std::nullopt}, {"Rayé", Condition::Damaged},
             {"Moyen", Condition::Worn}, {"", std::nullopt},
         }) {
        EXPECT_EQ(parse_condition(c.text), c.condition) << c.text;
    }
}

TEST(MediaWords, OwnershipAndPackaging) {
    struct OwnershipCase {
        std::string_view text;
        std::optional<Ownership> ownership;
    };
    // The negated phrases contain the word "collection" and must still give no ownership. "For
    // sale" stays Owned, since the item has not left yet, while "Vendu" is Sold.
    for (const auto& c : std::initializer_list<OwnershipCase>{
             {"Prêté", Ownership::Lent}, {"Pas dans la collection", std::nullopt}, {"Possédé", Ownership::Owned},
             {"Numérique", Ownership::Owned}, {"oui", Ownership::Owned}, {"Wishlist", Ownership::Wishlist},
             {"En commande", Ownership::Wishlist}, {"Vendu", Ownership::Sold}, {"For sale", Ownership::Owned},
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
    // An unknown word such as "Fourreau" gives no value; Packaging::Other is kept for text that
    // says so, such as "Autre".
    for (const auto& c : std::initializer_list<PackagingCase>{
             {"Steel Book", Packaging::Steelbook}, {"Boîtier slim", Packaging::KeepCase}, {"Autre", Packaging::Other},
             {"Fourreau", std::nullopt}, {"Digipak", Packaging::Digipack}, {"Digipack", Packaging::Digipack},
             {"Coffret", Packaging::BoxSet}, {"Amaray", Packaging::KeepCase}, {"Mediabook", Packaging::Mediabook},
         }) {
        EXPECT_EQ(parse_packaging(c.text), c.packaging) << c.text;
    }
}
