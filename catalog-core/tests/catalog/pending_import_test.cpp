// Pending imports as save_work's argument brings them: the map and array forms of the three
// records with their error texts, and their compact form.
#include <gtest/gtest.h>

#include "catalog_core/catalog/pending_import.hpp"

using namespace catalog_core;
using Json = nlohmann::json;

namespace {

// Used both as JSON text in the inputs and, parsed, in the expected records, so the two sides
// cannot drift apart.
const std::string kId = "018f0000-0000-7000-8000-000000000001";
// The older form of an imported work: it has media and tmdbId where the current one has a
// provider, and is expected to read as tmdb_tv.
const std::string kWork = R"({"media":"tv","tmdbId":1399,"originalTitle":"GoT"})";

// Json::parse throws on malformed text, so each case must be valid JSON; the errors compared here
// concern the shape of the value alone.
template <class T>
json::ReadResult<T> read(const std::string& text) {
    return json::read<T>(Json::parse(text), json::ReadMode::Argument);
}

struct Case {
    std::string text;
    std::string error; // empty: reads
};

// Each text with an empty error must read as the same expected value, so one call groups different
// spellings of one record. For the other texts the expected value is ignored and the message must
// match exactly.
template <class T>
void run(const std::vector<Case>& cases, const T& expected) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = read<T>(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, expected);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

TEST(PendingImport, GenreLinksReadFromObjectsAndArraysOfFourValues) {
    const GenreLink link{GenreId(*Uuid::parse(kId)), std::nullopt, "Drama", true};
    const std::string id = "\"" + kId + "\"";
    // A sourceId that is absent or null reads the same, and unknown members are skipped. The JSON
    // library keeps object keys sorted, so members are met as id, isNew, name, sourceId, however
    // they were written: a bad id is reported before a bad sourceId, and a bad isNew before a bad
    // name or the missing id. Arrays go by position; a short one reports its length against the
    // four needed, a long one fails after the fourth.
    run<GenreLink>({
        {R"({"id":)" + id + R"(,"name":"Drama","isNew":true})", ""},
        {R"({"id":)" + id + R"(,"sourceId":null,"name":"Drama","isNew":true,"other":[1]})", ""},
        {"[" + id + R"(,null,"Drama",true])", ""},
        {R"({"id":)" + id + R"(,"name":"Drama"})", "missing field `isNew`"},
        {R"({"id":5,"name":"Drama","isNew":true})", "invalid type: integer `5`, expected a formatted UUID string"},
        {R"({"id":"abc","name":"Drama","isNew":true})",
         "UUID parsing failed: invalid length: expected length 32 for simple format, found 3"},
        {R"({"sourceId":1,"id":"abc","isNew":"yes"})", "UUID parsing failed: invalid length: expected length 32 for simple format, found 3"},
        {R"({"name":1,"isNew":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {"[" + id + R"(,null,"Drama"])", "invalid length 3, expected struct GenreLink with 4 elements"},
        {"[" + id + "]", "invalid length 1, expected struct GenreLink with 4 elements"},
        {"[" + id + R"(,null,"Drama",true,1])", "invalid length 5, expected fewer elements in array"},
        {"7", "invalid type: integer `7`, expected struct GenreLink"},
    }, link);
    // A record with a source is written back exactly as it was read, while the one without writes
    // sourceId as null and does not leave it out.
    auto with_source = read<GenreLink>(R"({"id":)" + id + R"(,"sourceId":"18","name":"Drama","isNew":false})");
    ASSERT_TRUE(with_source);
    EXPECT_EQ(with_source->write_json(), R"({"id":)" + id + R"(,"sourceId":"18","name":"Drama","isNew":false})");
    EXPECT_EQ(link.write_json(), R"({"id":)" + id + R"(,"sourceId":null,"name":"Drama","isNew":true})");
}

TEST(PendingImport, PersonLinksNeedBothMembers) {
    const PersonLink link{PersonId(*Uuid::parse(kId)), "22970"};
    const std::string id = "\"" + kId + "\"";
    // Unlike in a genre link, sourceId is required here, and a number is refused instead of being
    // turned into text.
    run<PersonLink>({
        {R"({"sourceId":"22970","id":)" + id + R"(,"name":"x"})", ""},
        {"[" + id + R"(,"22970"])", ""},
        {R"({"id":)" + id + "}", "missing field `sourceId`"},
        {R"({"id":)" + id + R"(,"sourceId":22970})", "invalid type: integer `22970`, expected a string"},
        {"[" + id + "]", "invalid length 1, expected struct PersonLink with 2 elements"},
    }, link);
    EXPECT_EQ(link.write_json(), R"({"id":)" + id + R"(,"sourceId":"22970"})");
}

TEST(PendingImport, AllThreeMembersAreRequiredAndTheWorkReadsItsOlderForm) {
    auto work = ImportedWork::from_stored_value(Json::parse(kWork));
    ASSERT_TRUE(work);
    EXPECT_EQ(work->provider, "tmdb_tv");
    // The expected work is the one read from the older form above, so the accepted cases also
    // prove that a nested work goes through the same conversion.
    const PendingImport pending{*work, {}, {{PersonId(*Uuid::parse(kId)), "1"}}};
    const std::string people = R"([{"id":")" + kId + R"(","sourceId":"1"}])";
    // The array form takes work, genres, people, in that order. The last cases give valid empty
    // lists for people and genres so that reading gets as far as the work, whose own errors then
    // come through without a prefix naming the member.
    run<PendingImport>({
        {R"({"work":)" + kWork + R"(,"genres":[],"people":)" + people + "}", ""},
        {"[" + kWork + ",[]," + people + "]", ""},
        {R"({"work":)" + kWork + R"(,"genres":[]})", "missing field `people`"},
        {R"({"genres":[],"people":[]})", "missing field `work`"},
        {"[" + kWork + ",[]]", "invalid length 2, expected struct PendingImport with 3 elements"},
        {"[" + kWork + ",[],[],[]]", "invalid length 4, expected fewer elements in array"},
        // Met in byte order: genres before people before work.
        {R"({"work":{"id":1},"people":7,"genres":null})", "invalid type: null, expected a sequence"},
        {R"({"work":{"id":1},"people":7,"genres":[]})", "invalid type: integer `7`, expected a sequence"},
        {R"({"work":{"id":1},"people":[],"genres":[]})", "missing field `originalTitle`"},
        {R"({"work":{"id":{},"originalTitle":"x"},"people":[],"genres":[]})",
         "data did not match any variant of untagged enum Id"},
        {R"({"work":{"originalTitle":"x","id":1,"credits":[{"name":"K","role":{"cast":{}}}]},"people":[],"genres":[]})",
         "invalid type: map, expected unit"},
    }, pending);
    // The older work is not echoed back: the output holds the work as its own write_json gives it.
    EXPECT_EQ(pending.write_json(), R"({"work":)" + work->write_json() + R"(,"genres":[],"people":)" + people + "}");
}

} // namespace
