// Edition packages written from a library saved through the catalogue: their content with and
// without personal data, their file names, the archives as Python's zipfile and unzip see them,
// and the export that leaves nothing behind when it fails.
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "edition_package_support.hpp"

using namespace package_test;
using export_test::Fault;
using backup::FsOp;

namespace {

// Keeps the order of data.works, so a test that compares this list checks where each work stands
// as well as which works are there.
std::vector<std::string> titles(const exports::LibraryData& data) {
    std::vector<std::string> out;
    for (const auto& w : data.works) out.push_back(w.original_title);
    return out;
}

// A parent makes the work a season and no parent makes it a movie. Even "Twin Lakes" in the naming
// test is therefore a movie by kind; what counts there is the season's link to it.
Work film(const char* title, std::optional<std::int32_t> year, std::optional<WorkId> parent = std::nullopt) {
    Work w = make_work(parent ? WorkKind::Season : WorkKind::Movie, title, parent);
    w.year = year;
    return w;
}

// A content holding these works, the items naming the given ones.
exports::LibraryData content(std::vector<Work> works, std::vector<std::size_t> items, std::optional<std::string> label,
                             std::string medium = "DVD") {
    exports::LibraryData data;
    Edition e = catalog_test::make_edition({});
    // An item is given as an index into works and must be below works.size(), as nothing checks
    // it. The indexes {0, 0} give two items with ids of their own that name the same work.
    for (auto i : items) e.items.push_back({new_id(), works[i].id, std::nullopt});
    e.label = std::move(label);
    e.medium = std::move(medium);
    data.editions = {e};
    // Moved only now, because the loop above still reads the ids out of works.
    data.works = std::move(works);
    return data;
}

} // namespace

// The name is the chain of titles from the root down to the item's work, then a year in brackets,
// then the label, or the medium when there is no label. The season of the first case has no year
// of its own, so the 1990 of its series is shown.
TEST(PackageFileName, IsBuiltFromTheContentAndCleaned) {
    const Work series = film("Twin Lakes", 1990);
    const Work season = film("Season 1", std::nullopt, series.id);
    // Two different works give the first title and the number of the others, without a year:
    // "Alien + 1". A label of "..." is trimmed to nothing but still counts as a label, so with no
    // works the name falls back to "Edition" and not to the medium.
    struct Case {
        exports::LibraryData data;
        std::string name;
    } cases[] = {
        {content({series, season}, {1}, "Box 1"), "Twin Lakes - Season 1 (1990) - Box 1.zip"},
        {content({film("Alien", 1979), film("Aliens", 1986)}, {0, 1}, "Double pack"), "Alien + 1 - Double pack.zip"},
        {content({film("A/B: C?", std::nullopt)}, {0}, std::nullopt), "A B C - DVD.zip"},
        {content({}, {}, "..."), "Edition.zip"},
        {content({}, {}, std::nullopt), "DVD.zip"},
        {content({film("Alien", 1979)}, {0, 0}, std::nullopt), "Alien (1979) - DVD.zip"}, // one work twice
        {content({film("Tabs\tand\n\x01new  lines", 2001)}, {0}, " Box\x7f"), "Tabs and new lines (2001) - Box.zip"},
        {content({film("Nul\xc2\x85<>|*\"\\end", std::nullopt)}, {0}, "x"), "Nul end - x.zip"},
        {content({film("Été à Paris", 1990)}, {0}, std::string(110, 'e')),
         "Été à Paris (1990) - " + std::string(79, 'e') + ".zip"},
    };
    // The long label shows that the limit counts characters and not bytes: "Été à Paris (1990) - "
    // has 21 characters in 24 bytes, and 79 of the 110 letters bring it to 100. The ".zip" comes
    // on top of that.
    for (const auto& c : cases) EXPECT_EQ(editions::package_file_name(c.data), c.name);
    // Cleaning alone puts one space for each forbidden character and does not join them, so
    // "\x1f<" becomes two spaces; runs are joined only in the full name. The two bytes of U+009F
    // count as one control character, while the no-break space U+00A0 is kept.
    EXPECT_EQ(editions::sanitize_file_name("a\x1f<b>:c/d\\e|f?g*h\"i\xc2\x9fj\xc2\xa0k"), "a  b  c d e f g h i j\xc2\xa0k");
}

