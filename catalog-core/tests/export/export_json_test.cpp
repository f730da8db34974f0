// The JSON export archive of a fixture library made through the catalogue's own saves, read by
// Python's zipfile and json and checked against the sqlite3 program; archives made by hand and
// refused; a failed export that leaves nothing behind.
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/cleanup.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/catalog/library_snapshot.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/export/backup.hpp"
#include "catalog_core/export/export_json.hpp"
#include "../catalog/catalog_support.hpp"
#include "export_support.hpp"

using namespace catalog_core;
using namespace catalog_core::export_json;
using namespace export_test;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using catalog_test::make_work;
using catalog_test::new_id;

namespace {

using export_test::image_of;
using export_test::imported;

// Python reads an archive and reports what it found as one JSON object.
const char* const kReadArchive = R"(
import hashlib, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
infos = z.infolist()
text = z.read('library.json').decode('utf-8')
value = json.loads(text)
def sorted_everywhere(pairs):
    keys = [k for k, _ in pairs]
    if keys != sorted(keys, key=lambda k: k.encode('utf-8')):
        raise ValueError('unsorted ' + repr(keys))
    return dict(pairs)
movies_sorted = True
for s in value['tmdbSnapshots']:
    try:
        json.loads(json.dumps(s['movie']), object_pairs_hook=sorted_everywhere)
    except ValueError:
        movies_sorted = False
images_match = all(hashlib.sha256(z.read(i)).hexdigest() == i.filename.split('/')[-1].split('.')[0]
                   for i in infos[1:])
print(json.dumps({
    'names': [i.filename for i in infos],
    'methods': [i.compress_type for i in infos],
    'dates': sorted({i.date_time for i in infos}),
    'same': json.dumps(value, indent=2, ensure_ascii=False) == text,
    'moviesSorted': movies_sorted and len(value['tmdbSnapshots']) > 0,
    'imagesMatch': images_match,
    'keys': list(value.keys()),
    'works': [w['id'] for w in value['works']],
    'people': [p['id'] for p in value['people']],
    'snapshots': [s['workId'] for s in value['tmdbSnapshots'] + value.get('importSnapshots', [])],
    'genres': {g['name']: [g['tmdbId'], g.get('sourceIds'), g.get('aliases')] for g in value['genres']},
    'languages': [l['code'] for l in value['languages']],
}))
)";

// Writes a zip with one entry: `python3 -c ... path name content`.
const char* const kWriteZip = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr(sys.argv[2], sys.argv[3])
)";

