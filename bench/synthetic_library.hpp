/*
 * Fills an empty catalogue database with made-up but repeatable records, for benchmarks that need
 * a library of realistic size. A single random generator, seeded once, drives every choice in
 * generate, so adding, removing or moving one draw changes all that follows. Identifiers come from
 * a group number and a counter instead, which lets later steps name a row without looking it up,
 * and lets written_library rebuild the answer of an earlier run. Rows go in with parents before
 * children, and the index refresh comes last, when everything it could read is there.
 * make_saveable is a separate step that callers run afterwards if they need records a user could
 * have saved.
 */
#pragma once
// A large synthetic library for the benchmarks, written straight into the tables in one transaction
// and then given its sort keys and full-text entries by the index upkeep of the catalogue, as every
// save does. Deterministic for a seed. By default: 50,000 top-level works (48,000 films and 2,000
// series, each series with seasons and episodes), 80,000 editions, 250,000 tracks, 100,000 viewings,
// a category tree, genres, tags, titles in three languages, posters and a few deleted records.
#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "catalog_core/catalog/cleanup.hpp"
#include "catalog_core/db/database.hpp"
#include "catalog_core/db/open.hpp"
#include "catalog_core/db/work_index.hpp"
#include "catalog_core/domain/ids.hpp"

namespace synthetic {

using catalog_core::Result;
using catalog_core::Uuid;
using catalog_core::db::Database;
using catalog_core::db::Param;

struct Size {
    int films = 48'000;
    int series = 2'000;
    int editions = 80'000;
    int tracks = 250'000;
    int viewings = 100'000;
};

// A library of `films` films, the other counts in the proportions of the default one.
inline Size scaled(int films) {
    Size size;
    // Films set the factor for the rest: 9,000 of 48,000 is 0.1875, which gives 375 series, 15,000
    // editions, 46,875 tracks and 18,750 viewings. The other counts are rounded down but kept at 1
    // or more, so a tiny library still has a row of each kind to aim for.
    const double k = static_cast<double>(films) / size.films;
    return {films, std::max(1, static_cast<int>(size.series * k)), std::max(1, static_cast<int>(size.editions * k)),
            std::max(1, static_cast<int>(size.tracks * k)), std::max(1, static_cast<int>(size.viewings * k))};
}

// The texts a benchmark can ask for: categories to scope the facets by.
struct Library {
    // Filled with category identifiers, not names; first_tag likewise holds an identifier.
    std::vector<std::string> top_categories;
    std::string first_tag;
    int works = 0; // rows of the work table, seasons and episodes included
    int tracks = 0;
};

namespace detail {

// Builds a UUID from the group in the second byte and n, high byte first, in the last four. The
// group keeps kinds of rows apart even when their counters overlap, and within a group a larger n
// sorts later. The 0x70 and 0x80 bytes set the version 7 and variant bits that a well-formed UUID
// carries. For example, id(4, 258) reads 01040000-0000-7000-8000-000000000102.
inline std::string id(std::uint8_t group, std::uint32_t n) {
    Uuid::Bytes b{};
    b[0] = 0x01;
    b[1] = group;
    b[6] = 0x70;
    b[8] = 0x80;
    b[12] = static_cast<std::uint8_t>(n >> 24);
    b[13] = static_cast<std::uint8_t>(n >> 16);
    b[14] = static_cast<std::uint8_t>(n >> 8);
    b[15] = static_cast<std::uint8_t>(n);
    return Uuid(b).to_string();
}

class Words {
public:
    // Draws the whole vocabulary of 3,000 words at once and keeps a reference to the caller's
    // generator, which must outlive this object. Later titles draw from that same generator, so
    // they are part of its one sequence.
    explicit Words(std::mt19937& rng) : rng_(rng) {
        const char* onsets[] = {"b", "c", "d", "f", "g", "l", "m", "n", "p", "r", "s", "t", "v", "ch", "st", "tr", ""};
        const char* vowels[] = {"a", "e", "i", "o", "u", "é", "ou", "ai", "è"};
        const char* codas[] = {"", "n", "r", "s", "l", "x", "m"};
        for (int i = 0; i < 3000; ++i) {
            std::string w;
            const int syllables = 1 + static_cast<int>(rng_() % 3);
            for (int s = 0; s < syllables; ++s) {
                w += onsets[rng_() % std::size(onsets)];
                // The first syllable takes one of the five plain vowels. With an empty onset the
                // vowel opens the word, and an accented one would start with a byte of a longer
                // UTF-8 sequence, which the single-byte toupper below cannot capitalise. A vowel
                // is never empty, so w[0] exists.
                w += vowels[rng_() % (s == 0 ? 5 : std::size(vowels))];
                w += codas[rng_() % std::size(codas)];
            }
            w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
            words_.push_back(w);
        }
    }
    std::string title() {
        // The four empty entries among nine leave about 44% of the titles without an article.
        static const char* articles[] = {"", "", "", "", "The ", "Le ", "La ", "Der ", "L'"};
        std::string t = articles[rng_() % std::size(articles)];
        const int n = 1 + static_cast<int>(rng_() % 4);
        for (int i = 0; i < n; ++i) {
            if (i) t += ' ';
            // a skewed pick: some words are common, as in real titles
            const auto r = std::uniform_real_distribution<double>(0, 1)(rng_);
            // Squaring r pulls the pick towards the front of the list: r = 0.5 gives index 750 of
            // 3,000, so half of the picks fall on the first quarter of the words. As r stays below
            // 1, the index stays inside the list.
            t += words_[static_cast<std::size_t>(r * r * static_cast<double>(words_.size()))];
        }
        return t;
    }

private:
    std::mt19937& rng_;
    std::vector<std::string> words_;
};

struct Inserts {
    Database& db;
    Result<void> row(std::string_view sql, std::initializer_list<Param> values) {
        // The statement is prepared anew for each row and lives only for this call; a failure in
        // preparing or executing goes back to the caller.
        auto s = TRY(db.prepare(sql));
        return s.execute(values);
    }
};

} // namespace detail

inline Result<Library> generate(Database& db, const Size& size, unsigned seed = 7) {
    using detail::id;
    // Shared by chance, below and words. They all hold it by reference, so it has to be declared
    // before them.
    std::mt19937 rng(seed);
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
    // Gives 0 to n - 1. n must be above 0, as the remainder by zero is undefined; the calls on top
    // and leaves therefore need at least one work.
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    detail::Words words(rng);
    detail::Inserts ins{db};
    Library lib;

    const char* languages[] = {"en", "fr", "de", "it", "ja", "es"};
    const char* countries[] = {"US", "FR", "DE", "GB", "JP", "IT", "ES"};
    // Repeated entries in these lists are weights: "owned" fills four of seven places in
    // ownerships, so about 57% of the editions get it.
    const char* mediums[] = {"Blu-ray", "Blu-ray", "DVD", "DVD", "UHD Blu-ray", "WEB-DL", "File"};
    const char* ownerships[] = {"owned", "owned", "owned", "owned", "wishlist", "lent", "sold"};
    const char* forms[] = {"original", "original", "original", "burned_copy", "iso", "disc_folder", "remux", "encode"};
    const char* packagings[] = {"keep_case", "keep_case", "steelbook", "digibook", "mediabook", "digipack", "box_set", "other"};
    const char* resolutions[] = {"1080p", "1080p", "2160p", "576i", "480i", "720p"};
    const char* objects[] = {"Atmos", "DTS:X", "Auro-3D"};
    const char* publishers[] = {"Arrow", "Criterion", "Eureka", "StudioCanal", "Gaumont", "Kino", "Warner", "Universal"};
    const char* locations[] = {"Shelf A", "Shelf B", "Shelf C", "Attic", "Box 1"};

    // One transaction around all rows and the index refresh spares a commit for each insert, which
    // would dominate the time with hundreds of thousands of rows. The caller must not have a
    // transaction open already.
    TRY(db.exec("BEGIN"));
    // categories: 4 at the top with 2 children each
    for (int c = 0; c < 12; ++c) {
        const bool top = c < 4;
        // Children 4 and 5 go below category 0, 6 and 7 below 1, and so on up to 10 and 11 below
        // 3. The top four are inserted first, so each parent is there before its children.
        const auto parent = top ? std::optional<std::string>() : id(1, static_cast<std::uint32_t>((c - 4) / 2));
        TRY(ins.row("INSERT INTO category (id, name, parent_id, position, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 1, 1)",
                    {id(1, static_cast<std::uint32_t>(c)), "Category " + std::to_string(c), parent, c}));
        if (top) lib.top_categories.push_back(id(1, static_cast<std::uint32_t>(c)));
    }
    for (int g = 0; g < 20; ++g)
        TRY(ins.row("INSERT INTO genre (id, name, created_at, updated_at) VALUES (?1, ?2, 1, 1)",
                    {id(2, static_cast<std::uint32_t>(g)), "Genre " + std::to_string(g)}));
    lib.first_tag = id(3, 0);
    for (int t = 0; t < 30; ++t)
        TRY(ins.row("INSERT INTO tag (id, name, created_at, updated_at) VALUES (?1, ?2, 1, 1)",
                    {id(3, static_cast<std::uint32_t>(t)), "Tag " + std::to_string(t)}));

    // Seasons go into leaves together with the top-level works, episodes do not.
    std::vector<std::string> top, leaves; // top-level works; works an edition may hold
    // next_work numbers the works without gaps, which the viewings and the index refresh rely on
    // when they build identifiers from a plain number. next_child is shared by titles, posters and
    // edition items; their groups differ, so sharing it causes no clash.
    std::uint32_t next_work = 0, next_child = 0;
    // Inserts one work with its titles and, at the top level only, its genres, country, language,
    // tag, watchlist entry, import snapshot and poster. It returns the new identifier so that the
    // caller can hang seasons and episodes below it.
    auto add_work = [&](const std::string& kind, const std::optional<std::string>& parent,
                        const std::optional<std::string>& root, std::optional<int> number) -> Result<std::string> {
        const std::string wid = id(4, next_work++);
        const bool is_top = !parent;
        const std::string title = words.title();
        const std::optional<int> year = chance(0.95) ? std::optional<int>(1930 + below(95)) : std::nullopt;
        const std::optional<int> rating = chance(0.6) ? std::optional<int>(1 + below(10)) : std::nullopt;
        // The draw after && happens only for top-level works. Such skipped draws are part of the
        // sequence too, so turning the operands round would change the whole library.
        const auto category = is_top && chance(0.8) ? std::optional<std::string>(id(1, static_cast<std::uint32_t>(below(12)))) : std::nullopt;
        std::optional<std::string> main_title;
        std::vector<std::string> titles;
        if (chance(0.35)) {
            // The title identifiers are made before the work row is written, since main_title may
            // have to name one of them. The title rows themselves follow after the work they refer
            // to.
            for (int t = 1 + below(2); t > 0; --t) titles.push_back(id(5, next_child++));
            if (chance(0.3)) main_title = titles[0];
        }
        // About 10% of the works point to a localized title by now. Half of the others get the
        // word "original", and the rest keep a null.
        if (!main_title && chance(0.5)) main_title = "original";
        // Values in braces are evaluated from left to right, so the draws inside this list come in
        // a fixed order. A work without a root given becomes its own root. next_work has already
        // moved on, so the first work gets 1,600,000,060,000 as its creation time and each further
        // one 60,000 more.
        TRY(ins.row("INSERT INTO work (id, kind, parent_id, root_id, number, original_title, year, category_id,"
                    " created_at, updated_at, personal_rating, liked, outside_collection, original_language_text,"
                    " main_title, sort_as, deleted_at)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
                    {wid, kind, parent, root ? *root : wid, number, title, year, category,
                     std::int64_t{1'600'000'000'000} + static_cast<std::int64_t>(next_work) * 60'000, is_top ? rating : std::nullopt,
                     is_top && chance(0.1), is_top && chance(0.04), chance(0.01) ? std::optional<std::string>("Klingon") : std::nullopt,
                     main_title, chance(0.02) ? std::optional<std::string>(words.title()) : std::nullopt,
                     // a few deleted works, which the listing and the facets must pass over
                     is_top && chance(0.02) ? std::optional<std::int64_t>(1) : std::nullopt}));
        for (std::size_t t = 0; t < titles.size(); ++t)
            TRY(ins.row("INSERT INTO work_title (id, work_id, title, kind, language_code, position) VALUES (?1, ?2, ?3, 'localized', ?4, ?5)",
                        {titles[t], wid, words.title(), languages[below(3)], static_cast<int>(t)}));
        if (is_top) {
            const int genres = below(3);
            // Up to two genres. The same one may be drawn twice, and OR IGNORE then passes over a
            // row that would break a constraint instead of ending the run.
            for (int g = 0; g < genres; ++g)
                TRY(ins.row("INSERT OR IGNORE INTO work_genre (work_id, genre_id, position) VALUES (?1, ?2, ?3)",
                            {wid, id(2, static_cast<std::uint32_t>(below(20))), g}));
            TRY(ins.row("INSERT OR IGNORE INTO work_country (work_id, country, position) VALUES (?1, ?2, 0)",
                        {wid, countries[below(7)]}));
            TRY(ins.row("INSERT OR IGNORE INTO work_language (work_id, language_code, position) VALUES (?1, ?2, 0)",
                        {wid, languages[below(6)]}));
            if (chance(0.2))
                TRY(ins.row("INSERT OR IGNORE INTO work_tag (work_id, tag_id) VALUES (?1, ?2)",
                            {wid, id(3, static_cast<std::uint32_t>(below(30)))}));
            if (chance(0.05))
                TRY(ins.row("INSERT INTO watchlist (work_id, added_on, added_at) VALUES (?1, '2024-05-01', 1)", {wid}));
            if (chance(0.3))
                TRY(ins.row("INSERT INTO import_snapshot (work_id, provider, fetched_at, payload) VALUES (?1, 'tmdb', 1, '{}')",
                            {wid}));
            // The hash is one hexadecimal digit repeated 64 times, such as 64 times "a" for a
            // next_child of 10. Posters thus share 16 values, and no image file is written for
            // them.
            if (chance(0.6))
                TRY(ins.row("INSERT INTO artwork (id, work_id, role, sha256, ext, width, height, is_primary, position,"
                            " created_at, updated_at) VALUES (?1, ?2, 'poster', ?3, 'jpg', 600, 900, 1, 0, 1, 1)",
                            {id(6, next_child), wid, std::string(64, "0123456789abcdef"[next_child % 16])}));
            // Moves on even when no poster was written, so the poster numbers have gaps. Nothing
            // here derives them from a count.
            ++next_child;
        }
        return wid;
    };

    // films and series interleaved, so that both spread over the creation times
    const int tops = size.films + size.series;
    for (int n = 0; n < tops; ++n) {
        // Spreads the series evenly: a work is one when n * series / tops, rounded down, grows
        // from n to n + 1. With 2,000 series in 50,000 works the value goes from 0 to 1 after n =
        // 24, so every 25th work is a series. Over the loop the growth adds up to exactly
        // size.series. Widening to long before the product leaves room for larger sizes.
        const bool series = static_cast<long>(n) * size.series / tops != static_cast<long>(n + 1) * size.series / tops;
        const std::string wid = TRY(add_work(series ? "series" : "movie", std::nullopt, std::nullopt, std::nullopt));
        top.push_back(wid);
        leaves.push_back(wid);
        if (!series) continue;
        for (int s = 1, seasons = 1 + below(3); s <= seasons; ++s) {
            const std::string season = TRY(add_work("season", wid, wid, s));
            leaves.push_back(season);
            // The parent of an episode is its season, but its root is the series.
            for (int e = 1, episodes = 3 + below(6); e <= episodes; ++e) TRY(add_work("episode", season, wid, e));
        }
    }
    lib.works = static_cast<int>(next_work);

    int tracks = 0;
    for (int n = 0; n < size.editions; ++n) {
        const std::string eid = id(7, static_cast<std::uint32_t>(n));
        const bool digital = chance(0.25);
        // The form is drawn without regard to the nature, so a digital edition can come out as
        // "original"; make_saveable evens this out later. Purchase dates carry just the year.
        TRY(ins.row("INSERT INTO edition (id, medium, nature, ownership, publisher, country, created_at, updated_at,"
                    " packaging, location, position, form, purchase_date, deleted_at)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                    {eid, digital ? "WEB-DL" : mediums[below(7)], digital ? "digital" : "physical", ownerships[below(7)],
                     chance(0.7) ? std::optional<std::string>(publishers[below(8)]) : std::nullopt,
                     chance(0.8) ? std::optional<std::string>(countries[below(7)]) : std::nullopt,
                     std::int64_t{1'650'000'000'000} + n * std::int64_t{30'000},
                     digital || chance(0.3) ? std::nullopt : std::optional<std::string>(packagings[below(8)]),
                     chance(0.5) ? std::optional<std::string>(locations[below(5)]) : std::nullopt, n,
                     chance(0.9) ? std::optional<std::string>(forms[below(8)]) : std::nullopt,
                     chance(0.6) ? std::optional<std::string>(std::to_string(2000 + below(25))) : std::nullopt,
                     chance(0.03) ? std::optional<std::int64_t>(1) : std::nullopt}));
        const int items = chance(0.05) ? 2 + below(3) : 1;
        // The first item of edition n is top-level work n as long as there is one, so with at
        // least as many editions as top-level works each of those is held by an edition. Further
        // items, and the editions beyond that point, draw from leaves.
        for (int i = 0; i < items; ++i)
            TRY(ins.row("INSERT INTO edition_item (id, edition_id, work_id, position) VALUES (?1, ?2, ?3, ?4)",
                        {id(8, next_child++), eid, i == 0 && n < static_cast<int>(top.size()) ? top[static_cast<std::size_t>(n)] : leaves[static_cast<std::size_t>(below(static_cast<int>(leaves.size())))], i}));
        if (chance(0.1))
            TRY(ins.row("INSERT OR IGNORE INTO edition_tag (edition_id, tag_id) VALUES (?1, ?2)",
                        {eid, id(3, static_cast<std::uint32_t>(below(30)))}));
        // tracks: about size.tracks over all editions, a third of them video
        const int budget = size.tracks / std::max(1, size.editions);
        // Hands out the remainder by chance. By default 250,000 tracks over 80,000 editions leave
        // 3 each and 10,000 over, so one edition in eight gets a fourth. The total is met only on
        // average, which is why lib.tracks takes the number actually written.
        const int extra = below(size.editions) < size.tracks % std::max(1, size.editions) ? 1 : 0;
        const int count = budget + extra;
        for (int t = 0; t < count; ++t, ++tracks) {
            const std::string tid = id(9, static_cast<std::uint32_t>(tracks));
            // The first track is video in nine of ten cases and otherwise a subtitle. After it,
            // odd positions are audio and even ones subtitles. The three tables share one counter
            // and group, so a track identifier is unique across them.
            if (t == 0 && chance(0.9)) {
                const bool hdr = chance(0.2);
                // HDR10+ and Dolby Vision are drawn only for a track that has HDR10.
                TRY(ins.row("INSERT INTO video_track (id, edition_id, resolution, hdr10, hdr10_plus, dolby_vision, hlg, is_3d, position)"
                            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, 0)",
                            {tid, eid, resolutions[below(6)], hdr, hdr && chance(0.3), hdr && chance(0.4), chance(0.02)}));
            } else if (t % 2 == 1) {
                TRY(ins.row("INSERT INTO audio_track (id, edition_id, language_code, object_format, position) VALUES (?1, ?2, ?3, ?4, ?5)",
                            {tid, eid, languages[below(6)], chance(0.1) ? std::optional<std::string>(objects[below(3)]) : std::nullopt, t}));
            } else {
                TRY(ins.row("INSERT INTO subtitle_track (id, edition_id, language_code, position) VALUES (?1, ?2, ?3, ?4)",
                            {tid, eid, languages[below(6)], t}));
            }
        }
    }
    lib.tracks = tracks;

