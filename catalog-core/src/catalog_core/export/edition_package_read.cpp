// Reading packages and bringing their images into a library. Packages come from other people:
// every size is checked against its cap before inflating and again while inflating, names read
// from an archive are only compared, never used as paths, and nested archives go one level deep.
#include <algorithm>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/export/edition_package.hpp"
#include "catalog_core/export/upgrade.hpp"
#include "catalog_core/export/zip_io.hpp"

namespace fs = std::filesystem;

namespace catalog_core::editions {

namespace {

using backup::ZipReader;

// The members of edition.json that its reading takes; the others are passed over unbuilt.
bool is_document_key(std::string_view key) {
    return json::record_table_of<EditionHeader>.find(key) >= 0 || json::record_table_of<exports::LibraryData>.find(key) >= 0;
}

CatalogError invalid(std::string detail) { return CatalogError::with_text(ErrorKind::InvalidExport, std::move(detail)); }

bool is_zip_name(std::string_view name) {
    if (name.size() < 4) return false;
    std::string tail(name.substr(name.size() - 4));
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".zip";
}

// The entry read whole; none when its declared size passes the cap, when inflating passes it, or
// when the bytes do not come out as declared. Memory follows the bytes that arrive.
std::optional<std::string> read_whole(const ZipReader& archive, std::uint64_t index, std::uint64_t cap) {
    auto declared = archive.declared_size(index);
    if (!declared || *declared > cap) return std::nullopt;
    auto entry = archive.open_entry(index);
    if (!entry) return std::nullopt;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*declared, backup::kCopyChunk * 16)));
    std::vector<char> chunk(backup::kCopyChunk);
    for (;;) {
        auto n = entry->read(chunk.data(), chunk.size());
        if (!n) return std::nullopt;
        if (*n == 0) break;
        if (*n > *declared - bytes.size()) return std::nullopt; // longer than declared
        bytes.append(chunk.data(), *n);
    }
    if (bytes.size() != *declared) return std::nullopt;
    return bytes;
}

Result<EditionFile> read_document(const ZipReader& archive, std::uint64_t index) {
    auto text = read_whole(archive, index, kDocumentCap);
    if (!text) return fail(invalid("unreadable edition.json"));
    auto value = json::parse_bounded(*text, json::ValueBounds::document(is_document_key));
    if (!value) return fail(invalid("edition.json: " + value.error().message));
    text.reset();
    exports::upgrade_editions_json(*value);
    exports::upgrade_works_json(*value);
    auto file = json::read<EditionFile>(*value, json::ReadMode::Stored);
    if (!file) return fail(invalid("edition.json: " + file.error().message));
    if (file->header.format != kFormat) return fail(invalid("not an edition exported from Reelhaven"));
    if (file->header.format_version > kFormatVersion)
        return fail(invalid(fmt::format("made by a newer version of the application (format {})",
                                        file->header.format_version)));
    if (file->data.editions.size() != 1) return fail(invalid("edition.json must hold one edition"));
    return std::move(*file);
}

// Calls `visit` on each package inside a zip of packages, in archive order, until it answers false.
// Entries that are no zip archive, or no package, are passed over.
template <class Visit>
Result<void> each_nested(const ZipReader& outer, Visit&& visit) {
    const std::uint64_t count = std::min(outer.size(), kMaxEntries);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string name = outer.name(i);
        if (!is_zip_name(name)) continue;
        if (auto declared = outer.declared_size(i); !declared) return fail(backup::zip_error(declared.error()));
        auto bytes = read_whole(outer, i, kPackageCap);
        if (!bytes) return fail(invalid("damaged archive " + utf8_lossy(name)));
        auto inner = ZipReader::open_memory(*bytes); // reads from `bytes`, which outlive it
        if (!inner) continue;
        auto document = inner->locate(kDocumentName);
        if (!document) continue;
        const bool more = TRY(visit(*inner, *document));
        if (!more) break;
    }
    return {};
}

Result<std::optional<ZipReader>> open_package_file(const fs::path& path) {
    auto opened = ZipReader::open(path);
    if (!opened) {
        if (opened.error().kind() == ErrorKind::Io) return fail(std::move(opened).error());
        return std::optional<ZipReader>{};
    }
    return std::optional<ZipReader>(std::move(*opened));
}

using Pair = std::pair<std::string, std::string>; // (sha256, ext)

// Stores the images of `needed` that this archive holds, each checked against its name.
Result<void> store_found(const ZipReader& archive, const fs::path& library, std::map<std::string, Pair>& needed) {
    for (auto it = needed.begin(); it != needed.end();) {
        const auto& [name, pair] = *it;
        auto index = archive.locate(name);
        if (!index) {
            ++it;
            continue;
        }
        auto bytes = read_whole(archive, *index, kImageCap);
        if (!bytes) return fail(invalid("damaged image " + name));
        auto stored = TRY(media::store_image(library, *bytes));
        if (stored.sha256 != pair.first || stored.ext != pair.second) return fail(invalid("damaged image " + name));
        it = needed.erase(it);
    }
    return {};
}

} // namespace

Result<std::optional<std::vector<EditionFile>>> read_package(const fs::path& path) {
    // By what the file holds, whatever its name, as workbooks and exports are.
    auto archive = TRY(open_package_file(path));
    if (!archive) return std::nullopt;

    std::vector<EditionFile> packages;
    if (auto document = archive->locate(kDocumentName)) {
        packages.push_back(TRY(read_document(*archive, *document)));
        return packages;
    }
    if (archive->locate(export_json::kDocumentName)) return fail(CatalogError::plain(ErrorKind::LibraryExport));

    TRY(each_nested(*archive, [&](const ZipReader& inner, std::uint64_t document) -> Result<bool> {
        packages.push_back(TRY(read_document(inner, document)));
        return true;
    }));
    if (packages.empty()) return std::nullopt;
    return packages;
}

Result<void> import_packages(const fs::path& path, const std::vector<Artwork>& artworks, const fs::path& library) {
    // By entry name, which the digest and extension make; the names of the archive are only
    // compared with these.
    std::map<std::string, Pair> needed;
    for (const auto& artwork : artworks) {
        const auto& image = artwork.image;
        auto name = TRY(exports::image_entry_name(image.sha256, image.ext));
        if (needed.contains(name)) continue;
        const auto stored = TRY(media::original_path(library, image.sha256, image.ext));
        std::error_code ec;
        if (const auto status = fs::status(stored, ec); !ec && fs::exists(status)) continue;
        needed.emplace(std::move(name), Pair{image.sha256, image.ext});
    }
    if (needed.empty()) return {};

    auto opened = ZipReader::open(path);
    if (!opened) return fail(std::move(opened).error());
    const auto& archive = *opened;
    if (archive.locate(kDocumentName)) {
        TRY(store_found(archive, library, needed));
    } else {
        TRY(each_nested(archive, [&](const ZipReader& inner, std::uint64_t) -> Result<bool> {
            TRY(store_found(inner, library, needed));
            return !needed.empty();
        }));
    }
    if (!needed.empty()) {
        const auto& [sha256, ext] = needed.begin()->second;
        return fail(invalid(fmt::format("missing image {}.{}", sha256, ext)));
    }
    return {};
}

} // namespace catalog_core::editions
