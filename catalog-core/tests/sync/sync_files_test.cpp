/*
 * Pins the files a sync place holds: small readable JSON records, and gzipped segments and
 * snapshots. Small builders make the records, which are encoded and decoded again, compared byte
 * for byte, and handed to gzip, zcat and Python so that the format does not rest on this library
 * alone. Snapshots can be written whole or from units already encoded, and read whole or batch by
 * batch as they inflate; the tests hold these ways to the same result. Damaged, oversized or
 * malformed input must end in a sync.format error, while an error from the taker of a batch is
 * passed on as it is.
 */
#include "catalog_core/catalog/sync/sync_files.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "../db/db_support.hpp"
#include "../db/temp_dir.hpp"
#include "place_support.hpp"

namespace {

namespace sync_files = catalog_core::sync_files;
using catalog_core::sync::Bytes;
using catalog_core::sync::Hlc;
using catalog_core::sync::RowState;
using catalog_core::sync::UnitKind;
using catalog_core::sync::UnitState;
using namespace place_support;
using sync_files::DeviceFile;
using sync_files::FormatFile;
using sync_files::Head;
using sync_files::Segment;
using sync_files::Snapshot;

constexpr const char* kLibrary = "0190a6f2-3b4c-7d5e-8f60-123456789abc";
// Also the default device of ck(), so clocks made here belong to the device that the segments and
// snapshots name.
constexpr const char* kDevice = "0123456789ab";

std::string ck(std::uint64_t physical, std::string device = kDevice) { return Hlc{std::move(device), physical, 0}.to_text(); }

// The id is copied into the state, not moved, because the next line still needs it for the row's
// key.
UnitState tag(std::string id, std::string name) {
    UnitState s{UnitKind::Tag, id, {}};
    s.rows["tag"][UnitState::root_key(id)] = RowState{ck(5), std::nullopt, {{"name", name}, {"n", 1}}, {}};
    return s;
}

// The members are given by position: format 2, the device, sequence 7, schema 43, the app version
// and the units. The second name has accents and quotes, so the round trip covers UTF-8 and
// escaping.
Segment segment() { return Segment{2, kDevice, 7, 43, "0.9.0-beta.19", {tag("t1", "Drame"), tag("t2", "été \"x\"")}}; }

// Passing std::nullopt makes a snapshot that names no library, whose text then lacks that member.
Snapshot snapshot(std::optional<std::string> library = kLibrary) {
    return Snapshot{2, std::move(library), kDevice, ck(9000), 43, "0.9.0-beta.19",
                    {{"aaaaaaaaaaaa", 4}, {kDevice, 7}}, {tag("t1", "Drame")}};
}

// Joins code and message, so one prefix comparison checks both.
std::string with_code(const catalog_core::CatalogError& e) { return std::string(e.code()) + ": " + e.message(); }

TEST(SyncFiles, EveryRecordReadsBackEqual) {
    // The two formats cover encryption both absent and present, and a creation time below zero.
    const FormatFile format{2, kLibrary, 1000, std::nullopt};
    const FormatFile encrypted{1, kLibrary, -5, "aes"};
    const DeviceFile device{"Laptop \"é\"", "linux", "0.9.0-beta.19", 43, 1234};
    const Head head{12, 3, 43, "0.9.0-beta.19", 99};
    // UINT64_MAX would not survive a detour through a double, so this also checks that counters
    // are read as whole numbers.
    const sync_files::SeenMap seen{{"aaaaaaaaaaaa", 5}, {"bbbbbbbbbbbb", UINT64_MAX}};
    for (const auto& f : {format, encrypted}) EXPECT_EQ(*sync_files::decode_format(sync_files::encode_format(f)), f);
    EXPECT_EQ(*sync_files::decode_device(sync_files::encode_device(device)), device);
    EXPECT_EQ(*sync_files::decode_head(sync_files::encode_head(head)), head);
    EXPECT_EQ(*sync_files::decode_seen(sync_files::encode_seen(seen)), seen);
    EXPECT_EQ(*sync_files::decode_seen(sync_files::encode_seen({})), sync_files::SeenMap{});
    // Segments, snapshots and states are encoded into a result that has to be unwrapped, unlike
    // the small records above, whose encoders return the bytes directly.
    EXPECT_EQ(*sync_files::decode_segment(*sync_files::encode_batch(segment())), segment());
    for (const auto& s : {snapshot(), snapshot(std::nullopt)})
        EXPECT_EQ(*sync_files::decode_snapshot(*sync_files::encode_snapshot(s)), s);
    EXPECT_EQ(*sync_files::decode_state(*sync_files::encode_state(tag("t1", "x"))), tag("t1", "x"));
}

TEST(SyncFiles, ReadableFilesByteForByte) {
    // Two spaces of indent and no newline at the end. An absent encryption is written as null,
    // whereas a snapshot without a library leaves the member out.
    EXPECT_EQ(text_of(sync_files::encode_format({2, kLibrary, 1000, std::nullopt})),
              "{\n  \"format\": 2,\n  \"library\": \"0190a6f2-3b4c-7d5e-8f60-123456789abc\",\n  \"created\": 1000,\n"
              "  \"encryption\": null\n}");
    EXPECT_EQ(text_of(sync_files::encode_device({"Laptop", "linux", "0.9.0-beta.19", 43, 5})),
              "{\n  \"name\": \"Laptop\",\n  \"os\": \"linux\",\n  \"app\": \"0.9.0-beta.19\",\n  \"schema\": 43,\n"
              "  \"updated\": 5\n}");
    EXPECT_EQ(text_of(sync_files::encode_head({0, 1, 43, "0.9.0-beta.19", 7})),
              "{\n  \"seq\": 0,\n  \"first\": 1,\n  \"schema\": 43,\n  \"app\": \"0.9.0-beta.19\",\n  \"updated\": 7\n}");
    // Given with b first and written with a first: the map sorts by device, so equal maps give
    // equal files.
    EXPECT_EQ(text_of(sync_files::encode_seen({{"bbbbbbbbbbbb", 2}, {"aaaaaaaaaaaa", 1}})),
              "{\n  \"aaaaaaaaaaaa\": 1,\n  \"bbbbbbbbbbbb\": 2\n}");
    EXPECT_EQ(text_of(sync_files::encode_seen({})), "{}");
    // A new device's file says where it runs.
    EXPECT_EQ(DeviceFile{}.os, "linux");
}

TEST(SyncFiles, GzipFilesReadByOtherTools) {
    const auto batch = *sync_files::encode_batch(segment());
    const auto snap = *sync_files::encode_snapshot(snapshot(std::nullopt));
    // All ten bytes of the gzip header are pinned. Nothing in them may vary with the time or the
    // file's name, because the tests further down compare packed files byte for byte.
    const unsigned char header[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff};
    for (const auto* file : {&batch, &snap}) {
        ASSERT_GE(file->size(), sizeof header);
        EXPECT_EQ(std::memcmp(file->data(), header, sizeof header), 0);
    }
    TempDir dir;
    const auto batch_file = dir.path() / "seg-0000000007.json.gz";
    const auto snap_file = dir.path() / "snap.json.gz";
    // Each temporary stream is closed at the end of its statement, so the tools below see the
    // complete files.
    std::ofstream(batch_file, std::ios::binary).write(reinterpret_cast<const char*>(batch.data()), static_cast<std::streamsize>(batch.size()));
    std::ofstream(snap_file, std::ios::binary).write(reinterpret_cast<const char*>(snap.data()), static_cast<std::streamsize>(snap.size()));

    for (const auto& f : {batch_file, snap_file}) {
        // Testing with gzip also compares the checksum and length in the trailer with the data.
        auto t = db_support::run({"gzip", "-t", f.string()});
        EXPECT_EQ(t.status, 0) << t.out;
    }
    auto z = db_support::run({"zcat", batch_file.string()});
    ASSERT_EQ(z.status, 0) << z.out;
    // The packed text is exactly the compact JSON of the record, with nothing added before or
    // after it.
    EXPECT_EQ(z.out, catalog_core::json::to_compact(segment()));
    EXPECT_TRUE(z.out.starts_with(R"({"format":2,"device":"0123456789ab","seq":7,"schema":43,"app":"0.9.0-beta.19","units":[{"kind":"tag")"))
        << z.out;
    // The top-level members in order; a snapshot without library has no such key at all.
    const char* script = R"(
import gzip, json, sys
for f in sys.argv[1:]:
    print(','.join(json.loads(gzip.open(f).read().decode('utf-8'), object_pairs_hook=lambda p: p and [k for k, _ in p] and dict(p)).keys()))
)";
    auto p = db_support::run({"python3", "-c", script, batch_file.string(), snap_file.string()});
    ASSERT_EQ(p.status, 0) << p.out;
    EXPECT_EQ(p.out, "format,device,seq,schema,app,units\nformat,device,hlc,schema,app,seen,units\n");
}

