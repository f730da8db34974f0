/*
 * Each text is compressed by brotli into a string that FakeSite owns, and the table row points
 * into that string beside the length of the plain text, so the FakeSite must outlive any reader of
 * its table.
 */
#pragma once
// Builds a small table of embedded files, compressed as the build stores them.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <brotli/encode.h>

#include "reelhaven/web/assets.hpp"

namespace rvh_test {

inline std::string brotli(std::string_view text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
    // Holds the capacity on the way in and the bytes written on the way out.
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

struct FakeSite {
    std::vector<std::pair<std::string, std::string>> sources;
    std::vector<std::string> stored;
    std::vector<reelhaven::web::StoredFile> table;

    explicit FakeSite(std::vector<std::pair<std::string, std::string>> files) : sources(std::move(files)) {
        // A short string keeps its bytes inside the object, so growth of the vector would leave
        // earlier rows pointing at freed memory.
        stored.reserve(sources.size());
        for (const auto& [path, text] : sources) {
            stored.push_back(brotli(text));
            table.push_back({path, reinterpret_cast<const unsigned char*>(stored.back().data()), stored.back().size(),
                             text.size()});
        }
    }
};

} // namespace rvh_test
