// The metadata-source commands over an in-process source: the answers and failures of search, merge
// and image import, the catalogue left unlocked while a source is asked, a library switched during a
// download, and the fetch through an import profile with a stand-in bridge. Also the address check
// and the conversion of an extension's details answer.
#include <atomic>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <vips/vips8>

#include "catalog_core/catalog/image_codec.hpp"
#include "catalog_core/catalog/image_store.hpp"
#include "commands_test_support.hpp"
#include "../../catalog-core/tests/catalog/image_test_support.hpp"
#include "prepare_plugin.wasm.h"
#include "reelhaven/commands/sources.hpp"
#include "reelhaven/sources/extension_source.hpp"
#include "reelhaven/sources/profile_fetch.hpp"

namespace {

namespace cc = catalog_core;
namespace eh = extension_host;
namespace sc = reelhaven::commands::source_commands;
using commands_test::id;
using nlohmann::json;
namespace fs = std::filesystem;
using reelhaven::commands::ProfileOutcome;
using reelhaven::commands::ProfileSourceState;
using reelhaven::commands::extension_commands::SourceEntry;

// Gives the image commands real encoded bytes that a decoder accepts. The import test also passes
// plain text and an oversized string, to reach the two failures that a picture made here cannot
// cause.
std::string jpeg(int width, int height) { return image_test::jpeg(image_test::solid(width, height, {30, 90, 170})); }

// ---- the address check and the conversion

TEST(AllowedLink, HostsAndRefusedForms) {
    // One exact host, one wildcard written with a capital, and a bare star. Hosts compare without
    // regard to case, so cdn.allowed.org passes under the second entry. The bare star grants
    // nothing: image.example.org.evil.test is still refused with it in the list.
    const std::vector<std::string> hosts{"image.example.org", "*.Allowed.org", "*"};
    // The refused forms are mostly hosts that end in .allowed.org as plain text but hold a
    // character such as a backslash, an at sign, a percent sign, a space or a tab, so that a URL
    // parser might read another host. The same at sign and percent sign after the first slash do
    // no harm, as the a@b%20.jpg case shows.
    struct Case {
        std::string address;
        bool passes;
    } cases[] = {
        {"https://image.example.org/t/p/w500/a.jpg", true},
        {"https://IMAGE.Example.org/a.jpg", true}, // passes unchanged, capitals included
        {"https://image.example.org", true},
        {"https://image.example.org?x=1", true},
        {"http://image.example.org/a.jpg", false},
        {"HTTPS://image.example.org/a.jpg", false},
        {"https://cdn.allowed.org/a.jpg", true},
        {"https://a.b.allowed.org/a.jpg", true},
        {"https://allowed.org/a.jpg", false},     // the domain itself
        {"https://notallowed.org/a.jpg", false},  // the same letters without the dot
        {"https://image.example.org:8443/a.jpg", false},
        {"https://user@image.example.org/a.jpg", false},
        {"https://evil.example\\.allowed.org/p.jpg", false},
        {"https://evil.example@cdn.allowed.org/p.jpg", false},
        {"https://evil.example%2F.allowed.org/p.jpg", false},
        {"https://evil.example .allowed.org/p.jpg", false},
        {"https://evil.example\t.allowed.org/p.jpg", false},
        {std::string("https://evil.example\0.allowed.org/p.jpg", 38), false},
        {"https://cdn.allowed.org/a@b%20.jpg", true}, // past the host, those characters are the path's
        {"https://image.example.org.evil.test/a.jpg", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto got = reelhaven::commands::extension_commands::allowed_link(hosts, c.address);
        EXPECT_EQ(got.has_value(), c.passes) << c.address;
        // A passing address comes back exactly as it was given. The check decides and does not
        // normalise, so even the capitals of IMAGE.Example.org survive.
        if (got) EXPECT_EQ(*got, c.address);
    }
    // An empty host list permits nothing; it does not mean that every host is allowed.
    EXPECT_FALSE(reelhaven::commands::extension_commands::allowed_link({}, "https://image.example.org/a.jpg"));
}

// One answer that mixes entries the conversion keeps with entries it must drop or weaken. Both
// halves of the conversion test start from it, so changing an entry here shifts the expected
// counts there.
eh::WorkDetails film_answer() {
    eh::WorkDetails d;
    d.id = "603";
    d.kind = eh::ImportKind::Movie;
    d.ids = {{"imdb", "tt0133093"}};
    d.original_title = "The Matrix";
    d.year = 1999;
    // Four credits go in and two come out. The role "actor" is not a known word, and "Director"
    // fails because roles are matched with their case; only "cast" and "director" remain.
    d.credits = {{"6384", "Keanu Reeves", "cast", "Neo"}, {"1", "A", "actor", std::nullopt},
                 {"2", "B", "Director", std::nullopt}, {"9339", "Lana Wachowski", "director", std::nullopt}};
    // The second release spells its kind with a capital. Unlike a credit with an unknown role, it
    // is kept with its date and loses only the kind.
    d.releases = {{"1999-03-31", "US", "theatrical", std::nullopt}, {"1999-06-23", "FR", "Theatrical", "x"}};
    // Against the single host img.fixture.test, the first poster passes, the second is refused for
    // plain http and the third for its host.
    d.images.posters = {{"/p1.jpg", "https://img.fixture.test/p1.jpg", "en", 500, 750},
                        {"/p2.jpg", "http://img.fixture.test/p2.jpg", std::nullopt, 500, 750},
                        {"/p3.jpg", "https://elsewhere.test/p3.jpg", std::nullopt, 1, 1}};
    d.images.backdrops = {{"/b1.jpg", "https://img.fixture.test/b1.jpg", std::nullopt, 1280, 720}};
    d.poster = "/p2.jpg"; // its preview is refused
    d.backdrop = "/b1.jpg";
    // The field is repeated on purpose: the conversion hands the list on as it is, without
    // removing duplicates.
    d.fields = {cc::ImportField::Year, cc::ImportField::Year};
    return d;
}

TEST(ExtensionSourceConversion, TheRecordOfADetailsAnswer) {
    using reelhaven::sources::ExtensionSource;
    using reelhaven::sources::SourceDescription;
    const std::vector<std::string> hosts{"img.fixture.test"};
    // The braces hold the id, the tracked providers, the permitted image hosts and the pair of
    // providers by kind. The null last argument is enough because convert only reshapes the answer
    // it is given.
    ExtensionSource source({"org.fixture", {}, hosts, std::nullopt}, "en", nullptr);
    const auto f = source.convert(film_answer());
    EXPECT_EQ(f.work.source, "org.fixture");
    EXPECT_EQ(f.work.id, "603");
    ASSERT_EQ(f.work.credits.size(), 2u);
    EXPECT_EQ(f.work.credits[0].role, cc::CreditRole::Cast);
    EXPECT_EQ(f.work.credits[1].role, cc::CreditRole::Director);
    ASSERT_EQ(f.work.releases.size(), 2u);
    EXPECT_EQ(f.work.releases[0].kind, cc::ReleaseKind::Theatrical);
    // An unknown kind becomes an empty value and the release stays, so a spelling the program does
    // not know costs no date.
    EXPECT_EQ(f.work.releases[1].kind, std::nullopt);
    EXPECT_EQ(f.work.releases[1].date, "1999-06-23");
    ASSERT_EQ(f.posters.size(), 1u);
    EXPECT_EQ(f.posters[0].reference, "/p1.jpg");
    EXPECT_EQ(f.posters[0].source, "org.fixture");
    // The answer chose /p2.jpg, which did not survive the address check, so the choice is cleared
    // and does not point at a poster missing from the list. The backdrop choice stays because
    // /b1.jpg passed.
    EXPECT_EQ(f.work.poster, std::nullopt);
    EXPECT_EQ(f.work.backdrop, "/b1.jpg");
    EXPECT_EQ(f.fields, (std::vector<cc::ImportField>{cc::ImportField::Year, cc::ImportField::Year}));
    EXPECT_EQ(f.work.ids, (std::vector<cc::ImportedId>{{"imdb", "tt0133093"}}));

    // How provider and tracked are derived. Without a provider pair both fall back to the source
    // id. With a pair, the kind picks the provider and tracked holds both names once, so "same"
    // and "same" give one entry. An explicit tracked list wins over the pair but leaves provider
    // alone: {"a", "b"} is tracked while provider is still "tmdb".
    struct Case {
        std::vector<std::string> tracked;
        std::optional<eh::Providers> providers;
        eh::ImportKind kind;
        std::string provider;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, std::nullopt, eh::ImportKind::Movie, "org.fixture", {"org.fixture"}},
        {{}, eh::Providers{"tmdb", "tmdb_tv"}, eh::ImportKind::Movie, "tmdb", {"tmdb", "tmdb_tv"}},
        {{}, eh::Providers{"tmdb", "tmdb_tv"}, eh::ImportKind::Series, "tmdb_tv", {"tmdb", "tmdb_tv"}},
        {{}, eh::Providers{"same", "same"}, eh::ImportKind::Series, "same", {"same"}},
        {{"a", "b"}, eh::Providers{"tmdb", "tmdb_tv"}, eh::ImportKind::Movie, "tmdb", {"a", "b"}},
    };
    for (const auto& c : cases) {
        ExtensionSource s({"org.fixture", c.tracked, hosts, c.providers}, "en", nullptr);
        // A fresh copy for each case, since the kind is overwritten and must not carry over into
        // the next one.
        auto answer = film_answer();
        answer.kind = c.kind;
        const auto work = s.convert(answer).work;
        EXPECT_EQ(work.provider, c.provider);
        EXPECT_EQ(work.tracked, c.expected) << c.provider;
    }
}

// Over the real extension host: the test plug-in as a source, then turned off, and one without a
// source part.
TEST(ExtensionSourceOverTheHost, OpeningAndAFailedCall) {
    shell_test::TempDir dir;
    // Writes an installed extension as a folder with a manifest and the plug-in's module. The
    // source part is pasted in just before the closing brace of the manifest, so it must be empty
    // or begin with a comma to leave valid JSON.
    auto install = [&](const std::string& id, const std::string& source_part) {
        const auto folder = dir / "extensions" / id;
        shell_test::write_file(folder / "manifest.json",
                               R"({"id":")" + id + R"(","name":"F","version":"1","api":1,"description":{"en":"F"},)"
                               R"("hosts":["img.fixture.test"],"provides":["status","search","details"])" + source_part + "}");
        shell_test::write_file(folder / "extension.wasm",
                               std::string(reinterpret_cast<const char*>(prepare_plugin_wasm), prepare_plugin_wasm_len));
    };
    install("films", R"(,"source":{"name":"Film source","attribution":{"en":"Data"},"providers":{"movie":"fm","series":"fs"}})");
    install("plain", "");
    reelhaven::shell::StateInputs in{dir / "settings.json", {dir / "library"}, std::nullopt, {},
                                     std::make_shared<reelhaven::shell::secrets::MemoryStore>(), {},
                                     std::vector<eh::BuiltInPackage>{}};
    // The extensions are written before this call, so they are already on disk when the state is
    // created.
    auto state = reelhaven::shell::AppState::create(std::move(in));
    ASSERT_TRUE(state);
    auto opened = reelhaven::sources::ExtensionSource::open(**state, "films");
    ASSERT_TRUE(opened);
    auto details = (*opened)->details("603", cc::ImportKind::Movie, {});
    // The manifest promises "details" and opening succeeds, yet the call itself fails. Opening a
    // source therefore does not prove that its functions answer; that failure arrives as
    // source.failed with the plug-in's text inside the message.
    ASSERT_FALSE(details);
    EXPECT_EQ(details.error().code(), "source.failed");
    EXPECT_NE(details.error().message().find("no details"), std::string::npos) << details.error().message();
    // The same module under a manifest without a source part cannot be opened as a source, and
    // neither can an id that was not installed.
    EXPECT_FALSE(reelhaven::sources::ExtensionSource::open(**state, "plain"));
    EXPECT_FALSE(reelhaven::sources::ExtensionSource::open(**state, "missing"));
    // Turning the extension off changes only the settings; its files stay where they are. The
    // refusal below therefore comes from the disabled set, as the same id opened a moment ago.
    ASSERT_TRUE((*state)->update_settings([](cc::AppSettings& s) -> cc::Result<void> {
        s.disabled_extensions.insert("films");
        return {};
    }));
    EXPECT_FALSE(reelhaven::sources::ExtensionSource::open(**state, "films"));
}

// ---- an in-process source

struct Script {
    // Guards the list of calls, because a command may reach the source from another thread than
    // the test. The scripted answers have no lock of their own, so a test must set them while no
    // call is running.
    std::mutex mutex;
    std::vector<std::string> calls;
    // An id that is absent here answers source.failed with "no such work" and the id, so a failing
    // details call needs no entry.
    std::map<std::string, cc::Result<cc::FetchedWork>> details; // by id
    cc::Result<std::vector<cc::SourceHit>> hits = std::vector<cc::SourceHit>{};
    cc::Result<std::optional<std::string>> found = std::optional<std::string>{};
    std::string image;
    std::function<void()> during; // runs inside details and image
    // Makes search throw where it would otherwise return an error, to exercise the command's
    // handling of exceptions. The other functions ignore it.
    bool throws = false;

