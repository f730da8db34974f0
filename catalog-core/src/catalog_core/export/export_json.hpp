#pragma once
// The JSON export archive: "library.json" (the header and the ten lists of the live catalogue,
// deflated, first) and each image an exported artwork uses (stored, by entry name). Written under
// the target's ".zip.partial" name, read back with every refusal an "export.invalid" text, and
// inspected for its summary.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "catalog_core/db/library_config.hpp"
#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/error.hpp"
#include "catalog_core/export/library_data.hpp"
#include "catalog_core/export/zip_io.hpp"

namespace catalog_core {
class Catalog;
class LibrarySnapshot;
}

namespace catalog_core::export_json {

inline constexpr std::string_view kFormat = "reelhaven-export";
inline constexpr std::string_view kFormerFormat = "vidora-export";
inline constexpr std::uint32_t kFormatVersion = 3;
inline constexpr std::string_view kAppVersion = "0.9.0-beta.19";
inline constexpr std::string_view kDocumentName = "library.json";
// "library.json" comes from outside: it is never read past this, whatever its entry declares.
inline constexpr std::uint64_t kDocumentCap = 2ULL << 30;

// A library's configuration in a document: read as its file is (the older key "tmdb" taken).
struct ConfigCodec {
    template <class Src>
    static json::ReadResult<void> read(Src& src, LibraryConfig& out) {
        static_assert(!Src::from_text, "export documents are parsed whole first");
        auto config = LibraryConfig::from_value(src.value());
        if (!config) return json::read_fail(src.error(std::move(config).error().message));
        out = std::move(*config);
        return {};
    }
    template <class W>
    static void write(W& w, const LibraryConfig& config) {
        json::write_record(w, config);
    }
};

struct ExportHeader {
    std::string format{kFormat};
    std::uint32_t format_version = kFormatVersion;
    std::string app_version{kAppVersion};
    std::int64_t exported_at = 0;
    LibraryConfig config;
    bool operator==(const ExportHeader&) const = default;
};
constexpr auto describe(For<ExportHeader>) {
    using json::field;
    using H = ExportHeader;
    return json::record<H>("ExportFile", field<&H::format>("format"), field<&H::format_version>("formatVersion"),
                           field<&H::app_version>("appVersion"), field<&H::exported_at>("exportedAt"),
                           field<&H::config, ConfigCodec>("config").optional());
}

// "library.json": the header, then the ten lists at the same level.
struct ExportFile {
    ExportHeader header;
    exports::LibraryData data;
    bool operator==(const ExportFile&) const = default;
};

// The members of a LibraryData written into the object being written; shared with the documents
// of edition packages.
template <class W>
void write_library_members(W& w, const exports::LibraryData& data) {
    std::apply([&](const auto&... f) { (json::detail::write_member(w, data, f), ...); },
               json::record_table_of<exports::LibraryData>.fields);
}

// The members of the document's object that its reading takes; the others are passed over unbuilt.
inline bool is_document_key(std::string_view key) {
    return json::record_table_of<ExportHeader>.find(key) >= 0 || json::record_table_of<exports::LibraryData>.find(key) >= 0;
}

// The document as our pretty writer produces it; cannot fail on any content.
std::string document_text(const ExportFile& file);
// A document parsed with json::parse_bounded, upgraded in place, read as an ExportFile (format and version not yet judged).
json::ReadResult<ExportFile> read_document(nlohmann::json& document);

struct OpenExport {
    backup::ZipReader archive; // still open, for the image entries
    ExportFile file;
};
Result<OpenExport> read_export(const std::filesystem::path& path);

// Writes the export of the library as the snapshot reads it to `target`; no lock is needed, and
// the images it copies stay pinned in the store until it is dropped.
Result<exports::ExportSummary> export_json(LibrarySnapshot& snapshot, const std::filesystem::path& target);
// The same from a snapshot of the open library taken here; the caller holds the catalogue lock.
Result<exports::ExportSummary> export_json(Catalog& catalog, const std::filesystem::path& library,
                                           const std::filesystem::path& target);
Result<exports::ExportSummary> inspect_export(const std::filesystem::path& path);

} // namespace catalog_core::export_json

namespace catalog_core::json {

template <>
struct Codec<export_json::ExportFile> {
    template <class Src>
    static ReadResult<void> read(Src& src, export_json::ExportFile& out) {
        static_assert(!Src::from_text, "the header and the lists are two readings of one parsed object");
        // The record reader also takes arrays; a document is an object only.
        auto p = TRY(src.peek());
        if (p.kind != Kind::Object) return read_fail(src.error(msg::invalid_type(p, "struct ExportFile")));
        export_json::ExportFile file;
        TRY(read_record(src, file.header));
        TRY(read_record(src, file.data));
        out = std::move(file);
        return {};
    }
    template <class W>
    static void write(W& w, const export_json::ExportFile& file) {
        w.begin_object();
        std::apply([&](const auto&... f) { (detail::write_member(w, file.header, f), ...); },
                   record_table_of<export_json::ExportHeader>.fields);
        export_json::write_library_members(w, file.data);
        w.end_object();
    }
};

} // namespace catalog_core::json
