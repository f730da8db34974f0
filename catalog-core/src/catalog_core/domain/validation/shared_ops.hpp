#pragma once
// Small operations that other parts of the catalogue apply to works, to values read back from the
// database and to files kept beside it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <dirent.h>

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

namespace folder_listing {

// One read of the next entry of an open folder, as readdir: null with errno 0 at the end, null
// with errno set when the entry cannot be read.
using ReadEntry = dirent* (*)(DIR*);

// The names of the entries of `folder` in listing order, "." and ".." left out. An entry that
// cannot be read is passed over and its error handed to `unreadable`; the listing goes on with the
// next one, and gives up only after many failed reads in a row. Fails only when the folder cannot
// be opened.
Result<std::vector<std::string>> names(const std::filesystem::path& folder,
                                       const std::function<void(std::error_code)>& unreadable = {},
                                       ReadEntry read = ::readdir);

// How many failed reads in a row end a listing: a folder whose reads keep failing gives no more.
inline constexpr int kFailedReadsInARow = 16;

} // namespace folder_listing

namespace numbered_files {

enum class Width : std::uint8_t { u32, u64 };

struct Entry {
    std::uint64_t number = 0;
    std::filesystem::path path;
    bool operator==(const Entry&) const = default;
};

// The entries of `folder` named prefix + unsigned decimal number ("+" allowed) + suffix, in listing
// order; other names, names that are not UTF-8 and numbers too large for the width are skipped, and
// so are entries that cannot be read (see folder_listing::names). Fails only when the folder cannot
// be opened.
Result<std::vector<Entry>> list(const std::filesystem::path& folder, std::string_view prefix,
                                std::string_view suffix, Width width,
                                const std::function<void(std::error_code)>& unreadable = {},
                                folder_listing::ReadEntry read = ::readdir);

// The number of a name made of prefix + unsigned decimal number ("+" allowed) + suffix, as `list`
// reads it; none for any other name.
std::optional<std::uint64_t> number_in(std::string_view name, std::string_view prefix, std::string_view suffix,
                                       Width width);

// The name prefix + (the highest number listed + 1) + suffix, "1" when none is listed.
Result<std::filesystem::path> next_free(const std::filesystem::path& folder, std::string_view prefix,
                                        std::string_view suffix,
                                        const std::function<void(std::error_code)>& unreadable = {});

// Renames `from` to `to` unless something is already at `to` ("io" with EEXIST then, naming `to`).
Result<void> move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to the next free numbered name in `folder` (see next_free), never over an existing
// entry: a name taken meanwhile moves it on to the next number. Returns the name it now has.
Result<std::filesystem::path> move_to_next_free(const std::filesystem::path& from, const std::filesystem::path& folder,
                                                std::string_view prefix, std::string_view suffix,
                                                const std::function<void(std::error_code)>& unreadable = {});

} // namespace numbered_files

} // namespace catalog_core
