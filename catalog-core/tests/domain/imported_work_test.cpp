// The source record and its parts: every reader (text, parsed value, kept copy) against one table
// of documents and the texts they fail with, the conversion of the stored form, and the writers.
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "catalog_core/domain/source/imported_work.hpp"

using namespace catalog_core;
using Json = nlohmann::json;

namespace {

// One value for each way in: stored text, an already parsed value, and a kept copy. The three are
// meant to agree, so the tables below run every row through all of them and note only where they
// differ.
enum class Mode { Text, Value, Kept };
constexpr Mode kModes[] = {Mode::Text, Mode::Value, Mode::Kept};
const char* mode_name(Mode m) { return m == Mode::Text ? "text" : m == Mode::Value ? "value" : "kept copy"; }

// The text reader adds the position; the table compares the messages without it.
std::string without_position(std::string message) {
    // Anchored at the end, so only a trailing position goes and the same words inside a message
    // would stay. A message without a position comes back unchanged, which lets one helper serve
    // all three modes.
    static const std::regex at(" at line [0-9]+ column [0-9]+$");
    return std::regex_replace(message, at, "");
}

// Only Text mode hands the reader the raw characters. The other two go through Json::parse first,
// which throws on malformed text, keeps one value per member name and sorts the names, so syntax
// faults, repeats and written order can be tested in Text mode alone.
json::ReadResult<ImportedWork> read_in(Mode mode, const std::string& text) {
    if (mode == Mode::Text) return ImportedWork::from_stored_json(text);
    const Json value = Json::parse(text);
    return mode == Mode::Value ? ImportedWork::from_stored_value(value) : ImportedWork::from_stored_content(value);
}

// {"originalTitle":"T","id":603} as it reads.
ImportedWork base() {
    // The expected record for the smallest document: the numeric id 603 becomes the text "603",
    // and an absent source gives "tmdb" with its provider and tracked list. The kind is not set
    // here, so comparing with this record also checks that an absent kind reads as the struct's
    // own default.
    ImportedWork w;
    w.source = "tmdb";
    w.id = "603";
    w.provider = "tmdb";
    w.tracked = {"tmdb", "tmdb_tv", "imdb"};
    w.original_title = "T";
    return w;
}

// A kept_error that says the kept copy reads what the others refuse.
const std::string kReads = "(reads)";

// One table row, filled by position. Trailing members may be left out, but a row that needs
// `whole` must spell out the three texts before it, hence the "", "", "", true endings. An empty
// error text means "not given", so success in the kept copy alone needs the kReads marker.
struct Case {
    std::string name;
    std::string members;              // inside {"originalTitle":"T","id":603, ...}; or a whole document
    // Receives a copy of base() and turns it into the expected record. nullptr means the record
    // equals base(), or that the row fails and has nothing to compare.
    std::function<void(ImportedWork&)> change; // success: base() changed so
    std::string error = {};           // every mode, unless given below
    std::string value_error = {};     // parsed value and kept copy
    std::string kept_error = {};      // kept copy only
    // Needed when a row changes or leaves out the title or the id, because the wrapper in
    // document() supplies both and a second one would count as a repeat.
    bool whole = false;               // `members` is the whole document
};

// Members "year":1 give {"originalTitle":"T","id":603,"year":1}. With no members the comma is left
// out too, since a trailing comma is not valid JSON.
std::string document(const Case& c) {
    if (c.whole) return c.members;
    return R"({"originalTitle":"T","id":603)" + (c.members.empty() ? std::string() : "," + c.members) + "}";
}

// Runs every row in every mode. The ASSERT macros return from this function, so the first row that
// reads when it should fail, or the reverse, ends the whole table, while a failed EXPECT lets the
// remaining rows run. The trace names the row and the mode.
void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        for (Mode mode : kModes) {
            SCOPED_TRACE(c.name + " (" + mode_name(mode) + ")");
            auto r = read_in(mode, document(c));
            // The most specific text given wins. For "a null kind" Text mode expects "expected
            // value", while the parsed value and the kept copy both expect the value_error about
            // null. For "a role as an object with {}" the kept_error kReads then replaces that
            // refusal with success for the kept copy.
            std::string expected = c.error;
            if (mode != Mode::Text && !c.value_error.empty()) expected = c.value_error;
            if (mode == Mode::Kept && !c.kept_error.empty()) expected = c.kept_error;
            if (expected.empty() || expected == kReads) {
                ASSERT_TRUE(r) << r.error().message;
                ImportedWork want = base();
                // An empty std::function throws when called, so rows with nullptr must skip this
                // and compare with base() as it is.
                if (c.change) c.change(want);
                // Whole records are compared, so a row also fails when a member it does not
                // mention has changed.
                EXPECT_EQ(*r, want) << r->write_json();
            } else {
                ASSERT_FALSE(r) << r->write_json();
                EXPECT_EQ(without_position(r.error().message), expected);
                // The comparison above has stripped the position, so it would pass without one.
                // Requiring the full message to differ proves that the text reader did add it.
                if (mode == Mode::Text) {
                    EXPECT_NE(r.error().message, expected) << "the text reader gives the position";
                }
            }
        }
    }
}

