// Every enumeration: its texts in order, and round trips through JSON and an SQLite TEXT column.
#include "catalog_core/domain/enums.hpp"
#include "catalog_core/domain/issue_json.hpp"
#include "catalog_core/domain/json/record.hpp"

#include <memory>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace catalog_core;

namespace {

// Carries a set of types and no data, so that a function can deduce them from an empty object. An
// enumeration left out of the list below is skipped by the tests that walk it.
template <class... E>
struct EnumList {};

using AllEnums = EnumList<WorkKind, TitleKind, ReleaseKind, CreditRole, TitleChoiceKind, UnitKind, Theme, MediaKind,
                          EditionNature, Ownership, EditionForm, Packaging, Condition, FileRole, ArtworkRole, IssueCode,
                          Severity>;

// Calls f once per type, from left to right. The For<E> object is there only so that a generic
// lambda can deduce E from its argument. f is called as the same object each time, so what it
// captures by reference builds up across the types.
template <class F, class... E>
void for_each_enum(EnumList<E...>, F&& f) {
    (f(For<E>{}), ...);
}

// Owns a private in-memory database with a single TEXT column. It vanishes when the connection
// closes, so a test leaves nothing behind.
struct Db {
    sqlite3* raw = nullptr;
    Db() {
        sqlite3_open(":memory:", &raw);
        sqlite3_exec(raw, "CREATE TABLE t (v TEXT)", nullptr, nullptr, nullptr);
    }
    // SQLite won't close a connection that still has open statements, so round_trip finalizes both
    // of its own before returning.
    ~Db() { sqlite3_close(raw); }

