// The fixture metadata source: canned answers in the shape of real film data, for the tests and the
// benchmarks only (never shipped, never installed by a release). Built for wasm32-wasi without
// exceptions; the package is written to <build>/test-packages/fixture-source.rvhx.
//
// Extension "fixture-source"; providers "fixture" (films) and "fixture_tv" (series); pictures on
// "img.fixture.test", answered by the "image" export itself (no network).
//
// Settings:
//   "key"  (secret, required): search, details, image and find fail with "the fixture needs its key"
//          until one is set; "check" refuses the key "bad" ("the fixture does not accept this key").
//   "data" (choice "first" | "later", default "first"): "later" answers the later state A' of fx-a
//          and S' of fx-s under the same ids; every other work is the same in both states.
//
// Search: a case-insensitive part of the original title or of any title; the year, when given,
// must equal the work's; films for "movie", series for "series". A hit's title is the work's title
// in the request's language ("fr-FR" looks for "fr"), else its original title; hits keep the order
// below.
//   "the lighthouse keeper" -> fx-a, fx-c     "the lighthouse keeper" 1998 -> fx-a (the sure hit)
//   "lighthouse"            -> fx-a, fx-b, fx-c                        "nothing" -> no hit
//   series "harbour"        -> fx-s, fx-t     series "harbour lights" 2015 -> fx-s
//
// Films:
//   fx-a     "Le Gardien du phare" (fr), 1998, 112 min; en-US "The Lighthouse Keeper", en-GB "The
//            Keeper of the Light"; ids imdb tt0120001, wikidata Q7000001; director and writer
//            Hélène Marchand, writer Yves Le Goff, cast Jean-Pierre Kerbrat (Yann), Sophie Delmas
//            (Maëlle), Thomas Riou (The stranger), Anne Guivarc'h (Nolwenn), composer, cinematographer,
//            producer, and a "sound" credit that the app leaves out; FR and BE; certification 12 FR;
//            releases 1998-05-14 FR premiere "Cannes Film Festival", 1998-09-16 FR theatrical,
//            1999-03-05 US limited, 2003-11-04 FR physical "DVD".
//            Posters "/fx-a-poster.jpg" (en, JPEG 700×1000, the main one) and "/fx-a-poster-fr.png"
//            (fr, PNG 700×1000) at https://img.fixture.test/<name>, a third whose preview is on
//            cdn.elsewhere.test (refused by the app); backdrop "/fx-a-backdrop.jpg" (JPEG 1000×700).
//   fx-a' (data "later"), against fx-a: a new overview; a new title de-DE "Der Leuchtturmwärter"
//            (last); Sophie Delmas before Jean-Pierre Kerbrat in the cast; the US limited release
//            on 1999-03-12; a new id letterboxd le-gardien-du-phare (last).
//   fx-b     "The Lighthouse" (en), 2019; imdb tt0190001; no pictures.
//   fx-c     "The Lighthouse Keeper" (en), 2004; its search hit's poster is a plain http address,
//            which the app drops.
//   fx-long  "The Long Cast" (en), 2010: 300 credits (9 crew, then 291 cast), for the benchmark.
// Series:
//   fx-s     "Harbour Lights" (en), 2015; fr-FR "Les Feux du port"; ids imdb tt0200001, wikidata
//            Q7000101; series 1 (2015, episodes "The Crossing", "Low Water", "The Keeper's Log")
//            and series 2 (2017, "Spring Tide", "Lanterns", "The Last Ferry"); poster
//            "/fx-s-poster.png" (PNG 700×1000).
//   fx-s' (data "later"), against fx-s: a new overview; episode 1×2 named "Low Water Mark";
//            episode 2×4 "Homecoming"; series 3 (2019, "North Light", "Ebb"); a new id tvdb 300101.
//   fx-t     "Harbour Watch" (en), 2011, one series of two episodes.
//
// Merged into a work saved from A, with the library's default title languages (en-US, fr-FR), A'
// differs in overview, credits, releases and externalIds, all without asking; its new title is in
// none of those languages, so titles do not change (with de-DE among them, it comes in too).
//
// Find: the first link whose imdb or wikidata value is a work's of the asked kind, or whose provider
// is "fixture" (films) / "fixture_tv" (series) with a known id, answers that work's id.
//
// Image: the references above answer their files' bytes, with any number of leading slashes
// ("fx-a-poster.jpg" and "//fx-a-poster.jpg" too); "/slow.jpg" (a JPEG 700×1000 of its own)
// logs "fixture: a slow picture" and then takes five seconds; "/broken.jpg" answers bytes that are
// no picture; any other reference fails with "no picture <reference>". The files are in images/
// beside this source, for a test that answers img.fixture.test itself.
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fx-a-backdrop.jpg.h"
#include "fx-a-poster-fr.png.h"
#include "fx-a-poster.jpg.h"
#include "fx-s-poster.png.h"
#include "rvh_guest.hpp"
#include "slow.jpg.h"