// The tail of the message for an unknown credit role, in the order the reader lists the roles. A
// new or moved role changes this text, and a new one also changes the below(8) draw in
// Random::work.
const std::string kEnumRoles = "`cast`, `creator`, `director`, `writer`, `producer`, `composer`, `cinematographer`, `editor`";

// Covers the top level of the stored form: older names, defaults, ids, array form and the number
// ranges. An older name counts as the same member as the current one, so giving both is a
// duplicate even when the values agree, as with kind and media.
TEST(ImportedWork, StoredFormsReadWithTheirDefaultsAndFoldedIds) {
    // A series changes two members of base(): the provider follows from source and kind when none
    // is stored, so "tmdb" becomes "tmdb_tv". The tracked list stays the same.
    auto series = [](ImportedWork& w) {
        w.kind = ImportKind::Series;
        w.provider = "tmdb_tv";
    };
    // A null source or tracked list falls back to the default, while an empty one is kept, and
    // null countries are refused. Integer ids are kept as text up to 9223372036854775807. The
    // older ids are added after the stored ones in the order imdb, tvdb, wikidata, however
    // written, unless empty or, as the imdb row shows, already listed. In array form the title is
    // the tenth element and the last one required: ten elements read with defaults for the rest,
    // nine fail.
    run({
        {"the bare minimum", "", nullptr},
        {"a series", R"("kind":"series")", series},
        {"the older word for a series", R"("kind":"tv")", series},
        {"the older name of the kind", R"("media":"tv")", series},
        {"a kind as a one-member object", R"("kind":{"series":null})", series},
        {"a kind in another case", R"("kind":"Movie")", nullptr, "unknown variant `Movie`, expected `movie` or `series`"},
        {"a null kind", R"("kind":null)", nullptr, "expected value", "invalid type: null, expected string or map"},
        {"another source", R"("source":"wikidata")",
         [](ImportedWork& w) { w.source = w.provider = "wikidata"; w.tracked = {"wikidata"}; }},
        {"an empty source", R"("source":"")", [](ImportedWork& w) { w.source = w.provider = ""; w.tracked = {""}; }},
        {"a null source", R"("source":null)", nullptr},
        {"a stored provider against the kind", R"("kind":"series","provider":"tmdb")",
         [](ImportedWork& w) { w.kind = ImportKind::Series; }},
        {"an empty tracked list", R"("tracked":[])", [](ImportedWork& w) { w.tracked.clear(); }},
        {"a null tracked list", R"("tracked":null)", nullptr},
        {"tracked not texts", R"("tracked":[1])", nullptr, "invalid type: integer `1`, expected a string"},
        {"a negative id", R"({"originalTitle":"T","id":-7})", [](ImportedWork& w) { w.id = "-7"; }, "", "", "", true},
        {"the largest id", R"({"originalTitle":"T","id":9223372036854775807})",
         [](ImportedWork& w) { w.id = "9223372036854775807"; }, "", "", "", true},
        {"the older name of the id", R"({"originalTitle":"T","tmdbId":"abc"})", [](ImportedWork& w) { w.id = "abc"; },
         "", "", "", true},
        {"an id with a fraction", R"({"originalTitle":"T","id":1.5})", nullptr,
         "data did not match any variant of untagged enum Id", "", "", true},
        {"an id of true", R"({"originalTitle":"T","id":true})", nullptr,
         "data did not match any variant of untagged enum Id", "", "", true},
        {"an id beyond 64 bits", R"({"originalTitle":"T","id":18446744073709551615})", nullptr,
         "data did not match any variant of untagged enum Id", "", "", true},
        {"a null id", R"({"originalTitle":"T","id":null})", nullptr, "missing field `id`", "", "", true},
        {"no id", R"({"originalTitle":"T"})", nullptr, "missing field `id`", "", "", true},
        {"id and tmdbId", R"("tmdbId":1)", nullptr, "duplicate field `id`"},
        {"poster and posterPath", R"("poster":"a","posterPath":"b")", nullptr, "duplicate field `poster`"},
        {"kind and media", R"("kind":"movie","media":"movie")", nullptr, "duplicate field `kind`"},
        {"backdropPath alone", R"("backdropPath":"/b.jpg")", [](ImportedWork& w) { w.backdrop = "/b.jpg"; }},
        {"imdbId beside an imdb entry", R"("ids":[{"provider":"imdb","value":"tt1"}],"imdbId":"tt2")",
         [](ImportedWork& w) { w.ids = {{"imdb", "tt1"}}; }},
        {"an empty imdbId", R"("imdbId":"")", nullptr},
        {"the three older ids", R"("wikidataId":"Q1","ids":[{"provider":"x","value":"1"}],"tvdbId":"7","imdbId":"tt3")",
         [](ImportedWork& w) { w.ids = {{"x", "1"}, {"imdb", "tt3"}, {"tvdb", "7"}, {"wikidata", "Q1"}}; }},
        {"null countries", R"("countries":null)", nullptr, "invalid type: null, expected a sequence"},
        {"a null language", R"("originalLanguage":null)", nullptr},
        {"unlisted members of any value", R"("release":{"date":"1999"},"x":[[{"y":null}]],"Source":"ext")", nullptr},
        {"no title", R"({"id":1})", nullptr, "missing field `originalTitle`", "", "", true},
        {"an empty title", R"({"originalTitle":"","id":603})", [](ImportedWork& w) { w.original_title.clear(); }, "",
         "", "", true},
        {"the largest year", R"("year":2147483647)", [](ImportedWork& w) { w.year = 2147483647; }},
        {"a year beyond 32 bits", R"("year":2147483648)", nullptr, "invalid value: integer `2147483648`, expected i32"},
        {"a year with a fraction", R"("year":1999.0)", nullptr, "invalid type: floating point `1999.0`, expected i32"},
        {"a year as text", R"("year":"1999")", nullptr, "invalid type: string \"1999\", expected i32"},
        {"ten elements", R"([null,"series",42,null,null,[],null,null,null,"T"])",
         [](ImportedWork& w) { w.id = "42"; w.kind = ImportKind::Series; w.provider = "tmdb_tv"; }, "", "", "", true},
        {"nine elements", R"([null,"series",42,null,null,[],null,null,null])", nullptr,
         "invalid length 9, expected struct Stored with 25 elements", "", "", true},
        {"twenty-six elements",
         R"([null,"movie",603,null,null,[],null,null,null,"T",null,null,null,null,[],[],[],[],[],null,[],null,null,null,[],0])",
         nullptr, "trailing characters", "invalid length 26, expected fewer elements in array",
         "invalid length 26, expected 25 elements in sequence", true},
        {"neither object nor array", "5", nullptr, "invalid type: integer `5`, expected struct Stored", "", "", true},
        {"a text", R"("T")", nullptr, "invalid type: string \"T\", expected struct Stored", "", "", true},
        // Text meets the members as written, a parsed value in byte order.
        {"the first wrong member", R"({"year":"x","originalTitle":"T","countries":null,"id":1})", nullptr,
         "invalid type: string \"x\", expected i32", "invalid type: null, expected a sequence", "", true},
    });
}