    void note(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    // Returns a copy taken under the lock, so the caller can compare it while the source goes on
    // recording.
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

// Holds only a name and a shared script. Several sources, or several openings of one, write into
// the same log in the order of the calls, and the name at the front of each entry tells them
// apart.
class FakeSource : public cc::MetadataSource {
public:
    FakeSource(std::string name, std::shared_ptr<Script> script) : name_(std::move(name)), s_(std::move(script)) {}
    cc::Result<std::vector<cc::SourceHit>> search(std::string_view query, std::optional<std::int32_t> year,
                                                  cc::ImportKind kind, std::string_view language) override {
        // Recorded before the answer is chosen, so a search that throws or fails still appears in
        // the log. A missing year is written as a dash.
        s_->note(fmt::format("{} search {} {} {} {}", name_, query, year ? std::to_string(*year) : "-",
                             cc::enum_text(kind), language));
        if (s_->throws) throw std::runtime_error("the task stopped");
        return s_->hits;
    }
    cc::Result<cc::FetchedWork> details(std::string_view id, cc::ImportKind, const cc::ImportOptions&) override {
        s_->note(fmt::format("{} details {}", name_, id));
        // The lock taken by note is already released here, so the hook may block or call back into
        // the program while other threads still use the log.
        if (s_->during) s_->during();
        auto it = s_->details.find(std::string(id));
        if (it == s_->details.end()) return tl::unexpected(cc::source_failed("no such work " + std::string(id)));
        return it->second;
    }
    cc::Result<std::string> image(std::string_view reference) override {
        s_->note(fmt::format("{} image {}", name_, reference));
        if (s_->during) s_->during();
        return s_->image;
    }
    cc::Result<std::optional<std::string>> find(cc::ImportKind, const std::vector<cc::ImportedId>& links) override {
        std::string listed;
        // Each link brings its own leading space, so the entry reads "a find" for no links and "a
        // find imdb=tt1" for one. The order is that of the list, which lets the tests check how
        // the links accumulate.
        for (const auto& l : links) listed += " " + l.provider + "=" + l.value;
        s_->note(fmt::format("{} find{}", name_, listed));
        return s_->found;
    }

private:
    std::string name_;
    std::shared_ptr<Script> s_;
};

// Builds a record with one provider, one poster and the given links. The links drive the profile
// tests: they are how a first record tells the next sources which work is meant.
cc::FetchedWork fetched(std::string source, std::string provider, std::string work_id,
                        std::vector<cc::ImportedId> ids = {}) {
    cc::FetchedWork f;
    f.work.source = std::move(source);
    f.work.provider = std::move(provider);
    // Read from the record, since the parameter was moved from in the line before. The poster
    // below takes its source from the record for the same reason.
    f.work.tracked = {f.work.provider};
    f.work.id = std::move(work_id);
    f.work.ids = std::move(ids);
    f.work.original_title = "The Matrix";
    f.work.year = 1999;
    f.work.overview = "A hacker learns the truth.";
    f.posters = {{f.work.source, "/p1.jpg", "https://img.fixture.test/p1.jpg", std::nullopt, 500, 750}};
    return f;
}

// The film provider equals the id, while the series provider gets "_tv" added. A link such as
// second=S1 thus names a work for a film but nothing for a series. Leaving needs empty marks the
// source as ready.
SourceEntry entry(std::string id, std::optional<std::string> needs = std::nullopt) {
    SourceEntry e;
    e.id = id;
    e.name = "Name of " + id;
    e.movie_provider = id;
    e.series_provider = id + "_tv";
    e.needs = std::move(needs);
    return e;
}

class SourceCommands : public commands_test::Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        install();
    }
    // The seams outlive a single test and their closures capture this fixture, so they must be
    // replaced before it is destroyed; a later call would otherwise use a dangling pointer.
    void TearDown() override { sc::set_seams(sc::default_seams()); }
    void install() {
        sc::set_seams({[this](reelhaven::shell::AppState&, std::string_view id)
                           -> reelhaven::commands::CommandResult<cc::BoxedSource> {
                           // Checked against opened_ and not against listed_. The two are
                           // separate, so a source can be listed without being openable, or the
                           // reverse.
                           if (!opened_.count(std::string(id)))
                               return tl::unexpected(reelhaven::commands::extension_source::unknown_source(id));
                           return std::make_unique<FakeSource>(std::string(id), script_);
                       },
                       [this](reelhaven::shell::AppState&) { return listed_; },
                       [this](reelhaven::shell::AppState&) -> reelhaven::sources::LinksBridge {
                           return [this](cc::ImportKind, const std::vector<cc::ImportedId>& links)
                                      -> cc::Result<std::vector<cc::ImportedId>> {
                               // Records only how many links it was given, which is enough to see
                               // when the bridge was asked and how far the links had grown.
                               script_->note(fmt::format("bridge {}", links.size()));
                               return bridged_;
                           };
                       }});
    }
    // Doubled braces are how fmt writes a literal brace. The draft names no year, so a year in a
    // merged result must have come from the source.
    std::string draft() const { return fmt::format(R"({{"id":"{}","kind":"movie","originalTitle":"Matrix"}})", id(1)); }
    // The work id is fixed to the first one, so a test that expects an import to succeed must save
    // that film beforehand.
    std::string import_args(const std::string& reference, bool main = false, const std::string& role = "poster") {
        return json({{"source", "fx"}, {"workId", id(1)}, {"reference", reference}, {"role", role}, {"main", main}}).dump();
    }
    std::vector<std::string> artworks() {
        return column("SELECT original_name FROM artwork WHERE deleted_at IS NULL ORDER BY position");
    }

    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    std::set<std::string> opened_{"fx", "second", "third"};
    std::vector<SourceEntry> listed_{entry("fx"), entry("second"), entry("third")};
    std::vector<cc::ImportedId> bridged_;
};

TEST_F(SourceCommands, ListAndSearch) {
    listed_ = {entry("fx", "setting")};
    const auto list = ok("sources_list");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["ready"], false);
    EXPECT_EQ(list[0]["needs"], "setting");
    listed_.clear();
    EXPECT_EQ(call("sources_list"), "ok []");

