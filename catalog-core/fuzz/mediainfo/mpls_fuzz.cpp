// Blu-ray playlists: the summary (items, angles, stream counts, marks) and the primary video attributes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog_core/mediainfo/bluray.hpp"

using namespace catalog_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto s = bluray::playlist_summary(bytes))
        for (const auto& clip : s->clips) (void)bluray::is_clip_name(clip);
    (void)bluray::video_attributes(bytes);
    return 0;
}
