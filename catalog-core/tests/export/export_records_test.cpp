// The records of the export documents, the TMDB form of snapshots and the upgrades of older
// documents, each as a table of JSON in and JSON out.
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "catalog_core/domain/json/record.hpp"
#include "catalog_core/export/export_json.hpp"
#include "catalog_core/export/library_data.hpp"
#include "catalog_core/export/records.hpp"
#include "catalog_core/export/upgrade.hpp"

using namespace catalog_core;
using namespace catalog_core::exports;
using Json = nlohmann::json;

namespace {

// Used both as an input and inside the expected JSON, so it is in the lowercase hyphenated form
// the records write. An uppercase spelling here could parse to the same identifier and still fail
// the text comparisons.
const char* const kId = "018f0000-0000-7000-8000-000000000001";

// Parses the text first and then reads the record in Stored mode. Json::parse throws on malformed
// JSON, so the ReadResult only carries errors about the shape or the values of a well-formed
// document.
template <class T>
catalog_core::json::ReadResult<T> read_json(const std::string& text) {
    return catalog_core::json::read<T>(Json::parse(text), catalog_core::json::ReadMode::Stored);
}

// The comparisons are made on the compact text, not on parsed JSON, because parsing into Json
// sorts the keys and would hide a changed order or a key written twice.
TEST(ExportRecords, GenresAndPeopleWriteTheirKeysInOrderLeavingEmptyOnesOut) {
    // An absent tmdb_id is still written as null, while empty source_ids and aliases leave no key
    // at all. A reader of the document can therefore count on tmdbId being there, but not on
    // sourceIds or aliases.
    ExportedGenre bare{GenreId(*Uuid::parse(kId)), "Drama", std::nullopt, {}, 5, 6, {}};
    EXPECT_EQ(catalog_core::json::to_compact(bare),
              std::string(R"({"id":")") + kId + R"(","name":"Drama","tmdbId":null,"createdAt":5,"updatedAt":6})");

    // The source ids are given as wikidata, ext and come out as ext, wikidata, so their order
    // follows the key and not the order of insertion. The aliases keep the order given.
    ExportedGenre full = bare;
    full.tmdb_id = 28;
    full.source_ids = {{"wikidata", "Q130232"}, {"ext", "x"}};
    // The two aliases show both forms. With a tmdb_id of 53 and no pair, source and value are left
    // out; with the pair ext and k, both are written and tmdbId stays as null.
    full.aliases = {GenreAlias{"Thriller", 53, std::nullopt, std::nullopt},
                    GenreAlias{"Krimi", std::nullopt, std::string("ext"), std::string("k")}};
    EXPECT_EQ(catalog_core::json::to_compact(full),
              std::string(R"({"id":")") + kId +
                  R"(","name":"Drama","tmdbId":28,"sourceIds":{"ext":"x","wikidata":"Q130232"},"createdAt":5,)"
                  R"("updatedAt":6,"aliases":[{"name":"Thriller","tmdbId":53},)"
                  R"({"name":"Krimi","tmdbId":null,"source":"ext","value":"k"}]})");

    // The text abc is no number, so it sits in source_ids under tmdb while tmdbId is written as
    // null. The two are independent members of the record.
    ExportedPerson person{PersonId(*Uuid::parse(kId)), "Ida", std::nullopt, {{"tmdb", "abc"}}, 1, 2};
    EXPECT_EQ(catalog_core::json::to_compact(person),
              std::string(R"({"id":")") + kId + R"(","name":"Ida","tmdbId":null,"sourceIds":{"tmdb":"abc"},"createdAt":1,"updatedAt":2})");
}

// The messages are compared word for word, so a change in the wording of the reader's errors shows
// up here. They name the field or the value but not the path: an alias without a name gives the
// same message as a genre without one.
TEST(ExportRecords, ReadingTakesDefaultsAndRefusesWhatTheRulesRefuse) {
    const std::string id = std::string("\"id\":\"") + kId + "\"";
    struct Case {
        std::string name;
        std::string text;
        std::string error; // empty: read
    };
    // Each refused case departs from a readable genre in one point, so the message can only come
    // from that point. 3000000000 is an integer but lies above 2147483647, the largest i32, which
    // makes it an invalid value, while "28" and 2.5 are invalid types.
    const std::vector<Case> cases = {
        {"no times, no ids", "{" + id + ",\"name\":\"Drama\"}", ""},
        {"null tmdbId", "{" + id + ",\"name\":\"Drama\",\"tmdbId\":null}", ""},
        {"unknown key", "{" + id + ",\"name\":\"Drama\",\"future\":[1]}", ""},
        {"no id", "{\"name\":\"Drama\"}", "missing field `id`"},
        {"no name", "{" + id + "}", "missing field `name`"},
        {"tmdbId as text", "{" + id + ",\"name\":\"D\",\"tmdbId\":\"28\"}", "invalid type: string \"28\", expected i32"},
        {"tmdbId beyond 32 bits", "{" + id + ",\"name\":\"D\",\"tmdbId\":3000000000}",
         "invalid value: integer `3000000000`, expected i32"},
        {"tmdbId with a fraction", "{" + id + ",\"name\":\"D\",\"tmdbId\":2.5}", "invalid type: floating point `2.5`, expected i32"},
        {"sourceIds not texts", "{" + id + ",\"name\":\"D\",\"sourceIds\":{\"ext\":1}}", "invalid type: integer `1`, expected a string"},
        {"null name", "{" + id + ",\"name\":null}", "invalid type: null, expected a string"},
        {"alias without name", "{" + id + ",\"name\":\"D\",\"aliases\":[{\"tmdbId\":1}]}", "missing field `name`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto genre = read_json<ExportedGenre>(c.text);
        // The readable cases share these checks because none of them gives times, source ids or a
        // number for tmdbId. A new readable case that sets one of them needs expectations of its
        // own.
        if (c.error.empty()) {
            ASSERT_TRUE(genre) << genre.error().message;
            EXPECT_EQ(genre->created_at, 0);
            EXPECT_EQ(genre->updated_at, 0);
            EXPECT_FALSE(genre->tmdb_id);
            EXPECT_TRUE(genre->source_ids.empty());
        } else {
            ASSERT_FALSE(genre);
            EXPECT_EQ(genre.error().message, c.error);
        }
    }
    // A person carrying a genre's key reads; the key is ignored.
    auto person = read_json<ExportedPerson>("{" + id + ",\"name\":\"Ida\",\"aliases\":[{\"name\":\"x\"}]}");
    ASSERT_TRUE(person) << person.error().message;
    EXPECT_EQ(person->name, "Ida");
}

// A database row holds at most one source pair, while the exported alias has a numeric tmdb_id
// beside a textual pair. The conversion has to put the pair in exactly one of the two places.
TEST(ExportRecords, AliasRowsSplitTheirOnePair) {
    using Row = db::reference_repo::GenreAlias;
    using Pair = db::reference_repo::SourcePair;
    struct Case {
        std::optional<Pair> pair;
        GenreAlias expected;
    };
    // Only a tmdb value that fits the 32-bit number becomes tmdb_id: 10759 does, while abc and
    // 3000000000 stay as text so that nothing is lost. The value 7 under ext is numeric too, but
    // it belongs to another source and stays a pair.
    const std::vector<Case> cases = {
        {Pair{"tmdb", "10759"}, {"A", 10759, std::nullopt, std::nullopt}},
        {Pair{"tmdb", "abc"}, {"A", std::nullopt, "tmdb", "abc"}},
        {Pair{"tmdb", "3000000000"}, {"A", std::nullopt, "tmdb", "3000000000"}},
        {Pair{"ext", "7"}, {"A", std::nullopt, "ext", "7"}},
        {std::nullopt, {"A", std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pair ? c.pair->source + ":" + c.pair->value : "none");
        EXPECT_EQ(GenreAlias::from_row(Row{GenreId(*Uuid::parse(kId)), "A", c.pair}), c.expected);
    }
}

// Every object of a value with its keys in ascending byte order, nested ones included.
bool keys_sorted(const nlohmann::ordered_json& ordered) {
    // Cleared by the first pair out of order and never set again, so one unsorted object at any
    // depth decides the result.
    bool sorted = true;
    // A std::function is used because the lambda calls itself through the captured reference. It
    // needs an ordered_json value, which keeps the keys as they stood in the text; a plain Json
    // would sort them and make the check pass for every input.
    std::function<void(const nlohmann::ordered_json&)> walk = [&](const nlohmann::ordered_json& v) {
        if (v.is_object()) {
            std::string previous;
            bool first = true;
            for (const auto& [k, e] : v.items()) {
                // The comparison is strict, so an equal neighbour would count as unsorted as well.
                // The first key has no predecessor and is skipped by the flag, since an empty
                // previous could not be told from an empty key.
                if (!first && !(previous < k)) sorted = false;
                previous = k;
                first = false;
                walk(e);
            }
        } else if (v.is_array()) {
            for (const auto& e : v) walk(e);
        }
    };
    walk(ordered);
    return sorted;
}

// A text that cannot be read is reported as a failure but does not stop the test; the caller goes
// on with a default ImportedWork, so later failures in the same test may only be a consequence of
// this one.
ImportedWork stored(const std::string& text) {
    auto work = ImportedWork::from_stored_json(text);
    EXPECT_TRUE(work) << work.error().message;
    return work ? *work : ImportedWork{};
}

// Follows one series out and back. Textual ids become numbers, 1399 and 18 for example, the
// provider list is spread over imdbId and tvdbId, and the kind series is written as media tv with
// provider tmdb_tv. Reading the result must restore the record it started from.
TEST(ExportRecords, TmdbSnapshotsGoOutInTheTmdbFormAndComeBackInTheCurrentOne) {
    const ImportedWork got = stored(
        R"({"source":"tmdb","kind":"series","id":"1399","ids":[{"provider":"imdb","value":"tt0944947"},)"
        R"({"provider":"tvdb","value":"121361"}],"poster":"/p.jpg","backdrop":null,"originalTitle":"GoT",)"
        R"("genres":[{"sourceId":"18","name":"Drama"}],"credits":[{"sourceId":"22970","name":"Peter","role":"cast","character":"Tyrion"}],)"
        R"("releases":[{"date":"2011-04-17","country":"US"}]})");
    TmdbSnapshot snapshot{WorkId(*Uuid::parse(kId)), 7, got};
    const auto text = catalog_core::json::to_compact(snapshot);
    // Comparing parsed values leaves the key order out of account, so a difference here is one of
    // content. The order is checked separately below.
    EXPECT_EQ(Json::parse(text).at("movie"), Json::parse(
        R"({"backdropPath":null,"certification":null,"countries":[],)"
        R"("credits":[{"character":"Tyrion","name":"Peter","role":"cast","tmdbId":22970}],)"
        R"("genres":[{"name":"Drama","tmdbId":18}],"imdbId":"tt0944947","media":"tv","originalLanguage":null,)"
        R"("originalTitle":"GoT","overview":null,"posterPath":"/p.jpg","provider":"tmdb_tv",)"
        R"("releases":[{"country":"US","date":"2011-04-17","kind":null,"note":null}],"runtimeMin":null,"seasons":[],)"
        R"("studios":[],"titles":[],"tmdbId":1399,"tracked":["tmdb","tmdb_tv","imdb"],"trailerUrl":null,)"
        R"("tvdbId":"121361","wikidataId":null,"year":null})"));
    // The pretty text is parsed into ordered_json so that the order in which the keys were written
    // survives. Only the movie is checked, because the snapshot around it is not sorted: workId
    // comes before fetchedAt.
    EXPECT_TRUE(keys_sorted(nlohmann::ordered_json::parse(catalog_core::json::to_pretty(snapshot))["movie"]));
    // Everything before the movie key is compared as text, which fixes the order of the outer
    // members without repeating the long movie object.
    EXPECT_EQ(text.substr(0, text.find("\"movie\"")), std::string(R"({"workId":")") + kId + R"(","fetchedAt":7,)");
    EXPECT_TRUE(TmdbSnapshot::keeps_whole(got));
    auto read = read_json<TmdbSnapshot>(text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->movie, got);
}

// Only a record that the older form keeps whole may travel in it; the others would not read back.
TEST(ExportRecords, OnlyRecordsTheTmdbFormKeepsWholeTravelInIt) {
    // Every case carries the title because a stored work without originalTitle is refused, as the
    // snapshot cases further down show.
    const std::string base = R"("originalTitle":"M")";
    struct Case {
        std::string members;
        bool whole;
    };
    // An id survives only if the number it becomes prints back as the same text. 0603 would return
    // as 603, +603 would lose its sign, and 9223372036854775808 is one above the largest signed
    // 64-bit integer. Provider ids go into named keys, so a second imdb value, a provider without
    // a key or the order tvdb, imdb cannot be restored. A genre or credit without a sourceId is no
    // obstacle.
    const std::vector<Case> cases = {
        {R"("id":"603")", true},
        {R"("id":"-7")", true},
        {R"("id":"9223372036854775807")", true},
        {R"("id":"tt0133093")", false},
        {R"("id":"+603")", false},
        {R"("id":"0603")", false},
        {R"("id":"")", false},
        {R"("id":"9223372036854775808")", false},
        {R"("id":"1","ids":[{"provider":"imdb","value":"a"},{"provider":"tvdb","value":"b"},{"provider":"wikidata","value":"c"}])", true},
        {R"("id":"1","ids":[{"provider":"tvdb","value":"b"},{"provider":"imdb","value":"a"}])", false},
        {R"("id":"1","ids":[{"provider":"imdb","value":"a"},{"provider":"imdb","value":"b"}])", false},
        {R"("id":"1","ids":[{"provider":"letterboxd","value":"m"}])", false},
        {R"("id":"1","ids":[{"provider":"imdb","value":""}])", false},
        {R"("id":"1","genres":[{"sourceId":"28","name":"A"},"B"],"credits":[{"name":"K","role":"cast"}])", true},
        {R"("id":"1","genres":[{"sourceId":"action","name":"A"}])", false},
        {R"("id":"1","credits":[{"sourceId":"07","name":"K","role":"cast"}])", false},
        {R"("id":"1","source":"ext.wiki")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        const auto work = stored("{" + base + "," + c.members + "}");
        EXPECT_EQ(TmdbSnapshot::keeps_whole(work), c.whole);
        // A record of another source is only asked whether it may travel in this form; the trip
        // itself is tried for tmdb records alone.
        if (work.source != "tmdb") continue;
        auto back = ImportedWork::from_stored_content(TmdbSnapshot::write_movie(work));
        // Ties the answer of keeps_whole to what really happens: a movie that cannot be read back
        // and one that reads back different both count as not whole. If the written form gains or
        // loses a member, this line shows whether keeps_whole still agrees.
        EXPECT_EQ(back && *back == work, c.whole);
    }
    // What made the program's own export unreadable.
    auto back = ImportedWork::from_stored_content(TmdbSnapshot::write_movie(stored(R"({"id":"tt1",)" + base + "}")));
    // The id tt1 is not a number the movie form can hold, so the loss only appears on reading, as
    // an id that is missing.
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error().message, "missing field `id`");
}

// Both snapshot lists take the work in the same stored forms: an object, or an array whose
// positions stand for the members. Each case is therefore run through both with the same expected
// outcome.
TEST(ExportRecords, SnapshotRecordsReadAsKeptCopies) {
    struct Case {
        std::string work;
        std::string error; // empty: read
    };
    // The 25 positions filled, and one more.
    const std::string long_array =
        R"([null,"movie",1,null,null,[],null,null,null,"T",null,null,null,null,[],[],[],[],[],null,[],null,null,null,[],0])";
    // The short array stops after its tenth position, the title, and still reads, so trailing
    // positions may be left out; a 26th element is refused. The role is given as an object with
    // the single key cast, a spelling that is accepted beside the plain text.
    const std::vector<Case> cases = {
        {R"({"id":1,"originalTitle":"T","credits":[{"name":"K","role":{"cast":{}}}]})", ""},
        {R"([null,"movie",1,null,null,[],null,null,null,"T"])", ""},
        {long_array, "invalid length 26, expected 25 elements in sequence"},
        {R"({"id":1})", "missing field `originalTitle`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.work);
        for (const char* list : {"importSnapshots", "tmdbSnapshots"}) {
            const std::string member = std::string(list) == "importSnapshots" ? "work" : "movie";
            const std::string doc = std::string(R"({"workId":")") + kId + R"(","fetchedAt":1,")" + member + "\":" + c.work + "}";
            // Both branches are mapped to the work they contain, since a conditional expression
            // needs one common type and the two snapshot records differ.
            auto read = std::string(list) == "importSnapshots" ? read_json<ImportSnapshot>(doc).map([](auto s) { return s.work; })
                                                              : read_json<TmdbSnapshot>(doc).map([](auto s) { return s.movie; });
            if (c.error.empty()) {
                ASSERT_TRUE(read) << read.error().message;
                EXPECT_EQ(read->original_title, "T");
            } else {
                ASSERT_FALSE(read);
                EXPECT_EQ(read.error().message, c.error);
            }
        }
    }
}

// The name becomes a path inside the export, so digest and extension are checked before they are
// joined. A refusal is an export.invalid error that repeats the name as it was given.
TEST(ExportImages, EntryNamesComeOnlyFromWellFormedDigestsAndExtensions) {
    const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    struct Case {
        std::string sha256;
        std::string ext;
        bool named;
    };
    // Still 64 hexadecimal digits; only the capital letter makes it malformed.
    std::string upper = digest;
    upper[5] = 'D';
    // Length alone does not decide. The digest starting with ../ has 64 characters again, because
    // three were cut off for the three put in front, and webp and tiff both have four letters, yet
    // only webp is accepted. JPG shows that the extension is not lowercased first.
    const std::vector<Case> cases = {
        {digest, "jpg", true},           {digest, "webp", true},
        {digest, "JPG", false},          {digest, "jp2", false},
        {digest, "", false},             {digest, "jpegxl", false},
        {digest, "tiff", false},         {digest.substr(1), "jpg", false},
        {upper, "jpg", false},           {"../" + digest.substr(3), "jpg", false},
        {digest, "jpg/..", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sha256 + "." + c.ext);
        auto name = image_entry_name(c.sha256, c.ext);
        if (c.named) {
            ASSERT_TRUE(name);
            // The folder is the first two digits of the digest, here 9f, and the file name repeats
            // the whole digest.
            EXPECT_EQ(*name, "images/9f/" + digest + "." + c.ext);
        } else {
            ASSERT_FALSE(name);
            EXPECT_EQ(name.error().code(), "export.invalid");
            EXPECT_EQ(name.error().message(), "invalid export: invalid image name " + c.sha256 + "." + c.ext);
        }
    }
    // Artworks sharing an image give one entry; the first bad name ends the list.
    LibraryData data;
    // Three artworks use one digest with the extensions png, jpg, png. The entries are keyed by
    // name, so the repeated png falls together with the first and two remain, sorted with jpg in
    // front.
    for (const char* ext : {"png", "jpg", "png"}) {
        Artwork a;
        a.image = StoredImage{digest, ext, 1, 1};
        data.artworks.push_back(a);
    }
    auto entries = image_entries(data);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 2u);
    EXPECT_EQ(entries->begin()->first, "images/9f/" + digest + ".jpg");
    // The summary gives one image where the entries number two: the same digest under two
    // extensions counts once here.
    EXPECT_EQ(summarize(data, "v", 1).images, 1);
    // Spoils the artwork in the middle, so the error must come from a valid entry followed by a
    // bad one, and no partial list is returned.
    data.artworks[1].image.ext = "JPG";
    auto refused = image_entries(data);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "invalid export: invalid image name " + digest + ".JPG");
}

// ---- upgrades

Json upgraded(const std::string& document) {
    // Both upgrades change the parsed document in place, and every upgrade test runs the pair, so
    // a case for works also shows that the edition upgrade leaves it alone, and the other way
    // round.
    auto value = Json::parse(document);
    upgrade_editions_json(value);
    upgrade_works_json(value);
    return value;
}

// Index 14 is the first digit of the third group, which holds the version of a UUID. The length is
// tested before the index is used, and the comparison with to_string admits only the canonical
// spelling.
bool is_v7(const Json& id) {
    if (!id.is_string()) return false;
    const auto text = id.get<std::string>();
    auto u = Uuid::parse(text);
    return u && text.size() == 36 && text[14] == '7' && text == u->to_string();
}

TEST(ExportUpgrades, OlderWorksAndSnapshotsComeToTheCurrentForm) {
    struct Case {
        std::string name;
        std::string in;
        std::string out; // "RID" stands for a fresh release id
    };
    // Where an older key is present it decides, even over a current one: originalLanguage fr
    // replaces the list en, de, and a releaseCountry without a date empties the releases already
    // there. For an episode the date goes to airDate, so a country alone sets airDate to null in
    // place of 2001, and its releases are not touched.
    const std::vector<Case> cases = {
        {"one language", R"({"kind":"movie","originalLanguage":"fr"})", R"({"kind":"movie","originalLanguages":["fr"]})"},
        {"a null language", R"({"kind":"movie","originalLanguage":null})", R"({"kind":"movie","originalLanguages":[]})"},
        {"both language keys", R"({"originalLanguage":"fr","originalLanguages":["en","de"]})", R"({"originalLanguages":["fr"]})"},
        {"a film's release", R"({"kind":"movie","releaseDate":"1999-03-31","releaseCountry":"US"})",
         R"({"kind":"movie","releases":[{"id":"RID","date":"1999-03-31","country":"US"}]})"},
        {"a release without country", R"({"kind":"movie","releaseDate":"1999"})",
         R"({"kind":"movie","releases":[{"id":"RID","date":"1999","country":null}]})"},
        {"a country alone", R"({"kind":"movie","releaseCountry":"US","releases":[{"id":"x"}]})", R"({"kind":"movie","releases":[]})"},
        {"an episode's date", R"({"kind":"episode","releaseDate":"2008-01-20","releaseCountry":"US","releases":[]})",
         R"({"kind":"episode","airDate":"2008-01-20","releases":[]})"},
        {"an episode's country alone", R"({"kind":"episode","releaseCountry":"US","airDate":"2001"})",
         R"({"kind":"episode","airDate":null})"},
        {"a current work", R"({"kind":"movie","originalLanguages":["ja"],"releases":[]})",
         R"({"kind":"movie","originalLanguages":["ja"],"releases":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = upgraded(R"({"works":[)" + c.in + R"(, 5]})");
        auto& work = out["works"][0];
        // A fresh release id differs on every run, so it is checked for its form and then replaced
        // by RID, which lets the whole work be compared at once. This happens only if the expected
        // text contains RID; otherwise an id must match as it is. work is a reference, so the
        // change lands in out.
        if (work.contains("releases") && !work["releases"].empty() && work["releases"][0].contains("id") &&
            c.out.find("RID") != std::string::npos) {
            EXPECT_TRUE(is_v7(work["releases"][0]["id"])) << work.dump();
            work["releases"][0]["id"] = "RID";
        }
        EXPECT_EQ(work, Json::parse(c.out));
        EXPECT_EQ(out["works"][1], 5); // what is not an object is passed over
    }
    // Two readings, two identifiers.
    const std::string film = R"({"works":[{"kind":"movie","releaseDate":"1999"}]})";
    EXPECT_NE(upgraded(film)["works"][0]["releases"][0]["id"], upgraded(film)["works"][0]["releases"][0]["id"]);

    struct Snapshot {
        std::string movie;
        std::string out;
    };
    // The single release of an older snapshot becomes a list of one and displaces a list already
    // present; null becomes an empty list. Without the older key the list stays as it is.
    const std::vector<Snapshot> snapshots = {
        {R"({"release":{"date":"1999"},"releases":[1]})", R"({"releases":[{"date":"1999"}]})"},
        {R"({"release":null})", R"({"releases":[]})"},
        {R"({"releases":[2]})", R"({"releases":[2]})"},
    };
    for (const auto& s : snapshots) {
        SCOPED_TRACE(s.movie);
        auto out = upgraded(R"({"tmdbSnapshots":[{"movie":)" + s.movie + "}]}");
        EXPECT_EQ(out["tmdbSnapshots"][0]["movie"], Json::parse(s.out));
    }
    // Shapes the upgrades do not know pass unchanged.
    for (const char* doc : {"[]", R"({"works":{"a":1},"editions":"x"})", R"({"tmdbSnapshots":[{"movie":[1]}]})"})
        EXPECT_EQ(upgraded(doc), Json::parse(doc)) << doc;
}

// The given members come last on purpose: when a case repeats ownership or nature, the parser
// keeps the later value, so digital_only overrides the owned written here.
std::string edition(const std::string& members) {
    return std::string(R"({"id":")") + kId + R"(","items":[],"nature":"physical","ownership":"owned",)" + members + "}";
}

// A null disc leaves discId out, which makes a track that belongs to no disc. The resolution is
// passed on as given, so cases can use spellings the upgrade does not recognise.
std::string video(const char* id, const char* resolution, const char* disc) {
    std::string t = std::string(R"({"id":")") + id + R"(","hdr10":false,"hdr10Plus":false,"dolbyVision":false,"hlg":false,"resolution":")" +
                    resolution + "\"";
    if (disc) t += std::string(R"(,"discId":")") + disc + "\"";
    return t + "}";
}

// Older editions put words such as Remux, RIP or ISO into the medium. The upgrade moves that word
// into form, makes the nature digital and, where a video track allows it, derives the real medium
// from the resolution.
TEST(ExportUpgrades, OlderEditionsTakeTheirFormNatureAndMedium) {
    const char* d1 = "018f0000-0000-7000-8000-0000000000d1";
    const char* d2 = "018f0000-0000-7000-8000-0000000000d2";
    const char* t1 = "018f0000-0000-7000-8000-0000000000a1";
    const char* t2 = "018f0000-0000-7000-8000-0000000000a2";
    struct Case {
        std::string name;
        std::string in;
        std::string expected; // the members compared; "unchanged": the edition as it came
    };
    // An edition that already has a form key, even null, keeps its other members, and custom_remux
    // is renamed to remux. Otherwise the medium word is matched without regard to case or outer
    // spaces. 2160p gives UHD Blu-ray, 1080p Blu-ray and 576i DVD; 1080P and 2160 give nothing, so
    // the old word stays. A track on a disc is preferred: 1080p on d1 beats the 480p track listed
    // before it.
    const std::vector<Case> cases = {
        {"custom remux", edition(R"("medium":"Blu-ray","form":"custom_remux","ownership":"digital_only")"),
         "unchanged-but-form"},
        {"a null form", edition(R"("medium":"Remux","form":null,"ownership":"digital_only")"), "unchanged"},
        {"digital only, no medium word", edition(R"("medium":"Blu-ray","ownership":"digital_only")"),
         R"({"ownership":"owned","nature":"digital","form":null,"medium":"Blu-ray"})"},
        {"remux with a 2160p disc track",
         edition(std::string(R"("medium":" Remux ","discs":[{"id":")") + d1 + R"("}],"videoTracks":[)" + video(t1, "2160p", d1) + "]"),
         R"({"nature":"digital","form":"remux","medium":"UHD Blu-ray"})"},
        {"rip at 576i", edition(std::string(R"("medium":"RIP","videoTracks":[)") + video(t1, "576i", nullptr) + "]"),
         R"({"nature":"digital","form":"encode","medium":"DVD"})"},
        {"iso without a track", edition(R"("medium":"ISO")"), R"({"nature":"digital","form":"iso","medium":"ISO"})"},
        {"the disc's track wins",
         edition(std::string(R"("medium":"Remux","discs":[{"id":")") + d2 + R"("},{"id":")" + d1 + R"("}],"videoTracks":[)" +
                 video(t2, "480p", nullptr) + "," + video(t1, "1080p", d1) + "]"),
         R"({"form":"remux","medium":"Blu-ray"})"},
        {"1080P gives no label", edition(std::string(R"("medium":"remux","videoTracks":[)") + video(t1, "1080P", nullptr) + "]"),
         R"({"form":"remux","medium":"remux"})"},
        {"2160 gives no label", edition(std::string(R"("medium":"rip","videoTracks":[)") + video(t1, "2160", nullptr) + "]"),
         R"({"form":"encode","medium":"rip"})"},
        {"a physical DVD", edition(R"("medium":"DVD")"), R"({"form":"original","nature":"physical","medium":"DVD"})"},
        {"a digital copy without a word", edition(R"("medium":"WEB-DL","nature":"digital")"),
         R"({"form":null,"nature":"digital"})"},
        {"unreadable: only the ownership changes",
         R"({"medium":"Remux","ownership":"digital_only","nature":"physical","items":[]})", "unreadable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = Json::parse(c.in);
        auto out = upgraded(R"({"editions":[)" + c.in + "]}")["editions"][0];
        if (c.expected == "unchanged") {
            EXPECT_EQ(out, in);
        } else if (c.expected == "unchanged-but-form") {
            auto want = in;
            want["form"] = "remux";
            EXPECT_EQ(out, want);
        } else if (c.expected == "unreadable") {
            // This edition has no id and cannot be read as a record, so it is not written back
            // whole. Its digital_only is still resolved into owned and digital on the raw JSON,
            // while the medium stays Remux and no form is added.
            auto want = in;
            want["ownership"] = "owned";
            want["nature"] = "digital";
            EXPECT_EQ(out, want);
        } else {
            EXPECT_EQ(out.size(), 35u) << out.dump(); // written back whole, in its current form
            const auto expected = Json::parse(c.expected);
            // Only the members a case names are compared, so each case states just what it is
            // about and the defaults filled in by the rewrite need not be listed.
            for (const auto& [key, value] : expected.items()) EXPECT_EQ(out[key], value) << key;
        }
    }
    // A current document passes both upgrades unchanged.
    const std::string current = R"({"editions":[)" + edition(R"("medium":"Remux","form":"remux")") +
                                R"(],"works":[{"kind":"movie","originalLanguages":[],"releases":[]}],"tmdbSnapshots":[{"movie":{"releases":[]}}]})";
    EXPECT_EQ(upgraded(current), Json::parse(current));
}

} // namespace
