/*
 * Answers questions about genres, people, tags and languages with SQL on the library database, and
 * writes the rows that belong to them. Lists go through rows::collect and single answers through
 * query_one, each with a small function that turns a row into a record; simple writes go through
 * run. A lookup for a metadata source tries the identifier, then the name, then (for genres) the
 * aliases, and the first hit decides. Nothing is kept between calls and no transaction is opened
 * here, so a function that issues several statements sees one consistent state only if its caller
 * holds one.
 */
#include "catalog_core/db/reference_repo.hpp"

#include <utility>

#include "catalog_core/db/child_rows.hpp"
#include "catalog_core/search.hpp"
#include "catalog_core/text/unicode.hpp"

namespace catalog_core::db {

// A table name cannot be a bound parameter, so this literal is spliced into the SQL text. A new
// member of RootTable needs its own case here, or its statements would run against "work".
std::string_view root_table_name(RootTable table) {
    switch (table) {
    case RootTable::Work: return "work";
    case RootTable::Edition: return "edition";
    case RootTable::Category: return "category";
    case RootTable::Tag: return "tag";
    case RootTable::Genre: return "genre";
    }
    return "work"; // unreachable: every member is listed above
}

// The text 50%_a becomes 50\%\_a. Going byte by byte is sound for UTF-8, because the three special
// characters are ASCII and never occur inside a multi-byte character. The pattern works only in a
// statement that says ESCAPE '\', since SQLite's LIKE has no escape character by default.
std::string like_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

// The text is cut first and escaped afterwards. The other way round, a cut could fall between a
// backslash and its character, and the stray backslash would then escape the "%" that the query
// appends. The escaped result may be up to twice as long as the cut text.
std::string like_escape_search(std::string_view search) { return like_escape(search::search_head(search)); }

} // namespace catalog_core::db