    script_->hits = std::vector<cc::SourceHit>{{"603", "Matrix", "The Matrix", 1999, std::nullopt, std::nullopt}};
    // The kind "tv" is accepted from the caller and reaches the source as "series", as the
    // recorded call shows. Missing values of a hit are written as null and not left out.
    EXPECT_EQ(call("source_search", R"({"source":"fx","query":"matrix","year":1999,"kind":"tv","language":"de-DE"})"),
              R"(ok [{"id":"603","title":"Matrix","originalTitle":"The Matrix","year":1999,"overview":null,"poster":null}])");
    // Without a language: the library's data language, chosen now from the interface language.
    ok("source_search", R"({"source":"fx","query":"matrix","kind":"movie","language":null})");
    EXPECT_EQ(script_->taken(), (std::vector<std::string>{"fx search matrix 1999 series de-DE", "fx search matrix - movie en-US"}));

    struct Case {
        std::string args;
        std::string reply;
    } cases[] = {
        {R"({"source":"nope","query":"q","kind":"movie"})",
         R"(rejected {"code":"source.unknown","message":"no source of metadata nope","issues":[]})"},
        {R"({"source":"fx","query":"q","kind":"movie","year":3000000000})", "rejected \"invalid args `year`"},
    };
    // Only the beginning is compared, because the text after the argument's name in a parse error
    // belongs to the JSON library. The year 3000000000 is above 2147483647, the largest 32-bit
    // signed value, and is rejected instead of wrapping round.
    for (const auto& c : cases) EXPECT_EQ(call("source_search", c.args).substr(0, c.reply.size()), c.reply);

