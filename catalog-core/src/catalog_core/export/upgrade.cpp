/*
 * Rewrites parsed export documents in place so that older spellings of works and editions fit the
 * current records. The document functions walk the lists and hand each object to the same helpers
 * that the single-record functions use, so both routes apply the same rules. Works are changed on
 * the raw JSON, while an edition passes through its typed form and back, sharing
 * upgrade_edition_form with callers that already hold an Edition. Missing lists and elements that
 * are not objects are passed over.
 */
#include "catalog_core/export/upgrade.hpp"

#include <string>
#include <string_view>

#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/domain/medium.hpp"
#include "catalog_core/domain/uuid.hpp"

namespace catalog_core::exports {

namespace {

// The type test must come first, because get_ref throws when the value is not a string.
bool is_text(const nlohmann::json& v, std::string_view text) {
    return v.is_string() && v.get_ref<const std::string&>() == text;
}

// Removes the member and gives its value; null counts as absent.
nlohmann::json take(nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return nullptr;
    // The value is moved out before the erase, which destroys the element the iterator points to.
    nlohmann::json v = std::move(*it);
    object.erase(it);
    return v;
}

nlohmann::json* list(nlohmann::json& document, const char* key) {
    if (!document.is_object()) return nullptr;
    auto it = document.find(key);
    return it != document.end() && it->is_array() ? &*it : nullptr;
}

// Prefers the first disc, in disc order, that has a track: with discs A, B and tracks listed for
// B, then A, the track of A wins. Next comes a track tied to no disc, then simply the first one.
// The pointer leads into the edition.
const VideoTrack* chosen_track(const Edition& edition) {
    for (const auto& disc : edition.discs)
        for (const auto& track : edition.video_tracks)
            if (track.disc_id == disc.id) return &track;
    for (const auto& track : edition.video_tracks)
        if (!track.disc_id) return &track;
    return edition.video_tracks.empty() ? nullptr : &edition.video_tracks.front();
}

void upgrade_work(nlohmann::json& work) {
    if (work.contains("originalLanguage")) {
        auto language = take(work, "originalLanguage");
        work["originalLanguages"] = language.is_null() ? nlohmann::json::array() : nlohmann::json::array({language});
    }
    // A work with neither old key is left alone here, so a second run does not replace its
    // releases.
    if (!work.contains("releaseDate") && !work.contains("releaseCountry")) return;
    auto date = take(work, "releaseDate");
    auto country = take(work, "releaseCountry");
    if (work.contains("kind") && is_text(work["kind"], "episode")) {
        work["airDate"] = std::move(date);
        return;
    }
    // Without a date there is no release to build: the list becomes empty and a country on its own
    // is dropped.
    if (date.is_null()) {
        work["releases"] = nlohmann::json::array();
        return;
    }
    auto id = Uuid::new_v7();
    if (!id) return; // no identifier to give: the work stays in its older shape, and is refused
    work["releases"] = nlohmann::json::array(
        {nlohmann::json{{"id", id->to_string()}, {"date", std::move(date)}, {"country", std::move(country)}}});
}

void upgrade_edition(nlohmann::json& edition) {
    // The mere presence of "form", even as null, marks the newer shape; only the old word is
    // replaced and the steps below are skipped.
    if (auto it = edition.find("form"); it != edition.end()) {
        if (is_text(*it, "custom_remux")) *it = "remux";
        return;
    }
    if (auto it = edition.find("ownership"); it != edition.end() && is_text(*it, "digital_only")) {
        *it = "owned";
        edition["nature"] = "digital";
    }
    // When the typed reading fails, the JSON stays as it is here, including an ownership and
    // nature rewritten just above.
    auto typed = json::read<Edition>(edition, json::ReadMode::Stored);
    if (!typed) return;
    upgrade_edition_form(*typed);
    edition = json::to_value(*typed);
}

} // namespace

void upgrade_edition_form(Edition& edition) {
    if (auto form = medium::form_from_word(edition.medium)) {
        edition.nature = EditionNature::Digital;
        edition.form = form;
        // Without a chosen track, a resolution or a label for it, the medium keeps its old word.
        if (const auto* track = chosen_track(edition); track && track->resolution)
            if (auto label = medium::label(*track->resolution)) edition.medium = std::string(*label);
        return;
    }
    if (!edition.form && edition.nature == EditionNature::Physical) edition.form = EditionForm::Original;
}

void upgrade_editions_json(nlohmann::json& document) {
    if (auto* editions = list(document, "editions"))
        for (auto& edition : *editions)
            if (edition.is_object()) upgrade_edition(edition);
}

void upgrade_works_json(nlohmann::json& document) {
    if (auto* works = list(document, "works"))
        for (auto& work : *works)
            if (work.is_object()) upgrade_work(work);
    if (auto* snapshots = list(document, "tmdbSnapshots")) {
        for (auto& snapshot : *snapshots) {
            if (!snapshot.is_object()) continue;
            auto movie = snapshot.find("movie");
            if (movie == snapshot.end() || !movie->is_object() || !movie->contains("release")) continue;
            auto release = take(*movie, "release");
            (*movie)["releases"] = release.is_null() ? nlohmann::json::array() : nlohmann::json::array({release});
        }
    }
}

void upgrade_work_json(nlohmann::json& work) {
    if (work.is_object()) upgrade_work(work);
}

void upgrade_edition_json(nlohmann::json& edition) {
    if (edition.is_object()) upgrade_edition(edition);
}

} // namespace catalog_core::exports
