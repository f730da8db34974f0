/*
 * Turns MediaInfo's JSON output into one FileAnalysis. read_output parses the text, takes the
 * track list of the first report, folds repeated tracks together and, for a Blu-ray playlist, lays
 * the fields of the second report over it. The merged list then feeds the general fields, the
 * video tracks and finally the audio and subtitle tracks. Both merges have to be finished before
 * the video step, which keeps pointers into the list. An error from building a single track ends
 * the whole call.
 */
#include "catalog_core/mediainfo/mediainfo_report.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "catalog_core/domain/json/reader.hpp"
#include "catalog_core/mediainfo/format_names.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::mediainfo {

namespace {

using nlohmann::json;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

CatalogError failed(std::string detail) { return CatalogError::with_text(ErrorKind::MediaInfo, std::move(detail)); }

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// "Video", "Audio" or "Text" with a string "ID": the tracks that can repeat or merge.
const std::string* mergeable_id(const json& track) {
    const auto type = track.find("@type");
    if (type == track.end() || !type->is_string()) return nullptr;
    const auto& t = type->get_ref<const std::string&>();
    if (t != "Video" && t != "Audio" && t != "Text") return nullptr;
    const auto id = track.find("ID");
    if (id == track.end() || !id->is_string()) return nullptr;
    return &id->get_ref<const std::string&>();
}

// Call this only after mergeable_id gave a result for the track: at and get_ref throw when "@type"
// is absent or not a string.
const std::string& exact_type(const json& track) { return track.at("@type").get_ref<const std::string&>(); }

// Drops the fraction (-1.9 gives -1), turns NaN into 0 and clamps the rest, so 1e19 gives the
// largest int64. The upper limit is tested with >= because the literal rounds to 2^63 as a double,
// and casting that value would be undefined.
std::optional<std::int64_t> to_i64_truncated(double value) {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t >= 9.223372036854775807e18) return std::numeric_limits<std::int64_t>::max();
    if (t <= -9.223372036854775808e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
}

// A dot and no space: "Some.Film.2019.1080p" passes, "Mr. Somebody" does not.
bool is_release_name(std::string_view title) { return contains(title, ".") && !contains(title, " "); }

bool known(std::span<const std::string> codes, std::string_view code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Expects both parts in lower case. Only the listed pairs give a variant: "pt" with "br" gives
// "pt-br", "fr" with "ca" gives "vfq", and "fr" with "fr" gives none.
std::optional<std::string> region_variant(std::string_view primary, std::string_view region) {
    if (primary.size() != 2) return std::nullopt;
    if (primary == "fr" && region == "ca") return "vfq";
    struct Pair {
        std::string_view primary;
        std::string_view region;
    };
    static constexpr Pair pairs[] = {{"es", "es"}, {"es", "419"}, {"en", "us"}, {"en", "gb"}, {"pt", "pt"},
                                     {"pt", "br"}, {"nl", "be"},  {"zh", "tw"}};
    for (const auto& p : pairs)
        if (primary == p.primary && region == p.region) return std::string(primary) + "-" + std::string(region);
    return std::nullopt;
}

bool has_word(std::string_view text, std::string_view word) {
    for (auto w : text::token_views(text))
        if (w == word) return true;
    return false;
}

// Copies the text, so that the result does not depend on the JSON it was read from.
std::optional<std::string> owned(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

// A Dolby Vision enhancement layer that the tool lists as a second HEVC video track.
bool hides_enhancement_layer(const std::vector<const json*>& video) {
    if (video.size() < 2) return false;
    const json& first = *video[0];
    const json& second = *video[1];
    const auto first_width = field_int(first, "Width");
    const auto second_width = field_int(second, "Width");
    return field_text(first, "Format") == "HEVC" && first_width && *first_width >= 3800 &&
           field_text(second, "Format") == "HEVC" && (!second_width || *second_width <= 1920) &&
           field_contains(second, "Format_Profile", "Main 10");
}

} // namespace

std::optional<Tracks> media_tracks(const json& media) {
    static const json::json_pointer pointer("/media/track");
    // at throws for a path that does not exist, so contains is asked first. An empty array is
    // still a track list and gives an empty result, not none.
    if (!media.is_object() || !media.contains(pointer)) return std::nullopt;
    const json& list = media.at(pointer);
    if (!list.is_array()) return std::nullopt;
    Tracks tracks;
    for (const auto& t : list)
        if (t.is_object()) tracks.push_back(t);
    return tracks;
}

Tracks merge_duplicate_tracks(Tracks tracks) {
    Tracks out;
    out.reserve(tracks.size());
    // Tracks without a usable type and ID are kept as they are. For two Audio tracks with ID "2",
    // the second adds a Title that the first lacks but never replaces one it has, and the place of
    // the first in the order is kept.
    for (auto& track : tracks) {
        const std::string* id = mergeable_id(track);
        json* first = nullptr;
        if (id)
            for (auto& earlier : out)
                if (const std::string* earlier_id = mergeable_id(earlier);
                    earlier_id && *earlier_id == *id && exact_type(earlier) == exact_type(track)) {
                    first = &earlier;
                    break;
                }
        if (!first) {
            // The id pointer refers into this track and must not be read after the move.
            out.push_back(std::move(track));
            continue;
        }
        for (const auto& [key, value] : track.items())
            if (!first->contains(key)) (*first)[key] = value;
    }
    return out;
}

void merge_stream_tracks(Tracks& playlist_tracks, const Tracks& stream_tracks) {
    for (auto& track : playlist_tracks) {
        const std::string* id = mergeable_id(track);
        if (!id) continue;
        std::vector<std::string_view> parts;
        std::string_view rest = *id;
        // An ID can name several streams: "4352 / 1" is cut into "4352" and "1", and an ID without
        // the separator stays one part. The 3 below is the length of " / ".
        for (auto cut = rest.find(" / "); cut != std::string_view::npos; cut = rest.find(" / ")) {
            parts.push_back(rest.substr(0, cut));
            rest.remove_prefix(cut + 3);
        }
        parts.push_back(rest);
        const std::string& type = exact_type(track);
        const json* match = nullptr;
        for (const auto& s : stream_tracks) {
            const auto s_type = s.find("@type");
            const auto s_id = s.find("ID");
            if (s_type == s.end() || !s_type->is_string() || s_type->get_ref<const std::string&>() != type) continue;
            if (s_id == s.end() || !s_id->is_string()) continue;
            // The stream's whole ID must equal one part, so "435" does not match "4352". The first
            // stream track of the same type that fits is taken.
            if (std::find(parts.begin(), parts.end(), s_id->get_ref<const std::string&>()) != parts.end()) {
                match = &s;
                break;
            }
        }
        if (!match) continue;
        // Unlike in merge_duplicate_tracks, the incoming value wins over one already present. The
        // playlist keeps its own ID, language and order, which describe the track within the
        // title.
        for (const auto& [key, value] : match->items())
            if (key != "ID" && key != "Language" && key != "@typeorder") track[key] = value;
    }
}

std::pair<std::optional<std::string>, std::optional<std::string>> language(const json& track,
                                                                          std::span<const std::string> codes) {
    const auto tag = field_text(track, "Language");
    if (!tag) return {};
    const std::string lower = text::to_lower(*tag);
    const auto dash = lower.find('-');
    // Without a dash the count is npos and the whole tag is the primary part. The region is
    // everything after the first dash, so "zh-Hant-TW" gives "hant-tw", which matches no pair and
    // leaves the variant empty.
    const std::string primary = lower.substr(0, dash);
    const std::string region = dash == std::string::npos ? std::string() : lower.substr(dash + 1);
    auto variant = region_variant(primary, region);
    const std::string lower_title = text::to_lower(field_text(track, "Title").value_or(std::string_view{}));
    // A marker in the title outranks the region: "fr-CA" with the title "VFF" gives "vff". If
    // several markers occur, the last one in this list wins.
    for (std::string_view marker : {"vff", "vfq", "vfi"})
        if (has_word(lower_title, marker)) variant = std::string(marker);
    // The comparison is exact and the primary part is lower case here, so the codes passed in must
    // be lower case too. An unknown language also discards the variant found above.
    if (!known(codes, primary)) return {};
    return {primary, std::move(variant)};
}

bool is_commentary(std::string_view title) {
    const std::string lower = text::to_lower(title);
    // The first word also covers the French "commentaire"; German needs its own.
    return contains(lower, "comment") || contains(lower, "kommentar");
}

bool is_audio_description(std::string_view title) {
    const std::string lower = text::to_lower(title);
    for (std::string_view phrase : {"audio description", "audiodescription", "audio-description", "audiodeskription",
                                    "descriptive", "description audio"})
        if (contains(lower, phrase)) return true;
    // Searched as a whole word in the title as written, not in the lower-case copy, so that "AD"
    // counts while "ad" or "Adagio" does not.
    return has_word(title, "AD");
}

Result<AudioTrack> audio_track(const json& track, std::span<const std::string> codes) {
    AudioTrack a;
    a.id = TRY(Uuid::new_v7());
    std::tie(a.language_code, a.language_variant) = language(track, codes);
    const auto commercial = field_text(track, "Format_Commercial_IfAny").value_or(std::string_view{});
    a.codec = audio_codec_name(field_text(track, "Format").value_or(std::string_view{}), commercial);
    if (const auto channels = field_int(track, "Channels"))
        a.channels = channel_text(*channels, field_text(track, "ChannelLayout"));
    // Atmos is tested first. DTS:X is recognised by the commercial name or, when that says
    // nothing, by the additional features of the format.
    if (contains(commercial, "Atmos")) a.object_format = "Atmos";
    else if (contains(commercial, "DTS:X") || field_contains(track, "Format_AdditionalFeatures", "XLL X"))
        a.object_format = "DTS:X";
    a.bitrate_kbps = kbps(field_number(track, "BitRate"));
    const auto title = field_text(track, "Title");
    a.is_commentary = title && is_commentary(*title);
    // An absent ServiceKind compares unequal to "VI", and the title is then the only evidence.
    a.is_audio_description = field_text(track, "ServiceKind") == "VI" || (title && is_audio_description(*title));
    a.comment = owned(title);
    return a;
}

Result<SubtitleTrack> subtitle_track(const json& track, std::span<const std::string> codes) {
    SubtitleTrack s;
    s.id = TRY(Uuid::new_v7());
    std::tie(s.language_code, s.language_variant) = language(track, codes);
    if (const auto format = field_text(track, "Format")) s.format = subtitle_format(*format, field_text(track, "CodecID"));
    const auto title = field_text(track, "Title");
    const std::string lower_title = text::to_lower(title.value_or(std::string_view{}));
    // The title counts as well as the flag, since a track may be marked in its name alone. The
    // accented form needs its own test because "forcé" does not contain "forced".
    s.is_forced = field_is_yes(track, "Forced") || contains(lower_title, "forced") || contains(lower_title, "forcé");
    s.is_sdh = contains(lower_title, "sdh") || contains(lower_title, "malentendant");
    s.is_commentary = title && is_commentary(*title);
    s.comment = owned(title);
    return s;
}

Result<FileAnalysis> read_output(std::string_view output, std::span<const std::string> codes) {
    while (output.starts_with(kBom)) output.remove_prefix(kBom.size());
    auto parsed = catalog_core::json::parse(output);
    if (!parsed) return fail(failed("unreadable output: " + parsed.error().message));
    const json& root = *parsed;
    // front needs at least one element, so an empty array is turned away before the next line.
    if (root.is_array() && root.empty()) return fail(failed("no track in the output"));
    const json& first_media = root.is_array() ? root.front() : root;
    auto first_tracks = media_tracks(first_media);
    if (!first_tracks) return fail(failed("no track in the output"));
    Tracks tracks = merge_duplicate_tracks(std::move(*first_tracks));

    // Comparing a JSON value with a string gives false for a number or null and does not throw, so
    // no type check is needed here.
    const bool playlist = std::any_of(tracks.begin(), tracks.end(), [](const json& t) {
        const auto type = t.find("@type");
        const auto format = t.find("Format");
        return type != t.end() && *type == "General" && format != t.end() && *format == "Blu-ray Playlist";
    });
    // The playlist report comes first and its main stream file second. If the second has no track
    // list, the playlist's own fields stand.
    if (playlist && root.is_array() && root.size() >= 2)
        if (auto stream = media_tracks(root[1])) merge_stream_tracks(tracks, *stream);

    FileAnalysis analysis;
    bool disc_title = false;
    const auto general = std::find_if(tracks.begin(), tracks.end(), [](const json& t) { return track_kind(t) == "General"; });
    if (general != tracks.end()) {
        const auto format = field_text(*general, "Format");
        if (format) analysis.container = container_kind(*format);
        if (const auto size = field_number(*general, "FileSize")) analysis.size_bytes = to_i64_truncated(*size);
        // The duration is in seconds: 7260 gives 121 minutes, while 20 rounds to 0 and leaves the
        // running time unset.
        if (const auto seconds = field_number(*general, "Duration"))
            if (const auto minutes = round_to_i32(*seconds / 60.0); minutes > 0) analysis.runtime_min = minutes;
        if (const auto title = field_text(*general, "Title"); title && is_release_name(*title))
            analysis.release_name = std::string(*title);
        // The local flag only steers the video step below; the analysis field of the same name is
        // not filled here.
        if (format && (format->starts_with("Blu-ray") || *format == "DVD Video")) {
            analysis.notes.push_back(AnalysisNote::MainTitleOnly);
            disc_title = true;
        }
    }

    // These pointers refer into tracks, which must not grow or be reordered from here on.
    std::vector<const json*> video;
    for (const auto& t : tracks)
        if (track_kind(t) == "Video") video.push_back(&t);
    const bool hidden_layer = hides_enhancement_layer(video);
    for (std::size_t i = 0; i < video.size(); ++i) {
        if (hidden_layer && i == 1) continue;
        VideoTrack v = TRY(video_track(*video[i]));
        if (disc_title) {
            // For a disc title the video bitrate is dropped whatever the report says, and MPEG-1
            // or MPEG-2 without a stated depth is taken as 8 bits.
            v.bitrate_kbps.reset();
            if ((v.codec == "MPEG-2" || v.codec == "MPEG-1") && !v.bit_depth) v.bit_depth = 8;
        }
        analysis.video_tracks.push_back(std::move(v));
    }
    // A hidden layer implies two video tracks of which only the second was skipped, so front
    // exists. When the first track already reports Dolby Vision, its own profile is kept and no
    // note is added.
    if (hidden_layer && !analysis.video_tracks.front().dolby_vision) {
        auto& first = analysis.video_tracks.front();
        first.dolby_vision = true;
        first.dv_profile = "7";
        analysis.notes.push_back(AnalysisNote::DolbyVisionDeduced);
    }

    for (const auto& t : tracks) {
        const auto kind = track_kind(t);
        if (kind == "Audio") analysis.audio_tracks.push_back(TRY(audio_track(t, codes)));
        else if (kind == "Text") analysis.subtitle_tracks.push_back(TRY(subtitle_track(t, codes)));
    }
    return analysis;
}

} // namespace catalog_core::mediainfo