    script_->hits = tl::unexpected(cc::source_failed("the service said 401"));
    EXPECT_EQ(call("source_search", R"({"source":"fx","query":"q","kind":"movie"})"),
              R"(rejected {"code":"source.failed","message":"the service said 401","issues":[]})");
    // The scripted error is still in place, but the exception comes first. It becomes a network
    // error with its text, while an error the source returns keeps its own code.
    script_->throws = true;
    EXPECT_EQ(call("source_search", R"({"source":"fx","query":"q","kind":"movie"})"),
              R"(rejected {"code":"network","message":"network error: the task stopped","issues":[]})");
}

TEST_F(SourceCommands, SearchWithALanguageNeedsNoLibrary) {
    start(true);
    install();
    // With a language in the arguments the search has nothing to look up in a library. Without one
    // it needs the library's data language, and so the next call is refused with
    // library.unavailable.
    EXPECT_EQ(call("source_search", R"({"source":"fx","query":"q","kind":"movie","language":"fr-FR"})"), "ok []");
    EXPECT_EQ(call("source_search", R"({"source":"fx","query":"q","kind":"movie"})"),
              R"(rejected {"code":"library.unavailable","message":"no library is open","issues":[]})");
    // An unknown source is answered before the settings are read.
    EXPECT_EQ(call("source_merge", json({{"source", "nope"}, {"draft", json::parse(draft())}, {"id", "603"}, {"kind", "movie"}}).dump()),
              R"(rejected {"code":"source.unknown","message":"no source of metadata nope","issues":[]})");
}

