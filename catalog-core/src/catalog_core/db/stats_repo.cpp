#include "catalog_core/db/stats_repo.hpp"

#include <charconv>
#include <future>
#include <system_error>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "catalog_core/kept/collection_census.hpp"
#include "catalog_core/kept/kept_rows.hpp"
#include "catalog_core/kept/library_cache.hpp"
#include "catalog_core/kept/text_slots.hpp"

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

// Without a year the viewings are read in this many ranges of their rowids at once and the ranges'
// counts added up here: the page's first visit waits for the longest statement read, and SQLite's
// grouping sorts every row it groups. The money's periods are read in as many ranges of the editions.
constexpr int kViewingParts = 4;

// The statements of one call, step after step in this order, read at once; a step over the
// viewings is read in ranges without a year. The texts are the same for every call of one case.
// With a year SQLite groups the viewings of its range (Watched, ViewingPeriods); without, every
// viewing and every work are read plainly and grouped here (Viewings, ViewedWorks): SQLite's
// grouping of every viewing, the test of its work's deletion per row and the look-up of each work
// watched cost several times the plain passes.
enum Step { Watched, ViewingPeriods, Viewings, ViewedWorks, FirstTime, Years, Totals, Stores, MoneyPeriods, Steps };

struct Statements {
    std::vector<std::string> sql;
    std::array<std::size_t, Steps + 1> from{}; // each step's first statement, the next step's its end
};