// A fixture library "Films": a series with two seasons, a movie, an edition with tracks, artworks
// sharing an image, genres with aliases and ids, a custom language, and a deleted work with its
// snapshot, artwork and a person credited only on it.
class ExportJsonTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = Catalog::open(library());
        ASSERT_TRUE(opened) << opened.error().message();
        catalog_.emplace(std::move(*opened));
        auto& db = catalog().database();
        write_file(library() / "config.json", R"({"posterFlags": {"series": false}})");

        ASSERT_TRUE(db::reference_repo::insert_language(db, Language{"tlh", "Klingon", "klingon", std::nullopt,
                                                                      std::nullopt, true}));
        auto genre = [&](const char* name, std::vector<std::pair<const char*, const char*>> ids) {
            auto saved = catalog().save_genre(Genre{new_id<GenreId>(), name, 0, 0});
            EXPECT_TRUE(saved) << saved.error().message();
            for (auto [source, value] : ids) EXPECT_TRUE(db::reference_repo::add_genre_source_id(db, saved->id, source, value));
            return saved->id;
        };
        const GenreId action = genre("Action", {{"tmdb", "28"}, {"ext.wiki", "Q188473"}});
        const GenreId scifi = genre("Science Fiction", {{"tmdb", "3000000000"}});
        genre("Drama", {});
        const GenreId adventure = genre("Action & Adventure", {{"tmdb", "10759"}});
        const GenreId stunts = genre("Stunts", {{"ext.wiki", "Q1"}});
        const GenreId gone = genre("Gone", {{"tmdb", "99"}});
        const GenreId gone_alias = genre("Gone Alias", {});
        ASSERT_TRUE(catalog().merge_genres(adventure, action));
        ASSERT_TRUE(catalog().merge_genres(stunts, action));
        ASSERT_TRUE(catalog().merge_genres(gone_alias, gone));
        ASSERT_TRUE(catalog().delete_genre(gone));
        auto tag = catalog().save_tag(Tag{new_id<TagId>(), "Favourite", std::string("#ff0000"), 0, 0});
        ASSERT_TRUE(tag);
        auto category = catalog().save_category(Category{new_id<CategoryId>(), "Shelf A", std::nullopt, 0, 0, 0});
        ASSERT_TRUE(category);

        keanu_ = new_id<PersonId>();
        only_deleted_ = new_id<PersonId>();
        Work movie = make_work(WorkKind::Movie, "The Matrix");
        movie.year = 1999;
        movie.genre_ids = {action, scifi};
        movie.tag_ids = {tag->id};
        movie.category_id = category->id;
        movie.original_languages = {"en", "tlh"};
        movie.releases = {Release{new_id(), "1999-03-31", std::string("US"), std::nullopt, std::nullopt}};
        movie.credits = {{new_id(), keanu_, "Keanu Reeves", CreditRole::Cast, std::string("Neo")}};
        const auto tmdb_record = imported(
            R"({"source":"tmdb","kind":"movie","id":"603","ids":[{"provider":"imdb","value":"tt0133093"}],)"
            R"("originalTitle":"The Matrix","poster":"/p.jpg","backdrop":null,"tracked":["tmdb"],)"
            R"("genres":[{"sourceId":"28","name":"Action"}],"credits":[{"sourceId":"6384","name":"Keanu","role":"cast"}],)"
            R"("releases":[{"date":"1999-03-31","country":"US","note":"4K"}]})");
        auto saved_movie = catalog().save_work(movie, {PendingImport{tmdb_record, {}, {}}});
        ASSERT_TRUE(saved_movie) << saved_movie.error().message();
        movie_ = movie.id;
        ASSERT_TRUE(db::reference_repo::add_person_source_id(db, keanu_, "tmdb", "6384"));
        ASSERT_TRUE(db::reference_repo::add_person_source_id(db, keanu_, "ext.wiki", "Q43416"));

        Work series = make_work(WorkKind::Series, "Lost");
        // A "tmdb" record whose id is no number cannot travel in the older form.
        ASSERT_TRUE(catalog().save_work(
            series, {PendingImport{imported(R"({"source":"ext.wiki","kind":"series","id":"Q23567","originalTitle":"Lost"})"), {}, {}},
                     PendingImport{imported(R"({"source":"tmdb","kind":"tv","id":"tv/4607","originalTitle":"Lost"})"), {}, {}}}));
        std::vector<SeasonInput> seasons;
        for (int n : {1, 2}) seasons.push_back({make_work(WorkKind::Season, "Season " + std::to_string(n)), {}});
        ASSERT_TRUE(catalog().save_series_children(series.id, seasons));
        series_ = series.id;

        Edition edition;
        edition.id = new_id<EditionId>();
        edition.medium = "Blu-ray";
        edition.items = {{new_id(), movie.id, std::nullopt}};
        const Uuid disc = new_id();
        edition.discs = {Disc{}};
        edition.discs[0].id = disc;
        VideoTrack video{};
        video.id = new_id();
        video.disc_id = disc;
        video.resolution = "1080p";
        video.codec = "AVC";
        edition.video_tracks = {video};
        AudioTrack audio{};
        audio.id = new_id();
        audio.language_code = "en";
        audio.codec = "DTS-HD MA";
        edition.audio_tracks = {audio};
        auto saved_edition = catalog().save_edition(edition);
        ASSERT_TRUE(saved_edition) << saved_edition.error().message();

        const auto poster = image_of("poster bytes", "jpg");
        shared_digest_ = poster.image.sha256;
        auto a1 = catalog().add_user_artwork(library(), ArtworkOwner::work(movie.id), poster, ArtworkRole::Poster,
                                             std::string("matrix.jpg"), true);
        ASSERT_TRUE(a1) << a1.error().message();
        ASSERT_TRUE(catalog().set_artwork_crop(a1->id, Crop{0.1, 0.25, 0.5, 0.75}));
        ASSERT_TRUE(catalog().add_user_artwork(library(), ArtworkOwner::edition(edition.id), poster,
                                               ArtworkRole::CoverFront, std::nullopt, false));
        const auto lost = image_of(std::string(70000, 'L'), "png");
        lost_digest_ = lost.image.sha256;
        ASSERT_TRUE(catalog().add_user_artwork(library(), ArtworkOwner::work(series.id), lost, ArtworkRole::Poster,
                                               std::nullopt, false));

        Work deleted = make_work(WorkKind::Movie, "Deleted Film");
        deleted.credits = {{new_id(), keanu_, "Keanu Reeves", CreditRole::Cast, std::nullopt},
                           {new_id(), only_deleted_, "Only Here", CreditRole::Director, std::nullopt}};
        ASSERT_TRUE(catalog().save_work(deleted, {PendingImport{imported(R"({"source":"tmdb","kind":"movie","id":"1","originalTitle":"Deleted Film"})"), {}, {}}}));
        ASSERT_TRUE(db::reference_repo::add_person_source_id(db, only_deleted_, "tmdb", "77"));
        const auto hidden = image_of("deleted film's poster", "jpg");
        hidden_digest_ = hidden.image.sha256;
        ASSERT_TRUE(catalog().add_user_artwork(library(), ArtworkOwner::work(deleted.id), hidden, ArtworkRole::Poster,
                                               std::nullopt, false));
        ASSERT_TRUE(catalog().delete_work(deleted.id));
        deleted_ = deleted.id;
    }

    fs::path library() const { return dir_.path() / "Films"; }
    fs::path out(const std::string& name = "collection.zip") const { return dir_.path() / name; }
    Catalog& catalog() { return *catalog_; }

    // One column of the sqlite3 program's answer, a line a row.
    std::vector<std::string> sql(const std::string& query) {
        auto r = db_support::run({"sqlite3", (library() / "catalog.db").string(), query});
        EXPECT_EQ(r.status, 0) << r.out;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path exported(const std::string& name = "collection.zip") {
        auto summary = export_json::export_json(catalog(), library(), out(name));
        EXPECT_TRUE(summary) << summary.error().message();
        return out(name);
    }

    std::string image_name(const std::string& digest, const char* ext) {
        return "images/" + digest.substr(0, 2) + "/" + digest + "." + ext;
    }

    TempDir dir_;
    std::optional<Catalog> catalog_;
    WorkId movie_, series_, deleted_;
    PersonId keanu_, only_deleted_;
    std::string shared_digest_, lost_digest_, hidden_digest_;
};