// A raw name of 150 characters keeps 100 of them, then loses the trailing full stops and spaces.
TEST(PackageFileName, CutsAtOneHundredCharactersBeforeTrimming) {
    // The five characters " . .." stand at places 96 to 100, so the cut falls right behind them.
    // Trimming has to come after the cut: done before it, the run would still be hidden by the
    // letters b and would end up at the end of the file name.
    const std::string title = std::string(95, 'a') + " . .." + std::string(44, 'b');
    ASSERT_EQ(title.size() + std::string(" - DVD").size(), 150u);
    EXPECT_EQ(editions::package_file_name(content({film(title.c_str(), std::nullopt)}, {0}, std::nullopt)),
              std::string(95, 'a') + ".zip");
}

using PackageContent = PackageFixture;

// An item brings its ancestors and all its descendants but not the siblings beside that line:
// "S1E2" carries neither "S1E1" nor "Season 2". Descendants go depth first, each season being
// followed by its own episodes before the next season.
TEST_F(PackageContent, ChainsRunRootFirstThenTheDescendantsInChildOrder) {
    struct Case {
        const char* item;
        std::vector<std::string> works;
    } cases[] = {
        {"S1E2", {"Twin Lakes", "Season 1", "S1E2"}},
        {"Season 2", {"Twin Lakes", "Season 2", "S2E1", "S2E2"}},
        {"Twin Lakes", {"Twin Lakes", "Season 1", "S1E1", "S1E2", "Season 2", "S2E1", "S2E2"}},
    };
    for (const auto& c : cases) {
        auto data = editions::load_edition_export(catalog(), edition_of({ids_.at(c.item)}), true);
        ASSERT_TRUE(data) << data.error().message();
        EXPECT_EQ(titles(*data), c.works) << c.item;
    }
    // Items sharing works: each work once, at its first place.
    auto both = editions::load_edition_export(catalog(), edition_of({ids_.at("S2E1"), ids_.at("Season 2"), alien_}), true);
    ASSERT_TRUE(both);
    // "S2E1" brings the series, its season and itself; "Season 2" then adds just "S2E2", because
    // the other three are already there. The film of the last item closes the list.
    EXPECT_EQ(titles(*both), (std::vector<std::string>{"Twin Lakes", "Season 2", "S2E1", "S2E2", "Alien"}));
}

