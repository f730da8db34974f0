// MediaInfo report reading: real reports of ffmpeg-made files, hand-edited reports for what
// ffmpeg cannot make, and the edge cases of the reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/mediainfo/mediainfo_report.hpp"
#include "media_support.hpp"

using namespace catalog_core;
using namespace catalog_core::mediainfo;
using Json = nlohmann::json;
using Opt = std::optional<std::string>;

namespace {

// The language codes the reader may answer with. A track in a language outside the list gets no
// code at all, as the fr-CA case with only "en" shows further down.
const std::vector<std::string> kCodes = {"en", "fr", "de", "es", "it", "ja", "pt", "nl", "zh"};

// A failed read is recorded with EXPECT and answered with an empty analysis, because ASSERT cannot
// be used in a function that returns a value. The caller goes on, and its own size checks then
// stop the test before a track is indexed.
FileAnalysis read_report(std::string_view name, const std::vector<std::string>& codes = kCodes) {
    auto r = read_output(media_test::read_fixture(name), codes);
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().message());
    return r ? *r : FileAnalysis{};
}

// The report is turned back into text and goes through read_output, so a report built in a test
// takes the same path, parsing included, as one read from a fixture.
FileAnalysis read_json(const Json& report, const std::vector<std::string>& codes = kCodes) {
    auto r = read_output(report.dump(), codes);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : FileAnalysis{};
}

// The least a report needs: one media object with a track list. The nested braces become JSON
// objects because each inner pair starts with a string key.
Json one_media(Json tracks) { return {{"media", {{"@ref", "x"}, {"track", std::move(tracks)}}}}; }

// Notes are compared by their text, the form in which a failed check is also readable.
std::string note_text(AnalysisNote n) { return std::string(enum_text(n)); }

} // namespace

