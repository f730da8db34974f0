#pragma once
// The command bodies that only the shell's platform serves: opening web pages and the log folder,
// the page's error reports, the user's region and documents folder. Registered before the subsystems' bodies, which
// replace any of these they also provide.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "reelhaven/dispatch/dispatcher.hpp"

namespace reelhaven::hosts {

struct BodyPlaces {
    std::filesystem::path log_folder;
};

void register_platform_bodies(dispatch::Dispatcher& dispatcher, BodyPlaces places);

// The territory of a locale name when it is a country of two letters A-Z ("fr_CA.UTF-8@euro" gives
// "CA"); none for "C", "POSIX", an area such as "es_419", or no territory.
std::optional<std::string> territory_of(std::string_view locale);
// The user's region: the territory of the first of LC_ALL, LC_MESSAGES and LANG that is set.
std::optional<std::string> user_region();
// Where save prompts start: the user's documents folder when it exists, else the home folder; none
// without an absolute HOME.
std::optional<std::filesystem::path> save_folder();

} // namespace reelhaven::hosts
