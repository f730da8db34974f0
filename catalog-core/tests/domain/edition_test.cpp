// Edition-side records: array forms, defaults, refusals, the artwork owner, crop and mat rules and
// the check that keeps a stored image's digest and extension fit to become a path.
#include "catalog_core/domain/artwork.hpp"
#include "catalog_core/domain/edition.hpp"
#include "catalog_core/domain/external_ids.hpp"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

using namespace catalog_core;
using json::ReadMode;

namespace {

// The quotes are part of the text, so it can be pasted as an array element or after a key as it
// stands. The same id serves for a record and for whatever it refers to, which reading accepts: an
// item of [id, id, null] is expected to give "ok".
constexpr const char* U = "\"0191d6f0-0000-7000-8000-000000000001\"";

// Joins the elements as raw JSON and quotes nothing, so a string element must bring its own
// quotes, as in "\"DVD\"". No elements gives "[]".
std::string array_of(const std::vector<std::string>& elements) {
    std::string s = "[";
    for (std::size_t i = 0; i < elements.size(); ++i) s += (i ? "," : "") + elements[i];
    return s + "]";
}

// Folds parsing and reading into one comparable text. The "parse: " prefix keeps a slip in a
// test's own JSON apart from a refusal by the record reader, so malformed input can't pass for an
// expected message.
template <class T>
std::string read_message(const std::string& text, ReadMode mode) {
    auto value = json::parse(text);
    if (!value) return "parse: " + value.error().message;
    auto r = json::read<T>(*value, mode);
    return r ? std::string("ok") : r.error().message;
}

// An Edition array of n values: everything up to "items" filled with a value of its kind.
std::string edition_array(std::size_t n) {
    // Positions 0 to 5. Their order is the array form's field order, so a value moved here would
    // land in another field.
    std::vector<std::string> all = {U, "null", "\"DVD\"", "\"physical\"", "null", "\"owned\""};
    while (all.size() < 25) all.push_back("null");
    // Positions 20 and 24 are booleans, so the null filler has to be replaced: a null onShelf is
    // refused with "expected a boolean".
    all[20] = "false"; // slipcover
    all[24] = "true";  // onShelf
    // This lands at position 25, which makes 26 the shortest length that still holds items.
    all.push_back("[]"); // items
    // Seven more lists take positions 26 to 32, and the two zeros after them positions 33 and 34,
    // which makes the full 35.
    for (int i = 0; i < 7; ++i) all.push_back("[]");
    all.push_back("0");
    all.push_back("0");
    // Only a request above 35 gets one value too many. The builder stops at 36 values, whatever
    // larger n is asked for.
    if (n > all.size()) all.push_back("0");
    // The min means this can cut but never grow. Growing would add empty strings, and array_of
    // would turn those into malformed JSON such as "[1,,]".
    all.resize(std::min(n, all.size()));
    return array_of(all);
}

// Holding the read as a callable hides the record type and the read mode, so editions, discs,
// files and tracks fit one table.
struct Case {
    std::string name;
    std::function<std::string()> run;
    std::string expected;
};

} // namespace