// Repeats and trailing characters exist only in raw text, since a parsed value has already lost
// them. These cases therefore call from_stored_json directly instead of going through the table
// runner.
TEST(ImportedWork, TextAloneSeesRepeatsAndWhatFollowsTheValue) {
    struct Text {
        std::string text;
        std::string error; // empty: read
    };
    // White space after the record is allowed, but a second value is not, even an empty object.
    const std::vector<Text> cases = {
        {R"({"originalTitle":"T","id":603,"year":1,"year":2})", "duplicate field `year`"},
        {R"({"originalTitle":"T","id":603} {})", "trailing characters"},
        {"{\"originalTitle\":\"T\",\"id\":603} \n\t\r\n", ""},
        // One more element than the record has is more text than the record.
        {R"({"originalTitle":"T","id":603,"releases":[["d",null,null,null,1]]})", "trailing characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = ImportedWork::from_stored_json(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, base());
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(without_position(r.error().message), c.error);
        }
    }
    // A parsed value holds the last of a repeated member.
    auto last = ImportedWork::from_stored_value(Json::parse(R"({"originalTitle":"T","id":603,"year":1,"year":2})"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->year, 2);
    // The second line is "id":1.5} and column 8 holds the 5, the last character of the refused
    // number. The line break inside the object shows that lines are counted and that the column
    // starts again at 1.
    auto at = ImportedWork::from_stored_json("{\"originalTitle\":\"T\",\n\"id\":1.5}");
    ASSERT_FALSE(at);
    EXPECT_EQ(at.error().message, "data did not match any variant of untagged enum Id at line 2 column 8");
}

TEST(ImportedWork, NestingDeeperThanTheLimitFailsEveryReader) {
    // The record's own object is one level, so 127 arrays inside it make 128, the deepest nesting
    // that reads. 200 is past the limit, and 20000 shows that the text reader gives an error on
    // very deep input instead of exhausting the stack.
    for (int depth : {127, 200, 20000}) {
        SCOPED_TRACE(depth);
        // An unlisted member, skipped by the record, still counts.
        const std::string deep = std::string(depth, '[') + std::string(depth, ']');
        const std::string text = R"({"originalTitle":"T","id":603,"x":)" + deep + "}";
        for (Mode mode : kModes) {
            SCOPED_TRACE(mode_name(mode));
            if (mode != Mode::Text && depth > 1000) continue; // nlohmann's own parser recurses
            auto r = read_in(mode, text);
            // The 127 case must read in all three modes. The continue moves on to the next mode,
            // not to the next depth.
            if (depth < 128) {
                EXPECT_TRUE(r) << r.error().message;
                continue;
            }
            ASSERT_FALSE(r);
            // The same limit is reported in two wordings: the text reader uses the parser's own
            // phrase with a position, the other two name the number of levels.
            EXPECT_EQ(without_position(r.error().message),
                      mode == Mode::Text ? "recursion limit exceeded" : "nesting deeper than 128 levels");
        }
    }
}

// Covers the records inside the main one, with the same runner and the same base(). Unlisted
// members are skipped here as well: a genre's "id" is not one of its names, so
// {"id":5,"name":"Drama"} reads with no source id.
TEST(ImportedWorkParts, EachPartReadsByItsRulesInEveryMode) {
    // These helpers build the `change` function of a row. The list is captured by value because
    // the returned function is stored in the table and runs after the helper's argument is gone.
    auto genres = [](std::vector<ImportedGenre> g) { return [g](ImportedWork& w) { w.genres = g; }; };
    auto credits = [](std::vector<ImportedCredit> c) { return [c](ImportedWork& w) { w.credits = c; }; };
    auto releases = [](std::vector<ImportedRelease> r) { return [r](ImportedWork& w) { w.releases = r; }; };
    // A genre may be a bare name, an object or a pair, and when no shape fits there is a single
    // message for all causes. A missing name, a fractional id and both id names at once therefore
    // end in this text, whereas a credit reports the exact member.
    const std::string no_shape = "data did not match any variant of untagged enum Stored";
    // Left open after "number": so that a row adds the value and closes the object and the list:
    // season + "3}]" gives one season numbered 3 with no episodes.
    const std::string season = R"("seasons":[{"title":"S","episodes":[],"number":)";
    // The added members follow the episode's title, so they must begin with a comma, as in
    // ,"runtimeMin":-5. The helper closes the episode and season itself.
    auto episode = [](const std::string& members) {
        return R"("seasons":[{"number":1,"title":"S","episodes":[{"number":2,"title":"E")" + members + "}]}]";
    };
    // Must mirror the season and episode that episode() writes, number 1 "S" holding number 2 "E".
    // Changing either helper alone breaks all the rows that expect a running time.
    auto with_runtime = [](std::optional<std::int32_t> r) {
        return [r](ImportedWork& w) { w.seasons = {{1, "S", std::nullopt, std::nullopt, {{2, "E", std::nullopt, std::nullopt, r}}}}; };
    };
    // In array form the length in a message is the position of the first element that may not be
    // left out. An empty credit reports 1, because the id at position 0 has a default and the name
    // at position 1 has none. Arrays are stricter than objects here: the release {"date":""} reads
    // without a country, but ["2001"] fails with length 1. A season number of 1.0 is refused
    // although it is whole, since only integers are taken.
    run({
        {"a bare genre name", R"("genres":["Drama"])", genres({{std::nullopt, "Drama"}})},
        {"a genre's older id", R"("genres":[{"tmdbId":18,"name":"Drama"}])", genres({{std::string("18"), "Drama"}})},
        {"a genre member not its own", R"("genres":[{"id":5,"name":"Drama"}])", genres({{std::nullopt, "Drama"}})},
        {"a genre as two values", R"("genres":[["28","Action"]])", genres({{std::string("28"), "Action"}})},
        {"a genre as a number", R"("genres":[5])", nullptr, no_shape},
        {"a null genre", R"("genres":[null])", nullptr, no_shape},
        {"a genre without name", R"("genres":[{"sourceId":"1"}])", nullptr, no_shape},
        {"a genre under both ids", R"("genres":[{"sourceId":1,"tmdbId":1,"name":"x"}])", nullptr, no_shape},
        {"a genre id with a fraction", R"("genres":[{"sourceId":1.5,"name":"x"}])", nullptr, no_shape},
        {"a genre as one value", R"("genres":[["x"]])", nullptr, no_shape},
        {"a credit under both ids", R"("credits":[{"tmdbId":1,"sourceId":"1","name":"K","role":"cast"}])", nullptr,
         "duplicate field `sourceId`"},
        {"a credit without role", R"("credits":[{"name":"K"}])", nullptr, "missing field `role`"},
        {"a credit without name or role", R"("credits":[{}])", nullptr, "missing field `name`"},
        {"an actor", R"("credits":[{"name":"K","role":"actor"}])", nullptr,
         "unknown variant `actor`, expected one of " + kEnumRoles},
        {"Cast", R"("credits":[{"name":"K","role":"Cast"}])", nullptr, "unknown variant `Cast`, expected one of " + kEnumRoles},
        {"a credit with a null id", R"("credits":[{"sourceId":null,"name":"K","role":"cast"}])",
         credits({{std::nullopt, "K", CreditRole::Cast, std::nullopt}})},
        {"a credit's numeric older id", R"("credits":[{"tmdbId":-3,"name":"K","role":"director","character":"c"}])",
         credits({{std::string("-3"), "K", CreditRole::Director, std::string("c")}})},
        {"a credit as three values", R"("credits":[[6384,"K","cast"]])",
         credits({{std::string("6384"), "K", CreditRole::Cast, std::nullopt}})},
        {"a credit as no value", R"("credits":[[]])", nullptr, "invalid length 1, expected struct Stored with 4 elements"},
        {"a credit as a text", R"("credits":["K"])", nullptr, "invalid type: string \"K\", expected struct Stored"},
        {"a role as an object with {}", R"("credits":[{"name":"K","role":{"cast":{}}}])",
         credits({{std::nullopt, "K", CreditRole::Cast, std::nullopt}}), "invalid type: map, expected unit",
         "invalid type: map, expected unit", kReads},
        {"a season number of 1.0", season + "1.0}]", nullptr, "invalid type: floating point `1.0`, expected i32"},
        {"a season number as text", season + "\"1\"}]", nullptr, "invalid type: string \"1\", expected i32"},
        {"a season without episodes", R"("seasons":[{"number":1,"title":"S"}])", nullptr, "missing field `episodes`"},
        {"a season with no episode", season + "3}]",
         [](ImportedWork& w) { w.seasons = {{3, "S", std::nullopt, std::nullopt, {}}}; }},
        {"a season as a number", R"("seasons":[3])", nullptr, "invalid type: integer `3`, expected struct ImportedSeason"},
        {"an episode's null running time", episode(R"(,"runtimeMin":null)"), with_runtime(std::nullopt)},
        {"an episode's running time beyond 32 bits", episode(R"(,"runtimeMin":2147483648)"), nullptr,
         "invalid value: integer `2147483648`, expected i32"},
        {"a negative running time", episode(R"(,"runtimeMin":-5)"), with_runtime(-5)},
        {"an episode as two values", R"("seasons":[{"number":1,"title":"S","episodes":[[2,"E"]]}])", nullptr,
         "invalid length 2, expected struct ImportedEpisode with 5 elements"},
        {"a release of an empty date", R"("releases":[{"date":""}])",
         releases({{"", std::nullopt, std::nullopt, std::nullopt}})},
        {"a release as date and country", R"("releases":[["2001","FR"]])",
         releases({{"2001", std::string("FR"), std::nullopt, std::nullopt}})},
        {"a release as its date alone", R"("releases":[["2001"]])", nullptr,
         "invalid length 1, expected struct ImportedRelease with 4 elements"},
        {"a release of another kind", R"("releases":[{"date":"d","kind":"cinema"}])", nullptr,
         "unknown variant `cinema`, expected one of `premiere`, `limited`, `theatrical`, `digital`, `physical`, `tv`"},
        {"a title without region", R"("titles":[{"language":"fr","title":"x"}])", nullptr, "missing field `region`"},
        {"a title without language and region", R"("titles":[{"title":"x"}])", nullptr, "missing field `language`"},
        {"a title in another order with others", R"("titles":[{"z":[1],"title":"x","region":"","language":"fr"}])",
         [](ImportedWork& w) { w.titles = {{"fr", "", "x"}}; }},
        {"an id record as a text", R"("ids":["imdb"])", nullptr, "invalid type: string \"imdb\", expected struct ImportedId"},
        {"a certification without country", R"("certification":{"value":"12"})", nullptr, "missing field `country`"},
        {"a certification as two values", R"("certification":["12","FR"])",
         [](ImportedWork& w) { w.certification = Certification{"12", "FR"}; }},
    });
}

// Puts the older names together in one document and follows it through to the written form. The
// expected record is built from nothing instead of from base(), so each value that the reader
// fills in is visible here.
TEST(ImportedWork, TheOlderTmdbFormReadsAsItsRecord) {
    auto r = ImportedWork::from_stored_json(
        R"({"media":"tv","tmdbId":1399,"posterPath":"/p.jpg","imdbId":"tt0944947","originalTitle":"Game of Thrones"})");
    ASSERT_TRUE(r) << r.error().message;
    ImportedWork want;
    want.source = "tmdb";
    want.kind = ImportKind::Series;
    want.id = "1399";
    want.provider = "tmdb_tv";
    want.tracked = {"tmdb", "tmdb_tv", "imdb"};
    want.ids = {{"imdb", "tt0944947"}};
    want.original_title = "Game of Thrones";
    want.poster = "/p.jpg";
    EXPECT_EQ(*r, want);
    // The lookup goes through `ids`, where the older imdbId has been folded in. Provider names are
    // compared exactly, so "IMDB" finds nothing.
    EXPECT_EQ(r->id_for_provider("imdb"), "tt0944947");
    EXPECT_EQ(r->id_for_provider("IMDB"), std::nullopt);
    // Written back in the current form, under no older name.
    EXPECT_EQ(r->write_json(),
              R"({"source":"tmdb","kind":"series","id":"1399","provider":"tmdb_tv","tracked":["tmdb","tmdb_tv","imdb"],)"
              R"("ids":[{"provider":"imdb","value":"tt0944947"}],"originalTitle":"Game of Thrones","originalLanguage":null,)"
              R"("year":null,"runtimeMin":null,"overview":null,"titles":[],"genres":[],"credits":[],"countries":[],)"
              R"("studios":[],"certification":null,"releases":[],"trailerUrl":null,"poster":"/p.jpg","backdrop":null,)"
              R"("seasons":[]})");
}

// The list is the 25 member names plus four older ones: media, tmdbId, posterPath and
// backdropPath. Each older name comes straight after its current one, so the check covers both the
// order and the pairing.
TEST(ImportedWork, StoredAcceptsTwentyNineNamesInItsListOrder) {
    constexpr auto& t = json::record_table_of<source::Stored>;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < t.size; ++i) {
        names.emplace_back(t.names[i]);
        // Each member has a set of alias slots, and an empty slot means there is no alias there.
        for (auto a : t.aliases[i])
            if (!a.empty()) names.emplace_back(a);
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "source", "kind", "media", "id", "tmdbId", "provider", "tracked", "ids", "imdbId", "tvdbId",
                         "wikidataId", "originalTitle", "originalLanguage", "year", "runtimeMin", "overview", "titles",
                         "genres", "credits", "countries", "studios", "certification", "releases", "trailerUrl", "poster",
                         "posterPath", "backdrop", "backdropPath", "seasons"}));
    // The stored form has three more members than the record because imdbId, tvdbId and wikidataId
    // are read separately and then folded into `ids`: 25 - 3 = 22.
    EXPECT_EQ(json::record_size<source::Stored>, 25u);
    EXPECT_EQ(json::record_size<ImportedWork>, 22u);
}

