#pragma once
// Fingerprints from checksum lists beside the media: one-line side files (movie.mkv.md5), the text
// forms of md5sum and sha256sum (plain, --tag, binary-mode marks) and CSV tables with columns of
// names or paths and of MD5 or SHA-256 values. Reading only; a list holds at most one value per
// algorithm, written in lower-case hexadecimal.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/domain/media.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core::hashing {

inline constexpr std::size_t kMaxListBytes = 4u << 20;

// The significant lines of a text: cut at "\n" (a "\r" before it dropped), trimmed, empty lines
// and lines starting with "#" or ";" skipped.
class TextLines {
public:
    explicit TextLines(std::string_view text) : rest_(text) {}
    std::optional<std::string_view> next();

private:
    std::string_view rest_;
    bool done_ = false;
};

// Appends the text with each character of U+FFC0..U+FFFF moved down by 0xFF00.
void fold_fullwidth_chars(std::string_view text, std::string& out);

// The digest of the algorithm in a piece of text (leading "\" marks skipped), in lower case.
std::optional<std::string> parse_hex_digest(HashAlgorithm algorithm, std::string_view text);
// Does the text (leading "*" marks skipped, folders dropped) name the file, ASCII case aside?
bool names_media_file(std::string_view text, std::string_view file_name);

std::optional<std::string> parse_checksum_text(std::string_view text, HashAlgorithm algorithm,
                                               std::string_view file_name, bool bare_allowed);
std::vector<FileHash> parse_checksum_csv(std::string_view text, std::string_view relative_path,
                                         std::string_view file_name);

// The file as UTF-8 text (invalid sequences replaced); none when it is unreadable or above 4 MiB.
std::optional<std::string> read_list_text(const std::filesystem::path& path);

// Side files named after the media and CSV lists with "hash" in their name in its folder and the
// two above. Never fails: whatever cannot be read is skipped.
std::vector<FileHash> hashes_for_media(const std::filesystem::path& media);
// One list chosen by the user (only its first 4 MiB are read).
Result<std::vector<FileHash>> hashes_from_file(const std::filesystem::path& list, std::string_view file_name);

} // namespace catalog_core::hashing
