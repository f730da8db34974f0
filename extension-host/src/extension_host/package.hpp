#pragma once
// Extension packages (".rvhx"): a zip archive with "manifest.json", "extension.wasm" and perhaps a
// logo, read under size limits; and the data URI of a logo.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "extension_host/error.hpp"
#include "extension_host/manifest.hpp"
#include "extension_host/runtime.hpp"

typedef struct zip zip_t;

namespace extension_host::package {

inline constexpr std::size_t kManifestLimit = 262144;
// Loading a module takes up to 300 times its size in memory (many small functions, measured by
// the runtime benchmark): at this size the load stays within an extension's memory limit of
// 256 MiB. The largest module made so far is under 300 KB.
inline constexpr std::size_t kWasmLimit = std::size_t{768} << 10;
inline constexpr std::size_t kLogoLimit = 262144;

struct Logo {
    std::string name;  // "logo.svg" or "logo.png"
    Bytes bytes;
};

struct PackageContents {
    std::string manifest_text;
    Manifest manifest;
    Bytes wasm;
    std::optional<Logo> logo;
};

// The manifest read strictly from UTF-8 text and checked: `Unusable` with "unreadable manifest: …"
// or the first broken rule.
ExtResult<Manifest> parse_manifest(std::string_view bytes);

ExtResult<PackageContents> read(const std::filesystem::path& path);
// The top-level entry named exactly `name`: none when absent, encrypted, or neither stored nor
// deflated; a package error when it is larger than `limit` or does not read.
ExtResult<std::optional<Bytes>> read_entry(zip_t* archive, std::string_view name, std::size_t limit);

// "data:image/svg+xml;base64,…" for "logo.svg", "data:image/png;base64,…" for "logo.png".
std::optional<std::string> logo_data_uri(std::string_view entry_name, const Bytes& bytes);

}  // namespace extension_host::package
