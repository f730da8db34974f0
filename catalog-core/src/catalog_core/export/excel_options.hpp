#pragma once
// The options of the Excel workbook: the interface and title languages, the words of the workbook
// by label key, and the display names of country codes. The workbook writes no word of its own:
// every sheet name, header and value word is a label, and the page sends the labels' texts in the
// interface language from its copy of the table below (generated from it).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalog_core/domain/json/record.hpp"

namespace catalog_core::excel {

enum class ExcelLabel : std::uint8_t {
    SheetMovies, SheetEditions, SheetVideo, SheetAudio, SheetSubtitles, SheetFiles,
    Title, OriginalTitle, SortTitle, Year, Kind, Category, Genres, Tags, Runtime, ReleaseDate, Releases,
    Certification, Countries, Studios, OriginalLanguages, Directors, Writers, Cast, EditionCount,
    PersonalRating, Liked, ViewingCount, LastWatched, Watchlist, Tmdb, Imdb, Overview, Notes, AddedAt,
    OutsideCollection, Movie, Edition, Label, Medium, Nature, Form, Ownership, LentTo, LentOn, Publisher,
    Country, EanUpc, PurchaseDate, Price, Currency, Store, Packaging, Slipcover, CopyNumber, Condition,
    Location, HiddenFromShelf, DiscCount, Resolution, DynamicRange, ThreeD, Format3d, AudioLanguages,
    SubtitleLanguages, Bonus, Disc, Position, Codec, Width, Height, FrameRate, BitDepth, DvProfile,
    AspectRatio, Bitrate, Language, Variant, Channels, ObjectFormat, Commentary, AudioDescription, Comment,
    Format, Forced, Sdh, SubtitleCommentary, FileRole, CurrentName, OriginalName, ReleaseName, Container,
    SizeGb, Hashes, Locations, Links, Yes, AllAges, KindMovie, KindSeries, KindSeason, KindEpisode,
    NaturePhysical, NatureDigital, FormOriginal, FormBurnedCopy, FormIso, FormDiscFolder, FormRemux,
    FormEncode, OwnershipOwned, OwnershipWishlist, OwnershipLent, OwnershipSold, RoleMain, RoleExtra,
    RoleAudio, RoleSubtitle, RoleOther, PackagingKeepCase, PackagingSteelbook, PackagingDigibook,
    PackagingMediabook, PackagingDigipack, PackagingBoxSet, PackagingOther, ConditionSealed, ConditionMint,
    ConditionGood, ConditionWorn, ConditionDamaged,
};
inline constexpr std::size_t kLabelCount = 131;

// One label: its key as the page and the options spell it, and its text in each interface language.
struct LabelTexts {
    ExcelLabel label;
    std::string_view key;
    std::string_view en;
    std::string_view fr;
    std::string_view de;
};

// Every label in declaration order.
const std::array<LabelTexts, kLabelCount>& label_table();

// The interface languages of the table, in the order of its columns.
inline constexpr std::array<std::string_view, 3> kLabelLanguages{"en", "fr", "de"};
// The text of a label in one of those languages (English for any other code).
std::string_view label_text(const LabelTexts& label, std::string_view language);

struct ExcelOptions {
    std::string language;                     // "en", "fr", "de"; language names are French for "fr" only
    std::optional<std::string> title_language; // none: `language`; empty: no localized title qualifies
    std::map<ExcelLabel, std::string> texts;
    std::map<std::string, std::string> countries; // by the stored (upper-case) code
    bool operator==(const ExcelOptions&) const = default;
};

// The text of a label: the page's text when it sent one, else the key itself ("kindSeason").
std::string_view lookup_label(const ExcelOptions& options, ExcelLabel label);
// The key of a label ("sheetMovies").
std::string_view label_key(ExcelLabel label);

// The labels' texts: an object of label keys; a key outside the table refuses the whole record,
// naming the key and listing the valid ones.
struct LabelTextsCodec {
    template <class Src>
    static json::ReadResult<void> read(Src& src, std::map<ExcelLabel, std::string>& out);
    template <class W>
    static void write(W& w, const std::map<ExcelLabel, std::string>& texts) {
        w.begin_object();
        for (const auto& [label, text] : texts) {
            w.key(label_key(label));
            w.string(text);
        }
        w.end_object();
    }
};

constexpr auto describe(For<ExcelOptions>) {
    using json::field;
    using O = ExcelOptions;
    // The array form holds three or four values: the countries may fall off its end.
    return json::record<O>("ExcelOptions", field<&O::language>("language"),
                           field<&O::title_language>("titleLanguage").optional(),
                           field<&O::texts, LabelTextsCodec>("texts"), field<&O::countries>("countries").defaulted());
}

// Every key in declaration order, as the reader's refusal lists them.
std::span<const std::string_view> label_keys();

template <class Src>
json::ReadResult<void> LabelTextsCodec::read(Src& src, std::map<ExcelLabel, std::string>& out) {
    auto p = TRY(src.peek());
    if (p.kind != json::Kind::Object) return json::read_fail(src.error(json::msg::invalid_type(p, "a map")));
    out.clear();
    const auto keys = label_keys();
    return src.each_member([&](std::string_view key, Src& value) -> json::ReadResult<void> {
        std::size_t i = 0;
        while (i < keys.size() && keys[i] != key) ++i;
        if (i == keys.size()) return json::read_fail(value.error(json::msg::unknown_variant(key, keys)));
        std::string text;
        TRY(json::Codec<std::string>::read(value, text));
        out.insert_or_assign(static_cast<ExcelLabel>(i), std::move(text));
        return {};
    });
}

} // namespace catalog_core::excel
