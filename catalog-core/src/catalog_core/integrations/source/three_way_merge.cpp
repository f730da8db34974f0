/*
 * Merges a draft work with source records in two passes over the fields and reports what differs
 * as diffs. The first pass compares the draft with each field's leading input and that input's
 * base: undisputed values go into the local result, disputed ones wait in a pending list. Seasons
 * are then merged from a single record. Next the remote result is copied from the local one and
 * takes the pending values, so this copy must come after the first pass and before the second. The
 * second pass lets the other inputs fill gaps in both results alike. Last, the inputs are moved
 * out into the imports and images.
 */
#include "catalog_core/integrations/source/three_way_merge.hpp"

#include <algorithm>

namespace catalog_core::source_merge {

namespace {

// Both passes walk this order, so it also sets the order in which their diffs are appended.
constexpr ImportField kFields[] = {
    ImportField::OriginalTitle, ImportField::OriginalLanguages, ImportField::Year,     ImportField::RuntimeMin,
    ImportField::Releases,      ImportField::Certification,     ImportField::Overview, ImportField::Titles,
    ImportField::GenreIds,      ImportField::Countries,         ImportField::Studios,  ImportField::Credits,
    ImportField::TrailerUrl,    ImportField::Seasons,           ImportField::ExternalIds,
};

// No list means every field, while a list that is present but empty means none.
bool supplies(const MergeInput& input, ImportField field) {
    return !input.fields || std::find(input.fields->begin(), input.fields->end(), field) != input.fields->end();
}

// The inputs that supply the field, the one its precedence names first.
std::vector<std::size_t> candidates(const std::vector<MergeInput>& inputs, const std::vector<FieldFirst>& firsts,
                                    ImportField field) {
    std::vector<std::size_t> order;
    auto first = std::find_if(firsts.begin(), firsts.end(), [&](const FieldFirst& f) { return f.field == field; });
    if (first != firsts.end()) {
        // With sources A, B, C and C named first, the order becomes 2, 0, 1. If a source occurs
        // twice, its first input leads and the other keeps its place.
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i].record.source == first->source) {
                order.push_back(i);
                break;
            }
    }
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (order.empty() || order.front() != i) order.push_back(i);
    // Filtering comes last, so a preferred source that does not supply the field drops out and the
    // next input leads instead of the field being skipped.
    std::erase_if(order, [&](std::size_t i) { return !supplies(inputs[i], field); });
    return order;
}

// Points into the input itself, so it holds only while the inputs vector is left unchanged.
const ImportedWork* base_of(const MergeInput& input) { return input.base ? &*input.base : nullptr; }

// {2, 16} gives "2|16".
std::string counts(std::initializer_list<std::size_t> numbers) {
    std::string out;
    for (auto n : numbers) {
        if (!out.empty()) out += '|';
        out += std::to_string(n);
    }
    return out;
}

std::size_t episode_count(const std::vector<SeasonInput>& groups) {
    std::size_t n = 0;
    for (const auto& g : groups) n += g.episodes.size();
    return n;
}

} // namespace

void clear_field(ImportedWork& record, ImportField field) {
    using F = ImportField;
    switch (field) {
    case F::OriginalTitle: record.original_title.clear(); break;
    case F::OriginalLanguages: record.original_language.reset(); break;
    case F::Year: record.year.reset(); break;
    case F::RuntimeMin: record.runtime_min.reset(); break;
    case F::Releases: record.releases.clear(); break;
    case F::Certification: record.certification.reset(); break;
    case F::Overview: record.overview.reset(); break;
    case F::GenreIds: record.genres.clear(); break;
    case F::Countries: record.countries.clear(); break;
    case F::Studios: record.studios.clear(); break;
    case F::Credits: record.credits.clear(); break;
    case F::TrailerUrl: record.trailer_url.reset(); break;
    case F::Titles:
    case F::Seasons:
    case F::ExternalIds: break;
    }
}

