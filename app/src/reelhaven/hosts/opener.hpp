#pragma once
// Opening web pages and folders with the user's default programs (GIO), and showing a file selected
// in the file manager (D-Bus). URLs and paths go to these services as data, never through a shell.
// Only http/https addresses and existing folders are opened.
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace reelhaven::hosts {

// A web address the opener accepts: begins with "https://" or "http://" exactly (lower case, no
// leading blank) and holds no blank or control character.
bool is_openable_url(std::string_view url);

tl::expected<void, std::string> open_url(std::string_view url);
tl::expected<void, std::string> open_folder(const std::filesystem::path& folder);
// Asks the desktop's file manager (org.freedesktop.FileManager1.ShowItems, waiting at most 2 s) to
// show the file selected in its folder; when no file manager answers, opens the folder instead.
tl::expected<void, std::string> show_file(const std::filesystem::path& file);

} // namespace reelhaven::hosts
