// The signature a manifest carries (Base64 of a .minisig file), checked against a fixed digest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reelhaven/updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace reelhaven::updater;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto signature = parse_signature(text);
    if (!signature) return 0;
    PublicKey key;
    key.key_id = signature->key_id;
    key.key[0] = 1;
    std::array<std::uint8_t, 64> digest{};
    (void)verify_digest(key, *signature, digest);
    (void)comment_names_version(signature->trusted_comment, "0.9.1");
    return 0;
}