TEST(SyncFiles, ReadingRules) {
    struct Case {
        const char* text;
        std::optional<Head> head; // none: refused
    };
    // A missing first reads as 1, but a written 0 is kept. Members may come in any order, and
    // unknown ones are skipped but must still be well formed. Whole numbers spelled 5.0 or 5e0 are
    // refused, as is anything outside the field's type: one past the 64-bit maximum for seq, one
    // past the 32-bit maximum for schema. A repeated field is refused even when both values agree.
    const Case cases[] = {
        {R"({"seq": 5, "schema": 43, "app": "a", "updated": 1})", Head{5, 1, 43, "a", 1}},
        {R"({"seq": 5, "first": 0, "schema": 43, "app": "a", "updated": -1})", Head{5, 0, 43, "a", -1}},
        {R"( {"updated": 1, "app": "a", "schema": 43, "seq": 5, "x": [{"y": [1, {}]}]} )", Head{5, 1, 43, "a", 1}},
        {R"({"seq": 18446744073709551615, "schema": 4294967295, "app": "a", "updated": -9223372036854775808})",
         Head{UINT64_MAX, 1, UINT32_MAX, "a", INT64_MIN}},
        {R"({"seq": 5.0, "schema": 43, "app": "a", "updated": 1})", std::nullopt},
        {R"({"seq": 5e0, "schema": 43, "app": "a", "updated": 1})", std::nullopt},
        {R"({"seq": -1, "schema": 43, "app": "a", "updated": 1})", std::nullopt},
        {R"({"seq": 18446744073709551616, "schema": 43, "app": "a", "updated": 1})", std::nullopt},
        {R"({"seq": 5, "schema": 4294967296, "app": "a", "updated": 1})", std::nullopt},
        {R"({"seq": 5, "seq": 5, "schema": 43, "app": "a", "updated": 1})", std::nullopt},
        {R"({"seq": 5, "schema": 43, "app": "a"})", std::nullopt},
        {R"({"seq": 5, "schema": 43, "app": 1, "updated": 1})", std::nullopt},
        {R"({"seq": 5, "schema": 43, "app": "a", "updated": 1, "x": [1,})", std::nullopt},
        {R"({"seq": 5, "schema": 43, "app": "a", "updated": 1} x)", std::nullopt},
        {R"([5, 1, 43, "a", 1])", std::nullopt}, // a file is an object, never the array form
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto h = sync_files::decode_head(bytes_of(c.text));
        if (c.head) {
            ASSERT_TRUE(h) << c.text << ": " << h.error().message();
            EXPECT_EQ(*h, *c.head) << c.text;
        } else {
            ASSERT_FALSE(h) << c.text;
            EXPECT_EQ(h.error().code(), "sync.format") << c.text;
            EXPECT_TRUE(h.error().message().starts_with("unreadable sync data: ")) << h.error().message();
        }
    }
    // The brackets balance and the member x is unknown, so only the nesting can be the cause of
    // the refusal: the depth limit holds for skipped values too.
    std::string deep = R"({"seq": 5, "schema": 43, "app": "a", "updated": 1, "x": )" + std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_FALSE(sync_files::decode_head(bytes_of(deep)));

    auto f = sync_files::decode_format(bytes_of(R"({"format": 9, "library": "x", "created": 1, "encryption": null})"));
    ASSERT_TRUE(f); // the decoder leaves the version to the reader
    EXPECT_EQ(f->encryption, std::nullopt);
    EXPECT_EQ(sync_files::decode_format(bytes_of(R"({"format": 2, "library": "x", "created": 1, "encryption": "k"})"))->encryption, "k");
    // A seen map keeps the later of two members.
    EXPECT_EQ(*sync_files::decode_seen(bytes_of(R"({"aaaaaaaaaaaa": 1, "aaaaaaaaaaaa": 3})")),
              (sync_files::SeenMap{{"aaaaaaaaaaaa", 3}}));
    // The counters are unsigned, and a negative one refuses the whole map instead of dropping its
    // device as the stored state does.
    EXPECT_FALSE(sync_files::decode_seen(bytes_of(R"({"aaaaaaaaaaaa": -1})")));
}

