/*
 * Reads the stored JSON forms of an imported work into ImportedWork and writes the record back
 * out. The from_stored_* readers only choose a read mode. The codecs further down fill a
 * source::Stored from a parsed value or from text, and from_stored turns that into the finished
 * record by adding defaults and folding in the older ids. Writing skips Stored and goes straight
 * from ImportedWork. A genre gets its own codec because it may be a bare name or a record.
 */
#include "catalog_core/domain/source/imported_work.hpp"

#include <algorithm>

namespace catalog_core {

namespace source {

std::vector<std::string> default_tracked() { return {"tmdb", "tmdb_tv", "imdb"}; }

// The kind matters for "tmdb" alone: ("tmdb", Series) gives provider "tmdb_tv" with the three
// default tracked names, while ("imdb", Series) gives provider "imdb" and tracks just "imdb".
SourceDefaults defaults_for_source(std::string_view source, ImportKind kind) {
    if (source == "tmdb") return {kind == ImportKind::Series ? "tmdb_tv" : "tmdb", default_tracked()};
    return {std::string(source), {std::string(source)}};
}

} // namespace source

json::ReadResult<ImportedWork> ImportedWork::from_stored(source::Stored stored) {
    // IdCodec leaves the optional empty for null, so a null id ends here like an absent one. An
    // empty text is present and passes.
    if (!stored.id) return json::read_fail({json::msg::missing_field("id")});
    ImportedWork w;
    w.source = stored.source ? std::move(*stored.source) : std::string("tmdb");
    // The source must be settled first, since the defaults depend on it. With neither source nor
    // provider stored and kind Series, the source becomes "tmdb" and the provider "tmdb_tv".
    auto defaults = source::defaults_for_source(w.source, stored.kind);
    w.kind = stored.kind;
    w.id = std::move(*stored.id);
    w.provider = stored.provider ? std::move(*stored.provider) : std::move(defaults.provider);
    // Only an absent list takes the default; a stored empty list stays empty.
    w.tracked = stored.tracked ? std::move(*stored.tracked) : std::move(defaults.tracked);
    // Moved before the loop below, which searches w.ids for providers already present.
    w.ids = std::move(stored.ids);
    // The older form's own members; an entry already under the provider wins.
    const std::pair<const char*, std::optional<std::string>*> older[] = {
        {"imdb", &stored.imdb_id}, {"tvdb", &stored.tvdb_id}, {"wikidata", &stored.wikidata_id}};
    // With ids holding imdb "tt1", an older imdb id "tt2" is dropped, while an older tvdb id "5"
    // is appended after it. The pointers lead into the by-value `stored`, so the texts can be
    // moved out.
    for (const auto& entry : older) {
        const std::string_view provider = entry.first;
        auto& value = *entry.second;
        if (!value || value->empty()) continue;
        // Compares the provider alone, so an existing entry blocks the older id even when their
        // values differ.
        const bool known = std::ranges::any_of(w.ids, [&](const ImportedId& e) { return e.provider == provider; });
        if (!known) w.ids.push_back({std::string(provider), std::move(*value)});
    }
    w.original_title = std::move(stored.original_title);
    w.original_language = std::move(stored.original_language);
    w.year = stored.year;
    w.runtime_min = stored.runtime_min;
    w.overview = std::move(stored.overview);
    w.titles = std::move(stored.titles);
    w.genres = std::move(stored.genres);
    w.credits = std::move(stored.credits);
    w.countries = std::move(stored.countries);
    w.studios = std::move(stored.studios);
    w.certification = std::move(stored.certification);
    w.releases = std::move(stored.releases);
    w.trailer_url = std::move(stored.trailer_url);
    w.poster = std::move(stored.poster);
    w.backdrop = std::move(stored.backdrop);
    w.seasons = std::move(stored.seasons);
    return w;
}

// The snapshot payload is read as command arguments are: a unit variant's value must be null.
json::ReadResult<ImportedWork> ImportedWork::from_stored_json(std::string_view text) {
    return json::read_text<ImportedWork>(text, json::ReadMode::Argument);
}

json::ReadResult<ImportedWork> ImportedWork::from_stored_value(const nlohmann::json& value) {
    return json::read<ImportedWork>(value, json::ReadMode::Argument);
}

json::ReadResult<ImportedWork> ImportedWork::from_stored_content(const nlohmann::json& value) {
    return json::read<ImportedWork>(value, json::ReadMode::KeptCopy);
}

std::string ImportedWork::write_json() const { return json::to_compact(*this); }
std::string ImportedWork::write_pretty_json() const { return json::to_pretty(*this); }
nlohmann::json ImportedWork::to_value() const { return json::to_value(*this); }
void ImportedWork::serialize_ipc(json::TextWriter& w) const { json::write(w, *this); }

// Order matters when a provider occurs twice, as from_stored keeps repeated entries of the stored
// `ids`.
std::optional<std::string> ImportedWork::id_for_provider(std::string_view provider) const {
    for (const auto& e : ids)
        if (e.provider == provider) return e.value;
    return std::nullopt;
}

} // namespace catalog_core

