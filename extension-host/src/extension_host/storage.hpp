#pragma once
// An extension's private SQLite database, reached by its plug-in only through the host functions,
// behind an authorizer and hardened at open; and those three host functions.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "extension_host/protocol.hpp"
#include "extension_host/runtime.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace extension_host {

// Asked while a statement runs; true ends it (the call's deadline passed or it was cancelled).
using StopCheck = std::function<bool()>;

class ExtensionStorage {
public:
    // `preparation`: the journal and disk synchronisation off, for a data preparation's new file.
    ExtensionStorage(std::filesystem::path file, bool preparation);
    ~ExtensionStorage();
    ExtensionStorage(const ExtensionStorage&) = delete;
    ExtensionStorage& operator=(const ExtensionStorage&) = delete;

    DbAnswer query(const DbQuery& q, StopCheck stop = {});
    DbAnswer execute(const DbExecute& e, StopCheck stop = {});
    // Drops the connection; the next use opens the file again.
    void close();
    // Under the connection's lock: closes it, deletes the file's journal files ("-journal", "-wal",
    // "-shm", so that no stale journal rolls the new file back) and renames `from` over the file.
    // The system's error text on failure.
    std::optional<std::string> replace_with(const std::filesystem::path& from);

    const std::filesystem::path& file() const { return file_; }
    bool preparation() const { return preparation_; }

private:
    tl::expected<sqlite3*, std::string> open();  // under mutex_
    template <class Run>
    DbAnswer with_connection(const StopCheck& stop, Run run);
    DbAnswer run_query(sqlite3* db, const DbQuery& q);
    DbAnswer run_execute(sqlite3* db, const DbExecute& e);
    static int on_progress(void* self);

    std::filesystem::path file_;
    bool preparation_;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    const StopCheck* stop_ = nullptr;  // the running operation's, under mutex_
    bool schema_change_ = false;       // set by the authorizer while a statement is prepared
};

namespace storage {

inline constexpr std::string_view kNoDatabase = "this extension keeps no database";
// 8 GiB, whatever the page size.
inline constexpr std::uint64_t kMaxBytes = std::uint64_t{8} << 30;

// The decision for one action of a statement being prepared (SQLITE_OK or SQLITE_DENY).
int authorize(int action, const char* a, const char* b, const char* database, const char* trigger);
// Creating, dropping, altering, indexing or analysing: actions that change no rows.
bool changes_schema(int action);
// Binds by position; the text of a count mismatch, or none.
std::optional<std::string> bind_params(sqlite3_stmt* stmt, const std::vector<DbValue>& values);

}  // namespace storage

using ProgressSink = std::function<void(const Progress&)>;

// "rvh_db_execute", "rvh_db_query" and "rvh_progress", in that order. Without a storage the two
// database functions answer kNoDatabase; without a sink progress is accepted and dropped.
std::vector<HostFunction> host_functions(std::shared_ptr<ExtensionStorage> storage, ProgressSink sink);

}  // namespace extension_host
