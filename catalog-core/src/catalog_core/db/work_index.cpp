#include "catalog_core/db/work_index.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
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
    std::string sort_title; // the keys as stored
    std::optional<std::string> sort_as_key;
};

struct IndexedTitle {
    std::string id;
    std::string title;
    std::optional<std::string> language;
    std::string sort_title; // as stored
};

// What the entries of the works are made of, each list read once for all of them: a load of many
// works asks a handful of queries instead of a handful per work. Keyed by the work's id as stored.
struct IndexSources {
    std::unordered_map<std::string, IndexedWork> works;
    std::unordered_map<std::string, std::vector<IndexedTitle>> titles; // in position order
    std::unordered_map<std::string, std::string> names;      // "\n" before each: people, then studios
    std::unordered_map<std::string, std::string> publishers; // of the editions below the work, sorted
};

Result<IndexSources> read_sources(Database& db, const std::string& ids) {
    IndexSources in;
    {
        auto select = TRY(db.prepare("SELECT w.id, w.original_title,"
                                     " (SELECT language_code FROM work_language"
                                     " WHERE work_id = w.id ORDER BY position LIMIT 1),"
                                     " w.year, w.deleted_at IS NOT NULL, w.sort_as, w.sort_title, w.sort_as_key"
                                     " FROM json_each(?1) j JOIN work w ON w.id = j.value"));
        TRY(select.bind_all({ids}));
        while (TRY(select.step()))
            in.works.insert_or_assign(TRY(select.text(0)),
                                      IndexedWork{TRY(select.text(1)), TRY(select.optional_text(2)),
                                                  TRY(select.optional_int64(3)), TRY(select.boolean(4)),
                                                  TRY(select.optional_text(5)), TRY(select.text(6)),
                                                  TRY(select.optional_text(7))});
    }
    {
        // position order keeps the content lines stable from one refresh to the next
        auto select = TRY(db.prepare("SELECT t.work_id, t.id, t.title, t.language_code, t.sort_title"
                                     " FROM json_each(?1) j JOIN work_title t ON t.work_id = j.value"
                                     " ORDER BY t.work_id, t.position"));
        TRY(select.bind_all({ids}));
        while (TRY(select.step()))
            in.titles[TRY(select.text(0))].push_back(
                {TRY(select.text(1)), TRY(select.text(2)), TRY(select.optional_text(3)), TRY(select.text(4))});
    }
    {
        auto select = TRY(db.prepare(
            "SELECT work_id, name FROM ("
            " SELECT c.work_id AS work_id, 0 AS part, c.position AS pos, p.name AS name"
            " FROM json_each(?1) j JOIN credit c ON c.work_id = j.value JOIN person p ON p.id = c.person_id"
            " UNION ALL SELECT s.work_id, 1, s.position, s.name"
            " FROM json_each(?1) j JOIN work_studio s ON s.work_id = j.value)"
            " ORDER BY work_id, part, pos"));
        TRY(select.bind_all({ids}));
        while (TRY(select.step())) {
            auto& names = in.names[TRY(select.text(0))];
            names += '\n';
            names += TRY(select.text(1));
        }
    }
    {
        auto select = TRY(db.prepare(
            "SELECT DISTINCT iw.root_id, e.publisher FROM json_each(?1) j"
            " JOIN work iw ON iw.root_id = j.value"
            " JOIN edition_item i ON i.work_id = iw.id"
            " JOIN edition e ON e.id = i.edition_id"
            " WHERE e.deleted_at IS NULL AND e.publisher IS NOT NULL"
            " ORDER BY iw.root_id, e.publisher"));
        TRY(select.bind_all({ids}));
        while (TRY(select.step())) {
            auto& publishers = in.publishers[TRY(select.text(0))];
            if (!publishers.empty()) publishers += '\n';
            publishers += TRY(select.text(1));
        }
    }
    return in;
}

