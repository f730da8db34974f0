#pragma once
// Vocabulary: the suggestion lists of the edition, disc and media-file forms, twenty-four lists of
// texts in a fixed order. The catalogue fills it; it is only ever written (json::to_compact).
#include <string>
#include <vector>

#include "catalog_core/domain/json/record.hpp"

namespace catalog_core::db {

struct Vocabulary {
    using List = std::vector<std::string>;
    List mediums;          // physical and digital together
    List physical_mediums; // discs and tapes
    List digital_mediums;  // origins of digital copies
    List disc_types;
    List disc_regions;
    List resolutions;
    List video_codecs;
    List frame_rates;
    List aspect_ratios;
    List dv_profiles;
    List formats_3d;
    List audio_codecs;
    List audio_channels;
    List object_audio_formats;
    List subtitle_formats;
    List containers;
    List hash_algorithms;
    List cut_names;
    List currencies;
    List publishers;
    List volumes; // disks where media files are stored
    List studios;
    List stores;
    List locations; // storage places of editions
    bool operator==(const Vocabulary&) const = default;
};

// The member order is the key order of the JSON object.
constexpr auto describe(For<Vocabulary>) {
    using json::field;
    using V = Vocabulary;
    return json::record<V>(
        "Vocabulary", field<&V::mediums>("mediums"), field<&V::physical_mediums>("physicalMediums"),
        field<&V::digital_mediums>("digitalMediums"), field<&V::disc_types>("discTypes"),
        field<&V::disc_regions>("discRegions"), field<&V::resolutions>("resolutions"),
        field<&V::video_codecs>("videoCodecs"), field<&V::frame_rates>("frameRates"),
        field<&V::aspect_ratios>("aspectRatios"), field<&V::dv_profiles>("dvProfiles"),
        field<&V::formats_3d>("formats3d"), field<&V::audio_codecs>("audioCodecs"),
        field<&V::audio_channels>("audioChannels"), field<&V::object_audio_formats>("objectAudioFormats"),
        field<&V::subtitle_formats>("subtitleFormats"), field<&V::containers>("containers"),
        field<&V::hash_algorithms>("hashAlgorithms"), field<&V::cut_names>("cutNames"),
        field<&V::currencies>("currencies"), field<&V::publishers>("publishers"), field<&V::volumes>("volumes"),
        field<&V::studios>("studios"), field<&V::stores>("stores"), field<&V::locations>("locations"));
}

} // namespace catalog_core::db
