/*
 * Reads an extension package from disk into memory and turns its logo into a data URI. read opens
 * the file, hands its descriptor to libzip, fetches each wanted entry through read_entry and
 * parses the manifest last. read_entry tells an absent or unsupported entry (an empty optional)
 * from a broken or oversized one (an error), and read decides which absences matter. Nothing is
 * unpacked to disk.
 */
#include "extension_host/package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <openssl/evp.h>
#include <zip.h>

#include "catalog_core/regular_file.hpp"
#include "catalog_core/text/unicode.hpp"

namespace extension_host::package {

namespace {

ExtensionError package_error(std::string text) { return ExtensionError::package(std::move(text)); }

// zip_discard closes the archive without writing anything back, which suits one opened read-only.
struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

ExtResult<Manifest> parse_manifest(std::string_view bytes) {
    namespace json = catalog_core::json;
    auto m = json::read_text<Manifest>(bytes, json::ReadMode::Strict);
    if (!m) return fail(ExtensionError::unusable("unreadable manifest: " + m.error().message));
    // The broken rule's own text becomes the error, without the "unreadable manifest" prefix that
    // marks a parsing fault.
    if (auto broken = manifest::validate(*m)) return fail(ExtensionError::unusable(std::move(*broken)));
    return std::move(*m);
}

ExtResult<std::optional<Bytes>> read_entry(zip_t* archive, std::string_view name, std::size_t limit) {
    // libzip wants a terminated C string, which a string_view does not promise.
    const std::string wanted(name);
    // The raw flag compares the name's bytes as the archive stores them, with no guess at their
    // encoding.
    const zip_int64_t index = zip_name_locate(archive, wanted.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return std::optional<Bytes>();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW, &st) != 0)
        return fail(package_error(zip_strerror(archive)));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return std::optional<Bytes>();
    // A method libzip did not report counts as unsupported, the same as one that is neither stored
    // nor deflated.
    if (!(st.valid & ZIP_STAT_COMP_METHOD) || (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE))
        return std::optional<Bytes>();
    if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) return fail(package_error(wanted + " is too large"));
    // A link's bytes are its target's name: an entry is a plain file or nothing the package may hold.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
        // For entries made on Unix the upper 16 bits hold the file mode: 0xA1FF0000 gives 0120777,
        // whose type bits are those of a link. A type of 0 means none was recorded and is accepted
        // as a plain file.
        const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
        if (type == S_IFLNK) return fail(package_error(wanted + " is a link"));
        if (type != 0 && type != S_IFREG) return fail(package_error(wanted + " is not a regular file"));
    }

    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!file) return fail(package_error(zip_strerror(archive)));
    Bytes out;
    // The claimed size only sets the starting capacity; the buffer's final length comes from the
    // bytes actually read.
    out.reserve(std::min<std::size_t>((st.valid & ZIP_STAT_SIZE) ? st.size : 0, limit));
    // Never more than the limit, whatever the directory claims.
    std::uint8_t chunk[65536];
    while (out.size() < limit) {
        // The last request shrinks to what the limit leaves, so `out` cannot grow past it.
        const std::size_t want = std::min(sizeof chunk, limit - out.size());
        const zip_int64_t n = zip_fread(file.get(), chunk, want);
        if (n < 0) return fail(package_error(zip_file_strerror(file.get())));
        if (n == 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return std::optional<Bytes>(std::move(out));
}

ExtResult<PackageContents> read(const std::filesystem::path& path) {
    // A FIFO or a device given as the package must neither hold the call nor be read without end.
    auto fd = catalog_core::files::open_regular(path);
    if (!fd) {
        // A folder is simply no package; a failed open says what the system said, as it always has.
        std::error_code ec;
        // The overload with an error code does not throw, so a path that cannot be examined goes
        // on to the messages below.
        if (std::filesystem::is_directory(path, ec)) return fail(package_error("not an extension package"));
        const auto* cause = fd.error().cause();
        if (!cause) return fail(package_error(fd.error().message()));
        // A cause with a system code is reported in the system's words; the "not a regular file"
        // refusal keeps its own text even if it carries a code.
        const bool system = cause->code != 0 && cause->message != "not a regular file";
        return fail(package_error(system ? std::strerror(cause->code) : cause->message));
    }
    int err = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_fdopen(fd->get(), ZIP_RDONLY, &err));
    if (!archive) return fail(package_error("not an extension package"));
    fd->release(); // zip_fdopen keeps the descriptor only when it succeeds

    auto manifest_bytes = TRY(read_entry(archive.get(), "manifest.json", kManifestLimit));
    if (!manifest_bytes) return fail(package_error("the package has no manifest.json"));
    PackageContents out;
    out.manifest_text = as_text(*manifest_bytes);
    if (!catalog_core::text::is_valid_utf8(out.manifest_text)) return fail(package_error("the manifest is not text"));

    auto wasm = TRY(read_entry(archive.get(), "extension.wasm", kWasmLimit));
    if (!wasm) return fail(package_error("the package has no extension.wasm"));
    out.wasm = std::move(*wasm);

    // The first logo found wins, so an SVG hides a PNG. Only an absent or unsupported SVG leads on
    // to the PNG: one that is too large or unreadable fails the whole package.
    for (std::string_view logo : {"logo.svg", "logo.png"}) {
        auto bytes = TRY(read_entry(archive.get(), logo, kLogoLimit));
        if (bytes) {
            out.logo = Logo{std::string(logo), std::move(*bytes)};
            break;
        }
    }

    // Parsed after the entries are read, so a missing extension.wasm is reported before any fault
    // in the manifest's content.
    out.manifest = TRY(parse_manifest(out.manifest_text));
    return out;
}

std::optional<std::string> logo_data_uri(std::string_view entry_name, const Bytes& bytes) {
    std::string_view media;
    if (entry_name == "logo.svg") media = "image/svg+xml";
    else if (entry_name == "logo.png") media = "image/png";
    else return std::nullopt;
    // Base64 writes four characters for each started group of three bytes: 5 bytes give 4 * ((5 +
    // 2) / 3) = 8.
    std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
    // In slices that are whole groups of three, since EVP_EncodeBlock takes an int length.
    constexpr std::size_t kSlice = 3 * 65536;
    std::size_t written = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kSlice) {
        // Only the last slice may be shorter than kSlice, so padding can appear only at the very
        // end. The NUL that EVP_EncodeBlock adds after each slice is overwritten by the next one,
        // and the last lands on the string's own terminator.
        const std::size_t n = std::min(kSlice, bytes.size() - at);
        written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data() + written),
                                                            bytes.data() + at, static_cast<int>(n)));
    }
    encoded.resize(written);
    std::string out = "data:";
    out += media;
    out += ";base64,";
    out += encoded;
    return out;
}

}  // namespace extension_host::package
