/*
 * Looks up compiled-in files by path, unpacks them, and works out the script hashes for the
 * content policy. The hash list is built from index.html itself: its script tags are matched by a
 * regex, each src is turned into a table path, and the unpacked bytes of the file found there are
 * hashed. Lookups and decoding keep no state, so the list behind the once-flag is all that changes
 * after construction.
 */
#include "reelhaven/web/assets.hpp"

#include <algorithm>
#include <regex>

#include <brotli/decode.h>
#include <openssl/evp.h>

namespace reelhaven::web {

namespace {

// Base64 turns every 3 bytes, or a shorter last group, into 4 characters: a 32-byte digest needs 4
// * ((32 + 2) / 3) = 44. EVP_EncodeBlock also writes a closing NUL, which lands on the string's
// own terminator.
std::string base64(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The single quotes are part of the policy's syntax for a hash source, so they belong in the
// returned text. The hash is taken over the unpacked script, since that is what the browser
// compares.
std::string sha256_source(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    return "'sha256-" + base64(digest, len) + "'";
}

// "./assets/x.js", "assets/x.js" and "/assets/x.js" all name "/assets/x.js".
std::string absolute(std::string_view src) {
    if (src.starts_with("./")) src.remove_prefix(2);
    while (src.starts_with("/")) src.remove_prefix(1);
    return "/" + std::string(src);
}

} // namespace

// Tries a single call into a buffer of the expected size first, and falls back to streaming when
// the hint is 0, too small or too large. A wrong hint therefore costs time but does not change the
// result.
tl::expected<std::string, std::string> brotli_decode(std::span<const unsigned char> data, std::size_t size_hint) {
    std::string out(size_hint, '\0');
    std::size_t decoded = size_hint;
    if (size_hint > 0 &&
        BrotliDecoderDecompress(data.size(), data.data(), &decoded, reinterpret_cast<uint8_t*>(out.data())) ==
            BROTLI_DECODER_RESULT_SUCCESS &&
        decoded == size_hint)
        return out;
    // The size recorded at build time disagrees with the data: stream it instead.
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return tl::unexpected(std::string("brotli decoder could not start"));
    // The failed attempt may have left partial output, so streaming starts again from the first
    // input byte.
    out.clear();
    const uint8_t* next_in = data.data();
    std::size_t avail_in = data.size();
    uint8_t buffer[65536];
    BrotliDecoderResult result;
    // The whole input is handed over at the start, so another round is needed only when the 64 KiB
    // buffer filled up. A request for more input means the data is cut short, and it ends the loop
    // as a failure.
    do {
        uint8_t* next_out = buffer;
        std::size_t avail_out = sizeof buffer;
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<char*>(buffer), sizeof buffer - avail_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    const bool ok = result == BROTLI_DECODER_RESULT_SUCCESS;
    // The error code lives in the decoder state, so its text has to be fetched before the state is
    // destroyed.
    std::string error = ok ? "" : BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state));
    BrotliDecoderDestroyInstance(state);
    if (!ok) return tl::unexpected("embedded file damaged: " + error);
    return out;
}

// Keeps a view of the table, not a copy: the table must outlive this object and the pointers
// find() returns.
EmbeddedFiles::EmbeddedFiles(std::span<const StoredFile> files) : files_(files) {}

// A missing or damaged index.html leaves the list empty, and later calls return that same list
// without trying again. The reference can be read without a lock because nothing changes the
// vector once call_once has finished.
const std::vector<std::string>& EmbeddedFiles::script_hashes() const {
    std::call_once(hashed_, [this] {
        const StoredFile* page = find("/index.html");
        if (!page) return;
        auto html = decoded(*page);
        if (!html) return;
        static const std::regex script_src(R"(<script\b[^>]*\bsrc\s*=\s*["']([^"']+)["'])", std::regex::icase);
        for (std::sregex_iterator it(html->begin(), html->end(), script_src), end; it != end; ++it) {
            const auto* script = find(absolute((*it)[1].str()));
            // A src that names no embedded file, such as one on another host, adds no hash.
            if (!script) continue;
            if (auto body = decoded(*script)) script_hashes_.push_back(sha256_source(*body));
        }
    });
    return script_hashes_;
}

const StoredFile* EmbeddedFiles::find(std::string_view path) const {
    auto it = std::find_if(files_.begin(), files_.end(), [&](const StoredFile& f) { return f.path == path; });
    return it == files_.end() ? nullptr : &*it;
}

tl::expected<std::string, std::string> EmbeddedFiles::decoded(const StoredFile& file) const {
    return brotli_decode({file.data, file.stored_size}, file.size);
}

} // namespace reelhaven::web
