// Checksum lists: the outputs of md5sum and sha256sum (plain, --tag, -b), side files, CSV tables,
// and the search around a media file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_core/mediainfo/checksum_list.hpp"
#include "media_support.hpp"

using namespace catalog_core;
using namespace catalog_core::hashing;
using namespace media_test;
namespace fs = std::filesystem;
using Opt = std::optional<std::string>;

namespace {

// The lower-case digests that all expectations use: 32 hex digits for MD5 and 64 for SHA-256.
const std::string kMd5 = "0161db7a80a0945fc50fb49c264879f1";
const std::string kSha = "e69d1eec6630733e822a9023ba21ec26e71bce56cae5167cd1cd1add84a09dc7";
// The digest of kMd5 in capitals. Inputs use this form while expectations use kMd5, so these cases
// fail if digests are no longer lower-cased.
const std::string kMd5Upper = "0161DB7A80A0945FC50FB49C264879F1";

// MD5 stands before SHA-256 because vectors compare in order; a lookup that returned the same two
// hashes the other way round would fail.
std::vector<FileHash> both() { return {{"md5", kMd5}, {"sha256", kSha}}; }

} // namespace

// Every fixture is asked for both algorithms. An expected nullopt shows that a digest of one kind
// is not handed out for the other.
TEST(ChecksumText, ToolOutputs) {
    struct Case {
        std::string fixture;
        Opt md5, sha;
    };
    const Case cases[] = {
        {"checksums/md5sum.md5", kMd5, std::nullopt},
        {"checksums/md5sum-binary.md5", kMd5, std::nullopt},
        {"checksums/md5sum-tag.md5", kMd5, std::nullopt},
        {"checksums/sha256sum.sha256", std::nullopt, kSha},
        {"checksums/sha256sum-binary.sha256", std::nullopt, kSha},
        {"checksums/sha256sum-tag.sha256", std::nullopt, kSha},
        {"checksums/both-tag.txt", kMd5, kSha},
    };
    for (const auto& c : cases) {
        const auto text = read_fixture(c.fixture);
        // The three spellings differ in case only, and each must find the same line.
        for (const char* name : {"movie.mkv", "Movie.mkv", "MOVIE.MKV"}) {
            EXPECT_EQ(parse_checksum_text(text, HashAlgorithm::Md5, name, false), c.md5) << c.fixture << " " << name;
            EXPECT_EQ(parse_checksum_text(text, HashAlgorithm::Sha256, name, false), c.sha) << c.fixture << " " << name;
        }
        EXPECT_FALSE(parse_checksum_text(text, HashAlgorithm::Md5, "other.mkv", false)) << c.fixture;
        // "movie.mk" is the wanted name less its last letter, so comparing by prefix instead of by
        // whole name would fail here.
        EXPECT_FALSE(parse_checksum_text(text, HashAlgorithm::Md5, "movie.mk", false)) << c.fixture;
    }
    // The side file holds a digest without a file name. The last argument decides whether such a
    // value counts: with true it is returned, with false the same text gives nothing.
    const auto side = read_fixture("checksums/Movie.mkv.md5");
    EXPECT_EQ(parse_checksum_text(side, HashAlgorithm::Md5, "Movie.mkv", true), kMd5);
    EXPECT_FALSE(parse_checksum_text(side, HashAlgorithm::Md5, "Movie.mkv", false)) << "a bare value needs permission";
}