TEST(SyncFiles, GzipRefusals) {
    // Packs hand-written JSON properly, so these cases get past the inflater and are refused by
    // the record reader.
    auto encode = [](const std::string& json) { return *sync_files::gzip(json); };
    // Leaves the schema out on purpose: an empty argument gives the missing field, and a text that
    // names it twice gives the duplicate.
    auto snap_json = [](const std::string& members) {
        return R"({"format":2,"device":"0123456789ab","hlc":")" + ck(9000) + R"(","app":"a","seen":{},"units":[])" + members + "}";
    };
    const auto whole = *sync_files::encode_snapshot(snapshot());
    struct Case {
        const char* name;
        catalog_core::sync::Bytes bytes;
        std::string error; // start of the message
    };
    // A gzip trailer is 8 bytes, so cutting 9 also takes the last byte of the deflated data. The
    // zlib stream is given its length because its zero bytes would otherwise end the string early.
    // Two members in a row are valid gzip for other tools, but a file here must hold exactly one.
    const Case cases[] = {
        {"cut short", catalog_core::sync::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() - 9)),
         "unreadable sync data: gzip"},
        {"header only", catalog_core::sync::Bytes(whole.begin(), whole.begin() + 10), "unreadable sync data: gzip"},
        {"readable JSON", bytes_of(text_of(sync_files::encode_head({}))), "unreadable sync data: gzip"},
        {"empty", {}, "unreadable sync data: gzip"},
        {"a zlib stream", bytes_of(std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)), "unreadable sync data: gzip"},
        {"two members", [&] { auto b = whole; b.insert(b.end(), whole.begin(), whole.end()); return b; }(),
         "unreadable sync data: gzip: data after"},
        {"bad clock", encode(R"({"format":2,"device":"0123456789ab","hlc":"nope","schema":43,"app":"a","seen":{},"units":[]})"),
         "unreadable sync data: invalid clock nope"},
        {"no schema", encode(snap_json("")), "unreadable sync data: missing field `schema`"},
        {"duplicate key", encode(snap_json(R"(,"schema":43,"schema":43)")), "unreadable sync data: duplicate field `schema`"},
    };
    for (const auto& c : cases) {
        auto s = sync_files::decode_snapshot(c.bytes);
        ASSERT_FALSE(s) << c.name;
        EXPECT_TRUE(with_code(s.error()).starts_with("sync.format: " + c.error)) << c.name << ": " << s.error().message();
    }
    // A damaged checksum.
    auto flipped = whole;
    // The trailer holds four bytes of checksum and then four of length, so the sixth byte from the
    // end lies in the checksum.
    flipped[flipped.size() - 6] ^= std::byte{1};
    EXPECT_EQ(sync_files::decode_snapshot(flipped).error().code(), "sync.format");

    // A batch of a newer format or schema still decodes; the reader of the place judges it.
    auto newer = segment();
    newer.format = 3;
    newer.schema = 44;
    EXPECT_EQ(*sync_files::decode_segment(*sync_files::encode_batch(newer)), newer);
}