// Only the exact source "tmdb" gets the three-entry tracked list and a provider that depends on
// the kind. Case counts: "TMDB" is treated like any other source, so its own name becomes both the
// provider and the single tracked entry, even for a series.
TEST(ImportedWork, DefaultsForASource) {
    using source::defaults_for_source;
    EXPECT_EQ(defaults_for_source("tmdb", ImportKind::Movie), (source::SourceDefaults{"tmdb", source::default_tracked()}));
    EXPECT_EQ(defaults_for_source("tmdb", ImportKind::Series).provider, "tmdb_tv");
    EXPECT_EQ(defaults_for_source("TMDB", ImportKind::Series), (source::SourceDefaults{"TMDB", {"TMDB"}}));
    EXPECT_EQ(source::default_tracked(), (std::vector<std::string>{"tmdb", "tmdb_tv", "imdb"}));
}

// Binary mode keeps line endings as they are, which matters for a byte-for-byte comparison. A file
// that cannot be opened gives an empty string and no error, so callers have to check for that.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads the fixture and expects every writer to reproduce it. This works only while the fixture is
// in the current form, with members in declared order, no older names and no newline at its end.
TEST(ImportedWork, CompactTextIsPythonsCompactDump) {
    // The directory macro must expand to a string literal, because it is joined to the path by
    // literal concatenation.
    const std::string python = slurp(RVH_FIXTURES_DIR "/source/imported_work.python.json");
    ASSERT_FALSE(python.empty());
    auto r = ImportedWork::from_stored_json(python);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->write_json(), python);
    // serialize_ipc writes into a TextWriter instead of returning a string, and must give the same
    // bytes as write_json.
    json::TextWriter w;
    r->serialize_ipc(w);
    EXPECT_EQ(w.text(), python);
    // ordered_json keeps the members in file order. The plain Json type would sort them, and the
    // text could then not match a writer that follows the declared order.
    EXPECT_EQ(r->write_pretty_json(), nlohmann::ordered_json::parse(python).dump(2));
}

