// nlohmann's parse and dump of one save_edition request body alone: the yardstick of the page's
// save of a large edition through the loopback host (frontend/e2e/edition-editor.bench.spec.ts).
// RVH_EDITION_JSON names the body the page sent; without it, a body of the same shape is made here.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

// The result has the shape of a UUID: id(700, 5) gives "0190e700-0000-7000-8000-000000000005". The
// range may have at most 3 digits and n at most 12, because the padding lengths are unsigned
// subtractions that would wrap on anything longer.
std::string id(int range, int n) {
    std::string tail = std::to_string(n);
    return "0190e" + std::string(3 - std::to_string(range).size(), '0') + std::to_string(range) + "-0000-7000-8000-" +
           std::string(12 - tail.size(), '0') + tail;
}

// 400 files with a hash and a location each, and 400 tracks of each kind.
std::string made_body() {
    using nlohmann::json;
    json files = json::array(), video = json::array(), audio = json::array(), subtitles = json::array();
    for (int i = 0; i < 400; ++i) {
        // A braced list whose entries are all pairs starting with a string becomes a JSON object.
        // The hashes and locations go through json::array so that their single object stays inside
        // an array.
        files.push_back({{"id", id(700, i)}, {"role", "main"}, {"container", "Matroska"}, {"sizeBytes", 1000000000 + i},
                         {"currentName", "Heat.1995.part." + std::to_string(i) + ".mkv"}, {"originalName", nullptr},
                         {"releaseName", "Heat.1995.1080p.BluRay.x264"}, {"cutId", nullptr}, {"discId", nullptr}, {"notes", nullptr},
                         {"hashes", json::array({{{"algorithm", "md5"}, {"value", std::string(32, 'a')}}})},
                         {"locations", json::array({{{"id", id(800, i)}, {"volume", "NAS"}, {"path", "/films/heat/part " + std::to_string(i) + ".mkv"}, {"lastSeenAt", nullptr}}})},
                         {"links", json::array()}, {"workIds", json::array()}});
        // The mediaFileId repeats id(700, i), the id of the file added in the same turn, so each
        // track points at a file that exists in the body. The other ranges keep the ids of the
        // different kinds from colliding.
        video.push_back({{"id", id(300, i)}, {"discId", nullptr}, {"mediaFileId", id(700, i)}, {"codec", "HEVC"}, {"resolution", "2160p"},
                         {"width", 3840}, {"height", 2160}, {"frameRate", "23.976"}, {"bitDepth", 10}, {"hdr10", true},
                         {"hdr10Plus", false}, {"dolbyVision", true}, {"hlg", false}, {"is3d", false}, {"format3d", nullptr},
                         {"dvProfile", "8"}, {"aspectRatio", "2.39:1"}, {"bitrateKbps", 45000}, {"notes", nullptr}});
        audio.push_back({{"id", id(400, i)}, {"discId", nullptr}, {"mediaFileId", id(700, i)}, {"languageCode", "en"},
                         {"languageVariant", nullptr}, {"codec", "TrueHD"}, {"channels", "7.1"}, {"objectFormat", "Atmos"},
                         {"bitrateKbps", 4000}, {"isCommentary", false}, {"isAudioDescription", false}, {"comment", nullptr}});
        subtitles.push_back({{"id", id(500, i)}, {"discId", nullptr}, {"mediaFileId", id(700, i)}, {"languageCode", "fr"},
                             {"languageVariant", nullptr}, {"format", "PGS"}, {"isForced", false}, {"isSdh", false},
                             {"isCommentary", false}, {"comment", nullptr}});
    }
    json edition = {{"id", id(200, 1)}, {"label", "Ultimate"}, {"medium", "Blu-ray"}, {"nature", "physical"}, {"ownership", "owned"},
                    {"items", json::array({{{"id", id(900, 1)}, {"workId", id(100, 1)}, {"cutId", nullptr}}})},
                    {"files", files}, {"videoTracks", video}, {"audioTracks", audio}, {"subtitleTracks", subtitles}};
    // The outer braces hold one pair, which makes an object with the single key "edition". dump()
    // without an indent writes it compactly, on one line.
    return json{{"edition", edition}}.dump();
}

// The text is made on the first call and kept, so the environment and the file are read once, and
// later calls return the same string.
const std::string& body() {
    static const std::string text = [] {
        if (const char* path = std::getenv("RVH_EDITION_JSON")) {
            std::ifstream in(path, std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            // Reading through rdbuf() leaves the state of the stream alone, so this tests whether
            // the file could be opened. If it could not, the made body is used without a message.
            if (in) return s.str();
        }
        return made_body();
    }();
    return text;
}

void BM_EditionBodyParseDump(benchmark::State& state) {
    for (auto _ : state) {
        auto value = nlohmann::json::parse(body());
        benchmark::DoNotOptimize(value.dump());
    }
    // Only the parsed input is counted, not the text written back: 50 iterations of a 1,000,000
    // byte body count as 50,000,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}
BENCHMARK(BM_EditionBodyParseDump)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