TEST_F(ExportJsonTest, PythonReadsTheArchiveAsTheFormatLaysItOut) {
    const auto target = exported();
    const auto report = Json::parse(python(kReadArchive, {target.string()}));

    std::vector<std::string> images = {image_name(shared_digest_, "jpg"), image_name(lost_digest_, "png")};
    std::sort(images.begin(), images.end());
    std::vector<std::string> names = {"library.json"};
    names.insert(names.end(), images.begin(), images.end());
    EXPECT_EQ(report["names"], Json(names));
    EXPECT_EQ(report["methods"], Json({8, 0, 0})); // deflated, then stored
    EXPECT_EQ(report["dates"], Json::parse("[[1980, 1, 1, 0, 0, 0]]"));
    EXPECT_EQ(report["same"], true);
    EXPECT_EQ(report["moviesSorted"], true);
    EXPECT_EQ(report["imagesMatch"], true);
    // The editions' order after the lists older readers know; no deleted series holds a live season here.
    EXPECT_EQ(report["keys"], Json::parse(R"(["format", "formatVersion", "appVersion", "exportedAt", "config", "languages",
        "categories", "genres", "tags", "people", "works", "editions", "artworks", "tmdbSnapshots", "importSnapshots",
        "editionPositions"])"));

    // The live rows as the sqlite3 program lists them; the deleted work and what hangs only on it absent.
    EXPECT_EQ(report["works"], Json(sql("SELECT id FROM work WHERE deleted_at IS NULL ORDER BY id")));
    EXPECT_EQ(report["works"].size(), 4u);
    EXPECT_EQ(report["people"], Json({keanu_.to_string()}));
    EXPECT_EQ(sql("SELECT count(*) FROM person"), std::vector<std::string>{"2"});
    auto snapshots = report["snapshots"].get<std::vector<std::string>>();
    EXPECT_EQ(std::set<std::string>(snapshots.begin(), snapshots.end()),
              (std::set<std::string>{movie_.to_string(), series_.to_string()}));
    EXPECT_EQ(sql("SELECT count(*) FROM import_snapshot"), std::vector<std::string>{"4"});
    EXPECT_EQ(report["languages"], Json({"tlh"}));

    // Genres: the 32-bit tmdb id as a number, a larger one kept as text, aliases split alike.
    EXPECT_EQ(report["genres"], Json::parse(R"({
        "Action": [28, {"ext.wiki": "Q188473"}, [{"name": "Action & Adventure", "tmdbId": 10759},
                                                {"name": "Stunts", "tmdbId": null, "source": "ext.wiki", "value": "Q1"}]],
        "Drama": [null, null, null],
        "Science Fiction": [null, {"tmdb": "3000000000"}, null]})"));
}

TEST_F(ExportJsonTest, ReadingTheExportGivesBackTheLoadedCatalogue) {
    const auto target = exported();
    auto loaded = exports::load_catalog(catalog());
    ASSERT_TRUE(loaded) << loaded.error().message();
    auto read = read_export(target);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(read->file.data == *loaded);
    EXPECT_EQ(read->file.data.tmdb_snapshots.size(), 1u);
    ASSERT_EQ(read->file.data.import_snapshots.size(), 2u);
    EXPECT_EQ(read->file.data.import_snapshots[1].work.id, "tv/4607");
    EXPECT_EQ(read->file.data.import_snapshots[1].work.provider, "tmdb_tv");
    EXPECT_EQ(read->file.data.editions.at(0).video_tracks.size(), 1u);
    const auto& header = read->file.header;
    EXPECT_EQ(header.format, "reelhaven-export");
    EXPECT_EQ(header.format_version, 3u);
    EXPECT_EQ(header.app_version, "0.9.0-beta.19");
    EXPECT_FALSE(header.config.poster_flags.series);
    EXPECT_EQ(header.config, *LibraryConfig::load(library()));
    // The archive is still open for its images.
    EXPECT_TRUE(read->archive.locate(image_name(lost_digest_, "png")));
}

