#pragma once
// The libraries as the page lists them, and the switch to a freshly opened catalogue that every
// command opening another library ends with.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "reelhaven/commands/frame.hpp"

namespace reelhaven::commands::library_commands {

struct LibraryEntry {
    std::string path;
    std::string name; // the last component; "" when the path has none
    bool is_default = false;
    bool available = false; // catalog.db is a file inside the folder
};

struct CopyEntry {
    std::string name;
    std::string kind;
    std::optional<std::int64_t> made_at;
    std::uint64_t bytes = 0;
};

struct LibraryStatus {
    LibraryEntry current;
    std::optional<std::string> unavailable;
    std::vector<LibraryEntry> known; // the current library first
    std::string default_path;
    std::vector<CopyEntry> copies_beside;
    bool sample = false;
};

LibraryEntry library_entry(const AppState& state, const std::filesystem::path& path);
LibraryStatus status(const AppState& state);
// The status as the library commands answer it.
dispatch::Outcome status_answer(const AppState& state);

// Makes `catalog` (taken over) the current library opened from `folder` and remembers it. Fails
// with "library.changed" (the catalogue then closed) when another library became current since the
// place was read; a failure to save the settings is answered although the switch took place.
Result<void> switch_to(AppState& state, Catalog catalog, const std::filesystem::path& folder);

} // namespace reelhaven::commands::library_commands
