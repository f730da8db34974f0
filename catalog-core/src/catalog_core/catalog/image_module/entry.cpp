// The image module's one entry: the engine, for a caller built against the same interface.
#include "catalog_core/catalog/image_engine.hpp"

extern "C" __attribute__((visibility("default"))) const catalog_core::media::ImageEngine*
reelhaven_image_engine(std::uint32_t abi) noexcept {
    if (abi != catalog_core::media::kImageEngineAbi) return nullptr;
    return catalog_core::media::vips_engine();
}