namespace {

using J = nlohmann::ordered_json;

constexpr std::string_view kImageBase = "https://img.fixture.test";

bool later() { return rvh::config("setting:data").value_or("first") == "later"; }
bool has_key() {
    auto key = rvh::config("setting:key");
    return key && !key->empty();
}

// The request as JSON; null when it does not read (the host always writes it well formed).
J request() { return J::parse(rvh::input(), nullptr, false); }

std::string text_of(const J& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int answer(const J& value) {
    rvh::output(value.dump());
    return 0;
}

J link(const char* provider, const char* value) { return {{"provider", provider}, {"value", value}}; }
J title(const char* language, const char* region, const char* text) {
    return {{"language", language}, {"region", region}, {"title", text}};
}
J genre(const char* id, const char* name) { return {{"id", id}, {"name", name}}; }
J credit(const char* id, const char* name, const char* role, const char* character = nullptr) {
    J c = {{"id", id}, {"name", name}, {"role", role}};
    if (character) c["character"] = character;
    return c;
}
J release(const char* date, const char* country, const char* kind, const char* note = nullptr) {
    J r = {{"date", date}, {"country", country}, {"kind", kind}};
    if (note) r["note"] = note;
    return r;
}
J picture(std::string_view reference, const char* language, int width, int height) {
    J p = {{"reference", reference}, {"preview", std::string(kImageBase) + std::string(reference)}};
    if (language) p["language"] = language;
    p["width"] = width;
    p["height"] = height;
    return p;
}
J episode(int number, const char* name, const char* air_date, const char* overview = nullptr) {
    J e = {{"number", number}, {"title", name}};
    if (overview) e["overview"] = overview;
    e["airDate"] = air_date;
    e["runtimeMin"] = 48;
    return e;
}
J season(int number, const char* name, const char* air_date, J episodes) {
    return {{"number", number}, {"title", name}, {"airDate", air_date}, {"episodes", std::move(episodes)}};
}

const J kFilmFields = {"originalTitle", "originalLanguages", "year",    "runtimeMin", "releases",
                       "certification", "overview",          "titles",  "genreIds",   "countries",
                       "studios",       "credits",           "trailerUrl", "externalIds"};

J film_a(bool later_state) {
    J ids = {link("imdb", "tt0120001"), link("wikidata", "Q7000001")};
    if (later_state) ids.push_back(link("letterboxd", "le-gardien-du-phare"));
    J titles = {title("fr", "FR", "Le Gardien du phare"), title("en", "US", "The Lighthouse Keeper"),
                title("en", "GB", "The Keeper of the Light")};
    if (later_state) titles.push_back(title("de", "DE", "Der Leuchtturmwärter"));
    J yann = credit("p-201", "Jean-Pierre Kerbrat", "cast", "Yann");
    J maelle = credit("p-202", "Sophie Delmas", "cast", "Maëlle");
    J credits = {credit("p-101", "Hélène Marchand", "director"), credit("p-101", "Hélène Marchand", "writer"),
                 credit("p-102", "Yves Le Goff", "writer")};
    if (later_state) credits.push_back(maelle), credits.push_back(yann);
    else credits.push_back(yann), credits.push_back(maelle);
    for (J c : {credit("p-203", "Thomas Riou", "cast", "The stranger"), credit("p-204", "Anne Guivarc'h", "cast", "Nolwenn"),
                credit("p-301", "Erwan Le Bihan", "composer"), credit("p-302", "Marc Olivier", "cinematographer"),
                credit("p-303", "Claire Fontaine", "producer"), credit("p-304", "Luc Perrot", "sound")})
        credits.push_back(std::move(c));
    const char* overview =
        later_state ? "On an island off Brittany, an old sailor keeps the light burning after the automation fails; "
                      "one winter storm brings a stranger, and a secret, to his door."
                    : "On an island off Brittany, a retired sailor keeps the lighthouse running after the automation "
                      "fails, until a storm brings a stranger to his door.";
    return {
        {"id", "fx-a"},
        {"kind", "movie"},
        {"ids", ids},
        {"originalTitle", "Le Gardien du phare"},
        {"originalLanguage", "fr"},
        {"year", 1998},
        {"runtimeMin", 112},
        {"overview", overview},
        {"titles", titles},
        {"genres", {genre("18", "Drama"), genre("9648", "Mystery")}},
        {"credits", credits},
        {"countries", {"FR", "BE"}},
        {"studios", {"Phare Films", "Studio Iroise"}},
        {"certification", {{"value", "12"}, {"country", "FR"}}},
        {"releases",
         {release("1998-05-14", "FR", "premiere", "Cannes Film Festival"), release("1998-09-16", "FR", "theatrical"),
          release(later_state ? "1999-03-12" : "1999-03-05", "US", "limited"),
          release("2003-11-04", "FR", "physical", "DVD")}},
        {"trailerUrl", "https://www.fixture.test/trailers/fx-a"},
        {"poster", "/fx-a-poster.jpg"},
        {"backdrop", "/fx-a-backdrop.jpg"},
        {"images",
         {{"posters",
           {picture("/fx-a-poster.jpg", "en", 700, 1000), picture("/fx-a-poster-fr.png", "fr", 700, 1000),
            {{"reference", "/fx-a-poster-cdn.jpg"},
             {"preview", "https://cdn.elsewhere.test/fx-a-poster-cdn.jpg"},
             {"language", "en"},
             {"width", 700},
             {"height", 1000}}}},
          {"backdrops", J::array({picture("/fx-a-backdrop.jpg", nullptr, 1000, 700)})}}},
        {"fields", kFilmFields},
    };
}

J plain_film(const char* id, const char* original, int year, int runtime, const char* overview, const char* imdb,
             const char* director) {
    J ids = J::array();
    if (imdb) ids.push_back(link("imdb", imdb));
    return {{"id", id},
            {"kind", "movie"},
            {"ids", ids},
            {"originalTitle", original},
            {"originalLanguage", "en"},
            {"year", year},
            {"runtimeMin", runtime},
            {"overview", overview},
            {"titles", J::array({title("en", "US", original)})},
            {"genres", J::array({genre("18", "Drama")})},
            {"credits", J::array({credit("p-900", director, "director")})},
            {"countries", J::array({"US"})},
            {"fields", kFilmFields}};
}

// The film of 300 credits without them: its credits are written as text (long_credits), so that
// the guest's own work stays small beside the host's in the benchmark.
J film_long() {
    J film = plain_film("fx-long", "The Long Cast", 2010, 141, "Three hundred people board a night train to the coast.",
                        "tt0150001", "Ada Brennan");
    film.erase("credits");
    return film;
}

// 9 of the crew, then 291 actors ("Player 1" as "Passenger 1", …), the actors up to the limit.
std::string long_credits(std::optional<std::uint64_t> cast_limit) {
    static const char* const crew[][3] = {
        {"p-1000", "Ada Brennan", "director"},   {"p-1001", "Ben Okafor", "writer"},
        {"p-1002", "Cleo Marsh", "writer"},      {"p-1003", "Dev Patel-Ross", "producer"},
        {"p-1004", "Eli Warren", "producer"},    {"p-1005", "Fay Lindqvist", "producer"},
        {"p-1006", "Gus Moreno", "composer"},    {"p-1007", "Hana Sato", "cinematographer"},
        {"p-1008", "Ivo Novak", "editor"}};
    std::string out = "[";
    out.reserve(40000);
    for (const auto& c : crew) {
        if (out.size() > 1) out += ',';
        out.append(R"({"id":")").append(c[0]).append(R"(","name":")").append(c[1]);
        out.append(R"(","role":")").append(c[2]).append(R"("})");
    }
    const std::uint64_t actors = std::min<std::uint64_t>(291, cast_limit.value_or(291));
    for (std::uint64_t i = 1; i <= actors; ++i) {
        const std::string n = std::to_string(i);
        out.append(R"(,{"id":"p-2)").append(4 - std::min<std::size_t>(4, n.size()), '0').append(n);
        out.append(R"(","name":"Player )").append(n);
        out.append(R"(","role":"cast","character":"Passenger )").append(n).append(R"("})");
    }
    out += ']';
    return out;
}

