#include "reelhaven/shell/warm_up.hpp"

#include <exception>
#include <system_error>
#include <utility>

#include "catalog_core/db/library_query.hpp"
#include "catalog_core/db/library_repo.hpp"
#include "catalog_core/db/shelf_repo.hpp"
#include "catalog_core/db/stats_repo.hpp"
#include "catalog_core/kept/collection_census.hpp"
#include "catalog_core/kept/library_cache.hpp"
#include "catalog_core/kept/library_cache_editions.hpp"
#include "catalog_core/kept/library_cache_facets.hpp"
#include "reelhaven/shell/logging.hpp"
#include "reelhaven/shell/memory.hpp"

namespace reelhaven::shell::warm_up {

namespace db = catalog_core::db;
namespace kept_rows = catalog_core::db::kept_rows;
using catalog_core::AppSettings;
using catalog_core::TitleDisplay;
using Clock = std::chrono::steady_clock;

namespace {

const logging::Target log{"reelhaven_lib::warm_up"};
// the readers of each reading ahead
constexpr std::size_t kAheadReaders = 4;

template <class T>
Result<void> dropped(Result<T>&& answer) {
    if (!answer) return tl::unexpected(std::move(answer).error());
    return {};
}

} // namespace

std::string title_language(const AppSettings& settings, const std::optional<std::string>& data_language) {
    const std::string interface(catalog_core::enum_text(settings.ui_language));
    const TitleDisplay display = settings.title_display.value_or(TitleDisplay{});
    switch (display.kind) {
    case TitleDisplay::Kind::Original: return "";
    case TitleDisplay::Kind::Interface: return interface;
    case TitleDisplay::Kind::Data:
        if (!data_language) return interface;
        return data_language->substr(0, data_language->find('-'));
    case TitleDisplay::Kind::Language: return display.code;
    }
    return interface;
}

namespace {

// The whole library's facet counts, the longest first count of all: made at the first quiet moment
// on a connection of their own, without the lock, beside the later pieces; the page's first call
// asked meanwhile waits for them rather than count again, and only keeping them holds the catalogue.
Piece facets_piece() {
    const auto making = std::make_shared<std::optional<db::library_cache::FacetMaking>>();
    Piece piece{"facets", [making](Catalog& c) -> Result<void> {
                    if (*making) TRY(dropped((*making)->keep(c.database())));
                    making->reset();
                    return {};
                }};
    piece.begin = [making](Catalog& c) -> Result<bool> {
        *making = TRY(db::library_cache::FacetMaking::begin(c.database()));
        return making->has_value();
    };
    piece.make_apart = [making]() -> Result<void> { return (*making)->make(); };
    return piece;
}

} // namespace

std::vector<Piece> pieces(const std::string& language, const AppSettings& settings) {
    db::LibraryQuery works;
    works.title_language = language;
    works.sort = settings.library.sort;
    works.descending = settings.library.descending;
    db::EditionQuery editions;
    editions.title_language = language;
    editions.sort = settings.library.edition_sort;
    editions.descending = settings.library.edition_descending;
    // After the first listing's order, the others wait for a quiet moment, so that the page's first
    // cards never wait for them; the page's own call asked meanwhile takes what is being read.
    using Readings = std::vector<kept_rows::Reading>;
    struct Made {
        std::shared_ptr<void> made;
        db::library_cache::WriteStamp read_at;
    };
    const auto census = std::make_shared<Made>();
    struct Entries {
        std::optional<std::vector<kept_rows::Rows>> rows;
        db::library_cache::WriteStamp read_at;
    };
    const auto entries = std::make_shared<Entries>();
    struct MadeOrder {
        kept_rows::Reading reading;
        std::optional<db::library_cache::EditionOrder> made;
        db::library_cache::WriteStamp read_at;
    };
    const auto edition_order = std::make_shared<MadeOrder>();
    // The page's first listing is of works or of editions, as it was left; the other order is made
    // when first asked (the editions' first order holds the catalogue longer than a piece should).
    Piece first =
        settings.library.mode == catalog_core::LibraryMode::Editions
            ? Piece{"edition order",
                    [editions, edition_order](Catalog& c) -> Result<void> {
                        if (edition_order->made)
                            TRY(db::library_cache::keep_edition_order(c.database(), editions.title_language,
                                                                      std::move(*edition_order->made),
                                                                      edition_order->read_at));
                        edition_order->made.reset();
                        return dropped(db::shelf_repo::edition_ids(c.database(), editions));
                    },
                    true,
                    // the four tables read, and the order made of them, without the lock: only keeping
                    // it holds the catalogue
                    [language, edition_order](Catalog& c) {
                        auto reading = db::library_cache::EditionOrder::first_reading(c.database(), language);
                        if (!reading) return Readings{};
                        edition_order->reading = *reading;
                        return Readings{std::move(*reading)};
                    },
                    {},
                    [language, edition_order](kept_rows::Ahead& ahead) -> Result<void> {
                        // none when the page's own call took the rows meanwhile
                        if (auto* rows = ahead.claim(0))
                            edition_order->made = TRY(db::library_cache::EditionOrder::made_of(
                                language, edition_order->reading, *rows));
                        edition_order->read_at = ahead.stamp();
                        return {};
                    }}
            : Piece{"works order",
                    [works](Catalog& c) { return dropped(db::library_repo::library_ids(c.database(), works)); }, true,
                    // the works and titles read without the lock: only ordering them holds the catalogue
                    [language](Catalog& c) {
                        using Order = db::library_cache::WorkOrder;
                        auto reading = Order::first_reading(c.database());
                        if (!reading) return Readings{};
                        return Readings{{std::move(reading->statements),
                                         {{std::string(Order::kLanguageBind), language}}}};
                    }};
    return {
        std::move(first),
        facets_piece(),
        // which work each search entry belongs to, so that a first search costs its full-text query
        // and lookups in memory; nothing to do without a works order kept
        {"search entries",
         [entries](Catalog& c) -> Result<void> {
             if (entries->rows) TRY(db::library_cache::keep_search_entries(c.database(), *entries->rows, entries->read_at));
             entries->rows.reset();
             return {};
         },
         false, [](Catalog&) { return Readings{{db::library_cache::search_entry_statements(), {}}}; },
         [](Catalog& c) { return db::library_cache::search_entries_known(c.database()); },
         [entries](kept_rows::Ahead& ahead) -> Result<void> {
             if (auto* rows = ahead.claim(0)) entries->rows = std::move(*rows);
             entries->read_at = ahead.stamp();
             return {};
         }},
        // the reference tables and the values' counts are small: read under the lock, into the page cache
        {"value lists", [](Catalog& c) { return dropped(c.reference_data()); }},
        // the census is made of its rows without the lock: only keeping it holds the catalogue
        {"census and statistics",
         [census](Catalog& c) -> Result<void> {
             if (census->made) TRY(db::stats_repo::keep_census(c.database(), std::move(census->made), census->read_at));
             return dropped(db::stats_repo::statistics_rows(c.database(), std::nullopt));
         },
         false,
         [](Catalog&) { return Readings{db::stats_repo::census_reading()}; },
         [](Catalog& c) { return db::stats_repo::census_memory_bytes(c.database()) > 0; },
         [census](kept_rows::Ahead& ahead) -> Result<void> {
             // none when the page's own census took the rows meanwhile
             if (auto* rows = ahead.claim(0)) census->made = TRY(db::stats_repo::make_census(*rows));
             census->read_at = ahead.stamp();
             return {};
         }},
    };
}

Result<bool> worth_warming(Catalog& catalog, std::int64_t from_works) {
    auto s = TRY(catalog.database().prepare("SELECT count(*) >= ? FROM work"));
    TRY(s.bind_all({from_works}));
    TRY(s.step());
    return TRY(s.boolean(0));
}

namespace testing {
Overrides& overrides() {
    static Overrides values;
    return values;
}
} // namespace testing

// ---- the worker ----

Worker::Worker(Hooks hooks) : hooks_(std::move(hooks)), thread_([this] { loop(); }) {}

Worker::~Worker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        give_up_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Worker::request(std::uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        wanted_ = generation;
        give_up_ = true;
    }
    wake_.notify_all();
}

