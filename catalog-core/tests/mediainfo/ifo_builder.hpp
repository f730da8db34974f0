#pragma once
// Hand-made DVD information files for the reader's edge cases: a video manager file with its title
// table and title set files with program chains, laid out as the DVD-Video format places them.
#include <cstdint>
#include <string>
#include <vector>

namespace media_test {

inline void put_u16(std::string& b, std::size_t at, std::uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2, '\0');
    b[at] = static_cast<char>(v >> 8);
    b[at + 1] = static_cast<char>(v & 0xFF);
}
inline void put_u32(std::string& b, std::size_t at, std::uint32_t v) {
    put_u16(b, at, static_cast<std::uint16_t>(v >> 16));
    put_u16(b, at + 2, static_cast<std::uint16_t>(v & 0xFFFF));
}
inline void put_u8(std::string& b, std::size_t at, std::uint8_t v) {
    if (b.size() < at + 1) b.resize(at + 1, '\0');
    b[at] = static_cast<char>(v);
}

struct IfoTitle {
    std::uint16_t chapters;
    std::uint8_t title_set;
    std::uint8_t title_in_set;
};

// VIDEO_TS.IFO with the title table in sector 1.
inline std::string vmg_ifo(const std::vector<IfoTitle>& titles, std::uint8_t region_mask = 0x00) {
    std::string b = "DVDVIDEO-VMG";
    b.resize(2048, '\0');
    put_u8(b, 35, region_mask);
    put_u32(b, 196, 1);
    const std::size_t t = 2048;
    put_u16(b, t, static_cast<std::uint16_t>(titles.size()));
    put_u32(b, t + 4, static_cast<std::uint32_t>(8 + 12 * titles.size() - 1)); // end address
    for (std::size_t k = 0; k < titles.size(); ++k) {
        const std::size_t e = t + 8 + 12 * k;
        put_u8(b, e, 0x3C);
        put_u8(b, e + 1, 1);
        put_u16(b, e + 2, titles[k].chapters);
        put_u8(b, e + 6, titles[k].title_set);
        put_u8(b, e + 7, titles[k].title_in_set);
        put_u32(b, e + 8, 0);
    }
    b.resize((b.size() + 2047) / 2048 * 2048, '\0');
    return b;
}

struct IfoChain {
    std::uint8_t category; // bit 7 entry flag, bits 0-6 the title in the set
    std::uint8_t hours, minutes, seconds; // packed decimal, written as given
};

inline constexpr std::uint8_t bcd(int v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }

// VTS_nn_0.IFO with the program chain table in sector 1.
inline std::string vts_ifo(const std::vector<IfoChain>& chains) {
    std::string b = "DVDVIDEO-VTS";
    b.resize(2048, '\0');
    put_u32(b, 204, 1);
    const std::size_t p = 2048;
    put_u16(b, p, static_cast<std::uint16_t>(chains.size()));
    const std::size_t first_chain = 8 + 8 * chains.size();
    for (std::size_t j = 0; j < chains.size(); ++j) {
        const std::size_t s = p + 8 + 8 * j;
        const std::uint32_t offset = static_cast<std::uint32_t>(first_chain + 236 * j);
        put_u8(b, s, chains[j].category);
        put_u32(b, s + 4, offset);
        put_u8(b, p + offset + 4, chains[j].hours);
        put_u8(b, p + offset + 5, chains[j].minutes);
        put_u8(b, p + offset + 6, chains[j].seconds);
        put_u8(b, p + offset + 7, 0xC0); // 25 fps frame byte, not read
        put_u8(b, p + offset + 235, 0);
    }
    b.resize((b.size() + 2047) / 2048 * 2048, '\0');
    return b;
}

} // namespace media_test
