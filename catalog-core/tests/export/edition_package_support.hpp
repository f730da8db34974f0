/*
 * Before each test the fixture fills a fresh library in a temporary folder through the catalogue
 * and keeps the ids it got in its members, which the tests then use to export or to look records
 * up. The records are saved in the order in which they refer to each other: genres, categories and
 * tags, then the film, its edition, the viewings on that edition, the pictures and the series. The
 * scripts are run through export_test::python with paths as arguments, so the archives are made
 * and inspected by code independent of the one under test. build() turns a JSON layout into a zip,
 * and document() supplies a genuine edition.json to put in it.
 */
#pragma once
// A fixture library for the package tests, saved through the catalogue: a film with personal data
// on a lent edition, a series of two seasons, real pictures in the store; and the Python that
// reads, builds and damages archives.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "catalog_core/db/reference_repo.hpp"
#include "catalog_core/export/edition_package.hpp"
#include "../catalog/catalog_support.hpp"
#include "../catalog/image_test_support.hpp"
#include "export_support.hpp"

namespace package_test {

using namespace catalog_core;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using catalog_test::make_work;
using catalog_test::new_id;

// Python describes a zip file and the packages inside it as JSON: per entry its name, method,
// date, Unix mode and system; for a package its "edition.json" written as Python would indent it.
inline const char* const kDescribe = R"(
import io, json, sys, zipfile
def describe(z):
    out = []
    for i in z.infolist():
        e = {'name': i.filename, 'method': i.compress_type, 'date': list(i.date_time),
             'mode': oct(i.external_attr >> 16), 'system': i.create_system}
        if i.filename == 'edition.json':
            text = z.read(i).decode('utf-8')
            e['pretty'] = json.dumps(json.loads(text), indent=2, ensure_ascii=False) == text
            e['keys'] = list(json.loads(text).keys())
        elif i.filename.lower().endswith('.zip'):
            inner = zipfile.ZipFile(io.BytesIO(z.read(i)))
            e['bad'] = inner.testzip()
            e['entries'] = describe(inner)
        out.append(e)
    return out
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps({'bad': z.testzip(), 'entries': describe(z)}))
)";

// Builds a zip: `python3 -c ... out layout.json`, the layout a list of
// {"name", "text" | "from" (a file's bytes) | "zip" (a nested layout), "deflate"}.
inline const char* const kBuild = R"(
import io, json, sys, zipfile
def build(layout):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w') as z:
        for e in layout:
            if 'zip' in e: data = build(e['zip'])
            elif 'from' in e: data = open(e['from'], 'rb').read()
            else: data = e['text'].encode('utf-8')
            z.writestr(e['name'], data, zipfile.ZIP_DEFLATED if e.get('deflate') else zipfile.ZIP_STORED)
    return buf.getvalue()
open(sys.argv[1], 'wb').write(build(json.load(open(sys.argv[2]))))
)";

// Makes an entry lie about its size: `python3 -c ... zip name size` sets the uncompressed size in
// both its local header and its central directory record.
inline const char* const kLie = R"(
import struct, sys, zipfile
path, name, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = bytearray(open(path, 'rb').read())
info = zipfile.ZipFile(path).getinfo(name)
struct.pack_into('<I', data, info.header_offset + 22, size)
at = data.find(b'PK\x01\x02')
while at >= 0:
    n = struct.unpack_from('<H', data, at + 28)[0]
    if data[at + 46:at + 46 + n] == name.encode():
        struct.pack_into('<I', data, at + 24, size)
    at = data.find(b'PK\x01\x02', at + 4)
open(path, 'wb').write(data)
)";

// A picture of its own colour, really a PNG, so the image store takes it.
inline media::ImportedImage picture(int shade) {
    // The shade also sets the width: 1 gives 5 by 3 pixels, 2 gives 6 by 3. The record below
    // repeats the same sums and has to be changed together with this line.
    std::string bytes = image_test::png(image_test::solid(4 + shade % 5, 3, {double(shade), 20, 200}));
    // The digest is taken before the bytes are moved away, since a braced list is evaluated from
    // left to right.
    return {StoredImage{media::sha256_hex(bytes), "png", 4 + shade % 5, 3}, std::move(bytes)};
}

