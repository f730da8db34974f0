// A library exported and transferred into a new folder: exported again it gives the same
// "library.json"; archives altered by hand and crafted data are refused with their texts and leave
// the new catalogue without records.
#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../catalog/catalog_support.hpp"
#include "../export/export_support.hpp"
#include "catalog_core/catalog/cleanup.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/library_repo.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/export/export_json.hpp"
#include "catalog_core/transfer/library_transfer.hpp"
#include "../../../bench/synthetic_library.hpp"

namespace {

using namespace catalog_core;
using catalog_test::make_edition;
using catalog_test::make_work;
using catalog_test::new_id;
using export_test::python;
using export_test::read_file;
using export_test::write_file;
namespace fs = std::filesystem;
using Json = nlohmann::json;

using export_test::image_of;
using export_test::imported;

// The same relative path serves for an entry of the archive and for a file below a library folder.
// A digest that starts with "ab" gives "images/ab/ab….jpg", so the directory comes from the first
// two digits of the digest itself.
std::string image_name(const std::string& digest, const char* ext) {
    return "images/" + digest.substr(0, 2) + "/" + digest + "." + ext;
}

// "library.json" of an archive with sorted keys and without the export's own time, as jq prints it.
std::string normalized_document(const fs::path& archive) {
    // The archive is the argument after the script and so arrives as "$0"; quoted there, a path
    // with blanks stays one word. The unzip and jq programs have to be installed. "exportedAt"
    // goes because two exports of the same records differ in it.
    auto r = db_support::run({"sh", "-c", "unzip -p \"$0\" library.json | jq -S 'del(.exportedAt)'", archive.string()});
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

// Rewrites an archive through Python: `body` sees `entries` (name -> bytes) and may change them.
void rewrite_archive(const fs::path& from, const fs::path& to, const std::string& body) {
    // Reads the whole source before it opens the output, and `body` runs between the two at top
    // level, so it must not be indented. Python computes the checksums anew, which makes an
    // altered entry a valid one for a zip reader. Images are stored without compression, so their
    // bytes can be found in the file. An empty body makes a plain copy.
    python("import sys, zipfile\n"
           "src = zipfile.ZipFile(sys.argv[1])\n"
           "entries = {i.filename: src.read(i) for i in src.infolist()}\n" +
               body +
               "\nwith zipfile.ZipFile(sys.argv[2], 'w') as z:\n"
               "    for name, data in entries.items():\n"
               "        z.writestr(name, data, zipfile.ZIP_DEFLATED if name == 'library.json' else zipfile.ZIP_STORED)\n",
           {from.string(), to.string()});
}

// A library of every kind of record: a custom language, nested categories, genres with source
// ids and aliases, a tag, a movie with a viewing and a watchlist entry naming its edition, a series
// with seasons, a movie outside the collection, editions derived from one another, artworks with
// a crop, a mat and a primary, snapshots, and people with source ids.
class Transfer : public ::testing::Test {
protected:
    // The order follows the references: a record is saved once the records it names exist. A
    // failed ASSERT here ends the set-up, and GoogleTest then skips the body of the test, so the
    // tests can count on the complete library.
    void SetUp() override {
        auto opened = Catalog::open(library());
        ASSERT_TRUE(opened) << opened.error().message();
        catalog_.emplace(std::move(*opened));
        auto& db = catalog().database();
        // A setting kept in a file and not in the database, so the round trip can show that the
        // configuration travels too.
        write_file(library() / "config.json", R"({"posterFlags": {"series": false}})");
        // The code goes in before the movie that lists "tlh" among its original languages, because
        // a work that names an unknown language is refused.
        ASSERT_TRUE(db::reference_repo::insert_language(db, Language{"tlh", "Klingon", "klingon", std::nullopt,
                                                                      std::nullopt, true}));
        // Uses EXPECT where the set-up otherwise uses ASSERT: a failed ASSERT returns without a
        // value, which a lambda that returns an id cannot do.
        auto genre = [&](const char* name, std::vector<std::pair<const char*, const char*>> ids) {
            auto saved = catalog().save_genre(Genre{new_id<GenreId>(), name, 0, 0});
            EXPECT_TRUE(saved) << saved.error().message();
            for (auto [source, value] : ids) EXPECT_TRUE(db::reference_repo::add_genre_source_id(db, saved->id, source, value));
            return saved->id;
        };
        const GenreId action = genre("Action", {{"tmdb", "28"}, {"ext.wiki", "Q188473"}});
        const GenreId stunts = genre("Stunts", {{"ext.wiki", "Q1"}});
        const GenreId adventure = genre("Action & Adventure", {{"tmdb", "10759"}});
        // Both other genres are merged into Action, the one the movie names below. Action &
        // Adventure brings a "tmdb" id of its own to a genre that already has one.
        ASSERT_TRUE(catalog().merge_genres(stunts, action));
        ASSERT_TRUE(catalog().merge_genres(adventure, action));
        auto tag = catalog().save_tag(Tag{new_id<TagId>(), "Favourite", std::string("#ff0000"), 0, 0});
        ASSERT_TRUE(tag);
        auto shelves = catalog().save_category(Category{new_id<CategoryId>(), "Shelves", std::nullopt, 0, 0, 0});
        ASSERT_TRUE(shelves);
        auto shelf = catalog().save_category(Category{new_id<CategoryId>(), "Shelf A", shelves->id, 0, 0, 0});
        ASSERT_TRUE(shelf);
        tick();

        const PersonId keanu = new_id<PersonId>();
        Work movie = make_work(WorkKind::Movie, "The Matrix");
        movie.year = 1999;
        movie.genre_ids = {action};
        movie.tag_ids = {tag->id};
        movie.category_id = shelf->id;
        movie.original_languages = {"en", "tlh"};
        movie.credits = {{new_id(), keanu, "Keanu Reeves", CreditRole::Cast, std::string("Neo")}};
        // No call here saves the person: keanu is just an id named in a credit. The source ids of
        // that person therefore come after this save and not before it.
        ASSERT_TRUE(catalog().save_work(
            movie, {PendingImport{imported(R"({"source":"tmdb","kind":"movie","id":"603","originalTitle":"The Matrix"})"),
                                  {},
                                  {}}}));
        ASSERT_TRUE(db::reference_repo::add_person_source_id(db, keanu, "tmdb", "6384"));
        ASSERT_TRUE(db::reference_repo::add_person_source_id(db, keanu, "ext.wiki", "Q43416"));

        Work series = make_work(WorkKind::Series, "Lost");
        ASSERT_TRUE(catalog().save_work(
            series, {PendingImport{imported(R"({"source":"ext.wiki","kind":"series","id":"Q23567","originalTitle":"Lost"})"), {}, {}}}));
        std::vector<SeasonInput> seasons;
        for (int n : {1, 2}) seasons.push_back({make_work(WorkKind::Season, "Season " + std::to_string(n)), {}});
        // The seasons are given no parent when they are made; the series they belong to is passed
        // with the call.
        ASSERT_TRUE(catalog().save_series_children(series.id, seasons));

        Work outside = make_work(WorkKind::Movie, "Borrowed");
        ASSERT_TRUE(catalog().save_work(outside));
        tick();

        // The derived edition is saved first in the export's order of editions only by chance; the
        // load must wait for its source either way.
        Edition first = make_edition({movie.id});
        auto saved_first = catalog().save_edition(first);
        ASSERT_TRUE(saved_first) << saved_first.error().message();
        // Holds two works, one of which is later marked as outside the collection. The test of a
        // deleted movie depends on this pair: the edition outlives "Borrowed" because The Matrix
        // is still in it.
        Edition derived = make_edition({movie.id, outside.id});
        derived.derived_from_id = first.id;
        auto saved_derived = catalog().save_edition(derived);
        ASSERT_TRUE(saved_derived) << saved_derived.error().message();
        Edition season_box = make_edition({series.id});
        ASSERT_TRUE(catalog().save_edition(season_box));

        auto stored = catalog().work(movie.id);
        ASSERT_TRUE(stored);
        Viewing viewing;
        viewing.id = new_id();
        viewing.watched_on = "2024-05-01";
        viewing.edition_id = first.id;
        // The viewing names one edition and the watchlist entry another, and both hold the movie.
        // An edition that held other works alone would be refused.
        ASSERT_TRUE(catalog().add_viewing(movie.id, viewing)) << "a viewing that names an edition";
        ASSERT_TRUE(catalog().set_watchlist(movie.id, WatchlistEntry{"2024-06-01", derived.id, 7}));
        // Reads the work back and changes that copy, so the save starts from what the catalogue
        // holds now, after the derived edition was saved with this work in it.
        auto borrowed = catalog().work(outside.id);
        ASSERT_TRUE(borrowed);
        borrowed->outside_collection = true;
        auto marked = catalog().save_work(*borrowed);
        ASSERT_TRUE(marked) << marked.error().message();
        ASSERT_TRUE(marked->value.outside_collection);

        // Two images serve four artworks: the poster for the movie and for an edition, the other
        // one for the movie and for the series. Files are named by digest, which is why the
        // transfer counts two images.
        const auto poster = image_of("poster bytes", "jpg");
        poster_ = poster.image.sha256;
        auto a1 = catalog().add_user_artwork(library(), ArtworkOwner::work(movie.id), poster, ArtworkRole::Poster,
                                             std::string("matrix.jpg"), false);
        ASSERT_TRUE(a1) << a1.error().message();
        // The second and fourth numbers add up to 0.25 + 0.75 = 1, so this crop touches the edge
        // without passing it.
        ASSERT_TRUE(catalog().set_artwork_crop(a1->id, Crop{0.1, 0.25, 0.5, 0.75}));
        // At 70000 bytes it is larger than 64 KiB (65536), so a copy in blocks of that size or
        // less takes more than one step.
        const auto other = image_of(std::string(70000, 'L'), "png");
        auto a2 = catalog().add_user_artwork(library(), ArtworkOwner::work(movie.id), other, ArtworkRole::Poster,
                                             std::nullopt, true);
        ASSERT_TRUE(a2);
        ASSERT_TRUE(catalog().set_artwork_mat(a2->id, Mat{5, std::string("#102030")}));
        ASSERT_TRUE(catalog().add_user_artwork(library(), ArtworkOwner::edition(derived.id), poster,
                                               ArtworkRole::CoverFront, std::nullopt, false));
        ASSERT_TRUE(catalog().add_user_artwork(library(), ArtworkOwner::work(series.id), other, ArtworkRole::Poster,
                                               std::nullopt, false));
    }

    // Puts at least three milliseconds between two groups of saves, so a clock read in
    // milliseconds has moved on for the later group.
    static void tick() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }
    fs::path library() const { return dir_.path() / "Films"; }
    // Neither "staging" nor "new" exists at the start. An import has to make both, and a refusal
    // can be checked for having made neither.
    fs::path target() const { return dir_.path() / "staging" / "new"; }
    Catalog& catalog() { return *catalog_; }

    fs::path exported(Catalog& from, const fs::path& lib, const std::string& name) {
        auto summary = export_json::export_json(from, lib, dir_.path() / name);
        EXPECT_TRUE(summary) << summary.error().message();
        return dir_.path() / name;
    }

    // Expects a refusal and returns its text. If the import succeeds, the empty string makes the
    // caller's comparison fail as well. The calls of one test share the target, so what an earlier
    // one left there has to be removed before a check that some file is absent.
    std::string refusal(const fs::path& archive) {
        auto r = transfer::import_json_library(archive, target());
        EXPECT_FALSE(r);
        return r ? std::string() : r.error().message();
    }

    // Asks the sqlite3 program and not the catalogue, so the answer does not depend on the code
    // under test. Columns come joined by "|" and NULL as nothing; a query without rows gives an
    // empty vector.
    std::vector<std::string> sqlite(const fs::path& db, const std::string& query) {
        auto r = db_support::run({"sqlite3", "-readonly", db.string(), query});
        EXPECT_EQ(r.status, 0) << r.out;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Declared before the catalogue and so destroyed after it: the database is closed by the time
    // the folder goes.
    TempDir dir_;
    std::optional<Catalog> catalog_;
    // SHA-256 of the poster in hex, set by SetUp. With image_name it gives the poster's path in an
    // archive and in a library.
    std::string poster_;
};

TEST_F(Transfer, ExportedAgainTheNewLibraryGivesTheSameDocument) {
    const fs::path first = exported(catalog(), library(), "first.zip");
    const auto summary = transfer::import_json_library(first, target());
    ASSERT_TRUE(summary) << summary.error().message();
    // The three works are The Matrix, Lost and Borrowed. The two seasons are in the library as
    // well but do not count as works here.
    EXPECT_EQ(summary->works, 3);
    EXPECT_EQ(summary->editions, 3);
    EXPECT_EQ(summary->images, 2);
    EXPECT_EQ(summary->app_version, export_json::kAppVersion);

    const fs::path db = target() / "catalog.db";
    EXPECT_EQ(sqlite(db, "PRAGMA integrity_check"), (std::vector<std::string>{"ok"}));
    // The integrity check does not look at foreign keys, so they are asked for separately; no rows
    // means that no reference dangles.
    EXPECT_TRUE(sqlite(db, "PRAGMA foreign_key_check").empty());
    EXPECT_EQ(sqlite(db, "SELECT original_title FROM work WHERE outside_collection = 1"),
              (std::vector<std::string>{"Borrowed"}));
    // Accepts the setting with and without a blank after the colon, since the value matters and
    // not how the JSON is spaced.
    EXPECT_EQ(read_file(target() / "config.json").find("\"series\": false") != std::string::npos ||
                  read_file(target() / "config.json").find("\"series\":false") != std::string::npos,
              true)
        << read_file(target() / "config.json");
    // Hashes the copied file again, so a file with the right name and the wrong bytes would show.
    EXPECT_EQ(export_test::sha256sum(target() / image_name(poster_, "jpg")), poster_);

    auto reopened = Catalog::open(target());
    ASSERT_TRUE(reopened) << reopened.error().message();
    const fs::path second = exported(*reopened, target(), "second.zip");
    const std::string before = normalized_document(first);
    // Two documents that both failed to be read would be equal, so the first has to have some size
    // before the comparison means anything.
    ASSERT_GT(before.size(), 1000u);
    EXPECT_EQ(normalized_document(second), before);
}

TEST_F(Transfer, AlteredArchivesAreRefusedWithTheirTexts) {
    const fs::path good = exported(catalog(), library(), "good.zip");
    const std::string entry = image_name(poster_, "jpg");

    // A byte flipped inside the stored image.
    std::string bytes = read_file(good);
    // Can be found in the raw archive because the exporter stores the image uncompressed.
    const auto at = bytes.find("poster bytes");
    ASSERT_NE(at, std::string::npos);
    // Turns the "p" into "P" and leaves the rest of the archive as it was, so the entry's recorded
    // checksum no longer fits its data.
    bytes[at] ^= 0x20;
    write_file(dir_.path() / "flipped.zip", bytes);
    EXPECT_EQ(refusal(dir_.path() / "flipped.zip"), "invalid export: damaged image " + entry);

    // The same bytes under their own name but with a wrong digest, stored as a valid entry.
    rewrite_archive(good, dir_.path() / "swapped.zip", "entries['" + entry + "'] = b'other bytes'");
    // Here the zip checksum is right, as Python wrote the entry. What gives the image away is that
    // its bytes do not have the digest in its name.
    EXPECT_EQ(refusal(dir_.path() / "swapped.zip"), "invalid export: damaged image " + entry);

    rewrite_archive(good, dir_.path() / "missing.zip", "del entries['" + entry + "']");
    // Clears what the refusals before this one may have left, so the missing catalog.db below
    // speaks for this import alone.
    fs::remove_all(target());
    EXPECT_EQ(refusal(dir_.path() / "missing.zip"), "invalid export: missing image " + entry);
    EXPECT_FALSE(fs::exists(target() / "catalog.db")) << "images come before the database";

    // The rows go in while the images are copied: a refused record does not hide a refused image.
    const std::string orphan = "import json\n"
                               "doc = json.loads(entries['library.json'])\n"
                               "doc['works'][0]['parentId'] = '00000000-0000-4000-8000-000000000001'\n"
                               "entries['library.json'] = json.dumps(doc).encode()\n";
    // First the broken record by itself, to show that it is refused and that the text names
    // "parentId". Then the same record with the image gone: now the image has to be named, so the
    // result does not depend on which of the two was noticed first.
    rewrite_archive(good, dir_.path() / "orphan.zip", orphan);
    fs::remove_all(target());
    const std::string refused_record = refusal(dir_.path() / "orphan.zip");
    EXPECT_NE(refused_record.find("parentId"), std::string::npos) << refused_record;
    rewrite_archive(good, dir_.path() / "orphan-missing.zip", orphan + "del entries['" + entry + "']");
    fs::remove_all(target());
    EXPECT_EQ(refusal(dir_.path() / "orphan-missing.zip"), "invalid export: missing image " + entry);
    EXPECT_FALSE(fs::exists(target() / "catalog.db"));

    // An entry that declares more than any image can be: refused before a byte is written.
    rewrite_archive(good, dir_.path() / "big.zip", "");
    // Writes 600 << 20 = 629145600 bytes as the uncompressed size of the image, once in its local
    // header and once in the central directory, so the two agree. The offsets are those of the zip
    // format: size at 22 and name at 30 locally, 24 and 46 centrally. The data itself stays small;
    // just the declared size is wrong.
    python(R"(
import struct, sys
name = sys.argv[2].encode()
data = bytearray(open(sys.argv[1], 'rb').read())
for sig, size_at, name_at in ((b'PK\x03\x04', 22, 30), (b'PK\x01\x02', 24, 46)):
    i = data.find(sig)
    while i >= 0:
        if data[i + name_at:i + name_at + len(name)] == name:
            struct.pack_into('<I', data, i + size_at, 600 << 20)
        i = data.find(sig, i + 4)
open(sys.argv[1], 'wb').write(data)
)",
           {(dir_.path() / "big.zip").string(), entry});
    fs::remove_all(target());
    EXPECT_EQ(refusal(dir_.path() / "big.zip"), "invalid export: image too large " + entry);
    EXPECT_FALSE(fs::exists(target() / entry));

    // The reader's own refusals end the transfer before the target is made.
    write_file(dir_.path() / "not.zip", "plain text");
    fs::remove_all(target());
    EXPECT_EQ(refusal(dir_.path() / "not.zip"), "invalid export: not a zip archive");
    // Checks the folder itself and not a file in it: this refusal comes before anything is
    // created.
    EXPECT_FALSE(fs::exists(target()));
}

// The rows of a database as the sqlite3 program dumps them, sorted (the order of rows without an
// id of their own is the order they were written in), without the full-text index's own tables,
// whose layout follows the history of its writes, and without the planner's statistics.
std::vector<std::string> dumped_rows(const fs::path& db) {
    auto r = db_support::run({"sqlite3", "-readonly", db.string(), ".dump"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    // SQLite's statistics (and the dump's line that has them read) depend on the queries each
    // connection ran before it closed, not on what was written
    for (std::string line; std::getline(in, line);)
        if (line.find("work_search") == std::string::npos && line.find("sqlite_stat") == std::string::npos &&
            line != "ANALYZE sqlite_schema;")
            lines.push_back(line);
    // missing_from needs its input sorted. The lines include the CREATE statements of the dump, so
    // a difference in the schema shows up among the rows.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Lines of `a` that `b` lacks, for a readable failure.
std::vector<std::string> missing_from(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> out;
    // Works like a difference of multisets: a line that `a` has twice and `b` once comes out once.
    // It looks one way, so callers ask for both directions. Both lists must be sorted.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    // Cuts the list for printing; whether it is empty, which is what the callers compare, does not
    // change.
    if (out.size() > 5) out.resize(5);
    return out;
}

// Points into data.works, so the pointer goes stale once a work is inserted there. Returns the
// first match, or null when no work has the title.
Work* titled(exports::LibraryData& data, std::string_view title) {
    auto it = std::ranges::find(data.works, title, &Work::original_title);
    return it == data.works.end() ? nullptr : &*it;
}

// Loads the same data into two libraries, one through the saves (load_library) and one through the
// direct load (import_into_empty), and then compares listings, dumped rows and schema. The ids and
// times that the data carries have to come out alike, which is why both loads are given the very
// same object.
TEST_F(Transfer, TheFreshLoadWritesWhatTheSavesWrite) {
    auto read = export_json::read_export(exported(catalog(), library(), "same.zip"));
    ASSERT_TRUE(read) << read.error().message();
    exports::LibraryData data = read->file.data;

    // Beside the saved library: a cut, an episode with credits and titles, and a box of the movie and
    // the series with a disc, a file and tracks that name them.
    Work* movie = titled(data, "The Matrix");
    Work* season = titled(data, "Season 1");
    Work* series = titled(data, "Lost");
    ASSERT_TRUE(movie && season && series);
    const Cut cut{new_id<CutId>(), "Director's cut", 140, std::nullopt};
    movie->cuts.push_back(cut);
    Work episode = make_work(WorkKind::Episode, "Pilot", season->id);
    episode.number = 1;
    episode.titles = {{new_id(), "Le pilote", TitleKind::Localized, std::string("fr"), std::nullopt}};
    ASSERT_FALSE(movie->credits.empty());
    episode.credits = {{new_id(), movie->credits[0].person_id, movie->credits[0].person_name, CreditRole::Cast,
                        std::string("Jack")}};
    // Small fixed times: a load that put in the clock's time instead would leave two databases
    // that differ.
    episode.created_at = 7;
    episode.updated_at = 9;
    Edition box = make_edition({movie->id, series->id});
    // The first item is the movie, as make_edition got it first, and the cut belongs to the movie.
    // The disc and the file below name the same cut, which they may because an item holds it.
    box.items[0].cut_id = cut.id;
    box.publisher = "Warner";
    box.tag_ids = data.tags.empty() ? std::vector<TagId>{} : std::vector<TagId>{data.tags[0].id};
    Disc disc;
    disc.id = new_id();
    // The episode is not an item of the box. It is accepted on the disc because it lies below the
    // series, which is one.
    disc.work_ids = {episode.id};
    disc.cut_ids = {cut.id};
    box.discs = {disc};
    MediaFile file;
    file.id = new_id();
    file.cut_id = cut.id;
    file.work_ids = {movie->id};
    file.hashes = {{"md5", "0123456789abcdef0123456789abcdef"}};
    file.locations = {{new_id(), std::string("NAS"), "/films/matrix.mkv", 5}};
    box.files = {file};
    VideoTrack video;
    video.id = new_id();
    video.disc_id = disc.id;
    video.resolution = "2160p";
    box.video_tracks = {video};
    AudioTrack audio;
    audio.id = new_id();
    audio.media_file_id = file.id;
    audio.language_code = "tlh";
    box.audio_tracks = {audio};
    SubtitleTrack subtitles;
    subtitles.id = new_id();
    subtitles.disc_id = disc.id;
    subtitles.language_code = "en";
    box.subtitle_tracks = {subtitles};
    data.editions.push_back(box);
    Viewing viewing;
    viewing.id = new_id();
    viewing.watched_on = "2025-01-02";
    viewing.edition_id = box.id;
    viewing.rating = 4;
    series->viewings = {viewing};
    // Copied now because the insert below shifts the works and may move them in memory; `movie`,
    // `season` and `series` must not be used after it.
    const WorkId series_id = series->id;
    // Puts the episode ahead of its season, so a load that wrote the works in the order given
    // would look for a parent that is not there yet.
    data.works.insert(data.works.begin(), episode); // before its season and series

    const fs::path by_saves = dir_.path() / "BySaves";
    const fs::path fresh = dir_.path() / "Fresh";
    {
        auto target = Catalog::open(by_saves);
        ASSERT_TRUE(target) << target.error().message();
        auto& db = target->database();
        // load_library runs inside a transaction of its caller. import_into_empty, used further
        // down, is called without one.
        ASSERT_TRUE(db.exec("BEGIN"));
        auto loaded = transfer::load_library(*target, data);
        ASSERT_TRUE(loaded) << loaded.error().message();
        ASSERT_TRUE(db.exec("COMMIT"));
    }
    // Four listings for each library, those of by_saves first, so entry 4 + i belongs to the same
    // search as entry i.
    std::vector<std::vector<WorkId>> listings;
    for (const fs::path& lib : {by_saves, fresh}) {
        auto target = Catalog::open(lib);
        ASSERT_TRUE(target) << target.error().message();
        // The library loaded through the saves is merely opened again, while the new one is loaded
        // here and listed over the same connection, before it has been closed once.
        if (lib == fresh) {
            auto loaded = transfer::import_into_empty(*target, data);
            ASSERT_TRUE(loaded) << loaded.error().message();
        }
        for (const char* search : {"", "warner", "keanu", "pilote"}) {
            db::LibraryQuery query;
            // The empty string stands for no search at all and leaves the field unset.
            if (*search) query.search = search;
            auto ids = db::library_repo::library_ids(target->database(), query);
            ASSERT_TRUE(ids) << ids.error().message();
            listings.push_back(*ids);
        }
    }
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(listings[4 + i], listings[i]) << "listing " << i;
    // Index 1 is the search for "warner".
    EXPECT_EQ(listings[1].size(), 2u) << "the box's publisher is found through the movie and the series";
    EXPECT_TRUE(std::ranges::find(listings[1], series_id) != listings[1].end());

    const auto saves_rows = dumped_rows(by_saves / "catalog.db");
    const auto fresh_rows = dumped_rows(fresh / "catalog.db");
    // Makes sure that there is something to compare: two empty dumps would agree as well.
    EXPECT_GT(saves_rows.size(), 100u);
    EXPECT_EQ(missing_from(saves_rows, fresh_rows), std::vector<std::string>{});
    EXPECT_EQ(missing_from(fresh_rows, saves_rows), std::vector<std::string>{});
    EXPECT_EQ(saves_rows.size(), fresh_rows.size());

    // What the dump leaves out: the order the works were written in (the listing's cache reads it),
    // and each work's search entry.
    for (const char* query :
         {"SELECT rowid, id FROM work ORDER BY rowid",
          "SELECT d.work_id, s.content, s.publishers FROM work_search s JOIN work_search_doc d ON d.doc_id = s.rowid"
          " ORDER BY d.work_id",
          "SELECT work_id FROM work_search_doc ORDER BY work_id", "PRAGMA integrity_check", "PRAGMA foreign_key_check",
          // the indexes the fresh load makes again after its rows (SQLite's statistics left out, as above)
          "SELECT type, name, tbl_name, sql FROM sqlite_schema WHERE name NOT LIKE 'sqlite_stat%' ORDER BY type, name"}) {
        const auto expected = sqlite(by_saves / "catalog.db", query);
        EXPECT_EQ(sqlite(fresh / "catalog.db", query), expected) << query;
    }
    // One entry for each work, children included: The Matrix, Lost, Borrowed, two seasons and the
    // added episode.
    EXPECT_EQ(sqlite(fresh / "catalog.db", "SELECT count(*) FROM work_search").at(0), "6");
}

// A library that syncs notes every record the load writes as changed, whichever way it is loaded.
TEST_F(Transfer, TheFreshLoadOfASyncingLibraryNotesWhatTheSavesNote) {
    auto read = export_json::read_export(exported(catalog(), library(), "noted.zip"));
    ASSERT_TRUE(read) << read.error().message();
    const fs::path by_saves = dir_.path() / "BySaves";
    const fs::path fresh = dir_.path() / "Fresh";
    for (const fs::path& lib : {by_saves, fresh}) {
        auto target = Catalog::open(lib);
        ASSERT_TRUE(target) << target.error().message();
        auto& db = target->database();
        // Has to be there before the load. It makes this a syncing library, and the notes are
        // taken while the records are written.
        ASSERT_TRUE(db.exec("INSERT INTO sync_state (key, value) VALUES ('device', 'd1')"));
        if (lib == fresh) {
            auto loaded = transfer::import_into_empty(*target, read->file.data);
            ASSERT_TRUE(loaded) << loaded.error().message();
        } else {
            ASSERT_TRUE(db.exec("BEGIN"));
            auto loaded = transfer::load_library(*target, read->file.data);
            ASSERT_TRUE(loaded) << loaded.error().message();
            ASSERT_TRUE(db.exec("COMMIT"));
        }
    }
    // The second query compares the triggers themselves: a load that sets some aside while it
    // writes has to put them back with the same text.
    for (const char* query : {"SELECT kind, id FROM sync_unit ORDER BY kind, id",
                              "SELECT type, name, sql FROM sqlite_schema WHERE type = 'trigger' ORDER BY name"}) {
        const auto expected = sqlite(by_saves / "catalog.db", query);
        // More than five rows are wanted from the saves first, so that equality cannot come from
        // two empty answers.
        EXPECT_GT(expected.size(), 5u) << query;
        EXPECT_EQ(sqlite(fresh / "catalog.db", query), expected) << query;
    }
}

// The rows of one table as the sqlite3 program prints them, sorted; only the live ones of a table
// whose records can be deleted.
std::vector<std::string> table_rows(const fs::path& db, const std::string& table) {
    // Asks whether the table has a "deleted_at" column before filtering by it, because the filter
    // would be an SQL error in a table without one.
    auto columns = db_support::run({"sqlite3", "-readonly", db.string(),
                                    "SELECT count(*) FROM pragma_table_info('" + table + "') WHERE name = 'deleted_at'"});
    EXPECT_EQ(columns.status, 0) << columns.out;
    const bool deletable = columns.out.starts_with("1");
    // With -quote, NULL, an empty text and a number print differently, so a value that changed its
    // type in the transfer shows as a changed row.
    auto r = db_support::run({"sqlite3", "-readonly", "-quote", db.string(),
                              "SELECT * FROM " + table + (deletable ? " WHERE deleted_at IS NULL" : "")});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

WorkId work_titled(const fs::path& db, const std::string& title) {
    auto r = db_support::run({"sqlite3", "-readonly", db.string(), "SELECT id FROM work WHERE original_title = '" + title + "'"});
    EXPECT_EQ(r.status, 0) << r.out;
    // Takes the first line of the answer. If no work has the title, that line is empty and does
    // not parse: the expectation fails and the caller gets a default id.
    auto id = Uuid::try_parse(r.out.substr(0, r.out.find('\n')));
    EXPECT_TRUE(id) << r.out;
    return id ? WorkId(*id) : WorkId{};
}

// What a library holds beside its records, and so does not travel: the search index's own tables
// (compared through their content by the test of the fresh load).
bool travels(const std::string& table) {
    // The names are prefixes: "work_search" takes in work_search_doc too, and "sqlite_" the tables
    // SQLite keeps for itself, such as its statistics.
    for (std::string_view kept : {"sqlite_", "work_search"})
        if (table.starts_with(kept)) return false;
    return true;
}

TEST_F(Transfer, EveryTableComesBackRowByRowWithItsPositions) {
    // The movie's editions in an order of the user's own (the newest first), not the order of saving.
    const WorkId matrix = work_titled(library() / "catalog.db", "The Matrix");
    auto before = catalog().work_details(matrix);
    ASSERT_TRUE(before) << before.error().message();
    ASSERT_EQ(before->editions.size(), 2u);
    // The two editions swapped. A load that merely numbered editions as they arrive could get the
    // order of saving right by luck, but hardly this one as well.
    std::vector<EditionId> order{before->editions[1].id, before->editions[0].id};
    ASSERT_TRUE(catalog().reorder_editions(matrix, order));

    const fs::path archive = exported(catalog(), library(), "ordered.zip");
    const auto summary = transfer::import_json_library(archive, target());
    ASSERT_TRUE(summary) << summary.error().message();
    {
        auto reopened = Catalog::open(target());
        ASSERT_TRUE(reopened) << reopened.error().message();
        auto after = reopened->work_details(matrix);
        ASSERT_TRUE(after) << after.error().message();
        std::vector<EditionId> listed;
        for (const auto& e : after->editions) listed.push_back(e.id);
        // Checks the order through the catalogue, as a user would see it; the comparison below
        // then looks at the stored rows, positions included.
        EXPECT_EQ(listed, order);
    }

    // Takes the list from the new database, so a table added to the schema later is compared
    // without a change here. It also means that such a table has to travel, or be named in
    // travels.
    const auto tables = sqlite(target() / "catalog.db", "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    std::size_t compared = 0;
    for (const auto& table : tables) {
        if (!travels(table)) continue;
        const auto from = table_rows(library() / "catalog.db", table);
        const auto to = table_rows(target() / "catalog.db", table);
        // Looks in both directions, and the messages tell which way a table went wrong: rows that
        // did not arrive, or rows the source does not have.
        EXPECT_EQ(missing_from(from, to), std::vector<std::string>{}) << table << ": rows lost";
        EXPECT_EQ(missing_from(to, from), std::vector<std::string>{}) << table << ": rows made up";
        ++compared;
    }
    // Guards the loop: were the list empty or the filter too wide, nothing would have been
    // compared.
    EXPECT_GT(compared, 20u);
}

// A live season under a deleted series: the commands do not make it (deleting a series deletes its
// seasons), but cleanup keeps it. The export carries the series as deleted, both loads take the
// season under it and mark it deleted again, and the new library exports the same document.
TEST_F(Transfer, ALiveSeasonUnderADeletedSeriesComesBackUnderItStillDeleted) {
    const WorkId lost = work_titled(library() / "catalog.db", "Lost");
    // Written past the catalogue, as deleting the series through it would take the seasons along.
    ASSERT_TRUE(catalog().database().exec("UPDATE work SET deleted_at = 5 WHERE id = '" + lost.to_string() + "'"));
    const fs::path first = exported(catalog(), library(), "first.zip");
    const auto summary = transfer::import_json_library(first, target());
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(summary->works, 2) << "a deleted series is no work of the library";
    // Each row reads season, its deletion time, series, its deletion time. "Season 1||Lost|5"
    // means that the season is live and that the series kept the time 5 instead of getting a new
    // one.
    EXPECT_EQ(sqlite(target() / "catalog.db",
                     "SELECT w.original_title, w.deleted_at, p.original_title, p.deleted_at FROM work w"
                     " JOIN work p ON p.id = w.parent_id ORDER BY w.original_title"),
              (std::vector<std::string>{"Season 1||Lost|5", "Season 2||Lost|5"}));
    {
        auto reopened = Catalog::open(target());
        ASSERT_TRUE(reopened) << reopened.error().message();
        const fs::path second = exported(*reopened, target(), "second.zip");
        EXPECT_EQ(normalized_document(second), normalized_document(first));
        auto counts = cleanup::deleted_counts(reopened->database());
        ASSERT_TRUE(counts) << counts.error().message();
        // Cleanup has nothing to remove: the one deleted work still has live seasons, and removing
        // it would take their parent away.
        EXPECT_EQ(counts->works, 0u) << "the series stays for its seasons";
    }

    // The load through the saves writes what the fresh load wrote.
    auto read = export_json::read_export(first);
    ASSERT_TRUE(read) << read.error().message();
    // The deleted series travels in a list apart from the works, which is how a load can tell that
    // it has to be marked deleted again.
    ASSERT_EQ(read->file.data.deleted_works.size(), 1u);
    const fs::path by_saves = dir_.path() / "BySaves";
    {
        auto other = Catalog::open(by_saves);
        ASSERT_TRUE(other) << other.error().message();
        ASSERT_TRUE(other->database().exec("BEGIN"));
        auto loaded = transfer::load_library(*other, read->file.data);
        ASSERT_TRUE(loaded) << loaded.error().message();
        ASSERT_TRUE(other->database().exec("COMMIT"));
    }
    const auto fresh_rows = dumped_rows(target() / "catalog.db");
    const auto saves_rows = dumped_rows(by_saves / "catalog.db");
    EXPECT_EQ(missing_from(saves_rows, fresh_rows), std::vector<std::string>{});
    EXPECT_EQ(missing_from(fresh_rows, saves_rows), std::vector<std::string>{});
}

// A box set of a live and a deleted movie stays live (deleting a movie deletes only the editions it
// held alone) and keeps its item of the deleted movie until cleanup.
TEST_F(Transfer, AnEditionThatAlsoHeldADeletedMovieComesBack) {
    const WorkId borrowed = work_titled(library() / "catalog.db", "Borrowed");
    // Borrowed is in one edition, together with The Matrix, so that edition stays and the count
    // below is still three.
    ASSERT_TRUE(catalog().delete_work(borrowed));
    const fs::path first = exported(catalog(), library(), "first.zip");
    const auto summary = transfer::import_json_library(first, target());
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(summary->editions, 3);
    // Four items: The Matrix in two editions, Borrowed in one of these, and Lost in its own. The 1
    // after Borrowed shows that the work came back deleted and is still listed as an item.
    EXPECT_EQ(sqlite(target() / "catalog.db", "SELECT w.original_title, w.deleted_at IS NOT NULL FROM edition_item i"
                                              " JOIN work w ON w.id = i.work_id ORDER BY w.original_title"),
              (std::vector<std::string>{"Borrowed|1", "Lost|0", "The Matrix|0", "The Matrix|0"}));
    auto reopened = Catalog::open(target());
    ASSERT_TRUE(reopened) << reopened.error().message();
    EXPECT_EQ(normalized_document(exported(*reopened, target(), "second.zip")), normalized_document(first));
}

// The benchmarks' generated library keeps live seasons and episodes under deleted series; exported,
// it is imported whole.
TEST(TransferGenerated, TheGeneratedLibraryComesBackWithTheChildrenOfDeletedSeries) {
    TempDir t;
    const fs::path library = t.path() / "Generated";
    ASSERT_TRUE(synthetic::generate_in_folder(library, synthetic::scaled(1200)));
    // Gives -1 when the query fails or has no row, a value that no count can have.
    const auto count = [](db::Database& db, const std::string& sql) {
        auto n = db::query_one(db, sql, {}, db::int64_at_0);
        EXPECT_TRUE(n) << n.error().message();
        return n ? n->value_or(-1) : -1;
    };
    const std::string orphans = "SELECT count(*) FROM work w JOIN work p ON p.id = w.parent_id"
                                " WHERE w.deleted_at IS NULL AND p.deleted_at IS NOT NULL";
    const std::string live = "SELECT count(*) FROM work WHERE deleted_at IS NULL";
    std::int64_t children = 0, works = 0;
    {
        // Opens the database file directly to prepare it, in a block of its own, so this
        // connection is closed before the catalogue opens the same file.
        auto db = db::open(library / "catalog.db");
        ASSERT_TRUE(db) << db.error().message();
        ASSERT_TRUE(synthetic::make_saveable(*db));
        // Its posters name image files it does not write.
        ASSERT_TRUE(db->exec("DELETE FROM artwork"));
        // Both numbers are taken after the preparation and before the export, so they describe
        // just what is exported.
        children = count(*db, orphans);
        works = count(*db, live);
    }
    // Without such children the comparison at the end would be 0 against 0 and show nothing.
    ASSERT_GT(children, 0) << "the generator makes live children of deleted series";
    auto catalog = Catalog::open(library);
    ASSERT_TRUE(catalog) << catalog.error().message();
    const fs::path archive = t.path() / "export.zip";
    ASSERT_TRUE(export_json::export_json(*catalog, library, archive));
    const auto summary = transfer::import_json_library(archive, t.path() / "New");
    ASSERT_TRUE(summary) << summary.error().message();
    auto back = Catalog::open(t.path() / "New");
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(count(back->database(), orphans), children);
    EXPECT_EQ(count(back->database(), live), works);
}

TEST(TransferEmpty, AnExportWithoutRecordsGivesALibraryWithTheBuiltInLanguagesOnly) {
    TempDir t;
    std::int64_t languages = 0;
    {
        auto empty = Catalog::open(t.path() / "Empty");
        ASSERT_TRUE(empty) << empty.error().message();
        // Counted and not written down as a number, so the test holds when the built-in languages
        // change.
        languages = db_support::integer(empty->database(), "SELECT count(*) FROM language");
        ASSERT_TRUE(export_json::export_json(*empty, t.path() / "Empty", t.path() / "empty.zip"));
    }
    const auto summary = transfer::import_json_library(t.path() / "empty.zip", t.path() / "New");
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(std::tie(summary->works, summary->editions, summary->images), std::make_tuple(0, 0, 0));
    auto made = Catalog::open(t.path() / "New");
    ASSERT_TRUE(made);
    // More languages would mean that the built-in ones were added a second time, fewer that the
    // new library lacks some.
    EXPECT_EQ(db_support::integer(made->database(), "SELECT count(*) FROM language"), languages);
    EXPECT_EQ(db_support::integer(made->database(), "SELECT count(*) FROM work"), 0);
    // The file is there even though nothing in this test writes a configuration.
    EXPECT_TRUE(fs::exists(t.path() / "New" / "config.json"));
}

// Crafted data loaded into an empty catalogue in memory: each refusal has its text, and nothing
// stays written.
class TransferLoad : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = Catalog::open_in_memory();
        ASSERT_TRUE(opened) << opened.error().message();
        catalog_.emplace(std::move(*opened));
    }
    static Work work(WorkKind kind, std::string title, std::optional<WorkId> parent = std::nullopt) {
        return make_work(kind, std::move(title), parent);
    }
    // The digest is 64 times "a" and no file goes with it: these tests load records, not images.
    // The times 100 and 200 are looked for again in the test of the order of saving.
    static Artwork artwork(ArtworkOwner owner) {
        Artwork a;
        a.id = new_id<ArtworkId>();
        a.owner = owner;
        a.image = {std::string(64, 'a'), "jpg", 10, 10};
        a.source = "user";
        a.created_at = 100;
        a.updated_at = 200;
        return a;
    }
    // Counts deleted rows too, so a zero means that the table is really empty.
    std::int64_t rows(const std::string& table) {
        return db_support::integer(catalog_->database(), "SELECT count(*) FROM " + table);
    }
    std::optional<Catalog> catalog_;
};

TEST_F(TransferLoad, RefusalsNameTheRecordAndRollEverythingBack) {
    const Work movie = work(WorkKind::Movie, "Heat");
    const Work series = work(WorkKind::Series, "Lost");
    const Work orphan = work(WorkKind::Episode, "Pilot", new_id<WorkId>());
    Edition a = make_edition({movie.id});
    Edition b = make_edition({movie.id});
    // a is derived from b and b from a, so neither can be saved after its source. The edition
    // `self` is the shortest loop of this kind.
    a.derived_from_id = b.id;
    b.derived_from_id = a.id;
    Edition self = make_edition({movie.id});
    self.derived_from_id = self.id;
    Artwork stray = artwork(ArtworkOwner::work(new_id<WorkId>()));
    Artwork cropped = artwork(ArtworkOwner::work(movie.id));
    // 0.5 + 0.500002 = 1.000002, past the edge by two millionths. The excess is small, so the case
    // also shows how little tolerance there is.
    cropped.crop = Crop{0.5, 0, 0.500002, 1};
    Artwork matted = artwork(ArtworkOwner::work(movie.id));
    matted.mat = Mat{40, std::nullopt};
    // Belongs to a work that is in none of the lists; the case still gives two good works, so the
    // refusal comes from the id and not from an empty export.
    exports::TmdbSnapshot snapshot{new_id<WorkId>(), 5, imported(R"({"source":"tmdb","kind":"movie","id":"1","originalTitle":"One"})")};

    struct Case {
        const char* what;
        // Fills in an export that starts out empty, so a case states nothing but the records it
        // needs. The records are made above because the expected texts contain their ids.
        std::function<void(exports::LibraryData&)> craft;
        std::string expected; // the message, or its start when it ends with "…"
    };
    const Case cases[] = {
        {"episode without its season", [&](auto& d) { d.works = {movie, orphan}; },
         "invalid export: work Pilot (" + orphan.id.to_string() + "): …"},
        {"two editions derived from each other",
         [&](auto& d) {
             d.works = {movie};
             d.editions = {a, b};
         },
         "invalid export: editions derived from each other in a loop"},
        {"an edition derived from itself",
         [&](auto& d) {
             d.works = {movie};
             d.editions = {self};
         },
         "invalid export: editions derived from each other in a loop"},
        {"an artwork of an unknown owner",
         [&](auto& d) {
             d.works = {movie};
             d.artworks = {stray};
         },
         "invalid export: image " + stray.id.to_string() + ": unknown owner"},
        {"a crop past the edge",
         [&](auto& d) {
             d.works = {movie};
             d.artworks = {cropped};
         },
         "invalid export: image " + cropped.id.to_string() + ": invalid crop"},
        {"a mat too wide",
         [&](auto& d) {
             d.works = {movie};
             d.artworks = {matted};
         },
         "invalid export: image " + matted.id.to_string() + ": invalid mat"},
        {"a snapshot of an unknown work",
         [&](auto& d) {
             d.works = {movie, series};
             d.tmdb_snapshots = {snapshot};
         },
         "invalid export: imported data of unknown work " + snapshot.work_id.to_string()},
        {"a blank tag name",
         [&](auto& d) { d.tags = {Tag{new_id<TagId>(), " ", std::nullopt, 0, 0}}; },
         "invalid export: tag  : name (required)"},
    };
    for (const auto& c : cases) {
        exports::LibraryData data;
        c.craft(data);
        // The cases share one catalogue. Anything that a refused load left behind could make the
        // next one fail with the text for a target that is not empty.
        auto loaded = transfer::import_into_empty(*catalog_, data);
        ASSERT_FALSE(loaded) << c.what;
        const std::string message = loaded.error().message();
        if (c.expected.ends_with("…")) {
            // The ellipsis takes three bytes in UTF-8, so its length is asked for and not assumed
            // to be one.
            const std::string start = c.expected.substr(0, c.expected.size() - std::string("…").size());
            EXPECT_TRUE(message.starts_with(start)) << c.what << ": " << message;
        } else {
            EXPECT_EQ(message, c.expected) << c.what;
        }
        EXPECT_EQ(rows("work") + rows("edition") + rows("artwork") + rows("tag"), 0) << c.what;
        // The load was called without a transaction, so it has to end the one it opened itself,
        // after a refusal too.
        EXPECT_FALSE(catalog_->database().in_transaction()) << c.what;
    }
}

// Data the fresh load checks against what it has written, where the saves ask the database: each
// case is refused with the same text both ways (or accepted both ways), and nothing stays written.
TEST_F(TransferLoad, TheFreshLoadRefusesWhatTheSavesRefuseWithTheSameText) {
    Work movie = work(WorkKind::Movie, "Heat");
    const Cut cut{new_id<CutId>(), "Long", std::nullopt, std::nullopt};
    movie.cuts = {cut};
    Work other = work(WorkKind::Movie, "Ronin");
    const Work series = work(WorkKind::Series, "Lost");
    Work season = work(WorkKind::Season, "Season 1", series.id);
    const Work episode = work(WorkKind::Episode, "Pilot", season.id);
    const Tag tag{new_id<TagId>(), "Seen", std::nullopt, 0, 0};
    // Makes an edition with an item for each work and then hands it to `change`, which can count
    // on the items being there, in the order of the works.
    const auto edition_of = [](std::initializer_list<WorkId> works, auto&& change) {
        Edition e = make_edition(works);
        change(e);
        return e;
    };
    const auto viewing_of = [](std::optional<EditionId> edition, std::optional<std::int32_t> rating) {
        Viewing v;
        v.id = new_id();
        v.watched_on = "2024-01-01";
        v.edition_id = edition;
        v.rating = rating;
        return v;
    };
    const Edition box = edition_of({series.id}, [](Edition&) {});

    struct Case {
        const char* what;
        std::function<void(exports::LibraryData&)> craft;
        // Checked against the fresh load. The other way is covered by comparing the texts, where
        // acceptance counts as an empty text.
        bool refused;
    };
    const Case cases[] = {
        {"a season under a movie", [&](auto& d) { d.works = {movie, work(WorkKind::Season, "S", movie.id)}; }, true},
        {"an unknown original language",
         [&](auto& d) {
             // Changes a copy, since `movie` is used by the cases that follow.
             Work w = movie;
             w.original_languages = {"en", "xx-unknown"};
             d.works = {w};
         },
         true},
        {"an unknown category",
         [&](auto& d) {
             Work w = movie;
             w.category_id = new_id<CategoryId>();
             d.works = {w};
         },
         true},
        {"a title in an unknown language",
         [&](auto& d) {
             Work w = movie;
             w.titles = {{new_id(), "Hitze", TitleKind::Localized, std::string("zz"), std::nullopt}};
             d.works = {w};
         },
         true},
        {"a cut of another work",
         [&](auto& d) {
             other.cuts = {cut};
             d.works = {movie, other};
         },
         true},
        {"an unknown genre and an unknown tag",
         [&](auto& d) {
             Work w = movie;
             w.genre_ids = {new_id<GenreId>()};
             w.tag_ids = {new_id<TagId>()};
             d.works = {w};
         },
         true},
        {"a known tag", [&](auto& d) {
             // The counterpart of the case before: the same kind of reference, but now the tag is
             // in the export. It shows that the refusal is about the missing record and not about
             // tags on a work.
             Work w = movie;
             w.tag_ids = {tag.id};
             d.tags = {tag};
             d.works = {w};
         },
         false},
        {"an edition of an unknown work and of a cut of another",
         [&](auto& d) {
             d.works = {movie, other};
             d.editions = {edition_of({new_id<WorkId>(), other.id}, [&](Edition& e) { e.items[1].cut_id = cut.id; })};
         },
         true},
        {"a disc and a file naming cuts the items do not hold",
         [&](auto& d) {
             d.works = {movie, other};
             d.editions = {edition_of({other.id}, [&](Edition& e) {
                 e.discs = {Disc{new_id(), {}, {}, {}, {}, {}, {}, {cut.id}}};
                 MediaFile f;
                 f.id = new_id();
                 f.cut_id = cut.id;
                 e.files = {f};
             })};
         },
         true},
        {"a series box whose disc holds an episode",
         [&](auto& d) {
             // The episode comes before its season and the season before the series, and the disc
             // reaches the episode through two parents. This has to be accepted.
             d.works = {episode, season, series};
             d.editions = {edition_of({series.id}, [&](Edition& e) {
                 e.discs = {Disc{new_id(), {}, {}, {}, {}, {}, {episode.id}, {}}};
             })};
         },
         false},
        {"a disc holding a work outside the items' trees",
         [&](auto& d) {
             d.works = {movie, episode, season, series};
             // The same disc as in the case before, but in an edition of the movie: the episode
             // exists, yet none of the items leads to it.
             d.editions = {edition_of({movie.id}, [&](Edition& e) {
                 e.discs = {Disc{new_id(), {}, {}, {}, {}, {}, {episode.id}, {}}};
             })};
         },
         true},
        {"tracks in unknown languages and an unknown edition tag",
         [&](auto& d) {
             d.works = {movie};
             d.editions = {edition_of({movie.id}, [&](Edition& e) {
                 AudioTrack a;
                 a.id = new_id();
                 a.language_code = "qq";
                 SubtitleTrack s;
                 s.id = new_id();
                 s.language_code = "qq";
                 e.audio_tracks = {a};
                 e.subtitle_tracks = {s};
                 // Several faults in one edition: the two tracks name a language that does not
                 // exist, and the tag is unknown too. As the texts have to agree, both loads must
                 // report them alike.
                 e.tag_ids = {new_id<TagId>()};
             })};
         },
         true},
        {"a viewing of an edition that holds another work",
         [&](auto& d) {
             Work w = movie;
             // The box holds the series and nothing else, so the movie cannot have been watched
             // from it, although the edition itself is in the export.
             w.viewings = {viewing_of(box.id, std::nullopt)};
             d.works = {w, series};
             d.editions = {box};
         },
         true},
        {"a watchlist entry of an edition that holds another work",
         [&](auto& d) {
             Work w = movie;
             w.watchlist = WatchlistEntry{"2024-02-02", box.id, 5};
             d.works = {w, series};
             d.editions = {box};
         },
         true},
        {"a viewing of the series' box", [&](auto& d) {
             Work w = series;
             // The counterpart of the refused viewing: the same box, now named by the series that
             // it holds, with a rating of 4 that is within the range.
             w.viewings = {viewing_of(box.id, 4)};
             d.works = {w};
             d.editions = {box};
         },
         false},
        {"a viewing with a rating out of range, and one of an edition outside the export",
         [&](auto& d) {
             Work w = movie;
             // Two viewings with a fault each. Which one is named depends on the order of the
             // checks, and that has to be the same in both loads.
             w.viewings = {viewing_of(std::nullopt, 99), viewing_of(new_id<EditionId>(), std::nullopt)};
             d.works = {w};
         },
         true},
        {"a work given twice, the second one with a viewing",
         [&](auto& d) {
             // The copy keeps the id of the series, so the list holds one work twice. Neither load
             // takes this for an error.
             Work again = series;
             again.viewings = {viewing_of(box.id, 3)};
             d.works = {series, again};
             d.editions = {box};
         },
         false},
    };
    for (const auto& c : cases) {
        exports::LibraryData data;
        c.craft(data);
        // The load through the saves gets a catalogue of its own in each round and is rolled back
        // whatever its result, so it cannot affect the fresh load.
        auto by_saves = Catalog::open_in_memory();
        ASSERT_TRUE(by_saves);
        auto& db = by_saves->database();
        ASSERT_TRUE(db.exec("BEGIN"));
        auto saved = transfer::load_library(*by_saves, data);
        ASSERT_TRUE(db.exec("ROLLBACK"));

        auto fresh = transfer::import_into_empty(*catalog_, data);
        EXPECT_EQ(!fresh, c.refused) << c.what << ": " << (fresh ? "" : fresh.error().message());
        // Compares the results of the two loads with each other and not with a fixed text, so a
        // message can be reworded without a change here, as long as both loads give it.
        EXPECT_EQ(fresh ? "" : fresh.error().message(), saved ? "" : saved.error().message()) << c.what;
        if (c.refused) EXPECT_EQ(rows("work") + rows("edition") + rows("cut") + rows("viewing"), 0) << c.what;
        // Each case starts from an empty catalogue.
        if (fresh) {
            // After an accepted load the catalogue is full and would be refused as a target. After
            // a refused one it is empty, as just checked, and can be used again.
            auto opened = Catalog::open_in_memory();
            ASSERT_TRUE(opened);
            catalog_.emplace(std::move(*opened));
        }
    }
}

TEST_F(TransferLoad, OnlyLiveTopLevelRecordsMakeTheTargetNotEmpty) {
    auto& db = catalog_->database();
    const Work series = work(WorkKind::Series, "Lost");
    ASSERT_TRUE(catalog_->save_work(series));
    const Work season = work(WorkKind::Season, "Season 1", series.id);
    ASSERT_TRUE(catalog_->save_work(season));
    // Set directly in the database: the season stays live while its series is deleted. A target
    // like this still counts as empty.
    ASSERT_TRUE(db.exec("UPDATE work SET deleted_at = 5 WHERE kind = 'series'"));
    ASSERT_TRUE(transfer::import_into_empty(*catalog_, {})) << "a season whose series is deleted";

    struct Case {
        const char* what;
        const char* sql;
    };
    const Case cases[] = {
        {"a live movie", "UPDATE work SET deleted_at = NULL WHERE kind = 'series'"},
        {"a live tag", "INSERT INTO tag (id, name, created_at, updated_at) VALUES ('0190a0a0-0000-7000-8000-000000000001', 't', 1, 1)"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(db.exec(c.sql)) << c.what;
        auto loaded = transfer::import_into_empty(*catalog_, {});
        ASSERT_FALSE(loaded) << c.what;
        EXPECT_EQ(loaded.error().message(), "invalid export: the target library is not empty") << c.what;
        // Deletes the series again, so that in the next round the tag alone makes the target count
        // as not empty.
        ASSERT_TRUE(db.exec("UPDATE work SET deleted_at = 5 WHERE kind = 'series'"));
    }
}

TEST_F(TransferLoad, OrderOfSavingLetsEveryReferenceFindItsTarget) {
    const Work series = work(WorkKind::Series, "Lost");
    Work season = work(WorkKind::Season, "Season 1", series.id);
    season.number = 1;
    Work movie = work(WorkKind::Movie, "Heat");
    movie.created_at = 11;
    movie.updated_at = 22;
    Edition derived = make_edition({movie.id});
    Edition source = make_edition({movie.id});
    // The source comes second in data.editions, so the load has to put it first or wait with the
    // link.
    derived.derived_from_id = source.id;
    Edition elsewhere = make_edition({movie.id});
    // Names an edition that is not in the export. Unlike a loop, this is no reason to refuse: the
    // edition is loaded and the link is left empty.
    elsewhere.derived_from_id = new_id<EditionId>();
    Viewing viewing;
    viewing.id = new_id();
    viewing.watched_on = "2024-05-01";
    // Closes a circle of needs: the edition needs the movie it holds, and the movie's viewing
    // needs that edition. The viewing can therefore not be written complete in one step with its
    // work.
    viewing.edition_id = derived.id;
    movie.viewings = {viewing};
    Artwork first = artwork(ArtworkOwner::work(movie.id));
    first.is_primary = true;
    // Two artworks of one owner both claim to be primary. The later one in the list wins, and the
    // check below finds a single row.
    Artwork second = artwork(ArtworkOwner::work(movie.id));
    second.is_primary = true;
    const auto record = [](const char* title) {
        return imported(std::string(R"({"source":"tmdb","kind":"movie","id":"1","originalTitle":")") + title + "\"}");
    };

    exports::LibraryData data;
    // The code "en" is built in already. The entry must neither clash with it nor replace its
    // name, which is still "English" afterwards.
    data.languages = {Language{"en", "Other name", "autre", std::nullopt, std::nullopt, false}};
    data.works = {season, movie, series}; // a season before its series
    data.editions = {derived, source, elsewhere};
    data.artworks = {first, second};
    // Two snapshots of the same work with the same source and id, one from each list. They differ
    // in the title alone, so the stored payload tells which one was kept: the one from
    // import_snapshots.
    data.tmdb_snapshots = {{movie.id, 5, record("From tmdb")}};
    data.import_snapshots = {{movie.id, 6, record("From import")}};
    auto loaded = transfer::import_into_empty(*catalog_, data);
    ASSERT_TRUE(loaded) << loaded.error().message();

    auto& db = catalog_->database();
    EXPECT_EQ(db_support::text(db, "SELECT derived_from_id FROM edition WHERE id = ?1", {derived.id}),
              source.id.to_string());
    EXPECT_EQ(db_support::text(db, "SELECT derived_from_id FROM edition WHERE id = ?1", {elsewhere.id}), std::nullopt);
    EXPECT_EQ(db_support::text(db, "SELECT edition_id FROM viewing WHERE work_id = ?1", {movie.id}),
              derived.id.to_string());
    // Reads a single value, so the test for the primary artwork asks for its id and not merely for
    // its number.
    EXPECT_EQ(db_support::text(db, "SELECT id FROM artwork WHERE is_primary = 1"), second.id.to_string());
    // Folds two times into one number, 11 * 1000 + 22 = 11022, so one query shows that both were
    // kept as given and not replaced by the time of the load.
    EXPECT_EQ(db_support::integer(db, "SELECT created_at * 1000 + updated_at FROM work WHERE id = ?1", {movie.id}),
              11 * 1000 + 22);
    EXPECT_EQ(db_support::integer(db, "SELECT count(*) FROM artwork WHERE created_at = 100 AND updated_at = 200"), 2);
    EXPECT_EQ(db_support::text(db, "SELECT name_en FROM language WHERE code = 'en'"), "English");
    const auto payload = db_support::text(db, "SELECT payload FROM import_snapshot WHERE work_id = ?1", {movie.id});
    ASSERT_TRUE(payload);
    EXPECT_NE(payload->find("From import"), std::string::npos) << *payload;
}

} // namespace
