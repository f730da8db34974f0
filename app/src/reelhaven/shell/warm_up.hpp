#pragma once
// Warming the catalogue's kept memory after a library opens: the first calls the page makes would
// otherwise each read the whole library while the page waits. A background thread asks the same
// questions the page asks, one at a time, each under a short hold of the catalogue lock, and throws
// the answers away: what stays is the memory those calls keep anyway.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/db/settings.hpp"
#include "catalog_core/kept/kept_rows.hpp"

namespace reelhaven::shell::warm_up {

using catalog_core::Catalog;
using catalog_core::Result;

// Under this many works the first calls are quick anyway.
inline constexpr std::int64_t kFromWorks = 5000;
// A catalogue file smaller than this holds fewer works still: not even counted.
inline constexpr std::uintmax_t kFromBytes = 8u << 20;

// What the page's cards are titled in: the settings' title display, the library's import language
// when it says "data".
std::string title_language(const catalog_core::AppSettings& settings, const std::optional<std::string>& data_language);

struct Piece {
    std::string_view name;
    std::function<Result<void>(Catalog&)> run;
    // Asked at once, before the page's first listing; the others wait for a quiet moment.
    bool first = false;
    // What its first call reads, read ahead without the lock when given (asked under the lock; none
    // to read ahead when empty); when something is written meanwhile the piece is left to the page's
    // own call.
    std::function<std::vector<catalog_core::db::kept_rows::Reading>(Catalog&)> ahead;
    // Whether its memory is kept already (then it is not asked).
    std::function<bool(Catalog&)> kept;
    // Without the lock, after the reading ahead: memory made of what was read, for `run` to keep.
    std::function<Result<void>(catalog_core::db::kept_rows::Ahead&)> make;
    // A piece made on a thread of its own, begun in its turn and made beside the pieces after it
    // (which do not wait for it): `begin` under the lock (false: nothing to make), `make_apart`
    // without it, then `run` under it to keep what was made.
    std::function<Result<bool>(Catalog&)> begin;
    std::function<Result<void>()> make_apart;
};

// The questions, in the order they are asked.
std::vector<Piece> pieces(const std::string& title_language, const catalog_core::AppSettings& settings);

// Whether the library is large enough to be worth warming.
Result<bool> worth_warming(Catalog& catalog, std::int64_t from_works = kFromWorks);

// One thread that warms the library of the latest request and gives up as soon as another is asked
// for or the state goes away.
class Worker {
public:
    struct Hooks {
        // Runs `piece` under the catalogue lock unless the library of `generation` was closed,
        // switched or replaced meanwhile (false then); never runs it inside an open transaction.
        std::function<bool(std::uint64_t generation, const std::function<void(Catalog&)>& piece)> with_catalog;
        // When a command last took the catalogue.
        std::function<std::chrono::steady_clock::time_point()> last_command;
        // The pieces for the current settings and library (read outside the catalogue lock).
        std::function<std::vector<Piece>()> pieces;
        std::function<void(std::string_view piece)> before_piece;
        // The size of the library's catalogue file (0 when unknown).
        std::function<std::uintmax_t()> catalog_bytes;
        std::int64_t from_works = kFromWorks;
        std::uintmax_t from_bytes = kFromBytes;
        std::chrono::milliseconds quiet{150};      // how long no command ran before a later piece
        std::chrono::milliseconds longest_wait{3000}; // a busy page does not hold the warming back for ever
    };

    explicit Worker(Hooks hooks);
    ~Worker(); // stops and waits for the thread: at most the piece it is in
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Warm the library now open as `generation`; a warming still going gives up.
    void request(std::uint64_t generation);
    // Until the latest request was dealt with (tests).
    void wait_idle();

private:
    void loop();
    void warm(std::uint64_t generation);
    std::jthread warm_apart(std::uint64_t generation, const Piece& piece);
    bool current();
    bool wait_quiet();

    Hooks hooks_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::optional<std::uint64_t> wanted_;
    bool busy_ = false;
    bool stopping_ = false;
    std::atomic<bool> give_up_{false}; // interrupts a reading ahead
    std::thread thread_;
};

namespace testing {
// What the state's worker uses instead of its defaults; only tests change it, before a state is made.
struct Overrides {
    std::int64_t from_works = kFromWorks;
    std::uintmax_t from_bytes = kFromBytes;
    std::chrono::milliseconds quiet{150};
    // Called on the worker's thread before each piece, the catalogue lock not held.
    std::function<void(std::string_view piece)> before_piece;
};
Overrides& overrides();
} // namespace testing

} // namespace reelhaven::shell::warm_up
