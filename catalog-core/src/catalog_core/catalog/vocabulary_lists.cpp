/*
 * Builds the suggestion lists either from the fixed values alone or from the values the library
 * uses followed by the fixed ones it lacks. Catalog::vocabulary reads the write stamp first and
 * answers from the copy attached to the database while that stamp is unchanged. Otherwise it reads
 * the used values, merges them list by list, and keeps the result only when the database layer
 * allows it. Catalog::value_lists reads no library data and does not touch the kept copy.
 */
#include "catalog_core/catalog/vocabulary_lists.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/db/duplicates_repo.hpp"
#include "catalog_core/db/value_counts.hpp"
#include "catalog_core/kept/library_cache.hpp"

namespace catalog_core {

namespace {

using List = std::vector<std::string_view>;

// The views point at string literals, so they stay valid after a FixedLists is gone. The order
// here is the order shown. The physical and digital lists together hold the same ten values as
// mediums, but nothing derives one from the other, so a new medium has to be entered in both
// places.
struct FixedLists {
    List mediums{"UHD Blu-ray", "Blu-ray", "Blu-ray 3D", "DVD", "HD DVD", "LaserDisc", "VHS", "WEB-DL", "WEBRip", "HDTV"};
    List physical_mediums{"UHD Blu-ray", "Blu-ray", "Blu-ray 3D", "DVD", "HD DVD", "LaserDisc", "VHS"};
    List digital_mediums{"WEB-DL", "WEBRip", "HDTV"};
    List disc_types{"BD-25", "BD-50", "BD-66", "BD-100", "DVD-5", "DVD-9", "DVD-10", "DVD-18"};
    List disc_regions{"A", "B", "C", "ABC", "0", "1", "2", "3", "4", "5", "6"};
    List resolutions{"480i", "480p", "576i", "576p", "720p", "1080i", "1080p", "2160p", "4320p"};
    List video_codecs{"HEVC", "AVC", "VC-1", "MPEG-2", "AV1", "VP9", "MPEG-4"};
    List frame_rates{"23.976", "24", "25", "29.97", "30", "50", "59.94", "60"};
    List aspect_ratios{"1.33:1", "1.37:1", "1.66:1", "1.78:1", "1.85:1", "2.00:1",
                       "2.20:1", "2.35:1", "2.39:1", "2.40:1", "2.76:1"};
    List dv_profiles{"5", "7", "7 MEL", "7 FEL", "8.1", "8.4"};
    List formats_3d{"MVC", "SBS", "Half-SBS", "TAB", "Half-TAB"};
    List audio_codecs{"Dolby TrueHD", "Dolby Digital Plus", "Dolby Digital", "DTS-HD MA", "DTS-HD HRA", "DTS-ES", "DTS",
                      "LPCM", "FLAC", "AAC", "Opus", "MP3", "MP2"};
    List audio_channels{"1.0", "2.0", "2.1", "4.0", "5.0", "5.1", "6.1", "7.1"};
    List object_audio_formats{"Atmos", "DTS:X", "Auro-3D"};
    List subtitle_formats{"PGS", "SRT", "ASS", "SSA", "VobSub", "WebVTT", "DVB"};
    List containers{"MKV", "MP4", "M2TS", "ISO", "TS", "AVI", "VOB"};
    List hash_algorithms{"md5", "sha1", "sha256", "crc32"};
    List cut_names{"Theatrical Cut", "Director's Cut", "Extended Cut", "Final Cut", "Unrated Cut", "Special Edition",
                   "Workprint"};
    List currencies{"EUR", "USD", "GBP", "CAD", "CHF", "JPY", "AUD"};
};

std::vector<std::string> texts(const List& list) { return {list.begin(), list.end()}; }

// Changes A to Z only, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
// through untouched.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ascii_nocase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

} // namespace

namespace vocabulary_lists {

// For example, used {"dvd", "Blu-ray"} with fixed {"Blu-ray", "DVD", "VHS"} gives {"dvd",
// "Blu-ray", "VHS"}: the library's own spelling wins, and only VHS is added.
std::vector<std::string> merge(std::vector<std::string> used, std::span<const std::string_view> fixed) {
    // Taken before anything is appended, so fixed values are compared with the used ones and not
    // with each other.
    const std::size_t used_count = used.size();
    for (auto value : fixed) {
        // Worked out anew in each round, because emplace_back may reallocate and invalidate
        // earlier iterators.
        const auto end = used.begin() + static_cast<std::ptrdiff_t>(used_count);
        const bool present = std::any_of(used.begin(), end, [&](const std::string& u) { return same_ascii_nocase(u, value); });
        if (!present) used.emplace_back(value);
    }
    return used;
}

} // namespace vocabulary_lists

// Publishers, stores, locations, volumes and studios have no fixed values and are left as the
// Vocabulary starts out.
db::Vocabulary Catalog::value_lists() {
    const FixedLists f;
    db::Vocabulary v;
    v.mediums = texts(f.mediums);
    v.physical_mediums = texts(f.physical_mediums);
    v.digital_mediums = texts(f.digital_mediums);
    v.disc_types = texts(f.disc_types);
    v.disc_regions = texts(f.disc_regions);
    v.resolutions = texts(f.resolutions);
    v.video_codecs = texts(f.video_codecs);
    v.frame_rates = texts(f.frame_rates);
    v.aspect_ratios = texts(f.aspect_ratios);
    v.dv_profiles = texts(f.dv_profiles);
    v.formats_3d = texts(f.formats_3d);
    v.audio_codecs = texts(f.audio_codecs);
    v.audio_channels = texts(f.audio_channels);
    v.object_audio_formats = texts(f.object_audio_formats);
    v.subtitle_formats = texts(f.subtitle_formats);
    v.containers = texts(f.containers);
    v.hash_algorithms = texts(f.hash_algorithms);
    v.cut_names = texts(f.cut_names);
    v.currencies = texts(f.currencies);
    return v;
}

namespace {

// The lists last made, for the write stamp they were made at: a page load asks for them again and
// again, while a library seldom changes in between.
struct KeptVocabulary {
    db::library_cache::WriteStamp stamp;
    // Empty until lists have been kept. It is tested before the stamp, so a stamp that was never
    // set is not compared.
    std::optional<db::Vocabulary> value;
};

} // namespace

Result<db::Vocabulary> Catalog::vocabulary() {
    namespace dup = db::duplicate_repo;
    auto& kept = db_.attached<KeptVocabulary>();
    // Read before the values, so the lists cannot be filed under a stamp newer than the data they
    // were made from.
    const auto stamp = TRY(db::library_cache::write_stamp(db_));
    if (kept.value && kept.stamp == stamp) return *kept.value;

    // The uses the triggers keep: a few hundred rows rather than every edition, track and file.
    auto used = TRY(db::value_counts::value_lists(db_));
    // Moves the list out of used, so each column may be taken only once. The enum value is the
    // index, which ties the order of ValueColumn to the order of the lists read.
    auto take = [&](dup::ValueColumn column) { return std::move(used[static_cast<std::size_t>(column)]); };
    using C = dup::ValueColumn;
    const FixedLists f;
    auto with_fixed = [&](C column, const List& fixed) { return vocabulary_lists::merge(take(column), fixed); };
    db::Vocabulary v;
    v.mediums = with_fixed(C::EditionMedium, f.mediums);
    v.physical_mediums = with_fixed(C::DiscMedium, f.physical_mediums);
    // No column of used values feeds this list, so it holds the fixed values alone.
    v.digital_mediums = texts(f.digital_mediums);
    v.disc_types = with_fixed(C::DiscType, f.disc_types);
    v.disc_regions = with_fixed(C::DiscRegion, f.disc_regions);
    v.resolutions = with_fixed(C::VideoResolution, f.resolutions);
    v.video_codecs = with_fixed(C::VideoCodec, f.video_codecs);
    v.frame_rates = with_fixed(C::VideoFrameRate, f.frame_rates);
    v.aspect_ratios = with_fixed(C::VideoAspectRatio, f.aspect_ratios);
    v.dv_profiles = with_fixed(C::VideoDvProfile, f.dv_profiles);
    v.formats_3d = with_fixed(C::Video3dFormat, f.formats_3d);
    v.audio_codecs = with_fixed(C::AudioCodec, f.audio_codecs);
    v.audio_channels = with_fixed(C::AudioChannels, f.audio_channels);
    v.object_audio_formats = with_fixed(C::AudioObjectFormat, f.object_audio_formats);
    v.subtitle_formats = with_fixed(C::SubtitleFormat, f.subtitle_formats);
    v.containers = with_fixed(C::FileContainer, f.containers);
    v.hash_algorithms = with_fixed(C::HashAlgorithm, f.hash_algorithms);
    v.cut_names = with_fixed(C::CutName, f.cut_names);
    v.currencies = with_fixed(C::EditionCurrency, f.currencies);
    // These five have no fixed counterpart: in an empty library they are empty.
    v.publishers = take(C::EditionPublisher);
    v.stores = take(C::EditionStore);
    v.locations = take(C::EditionLocation);
    v.volumes = take(C::LocationVolume);
    v.studios = take(C::StudioName);

    // Made inside a transaction, the lists may hold changes that are rolled back later without
    // moving the stamp.
    if (db::library_cache::may_keep(db_)) {
        kept.stamp = stamp;
        kept.value = v;
    } else {
        // Drops the earlier copy as well, so the next call reads the values again whatever stamp
        // it finds.
        kept.value.reset();
    }
    return v;
}

} // namespace catalog_core
