/*
 * Checks how the manifest of a backup is read from JSON and written back to it. A helper builds
 * the text of a manifest with one part changed, parse_manifest reads it, and the tests compare
 * either the fields or the code and message of the refusal. The last test goes the other way and
 * pins the exact layout of the written forms. Several expected texts hold the supported schema
 * version or the app version as literals, so they change along with those.
 */
#include <gtest/gtest.h>

#include "catalog_core/export/backup_manifest.hpp"

using namespace catalog_core;
using namespace catalog_core::backup;

namespace {

// The version and schema arguments go in without quotes, so a caller can pass a number that does
// not fit, such as "-1" or "4294967296". The extra text lands between "images" and "files" and has
// to bring its own leading comma.
std::string manifest(std::string format = "reelhaven-backup", std::string format_version = "1",
                     std::string schema = "43", std::string extra = "") {
    return "{\"format\":\"" + format + "\",\"formatVersion\":" + format_version +
           ",\"appVersion\":\"0.9.0-beta.19\",\"schemaVersion\":" + schema +
           ",\"createdAt\":1700000000000,\"works\":3,\"editions\":2,\"images\":0" + extra +
           ",\"files\":[{\"path\":\"catalog.db\",\"size\":10,\"sha256\":\"ab\"}]}";
}

} // namespace

// Accepted are two format words, a format version of 0 as well as 1, older schema numbers, and an
// unknown key, whose nested value is skipped whole.
TEST(ParseManifest, AcceptsOursAndTheFormerName) {
    struct Case {
        std::string text;
        std::uint32_t schema;
    };
    for (const Case& c : {Case{manifest(), 43}, Case{manifest("vidora-backup", "1", "30"), 30},
                          Case{manifest("reelhaven-backup", "0", "1"), 1},
                          Case{manifest("reelhaven-backup", "1", "43", ",\"comment\":{\"a\":[1]}"), 43}}) {
        auto read = parse_manifest(c.text);
        ASSERT_TRUE(read) << c.text << " " << read.error().message();
        EXPECT_EQ(read->schema_version, c.schema);
        // The count is asserted first because the next line indexes the list.
        ASSERT_EQ(read->files.size(), 1u);
        EXPECT_EQ(read->files[0], (BackupFile{"catalog.db", 10, "ab"}));
    }
}

TEST(ParseManifest, RefusalsCarryTheirCodeAndText) {
    struct Case {
        std::string text;
        std::string code;
        // Only the start is compared, since after "invalid manifest: " some rows go on with detail
        // that is not pinned here.
        std::string message_start;
    };
    // Written out by hand because manifest() puts "images" into its text in each case.
    const std::string without_images = "{\"format\":\"reelhaven-backup\",\"formatVersion\":1,\"appVersion\":\"x\","
                                       "\"schemaVersion\":43,\"createdAt\":1,\"works\":0,\"editions\":0,\"files\":[]}";
    // A second "works" after the helper's own: a repeated field is refused, and neither value is
    // picked.
    const std::string repeated = manifest("reelhaven-backup", "1", "43", ",\"works\":4");
    // A newer format version is reported as a schema that is too new, with at least one more than
    // the supported 45: format 2 with schema 1 gives 46, while format 7 with schema 50 gives 50.
    // The value 4294967296 is one past the largest 32-bit number; cut down to 32 bits it would be
    // 0, a version the test above accepts.
    const Case cases[] = {
        {manifest("Reelhaven-backup"), "backup.invalid", "invalid backup: not a Reelhaven backup"},
        {manifest("other"), "backup.invalid", "invalid backup: not a Reelhaven backup"},
        {manifest("reelhaven-backup", "2", "1"), "db.schema_too_new",
         "database schema version 46 is newer than supported version 45"},
        {manifest("reelhaven-backup", "1", "46"), "db.schema_too_new",
         "database schema version 46 is newer than supported version 45"},
        {manifest("reelhaven-backup", "7", "50"), "db.schema_too_new",
         "database schema version 50 is newer than supported version 45"},
        {without_images, "backup.invalid", "invalid backup: invalid manifest: missing field `images`"},
        {repeated, "backup.invalid", "invalid backup: invalid manifest: duplicate field `works`"},
        {manifest("reelhaven-backup", "4294967296"), "backup.invalid", "invalid backup: invalid manifest: "},
        {manifest("reelhaven-backup", "-1"), "backup.invalid", "invalid backup: invalid manifest: "},
        {"[1]", "backup.invalid", "invalid backup: invalid manifest: "},
        {"{\"format\":", "backup.invalid", "invalid backup: invalid manifest: "},
    };
    for (const Case& c : cases) {
        auto read = parse_manifest(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().code(), c.code) << c.text;
        EXPECT_TRUE(read.error().message().starts_with(c.message_start)) << read.error().message();
    }
}

// The file form is two-space pretty JSON in key order; the answers use the compact form.
TEST(BackupManifestJson, PrettyAndCompactForms) {
    // Only three members are set, so the expected text also pins the defaults: the format word,
    // format version 1, the app version and counts of 0.
    BackupManifest m;
    m.schema_version = 43;
    m.created_at = 5;
    m.files.push_back({"catalog.db", 1, "aa"});
    EXPECT_EQ(json::to_compact(m),
              "{\"format\":\"reelhaven-backup\",\"formatVersion\":1,\"appVersion\":\"0.9.0-beta.19\","
              "\"schemaVersion\":43,\"createdAt\":5,\"works\":0,\"editions\":0,\"images\":0,"
              "\"files\":[{\"path\":\"catalog.db\",\"size\":1,\"sha256\":\"aa\"}]}");
    const auto pretty = json::to_pretty(m);
    EXPECT_TRUE(pretty.starts_with("{\n  \"format\": \"reelhaven-backup\",\n  \"formatVersion\": 1,\n"));
    // The digest is six spaces deep, two each for the manifest, the list and the file record. The
    // text ends at the closing brace, without a newline.
    EXPECT_TRUE(pretty.ends_with("      \"sha256\": \"aa\"\n    }\n  ]\n}"));
}
