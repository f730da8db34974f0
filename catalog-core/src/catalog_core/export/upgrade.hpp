#pragma once
// Older export documents brought to the current shape on their parsed value, before their records
// are read: editions first (media words, "custom_remux", "digital_only"), then works (one original
// language, one release date and country) and the release of TMDB snapshots. Never fails: what
// cannot be brought over is left for the typed reading to refuse.
#include <nlohmann/json.hpp>

#include "catalog_core/domain/edition.hpp"

namespace catalog_core::exports {

void upgrade_editions_json(nlohmann::json& document);
void upgrade_works_json(nlohmann::json& document);
// A medium word ("ISO", "Remux", "Rip") becomes the digital form it names, the medium the disc label
// of the edition's video resolution; a physical edition without a form becomes "original".
void upgrade_edition_form(Edition& edition);

// One work or one edition of a document's lists, as the two above bring each of them.
void upgrade_work_json(nlohmann::json& work);
void upgrade_edition_json(nlohmann::json& edition);

} // namespace catalog_core::exports