Statements statements(const Period& p) {
    const int parts = p.year ? 1 : kViewingParts;
    const std::string cond = p.viewing_condition();
    const auto in_range = [&](int k) {
        const auto range = kept_rows::rowid_range("viewing", k, parts);
        return range.empty() ? range : " AND " + range;
    };
    const std::string_view period = p.year ? "CASE WHEN length(v.watched_on) >= 7 THEN substr(v.watched_on, 1, 7) END"
                                           : "substr(v.watched_on, 1, 4)";
    const auto where_range = [](std::string_view table, int k) {
        const auto range = kept_rows::rowid_range(table, k, kViewingParts);
        return range.empty() ? range : " WHERE " + range;
    };
    Statements out;
    for (int step = 0; step < Steps; ++step) {
        out.from[static_cast<std::size_t>(step)] = out.sql.size();
        auto& sql = out.sql;
        switch (step) {
        case Watched:
            if (!p.year) break;
            // Per work, with what the totals need of it: the work is looked up once per work watched
            // in the range, not per viewing; without a year a plain scan beats walking an index.
            for (int k = 0; k < parts; ++k)
                sql.push_back(fmt::format("SELECT g.work_id, g.n, g.last, w.runtime_min, w.liked = 1 FROM"
                                          " (SELECT v.work_id, count(*) AS n, max(v.watched_on) AS last FROM {}"
                                          " WHERE {}{} GROUP BY v.work_id) g LEFT JOIN work w ON w.id = g.work_id",
                                          p.year ? "viewing v" : "viewing v NOT INDEXED", cond, in_range(k)));
            break;
        case ViewingPeriods:
            if (!p.year) break;
            // with the ratings: one grouping of the rows instead of two; without a year, the
            // viewings without a date are the NULL period
            for (int k = 0; k < parts; ++k)
                sql.push_back(fmt::format("SELECT {} AS period, CAST(v.rating AS TEXT), count(*) FROM viewing v"
                                          " WHERE {}{} GROUP BY period, v.rating",
                                          period, cond, in_range(k)));
            break;
        case Viewings:
            // the period and the rating as the grouping would key them
            if (!p.year)
                for (int k = 0; k < kViewingParts; ++k)
                    sql.push_back("SELECT v.work_id, v.watched_on, substr(v.watched_on, 1, 4), CAST(v.rating AS TEXT)"
                                  " FROM viewing v NOT INDEXED" +
                                  where_range("viewing", k));
            break;
        case ViewedWorks:
            if (!p.year)
                for (int k = 0; k < kViewingParts; ++k)
                    sql.push_back("SELECT w.id, w.deleted_at IS NOT NULL, w.runtime_min, w.liked = 1 FROM work w NOT INDEXED" +
                                  where_range("work", k));
            break;
        case FirstTime:
            if (p.year)
                sql.push_back("SELECT count(DISTINCT v.work_id) FROM viewing v WHERE " + cond +
                              " AND NOT EXISTS (SELECT 1 FROM viewing o WHERE o.work_id = v.work_id"
                              " AND (o.watched_on IS NULL OR o.watched_on < :from))");
            break;
        case Years:
            // Over every viewing whatever the year: the editions' years, and the viewings' in their
            // ranges. Without a year they are those of the money's and the viewings' periods.
            if (p.year) {
                sql.push_back("SELECT DISTINCT substr(e.purchase_date, 1, 4) FROM edition e"
                              " WHERE e.deleted_at IS NULL AND e.ownership != 'wishlist' AND e.purchase_date IS NOT NULL");
                for (int k = 0; k < kViewingParts; ++k) {
                    const auto range = kept_rows::rowid_range("viewing", k, kViewingParts);
                    sql.push_back(fmt::format("SELECT DISTINCT substr(v.watched_on, 1, 4) FROM viewing v"
                                              " WHERE v.watched_on IS NOT NULL AND {}{}",
                                              kLiveViewing, range.empty() ? range : " AND " + range));
                }
            }
            break;
        case Totals:
            sql.push_back(fmt::format("SELECT COALESCE(e.currency, ''), sum(e.purchase_price_cents), count(*)"
                                      " FROM edition e WHERE {} AND e.purchase_price_cents IS NOT NULL"
                                      " GROUP BY e.currency ORDER BY count(*) DESC, sum(e.purchase_price_cents) DESC",
                                      kPurchase));
            break;
        case Stores:
            sql.push_back(fmt::format("SELECT e.store, count(*) FROM edition e"
                                      " WHERE {} AND e.store IS NOT NULL GROUP BY e.store",
                                      kPurchase));
            break;
        case MoneyPeriods:
            // The money per period is of the main currency, known only from the totals: summed per
            // currency here, the main one picked after; in ranges of the editions, added up after.
            for (int k = 0; k < kViewingParts; ++k) {
                const auto range = kept_rows::rowid_range("edition", k, kViewingParts);
                sql.push_back(fmt::format("SELECT CASE WHEN :year IS NULL THEN substr(e.purchase_date, 1, 4)"
                                          " WHEN length(e.purchase_date) >= 7 THEN substr(e.purchase_date, 1, 7)"
                                          " END AS period, COALESCE(e.currency, '') AS c, count(*), sum(e.purchase_price_cents)"
                                          " FROM edition e WHERE {}{} GROUP BY period, c",
                                          kPurchase, range.empty() ? range : " AND " + range));
            }
            break;
        default: break;
        }
    }
    out.from[Steps] = out.sql.size();
    return out;
}

// The rows of one step read in one statement, or in its parts.
std::span<const kept_rows::Rows> parts_of(const std::vector<kept_rows::Rows>& read, const Statements& s, Step step) {
    return std::span(read).subspan(s.from[step], s.from[step + 1] - s.from[step]);
}
const kept_rows::Rows& rows_of(const std::vector<kept_rows::Rows>& read, const Statements& s, Step step) {
    return read[s.from[step]];
}

// A count added up from parts, read as the one statement's row would have been.
Result<std::int32_t> count32(std::int64_t v, int column) {
    if (v < INT32_MIN || v > INT32_MAX)
        return fail(CatalogError::database("integer " + std::to_string(v) + " out of range at index " +
                                           std::to_string(column)));
    return static_cast<std::int32_t>(v);
}

// The counts of a step's rows grouped by the column `key` (among others), added up over its rows
// and parts per key; the NULL key apart.
struct KeyTotals {
    std::map<std::string, std::int64_t, std::less<>> counts;
    std::int64_t none = 0;
};

