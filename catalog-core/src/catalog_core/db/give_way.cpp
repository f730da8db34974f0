/*
 * Lets a connection blocked by a lock interrupt long writes on the same database file instead of
 * waiting them out. A process-wide list under one mutex holds the connections whose writes give
 * way; the busy handler, or make_way ahead of a savepoint, walks it, marks the other connections'
 * entries and interrupts them. The interrupted side reads its mark through asked(). A separate
 * count with its own mutex lets such a write hold back while savepoints are open.
 */
#include "catalog_core/db/give_way.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace catalog_core::db {

namespace {

struct Yielding {
    sqlite3* handle;
    std::string file;
    bool asked = false;
};

std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}
std::vector<Yielding>& registry() {
    static std::vector<Yielding> r;
    return r;
}
std::atomic<std::uint64_t> asked_count{0};
std::mutex savepoints_mutex;
std::condition_variable savepoints_closed;
int open_savepoints = 0;

std::string file_of(sqlite3* handle) {
    const char* f = sqlite3_db_filename(handle, "main");
    return f ? std::string(f) : std::string();
}

// What a busy timeout waits between tries, as SQLite's own, in milliseconds.
constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

struct Waiter {
    sqlite3* handle = nullptr;
    int timeout_ms = 0;
};

// Interrupts every write giving way on the file of `handle` but its own; whether there was one.
bool ask_to_give_way(sqlite3* handle) {
    const std::string file = file_of(handle);
    // In-memory and temporary databases have no file name; without this, unrelated ones would
    // match each other on the empty text.
    if (file.empty()) return false;
    bool found = false;
    // Held across the interrupts: ~GivesWay needs the same mutex, so an entry cannot leave the
    // list, nor its connection be closed after that, while it is being interrupted.
    std::lock_guard lock(registry_mutex());
    for (auto& y : registry()) {
        if (y.handle == handle || y.file != file) continue;
        found = true;
        y.asked = true;
        ++asked_count;
        sqlite3_interrupt(y.handle);
    }
    return found;
}

// SQLite passes the number of earlier calls for the same lock; 0 gives up, 1 tries again. With a
// timeout of 40 ms, count 5 has waited 1+2+5+10+15 = 33, so the delay of 20 is cut to 7; count 6
// then adds up to 53 and gives up.
int on_busy(void* context, int count) {
    const auto& waiter = *static_cast<const Waiter*>(context);
    if (count == 0) ask_to_give_way(waiter.handle);
    constexpr int kSteps = static_cast<int>(std::size(kDelays));
    int waited = 0;
    for (int i = 0; i < count; ++i) waited += kDelays[std::min(i, kSteps - 1)];
    if (waited >= waiter.timeout_ms) return 0;
    const int delay = std::min(kDelays[std::min(count, kSteps - 1)], waiter.timeout_ms - waited);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return 1;
}

} // namespace

Result<void> wait_when_busy(Database& db, int timeout_ms) {
    // kept with the connection, as long as its handler may be called
    auto& waiter = db.attached<Waiter>();
    waiter = Waiter{db.handle(), timeout_ms};
    if (int rc = sqlite3_busy_handler(db.handle(), on_busy, &waiter); rc != SQLITE_OK)
        return fail(sqlite_error(db.handle(), rc));
    return {};
}

int busy_wait_ms(Database& db) { return db.attached<Waiter>().timeout_ms; }

GivesWay::GivesWay(Database& db) : handle_(db.handle()) {
    std::lock_guard lock(registry_mutex());
    registry().push_back({handle_, file_of(handle_)});
}

GivesWay::~GivesWay() {
    std::lock_guard lock(registry_mutex());
    auto& r = registry();
    r.erase(std::remove_if(r.begin(), r.end(), [&](const Yielding& y) { return y.handle == handle_; }), r.end());
}

bool GivesWay::asked() const {
    std::lock_guard lock(registry_mutex());
    for (const auto& y : registry())
        if (y.handle == handle_) return y.asked;
    return false;
}

bool make_way(Database& db) {
    {
        // Released before ask_to_give_way, which locks the same non-recursive mutex.
        std::lock_guard lock(registry_mutex());
        if (registry().empty()) return false;
    }
    return ask_to_give_way(db.handle());
}

void savepoint_opens() {
    std::lock_guard lock(savepoints_mutex);
    ++open_savepoints;
}

void savepoint_closes() {
    {
        std::lock_guard lock(savepoints_mutex);
        --open_savepoints;
    }
    savepoints_closed.notify_all();
}

void wait_for_savepoints(int longest_ms) {
    std::unique_lock lock(savepoints_mutex);
    // Returns alike when the last savepoint closes and when the time runs out; the caller is not
    // told which.
    savepoints_closed.wait_for(lock, std::chrono::milliseconds(longest_ms), [] { return open_savepoints <= 0; });
}

std::uint64_t give_way_asked() { return asked_count.load(); }

} // namespace catalog_core::db
