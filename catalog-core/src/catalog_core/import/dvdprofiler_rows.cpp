// Import rows of a DVD Profiler collection: one edition per top profile, its works and tracks.
#include <algorithm>

#include "catalog_core/import/dvdprofiler.hpp"
#include "catalog_core/import/letterboxd.hpp"
#include "catalog_core/search.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::dvdprofiler {

namespace {

// Turns parsed profiles into import rows. each_row groups the box sets, builds the language lookup
// once, and passes a row for each top profile to the caller's taker; read_rows is the variant that
// gathers them in a vector. read_dvd builds a row in order: the works of the member profiles, the
// edition, its tracks, its discs and the tags. Works and edition are tied together by work ids in
// the edition's items and by positions in its disc list, so discs may only be appended. Values
// that are absent or unreadable mostly become empty optionals, while unknown countries are listed
// as invalid.
constexpr std::int64_t kMaxPriceCents = 1'000'000'000'000;

// Zero and negative numbers count as not given, so a running time of "0" leaves the field empty.
std::optional<std::int32_t> positive_i32(const std::optional<std::string>& text) {
    auto n = text ? whole_i32(*text) : std::nullopt;
    if (!n || *n < 1) return std::nullopt;
    return n;
}

// Release, purchase and viewing dates all come through here, so they are read with the same
// setting of the flag. A missing text gives no date.
std::optional<std::string> day_first_date(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return values::parse_date(*text, false);
}

// Keeps optional fields from holding an empty string, so "not given" has one form.
std::optional<std::string> nonempty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// When the guess finds no medium, the whole guess for the fallback replaces it, including its
// digital mark and its edition form.
values::MediumGuess medium_of(std::string_view text) {
    auto medium = values::guess_medium(text);
    if (medium.medium.empty()) medium = values::guess_medium(rows::kFallbackMedium);
    return medium;
}

// The order of the tests decides for profiles with several flags: one marked both BluRay and DVD
// becomes "Blu-ray". The custom text is read only when none of the four flags is set, and the
// medium from the settings only when there is no custom text either.
values::MediumGuess media_type(pugi::xml_node p, const ImportSettings& settings) {
    auto physical = [](std::string name) { return values::MediumGuess{std::move(name), false, EditionForm::Original}; };
    if (flag_at(p, {"MediaTypes", "UltraHD"})) return physical("UHD Blu-ray");
    // The 3D flag lies under Format and matters only for a Blu-ray; with UltraHD set it is not
    // looked at.
    if (flag_at(p, {"MediaTypes", "BluRay"})) {
        return physical(flag_at(p, {"Format", "Dimensions", "Dim3DBluRay"}) ? "Blu-ray 3D" : "Blu-ray");
    }
    if (flag_at(p, {"MediaTypes", "HDDVD"})) return physical("HD DVD");
    if (flag_at(p, {"MediaTypes", "DVD"})) return physical("DVD");
    if (auto custom = value(child(p, "MediaTypes"), "CustomMediaType")) return medium_of(*custom);
    return medium_of(settings.medium);
}

// Spaces and hyphens are removed before the length is tested: "0-12345-67890-5" becomes the 12
// digits "012345678905". The code stays text, so leading zeros survive. Anything outside 8 to 14
// characters, or with a character that is not a digit, gives no barcode.
std::optional<std::string> barcode(const std::optional<std::string>& upc) {
    if (!upc) return std::nullopt;
    auto digits = values::strip_spaces_and_hyphens(*upc);
    if (digits.size() < 8 || digits.size() > 14) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return digits;
}

// The region text of a profile's discs: single letters run together, anything else joined by ", ".
std::optional<std::string> region_text(pugi::xml_node p) {
    auto regions = child_values(child(p, "Regions"), "Region");
    // Needed before the test below, because all_of is true for an empty list and the result would
    // be an empty text instead of none.
    if (regions.empty()) return std::nullopt;
    // One entry that is not a single letter switches the whole list to commas: "A" and "B" give
    // "AB", "1" and "2" give "1, 2", and "A" and "1" give "A, 1".
    bool letters = std::all_of(regions.begin(), regions.end(), [](const std::string& r) {
        return r.size() == 1 && ((r[0] >= 'A' && r[0] <= 'Z') || (r[0] >= 'a' && r[0] <= 'z'));
    });
    std::string out;
    for (const auto& r : regions) {
        if (!out.empty() && !letters) out += ", ";
        out += r;
    }
    return out;
}

// The text after the last "-", ":" or en dash, trimmed; none when there is none or nothing follows.
std::optional<std::string> part_label(std::string_view title) {
    auto sep = last_separator(title);
    if (!sep) return std::nullopt;
    // The second member is used as the offset just behind the separator, whose length varies
    // because an en dash takes three bytes in UTF-8. "Film: Disc 2" gives "Disc 2".
    return nonempty(std::string(text::trim(title.substr(sep->second))));
}

// Every disc of an edition gets the same region text, since the profile lists its regions as a
// whole. Creating the id can fail, hence the Result.
Result<Disc> new_disc(const std::optional<std::string>& region, std::optional<std::string> label) {
    Disc disc;
    disc.id = TRY(Uuid::new_v7());
    disc.region = region;
    disc.label = std::move(label);
    return disc;
}

void read_ownership(Edition& edition, pugi::xml_node p, const ImportSettings& settings) {
    // An absent value equals none of the texts below, so it takes the ownership from the settings,
    // just like an unknown one.
    auto type = value(p, "CollectionType");
    if (type == "Owned") edition.ownership = Ownership::Owned;
    else if (type == "Ordered" || type == "Wish List") edition.ownership = Ownership::Wishlist;
    else edition.ownership = settings.ownership;
    // Comes after the collection type on purpose: a loan replaces whatever ownership was set
    // above, and the borrower is read only for a loan.
    if (!flag_at(p, {"LoanInfo", "Loaned"})) return;
    edition.ownership = Ownership::Lent;
    auto user = child(child(p, "LoanInfo"), "User");
    if (!user) return;
    std::string name;
    for (std::string_view part : {"FirstName", "LastName"}) {
        // A missing or blank part is skipped, so a borrower with a single name gets no stray
        // space.
        auto text = std::string(text::trim(attribute(user, part).value_or("")));
        if (text.empty()) continue;
        if (!name.empty()) name += ' ';
        name += text;
    }
    // A user element with both names blank leaves the edition lent to nobody named.
    edition.lent_to = nonempty(std::move(name));
}

void read_purchase(Edition& edition, pugi::xml_node p, const ImportSettings& settings) {
    auto info = child(p, "PurchaseInfo");
    auto price = child(info, "PurchasePrice");
    if (price) {
        // Price and currency are set together or not at all: an unreadable or zero price leaves no
        // currency behind either.
        if (auto cents = price_cents(trimmed_text(price))) {
            edition.purchase_price_cents = cents;
            auto currency = std::string(text::trim(attribute(price, "DenominationType").value_or("")));
            // The currency stated with the price wins, then the one in the settings; if both are
            // blank the price stands without one.
            if (currency.empty()) currency = settings.currency;
            edition.currency = nonempty(std::move(currency));
        }
    }
    // Place and date do not depend on the price and are kept without it.
    edition.store = value(info, "PurchasePlace");
    edition.purchase_date = day_first_date(value(info, "PurchaseDate"));
}

} // namespace