TEST_F(SourceCommands, MergeLeavesTheCatalogueFreeWhileTheSourceAnswers) {
    script_->details.emplace("603", fetched("fx", "fx", "603", {{"imdb", "tt0133093"}}));
    // The first promise tells the test that the source has been entered; the second lets it go on.
    // Together they fix the order of the two threads without any sleeping.
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    // A promise can be fulfilled once, so this hook fits exactly one details call. It has to be
    // taken away before the second merge below, or set_value would throw.
    script_->during = [&] {
        entered.set_value();
        released.wait();
    };
    const auto args = json({{"source", "fx"}, {"draft", json::parse(draft())}, {"id", "603"}, {"kind", "movie"}}).dump();
    // Runs on its own thread because the call blocks inside the source until the test releases it.
    auto reply = std::async(std::launch::async, [&] { return raw_call("source_merge", args); });
    entered.get_future().wait();
    // If the merge held the lock during details, this save would wait for the merge and the merge
    // for the release two lines down, and the test would hang.
    save_movie(2, "Another"); // takes the catalogue lock while the source is still being asked
    release.set_value();
    const auto answered = reply.get();
    ASSERT_TRUE(answered.ok) << answered.json;
    const auto merge = json::parse(answered.json);
    // The draft came without a year, so 1999 shows that an empty field is filled from the fetched
    // record.
    EXPECT_EQ(merge["local"]["year"], 1999);
    EXPECT_EQ(merge["images"]["posters"][0]["reference"], "/p1.jpg");
    EXPECT_EQ(merge["imports"].size(), 1u);

    script_->during = nullptr;
    EXPECT_EQ(call("source_merge", json({{"source", "fx"}, {"draft", json::parse(draft())}, {"id", "404"}, {"kind", "movie"}}).dump()),
              R"(rejected {"code":"source.failed","message":"no such work 404","issues":[]})");
}