J series_s(bool later_state) {
    J ids = {link("imdb", "tt0200001"), link("wikidata", "Q7000101")};
    if (later_state) ids.push_back(link("tvdb", "300101"));
    J first = season(1, "Series 1", "2015-10-04",
                     {episode(1, "The Crossing", "2015-10-04", "A detective comes home on the last ferry of the season."),
                      episode(2, later_state ? "Low Water Mark" : "Low Water", "2015-10-11"),
                      episode(3, "The Keeper's Log", "2015-10-18")});
    J second_episodes = {episode(1, "Spring Tide", "2017-01-08"), episode(2, "Lanterns", "2017-01-15"),
                         episode(3, "The Last Ferry", "2017-01-22")};
    if (later_state) second_episodes.push_back(episode(4, "Homecoming", "2017-01-29"));
    J seasons = {first, season(2, "Series 2", "2017-01-08", second_episodes)};
    if (later_state)
        seasons.push_back(season(3, "Series 3", "2019-02-03",
                                 {episode(1, "North Light", "2019-02-03"), episode(2, "Ebb", "2019-02-10")}));
    J fields = kFilmFields;
    fields.push_back("seasons");
    return {
        {"id", "fx-s"},
        {"kind", "series"},
        {"ids", ids},
        {"originalTitle", "Harbour Lights"},
        {"originalLanguage", "en"},
        {"year", 2015},
        {"runtimeMin", 48},
        {"overview", later_state ? "A detective back on her island finds that every crime leads to the harbour, "
                                   "and to her own family."
                                 : "A detective returns to the island where she grew up and to the harbour that "
                                   "keeps its secrets."},
        {"titles", {title("en", "GB", "Harbour Lights"), title("fr", "FR", "Les Feux du port")}},
        {"genres", {genre("18", "Drama"), genre("80", "Crime")}},
        {"credits",
         {credit("p-401", "Fiona MacLeod", "creator"), credit("p-501", "Isla Fraser", "cast", "DI Morag Baird"),
          credit("p-502", "Callum Reid", "cast", "Ross Baird"), credit("p-503", "Euan Grant", "cast", "Father Donald"),
          credit("p-402", "Niall Munro", "composer")}},
        {"countries", J::array({"GB"})},
        {"studios", J::array({"Northlight Television"})},
        {"certification", {{"value", "15"}, {"country", "GB"}}},
        {"releases", J::array({release("2015-10-04", "GB", "tv")})},
        {"seasons", seasons},
        {"poster", "/fx-s-poster.png"},
        {"images", {{"posters", J::array({picture("/fx-s-poster.png", "en", 700, 1000)})}, {"backdrops", J::array()}}},
        {"fields", fields},
    };
}