Result<KeyTotals> key_totals(std::span<const kept_rows::Rows> parts, int key, int count) {
    KeyTotals out;
    for (const auto& rows : parts)
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::int64_t n = TRY(rows.int64(i, count));
            if (rows.is_null(i, key)) out.none += n;
            else out.counts[std::string(TRY(rows.text_of(i, key)))] += n;
        }
    return out;
}

// What the counted viewings of one work add up to.
struct WorkViewings {
    std::string_view work;
    std::int64_t viewings = 0;
    std::optional<std::string_view> last; // the latest date
    std::optional<std::int64_t> runtime;
    bool liked = false;
};

// Every work watched, in the byte order of its id, its viewings in each range added up.
Result<std::vector<WorkViewings>> watched_works(std::span<const kept_rows::Rows> parts) {
    const auto by_id = [](const WorkViewings& a, const WorkViewings& b) { return a.work < b.work; };
    std::vector<WorkViewings> all;
    std::size_t rows = 0;
    for (const auto& part : parts) rows += part.size();
    all.reserve(rows);
    for (const auto& part : parts) {
        const auto begin = static_cast<std::ptrdiff_t>(all.size());
        for (std::size_t i = 0; i < part.size(); ++i) {
            WorkViewings w;
            w.work = TRY(part.text_of(i, 0));
            w.viewings = TRY(part.int64(i, 1));
            w.last = TRY(part.text_at(i, 2));
            if (!part.is_null(i, 3)) w.runtime = TRY(part.int64(i, 3));
            w.liked = !part.is_null(i, 4) && TRY(part.int64(i, 4)) != 0;
            all.push_back(w);
        }
        // each range comes grouped in that order already, as a rule
        if (!std::is_sorted(all.begin() + begin, all.end(), by_id)) std::sort(all.begin() + begin, all.end(), by_id);
        std::inplace_merge(all.begin(), all.begin() + begin, all.end(), by_id);
    }
    std::vector<WorkViewings> out;
    out.reserve(all.size());
    for (const auto& w : all) {
        if (out.empty() || out.back().work != w.work) {
            out.push_back(w);
            continue;
        }
        out.back().viewings += w.viewings;
        if (w.last > out.back().last) out.back().last = w.last;
    }
    return out;
}

// What the viewings counted add up to: per work watched (in no order), per period and per rating.
struct Viewed {
    std::vector<WorkViewings> works;
    KeyTotals periods, ratings;
};

