/*
 * Checks which findings an edition produces and in which order. Most tests are tables: each case
 * lays a few members over a valid sample edition, validates it and compares the findings, written
 * as "path code severity", with the expected list. Tests on tracks set the fields of the C++
 * objects directly. Barcodes are also compared with a prepared fixture file, and one large edition
 * pins the order of the rules across the whole validator.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "catalog_core/domain/validation/normalize.hpp"
#include "catalog_core/domain/validation/validate.hpp"
#include "validation_support.hpp"

namespace catalog_core::validation {
namespace {

using catalog_core::testing::findings;
using catalog_core::testing::id;
using nlohmann::json;
using Findings = std::vector<std::string>;

struct Case {
    const char* what;
    // Laid over the sample edition, so a case names only what differs. The sample is physical,
    // owned, has an item and carries id(2000).
    json members;
    Findings expected;
};

void run(const std::vector<Case>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(findings(validate_edition(catalog_core::testing::edition(c.members))), c.expected) << c.what;
}

// Without a cut the member is an explicit null, which stands for the work as a whole when items
// are compared.
json item(int n, int work, json cut = nullptr) { return {{"id", id(n)}, {"workId", id(work)}, {"cutId", cut}}; }
json disc(int n) { return {{"id", id(n)}}; }
json file(int n, json members = json::object()) {
    json f = {{"id", id(n)}, {"role", "main"}};
    // Overwrites members that are already there, so a case may also replace the id or the role.
    f.update(members);
    return f;
}
json hash(const char* algorithm, std::string value) { return {{"algorithm", algorithm}, {"value", value}}; }
// All locations share one id, as do all links below. The large edition puts two of each in one
// file and expects no duplicate finding for them.
json location(json volume, const char* path) { return {{"id", id(700)}, {"volume", volume}, {"path", path}}; }
json link(const char* url) { return {{"id", id(701)}, {"url", url}}; }

// A form has to suit the nature: a remux is refused on a physical edition and a burned copy on a
// digital one, while no form suits both. Borrower and lending date draw a warning unless the
// edition is lent. The date's format is judged separately, so "2024-13" on an owned edition gives
// two findings. Dates may stop at the month, as in "2024-05". A bad currency is an error, a bad
// country only a warning.
TEST(ValidateEdition, HeaderRules) {
    run({
        {"valid edition", {}, {}},
        {"empty medium and no items", {{"medium", ""}, {"items", json::array()}}, {"medium required error", "items required error"}},
        {"remux on a physical edition", {{"form", "remux"}}, {"form inconsistent error"}},
        {"burned copy on a digital edition", {{"form", "burned_copy"}, {"nature", "digital"}}, {"form inconsistent error"}},
        {"iso, disc folder, encode are digital", {{"form", "iso"}, {"nature", "digital"}}, {}},
        {"no form on a physical edition", {{"form", nullptr}}, {}},
        {"no form on a digital edition", {{"form", nullptr}, {"nature", "digital"}}, {}},
        {"owned with a borrower", {{"lentTo", "Sam"}}, {"lentTo inconsistent warning"}},
        {"owned, lent on a bad date", {{"lentOn", "2024-13"}}, {"lentOn inconsistent warning", "lentOn invalid_format error"}},
        {"lent with a borrower and a date", {{"ownership", "lent"}, {"lentTo", "Sam"}, {"lentOn", "2024-05"}}, {}},
        {"derived from itself", {{"derivedFromId", id(2000)}}, {"derivedFromId inconsistent error"}},
        {"derived from another", {{"derivedFromId", id(2999)}}, {}},
        {"dates", {{"releaseDate", "2024-1"}, {"purchaseDate", "24"}}, {"releaseDate invalid_format error", "purchaseDate invalid_format error"}},
        {"price 0", {{"purchasePriceCents", 0}}, {}},
        {"price -1", {{"purchasePriceCents", -1}}, {"purchasePriceCents out_of_range error"}},
        {"currency eur", {{"currency", "eur"}}, {"currency invalid_format error"}},
        {"currency EURO", {{"currency", "EURO"}}, {"currency invalid_format error"}},
        {"currency EUR", {{"currency", "EUR"}}, {}},
        {"country fr", {{"country", "fr"}}, {"country invalid_format warning"}},
        {"country FR", {{"country", "FR"}}, {}},
    });
}

// Two items clash when work and cut are both equal, and no cut equals no cut. The first of a group
// is not reported, only the later ones. In the last case the pair check runs over the whole list
// first and reports items[1]; then the id check reports items[1] and items[2], whose work differs
// but whose id does not.
TEST(ValidateEdition, Items) {
    run({
        {"same work, with and without a cut", {{"items", {item(1, 10, id(11)), item(2, 10)}}}, {}},
        {"same work, both without a cut", {{"items", {item(1, 10), item(2, 10)}}}, {"items[1] duplicate warning"}},
        {"same work and cut", {{"items", {item(1, 10, id(11)), item(2, 10, id(11)), item(3, 10, id(12))}}},
         {"items[1] duplicate warning"}},
        {"pairs before ids; three equal ids", {{"items", {item(1, 10), item(1, 10), item(1, 20)}}},
         {"items[1] duplicate warning", "items[1].id duplicate error", "items[2].id duplicate error"}},
    });
}

// Length and digits are tested first, and only a code that passes gets its checksum tested, so
// each bad barcode gives one finding. For 4006381333931 the first twelve digits, weighted 1 and 3
// in turn, add up to 20 + 3 × 23 = 89; the check digit 1 brings that to 90. Only ASCII digits
// count, so eight fullwidth ones are a format problem.
TEST(ValidateEdition, Barcodes) {
    run({
        {"EAN-13", {{"eanUpc", "4006381333931"}}, {}},
        {"UPC-A", {{"eanUpc", "036000291452"}}, {}},
        {"EAN-8", {{"eanUpc", "73513537"}}, {}},
        {"GTIN-14", {{"eanUpc", "00012345600012"}}, {}},
        {"last digit raised by one", {{"eanUpc", "4006381333932"}}, {"eanUpc invalid_checksum warning"}},
        {"5 digits", {{"eanUpc", "12345"}}, {"eanUpc invalid_format warning"}},
        {"a letter", {{"eanUpc", "400638133393X"}}, {"eanUpc invalid_format warning"}},
        {"a space", {{"eanUpc", "400638 333931"}}, {"eanUpc invalid_format warning"}},
        {"present but empty", {{"eanUpc", ""}}, {"eanUpc invalid_format warning"}},
        {"fullwidth digits", {{"eanUpc", "７３５１３５３７"}}, {"eanUpc invalid_format warning"}},
    });
}

// Expected check digits were written once by fixtures/make_barcodes.py with python-stdnum.
TEST(ValidateEdition, CheckDigitsAgreeWithStdnum) {
    std::ifstream in(std::string(RVH_FIXTURES_DIR) + "/barcodes.tsv");
    // Stops the test here with a clear message; otherwise a missing file would only show up as
    // zero counts at the end.
    ASSERT_TRUE(in) << "missing barcodes.tsv";
    std::string line;
    int valid = 0, invalid = 0;
    while (std::getline(in, line)) {
        if (line.starts_with("#")) continue;
        std::istringstream fields(line);
        std::string code, digit, is_valid;
        // Three fields separated by tabs: the code, the check digit it should have, and 1 if its
        // own last digit is that one.
        std::getline(fields, code, '\t');
        std::getline(fields, digit, '\t');
        std::getline(fields, is_valid, '\t');
        // The digit is worked out from the code without its last digit, so rows with a wrong last
        // digit test the calculation too.
        EXPECT_EQ(gs1_check_digit(std::string_view(code).substr(0, code.size() - 1)), digit.at(0)) << code;
        const Findings expected = is_valid == "1" ? Findings{} : Findings{"eanUpc invalid_checksum warning"};
        EXPECT_EQ(findings(validate_edition(catalog_core::testing::edition({{"eanUpc", code}}))), expected) << code;
        (is_valid == "1" ? valid : invalid)++;
    }
    // Without these limits an empty or shortened fixture file would pass with hardly anything
    // checked.
    EXPECT_GT(valid, 100);
    EXPECT_GT(invalid, 100);
}

// Four algorithms have a fixed number of hexadecimal digits: 8 for crc32, 32 for md5, 40 for sha1
// and 64 for sha256, in either case of letters. Another algorithm needs only hexadecimal digits,
// and because names are compared exactly, "MD5" counts as another one and may hold "abc". An empty
// path is accepted when a volume is named. An empty link is an error, a link with an unexpected
// start only a warning.
TEST(ValidateEdition, Files) {
    const std::string md5(32, 'a');
    run({
        {"md5 of 31 digits", {{"files", {file(1, {{"hashes", {hash("md5", std::string(31, 'a'))}}})}}},
         {"files[0].hashes[0].value invalid_format warning"}},
        {"known lengths",
         {{"files", {file(1, {{"hashes", {hash("md5", md5), hash("sha1", std::string(40, 'F')), hash("crc32", "0123abcd"),
                                           hash("sha256", std::string(64, '9'))}}})}}},
         {}},
        {"other algorithm, any length", {{"files", {file(1, {{"hashes", {hash("xxh3", "abc")}}})}}}, {}},
        {"other algorithm, not hexadecimal", {{"files", {file(1, {{"hashes", {hash("xxh3", "xyz")}}})}}},
         {"files[0].hashes[0].value invalid_format warning"}},
        {"algorithm compared exactly", {{"files", {file(1, {{"hashes", {hash("MD5", "abc")}}})}}}, {}},
        {"empty algorithm and value", {{"files", {file(1, {{"hashes", {hash("", "")}}})}}},
         {"files[0].hashes[0].algorithm required error", "files[0].hashes[0].value required error"}},
        {"two sha256", {{"files", {file(1, {{"hashes", {hash("sha256", std::string(64, 'a')), hash("sha256", std::string(64, 'b'))}}})}}},
         {"files[0].hashes[1].algorithm duplicate error"}},
        {"empty path with a volume", {{"files", {file(1, {{"locations", {location("Disk", "")}}})}}}, {}},
        {"empty path without volume", {{"files", {file(1, {{"locations", {location(nullptr, "")}}})}}},
         {"files[0].locations[0].path required error"}},
        {"link in capitals", {{"files", {file(1, {{"links", {link("HTTP://x")}}})}}}, {"files[0].links[0].url invalid_format warning"}},
        {"empty link", {{"files", {file(1, {{"links", {link("")}}})}}}, {"files[0].links[0].url required error"}},
        {"negative size", {{"files", {file(1, {{"sizeBytes", -1}})}}}, {"files[0].sizeBytes out_of_range error"}},
        {"zero size", {{"files", {file(1, {{"sizeBytes", 0}})}}}, {}},
        {"repeated file id", {{"files", {file(1), file(1), file(1)}}}, {"files[1].id duplicate error", "files[2].id duplicate error"}},
    });
}

TEST(ValidateEdition, TracksAndReferences) {
    Edition without_discs = catalog_core::testing::edition({});
    VideoTrack v;
    v.disc_id = Uuid::try_parse(id(50));
    without_discs.video_tracks.push_back(v);
    // A track that names no disc gives no finding, even though this edition has no discs.
    without_discs.audio_tracks.emplace_back();
    EXPECT_EQ(findings(validate_edition(without_discs)), (Findings{"videoTracks[0].discId unknown_reference error"}));

    Edition e = catalog_core::testing::edition({{"discs", {disc(50)}}, {"files", {file(60)}}});
    VideoTrack good;
    good.disc_id = Uuid::try_parse(id(50));
    good.media_file_id = Uuid::try_parse(id(60));
    // The Dolby Vision profile needs its flag, and the 3D format needs is3d; this track sets both
    // pairs. A width of 1 is the smallest accepted.
    good.dv_profile = "8.1";
    good.dolby_vision = true;
    good.format3d = "sbs";
    good.is3d = true;
    good.width = 1;
    e.video_tracks.push_back(good);
    VideoTrack bad;
    bad.width = 0;
    // The profile is set without the flag, which is worth a warning, while the width of 0 is an
    // error.
    bad.dv_profile = "5";
    e.video_tracks.push_back(bad);
    EXPECT_EQ(findings(validate_edition(e)),
              (Findings{"videoTracks[1].width out_of_range error", "videoTracks[1].dvProfile inconsistent warning"}));
}

// An empty set does not switch the check off: a disc that is named is then unknown. The caller
// supplies the path, so the same function serves tracks and files.
TEST(CheckTrackDisc, PathAndEmptySet) {
    Issues issues;
    const std::unordered_set<Uuid> none;
    const std::unordered_set<Uuid> one{*Uuid::try_parse(id(1))};
    check_track_disc(none, issues, "audioTracks[3]", std::nullopt);
    check_track_disc(one, issues, "audioTracks[4]", Uuid::try_parse(id(1)));
    check_track_disc(none, issues, "audioTracks[5]", Uuid::try_parse(id(1)));
    check_track_disc(one, issues, "files[6]", Uuid::try_parse(id(2)));
    EXPECT_EQ(findings(issues), (Findings{"audioTracks[5].discId unknown_reference error", "files[6].discId unknown_reference error"}));
}

// Every rule fires once or more; the whole list shows the order, with the file rules interleaved by
// file (hashes, locations, links) and the track rules by track.
TEST(ValidateEdition, KitchenSinkEditionGivesEveryFindingInRuleOrder) {
    const std::string sha(64, 'a');
    Edition e = catalog_core::testing::edition({
        {"medium", ""},
        {"form", "encode"},
        {"items", json::array()},
        {"lentTo", "Sam"},
        {"lentOn", "05/2024"},
        {"derivedFromId", id(2000)},
        {"releaseDate", "2024-00"},
        {"purchaseDate", "x"},
        {"purchasePriceCents", -5},
        {"currency", "eu"},
        {"eanUpc", "4006381333930"},
        {"country", "FRA"},
        {"discs", {disc(50)}},
        {"files",
         {file(60, {{"sizeBytes", -1},
                    {"discId", id(51)},
                    {"hashes", {hash("", "zz"), hash("md5", ""), hash("sha256", sha), hash("sha256", "g")}},
                    {"locations", {location(nullptr, ""), location("Disk", "")}},
                    {"links", {link(""), link("ftp://x")}}}),
          file(60, {{"hashes", {hash("md5", "0")}}, {"links", {link("www")}}})}},
        {"tagIds", {id(7), id(7)}},
        {"externalIds", {{{"provider", "tmdb"}, {"value", "x"}}, {{"provider", "tmdb"}, {"value", "1"}}}},
    });
    // Replaces the empty list from above, so "items required" is not expected. The two items are
    // identical and give a warning for the pair and an error for the id.
    e.items = {catalog_core::testing::read_record<EditionItem>(item(1, 10)),
               catalog_core::testing::read_record<EditionItem>(item(1, 10))};
    VideoTrack v;
    // None of the discs and files named by the tracks exist here: the edition has disc 50 and two
    // files with the id 60.
    v.disc_id = Uuid::try_parse(id(52));
    v.media_file_id = Uuid::try_parse(id(61));
    v.width = 0;
    v.height = -1;
    v.bit_depth = 0;
    v.bitrate_kbps = 0;
    v.dv_profile = "7";
    v.format3d = "tab";
    e.video_tracks = {v};
    AudioTrack a;
    a.disc_id = Uuid::try_parse(id(53));
    a.media_file_id = Uuid::try_parse(id(62));
    a.bitrate_kbps = -1;
    // The same track twice shows that the rules finish one track before starting the next.
    e.audio_tracks = {a, a};
    SubtitleTrack s;
    s.disc_id = Uuid::try_parse(id(54));
    s.media_file_id = Uuid::try_parse(id(63));
    e.subtitle_tracks = {s};

    // The order is part of what callers see, so moving a rule in the validator changes this list.
    // lentOn appears twice, once with the lending rules and once among the date formats. Disc
    // references are checked for the tracks and then the files, before any other track rule runs.
    // Within a hash the value comes before the duplicate algorithm, as hashes[3] shows.
    const Findings expected{
        "medium required error",
        "form inconsistent error",
        "items[1] duplicate warning",
        "items[1].id duplicate error",
        "lentTo inconsistent warning",
        "lentOn inconsistent warning",
        "derivedFromId inconsistent error",
        "releaseDate invalid_format error",
        "lentOn invalid_format error",
        "purchaseDate invalid_format error",
        "purchasePriceCents out_of_range error",
        "currency invalid_format error",
        "eanUpc invalid_checksum warning",
        "country invalid_format warning",
        "files[1].id duplicate error",
        "files[0].sizeBytes out_of_range error",
        "files[0].hashes[0].algorithm required error",
        "files[0].hashes[0].value invalid_format warning",
        "files[0].hashes[1].value required error",
        "files[0].hashes[3].value invalid_format warning",
        "files[0].hashes[3].algorithm duplicate error",
        "files[0].locations[0].path required error",
        "files[0].links[0].url required error",
        "files[0].links[1].url invalid_format warning",
        "files[1].hashes[0].value invalid_format warning",
        "files[1].links[0].url invalid_format warning",
        "videoTracks[0].discId unknown_reference error",
        "audioTracks[0].discId unknown_reference error",
        "audioTracks[1].discId unknown_reference error",
        "subtitleTracks[0].discId unknown_reference error",
        "files[0].discId unknown_reference error",
        "videoTracks[0].mediaFileId unknown_reference error",
        "videoTracks[0].width out_of_range error",
        "videoTracks[0].height out_of_range error",
        "videoTracks[0].bitDepth out_of_range error",
        "videoTracks[0].bitrateKbps out_of_range error",
        "videoTracks[0].dvProfile inconsistent warning",
        "videoTracks[0].format3d inconsistent warning",
        "audioTracks[0].mediaFileId unknown_reference error",
        "audioTracks[0].bitrateKbps out_of_range error",
        "audioTracks[1].mediaFileId unknown_reference error",
        "audioTracks[1].bitrateKbps out_of_range error",
        "subtitleTracks[0].mediaFileId unknown_reference error",
        "tagIds[1] duplicate error",
        "externalIds[0].value invalid_format warning",
        "externalIds[1].provider duplicate error",
    };
    EXPECT_EQ(findings(validate_edition(e)), expected);
}

// Normalisation leaves the barcode none when it held only hyphens, so it is not reported as empty.
TEST(ValidateEdition, NormalisedBarcodeOfHyphensIsNotReported) {
    Edition e = catalog_core::testing::edition({{"eanUpc", " - - "}});
    // Without this step the text would still be present and, not being digits, would draw the
    // invalid_format warning.
    normalize_edition(e);
    EXPECT_EQ(findings(validate_edition(e)), Findings{});
}

} // namespace
} // namespace catalog_core::validation
