/*
 * Exercises the pieces an archive is made of: hex text, hashing while copying, the temporary file
 * a new archive is written to, the mapping of errors, and the reading of a damaged entry. Archives
 * go through PartialZip in the order create, begin_entry, write, commit, and are then judged by
 * Python's zipfile, so the writer is not checked against itself. Tests that touch the disk work in
 * a TempDir of their own.
 */
#include <cerrno>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/domain/hex.hpp"
#include "catalog_core/export/zip_io.hpp"
#include "export_support.hpp"

using namespace catalog_core;
using namespace catalog_core::backup;
using namespace export_test;
namespace fs = std::filesystem;

TEST(HexLower, AppendsTwoLowerDigitsPerByteHighNibbleFirst) {
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    std::string text = "x";
    hex_lower(bytes, text);
    // The leading x shows that digits are added to what the string already holds, and 0x0f must
    // give 0f, with its zero kept.
    EXPECT_EQ(text, "x000fa5ff");
}

// Chunk boundaries, checked against sha256sum.
TEST(CopyWithSha256, HashOnlyCountsAndHashesEveryByte) {
    TempDir dir;
    // No bytes, one byte, exactly one chunk, one byte past it, and three chunks with 7 bytes left
    // over, so that both a full and a short last read are met.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kCopyChunk, kCopyChunk + 1, 3 * kCopyChunk + 7}) {
        std::string bytes(size, '\0');
        // The pattern starts 7, 38, 69 and, 31 being odd, runs through all 256 byte values before
        // it repeats.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
        const auto path = dir.path() / ("f" + std::to_string(size));
        write_file(path, bytes);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        auto copied = copy_with_sha256(f);
        // Closed before the assertion, which returns from the test on failure and would leave the
        // handle open.
        std::fclose(f);
        ASSERT_TRUE(copied) << size;
        EXPECT_EQ(copied->size, size);
        EXPECT_EQ(copied->sha256, sha256sum(path)) << size;
    }
}

TEST(PartialPath, ReplacesTheLastExtension) {
    struct Case {
        const char* target;
        const char* partial;
    };
    // Only the last extension gives way: a.b.zip keeps a.b, while lib, lib.bak and lib.zip all
    // lead to the same lib.zip.partial.
    for (const Case& c : {Case{"/d/lib.zip", "/d/lib.zip.partial"}, Case{"/d/lib", "/d/lib.zip.partial"},
                          Case{"/d/lib.bak", "/d/lib.zip.partial"}, Case{"/d/a.b.zip", "/d/a.b.zip.partial"}}) {
        EXPECT_EQ(partial_path(c.target), fs::path(c.partial)) << c.target;
    }
}

TEST(PartialZip, TargetWithoutExtensionKeepsItsNameAndPythonReadsTheEntries) {
    TempDir dir;
    const auto target = dir.path() / "archive";
    auto zip = PartialZip::create(target);
    ASSERT_TRUE(zip) << zip.error().message();
    ASSERT_TRUE(zip->begin_entry("a.txt", Method::Deflated, false));
    ASSERT_TRUE(zip->write(std::string(100000, 'a')));
    // A name outside ASCII reads back right only with the UTF-8 flag, bit 0x800, which the script
    // prints as 2048.
    ASSERT_TRUE(zip->begin_entry("images/ü.jpg", Method::Stored, true));
    ASSERT_TRUE(zip->write("jpeg"));
    ASSERT_TRUE(zip->commit());
    EXPECT_TRUE(fs::exists(target));
    // The temporary name gained a .zip that the target lacks, so commit has to rename to the
    // target as it was given.
    EXPECT_FALSE(fs::exists(dir.path() / "archive.zip.partial"));
    const auto out = python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    print(i.filename, i.compress_type, i.date_time, i.external_attr, i.create_system, i.flag_bits & 0x800, len(z.read(i)))
)", {target.string()});
    // Compression type 8 is deflate and 0 is stored. The date is the earliest a ZIP entry can
    // hold, so no clock time gets into the archive.
    EXPECT_EQ(out, "a.txt 8 (1980, 1, 1, 0, 0, 0) 0 0 2048 100000\n"
                   "images/ü.jpg 0 (1980, 1, 1, 0, 0, 0) 0 0 2048 4\n");
}

