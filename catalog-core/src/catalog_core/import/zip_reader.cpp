/*
 * Opens a zip archive from a path, a descriptor or a memory buffer through libzip and hands out
 * single parts as strings. The three open functions end in the same owning handle, or in an error
 * carrying libzip's text. Every access by name first resolves the name to an index through one
 * lookup, so presence tests and reads agree on which entry a name means. Reading checks the size
 * cap twice, against the declared size and against the bytes that come out.
 */
#include "catalog_core/import/zip_reader.hpp"

#include <zip.h>

#include <vector>

#include <fmt/format.h>

#include "catalog_core/import/sheet_table.hpp"

namespace catalog_core::sheet {

namespace {

// The text belongs to the error object, so it is copied into a string here, before the caller's
// zip_error_fini releases it.
std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// An exact match wins; only when there is none does case stop mattering. With both "A.xml" and
// "a.xml" in the archive, asking for "a.xml" finds the second. The copy into a string supplies the
// terminating zero that a string_view does not promise.
zip_int64_t locate(zip_t* archive, std::string_view name) {
    std::string n(name);
    auto index = zip_name_locate(archive, n.c_str(), 0);
    if (index < 0) index = zip_name_locate(archive, n.c_str(), ZIP_FL_NOCASE);
    return index;
}

} // namespace

// Discarding frees the handle without writing anything back, which suits archives opened
// read-only.
void ZipArchive::Close::operator()(zip* archive) const { zip_discard(archive); }

Result<ZipArchive> ZipArchive::open_file(const std::filesystem::path& path) {
    return open_descriptor(TRY(files::open_regular(path)));
}

Result<ZipArchive> ZipArchive::open_descriptor(files::Descriptor fd) {
    int code = 0;
    zip_t* archive = zip_fdopen(fd.get(), ZIP_RDONLY, &code);
    // Release only after success: on failure the descriptor object still owns the file and closes
    // it on return.
    if (archive) fd.release(); // the archive closes it
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = error_text(&error);
        zip_error_fini(&error);
        return fail(unreadable(text));
    }
    return ZipArchive(archive);
}

Result<ZipArchive> ZipArchive::open_memory(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which stays the caller's.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        std::string text = error_text(&error);
        zip_error_fini(&error);
        return fail(unreadable(text));
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // A successful open takes over the source; after a failed one it is still ours to free.
        zip_source_free(source);
        std::string text = error_text(&error);
        zip_error_fini(&error);
        return fail(unreadable(text));
    }
    zip_error_fini(&error);
    return ZipArchive(archive);
}

bool ZipArchive::has(std::string_view name) const { return locate(archive_.get(), name) >= 0; }

bool ZipArchive::can_open(std::string_view name) const {
    auto index = locate(archive_.get(), name);
    if (index < 0) return false;
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0));
    return file != nullptr;
}

Result<std::optional<std::string>> ZipArchive::read(std::string_view name, std::size_t cap, std::uint64_t* inflated) const {
    // Zeroed before any early return, so a missing part or one refused by its declared size
    // reports 0.
    if (inflated) *inflated = 0;
    zip_t* archive = archive_.get();
    auto index = locate(archive, name);
    if (index < 0) return std::optional<std::string>{};
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        return fail(unreadable(fmt::format("{}: {}", name, zip_strerror(archive))));
    }
    // The valid bits say which fields libzip filled in; without a size only the check in the loop
    // applies. A part of exactly cap bytes passes.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > cap) {
        return fail(unreadable(fmt::format("{} is larger than {} bytes", name, cap)));
    }
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!file) return fail(unreadable(fmt::format("{}: {}", name, zip_strerror(archive))));
    std::string bytes;
    if (stat.valid & ZIP_STAT_SIZE) bytes.reserve(static_cast<std::size_t>(stat.size));
    std::vector<char> buffer(kInflateBuffer);
    while (true) {
        auto n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0) return fail(unreadable(fmt::format("{}: {}", name, zip_file_strerror(file.get()))));
        if (n == 0) break;
        // Counted before the cap check, so the refused chunk is included. With a cap of 100000 and
        // two full chunks of 65536, the part is refused at 131072 and that is the number reported.
        if (inflated) *inflated += static_cast<std::uint64_t>(n);
        // The declared size may lie; the guard holds for what is actually inflated.
        if (bytes.size() + static_cast<std::size_t>(n) > cap) {
            return fail(unreadable(fmt::format("{} is larger than {} bytes", name, cap)));
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return std::optional<std::string>(std::move(bytes));
}

} // namespace catalog_core::sheet
