#pragma once
// Shared pieces of the backup, export and transfer tests: files written and read whole, Python run
// on a script, source records and image bytes for fixtures, and a file-system fault that lasts for
// one scope.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../db/db_support.hpp"
#include "../db/temp_dir.hpp"
#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/export/zip_io.hpp"

namespace export_test {

// A source record from its stored JSON members, failing the test when it does not read.
inline catalog_core::ImportedWork imported(const std::string& members) {
    auto work = catalog_core::ImportedWork::from_stored_value(nlohmann::json::parse(members));
    EXPECT_TRUE(work) << work.error().message;
    return work ? *work : catalog_core::ImportedWork{};
}

// Image bytes as the store takes them, with a made-up size.
inline catalog_core::media::ImportedImage image_of(std::string bytes, std::string ext) {
    return {catalog_core::StoredImage{catalog_core::media::sha256_hex(bytes), std::move(ext), 10, 15}, std::move(bytes)};
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `python3 -c script args...`; the output when it exits 0, else a failure with the output.
inline std::string python(const std::string& script, std::vector<std::string> args = {}) {
    std::vector<std::string> argv{"python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = db_support::run(argv);
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

inline std::string sha256sum(const std::filesystem::path& path) {
    auto r = db_support::run({"sha256sum", path.string()});
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out.substr(0, 64);
}

// Makes one operation fail with `error` while in scope.
class Fault {
public:
    Fault(catalog_core::backup::FsOp op, int error, std::string path_part = {}) {
        catalog_core::backup::set_fs_fault([=](catalog_core::backup::FsOp o, const std::filesystem::path& p) {
            return o == op && p.string().find(path_part) != std::string::npos ? error : 0;
        });
    }
    ~Fault() { catalog_core::backup::set_fs_fault(nullptr); }
};

} // namespace export_test
