#pragma once
// Medium words of older data: the edition form a digital copy's medium used to name ("ISO",
// "Remux", "Rip"), and the disc label that a video resolution stands for.
#include <optional>
#include <string_view>

#include "catalog_core/domain/enums.hpp"

namespace catalog_core::medium {

// The form named by a medium text, after trimming Unicode white space and folding ASCII letters:
// "iso" gives Iso, "remux" Remux, "rip" Encode; any other text (the empty text included) none.
// EditionForm::from_medium_word.
std::optional<EditionForm> form_from_word(std::string_view medium);

// The medium label of a video resolution, compared exactly: "DVD" for 480i/480p/576i/576p,
// "Blu-ray" for 720p/1080i/1080p, "UHD Blu-ray" for 2160p/4320p; none for any other text.
std::optional<std::string_view> label(std::string_view resolution);

} // namespace catalog_core::medium
