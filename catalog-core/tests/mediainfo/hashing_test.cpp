// Digests of whole files against md5sum, sha256sum and openssl, the progress calls, and the stop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "catalog_core/mediainfo/hashing.hpp"
#include "media_support.hpp"

using namespace catalog_core;
using namespace media_test;
namespace fs = std::filesystem;

namespace {

using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The first word of a tool's output: the digest.
std::string tool_digest(const std::vector<std::string>& argv, const fs::path& cwd) {
    const auto r = run(argv, cwd);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    auto text = r.output;
    // openssl dgst writes "NAME(file)= digest".
    if (auto eq = text.find("= "); eq != std::string::npos) text = text.substr(eq + 2);
    return text.substr(0, text.find_first_of(" \n"));
}

TEST(FileHashing, DigestsEqualTheToolsAtChunkEdges) {
    TempDir dir;
    struct Case {
        std::string name;
        std::uint64_t size;
        bool sparse;
    };
    const std::uint64_t chunk = hashing::kChunkBytes;
    const std::vector<Case> cases{
        {"empty", 0, false},
        {"three", 3, false},
        {"one-chunk", chunk, false},
        {"one-chunk-and-a-byte", chunk + 1, false},
        // Past 4 GiB by a chunk and a byte: sizes and offsets that only 32 bits would hold go wrong here.
        {"past-four-gib-sparse", (std::uint64_t{4} << 30) + chunk + 1, true},
    };
    for (const auto& c : cases) {
        const auto path = dir.path() / c.name;
        if (c.sparse) {
            ASSERT_EQ(run({"truncate", "-s", std::to_string(c.size), path.string()}, dir.path()).exit_code, 0);
        } else {
            std::string bytes(c.size, '\0');
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) % 251);
            if (c.name == "three") bytes = "abc";
            write_file(path, bytes);
        }
        std::atomic<bool> cancel{false};
        for (auto [algorithm, tool, openssl] : {std::tuple{HashAlgorithm::Md5, "md5sum", "-md5"},
                                               std::tuple{HashAlgorithm::Sha256, "sha256sum", "-sha256"}}) {
            Calls calls;
            auto digest = hashing::hash_file(path, algorithm, cancel, [&](auto d, auto t) { calls.emplace_back(d, t); });
            ASSERT_TRUE(digest) << c.name << ": " << digest.error().message();
            // The sparse file once per digest is enough, read by openssl: coreutils' sha256sum does
            // not use the processor's SHA instructions and takes six times as long over 4 GiB.
            if (!c.sparse) EXPECT_EQ(*digest, tool_digest({tool, path.string()}, dir.path())) << c.name;
            EXPECT_EQ(*digest, tool_digest({"openssl", "dgst", openssl, path.string()}, dir.path())) << c.name;
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.front(), (std::pair<std::uint64_t, std::uint64_t>{0, c.size})) << c.name;
            EXPECT_EQ(calls.back(), (std::pair<std::uint64_t, std::uint64_t>{c.size, c.size})) << c.name;
            // One call before reading and one per chunk that brought bytes.
            EXPECT_EQ(calls.size(), 1 + (c.size + chunk - 1) / chunk) << c.name;
        }
    }
}

// Counts what is asked of it; gives `chunks` whole chunks.
class CountingSource final : public hashing::ByteSource {
public:
    explicit CountingSource(int chunks, std::function<void()> after_read = {})
        : left_(chunks), after_(std::move(after_read)) {}
    Result<std::size_t> read(std::span<char> buffer) override {
        ++reads_;
        if (after_) after_();
        if (left_ == 0) return std::size_t{0};
        --left_;
        return buffer.size();
    }
    int reads_ = 0;

private:
    int left_;
    std::function<void()> after_;
};

TEST(FileHashing, AStopIsSeenBeforeEveryRead) {
    std::atomic<bool> cancel{true};
    CountingSource none(3);
    Calls calls;
    auto stopped = hashing::hash_source(none, 3 * hashing::kChunkBytes, HashAlgorithm::Sha256, cancel,
                                        [&](auto d, auto t) { calls.emplace_back(d, t); });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().code(), "cancelled");
    EXPECT_EQ(none.reads_, 0);
    EXPECT_EQ(calls, (Calls{{0, 3 * hashing::kChunkBytes}}));

    // Asked during the first chunk: that chunk ends, no other is read.
    cancel = false;
    CountingSource one(100, [&] { cancel = true; });
    auto during = hashing::hash_source(one, 100 * hashing::kChunkBytes, HashAlgorithm::Md5, cancel, {});
    ASSERT_FALSE(during);
    EXPECT_EQ(during.error().code(), "cancelled");
    EXPECT_EQ(one.reads_, 1);
}

TEST(FileHashing, WhatCannotBeReadIsAnIoError) {
    TempDir dir;
    std::atomic<bool> cancel{false};
    for (const auto& path : {dir.path() / "missing", dir.path()}) {
        auto digest = hashing::hash_file(path, HashAlgorithm::Md5, cancel, {});
        ASSERT_FALSE(digest) << path;
        EXPECT_EQ(digest.error().code(), "io") << path;
        EXPECT_NE(digest.error().message().find(path.string()), std::string::npos) << digest.error().message();
    }
}

} // namespace