J series_t() {
    J fields = kFilmFields;
    fields.push_back("seasons");
    return {{"id", "fx-t"},
            {"kind", "series"},
            {"ids", J::array({link("imdb", "tt0210001")})},
            {"originalTitle", "Harbour Watch"},
            {"originalLanguage", "en"},
            {"year", 2011},
            {"overview", "Coastguards on a stretch of cliffs where nothing ever happens."},
            {"titles", J::array({title("en", "GB", "Harbour Watch")})},
            {"seasons", J::array({season(1, "Series 1", "2011-04-02", {episode(1, "Fog", "2011-04-02"), episode(2, "Flare", "2011-04-09")})})},
            {"fields", fields}};
}

J film_b() {
    return plain_film("fx-b", "The Lighthouse", 2019, 109, "Two keepers, one storm, no way off the rock.", "tt0190001",
                      "Rhys Carver");
}

J film_c() {
    return plain_film("fx-c", "The Lighthouse Keeper", 2004, 95,
                      "A boy spends one summer with his grandfather on the cliffs.", "tt0140001", "Owen Pryce");
}

using Builder = J (*)(bool later_state);
// Every work, films then series, in the order of the search hits.
const Builder kWorks[] = {
    film_a,
    [](bool) { return film_b(); },
    [](bool) { return film_c(); },
    [](bool) { return film_long(); },
    series_s,
    [](bool) { return series_t(); },
};