TEST_F(SourceCommands, ImageImportStoresOnceAndFindsItAgain) {
    save_movie(1, "Matrix");
    script_->image = jpeg(200, 300);
    EXPECT_EQ(call("source_import_image", import_args("a.jpg", false, "cover_front")),
              R"(rejected {"code":"validation","message":"validation failed: [Issue { path: \"role\", code: InvalidFormat, severity: Error }]","issues":[{"path":"role","code":"invalid_format","severity":"error"}]})");
    // The bad role was found before the source was asked, so a wrong argument costs no download.
    EXPECT_TRUE(script_->taken().empty());

    // The leading slashes go to the source as given but are stripped from the stored name. That is
    // why the later import of "a.jpg" finds this picture again.
    const auto first = ok("source_import_image", import_args("//a.jpg"));
    EXPECT_EQ(first["source"], "fx");
    const std::string digest = first["image"]["sha256"];
    // The file is named by the digest of its contents, in a folder named by the first two
    // characters of that digest.
    EXPECT_TRUE(fs::exists(tmp_ / "library" / "images" / digest.substr(0, 2) / (digest + ".jpg")));
    // The second time nothing is downloaded, and the source need not be there any more.
    opened_.clear();
    // With no source left to open, this can succeed only if the stored picture is looked for
    // before the source is opened. It returns the same id, and the artwork table still has one
    // row.
    const auto again = ok("source_import_image", import_args("a.jpg", true));
    EXPECT_EQ(again["id"], first["id"]);
    EXPECT_EQ(artworks(), std::vector<std::string>{"a.jpg"});
    EXPECT_EQ(script_->taken(), std::vector<std::string>{"fx image //a.jpg"});

    // The references below are new and have to be downloaded, so the source must be there again.
    opened_.insert("fx");
    // One byte over the limit. The content is no image either, yet the answer is about the size,
    // so the length is checked before anything is decoded.
    script_->image = std::string(sc::kMaxSourceImageBytes + 1, 'x');
    EXPECT_EQ(call("source_import_image", import_args("big.jpg")),
              R"(rejected {"code":"source.failed","message":"the image is larger than 50 MiB","issues":[]})");
    script_->image = "not an image";
    // Skips the nine characters of "rejected " to reach the JSON behind it.
    EXPECT_EQ(json::parse(call("source_import_image", import_args("bad.jpg")).substr(9))["code"], "image.unsupported");
    // Neither failed import left a row behind; the list is as it was after the first success.
    EXPECT_EQ(artworks(), std::vector<std::string>{"a.jpg"});
}

TEST_F(SourceCommands, ALibrarySwitchDuringTheDownload) {
    save_movie(1, "Matrix");
    script_->image = jpeg(60, 90);
    // Runs inside the source's image call, between the start of the import and the moment it would
    // store the picture. The open library is replaced there by another one.
    script_->during = [&] {
        auto held = state_->lock_catalog_for_read();
        auto other = cc::Catalog::open(tmp_ / "other");
        // A fatal assertion leaves only this lambda. The switch would then not happen, and the
        // expected reply below would fail as well.
        ASSERT_TRUE(other);
        state_->set_place(held, std::move(*other), tmp_ / "other");
    };
    // The download succeeded, but the picture was meant for the library that was open at the
    // start. The import notices the change and stores nothing, since the work id belongs to the
    // earlier library.
    EXPECT_EQ(call("source_import_image", import_args("a.jpg")),
              R"(rejected {"code":"library.changed","message":"another library was opened meanwhile","issues":[]})");
    EXPECT_TRUE(artworks().empty());
}

// ---- through an import profile

class ProfileFetch : public ::testing::Test {
protected:
    // The third part of a profile source is either the opened source or the reason it cannot be
    // used. This one fills in the source, the next helper the reason, with no provider.
    reelhaven::sources::ProfileSource available(std::string id, std::string provider) {
        return {id, std::move(provider), cc::BoxedSource(std::make_unique<FakeSource>(id, script_))};
    }
    reelhaven::sources::ProfileSource unavailable(std::string id, std::string reason) {
        return {id, "", std::move(reason)};
    }
    // The id 603 belongs to the first source of the list. The others have to be reached through
    // links, their own find or the bridge.
    cc::Result<reelhaven::sources::ProfileFetch> fetch(std::vector<reelhaven::sources::ProfileSource> sources) {
        return reelhaven::sources::profile::fetch(std::move(sources), "603", cc::ImportKind::Movie, {},
                                                  [this](cc::ImportKind, const std::vector<cc::ImportedId>& links)
                                                      -> cc::Result<std::vector<cc::ImportedId>> {
                                                      script_->note(fmt::format("bridge {}", links.size()));
                                                      return bridged_;
                                                  });
    }
    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    // A result and not a plain list as in the command fixture, so that a test can make the bridge
    // itself fail.
    cc::Result<std::vector<cc::ImportedId>> bridged_ = std::vector<cc::ImportedId>{};
};

TEST_F(ProfileFetch, Outcomes) {
    // The first record names imdb twice and tmdb with a blank value.
    script_->details.emplace("603", fetched("a", "a", "603", {{"imdb", "tt1"}, {"imdb", "tt2"}, {"tmdb", "  "}}));
    script_->details.emplace("tt1", fetched("imdb", "imdb", "tt1", {{"wiki", "Q1"}}));
    script_->details.emplace("Q1", fetched("wiki", "wiki", "Q1"));
    // The imdb record already brought wiki=Q1, so this answer adds nothing. The links stay at
    // three, which is why the last available source does not ask the bridge again.
    bridged_ = std::vector<cc::ImportedId>{{"wiki", "Q1"}};
    {
        auto got = fetch([&] {
            std::vector<reelhaven::sources::ProfileSource> v;
            v.push_back(available("a", "a"));
            v.push_back(available("imdb", "imdb")); // known provider: no find
            v.push_back(available("tmdb", "tmdb")); // find, then the bridge, still nothing
            v.push_back(available("other", "other")); // find; the links did not grow, so no bridge
            v.push_back(unavailable("off", "setting"));
            return v;
        }());
        ASSERT_TRUE(got);
        // There is one outcome for each source, in the order of the profile, including the
        // unavailable one with its reason. A source without a match is an outcome and does not
        // stop the rest.
        EXPECT_EQ(got->outcomes, (std::vector<ProfileOutcome>{
                                     {"a", ProfileSourceState::Used, "603", std::nullopt},
                                     {"imdb", ProfileSourceState::Used, "tt1", std::nullopt},
                                     {"tmdb", ProfileSourceState::NotFound, std::nullopt, std::nullopt},
                                     {"other", ProfileSourceState::NotFound, std::nullopt, std::nullopt},
                                     {"off", ProfileSourceState::Unavailable, std::nullopt, "setting"}}));
        EXPECT_EQ(got->works.size(), 2u);
        EXPECT_EQ(script_->taken(), (std::vector<std::string>{"a details 603", "imdb details tt1",
                                                              "tmdb find a=603 imdb=tt1 wiki=Q1", "bridge 3",
                                                              "other find a=603 imdb=tt1 wiki=Q1"}));
    }
    // Each block compares the whole log, so the calls of the block before must go.
    script_->calls.clear();
    {
        // The bridge answers the provider of the next source; its details fail.
        bridged_ = std::vector<cc::ImportedId>{{"late", "L9"}};
        // A failing find does not end the attempt: the bridge is still asked. For "late" it
        // supplies L9 and the error is forgotten; for "none" nothing turns up and the error
        // becomes the message of a notFound outcome.
        script_->found = tl::unexpected(cc::source_failed("find is down"));
        std::vector<reelhaven::sources::ProfileSource> v;
        v.push_back(available("a", "a"));
        v.push_back(available("late", "late"));
        v.push_back(available("none", "none"));
        auto got = fetch(std::move(v));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->outcomes[1], (ProfileOutcome{"late", ProfileSourceState::Failed, "L9", "no such work L9"}));
        EXPECT_EQ(got->outcomes[2], (ProfileOutcome{"none", ProfileSourceState::NotFound, std::nullopt, "find is down"}));
        // The bridge is asked with two links and adds late=L9. The last source sees three links
        // but does not ask again, so growth that came from the bridge itself is no reason for
        // another call. L9 also stays a known link although its details failed.
        EXPECT_EQ(script_->taken(), (std::vector<std::string>{"a details 603", "late find a=603 imdb=tt1", "bridge 2",
                                                              "late details L9", "none find a=603 imdb=tt1 late=L9"}));
    }
    script_->calls.clear();
    {
        // A failing bridge adds nothing and is not asked again while the links stay the same.
        bridged_ = tl::unexpected(cc::source_failed("wikidata is down"));
        script_->found = std::optional<std::string>{" x "};
        std::vector<reelhaven::sources::ProfileSource> v;
        v.push_back(available("a", "a"));
        v.push_back(available("f", "f"));
        auto got = fetch(std::move(v));
        ASSERT_TRUE(got);
        // The id from find is used and reported as it came, spaces included. The message has two
        // spaces because one belongs to the sentence and one to the id.
        EXPECT_EQ(got->outcomes[1], (ProfileOutcome{"f", ProfileSourceState::Failed, " x ", "no such work  x "}));
    }
}

