#pragma once
// Bounded big-endian reads over the bytes of a disc information file, and whole-file reads with a
// size cap. Every read states the position it needs; a position past the end answers none, so a
// truncated or hostile file can never be read beyond its buffer.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace catalog_core::disc_bytes {

class Bytes {
public:
    explicit Bytes(std::string_view data) : data_(data) {}

    std::uint64_t size() const { return data_.size(); }
    // n bytes starting at pos lie inside the buffer (no overflow for any pos or n).
    bool has(std::uint64_t pos, std::uint64_t n) const { return pos <= data_.size() && n <= data_.size() - pos; }
    bool starts_with(std::string_view magic) const { return data_.substr(0, magic.size()) == magic; }

    std::optional<std::uint8_t> u8(std::uint64_t pos) const {
        if (!has(pos, 1)) return std::nullopt;
        return static_cast<std::uint8_t>(data_[pos]);
    }
    std::optional<std::uint16_t> u16(std::uint64_t pos) const {
        if (!has(pos, 2)) return std::nullopt;
        return static_cast<std::uint16_t>(byte(pos) << 8 | byte(pos + 1));
    }
    std::optional<std::uint32_t> u32(std::uint64_t pos) const {
        if (!has(pos, 4)) return std::nullopt;
        return static_cast<std::uint32_t>(byte(pos)) << 24 | static_cast<std::uint32_t>(byte(pos + 1)) << 16 |
               static_cast<std::uint32_t>(byte(pos + 2)) << 8 | static_cast<std::uint32_t>(byte(pos + 3));
    }
    std::optional<std::string_view> text(std::uint64_t pos, std::uint64_t n) const {
        if (!has(pos, n)) return std::nullopt;
        return data_.substr(pos, n);
    }

private:
    std::uint32_t byte(std::uint64_t pos) const { return static_cast<std::uint8_t>(data_[pos]); }
    std::string_view data_;
};

// Real information files are far smaller; the cap keeps a hostile file from filling memory.
inline constexpr std::uintmax_t kMaxInfoFileBytes = 16u << 20;

// The whole content of a regular file of at most `cap` bytes; none when it cannot be read or is larger.
std::optional<std::string> read_file(const std::filesystem::path& path, std::uintmax_t cap = kMaxInfoFileBytes);
// Exactly the first n bytes of a file; none when it cannot be opened or is shorter.
std::optional<std::string> read_prefix(const std::filesystem::path& path, std::size_t n);
bool is_regular_file(const std::filesystem::path& path);
bool is_directory(const std::filesystem::path& path);

} // namespace catalog_core::disc_bytes