// write_json follows the declared order, but to_value builds a plain nlohmann object, which sorts
// its names. That is why "character" comes before "name" in a credit and "backdrop" is the first
// of the 22 members. Absent values are still present as null.
TEST(ImportedWork, TheValueFormKeysItsObjectsByName) {
    ImportedWork w = base();
    w.credits = {{std::string("1"), "K", CreditRole::Cast, std::nullopt}};
    w.genres = {{std::nullopt, "Drama"}};
    const Json v = w.to_value();
    EXPECT_EQ(v.at("credits").dump(), R"([{"character":null,"name":"K","role":"cast","sourceId":"1"}])");
    EXPECT_EQ(v.at("genres").dump(), R"([{"name":"Drama","sourceId":null}])");
    EXPECT_EQ(v.size(), 22u);
    EXPECT_EQ(v.begin().key(), "backdrop");
}

// ---- random records written and read back

struct Random {
    // The constant seed makes a failing record come back on the next run. Every helper draws from
    // this one generator, so adding, removing or moving a draw changes all the records after it.
    // The distribution's algorithm is left to the standard library, so the records may differ
    // between platforms.
    std::mt19937 gen{20261227};
    // Gives 0 to n - 1. n must be at least 1, since the distribution requires its lower bound not
    // to exceed its upper one.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); }
    bool coin() { return below(2) == 0; }
    // Joins zero to five fragments picked for what they do to a JSON writer: quotes, backslashes,
    // control characters, and characters of two, three and four bytes. Whole fragments are added,
    // so no multi-byte character is cut. The NUL needs the (1, '\0') constructor, because a "\0"
    // literal would turn into an empty string.
    std::string text() {
        static const std::vector<std::string> fragments = {"a", "Z", "0", " ", "\"", "\\", "\n", "\t", std::string(1, '\0'),
                                                        "\x1f", "\x7f", "é", "日本", "🎬", "\xE2\x80\xA8", "/", "-", "tt"};
        std::string s;
        for (int i = below(6); i > 0; --i) s += fragments[below(static_cast<int>(fragments.size()))];
        return s;
    }
    // text() can itself be empty, so this yields absent, present but empty, and filled values.
    // Reading back has to keep null and "" apart.
    std::optional<std::string> maybe() { return coin() ? std::optional<std::string>(text()) : std::nullopt; }
    std::int32_t i32() {
        // The limits of 32 bits and values around zero. The lowest is written as -2147483647 - 1
        // because 2147483648 does not fit in an int before the minus is applied. The draw below
        // must match the number of entries.
        static const std::int32_t edges[] = {0, 1, -1, 2147483647, -2147483647 - 1, 1999};
        return edges[below(6)];
    }
    std::optional<std::int32_t> maybe_i32() { return coin() ? std::optional<std::int32_t>(i32()) : std::nullopt; }
    // Makes zero to `most` elements, so empty lists come up as well. T cannot be deduced from the
    // arguments and has to be named at each call.
    template <class T, class F>
    std::vector<T> list(F make, int most = 3) {
        std::vector<T> out;
        for (int i = below(most + 1); i > 0; --i) out.push_back(make());
        return out;
    }