// Builds the whole table first and runs it afterwards. Each row names an input and the exact
// message it must give, so a change to wording, to field order or to which fields have defaults
// shows up here.
TEST(EditionRecords, ArrayFormsAndRefusals) {
    // An object left open on purpose: each row adds its own fields and the closing brace. It has
    // the required fields except items, so closing it at once gives "missing field `items`".
    const std::string e = std::string("{\"id\":") + U + ",\"medium\":\"DVD\",\"nature\":\"physical\",\"ownership\":\"owned\"";
    // The inner lambda takes the text by value, because it runs in the loop below, long after the
    // argument passed here is gone.
    auto ed = [](std::string text) { return [text] { return read_message<Edition>(text, ReadMode::Argument); }; };
    auto disc = [](std::string text) { return [text] { return read_message<Disc>(text, ReadMode::Argument); }; };
    auto file = [](std::string text) { return [text] { return read_message<MediaFile>(text, ReadMode::Argument); }; };
    // The record type comes in as the type of an empty std::type_identity object, which saves
    // writing one helper per record for the KeptCopy rows.
    auto kept = [](auto tag, std::string text) {
        using T = typename decltype(tag)::type;
        return [text] { return read_message<T>(text, ReadMode::KeptCopy); };
    };
    // A video track array of n values, with the id first and a filler of the right kind in the
    // other places.
    auto vid = [](int n) {
        std::vector<std::string> v = {U};
        // Positions 9 to 13 take false and the others null. With n = 13 the last value sits at
        // position 12, so one boolean is already cut off.
        for (int i = 1; i < n; ++i) v.push_back(i >= 9 && i <= 13 ? "false" : "null");
        return array_of(v);
    };
    // The length in a message is the position at which reading gave up, not the number of values
    // supplied. An edition of 15 values is reported as length 25, because the places up to items
    // can be filled in and items at position 25 can't. Likewise 4 values give 5, as position 4 may
    // be absent but ownership at position 5 may not. Too many values are reported by their real
    // count: 36 for an edition, 9 for a disc.
    const std::vector<Case> cases = {
        {"edition 26 values", ed(edition_array(26)), "ok"},
        {"edition 35 values", ed(edition_array(35)), "ok"},
        {"edition 25 values", ed(edition_array(25)), "invalid length 25, expected struct Edition with 35 elements"},
        {"edition 15 values", ed(edition_array(15)), "invalid length 25, expected struct Edition with 35 elements"},
        {"edition 4 values", ed(edition_array(4)), "invalid length 5, expected struct Edition with 35 elements"},
        {"edition 7 values", ed(edition_array(7)), "invalid length 8, expected struct Edition with 35 elements"},
        {"edition 36 values", ed(edition_array(36)), "invalid length 36, expected fewer elements in array"},
        {"edition number", ed("5"), "invalid type: integer `5`, expected struct Edition"},
        {"missing items", ed(e + "}"), "missing field `items`"},
        {"medium reported before items", ed(std::string("{\"id\":") + U + ",\"nature\":\"physical\",\"ownership\":\"owned\"}"),
         "missing field `medium`"},
        {"onShelf null", ed(e + ",\"items\":[],\"onShelf\":null}"), "invalid type: null, expected a boolean"},
        {"createdAt null", ed(e + ",\"items\":[],\"createdAt\":null}"), "invalid type: null, expected i64"},
        {"discs null", ed(e + ",\"items\":[],\"discs\":null}"), "invalid type: null, expected a sequence"},
        {"derivedFromId empty", ed(e + ",\"items\":[],\"derivedFromId\":\"\"}"), "UUID parsing failed: "},
        {"price with fraction", ed(e + ",\"items\":[],\"purchasePriceCents\":1250.0}"),
         "invalid type: floating point `1250.0`, expected i64"},
        {"copy number as number", ed(e + ",\"items\":[],\"copyNumber\":412}"), "invalid type: integer `412`, expected a string"},
        {"ownership null", ed(std::string("{\"id\":") + U + ",\"medium\":\"DVD\",\"nature\":\"physical\",\"ownership\":null,\"items\":[]}"),
         "invalid type: null, expected string or map"},
        {"ownership digital_only", ed(std::string("{\"id\":") + U + ",\"medium\":\"DVD\",\"nature\":\"physical\",\"ownership\":\"digital_only\",\"items\":[]}"),
         "unknown variant `digital_only`, expected one of `owned`, `wishlist`, `lent`, `sold`"},
        {"item of 2 values", ed(e + ",\"items\":[[" + U + "," + U + "]]}"), "invalid length 2, expected struct EditionItem with 3 elements"},
        {"item of 3 values, null cut", ed(e + ",\"items\":[[" + U + "," + U + ",null]]}"), "ok"},
        {"item without workId", ed(e + ",\"items\":[{\"id\":" + U + "}]}"), "missing field `workId`"},
        {"disc only id", disc(std::string("[") + U + "]"), "invalid length 2, expected struct Disc with 8 elements"},
        {"disc 6 values", disc(array_of({U, "null", "null", "null", "null", "null"})), "ok"},
        {"disc 5 values", disc(array_of({U, "null", "null", "null", "null"})), "invalid length 5, expected struct Disc with 8 elements"},
        {"disc 9 values kept", kept(std::type_identity<Disc>{}, array_of({U, "null", "null", "null", "null", "null", "[]", "[]", "1"})),
         "invalid length 9, expected 8 elements in sequence"},
        {"disc workIds null", disc(std::string("{\"id\":") + U + ",\"workIds\":null}"), "invalid type: null, expected a sequence"},
        {"file 8 values", file(array_of({U, "\"main\"", "null", "null", "null", "null", "null", "null"})),
         "invalid length 9, expected struct MediaFile with 14 elements"},
        {"file 10 values", file(array_of({U, "\"main\"", "null", "null", "null", "null", "null", "null", "null", "null"})), "ok"},
        {"file without role", file(std::string("{\"id\":") + U + "}"), "missing field `role`"},
        {"file size too big", file(std::string("{\"id\":") + U + ",\"role\":\"main\",\"sizeBytes\":9223372036854775808}"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"file role Main", file(std::string("{\"id\":") + U + ",\"role\":\"Main\"}"),
         "unknown variant `Main`, expected one of `main`, `extra`, `audio`, `subtitle`, `other`"},
        {"file role {} kept", kept(std::type_identity<MediaFile>{}, std::string("{\"id\":") + U + ",\"role\":{\"extra\":{}}}"), "ok"},
        {"file role {} argument", file(std::string("{\"id\":") + U + ",\"role\":{\"extra\":{}}}"), "invalid type: map, expected unit"},
        {"video 13 values", [&] { return read_message<VideoTrack>(vid(13), ReadMode::Argument); },
         "invalid length 15, expected struct VideoTrack with 19 elements"},
        {"video 19 values", [&] { return read_message<VideoTrack>(vid(19), ReadMode::Argument); }, "ok"},
        {"video codec before width", [] {
             // Both fields are wrong and width comes first in the text, yet codec is the one
             // reported. The order of the keys in the input doesn't decide which error the caller
             // sees.
             return read_message<VideoTrack>(std::string("{\"id\":") + U + ",\"width\":\"x\",\"codec\":5}", ReadMode::KeptCopy);
         }, "invalid type: integer `5`, expected a string"},
        {"audio 10 values", [] {
             // Ten values fill positions 0 to 9. The message says 11, so the absent position 10 is
             // passed over and the last one is not.
             return read_message<AudioTrack>(array_of({U, "null", "null", "null", "null", "null", "null", "null", "null", "false"}), ReadMode::Argument);
         }, "invalid length 11, expected struct AudioTrack with 12 elements"},
        {"subtitle 8 values", [] {
             // Eight values end at position 7. Position 8 may be absent, position 9 may not, hence
             // length 9.
             return read_message<SubtitleTrack>(array_of({U, "null", "null", "null", "null", "null", "false", "false"}), ReadMode::Argument);
         }, "invalid length 9, expected struct SubtitleTrack with 10 elements"},
        {"subtitle isForced null", [] {
             // An explicit null is not treated like an absent field: it is checked against the
             // field's type and refused.
             return read_message<SubtitleTrack>(std::string("{\"id\":") + U + ",\"isForced\":null,\"isSdh\":false}", ReadMode::Argument);
         }, "invalid type: null, expected a boolean"},
        {"hash array of one", [] { return read_message<FileHash>("[\"md5\"]", ReadMode::Argument); },
         "invalid length 1, expected struct FileHash with 2 elements"},
        {"hash value wrong kind first", [] { return read_message<FileHash>("{\"value\":5}", ReadMode::Argument); },
         "invalid type: integer `5`, expected a string"},
        {"location 3 values", [] { return read_message<FileLocation>(array_of({U, "null", "\"/x\""}), ReadMode::Argument); },
         "invalid length 3, expected struct FileLocation with 4 elements"},
    };
    for (const auto& c : cases) {
        const std::string got = c.run();
        // For a malformed id only the start of the message is fixed, as the rest is the parser's
        // own detail. rfind with position 0 matches at the very start or not at all. The other
        // rows must match in full.
        if (c.expected == "UUID parsing failed: ")
            EXPECT_EQ(got.rfind(c.expected, 0), 0u) << c.name << ": " << got;
        else
            EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Follows one edition with just its required fields through reading, writing and reading again,
// then does the same for the text of a nearly empty disc.
TEST(EditionRecords, DefaultsAndWriteOrder) {
    // The position key belongs to no field. It must not make the read fail, and it must be gone
    // from the text written later.
    auto v = json::parse(std::string("{\"id\":") + U + ",\"medium\":\"DVD\",\"nature\":\"physical\",\"ownership\":\"owned\",\"items\":[],\"position\":3}");
    auto e = json::read<Edition>(*v);
    ASSERT_TRUE(e) << e.error().message;
    // An absent onShelf becomes true, while slipcover becomes false and created_at 0. A plain zero
    // default for booleans would break the first of these.
    EXPECT_TRUE(e->on_shelf);
    EXPECT_FALSE(e->slipcover);
    EXPECT_EQ(e->created_at, 0);
    // Set after reading, so that the written text shows a chosen value among the empty ones.
    e->packaging = Packaging::BoxSet;
    const std::string text = json::to_compact(*e);
    // Together with the check on the last key, this pins the order of writing: id opens the text
    // and updatedAt closes it. Sorted keys would put condition ahead of id.
    EXPECT_EQ(text.rfind("{\"id\":", 0), 0u);
    // Empty optional fields are written as null rather than left out.
    EXPECT_NE(text.find("\"label\":null"), std::string::npos);
    EXPECT_NE(text.find("\"packaging\":\"box_set\""), std::string::npos);
    EXPECT_NE(text.find("\"condition\":null"), std::string::npos);
    EXPECT_EQ(text.find("position"), std::string::npos);
    // 14 is the length of "updatedAt":0} with its quotes and closing brace, so nothing may follow
    // that field.
    EXPECT_EQ(text.substr(text.size() - 14), "\"updatedAt\":0}");
    auto back = json::read<Edition>(*json::parse(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *e);

    // The spaces around the region must survive: reading doesn't trim text.
    auto d = json::read<Disc>(*json::parse(std::string("{\"id\":") + U + ",\"region\":\" b \"}"));
    ASSERT_TRUE(d);
    // Comparing the entire text fixes the key order, and shows that the absent lists are written
    // as [] while the absent texts are written as null.
    EXPECT_EQ(json::to_compact(*d), std::string("{\"id\":") + U +
                                        ",\"medium\":null,\"discType\":null,\"region\":\" b \",\"label\":null,\"notes\":null,\"workIds\":[],\"cutIds\":[]}");
}

// Fills an edition with at least one record in each list it touches and sends it through both
// layouts and two read modes. Several values are odd on purpose, since reading checks shape and
// type and must not alter or refuse them.
TEST(EditionRecords, RoundTripOfAFullEdition) {
    Edition e;
    e.id = EditionId(*Uuid::try_parse("0191d6f0-0000-7000-8000-0000000000aa"));
    e.medium = "UHD Blu-ray";
    e.form = EditionForm::Original;
    // A negative price is read back unchanged, so reading applies no lower bound. The negative
    // width further down makes the same point.
    e.purchase_price_cents = -5;
    e.currency = "EUR";
    // Braced values fill members by position, here and in the pushes below. Reordering members of
    // the same type would still compile and put values in the wrong fields.
    e.items.push_back({*Uuid::try_parse("0191d6f0-0000-7000-8000-0000000000ab"), WorkId(*Uuid::try_parse("0191d6f0-0000-7000-8000-0000000000ac")), std::nullopt});
    Disc disc;
    disc.id = *Uuid::try_parse("0191d6f0-0000-7000-8000-0000000000ad");
    // The same id twice: the list must keep duplicates, or the final comparison fails on its
    // length.
    disc.cut_ids = {CutId(disc.id), CutId(disc.id)};
    // This stores a copy. The local disc stays usable, and the audio track below takes its id.
    e.discs.push_back(disc);
    MediaFile f;
    f.id = *Uuid::try_parse("0191d6f0-0000-7000-8000-0000000000ae");
    f.role = FileRole::Extra;
    // 9223372036854775807 can't be held exactly by a double, so this fails if the number takes a
    // detour through floating point on its way out or back.
    f.size_bytes = std::numeric_limits<std::int64_t>::max();
    f.hashes.push_back({"SHA256", "ABC"});
    f.locations.push_back({f.id, std::nullopt, "/m/a.mkv", 17});
    f.links.push_back({f.id, "ftp://x", "y"});
    // Also a copy, so changes to f must come before this line to reach the edition. After it only
    // the id is used.
    e.files.push_back(f);
    VideoTrack vt;
    vt.id = f.id;
    vt.frame_rate = "23.976";
    vt.width = -1;
    vt.dolby_vision = true;
    vt.dv_profile = "8.1";
    e.video_tracks.push_back(vt);
    // The second and third values are the ids of the disc and the file built above.
    e.audio_tracks.push_back({f.id, disc.id, f.id, "fr", "vff", "DTS-HD MA", "5.1", std::nullopt, 1509, false, true, "c"});
    e.subtitle_tracks.push_back({f.id, std::nullopt, std::nullopt, "en", std::nullopt, "PGS", true, false, false, std::nullopt});
    e.external_ids.push_back({"bluray_com", "123", std::nullopt});
    // 0 selects the compact text and 1 the indented one. With two modes each, the edition is read
    // back four times.
    for (auto layout : {0, 1}) {
        const std::string text = layout ? json::to_pretty(e) : json::to_compact(e);
        for (auto mode : {ReadMode::Argument, ReadMode::KeptCopy}) {
            auto back = json::read<Edition>(*json::parse(text), mode);
            ASSERT_TRUE(back) << back.error().message;
            // Comparing with the original, not with an earlier copy, catches a field lost in
            // writing as well as one lost in reading.
            EXPECT_EQ(*back, e);
        }
    }
}

// Each row changes one part of an otherwise acceptable artwork, so the message can be traced to
// that part.
TEST(ArtworkRecords, OwnerRoleAndImageRefusals) {
    const std::string img = "{\"sha256\":\"" + std::string(64, 'a') + "\",\"ext\":\"jpg\",\"width\":600,\"height\":900}";
    // The arguments are raw JSON, which is why the default role carries its own quotes.
    auto art = [&](std::string owner, std::string role = "\"poster\"", std::string image = "") {
        // A default argument can't refer to the local img, so an empty text stands for "use the
        // ordinary image".
        if (image.empty()) image = img;
        return "{\"id\":" + std::string(U) + ",\"owner\":" + owner + ",\"role\":" + role + ",\"image\":" + image +
               ",\"source\":\"user\",\"isPrimary\":true,\"createdAt\":1,\"updatedAt\":2}";
    };
    const std::string w = std::string("{\"work\":") + U + "}";
    struct C {
        std::string name, text, expected;
    };
    // An owner is a map with exactly one key: two keys, a bare "work" and an unknown key each have
    // their own refusal. The crop, mat, date and flag rows cut the closing brace off a complete
    // artwork with substr and add one more field before closing it again. Number rows sit outside
    // the field's type: 3000000000 is above the i32 limit of 2147483647, and 256 and -1 lie on
    // either side of u8.
    const std::vector<C> cases = {
        {"work owner", art(w), "ok"},
        {"edition owner", art(std::string("{\"edition\":") + U + "}"), "ok"},
        {"two owners", art(std::string("{\"work\":") + U + ",\"edition\":" + U + "}"), "invalid value: map, expected map with a single key"},
        {"bare work", art("\"work\""), "invalid type: unit variant, expected newtype variant"},
        {"series owner", art(std::string("{\"series\":") + U + "}"), "unknown variant `series`, expected `work` or `edition`"},
        {"null owner id", art("{\"work\":null}"), "invalid type: null, expected a formatted UUID string"},
        {"owner number", art("5"), "invalid type: integer `5`, expected string or map"},
        {"role object", art(w, "{\"cover_front\":null}"), "ok"},
        {"role Poster", art(w, "\"Poster\""),
         "unknown variant `Poster`, expected one of `poster`, `backdrop`, `cover_front`, `cover_back`, `slipcover`, `slipcover_back`, `disc`, `overview`, `other`"},
        {"role number", art(w, "3"), "invalid type: integer `3`, expected string or map"},
        {"image missing height", art(w, "\"poster\"", "{\"sha256\":\"" + std::string(64, 'a') + "\",\"ext\":\"jpg\",\"width\":600}"),
         "missing field `height`"},
        {"image width too big", art(w, "\"poster\"", "{\"sha256\":\"" + std::string(64, 'a') + "\",\"ext\":\"jpg\",\"width\":3000000000,\"height\":1}"),
         "invalid value: integer `3000000000`, expected i32"},
        {"digest of 63", art(w, "\"poster\"", "{\"sha256\":\"" + std::string(63, 'a') + "\",\"ext\":\"jpg\",\"width\":1,\"height\":1}"),
         "invalid value: string \"" + std::string(63, 'a') + "\", expected 64 lower-case hexadecimal digits"},
        {"upper-case digest", art(w, "\"poster\"", "{\"sha256\":\"" + std::string(64, 'A') + "\",\"ext\":\"jpg\",\"width\":1,\"height\":1}"),
         "invalid value: string \"" + std::string(64, 'A') + "\", expected 64 lower-case hexadecimal digits"},
        {"digest with a path", art(w, "\"poster\"", "{\"sha256\":\"../x\",\"ext\":\"jpg\",\"width\":1,\"height\":1}"),
         "invalid value: string \"../x\", expected 64 lower-case hexadecimal digits"},
        {"unknown extension", art(w, "\"poster\"", "{\"sha256\":\"" + std::string(64, 'a') + "\",\"ext\":\"exe\",\"width\":1,\"height\":1}"),
         "invalid value: string \"exe\", expected one of `jpg`, `png`, `gif`, `webp`, `bmp`"},
        {"crop short", art(w) .substr(0, art(w).size() - 1) + ",\"crop\":[0,0,1]}", "invalid length 3, expected struct Crop with 4 elements"},
        {"crop text", art(w).substr(0, art(w).size() - 1) + ",\"crop\":{\"x\":\"0\",\"y\":0,\"width\":1,\"height\":1}}",
         "invalid type: string \"0\", expected f64"},
        {"mat 256", art(w).substr(0, art(w).size() - 1) + ",\"mat\":{\"width\":256}}", "invalid value: integer `256`, expected u8"},
        {"mat -1", art(w).substr(0, art(w).size() - 1) + ",\"mat\":{\"width\":-1}}", "invalid value: integer `-1`, expected u8"},
        {"mat colour only", art(w).substr(0, art(w).size() - 1) + ",\"mat\":{\"color\":\"#ffffff\"}}", "missing field `width`"},
        {"createdAt fraction", art(w).substr(0, art(w).size() - 1) + ",\"createdAt\":1.5}", "invalid type: floating point `1.5`, expected i64"},
        {"isPrimary text", art(w).substr(0, art(w).size() - 1) + ",\"isPrimary\":\"true\"}", "invalid type: string \"true\", expected a boolean"},
        {"no source", "{\"id\":" + std::string(U) + ",\"owner\":" + w + ",\"role\":\"poster\",\"image\":" + img +
                           ",\"isPrimary\":true,\"createdAt\":1,\"updatedAt\":2}", "missing field `source`"},
    };
    // The rows are read as KeptCopy, so the digest and extension checks are shown to hold for
    // copies already kept, not just for arguments.
    for (const auto& c : cases) {
        // Repeated keys in these texts are on purpose: the parsed value keeps the last one.
        EXPECT_EQ(read_message<Artwork>(c.text, ReadMode::KeptCopy), c.expected) << c.name;
    }
    auto a = json::read<Artwork>(*json::parse(art(w)), ReadMode::KeptCopy);
    ASSERT_TRUE(a);
    const std::string text = json::to_compact(*a);
    // One unbroken piece of text, so it fixes the order of these four keys as well as the nulls
    // for the three that were absent.
    EXPECT_NE(text.find("\"originalName\":null,\"source\":\"user\",\"crop\":null,\"mat\":null"), std::string::npos);
    EXPECT_EQ(*json::read<Artwork>(*json::parse(text), ReadMode::KeptCopy), *a);
}

// The text must hold one owner and nothing else. Blanks around it are accepted, but a second key
// or a trailing x makes the result empty.
TEST(ArtworkRecords, OwnerFromText) {
    EXPECT_TRUE(artwork_owner_from_text(std::string(" {\"edition\": ") + U + "} "));
    EXPECT_FALSE(artwork_owner_from_text(std::string("{\"work\":") + U + ",\"edition\":" + U + "}"));
    EXPECT_FALSE(artwork_owner_from_text(std::string("{\"work\":") + U + "} x"));
}

// Covers the values at and just past each limit. The reader's own checks play no part here, as the
// crops and mats in the tables are built directly.
TEST(ArtworkRecords, CropAndMatValidity) {
    // Comparisons with NaN are false, so a check that only asks whether a value is too small or
    // too large would let it through. The NaN row guards against that.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct C {
        Crop crop;
        bool valid;
    };
    // The far edge may pass 1 by a tiny amount: 0.5 + 0.5000005 = 1.0000005 is accepted, 0.5 +
    // 0.500002 = 1.000002 is not. At the limit, rounding decides: 0 + 1.000001 passes while 0.1 +
    // 0.900001 doesn't, so rearranging the arithmetic in is_valid can flip a row. Negative zero
    // equals zero and passes. A width or height of zero is refused.
    const std::vector<C> crops = {
        {{0, 0, 1, 1}, true},         {{0.5, 0, 0.5000005, 1}, true}, {{0.5, 0, 0.500002, 1}, false},
        {{0, 0, 1.000001, 1}, true},  {{0.1, 0, 0.900001, 1}, false}, {{0, 0, 0, 1}, false},
        {{0, 0, 1, 0}, false},        {{-0.0, 0, 1, 1}, true},        {{-0.0001, 0, 1, 1}, false},
        {{nan, 0, 1, 1}, false},      {{0, 0, inf, 1}, false},        {{0, 0.1, 1, 0.8}, true},
    };
    for (const auto& c : crops)
        EXPECT_EQ(c.crop.is_valid(), c.valid) << c.crop.x << " " << c.crop.y << " " << c.crop.width << " " << c.crop.height;
    struct M {
        Mat mat;
        bool valid;
    };
    // The width must be above 0 and at most 20. A colour may be absent, but if present it needs #
    // and six lower-case hexadecimal digits, so an empty text fails. The last colour has the right
    // length of seven bytes but two of them are no digits. Its literal is split because a hex
    // escape would otherwise swallow the letters abcd.
    const std::vector<M> mats = {
        {{20, std::nullopt}, true},   {{21, std::nullopt}, false},  {{0, std::nullopt}, false},
        {{5, "#a0b1c2"}, true},       {{5, "#A0b1c2"}, false},      {{5, "a0b1c2"}, false},
        {{5, "#a0b1c"}, false},       {{5, "#a0b1cg"}, false},      {{5, ""}, false},
        {{5, "#\xc3\xa9" "abcd"}, false},
    };
    // The width is an 8-bit number, which a stream would print as a character without the cast.
    for (const auto& m : mats) EXPECT_EQ(m.mat.is_valid(), m.valid) << int(m.mat.width) << " " << m.mat.color.value_or("none");
    // Whole numbers are accepted where a crop expects floating point, and they are written back
    // with a decimal part, as 0.0 and 1.0.
    auto from_ints = json::read<Crop>(*json::parse("[0,0,1,1]"));
    ASSERT_TRUE(from_ints);
    EXPECT_TRUE(from_ints->is_valid());
    EXPECT_EQ(json::to_compact(*from_ints), "{\"x\":0.0,\"y\":0.0,\"width\":1.0,\"height\":1.0}");
}

// The first tmdb entry that is a whole i32 number becomes the number. Whatever isn't taken goes to
// the others as text, including later tmdb entries that would also have parsed.
TEST(ExternalIds, SplitTmdbId) {
    using P = std::vector<std::pair<std::string, std::string>>;
    using M = std::map<std::string, std::string>;
    struct C {
        // A list of pairs rather than a map, because the order decides which entry wins and a
        // provider may occur twice.
        P in;
        std::optional<std::int32_t> number;
        M others;
    };
    // "abc" then "7" gives 7 and leaves "abc" behind. A plus sign and leading zeros are accepted,
    // so "007" becomes 7, but a leading blank isn't. 2147483648 is one past the i32 limit and
    // stays text, while -2147483648 still fits. Provider names are case-sensitive. When two
    // leftovers share a name the later one stays: imdb a, then b, leaves b.
    const std::vector<C> cases = {
        {{{"tmdb", "603"}}, 603, {}},
        {{{"tmdb", "603"}, {"tmdb", "604"}}, 603, {{"tmdb", "604"}}},
        {{{"tmdb", "abc"}, {"tmdb", "7"}}, 7, {{"tmdb", "abc"}}},
        {{{"tmdb", " 7"}}, std::nullopt, {{"tmdb", " 7"}}},
        {{{"tmdb", ""}}, std::nullopt, {{"tmdb", ""}}},
        {{{"tmdb", "2147483648"}}, std::nullopt, {{"tmdb", "2147483648"}}},
        {{{"TMDB", "5"}}, std::nullopt, {{"TMDB", "5"}}},
        {{{"tmdb", "+5"}}, 5, {}},
        {{{"tmdb", "007"}}, 7, {}},
        {{{"tmdb", "-2147483648"}}, std::numeric_limits<std::int32_t>::min(), {}},
        {{{"tmdb", "-"}}, std::nullopt, {{"tmdb", "-"}}},
        {{{"wikidata", "Q1"}, {"imdb", "nm0000148"}}, std::nullopt, {{"imdb", "nm0000148"}, {"wikidata", "Q1"}}},
        {{{"imdb", "a"}, {"imdb", "b"}}, std::nullopt, {{"imdb", "b"}}},
        {{}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto got = external_ids::split_tmdb_id(c.in);
        EXPECT_EQ(got.tmdb_id, c.number);
        EXPECT_EQ(got.others, c.others);
    }
}