// Loads one edition with and without personal data. The first half checks that the personal fields
// are back at their neutral values; the second half copies them over from the full load and
// compares whole records, so a difference in a field that is not copied fails. A personal field
// added to the stripping and set in the fixture needs a line in both halves.
TEST_F(PackageContent, WithoutPersonalDataTheLentEditionAndItsFilmAreStripped) {
    auto kept = editions::load_edition_export(catalog(), lent_, true);
    auto bare = editions::load_edition_export(catalog(), lent_, false);
    ASSERT_TRUE(kept && bare);
    // The sizes are asserted, not just expected, because the elements are taken by index below.
    ASSERT_EQ(bare->editions.size(), 1u);
    ASSERT_EQ(bare->works.size(), 1u);

    const Edition& e = bare->editions[0];
    // A lent copy is still owned, so the state falls back to Owned instead of showing a loan
    // without a borrower.
    EXPECT_EQ(e.ownership, Ownership::Owned);
    EXPECT_EQ(e.lent_to, std::nullopt);
    EXPECT_EQ(e.lent_on, std::nullopt);
    EXPECT_EQ(e.purchase_date, std::nullopt);
    EXPECT_EQ(e.purchase_price_cents, std::nullopt);
    EXPECT_EQ(e.currency, std::nullopt);
    EXPECT_EQ(e.store, std::nullopt);
    EXPECT_EQ(e.copy_number, std::nullopt);
    EXPECT_EQ(e.condition, std::nullopt);
    EXPECT_EQ(e.location, std::nullopt);
    EXPECT_EQ(e.notes, std::nullopt);
    // The neutral value of this flag is true, unlike the flags of the work further down, which go
    // back to false.
    EXPECT_TRUE(e.on_shelf);
    EXPECT_TRUE(e.tag_ids.empty());
    // The file entry itself stays in the package; what goes is where the file is kept.
    ASSERT_EQ(e.files.size(), 1u);
    EXPECT_TRUE(e.files[0].locations.empty());

    const Work& w = bare->works[0];
    EXPECT_EQ(w.personal_rating, std::nullopt);
    EXPECT_FALSE(w.liked);
    EXPECT_TRUE(w.viewings.empty());
    EXPECT_EQ(w.watchlist, std::nullopt);
    EXPECT_EQ(w.notes, std::nullopt);
    EXPECT_EQ(w.category_id, std::nullopt);
    EXPECT_TRUE(w.tag_ids.empty());
    EXPECT_FALSE(w.outside_collection);
    // No record names a category or a tag any more, so the lists that would describe them are
    // empty too.
    EXPECT_TRUE(bare->categories.empty());
    EXPECT_TRUE(bare->tags.empty());

    // Everything else as stored: put the personal fields back and the two are equal.
    Edition restored = e;
    const Edition& full = kept->editions[0];
    // Shows that the stored edition really has something to strip; with an edition that was never
    // lent the comparison below would prove little.
    EXPECT_EQ(full.ownership, Ownership::Lent);
    EXPECT_EQ(full.lent_to, "Sam");
    restored.ownership = full.ownership;
    restored.lent_to = full.lent_to;
    restored.lent_on = full.lent_on;
    restored.purchase_date = full.purchase_date;
    restored.purchase_price_cents = full.purchase_price_cents;
    restored.currency = full.currency;
    restored.store = full.store;
    restored.copy_number = full.copy_number;
    restored.condition = full.condition;
    restored.location = full.location;
    restored.notes = full.notes;
    restored.on_shelf = full.on_shelf;
    restored.tag_ids = full.tag_ids;
    // The locations sit inside the file entries, so the whole list is put back at once.
    restored.files = full.files;
    EXPECT_EQ(restored, full);
    Work work = w;
    const Work& film_kept = kept->works[0];
    EXPECT_EQ(film_kept.personal_rating, 9);
    EXPECT_TRUE(film_kept.liked);
    EXPECT_EQ(film_kept.viewings.size(), 1u);
    work.personal_rating = film_kept.personal_rating;
    work.liked = film_kept.liked;
    work.viewings = film_kept.viewings;
    work.watchlist = film_kept.watchlist;
    work.notes = film_kept.notes;
    work.category_id = film_kept.category_id;
    work.tag_ids = film_kept.tag_ids;
    work.outside_collection = film_kept.outside_collection;
    EXPECT_EQ(work, film_kept);
    // Pictures, genres and people are not personal data and must be the same in both loads without
    // any copying back.
    EXPECT_EQ(bare->artworks, kept->artworks);
    EXPECT_EQ(bare->genres, kept->genres);
    EXPECT_EQ(bare->people, kept->people);
}

