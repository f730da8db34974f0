#include "catalog_core/db/stats_repo.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>

#include <fmt/format.h>

#include "catalog_core/db/collection_census.hpp"
#include "catalog_core/db/kept_rows.hpp"
#include "catalog_core/db/library_cache.hpp"

namespace catalog_core::db::stats_repo {

void sort_counts(std::vector<KeyCount>& list) {
    std::stable_sort(list.begin(), list.end(), [](const KeyCount& a, const KeyCount& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.key < b.key;
    });
}

namespace {

constexpr std::string_view kLiveViewing = "v.work_id NOT IN (SELECT id FROM work WHERE deleted_at IS NOT NULL)";

constexpr std::string_view kPurchase =
    "e.deleted_at IS NULL AND e.ownership != 'wishlist'"
    " AND e.purchase_date IS NOT NULL"
    " AND (:year IS NULL OR substr(e.purchase_date, 1, 4) = :year)";

// Dates are stored with four-digit years, so the texts compared with them are written the same way;
// the year after 2147483647 is computed wide.
std::string year_text(std::int64_t year) { return fmt::format("{:04}", year); }

// The texts bound for one call: ":year", ":from" and ":to".
struct Period {
    std::optional<std::int32_t> year;
    std::string year_text, from, to;

    explicit Period(std::optional<std::int32_t> y) : year(y) {
        if (year) {
            year_text = from = stats_repo::year_text(*year);
            to = stats_repo::year_text(std::int64_t{*year} + 1);
        }
    }
    std::string viewing_condition() const {
        std::string c(kLiveViewing);
        if (year) c += " AND v.watched_on >= :from AND v.watched_on < :to";
        return c;
    }
};

// A decimal 32-bit integer: an optional "+" (or "-" when allowed), then digits only.
std::optional<std::int32_t> parse_i32(std::string_view text, bool allow_minus) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    else if (allow_minus && !text.empty() && text.front() == '-') {
        auto v = parse_i32(text.substr(1), false);
        if (!v) return std::nullopt;
        return -*v;
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::int32_t v = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return v;
}

// sum / count rounded half away from zero, held within 64 bits.
std::int64_t rounded_average(std::int64_t sum, std::int64_t count) {
    const double avg = std::round(static_cast<double>(sum) / static_cast<double>(count));
    if (!(avg < 9223372036854775808.0)) return std::numeric_limits<std::int64_t>::max();
    if (avg < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(avg);
}

// With a year its twelve months; without, every year from the first to the last that has activity.
std::vector<std::string> period_keys(const Period& p, const std::vector<std::int32_t>& years) {
    std::vector<std::string> keys;
    if (p.year) {
        for (int m = 1; m <= 12; ++m) keys.push_back(fmt::format("{}-{:02}", p.year_text, m));
    } else if (!years.empty()) {
        const auto [lo, hi] = std::minmax_element(years.begin(), years.end());
        for (std::int64_t y = *lo; y <= *hi; ++y) keys.push_back(year_text(y));
    }
    return keys;
}

Result<std::vector<KeyCount>> key_counts(Database& db, const std::string& sql) {
    auto s = TRY(db.prepare(sql));
    std::vector<KeyCount> out;
    while (TRY(s.step())) out.push_back({TRY(s.text(0)), TRY(s.int32(1))});
    sort_counts(out);
    return out;
}

// The statements of one call, in order, read at once; the texts are the same for every call of one
// case.
enum Step { Years, Purchases, Priced, Totals, Stores, ViewingTotals, FirstOrUndated, Ratings, ViewingPeriods,
            MostWatched, MoneyPeriods, Steps };

std::vector<std::string> statements(const Period& p) {
    const std::string cond = p.viewing_condition();
    const std::string count_sql = fmt::format("SELECT count(*) FROM edition e WHERE {}", kPurchase);
    std::vector<std::string> out(Steps);
    out[Years] = fmt::format("SELECT DISTINCT y FROM ("
                             "SELECT substr(e.purchase_date, 1, 4) AS y FROM edition e"
                             " WHERE e.deleted_at IS NULL AND e.ownership != 'wishlist'"
                             " AND e.purchase_date IS NOT NULL"
                             " UNION"
                             " SELECT substr(v.watched_on, 1, 4) FROM viewing v"
                             " WHERE v.watched_on IS NOT NULL AND {}"
                             ") ORDER BY y DESC",
                             kLiveViewing);
    out[Purchases] = count_sql;
    out[Priced] = count_sql + " AND e.purchase_price_cents IS NOT NULL";
    out[Totals] = fmt::format("SELECT COALESCE(e.currency, ''), sum(e.purchase_price_cents), count(*)"
                              " FROM edition e WHERE {} AND e.purchase_price_cents IS NOT NULL"
                              " GROUP BY e.currency ORDER BY count(*) DESC, sum(e.purchase_price_cents) DESC",
                              kPurchase);
    // The money per period is of the main currency, known only from the totals: summed per
    // currency here, the main one picked after.
    out[MoneyPeriods] = fmt::format("SELECT CASE WHEN :year IS NULL THEN substr(e.purchase_date, 1, 4)"
                                    " WHEN length(e.purchase_date) >= 7 THEN substr(e.purchase_date, 1, 7)"
                                    " END AS period, COALESCE(e.currency, '') AS c, count(*), sum(e.purchase_price_cents)"
                                    " FROM edition e WHERE {} GROUP BY period, c",
                                    kPurchase);
    out[Stores] = fmt::format("SELECT e.store, count(*) FROM edition e"
                              " WHERE {} AND e.store IS NOT NULL GROUP BY e.store",
                              kPurchase);
    // Grouped per work first: the work is looked up once per work watched, not per viewing.
    out[ViewingTotals] = "SELECT COALESCE(sum(g.n), 0), count(*), COALESCE(sum(w.runtime_min * g.n), 0),"
                         " count(CASE WHEN w.liked = 1 THEN 1 END)"
                         " FROM (SELECT v.work_id, count(*) AS n FROM viewing v WHERE " +
                         cond + " GROUP BY v.work_id) g LEFT JOIN work w ON w.id = g.work_id";
    out[FirstOrUndated] =
        p.year ? "SELECT count(DISTINCT v.work_id) FROM viewing v WHERE " + cond +
                     " AND NOT EXISTS (SELECT 1 FROM viewing o WHERE o.work_id = v.work_id"
                     " AND (o.watched_on IS NULL OR o.watched_on < :from))"
               : fmt::format("SELECT count(*) FROM viewing v WHERE {} AND v.watched_on IS NULL", kLiveViewing);
    out[Ratings] = "SELECT CAST(v.rating AS TEXT), count(*) FROM viewing v WHERE " + cond +
                   " AND v.rating IS NOT NULL GROUP BY v.rating";
    const std::string_view period = p.year ? "CASE WHEN length(v.watched_on) >= 7 THEN substr(v.watched_on, 1, 7) END"
                                           : "substr(v.watched_on, 1, 4)";
    out[ViewingPeriods] = fmt::format("SELECT {} AS period, count(*) FROM viewing v"
                                      " WHERE {} AND v.watched_on IS NOT NULL GROUP BY period",
                                      period, cond);
    // Without a year a plain scan beats walking the date index.
    out[MostWatched] = fmt::format("SELECT v.work_id, count(*) AS n FROM {} WHERE {}"
                                   " GROUP BY v.work_id HAVING n >= 2"
                                   " ORDER BY n DESC, max(v.watched_on) DESC LIMIT 10",
                                   p.year ? "viewing v" : "viewing v NOT INDEXED", cond);
    return out;
}

// ":year" for the purchases; ":from" and ":to" together for the viewings, given to the statements
// that name them.
kept_rows::Binds binds(const Period& p) {
    kept_rows::Binds out;
    if (p.year) {
        out.emplace_back(":year", p.year_text);
        out.emplace_back(":from", p.from);
        out.emplace_back(":to", p.to);
    } else {
        out.emplace_back(":year", nullptr);
    }
    return out;
}

Result<std::int32_t> single_count(const kept_rows::Rows& rows) {
    if (rows.size() == 0) return 0;
    return rows.int32(0, 0);
}

Result<std::vector<std::int32_t>> active_years(const kept_rows::Rows& rows) {
    std::vector<std::int32_t> years;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows.is_null(i, 0)) continue;
        if (auto y = parse_i32(TRY(rows.text_of(i, 0)), true)) years.push_back(*y);
    }
    return years;
}

Result<PurchaseStats> purchases(const Period& p, const std::vector<std::int32_t>& years,
                                const std::vector<kept_rows::Rows>& read) {
    PurchaseStats out;
    out.editions = TRY(single_count(read[Purchases]));
    out.priced = TRY(single_count(read[Priced]));
    const auto& totals = read[Totals];
    for (std::size_t i = 0; i < totals.size(); ++i) {
        std::string currency(TRY(totals.text_of(i, 0)));
        const std::int64_t sum = TRY(totals.int64(i, 1));
        const std::int64_t count = TRY(totals.int64(i, 2));
        out.totals.push_back({currency, sum});
        out.averages.push_back({std::move(currency), rounded_average(sum, count)});
    }
    const std::string main = out.totals.empty() ? std::string() : out.totals.front().currency;

    std::map<std::string, std::pair<std::int32_t, std::int64_t>, std::less<>> by_period;
    const auto& money = read[MoneyPeriods];
    for (std::size_t i = 0; i < money.size(); ++i) {
        const std::int32_t editions = TRY(money.int32(i, 2));
        const auto period = TRY(money.text_at(i, 0));
        if (!period) {
            out.unknown_month += editions;
            continue;
        }
        auto& [count, cents] = by_period[std::string(*period)];
        count += editions;
        if (money.type(i, 1) == SQLITE_TEXT && TRY(money.text_of(i, 1)) == main && !money.is_null(i, 3))
            cents = TRY(money.int64(i, 3));
    }
    for (auto& key : period_keys(p, years)) {
        auto it = by_period.find(key);
        const auto [editions, cents] = it == by_period.end() ? std::pair<std::int32_t, std::int64_t>{0, 0} : it->second;
        out.periods.push_back({std::move(key), editions, cents});
    }

    const auto& stores = read[Stores];
    for (std::size_t i = 0; i < stores.size(); ++i)
        out.stores.push_back({std::string(TRY(stores.text_of(i, 0))), TRY(stores.int32(i, 1))});
    sort_counts(out.stores);
    if (out.stores.size() > 10) out.stores.resize(10);
    return out;
}

Result<ViewingStats<WorkId>> viewings(const Period& p, const std::vector<std::int32_t>& years,
                                      const std::vector<kept_rows::Rows>& read) {
    ViewingStats<WorkId> out;
    if (const auto& totals = read[ViewingTotals]; totals.size() > 0) {
        out.viewings = TRY(totals.int32(0, 0));
        out.works = TRY(totals.int32(0, 1));
        out.minutes = TRY(totals.int64(0, 2));
        out.liked = TRY(totals.int32(0, 3));
    }
    if (p.year) {
        out.first_time = TRY(single_count(read[FirstOrUndated]));
    } else {
        out.first_time = out.works;
        out.undated = TRY(single_count(read[FirstOrUndated]));
    }
    out.rewatches = out.viewings - out.works;

    {
        const auto& ratings = read[Ratings];
        std::int64_t weighted = 0, total = 0;
        for (std::size_t i = 0; i < ratings.size(); ++i) {
            const std::int32_t count = TRY(ratings.int32(i, 1));
            const auto r = parse_i32(TRY(ratings.text_of(i, 0)), false);
            if (!r || *r < 1 || *r > 10) continue;
            out.ratings[static_cast<std::size_t>(*r - 1)] = count;
            weighted += std::int64_t{*r} * count;
            total += count;
        }
        if (total > 0) out.average_rating = static_cast<double>(weighted) / static_cast<double>(total);
    }

    {
        const auto& periods = read[ViewingPeriods];
        std::map<std::string, std::int32_t, std::less<>> by_period;
        for (std::size_t i = 0; i < periods.size(); ++i) {
            const std::int32_t count = TRY(periods.int32(i, 1));
            if (periods.is_null(i, 0)) out.unknown_month += count;
            else by_period[std::string(TRY(periods.text_of(i, 0)))] = count;
        }
        for (auto& key : period_keys(p, years)) {
            auto it = by_period.find(key);
            out.periods.push_back({std::move(key), it == by_period.end() ? 0 : it->second});
        }
    }

    const auto& most = read[MostWatched];
    for (std::size_t i = 0; i < most.size(); ++i) {
        auto id = Uuid::parse(TRY(most.text_of(i, 0)));
        if (!id) return fail(CatalogError::database(std::move(id).error()));
        out.most_watched.push_back({WorkId(*id), TRY(most.int32(i, 1))});
    }
    return out;
}

constexpr std::string_view kCollected = "e.deleted_at IS NULL AND e.ownership IN ('owned', 'lent')";

// Most editions are in the collection: a plain scan of the table beats walking the ownership index
// and reading each row from it. Rows of other tables keep theirs by a lookup in the set of these ids,
// which SQLite makes once per statement, instead of a search of the edition table per row.
constexpr std::string_view kCollectedIds =
    "(SELECT e.id FROM edition e NOT INDEXED WHERE e.deleted_at IS NULL AND e.ownership IN ('owned', 'lent'))";

} // namespace