TEST_F(ProfileFetch, FailuresOfTheWhole) {
    struct Case {
        // A function, since fetch takes the list over together with the sources boxed in it;
        // building it on demand gives each case its own.
        std::function<std::vector<reelhaven::sources::ProfileSource>()> sources;
        std::string message;
    } cases[] = {
        {[] { return std::vector<reelhaven::sources::ProfileSource>{}; }, "an import profile without sources"},
        {[&] {
             std::vector<reelhaven::sources::ProfileSource> v;
             v.push_back(unavailable("a", "preparation"));
             v.push_back(available("b", "b"));
             return v;
         },
         "preparation"},
        {[&] {
             // No details are scripted in this test, so the first source fails on 603. The same
             // failure in a later source would only be recorded as its outcome.
             std::vector<reelhaven::sources::ProfileSource> v;
             v.push_back(available("a", "a"));
             return v;
         },
         "no such work 603"},
    };
    for (const auto& c : cases) {
        auto got = fetch(c.sources());
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code(), "source.failed");
        EXPECT_EQ(got.error().message(), c.message);
    }
}

TEST_F(SourceCommands, ProfileMerge) {
    // Written straight into the library folder for the commands to read. The id "gone" stands in
    // no list of this fixture, so it plays a source that is not installed.
    shell_test::write_file(tmp_ / "library" / "config.json", R"({"import":{"language":"en-US","profiles":[)"
        R"({"id":"p","name":"Films","kind":"series","sources":["fx","second","gone"],"firsts":[]},)"
        R"({"id":"empty","name":"Empty","kind":"both","sources":[],"firsts":[]},)"
        R"({"id":"cold","name":"Cold","kind":"both","sources":["gone","fx"],"firsts":[]},)"
        R"({"id":"key","name":"Key","kind":"both","sources":["third","fx"],"firsts":[]}]}})");
    // The third source could be opened, as opened_ contains it, but its entry says it still needs
    // a setting. That alone makes it unavailable.
    listed_ = {entry("fx"), entry("second"), entry("third", "setting")};
    // The first record links to the second source by its film provider, so S1 is known and no find
    // is needed.
    script_->details.emplace("603", fetched("fx", "fx", "603", {{"second", "S1"}}));
    script_->details.emplace("S1", fetched("second", "second", "S1"));
    auto args = [&](const std::string& profile, const std::string& kind = "movie") {
        return json({{"profile", profile}, {"draft", json::parse(draft())}, {"id", "603"}, {"kind", kind}}).dump();
    };
    const auto answer = ok("profile_merge", args("p"));
    // The same merge again as raw text, because parsing would hide the order of the keys and
    // whether empty values are written as null.
    const auto raw = raw_call("profile_merge", args("p"));
    EXPECT_NE(raw.json.find(R"(,"outcomes":[{"source":"fx","state":"used","id":"603","message":null},)"
                            R"({"source":"second","state":"used","id":"S1","message":null},)"
                            R"({"source":"gone","state":"unavailable","id":null,"message":"off"}]})"),
              std::string::npos) << raw.json;
    // Two sources were used and each leaves an import entry; the unavailable one leaves none.
    EXPECT_EQ(answer["merge"]["imports"].size(), 2u);
    // The requested kind decides the providers: under "second_tv" the first record names nothing.
    const auto series = ok("profile_merge", args("p", "series"));
    EXPECT_EQ(series["outcomes"][1]["state"], "notFound");

    struct Case {
        std::string profile;
        std::string reply;
    } cases[] = {
        {"nope", R"({"code":"source.unknown","message":"no source of metadata nope","issues":[]})"},
        {"empty", R"({"code":"source.failed","message":"an import profile without sources","issues":[]})"},
        {"cold", R"({"code":"source.failed","message":"gone is turned off or not installed.","issues":[]})"},
        {"key", R"({"code":"source.failed","message":"Name of third needs its key first (Settings → Extensions).","issues":[]})"},
    };
    // An unknown profile is reported with the code for an unknown source. The other three exist
    // but cannot deliver their first source or have none, so they answer source.failed with a
    // sentence for the user.
    for (const auto& c : cases) EXPECT_EQ(call("profile_merge", args(c.profile)), "rejected " + c.reply) << c.profile;
    // The escape is the same arrow that stands literally in the expected text above.
    EXPECT_EQ(sc::unavailable_sentence("Fixture", "preparation"),
              "Fixture has not prepared its data yet (Settings \u2192 Extensions).");
}

