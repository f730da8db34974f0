/*
 * Gathers helpers for viewing dates, title sort keys, random hexadecimal text, identifier lists in
 * JSON, and numbered files in a folder. The file helpers build on each other: names reads a
 * folder, list keeps the entries whose name number_in accepts, and next_free proposes the number
 * after the highest. move_to_next_free joins that proposal to move_without_replacing and lists
 * again when the name has been taken meanwhile. Functions that can fail return a Result, and TRY
 * passes an inner failure straight to the caller.
 */
#include "catalog_core/domain/validation/shared_ops.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "catalog_core/search.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core {

namespace {

bool passes(const Viewing& v, std::string_view date) {
    // The length test comes first because byte order matches calendar order only between full,
    // zero-padded dates. "2023-05" is turned away whatever the limit is.
    return v.watched_on && v.watched_on->size() == 10 && std::string_view(*v.watched_on) >= date;
}

void add_key(std::vector<std::string>& keys, std::string key) {
    if (!key.empty()) keys.push_back(std::move(key));
}

std::optional<std::uint64_t> unsigned_number(std::string_view s, numbered_files::Width width) {
    // One plus sign at most is removed: "+7" gives 7, "++7" fails the digit check and "+" alone is
    // empty. Leading zeros are accepted, so "007" is 7 as well.
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    // The text holds digits only by now, so what fails here is a number too large for 64 bits.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    // 4294967295 is the last number accepted for u32; 4294967296 passes only for u64.
    if (width == numbered_files::Width::u32 && value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return value;
}

} // namespace

bool has_viewing_since(const Work* work, const std::vector<Viewing>& planned, std::string_view date) {
    if (work)
        for (const auto& v : work->viewings)
            if (passes(v, date)) return true;
    for (const auto& v : planned)
        if (passes(v, date)) return true;
    return false;
}

std::vector<std::string> similar_title_keys(const Work& work) {
    // This is a view into the work's own list, not a copy, and stays absent when the work has no
    // original language.
    std::optional<std::string_view> first_language;
    if (!work.original_languages.empty()) first_language = work.original_languages.front();
    std::vector<std::string> keys;
    add_key(keys, sort_title(work.original_title, first_language));
    for (const auto& t : work.titles) add_key(keys, sort_title(t.title, first_language));
    // The second pass gives a further key where a title's own language sorts differently; where
    // the languages agree it repeats the key of the first pass.
    for (const auto& t : work.titles) add_key(keys, sort_title(t.title, t.language_code));
    return keys;
}

std::vector<std::string> import_title_keys(const Work& work) {
    std::vector<std::string> keys;
    add_key(keys, sort_title(work.original_title, std::nullopt));
    for (const auto& t : work.titles) add_key(keys, sort_title(t.title, std::nullopt));
    return keys;
}

Result<std::string> random_hex(std::size_t count) {
    std::string out;
    out.reserve(32 * count);
    // Each round adds 32 digits holding 122 random bits, as the version and variant bits of a UUID
    // are fixed. A failed round ends the call, so no shortened text is returned.
    for (std::size_t i = 0; i < count; ++i) out += TRY(Uuid::new_v4()).to_simple();
    return out;
}

namespace json_column {

std::vector<Uuid> string_list(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value, which is no array and so ends
    // in the empty list below.
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!value.is_array()) return {};
    std::vector<Uuid> out;
    out.reserve(value.size());
    for (const auto& e : value) {
        // An element of another type voids the whole list, including identifiers already
        // collected, while a string that does not parse is merely skipped.
        if (!e.is_string()) return {};
        if (auto id = Uuid::try_parse(e.get_ref<const std::string&>())) out.push_back(*id);
    }
    return out;
}

} // namespace json_column