TEST(ChecksumText, LineRules) {
    struct Case {
        std::string name;
        std::string text;
        HashAlgorithm algorithm;
        bool bare;
        Opt value;
    };
    // The first line is tagged MD5 but carries 64 digits. An MD5 search passes over it and takes
    // the second line, while a SHA-256 search accepts its digest in spite of the tag.
    const std::string sha_tag_md5 = "MD5 (movie.mkv) = " + kSha + "\n" + kMd5 + "  movie.mkv\n";
    // A bare digest counts only if it is the sole line left once comments and blanks are dropped:
    // "# note" plus a digest is accepted, two prefixed digests are not, even though only one is
    // MD5. The "short value" row cuts one digit off, leaving 31, and the 'g' row has the right
    // length with letters that are not hex.
    const Case cases[] = {
        {"bare upper-case side file", kMd5Upper + "\n", HashAlgorithm::Md5, true, kMd5},
        {"two prefixed bare lines", "MD5: " + kMd5 + "\nSHA-256: " + kSha + "\n", HashAlgorithm::Md5, true, std::nullopt},
        {"prefixed bare line alone", "MD5: " + kMd5 + "\n", HashAlgorithm::Md5, true, kMd5},
        {"SHA256: prefix", "SHA256:" + kSha + " movie.mkv", HashAlgorithm::Sha256, false, kSha},
        {"star and case", kMd5 + "  *Movie.MKV\r\n", HashAlgorithm::Md5, false, kMd5},
        {"escaped line", "\\" + kMd5 + "  movie.mkv\n", HashAlgorithm::Md5, false, kMd5},
        {"tag with folders", "SHA256 (sub/dir/movie.mkv) = " + kSha, HashAlgorithm::Sha256, false, kSha},
        {"tag with backslashes", "MD5 (D:\\Films\\movie.mkv) = " + kMd5, HashAlgorithm::Md5, false, kMd5},
        // A tagged line holding the other algorithm's digest is passed over; a malformed one ends the search.
        {"mislabelled tag passed over", sha_tag_md5, HashAlgorithm::Md5, false, kMd5},
        {"the same line serves SHA-256", sha_tag_md5, HashAlgorithm::Sha256, false, kSha},
        {"malformed tag ends the search", "MD5 (movie.mkv) = 1234\n" + kMd5 + "  movie.mkv\n", HashAlgorithm::Md5, false,
         std::nullopt},
        {"SHA-256 tag after an MD5 tag", "MD5 (movie.mkv) = " + kMd5 + "\nSHA256 (movie.mkv) = " + kSha, HashAlgorithm::Sha256,
         false, kSha},
        {"comments and a byte order mark", "\xEF\xBB\xBF# made by hand\n; another\n" + kMd5 + " movie.mkv", HashAlgorithm::Md5,
         false, kMd5},
        {"comment lines do not count as lines", "# note\n" + kMd5, HashAlgorithm::Md5, true, kMd5},
        {"short value", kMd5.substr(1) + "  movie.mkv", HashAlgorithm::Md5, false, std::nullopt},
        {"not hex", std::string(32, 'g') + "  movie.mkv", HashAlgorithm::Md5, false, std::nullopt},
        {"first matching line wins", kMd5 + "  movie.mkv\n" + std::string(32, 'a') + "  movie.mkv", HashAlgorithm::Md5, false,
         kMd5},
        {"other file first", std::string(32, 'a') + "  other.mkv\n" + kMd5 + "  movie.mkv", HashAlgorithm::Md5, false, kMd5},
        {"empty", "", HashAlgorithm::Md5, true, std::nullopt},
        {"comments only", "# a\n;b\n\n", HashAlgorithm::Md5, true, std::nullopt},
        {"tab between value and name", kMd5 + "\tmovie.mkv", HashAlgorithm::Md5, false, kMd5},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_checksum_text(c.text, c.algorithm, "movie.mkv", c.bare), c.value) << c.name;
}

