#pragma once
// Small operations that other parts of the catalogue apply to works, to values read back from the
// database and to files kept beside it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_core/domain/uuid.hpp"
#include "catalog_core/domain/work.hpp"
#include "catalog_core/error.hpp"

namespace catalog_core {

// Whether a viewing of the work (may be null), or one of the planned viewings, has a full date
// ("YYYY-MM-DD", exactly 10 bytes) not before `date` in byte order; partial dates never count.
bool has_viewing_since(const Work* work, const std::vector<Viewing>& planned, std::string_view date);

// The sort keys under which works similar to this one are looked for: the original title and each
// title for the first original language, then each title for its own language; empty keys dropped,
// unsorted and with repeats (the caller sorts and removes them).
std::vector<std::string> similar_title_keys(const Work& work);
// The sort keys, for no language, of the original title and then of each title; empty keys dropped.
std::vector<std::string> import_title_keys(const Work& work);

// A text of 32 x count lower-case hexadecimal digits, from version-4 UUIDs; fails only when the
// operating system's random source does.
Result<std::string> random_hex(std::size_t count);

namespace json_column {
// The identifiers of a JSON array of strings (a JSON aggregate of a query); a text that is not such
// an array gives the empty list, a string that is not an identifier is left out.
std::vector<Uuid> string_list(std::string_view text);
} // namespace json_column

namespace numbered_files {

enum class Width : std::uint8_t { u32, u64 };

struct Entry {
    std::uint64_t number = 0;
    std::filesystem::path path;
    bool operator==(const Entry&) const = default;
};

// The entries of `folder` named prefix + unsigned decimal number ("+" allowed) + suffix, in listing
// order; other names, names that are not UTF-8 and numbers too large for the width are skipped. Fails
// only when the folder cannot be opened.
Result<std::vector<Entry>> list(const std::filesystem::path& folder, std::string_view prefix,
                                std::string_view suffix, Width width);

} // namespace numbered_files

} // namespace catalog_core