// Besides the edition and its film, the content lists just the languages, categories, tags, genres
// and people those records refer to, so that a package can be read without the rest of the
// library.
TEST_F(PackageContent, CarriesOnlyWhatItsRecordsName) {
    auto data = editions::load_edition_export(catalog(), lent_, true);
    ASSERT_TRUE(data);
    std::vector<std::string> languages, categories, tags, genres, people;
    for (const auto& l : data->languages) languages.push_back(l.code);
    for (const auto& c : data->categories) categories.push_back(c.name);
    for (const auto& t : data->tags) tags.push_back(t.name);
    EXPECT_EQ(languages, std::vector<std::string>{"tlh"}); // the film's and the track's; "en" is built in
    EXPECT_EQ(categories, (std::vector<std::string>{"Shelves", "Shelf A"}));
    // The order is not plain byte order, in which the capital F would put "Favourite" before
    // "boxed".
    EXPECT_EQ(tags, (std::vector<std::string>{"boxed", "Favourite"}));
    ASSERT_EQ(data->genres.size(), 1u);
    EXPECT_EQ(data->genres[0].name, "Horror");
    EXPECT_EQ(data->genres[0].tmdb_id, 27);
    EXPECT_TRUE(data->genres[0].aliases.empty());
    ASSERT_EQ(data->people.size(), 1u);
    EXPECT_EQ(data->people[0].id, ridley_);
    EXPECT_EQ(data->people[0].tmdb_id, 578);
    // The edition's artworks first, then the film's, in their order.
    std::vector<ArtworkRole> roles;
    for (const auto& a : data->artworks) roles.push_back(a.role);
    EXPECT_EQ(roles, (std::vector<ArtworkRole>{ArtworkRole::CoverFront, ArtworkRole::Poster, ArtworkRole::Backdrop}));
    // Empty even though personal data was asked for.
    EXPECT_TRUE(data->tmdb_snapshots.empty());

    // A fresh id names no stored edition. The answer is an error that tells which kind of record
    // was not found, not an empty content.
    auto missing = editions::load_edition_export(catalog(), new_id<EditionId>(), true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), "not_found");
    EXPECT_EQ(missing.error().entity(), "edition");
}

using PackageExport = PackageFixture;

TEST_F(PackageExport, OnePackageIsTheTargetAndReadsBackAsItsContent) {
    const auto target = out("A.zip");
    // With a single id the target is the package itself, with edition.json at its top level, and
    // not a zip that holds one package.
    auto result = editions::export_editions(catalog(), library(), {lent_}, target, true);
    ASSERT_TRUE(result) << result.error().message();
    // One edition and two images. The content of this edition lists three artworks, but the
    // package has one entry per image, not one per artwork.
    EXPECT_EQ(*result, (editions::EditionsExportResult{1, 2}));
    // The export writes beside the target under this name and moves the result over it, so after a
    // success nothing may be left there.
    EXPECT_FALSE(fs::exists(out("A.zip.partial")));

    const auto report = describe(target);
    EXPECT_EQ(report["bad"], nullptr);
    const auto& entries = report["entries"];
    ASSERT_EQ(entries.size(), 3u);
    std::vector<std::string> images = {
        *exports::image_entry_name(poster_.image.sha256, "png"), *exports::image_entry_name(cover_.image.sha256, "png")};
    // Image entries follow in the order of their names. The names come from digests, so whether
    // the poster or the cover is first is known only after sorting.
    std::sort(images.begin(), images.end());
    EXPECT_EQ(entries[0]["name"], "edition.json");
    EXPECT_EQ(entries[1]["name"], images[0]);
    EXPECT_EQ(entries[2]["name"], images[1]);
    EXPECT_EQ(entries[0]["pretty"], true);
    // Compared as an array, so the order of the members in the JSON text is checked too.
    EXPECT_EQ(entries[0]["keys"], Json::parse(R"(["format", "formatVersion", "appVersion", "exportedAt", "personal",
        "languages", "categories", "genres", "tags", "people", "works", "editions", "artworks", "tmdbSnapshots"])"));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Method 8 is deflate and 0 is stored. The JSON text is compressed; the PNG images, which
        // are compressed already, are taken as they are.
        EXPECT_EQ(entries[i]["method"], i == 0 ? 8 : 0) << i;
        // The first moment a zip can record, the same for every entry, so the time of the export
        // does not show here; it stands in the header of edition.json.
        EXPECT_EQ(entries[i]["date"], Json::parse("[1980, 1, 1, 0, 0, 0]")) << i;
        // A regular file, readable by everybody and writable by its owner. The system value 3
        // means Unix and is what makes readers take these bits as a Unix mode.
        EXPECT_EQ(entries[i]["mode"], "0o100644") << i;
        EXPECT_EQ(entries[i]["system"], 3) << i;
    }
    // A second reader, independent of Python's zipfile, tests the checksums of the entries.
    auto unzip = db_support::run({"unzip", "-tq", target.string()});
    EXPECT_EQ(unzip.status, 0) << unzip.out;
    // The entry name is also the path of the original below the library folder, so one string
    // finds both copies, and their bytes must be equal.
    EXPECT_EQ(export_test::python("import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]) == "
                                  "open(sys.argv[3], 'rb').read())",
                                  {target.string(), images[0], (library() / images[0]).string()}),
              "True\n");

    auto read = editions::read_package(target);
    ASSERT_TRUE(read) << read.error().message();
    // The answer has two layers, a possible error and then a possibly empty value. Both are
    // checked before the list inside is touched.
    ASSERT_TRUE(*read);
    ASSERT_EQ((*read)->size(), 1u);
    const auto& file = (**read)[0];
    EXPECT_EQ(file.header.format, "reelhaven-edition");
    EXPECT_EQ(file.header.format_version, 3u);
    EXPECT_EQ(file.header.app_version, "0.9.0-beta.19");
    EXPECT_TRUE(file.header.personal);
    EXPECT_GT(file.header.exported_at, 0);
    auto loaded = editions::load_edition_export(catalog(), lent_, true);
    ASSERT_TRUE(loaded);
    // Loaded with the same personal flag as the export, so writing and reading back must lose
    // nothing.
    EXPECT_EQ(file.data, *loaded);
}

