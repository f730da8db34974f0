#pragma once
// Take-over of the folders left under the former identifier "com.vidora.desktop": their entries are
// moved into the current identifier's folders by renames that never overwrite and never follow links.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "reelhaven/shell/environment.hpp"

namespace reelhaven::shell::former_name {

struct NotTaken {
    std::filesystem::path path; // the former entry, or the current folder that could not be made
    std::string error;
};

struct TakeOver {
    std::vector<std::filesystem::path> taken; // new locations of the entries moved
    std::vector<NotTaken> not_taken;
};

// The configuration and data bases, in this order; one that cannot be resolved is left out, and the
// same folder is given once.
std::vector<std::filesystem::path> base_folders(const Environment& env);

// For each base: base/"com.vidora.desktop" into base/identifier. Never fails as a whole.
TakeOver take_over(std::string_view identifier, const std::vector<std::filesystem::path>& bases);

// Moves the entries of old_dir into new_dir, merging folders present on both sides (except "library"),
// leaving every entry whose name is taken on the new side, then removes old_dir when it is empty.
// A link is moved as itself and never entered; old_dir itself must not be a link.
void move_tree(const std::filesystem::path& old_dir, const std::filesystem::path& new_dir, TakeOver& result);

// The path with every component equal to identifier replaced by the former identifier.
std::filesystem::path former_path(const std::filesystem::path& path, std::string_view identifier);

// path when something exists there; else its former path when something exists there (with a warning
// "former folder used: not taken over"); else path.
std::filesystem::path prefer_existing(const std::filesystem::path& path, std::string_view identifier);

} // namespace reelhaven::shell::former_name
