/*
 * Reads the playlist and clip files of a Blu-ray folder tree, picks the main title and lists the
 * stream files it plays. The parsers take whole files as bytes and check that a range is there
 * before reading it; input cut short makes them return no value rather than a half-filled one,
 * except that chapter marks past the end are left out. Playlists are parsed, weighed by the size
 * of their streams, put in order and then matched against the title asked for. Sizes, summaries
 * and playlists are parallel arrays joined by index, so none may be reordered alone once they are
 * built. A size of zero stands for streams that are missing or unreadable, and such a playlist is
 * chosen only when asked for by name.
 */
#include "catalog_core/mediainfo/bluray.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <system_error>
#include <tuple>

#include "catalog_core/error.hpp"
#include "catalog_core/mediainfo/disc_bytes.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::bluray {

namespace fs = std::filesystem;
using disc_bytes::Bytes;

namespace {

// Both spellings are tried because the file system holding the copy may tell case apart; the first
// that exists is used.
constexpr std::string_view kStreamExtensions[] = {"m2ts", "M2TS"};
constexpr std::string_view kStereoExtensions[] = {"ssif", "SSIF"};

fs::path playlist_folder(const fs::path& root) { return root / "BDMV" / "PLAYLIST"; }
fs::path stream_folder(const fs::path& root) { return root / "BDMV" / "STREAM"; }

// Only A to Z change, whatever the locale; bytes of multi-byte characters pass through untouched.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

// The file name up to its last point ("00800" of "00800.mpls"); the whole name without a point.
std::string name_without_extension(const fs::path& path) {
    std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Values too large for the 32-bit fields of the answer stop at the maximum: 5000000000 becomes
// 4294967295 instead of wrapping to 705032704.
std::uint32_t saturate_u32(std::uint64_t v) {
    return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(v);
}

// Judged by the first clip alone: the playlist is stereo when that clip has an interleaved file in
// the SSIF folder. A playlist without clips is not.
bool first_clip_is_stereo(const fs::path& root, const PlaylistSummary& summary) {
    if (summary.clips.empty()) return false;
    return stream_file(stream_folder(root) / "SSIF", summary.clips.front(), kStereoExtensions).has_value();
}

// The stream number table of a play item at `item`: after the angle blocks when it is multi-angle.
std::optional<std::uint64_t> stream_table(const Bytes& b, std::uint64_t item) {
    const auto flags = b.u8(item + 12);
    if (!flags) return std::nullopt;
    if ((*flags & 0x10) == 0) return item + 34;
    const auto angles = b.u8(item + 34);
    if (!angles) return std::nullopt;
    // An angle count of 0 is read as 1, so that n - 1 can't wrap below zero. The first angle is in
    // the item itself and each further one takes 10 bytes: with three angles the table starts at
    // item + 36 + 20 = item + 56.
    const std::uint64_t n = *angles == 0 ? 1 : *angles;
    return item + 36 + 10 * (n - 1);
}

// Reads one stream entry at `pos`: a two-byte id, a length byte and that many bytes of coding
// information. `pos` moves past the entry only on success, which lets clip_info call this
// repeatedly to walk a program's streams.
std::optional<ClipStream> clip_stream(const Bytes& b, std::uint64_t& pos) {
    ClipStream s;
    const auto pid = b.u16(pos);
    const auto length = b.u8(pos + 2);
    if (!pid || !length) return std::nullopt;
    const std::uint64_t info = pos + 3; // the coding information, `length` bytes
    if (!b.has(info, *length)) return std::nullopt;
    s.pid = *pid;
    // A view of the entry's own block, so that a short block yields absent fields instead of bytes
    // that belong to the next entry.
    const Bytes coding(*b.text(info, *length));
    s.coding_type = coding.u8(0).value_or(0);
    const auto packed = coding.u8(1).value_or(0);
    s.format = packed >> 4;
    s.rate = packed & 0x0F;
    std::optional<std::string_view> language;
    // The coding type decides where the three-letter language starts. For the types that carry no
    // format and rate, the two halves of the second byte, already split above, are set back to
    // zero.
    switch (s.coding_type) {
    case 0x03: case 0x04: case 0x80: case 0x81: case 0x82: case 0x83: case 0x84: case 0x85: case 0x86:
    case 0xA1: case 0xA2:
        language = coding.text(2, 3);
        break;
    case 0x90: case 0x91:
        s.format = 0;
        s.rate = 0;
        language = coding.text(1, 3);
        break;
    case 0x92:
        s.format = 0;
        s.rate = 0;
        language = coding.text(2, 3);
        break;
    default: break;
    }
    if (language) s.language = utf8_lossy(*language);
    // Steps by the declared length, not by what was read, so extra bytes in the block and unknown
    // coding types are passed over.
    pos = info + *length;
    return s;
}

} // namespace

std::uint64_t ClipInfo::ticks() const {
    std::uint64_t total = 0;
    // Sequences whose end is not after their start add nothing; subtracting them would wrap to a
    // huge unsigned number.
    for (const auto& atc : sequences)
        for (const auto& stc : atc.stc_sequences)
            if (stc.end > stc.start) total += stc.end - stc.start;
    return total;
}

std::optional<PlaylistSummary> playlist_summary(std::string_view bytes) {
    const Bytes b(bytes);
    if (b.size() < 16 || !b.starts_with("MPLS")) return std::nullopt;
    // Offsets are widened to 64 bits here, so the sums made from them below can't wrap round and
    // pass a range check by accident. The size check above covers both reads.
    const std::uint64_t p = *b.u32(8);
    const std::uint64_t m = *b.u32(12);
    if (!b.has(p, 8)) return std::nullopt;
    const std::uint16_t items = *b.u16(p + 6);
    PlaylistSummary s;
    // The first play item follows the ten-byte head of the playlist block. `a` points at an item's
    // two-byte length field, and the offsets below count from there.
    std::uint64_t a = p + 10;
    for (std::uint16_t i = 0; i < items; ++i) {
        // 22 bytes reach to the end of the out time (18 + 4), which covers every unconditional
        // read of the item in this loop.
        if (!b.has(a, 22)) return std::nullopt;
        const auto clip = *b.text(a + 2, 5);
        if (!text::is_valid_utf8(clip)) return std::nullopt;
        s.clips.emplace_back(clip);
        const std::uint32_t in = *b.u32(a + 14);
        const std::uint32_t out = *b.u32(a + 18);
        // An item whose out time lies before its in time adds no length, but its clip stays in the
        // list.
        if (out >= in) s.ticks += out - in;
        // The track count comes from the first item alone and is not added up over the items.
        if (i == 0) {
            const auto table = stream_table(b, a);
            if (!table) return std::nullopt;
            const auto video = b.u8(*table + 4);
            const auto audio = b.u8(*table + 5);
            const auto subtitles = b.u8(*table + 6);
            if (!video || !audio || !subtitles) return std::nullopt;
            s.tracks = std::uint64_t{*video} + *audio + *subtitles;
        }
        // The length doesn't count its own two bytes: an item at 100 with length 80 is followed by
        // one at 182.
        a += 2 + std::uint64_t{*b.u16(a)};
    }
    if (!b.has(m, 6)) return std::nullopt;
    const std::uint16_t marks = *b.u16(m + 4);
    // Marks are 14 bytes each from m + 6 on, with the type in the second byte, hence m + 7. Only
    // type 1 counts as a chapter. An absent byte compares unequal to 1.
    for (std::uint64_t k = 0; k < marks; ++k)
        if (b.u8(m + 7 + 14 * k) == 1) ++s.chapters; // marks past the end are simply not counted
    return s;
}

// No value means that the folder couldn't be opened; an empty list means that it held no usable
// playlist. Files that can't be read or parsed are skipped, and an error part-way keeps what was
// read so far. The order is that of the directory, which is unspecified.
std::optional<std::vector<Playlist>> read_playlists(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<Playlist> playlists;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        const auto dot = name.rfind('.');
        if (dot == std::string::npos || !equals_ignoring_ascii_case(std::string_view(name).substr(dot + 1), "mpls"))
            continue;
        const auto bytes = disc_bytes::read_file(path);
        if (!bytes) continue;
        if (auto summary = playlist_summary(*bytes)) playlists.push_back({path, std::move(*summary)});
    }
    return playlists;
}

