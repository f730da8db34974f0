/*
 * Holds the workbook's words as one compile-time table and answers lookups by label, key and
 * language. The numeric value of an ExcelLabel doubles as the row index, so the compiler checks
 * the row order before any lookup can rely on it. A second array, derived from the table, holds
 * the keys alone; LabelTextsCodec::read searches it and casts the index it finds back to an
 * ExcelLabel. Text then comes by one of two paths: label_text picks a language column of a row,
 * while lookup_label takes the text that came with the options and falls back to the key. Nothing
 * here changes at run time.
 */
#include "catalog_core/export/excel_options.hpp"

namespace catalog_core::excel {

namespace {

using L = ExcelLabel;

// The page's copy (frontend/src/lib/excelLabels.generated.ts) is generated from this table.
constexpr std::array<LabelTexts, kLabelCount> kLabels{{
    {L::SheetMovies, "sheetMovies", "Movies", "Films", "Filme"},
    {L::SheetEditions, "sheetEditions", "Editions", "Éditions", "Editionen"},
    {L::SheetVideo, "sheetVideo", "Video", "Vidéo", "Video"},
    {L::SheetAudio, "sheetAudio", "Audio", "Audio", "Audio"},
    {L::SheetSubtitles, "sheetSubtitles", "Subtitles", "Sous-titres", "Untertitel"},
    {L::SheetFiles, "sheetFiles", "Files", "Fichiers", "Dateien"},
    {L::Title, "title", "Title", "Titre", "Titel"},
    {L::OriginalTitle, "originalTitle", "Original title", "Titre original", "Originaltitel"},
    {L::SortTitle, "sortTitle", "Sort title", "Titre de tri", "Sortiertitel"},
    {L::Year, "year", "Year", "Année", "Jahr"},
    {L::Kind, "kind", "Type", "Type", "Typ"},
    {L::Category, "category", "Category", "Catégorie", "Kategorie"},
    {L::Genres, "genres", "Genres", "Genres", "Genres"},
    {L::Tags, "tags", "Tags", "Étiquettes", "Schlagwörter"},
    {L::Runtime, "runtime", "Runtime (min)", "Durée (min)", "Laufzeit (Min.)"},
    {L::ReleaseDate, "releaseDate", "Release date", "Date de sortie", "Erscheinungsdatum"},
    {L::Releases, "releases", "Release dates", "Dates de sortie", "Veröffentlichungen"},
    {L::Certification, "certification", "Age rating", "Classification", "Altersfreigabe"},
    {L::Countries, "countries", "Production countries", "Pays de production", "Produktionsländer"},
    {L::Studios, "studios", "Studios", "Studios", "Studios"},
    {L::OriginalLanguages, "originalLanguages", "Original languages", "Langues originales", "Originalsprachen"},
    {L::Directors, "directors", "Directors", "Réalisation", "Regie"},
    {L::Writers, "writers", "Writers", "Scénario", "Drehbuch"},
    {L::Cast, "cast", "Cast", "Distribution", "Besetzung"},
    {L::EditionCount, "editionCount", "Editions", "Éditions", "Editionen"},
    {L::PersonalRating, "personalRating", "My rating (stars)", "Ma note (étoiles)", "Meine Bewertung (Sterne)"},
    {L::Liked, "liked", "Liked (heart)", "Coup de cœur", "Favorit (Herz)"},
    {L::ViewingCount, "viewingCount", "Viewings", "Visionnages", "Sichtungen"},
    {L::LastWatched, "lastWatched", "Last watched", "Dernier visionnage", "Zuletzt gesehen"},
    {L::Watchlist, "watchlist", "To watch since", "À voir depuis", "Vorgemerkt seit"},
    {L::Tmdb, "tmdb", "TMDB id", "Identifiant TMDB", "TMDB-ID"},
    {L::Imdb, "imdb", "IMDb id", "Identifiant IMDb", "IMDb-ID"},
    {L::Overview, "overview", "Overview", "Synopsis", "Handlung"},
    {L::Notes, "notes", "Notes", "Notes", "Notizen"},
    {L::AddedAt, "addedAt", "Added", "Ajouté le", "Hinzugefügt"},
    {L::OutsideCollection, "outsideCollection", "Outside the collection", "Hors collection", "Außerhalb der Sammlung"},
    {L::Movie, "movie", "Movie", "Film", "Film"},
    {L::Edition, "edition", "Edition", "Édition", "Edition"},
    {L::Label, "label", "Label", "Libellé", "Bezeichnung"},
    {L::Medium, "medium", "Medium", "Support", "Medium"},
    {L::Nature, "nature", "Nature", "Nature", "Art"},
    {L::Form, "form", "Form", "Forme", "Form"},
    {L::Ownership, "ownership", "Status", "Statut", "Status"},
    {L::LentTo, "lentTo", "Lent to", "Prêté à", "Verliehen an"},
    {L::LentOn, "lentOn", "Lent on", "Prêté le", "Verliehen am"},
    {L::Publisher, "publisher", "Publisher", "Éditeur", "Label"},
    {L::Country, "country", "Country", "Pays", "Land"},
    {L::EanUpc, "eanUpc", "EAN / UPC", "EAN / UPC", "EAN / UPC"},
    {L::PurchaseDate, "purchaseDate", "Purchase date", "Date d’achat", "Kaufdatum"},
    {L::Price, "price", "Price paid", "Prix payé", "Bezahlter Preis"},
    {L::Currency, "currency", "Currency", "Devise", "Währung"},
    {L::Store, "store", "Store", "Magasin", "Händler"},
    {L::Packaging, "packaging", "Packaging", "Boîtier", "Verpackung"},
    {L::Slipcover, "slipcover", "Slipcover", "Fourreau", "Schuber"},
    {L::CopyNumber, "copyNumber", "Copy number", "Numéro d’exemplaire", "Exemplarnummer"},
    {L::Condition, "condition", "Condition", "État", "Zustand"},
    {L::Location, "location", "Location", "Emplacement", "Standort"},
    {L::HiddenFromShelf, "hiddenFromShelf", "Hidden from the edition view", "Masquée dans la vue des éditions",
     "In der Editionsansicht ausgeblendet"},
    {L::DiscCount, "discCount", "Discs", "Disques", "Discs"},
    {L::Resolution, "resolution", "Resolution", "Résolution", "Auflösung"},
    {L::DynamicRange, "dynamicRange", "Dynamic range", "Plage dynamique", "Dynamikumfang"},
    {L::ThreeD, "threeD", "3D", "3D", "3D"},
    {L::Format3d, "format3d", "3D format", "Format 3D", "3D-Format"},
    {L::AudioLanguages, "audioLanguages", "Audio languages", "Langues audio", "Audiosprachen"},
    {L::SubtitleLanguages, "subtitleLanguages", "Subtitle languages", "Langues des sous-titres", "Untertitelsprachen"},
    {L::Bonus, "bonus", "Extras", "Bonus", "Extras"},
    {L::Disc, "disc", "Disc", "Disque", "Disc"},
    {L::Position, "position", "#", "N°", "Nr."},
    {L::Codec, "codec", "Codec", "Codec", "Codec"},
    {L::Width, "width", "Width", "Largeur", "Breite"},
    {L::Height, "height", "Height", "Hauteur", "Höhe"},
    {L::FrameRate, "frameRate", "Frame rate", "Fréquence d’images", "Bildrate"},
    {L::BitDepth, "bitDepth", "Bit depth", "Profondeur de couleur", "Farbtiefe"},
    {L::DvProfile, "dvProfile", "Dolby Vision profile", "Profil Dolby Vision", "Dolby-Vision-Profil"},
    {L::AspectRatio, "aspectRatio", "Aspect ratio", "Format d’image", "Seitenverhältnis"},
    {L::Bitrate, "bitrate", "Bitrate (kb/s)", "Débit (kb/s)", "Bitrate (kb/s)"},
    {L::Language, "language", "Language", "Langue", "Sprache"},
    {L::Variant, "variant", "Variant", "Variante", "Variante"},
    {L::Channels, "channels", "Channels", "Canaux", "Kanäle"},
    {L::ObjectFormat, "objectFormat", "Object audio", "Audio objet", "Objektbasierter Ton"},
    {L::Commentary, "commentary", "Commentary", "Commentaire", "Kommentar"},
    {L::AudioDescription, "audioDescription", "Audio description", "Audiodescription", "Audiodeskription"},
    {L::Comment, "comment", "Comment", "Remarque", "Bemerkung"},
    {L::Format, "format", "Format", "Format", "Format"},
    {L::Forced, "forced", "Forced", "Forcés", "Erzwungen"},
    {L::Sdh, "sdh", "SDH", "SME", "Für Hörgeschädigte"},
    {L::SubtitleCommentary, "subtitleCommentary", "Commentary", "Commentaire", "Kommentar"},
    {L::FileRole, "fileRole", "Role", "Rôle", "Rolle"},
    {L::CurrentName, "currentName", "File name", "Nom du fichier", "Dateiname"},
    {L::OriginalName, "originalName", "Original name", "Nom d’origine", "Ursprünglicher Name"},
    {L::ReleaseName, "releaseName", "Release name", "Nom de la release", "Release-Name"},
    {L::Container, "container", "Container", "Conteneur", "Container"},
    {L::SizeGb, "sizeGb", "Size (GB)", "Taille (Go)", "Größe (GB)"},
    {L::Hashes, "hashes", "Hashes", "Empreintes", "Fingerabdrücke"},
    {L::Locations, "locations", "Locations", "Emplacements", "Speicherorte"},
    {L::Links, "links", "Links", "Liens", "Links"},
    {L::Yes, "yes", "Yes", "Oui", "Ja"},
    {L::AllAges, "allAges", "All ages", "Tous publics", "Ohne Altersbeschränkung"},
    {L::KindMovie, "kindMovie", "Movie", "Film", "Film"},
    {L::KindSeries, "kindSeries", "Series", "Série", "Serie"},
    {L::KindSeason, "kindSeason", "Season", "Saison", "Staffel"},
    {L::KindEpisode, "kindEpisode", "Episode", "Épisode", "Episode"},
    {L::NaturePhysical, "naturePhysical", "Physical", "Physique", "Physisch"},
    {L::NatureDigital, "natureDigital", "Digital", "Numérique", "Digital"},
    {L::FormOriginal, "formOriginal", "Original", "Original", "Original"},
    {L::FormBurnedCopy, "formBurnedCopy", "Burned copy", "Copie gravée", "Gebrannte Kopie"},
    {L::FormIso, "formIso", "ISO", "ISO", "ISO"},
    {L::FormDiscFolder, "formDiscFolder", "Disc folder (BDMV, VIDEO_TS)", "Dossier de disque (BDMV, VIDEO_TS)",
     "Disc-Ordner (BDMV, VIDEO_TS)"},
    {L::FormRemux, "formRemux", "Remux", "Remux", "Remux"},
    {L::FormEncode, "formEncode", "Encode", "Encodage", "Encode"},
    {L::OwnershipOwned, "ownershipOwned", "Owned", "Possédée", "Im Besitz"},
    {L::OwnershipWishlist, "ownershipWishlist", "Wishlist", "Souhaitée", "Wunschliste"},
    {L::OwnershipLent, "ownershipLent", "Lent", "Prêtée", "Verliehen"},
    {L::OwnershipSold, "ownershipSold", "Sold", "Vendue", "Verkauft"},
    {L::RoleMain, "roleMain", "Main", "Principal", "Hauptdatei"},
    {L::RoleExtra, "roleExtra", "Extra", "Bonus", "Extra"},
    {L::RoleAudio, "roleAudio", "Audio", "Audio", "Audio"},
    {L::RoleSubtitle, "roleSubtitle", "Subtitle", "Sous-titres", "Untertitel"},
    {L::RoleOther, "roleOther", "Other", "Autre", "Andere"},
    {L::PackagingKeepCase, "packagingKeepCase", "Standard case", "Boîtier standard", "Standardhülle"},
    {L::PackagingSteelbook, "packagingSteelbook", "Steelbook", "Steelbook", "Steelbook"},
    {L::PackagingDigibook, "packagingDigibook", "Digibook", "Digibook", "Digibook"},
    {L::PackagingMediabook, "packagingMediabook", "Mediabook", "Mediabook", "Mediabook"},
    {L::PackagingDigipack, "packagingDigipack", "Digipack", "Digipack", "Digipack"},
    {L::PackagingBoxSet, "packagingBoxSet", "Box set", "Coffret", "Box-Set"},
    {L::PackagingOther, "packagingOther", "Other", "Autre", "Andere"},
    {L::ConditionSealed, "conditionSealed", "Sealed", "Sous blister", "Versiegelt"},
    {L::ConditionMint, "conditionMint", "Mint", "Comme neuf", "Neuwertig"},
    {L::ConditionGood, "conditionGood", "Good", "Bon", "Gut"},
    {L::ConditionWorn, "conditionWorn", "Worn", "Usé", "Abgenutzt"},
    {L::ConditionDamaged, "conditionDamaged", "Damaged", "Abîmé", "Beschädigt"},
}};

// Compares the enumerator stored in each row with the row's index. Swapped, repeated or misplaced
// rows make it false: if Title (6) and OriginalTitle (7) changed places, index 6 would hold the
// value 7 and the loop would stop there. The language columns are not compared, so a text in the
// wrong column goes unnoticed.
constexpr bool in_declaration_order() {
    // The loop also meets rows left out at the end: the array has a fixed size and fills them with
    // zeroed entries, whose label is 0 (SheetMovies) and so differs from their index.
    for (std::size_t i = 0; i < kLabels.size(); ++i)
        if (static_cast<std::size_t>(kLabels[i].label) != i) return false;
    return true;
}
// A wrong order stops the build here. Without this check label_key would return the key of another
// label, and the codec would file the page's texts under the wrong enumerator, both without an
// error at run time. A new label therefore needs its row at the same place as its enumerator.
static_assert(in_declaration_order(), "each label stands at its enumerator's place");
// Ties the hand-written count to the enum: enumerators count from 0, so ConditionDamaged is 130
// and 130 + 1 gives 131. The enumerator named here has to be the last one of the enum, and a label
// inserted before it shifts its value, so kLabelCount must grow in the same change.
static_assert(static_cast<std::size_t>(L::ConditionDamaged) + 1 == kLabelCount);

// Copies the key column into an array of its own. Inside the table the keys lie apart, with the
// other columns between them, while a span of string_view needs them side by side. Deriving the
// array from the table leaves no second list to keep in step by hand.
constexpr std::array<std::string_view, kLabelCount> keys_of() {
    std::array<std::string_view, kLabelCount> out{};
    // The index is carried over unchanged, so key i belongs to the enumerator with value i; for
    // example out[9] is "year", because Year is 9.
    for (std::size_t i = 0; i < kLabels.size(); ++i) out[i] = kLabels[i].key;
    return out;
}
// Built by the compiler, so it has static storage and the span handed out by label_keys stays
// valid for the whole run. The views in it point at string literals.
constexpr auto kKeys = keys_of();

} // namespace

// Hands out the table by reference without a copy; the reference stays valid for the whole run,
// and callers may use the numeric value of a label as the index.
const std::array<LabelTexts, kLabelCount>& label_table() { return kLabels; }

// The order is part of the contract: LabelTextsCodec::read finds a key by linear search and turns
// its position straight into an ExcelLabel. Sorting or filtering this list would assign texts to
// the wrong labels. Renaming a key makes the reader refuse records that still use the old
// spelling.
std::span<const std::string_view> label_keys() { return kKeys; }

// Direct indexing without a bounds check, so the label has to be a declared enumerator; a number
// cast to ExcelLabel must be below kLabelCount. The view points at a literal and never expires.
std::string_view label_key(ExcelLabel label) { return kLabels[static_cast<std::size_t>(label)].key; }

// Codes are compared exactly, in lower case and without a region: "fr" gives the French column,
// while "FR" or "fr-CA" falls through to English. A further language needs a column in LabelTexts,
// a branch here and an entry in kLabelLanguages.
std::string_view label_text(const LabelTexts& label, std::string_view language) {
    if (language == "fr") return label.fr;
    if (language == "de") return label.de;
    // No branch tests for "en": it takes the same way out as an unknown or empty code.
    return label.en;
}

// Does not consult options.language or the language columns of the table: the text is whatever
// came with the options. With {Year: "Année"} in options.texts, Year gives "Année" and Title gives
// its key "title". The view may point into options.texts, so the options must outlive it and that
// entry must stay unchanged.
std::string_view lookup_label(const ExcelOptions& options, ExcelLabel label) {
    const auto found = options.texts.find(label);
    // A text that was sent but is empty still counts as found and comes back empty; the key steps
    // in only when the label has no entry. The explicit string_view gives both branches the same
    // type, so no temporary string is made that the returned view would outlive.
    return found != options.texts.end() ? std::string_view(found->second) : label_key(label);
}

} // namespace catalog_core::excel