TEST(SyncFiles, GzipInPartsIsGzipOfTheWhole) {
    // Text that compresses unevenly and outgrows the first output room several times.
    std::string whole;
    // Every fifth number is followed by a quoted é and a newline instead of a comma, and the loop
    // ends once the text has reached 3 MiB.
    for (long long n = 0; whole.size() < (3u << 20); ++n) whole += std::to_string(n * 7919 % 104729) + (n % 5 ? "," : "\"é\"\n");
    const auto reference = *sync_files::gzip(whole);
    // The parts below are views into this text and copy nothing, so whole must stay unchanged
    // until the last case has run.
    const std::string_view w = whole;
    struct Case {
        const char* name;
        std::vector<std::string_view> parts;
    };
    // The window case cuts at 32768 and again at 98303, so its middle part is 65535 bytes long.
    // Empty parts must change nothing, wherever they stand.
    const Case cases[] = {
        {"one part", {w}},
        {"an empty first and last part", {"", w, ""}},
        {"a byte, then the rest", {w.substr(0, 1), w.substr(1)}},
        {"cut at the window's size", {w.substr(0, 32768), w.substr(32768, 65535), w.substr(32768 + 65535)}},
        {"many small parts", [&] {
             std::vector<std::string_view> parts;
             // The last part may be shorter than 999 bytes, since substr stops at the end of the
             // text.
             for (std::size_t at = 0; at < w.size(); at += 999) parts.push_back(w.substr(at, 999));
             return parts;
         }()},
    };
    for (const auto& c : cases) {
        const auto packed = sync_files::gzip_parts(c.parts);
        ASSERT_TRUE(packed) << c.name;
        // Equal bytes, not just equal text after inflating: a flush or a new block at the border
        // of a part would show here.
        EXPECT_TRUE(*packed == reference) << c.name;
        EXPECT_EQ(*sync_files::gunzip(*packed), whole) << c.name;
    }
    // No parts at all still make a complete gzip file, one that inflates to nothing.
    EXPECT_EQ(*sync_files::gunzip(*sync_files::gzip_parts({})), "");
    // The stream kept between calls starts afresh, also after a failed inflate.
    EXPECT_FALSE(sync_files::gunzip(catalog_core::sync::Bytes(reference.begin(), reference.begin() + 100)));
    EXPECT_TRUE(*sync_files::gzip("{}") == *sync_files::gzip("{}"));
    EXPECT_TRUE(*sync_files::gzip(whole) == reference);
    EXPECT_EQ(*sync_files::gunzip(reference), whole);
}