TEST(ChecksumText, HelperRules) {
    // The literal is a space, two backslashes, the digest in capitals and a space. Surrounding
    // blanks and leading backslashes are dropped before the digits are checked.
    EXPECT_EQ(parse_hex_digest(HashAlgorithm::Md5, " \\\\" + kMd5Upper + " "), kMd5);
    // The length ties a digest to its algorithm: 32 digits cannot be a SHA-256 value, which needs
    // 64.
    EXPECT_FALSE(parse_hex_digest(HashAlgorithm::Sha256, kMd5));
    // Leading stars go, both kinds of slash separate folders, and just the last part, Movie.mkv,
    // is compared without regard to case.
    EXPECT_TRUE(names_media_file("**dir\\sub/Movie.mkv", "movie.MKV"));
    EXPECT_FALSE(names_media_file("movie.mkv.part", "movie.mkv"));
    EXPECT_FALSE(names_media_file("m\u00F6vie.mkv", "M\u00D6VIE.mkv")) << "only ASCII letters fold";

    std::vector<std::string> lines;
    // Lines come back trimmed, whether they end in CR LF, LF or nothing. Blank lines and those
    // starting with # or ; are skipped, so three of the six remain.
    TextLines reader("  first \r\n\n# no\n;no\n\tsecond\nthird");
    while (auto line = reader.next()) lines.emplace_back(*line);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third"}));

    // The output starts as "x" to show that the function appends and does not overwrite. U+FFC9
    // less 0xFF00 gives U+00C9. The escape takes exactly four digits, so the A after it is a
    // letter of its own and passes through unchanged, as does U+00E9.
    std::string out = "x";
    fold_fullwidth_chars("\uFFC9A\u00E9", out);
    EXPECT_EQ(out, "x\u00C9A\u00E9");
}

// The second argument is the path relative to the list and the third the bare file name. A row
// with a filled path cell is judged by the path, so Other/movie.mkv finds nothing although the
// file name agrees.
TEST(ChecksumCsv, Tables) {
    EXPECT_EQ(parse_checksum_csv(read_fixture("checksums/hashes-semicolon.csv"), "movie.mkv", "movie.mkv"), both());
    EXPECT_EQ(parse_checksum_csv(read_fixture("checksums/hashes-paths.csv"), "Films/movie.mkv", "movie.mkv"), both());
    EXPECT_TRUE(parse_checksum_csv(read_fixture("checksums/hashes-paths.csv"), "Other/movie.mkv", "movie.mkv").empty())
        << "a filled path cell decides alone";
    EXPECT_TRUE(parse_checksum_csv(read_fixture("checksums/hashes-paths.csv"), "movie.mkv", "movie.mkv").empty());

    struct Case {
        std::string name;
        std::string text;
        std::vector<FileHash> found;
    };
    // The first row that names the file ends the search even when its digest is unusable, which is
    // why the good second row of "first accepted row only" yields nothing. Absent cells and bad
    // values leave a hash out without an error.
    const Case cases[] = {
        {"empty", "", {}},
        {"header only", "name,md5\n", {}},
        {"no name column", "md5\n" + kMd5 + "\n", {}},
        {"empty path cell falls back to the name", "path;name;md5\n;movie.mkv;" + kMd5 + "\n", {{"md5", kMd5}}},
        {"missing cells", "name,md5,sha256\nmovie.mkv\n", {}},
        {"bad value", "name,md5\nmovie.mkv,xyz\n", {}},
        {"first accepted row only", "name,md5\nmovie.mkv,bad\nmovie.mkv," + kMd5 + "\n", {}},
        {"quoted header words", "\"\"Nom du fichier\"\";\"SHA256\"\nmovie.mkv;" + kSha, {{"sha256", kSha}}},
        {"chemin column", "Chemin,MD5\nfilms\\MOVIE.mkv," + kMd5, {{"md5", kMd5}}},
    };
    // Every table is searched for Films/movie.mkv, so the chemin row also shows that
    // films\MOVIE.mkv matches across case and slash direction.
    for (const auto& c : cases) EXPECT_EQ(parse_checksum_csv(c.text, "Films/movie.mkv", "movie.mkv"), c.found) << c.name;
}