TEST_F(ExportJsonTest, WritingAndInspectingGiveTheSameSummary) {
    auto written = export_json::export_json(catalog(), library(), out());
    ASSERT_TRUE(written) << written.error().message();
    auto inspected = inspect_export(out());
    ASSERT_TRUE(inspected) << inspected.error().message();
    EXPECT_EQ(*inspected, *written);
    // Two top-level works (seasons not counted), one edition, two images shared by three artworks.
    EXPECT_EQ(inspected->works, 2);
    EXPECT_EQ(inspected->editions, 1);
    EXPECT_EQ(inspected->images, 2);
    EXPECT_EQ(inspected->app_version, "0.9.0-beta.19");
    EXPECT_EQ(catalog_core::json::to_compact(*inspected),
              R"({"appVersion":"0.9.0-beta.19","exportedAt":)" + std::to_string(written->exported_at) +
                  R"(,"works":2,"editions":1,"images":2})");

    // A target without an extension keeps its name; images gone from the zip are still counted.
    const auto bare = exported("collection");
    EXPECT_FALSE(fs::exists(out("collection.zip.partial")));
    python("import sys, zipfile\n"
           "src = zipfile.ZipFile(sys.argv[1])\n"
           "with zipfile.ZipFile(sys.argv[2], 'w') as z:\n"
           "    z.writestr('library.json', src.read('library.json'))\n",
           {bare.string(), out("no-images.zip").string()});
    auto without = inspect_export(out("no-images.zip"));
    ASSERT_TRUE(without) << without.error().message();
    EXPECT_EQ(without->images, 2);
}

// An export from a snapshot writes the state the snapshot was taken in while the catalogue goes on:
// a work saved after it is left out, and the series' poster, whose artwork goes and whose file a
// cleanup meanwhile would take, is archived whole. Once the snapshot is dropped the file goes.
TEST_F(ExportJsonTest, ASnapshotExportsItsOwnStateWhateverChangesAfterIt) {
    const auto lost = media::original_path(library(), lost_digest_, "png");
    ASSERT_TRUE(lost);
    std::optional<LibrarySnapshot> snapshot;
    {
        auto opened = LibrarySnapshot::open(catalog(), library());
        ASSERT_TRUE(opened) << opened.error().message();
        snapshot.emplace(std::move(*opened));
    }
    ASSERT_TRUE(catalog().save_work(make_work(WorkKind::Movie, "Saved Later")));
    sql("UPDATE artwork SET deleted_at = 5 WHERE sha256 = '" + lost_digest_ + "'");
    fs::last_write_time(*lost, fs::file_time_type::clock::now() - std::chrono::hours(2));
    cleanup::CleanupChoice choice;
    choice.deleted = true;
    choice.files = true;
    ASSERT_TRUE(cleanup::cleanup(catalog(), library(), choice));
    ASSERT_TRUE(fs::exists(*lost));

    auto written = export_json::export_json(*snapshot, out());
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(written->works, 2);
    EXPECT_EQ(written->images, 2);
    auto archive = backup::ZipReader::open(out());
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->locate(image_name(lost_digest_, "png")));

    snapshot.reset();
    ASSERT_TRUE(cleanup::cleanup(catalog(), library(), choice));
    EXPECT_FALSE(fs::exists(*lost));
    auto later = export_json::export_json(catalog(), library(), out("later.zip"));
    ASSERT_TRUE(later) << later.error().message();
    EXPECT_EQ(later->works, 3);
    EXPECT_EQ(later->images, 1);
}

TEST_F(ExportJsonTest, AFailedExportLeavesNoTemporaryFileAndTheOldTarget) {
    write_file(out(), "previous archive");
    struct Case {
        std::string name;
        std::function<void()> damage;
        std::string code;
        std::string message;
    };
    const auto missing = media::original_path(library(), lost_digest_, "png");
    ASSERT_TRUE(missing);
    const std::vector<Case> cases = {
        {"an image name outside the store's form",
         [&] { sql("UPDATE artwork SET ext = 'JPG' WHERE sha256 = '" + shared_digest_ + "'"); }, "export.invalid",
         "invalid export: invalid image name " + shared_digest_ + ".JPG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        auto r = export_json::export_json(catalog(), library(), out());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code(), c.code);
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_FALSE(fs::exists(out("collection.zip.partial")));
        EXPECT_EQ(read_file(out()), "previous archive");
    }
    // A move that fails removes the finished temporary file as well.
    sql("UPDATE artwork SET ext = 'jpg'");
    {
        Fault fault(backup::FsOp::Rename, EXDEV, "collection.zip");
        auto r = export_json::export_json(catalog(), library(), out());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code(), "io");
    }
    EXPECT_FALSE(fs::exists(out("collection.zip.partial")));
    EXPECT_EQ(read_file(out()), "previous archive");
}

// Originals replaced in the store by a link to a file outside the library and by a FIFO: the
// export neither carries what the link points at nor waits on the FIFO; it leaves both out.
TEST_F(ExportJsonTest, LinksAndSpecialFilesInTheStoreAreLeftOut) {
    const auto linked = media::original_path(library(), lost_digest_, "png");
    const auto piped = media::original_path(library(), shared_digest_, "jpg");
    ASSERT_TRUE(linked && piped);
    const auto secret = out("passwd");
    write_file(secret, "root:x:0:0:secret of the user");
    fs::remove(*linked);
    fs::create_symlink(secret, *linked);
    fs::remove(*piped);
    ASSERT_EQ(::mkfifo(piped->c_str(), 0600), 0);

    const auto target = exported();
    const auto report = Json::parse(python(kReadArchive, {target.string()}));
    EXPECT_EQ(report["names"], Json({"library.json"}));
    EXPECT_EQ(read_file(target).find("secret of the user"), std::string::npos);
}