// Every work of both states, built once: the instance lives from call to call.
const J& all_works(bool later_state) {
    static J kept[2];
    J& works = kept[later_state ? 1 : 0];
    if (works.is_null()) {
        works = J::array();
        for (Builder build : kWorks) works.push_back(build(later_state));
    }
    return works;
}

bool is_series(const J& work) { return work["kind"] == "series"; }

bool series_kind(const J& req) { return text_of(req, "kind") == "series"; }

// The title in the language of "fr-FR" or "fr", else the original title.
std::string title_in(const J& work, const std::string& language) {
    const std::string wanted = language.substr(0, language.find('-'));
    for (const auto& t : work["titles"])
        if (t["language"] == wanted) return t["title"].get<std::string>();
    return work["originalTitle"].get<std::string>();
}

bool matches(const J& work, const std::string& query) {
    if (lower(work["originalTitle"].get<std::string>()).find(query) != std::string::npos) return true;
    if (!work.contains("titles")) return false;
    for (const auto& t : work["titles"])
        if (lower(t["title"].get<std::string>()).find(query) != std::string::npos) return true;
    return false;
}

int needs_key() { return rvh::fail("the fixture needs its key"); }

// Five seconds of the guest's own time, so that a test can act while the picture is fetched.
void wait_five_seconds() {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= 5) return;
    }
}

std::string bytes(const unsigned char* data, unsigned int len) {
    return std::string(reinterpret_cast<const char*>(data), len);
}

} // namespace

RVH_EXPORT(search) {
    const J req = request();
    if (!has_key()) return needs_key();
    const std::string query = lower(text_of(req, "query"));
    const bool year_given = req.contains("year") && req["year"].is_number_integer();
    const std::string language = text_of(req, "language");
    J hits = J::array();
    const bool series = series_kind(req);
    for (const auto& w : all_works(later())) {
        if (is_series(w) != series || !matches(w, query)) continue;
        if (year_given && (!w.contains("year") || w["year"] != req["year"])) continue;
        J hit = {{"id", w["id"]}, {"title", title_in(w, language)}, {"originalTitle", w["originalTitle"]}};
        if (w.contains("year")) hit["year"] = w["year"];
        if (w.contains("overview")) hit["overview"] = w["overview"];
        if (w["id"] == "fx-c") hit["poster"] = "http://img.fixture.test/fx-c.jpg";
        else if (w.contains("poster")) hit["poster"] = std::string(kImageBase) + w["poster"].get<std::string>();
        hits.push_back(std::move(hit));
    }
    return answer(hits);
}

