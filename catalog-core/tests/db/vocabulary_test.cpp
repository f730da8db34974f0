// The Vocabulary record's JSON form: twenty-four keys in a fixed order, lists in their order.
#include "catalog_core/db/vocabulary.hpp"

#include <gtest/gtest.h>

using catalog_core::db::Vocabulary;
namespace json = catalog_core::json;

// Compares the whole text, so renaming, adding or moving a key fails here, as does leaving out an
// empty list instead of writing it as [].
TEST(Vocabulary, AnEmptyRecordIsTwentyFourEmptyArraysInOrder) {
    EXPECT_EQ(json::to_compact(Vocabulary{}),
              "{\"mediums\":[],\"physicalMediums\":[],\"digitalMediums\":[],\"discTypes\":[],\"discRegions\":[],"
              "\"resolutions\":[],\"videoCodecs\":[],\"frameRates\":[],\"aspectRatios\":[],\"dvProfiles\":[],"
              "\"formats3d\":[],\"audioCodecs\":[],\"audioChannels\":[],\"objectAudioFormats\":[],"
              "\"subtitleFormats\":[],\"containers\":[],\"hashAlgorithms\":[],\"cutNames\":[],\"currencies\":[],"
              "\"publishers\":[],\"volumes\":[],\"studios\":[],\"stores\":[],\"locations\":[]}");
}

TEST(Vocabulary, ListsKeepTheOrderTheyWereGiven) {
    Vocabulary v;
    v.mediums = {"UHD Blu-ray", "Blu-ray", "DVD"};
    v.locations = {"Shelf \"B\"", "Attic"};
    const std::string text = json::to_compact(v);
    // Including the next key shows that the list ends after DVD and that physicalMediums is not
    // filled from mediums.
    EXPECT_NE(text.find("\"mediums\":[\"UHD Blu-ray\",\"Blu-ray\",\"DVD\"],\"physicalMediums\":[]"), std::string::npos);
    // Tests the end of the text, so locations must stay the last key, and the quotes inside a
    // value must come out escaped.
    EXPECT_TRUE(text.ends_with("\"locations\":[\"Shelf \\\"B\\\"\",\"Attic\"]}")) << text;
}