// An image the store lost, or one it refuses, is left out with its artworks: the archive holds what
// it could copy, the counts say so, the answer names each image left out, and the archive reads back.
TEST_F(ExportJsonTest, ImagesTheStoreLacksAreLeftOutAndNamed) {
    const auto lost = media::original_path(library(), lost_digest_, "png");
    const auto shared = media::original_path(library(), shared_digest_, "jpg");
    ASSERT_TRUE(lost && shared);
    const std::string lost_name = image_name(lost_digest_, "png");
    const std::string shared_name = image_name(shared_digest_, "jpg");
    struct Case {
        std::string name;
        std::function<void()> damage;
        std::vector<std::string> left_out;
        std::vector<std::string> entries;
    };
    const std::vector<Case> cases = {
        {"an original deleted", [&] { fs::remove(*lost); }, {lost_name}, {"library.json", shared_name}},
        {"every original a link as well",
         [&] {
             const auto elsewhere = out("elsewhere.jpg");
             fs::rename(*shared, elsewhere);
             fs::create_symlink(elsewhere, *shared);
         },
         {lost_name, shared_name},
         {"library.json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        auto summary = export_json::export_json(catalog(), library(), out());
        ASSERT_TRUE(summary) << summary.error().message();
        EXPECT_EQ(summary->images_left_out, c.left_out);
        EXPECT_EQ(summary->images, static_cast<std::int32_t>(c.entries.size() - 1));
        EXPECT_NE(json::to_compact(*summary).find("\"imagesLeftOut\""), std::string::npos);
        const auto report = Json::parse(python(kReadArchive, {out().string()}));
        EXPECT_EQ(report["names"], Json(c.entries));
        EXPECT_TRUE(report["imagesMatch"].get<bool>());
        auto read = read_export(out());
        ASSERT_TRUE(read) << read.error().message();
        for (const auto& artwork : read->file.data.artworks)
            EXPECT_NE(std::find(c.entries.begin(), c.entries.end(), image_name(artwork.image.sha256, artwork.image.ext.c_str())),
                      c.entries.end())
                << "the document names no image the archive lacks";
        auto inspected = inspect_export(out());
        ASSERT_TRUE(inspected) << inspected.error().message();
        EXPECT_EQ(inspected->images, summary->images);
    }
}

// A deleted series that the export carries as the parent of live seasons keeps its poster.
TEST_F(ExportJsonTest, ADeletedSeriesCarriedAsAParentKeepsItsPoster) {
    sql("UPDATE work SET deleted_at = 1 WHERE id = '" + series_.to_string() + "'");
    auto summary = export_json::export_json(catalog(), library(), out());
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(summary->images, 2);
    const auto report = Json::parse(python(kReadArchive, {out().string()}));
    const auto names = report["names"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(names.begin(), names.end(), image_name(lost_digest_, "png")), names.end());
    auto read = read_export(out());
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(std::any_of(read->file.data.artworks.begin(), read->file.data.artworks.end(),
                            [&](const Artwork& a) { return a.owner.id == series_.uuid(); }));
}

// ---- archives made by hand

std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

TEST_F(ExportJsonTest, RefusalsAnswerTheirFixedTextsAndWriteNothing) {
    const std::string header = R"("formatVersion": 3, "appVersion": "0.9.0", "exportedAt": 1)";
    struct Case {
        std::string name;
        std::string entry;   // the entry's name; empty: the content is the whole file
        std::string content;
        std::string message; // after "invalid export: "; a trailing "*" matches any rest
    };
    const std::vector<Case> cases = {
        {"plain text named .zip", "", "just some text", "not a zip archive"},
        {"an empty file", "", "", "not a zip archive"},
        {"another entry only", "Library.json", "{}", "no library.json: not a Reelhaven export"},
        {"not JSON", "library.json", "{\"format\": ", "library.json: [json.exception.parse_error.101] *"},
        {"an array", "library.json", "[]", "library.json: invalid type: sequence, expected struct ExportFile"},
        {"the header as an array", "library.json", R"(["reelhaven-export", 3, "1", 1])",
         "library.json: invalid type: sequence, expected struct ExportFile"},
        {"no format", "library.json", "{" + header + "}", "library.json: missing field `format`"},
        {"a backup's format", "library.json", R"({"format": "reelhaven-backup", )" + header + "}",
         "not a Reelhaven export"},
        {"format version 4", "library.json",
         R"({"format": "reelhaven-export", "formatVersion": 4, "appVersion": "1", "exportedAt": 1})",
         "made by a newer version of the application (format 4)"},
        {"format version -1", "library.json",
         R"({"format": "reelhaven-export", "formatVersion": -1, "appVersion": "1", "exportedAt": 1})",
         "library.json: invalid value: integer `-1`, expected u32"},
        {"format version 3.5", "library.json",
         R"({"format": "reelhaven-export", "formatVersion": 3.5, "appVersion": "1", "exportedAt": 1})",
         "library.json: invalid type: floating point `3.5`, expected u32"},
        {"exportedAt beyond 64 bits", "library.json",
         R"({"format": "reelhaven-export", "formatVersion": 3, "appVersion": "1", "exportedAt": 9223372036854775808})",
         "library.json: invalid value: integer `9223372036854775808`, expected i64"},
        {"an unreadable work", "library.json", R"({"format": "reelhaven-export", )" + header + R"(, "works": [{"kind": "movie"}]})",
         "library.json: missing field `id`"},
        {"nesting without end", "library.json", std::string(5000, '['), "library.json: nesting deeper than 128 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = out("case.zip");
        if (c.entry.empty()) write_file(path, c.content);
        else python(kWriteZip, {path.string(), c.entry, c.content});
        const auto before = listing(dir_.path());
        auto r = read_export(path);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code(), "export.invalid");
        const std::string message = r.error().message();
        if (c.message.ends_with('*')) {
            EXPECT_TRUE(message.starts_with("invalid export: " + c.message.substr(0, c.message.size() - 1))) << message;
        } else {
            EXPECT_EQ(message, "invalid export: " + c.message);
        }
        EXPECT_EQ(listing(dir_.path()), before);
    }
    // A backup archive holds no document.
    ASSERT_TRUE(backup::create_backup(catalog(), library(), out("backup.zip")));
    auto backup_read = inspect_export(out("backup.zip"));
    ASSERT_FALSE(backup_read);
    EXPECT_EQ(backup_read.error().message(), "invalid export: no library.json: not a Reelhaven export");
    // A file that does not exist is no refusal of the format.
    auto none = read_export(out("absent.zip"));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code(), "io");
}

TEST_F(ExportJsonTest, DocumentsOfEveryAcceptedShapeRead) {
    struct Case {
        std::string name;
        std::string content;
        std::int64_t exported_at;
        std::string app_version;
    };
    const std::vector<Case> cases = {
        {"a doubled exportedAt counts with its later value",
         R"({"format": "reelhaven-export", "formatVersion": 3, "appVersion": "a", "exportedAt": 1, "exportedAt": 2})", 2, "a"},
        {"the former name, an extra list", R"({"format": "vidora-export", "formatVersion": 3, "appVersion": "0.8.1",
          "exportedAt": 1700000000000, "futureList": [1, 2]})", 1700000000000, "0.8.1"},
        {"version 0, the header alone",
         R"({"format": "reelhaven-export", "formatVersion": 0, "appVersion": "0.1", "exportedAt": -5})", -5, "0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        python(kWriteZip, {out("case.zip").string(), "library.json", c.content});
        auto r = read_export(out("case.zip"));
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->file.header.exported_at, c.exported_at);
        EXPECT_EQ(r->file.header.app_version, c.app_version);
        EXPECT_EQ(r->file.header.config, LibraryConfig{});
        EXPECT_TRUE(r->file.data == exports::LibraryData{});
        auto summary = inspect_export(out("case.zip"));
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->app_version, c.app_version);
        EXPECT_EQ(summary->exported_at, c.exported_at);
    }
}

