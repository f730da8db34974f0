// Normalisers for the words that describe a copy: media, kinds, countries, conditions, statuses
// and packaging.
#include <array>

#include "catalog_core/text/unicode.hpp"
#include "catalog_core/import/values.hpp"

namespace catalog_core::values {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& parts) {
    for (auto p : parts) {
        if (contains(text, p)) return true;
    }
    return false;
}

// Walks the space-separated words and stops at the first one that passes. Runs of spaces give
// empty pieces, which `space > start` keeps from `test`. After the last word `start` becomes size
// + 1, which ends the loop, and an empty text gives false.
bool any_word(std::string_view words, bool (*test)(std::string_view)) {
    std::size_t start = 0;
    while (start <= words.size()) {
        auto space = words.find(' ', start);
        if (space == std::string_view::npos) space = words.size();
        if (space > start && test(words.substr(start, space - start))) return true;
        start = space + 1;
    }
    return false;
}

// A medium name that guess_medium takes as it stands, matched whole and without regard to ASCII
// case, before any guessing from words. `digital` decides the result: a digital name gets no
// edition form, a disc or tape gets EditionForm::Original.
struct Canonical {
    std::string_view name;
    bool digital;
};
constexpr std::array<Canonical, 10> kCanonical{{
    {"UHD Blu-ray", false}, {"Blu-ray", false}, {"Blu-ray 3D", false}, {"DVD", false}, {"HD DVD", false},
    {"LaserDisc", false}, {"VHS", false}, {"WEB-DL", true}, {"WEBRip", true}, {"HDTV", true},
}};

} // namespace

// The order of the tests carries the meaning, since the names contain one another: "bluray3d" also
// holds "bluray", and "hddvd" also holds "dvd", so the narrower name must come first. For "4k
// bluray" the "4k" test answers UHD Blu-ray before the plain Blu-ray test is reached. The short
// "3d", "bd" and "ld" must be whole words, because as substrings they would turn up inside others,
// as "ld" does in "gold".
std::optional<std::string> medium_from_words(std::string_view words, std::string_view compact) {
    if (contains(compact, "bluray3d") || contains(compact, "bd3d") || has_word(words, "3d")) return "Blu-ray 3D";
    if (contains(compact, "uhd") || contains(compact, "4k") || contains(compact, "ultrahd")) return "UHD Blu-ray";
    if (contains(compact, "hddvd")) return "HD DVD";
    if (contains(compact, "bluray") || contains(compact, "blueray") || has_word(words, "bd")) return "Blu-ray";
    if (contains(compact, "dvd")) return "DVD";
    if (contains(compact, "laserdisc") || has_word(words, "ld")) return "LaserDisc";
    if (contains(compact, "vhs")) return "VHS";
    return std::nullopt;
}