TEST_F(SourceCommands, TheLogLines) {
    shell_test::TempDir dir; // the fixture's library stays held by this process
    // The body reports through its number, which is checked after it has ended: 0 for success, 11
    // when the merge was refused. The log is read only after that check.
    const int code = commands_test::in_logged_child(dir, [&](const commands_test::Call& call, auto&) {
        install();
        shell_test::write_file(dir / "library" / "config.json", R"({"import":{"language":"en-US","profiles":[)"
            R"({"id":"p","name":"Films","kind":"both","sources":["fx","gone","second"],"firsts":[]}]}})");
        listed_ = {entry("fx"), entry("second")};
        // The record carries no links, so the second source finds nothing, and "gone" is
        // unavailable. One source of three is used, which gives the used=1 of=3 looked for below;
        // the total counts the whole profile and not only the sources that could be opened.
        script_->details.emplace("603", fetched("fx", "fx", "603"));
        if (!call("profile_merge", json({{"profile", "p"}, {"draft", json::parse(draft())}, {"id", "603"}, {"kind", "movie"}})).ok) return 11;
        return 0;
    });
    ASSERT_EQ(code, 0);
    const auto log = commands_test::todays_log(dir);
    EXPECT_NE(log.find("work fetched through an import profile"), std::string::npos) << log;
    EXPECT_NE(log.find("used=1 of=3"), std::string::npos) << log;
}

} // namespace