// Deflated entries are compressed in blocks on several threads: whatever the size (none, less than
// a block, exactly one, several batches and a piece) and however the bytes arrive, readers get
// them back whole with their CRC, and the joined blocks compress about as well as one stream.
TEST(PartialZip, DeflatedEntriesOfManyBlocksReadBackWholeAndAsSmall) {
    TempDir dir;
    const auto target = dir.path() / "blocks.zip";
    const std::size_t sizes[] = {0, 1, 1000, std::size_t{1} << 20, (std::size_t{20} << 20) + 17};
    // The seed is fixed and the raw numbers are reduced with %, not through a distribution, so
    // text and cuts are the same on every run.
    std::mt19937 random(3);
    const char* const words[] = {"alpha ", "beta ", "gamma ", "delta\n", "\"title\": ", "1999, ", "{ ", "} "};
    std::string expected;
    {
        // The inner scope destroys the writer before Python opens the archive.
        auto zip = PartialZip::create(target);
        ASSERT_TRUE(zip) << zip.error().message();
        for (const std::size_t size : sizes) {
            std::string text;
            while (text.size() < size) text += words[random() % 8];
            text.resize(size);
            ASSERT_TRUE(zip->begin_entry("e" + std::to_string(size), Method::Deflated, false));
            // Pieces of every length up to a copy chunk.
            for (std::size_t at = 0; at < text.size();) {
                // At least 1, so the loop moves on at each pass. The empty text never gets here:
                // entry e0 is begun without a single write.
                const std::size_t n = std::min<std::size_t>(text.size() - at, 1 + random() % kCopyChunk);
                ASSERT_TRUE(zip->write(std::string_view(text).substr(at, n)));
                at += n;
            }
            expected += "e" + std::to_string(size) + " " + media::sha256_hex(text) + " ok\n";
        }
        ASSERT_TRUE(zip->commit());
    }
    // Reading an entry makes Python check its CRC, and a mismatch ends the script with an error.
    // The size may exceed that of a single raw deflate stream by 1 percent and 64 bytes: 100000
    // bytes would allow 101064. The fixed part leaves room for tiny entries.
    const auto out = python(R"(
import hashlib, sys, zipfile, zlib
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    data = z.read(i)
    one = zlib.compressobj(6, zlib.DEFLATED, -15)
    alone = len(one.compress(data) + one.flush())
    print(i.filename, hashlib.sha256(data).hexdigest(), 'ok' if i.compress_size <= alone * 1.01 + 64 else 'larger')
)", {target.string()});
    EXPECT_EQ(out, expected);
}

// Any failure before the archive is in place leaves the old target as it was and no partial file.
TEST(PartialZip, FailuresLeaveTheTargetUnchangedAndNoTemporaryFile) {
    struct Case {
        FsOp op;
        const char* code;
    };
    for (const Case& c : {Case{FsOp::Create, "io"}, Case{FsOp::Write, "io"}, Case{FsOp::Sync, "io"},
                          Case{FsOp::Rename, "io"}}) {
        TempDir dir;
        const auto target = dir.path() / "lib.zip";
        write_file(target, "old");
        Result<void> outcome;
        {
            // Declared before the writer and so destroyed after it: whatever the writer does on
            // its way out still meets the fault. Both are gone before the checks below.
            Fault fault(c.op, ENOSPC);
            auto zip = PartialZip::create(target);
            if (!zip) {
                outcome = fail(zip.error());
            } else {
                outcome = zip->begin_entry("x", Method::Deflated, false);
                // Each step runs only if the one before it worked, so outcome keeps the first
                // error.
                if (outcome) outcome = zip->write(std::string(200000, 'x'));
                if (outcome) outcome = zip->commit();
            }
        }
        ASSERT_FALSE(outcome) << static_cast<int>(c.op);
        EXPECT_EQ(outcome.error().code(), c.code);
        EXPECT_EQ(read_file(target), "old");
        EXPECT_FALSE(fs::exists(dir.path() / "lib.zip.partial")) << static_cast<int>(c.op);
    }
}

TEST(ZipError, IoErrorsAreIoEverythingElseAnInvalidBackup) {
    auto io = zip_error(ZipFailure{EIO, "Read error"});
    EXPECT_EQ(io.code(), "io");
    EXPECT_TRUE(io.message().starts_with("I/O error on zip archive: Input/output error")) << io.message();
    auto other = zip_error(ZipFailure{0, "CRC error"});
    EXPECT_EQ(other.code(), "backup.invalid");
    EXPECT_EQ(other.message(), "invalid backup: CRC error");
}

// A damaged deflate stream fails the archive-entry form on the read side, with no result.
TEST(CopyWithSha256, DamagedEntryIsAReadFailure) {
    TempDir dir;
    const auto zip = dir.path() / "d.zip";
    // The first 1000 random bytes hardly compress and the 49 repeats shrink to references, so
    // bytes 200 to 259 lie inside the compressed data, past the local header and before the
    // central directory. The archive therefore still opens, and the damage shows only when the
    // entry is read.
    python(R"(
import sys, zipfile, os
p = sys.argv[1]
with zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('x', os.urandom(1000) * 50)
b = bytearray(open(p, 'rb').read())
for i in range(200, 260): b[i] ^= 0x55
open(p, 'wb').write(b)
)", {zip.string()});
    auto reader = ZipReader::open(zip);
    ASSERT_TRUE(reader) << reader.error().message();
    auto entry = reader->open_entry(0);
    ASSERT_TRUE(entry);
    std::FILE* out = std::fopen((dir.path() / "out").c_str(), "wb");
    auto copied = copy_with_sha256(*entry, out);
    std::fclose(out);
    ASSERT_FALSE(copied);
    // The side tells a bad source from an output that could not be written.
    EXPECT_EQ(copied.error().side, CopyFailure::Side::Read);
}