// The originals replaced by a link to a file outside the library and by a FIFO: the package
// neither carries what the link points at nor waits on the FIFO; it leaves both out.
TEST_F(PackageExport, LinksAndSpecialFilesInTheStoreAreLeftOut) {
    const auto linked = media::original_path(library(), poster_.image.sha256, "png");
    const auto piped = media::original_path(library(), cover_.image.sha256, "png");
    // Both paths are dereferenced below, so each must exist first.
    ASSERT_TRUE(linked && piped);
    const auto secret = out("passwd");
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the export could follow the link.
    std::ofstream(secret) << "root:x:0:0:secret of the user";
    // The original has to go first: neither a link nor a FIFO can be created under a name that is
    // taken.
    fs::remove(*linked);
    fs::create_symlink(secret, *linked);
    fs::remove(*piped);
    // Opening a FIFO for reading normally waits for a writer, and there is none here. An export
    // that opened it that way would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(piped->c_str(), 0600), 0);

    const auto target = out("A.zip");
    auto result = editions::export_editions(catalog(), library(), {lent_}, target, true);
    ASSERT_TRUE(result) << result.error().message();
    const auto report = describe(target);
    ASSERT_EQ(report["entries"].size(), 1u);
    EXPECT_EQ(report["entries"][0]["name"], "edition.json");
    // Searching the raw archive works because images are stored uncompressed: had the file behind
    // the link been packed as one, its text would be readable in these bytes.
    EXPECT_EQ(export_test::read_file(target).find("secret of the user"), std::string::npos);
}

