/*
 * Builds each file as one binary string from the inside out: stream entries go into play items,
 * play items into a playlist, and time sequences and program streams into clip information. Where
 * a section varies in size, its length field is filled in last and counts the bytes after itself.
 * Section addresses are noted while the string grows and patched into the 40-byte header at the
 * end. Tree sits on top, writes the strings to disk and supplies defaults for what a clip leaves
 * out.
 */
#pragma once
// A test-side maker of Blu-ray structures: playlists (MPLS) with play items, angles, stream
// number tables and marks; clip information (CLPI) with sequences and program streams; and the
// index and movie object files, laid out as the BDMV format places them, so that libbluray reads
// them too.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ifo_builder.hpp"
#include "media_support.hpp"

namespace media_test::bd {

// video(), audio() and subtitle() fill this by position, so a new or moved field has to be matched
// in all three. stream_entry() encodes it for playlists and coding_info() for clip information.
struct Stream {
    std::uint16_t pid = 0x1011;
    std::uint8_t coding_type = 0x1B; // AVC
    std::uint8_t format = 6;         // 1080p, or the audio presentation type
    std::uint8_t rate = 1;           // 23.976, or the audio sampling frequency
    std::uint8_t dynamic_range = 0;  // HEVC only
    bool hdr10_plus = false;         // HEVC only
    std::string language = "eng";
};

// The two HEVC fields stay off here; a test that needs them sets them on the result. Format and
// rate later share one byte, so each has to fit in four bits.
inline Stream video(std::uint8_t coding = 0x1B, std::uint8_t format = 6, std::uint8_t rate = 1) {
    return {0x1011, coding, format, rate, 0, false, ""};
}
inline Stream audio(std::uint16_t pid, std::string language, std::uint8_t coding = 0x83) {
    return {pid, coding, 6, 1, 0, false, std::move(language)};
}
// Format and rate are 0 because neither encoder writes them for coding type 0x90.
inline Stream subtitle(std::uint16_t pid, std::string language) { return {pid, 0x90, 0, 0, 0, false, std::move(language)}; }

struct PlayItem {
    std::string clip;
    std::uint32_t in = 0;  // 45 kHz
    std::uint32_t out = 0; // 45 kHz
    std::vector<std::string> other_angles; // clips of angles 2..n: the item is multi-angle when not empty
    std::vector<Stream> videos = {video()};
    std::vector<Stream> audios;
    std::vector<Stream> subtitles;
    // Only this count reaches the file; no stream entry is added for it.
    std::uint8_t dv_streams = 0;
    // 0xFF means no override. Any other value sets the multi-angle flag even when other_angles is
    // empty, while the angle entries written still follow other_angles. An override of 0 alone
    // thus gives a flagged item with a zero count and no entries.
    std::uint8_t angle_count_override = 0xFF; // a wrong angle count for malformed files
};

struct Mark {
    std::uint8_t type = 1; // 1 entry mark (chapter), 2 link point
    std::uint16_t item = 0;
    std::uint32_t time = 0; // 45 kHz, in the item's clip time
};

struct Playlist {
    std::vector<PlayItem> items;
    std::vector<Mark> marks;
};

// Two length-prefixed blocks, 10 bytes for the stream reference and 6 for its attributes, so an
// entry is 16 bytes for any coding type.
inline std::string stream_entry(const Stream& s) {
    std::string b;
    put_u8(b, 0, 9);       // entry length
    put_u8(b, 1, 1);       // stream of the main clip
    put_u16(b, 2, s.pid);
    b.resize(10, '\0');
    std::string attr;
    put_u8(attr, 1, s.coding_type);
    const bool is_video = s.coding_type == 0x01 || s.coding_type == 0x02 || s.coding_type == 0x1B ||
                          s.coding_type == 0x20 || s.coding_type == 0x24 || s.coding_type == 0xEA;
    if (is_video) {
        // Format goes in the high four bits and rate in the low ones: 6 and 1 give 0x61.
        put_u8(attr, 2, static_cast<std::uint8_t>(s.format << 4 | s.rate));
        if (s.coding_type == 0x24) {
            put_u8(attr, 3, static_cast<std::uint8_t>(s.dynamic_range << 4 | 1));
            put_u8(attr, 4, s.hdr10_plus ? 0x40 : 0);
        }
    } else if (s.coding_type == 0x90 || s.coding_type == 0x91) {
        // No format byte here, so the language starts at offset 2, against 3 for audio.
        attr += s.language.substr(0, 3);
    } else {
        put_u8(attr, 2, static_cast<std::uint8_t>(s.format << 4 | s.rate));
        attr += s.language.substr(0, 3);
    }
    // Pads before the length is taken. The longest form, audio, already has 6 bytes, so nothing is
    // cut and the length byte is 5 in each case.
    attr.resize(6, '\0');
    attr[0] = static_cast<char>(attr.size() - 1);
    return b + attr;
}

// 34 fixed bytes, then the optional angle block, then the stream number table. With one video, one
// audio and no angles the table has 16 + 2 * 16 = 48 bytes, the item 82, and its length field
// reads 80.
inline std::string play_item(const PlayItem& p) {
    std::string b;
    b.resize(2, '\0');
    // Cut to five bytes because the fields after it stand at fixed offsets; the resize pads a
    // shorter name.
    b += p.clip.substr(0, 5);
    b.resize(7, '\0');
    b += "M2TS";
    const bool multi_angle = !p.other_angles.empty() || p.angle_count_override != 0xFF;
    put_u16(b, 11, static_cast<std::uint16_t>((multi_angle ? 0x10 : 0) | 1)); // connection condition 1
    put_u8(b, 13, 0);
    put_u32(b, 14, p.in);
    put_u32(b, 18, p.out);
    b.resize(34, '\0'); // user operation mask, random access flag, still mode and time
    // The block is two bytes plus 10 for each further angle, so three angles push the stream table
    // back by 22 bytes.
    if (multi_angle) {
        // The count includes the item's own clip, hence the + 1.
        const auto n = p.angle_count_override != 0xFF ? p.angle_count_override
                                                      : static_cast<std::uint8_t>(p.other_angles.size() + 1);
        put_u8(b, 34, n);
        put_u8(b, 35, 0);
        for (const auto& angle : p.other_angles) {
            b += angle.substr(0, 5);
            b += "M2TS";
            b.push_back('\0');
        }
    }
    std::string stn;
    stn.resize(16, '\0');
    put_u8(stn, 4, static_cast<std::uint8_t>(p.videos.size()));
    put_u8(stn, 5, static_cast<std::uint8_t>(p.audios.size()));
    put_u8(stn, 6, static_cast<std::uint8_t>(p.subtitles.size()));
    put_u8(stn, 11, p.dv_streams);
    // Readers tell the kinds apart by the three counts above, so the order must stay video, audio,
    // subtitle.
    for (const auto* list : {&p.videos, &p.audios, &p.subtitles})
        for (const auto& s : *list) stn += stream_entry(s);
    put_u16(stn, 0, static_cast<std::uint16_t>(stn.size() - 2));
    b += stn;
    put_u16(b, 0, static_cast<std::uint16_t>(b.size() - 2));
    return b;
}

// Header and application block take 40 + 18 bytes, so the item list starts at 58 and the first
// item at 68; tests patch and cut files at offsets built on this. The version has to be four
// characters, since the addresses follow it at 8 and 12.
inline std::string mpls(const Playlist& pl, std::string version = "0200") {
    std::string b = "MPLS" + version;
    b.resize(40, '\0');
    std::string app;
    put_u32(app, 0, 14);
    put_u8(app, 5, 1); // sequential playback
    app.resize(18, '\0');
    b += app;
    const std::size_t list_at = b.size();
    std::string list;
    list.resize(10, '\0');
    put_u16(list, 6, static_cast<std::uint16_t>(pl.items.size()));
    for (const auto& item : pl.items) list += play_item(item);
    put_u32(list, 0, static_cast<std::uint32_t>(list.size() - 4));
    b += list;
    const std::size_t marks_at = b.size();
    std::string marks;
    marks.resize(6, '\0');
    put_u16(marks, 4, static_cast<std::uint16_t>(pl.marks.size()));
    for (const auto& m : pl.marks) {
        std::string e;
        put_u8(e, 1, m.type);
        put_u16(e, 2, m.item);
        put_u32(e, 4, m.time);
        put_u16(e, 8, 0xFFFF);
        put_u32(e, 10, 0);
        marks += e;
    }
    put_u32(marks, 0, static_cast<std::uint32_t>(marks.size() - 4));
    b += marks;
    // The first resize reserved these header bytes, so patching them now moves nothing.
    put_u32(b, 8, static_cast<std::uint32_t>(list_at));
    put_u32(b, 12, static_cast<std::uint32_t>(marks_at));
    return b;
}

// Times are in the same ticks as the play items. An end before the start is written as given.
struct Stc {
    std::uint16_t pcr_pid = 0x1001;
    std::uint32_t spn_start = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// clpi() writes these values as they are; it is Tree::clip() that replaces empty lists and a zero
// packet count with defaults.
struct Clip {
    std::uint32_t source_packets = 0;
    std::uint32_t ts_recording_rate = 6000000;
    std::vector<Stc> sequences;
    std::vector<Stream> streams;
};

inline std::string coding_info(const Stream& s) {
    std::string c;
    put_u8(c, 1, s.coding_type);
    switch (s.coding_type) {
    case 0x90: case 0x91: c += s.language.substr(0, 3); break;
    case 0x92: put_u8(c, 2, 1); c += s.language.substr(0, 3); break;
    case 0x01: case 0x02: case 0x1B: case 0x20: case 0xEA: case 0x24:
        put_u8(c, 2, static_cast<std::uint8_t>(s.format << 4 | s.rate));
        put_u8(c, 3, 0x30); // 16:9
        break;
    default:
        put_u8(c, 2, static_cast<std::uint8_t>(s.format << 4 | s.rate));
        c += s.language.substr(0, 3);
    }
    c.resize(22, '\0'); // coding information is 21 bytes long on discs
    c[0] = static_cast<char>(c.size() - 1);
    return c;
}

inline std::string clpi(const Clip& clip) {
    std::string b = "HDMV0200";
    b.resize(40, '\0');
    std::string info;
    put_u8(info, 6, 1); // clip stream type: AV stream
    put_u8(info, 7, 1); // application type: movie
    put_u32(info, 12, clip.ts_recording_rate);
    put_u32(info, 16, clip.source_packets);
    info.resize(20 + 128, '\0');
    // A nested block whose length of 30 covers the 0x80 byte, the four letters and 25 zeros.
    put_u16(info, info.size(), 30);
    put_u8(info, info.size(), 0x80);
    info += "HDMV";
    info.resize(info.size() + 25, '\0');
    put_u32(info, 0, static_cast<std::uint32_t>(info.size() - 4));
    b += info;

    const std::size_t seq_at = b.size();
    std::string seq;
    // One outer sequence starting at packet 0 holds all of clip.sequences, 14 bytes each.
    put_u8(seq, 5, 1);
    put_u32(seq, 6, 0);
    put_u8(seq, 10, static_cast<std::uint8_t>(clip.sequences.size()));
    put_u8(seq, 11, 0);
    for (const auto& s : clip.sequences) {
        std::string e;
        put_u16(e, 0, s.pcr_pid);
        put_u32(e, 2, s.spn_start);
        put_u32(e, 6, s.start);
        put_u32(e, 10, s.end);
        seq += e;
    }
    put_u32(seq, 0, static_cast<std::uint32_t>(seq.size() - 4));
    b += seq;

    const std::size_t prog_at = b.size();
    std::string prog;
    // Likewise a single program from packet 0 holds the streams, each a 2-byte PID and 22 bytes of
    // coding information.
    put_u8(prog, 5, 1);
    put_u32(prog, 6, 0);
    put_u16(prog, 10, 0x0100);
    put_u8(prog, 12, static_cast<std::uint8_t>(clip.streams.size()));
    put_u8(prog, 13, 0);
    for (const auto& s : clip.streams) {
        std::string e;
        put_u16(e, 0, s.pid);
        prog += e + coding_info(s);
    }
    put_u32(prog, 0, static_cast<std::uint32_t>(prog.size() - 4));
    b += prog;

    const std::size_t cpi_at = b.size();
    b.resize(b.size() + 4, '\0'); // no EP map
    const std::size_t mark_at = b.size();
    b.resize(b.size() + 4, '\0');
    put_u32(b, 8, static_cast<std::uint32_t>(seq_at));
    put_u32(b, 12, static_cast<std::uint32_t>(prog_at));
    put_u32(b, 16, static_cast<std::uint32_t>(cpi_at));
    put_u32(b, 20, static_cast<std::uint32_t>(mark_at));
    return b;
}

inline std::string index_bdmv(std::string version = "0200") {
    std::string b = "INDX" + version;
    b.resize(40, '\0');
    std::string app;
    put_u32(app, 0, 34);
    app.resize(38, '\0');
    b += app;
    const std::size_t indexes_at = b.size();
    std::string idx;
    put_u32(idx, 0, 26);
    put_u8(idx, 4, 0x40);  // first playback: an HDMV object
    put_u8(idx, 16, 0x40); // top menu: an HDMV object
    idx.resize(30, '\0');  // no titles
    b += idx;
    put_u32(b, 8, static_cast<std::uint32_t>(indexes_at));
    return b;
}

// The length of 6 covers four zero bytes and a zero count: the file lists no objects.
inline std::string movie_objects() {
    std::string b = "MOBJ0200";
    b.resize(40, '\0');
    std::string objs;
    put_u32(objs, 0, 6);
    objs.resize(10, '\0');
    return b + objs;
}

// A stream file of `bytes` bytes whose 192-byte packets carry the transport stream sync byte.
inline std::string bdav_stream(std::size_t bytes, char fill = '\0') {
    std::string s(bytes, fill);
    // Starts at 4 because four extra bytes precede the 188-byte transport packet in each 192-byte
    // one.
    for (std::size_t at = 4; at < bytes; at += 192) s[at] = 0x47;
    return s;
}

// A BDMV tree below root with the index, movie objects, and the named playlists and clips.
struct Tree {
    std::filesystem::path root;