// Each block reads one fixture into its own scope. Sizes are checked with ASSERT before tracks are
// indexed, since indexing past the end of a vector is undefined, whereas a failed EXPECT would
// carry on.
TEST(MediaInfoReport, RealReportsOfFfmpegFiles) {
    {
        const auto a = read_report("reports/sample-h264.mkv.json");
        EXPECT_EQ(a.container, "MKV");
        EXPECT_EQ(a.size_bytes, 681489);
        EXPECT_FALSE(a.runtime_min) << "2 seconds round to 0 minutes";
        EXPECT_FALSE(a.release_name) << "\"Probe sample\" has a blank";
        ASSERT_EQ(a.video_tracks.size(), 1u);
        EXPECT_EQ(a.video_tracks[0].codec, "AVC");
        EXPECT_EQ(a.video_tracks[0].resolution, "720p");
        EXPECT_EQ(a.video_tracks[0].frame_rate, "24");
        ASSERT_EQ(a.audio_tracks.size(), 2u);
        EXPECT_EQ(a.audio_tracks[0].codec, "AAC");
        EXPECT_EQ(a.audio_tracks[0].language_code, "en");
        EXPECT_EQ(a.audio_tracks[0].comment, "English stereo");
        EXPECT_EQ(a.audio_tracks[1].codec, "Dolby Digital");
        EXPECT_EQ(a.audio_tracks[1].language_code, "fr");
        ASSERT_EQ(a.subtitle_tracks.size(), 1u);
        EXPECT_EQ(a.subtitle_tracks[0].format, "SRT");
        EXPECT_EQ(a.subtitle_tracks[0].language_code, "de");
        EXPECT_TRUE(a.notes.empty());
    }
    {
        const auto a = read_report("reports/hevc10-hdr10.mkv.json");
        EXPECT_EQ(a.release_name, "Probe.Sample.2160p.UHD.HEVC-GRP");
        ASSERT_EQ(a.video_tracks.size(), 1u);
        const auto& v = a.video_tracks[0];
        EXPECT_EQ(v.codec, "HEVC");
        // The release name says 2160p, so this also shows that the resolution is not taken from
        // the title.
        EXPECT_EQ(v.resolution, "1080p");
        EXPECT_EQ(v.bit_depth, 10);
        EXPECT_EQ(v.frame_rate, "23.976");
        EXPECT_TRUE(v.hdr10);
        EXPECT_FALSE(v.dolby_vision);
        ASSERT_EQ(a.audio_tracks.size(), 2u);
        EXPECT_EQ(a.audio_tracks[0].codec, "Dolby Digital Plus");
        EXPECT_EQ(a.audio_tracks[0].channels, "5.1");
        EXPECT_EQ(a.audio_tracks[0].language_variant, "vff");
        EXPECT_EQ(a.audio_tracks[0].bitrate_kbps, 384);
        EXPECT_EQ(a.audio_tracks[1].codec, "FLAC");
        EXPECT_TRUE(a.audio_tracks[1].is_commentary);
        ASSERT_EQ(a.subtitle_tracks.size(), 2u);
        EXPECT_EQ(a.subtitle_tracks[0].format, "ASS");
        EXPECT_TRUE(a.subtitle_tracks[0].is_forced);
        EXPECT_EQ(a.subtitle_tracks[1].format, "SRT");
        EXPECT_TRUE(a.subtitle_tracks[1].is_sdh);
        // Forced and SDH are separate flags: the first subtitle track has the one, this track the
        // other.
        EXPECT_FALSE(a.subtitle_tracks[1].is_forced);
    }
    {
        const auto a = read_report("reports/mpeg2-interlaced.ts.json");
        EXPECT_EQ(a.container, "TS");
        ASSERT_EQ(a.video_tracks.size(), 1u);
        EXPECT_EQ(a.video_tracks[0].codec, "MPEG-2");
        // The letter after the height tells interlaced from progressive, so 576i and 576p would be
        // different values.
        EXPECT_EQ(a.video_tracks[0].resolution, "576i");
        EXPECT_EQ(a.video_tracks[0].frame_rate, "25");
        ASSERT_EQ(a.audio_tracks.size(), 2u);
        EXPECT_EQ(a.audio_tracks[0].codec, "MP3");
        // Channels are text in the form main.low-frequency, so mono is "1.0", stereo "2.0" and six
        // channels "5.1".
        EXPECT_EQ(a.audio_tracks[0].channels, "1.0");
        EXPECT_EQ(a.audio_tracks[0].language_code, "de");
        EXPECT_EQ(a.audio_tracks[1].codec, "Dolby Digital");
        ASSERT_EQ(a.subtitle_tracks.size(), 1u);
        EXPECT_EQ(a.subtitle_tracks[0].format, "DVB");
        EXPECT_EQ(a.subtitle_tracks[0].language_code, "fr");
    }
    {
        const auto a = read_report("reports/h264-pcm.m2ts.json");
        EXPECT_EQ(a.container, "M2TS");
        ASSERT_EQ(a.audio_tracks.size(), 2u);
        EXPECT_EQ(a.audio_tracks[0].codec, "LPCM");
        EXPECT_EQ(a.audio_tracks[0].channels, "5.1");
        EXPECT_EQ(a.audio_tracks[1].language_code, "es");
        EXPECT_TRUE(a.notes.empty()) << "a plain BDAV stream is no disc title";
    }
    {
        const auto a = read_report("reports/anamorphic-dts-truehd.mkv.json");
        ASSERT_EQ(a.video_tracks.size(), 1u);
        // The stored width stays as it is, 1440, while the class is still 1080p: a picture stored
        // narrower than it is shown must not fall into a lower class.
        EXPECT_EQ(a.video_tracks[0].width, 1440);
        EXPECT_EQ(a.video_tracks[0].resolution, "1080p");
        ASSERT_EQ(a.audio_tracks.size(), 2u);
        EXPECT_EQ(a.audio_tracks[0].codec, "DTS");
        EXPECT_EQ(a.audio_tracks[0].channels, "5.1");
        EXPECT_EQ(a.audio_tracks[0].language_code, "it");
        EXPECT_EQ(a.audio_tracks[1].codec, "Dolby TrueHD");
        EXPECT_TRUE(a.audio_tracks[1].is_audio_description) << "\"English AD\"";
    }
    {
        const auto a = read_report("reports/mpeg4-mp3.avi.json");
        EXPECT_EQ(a.container, "AVI");
        ASSERT_EQ(a.video_tracks.size(), 1u);
        EXPECT_EQ(a.video_tracks[0].codec, "MPEG-4");
        EXPECT_EQ(a.video_tracks[0].resolution, "480p");
        EXPECT_FALSE(a.video_tracks[0].aspect_ratio) << "4:3 is not recorded";
        ASSERT_EQ(a.audio_tracks.size(), 1u);
        EXPECT_EQ(a.audio_tracks[0].codec, "MP3");
        EXPECT_FALSE(a.audio_tracks[0].language_code);
    }
    {
        const auto a = read_report("reports/vp9-opus.webm.json");
        // WebM is not a container value of its own; it is reported as MKV.
        EXPECT_EQ(a.container, "MKV");
        // at(0) throws on an empty list, which fails the test cleanly, so no size check is needed
        // before it.
        EXPECT_EQ(a.video_tracks.at(0).codec, "VP9");
        EXPECT_EQ(a.audio_tracks.at(0).codec, "Opus");
        EXPECT_EQ(a.audio_tracks.at(0).language_code, "ja");
        EXPECT_EQ(a.subtitle_tracks.at(0).language_code, "pt");
    }
    {
        const auto a = read_report("reports/hevc-aac.mp4.json");
        EXPECT_EQ(a.container, "MP4");
        EXPECT_EQ(a.video_tracks.at(0).bit_depth, 10);
        EXPECT_EQ(a.audio_tracks.at(0).bitrate_kbps, 96);
    }
    {
        const auto a = read_report("reports/h264-pcm.mkv.json");
        EXPECT_EQ(a.video_tracks.at(0).frame_rate, "50");
        EXPECT_EQ(a.audio_tracks.at(0).codec, "LPCM");
        EXPECT_EQ(a.audio_tracks.at(0).channels, "2.0");
    }
}

