#pragma once
// The front end's files, compiled into the program brotli-compressed and served from memory.
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace reelhaven::web {

struct StoredFile {
    std::string_view path; // absolute, as the page refers to it: "/assets/index-abc.js"
    const unsigned char* data;
    std::size_t stored_size;
    std::size_t size; // decompressed
};

// The table written by the build (embedded_assets.cpp).
std::span<const StoredFile> stored_files();

tl::expected<std::string, std::string> brotli_decode(std::span<const unsigned char> data, std::size_t size_hint);

class EmbeddedFiles {
public:
    explicit EmbeddedFiles(std::span<const StoredFile> files = stored_files());

    // Exact lookup, case and all.
    const StoredFile* find(std::string_view path) const;
    tl::expected<std::string, std::string> decoded(const StoredFile& file) const;
    // "'sha256-…'" of every script that index.html loads, for the script-src of the policy; worked
    // out on the first call (the page's first load), as it decodes the scripts whole.
    const std::vector<std::string>& script_hashes() const;
    std::span<const StoredFile> files() const { return files_; }

private:
    std::span<const StoredFile> files_;
    mutable std::once_flag hashed_;
    mutable std::vector<std::string> script_hashes_;
};

} // namespace reelhaven::web