// Every viewing and every work read plainly, grouped as the statements with a year group theirs:
// a viewing of a deleted work is left out (of a work that is not there, counted without a runtime
// and not liked), and its values are read only where they count. The look-ups by text id, each
// a miss in a large table, are made on one thread per range of the viewings; their counts are
// added up here after.
Result<Viewed> viewed_in_memory(std::span<const kept_rows::Rows> viewings, std::span<const kept_rows::Rows> works) {
    // the works' rows by id; a deleted work without an id leaves every viewing out, as NOT IN would
    struct WorkRow {
        const kept_rows::Rows* rows = nullptr;
        std::size_t row = 0;
        bool deleted = false;
    };
    std::vector<WorkRow> work_of;
    std::vector<std::string_view> ids;
    bool none_counts = false;
    for (const auto& part : works)
        for (std::size_t i = 0; i < part.size(); ++i) {
            const bool deleted = TRY(part.int64(i, 1)) != 0;
            const auto id = TRY(part.text_at(i, 0));
            if (!id) {
                none_counts = none_counts || deleted;
                continue;
            }
            work_of.push_back({&part, i, deleted});
            ids.push_back(*id);
        }
    Viewed out;
    if (none_counts) return out;
    TextsInOrder work_at(0);
    work_at.add_all(ids, library_cache::first_readers() >= 8 ? 8 : 4, library_cache::at_once);

    // each viewing's work (its row in work_of, kDeleted, or kMissing: not there), and the periods
    // and ratings of each range counted as pairs of their numbered texts, the NULL one apart
    constexpr std::uint32_t kDeleted = 0xFFFFFFFFu, kMissing = kDeleted - 1, kNull = 0xFFFFFFFFu;
    struct Range {
        std::vector<std::uint32_t> work;
        TextNames periods, ratings;
        std::unordered_map<std::uint64_t, std::int64_t> pairs;
        std::optional<CatalogError> failed;
    };
    // two halves of each range, each on a thread of its own when the viewings are many
    std::size_t rows = 0;
    for (const auto& part : viewings) rows += part.size();
    const bool few = rows < 16384;
    std::vector<Range> ranges(viewings.size() * 2);
    for (std::size_t k = 0; k < viewings.size(); ++k) ranges[2 * k].work.resize(viewings[k].size());
    const std::size_t tasks = ranges.size(), threads = few ? 1 : std::min(tasks, library_cache::first_readers());
    library_cache::at_once(threads, [&](std::size_t job) {
        for (std::size_t task = job; task < tasks; task += threads) {
            const auto& part = viewings[task / 2];
            Range& r = ranges[task];
            std::uint32_t* work = ranges[task / 2 * 2].work.data();
            const std::size_t from = task % 2 ? part.size() / 2 : 0, to = task % 2 ? part.size() : part.size() / 2;
            const auto one = [&](std::size_t i) -> Result<void> {
                const auto id = TRY(part.text_of(i, 0));
                // the works come in no order of the viewings': straight to the table
                std::size_t near = ids.size();
                const auto w = work_at.find_near(id, near);
                work[i] = !w ? kMissing : work_of[*w].deleted ? kDeleted : *w;
                if (work[i] == kDeleted) return {};
                TRY(part.text_at(i, 1));
                const auto period = TRY(part.text_at(i, 2));
                const auto rating = TRY(part.text_at(i, 3));
                ++r.pairs[(std::uint64_t{period ? r.periods.id(*period) : kNull} << 32) |
                          (rating ? r.ratings.id(*rating) : kNull)];
                return {};
            };
            for (std::size_t i = from; i < to; ++i)
                if (auto done = one(i); !done) {
                    r.failed = std::move(done).error();
                    break;
                }
        }
    });
    for (auto& r : ranges) {
        if (r.failed) return fail(std::move(*r.failed));
        for (const auto& [key, n] : r.pairs) {
            const auto period = static_cast<std::uint32_t>(key >> 32), rating = static_cast<std::uint32_t>(key);
            if (period == kNull) out.periods.none += n;
            else out.periods.counts[r.periods[period]] += n;
            if (rating == kNull) out.ratings.none += n;
            else out.ratings.counts[r.ratings[rating]] += n;
        }
    }

    // per work: its viewings counted (0: none) and the latest date
    struct Tally {
        std::int64_t viewings = 0;
        std::optional<std::string_view> last;
        std::string_view id;
        std::uint32_t work = kMissing;
    };
    // on threads by ranges of the works, each taking every viewing of its own; those of works that
    // are not there on the last
    std::vector<Tally> tallies(work_of.size());
    TextSlots missing; // works that are not there, numbered in the order seen
    std::vector<Tally> others;
    const std::size_t slices = few ? 1 : std::min<std::size_t>(library_cache::first_readers(), 4);
    library_cache::at_once(slices, [&](std::size_t slice) {
        const bool last = slice + 1 == slices;
        const std::size_t low = tallies.size() * slice / slices, high = tallies.size() * (slice + 1) / slices;
        for (std::size_t k = 0; k < viewings.size(); ++k) {
            const auto& part = viewings[k];
            const std::uint32_t* work = ranges[2 * k].work.data();
            for (std::size_t i = 0; i < part.size(); ++i) {
                const std::uint32_t w = work[i];
                Tally* tally = nullptr;
                if (w == kMissing) {
                    if (!last) continue;
                    const auto id = *part.text_of(i, 0); // read above
                    const auto n = static_cast<std::uint32_t>(others.size());
                    if (missing.emplace(id, n)) others.push_back({0, std::nullopt, id, kMissing});
                    tally = &others[*missing.find(id)];
                } else {
                    if (w == kDeleted || w < low || w >= high) continue;
                    tally = &tallies[w];
                    if (tally->viewings == 0) {
                        tally->id = *part.text_of(i, 0);
                        tally->work = w;
                    }
                }
                ++tally->viewings;
                const auto date = *part.text_at(i, 1);
                if (date > tally->last) tally->last = date;
            }
        }
    });

    for (auto* list : {&tallies, &others})
        for (const Tally& t : *list) {
            if (t.viewings == 0) continue;
            WorkViewings w;
            w.work = t.id;
            w.viewings = t.viewings;
            w.last = t.last;
            if (t.work != kMissing) {
                const auto& [rows, row, deleted] = work_of[t.work];
                if (!rows->is_null(row, 2)) w.runtime = TRY(rows->int64(row, 2));
                w.liked = !rows->is_null(row, 3) && TRY(rows->int64(row, 3)) != 0;
            }
            out.works.push_back(w);
        }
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

// The editions bought and their money per period and currency, the parts' rows added up (the
// prices are never negative: a part's sum past 64 bits is the whole one's too).
struct MoneyPeriod {
    std::optional<std::string_view> period;
    std::optional<std::string_view> currency; // none for a value that is not a text
    std::int64_t editions = 0;
    std::optional<std::int64_t> cents;
};

Result<std::vector<MoneyPeriod>> money_periods(std::span<const kept_rows::Rows> parts) {
    std::vector<MoneyPeriod> out;
    std::map<std::pair<std::optional<std::string_view>, std::optional<std::string_view>>, std::size_t> at;
    for (const auto& rows : parts)
        for (std::size_t i = 0; i < rows.size(); ++i) {
            MoneyPeriod m;
            m.period = TRY(rows.text_at(i, 0));
            if (rows.type(i, 1) == SQLITE_TEXT) m.currency = TRY(rows.text_of(i, 1));
            m.editions = TRY(rows.int64(i, 2));
            if (!rows.is_null(i, 3)) m.cents = TRY(rows.int64(i, 3));
            const auto [it, fresh] = at.try_emplace({m.period, m.currency}, out.size());
            if (fresh) {
                out.push_back(m);
                continue;
            }
            MoneyPeriod& sum = out[it->second];
            sum.editions += m.editions;
            if (m.cents && sum.cents && __builtin_add_overflow(*sum.cents, *m.cents, &*sum.cents))
                return fail(CatalogError::database(ErrorCause::sqlite(SQLITE_ERROR, "integer overflow")));
            if (!sum.cents) sum.cents = m.cents;
        }
    return out;
}

// With a year, the years of its statements; without, the periods of the money and of the viewings
// (each a year); as one statement of their union would list them: distinct, in descending byte order.
Result<std::vector<std::int32_t>> active_years(const Period& p, const std::vector<kept_rows::Rows>& read,
                                               const Statements& s, const KeyTotals& viewing_periods,
                                               const std::vector<MoneyPeriod>& money) {
    std::vector<std::int32_t> years;
    const auto add = [&](std::string_view text) {
        if (auto y = parse_i32(text, true)) years.push_back(*y);
    };
    std::set<std::string_view, std::greater<>> texts;
    if (p.year) {
        for (const auto& rows : parts_of(read, s, Years))
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (!rows.is_null(i, 0)) texts.insert(TRY(rows.text_of(i, 0)));
    } else {
        for (const auto& [period, _] : viewing_periods.counts) texts.insert(period);
        for (const auto& m : money)
            if (m.period) texts.insert(*m.period);
    }
    for (const auto text : texts) add(text);
    return years;
}

Result<PurchaseStats> purchases(const Period& p, const std::vector<std::int32_t>& years,
                                const std::vector<kept_rows::Rows>& read, const Statements& s,
                                const std::vector<MoneyPeriod>& money) {
    PurchaseStats out;
    // the editions bought are those of the periods, the priced ones those of the totals
    const auto count_of = [](const kept_rows::Rows& rows, int column) -> Result<std::int32_t> {
        std::int64_t n = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) n += TRY(rows.int64(i, column));
        return count32(n, 0);
    };
    const auto& totals = rows_of(read, s, Totals);
    {
        std::int64_t bought = 0;
        for (const auto& m : money) bought += m.editions;
        out.editions = TRY(count32(bought, 0));
    }
    out.priced = TRY(count_of(totals, 2));
    for (std::size_t i = 0; i < totals.size(); ++i) {
        std::string currency(TRY(totals.text_of(i, 0)));
        const std::int64_t sum = TRY(totals.int64(i, 1));
        const std::int64_t count = TRY(totals.int64(i, 2));
        out.totals.push_back({currency, sum});
        out.averages.push_back({std::move(currency), rounded_average(sum, count)});
    }
    const std::string main = out.totals.empty() ? std::string() : out.totals.front().currency;

    std::map<std::string, std::pair<std::int32_t, std::int64_t>, std::less<>> by_period;
    for (const auto& m : money) {
        const std::int32_t editions = TRY(count32(m.editions, 2));
        if (!m.period) {
            out.unknown_month += editions;
            continue;
        }
        auto& [count, cents] = by_period[std::string(*m.period)];
        count += editions;
        if (m.currency == main && m.cents) cents = *m.cents;
    }
    for (auto& key : period_keys(p, years)) {
        auto it = by_period.find(key);
        const auto [editions, cents] = it == by_period.end() ? std::pair<std::int32_t, std::int64_t>{0, 0} : it->second;
        out.periods.push_back({std::move(key), editions, cents});
    }

    const auto& stores = rows_of(read, s, Stores);
    for (std::size_t i = 0; i < stores.size(); ++i)
        out.stores.push_back({std::string(TRY(stores.text_of(i, 0))), TRY(stores.int32(i, 1))});
    sort_counts(out.stores);
    if (out.stores.size() > 10) out.stores.resize(10);
    return out;
}