    // Four of five viewings go to top-level works, the rest to a number below lib.works, which can
    // also be a season or an episode. Months stay between 1 and 9, so the "-0" in front gives two
    // digits, as in "2007-03".
    for (int v = 0; v < size.viewings; ++v)
        TRY(ins.row("INSERT INTO viewing (id, work_id, watched_on, position, rating) VALUES (?1, ?2, ?3, ?4, ?5)",
                    {id(10, static_cast<std::uint32_t>(v)), chance(0.8) ? top[static_cast<std::size_t>(below(static_cast<int>(top.size())))] : id(4, static_cast<std::uint32_t>(below(lib.works))),
                     std::to_string(2000 + below(25)) + "-0" + std::to_string(1 + below(9)), v,
                     chance(0.5) ? std::optional<int>(1 + below(10)) : std::nullopt}));

    // Runs over the gapless work numbers, deleted works included, once titles, editions and
    // viewings are all in place. The identifier comes from id, so it parses and the result is used
    // without a check.
    for (std::uint32_t w = 0; w < next_work; ++w) {
        auto parsed = catalog_core::WorkId::try_parse(id(4, w));
        TRY(catalog_core::db::library_repo::refresh_work(db, *parsed));
    }
    TRY(db.exec("COMMIT"));
    return lib;
}

