// Writes starting inputs for the three fuzz targets into <out>/ifo, <out>/mpls and <out>/clpi.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bdmv_builder.hpp"
#include "ifo_builder.hpp"

using namespace media_test;

// Builds small structured files with the test builders and writes them below the folder given as
// the only argument, so that fuzzing can start from inputs shaped like the real formats instead of
// from random bytes. Any other number of arguments prints the usage and returns 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    write_file(out / "ifo" / "vmg-3", vmg_ifo({{3, 1, 1}, {5, 1, 2}, {1, 2, 1}}, 0xFD));
    write_file(out / "ifo" / "vts-2", vts_ifo({{0x81, bcd(1), bcd(0), bcd(0)}, {0x01, bcd(0), bcd(30), 0x5A}, {0x82, 0, 1, 2}}));

    bd::PlayItem a;
    a.clip = "00001";
    a.out = 45000 * 60;
    a.audios = {bd::audio(0x1100, "eng"), bd::audio(0x1101, "fra", 0x86)};
    a.subtitles = {bd::subtitle(0x1200, "eng")};
    // A copy, so b keeps a's out time, audio and subtitles, and the changes below leave a as it
    // was for both playlists.
    bd::PlayItem b = a;
    b.clip = "00002";
    b.other_angles = {"00003", "00004"};
    b.videos = {bd::video(0x24, 8, 1)};
    b.videos[0].dynamic_range = 2;
    b.dv_streams = 1;
    write_file(out / "mpls" / "two-items", bd::mpls({{a, a}, {{1, 0, 0}, {2, 0, 100}, {1, 1, 200}}}));
    write_file(out / "mpls" / "angles", bd::mpls({{b, a}, {{1, 0, 0}}}));

    bd::Clip c;
    c.source_packets = 1000;
    c.sequences = {{0x1001, 0, 0, 45000}, {0x1001, 10, 90000, 10}};
    c.streams = {bd::video(), bd::audio(0x1100, "eng"), bd::subtitle(0x1200, "deu"), {0x1800, 0x92, 0, 0, 0, false, "fra"}};
    write_file(out / "clpi" / "clip", bd::clpi(c));
    return 0;
}