    // Fills each member on its own, without the links the reader's defaults would make. A "tmdb"
    // source may thus carry any provider and tracked list, and a reader that worked these out
    // again instead of keeping the stored ones would fail the comparison. Ids may be empty or
    // repeated for the same reason.
    ImportedWork work() {
        ImportedWork w;
        w.source = coin() ? "tmdb" : text();
        w.kind = coin() ? ImportKind::Movie : ImportKind::Series;
        w.id = coin() ? std::to_string(below(100000)) : text();
        w.provider = text();
        w.tracked = list<std::string>([&] { return text(); });
        w.ids = list<ImportedId>([&] { return ImportedId{text(), text()}; });
        w.original_title = text();
        w.original_language = maybe();
        w.year = maybe_i32();
        w.runtime_min = maybe_i32();
        w.overview = maybe();
        w.titles = list<ImportedTitle>([&] { return ImportedTitle{text(), text(), text()}; });
        w.genres = list<ImportedGenre>([&] { return ImportedGenre{maybe(), text()}; });
        w.credits = list<ImportedCredit>([&] {
            // The bound must equal the number of credit roles: a smaller one leaves roles
            // untested, a larger one reads past the end. The release kinds below follow the same
            // rule with 6.
            return ImportedCredit{maybe(), text(), enum_values<CreditRole>()[below(8)], maybe()};
        });
        w.countries = list<std::string>([&] { return text(); });
        w.studios = list<std::string>([&] { return text(); });
        if (coin()) w.certification = Certification{text(), text()};
        w.releases = list<ImportedRelease>([&] {
            std::optional<ReleaseKind> kind;
            if (coin()) kind = enum_values<ReleaseKind>()[below(6)];
            return ImportedRelease{text(), maybe(), kind, maybe()};
        });
        w.trailer_url = maybe();
        w.poster = maybe();
        w.backdrop = maybe();
        w.seasons = list<ImportedSeason>([&] {
            // Braced initialisers are evaluated from left to right, so the draws happen in a set
            // order. As ordinary function arguments they could run in any order and give other
            // records from the same seed.
            return ImportedSeason{i32(), text(), maybe(), maybe(), list<ImportedEpisode>([&] {
                                      return ImportedEpisode{i32(), text(), maybe(), maybe(), maybe_i32()};
                                  })};
        });
        return w;
    }
};

