/*
 * Checks the texts and orders that the Excel export takes from a library, without writing a
 * workbook. A test fills a Fixture with works, editions and categories built by the small helpers,
 * has build() make the lookups, and asks the render functions what a cell would show. Those
 * lookups hold the order and ranks of the works, the order of the editions, the counts and the
 * category paths. Tracks, files, sheet names and temporary paths need no lookups and are tested
 * directly. Many cases use links that lead nowhere, which must give a shorter or empty text and
 * not a failure.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "catalog_core/export/excel.hpp"
#include "catalog_core/export/excel_render.hpp"

using namespace catalog_core;
using namespace catalog_core::excel;
namespace fs = std::filesystem;

namespace {

// Puts the number, padded with zeros, into the last group of a fixed version 7 id: 12 ends in
// "000000000012". The same number gives the same id again, so tests can refer to a record by
// number, even to one that does not exist.
Uuid id_n(int n) { return *Uuid::parse(fmt::format("00000000-0000-7000-8000-{:012d}", n)); }

// The parent is set by number alone and need not exist, which is how the tests make orphans.
Work work(int n, std::string original, WorkKind kind = WorkKind::Movie, std::optional<int> parent = std::nullopt) {
    Work w;
    w.id = WorkId(id_n(n));
    w.kind = kind;
    w.original_title = std::move(original);
    if (parent) w.parent_id = WorkId(id_n(*parent));
    return w;
}

WorkTitle localized(int n, std::string title, std::optional<std::string> language,
                    TitleKind kind = TitleKind::Localized) {
    return WorkTitle{id_n(n), std::move(title), kind, std::move(language), std::nullopt};
}

Edition edition(int n, std::vector<int> works, std::int64_t created_at = 0) {
    Edition e;
    e.id = EditionId(id_n(n));
    e.medium = "Blu-ray";
    // The item id comes from the edition and the place of the item: the second item of edition 6
    // gets 1000 + 60 + 1 = 1061. The ids of neighbouring editions stay apart as long as none has
    // more than ten items.
    for (int w : works) e.items.push_back(EditionItem{id_n(1000 + n * 10 + static_cast<int>(e.items.size())), WorkId(id_n(w)), std::nullopt});
    e.created_at = created_at;
    return e;
}

Disc disc_of(const Uuid& id) {
    Disc d;
    d.id = id;
    return d;
}

ExcelOptions options(std::string language = "en", std::optional<std::string> title_language = std::nullopt) {
    ExcelOptions o;
    o.language = std::move(language);
    o.title_language = std::move(title_language);
    return o;
}

// The lookups hand out pointers to works and editions, so the fixture has to stay alive and
// unchanged while they are in use. Set data and opts first, then call build().
struct Fixture {
    exports::LibraryData data;
    std::vector<Language> languages{{"en", "English", "anglais", std::nullopt, std::nullopt, false},
                                    {"fr", "French", "français", std::nullopt, std::nullopt, false}};
    ExcelOptions opts = options();
    Lookups build() { return build_lookups(data, languages, opts); }
};

std::vector<std::string> titles_in_order(const Lookups& l) {
    std::vector<std::string> out;
    // Each title is copied into a string of its own, so the list can be used after the lookups are
    // gone.
    for (const Work* w : l.work_order) out.emplace_back(display_title(l, w->id));
    return out;
}

// An explicit choice comes first. Without a usable one, the localized title in the title language
// is taken, and the original title is the last resort.
TEST(ExcelRender, ShownTitleFollowsTheChoiceThenTheTitleLanguage) {
    Work chosen_removed = work(1, "Le Fabuleux Destin");
    chosen_removed.titles = {localized(11, "Amélie (DE)", "de"), localized(12, "Amélie (FR)", "fr")};
    chosen_removed.main_title = TitleChoice::title(id_n(99)); // no longer among the titles
    // Choosing the original is a choice too: the French title is not used even when French is the
    // title language.
    Work original_chosen = work(2, "Original");
    original_chosen.titles = {localized(21, "Français", "fr")};
    original_chosen.main_title = TitleChoice::original();
    Work title_chosen = work(3, "Original");
    title_chosen.titles = {localized(31, "Chosen", "it"), localized(32, "Français", "fr")};
    title_chosen.main_title = TitleChoice::title(id_n(31));
    // The language fits, but the title is an alternative and not a localized one, so it is passed
    // over.
    Work alternative_only = work(4, "Original");
    alternative_only.titles = {localized(41, "Alternative", "fr", TitleKind::Alternative)};

    struct Case {
        std::string language;
        std::optional<std::string> title_language;
        int work;
        std::string shown;
    };
    // With "fr" and "es" work 1 shows its original title although it has a French one: once a
    // title language is given, the interface language is not tried.
    const Case cases[] = {
        {"en", "fr", 1, "Amélie (FR)"},
        {"de", std::nullopt, 1, "Amélie (DE)"}, // none: the interface language
        {"en", "", 1, "Le Fabuleux Destin"},    // empty: no localized title qualifies
        {"fr", "es", 1, "Le Fabuleux Destin"},
        {"fr", "fr", 2, "Original"},
        {"fr", "fr", 3, "Chosen"},
        {"fr", "", 3, "Chosen"},
        {"fr", "fr", 4, "Original"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.data.works = {chosen_removed, original_chosen, title_chosen, alternative_only};
        f.opts = options(c.language, c.title_language);
        const auto l = f.build();
        EXPECT_EQ(display_title(l, WorkId(id_n(c.work))), c.shown) << c.work << " " << c.title_language.value_or("null");
    }
    Fixture f;
    // A work that is not in the library gives an empty title.
    EXPECT_EQ(display_title(f.build(), WorkId(id_n(7))), "");
}

// "alien" and "Alien" are equal once lower-cased, so they keep the order of the input. "Élan"
// comes after "Zorro" because the first byte of its accented letter, 0xC3, is above every ASCII
// letter.
TEST(ExcelRender, WorkOrderIsByteOrderOfTheLowerCasedTitleAndStable) {
    Fixture f;
    f.data.works = {work(1, "alien"), work(2, "Zorro"), work(3, "Élan"), work(4, "Alien"), work(5, "Lost", WorkKind::Series),
                    work(6, "Season 1", WorkKind::Season, 5), work(7, "Orphan season", WorkKind::Season, 70)};
    const auto l = f.build();
    // A season whose parent is missing is no root: it has a parent id.
    EXPECT_EQ(titles_in_order(l), (std::vector<std::string>{"alien", "Alien", "Lost", "Zorro", "Élan"}));
    EXPECT_EQ(l.work_ranks.at(WorkId(id_n(1))), 0u);
    EXPECT_EQ(l.work_ranks.at(WorkId(id_n(4))), 1u);
    // Ranks exist for root works only; a season is placed through its series.
    EXPECT_FALSE(l.work_ranks.contains(WorkId(id_n(6))));
}

// Editions follow the rank of the root work they hold, here Alien, Lost, Zorro, and the older one
// comes first within a rank. Editions 7, 4 and 1 have no rank and close the list, with creation
// times 10, 100 and 500.
TEST(ExcelRender, EditionOrderAndCounts) {
    Fixture f;
    f.data.works = {work(1, "Zorro"), work(2, "Alien"), work(3, "Lost", WorkKind::Series),
                    work(4, "Season 1", WorkKind::Season, 3), work(5, "Season 2", WorkKind::Season, 3),
                    work(6, "Pilot", WorkKind::Episode, 4)};
    f.data.editions = {
        edition(1, {}, 500),     // no items: after every edition that holds works
        edition(2, {1}, 300),
        edition(3, {2}, 900),
        edition(4, {}, 100),
        edition(5, {2}, 200),    // same work as 3, older: first
        edition(6, {5, 6}, 50),  // two seasons of one series: counted once
        edition(7, {77}, 10),    // a work outside the catalogue: no rank
    };
    const auto l = f.build();
    // The order holds pointers, so each is turned back into its number by comparing ids, which
    // makes a failure readable.
    std::vector<int> order;
    for (const Edition* e : l.edition_order)
        for (int n = 1; n <= 7; ++n)
            if (e->id == EditionId(id_n(n))) order.push_back(n);
    EXPECT_EQ(order, (std::vector<int>{5, 3, 6, 2, 7, 4, 1}));
    EXPECT_EQ(l.edition_counts.at(WorkId(id_n(2))), 2u);
    // Edition 6 reaches "Lost" twice, from "Season 2" directly and from "Pilot" through "Season
    // 1", and still adds one.
    EXPECT_EQ(l.edition_counts.at(WorkId(id_n(3))), 1u);
    // Counts are kept under the root work, so a season has no entry of its own, not even a zero.
    EXPECT_FALSE(l.edition_counts.contains(WorkId(id_n(4))));
}

// Items are grouped by the title of their root. Groups are separated by "; ", and within a group
// the paths below the root are separated by commas. A root that is itself an item adds no path, so
// the items 6 and 3 show just the way down to "Pilot".
TEST(ExcelRender, WorksOfAnEdition) {
    Fixture f;
    f.data.works = {work(1, "Alien"), work(2, "Aliens"), work(3, "Lost", WorkKind::Series),
                    work(4, "Season 1", WorkKind::Season, 3), work(5, "Season 2", WorkKind::Season, 3),
                    work(6, "Pilot", WorkKind::Episode, 4), work(7, "Tabula Rasa", WorkKind::Episode, 4),
                    work(8, "Alien"), work(9, "Stray", WorkKind::Season, 90)};
    const auto l = f.build();
    struct Case {
        std::vector<int> items;
        std::string shown;
    };
    const Case cases[] = {
        {{1, 2}, "Alien; Aliens"},
        {{4, 5}, "Lost — Season 1, Season 2"},
        {{6, 7}, "Lost — Season 1 — Pilot, Season 1 — Tabula Rasa"},
        {{6, 3}, "Lost — Season 1 — Pilot"},
        {{1, 8, 1}, "Alien"}, // two roots of one shown title share a group
        {{9}, " — Stray"},    // a missing parent: an empty title ends the climb
        {{1, 66}, "Alien"},   // a film not exported (deleted) leaves no empty name
        {{66, 2, 66}, "Aliens"},
        {{}, ""},
    };
    // These editions are not part of the fixture's data; the function takes the edition as given
    // and needs the lookups only for its works.
    for (const auto& c : cases) EXPECT_EQ(edition_works(l, edition(1, c.items)), c.shown);
}

TEST(ExcelRender, AgeRatingReleasesAndNames) {
    ExcelOptions o = options();
    o.texts[ExcelLabel::AllAges] = "All ages";
    o.countries = {{"FR", "France"}, {"US", "United States"}};
    struct Rating {
        std::optional<std::string> rating, country;
        std::string shown;
    };
    // A minus sign goes before a rating made of digits alone, and only for the country "FR" in
    // capitals; "12A" stays as it is. "TP" and "U" turn into the all-ages text under the same
    // condition, so without a country "TP" is shown unchanged.
    const Rating ratings[] = {
        {"16", "FR", "-16"}, {"16", "fr", "16"}, {"16", "BE", "16"}, {"TP", "FR", "All ages"}, {"U", "FR", "All ages"},
        {"TP", std::nullopt, "TP"}, {"12A", "FR", "12A"}, {std::nullopt, "FR", ""}, {"", "FR", ""},
    };
    for (const auto& r : ratings) {
        Work w = work(1, "x");
        w.certification = r.rating;
        w.certification_country = r.country;
        EXPECT_EQ(age_rating(o, w), r.shown) << r.rating.value_or("none") << " " << r.country.value_or("none");
    }

    struct Dated {
        std::optional<std::string> country, note;
        std::string shown;
    };
    // The country is shown by its name from the options, or by its code when the options have no
    // name for it, as for "DE". Country and note share one pair of brackets, which disappears when
    // both are absent.
    const Dated releases[] = {
        {"FR", "Cannes", "2001-05-16 (France · Cannes)"},
        {"US", std::nullopt, "2001-05-16 (United States)"},
        {"DE", std::nullopt, "2001-05-16 (DE)"},
        {std::nullopt, "Festival", "2001-05-16 (Festival)"},
        {std::nullopt, std::nullopt, "2001-05-16"},
    };
    for (const auto& r : releases)
        EXPECT_EQ(release_text(o, Release{id_n(1), "2001-05-16", r.country, std::nullopt, r.note}), r.shown);

    Edition e = edition(1, {});
    e.country = "FR";
    EXPECT_EQ(edition_label(o, e), "Blu-ray · France");
    // An empty label is still a label, so nothing is shown. Only an edition with no label at all
    // falls back to its medium and country.
    e.label = "";
    EXPECT_EQ(edition_label(o, e), "");
    e.label = "Collector";
    EXPECT_EQ(edition_label(o, e), "Collector");
}

// The French names need the exact language "fr"; "fr-FR" already gets the English ones. A code
// that comes twice is listed once, and one without a known language is shown as the code.
TEST(ExcelRender, LanguageNamesAreFrenchOnlyForFr) {
    const std::vector<std::string_view> codes{"en", "fr", "en", "xx"};
    struct Case {
        std::string language;
        std::string shown;
    };
    const Case cases[] = {{"en", "English, French, xx"}, {"fr", "anglais, français, xx"}, {"fr-FR", "English, French, xx"}};
    for (const auto& c : cases) {
        Fixture f;
        f.opts = options(c.language);
        EXPECT_EQ(language_list(f.build(), codes), c.shown) << c.language;
    }
}

TEST(ExcelRender, CategoryPaths) {
    Category root{CategoryId(id_n(1)), "Films", std::nullopt};
    Category child{CategoryId(id_n(2)), "Horror", CategoryId(id_n(1))};
    Category grandchild{CategoryId(id_n(3)), "Slasher", CategoryId(id_n(2))};
    Category orphan{CategoryId(id_n(4)), "Orphan", CategoryId(id_n(40))};
    Fixture f;
    // The deepest category stands first, so a path cannot depend on parents being listed before
    // their children.
    f.data.categories = {grandchild, root, child, orphan};
    const auto l = f.build();
    EXPECT_EQ(l.category_paths.at(CategoryId(id_n(3))), "Films › Horror › Slasher");
    // The parent does not exist, so the path begins with the category itself.
    EXPECT_EQ(l.category_paths.at(CategoryId(id_n(4))), "Orphan");
    // A cycle stops after as many names as the list holds.
    Category a{CategoryId(id_n(5)), "A", CategoryId(id_n(6))};
    Category b{CategoryId(id_n(6)), "B", CategoryId(id_n(5))};
    // The length of the list is a limit that cuts no proper path, since a path without a cycle
    // cannot hold more names than there are categories.
    EXPECT_EQ(category_path({a, b}, a.id).size(), 2u);
}

// A track on one of the edition's own discs is preferred, then one without a disc, then whatever
// track there is.
TEST(ExcelRender, MainVideoTrackAndDynamicRange) {
    const Uuid disc1 = id_n(101), disc2 = id_n(102), elsewhere = id_n(103);
    auto track = [](std::optional<Uuid> disc, std::string resolution) {
        VideoTrack t;
        t.id = *Uuid::new_v7();
        t.disc_id = disc;
        t.resolution = std::move(resolution);
        return t;
    };
    Edition e = edition(1, {});
    e.discs = {disc_of(disc1), disc_of(disc2)};
    // Listed from the least to the most preferred, so each pop_back() below removes the track that
    // has just won and lets the next one win. It also shows that being first in the list does not
    // help.
    e.video_tracks = {track(elsewhere, "foreign"), track(std::nullopt, "discless"), track(disc2, "second")};
    EXPECT_EQ(main_video_track(e)->resolution, "second");
    e.video_tracks.pop_back();
    EXPECT_EQ(main_video_track(e)->resolution, "discless");
    e.video_tracks.pop_back();
    EXPECT_EQ(main_video_track(e)->resolution, "foreign");
    e.video_tracks.clear();
    // No track gives a null pointer, so a caller has to test the result before using it.
    EXPECT_EQ(main_video_track(e), nullptr);

    struct Case {
        bool dv, hdr10_plus, hdr10, hlg;
        std::string shown;
    };
    // The flags are independent and are listed in a fixed order; HDR10+ does not bring HDR10 with
    // it. "SDR" is what remains when no flag is set.
    const Case cases[] = {{false, false, false, false, "SDR"},
                          {true, true, false, false, "Dolby Vision, HDR10+"},
                          {true, false, true, false, "Dolby Vision, HDR10"},
                          {true, true, true, true, "Dolby Vision, HDR10+, HDR10, HLG"},
                          {false, false, false, true, "HLG"}};
    for (const auto& c : cases) {
        VideoTrack t;
        t.dolby_vision = c.dv;
        t.hdr10_plus = c.hdr10_plus;
        t.hdr10 = c.hdr10;
        t.hlg = c.hlg;
        EXPECT_EQ(dynamic_range(t), c.shown);
    }
}

// Each place pairs the number of the disc, counted from 1 in the edition's list, with the position
// of the track among those on the same disc. Tracks without a disc are counted as a group of their
// own, even when other tracks stand between them.
TEST(ExcelRender, DiscNumbersAndPositions) {
    const Uuid disc1 = id_n(101), disc2 = id_n(102), other = id_n(200);
    const std::vector<Disc> discs{disc_of(disc1), disc_of(disc2)};
    struct Case {
        std::vector<std::optional<Uuid>> discs;
        std::vector<TrackPlace> places;
    };
    const Case cases[] = {
        {{disc2, disc2, std::nullopt}, {{2u, 1}, {2u, 2}, {std::nullopt, 1}}},
        {{disc1, std::nullopt, disc1, std::nullopt, disc2}, {{1u, 1}, {std::nullopt, 1}, {1u, 2}, {std::nullopt, 2}, {2u, 1}}},
        // a disc of another edition: no number, but counted with the tracks naming that disc
        {{other, disc1, other}, {{std::nullopt, 1}, {1u, 1}, {std::nullopt, 2}}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(track_places(discs, c.discs), c.places);
}

TEST(ExcelRender, FileTexts) {
    struct Size {
        std::int64_t bytes;
        double gb;
    };
    // A gigabyte is 1,000,000,000 bytes here, rounded to two decimals: 5,000,000 bytes are 0.005
    // and become 0.01, while one byte less becomes 0.
    const Size sizes[] = {{4'999'999, 0}, {5'000'000, 0.01}, {4'700'000'000, 4.7}, {1'000'000'000, 1}, {14'999'999'999, 15}};
    for (const auto& s : sizes) EXPECT_DOUBLE_EQ(size_gb(s.bytes), s.gb) << s.bytes;

    EXPECT_EQ(hash_lines({{"md5", "d41d8cd9"}, {"sha256", "e3b0c442"}}), "md5: d41d8cd9\nsha256: e3b0c442");
    EXPECT_EQ(hash_lines({}), "");
    // The name and the path are joined by a colon only when both are there; an empty path counts
    // as missing, so "Shelf disk" stands without a colon.
    EXPECT_EQ(location_lines({FileLocation{id_n(1), "Archive 2", "movies\\alien.mkv", std::nullopt},
                              FileLocation{id_n(2), std::nullopt, "/media/alien.mkv", std::nullopt},
                              FileLocation{id_n(3), "Shelf disk", "", std::nullopt}}),
              "Archive 2: movies\\alien.mkv\n/media/alien.mkv\nShelf disk");
    // Just the addresses are listed; the label "A" of the first link does not appear.
    EXPECT_EQ(link_lines({SourceLink{id_n(1), "https://a.example/1", "A"}, SourceLink{id_n(2), "https://b.example/2", std::nullopt}}),
              "https://a.example/1\nhttps://b.example/2");
}

TEST(ExcelNames, SheetNamesAndTemporaryPaths) {
    struct Name {
        std::string label, name;
    };
    // Characters that a sheet name may not contain are removed, not replaced by spaces, and the
    // rest is cut to 31 characters.
    const Name names[] = {
        {"Movies?", "Movies"},
        {"[a]:b*c?d/e\\f", "abcdef"},
        {"Éditions", "Éditions"},
        {std::string(40, 'x'), std::string(31, 'x')},
        {"'quoted'", "'quoted'"}, // the writer refuses it
    };
    for (const auto& n : names) EXPECT_EQ(sheet_name(n.label), n.name) << n.label;
    std::string emoji;
    // This character lies outside the basic plane and takes two UTF-16 units, so the length shows
    // which unit the cut counts in.
    for (int i = 0; i < 40; ++i) emoji += "\U0001F3AC";
    EXPECT_EQ(utf16_length(sheet_name(emoji)), 62u); // 31 scalar values, twice as many UTF-16 units

    struct Partial {
        std::string target, partial;
    };
    // The temporary name is that of the finished workbook plus ".partial". A missing extension is
    // added and another one is replaced, so "list.csv" gives "list.xlsx.partial". The leading dot
    // of ".hidden" starts a name and not an extension, so nothing is replaced there.
    const Partial partials[] = {
        {"/x/export.xlsx", "/x/export.xlsx.partial"},
        {"/x/list", "/x/list.xlsx.partial"},
        {"/x/list.2024.xlsx", "/x/list.2024.xlsx.partial"},
        {"/x/.hidden", "/x/.hidden.xlsx.partial"},
        {"/x/list.csv", "/x/list.xlsx.partial"},
    };
    for (const auto& p : partials) EXPECT_EQ(partial_path(p.target), fs::path(p.partial)) << p.target;
}

} // namespace