// Each test gets its own object, and with it its own folder and library, so nothing a test saves
// reaches another.
class PackageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = Catalog::open(library());
        ASSERT_TRUE(opened) << opened.error().message();
        // From here on catalog() may be used; before this line it would dereference an empty
        // optional.
        catalog_.emplace(std::move(*opened));
        auto& db = catalog().database();

        // Klingon is used by the film and by the lent edition's audio track, Quenya only by the
        // unrelated film. That gives one added language that belongs with the edition and one that
        // does not.
        ASSERT_TRUE(db::reference_repo::insert_language(db, Language{"tlh", "Klingon", "klingon", std::nullopt,
                                                                      std::nullopt, true}));
        ASSERT_TRUE(db::reference_repo::insert_language(db, Language{"qya", "Quenya", "quenya", std::nullopt,
                                                                      std::nullopt, true}));
        horror_ = save_genre("Horror");
        ASSERT_TRUE(db::reference_repo::add_genre_source_id(db, horror_, "tmdb", "27"));
        const GenreId scary = save_genre("Scary");
        ASSERT_TRUE(catalog().merge_genres(scary, horror_)); // an alias, which a package leaves out
        // No work gets this genre, just as nothing uses Shelf B or the tag "Unused" below: they
        // are there to be left out of a package.
        save_genre("Drama");
        // The parent comes first, because both shelves below name its id.
        shelves_ = catalog().save_category(Category{new_id<CategoryId>(), "Shelves", std::nullopt, 0, 0, 0})->id;
        shelf_a_ = catalog().save_category(Category{new_id<CategoryId>(), "Shelf A", shelves_, 0, 0, 0})->id;
        catalog().save_category(Category{new_id<CategoryId>(), "Shelf B", shelves_, 1, 0, 0});
        favourite_ = catalog().save_tag(Tag{new_id<TagId>(), "Favourite", std::nullopt, 0, 0})->id;
        boxed_ = catalog().save_tag(Tag{new_id<TagId>(), "boxed", std::nullopt, 0, 0})->id;
        catalog().save_tag(Tag{new_id<TagId>(), "Unused", std::nullopt, 0, 0});

        // The person has no save call of its own: the id is made here, the film's credit uses it,
        // and the source id is added only once the film is saved.
        ridley_ = new_id<PersonId>();
        Work alien = make_work(WorkKind::Movie, "Alien");
        alien.year = 1979;
        alien.original_languages = {"en", "tlh"};
        alien.genre_ids = {horror_};
        alien.credits = {{new_id(), ridley_, "Ridley Scott", CreditRole::Director, std::nullopt}};
        alien.category_id = shelf_a_;
        alien.tag_ids = {favourite_};
        alien.notes = "seen at the Odeon";
        alien.outside_collection = true;
        alien_ = save(alien).id;
        ASSERT_TRUE(db::reference_repo::add_person_source_id(db, ridley_, "tmdb", "578"));

        // Shares no person, language, genre, category or tag with the film above, so any trace of
        // it in a package of the lent edition is a mistake.
        Work other = make_work(WorkKind::Movie, "Unrelated");
        other.credits = {{new_id(), new_id<PersonId>(), "Someone Else", CreditRole::Cast, std::nullopt}};
        other.original_languages = {"qya"};
        save(other);

        // Lending, purchase, place, condition and notes are all filled in, so a test can look for
        // each of them. The price is in cents: 1299 stands for 12.99 EUR.
        Edition lent = catalog_test::make_edition({alien_});
        lent.medium = "DVD";
        lent.ownership = Ownership::Lent;
        lent.lent_to = "Sam";
        lent.lent_on = "2024-03";
        lent.purchase_date = "2020-01-02";
        lent.purchase_price_cents = 1299;
        lent.currency = "EUR";
        lent.store = "Corner shop";
        lent.copy_number = "7";
        lent.condition = Condition::Worn;
        lent.location = "Attic";
        lent.notes = "scratched";
        lent.on_shelf = false;
        lent.tag_ids = {boxed_};
        AudioTrack audio{};
        audio.id = new_id();
        audio.language_code = "tlh";
        lent.audio_tracks = {audio};
        MediaFile file{};
        file.id = new_id();
        file.locations = {FileLocation{new_id(), std::string("NAS"), "/films/alien.mkv", 5}};
        lent.files = {file};
        lent_ = save(lent).id;

        // Rated, liked and watched on that edition, and wanted again.
        Work watched = *catalog().work_details(alien_).map([](auto d) { return d.work; });
        // The work was read back from the catalogue and keeps its id, so this second save changes
        // the film and does not add another.
        watched.personal_rating = 9;
        watched.liked = true;
        // The viewing and the watchlist entry both name lent_, which is why they can only be added
        // after the edition is saved.
        watched.viewings = {Viewing{new_id(), std::string("2024-05-01"), lent_, 8, std::string("great")}};
        watched.watchlist = WatchlistEntry{"2024-06-01", lent_, std::nullopt};
        save(watched);

        poster_ = picture(1);
        cover_ = picture(2);
        ASSERT_TRUE(catalog().add_user_artwork(library(), ArtworkOwner::edition(lent_), cover_, ArtworkRole::CoverFront,
                                               std::nullopt, true));
        ASSERT_TRUE(catalog().add_user_artwork(library(), ArtworkOwner::work(alien_), poster_, ArtworkRole::Poster,
                                               std::nullopt, true));
        // The cover is used a second time, now as the film's backdrop: three artworks share two
        // images, which shows whether an image is handled once or once for each use.
        ASSERT_TRUE(catalog().add_user_artwork(library(), ArtworkOwner::work(alien_), cover_, ArtworkRole::Backdrop,
                                               std::nullopt, false));

        Work series = make_work(WorkKind::Series, "Twin Lakes");
        series.year = 1990;
        series_ = save(series).id;
        // All seasons and their episodes are collected first and saved in a single call under the
        // series.
        std::vector<SeasonInput> seasons;
        for (int s : {1, 2}) {
            SeasonInput input{make_work(WorkKind::Season, "Season " + std::to_string(s)), {}};
            input.season.number = s;
            for (int e : {2, 1}) { // saved out of order: the package follows the numbers
                // The title is built from the numbers, such as "S1E2", so each episode has one of
                // its own and can be found by it.
                Work episode = make_work(WorkKind::Episode, "S" + std::to_string(s) + "E" + std::to_string(e));
                episode.number = e;
                input.episodes.push_back(episode);
            }
            seasons.push_back(std::move(input));
        }
        auto children = catalog().save_series_children(series_, seasons);
        ASSERT_TRUE(children) << children.error().message();
        // The map is keyed by original title, so of two works with the same title only the later
        // id would remain.
        for (const auto& w : *children) ids_[w.original_title] = w.id;
        ids_["Twin Lakes"] = series_;
    }

    // GoogleTest's ASSERT macros cannot be used in a function that returns a value, so a failure
    // is recorded with EXPECT and a default id is handed back. The test goes on, and later errors
    // may only follow from this one.
    GenreId save_genre(const char* name) {
        auto saved = catalog().save_genre(Genre{new_id<GenreId>(), name, 0, 0});
        EXPECT_TRUE(saved) << saved.error().message();
        return saved ? saved->id : GenreId{};
    }
    // Returns the work as the catalogue saved it, not the one passed in. Like save_genre(), it
    // reports a failure and returns an empty record.
    Work save(Work w) {
        auto saved = catalog().save_work(std::move(w));
        EXPECT_TRUE(saved) << saved.error().message();
        return saved ? saved->value : Work{};
    }
    Edition save(Edition e) {
        auto saved = catalog().save_edition(std::move(e));
        EXPECT_TRUE(saved) << saved.error().message();
        return saved ? saved->value : Edition{};
    }
    // Makes one item for each work, in the order given and each with a new id. Naming a work twice
    // gives two items.
    EditionId edition_of(std::vector<WorkId> works, std::optional<std::string> label = std::nullopt,
                         std::string medium = "Blu-ray") {
        Edition e = catalog_test::make_edition({});
        for (const auto& w : works) e.items.push_back({new_id(), w, std::nullopt});
        e.label = std::move(label);
        e.medium = std::move(medium);
        return save(e).id;
    }

    fs::path library() const { return dir_.path() / "Films"; }
    // Files lie beside the library, not in it. The name "Films" is taken by the library folder
    // itself.
    fs::path out(const std::string& name) const { return dir_.path() / name; }
    Catalog& catalog() { return *catalog_; }

    // In the result "bad" is null when Python finds no damaged entry, and otherwise the name of
    // the first one. A zip inside the zip is described in the same way under its own "entries".
    Json describe(const fs::path& zip) { return Json::parse(export_test::python(kDescribe, {zip.string()})); }
    // A zip built by Python from a layout (see kBuild).
    fs::path build(const std::string& name, const Json& layout) {
        // The layout is passed as a file next to the zip, not on the command line. For each entry
        // kBuild looks for "zip" first, then "from", then "text"; an empty list gives a valid zip
        // without entries.
        const auto layout_path = out(name + ".layout.json");
        export_test::write_file(layout_path, layout.dump());
        export_test::python(kBuild, {out(name).string(), layout_path.string()});
        return out(name);
    }
    // "edition.json" of a real export of the lent edition, as parsed JSON.
    Json document() {
        // write_package() asks for this argument; nothing here reads it afterwards.
        editions::PackageImages names;
        auto package = editions::write_package(catalog(), library(), lent_, true, names);
        EXPECT_TRUE(package) << package.error().message();
        export_test::write_file(out("base.zip"), package->bytes);
        // print() adds a line break after the document, which the JSON parser skips as white
        // space.
        return Json::parse(export_test::python(
            "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read('edition.json').decode())",
            {out("base.zip").string()}));
    }

    // Declared before catalog_ on purpose of lifetime: members are destroyed in reverse order, so
    // the catalogue is gone before the folder that holds its library.
    TempDir dir_;
    std::optional<Catalog> catalog_;
    GenreId horror_;
    CategoryId shelves_, shelf_a_;
    TagId favourite_, boxed_;
    PersonId ridley_;
    WorkId alien_, series_;
    EditionId lent_;
    media::ImportedImage poster_, cover_;
    // Ids of the series and of the works saved under it, by original title.
    std::map<std::string, WorkId> ids_;
};

} // namespace package_test
