#pragma once
// Checking minisign signatures with OpenSSL: Ed25519 over the BLAKE2b-512 digest of the file
// (the "ED" algorithm), then the global signature over signature ‖ trusted comment.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace reelhaven::updater {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment; // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// The key as the build gives it: the Base64 text of the whole public-key file (comment line and
// key line), or the key line alone.
tl::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// The signature as a manifest gives it: the Base64 text of the whole .minisig file. Only the
// prehashed algorithm is taken; a legacy signature over the raw file is refused.
tl::expected<Signature, std::string> parse_signature(std::string_view text);

// Checks the signature of the file open at `fd` (read from its start) and the trusted comment.
tl::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature, int fd);

// The file signature alone over a BLAKE2b-512 digest already computed.
bool verify_digest(const PublicKey& key, const Signature& signature, const std::array<std::uint8_t, 64>& digest);

// Our rule for signed versions: the trusted comment holds the blank-separated token
// "version:<version>", whole.
bool comment_names_version(std::string_view trusted_comment, std::string_view version);

// Base64 (standard alphabet, padding optional); null on any other character.
tl::expected<std::string, std::string> base64_decode(std::string_view text);

} // namespace reelhaven::updater