// What generate answered for a library it wrote before: its identifiers do not depend on the run.
inline Result<Library> written_library(Database& db) {
    Library lib;
    // The 4 has to match the number of top categories that generate writes, and the tag below its
    // first tag number.
    for (std::uint32_t c = 0; c < 4; ++c) lib.top_categories.push_back(detail::id(1, c));
    lib.first_tag = detail::id(3, 0);
    // The track total spans the three track tables, matching the single counter in generate.
    auto works = TRY(db.prepare("SELECT count(*), (SELECT count(*) FROM video_track) + (SELECT count(*) FROM audio_track)"
                                " + (SELECT count(*) FROM subtitle_track) FROM work"));
    if (TRY(works.step())) {
        lib.works = static_cast<int>(TRY(works.int64(0)));
        lib.tracks = static_cast<int>(TRY(works.int64(1)));
    }
    return lib;
}

// The library of `size` written into "catalog.db" of `folder` (made first), closed again so that the
// catalogue can open the folder.
inline Result<Library> generate_in_folder(const std::filesystem::path& folder, const Size& size = Size{}) {
    std::filesystem::create_directories(folder);
    // The seed is left at its default, so the same size gives the same library in any folder.
    auto db = TRY(catalog_core::db::open(folder / "catalog.db"));
    return generate(db, size);
}

