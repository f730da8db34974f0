/*
 * Decodes minisign public keys and signatures and checks a downloaded file against them.
 * parse_public_key and parse_signature undo the outer Base64 layer, split the text into lines and
 * decode the binary fields from those. verify_file then compares key ids, hashes the file, checks
 * the file signature over the digest, and last checks the global signature that covers the trusted
 * comment. Only after it succeeds may the comment's text be relied on, so comment_names_version
 * belongs after it.
 */
#include "reelhaven/updater/minisign.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace reelhaven::updater {

namespace {

using Fail = tl::unexpected<std::string>;

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The views point into `text`, so the decoded file must outlive them. A newline at the end adds no
// empty last line: "a\nb\n" gives two lines.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The digest argument stays null because Ed25519 hashes internally and takes the whole message in
// one call. False also covers a key OpenSSL refuses and a context that could not be set up. `sig`
// must point at 64 bytes.
bool ed25519_verify(const PublicKey& key, const std::uint8_t* sig, const std::uint8_t* message, std::size_t size) {
    std::unique_ptr<EVP_PKEY, KeyDeleter> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), sig, 64, message, size) == 1;
}

} // namespace

tl::expected<std::string, std::string> base64_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) return Fail("invalid Base64 text");
        const int v = base64_value(c);
        if (v < 0) return Fail("invalid Base64 text");
        // Each character adds 6 bits and a byte leaves as soon as 8 are there. For "QQ==" both
        // values are 16: after the second, acc is 16 * 64 + 16 = 1040 with 12 bits, and 1040 >> 4
        // = 65 gives "A". Old bits shifted out of the top were written already.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // Whole groups of four leave 0 bits over, three characters leave 2 and two leave 4. Six left
    // over means a single character in the last group, which cannot make a byte.
    if (padding > 2 || bits >= 6) return Fail("invalid Base64 text");
    return out;
}

tl::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
    text = trim(text);
    // A bare key line is valid Base64 too, but it decodes to bytes that start with "Ed" and not
    // with the comment, so it stays as it is.
    std::string key_line(text);
    // The whole file in Base64 decodes to a text whose first line is the untrusted comment.
    if (auto file = base64_decode(text); file && file->starts_with(kUntrusted)) {
        const auto lines = lines_of(*file);
        if (lines.size() < 2) return Fail("the update key has no key line");
        key_line = std::string(trim(lines[1]));
    }
    auto raw = base64_decode(key_line);
    // 42 bytes are the 2 of the algorithm tag, the 8 of the key id and the 32 of the key, which
    // gives the offsets 2 and 10 below.
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return Fail("the update key is not a minisign public key");
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

tl::expected<Signature, std::string> parse_signature(std::string_view text) {
    auto file = base64_decode(trim(text));
    if (!file) return Fail("the update's signature is not Base64 text");
    const auto lines = lines_of(*file);
    // The four lines are the untrusted comment, the file signature, the trusted comment and the
    // global signature. The count is tested first, since the indexes below rely on it.
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return Fail("the update's signature is not a minisign signature");
    auto sig = base64_decode(trim(lines[1]));
    if (!sig || sig->size() != 74) return Fail("the update's signature is not a minisign signature");
    // The tags differ only in case, so the comparison must stay case-sensitive. The 74 bytes are 2
    // of tag, 8 of key id and 64 of signature.
    if (sig->substr(0, 2) == "Ed") return Fail("the update's signature uses the legacy algorithm");
    if (sig->substr(0, 2) != "ED") return Fail("the update's signature uses an unknown algorithm");
    auto global = base64_decode(trim(lines[3]));
    if (!global || global->size() != 64) return Fail("the update's signature is not a minisign signature");
    Signature s;
    std::memcpy(s.key_id.data(), sig->data() + 2, 8);
    std::memcpy(s.signature.data(), sig->data() + 10, 64);
    // Not trimmed, unlike the Base64 lines: the global signature covers these exact bytes, and
    // dropping a trailing blank would make it fail.
    s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    std::memcpy(s.global_signature.data(), global->data(), 64);
    return s;
}

bool verify_digest(const PublicKey& key, const Signature& signature, const std::array<std::uint8_t, 64>& digest) {
    return ed25519_verify(key, signature.signature.data(), digest.data(), digest.size());
}

tl::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature, int fd) {
    // Another key's signature would fail further down as well; comparing the ids first gives the
    // clearer message before the file is read.
    if (key.key_id != signature.key_id) return Fail("the update was signed with another key");
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex2(ctx.get(), EVP_blake2b512(), nullptr) != 1)
        return Fail("the update's digest could not be computed");
    std::vector<char> buffer(1 << 20);
    off_t offset = 0;
    while (true) {
        // pread takes its own offset, so the file is read from the start although the download
        // left the descriptor's position at the end, and that position does not move.
        const ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(std::string("the downloaded update could not be read: ") + std::strerror(errno));
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
        offset += n;
    }
    std::array<std::uint8_t, 64> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1 || size != 64)
        return Fail("the update's digest could not be computed");
    if (!verify_digest(key, signature, digest)) return Fail("the update's signature does not match the file");
    // The signed message is the 64 raw signature bytes followed by the comment without its
    // "trusted comment: " prefix. This ties the comment to this one file signature, so it cannot
    // be paired with another.
    std::string global(reinterpret_cast<const char*>(signature.signature.data()), 64);
    global += signature.trusted_comment;
    if (!ed25519_verify(key, signature.global_signature.data(), reinterpret_cast<const std::uint8_t*>(global.data()),
                        global.size()))
        return Fail("the update's trusted comment does not match its signature");
    return {};
}

// Tokens are compared whole, so a comment with "version:1.2.3" does not name version 1.2. An empty
// comment names none.
bool comment_names_version(std::string_view comment, std::string_view version) {
    const std::string token = "version:" + std::string(version);
    std::size_t i = 0;
    while (i < comment.size()) {
        while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < comment.size() && comment[j] != ' ' && comment[j] != '\t') ++j;
        if (j > i && comment.substr(i, j - i) == token) return true;
        i = j;
    }
    return false;
}

} // namespace reelhaven::updater