void Worker::wait_idle() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return stopping_ || (!wanted_ && !busy_); });
}

// Nothing newer was asked for and the worker is not stopping.
bool Worker::current() {
    std::lock_guard lock(mutex_);
    return !stopping_ && !wanted_;
}

void Worker::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || wanted_; });
        if (stopping_) break;
        const std::uint64_t generation = *wanted_;
        wanted_.reset();
        give_up_ = false;
        busy_ = true;
        lock.unlock();
        try {
            warm(generation);
        } catch (const std::exception& e) {
            log.warn("warming the library failed", {{"error", e.what()}});
        } catch (...) {
            log.warn("warming the library failed");
        }
        lock.lock();
        busy_ = false;
        done_.notify_all();
    }
    done_.notify_all();
}

// Begun here, in its turn; made and kept on a thread of its own while the later pieces go on (none
// when there is nothing to make).
std::jthread Worker::warm_apart(std::uint64_t generation, const Piece& piece) {
    Result<bool> begun = false;
    if (!hooks_.with_catalog(generation, [&](Catalog& c) { begun = piece.begin(c); })) return {};
    if (!begun) {
        log.warn("warming the library failed", {{"piece", piece.name}, {"error", logging::debug_of(begun.error())}});
        return {};
    }
    if (!*begun) return {};
    const auto job = [this, generation, &piece] {
        const auto at = Clock::now();
        Result<void> done = piece.make_apart();
        const auto made_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - at).count();
        if (done && !hooks_.with_catalog(generation, [&](Catalog& c) { done = piece.run(c); })) return;
        if (!done) {
            log.warn("warming the library failed", {{"piece", piece.name}, {"error", logging::debug_of(done.error())}});
            return;
        }
        log.debug("warmed", {{"piece", piece.name}, {"made_ms", made_ms}});
    };
    // a first call waits for what was begun: made here should no thread start
    try {
        return std::jthread(job);
    } catch (const std::system_error&) {
        job();
        return {};
    }
}

