/*
 * Checks an edition against the catalogue's rules and returns a list of issues, each with a field
 * path, a code and a severity. validate_edition runs straight through without stopping at the
 * first problem, so one call gathers errors and warnings together. The ids of the edition's files
 * and discs go into sets before the tracks are walked, because tracks refer to both by id. The
 * rules for dates, positive numbers and external ids are shared with the validation of works.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "catalog_core/domain/validation/rule_helpers.hpp"
#include "catalog_core/domain/validation/validate.hpp"

namespace catalog_core::validation {

using detail::element_path;
using detail::later_duplicates;

namespace {

struct KnownHash {
    std::string_view algorithm;
    std::size_t length;
};
constexpr std::array<KnownHash, 4> kKnownHashes{{{"md5", 32}, {"sha1", 40}, {"crc32", 8}, {"sha256", 64}}};

// Gives the expected number of hex digits, not bytes: 32 for "md5" means 16 bytes. The match is
// case-sensitive, so "MD5" or an algorithm outside the table gives none, and the caller then
// checks the characters but not the length.
std::optional<std::size_t> hash_length(std::string_view algorithm) {
    for (const auto& k : kKnownHashes)
        if (k.algorithm == algorithm) return k.length;
    return std::nullopt;
}

// An empty text passes, since the loop finds no bad character; the caller reports an empty value
// as Required before it gets here.
bool is_hex(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Both sides must agree: Original and BurnedCopy need a Physical nature, and any other form needs
// a nature that is not Physical. A new physical form has to be added to this test, or physical
// editions that use it are reported as Inconsistent.
bool form_fits(EditionForm form, EditionNature nature) {
    const bool physical_form = form == EditionForm::Original || form == EditionForm::BurnedCopy;
    return physical_form == (nature == EditionNature::Physical);
}

// Tests the form only, with no list of currencies: "EUR" passes, "eur" and "EURO" do not.
bool is_currency_code(std::string_view s) {
    return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The length test also guarantees at least 8 characters, which validate_edition relies on when it
// cuts off the last digit.
bool is_barcode_shape(std::string_view s) {
    return (s.size() == 8 || s.size() == 12 || s.size() == 13 || s.size() == 14) && detail::is_ascii_digits(s);
}

// The pair (work, cut) of an item as one hashable key; an absent cut is its own value.
std::string item_key(const EditionItem& item) {
    // The 16 bytes are taken by explicit length, so a zero byte inside the id does not cut the key
    // short.
    std::string key(reinterpret_cast<const char*>(item.work_id.uuid().bytes().data()), 16);
    // The marker leaves a key of 17 bytes without a cut and 33 with one, so the two kinds cannot
    // be equal.
    key += item.cut_id ? '\1' : '\0';
    if (item.cut_id) key.append(reinterpret_cast<const char*>(item.cut_id->uuid().bytes().data()), 16);
    return key;
}

// A track that names no file is accepted; an id that is not among the edition's own files is an
// error.
void check_file_ref(const std::unordered_set<Uuid>& file_ids, Issues& issues, std::string_view list, std::size_t i,
                    const std::optional<Uuid>& file_id) {
    if (file_id && !file_ids.contains(*file_id))
        issues.push_back(Issue::error(element_path(list, i, "mediaFileId"), IssueCode::UnknownReference));
}

} // namespace

// Weights the digits 3, 1, 3, 1 and so on from the right, so codes of different lengths need no
// separate cases. The argument leaves out the check digit and must hold ASCII digits only. For
// "9638507" the sum is 21+0+15+8+9+6+27 = 86, its last digit is 6 and the result is '4', which
// makes the full code 96385074.
char gs1_check_digit(std::string_view digits) {
    int sum = 0;
    int weight = 3;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = weight == 3 ? 1 : 3;
    }
    const int s = sum % 10;
    // A remainder of 0 needs its own case, because 10 - 0 would step past '9'.
    return static_cast<char>('0' + (s == 0 ? 0 : 10 - s));
}

// The path names the element that holds the disc id; the field name is added here.
void check_track_disc(const std::unordered_set<Uuid>& disc_ids, Issues& issues, std::string_view path,
                      const std::optional<Uuid>& disc_id) {
    if (!disc_id || disc_ids.contains(*disc_id)) return;
    std::string p(path);
    p += ".discId";
    issues.push_back(Issue::error(std::move(p), IssueCode::UnknownReference));
}

Issues validate_edition(const Edition& e) {
    Issues issues;
    auto error = [&](std::string path, IssueCode code) { issues.push_back(Issue::error(std::move(path), code)); };
    auto warning = [&](std::string path, IssueCode code) { issues.push_back(Issue::warning(std::move(path), code)); };
    // Partial dates pass too, as is_date takes "2024" or "2024-05"; a missing value is no issue.
    auto partial_date = [&](const std::optional<std::string>& value, const char* path) {
        if (value && !is_date(*value)) error(path, IssueCode::InvalidFormat);
    };

    if (e.medium.empty()) error("medium", IssueCode::Required);
    if (e.form && !form_fits(*e.form, e.nature)) error("form", IssueCode::Inconsistent);
    if (e.items.empty()) error("items", IssueCode::Required);
    // The same work and cut listed twice is only a warning, whereas a repeated item id is an
    // error.
    later_duplicates(issues, e.items, item_key, "items", {}, Severity::Warning);
    later_duplicates(issues, e.items, [](const EditionItem& i) { return i.id; }, "items", "id", Severity::Error);

    // Loan details on an edition that is not lent give warnings; a lent edition without them
    // raises nothing.
    const bool lent = e.ownership == Ownership::Lent;
    if (!lent && e.lent_to) warning("lentTo", IssueCode::Inconsistent);
    if (!lent && e.lent_on) warning("lentOn", IssueCode::Inconsistent);
    if (e.derived_from_id && *e.derived_from_id == e.id) error("derivedFromId", IssueCode::Inconsistent);
    partial_date(e.release_date, "releaseDate");
    partial_date(e.lent_on, "lentOn");
    partial_date(e.purchase_date, "purchaseDate");
    if (e.purchase_price_cents && *e.purchase_price_cents < 0) error("purchasePriceCents", IssueCode::OutOfRange);
    if (e.currency && !is_currency_code(*e.currency)) error("currency", IssueCode::InvalidFormat);
    if (e.ean_upc) {
        const std::string& code = *e.ean_upc;
        // The shape comes first because gs1_check_digit subtracts '0' from each character and the
        // substr needs a non-empty code. Both problems are warnings, so neither makes into_result
        // fail.
        if (!is_barcode_shape(code)) warning("eanUpc", IssueCode::InvalidFormat);
        else if (gs1_check_digit(std::string_view(code).substr(0, code.size() - 1)) != code.back())
            warning("eanUpc", IssueCode::InvalidChecksum);
    }
    if (e.country && !detail::is_two_letter_code(*e.country)) warning("country", IssueCode::InvalidFormat);

    std::unordered_set<Uuid> file_ids;
    file_ids.reserve(e.files.size());
    // Repeated ids collapse in the set, so a track's look-up still succeeds; the repeat itself is
    // reported by the call after this loop.
    for (const auto& f : e.files) file_ids.insert(f.id);
    later_duplicates(issues, e.files, [](const MediaFile& f) { return f.id; }, "files", "id", Severity::Error);

    for (std::size_t i = 0; i < e.files.size(); ++i) {
        const auto& f = e.files[i];
        if (f.size_bytes && *f.size_bytes < 0) error(element_path("files", i, "sizeBytes"), IssueCode::OutOfRange);
        const std::string file = element_path("files", i);
        for (std::size_t j = 0; j < f.hashes.size(); ++j) {
            const auto& h = f.hashes[j];
            if (h.algorithm.empty()) error(element_path(file + ".hashes", j, "algorithm"), IssueCode::Required);
            if (h.value.empty()) {
                error(element_path(file + ".hashes", j, "value"), IssueCode::Required);
            } else {
                // An unknown algorithm gives no length, so only the hex test applies. A "crc32"
                // value of 7 digits gets a warning.
                auto length = hash_length(h.algorithm);
                if (!is_hex(h.value) || (length && h.value.size() != *length))
                    warning(element_path(file + ".hashes", j, "value"), IssueCode::InvalidFormat);
            }
        }
        later_duplicates(issues, f.hashes, [](const FileHash& h) { return h.algorithm; }, file + ".hashes",
                         "algorithm", Severity::Error);
        // A location may lack a path as long as it names a volume.
        for (std::size_t j = 0; j < f.locations.size(); ++j)
            if (f.locations[j].path.empty() && !f.locations[j].volume)
                error(element_path(file + ".locations", j, "path"), IssueCode::Required);
        for (std::size_t j = 0; j < f.links.size(); ++j) {
            const std::string& url = f.links[j].url;
            if (url.empty()) error(element_path(file + ".links", j, "url"), IssueCode::Required);
            else if (!detail::has_web_prefix(url)) warning(element_path(file + ".links", j, "url"), IssueCode::InvalidFormat);
        }
    }

    std::unordered_set<Uuid> disc_ids;
    disc_ids.reserve(e.discs.size());
    for (const auto& d : e.discs) disc_ids.insert(d.id);
    // The generic parameter lets the track lists and the files share one check. The id is tested
    // here first so that the element path is built only when it will be reported.
    auto discs_of = [&](const auto& list, std::string_view name) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].disc_id && !disc_ids.contains(*list[i].disc_id))
                check_track_disc(disc_ids, issues, element_path(name, i), list[i].disc_id);
    };
    discs_of(e.video_tracks, "videoTracks");
    discs_of(e.audio_tracks, "audioTracks");
    discs_of(e.subtitle_tracks, "subtitleTracks");
    discs_of(e.files, "files");

    for (std::size_t i = 0; i < e.video_tracks.size(); ++i) {
        const auto& t = e.video_tracks[i];
        check_file_ref(file_ids, issues, "videoTracks", i, t.media_file_id);
        // check_positive repeats this test; making it here first avoids building a path for each
        // valid value.
        if (t.width && *t.width <= 0) check_positive(issues, element_path("videoTracks", i, "width"), t.width);
        if (t.height && *t.height <= 0) check_positive(issues, element_path("videoTracks", i, "height"), t.height);
        if (t.bit_depth && *t.bit_depth <= 0) check_positive(issues, element_path("videoTracks", i, "bitDepth"), t.bit_depth);
        if (t.bitrate_kbps && *t.bitrate_kbps <= 0)
            check_positive(issues, element_path("videoTracks", i, "bitrateKbps"), t.bitrate_kbps);
        if (t.dv_profile && !t.dolby_vision) warning(element_path("videoTracks", i, "dvProfile"), IssueCode::Inconsistent);
        if (t.format3d && !t.is3d) warning(element_path("videoTracks", i, "format3d"), IssueCode::Inconsistent);
    }
    for (std::size_t i = 0; i < e.audio_tracks.size(); ++i) {
        const auto& t = e.audio_tracks[i];
        check_file_ref(file_ids, issues, "audioTracks", i, t.media_file_id);
        if (t.bitrate_kbps && *t.bitrate_kbps <= 0)
            check_positive(issues, element_path("audioTracks", i, "bitrateKbps"), t.bitrate_kbps);
    }
    for (std::size_t i = 0; i < e.subtitle_tracks.size(); ++i)
        check_file_ref(file_ids, issues, "subtitleTracks", i, e.subtitle_tracks[i].media_file_id);

    later_duplicates(issues, e.tag_ids, [](const TagId& t) { return t; }, "tagIds", {}, Severity::Error);
    validate_external_ids(issues, e.external_ids);
    return issues;
}

} // namespace catalog_core::validation