namespace {

// The answers since the last write: the page asks again at every visit and every change of year,
// and each answer reads every edition and viewing.
struct KeptStatistics {
    static constexpr std::size_t kYears = 8;
    library_cache::WriteStamp stamp;
    std::map<std::optional<std::int32_t>, Statistics<WorkId>> by_year;
};

// The kept answers, emptied when anything was written since they were made.
Result<KeptStatistics*> kept_statistics(Database& db) {
    auto& kept = db.attached<KeptStatistics>();
    const auto now = TRY(library_cache::write_stamp(db));
    if (kept.stamp != now) {
        kept.by_year.clear();
        kept.stamp = now;
    }
    return &kept;
}

// Read at once on connections of their own outside a transaction (the page's first visit after a
// write waits for the longest statement rather than for all of them).
Result<Statistics<WorkId>> count_statistics(Database& db, std::optional<std::int32_t> year) {
    const Period p(year);
    const auto read = TRY(kept_rows::read_all(db, statements(p), binds(p), true));
    Statistics<WorkId> out;
    out.years = TRY(active_years(read[Years]));
    out.purchases = TRY(purchases(p, out.years, read));
    out.viewings = TRY(viewings(p, out.years, read));
    return out;
}

Result<CollectionStatistics> count_collection(Database& db) {
    CollectionStatistics out;
    {
        // Sets of ids one inside the other, each made by one scan, instead of three searches per edition.
        auto s = TRY(db.prepare(fmt::format("SELECT r.kind, count(*) FROM work r NOT INDEXED"
                                            " WHERE r.deleted_at IS NULL"
                                            " AND r.id IN (SELECT iw.root_id FROM work iw NOT INDEXED"
                                            " WHERE iw.id IN (SELECT i.work_id FROM edition_item i NOT INDEXED"
                                            " WHERE i.edition_id IN {}))"
                                            " GROUP BY r.kind",
                                            kCollectedIds)));
        while (TRY(s.step())) {
            const std::string kind = TRY(s.text(0));
            const std::int32_t count = TRY(s.int32(1));
            out.works += count;
            if (kind == "movie") out.movies = count;
            if (kind == "series") out.series = count;
        }
    }
    {
        auto s = TRY(db.prepare(fmt::format(
            "SELECT e.nature, count(*) FROM edition e NOT INDEXED WHERE {} GROUP BY e.nature", kCollected)));
        while (TRY(s.step())) {
            const std::string nature = TRY(s.text(0));
            const std::int32_t count = TRY(s.int32(1));
            out.editions += count;
            if (nature == "physical") out.physical = count;
            if (nature == "digital") out.digital = count;
        }
    }
    {
        auto s = TRY(db.prepare(fmt::format("SELECT count(*) FROM disc d WHERE d.edition_id IN {}", kCollectedIds)));
        if (TRY(s.step())) out.discs = TRY(s.int32(0));
    }
    out.ownerships =
        TRY(key_counts(db, "SELECT e.ownership, count(*) FROM edition e WHERE e.deleted_at IS NULL GROUP BY e.ownership"));
    out.mediums =
        TRY(key_counts(db, fmt::format("SELECT e.medium, count(*) FROM edition e NOT INDEXED WHERE {} GROUP BY e.medium",
                                       kCollected)));
    out.resolutions = TRY(key_counts(db, fmt::format("SELECT v.resolution, count(DISTINCT v.edition_id) FROM video_track v"
                                                     " NOT INDEXED WHERE v.edition_id IN {}"
                                                     " AND v.resolution IS NOT NULL GROUP BY v.resolution",
                                                     kCollectedIds)));
    {
        struct Range {
            std::string_view key, test;
        };
        static constexpr Range kRanges[] = {
            {"dolby_vision", "v.dolby_vision = 1"},
            {"hdr10_plus", "v.hdr10_plus = 1"},
            {"hdr10", "v.hdr10 = 1"},
            {"hlg", "v.hlg = 1"},
            {"sdr", "(v.hdr10 = 0 AND v.hdr10_plus = 0 AND v.dolby_vision = 0 AND v.hlg = 0)"},
        };
        std::string outer, inner;
        for (std::size_t i = 0; i < std::size(kRanges); ++i) {
            if (i > 0) {
                outer += ", ";
                inner += ", ";
            }
            outer += fmt::format("sum(t.r{})", i);
            inner += fmt::format("max({}) AS r{}", kRanges[i].test, i);
        }
        auto s = TRY(db.prepare(fmt::format("SELECT {} FROM (SELECT v.edition_id, {} FROM video_track v"
                                            " WHERE v.edition_id IN {} GROUP BY v.edition_id) t",
                                            outer, inner, kCollectedIds)));
        if (TRY(s.step())) {
            for (std::size_t i = 0; i < std::size(kRanges); ++i) {
                const auto count = TRY(s.optional_int32(static_cast<int>(i)));
                if (count && *count > 0) out.dynamic_ranges.push_back({std::string(kRanges[i].key), *count});
            }
        }
    }
    out.object_audio = TRY(key_counts(db, fmt::format("SELECT a.object_format, count(*) FROM"
                                                      " (SELECT DISTINCT edition_id, object_format FROM audio_track"
                                                      " WHERE object_format IS NOT NULL AND edition_id IN {}) a"
                                                      " GROUP BY a.object_format",
                                                      kCollectedIds)));
    out.packagings = TRY(key_counts(db, fmt::format("SELECT e.packaging, count(*) FROM edition e NOT INDEXED"
                                                    " WHERE {} AND e.packaging IS NOT NULL GROUP BY e.packaging",
                                                    kCollected)));
    {
        auto s = TRY(db.prepare(
            fmt::format("SELECT count(*) FROM edition e NOT INDEXED WHERE {} AND e.slipcover = 1", kCollected)));
        if (TRY(s.step())) out.slipcovers = TRY(s.int32(0));
    }
    return out;
}

} // namespace

kept_rows::Reading statistics_reading(std::optional<std::int32_t> year) {
    const Period p(year);
    return {statements(p), binds(p)};
}

// Made inside a transaction, an answer is not kept: a rollback leaves the count of changes as it was.
Result<Statistics<WorkId>> statistics_rows(Database& db, std::optional<std::int32_t> year) {
    auto& kept = *TRY(kept_statistics(db));
    if (auto it = kept.by_year.find(year); it != kept.by_year.end()) return it->second;
    auto out = TRY(count_statistics(db, year));
    if (!library_cache::may_keep(db)) return out;
    if (kept.by_year.size() >= KeptStatistics::kYears) kept.by_year.clear();
    kept.by_year.insert_or_assign(year, out);
    return out;
}

// Inside a transaction counted in SQL: the kept census follows only what is settled.
Result<CollectionStatistics> collection_statistics(Database& db) {
    if (!library_cache::may_keep(db)) return count_collection(db);
    return kept_census(db);
}

} // namespace catalog_core::db::stats_repo