Result<MergeResult> three_way_merge(const Work& draft, std::vector<MergeInput> inputs,
                                    const std::vector<FieldFirst>& firsts, const TitleLanguages& languages,
                                    MergeContext context) {
    if (inputs.empty()) return fail(source_failed("nothing to merge"));
    Lookups lookups(context.catalog.database());
    const auto& genres = context.genres;

    std::vector<SourceLinks> links;
    // Kept parallel to the inputs: links[i] belongs to inputs[i], which the apply lambda below
    // relies on.
    for (const auto& input : inputs) links.push_back(TRY(source_links(input.record, lookups)));

    MergeResult result;
    Work& L = result.local;
    L = draft;
    // The first input alone decides this. The draft stays as it was, and the first pass still
    // compares against it.
    if (inputs.front().record.kind == ImportKind::Series) {
        L.kind = WorkKind::Series;
        L.parent_id.reset();
        L.number.reset();
    }

    std::vector<std::vector<ImportField>> taken(inputs.size());
    std::vector<std::pair<ImportField, std::size_t>> pending;
    auto apply = [&](ImportField f, Work& w, std::size_t i) {
        return apply_field(f, w, inputs[i].record, base_of(inputs[i]), languages, links[i], lookups);
    };

    // First pass: each field from its leading source.
    for (const auto f : kFields) {
        const auto order = candidates(inputs, firsts, f);
        if (order.empty()) continue;
        const std::size_t c = order.front();
        const auto& r = inputs[c].record;
        const auto* b = base_of(inputs[c]);
        // Noted before any comparison, so a leading source keeps the field in its import even when
        // nothing changed or the user's value stands.
        taken[c].push_back(f);
        const auto local = describe_work(f, draft, r, b, languages, genres);
        const auto remote = TRY(describe_record(f, r, languages, lookups));
        if (local.compare == remote.compare) continue;
        MergeDiff diff{f, local.display, remote.display, false, false, true, {r.source}};
        // Without a base nobody can tell who changed what. An empty draft year takes 1999 at once;
        // a draft year of 1998 against 1999 is a conflict.
        if (!b) {
            if (local.compare.empty()) {
                TRY(apply(f, L, c));
            } else {
                diff.conflict = true;
                // A source without a value never preselects erasing the user's.
                diff.use_remote = !remote.compare.empty();
                pending.emplace_back(f, c);
            }
        } else {
            const auto base = TRY(describe_record(f, *b, languages, lookups));
            // The source has not moved since its last fetch, so the user's edit stands without a
            // diff: base 1999, record 1999, draft 2000 stays 2000.
            if (remote.compare == base.compare) continue;
            // The user never touched the value, so the source's change goes in unasked; a value
            // the source has since dropped gets here too.
            if (local.compare == base.compare) {
                TRY(apply(f, L, c));
            } else {
                diff.conflict = true;
                // With an empty base the source has merely added a value, which does not count as
                // a change on both sides.
                diff.both_changed = !base.compare.empty();
                diff.use_remote = false;
                pending.emplace_back(f, c);
            }
        }
        result.diffs.push_back(std::move(diff));
    }

    // Seasons: the first series record that has any.
    for (const std::size_t c : candidates(inputs, firsts, ImportField::Seasons)) {
        const auto& r = inputs[c].record;
        if (r.kind != ImportKind::Series || r.seasons.empty()) continue;
        const auto children = TRY(context.catalog.work_children(draft.id));
        const auto* b = base_of(inputs[c]);
        auto merged = TRY(merge_seasons(children, draft.id, b ? &b->seasons : nullptr, r.seasons));
        // Conflicts alone produce neither a diff nor proposed seasons.
        if (merged.created + merged.updated > 0) {
            const auto current = season_groups(children);
            result.seasons = std::move(merged.seasons);
            // Local reads seasons|episodes, and remote adds created|updated|conflicts: "2|16"
            // against "3|24|9|1|0".
            result.diffs.push_back(
                {ImportField::Seasons, counts({current.size(), episode_count(current)}),
                 counts({result.seasons.size(), episode_count(result.seasons), std::size_t(merged.created),
                         std::size_t(merged.updated), std::size_t(merged.conflicts)}),
                 false, false, true, {r.source}});
        }
        // Leaves after the first usable record even when it changed nothing, so seasons of two
        // sources are never mixed.
        break;
    }

    result.remote = L;
    Work& R = result.remote;
    for (const auto& [f, c] : pending) TRY(apply(f, R, c));

    // Second pass: later sources fill what the ones before them left empty.
    for (const auto f : kFields) {
        if (f == ImportField::Seasons) continue;
        const auto order = candidates(inputs, firsts, f);
        // Starts at 1 because the leading input had its turn in the first pass.
        for (std::size_t k = 1; k < order.size(); ++k) {
            const std::size_t c = order[k];
            const auto& r = inputs[c].record;
            const auto* b = base_of(inputs[c]);
            std::vector<const ImportedWork*> earlier;
            for (std::size_t j = 0; j < k; ++j) earlier.push_back(&inputs[order[j]].record);
            bool added = false;
            if (f == ImportField::Titles) {
                added = TRY(fill_titles(L, R, earlier, r, languages));
            } else if (f == ImportField::ExternalIds) {
                added = fill_external_ids(L, R, r);
            } else {
                // An earlier source with a value blocks the later ones, even if that value is
                // still an open conflict.
                bool earlier_empty = true;
                for (const auto* e : earlier)
                    if (!TRY(describe_record(f, *e, languages, lookups)).compare.empty()) {
                        earlier_empty = false;
                        break;
                    }
                const auto remote = TRY(describe_record(f, r, languages, lookups));
                // Compared with the local result, not the draft, so that values filled in so far
                // count.
                const auto local = describe_work(f, L, r, b, languages, genres);
                if (earlier_empty && !remote.compare.empty() && remote.compare != local.compare) {
                    bool fill = local.compare.empty();
                    // A value equal to this source's own base was not edited since, so it may be
                    // renewed: local 120, base 120, record 124 gives 124.
                    if (!fill && b) fill = TRY(describe_record(f, *b, languages, lookups)).compare == local.compare;
                    if (fill) {
                        // Written to both results, or the fill would look like a further conflict
                        // between them.
                        TRY(apply(f, L, c));
                        TRY(apply(f, R, c));
                        added = true;
                    }
                }
            }
            if (!added) continue;
            const auto shown = work_text(f, L, r, b, languages, genres);
            auto diff = std::find_if(result.diffs.begin(), result.diffs.end(),
                                     [&](const MergeDiff& d) { return d.field == f; });
            // A field keeps one diff; a later source updates its text and is added to the sources
            // once.
            if (diff != result.diffs.end()) {
                diff->remote = shown;
                if (std::find(diff->sources.begin(), diff->sources.end(), r.source) == diff->sources.end())
                    diff->sources.push_back(r.source);
            } else {
                // The old text comes from the draft, as the local result already holds the fill.
                result.diffs.push_back({f, work_text(f, draft, r, b, languages, genres), shown, false, false, true,
                                        {r.source}});
            }
            taken[c].push_back(f);
        }
    }

    for (std::size_t i = 0; i < inputs.size(); ++i) {
        auto& input = inputs[i];
        ImportedWork copy = input.record;
        // A lone record is passed on whole. With several, each loses the clearable fields it did
        // not provide.
        if (inputs.size() >= 2)
            for (const auto f : kFields)
                if (std::find(taken[i].begin(), taken[i].end(), f) == taken[i].end()) clear_field(copy, f);
        // Moves the links out, so nothing may be applied from this input afterwards.
        result.imports.push_back({std::move(copy), std::move(links[i].genres), std::move(links[i].people_links)});
    }
    // Images follow the order of the inputs, whatever the field precedence says.
    for (auto& input : inputs)
        for (auto& p : input.posters) result.images.posters.push_back(std::move(p));
    for (auto& input : inputs)
        for (auto& p : input.backdrops) result.images.backdrops.push_back(std::move(p));
    result.has_base = inputs.front().base.has_value();
    return result;
}

} // namespace catalog_core::source_merge