// The minutes watched added up as SQLite adds up the one statement's rows, the works in the order
// of their ids: a product past 64 bits is a real (and the sum then too), a sum of integers past 64
// bits an error unless a real came before.
struct Minutes {
    std::int64_t sum = 0;
    bool real = false, overflow = false;
};

Minutes minutes_of(const std::vector<WorkViewings>& works) {
    Minutes m;
    std::int64_t viewings = 0, longest = 0, bound = 0;
    bool negative = false;
    for (const auto& w : works) {
        viewings += w.viewings;
        if (!w.runtime) continue;
        longest = std::max(longest, *w.runtime);
        negative = negative || *w.runtime < 0;
    }
    if (!negative && !__builtin_mul_overflow(longest, viewings, &bound)) {
        // no product and no sum can pass 64 bits, in whatever order they are added
        for (const auto& w : works)
            if (w.runtime) m.sum += *w.runtime * w.viewings;
        return m;
    }
    std::vector<const WorkViewings*> in_order;
    for (const auto& w : works)
        if (w.runtime) in_order.push_back(&w);
    std::sort(in_order.begin(), in_order.end(), [](const auto* a, const auto* b) { return a->work < b->work; });
    for (const WorkViewings* w : in_order) {
        std::int64_t product = 0;
        if (__builtin_mul_overflow(*w->runtime, w->viewings, &product)) m.real = true;
        else if (!m.real && !m.overflow && __builtin_add_overflow(m.sum, product, &m.sum)) m.real = m.overflow = true;
    }
    return m;
}