    // Stores the text as a parameter, reads it back with its column type.
    std::pair<std::string, int> round_trip(std::string_view text) {
        // Leaves the new row as the only one, so the SELECT below needs neither a filter nor an
        // order.
        sqlite3_exec(raw, "DELETE FROM t", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO t (v) VALUES (?1)", -1, &ins, nullptr);
        // A string_view need not end in a zero byte, so the length is passed. SQLITE_TRANSIENT
        // makes SQLite take its own copy of the text.
        sqlite3_bind_text(ins, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_finalize(ins);
        sqlite3_stmt* sel = nullptr;
        sqlite3_prepare_v2(raw, "SELECT v, typeof(v) FROM t", -1, &sel, nullptr);
        sqlite3_step(sel);
        // The column's memory belongs to the statement, so the bytes are copied out before it is
        // finalized.
        std::string back(reinterpret_cast<const char*>(sqlite3_column_text(sel, 0)), sqlite3_column_bytes(sel, 0));
        const int type = sqlite3_column_type(sel, 0);
        sqlite3_finalize(sel);
        return {back, type};
    }
};

} // namespace

// Fixes both the spelling and the order of the texts. Renaming, moving, adding or removing a value
// fails here until its row is changed too.
TEST(Enumerations, TextsInDeclarationOrder) {
    struct Case {
        std::string_view name;
        std::string_view texts;
    };
    // The texts of one enumeration joined by single blanks. This stays unambiguous because the
    // texts use underscores and contain no blanks.
    const Case cases[] = {
        {"WorkKind", "movie series season episode"},
        {"TitleKind", "localized alternative"},
        {"ReleaseKind", "premiere limited theatrical digital physical tv"},
        {"CreditRole", "cast creator director writer producer composer cinematographer editor"},
        {"TitleChoiceKind", "original title"},
        {"UnitKind", "language category tag genre person work edition artwork"},
        {"Theme", "dark light wood darkwood"},
        {"MediaKind", "movie series"},
        {"EditionNature", "physical digital"},
        {"Ownership", "owned wishlist lent sold"},
        {"EditionForm", "original burned_copy iso disc_folder remux encode"},
        {"Packaging", "keep_case steelbook digibook mediabook digipack box_set other"},
        {"Condition", "sealed mint good worn damaged"},
        {"FileRole", "main extra audio subtitle other"},
        {"ArtworkRole", "poster backdrop cover_front cover_back slipcover slipcover_back disc overview other"},
        {"IssueCode", "required out_of_range invalid_format invalid_checksum duplicate inconsistent unknown_reference"},
        {"Severity", "error warning"},
    };
    // Filled from the enumerations themselves and keyed by the name in each one's table, so the
    // rows above may stand in any order.
    std::map<std::string_view, std::string> actual;
    for_each_enum(AllEnums{}, [&]<class E>(For<E>) {
        std::string joined;
        for (auto v : enum_values<E>()) joined += (joined.empty() ? "" : " ") + std::string(enum_text(v));
        actual[enum_table_of<E>.name] = joined;
    });
    // Catches an enumeration that was added to the list without a row. It also fails if two tables
    // share a name, since they would fall into one entry.
    ASSERT_EQ(actual.size(), std::size(cases));
    for (const auto& c : cases) EXPECT_EQ(actual[c.name], c.texts) << c.name;
}

// For each value, text and JSON must lead back to the same value by each route the test tries.
TEST(Enumerations, EveryValueRoundTripsThroughJsonAndAStoredTextColumn) {
    Db db;
    for_each_enum(AllEnums{}, [&]<class E>(For<E>) {
        for (E v : enum_values<E>()) {
            const std::string text(enum_text(v));
            EXPECT_EQ(json::to_compact(v), "\"" + text + "\"");
            EXPECT_EQ(json::to_value(v), nlohmann::json(text));
            // Two spellings mean the same value: the bare text "movie" and the single-key map
            // {"movie":null}. Both readers must accept both.
            for (auto form : {json::to_compact(v), "{\"" + text + "\":null}"}) {
                auto back = json::parse_and_read<E>(form);
                ASSERT_TRUE(back.has_value()) << form;
                EXPECT_EQ(*back, v);
                auto from_text = json::read_text<E>(form);
                ASSERT_TRUE(from_text.has_value()) << form;
                EXPECT_EQ(*from_text, v);
            }
            auto [stored, type] = db.round_trip(text);
            // The value must come back from the column as text, not as a number or null.
            EXPECT_EQ(type, SQLITE_TEXT);
            auto loaded = from_stored<E>(stored);
            ASSERT_TRUE(loaded.has_value()) << stored;
            EXPECT_EQ(*loaded, v);
        }
    });
}

// Stored text outside the known set must be an error and not fall back to some default value.
TEST(Enumerations, AStoredTextThatIsNoValueFailsTheLoad) {
    struct Case {
        Result<int> result;
        std::string_view message;
    };
    // Brings results of different enumerations to one type so they fit the table. The error is
    // passed on as it was.
    auto as_int = [](auto r) -> Result<int> {
        if (!r) return fail(r.error());
        return static_cast<int>(*r);
    };
    // The message repeats the stored text untouched. That is why " tv" shows two blanks after the
    // colon and the empty text leaves the message ending in a blank.
    const Case cases[] = {
        {as_int(from_stored<CreditRole>("actor")), "database error: unknown CreditRole code: actor"},
        {as_int(from_stored<WorkKind>("Movie")), "database error: unknown WorkKind code: Movie"},
        {as_int(from_stored<TitleKind>("")), "database error: unknown TitleKind code: "},
        {as_int(from_stored<ReleaseKind>(" tv")), "database error: unknown ReleaseKind code:  tv"},
        {as_int(from_stored<ArtworkRole>("cover")), "database error: unknown ArtworkRole code: cover"},
        {as_int(from_stored<EditionNature>("paper")), "database error: unknown EditionNature code: paper"},
        {as_int(from_stored<Ownership>("digital_only")), "database error: unknown Ownership code: digital_only"},
        {as_int(from_stored<EditionForm>("custom_remux")), "database error: unknown EditionForm code: custom_remux"},
        {as_int(from_stored<Packaging>("case")), "database error: unknown Packaging code: case"},
        {as_int(from_stored<Condition>("new")), "database error: unknown Condition code: new"},
        {as_int(from_stored<FileRole>("0")), "database error: unknown FileRole code: 0"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result.has_value());
        EXPECT_EQ(c.result.error().code(), "db");
        EXPECT_EQ(c.result.error().message(), c.message);
    }
}

// No lookup folds case or trims blanks. A text also counts only for its own enumeration: season is
// a WorkKind but not a MediaKind.
TEST(Enumerations, LookupsAreExact) {
    EXPECT_EQ(credit_role_from_text("director"), CreditRole::Director);
    EXPECT_EQ(credit_role_from_text("Director"), std::nullopt);
    EXPECT_EQ(credit_role_from_text(" director"), std::nullopt);
    EXPECT_EQ(artwork_role_parse("slipcover_back"), ArtworkRole::SlipcoverBack);
    EXPECT_EQ(artwork_role_parse("SLIPCOVER"), std::nullopt);
    EXPECT_EQ(enum_from_text<MediaKind>("season"), std::nullopt);
}

TEST(Enumerations, JsonRefusals) {
    struct Case {
        std::string_view input;
        json::ReadMode mode;
        std::string_view error;
    };
    using M = json::ReadMode;
    // In the map form the key names the value and what follows must be null. A 1 or {} is refused
    // as an argument, and so is a second key.
    const Case cases[] = {
        {R"("Movie")", M::Argument, "unknown variant `Movie`, expected one of `movie`, `series`, `season`, `episode`"},
        {R"("movies")", M::Argument, "unknown variant `movies`, expected one of `movie`, `series`, `season`, `episode`"},
        {R"(0)", M::Argument, "invalid type: integer `0`, expected string or map"},
        {R"({"episode": 1})", M::Argument, "invalid type: integer `1`, expected unit"},
        {R"({"episode": {}})", M::Argument, "invalid type: map, expected unit"},
        {R"({"episode": null, "movie": null})", M::Argument, "invalid value: map, expected map with a single key"},
    };
    for (const auto& c : cases) {
        auto r = json::parse_and_read<WorkKind>(c.input, c.mode);
        ASSERT_FALSE(r.has_value()) << c.input;
        EXPECT_EQ(r.error().message, c.error) << c.input;
    }
    // The same text that is refused above as an argument is accepted when read as stored.
    EXPECT_EQ(*json::parse_and_read<WorkKind>(R"({"episode": {}})", M::Stored), WorkKind::Episode);
    // With just two values the message says "`a` or `b`", without the "one of" used for longer
    // lists.
    EXPECT_EQ(json::parse_and_read<TitleKind>(R"("Localized")").error().message,
              "unknown variant `Localized`, expected `localized` or `alternative`");
    // The first element is fine and the second is not, so the entire list is refused, with the
    // element's message and no position.
    EXPECT_EQ(json::parse_and_read<std::vector<Ownership>>(R"(["owned", "gift"])").error().message,
              "unknown variant `gift`, expected one of `owned`, `wishlist`, `lent`, `sold`");
    EXPECT_TRUE(json::parse_and_read<std::vector<Ownership>>("[]")->empty());
}

TEST(IssueJson, DeclarationOrderInSaveWarningsSortedInsideTheErrorRecord) {
    const Issue issue = Issue::error("releases[2].date", IssueCode::InvalidFormat);
    // Written directly, the keys follow the record: path, code, severity.
    EXPECT_EQ(json::to_compact(issue), R"({"path":"releases[2].date","code":"invalid_format","severity":"error"})");
    // Going through a JSON value sorts the keys, so code comes before path. Anything that compares
    // such texts must know which way they were written.
    EXPECT_EQ(json::to_text(json::to_value(issue)), R"({"code":"invalid_format","path":"releases[2].date","severity":"error"})");
    // Two warnings on the same path are both kept, in the order given.
    const Issues warnings = {Issue::warning("lentOn", IssueCode::Inconsistent), Issue::warning("lentOn", IssueCode::InvalidFormat)};
    EXPECT_EQ(json::to_compact(warnings),
              R"([{"path":"lentOn","code":"inconsistent","severity":"warning"},)"
              R"({"path":"lentOn","code":"invalid_format","severity":"warning"}])");
}