TEST(SyncFiles, ASnapshotOfEncodedUnitsIsTheSnapshotOfTheUnits) {
    for (const auto& library : {std::optional<std::string>(kLibrary), std::optional<std::string>()}) {
        auto full = snapshot(library);
        full.units = {tag("t1", "Drame"), tag("t2", "été \"x\""), tag("t3", "")};
        // The head is the same snapshot without its units; encode_snapshot_with puts the ready
        // JSON texts in their place.
        auto head = full;
        head.units.clear();
        std::vector<std::string> units;
        for (const auto& unit : full.units) units.push_back(unit.to_json());
        EXPECT_TRUE(*sync_files::encode_snapshot_with(head, units) == *sync_files::encode_snapshot(full));
        EXPECT_TRUE(*sync_files::encode_snapshot_with(head, {}) == *sync_files::encode_snapshot(head));
        // A head that still has units of its own is refused, so it is never left open which of the
        // two lists would be written.
        EXPECT_EQ(sync_files::encode_snapshot_with(full, units).error().code(), "sync.format");
    }
}

TEST(SyncFiles, ASnapshotOfManyBlocksReadsAsTheWholeRecord) {
    // Past a block of input the member is deflated in blocks on several threads: this one spans
    // more blocks than one round of threads takes, with names that do not repeat.
    auto big = snapshot();
    big.units.clear();
    // A fixed start for a xorshift generator, which makes the names look random yet the same in
    // each run. It must not be 0, because shifting and xoring 0 gives 0 forever.
    std::uint64_t mix = 88172645463325252u;
    for (int n = 0; n < 140'000; ++n) {
        mix ^= mix << 13, mix ^= mix >> 7, mix ^= mix << 17;
        big.units.push_back(tag("t" + std::to_string(n), std::to_string(mix) + (n % 3 ? "é" : "\"\n")));
    }
    const std::string whole = catalog_core::json::to_compact(big);
    // Guards the test itself: with shorter units the text could shrink until it no longer spans
    // enough blocks, and the checks below would pass without testing that.
    ASSERT_GT(whole.size(), 18u << 20);
    auto head = big;
    head.units.clear();
    std::vector<std::string> units;
    for (const auto& unit : big.units) units.push_back(unit.to_json());
    const auto packed = *sync_files::encode_snapshot_with(head, units);
    // The threads may finish in any order, but the bytes must not depend on it, nor on whether the
    // units arrive as records or as ready text.
    EXPECT_TRUE(packed == *sync_files::encode_snapshot(big));
    EXPECT_LT(packed.size(), whole.size() / 2);
    EXPECT_EQ(*sync_files::decode_snapshot(packed), big);

    TempDir dir;
    const auto file = dir.path() / "big.json.gz";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    EXPECT_EQ(db_support::run({"gzip", "-t", file.string()}).status, 0);
    const auto z = db_support::run({"zcat", file.string()});
    ASSERT_EQ(z.status, 0);
    EXPECT_TRUE(z.out == whole) << z.out.size() << " bytes against " << whole.size();
    // The trailer is checked: a wrong checksum or length is refused.
    for (const std::size_t from_end : {std::size_t{8}, std::size_t{1}}) {
        auto damaged = packed;
        damaged[damaged.size() - from_end] ^= std::byte{1};
        EXPECT_EQ(sync_files::decode_snapshot(damaged).error().code(), "sync.format") << from_end;
    }
}