// Prepares the text for review_text, which handles the markup, by escaping each "<" that cannot
// begin a tag. "a < b" becomes "a &lt; b" and "<3" becomes "&lt;3", while "<b>", "</i>" and "<!--"
// pass unchanged.
std::string overview_text(std::string_view html) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    std::string guarded;
    guarded.reserve(html.size());
    for (std::size_t i = 0; i < html.size(); ++i) {
        // A zero character stands for "past the end", so a "<" as the last character is escaped
        // too.
        char next = i + 1 < html.size() ? html[i + 1] : '\0';
        char after = i + 2 < html.size() ? html[i + 2] : '\0';
        bool opens = letter(next) || next == '!' || (next == '/' && letter(after));
        if (html[i] == '<' && !opens) guarded += "&lt;";
        else guarded += html[i];
    }
    return std::string(text::trim(letterboxd::review_text(guarded)));
}

// Reads the number digit by digit instead of through floating point, so decimal prices are not
// distorted by binary rounding. "12.345" gives the digits "12345" with exponent -3; four of them
// are whole cents, 1234, and the dropped 5 rounds up to 1235. "1e3" gives 100000.
std::optional<std::int64_t> price_cents(std::string_view text) {
    // sign? digits ("." digits)? (e sign? digits)? with at least one digit before the exponent.
    std::size_t i = 0;
    bool negative = false;
    // The sign is read even though a negative price is refused later; the rest of the text still
    // has to be a number.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    std::int64_t exponent = 0; // value = digits × 10^exponent
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, any = true) digits.push_back(text[i]);
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, any = true) {
            digits.push_back(text[i]);
            // The digits are stored without the point, so each one behind it lowers the exponent
            // by one.
            --exponent;
        }
    }
    if (!any) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
        std::int64_t e = 0;
        bool e_digits = false;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, e_digits = true) {
            // The cap keeps a long run of exponent digits from overflowing.
            e = std::min<std::int64_t>(e * 10 + (text[i] - '0'), 1'000'000);
        }
        if (!e_digits) return std::nullopt;
        exponent += minus ? -e : e;
    }
    // The whole text must have been used up: "12 USD" and "1,50" are refused instead of being read
    // as 12 and 1.
    if (i != text.size()) return std::nullopt;
    auto first = digits.find_first_not_of('0');
    if (first == std::string::npos || negative) return std::nullopt; // zero or below: no price
    // Dropping leading zeros leaves the value alone, as the exponent counts from the right. It
    // matters for the length test below, where "0000012" must count as two digits.
    digits.erase(0, first);
    // cents = digits × 10^(exponent + 2), rounded half away from zero on the first dropped digit.
    std::int64_t shift = exponent + 2;
    // The number of digits in front of the cent boundary. "0.005" leaves the digit "5" with shift
    // -1, so the count is 0: no whole cents, and the 5 rounds up to one cent.
    auto whole_len = static_cast<std::int64_t>(digits.size()) + shift;
    // Thirteen digits fit easily in 64 bits, so the loop cannot overflow, and the exact limit is
    // tested at the end.
    if (whole_len > 13) return std::nullopt;
    if (whole_len < 0) return std::nullopt; // below half a cent
    std::int64_t cents = 0;
    for (std::int64_t k = 0; k < whole_len; ++k) {
        // Where the digits run out, zeros are filled in: "5" has one digit but needs three, which
        // gives 500.
        cents = cents * 10 + (k < static_cast<std::int64_t>(digits.size()) ? digits[static_cast<std::size_t>(k)] - '0' : 0);
    }
    if (whole_len < static_cast<std::int64_t>(digits.size()) && digits[static_cast<std::size_t>(whole_len)] >= '5') ++cents;
    // Tested after rounding, so "0.004", which comes to 0 cents, is refused, and so is an amount
    // that rounds past the maximum.
    if (cents < 1 || cents > kMaxPriceCents) return std::nullopt;
    return cents;
}