// These fixtures cover object audio, DTS variants, Dolby Vision layers and 3D. Several blocks come
// in pairs, where a small change in the report has to flip the result.
TEST(MediaInfoReport, HandEditedReportsOfDiscFormats) {
    {
        const auto a = read_report("reports/edited/atmos.m2ts.json");
        ASSERT_EQ(a.audio_tracks.size(), 2u);
        EXPECT_EQ(a.audio_tracks[0].codec, "Dolby TrueHD");
        EXPECT_EQ(a.audio_tracks[0].object_format, "Atmos");
        EXPECT_EQ(a.audio_tracks[0].channels, "7.1");
        EXPECT_EQ(a.audio_tracks[1].codec, "Dolby Digital Plus");
        EXPECT_EQ(a.audio_tracks[1].object_format, "Atmos");
        EXPECT_EQ(a.audio_tracks[1].language_code, "fr");
        EXPECT_EQ(a.audio_tracks[1].language_variant, "vfq");
        EXPECT_TRUE(a.subtitle_tracks.at(0).is_forced) << "\"Forcés\"";
        EXPECT_EQ(a.subtitle_tracks.at(0).format, "PGS");
        // 45 GiB, well beyond 32 bits, so the size has to be held in 64 bits on its whole way from
        // the text to the field.
        EXPECT_EQ(a.size_bytes, 48318382080);
        EXPECT_EQ(a.runtime_min, 90) << "5400.5 s";
        EXPECT_EQ(a.video_tracks.at(0).resolution, "2160p");
    }
    {
        const auto a = read_report("reports/edited/dtshd-ma.mkv.json");
        EXPECT_EQ(a.release_name, "Film.2019.1080p.BluRay.DTS-HD.MA.7.1-GRP");
        EXPECT_EQ(a.size_bytes, 31457280000) << "a fraction is dropped";
        EXPECT_EQ(a.video_tracks.at(0).aspect_ratio, "2.40:1");
        ASSERT_EQ(a.audio_tracks.size(), 3u);
        EXPECT_EQ(a.audio_tracks[0].codec, "DTS-HD MA");
        EXPECT_EQ(a.audio_tracks[0].channels, "7.1");
        // The contrast with the next track matters: DTS-HD MA alone names no object format, and
        // only the second track is DTS:X.
        EXPECT_FALSE(a.audio_tracks[0].object_format);
        EXPECT_EQ(a.audio_tracks[1].object_format, "DTS:X");
        EXPECT_EQ(a.audio_tracks[1].language_code, "de");
        EXPECT_FALSE(a.audio_tracks[1].language_variant) << "de-AT has no variant";
        EXPECT_EQ(a.audio_tracks[2].codec, "DTS-ES");
        EXPECT_EQ(a.audio_tracks[2].channels, "6.1");
        EXPECT_EQ(a.audio_tracks[2].language_variant, "es-419");
        EXPECT_TRUE(a.audio_tracks[2].is_audio_description);
    }
    {
        const auto a = read_report("reports/edited/dolby-vision-p7.m2ts.json");
        ASSERT_EQ(a.video_tracks.size(), 1u) << "the enhancement layer is no track of its own";
        EXPECT_TRUE(a.video_tracks[0].dolby_vision);
        EXPECT_EQ(a.video_tracks[0].dv_profile, "7");
        EXPECT_TRUE(a.video_tracks[0].hdr10);
        // A deduction leaves a note, so that a reader of the record can tell it from Dolby Vision
        // that the report itself signals.
        ASSERT_EQ(a.notes.size(), 1u);
        EXPECT_EQ(note_text(a.notes[0]), "dolby_vision_deduced");
    }
    {
        const auto a = read_report("reports/edited/dolby-vision-p7-full-el.m2ts.json");
        // The counterpart of the block above: both tracks stay, and without the deduction the
        // first track is not marked as Dolby Vision and no note is written.
        EXPECT_EQ(a.video_tracks.size(), 2u);
        EXPECT_TRUE(a.notes.empty());
        EXPECT_FALSE(a.video_tracks[0].dolby_vision);
    }
    {
        const auto a = read_report("reports/edited/dolby-vision-p7.mkv.json");
        ASSERT_EQ(a.video_tracks.size(), 1u);
        EXPECT_TRUE(a.video_tracks[0].dolby_vision);
        EXPECT_EQ(a.video_tracks[0].dv_profile, "7");
        EXPECT_TRUE(a.notes.empty()) << "signalled, not deduced";
    }
    {
        // A playlist report whose first media is the playlist and which also carries its stream
        // file. The checks below separate the two sources: technical fields may come from the
        // stream file, while the language stays that of the playlist.
        const auto a = read_report("reports/edited/mvc-playlist.json");
        EXPECT_EQ(a.container, "ISO");
        ASSERT_EQ(a.notes.size(), 1u);
        EXPECT_EQ(note_text(a.notes[0]), "main_title_only");
        ASSERT_EQ(a.video_tracks.size(), 1u);
        EXPECT_TRUE(a.video_tracks[0].is3d);
        EXPECT_EQ(a.video_tracks[0].format3d, "MVC");
        EXPECT_FALSE(a.video_tracks[0].bitrate_kbps) << "a disc title's bit rate is not kept";
        EXPECT_EQ(a.video_tracks[0].bit_depth, 8) << "taken from the stream file";
        ASSERT_EQ(a.audio_tracks.size(), 1u);
        EXPECT_EQ(a.audio_tracks[0].codec, "DTS-HD MA") << "the stream file's fields";
        EXPECT_EQ(a.audio_tracks[0].channels, "5.1");
        EXPECT_EQ(a.audio_tracks[0].language_code, "en") << "the playlist keeps its language";
        EXPECT_TRUE(a.subtitle_tracks.at(0).is_sdh);
    }
}