TEST(SyncFiles, InflatingStopsAtTheCap) {
    const std::string zeros(3 << 20, '0');
    const auto packed = *sync_files::gzip(zeros);
    // 3 MiB shrink to less than 10,000 bytes, so the size of a packed file says little about the
    // memory it needs once inflated; hence the cap on the output.
    EXPECT_LT(packed.size(), 10'000u);
    EXPECT_EQ(sync_files::gunzip(packed, zeros.size())->size(), zeros.size());
    // Exactly at the limit, however the inflater cuts its output.
    for (std::size_t n : {std::size_t{1}, std::size_t{65536}, std::size_t{65537}, std::size_t{131072}}) {
        const auto exact = sync_files::gunzip(*sync_files::gzip(std::string(n, 'a')), n);
        ASSERT_TRUE(exact) << n << ": " << exact.error().message();
        EXPECT_EQ(exact->size(), n);
        // One byte below the size is refused. For n = 1 the cap is 0, which therefore means no
        // output at all, not no limit.
        EXPECT_FALSE(sync_files::gunzip(*sync_files::gzip(std::string(n, 'a')), n - 1)) << n;
    }
    // Too much output is an error, never a shortened text that a caller might take for the whole.
    auto capped = sync_files::gunzip(packed, zeros.size() - 1);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().code(), "sync.format");
    EXPECT_GT(sync_files::kMaxInflated, std::size_t{512} << 20); // well above any library's snapshot
}

