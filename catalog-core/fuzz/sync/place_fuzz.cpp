// One decoder of the place's files per build (PLACE_DECODER): the input is the file as a place
// would hold it. For the gzip files an input that is not gzip is compressed first, so that the
// JSON reader behind the inflate is reached too. Whatever decodes is written again and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "catalog_core/catalog/sync/sync_files.hpp"
#include "catalog_core/catalog/sync/sync_place.hpp"

using namespace catalog_core;

namespace {

std::span<const std::byte> bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const std::byte*>(data), size};
}

// A gzip file as it is, anything else compressed.
sync::Bytes as_gzip(std::span<const std::byte> in) {
    if (in.size() >= 2 && in[0] == std::byte{0x1f} && in[1] == std::byte{0x8b}) return {in.begin(), in.end()};
    auto packed = sync_files::gzip(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()));
    if (!packed) std::abort();
    return *packed;
}

template <class Decode, class Encode>
void again(std::span<const std::byte> in, Decode decode, Encode encode) {
    auto first = decode(in);
    if (!first) {
        if (first.error().code() != "sync.format") std::abort();
        return;
    }
    auto written = encode(*first);
    if constexpr (requires { written.has_value(); }) {
        if (!written) std::abort();
        if (!decode(*written)) std::abort();
    } else {
        if (!decode(written)) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = bytes(data, size);
    namespace f = sync_files;
#if PLACE_DECODER == 0
    const auto gz = as_gzip(in);
    again(gz, [](auto b) { return f::decode_segment(b); }, [](const auto& r) { return f::encode_batch(r); });
#elif PLACE_DECODER == 1
    const auto gz = as_gzip(in);
    again(gz, [](auto b) { return f::decode_snapshot(b); }, [](const auto& r) { return f::encode_snapshot(r); });
#elif PLACE_DECODER == 2
    again(in, [](auto b) { return f::decode_head(b); }, [](const auto& r) { return f::encode_head(r); });
#elif PLACE_DECODER == 3
    again(in, [](auto b) { return f::decode_device(b); }, [](const auto& r) { return f::encode_device(r); });
#elif PLACE_DECODER == 4
    again(in, [](auto b) { return f::decode_seen(b); }, [](const auto& r) { return f::encode_seen(r); });
#elif PLACE_DECODER == 5
    again(in, [](auto b) { return f::decode_format(b); }, [](const auto& r) { return f::encode_format(r); });
#else
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto place = sync::SyncPlace::from_stored(text);
    // The writer mends text that is not UTF-8, so the second writing is the first.
    const auto stored = sync::SyncPlace::serialize(place);
    if (sync::SyncPlace::serialize(sync::SyncPlace::from_stored(stored)) != stored) std::abort();
    (void)sync::SyncPlace::label(place);
    (void)sync::SyncPlace::secret_key(sync::SyncPlace::normalized(place));
    (void)json::parse_and_read<sync::SyncPlace>(text);
#endif
    return 0;
}