RVH_EXPORT(details) {
    const J req = request();
    if (!has_key()) return needs_key();
    const std::string id = text_of(req, "id");
    const bool series = series_kind(req);
    std::optional<std::uint64_t> cast_limit;
    if (req.contains("castLimit") && req["castLimit"].is_number_unsigned()) cast_limit = req["castLimit"].get<std::uint64_t>();
    for (const auto& found : all_works(later())) {
        if (is_series(found) != series || found["id"] != id) continue;
        J w = found;
        if (id == "fx-long") {
            std::string text = w.dump();
            text.pop_back();
            rvh::output(text + R"(,"credits":)" + long_credits(cast_limit) + "}");
            return 0;
        }
        // As a real source does: only the first actors up to the cast limit.
        if (cast_limit) {
            auto left = *cast_limit;
            J kept = J::array();
            for (auto& c : w["credits"]) {
                if (c["role"] == "cast") {
                    if (left == 0) continue;
                    --left;
                }
                kept.push_back(std::move(c));
            }
            w["credits"] = std::move(kept);
        }
        return answer(w);
    }
    return rvh::fail(std::string(series ? "no series " : "no film ") + id + " at the fixture");
}

RVH_EXPORT(find) {
    const J req = request();
    if (!has_key()) return needs_key();
    const bool series = series_kind(req);
    const char* own = series ? "fixture_tv" : "fixture";
    if (req.contains("ids") && req["ids"].is_array())
        for (const auto& l : req["ids"]) {
            const std::string provider = text_of(l, "provider"), value = text_of(l, "value");
            for (const auto& w : all_works(later())) {
                if (is_series(w) != series) continue;
                if (provider == own && w["id"] == value) return answer({{"id", value}});
                for (const auto& known : w["ids"])
                    if ((provider == "imdb" || provider == "wikidata") && known["provider"] == provider &&
                        known["value"] == value)
                        return answer({{"id", w["id"]}});
            }
        }
    return answer(J::object());
}

RVH_EXPORT(image) {
    const J req = request();
    if (!has_key()) return needs_key();
    const std::string reference = text_of(req, "reference");
    // "//a.jpg" names the same picture as "/a.jpg" and "a.jpg".
    const std::string name = reference.substr(std::min(reference.size(), reference.find_first_not_of('/')));
    std::string out;
    if (name == "fx-a-poster.jpg") out = bytes(fx_a_poster_jpg, fx_a_poster_jpg_len);
    else if (name == "fx-a-poster-fr.png") out = bytes(fx_a_poster_fr_png, fx_a_poster_fr_png_len);
    else if (name == "fx-a-backdrop.jpg") out = bytes(fx_a_backdrop_jpg, fx_a_backdrop_jpg_len);
    else if (name == "fx-s-poster.png") out = bytes(fx_s_poster_png, fx_s_poster_png_len);
    else if (name == "broken.jpg") out = "this is not a picture";
    else if (name == "slow.jpg") {
        rvh::log(rvh::Level::Info, "fixture: a slow picture");
        wait_five_seconds();
        out = bytes(slow_jpg, slow_jpg_len);
    } else return rvh::fail("no picture " + reference);
    rvh::output(out);
    return 0;
}

RVH_EXPORT(check) {
    const J req = request();
    if (req.contains("settings") && req["settings"].is_object() && text_of(req["settings"], "key") == "bad")
        return rvh::fail("the fixture does not accept this key");
    return answer(nullptr);
}