// A snapshot read with its units on several threads is the snapshot the record reader makes of
// the whole text, and a text it refuses is refused.
TEST(SyncFiles, ASnapshotReadInSlicesIsTheWholeTextRead) {
    Snapshot many = snapshot();
    // Nine more units, t2 to t10, after the t1 that snapshot() brings.
    for (int n = 0; n < 9; ++n) many.units.push_back(tag("t" + std::to_string(n + 2), "Tag " + std::to_string(n)));
    const std::string compact = catalog_core::json::to_compact(many);
    // From the member's name to the end of its array, without the brace that closes the record.
    // This relies on units being the last member written.
    const std::string units = compact.substr(compact.find("\"units\":"), compact.size() - 1 - compact.find("\"units\":"));
    const std::string head = compact.substr(0, compact.find(",\"units\":"));
    // Adds one more unit with a value nested to the given depth. The first 9 characters of units,
    // its name and opening bracket, and the closing bracket are cut off to reach the bare list.
    // Seven levels surround the value: record, units, unit, rows, table, row and v. So 121 arrays
    // reach 128, and 122 go one past the limit.
    const auto nested = [&](int depth) {
        return head + ",\"units\":[" + units.substr(9, units.size() - 10) + R"(,{"kind":"tag","id":"deep","rows":{"tag":{"[\"deep\"]":{"a":")" +
               ck(5) + R"(","v":{"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}}}}}]}";
    };
    const auto last_unit = [&](const std::string& unit) { return head + ",\"units\":[" + units.substr(9, units.size() - 10) + "," + unit + "]}"; };
    // Units are put at the end, at the front, between unknown members and twice, and one text has
    // a member of the same name nested inside an unknown one, which must not be taken for the
    // list. The others spoil a single unit, the list itself or the end of the text.
    const std::string texts[] = {
        compact,
        catalog_core::json::to_pretty(many),
        "{" + units + "," + compact.substr(1, compact.find(",\"units\":") - 1) + "}",
        "{\"x\": [1, {\"units\": 2}], " + units + ", \"y\": null," + compact.substr(1, compact.find(",\"units\":") - 1) + "}",
        head + ",\"units\": [ ] }",
        head + "," + units + ",\"units\":[]}",
        last_unit(R"(["tag","t99",{}])"),
        last_unit(R"({"kind":"tag","id":"t99","rows":5})"),
        last_unit("7"),
        head + ",\"units\":{}}",
        compact + " x",
        compact.substr(0, compact.size() - 3),
        nested(121),
        nested(122),
    };
    for (const auto& text : texts) {
        // The plain record reader is the judge: no expected outcome is written down for a text,
        // only that the sliced and the streamed reading agree with this one.
        const auto whole = catalog_core::json::read_text<Snapshot>(text, catalog_core::json::ReadMode::Stored);
        const auto sliced = sync_files::decode_snapshot(*sync_files::gzip(text));
        ASSERT_EQ(sliced.has_value(), whole.has_value()) << text.substr(0, 300);
        if (whole) EXPECT_EQ(*sliced, *whole) << text.substr(0, 300);
        else EXPECT_EQ(sliced.error().code(), "sync.format");
        // Read as it inflates, in pieces of one byte and more, two units at a time: the same units in
        // the same order and the same record, or refused.
        for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
            std::vector<UnitState> units;
            auto streamed = sync_files::read_snapshot_units(*sync_files::gzip(text), 2, [&](std::vector<UnitState>& batch) {
                // EXPECT and not ASSERT, because a failed ASSERT returns without a value, which
                // does not compile in a function that returns a result.
                EXPECT_LE(batch.size(), 2u);
                for (auto& unit : batch) units.push_back(std::move(unit));
                return catalog_core::Result<void>{};
            }, step);
            ASSERT_EQ(streamed.has_value(), whole.has_value())
                << step << ": " << (streamed ? std::string() : with_code(streamed.error())) << text.substr(0, 300);
            // Batches may have been handed over before the refusal, so nothing is said here about
            // the units collected.
            if (!whole) {
                EXPECT_EQ(streamed.error().code(), "sync.format");
                continue;
            }
            // The record comes back without units, since they all went through the callback. They
            // are put back to compare it with the whole one.
            EXPECT_TRUE(streamed->units.empty());
            streamed->units = std::move(units);
            EXPECT_EQ(*streamed, *whole) << step << ": " << text.substr(0, 300);
        }
    }
}

// A snapshot read as it inflates hands its units on a batch at a time, never more, and a file cut
// short or damaged anywhere is refused: after the batches before the damage, never in silence.
TEST(SyncFiles, ASnapshotReadAsItInflatesHoldsABatchAtATimeAndRefusesACutOrDamagedFile) {
    Snapshot big = snapshot();
    big.units.clear();
    for (int n = 0; n < 20'000; ++n) big.units.push_back(tag("t" + std::to_string(n), "Tag " + std::to_string(n * 7919)));
    const auto packed = *sync_files::encode_snapshot(big);
    std::size_t batches = 0;
    std::vector<UnitState> units;
    auto head = sync_files::read_snapshot_units(packed, 1000, [&](std::vector<UnitState>& batch) {
        ++batches;
        EXPECT_LE(batch.size(), 1000u);
        for (auto& unit : batch) units.push_back(std::move(unit));
        return catalog_core::Result<void>{};
    });
    ASSERT_TRUE(head) << head.error().message();
    // 20,000 units at no more than 1000 a batch need at least 20 calls.
    EXPECT_GE(batches, 20u);
    head->units = std::move(units);
    EXPECT_EQ(*head, big);

    struct Case {
        const char* what;
        Bytes bytes;
        bool all_read; // whether every unit can have read before the damage shows
    };
    const auto cut = [&](std::size_t keep) { return Bytes(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(keep)); };
    auto flipped = packed;
    // Changes one bit in the deflated data. The result may still inflate to text that parses, in
    // which case only the trailer gives it away; that is why all_read is true for this case.
    flipped[packed.size() * 2 / 3] ^= std::byte{0x40};
    auto wrong_sum = packed;
    wrong_sum[packed.size() - 6] ^= std::byte{1};
    const Case cases[] = {
        {"cut in a later batch", cut(packed.size() * 2 / 3), false},
        {"cut before its trailer", cut(packed.size() - 4), true},
        {"a byte changed in a later batch", flipped, true},
        {"a wrong checksum", wrong_sum, true},
    };
    for (const auto& c : cases) {
        std::size_t handed = 0;
        auto r = sync_files::read_snapshot_units(c.bytes, 1000, [&](std::vector<UnitState>& batch) {
            handed += batch.size();
            return catalog_core::Result<void>{};
        });
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().code(), "sync.format") << c.what;
        // With the last third of the file gone, the later units can't have been handed over. In
        // the other cases they may all have arrived before the error, so a caller must not keep
        // what it was given until the reading has succeeded.
        if (!c.all_read) EXPECT_LT(handed, big.units.size()) << c.what;
        EXPECT_EQ(sync_files::decode_snapshot(c.bytes).error().code(), "sync.format") << c.what;
    }
    // What the taker of a batch refuses ends the reading with its error.
    std::size_t taken = 0;
    auto refused = sync_files::read_snapshot_units(packed, 1000, [&](std::vector<UnitState>&) -> catalog_core::Result<void> {
        // The third batch is refused. The count of 3 below shows that no further batch is offered
        // after that, and the error arrives with its own code instead of sync.format.
        if (++taken == 3) return catalog_core::fail(catalog_core::CatalogError::plain(catalog_core::ErrorKind::SyncIncomplete));
        return {};
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "sync.incomplete");
    EXPECT_EQ(taken, 3u);
}

} // namespace