template <class Map>
const typename Map::mapped_type* find_in(const Map& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// A work written with its sort keys and without a search entry yet (insert_new_work), or one whose
// keys and entry may be out of date.
enum class Entry : bool { Refresh, New };

// A work's full-text document as the index should hold it; `content` none for a deleted work.
struct Document {
    std::int64_t doc_id = 0;
    std::optional<std::string> content;
    std::string publishers;
};

// The sort keys of the work and its titles, and its document's id and text; the index itself is
// written afterwards for many works together.
Result<Document> write_keys(Database& db, const std::string& work_id, const IndexedWork& work, const IndexSources& in,
                            Entry entry) {
    const auto* titles = find_in(in.titles, work_id);
    if (entry == Entry::Refresh) {
        const auto language = view(work.language);
        std::optional<std::string> sort_as_key;
        if (work.sort_as) sort_as_key = sort_title(*work.sort_as, language);
        // Keys already right are not written again: a synced or restored work comes with its own.
        const std::string key = sort_title(work.original_title, language);
        if (key != work.sort_title || sort_as_key != work.sort_as_key) {
            auto update = TRY(db.prepare("UPDATE work SET sort_title = ?2, sort_as_key = ?3 WHERE id = ?1"));
            TRY(update.execute({work_id, key, sort_as_key}));
        }
        if (titles) {
            for (const auto& t : *titles) {
                const std::string title_key = sort_title(t.title, view(t.language));
                if (title_key == t.sort_title) continue;
                auto update = TRY(db.prepare("UPDATE work_title SET sort_title = ?2 WHERE id = ?1"));
                TRY(update.execute({t.id, title_key}));
            }
        }
    }

    Document doc;
    if (entry == Entry::New) {
        auto insert = TRY(db.prepare("INSERT INTO work_search_doc (work_id) VALUES (?1)"));
        TRY(insert.execute({work_id}));
        doc.doc_id = db.last_insert_rowid();
    } else {
        {
            auto insert = TRY(db.prepare("INSERT INTO work_search_doc (work_id) VALUES (?1) ON CONFLICT DO NOTHING"));
            TRY(insert.execute({work_id}));
        }
        const auto found = TRY(query_one(db, "SELECT doc_id FROM work_search_doc WHERE work_id = ?1", {work_id}, int64_at_0));
        if (!found) return fail(binding_error("Query returned no rows"));
        doc.doc_id = *found;
    }
    if (work.deleted) return doc;

    std::string content = work.original_title;
    if (titles)
        for (const auto& t : *titles) {
            content += '\n';
            content += t.title;
        }
    if (work.year) {
        content += '\n';
        content += std::to_string(*work.year);
    }
    if (const auto* names = find_in(in.names, work_id)) content += *names;
    doc.content = std::move(content);
    if (const auto* found = find_in(in.publishers, work_id)) doc.publishers = *found;
    return doc;
}

Result<void> write_document(Database& db, const Document& doc, Entry entry) {
    if (!doc.content) {
        if (entry == Entry::New) return {};
        auto remove = TRY(db.prepare("DELETE FROM work_search WHERE rowid = ?1"));
        return remove.execute({doc.doc_id});
    }
    if (entry == Entry::Refresh) {
        // A document that says the same stays: rewriting one with hundreds of names costs most of a save.
        {
            auto stored = TRY(db.prepare("SELECT content, publishers FROM work_search WHERE rowid = ?1"));
            TRY(stored.bind_all({doc.doc_id}));
            if (TRY(stored.step()) && !stored.is_null(0) && !stored.is_null(1) && TRY(stored.text(0)) == *doc.content &&
                TRY(stored.text(1)) == doc.publishers)
                return {};
        }
        auto remove = TRY(db.prepare("DELETE FROM work_search WHERE rowid = ?1"));
        TRY(remove.execute({doc.doc_id}));
    }
    auto insert = TRY(db.prepare("INSERT INTO work_search (rowid, content, publishers) VALUES (?1, ?2, ?3)"));
    return insert.execute({doc.doc_id, *doc.content, doc.publishers});
}

Result<void> write_entries(Database& db, std::span<const WorkId> first, std::span<const WorkId> second, Entry entry) {
    std::vector<WorkId> ids(first.begin(), first.end());
    ids.insert(ids.end(), second.begin(), second.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.empty()) return {};
    std::vector<std::string> texts;
    texts.reserve(ids.size());
    for (const auto& id : ids) texts.push_back(id.to_string());
    const auto sources = TRY(read_sources(db, json_string_list(std::span<const std::string>(texts))));
    // The index is written after every other table: a statement that may need undoing on its own
    // makes the full-text index flush what it holds, and the keys' updates are such statements.
    std::vector<Document> docs;
    docs.reserve(texts.size());
    for (const auto& work_id : texts)
        if (const auto* work = find_in(sources.works, work_id)) docs.push_back(TRY(write_keys(db, work_id, *work, sources, entry)));
    for (const auto& doc : docs) TRY(write_document(db, doc, entry));
    return {};
}

} // namespace

namespace {

// The works noted while refreshes are deferred on the connection.
struct DeferredWorks {
    int depth = 0;
    std::vector<WorkId> works;
};

// Sources of this many works are read at once: enough to keep the queries few, bounded in memory.
constexpr std::size_t kRefreshChunk = 2000;

} // namespace

Result<void> refresh_work(Database& db, const WorkId& id) { return refresh_works(db, std::span(&id, 1)); }

Result<void> refresh_works(Database& db, std::span<const WorkId> first, std::span<const WorkId> second) {
    if (auto& deferred = db.attached<DeferredWorks>(); deferred.depth > 0) {
        deferred.works.insert(deferred.works.end(), first.begin(), first.end());
        deferred.works.insert(deferred.works.end(), second.begin(), second.end());
        return {};
    }
    return write_entries(db, first, second, Entry::Refresh);
}

DeferredRefresh::DeferredRefresh(Database& db) : db_(db) { ++db.attached<DeferredWorks>().depth; }

DeferredRefresh::~DeferredRefresh() {
    if (!open_) return;
    auto& deferred = db_.attached<DeferredWorks>();
    if (--deferred.depth == 0) deferred.works.clear();
}

Result<void> DeferredRefresh::finish() {
    if (!open_) return {};
    open_ = false;
    auto& deferred = db_.attached<DeferredWorks>();
    if (--deferred.depth > 0) return {};
    std::vector<WorkId> ids = std::move(deferred.works);
    deferred.works.clear();
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (std::size_t at = 0; at < ids.size(); at += kRefreshChunk) {
        const auto chunk = std::span(ids).subspan(at, std::min(kRefreshChunk, ids.size() - at));
        TRY(write_entries(db_, chunk, {}, Entry::Refresh));
    }
    return {};
}

Result<void> index_new_works(Database& db, std::span<const WorkId> ids) { return write_entries(db, ids, {}, Entry::New); }

} // namespace catalog_core::db::library_repo