namespace folder_listing {

Result<std::vector<std::string>> names(const std::filesystem::path& folder,
                                       const std::function<void(std::error_code)>& unreadable, ReadEntry read) {
    struct Closer {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    // The owning pointer closes the folder on every way out, also when the callback throws.
    std::unique_ptr<DIR, Closer> dir(::opendir(folder.c_str()));
    if (!dir) return fail(CatalogError::io_at(folder, ErrorCause::io(errno)));
    std::vector<std::string> out;
    for (int failed = 0; failed < kFailedReadsInARow;) {
        // A null entry means either the end or an error, and only errno tells them apart. It is
        // cleared before each read because work done in the loop may have left a value in it.
        errno = 0;
        const dirent* entry = read(dir.get());
        if (!entry) {
            if (errno == 0) break;
            ++failed;
            if (unreadable) unreadable(std::error_code(errno, std::generic_category()));
            continue;
        }
        // Only failures in a row count: 15 failures, one good read and 15 more do not end the
        // listing. Sixteen in a row do, and the names found so far are still returned as a
        // success.
        failed = 0;
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        out.emplace_back(name);
    }
    return out;
}

} // namespace folder_listing

namespace numbered_files {

Result<std::vector<Entry>> list(const std::filesystem::path& folder, std::string_view prefix,
                                std::string_view suffix, Width width,
                                const std::function<void(std::error_code)>& unreadable, folder_listing::ReadEntry read) {
    const auto names = TRY(folder_listing::names(folder, unreadable, read));
    std::vector<Entry> out;
    for (const std::string& name : names)
        if (auto n = number_in(name, prefix, suffix, width)) out.push_back({*n, folder / name});
    return out;
}

std::optional<std::uint64_t> number_in(std::string_view name, std::string_view prefix, std::string_view suffix,
                                       Width width) {
    // At least one character must remain for the number, and prefix and suffix must not overlap.
    // With "a-" and "-b" the name "a-b" matches both ends, but 3 - 2 - 2 would wrap round in the
    // substr below.
    if (name.size() <= prefix.size() + suffix.size()) return std::nullopt;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    if (!text::is_valid_utf8(name)) return std::nullopt;
    return unsigned_number(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()), width);
}

Result<std::filesystem::path> next_free(const std::filesystem::path& folder, std::string_view prefix,
                                        std::string_view suffix, const std::function<void(std::error_code)>& unreadable) {
    const auto taken = TRY(list(folder, prefix, suffix, Width::u32, unreadable));
    std::uint64_t highest = 0;
    // Gaps are not filled: 1, 2 and 7 lead to 8. The name is only a proposal, as nothing is
    // created to hold it.
    for (const auto& e : taken) highest = std::max(highest, e.number);
    return folder / (std::string(prefix) + std::to_string(highest + 1) + std::string(suffix));
}

Result<void> move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // These three codes are taken to mean that the exclusive rename is not supported here; any
    // other error is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return fail(CatalogError::io_at(to, ErrorCause::io(errno)));
    // A file system without an exclusive rename: a hard link is exclusive too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    if (errno == EEXIST) return fail(CatalogError::io_at(to, ErrorCause::io(errno)));
    struct stat st{};
    // EEXIST is given by hand because a successful lstat reports no error. move_to_next_free
    // depends on this code to recognise a taken name.
    if (::lstat(to.c_str(), &st) == 0) return fail(CatalogError::io_at(to, ErrorCause::io(EEXIST)));
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(CatalogError::io_at(to, ErrorCause::io(errno)));
    return {};
}

Result<std::filesystem::path> move_to_next_free(const std::filesystem::path& from, const std::filesystem::path& folder,
                                                std::string_view prefix, std::string_view suffix,
                                                const std::function<void(std::error_code)>& unreadable) {
    for (int attempt = 0;; ++attempt) {
        const auto to = TRY(next_free(folder, prefix, suffix, unreadable));
        auto moved = move_without_replacing(from, to);
        if (moved) return to;
        // Another writer took the name between the listing and the rename: list again.
        if (attempt < 100 && moved.error().cause() && moved.error().cause()->code == EEXIST) continue;
        return fail(moved.error());
    }
}

} // namespace numbered_files

} // namespace catalog_core