// The generator writes a few rows in shapes the catalogue's saves refuse: editions whose form does
// not fit their nature, editions of deleted works. They are brought to what a user could have saved
// and the deleted rows purged. The live children of deleted series stay, with the series they hang
// below: cleanup keeps such a series, and an export carries it.
inline Result<void> make_saveable(Database& db) {
    // The first statement compares two truth values: a digital "original" gives 1 <> 0 and becomes
    // "iso", a physical "remux" gives 0 <> 1 and becomes "original", while a physical
    // "burned_copy" matches and stays. Editions without a form are left alone. The second marks an
    // edition deleted when none of its items leads to a live work, so a box with one live work
    // stays.
    const char* const repairs[] = {
        "UPDATE edition SET form = CASE WHEN nature = 'physical' THEN 'original' ELSE 'iso' END"
        " WHERE form IS NOT NULL AND (form IN ('original', 'burned_copy')) <> (nature = 'physical')",
        "UPDATE edition SET deleted_at = 1 WHERE deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM edition_item i"
        " JOIN work w ON w.id = i.work_id AND w.deleted_at IS NULL WHERE i.edition_id = edition.id)",
    };
    // The repairs must come before the purge, which is to take the newly marked editions along.
    // They run ahead of BEGIN, each as a transaction of its own, so the caller must not have one
    // open.
    for (const char* sql : repairs) TRY(db.exec(sql));
    TRY(db.exec("BEGIN"));
    TRY(catalog_core::cleanup::purge_deleted(db));
    return db.exec("COMMIT");
}

} // namespace synthetic