// The works and the editions are read while the document is parsed: whatever the document holds,
// the reading gives what reading the whole parsed document gives, its refusals with the same text.
TEST_F(ExportJsonTest, ListsReadWhileParsedReadAsTheWholeParsedDocument) {
    const auto work = [](const std::string& title) { return json::to_value(make_work(WorkKind::Movie, title)).dump(); };
    const auto edition = [] { return json::to_value(catalog_test::make_edition({new_id<WorkId>()})).dump(); };
    Json older = json::to_value(make_work(WorkKind::Movie, "Older"));
    older.erase("originalLanguages");
    older["originalLanguage"] = "fr";
    const std::string head = R"({"format": "reelhaven-export", "formatVersion": 3, "appVersion": "1", "exportedAt": 1)";
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // More records than wait at once to be read beside the parse; `bad` (when inside) does not read.
    const auto many = [&](std::size_t n, std::size_t bad) {
        std::string list;
        for (std::size_t i = 0; i < n; ++i)
            list += (i ? "," : "") + (i == bad ? std::string(R"({"kind": "movie"})") : work("W" + std::to_string(i)));
        return list;
    };
    struct Case {
        std::string name;
        std::string members; // after the header
        std::size_t works;   // read, when the document reads
    };
    const std::vector<Case> cases = {
        {"lists among the others, an older work among them",
         R"(, "works": [)" + work("A") + "," + older.dump() + "," + work("C") + R"(], "tags": [], "editions": [)" +
             edition() + "," + edition() + "]",
         3},
        {"a work that does not read between two that do",
         R"(, "works": [)" + work("A") + R"(, {"kind": "movie"}, )" + work("C") + "]", 0},
        {"an element that is no record", R"(, "works": [)" + work("A") + ", 3, " + work("C") + "]", 0},
        {"a bad edition comes before a bad work", R"(, "works": [{"kind": "movie"}], "editions": [{"id": 5}])", 0},
        {"a bad header member comes before a bad work", R"(, "formatVersion": -1, "works": [{"kind": "movie"}])", 0},
        {"works given twice: the later list counts",
         R"(, "works": [)" + work("A") + R"(], "works": [)" + work("B") + "," + work("C") + "]", 2},
        {"works given twice, the later no list", R"(, "works": [)" + work("A") + R"(], "works": 7)", 0},
        {"works as an object", R"(, "works": {"a": 1})", 0},
        {"many works", R"(, "works": [)" + many(300, 300) + "]", 300},
        {"many works, one late among them that does not read", R"(, "works": [)" + many(300, 250) + "]", 0},
        {"many works given twice", R"(, "works": [)" + many(300, 300) + R"(], "works": [)" + many(120, 120) + "]", 120},
        {"many works given twice, the first with one that does not read",
         R"(, "works": [)" + many(300, 10) + R"(], "works": [)" + many(120, 120) + "]", 120},
        {"a works member deeper down is no list of the document",
         R"(, "futureList": {"works": [1, {"kind": 2}]}, "works": [)" + work("A") + "]", 1},
        {"nesting too deep inside a work", R"(, "works": [{"notes": )" + deep + "}]", 0},
        {"text that ends inside a work", R"(, "works": [)" + work("A") + R"(, {"kind": )", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = head + c.members + "}";
        // through a file: the longer texts do not fit in an argument
        write_file(out("case.json"), text);
        python("import sys, zipfile\n"
               "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "    z.write(sys.argv[2], 'library.json')\n",
               {out("case.zip").string(), out("case.json").string()});
        auto r = read_export(out("case.zip"));
        auto value = json::parse_bounded(text);
        auto whole = value ? read_document(*value) : json::read_fail(value.error());
        if (whole) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(r->file.data.works.size(), c.works);
            EXPECT_TRUE(r->file == *whole);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), "invalid export: library.json: " + whole.error().message);
        }
    }
}

