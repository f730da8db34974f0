/*
 * Declares plain structs and, beside each, a constexpr describe overload that ties its members to
 * JSON names. The overload is chosen by the tag type For<T>, and the tables are built from member
 * pointers, so the structs themselves hold no JSON code. A new member takes part in operator== by
 * itself but needs its own field entry in describe to be part of the record. Since describe has a
 * deduced return type, it must be defined before any code that calls it, so the small records
 * stand ahead of MediaFile, which holds them.
 */
#pragma once
// The parts of an edition: discs, media files (with their hashes, locations and links) and the
// video, audio and subtitle tracks. Each is a plain value owned by its edition; parts point to each
// other by identifier only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/domain/enums.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/domain/uuid.hpp"

namespace catalog_core {

// The digest a fingerprint job computes; its text is the algorithm of the FileHash it stores.
enum class HashAlgorithm : std::uint8_t { Md5, Sha256 };
// Pairs each enumerator with its text. A new algorithm needs a pair here as well as its
// enumerator.
constexpr auto describe(For<HashAlgorithm>) {
    using E = HashAlgorithm;
    return enum_table<E>("HashAlgorithm", {{E::Md5, "md5"}, {E::Sha256, "sha256"}});
}

// Equality covers the id too, so two discs with the same data but different ids are not equal. An
// absent text also differs from an empty one.
struct Disc {
    Uuid id;
    std::optional<std::string> medium;
    std::optional<std::string> disc_type;
    std::optional<std::string> region;
    std::optional<std::string> label;
    std::optional<std::string> notes;
    // Vectors compare element by element in order: the same ids in another order make the discs
    // unequal.
    std::vector<WorkId> work_ids;
    std::vector<CutId> cut_ids;
    bool operator==(const Disc&) const = default;
};
// The names in quotes are the JSON side and differ from the members in style, as with disc_type
// and discType. Renaming a member leaves the JSON alone; changing a quoted name changes the
// format.
constexpr auto describe(For<Disc>) {
    using json::field;
    // medium and label have the same C++ type but different marks, defaulted and optional. The
    // mark cannot be worked out from the type, so it has to be chosen for each field.
    return json::record<Disc>("Disc", field<&Disc::id>("id"), field<&Disc::medium>("medium").defaulted(),
                              field<&Disc::disc_type>("discType").optional(), field<&Disc::region>("region").optional(),
                              field<&Disc::label>("label").optional(), field<&Disc::notes>("notes").optional(),
                              field<&Disc::work_ids>("workIds").defaulted(), field<&Disc::cut_ids>("cutIds").defaulted());
}

// Algorithm and digest are compared as exact text, so "AB" and "ab" count as different digests. An
// MD5 digest has 32 hexadecimal digits and a SHA-256 digest 64; the struct does not enforce either
// length.
struct FileHash {
    std::string algorithm; // "md5", "sha256", or another name from elsewhere
    std::string value;     // hexadecimal digest
    bool operator==(const FileHash&) const = default;
};
constexpr auto describe(For<FileHash>) {
    using json::field;
    return json::record<FileHash>("FileHash", field<&FileHash::algorithm>("algorithm"), field<&FileHash::value>("value"));
}

// Only the volume and the time last seen may be absent; the path is a plain string, so a missing
// path can only show as an empty one. Because last_seen_at is part of equality, a new sighting
// alone makes two locations differ.
struct FileLocation {
    Uuid id;
    std::optional<std::string> volume;
    std::string path;
    std::optional<std::int64_t> last_seen_at; // ms since the epoch
    bool operator==(const FileLocation&) const = default;
};
constexpr auto describe(For<FileLocation>) {
    using json::field;
    return json::record<FileLocation>("FileLocation", field<&FileLocation::id>("id"),
                                      field<&FileLocation::volume>("volume").optional(), field<&FileLocation::path>("path"),
                                      field<&FileLocation::last_seen_at>("lastSeenAt").optional());
}

// The url is kept as plain text and is neither parsed nor normalised here, so two spellings of one
// address compare as different.
struct SourceLink {
    Uuid id;
    std::string url;
    std::optional<std::string> label;
    bool operator==(const SourceLink&) const = default;
};
constexpr auto describe(For<SourceLink>) {
    using json::field;
    return json::record<SourceLink>("SourceLink", field<&SourceLink::id>("id"), field<&SourceLink::url>("url"),
                                    field<&SourceLink::label>("label").optional());
}

// Owns its hashes, locations and links by value, so copying a file copies them too. Works, cuts
// and discs are held only as identifiers, and nothing here checks that they exist.
struct MediaFile {
    Uuid id;
    FileRole role = FileRole::Main;
    std::optional<std::string> container;
    // 64 bits are needed because disc images pass the 32-bit limit: a 25 GB image is over ten
    // times 2^31 bytes.
    std::optional<std::int64_t> size_bytes;
    std::optional<std::string> current_name;
    std::optional<std::string> original_name;
    std::optional<std::string> release_name;
    std::optional<CutId> cut_id;
    std::optional<Uuid> disc_id; // the disc of the same edition this file is the image of
    std::optional<std::string> notes;
    std::vector<FileHash> hashes;
    std::vector<FileLocation> locations;
    std::vector<SourceLink> links;
    std::vector<WorkId> work_ids;
    bool operator==(const MediaFile&) const = default;
};
// disc_id is marked defaulted while cut_id is marked optional, although both are std::optional.
// The four lists are all marked defaulted.
constexpr auto describe(For<MediaFile>) {
    using json::field;
    using F = MediaFile;
    return json::record<F>("MediaFile", field<&F::id>("id"), field<&F::role>("role"),
                           field<&F::container>("container").optional(), field<&F::size_bytes>("sizeBytes").optional(),
                           field<&F::current_name>("currentName").optional(),
                           field<&F::original_name>("originalName").optional(),
                           field<&F::release_name>("releaseName").optional(), field<&F::cut_id>("cutId").optional(),
                           field<&F::disc_id>("discId").defaulted(), field<&F::notes>("notes").optional(),
                           field<&F::hashes>("hashes").defaulted(), field<&F::locations>("locations").defaulted(),
                           field<&F::links>("links").defaulted(), field<&F::work_ids>("workIds").defaulted());
}

// The disc and media file references are independent: the struct allows one, both or neither.
// Width and height are held apart from the resolution text, and nothing here keeps the three in
// step.
struct VideoTrack {
    Uuid id;
    std::optional<Uuid> disc_id;
    std::optional<Uuid> media_file_id;
    std::optional<std::string> codec;
    std::optional<std::string> resolution;
    std::optional<std::int32_t> width;
    std::optional<std::int32_t> height;
    std::optional<std::string> frame_rate; // always text: "23.976"
    std::optional<std::int32_t> bit_depth;
    // Separate flags rather than one enum, since a single stream can carry several formats at
    // once, such as Dolby Vision over an HDR10 base layer.
    bool hdr10 = false;
    bool hdr10_plus = false;
    bool dolby_vision = false;
    bool hlg = false;
    bool is3d = false;
    std::optional<std::string> format3d;
    std::optional<std::string> dv_profile;
    std::optional<std::string> aspect_ratio;
    std::optional<std::int32_t> bitrate_kbps;
    std::optional<std::string> notes;
    bool operator==(const VideoTrack&) const = default;
};
// The four HDR flags carry no mark, unlike is3d and format3d, which are defaulted.
constexpr auto describe(For<VideoTrack>) {
    using json::field;
    using T = VideoTrack;
    return json::record<T>("VideoTrack", field<&T::id>("id"), field<&T::disc_id>("discId").defaulted(),
                           field<&T::media_file_id>("mediaFileId").optional(), field<&T::codec>("codec").optional(),
                           field<&T::resolution>("resolution").optional(), field<&T::width>("width").optional(),
                           field<&T::height>("height").optional(), field<&T::frame_rate>("frameRate").optional(),
                           field<&T::bit_depth>("bitDepth").optional(), field<&T::hdr10>("hdr10"),
                           field<&T::hdr10_plus>("hdr10Plus"), field<&T::dolby_vision>("dolbyVision"), field<&T::hlg>("hlg"),
                           field<&T::is3d>("is3d").defaulted(), field<&T::format3d>("format3d").defaulted(),
                           field<&T::dv_profile>("dvProfile").optional(), field<&T::aspect_ratio>("aspectRatio").optional(),
                           field<&T::bitrate_kbps>("bitrateKbps").optional(), field<&T::notes>("notes").optional());
}

// channels is text, so a layout such as "5.1" is kept as written and compared as text, not as a
// number.
struct AudioTrack {
    Uuid id;
    std::optional<Uuid> disc_id;
    std::optional<Uuid> media_file_id;
    std::optional<std::string> language_code;
    std::optional<std::string> language_variant;
    std::optional<std::string> codec;
    std::optional<std::string> channels;
    std::optional<std::string> object_format;
    std::optional<std::int32_t> bitrate_kbps;
    // Plain bools start as false, so a track cannot say "unknown" here as it can with the optional
    // members.
    bool is_commentary = false;
    bool is_audio_description = false;
    std::optional<std::string> comment;
    bool operator==(const AudioTrack&) const = default;
};
// is_commentary has no mark, but is_audio_description is defaulted; keep this difference when
// editing the list.
constexpr auto describe(For<AudioTrack>) {
    using json::field;
    using T = AudioTrack;
    return json::record<T>("AudioTrack", field<&T::id>("id"), field<&T::disc_id>("discId").defaulted(),
                           field<&T::media_file_id>("mediaFileId").optional(),
                           field<&T::language_code>("languageCode").optional(),
                           field<&T::language_variant>("languageVariant").optional(), field<&T::codec>("codec").optional(),
                           field<&T::channels>("channels").optional(), field<&T::object_format>("objectFormat").optional(),
                           field<&T::bitrate_kbps>("bitrateKbps").optional(), field<&T::is_commentary>("isCommentary"),
                           field<&T::is_audio_description>("isAudioDescription").defaulted(),
                           field<&T::comment>("comment").optional());
}

// The three flags are independent, so one track can be both forced and SDH.
struct SubtitleTrack {
    Uuid id;
    std::optional<Uuid> disc_id;
    std::optional<Uuid> media_file_id;
    std::optional<std::string> language_code;
    std::optional<std::string> language_variant;
    std::optional<std::string> format;
    bool is_forced = false;
    bool is_sdh = false;
    bool is_commentary = false;
    std::optional<std::string> comment;
    bool operator==(const SubtitleTrack&) const = default;
};
// Here is_commentary is defaulted, while the audio record leaves the field of the same name
// unmarked. The two lists look alike but are not interchangeable.
constexpr auto describe(For<SubtitleTrack>) {
    using json::field;
    using T = SubtitleTrack;
    return json::record<T>("SubtitleTrack", field<&T::id>("id"), field<&T::disc_id>("discId").defaulted(),
                           field<&T::media_file_id>("mediaFileId").optional(),
                           field<&T::language_code>("languageCode").optional(),
                           field<&T::language_variant>("languageVariant").optional(), field<&T::format>("format").optional(),
                           field<&T::is_forced>("isForced"), field<&T::is_sdh>("isSdh"),
                           field<&T::is_commentary>("isCommentary").defaulted(), field<&T::comment>("comment").optional());
}

} // namespace catalog_core
