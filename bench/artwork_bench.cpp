// Importing an image file as a work's artwork through the loopback host (a 1000x1500 and a 6000x4000
// JPEG, lightened as by default), beside the part of it done under the catalogue lock: the place
// check and the artwork row.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <vips/vips8>

#include "catalog_core/catalog/image_codec.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "reelhaven/commands/commands.hpp"
#include "reelhaven/hosts/loopback/server.hpp"
#include "reelhaven/shell/state.hpp"
#include "reelhaven/web/web.hpp"

namespace {

using namespace reelhaven;
namespace fs = std::filesystem;
using nlohmann::json;

// A picture with detail everywhere, so that it compresses like a photograph.
std::string photo(int width, int height) {
    // The library has to be started before the first image operation below.
    catalog_core::media::ensure_vips();
    auto x = vips::VImage::xyz(width, height);
    auto image = ((x[0] * 7 + x[1] * 3).cast(VIPS_FORMAT_UCHAR)).bandjoin({(x[1] * 5).cast(VIPS_FORMAT_UCHAR),
                                                                           (x[0] * 11).cast(VIPS_FORMAT_UCHAR)});
    // Changes only the tag, not the pixels: the bands were joined from coordinates, and the saver
    // is to take them as red, green and blue.
    image = image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    VipsBlob* blob = image.jpegsave_buffer(vips::VImage::option()->set("Q", 88));
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    // The blob owns the encoded bytes, so they are copied out before the unref frees them.
    std::string out(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

// Pads the number to twelve digits, so 7 gives 01900000-0000-7000-8000-000000000007. The fixed
// part has the form of a version 7 UUID, and distinct numbers give distinct ids.
std::string work_id(int n) { return fmt::format("01900000-0000-7000-8000-{:012}", n); }

// An application without a window, on a temporary folder of its own. The state is put into the app
// handle before the dispatcher is built on it, and the catalogue commands are registered last.
struct Library {
    fs::path root;
    std::shared_ptr<shell::AppState> state;
    dispatch::AppHandle app;
    std::unique_ptr<dispatch::Dispatcher> dispatcher;

    Library() {
        std::string pattern = (fs::temp_directory_path() / "rvh-artwork-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, hence a string that can be changed.
        root = ::mkdtemp(pattern.data());
        shell::StateInputs in{root / "settings.json", {root / "library", {}}, std::nullopt, {},
                              std::make_shared<shell::secrets::MemoryStore>(), {}};
        state = *shell::AppState::create(std::move(in));
        app.states().set(state);
        dispatcher = std::make_unique<dispatch::Dispatcher>(app);
        commands::register_catalog_commands(*dispatcher);
    }
    ~Library() {
        // The dispatcher is shut down while the folder still exists. The removal then takes an
        // error code, since a destructor must not throw.
        dispatcher->shutdown();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path library() const { return root / "library"; }
    // Each round starts without the stored image and its thumbnails.
    void forget_images() const {
        // The rounds import the same picture, so files left by one could spare the next some work.
        // A folder that does not exist yet is no error to remove_all.
        std::error_code ec;
        fs::remove_all(library() / "images", ec);
        fs::remove_all(library() / "cache", ec);
    }
    void add_work(int n) {
        // Held only until this function returns, so the timed part can take the lock itself
        // afterwards.
        auto held = state->lock_catalog_for_read();
        catalog_core::Work work;
        work.id = *catalog_core::WorkId::try_parse(work_id(n));
        work.kind = catalog_core::WorkKind::Movie;
        work.original_title = "Film " + std::to_string(n);
        (void)held->save_work(std::move(work));
    }
};

// Times one whole request, from sending the path of the picture to the answer. The server runs on
// a second thread, and each round gives the picture to a new work.
void BM_ImportArtworkThroughLoopback(benchmark::State& state, int width, int height) {
    Library lib;
    const fs::path file = lib.root / "picture.jpg";
    std::ofstream(file, std::ios::binary) << photo(width, height);
    std::vector<web::StoredFile> table;
    web::EmbeddedFiles files{table};
    web::PlatformServices platform;
    web::Thumbnails thumbnails;
    web::EventHub events;
    auto bound = hosts::loopback::Server::bind({*lib.dispatcher, files, platform, thumbnails, events}, {0, false});
    if (!bound) {
        state.SkipWithError(bound.error().c_str());
        return;
    }
    auto& server = **bound;
    // From here on the function must reach the join below: destroying a thread that can still be
    // joined ends the program. So a failed round breaks out of the loop instead of returning.
    std::thread serving([&] { server.run(); });
    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(true);
    client.set_read_timeout(120, 0);
    const httplib::Headers headers{{"X-Reelhaven-Token", server.token()}};
    // Waits for the server to answer, with at most 200 tries 5 ms apart. Any response ends the
    // wait, even an error status, so the empty file table does no harm.
    for (int i = 0; i < 200 && !client.Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lib.forget_images();
        lib.add_work(++n);
        // Built while the clock is stopped, and names the work just added: in the first round both
        // use number 1.
        const auto body = json({{"owner", {{"work", work_id(n)}}}, {"path", file.string()}, {"role", "poster"}, {"makePrimary", false}}).dump();
        state.ResumeTiming();
        auto r = client.Post("/invoke/import_artwork", headers, body, "application/json");
        // An empty result means that no response came, so it is tested before the status is read.
        if (!r || r->status != 200) {
            state.SkipWithError(r ? r->body.c_str() : "no answer");
            break;
        }
    }
    server.stop();
    serving.join();
}
// Real time is what counts, as the import runs on the server's side while this thread mostly
// waits.
BENCHMARK_CAPTURE(BM_ImportArtworkThroughLoopback, jpeg_1000x1500, 1000, 1500)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportArtworkThroughLoopback, jpeg_6000x4000, 6000, 4000)->UseRealTime()->Unit(benchmark::kMillisecond);

// What the import does while it holds the catalogue lock: the place check and the artwork row (the
// original is checked for, and written again only when it vanished).
void BM_ImportArtworkUnderTheLock(benchmark::State& state, int width, int height) {
    Library lib;
    const auto bytes = photo(width, height);
    // Imported once, outside the timing. The rounds reuse this result and leave the stored files
    // alone, so decoding and encoding stay out of the figure.
    auto imported = catalog_core::media::import_image_bytes(lib.library(), bytes, catalog_core::ArtworkRole::Poster, true);
    if (!imported) {
        state.SkipWithError(imported.error().message().c_str());
        return;
    }
    const auto place = lib.state->place();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Takes the catalogue lock itself, so it has to come before the timed lock below.
        lib.add_work(++n);
        const auto owner = catalog_core::ArtworkOwner::work(*catalog_core::WorkId::try_parse(work_id(n)));
        state.ResumeTiming();
        // Released at the end of the round's body, before the clock stops again, so the release is
        // timed too and the next add_work finds the lock free.
        auto held = lib.state->lock_catalog(place);
        auto artwork = (*held)->add_user_artwork(place.image_root, owner, *imported, catalog_core::ArtworkRole::Poster,
                                                 std::string("picture.jpg"), false);
        if (!artwork) {
            state.SkipWithError(artwork.error().message().c_str());
            break;
        }
    }
}
BENCHMARK_CAPTURE(BM_ImportArtworkUnderTheLock, jpeg_1000x1500, 1000, 1500)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportArtworkUnderTheLock, jpeg_6000x4000, 6000, 4000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