// The peak resident memory of the process since the last reset, in bytes.
std::int64_t peak_rss() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

TEST_F(ExportJsonTest, ADocumentBeyondTheCapIsRefusedWithoutBeingRead) {
    // 3 GiB of a JSON document, deflated fast: after a full flush every 16 MiB block of spaces
    // compresses to the same bytes, so the block is made once (zipfile still takes the CRC of all).
    const char* const big = R"(
import sys, zipfile, zlib
path, size = sys.argv[1], int(sys.argv[2])
chunk = b' ' * (16 << 20)
c = zlib.compressobj(1, zlib.DEFLATED, -15)
block = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
same = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH) == block
c = zlib.compressobj(1, zlib.DEFLATED, -15)
class Repeating:
    def compress(self, data):
        if data is chunk and same: return block
        return c.compress(data) + c.flush(zlib.Z_FULL_FLUSH)
    def flush(self): return c.flush()
head = b'{"format": "reelhaven-export", "formatVersion": 3, "appVersion": "x", "exportedAt": 1, "pad": "'
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('library.json', 'w', force_zip64=True) as w:
        w._compressor = Repeating()
        w.write(head)
        left = size - len(head) - 2
        while left >= len(chunk):
            w.write(chunk)
            left -= len(chunk)
        w.write(b' ' * left)
        w.write(b'"}')
)";
    python(big, {out("big.zip").string(), std::to_string(3LL << 30)});
    // Entries that declare less, or far more, than they hold: refused once the declared size is
    // passed, or at their real end, without memory for what they only claim.
    const char* const declared = "import sys, struct, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                 "    z.writestr('library.json', '{\"pad\": \"' + ' ' * (1 << 20) + '\"}')\n"
                                 "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                                 "for sig, at in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
                                 "    struct.pack_into('<I', data, data.find(sig) + at, int(sys.argv[2]))\n"
                                 "open(sys.argv[1], 'wb').write(data)\n";
    python(declared, {out("short.zip").string(), "1000"});
    python(declared, {out("claims.zip").string(), "2000000000"});

    struct Case {
        const char* name;
        std::string error;
    };
    const Case cases[] = {
        {"big.zip", "invalid export: library.json is larger than an export can be (" +
                        std::to_string(export_json::kDocumentCap >> 20) + " MiB)"},
        {"short.zip", "invalid export: unreadable library.json"},
        {"claims.zip", "invalid export: unreadable library.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
        const auto before = peak_rss();
        auto r = read_export(out(c.name));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.error);
        if (before > 0) EXPECT_LT(peak_rss() - before, 64LL << 20);
    }
}

TEST_F(ExportJsonTest, ABombUnderTheCapIsReadWithoutHoldingItWhole) {
    // A small archive whose library.json inflates to hundreds of MiB: spaces between two members,
    // or one text of spaces. Built as above, each 16 MiB block deflated once.
    const char* const bomb = R"(
import sys, zipfile, zlib
path, size, where = sys.argv[1], int(sys.argv[2]), sys.argv[3]
chunk = b' ' * (16 << 20)
c = zlib.compressobj(1, zlib.DEFLATED, -15)
block = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
same = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH) == block
c = zlib.compressobj(1, zlib.DEFLATED, -15)
class Repeating:
    def compress(self, data):
        if data is chunk and same: return block
        return c.compress(data) + c.flush(zlib.Z_FULL_FLUSH)
    def flush(self): return c.flush()