TEST(MediaInfoReport, FailuresAndEmptyReports) {
    struct Case {
        std::string output;
        // Only the start is compared, because what follows "unreadable output: " is the detail of
        // the particular failure.
        std::string message_start;
    };
    // The first two are no JSON at all. The others parse but hold no track list: an empty array,
    // an object where the list belongs, a null media, an entry without media, and a bare number.
    // None of them may throw or pass as an empty analysis.
    const Case failing[] = {
        {"not json", "MediaInfo failed: unreadable output: "},
        {"", "MediaInfo failed: unreadable output: "},
        {"[]", "MediaInfo failed: no track in the output"},
        {R"({"media":{"track":{}}})", "MediaInfo failed: no track in the output"},
        {R"({"media":null})", "MediaInfo failed: no track in the output"},
        {R"([{"creatingLibrary":{}}])", "MediaInfo failed: no track in the output"},
        {"3", "MediaInfo failed: no track in the output"},
    };
    for (const auto& c : failing) {
        auto r = read_output(c.output, kCodes);
        // ASSERT and not EXPECT, since the next lines read r.error(), which exists only when the
        // read failed.
        ASSERT_FALSE(r) << c.output;
        EXPECT_EQ(r.error().code(), "mediainfo.failed");
        EXPECT_TRUE(r.error().message().starts_with(c.message_start)) << r.error().message();
    }

    // An empty track list is a valid report with nothing in it, unlike the missing list above, and
    // so succeeds.
    const auto empty = read_json(one_media(Json::array()));
    // Compared as values first, where key order does not count, so a wrong value shows up by
    // itself. The second check compares the exact text and so also fixes the order of the keys,
    // and that unset fields are written as null and empty lists as [].
    EXPECT_EQ(Json::parse(catalog_core::json::to_compact(empty)),
              Json::parse(R"({"container":null,"sizeBytes":null,"runtimeMin":null,"releaseName":null,"videoTracks":[],
                  "audioTracks":[],"subtitleTracks":[],"notes":[],"discTitle":null})"));
    EXPECT_EQ(catalog_core::json::to_compact(empty),
              R"({"container":null,"sizeBytes":null,"runtimeMin":null,"releaseName":null,"videoTracks":[],)"
              R"("audioTracks":[],"subtitleTracks":[],"notes":[],"discTitle":null})");

    // Two byte order marks in a row, so skipping just one would leave the parser a stray mark. The
    // two audio tracks afterwards are the same count as for the fixture without marks.
    const std::string bom = "\xEF\xBB\xBF\xEF\xBB\xBF";
    const auto with_bom = read_output(bom + media_test::read_fixture("reports/sample-h264.mkv.json"), kCodes);
    ASSERT_TRUE(with_bom);
    EXPECT_EQ(with_bom->audio_tracks.size(), 2u);
}