TEST_F(PackageExport, SeveralPackagesAreStoredEntriesWithNamesUniqueWithoutRegardToCase) {
    Work lower = make_work(WorkKind::Movie, "alien");
    lower.year = 1979;
    // This name gets its "DVD" from the medium, as there is no label, while the next edition gets
    // its "dvd" from the label. Names clash on the finished text, wherever its parts came from.
    const EditionId upper_dvd = edition_of({alien_}, std::nullopt, "DVD");
    const EditionId lower_dvd = edition_of({save(lower).id}, "dvd");
    const auto target = out("Export");
    // The edition named twice is exported once: a second copy would be imported as a second edition.
    auto result = editions::export_editions(catalog(), library(), {lent_, upper_dvd, lower_dvd, lent_}, target, false);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, (editions::EditionsExportResult{3, 2})); // the shared images counted once
    // The target has no extension, yet the temporary name would carry ".zip"; the target itself
    // keeps the name it was given.
    EXPECT_FALSE(fs::exists(out("Export.zip.partial")));

    const auto report = describe(target);
    EXPECT_EQ(report["bad"], nullptr);
    std::vector<std::string> names;
    for (const auto& e : report["entries"]) {
        names.push_back(e["name"]);
        // The packages are stored as they are, since their contents are already compressed where
        // that helps.
        EXPECT_EQ(e["method"], 0);
        EXPECT_EQ(e["date"], Json::parse("[1980, 1, 1, 0, 0, 0]"));
        EXPECT_EQ(e["mode"], "0o100644");
        EXPECT_EQ(e["bad"], nullptr);
        const auto& inner = e["entries"];
        ASSERT_FALSE(inner.empty());
        EXPECT_EQ(inner[0]["name"], "edition.json");
        for (const auto& i : inner) {
            EXPECT_EQ(i["date"], Json::parse("[1980, 1, 1, 0, 0, 0]"));
            EXPECT_EQ(i["mode"], "0o100644");
        }
    }
    // The third name takes 3 and not 2, because "alien (1979) - dvd (2).zip" would equal the
    // second name but for case. Each name keeps its own spelling.
    EXPECT_EQ(names, (std::vector<std::string>{"Alien (1979) - DVD.zip", "Alien (1979) - DVD (2).zip",
                                               "alien (1979) - dvd (3).zip"}));
    auto unzip = db_support::run({"unzip", "-tq", target.string()});
    EXPECT_EQ(unzip.status, 0) << unzip.out;

    // The zip of packages reads back as its three packages, in order.
    const auto renamed = out("Export.zip");
    fs::rename(target, renamed);
    auto read = editions::read_package(renamed);
    ASSERT_TRUE(read && *read) << (read ? "" : read.error().message());
    ASSERT_EQ((*read)->size(), 3u);
    // The packages stand in the order of the ids given, so the third is the lower-case one.
    EXPECT_EQ((**read)[2].data.editions[0].id, lower_dvd);
    EXPECT_FALSE((**read)[0].header.personal);
}

TEST_F(PackageExport, TwoNamesDifferingOnlyInCaseTakeANumber) {
    Work lower = make_work(WorkKind::Movie, "alien");
    lower.year = 1979;
    const EditionId a = edition_of({alien_}, std::nullopt, "DVD");
    const EditionId b = edition_of({save(lower).id}, "dvd");
    auto result = editions::export_editions(catalog(), library(), {a, b}, out("two.zip"), false);
    ASSERT_TRUE(result) << result.error().message();
    std::vector<std::string> names;
    // Kept in a variable on purpose: looping directly over describe(...)["entries"] would refer
    // into a temporary that, before C++23, is destroyed before the first round.
    const auto report = describe(out("two.zip"));
    for (const auto& e : report["entries"]) names.push_back(e["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Alien (1979) - DVD.zip", "alien (1979) - dvd (2).zip"}));
}