// Each language is entered under its English, French and, if there is one, native name. The keys
// come from name_key, and language_of must use the same function or nothing would match.
LanguageMap language_map(const std::vector<Language>& languages) {
    LanguageMap map;
    for (const auto& language : languages) {
        auto add = [&](const std::string& name) {
            // A name that leaves no key is skipped, so an empty key never points to a language.
            if (auto key = name_key(name); !key.empty()) map.emplace(std::move(key), language.code);
        };
        add(language.name_en);
        add(language.name_fr);
        if (language.native_name) add(*language.native_name);
    }
    return map;
}

namespace {

std::optional<std::string> language_of(const LanguageMap& languages, std::string_view text) {
    auto key = name_key(text);
    if (key.empty()) return std::nullopt; // a blank or punctuation-only name is no language
    auto found = languages.find(key);
    if (found == languages.end()) return std::nullopt;
    return found->second;
}

} // namespace

// The content text can name a language or a kind of track. If it is neither, it goes into the
// comment, so the text of an unknown language is not lost.
Result<AudioTrack> audio_track(pugi::xml_node track, const LanguageMap& languages) {
    AudioTrack audio;
    audio.id = TRY(Uuid::new_v7());
    auto content = value(track, "AudioContent").value_or("");
    audio.language_code = language_of(languages, content);
    audio.is_commentary = values::equals_ascii_nocase(content, "commentary");
    audio.is_audio_description = values::equals_ascii_nocase(content, "audio descriptive");
    if (!content.empty() && !audio.language_code && !audio.is_commentary && !audio.is_audio_description) {
        audio.comment = content;
    }
    if (auto format = value(track, "AudioFormat")) {
        // Three names are changed to other spellings; any other format is kept exactly as written.
        if (*format == "PCM") audio.codec = "LPCM";
        else if (*format == "DTS-HD High Resolution") audio.codec = "DTS-HD HRA";
        else if (*format == "DTS-HD Master Audio") audio.codec = "DTS-HD MA";
        else audio.codec = *format;
    }
    // The listed layouts are kept, the named ones become "1.0" or "2.0", and anything else leaves
    // the channels empty.
    if (auto channels = value(track, "AudioChannels")) {
        static constexpr std::string_view kSame[] = {"1.0", "2.0", "2.1", "4.0", "5.0", "5.1", "6.1", "7.1"};
        if (std::find(std::begin(kSame), std::end(kSame), *channels) != std::end(kSame)) audio.channels = *channels;
        else if (*channels == "Mono") audio.channels = "1.0";
        else if (*channels == "Stereo" || *channels == "Dolby Surround" || *channels == "2-Channel Stereo") audio.channels = "2.0";
    }
    return audio;
}