// Each case holds a single General field, yet size, runtime and release name are all checked, so a
// case also proves that its field does not leak into the other two.
TEST(MediaInfoReport, GeneralValues) {
    struct Case {
        Json general;
        std::optional<std::int64_t> size;
        std::optional<std::int32_t> minutes;
        Opt release;
    };
    // Minutes are rounded and zero is left unset: 29.9 s gives 0 and so nothing, 30 s is 0.5 and
    // rounds up to 1. A size is read from text only, so the number 1234 is ignored, "1234.9" loses
    // its fraction, and "1e30" is held at INT64_MAX where a plain conversion would overflow. Of
    // the titles, the one with dots and no blank counts as a release name.
    const Case cases[] = {
        {{{"Duration", "5400.5"}}, std::nullopt, 90, std::nullopt},
        {{{"Duration", "29.9"}}, std::nullopt, std::nullopt, std::nullopt},
        {{{"Duration", "30"}}, std::nullopt, 1, std::nullopt},
        {{{"FileSize", 1234}}, std::nullopt, std::nullopt, std::nullopt},
        {{{"FileSize", "1234.9"}}, 1234, std::nullopt, std::nullopt},
        {{{"FileSize", "1e30"}}, INT64_MAX, std::nullopt, std::nullopt},
        {{{"Title", "The.Film.2001.1080p"}}, std::nullopt, std::nullopt, "The.Film.2001.1080p"},
        {{{"Title", "The Film 2001.1080p"}}, std::nullopt, std::nullopt, std::nullopt},
        {{{"Title", "TheFilm"}}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Json g = c.general;
        // Added here and not in the table, so that a case lists only the field it is about.
        g["@type"] = "General";
        const auto a = read_json(one_media(Json::array({g})));
        EXPECT_EQ(a.size_bytes, c.size) << g.dump();
        EXPECT_EQ(a.runtime_min, c.minutes) << g.dump();
        EXPECT_EQ(a.release_name, c.release) << g.dump();
    }
}

TEST(MediaInfoReport, LanguagesAndVariants) {
    struct Case {
        std::string language;
        std::string title;
        // The accepted codes differ by case because they decide the outcome: fr-CA gives "fr" and
        // "vfq" when "fr" is accepted, but neither code nor variant when only "en" is.
        std::vector<std::string> codes;
        Opt code;
        Opt variant;
    };
    // A region may give a variant, but de-AT has none. Letter case does not matter, as EN-gb
    // shows. A French title can name the variant and then beats the region: fr-CA with "(VFI)" is
    // vfi, not vfq. The mark must be a whole word, so VFFX gives nothing, and a title alone,
    // without a language, gives neither value. With both VFQ and VFF in the title the answer is
    // vfq.
    const Case cases[] = {
        {"fr-CA", "", {"fr"}, "fr", "vfq"},
        {"fr-CA", "", {"en"}, std::nullopt, std::nullopt},
        {"es-419", "", kCodes, "es", "es-419"},
        {"pt-BR", "", kCodes, "pt", "pt-br"},
        {"EN-gb", "", kCodes, "en", "en-gb"},
        {"nl-BE", "", kCodes, "nl", "nl-be"},
        {"zh-TW", "", kCodes, "zh", "zh-tw"},
        {"de-AT", "", kCodes, "de", std::nullopt},
        {"fr", "Français VFF", kCodes, "fr", "vff"},
        {"fr", "VFQ et VFF", kCodes, "fr", "vfq"},
        {"fr-CA", "(VFI)", kCodes, "fr", "vfi"},
        {"fr", "VFFX", kCodes, "fr", std::nullopt},
        {"", "VFF", kCodes, std::nullopt, std::nullopt},
        {"yue", "", {"yue"}, "yue", std::nullopt},
    };
    for (const auto& c : cases) {
        Json t = {{"@type", "Audio"}};
        // An empty string in the table means that the key is absent from the track, not that it is
        // present and empty.
        if (!c.language.empty()) t["Language"] = c.language;
        if (!c.title.empty()) t["Title"] = c.title;
        const auto [code, variant] = language(t, c.codes);
        EXPECT_EQ(code, c.code) << c.language << " " << c.title;
        EXPECT_EQ(variant, c.variant) << c.language << " " << c.title;
    }
}

TEST(MediaInfoReport, TrackFlagsFromTitles) {
    struct Case {
        std::string title;
        bool commentary, description;
    };
    // The short mark AD counts only as a word of its own in capitals: "English AD" matches, while
    // "ad" and the letters inside "Broadcast" do not. The long forms are recognised with a blank
    // or a hyphen, and in German too.
    const Case cases[] = {
        {"Director's commentary", true, false}, {"Kommentar", true, false},   {"English AD", false, true},
        {"AD", false, true},                    {"ad", false, false},         {"Broadcast", false, false},
        {"Audio Description", false, true},     {"audio-description", false, true},
        {"Descriptive Video", false, true},     {"Audiodeskription", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_commentary(c.title), c.commentary) << c.title;
        EXPECT_EQ(is_audio_description(c.title), c.description) << c.title;
    }
    // The service kind is enough without a title. The comment stays unset, so the flag is not
    // turned into made-up text.
    const auto vi = audio_track(Json{{"@type", "Audio"}, {"ServiceKind", "VI"}}, kCodes).value();
    EXPECT_TRUE(vi.is_audio_description);
    EXPECT_FALSE(vi.comment);

    // The title overrules the field here: Forced says "No", but a title with "Forced" in it still
    // sets the flag.
    const auto forced = subtitle_track(Json{{"@type", "Text"}, {"Forced", "No"}, {"Title", "Forced only"}}, kCodes).value();
    EXPECT_TRUE(forced.is_forced);
    // The CodecID would be enough to guess a text format, which makes this a check that the reader
    // does not fall back on it.
    const auto sdh = subtitle_track(Json{{"@type", "Text"}, {"Title", "English SDH"}, {"CodecID", "S_TEXT/UTF8"}}, kCodes).value();
    EXPECT_TRUE(sdh.is_sdh);
    EXPECT_FALSE(sdh.format) << "no Format: no format, whatever the codec says";
}

TEST(MediaInfoReport, RepeatedTracksMergeIntoTheFirst) {
    // Tracks merge when both type and ID agree. Of the five audio tracks the two with ID 2 become
    // one, which leaves four. The text track with ID 2 is kept apart by its type, and the last two
    // audio tracks have no ID to agree on.
    const Json report = one_media(Json::array({
        {{"@type", "General"}, {"Format", "Matroska"}},
        {{"@type", "Audio"}, {"ID", "2"}, {"Format", "AC-3"}, {"Language", "en"}},
        {{"@type", "Audio"}, {"ID", "2"}, {"Format", "DTS"}, {"Channels", "6"}},
        {{"@type", "Audio"}, {"ID", "3"}, {"Format", "AAC"}},
        {{"@type", "Text"}, {"ID", "2"}, {"Format", "PGS"}},
        {{"@type", "Audio"}, {"Format", "Opus"}},
        {{"@type", "Audio"}, {"Format", "FLAC"}},
    }));
    const auto a = read_json(report);
    ASSERT_EQ(a.audio_tracks.size(), 4u);
    // AC-3 came first, so the DTS of the second track is dropped; its Channels value, "6", fills
    // the gap and is read as 5.1.
    EXPECT_EQ(a.audio_tracks[0].codec, "Dolby Digital") << "the first keeps its values";
    EXPECT_EQ(a.audio_tracks[0].channels, "5.1") << "and takes the keys it lacked";
    EXPECT_EQ(a.audio_tracks[1].codec, "AAC");
    EXPECT_EQ(a.audio_tracks[2].codec, "Opus") << "tracks without an ID never merge";
    EXPECT_EQ(a.subtitle_tracks.size(), 1u) << "another type with the same ID stays";
}

TEST(MediaInfoReport, DolbyVisionLayerIsDeducedOnlyForASmallSecondHevcTrack) {
    struct Case {
        // Empty leaves the Width key out of the second track.
        std::string second_width;
        std::string second_profile;
        std::size_t tracks;
        bool deduced;
    };
    // The first track is always 3840 wide. A second HEVC track is taken for the enhancement layer
    // when its profile is Main 10 and it is not as wide: 1920 qualifies, and so does a missing
    // width. An equal width of 3840 or the 8-bit profile Main keeps it as a second track.
    const Case cases[] = {
        {"1920", "Main 10@L5.1", 1, true},
        {"", "Main 10", 1, true},
        {"3840", "Main 10", 2, false},
        {"1920", "Main", 2, false},
    };
    for (const auto& c : cases) {
        Json second = {{"@type", "Video"}, {"Format", "HEVC"}, {"Format_Profile", c.second_profile}};
        if (!c.second_width.empty()) second["Width"] = c.second_width;
        const auto a = read_json(one_media(Json::array({
            {{"@type", "Video"}, {"Format", "HEVC"}, {"Width", "3840"}, {"Height", "2160"}},
            second,
        })));
        EXPECT_EQ(a.video_tracks.size(), c.tracks) << second.dump();
        EXPECT_EQ(a.video_tracks.at(0).dolby_vision, c.deduced) << second.dump();
        // The track count, the Dolby Vision flag and the note have to change together, so a layer
        // is never dropped without a trace.
        EXPECT_EQ(!a.notes.empty(), c.deduced) << second.dump();
    }
}

TEST(MediaInfoReport, StreamFileMergesOnlyIntoAPlaylistReport) {
    auto report = Json::parse(media_test::read_fixture("reports/edited/mvc-playlist.json"));
    // The one change to the fixture that the earlier 3D checks use: the first media no longer
    // calls itself a playlist. There the audio came out as DTS-HD MA with 5.1 channels, taken from
    // the stream file; here the first media's own plain values remain.
    report[0]["media"]["track"][0]["Format"] = "Blu-ray Video";
    const auto a = read_json(report);
    ASSERT_EQ(a.audio_tracks.size(), 1u);
    EXPECT_EQ(a.audio_tracks[0].codec, "DTS") << "no merge when the first media is no playlist";
    EXPECT_FALSE(a.audio_tracks[0].channels);
    ASSERT_EQ(a.notes.size(), 1u) << "still a disc title";
    EXPECT_EQ(note_text(a.notes[0]), "main_title_only");
}

TEST(MediaInfoReport, DvdTitleReportKeepsMpeg2BitDepth) {
    // The report gives no bit depth and no scan type, yet 8 bits and 576i are expected. It does
    // give a bit rate, 8000000, which is dropped as for other disc titles, so the missing value
    // below is not due to a missing field.
    const auto a = read_json(one_media(Json::array({
        {{"@type", "General"}, {"Format", "DVD Video"}},
        {{"@type", "Video"}, {"Format", "MPEG Video"}, {"Format_Version", "2"}, {"Width", "720"}, {"Height", "576"},
         {"BitRate", "8000000"}},
    })));
    EXPECT_EQ(a.container, "ISO");
    ASSERT_EQ(a.video_tracks.size(), 1u);
    EXPECT_EQ(a.video_tracks[0].bit_depth, 8);
    EXPECT_FALSE(a.video_tracks[0].bitrate_kbps);
    EXPECT_EQ(a.video_tracks[0].resolution, "576i");
}