// An image the store lost is left out of its package with its artwork: the other packages and
// images are written, the count says what the packages hold and the answer names what was left out.
TEST_F(PackageExport, AnImageTheStoreLacksIsLeftOutAndNamed) {
    std::vector<EditionId> five;
    // Five editions of one film, so the film's images are shared by all the packages; the labels
    // "Copy 0" to "Copy 4" keep the names apart.
    for (int i = 0; i < 5; ++i) five.push_back(edition_of({alien_}, "Copy " + std::to_string(i)));
    const auto gone = picture(40);
    const auto kept = picture(41);
    // Both covers go to the third edition, so that one package has to lose one image and keep the
    // other.
    for (const auto* image : {&gone, &kept})
        ASSERT_TRUE(catalog().add_user_artwork(library(), ArtworkOwner::edition(five[2]), *image,
                                               ArtworkRole::CoverFront, std::nullopt, true));
    const auto gone_path = *media::original_path(library(), gone.image.sha256, "png");
    // Only the file goes. The catalogue still records the artwork, so the export finds the gap
    // when it looks for the image.
    fs::remove(gone_path);
    // The folder is the first two digits of the digest: a digest starting with "ab12" gives
    // "images/ab/ab12" and so on.
    const std::string gone_name = "images/" + gone.image.sha256.substr(0, 2) + "/" + gone.image.sha256 + ".png";

    const auto target = out("Films.zip");
    auto result = editions::export_editions(catalog(), library(), five, target, true);
    ASSERT_TRUE(result) << result.error().message();
    // The edition that lost its image still counts as exported.
    EXPECT_EQ(result->editions, 5u);
    EXPECT_EQ(result->images_left_out, std::vector<std::string>{gone_name});
    EXPECT_NE(json::to_compact(*result).find("\"imagesLeftOut\""), std::string::npos);
    auto read = editions::read_package(target);
    ASSERT_TRUE(read && *read) << (read ? "" : read.error().message());
    ASSERT_EQ((*read)->size(), 5u);
    // A set, because the film's images turn up in each package while the result counts an image
    // once.
    std::set<std::string> digests;
    for (const auto& package : **read)
        for (const auto& artwork : package.data.artworks) digests.insert(artwork.image.sha256);
    EXPECT_FALSE(digests.contains(gone.image.sha256)) << "no artwork names an image its package lacks";
    EXPECT_TRUE(digests.contains(kept.image.sha256));
    EXPECT_EQ(result->images, static_cast<std::uint32_t>(digests.size()));
}

TEST_F(PackageExport, AFailureLeavesTheTargetAsItWasAndNoTemporaryFile) {
    const auto target = out("Films.zip");
    // Gives the target known content, so any write to it before the export has succeeded would
    // show.
    export_test::write_file(target, "the previous export");
    struct Case {
        const char* what;
        std::vector<EditionId> ids;
        std::optional<FsOp> fault;
        std::string code;
    } cases[] = {
        {"the one package cannot be forced to disk", {lent_}, FsOp::Sync, "io"},
        {"the one package cannot be moved over the target", {lent_}, FsOp::Rename, "io"},
        {"the zip of packages cannot be written", {lent_, lent_}, FsOp::Write, "io"},
        {"no identifier", {}, std::nullopt, "validation"},
    };
    for (const auto& c : cases) {
        std::optional<Fault> fault;
        // Stays empty for the case without identifiers, which must be refused with the disk
        // working normally.
        if (c.fault) fault.emplace(*c.fault, EIO);
        auto result = editions::export_editions(catalog(), library(), c.ids, target, true);
        // Ends the fault before the checks, which use the disk themselves.
        fault.reset();
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().code(), c.code) << c.what;
        EXPECT_EQ(export_test::read_file(target), "the previous export") << c.what;
        EXPECT_FALSE(fs::exists(out("Films.zip.partial"))) << c.what;
    }
    auto none = editions::export_editions(catalog(), library(), {}, target, true);
    ASSERT_FALSE(none);
    // The refusal names the input at fault, with a single issue on "ids".
    ASSERT_EQ(none.error().issues().size(), 1u);
    EXPECT_EQ(none.error().issues()[0], Issue::error("ids", IssueCode::Required));

    // An existing target is replaced once an export succeeds.
    ASSERT_TRUE(editions::export_editions(catalog(), library(), {lent_}, target, true));
    // The same target and edition as above, now without a fault, so the refusals came from the
    // faults and not from the existing file.
    EXPECT_NE(export_test::read_file(target), "the previous export");
}