// Works from the surest evidence to the weakest: an exact canonical name, then words that tell how
// the copy was made, then digital stores, then the name of a medium. Text that nothing recognises
// comes back trimmed as its own medium name, as a physical original.
MediumGuess guess_medium(std::string_view text) {
    auto trimmed = text::trim(text);
    for (const auto& c : kCanonical) {
        if (equals_ascii_nocase(trimmed, c.name)) {
            if (c.digital) return {std::string(c.name), true, std::nullopt};
            return {std::string(c.name), false, EditionForm::Original};
        }
    }
    std::string words = normalise_words(trimmed);
    std::string compact = compact_words(words);
    // Spaces at both ends let " dvd r " match at the start or end of the text too, while "dvd
    // region" does not match, because its "r" is not a word of its own.
    std::string spaced = " " + words + " ";

    std::optional<EditionForm> form;
    // Holds for the forms that are files; only the burned copy below resets it. It is used only
    // when a form was found.
    bool digital = true;
    if (contains(compact, "remux")) {
        form = EditionForm::Remux;
    } else if (has_word(words, "iso")) {
        form = EditionForm::Iso;
    } else if (contains(compact, "bdmv") || contains(compact, "videots") || contains(compact, "fulldisc")) {
        form = EditionForm::DiscFolder;
    } else if (any_word(words, [](std::string_view w) { return w.size() >= 3 && w.substr(w.size() - 3) == "rip" && w != "webrip"; }) ||
               has_word(words, "encode") || contains(compact, "encodage")) {
        form = EditionForm::Encode;
    } else if (contains(compact, "grave") || has_word(words, "burned") || has_word(words, "burnt") || contains(spaced, " dvd r ") ||
               contains(spaced, " bd r ") || contains(spaced, " bd re ") || contains(spaced, " dvd rw ")) {
        form = EditionForm::BurnedCopy;
        digital = false;
    }
    if (form) {
        auto medium = medium_from_words(words, compact);
        if (!medium) {
            // The form alone can still tell the medium. A folder named for "videots" is a DVD and
            // other disc folders count as Blu-ray. "bdrip" has no separate word "bd", so
            // medium_from_words finds nothing in it, and this branch supplies "Blu-ray".
            if (*form == EditionForm::DiscFolder) medium = contains(compact, "videots") ? "DVD" : "Blu-ray";
            else if (*form == EditionForm::Encode && (contains(compact, "bdrip") || contains(compact, "brrip"))) medium = "Blu-ray";
            else medium = std::string(trimmed);
        }
        return {std::move(*medium), digital, form};
    }
    constexpr std::array<std::string_view, 11> kStores{"digital", "numerique", "dematerialise", "itunes", "vudu", "movies anywhere",
                                                       "google play", "amazon", "ultraviolet", "streaming", "download"};
    // Must come before the search for a medium: "digital 4k" is a digital copy, while
    // medium_from_words would make a UHD Blu-ray of its "4k". The text is kept as written, so the
    // store's name survives.
    if (contains_any(words, kStores)) return {std::string(trimmed), true, std::nullopt};
    auto medium = medium_from_words(words, compact);
    return {medium ? std::move(*medium) : std::string(trimmed), false, EditionForm::Original};
}

// Narrower than the store list in guess_medium: a store name such as "itunes" alone gives false
// here.
bool is_digital_word(std::string_view text) {
    std::string words = normalise_words(text);
    return contains(words, "digital") || contains(words, "numerique");
}

// Series words are tested first, so a text with words of both kinds is a Series.
std::optional<WorkKind> parse_kind(std::string_view text) {
    std::string words = normalise_words(text);
    constexpr std::array<std::string_view, 6> kSeries{"serie", "series", "tv", "show", "saison", "season"};
    if (contains_any(words, kSeries)) return WorkKind::Series;
    if (contains(words, "movie") || contains(words, "film")) return WorkKind::Movie;
    return std::nullopt;
}

// Tries the fixed spellings and two-letter codes first and `names` last. The lookup uses the
// normalised words, so the keys of `names` must be in that same form.
std::optional<std::string> parse_country(std::string_view text, const CountryNames& names) {
    auto trimmed = text::trim(text);
    std::string words = normalise_words(trimmed);
    // "UK" is the usual name of the United Kingdom, whose code is GB; it must not pass as a code.
    if (words == "uk") return "GB";
    // Setting bit 0x20 lowers an ASCII letter, so one range test covers both cases; a two-byte
    // accented letter also has size 2 but falls outside the range. Any two letters pass as a code,
    // without a look into `names`: "fr" becomes "FR".
    if (trimmed.size() == 2 && ((trimmed[0] | 0x20) >= 'a' && (trimmed[0] | 0x20) <= 'z') &&
        ((trimmed[1] | 0x20) >= 'a' && (trimmed[1] | 0x20) <= 'z')) {
        return std::string{static_cast<char>(trimmed[0] & ~0x20), static_cast<char>(trimmed[1] & ~0x20)};
    }
    for (std::string_view us : {"us", "usa", "etats unis d amerique", "united states of america"}) {
        if (words == us) return "US";
    }
    for (std::string_view gb : {"england", "angleterre", "great britain", "grande bretagne"}) {
        if (words == gb) return "GB";
    }
    auto found = names.find(words);
    if (found != names.end()) return found->second;
    return std::nullopt;
}