Result<void> viewing_totals(const std::vector<WorkViewings>& works, const Minutes& minutes, ViewingStats<WorkId>& out) {
    std::int64_t viewings = 0, liked = 0;
    for (const auto& w : works) {
        viewings += w.viewings;
        liked += w.liked ? 1 : 0;
    }
    out.viewings = TRY(count32(viewings, 0));
    out.works = TRY(count32(static_cast<std::int64_t>(works.size()), 1));
    if (minutes.real) return fail(CatalogError::database("column 2 is not an integer"));
    out.minutes = minutes.sum;
    out.liked = TRY(count32(liked, 3));
    return {};
}

// The ten works watched most, twice at least: among equals the latest watched first (a work without
// dates last), then in the byte order of their ids, as SQLite's sort of the groups (made in that
// order) with these keys leaves them.
std::vector<const WorkViewings*> most_watched(const std::vector<WorkViewings>& works) {
    constexpr std::size_t kMost = 10;
    const auto before = [](const WorkViewings* a, const WorkViewings* b) {
        if (a->viewings != b->viewings) return a->viewings > b->viewings;
        if (a->last != b->last) return a->last > b->last;
        return a->work < b->work;
    };
    std::vector<const WorkViewings*> top;
    for (const auto& w : works) {
        if (w.viewings < 2) continue;
        const auto at = std::upper_bound(top.begin(), top.end(), &w, before);
        if (static_cast<std::size_t>(at - top.begin()) >= kMost) continue;
        top.insert(at, &w);
        if (top.size() > kMost) top.pop_back();
    }
    return top;
}