head = b'{"format": "reelhaven-export", "formatVersion": 3, "appVersion": "x", "exportedAt": 1, "pad": '
head += b'"' if where == 'text' else b'0'
tail = b'"}' if where == 'text' else b'}'
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('library.json', 'w', force_zip64=True) as w:
        w._compressor = Repeating()
        w.write(head)
        left = size - len(head) - len(tail)
        while left >= len(chunk):
            w.write(chunk)
            left -= len(chunk)
        w.write(b' ' * left)
        w.write(tail)
)";
    // AddressSanitizer keeps freed blocks in quarantine, so the parser's growing text counts several
    // times over there; either bound stays well below the 400 MiB a whole read would hold.
#if defined(__SANITIZE_ADDRESS__)
    constexpr long long kBombPeak = 256LL << 20;
#else
    constexpr long long kBombPeak = 64LL << 20;
#endif
    const std::string size = std::to_string(400LL << 20);
    python(bomb, {out("spaces.zip").string(), size, "between"});
    python(bomb, {out("text.zip").string(), size, "text"});
    ASSERT_LT(fs::file_size(out("spaces.zip")), 4u << 20);
    const std::string too_long = "invalid export: library.json holds a value longer than 8 MiB";
    struct Case {
        const char* name;
        std::string error;
    };
    const Case cases[] = {
        {"spaces.zip", too_long},
        {"text.zip", too_long},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream("/proc/self/clear_refs") << "5";
        const auto before = peak_rss();
        auto r = read_export(out(c.name));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.error);
        if (before > 0) EXPECT_LT(peak_rss() - before, kBombPeak);
    }
}

} // namespace

namespace {

// A library.json of the header, one work, and `count` copies of `item` joined by commas where the
// text says "@": built in Python, the copies never passed through the command line.
const char* const kRepeatedDocument = R"(
import json, sys, zipfile
path, text, item, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
before, after = text.split('@')
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('library.json', 'w', force_zip64=True) as w:
        w.write(before.encode())
        block = ((item + ',') * 100000).encode()
        left = count - 1
        while left >= 100000:
            w.write(block)
            left -= 100000
        w.write(((item + ',') * left + item).encode())
        w.write(after.encode())
)";

} // namespace

TEST_F(ExportJsonTest, MembersNoReaderTakesArePassedOverAndARecordsValuesAreBounded) {
    const std::string head = R"({"format": "reelhaven-export", "formatVersion": 3, "appVersion": "1", "exportedAt": 1)";
    const std::string work = json::to_value(make_work(WorkKind::Movie, "Kept")).dump();
    auto with_tags = json::to_value(make_work(WorkKind::Movie, "Tagged"));
    with_tags["tags"] = Json::array();
    std::string tagged = with_tags.dump();
    tagged.replace(tagged.find(R"("tags":[])"), 9, R"("tags":[@])");
    struct Case {
        const char* name;
        std::string text;
        const char* item;
        int count;
        std::string error; // empty: read, with the one work
    };
    const Case cases[] = {
        // 66 MB of [] under a key no reader takes, before and after the works.
        {"an unknown member before", head + R"(, "zzz": [@], "works": [)" + work + "]}", "[]", 22'000'000, ""},
        {"an unknown member after", head + R"(, "works": [)" + work + R"(], "zzz": {"a": [@]}})", "[[]]", 12'000'000, ""},
        {"a work with too many tags", head + R"(, "works": [)" + tagged + "]}", "0", 1'500'000,
         "invalid export: library.json: a record of works holds more than 1000000 values"},
        {"too many tags in the library's list", head + R"(, "tags": [@]})", "0", 4'500'000,
         "invalid export: library.json: tags holds more than 4000000 records"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = out("case.zip");
        python(kRepeatedDocument, {path.string(), c.text, c.item, std::to_string(c.count)});
        std::ofstream("/proc/self/clear_refs") << "5";
        const auto before = peak_rss();
        auto r = read_export(path);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error().message();
            ASSERT_EQ(r->file.data.works.size(), 1u);
            EXPECT_EQ(r->file.data.works[0].original_title, "Kept");
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.error);
        }
        // The text alone is 66 MB, and built it took 1.5 GB: what is held follows what is kept.
#if !defined(__SANITIZE_ADDRESS__)
        if (before > 0) EXPECT_LT(peak_rss() - before, 256LL << 20);
#endif
    }
}

TEST_F(ExportJsonTest, ARecordGivenTwiceIsCountedOnceAsTheLibraryHoldsIt) {
    const std::string work = json::to_value(make_work(WorkKind::Movie, "Twice")).dump();
    const std::string other = json::to_value(make_work(WorkKind::Movie, "Once")).dump();
    const std::string edition = json::to_value(catalog_test::make_edition({new_id<WorkId>()})).dump();
    const std::string text = R"({"format": "reelhaven-export", "formatVersion": 3, "appVersion": "1", "exportedAt": 1, "works": [)" +
                             work + "," + work + "," + other + "," + work + R"(], "editions": [)" + edition + "," + edition + "]}";
    python(kWriteZip, {out("twice.zip").string(), "library.json", text});
    auto summary = inspect_export(out("twice.zip"));
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(summary->works, 2);
    EXPECT_EQ(summary->editions, 1);
}
