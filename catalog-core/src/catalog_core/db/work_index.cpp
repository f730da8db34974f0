#include "catalog_core/db/work_index.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "catalog_core/search.hpp"

namespace catalog_core::db::library_repo {

namespace {

std::optional<std::string_view> view(const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

struct IndexedWork {
    std::string original_title;
    std::optional<std::string> language; // the first original language
    std::optional<std::int64_t> year;
    bool deleted = false;
    std::optional<std::string> sort_as;
};

struct IndexedTitle {
    std::string id;
    std::string title;
    std::optional<std::string> language;
};

} // namespace

Result<void> refresh_work(Database& db, const WorkId& id) {
    const std::string work_id = id.to_string();

    auto work = TRY(query_one(db,
                              "SELECT original_title,"
                              " (SELECT language_code FROM work_language"
                              " WHERE work_id = work.id ORDER BY position LIMIT 1),"
                              " year, deleted_at IS NOT NULL, sort_as"
                              " FROM work WHERE id = ?1",
                              {work_id}, [](const Statement& s) -> Result<IndexedWork> {
                                  return IndexedWork{TRY(s.text(0)), TRY(s.optional_text(1)), TRY(s.optional_int64(2)),
                                                     TRY(s.boolean(3)), TRY(s.optional_text(4))};
                              }));
    if (!work) return {};

    const auto language = view(work->language);
    std::optional<std::string> sort_as_key;
    if (work->sort_as) sort_as_key = sort_title(*work->sort_as, language);
    {
        auto update = TRY(db.prepare("UPDATE work SET sort_title = ?2, sort_as_key = ?3 WHERE id = ?1"));
        TRY(update.execute({work_id, sort_title(work->original_title, language), sort_as_key}));
    }

    std::vector<IndexedTitle> titles;
    {
        // position order keeps the content lines stable from one refresh to the next
        auto select =
            TRY(db.prepare("SELECT id, title, language_code FROM work_title WHERE work_id = ?1 ORDER BY position"));
        TRY(select.bind_all({work_id}));
        while (TRY(select.step()))
            titles.push_back({TRY(select.text(0)), TRY(select.text(1)), TRY(select.optional_text(2))});
    }
    {
        auto update = TRY(db.prepare("UPDATE work_title SET sort_title = ?2 WHERE id = ?1"));
        for (const auto& t : titles) TRY(update.execute({t.id, sort_title(t.title, view(t.language))}));
    }

    {
        auto insert = TRY(db.prepare("INSERT INTO work_search_doc (work_id) VALUES (?1) ON CONFLICT DO NOTHING"));
        TRY(insert.execute({work_id}));
    }
    const auto doc_id = TRY(query_one(db, "SELECT doc_id FROM work_search_doc WHERE work_id = ?1", {work_id}, int64_at_0));
    if (!doc_id) return fail(binding_error("Query returned no rows"));
    {
        auto remove = TRY(db.prepare("DELETE FROM work_search WHERE rowid = ?1"));
        TRY(remove.execute({*doc_id}));
    }
    if (work->deleted) return {};

    std::string content = work->original_title;
    for (const auto& t : titles) {
        content += '\n';
        content += t.title;
    }
    if (work->year) {
        content += '\n';
        content += std::to_string(*work->year);
    }
    {
        auto names = TRY(db.prepare(
            "SELECT name FROM ("
            " SELECT 0 AS part, c.position AS pos, p.name AS name FROM credit c JOIN person p ON p.id = c.person_id"
            " WHERE c.work_id = ?1"
            " UNION ALL SELECT 1, position, name FROM work_studio WHERE work_id = ?1)"
            " ORDER BY part, pos"));
        TRY(names.bind_all({work_id}));
        while (TRY(names.step())) {
            content += '\n';
            content += TRY(names.text(0));
        }
    }

    std::string publishers;
    {
        auto select = TRY(db.prepare(
            "SELECT DISTINCT e.publisher FROM edition e"
            " JOIN edition_item i ON i.edition_id = e.id"
            " JOIN work iw ON iw.id = i.work_id"
            " WHERE iw.root_id = ?1 AND e.deleted_at IS NULL AND e.publisher IS NOT NULL"
            " ORDER BY e.publisher"));
        TRY(select.bind_all({work_id}));
        bool first = true;
        while (TRY(select.step())) {
            if (!first) publishers += '\n';
            first = false;
            publishers += TRY(select.text(0));
        }
    }

    auto insert = TRY(db.prepare("INSERT INTO work_search (rowid, content, publishers) VALUES (?1, ?2, ?3)"));
    return insert.execute({*doc_id, content, publishers});
}

Result<void> refresh_works(Database& db, std::span<const WorkId> first, std::span<const WorkId> second) {
    std::vector<WorkId> ids(first.begin(), first.end());
    ids.insert(ids.end(), second.begin(), second.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const auto& id : ids) TRY(refresh_work(db, id));
    return {};
}

} // namespace catalog_core::db::library_repo