// Phrases are tested before the words inside them: "comme neuf" must give Mint before "neuf" gives
// Sealed, and "tres bon" must give Mint before "bon" gives Good.
std::optional<Condition> parse_condition(std::string_view text) {
    std::string w = normalise_words(text);
    if (contains_any(w, std::array<std::string_view, 5>{"comme neuf", "like new", "mint", "excellent", "tres bon"})) return Condition::Mint;
    if (contains_any(w, std::array<std::string_view, 3>{"sealed", "blister", "scelle"})) return Condition::Sealed;
    // "new" has to be the whole text, while "neuf" may stand among other words.
    if (contains(w, "neuf") || w == "new") return Condition::Sealed;
    if (contains_any(w, std::array<std::string_view, 5>{"damaged", "abime", "poor", "mauvais", "raye"})) return Condition::Damaged;
    if (contains_any(w, std::array<std::string_view, 3>{"worn", "use", "fair"})) return Condition::Worn;
    if (contains(w, "acceptable") || contains(w, "moyen")) return Condition::Worn;
    if (contains(w, "good") || contains(w, "bon")) return Condition::Good;
    return std::nullopt;
}

// The first match wins, and text that matches nothing gives none, which leaves the choice to the
// caller.
std::optional<Ownership> parse_ownership(std::string_view text) {
    std::string w = normalise_words(text);
    if (contains_any(w, std::array<std::string_view, 4>{"wish", "souhait", "on order", "commande"})) return Ownership::Wishlist;
    if (contains_any(w, std::array<std::string_view, 4>{"lent", "loan", "prete", "pret"})) return Ownership::Lent;
    // A copy offered for sale is still owned; only one already sold changes status.
    if (contains(w, "for sale") || contains(w, "a vendre")) return Ownership::Owned;
    if (contains(w, "sold") || contains(w, "vendu")) return Ownership::Sold;
    if (contains(w, "digital") || contains(w, "numerique")) return Ownership::Owned;
    // Must stay above the next test, whose "collection" would otherwise read "not in collection"
    // as Owned.
    if (contains(w, "not in collection") || contains(w, "pas dans")) return std::nullopt;
    if (contains_any(w, std::array<std::string_view, 3>{"own", "possede", "collection"})) return Ownership::Owned;
    // Marks from a yes/no column, compared whole because "1" or "x" could occur inside other text.
    if (w == "1" || w == "x" || w == "yes" || w == "oui") return Ownership::Owned;
    return std::nullopt;
}

// Special packagings come before the generic words, so "coffret slim" is a BoxSet and not a
// KeepCase. Most tests use the compact form, so that "steel book" and "steelbook" read alike.
std::optional<Packaging> parse_packaging(std::string_view text) {
    std::string w = normalise_words(text);
    std::string c = compact_words(w);
    if (contains(c, "steelbook")) return Packaging::Steelbook;
    if (contains(c, "digibook")) return Packaging::Digibook;
    if (contains(c, "mediabook")) return Packaging::Mediabook;
    // The shared stem takes both "digipack" and "digipak".
    if (contains(c, "digipa")) return Packaging::Digipack;
    if (contains(c, "boxset") || contains(c, "coffret")) return Packaging::BoxSet;
    if (contains(c, "keepcase") || contains(c, "amaray")) return Packaging::KeepCase;
    if (contains_any(c, std::array<std::string_view, 3>{"standard", "boitier", "slim"})) return Packaging::KeepCase;
    if (w == "other" || w == "autre") return Packaging::Other;
    return std::nullopt;
}

} // namespace catalog_core::values