namespace catalog_core::db::reference_repo {

namespace {

// Success means that the statement ran, not that a row was written: an insert that ignores a
// conflict returns the same result as one that stored something.
Result<void> run(Database& db, std::string_view sql, std::initializer_list<Param> params) {
    auto statement = TRY(db.prepare(sql));
    return statement.execute(params);
}

// The head must end with a space and the tail begin with one, as in "SELECT 1 FROM " + "tag" + "
// WHERE ...". Only the table name is joined in; values stay bound parameters.
std::string root_sql(std::string_view head, RootTable table, std::string_view tail) {
    std::string sql(head);
    sql += root_table_name(table);
    sql += tail;
    return sql;
}

// Reads by position, so each query that uses it must select the identifier first and the name
// second. person_ref expects the same order.
Result<GenreMatch> genre_match(const Statement& row) {
    return GenreMatch{TRY(rows::id_at_0<GenreId>(row)), TRY(row.text(1))};
}

Result<PersonRef> person_ref(const Statement& row) {
    return PersonRef{TRY(rows::id_at_0<PersonId>(row)), TRY(row.text(1))};
}

// Expects the key as text in column 0 and the count in column 1. The queries group by the key, so
// no key comes twice; if one did, the map would keep just one of the rows. A key without rows
// forms no group and is simply absent.
Result<std::map<std::string, std::int32_t>> counts(Database& db, std::string_view sql) {
    auto pairs = TRY(rows::collect(
        db, sql, {}, [](const Statement& s) -> Result<std::pair<std::string, std::int32_t>> {
            return std::pair{TRY(s.text(0)), TRY(s.int32(1))};
        }));
    return std::map<std::string, std::int32_t>(pairs.begin(), pairs.end());
}

} // namespace

// ---- lists

Result<std::vector<Genre>> genres(Database& db) {
    // Columns are read by name here, so their order in the SELECT is free. NOCASE folds only the
    // ASCII letters: "drama" and "Drama" sort together, "É" and "é" do not.
    return rows::collect(db,
                         "SELECT id, name, created_at, updated_at FROM genre WHERE deleted_at IS NULL"
                         " ORDER BY name COLLATE NOCASE",
                         {}, [](const Statement& s) -> Result<Genre> {
                             return Genre{TRY(rows::id<GenreId>(s, "id")), TRY(s.text("name")),
                                          TRY(s.int64("created_at")), TRY(s.int64("updated_at"))};
                         });
}

Result<std::vector<Tag>> tags(Database& db) {
    return rows::collect(db,
                         "SELECT id, name, color, created_at, updated_at FROM tag WHERE deleted_at IS NULL"
                         " ORDER BY name COLLATE NOCASE",
                         {}, [](const Statement& s) -> Result<Tag> {
                             return Tag{TRY(rows::id<TagId>(s, "id")), TRY(s.text("name")),
                                        TRY(s.optional_text("color")), TRY(s.int64("created_at")),
                                        TRY(s.int64("updated_at"))};
                         });
}

Result<std::vector<Language>> languages(Database& db) {
    // BINARY compares bytes, so a name that starts with a capital comes before one that starts
    // with a small letter.
    return rows::collect(db,
                         "SELECT code, name_en, name_fr, native_name, flag_region, is_custom FROM language"
                         " ORDER BY name_en COLLATE BINARY",
                         {}, [](const Statement& s) -> Result<Language> {
                             return Language{TRY(s.text("code")),
                                             TRY(s.text("name_en")),
                                             TRY(s.text("name_fr")),
                                             TRY(s.optional_text("native_name")),
                                             TRY(s.optional_text("flag_region")),
                                             TRY(s.boolean("is_custom"))};
                         });
}

Result<std::vector<LanguageVariant>> language_variants(Database& db) {
    return rows::collect(
        db,
        "SELECT code, language_code, label_en, label_fr, flag_region FROM language_variant"
        " ORDER BY language_code COLLATE BINARY, code COLLATE BINARY",
        {}, [](const Statement& s) -> Result<LanguageVariant> {
            return LanguageVariant{TRY(s.text("code")), TRY(s.text("language_code")), TRY(s.text("label_en")),
                                   TRY(s.text("label_fr")), TRY(s.optional_text("flag_region"))};
        });
}

Result<std::vector<GenreAlias>> genre_aliases(Database& db) {
    // The inner join drops the aliases of a soft-deleted genre. These columns are read by
    // position, so a change to the SELECT must be matched in the function below.
    return rows::collect(
        db,
        "SELECT a.genre_id, a.name, a.source, a.value FROM genre_alias a"
        " JOIN genre g ON g.id = a.genre_id AND g.deleted_at IS NULL"
        " ORDER BY a.name COLLATE NOCASE, a.source",
        {}, [](const Statement& s) -> Result<GenreAlias> {
            GenreAlias alias{TRY(rows::id_at_0<GenreId>(s)), TRY(s.text(1)), std::nullopt};
            auto source = TRY(s.optional_text(2));
            auto value = TRY(s.optional_text(3));
            // A row with only one of the two columns filled gives an alias without a source, so a
            // reader never meets half a pair.
            if (source && value) alias.source = SourcePair{std::move(*source), std::move(*value)};
            return alias;
        });
}

// ---- lookups

Result<bool> language_exists(Database& db, std::string_view code) {
    // The query selects the constant 1, so the presence of a row is the answer and its value is
    // not looked at.
    auto found = TRY(query_one(db, "SELECT 1 FROM language WHERE code = ?1", {code}, int64_at_0));
    return found.has_value();
}

Result<std::optional<GenreId>> genre_by_name(Database& db, std::string_view name) {
    // A live genre's own name wins over an alias of the same text, because the alias table is
    // asked only when the first query finds nothing.
    const std::string_view trimmed = text::trim(name);
    auto found = TRY(query_one(db, "SELECT id FROM genre WHERE deleted_at IS NULL AND name = ?1 COLLATE NOCASE LIMIT 1",
                               {trimmed}, rows::id_at_0<GenreId>));
    if (found) return found;
    // The missing value keeps the source pair from matching whatever the source is, which leaves a
    // pure search by alias name.
    auto alias = TRY(genre_by_alias(db, "", std::nullopt, trimmed));
    if (!alias) return std::optional<GenreId>{};
    return std::optional<GenreId>(alias->id);
}

// The ORDER BY term is 0 for a row whose source pair matches and 1 for any other, so a pair match
// beats a name match. IS NOT 1 also turns the NULL of a missing value into 1, where a plain
// comparison would stay NULL. The name returned is that of the live genre, not the alias that led
// to it.
Result<std::optional<GenreMatch>> genre_by_alias(Database& db, std::string_view source,
                                                 std::optional<std::string_view> value, std::string_view name) {
    // With no value, "a.value = ?2" is NULL: only the name can match.
    return query_one(db,
                     "SELECT g.id, g.name FROM genre_alias a JOIN genre g ON g.id = a.genre_id AND g.deleted_at IS NULL"
                     " WHERE (a.source = ?1 AND a.value = ?2) OR a.name = ?3 COLLATE NOCASE"
                     " ORDER BY (a.source = ?1 AND a.value = ?2) IS NOT 1 LIMIT 1",
                     {source, value, text::trim(name)}, genre_match);
}

Result<std::optional<GenreMatch>> genres_for_source(Database& db, std::string_view source,
                                                    std::optional<std::string_view> value, std::string_view name) {
    return genre_for_source_indexed(db, source, value, name);
}

Result<std::optional<PersonRef>> people_for_source(Database& db, std::string_view source,
                                                   std::optional<std::string_view> value, std::string_view name) {
    return person_for_source_indexed(db, source, value, name);
}

// The first sort term is 0 for names that start with the text and 1 for the rest: for "an", "Anna"
// comes before "Dan". The limit is widened to 64 bits so that a large unsigned value cannot turn
// negative, which SQLite would take as no limit at all.
Result<std::vector<PersonRef>> search_people(Database& db, std::string_view text, std::uint32_t limit) {
    return rows::collect(db,
                         "SELECT id, name FROM person"
                         " WHERE deleted_at IS NULL AND name LIKE '%' || ?1 || '%' ESCAPE '\\'"
                         " ORDER BY name NOT LIKE ?1 || '%' ESCAPE '\\', name COLLATE NOCASE LIMIT ?2",
                         {like_escape_search(text), std::int64_t{limit}}, person_ref);
}

// Leaving out own_id lets a record keep its name or change only its case, from "drama" to "Drama",
// without clashing with itself. The name is compared as given, so a caller that stores trimmed
// names must trim before asking.
Result<bool> name_taken(Database& db, RootTable table, std::string_view name, const Uuid& own_id) {
    const std::string sql =
        root_sql("SELECT 1 FROM ", table, " WHERE name = ?1 COLLATE NOCASE AND id != ?2 AND deleted_at IS NULL LIMIT 1");
    auto found = TRY(query_one(db, sql, {name, own_id}, int64_at_0));
    return found.has_value();
}

// The deletion test is the selected column, so a soft-deleted row still gives an answer, false,
// while a missing row gives none. Testing the optional alone tells that the row exists, not that
// it is live.
Result<std::optional<bool>> is_live(Database& db, RootTable table, const Uuid& id) {
    const std::string sql = root_sql("SELECT deleted_at IS NULL FROM ", table, " WHERE id = ?1");
    return query_one(db, sql, {id}, boolean_at_0);
}

// Three statements fill the three maps, and a failure in one returns no partial result. The
// deletion time of the category, genre or tag itself is not consulted, so a deleted one may still
// appear. For tags, a work A tagged directly and also through an edition whose items have the
// roots A and B gives 2: UNION ALL lists A twice and the DISTINCT count takes it once.
Result<ReferenceUsage> reference_usage(Database& db) {
    ReferenceUsage usage;
    usage.categories = TRY(counts(db,
                                  "SELECT category_id, count(*) FROM work"
                                  " WHERE deleted_at IS NULL AND category_id IS NOT NULL GROUP BY category_id"));
    usage.genres = TRY(counts(db,
                              "SELECT wg.genre_id, count(*) FROM work_genre wg JOIN work w ON w.id = wg.work_id"
                              " WHERE w.deleted_at IS NULL GROUP BY wg.genre_id"));
    // A tag on an edition counts for the root work of each of its items; a work tagged both ways
    // counts once.
    usage.tags = TRY(counts(db,
                            "SELECT tag_id, count(DISTINCT work_id) FROM ("
                            " SELECT wt.tag_id AS tag_id, wt.work_id AS work_id FROM work_tag wt"
                            " JOIN work w ON w.id = wt.work_id WHERE w.deleted_at IS NULL"
                            " UNION ALL"
                            " SELECT et.tag_id, iw.root_id FROM edition_tag et"
                            " JOIN edition e ON e.id = et.edition_id"
                            " JOIN edition_item i ON i.edition_id = e.id"
                            " JOIN work iw ON iw.id = i.work_id WHERE e.deleted_at IS NULL"
                            ") GROUP BY tag_id"));
    return usage;
}

// ---- writes

Result<void> insert_person(Database& db, const PersonId& id, std::string_view name, std::int64_t now) {
    // ?3 fills both times, so a new person starts with equal creation and update times. Only a
    // clash on the id is passed over; a breach of another constraint still fails.
    return run(db,
               "INSERT INTO person (id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?3)"
               " ON CONFLICT (id) DO NOTHING",
               {id, name, now});
}

Result<void> add_genre_source_id(Database& db, const GenreId& genre, std::string_view source, std::string_view value) {
    // OR IGNORE does not cover foreign key failures in SQLite. The EXISTS test therefore makes the
    // SELECT yield no row for an unknown genre, and the call succeeds without writing.
    return run(db,
               "INSERT OR IGNORE INTO genre_source_id (genre_id, source, value)"
               " SELECT ?1, ?2, ?3 WHERE EXISTS (SELECT 1 FROM genre WHERE id = ?1)",
               {genre, source, value});
}

Result<void> add_person_source_id(Database& db, const PersonId& person, std::string_view source,
                                  std::string_view value) {
    // The same guard as for genres. A new person must go through insert_person first, or the
    // identifier is dropped without an error.
    return run(db,
               "INSERT OR IGNORE INTO person_source_id (person_id, source, value)"
               " SELECT ?1, ?2, ?3 WHERE EXISTS (SELECT 1 FROM person WHERE id = ?1)",
               {person, source, value});
}

// Unlike the source identifiers, there is no EXISTS guard here, so an unknown genre is reported.
// The name is stored as given while genre_by_alias trims the name it looks for, so it should
// arrive already trimmed.
Result<void> add_genre_alias(Database& db, const GenreId& genre, std::string_view name,
                             const std::optional<SourcePair>& source) {
    // Both stay empty or both are set, so the row never holds half a pair. They are views into the
    // caller's strings, which outlive the statement.
    std::optional<std::string_view> s, v;
    if (source) {
        s = source->source;
        v = source->value;
    }
    return run(db, "INSERT OR IGNORE INTO genre_alias (genre_id, name, source, value) VALUES (?1, ?2, ?3, ?4)",
               {genre, name, s, v});
}

// The record is taken by value, normalised, and returned as stored, so the caller should go on
// with the result and not with its own copy.
Result<Language> insert_language(Database& db, Language language) {
    // This has to come before the checks: language_exists compares bytes, so " FR " would slip
    // past an existing "fr" if it were looked up as typed.
    language.code = text::to_lower(text::trim(language.code));
    language.name_en = std::string(text::trim(language.name_en));
    language.name_fr = std::string(text::trim(language.name_fr));
    // Overrides whatever the caller set, in step with the literal 1 in the INSERT, so the returned
    // record agrees with the row.
    language.is_custom = true;

    // Problems are gathered and reported together, so a form with a blank code and a blank name
    // shows both at once.
    Issues issues;
    if (language.code.empty()) issues.push_back(Issue::error("code", IssueCode::Required));
    if (language.name_en.empty()) issues.push_back(Issue::error("nameEn", IssueCode::Required));
    if (language.name_fr.empty()) issues.push_back(Issue::error("nameFr", IssueCode::Required));
    // A blank code already has its Required issue; skipping the lookup avoids a needless query.
    if (!language.code.empty() && TRY(language_exists(db, language.code)))
        issues.push_back(Issue::error("code", IssueCode::Duplicate));
    TRY(validation::into_result(issues));

    TRY(run(db,
            "INSERT INTO language (code, name_en, name_fr, native_name, flag_region, is_custom)"
            " VALUES (?1, ?2, ?3, ?4, ?5, 1)",
            {language.code, language.name_en, language.name_fr, language.native_name, language.flag_region}));
    return language;
}

// ---- the lookups for a source through the indexes: the source identifier first, then the name

Result<std::optional<GenreMatch>> genre_for_source_indexed(Database& db, std::string_view source,
                                                           std::optional<std::string_view> value, std::string_view name) {
    // Tries three steps from the surest match to the weakest, each only when the one before found
    // nothing.
    const std::string_view trimmed = text::trim(name);
    // An identifier hit wins even if the given name differs from the stored one, so a genre
    // renamed on either side is still recognised.
    if (value) {
        auto by_id = TRY(query_one(db,
                                   "SELECT g.id, g.name FROM genre_source_id s JOIN genre g ON g.id = s.genre_id"
                                   " WHERE s.source = ?1 AND s.value = ?2 AND g.deleted_at IS NULL LIMIT 1",
                                   {source, value}, genre_match));
        if (by_id) return by_id;
    }
    // A NULL s.value means the genre has no identifier at this source. Given value 12, a "Drama"
    // holding 7 there is skipped as a namesake, and a "Drama" without one is accepted. With no
    // value, both qualify and the one with an identifier comes first, then the lowest rowid. The
    // source test must stay in the ON clause: in WHERE it would drop the genres without an
    // identifier.
    auto by_name = TRY(query_one(db,
                                 "SELECT g.id, g.name FROM genre g"
                                 " LEFT JOIN genre_source_id s ON s.genre_id = g.id AND s.source = ?1"
                                 " WHERE g.name = ?3 COLLATE NOCASE AND g.deleted_at IS NULL"
                                 " AND (?2 IS NULL OR s.value IS NULL) ORDER BY s.value IS NULL, g.rowid LIMIT 1",
                                 {source, value, trimmed}, genre_match));
    if (by_name) return by_name;
    // The alias step does not ask whether the genre found has another identifier at this source.
    return genre_by_alias(db, source, value, trimmed);
}

Result<std::optional<PersonRef>> person_for_source_indexed(Database& db, std::string_view source,
                                                           std::optional<std::string_view> value, std::string_view name) {
    if (value) {
        auto by_id = TRY(query_one(db,
                                   "SELECT p.id, p.name FROM person_source_id s JOIN person p ON p.id = s.person_id"
                                   " WHERE s.source = ?1 AND s.value = ?2 AND p.deleted_at IS NULL LIMIT 1",
                                   {source, value}, person_ref));
        if (by_id) return by_id;
    }
    // This is the last step, since people have no aliases. If two people share the name and hold
    // the identifiers 3 and 5 at the source, value 9 finds neither and the answer is empty; with
    // no value, the one with the lower rowid is returned.
    return query_one(db,
                     "SELECT p.id, p.name FROM person p"
                     " LEFT JOIN person_source_id s ON s.person_id = p.id AND s.source = ?1"
                     " WHERE p.name = ?3 COLLATE NOCASE AND p.deleted_at IS NULL"
                     " AND (?2 IS NULL OR s.value IS NULL) ORDER BY s.value IS NULL, p.rowid LIMIT 1",
                     {source, value, text::trim(name)}, person_ref);
}

} // namespace catalog_core::db::reference_repo