bool is_clip_name(std::string_view clip) {
    return clip.size() == 5 && std::all_of(clip.begin(), clip.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<fs::path> stream_file(const fs::path& folder, std::string_view clip,
                                    std::span<const std::string_view> extensions) {
    // The name comes from the disc: only five digits may become part of a path.
    if (!is_clip_name(clip)) return std::nullopt;
    for (auto ext : extensions) {
        fs::path candidate = folder / (std::string(clip) + "." + std::string(ext));
        if (disc_bytes::is_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::uint64_t clip_stream_size(const fs::path& folder, std::string_view clip) {
    const auto file = stream_file(folder, clip, kStreamExtensions);
    if (!file) return 0;
    std::error_code ec;
    const auto size = fs::file_size(*file, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::uint64_t playlist_size(const fs::path& folder, const PlaylistSummary& summary) {
    // Each clip counts once however often it is played, so a playlist that repeats a small clip
    // many times doesn't pass for a large one. Its ticks do count every repeat.
    const std::set<std::string> distinct(summary.clips.begin(), summary.clips.end());
    std::uint64_t total = 0;
    for (const auto& clip : distinct) total += clip_stream_size(folder, clip);
    return total;
}

// Index of the main playlist, none when no size is above zero. `summaries` must have an entry for
// each size. Among playlists within one percent of the largest, tracks decide, then chapters, then
// length. With sizes 1000, 995 and 980 the floor is 990: the third is out, and the second beats
// the first if it has more tracks.
std::optional<std::size_t> pick_main_playlist(std::span<const std::uint64_t> sizes,
                                              std::span<const PlaylistSummary> summaries) {
    const auto largest = std::max_element(sizes.begin(), sizes.end());
    if (largest == sizes.end() || *largest == 0) return std::nullopt;
    const double floor = static_cast<double>(*largest) * 0.99;
    std::optional<std::size_t> best;
    auto key = [&](std::size_t i) { return std::tuple(summaries[i].tracks, summaries[i].chapters, summaries[i].ticks); };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (static_cast<double>(sizes[i]) < floor) continue;
        if (!best || key(i) > key(*best)) best = i; // strictly greater: the lowest index wins ties
    }
    return best;
}

std::optional<BlurayTitle> read_bluray(const fs::path& root, std::optional<std::string_view> title) {
    auto playlists = read_playlists(playlist_folder(root));
    if (!playlists) return std::nullopt;
    // Sorting by path makes the indices, and with them the tie-breaks below, independent of the
    // directory order. It must come before the parallel arrays are filled.
    std::sort(playlists->begin(), playlists->end(), [](const Playlist& a, const Playlist& b) { return a.path < b.path; });
    const auto streams = stream_folder(root);

    std::vector<std::uint64_t> sizes;
    std::vector<PlaylistSummary> summaries;
    for (const auto& p : *playlists) {
        sizes.push_back(playlist_size(streams, p.summary));
        summaries.push_back(p.summary);
    }

    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i] != 0) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto& x = summaries[a];
        const auto& y = summaries[b];
        // Largest first in every field, but the indices are swapped between the two sides, so that
        // among full equals the lower index comes first.
        return std::tuple(sizes[a], x.tracks, x.chapters, x.ticks, b) > std::tuple(sizes[b], y.tracks, y.chapters, y.ticks, a);
    });
    if (const auto main = pick_main_playlist(sizes, summaries)) {
        // The main playlist is sure to be found: its size is at least 99% of a non-zero one, so it
        // was put into `order`. It moves to the front because it need not be the very largest.
        order.erase(std::find(order.begin(), order.end(), *main));
        order.insert(order.begin(), *main);
    }

    std::optional<std::size_t> chosen;
    // The title is compared with the name without extension ("00800"), over all playlists, also
    // those of size zero that are not in `order`. A title that matches none falls through to the
    // main playlist.
    if (title)
        for (std::size_t i = 0; i < playlists->size() && !chosen; ++i)
            if (equals_ignoring_ascii_case(utf8_lossy(name_without_extension((*playlists)[i].path)), *title)) chosen = i;
    if (!chosen && !order.empty()) chosen = order.front();
    if (!chosen) return std::nullopt;

    BlurayTitle answer;
    answer.playlist = (*playlists)[*chosen].path;
    answer.title.playlist = name_without_extension(answer.playlist);
    answer.title.playlists = saturate_u32(playlists->size());
    answer.title.dvd = false;
    // Up to five candidates, main playlist first. Near copies are skipped without using up a
    // place. The chosen playlist may be absent here when it was asked for by name.
    for (std::size_t i : order) {
        if (answer.title.candidates.size() == 5) break;
        TitleCandidate c;
        c.playlist = name_without_extension((*playlists)[i].path);
        c.seconds = saturate_u32(summaries[i].ticks / kTicksPerSecond);
        c.size_bytes = sizes[i];
        c.tracks = saturate_u32(summaries[i].tracks);
        c.chapters = saturate_u32(summaries[i].chapters);
        c.stereo = first_clip_is_stereo(root, summaries[i]);
        // Compared after rounding down to whole seconds, so playlists that differ by a fraction of
        // a second can count as the same; the earlier in order is kept.
        const bool near_copy = std::any_of(answer.title.candidates.begin(), answer.title.candidates.end(), [&](const auto& o) {
            return o.seconds == c.seconds && o.size_bytes == c.size_bytes && o.tracks == c.tracks &&
                   o.chapters == c.chapters && o.stereo == c.stereo;
        });
        if (!near_copy) answer.title.candidates.push_back(std::move(c));
    }

    const auto& summary = summaries[*chosen];
    std::vector<std::pair<fs::path, std::uint64_t>> files;
    // The set drops repeated clips; clips without a stream file are left out.
    for (const auto& clip : std::set<std::string>(summary.clips.begin(), summary.clips.end()))
        if (auto file = stream_file(streams, clip, kStreamExtensions)) files.emplace_back(std::move(*file), clip_stream_size(streams, clip));
    // Largest file first, equal sizes by path, so the order is the same at each run.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    for (auto& f : files) answer.clip_files.push_back(std::move(f.first));
    answer.stereo = first_clip_is_stereo(root, summary);
    return answer;
}

bool is_uhd(const fs::path& root) {
    const auto head = disc_bytes::read_prefix(root / "BDMV" / "index.bdmv", 8);
    return head && *head == "INDX0300";
}

bool is_3d(const fs::path& root) { return disc_bytes::is_directory(stream_folder(root) / "SSIF"); }

bool is_protected(const fs::path& root) { return disc_bytes::is_directory(root / "AACS"); }

bool is_bdav_stream(const fs::path& path) {
    constexpr std::size_t kPacket = 192;
    const auto head = disc_bytes::read_prefix(path, 32 * kPacket);
    if (!head) return false;
    // Each 192-byte packet has four bytes ahead of the transport stream sync byte 0x47. Asking for
    // it in 32 packets in a row keeps a chance match from passing.
    for (std::size_t k = 0; k < 32; ++k)
        if (static_cast<std::uint8_t>((*head)[4 + kPacket * k]) != 0x47) return false;
    return true;
}

// Marks the first video track only, and keeps a 3D format that was already found.
void mark_3d(FileAnalysis& analysis) {
    if (analysis.video_tracks.empty()) return;
    auto& v = analysis.video_tracks.front();
    v.is3d = true;
    if (!v.format3d) v.format3d = "MVC";
}

std::optional<PlaylistVideoAttributes> video_attributes(std::string_view bytes) {
    const Bytes b(bytes);
    if (b.size() < 12 || !b.starts_with("MPLS")) return std::nullopt;
    const std::uint64_t p = *b.u32(8);
    // 23 bytes reach the flags byte of the first item (10 + 12), which stream_table reads first.
    if (!b.has(p, 23)) return std::nullopt;
    const auto table = stream_table(b, p + 10);
    if (!table) return std::nullopt;
    const std::uint64_t s = *table;
    const auto dv = b.u8(s + 11);
    const auto count = b.u8(s + 4);
    if (!dv || !count) return std::nullopt;
    PlaylistVideoAttributes out;
    out.dv_streams = *dv;
    // Each entry is two blocks, each led by a length byte that doesn't count itself. With e = 100
    // and a first length of 9, the attributes start at 110; with length 5 there, the next entry is
    // at 116.
    std::uint64_t e = s + 16;
    for (std::uint8_t i = 0; i < *count; ++i) {
        const auto k = b.u8(e);
        if (!k) return std::nullopt;
        const std::uint64_t a = e + *k + 1;
        const auto length = b.u8(a);
        if (!length) return std::nullopt;
        const std::uint64_t next = a + *length + 1;
        if (next > b.size()) return std::nullopt;
        // Inside the attributes block, which the check above keeps inside the file.
        PlaylistVideo v;
        // Each field is read only if the block is long enough for it; otherwise it keeps its
        // default. The dynamic range fields are read for coding type 0x24 (HEVC) alone.
        if (*length >= 1) v.coding_type = *b.u8(a + 1);
        if (*length >= 2) {
            v.video_format = *b.u8(a + 2) >> 4;
            v.frame_rate = *b.u8(a + 2) & 0x0F;
        }
        if (v.coding_type == 0x24 && *length >= 3) {
            v.dynamic_range_type = *b.u8(a + 3) >> 4;
            if (*length >= 4) v.hdr10_plus = (*b.u8(a + 4) & 0x40) != 0 ? 1 : 0;
        }
        out.streams.push_back(v);
        e = next;
    }
    return out;
}

std::optional<ClipInfo> clip_info(std::string_view bytes) {
    const Bytes b(bytes);
    if (b.size() < 40 || !b.starts_with("HDMV")) return std::nullopt;
    const std::uint64_t sequence_at = *b.u32(8);
    const std::uint64_t program_at = *b.u32(12);

    ClipInfo info;
    const auto stream_type = b.u8(46);
    const auto application_type = b.u8(47);
    const auto rate = b.u32(52);
    const auto packets = b.u32(56);
    if (!stream_type || !application_type || !rate || !packets) return std::nullopt;
    info.stream_type = *stream_type;
    info.application_type = *application_type;
    info.ts_recording_rate = *rate;
    info.source_packets = *packets;

    // Two nested levels: a six-byte head gives the start packet and the number of 14-byte time
    // sequences that follow it. `pos` runs through both loops, so each step must match the size
    // just checked.
    const auto atc_count = b.u8(sequence_at + 5);
    if (!atc_count) return std::nullopt;
    std::uint64_t pos = sequence_at + 6;
    for (std::uint8_t i = 0; i < *atc_count; ++i) {
        const auto spn = b.u32(pos);
        const auto stc_count = b.u8(pos + 4);
        if (!spn || !stc_count || !b.has(pos, 6)) return std::nullopt;
        ClipAtcSequence atc{*spn, {}};
        pos += 6;
        for (std::uint8_t j = 0; j < *stc_count; ++j) {
            if (!b.has(pos, 14)) return std::nullopt;
            atc.stc_sequences.push_back({*b.u16(pos), *b.u32(pos + 2), *b.u32(pos + 6), *b.u32(pos + 10)});
            pos += 14;
        }
        info.sequences.push_back(std::move(atc));
    }

    const auto program_count = b.u8(program_at + 5);
    if (!program_count) return std::nullopt;
    pos = program_at + 6;
    for (std::uint8_t i = 0; i < *program_count; ++i) {
        if (!b.has(pos, 8)) return std::nullopt;
        ClipProgram program{*b.u32(pos), *b.u16(pos + 4), {}};
        const std::uint8_t streams = *b.u8(pos + 6);
        // Past the eight-byte program head; from here clip_stream moves `pos`, since stream
        // entries vary in length.
        pos += 8;
        for (std::uint8_t j = 0; j < streams; ++j) {
            auto stream = clip_stream(b, pos);
            if (!stream) return std::nullopt;
            program.streams.push_back(std::move(*stream));
        }
        info.programs.push_back(std::move(program));
    }
    return info;
}

} // namespace catalog_core::bluray