// A later request or the stop ends the wait at once; false then.
bool Worker::wait_quiet() {
    const auto give_up = Clock::now() + hooks_.longest_wait;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_ || wanted_) return false;
        const auto now = Clock::now();
        const auto quiet_at = hooks_.last_command() + hooks_.quiet;
        if (now >= quiet_at || now >= give_up) return true;
        wake_.wait_until(lock, std::min(quiet_at, give_up));
    }
}

void Worker::warm(std::uint64_t generation) {
    // Read from the file system, not the catalogue: a small library touches no database here.
    if (hooks_.from_bytes > 0 && (!hooks_.catalog_bytes || hooks_.catalog_bytes() < hooks_.from_bytes)) return;
    bool worth = false;
    std::optional<catalog_core::CatalogError> failed;
    std::string file; // the catalogue's, for readers opened without the lock
    const auto held = hooks_.with_catalog(generation, [&](Catalog& c) {
        auto big = worth_warming(c, hooks_.from_works);
        if (big) worth = *big;
        else failed = std::move(big).error();
        if (const char* name = sqlite3_db_filename(c.database().handle(), "main")) file = name;
    });
    if (!held) return;
    if (failed) {
        log.warn("warming the library failed", {{"error", logging::debug_of(*failed)}});
        return;
    }
    if (!worth) return;
    const auto started = Clock::now();
    const auto all = hooks_.pieces();
    std::vector<std::jthread> apart; // joined before `all` goes
    for (const auto& piece : all) {
        if (!current()) return;
        if (!piece.first && !wait_quiet()) return;
        if (piece.begin) {
            apart.push_back(warm_apart(generation, piece));
            continue;
        }
        if (hooks_.before_piece) {
            hooks_.before_piece(piece.name);
            if (!current()) return;
        }
        const auto at = Clock::now();
        Result<void> done;
        bool skipped = false;
        std::optional<kept_rows::Ahead> ahead;
        if (piece.ahead || piece.kept) {
            // opened here, so that the lock is held only while their reads begin: a command sent
            // meanwhile would otherwise wait for every reader to parse the schema
            std::vector<catalog_core::db::Database> readers;
            if (piece.ahead) readers = kept_rows::open_readers(file, kAheadReaders);
            if (!hooks_.with_catalog(generation, [&](Catalog& c) {
                    skipped = piece.kept && piece.kept(c);
                    if (skipped || !piece.ahead) return;
                    auto readings = piece.ahead(c);
                    if (readings.empty()) return;
                    auto begun = kept_rows::Ahead::begin(c.database(), std::move(readings), kAheadReaders,
                                                         std::move(readers));
                    if (!begun) done = tl::unexpected(std::move(begun).error());
                    else if (*begun) ahead = std::move(**begun);
                }))
                return;
            if (done && ahead) done = ahead->read(&give_up_);
            if (done && ahead && piece.make) done = piece.make(*ahead);
            if (!current()) return;
        }
        const auto read_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - at).count();
        const auto held_at = Clock::now();
        if (done && !skipped &&
            !hooks_.with_catalog(generation, [&](Catalog& c) {
                if (ahead) {
                    auto offered = ahead->offer(c.database());
                    if (!offered) {
                        done = tl::unexpected(std::move(offered).error());
                        return;
                    }
                    // written meanwhile: the long first reading is left to the page's own call
                    skipped = !*offered;
                }
                if (!skipped) done = piece.run(c);
                kept_rows::drop_offered(c.database());
            }))
            return;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - held_at).count();
        if (!done) {
            // What the piece kept half-way is dropped by the piece itself; the page's own call reads afresh.
            log.warn("warming the library failed", {{"piece", piece.name}, {"error", logging::debug_of(done.error())}});
            return;
        }
        log.debug("warmed", {{"piece", piece.name}, {"skipped", skipped}, {"read_ahead_ms", read_ms}, {"held_ms", ms}});
    }
    apart.clear(); // joined
    log.info("library warmed",
             {{"ms", std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()}});
    // The catalogue's page cache, filled by the counts, is read again from the file system's cache
    // when next needed: an idle page need not hold it.
    hooks_.with_catalog(generation, [](Catalog& c) { (void)c.database().exec("PRAGMA shrink_memory"); });
    // The readings ahead freed far more than the kept memory holds: hand it back while the page is quiet.
    memory::give_back();
}

} // namespace reelhaven::shell::warm_up