TEST(ChecksumFiles, AroundAMediaFile) {
    TempDir dir;
    const auto films = dir / "library" / "Films";
    const auto media = films / "Movie.mkv";
    write_file(media, "not really a film\n");
    EXPECT_TRUE(hashes_for_media(media).empty());

    // Two naming patterns for side files: the full media name plus an extension, here with a bare
    // digest, and below it the stem plus an extension in capitals, with a named line.
    write_file(films / "Movie.mkv.md5", kMd5Upper + "\n");
    write_file(films / "Movie.SHA256", kSha + " *Movie.mkv\n");
    write_file(dir / "library" / "checksums.csv", "name,md5,sha256\nMovie.mkv,,\n"); // no "hash" in its name
    EXPECT_EQ(hashes_for_media(media), both());

    // A second folder tree keeps the side files above out of the way, so both hashes can come from
    // the CSV alone.
    TempDir csv_dir;
    const auto deep = csv_dir / "a" / "Films";
    write_file(deep / "Movie.mkv", "x");
    fs::copy_file(fixture("checksums/hashes-paths.csv"), csv_dir / "a" / "Hashes-List.CSV");
    EXPECT_EQ(hashes_for_media(deep / "Movie.mkv"), both()) << "a CSV list in the parent, by relative path";
    // The MD5 is now available from the side file and from the CSV. The result must still hold one
    // entry for each algorithm.
    write_file(deep / "Movie.md5", kMd5Upper);
    EXPECT_EQ(hashes_for_media(deep / "Movie.mkv"), both()) << "the side file's MD5 comes first, the CSV adds SHA-256";

    write_file(films / "big.mkv", "x");
    // Read in full, this text would trim down to a valid bare digest, so the empty result can come
    // only from the size limit.
    write_file(films / "big.mkv.md5", std::string(kMaxListBytes + 1, ' ') + kMd5);
    EXPECT_TRUE(hashes_for_media(films / "big.mkv").empty()) << "lists above 4 MiB are skipped";
    EXPECT_TRUE(hashes_for_media("Movie.mkv").empty()) << "no folder";
}

// A result without a value means the list could not be read; a value holding an empty vector means
// it was read but has nothing for this file. Hence the ASSERT before each dereference.
TEST(ChecksumFiles, ListChosenByTheUser) {
    auto r = hashes_from_file(fixture("checksums/both-tag.txt"), "movie.mkv");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, both());
    r = hashes_from_file(fixture("checksums/Movie.mkv.md5"), "MOVIE.mkv");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (std::vector<FileHash>{{"md5", kMd5}})) << "a bare value in the file's own side list";
    // The list is named after Movie.mkv, so its bare digest is not given to another file.
    r = hashes_from_file(fixture("checksums/Movie.mkv.md5"), "other.mkv");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    r = hashes_from_file(fixture("checksums/checksums.csv"), "movie.mkv");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (std::vector<FileHash>{{"md5", kMd5}})) << "any CSV name when the user picks it";
    r = hashes_from_file(fixture("checksums/hashes-paths.csv"), "movie.mkv");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty()) << "the relative path is then the bare name";

    TempDir dir;
    // The comment line and its newline fill the limit less 9 bytes, so the cut leaves 9 characters
    // of the digest line. Unlike the search around a media file, which skips a list that is too
    // large, this call succeeds with what it read.
    write_file(dir / "long.txt", std::string(kMaxListBytes - 10, '#') + "\n" + kMd5 + "  movie.mkv\n");
    r = hashes_from_file(dir / "long.txt", "movie.mkv");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty()) << "only the first 4 MiB are read";

    const auto missing = hashes_from_file(dir / "missing.md5", "movie.mkv");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), "io");
    // Only the start is compared, since the text after the path comes from the system and may
    // vary.
    EXPECT_TRUE(missing.error().message().starts_with("I/O error on " + (dir / "missing.md5").string() + ": "))
        << missing.error().message();
    EXPECT_FALSE(hashes_from_file(dir.path(), "movie.mkv")) << "a folder is no list";
}
