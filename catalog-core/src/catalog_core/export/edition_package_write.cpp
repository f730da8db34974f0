// Writing packages: each built in memory, then one package written as the target itself, or
// several as the stored entries of a zip of packages.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <unordered_set>
#include <vector>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/database.hpp"
#include "catalog_core/db/log.hpp"
#include "catalog_core/db/unfinished_writes.hpp"
#include "catalog_core/export/backup.hpp"
#include "catalog_core/export/edition_package.hpp"
#include "catalog_core/export/zip_io.hpp"
#include "catalog_core/text/unicode.hpp"

namespace fs = std::filesystem;

namespace catalog_core::editions {

namespace {

constexpr std::string_view kLogTarget = "catalog_core::export::editions";
constexpr std::string_view kPackageText = "edition archive";
// Entries larger than this need Zip64 fields.
constexpr std::uint64_t kZip64From = 0xFFFFFFFFULL;

using backup::Attributes;
using backup::FsOp;
using backup::Method;

CatalogError io_on(const fs::path& path, int error) { return CatalogError::io_at(path, ErrorCause::io(error)); }
CatalogError package_io(int error = EIO) { return CatalogError::io(kPackageText, ErrorCause::io(error)); }

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Removes the temporary file unless the export got as far as moving it over the target.
class PartialFile {
public:
    explicit PartialFile(fs::path path) : path_(std::move(path)) {}
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile() {
        if (armed_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    void arm() { armed_ = true; }
    void disarm() { armed_ = false; }

private:
    fs::path path_;
    bool armed_ = false;
};

// The package's bytes as the whole temporary file, forced to disk, then moved over the target.
Result<void> write_single(const std::string& bytes, const fs::path& target) {
    const fs::path partial = backup::partial_path(target);
    const auto noted = unfinished_writes::note(partial); // dropped after the file was renamed or removed
    PartialFile guard(partial);
    File file(TRY(backup::create_file(partial)));
    guard.arm();
    backup::testing::reached("partial file made");
    if (int injected = backup::fs_fault(FsOp::Write, partial)) return fail(io_on(partial, injected));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0)
        return fail(io_on(partial, errno ? errno : EIO));
    if (int injected = backup::fs_fault(FsOp::Sync, partial)) return fail(io_on(partial, injected));
    if (::fsync(::fileno(file.get())) != 0) return fail(io_on(partial, errno));
    if (std::fclose(file.release()) != 0) return fail(io_on(partial, errno));
    std::error_code ec;
    if (int injected = backup::fs_fault(FsOp::Rename, target)) ec = std::error_code(injected, std::generic_category());
    else fs::rename(partial, target, ec);
    if (ec) return fail(CatalogError::io_at(target, ErrorCause::io(ec)));
    guard.disarm();
    return {};
}

// "{stem} ({n}).zip" for the first n from 2 that no earlier entry took, without regard to case.
std::string unique_entry_name(const std::string& file_name, std::set<std::string>& taken) {
    if (taken.insert(text::to_lower(file_name)).second) return file_name;
    const std::string stem = file_name.substr(0, file_name.size() - 4); // ".zip"
    for (std::uint64_t n = 2;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ").zip";
        if (taken.insert(text::to_lower(candidate)).second) return candidate;
    }
}

Result<void> write_entry_bytes(backup::PartialZip& archive, std::string_view bytes) {
    // The writer takes at most 4 GiB - 1 a call.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) TRY(archive.write(bytes.substr(at, kPiece)));
    return {};
}

std::uint32_t count32(std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)); }

} // namespace

Result<Package> write_package(Catalog& catalog, const fs::path& library, const EditionId& id, bool personal,
                              PackageImages& images) {
    EditionFile file;
    file.header.exported_at = db::now_ms();
    file.header.personal = personal;
    file.data = TRY(load_edition_export(catalog, id, personal));
    // What the store lacks is left out before the document is written, its artworks with it.
    auto at_hand = TRY(exports::images_at_hand(library, file.data));
    images.left_out.insert(at_hand.left_out.begin(), at_hand.left_out.end());

    backup::MemoryZip archive;
    {
        const std::string text = json::to_pretty(file);
        TRY(archive.begin_entry(kDocumentName, Method::Deflated, text.size() >= kZip64From, Attributes::RegularFile));
        if (!archive.write(text)) return fail(package_io());
    }
    char buffer[backup::kFileBuffer];
    for (const auto& [name, image] : at_hand.present) {
        const auto source = TRY(media::original_path(library, image.sha256, image.ext));
        auto in = TRY(media::open_original_to_copy(library, image.sha256, image.ext));
        // Gone since it was looked at: the document names it, so the package cannot do without it.
        if (!in) return fail(io_on(source, ENOENT));
        struct stat st {};
        if (::fstat(::fileno(in->get()), &st) != 0) return fail(io_on(source, errno));
        std::setvbuf(in->get(), buffer, _IOFBF, sizeof buffer);
        const bool zip64 = static_cast<std::uint64_t>(st.st_size) >= kZip64From;
        TRY(archive.begin_entry(name, Method::Stored, zip64, Attributes::RegularFile));
        auto copied = backup::copy_with_sha256(in->get(), archive);
        if (!copied) {
            const auto& f = copied.error();
            if (f.side == backup::CopyFailure::Side::Write) return fail(package_io());
            return fail(io_on(source, f.error ? f.error.value() : EIO));
        }
        images.written.insert(name);
    }
    Package package;
    package.bytes = TRY(archive.finish());
    package.file_name = package_file_name(file.data);
    return package;
}

Result<EditionsExportResult> export_editions(Catalog& catalog, const fs::path& library, const std::vector<EditionId>& ids,
                                             const fs::path& target, bool personal) {
    if (ids.empty()) return fail(CatalogError::validation({Issue::error("ids", IssueCode::Required)}));
    // An edition named twice is one package: a second copy would come back as a second edition.
    std::vector<EditionId> distinct;
    std::unordered_set<EditionId> seen;
    for (const auto& id : ids)
        if (seen.insert(id).second) distinct.push_back(id);
    PackageImages images;
    if (ids.size() == 1) {
        auto package = TRY(write_package(catalog, library, ids.front(), personal, images));
        TRY(write_single(package.bytes, target));
    } else {
        auto archive = TRY(backup::PartialZip::create(target));
        std::set<std::string> taken;
        for (const auto& id : distinct) {
            auto package = TRY(write_package(catalog, library, id, personal, images));
            const auto name = unique_entry_name(package.file_name, taken);
            TRY(archive.begin_entry(name, Method::Stored, package.bytes.size() >= kZip64From, Attributes::RegularFile));
            TRY(write_entry_bytes(archive, package.bytes));
        }
        TRY(archive.commit());
    }

    db::log::Field kept("personal", std::uint64_t{0});
    kept.value = personal ? "true" : "false";
    db::log::write(kLogTarget, db::log::Level::Info, "editions exported",
                   {{"path", target}, {"editions", static_cast<std::uint64_t>(distinct.size())}, kept});
    return EditionsExportResult{count32(distinct.size()), count32(images.written.size()),
                                {images.left_out.begin(), images.left_out.end()}};
}

} // namespace catalog_core::editions
