/*
 * Settles which folder is the default library for this start and, where allowed, renames an older
 * one into the new place. Two existence checks and the permission decide, and the rename itself
 * refuses an occupied target, so an entry appearing after the check is not replaced. The copies
 * set aside follow only once the main folder has moved, and a failure there is logged without
 * changing the result.
 */
#include "reelhaven/shell/default_library.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "catalog_core/db/library_folders.hpp"
#include "catalog_core/error.hpp"
#include "reelhaven/shell/logging.hpp"

namespace reelhaven::shell::default_library {

namespace fs = std::filesystem;

namespace {

const logging::Target log{"reelhaven_lib::default_library"};

bool present(const fs::path& p) {
    std::error_code ec;
    // Looks at the entry itself rather than what it links to, so a dangling link also counts as
    // present.
    auto type = fs::symlink_status(p, ec).type();
    // An entry that cannot be examined is treated as present, so nothing is moved onto it.
    if (ec) return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
    return type != fs::file_type::not_found;
}

// A rename that fails instead of replacing whatever appears at the target.
std::optional<std::string> rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
    return catalog_core::ErrorCause::io(errno).message;
}

} // namespace

fs::path data_folder(const fs::path& base, std::string_view product_name) {
    return base / (std::string(product_name) + " Data");
}

DefaultLibrary move_default_library(const fs::path& old, const fs::path& data, bool may_move) {
    const fs::path target = data / "library";
    if (!present(old)) return {target, std::nullopt};
    // When both folders exist the new one wins, and the old one is left untouched.
    if (present(target)) return {target, std::nullopt};
    if (!may_move) return {old, std::nullopt};

    // Collected while the old folder is still at its path, which the rename below takes away.
    const auto copies = catalog_core::library_location::old_copies(old);

    std::error_code ec;
    fs::create_directories(data, ec);
    std::optional<std::string> failure;
    if (ec) failure = catalog_core::ErrorCause::io(ec).message;
    else failure = rename_no_replace(old, target);
    // Returning the old path keeps the library where its files still are; with the target still
    // absent, a later start can try again.
    if (failure) {
        log.warn("default library not moved yet", {{"path", old}, {"err", *failure}});
        return {old, std::nullopt};
    }
    log.info("default library moved", {{"from", old}, {"to", target}});

    for (const auto& copy : copies) {
        const fs::path& from = copy.entry;
        if (auto err = rename_no_replace(from, data / copy.entry.filename()))
            log.warn("copy set aside not moved", {{"path", from}, {"err", *err}});
    }
    return {target, old};
}

} // namespace reelhaven::shell::default_library
