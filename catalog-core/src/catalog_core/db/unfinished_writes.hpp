#pragma once
// The temporary files that writes make outside the library (beside an export's target, a diary, a
// settings file), noted in a folder of the application's own while they exist, so that a start
// after a kill removes what the kill left instead of leaving it beside the user's files for good.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace catalog_core::unfinished_writes {

// Notes go into `folder` from now on (made when missing); none are kept without one.
void keep_notes_in(std::optional<std::filesystem::path> folder);

// The note of one temporary file, dropped when it goes out of scope: by then the file was renamed
// into place or removed.
class Note {
public:
    Note() = default;
    Note(Note&& other) noexcept : file_(std::exchange(other.file_, {})) {}
    Note& operator=(Note&& other) noexcept;
    Note(const Note&) = delete;
    Note& operator=(const Note&) = delete;
    ~Note() { drop(); }
    void drop() noexcept;

private:
    friend Note note(const std::filesystem::path& temporary);
    explicit Note(std::filesystem::path file) : file_(std::move(file)) {}
    std::filesystem::path file_;
};

// Notes `temporary` (an absolute path is kept); an empty note when none are kept or the note
// cannot be written: the write goes on, and only a kill would then leave its file.
Note note(const std::filesystem::path& temporary);

// All of `bytes` written to the descriptor, short writes and interruptions resumed; false with errno.
bool write_all(int fd, std::string_view bytes);

// The whole of a small file of ours, never through a link; none when it cannot be read, is empty,
// or is longer than `limit` (what is read stops there).
std::optional<std::string> read_small(const std::filesystem::path& path, std::size_t limit);

// Removes each noted temporary file that is still there, never through a link and only when its
// name is one of a temporary file (".partial", ".tmp"), then the notes. How many files went.
std::size_t remove_left(const std::filesystem::path& folder);

} // namespace catalog_core::unfinished_writes
