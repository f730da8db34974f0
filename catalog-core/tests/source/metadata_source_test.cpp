// The records that pass through a metadata source, and a source moved to another thread to be used.
#include <thread>

#include <gtest/gtest.h>

#include "catalog_core/integrations/source/metadata_source.hpp"

using namespace catalog_core;

namespace {

// Each row pairs the output of a write_json call with the exact text, so a member that moves, or a
// null that is left out instead of written, fails here. An absent optional comes out as null,
// while an empty string stays "".
TEST(SourceRecords, HitsAndImagesWriteEveryMemberInOrder) {
    struct Case {
        std::string written;
        std::string expected;
    };
    // The poster carries no language, a width of 0 and a height of -1 to show that such sizes are
    // written as they stand and are not turned into null.
    const SourceImage poster{"ext.tmdb", "/p.jpg", "https://image.example/p.jpg", std::nullopt, 0, -1};
    const SourceImage backdrop{"ext.tmdb", "/b.jpg", "https://image.example/b.jpg", std::string("fr"), 1920, 1080};
    const std::vector<Case> cases = {
        {SourceHit{"603", "Matrix", "The Matrix", std::nullopt, std::nullopt, std::nullopt}.write_json(),
         R"({"id":"603","title":"Matrix","originalTitle":"The Matrix","year":null,"overview":null,"poster":null})"},
        {SourceHit{"", "", "", 1999, std::string("Neo"), std::string("https://p")}.write_json(),
         R"({"id":"","title":"","originalTitle":"","year":1999,"overview":"Neo","poster":"https://p"})"},
        {poster.write_json(),
         R"({"source":"ext.tmdb","reference":"/p.jpg","preview":"https://image.example/p.jpg","language":null,"width":0,"height":-1})"},
        {SourceImages{{poster}, {}}.write_json(),
         R"({"posters":[{"source":"ext.tmdb","reference":"/p.jpg","preview":"https://image.example/p.jpg","language":null,"width":0,"height":-1}],"backdrops":[]})"},
        {FetchedWork{{}, {}, {backdrop}, std::nullopt}.images().write_json(),
         R"({"posters":[],"backdrops":[{"source":"ext.tmdb","reference":"/b.jpg","preview":"https://image.example/b.jpg","language":"fr","width":1920,"height":1080}]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

// Answers from fixed data, and remembers on which thread it was asked.
class FixedSource final : public MetadataSource {
public:
    // Written by search alone; details, image and find leave it as it was.
    std::thread::id asked_on;

    Result<std::vector<SourceHit>> search(std::string_view query, std::optional<std::int32_t> year, ImportKind,
                                          std::string_view) override {
        asked_on = std::this_thread::get_id();
        // Comes after asked_on is set, so a refused call also counts as the last one asked.
        if (query.empty()) return fail(source_failed("empty query"));
        // Echoes the query and the year, which lets the caller check that its arguments arrived: a
        // search for 1999 must give a hit of 1999.
        return std::vector<SourceHit>{{"1", std::string(query), std::string(query), year, std::nullopt, std::nullopt}};
    }
    Result<FetchedWork> details(std::string_view id, ImportKind kind, const ImportOptions& options) override {
        FetchedWork f;
        f.work.id = std::string(id);
        f.work.kind = kind;
        f.work.original_title = options.language;
        // A list that is present but empty, which is a different answer from the std::nullopt
        // given as the last member in the JSON rows above.
        f.fields = std::vector<ImportField>{};
        return f;
    }
    Result<std::string> image(std::string_view reference) override { return std::string(reference); }
    Result<std::optional<std::string>> find(ImportKind, const std::vector<ImportedId>& links) override {
        for (const auto& l : links)
            if (l.provider == "imdb") return std::optional<std::string>("603");
        // No imdb link is a success without a value, not an error; callers must test the Result
        // first and then the optional inside it.
        return std::optional<std::string>();
    }
};

TEST(MetadataSource, IsMovedWholeIntoAnotherThreadAndUsedThere) {
    BoxedSource source = std::make_unique<FixedSource>();
    // Taken before the move, because source is null afterwards. Moving the pointer does not move
    // the object, so this stays valid while the thread's closure owns it, and must not be followed
    // after the join.
    auto* fixed = static_cast<FixedSource*>(source.get());
    // These start as successes with nothing in them, so the checks below can pass only if the
    // worker replaced them: hits must grow to one entry and refused must become an error.
    Result<std::vector<SourceHit>> hits = std::vector<SourceHit>{};
    Result<std::vector<SourceHit>> refused = std::vector<SourceHit>{};
    Result<FetchedWork> details = FetchedWork{};
    Result<std::optional<std::string>> found = std::optional<std::string>{};
    std::thread::id worker;
    // Everything but the source is captured by reference, so the locals have to outlive the
    // thread.
    std::thread pool([&, s = std::move(source)]() mutable {
        worker = std::this_thread::get_id();
        hits = s->search("Matrix", 1999, ImportKind::Movie, "en-US");
        refused = s->search("", std::nullopt, ImportKind::Movie, "en-US");
        details = s->details("603", ImportKind::Series, ImportOptions{10, "fr-FR", {{"fr", "FR"}}});
        found = s->find(ImportKind::Movie, {{"tmdb", "1"}, {"imdb", "tt0133093"}});
        EXPECT_EQ(fixed->asked_on, worker);
    });
    // The results are plain variables written by the worker; reading them before the join would be
    // a data race.
    pool.join();
    EXPECT_EQ(source, nullptr);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].year, 1999);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "source.failed");
    EXPECT_EQ(refused.error().message(), "empty query");
    ASSERT_TRUE(details);
    EXPECT_EQ(details->work.kind, ImportKind::Series);
    EXPECT_EQ(details->work.original_title, "fr-FR");
    ASSERT_TRUE(details->fields.has_value()); // present and empty: no field supplied
    EXPECT_TRUE(details->fields->empty());
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, "603");
}

} // namespace
