// The JSON forms of the media-analysis records as the page receives them: every key written in its
// order, absent values as null.
#include <gtest/gtest.h>

#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/mediainfo/disc_title.hpp"
#include "catalog_core/mediainfo/mediainfo_report.hpp"

namespace {

using namespace catalog_core;

// Each record is compared with its whole compact JSON text, so a renamed, reordered, missing or
// additional key fails the test.
TEST(AnalysisRecords, GoldenForms) {
    // Only three fields are set here. The track lists and notes that stay untouched must come out
    // as [], while the unset release name and disc title come out as null.
    FileAnalysis plain;
    plain.container = "Matroska";
    plain.size_bytes = 4'000'000'000;
    plain.runtime_min = 117;

    // The notes become snake_case strings in the order they were added. The second candidate mixes
    // absent and present values: size and track count are null, yet its chapter count of 1 is
    // still written.
    FileAnalysis bluray;
    bluray.notes = {AnalysisNote::MainTitleOnly, AnalysisNote::DolbyVisionDeduced};
    bluray.disc_title = DiscTitle{"00800.mpls", 3, false,
                                  {TitleCandidate{"00800.mpls", 7020, 30'000'000'000, 14, 32, false},
                                   TitleCandidate{"00801.mpls", 95, std::nullopt, std::nullopt, 1, true}}};

    FileAnalysis dvd;
    dvd.notes = {AnalysisNote::ProtectedDisc};
    // A DVD uses the same keys as a Blu-ray, so "playlist" carries "1" here. The count of 2 is
    // written as given, although only one candidate is listed.
    dvd.disc_title = DiscTitle{"1", 2, true, {TitleCandidate{"2", 600, std::nullopt, std::nullopt, 4, false}}};

    struct Case {
        const FileAnalysis& record;
        std::string json;
    };
    // Neighbouring raw literals join with nothing between them, so the comma separating two keys
    // has to stand inside one of the pieces.
    const Case cases[] = {
        {plain,
         R"({"container":"Matroska","sizeBytes":4000000000,"runtimeMin":117,"releaseName":null,"videoTracks":[],)"
         R"("audioTracks":[],"subtitleTracks":[],"notes":[],"discTitle":null})"},
        {bluray,
         R"({"container":null,"sizeBytes":null,"runtimeMin":null,"releaseName":null,"videoTracks":[],"audioTracks":[],)"
         R"("subtitleTracks":[],"notes":["main_title_only","dolby_vision_deduced"],"discTitle":{"playlist":"00800.mpls",)"
         R"("playlists":3,"dvd":false,"candidates":[{"playlist":"00800.mpls","seconds":7020,"sizeBytes":30000000000,)"
         R"("tracks":14,"chapters":32,"stereo":false},{"playlist":"00801.mpls","seconds":95,"sizeBytes":null,)"
         R"("tracks":null,"chapters":1,"stereo":true}]}})"},
        {dvd,
         R"({"container":null,"sizeBytes":null,"runtimeMin":null,"releaseName":null,"videoTracks":[],"audioTracks":[],)"
         R"("subtitleTracks":[],"notes":["protected_disc"],"discTitle":{"playlist":"1","playlists":2,"dvd":true,)"
         R"("candidates":[{"playlist":"2","seconds":600,"sizeBytes":null,"tracks":null,"chapters":4,"stereo":false}]}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::to_compact(c.record), c.json);
}

} // namespace