// Each record goes out and back along four paths: compact text, indented text, the value form, and
// indented text parsed into a value and read as a kept copy. Equality with the starting record
// shows that no writer drops a member or escapes a text in a way its reader does not undo.
TEST(ImportedWork, RandomRecordsReadBackEqualFromEveryWriter) {
    // Created once, outside the loop. A generator made anew for each pass would restart from the
    // seed and test the same record 300 times.
    Random random;
    for (int i = 0; i < 300; ++i) {
        const ImportedWork w = random.work();
        // The inputs are random, so the trace prints the record itself. An ASSERT ends the test at
        // the first record that cannot be read, while an unequal one is reported and the loop goes
        // on.
        SCOPED_TRACE(w.write_json());
        auto compact = ImportedWork::from_stored_json(w.write_json());
        ASSERT_TRUE(compact) << compact.error().message;
        EXPECT_EQ(*compact, w);
        auto pretty = ImportedWork::from_stored_json(w.write_pretty_json());
        ASSERT_TRUE(pretty) << pretty.error().message;
        EXPECT_EQ(*pretty, w);
        auto value = ImportedWork::from_stored_value(w.to_value());
        ASSERT_TRUE(value) << value.error().message;
        EXPECT_EQ(*value, w);
        auto kept = ImportedWork::from_stored_content(Json::parse(w.write_pretty_json()));
        ASSERT_TRUE(kept) << kept.error().message;
        EXPECT_EQ(*kept, w);
    }
}

} // namespace