    // The index is written before any directory is made here, so write_file() is relied on to
    // create BDMV.
    explicit Tree(std::filesystem::path r, std::string index_version = "0200") : root(std::move(r)) {
        write_file(root / "BDMV" / "index.bdmv", index_bdmv(index_version));
        write_file(root / "BDMV" / "MovieObject.bdmv", movie_objects());
        std::filesystem::create_directories(root / "BDMV" / "PLAYLIST");
        std::filesystem::create_directories(root / "BDMV" / "STREAM");
        std::filesystem::create_directories(root / "BDMV" / "CLIPINF");
    }
    void playlist(const std::string& file_name, const Playlist& pl) const {
        write_file(root / "BDMV" / "PLAYLIST" / file_name, mpls(pl));
    }
    // The clip's information file and a stream file of `bytes` bytes (none when 0).
    void clip(const std::string& name, std::size_t bytes, const Clip& info = {}, const std::string& ext = "m2ts") const {
        Clip c = info;
        if (c.sequences.empty()) c.sequences.push_back({0x1001, 0, 0, 0xFFFFFFF0});
        if (c.streams.empty()) c.streams = {video(), audio(0x1100, "eng")};
        // Rounds down to whole packets: 200,000 bytes give 1041. With no stream file the count
        // stays 0.
        if (c.source_packets == 0) c.source_packets = static_cast<std::uint32_t>(bytes / 192);
        write_file(root / "BDMV" / "CLIPINF" / (name + ".clpi"), clpi(c));
        if (bytes) write_file(root / "BDMV" / "STREAM" / (name + "." + ext), bdav_stream(bytes));
    }
};

} // namespace media_test::bd