// Gives one track per text, in order and with repeats. As with audio, a text that is neither a
// known language nor "commentary" is kept as the comment.
Result<std::vector<SubtitleTrack>> name_match_step(const std::vector<std::string>& subtitles, const LanguageMap& languages) {
    std::vector<SubtitleTrack> tracks;
    for (const auto& text : subtitles) {
        SubtitleTrack track;
        track.id = TRY(Uuid::new_v7());
        track.language_code = language_of(languages, text);
        track.is_commentary = values::equals_ascii_nocase(text, "commentary");
        if (!track.language_code && !track.is_commentary) track.comment = text;
        tracks.push_back(std::move(track));
    }
    return tracks;
}

// The full name is preferred; a missing or blank one falls through to the short name, and a tag
// with neither is left out by the caller.
std::optional<std::string> tag_name(pugi::xml_node tag) {
    for (std::string_view name : {"FullName", "Name"}) {
        auto text = std::string(text::trim(attribute(tag, name).value_or("")));
        if (!text.empty()) return text;
    }
    return std::nullopt;
}

Result<ImportWork> read_work(pugi::xml_node m, const ImportSettings& settings, std::uint32_t row,
                             std::vector<InvalidValue>& invalid) {
    ImportWork entry;
    auto title = value(m, "Title").value_or("");
    auto year = positive_i32(value(m, "ProductionYear"));
    // A title that names a season gives two works, the series and the season below it. Original
    // title, sort title and running time are read only for movies.
    if (auto season = season_title(title)) {
        auto series = TRY(Work::with_title(season->series));
        series.kind = WorkKind::Series;
        entry.work = TRY(Work::with_title(season->label));
        entry.work.kind = WorkKind::Season;
        entry.work.number = season->number;
        // The id has to be taken before the series is moved into the entry. The production year
        // goes to the season, not to the series.
        entry.work.parent_id = series.id;
        entry.work.year = year;
        entry.series = std::move(series);
    } else {
        auto original = value(m, "OriginalTitle");
        // The original title, when present, becomes the main title, and the profile's own title is
        // added below as a localized one if the two differ.
        entry.work = TRY(Work::with_title(original ? *original : title));
        entry.work.kind = WorkKind::Movie;
        entry.work.year = year;
        if (original && *original != title) {
            WorkTitle localized;
            localized.id = TRY(Uuid::new_v7());
            localized.kind = TitleKind::Localized;
            localized.title = title;
            // Without a title language in the settings the localized title is stored with no
            // language.
            if (!settings.title_language.empty()) localized.language_code = settings.title_language;
            entry.work.titles.push_back(std::move(localized));
        }
        if (auto sort = value(m, "SortTitle")) {
            std::vector<std::string> known{title};
            if (original) known.push_back(*original);
            entry.work.sort_as = title_match_keys(*sort, known, std::nullopt);
        }
        entry.work.runtime_min = positive_i32(value(m, "RunningTime"));
    }

    // From here on seasons and movies are treated alike, so entry.work must have been assigned in
    // both branches above.
    auto& work = entry.work;
    if (auto overview = value(m, "Overview")) work.overview = nonempty(overview_text(*overview));
    work.studios = child_values(child(m, "Studios"), "Studio");
    for (std::string_view column : {"CountryOfOrigin", "CountryOfOrigin2", "CountryOfOrigin3"}) {
        auto text = value(m, column);
        if (!text) continue;
        if (auto code = values::parse_country(*text, settings.countries)) {
            // The three columns can name the same country more than once; the first mention sets
            // its place in the list.
            if (std::find(work.countries.begin(), work.countries.end(), *code) == work.countries.end()) {
                work.countries.push_back(std::move(*code));
            }
        } else {
            // An unknown country does not stop the import. It is reported with its column, its
            // text and the row number, and the other columns are still read.
            invalid.push_back({std::string(column), *text, row});
        }
    }
    if (auto film = attribute(child(m, "Review"), "Film")) {
        auto rating = positive_i32(std::string(text::trim(*film)));
        // Ratings from 1 to 10 are taken; 0, text and larger numbers leave the work unrated.
        if (rating && *rating <= 10) work.personal_rating = rating;
    }
    for (auto event = child(child(m, "Events"), "Event"); event; event = event.next_sibling()) {
        // next_sibling goes through every node, including text and elements of other names, so
        // each one is checked again.
        if (event.type() != pugi::node_element || std::string_view(event.name()) != "Event") continue;
        // An event without a type differs from "Watched" as well and is skipped.
        if (value(event, "EventType") != "Watched") continue;
        Viewing viewing;
        viewing.id = TRY(Uuid::new_v7());
        viewing.watched_on = day_first_date(value(event, "Timestamp"));
        viewing.notes = value(event, "Note");
        work.viewings.push_back(std::move(viewing));
    }
    entry.genres = values::dedupe_by_key(child_values(child(m, "Genres"), "Genre"));
    return entry;
}