Result<ViewingStats<WorkId>> viewings(const Period& p, const std::vector<std::int32_t>& years,
                                      const std::vector<kept_rows::Rows>& read, const Statements& s,
                                      const Viewed& viewed, const Minutes& minutes) {
    const auto& works = viewed.works;
    const auto& periods = viewed.periods;
    ViewingStats<WorkId> out;
    TRY(viewing_totals(works, minutes, out));
    if (p.year) {
        out.first_time = TRY(single_count(rows_of(read, s, FirstTime)));
        out.unknown_month = TRY(count32(periods.none, 1));
    } else {
        out.first_time = out.works;
        out.undated = TRY(count32(periods.none, 0));
    }
    out.rewatches = out.viewings - out.works;

    {
        const auto& ratings = viewed.ratings;
        std::int64_t weighted = 0, total = 0;
        for (const auto& [key, n] : ratings.counts) {
            const std::int32_t count = TRY(count32(n, 1));
            const auto r = parse_i32(key, false);
            if (!r || *r < 1 || *r > 10) continue;
            out.ratings[static_cast<std::size_t>(*r - 1)] = count;
            weighted += std::int64_t{*r} * count;
            total += count;
        }
        if (total > 0) out.average_rating = static_cast<double>(weighted) / static_cast<double>(total);
    }

    {
        std::map<std::string, std::int32_t, std::less<>> by_period;
        for (const auto& [key, n] : periods.counts) by_period[key] = TRY(count32(n, 1));
        for (auto& key : period_keys(p, years)) {
            auto it = by_period.find(key);
            out.periods.push_back({std::move(key), it == by_period.end() ? 0 : it->second});
        }
    }

    for (const WorkViewings* w : most_watched(works)) {
        auto id = Uuid::parse(w->work);
        if (!id) return fail(CatalogError::database(std::move(id).error()));
        out.most_watched.push_back({WorkId(*id), TRY(count32(w->viewings, 1))});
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
    // the statistics of all years being made on a thread of their own from rows read along with
    // the census, as of `stamp`
    std::future<Result<Statistics<WorkId>>> all_years;
};

// The kept answers, emptied when anything was written since they were made.
Result<KeptStatistics*> kept_statistics(Database& db) {
    auto& kept = db.attached<KeptStatistics>();
    const auto now = TRY(library_cache::write_stamp(db));
    if (kept.stamp != now) {
        kept.by_year.clear();
        kept.all_years = {};
        kept.stamp = now;
    }
    return &kept;
}

// Read at once on connections of their own outside a transaction (the page's first visit after a
// write waits for the longest statement rather than for all of them).
Result<Statistics<WorkId>> count_statistics(Database& db, std::optional<std::int32_t> year) {
    const Period p(year);
    return statistics_of(year, TRY(kept_rows::read_all(db, statements(p).sql, binds(p), true, library_cache::first_readers())));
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
    return {statements(p).sql, binds(p)};
}

Result<Statistics<WorkId>> statistics_of(std::optional<std::int32_t> year, const std::vector<kept_rows::Rows>& read) {
    const Period p(year);
    const auto s = statements(p);
    if (read.size() != s.sql.size()) return fail(CatalogError::database("the statistics' rows are missing"));
    Viewed viewed;
    if (p.year) {
        viewed.works = TRY(watched_works(parts_of(read, s, Watched)));
    } else {
        viewed = TRY(viewed_in_memory(parts_of(read, s, Viewings), parts_of(read, s, ViewedWorks)));
    }
    // the one statement's failure, which came before any row was read
    const auto minutes = minutes_of(viewed.works);
    if (minutes.overflow) return fail(CatalogError::database(ErrorCause::sqlite(SQLITE_ERROR, "integer overflow")));
    if (p.year) viewed.periods = TRY(key_totals(parts_of(read, s, ViewingPeriods), 0, 2));
    if (p.year) viewed.ratings = TRY(key_totals(parts_of(read, s, ViewingPeriods), 1, 2));
    const auto money = TRY(money_periods(parts_of(read, s, MoneyPeriods)));
    Statistics<WorkId> out;
    out.years = TRY(active_years(p, read, s, viewed.periods, money));
    out.purchases = TRY(purchases(p, out.years, read, s, money));
    out.viewings = TRY(viewings(p, out.years, read, s, viewed, minutes));
    return out;
}

Result<void> keep_statistics_made(Database& db, std::vector<kept_rows::Rows> rows) {
    if (!library_cache::may_keep(db)) return {};
    auto& kept = *TRY(kept_statistics(db));
    auto held = std::make_shared<std::vector<kept_rows::Rows>>(std::move(rows));
    try {
        // the rows let go once counted, not when the answer is asked for
        kept.all_years = std::async(std::launch::async, [held]() mutable {
            auto answer = statistics_of(std::nullopt, *held);
            held.reset();
            return answer;
        });
    } catch (const std::system_error&) {
        kept.all_years = {};
        if (auto answer = statistics_of(std::nullopt, *held)) {
            if (kept.by_year.size() >= KeptStatistics::kYears) kept.by_year.clear();
            kept.by_year.insert_or_assign(std::nullopt, std::move(*answer));
        }
    }
    return {};
}

Result<void> keep_statistics(Database& db, std::optional<std::int32_t> year, Statistics<WorkId> answer,
                             const library_cache::WriteStamp& read_at) {
    if (!library_cache::may_keep(db)) return {};
    auto& kept = *TRY(kept_statistics(db));
    if (kept.stamp != read_at) return {};
    if (kept.by_year.size() >= KeptStatistics::kYears) kept.by_year.clear();
    kept.by_year.insert_or_assign(year, std::move(answer));
    return {};
}

// Made inside a transaction, an answer is not kept: a rollback leaves the count of changes as it was.
Result<Statistics<WorkId>> statistics_rows(Database& db, std::optional<std::int32_t> year) {
    auto& kept = *TRY(kept_statistics(db));
    if (auto it = kept.by_year.find(year); it != kept.by_year.end()) return it->second;
    if (!year && kept.all_years.valid()) {
        // made of rows of this state; a failure is left to the count below, which reads again
        if (auto made = kept.all_years.get()) {
            if (kept.by_year.size() >= KeptStatistics::kYears) kept.by_year.clear();
            kept.by_year.insert_or_assign(year, *made);
            return std::move(*made);
        }
    }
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