namespace catalog_core::json {

// Keeps its own stack of open containers, so input depth costs heap memory and not call stack. The
// entries point into `value`, which must stay unchanged during the walk.
bool nested_deeper_than_limit(const nlohmann::json& value) {
    struct Open {
        const nlohmann::json* v;
        int depth;
    };
    std::vector<Open> pending{{&value, 0}};
    while (!pending.empty()) {
        // The binding holds a copy of the entry, so it outlives the pop and later growth of the
        // vector.
        const auto [v, depth] = pending.back();
        pending.pop_back();
        if (!v->is_structured()) continue;
        // The root has depth 0 and counts as level 1, so [[1]] has two levels; scalars add none.
        // Exactly kMaxDepth levels pass, one more does not.
        if (depth + 1 > kMaxDepth) return true;
        if (v->is_array()) {
            for (const auto& e : *v)
                if (e.is_structured()) pending.push_back({&e, depth + 1});
        } else {
            for (const auto& [k, e] : v->items())
                if (e.is_structured()) pending.push_back({&e, depth + 1});
        }
    }
    return false;
}

namespace {

// Shared by both sources. `out` is assigned only after the record was read and converted, so a
// failure leaves it as it was.
template <class Src>
ReadResult<void> read_work(Src& src, ImportedWork& out) {
    source::Stored stored;
    TRY(read_record(src, stored));
    auto work = ImportedWork::from_stored(std::move(stored));
    if (!work) return read_fail(src.error(std::move(work).error().message));
    out = std::move(*work);
    return {};
}

// A value kept whole from text, its repeated keys noted (the record form refuses them).
ReadResult<void> buffer_value(TextReader& src, nlohmann::json& out, bool& repeated) {
    // Recurses through arrays and objects. `repeated` is set but never cleared here, so a repeated
    // key at any depth reaches the outermost caller, which must start it at false.
    auto p = TRY(src.peek());
    switch (p.kind) {
    case Kind::Array:
        out = nlohmann::json::array();
        return src.each_element([&](TextReader& element) -> ReadResult<void> {
            nlohmann::json v;
            TRY(buffer_value(element, v, repeated));
            out.push_back(std::move(v));
            return {};
        });
    case Kind::Object:
        out = nlohmann::json::object();
        return src.each_member([&](std::string_view key, TextReader& member) -> ReadResult<void> {
            nlohmann::json v;
            TRY(buffer_value(member, v, repeated));
            // emplace keeps the first value of a key: {"name":"a","name":"b"} is kept as
            // {"name":"a"}, and the flag is the sole trace of the second.
            auto [it, inserted] = out.emplace(std::string(key), std::move(v));
            if (!inserted) repeated = true;
            return {};
        });
    default: return WholeValueCodec::read(src, out);
    }
}

} // namespace

ReadResult<void> Codec<ImportedGenre>::read(DomSource& src, ImportedGenre& out) {
    const auto p = src.peek_value();
    if (p.kind == Kind::String) {
        out = {std::nullopt, std::string(p.text)};
        return {};
    }
    if (p.kind == Kind::Object || p.kind == Kind::Array) {
        // The shape is tried as a document of its own: no surplus wording of the kept copy.
        DomSource shape(src.value(), ReadMode::Argument);
        // Filled apart from `out`, so a record that fails halfway leaves no partial genre behind.
        ImportedGenre g;
        if (read_record(shape, g)) {
            out = std::move(g);
            return {};
        }
    }
    return read_fail(src.error(std::string(kNoShape)));
}

ReadResult<void> Codec<ImportedGenre>::read(TextReader& src, ImportedGenre& out) {
    const auto p = TRY(src.peek());
    if (p.kind == Kind::String) {
        out = {std::nullopt, std::string(p.text)};
        return {};
    }
    // The value is buffered whole so that the record shape can be tried on it through a DomSource,
    // as in the reader above. Malformed text fails in buffer_value with its own error, not with
    // kNoShape.
    nlohmann::json kept;
    bool repeated = false;
    TRY(buffer_value(src, kept, repeated));
    // The buffered object no longer shows a repeated key, so the flag has to refuse it here.
    // Numbers, booleans and null also fall through to the shared error.
    if (!repeated && (kept.is_object() || kept.is_array())) {
        DomSource shape(kept, ReadMode::Argument);
        ImportedGenre g;
        if (read_record(shape, g)) {
            out = std::move(g);
            return {};
        }
    }
    return read_fail(src.error(std::string(kNoShape)));
}

ReadResult<void> Codec<ImportedWork>::read(DomSource& src, ImportedWork& out) {
    if (nested_deeper_than_limit(src.value()))
        return read_fail(src.error("nesting deeper than " + std::to_string(kMaxDepth) + " levels"));
    return read_work(src, out);
}

ReadResult<void> Codec<ImportedWork>::read(TextReader& src, ImportedWork& out) { return read_work(src, out); }

// Member names come from ImportedWork's own table, so a poster read under the alias "posterPath"
// is written as "poster".
void Codec<ImportedWork>::write(TextWriter& w, const ImportedWork& work) { write_record(w, work); }
void Codec<ImportedWork>::write(ValueWriter& w, const ImportedWork& work) { write_record(w, work); }

} // namespace catalog_core::json
