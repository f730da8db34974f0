/*
 * Turns the title table of VIDEO_TS.IFO and the playing times in the title set files into the
 * title to analyse and its alternatives. read_dvd drives the work: title_entries tells in which
 * set, and under which number there, each title lies, title_lengths reads the files of those sets,
 * and title_length joins the two. The parsers work on bytes already in memory and check the range
 * before they follow an offset. A title is known to callers as its place in the table plus one,
 * while the code here works with indexes from 0.
 */
#include "catalog_core/mediainfo/dvd_ifo.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <numeric>

#include "catalog_core/mediainfo/disc_bytes.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::dvd {

namespace fs = std::filesystem;
using disc_bytes::Bytes;

namespace {

constexpr std::uint64_t kSector = 2048;

// Packed decimal without digit checks: a nibble above 9 counts with its own value.
std::uint32_t bcd(std::uint8_t b) { return (b >> 4) * 10u + (b & 0x0Fu); }

// Compares b with the room left above a before adding, so a sum too large stays at the maximum
// instead of wrapping round to a small length.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

// An unsigned decimal with an optional "+", nothing else; none on overflow.
std::optional<std::uint64_t> title_number(std::string_view text) {
    text = text::trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned overflow would wrap unnoticed: with n =
        // 1844674407370955161 a further digit 5 still fits and a 6 is refused.
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

// The index counts from 0 and the text from 1, the form that read_dvd takes back as the requested
// title. Size and tracks stay unset for a DVD.
TitleCandidate candidate(std::size_t index, const DvdTitleEntry& e, std::uint32_t seconds) {
    TitleCandidate c;
    c.playlist = std::to_string(index + 1);
    c.seconds = seconds;
    c.chapters = e.chapters;
    return c;
}

} // namespace

std::optional<fs::path> video_ts_dir(const fs::path& root) {
    const auto sub = root / "VIDEO_TS";
    if (disc_bytes::is_regular_file(sub / "VIDEO_TS.IFO")) return sub;
    if (disc_bytes::is_regular_file(root / "VIDEO_TS.IFO")) return root;
    return std::nullopt;
}

// A clear bit means an open region, with region 1 in the lowest bit: 0xFD has only bit 1 clear and
// gives "2", 0xC0 gives "0". The top two bits are ignored.
std::optional<std::string> region_digits(std::uint8_t mask) {
    std::string digits;
    for (int r = 1; r <= 6; ++r)
        if ((mask & (1u << (r - 1))) == 0) digits.push_back(static_cast<char>('0' + r));
    if (digits.empty()) return std::nullopt;
    if (digits.size() == 6) return "0";
    return digits;
}

std::optional<std::string> region(std::string_view vmg) {
    const Bytes b(vmg);
    if (!b.starts_with("DVDVIDEO-VMG")) return std::nullopt;
    const auto mask = b.u8(35);
    if (!mask) return std::nullopt;
    return region_digits(*mask);
}

std::optional<std::vector<DvdTitleEntry>> title_entries(std::string_view vmg) {
    const Bytes b(vmg);
    // 200 bytes just cover the four read at offset 196, so that read can be dereferenced
    // unchecked.
    if (b.size() < 200 || !b.starts_with("DVDVIDEO-VMG")) return std::nullopt;
    // The pointer counts sectors. It is widened before the multiplication, since a 32-bit product
    // could wrap to a wrong place inside the file.
    const std::uint64_t t = std::uint64_t{*b.u32(196)} * kSector;
    const auto count = b.u16(t);
    if (!count) return std::nullopt;
    std::vector<DvdTitleEntry> entries;
    entries.reserve(*count);
    for (std::uint64_t k = 0; k < *count; ++k) {
        // Entries of 12 bytes follow a header of 8, so the third one (k = 2) starts at t + 32.
        // Only its first 8 bytes are needed.
        const std::uint64_t e = t + 8 + 12 * k;
        if (!b.has(e, 8)) return std::nullopt;
        entries.push_back({*b.u16(e + 2), *b.u8(e + 6), *b.u8(e + 7)});
    }
    return entries;
}

std::optional<TitleSetLengths> title_set_lengths(std::string_view vts) {
    const Bytes b(vts);
    if (b.size() < 208 || !b.starts_with("DVDVIDEO-VTS")) return std::nullopt;
    const std::uint64_t p = std::uint64_t{*b.u32(204)} * kSector;
    const auto chains = b.u16(p);
    if (!chains) return std::nullopt;
    TitleSetLengths lengths;
    for (std::uint64_t j = 0; j < *chains; ++j) {
        const std::uint64_t pointer = p + 8 + 8 * j;
        if (!b.has(pointer, 8)) return std::nullopt;
        const std::uint8_t title = *b.u8(pointer) & 0x7F; // bit 7 is the entry flag
        // The chain's offset counts bytes from the start of this table, not from the start of the
        // file.
        const std::uint64_t c = p + *b.u32(pointer + 4);
        if (!b.has(c, 7)) return std::nullopt;
        // Hours, minutes and seconds are packed decimal: the bytes 0x01 0x23 0x45 give 3600 + 23 *
        // 60 + 45 = 5025.
        const std::uint32_t seconds = bcd(*b.u8(c + 4)) * 3600 + bcd(*b.u8(c + 5)) * 60 + bcd(*b.u8(c + 6));
        // A title's first chain creates its length as 0; further chains of the same title add to
        // it.
        auto& length = lengths[title];
        length = saturating_add(length, seconds);
    }
    return lengths;
}

std::string title_set_file_name(std::uint8_t title_set) { return fmt::format("VTS_{:02}_0.IFO", title_set); }

TitleLengths title_lengths(const fs::path& folder, const std::vector<DvdTitleEntry>& entries) {
    TitleLengths lengths;
    for (const auto& e : entries) {
        if (lengths.contains(e.title_set)) continue;
        // The empty map goes in before the file is read, so a set whose file fails is not tried
        // again for its next title.
        auto& set = lengths[e.title_set];
        if (auto bytes = disc_bytes::read_file(folder / title_set_file_name(e.title_set)))
            if (auto read = title_set_lengths(*bytes)) set = std::move(*read);
    }
    return lengths;
}

// A set or title that was not found counts as length 0, which read_dvd leaves out of the ranking.
std::uint32_t title_length(const TitleLengths& lengths, const DvdTitleEntry& entry) {
    const auto set = lengths.find(entry.title_set);
    if (set == lengths.end()) return 0;
    const auto title = set->second.find(entry.title_in_set);
    return title == set->second.end() ? 0 : title->second;
}

std::optional<DvdTitleChoice> read_dvd(const fs::path& folder, std::optional<std::string_view> requested) {
    const auto vmg = disc_bytes::read_file(folder / "VIDEO_TS.IFO");
    if (!vmg) return std::nullopt;
    const auto entries = title_entries(*vmg);
    if (!entries || entries->empty()) return std::nullopt;
    const auto lengths = title_lengths(folder, *entries);
    std::vector<std::uint32_t> seconds;
    seconds.reserve(entries->size());
    for (const auto& e : *entries) seconds.push_back(title_length(lengths, e));

    // Longest first, equal lengths in table order, titles of length 0 left out.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < seconds.size(); ++i)
        if (seconds[i] != 0) order.push_back(i);
    if (order.empty()) return std::nullopt;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return seconds[a] > seconds[b]; });

    std::size_t chosen = order.front();
    // The request is checked against the whole table, not the ranking, so a title of length 0 can
    // be chosen. Text that is no number, or one out of range, keeps the longest title.
    if (requested)
        if (auto n = title_number(*requested); n && *n >= 1 && *n <= entries->size()) chosen = static_cast<std::size_t>(*n - 1);

    DvdTitleChoice choice;
    choice.title_set_file = folder / title_set_file_name((*entries)[chosen].title_set);
    choice.seconds = seconds[chosen];
    choice.title.playlist = std::to_string(chosen + 1);
    choice.title.playlists = static_cast<std::uint32_t>(entries->size());
    choice.title.dvd = true;
    // The candidates are the longest five whatever was requested, so a requested short title may
    // be missing among them.
    for (std::size_t i = 0; i < order.size() && i < 5; ++i)
        choice.title.candidates.push_back(candidate(order[i], (*entries)[order[i]], seconds[order[i]]));
    return choice;
}

} // namespace catalog_core::dvd