// Appends one disc for each child profile that title_match_step returns, labelled with the part of
// the child's title behind the separator. The work may be null, and the discs then belong to the
// edition alone.
Result<void> part_discs(const Profiles& profiles, const BoxSetGroups& groups, std::size_t profile,
                        const std::optional<std::string>& region, std::vector<Disc>& discs, ImportWork* work) {
    for (auto c : title_match_step(groups.children_of(profile), profiles, profiles.title(profile))) {
        discs.push_back(TRY(new_disc(region, part_label(profiles.title(c)))));
        // The work stores the position of the disc just appended, so the list must not be
        // reordered or shortened afterwards.
        if (work) work->discs.push_back(discs.size() - 1);
    }
    return {};
}

Result<ImportRow> read_dvd(const Profiles& profiles, const BoxSetGroups& groups, std::size_t index,
                           const ImportSettings& settings, const LanguageMap& languages) {
    const auto p = profiles[index];
    // Row numbers start at 1 and follow the position in the profile list, not among the top
    // profiles, so they can skip numbers. The cap keeps the conversion to 32 bits from wrapping.
    const auto row_number = static_cast<std::uint32_t>(std::min<std::size_t>(index + 1, UINT32_MAX));
    ImportRow row;
    auto member_list = members(profiles, groups, index);
    // The members can include the profile itself. Works are created in member order, and the disc
    // step below relies on that to pair them by position.
    for (auto m : member_list) {
        const auto member = m == index ? p : profiles[m];
        row.works.push_back(TRY(read_work(member, settings, row_number, row.invalid)));
    }

    auto medium = media_type(p, settings);
    Edition& edition = row.edition;
    edition.id = TRY(EditionId::generate());
    // Only the name is moved out; the digital mark and the form are still read from the same guess
    // below.
    edition.medium = std::move(medium.medium);
    edition.nature = medium.digital ? EditionNature::Digital : EditionNature::Physical;
    edition.form = medium.form;
    edition.label = value(p, "DistTrait");
    edition.ean_upc = barcode(value(p, "UPC"));
    auto companies = child(child(p, "MediaCompanies"), "MediaCompany");
    edition.publisher = first_nonempty_child_text(companies, "MediaCompany");
    edition.release_date = day_first_date(value(p, "ReleaseDate"));
    edition.copy_number = value(p, "CollectionNumber");
    // A profile without a case type keeps the default packaging, while one with an unknown type
    // becomes Other.
    if (auto case_type = value(p, "CaseType")) edition.packaging = values::parse_packaging(*case_type).value_or(Packaging::Other);
    edition.slipcover = flag_at(p, {"CaseSlipCover"});
    read_ownership(edition, p, settings);
    read_purchase(edition, p, settings);
    edition.notes = value(p, "Notes");
    edition.bonus_text = value(child(p, "Features"), "OtherFeatures");
    for (auto track = child(child(p, "Audio"), "AudioTrack"); track; track = track.next_sibling()) {
        if (track.type() != pugi::node_element || std::string_view(track.name()) != "AudioTrack") continue;
        edition.audio_tracks.push_back(TRY(audio_track(track, languages)));
    }
    edition.subtitle_tracks = TRY(name_match_step(child_values(child(p, "Subtitles"), "Subtitle"), languages));
    // With several works the edition carries the profile's title, which replaces the label read
    // from DistTrait above.
    if (row.works.size() >= 2) edition.label = title_of(p);
    // Needs the finished works, since each item points to one by its id.
    for (const auto& work : row.works) edition.items.push_back({TRY(Uuid::new_v7()), work.work.id, std::nullopt});

    auto region = region_text(p);
    // The profile's own children come first and are not linked to a work.
    TRY(part_discs(profiles, groups, index, region, edition.discs, nullptr));
    // When the profile is its own only member, its children have just been added, and the loop
    // would add them a second time.
    if (!(member_list.size() == 1 && member_list.front() == index)) {
        for (std::size_t j = 0; j < member_list.size() && j < row.works.size(); ++j) {
            // The pointer into row.works is good for this call because no works are added after
            // the first loop.
            TRY(part_discs(profiles, groups, member_list[j], region, edition.discs, &row.works[j]));
        }
    }
    // The profile's own disc list is used only when no child profile gave a disc, so the same
    // discs are not counted twice.
    if (edition.discs.empty()) {
        for (auto disc = child(child(p, "Discs"), "Disc"); disc; disc = disc.next_sibling()) {
            if (disc.type() != pugi::node_element || std::string_view(disc.name()) != "Disc") continue;
            edition.discs.push_back(TRY(new_disc(region, value(disc, "DescriptionSideA"))));
        }
    }
    // The region is stored on discs, so if none was found a single unlabelled disc is added to
    // carry it.
    if (edition.discs.empty() && region) edition.discs.push_back(TRY(new_disc(region, std::nullopt)));

    std::vector<std::string> tags;
    auto add_tags = [&](pugi::xml_node profile) {
        for (auto tag = child(child(profile, "Tags"), "Tag"); tag; tag = tag.next_sibling()) {
            if (tag.type() != pugi::node_element || std::string_view(tag.name()) != "Tag") continue;
            if (auto name = tag_name(tag)) tags.push_back(std::move(*name));
        }
    };
    add_tags(p);
    for (auto m : member_list) {
        // The profile's own tags are already in the list, ahead of those of the other members.
        if (m != index) add_tags(profiles[m]);
    }
    row.tags = values::dedupe_by_key(std::move(tags));
    row.cover_id = profile_id(p);
    row.row = row_number;
    return row;
}

// Rows are built and handed over one at a time in the order of groups.top, so a caller need not
// hold a large collection in memory.
Result<void> each_row(const Profiles& profiles, const ImportSettings& settings, const std::vector<Language>& languages,
                      const rows::RowTaker& take) {
    auto groups = group_box_sets(profiles);
    auto map = language_map(languages);
    for (auto entry : groups.top) {
        auto row = TRY(read_dvd(profiles, groups, entry, settings, map));
        // A failure from the taker ends the run; rows passed on before it have already been taken.
        TRY(take(std::move(row)));
    }
    return {};
}

// Keeps all rows in memory at once. If a row fails, the error is returned and the rows gathered so
// far are dropped.
Result<std::vector<ImportRow>> read_rows(const Profiles& profiles, const ImportSettings& settings,
                                         const std::vector<Language>& languages) {
    std::vector<ImportRow> rows;
    TRY(each_row(profiles, settings, languages, [&](ImportRow row) -> Result<void> {
        rows.push_back(std::move(row));
        return {};
    }));
    return rows;
}

} // namespace catalog_core::dvdprofiler
