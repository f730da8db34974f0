#pragma once
// Edition packages: one edition with its works, their people, genres, custom languages and images,
// carried from one library into another as a zip file ("edition.json", then the images stored).
// Several packages exported together are the stored entries of one zip of packages.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "catalog_core/domain/artwork.hpp"
#include "catalog_core/domain/ids.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/error.hpp"
#include "catalog_core/export/export_json.hpp"
#include "catalog_core/export/library_data.hpp"

namespace catalog_core {
class Catalog;
}

namespace catalog_core::editions {

inline constexpr std::string_view kFormat = "reelhaven-edition";
inline constexpr std::uint32_t kFormatVersion = 3;
inline constexpr std::string_view kDocumentName = "edition.json";

// Packages come from other people: what one of them can make us hold in memory at a time, checked
// against the declared size first and again while inflating.
inline constexpr std::uint64_t kDocumentCap = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kImageCap = std::uint64_t{512} << 20;
inline constexpr std::uint64_t kPackageCap = std::uint64_t{1} << 30;
// Entries of an archive looked at, at most: the count a zip holds without Zip64.
inline constexpr std::uint64_t kMaxEntries = 65535;

struct EditionHeader {
    std::string format{kFormat};
    std::uint32_t format_version = kFormatVersion;
    std::string app_version{export_json::kAppVersion};
    std::int64_t exported_at = 0;
    bool personal = false;
    bool operator==(const EditionHeader&) const = default;
};
constexpr auto describe(For<EditionHeader>) {
    using json::field;
    using H = EditionHeader;
    return json::record<H>("EditionFile", field<&H::format>("format"), field<&H::format_version>("formatVersion"),
                           field<&H::app_version>("appVersion"), field<&H::exported_at>("exportedAt"),
                           field<&H::personal>("personal").optional());
}

// "edition.json": the header, then the lists of the content at the same level.
struct EditionFile {
    EditionHeader header;
    exports::LibraryData data;
    bool operator==(const EditionFile&) const = default;
};

struct EditionsExportResult {
    std::uint32_t editions = 0;
    std::uint32_t images = 0; // distinct image entry names over all packages
    // Images the store lacks (missing or refused), left out with their artworks, by entry name.
    std::vector<std::string> images_left_out;
    bool operator==(const EditionsExportResult&) const = default;
};
constexpr auto describe(For<EditionsExportResult>) {
    using json::field;
    using R = EditionsExportResult;
    return json::record<R>("EditionsExportResult", field<&R::editions>("editions"), field<&R::images>("images"),
                           field<&R::images_left_out>("imagesLeftOut").optional().omit_when_empty());
}

// Control characters (C0, DEL and C1), < > : / \ | ? * and the double quotation mark as spaces.
std::string sanitize_file_name(std::string_view text);
// "{title} ({year}) - {label}.zip" and its kin, cleaned for every file system; never empty.
std::string package_file_name(const exports::LibraryData& content);

// The one edition, the works of its items (each chain root first, then the descendants in child
// order, each work once), their artworks and what they name; without personal data, the edition
// and its works stripped of it.
Result<exports::LibraryData> load_edition_export(Catalog& catalog, const EditionId& id, bool personal);

struct Package {
    std::string file_name;
    std::string bytes;
};
// The names of the image entries written, and of those left out, over the packages of one export.
struct PackageImages {
    std::set<std::string> written;
    std::set<std::string> left_out;
};
// One package built in memory; its image entries are added to `images`.
Result<Package> write_package(Catalog& catalog, const std::filesystem::path& library, const EditionId& id,
                              bool personal, PackageImages& images);

// One identifier: the package written as the target itself; several: a zip of packages. Written
// under the ".zip.partial" name, forced to disk, then moved over the target; nothing is left behind
// on failure. The caller holds the catalogue lock.
Result<EditionsExportResult> export_editions(Catalog& catalog, const std::filesystem::path& library,
                                             const std::vector<EditionId>& ids, const std::filesystem::path& target,
                                             bool personal);

// The packages of a package file or a zip of packages, in archive order; none when the file is no
// package (another reader may take it).
Result<std::optional<std::vector<EditionFile>>> read_package(const std::filesystem::path& path);

// Brings the images of the artworks that the library's store lacks from the package file into the
// store; each is named by its own digest, and one whose bytes do not match its name is refused.
Result<void> import_packages(const std::filesystem::path& path, const std::vector<Artwork>& artworks,
                             const std::filesystem::path& library);

} // namespace catalog_core::editions

namespace catalog_core::json {

template <>
struct Codec<editions::EditionFile> {
    template <class Src>
    static ReadResult<void> read(Src& src, editions::EditionFile& out) {
        static_assert(!Src::from_text, "the header and the lists are two readings of one parsed object");
        auto p = TRY(src.peek());
        if (p.kind != Kind::Object) return read_fail(src.error(msg::invalid_type(p, "struct EditionFile")));
        editions::EditionFile file;
        TRY(read_record(src, file.header));
        TRY(read_record(src, file.data));
        out = std::move(file);
        return {};
    }
    template <class W>
    static void write(W& w, const editions::EditionFile& file) {
        w.begin_object();
        std::apply([&](const auto&... f) { (detail::write_member(w, file.header, f), ...); },
                   record_table_of<editions::EditionHeader>.fields);
        export_json::write_library_members(w, file.data);
        w.end_object();
    }
};

} // namespace catalog_core::json
