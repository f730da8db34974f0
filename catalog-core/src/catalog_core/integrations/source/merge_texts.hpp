#pragma once
// The texts a merge compares and shows, per field: of a work (the draft or a merged result) and of a
// source record (the fetched one or its base). Comparison texts decide equality byte for byte, an
// empty one being a side without a value; display texts go to the review. The record side's
// comparison texts carry the save's normalisation, so that a saved import equals its base again.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "catalog_core/db/database.hpp"
#include "catalog_core/domain/import_field.hpp"
#include "catalog_core/domain/reference.hpp"
#include "catalog_core/domain/source/imported_work.hpp"
#include "catalog_core/domain/work.hpp"
#include "catalog_core/db/reference_repo.hpp"

namespace catalog_core::sources {

// "TMDB", "IMDb", ... for the known providers, else the provider itself.
std::string provider_label(std::string_view provider);

} // namespace catalog_core::sources

namespace catalog_core::source_merge {

// (language, region) pairs of the configured title languages.
using TitleLanguages = std::vector<std::pair<std::string, std::string>>;

struct FieldText {
    std::string compare;
    std::string display;
    bool operator==(const FieldText&) const = default;
};

// The catalogue lookups of one merge, each asked once per (source, source id, name): the links and
// the texts ask the same questions, and a profile repeats them for every later source.
class Lookups {
public:
    explicit Lookups(db::Database& db) : db_(&db) {}

    Result<std::optional<db::reference_repo::GenreMatch>> genre(std::string_view source,
                                                                const std::optional<std::string>& source_id,
                                                                std::string_view name);
    Result<std::optional<PersonRef>> person(std::string_view source, const std::optional<std::string>& source_id,
                                            std::string_view name);
    // A failed lookup counts as an unknown code.
    bool language_known(std::string_view code);

    db::Database& database() { return *db_; }

private:
    using Key = std::tuple<std::string, std::optional<std::string>, std::string>;
    db::Database* db_;
    std::map<Key, std::optional<db::reference_repo::GenreMatch>> genres_;
    std::map<Key, std::optional<PersonRef>> people_;
    std::map<std::string, bool, std::less<>> languages_;
};

// The record's (provider, id) followed by its ids, each provider once, the first kept: a work holds
// each provider once.
std::vector<ImportedId> all_ids(const ImportedWork& record);

// Two releases are the same one when their dates and countries are (kind and note do not count).
template <class A, class B>
bool releases_match(const A& a, const B& b) {
    return a.date == b.date && a.country == b.country;
}

// A localized title with a language that a title-language pair has, with its region when it has one
// (an empty region counts as none, as the save stores it).
bool is_managed_title(const WorkTitle& title, const TitleLanguages& languages);
// A source title that a work would hold as a managed one: an import brings only the titles of the
// title languages, so the merge compares and writes only those.
bool is_wanted_title(const ImportedTitle& title, const TitleLanguages& languages);

// The record's language when the catalogue knows the code.
std::optional<std::string> known_language(const ImportedWork& record, Lookups& lookups);

// The record and the base matter only for releases (the base) and external ids (the record).
FieldText describe_work(ImportField field, const Work& work, const ImportedWork& record, const ImportedWork* base,
                        const TitleLanguages& languages, const std::vector<Genre>& genres);
// Fails only for genres and credits, with the first failed lookup. Titles are the wanted ones.
Result<FieldText> describe_record(ImportField field, const ImportedWork& record, const TitleLanguages& languages,
                                  Lookups& lookups);
// The display alone; external ids are all of the work's.
std::string work_text(ImportField field, const Work& work, const ImportedWork& record, const ImportedWork* base,
                      const TitleLanguages& languages, const std::vector<Genre>& genres);

} // namespace catalog_core::source_merge
