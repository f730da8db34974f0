#include "catalog_core/export/export_json.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/export/upgrade.hpp"

namespace fs = std::filesystem;

namespace catalog_core::export_json {

namespace {

constexpr std::string_view kLogTarget = "catalog_core::export::json";
constexpr std::uint64_t kFirstReservation = 64ULL << 20;

CatalogError invalid(std::string text) { return CatalogError::with_text(ErrorKind::InvalidExport, std::move(text)); }
CatalogError io_on(const fs::path& path, int error) { return CatalogError::io_at(path, ErrorCause::io(error)); }

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The entry read whole, never past its declared size nor past the cap; none when it cannot be.
// Memory follows the bytes that arrive, not the size the entry declares.
std::optional<std::string> read_entry(const backup::ZipReader& archive, std::uint64_t index) {
    auto declared = archive.declared_size(index);
    if (!declared || *declared > kDocumentCap) return std::nullopt;
    auto entry = archive.open_entry(index);
    if (!entry) return std::nullopt;
    std::string text;
    text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*declared, kFirstReservation)));
    std::vector<char> chunk(backup::kCopyChunk);
    for (;;) {
        auto n = entry->read(chunk.data(), chunk.size());
        if (!n) return std::nullopt;
        if (*n == 0) break;
        if (*n > *declared - text.size()) return std::nullopt; // longer than declared
        if (text.size() + *n > text.capacity())
            text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*declared, 2 * text.capacity() + *n)));
        text.append(chunk.data(), *n);
    }
    if (text.size() != *declared) return std::nullopt;
    return text;
}

} // namespace

std::string document_text(const ExportFile& file) { return json::to_pretty(file); }

json::ReadResult<ExportFile> read_document(nlohmann::json& document) {
    exports::upgrade_editions_json(document);
    exports::upgrade_works_json(document);
    return json::read<ExportFile>(document, json::ReadMode::Stored);
}

Result<OpenExport> read_export(const fs::path& path) {
    auto opened = backup::ZipReader::open(path);
    if (!opened) {
        if (opened.error().kind() == ErrorKind::Io) return fail(std::move(opened).error());
        return fail(invalid("not a zip archive"));
    }
    auto archive = std::move(*opened);
    const auto index = archive.locate(kDocumentName);
    if (!index || !archive.declared_size(*index) || !archive.open_entry(*index))
        return fail(invalid("no library.json: not a Reelhaven export"));
    auto text = read_entry(archive, *index);
    if (!text) return fail(invalid("unreadable library.json"));
    auto value = json::parse_bounded(*text);
    if (!value) return fail(invalid("library.json: " + value.error().message));
    text.reset();
    auto file = read_document(*value);
    if (!file) return fail(invalid("library.json: " + file.error().message));
    const auto& header = file->header;
    if (header.format != kFormat && header.format != kFormerFormat) return fail(invalid("not a Reelhaven export"));
    if (header.format_version > kFormatVersion)
        return fail(invalid(fmt::format("made by a newer version of the application (format {})", header.format_version)));
    return OpenExport{std::move(archive), std::move(*file)};
}

Result<exports::ExportSummary> inspect_export(const fs::path& path) {
    auto file = TRY(read_export(path)).file; // the archive closes here
    return exports::summarize(file.data, file.header.app_version, file.header.exported_at);
}

Result<exports::ExportSummary> export_json(Catalog& catalog, const fs::path& library, const fs::path& target) {
    ExportFile file;
    file.header.exported_at = db::now_ms();
    file.header.config = TRY(LibraryConfig::load(library));
    file.data = TRY(exports::load_catalog(catalog));

    auto archive = TRY(backup::PartialZip::create(target));
    TRY(archive.begin_entry(kDocumentName, backup::Method::Deflated, false));
    TRY(archive.write(document_text(file)));

    char buffer[backup::kFileBuffer];
    for (const auto& [name, image] : TRY(exports::image_entries(file.data))) {
        const auto source = TRY(media::original_path(library, image.sha256, image.ext));
        File in(std::fopen(source.c_str(), "rb"));
        if (!in) return fail(io_on(source, errno));
        std::setvbuf(in.get(), buffer, _IOFBF, sizeof buffer);
        TRY(archive.begin_entry(name, backup::Method::Stored, false));
        auto copied = backup::copy_with_sha256(in.get(), archive);
        if (!copied) {
            const auto& f = copied.error();
            const int error = f.error ? f.error.value() : EIO;
            return fail(io_on(f.side == backup::CopyFailure::Side::Read ? source : archive.partial(), error));
        }
    }
    TRY(archive.commit());

    auto summary = exports::summarize(file.data, kAppVersion, file.header.exported_at);
    db::log::write(kLogTarget, db::log::Level::Info, "JSON export written",
                   {{"path", target}, {"works", static_cast<std::uint64_t>(summary.works)}});
    return summary;
}

} // namespace catalog_core::export_json
