#pragma once
// AppState: the one state every command, the "thumb" scheme and the background threads share: the
// settings and known libraries, the open catalogue and the place of the current library with its
// generation number, and the flags of long-running work. Each member sits behind its own named lock;
// take "catalog" before "place", never the reverse.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "catalog_core/catalog/catalog.hpp"
#include "catalog_core/db/settings.hpp"
#include "catalog_core/error.hpp"
#include "extension_host/host.hpp"
#include "reelhaven/shell/default_library.hpp"
#include "reelhaven/shell/environment.hpp"
#include "reelhaven/shell/hash_jobs.hpp"
#include "reelhaven/shell/job_threads.hpp"
#include "reelhaven/shell/named_lock.hpp"
#include "reelhaven/shell/secrets.hpp"
#include "reelhaven/shell/sync_members.hpp"

namespace reelhaven::shell {

namespace warm_up {
class Worker;
struct Piece;
} // namespace warm_up

using catalog_core::AppSettings;
using catalog_core::Catalog;
using catalog_core::Result;

inline constexpr std::string_view kFirstRunVariable = "RVH_FIRST_RUN";
inline constexpr std::string_view kExtensionsVariable = "RVH_EXTENSIONS_DIR";
inline constexpr std::string_view kSampleVariable = "RVH_SAMPLE_DIR";
// Beside the settings file: the notes of temporary files that writes outside the library made.
inline constexpr std::string_view kUnfinishedWritesFolder = "unfinished-writes";

// Where the current library lives. Readers take a copy, never a reference.
struct LibraryPlace {
    std::filesystem::path path;
    std::filesystem::path image_root; // the same folder as path: the image store and thumbnails
    // The error code that kept the library from opening at start ("library.missing"); absent while open.
    std::optional<std::string> unavailable;
    // 0 at start; raised by every switch to another library and every replacement of the catalogue.
    std::uint64_t generation = 0;
};

// A data preparation of one extension, from its command until its thread has finished the run.
struct RunningPreparation {
    std::optional<extension_host::CancelHandle> cancel; // once the preparation's instance exists
    bool cancelled = false;
};
using Preparations = std::map<std::string, RunningPreparation>;

using CatalogLock = NamedLock<Catalog>;
using CatalogGuard = CatalogLock::Guard;

// Clears a flag of long-running work on every way out.
struct FlagGuard {
    std::atomic<bool>& flag;
    ~FlagGuard() { flag = false; }
};

// What the start hands to the state.
struct StateInputs {
    std::filesystem::path settings_path;
    default_library::DefaultLibrary default_library;
    std::optional<std::filesystem::path> fixed_library; // RVH_LIBRARY_DIR, when defined
    Environment env;
    std::shared_ptr<secrets::Store> secrets;
    // Other names of the moved default library that the list may hold (its place under the former
    // identifier, from which the take-over brought it).
    std::vector<std::filesystem::path> also_moved_from;
    // The extensions compiled into the program, unless given (tests).
    std::optional<std::vector<extension_host::BuiltInPackage>> extension_built_ins;
};

class AppState {
public:
    // Loads the settings (the defaults when the file is missing or unreadable), chooses and opens the
    // library, or stands an empty in-memory catalogue in for it and marks it unavailable. Fails only
    // when even the in-memory catalogue cannot be opened.
    static Result<std::shared_ptr<AppState>> create(StateInputs inputs);

    AppState(const AppState&) = delete;
    ~AppState();
    AppState& operator=(const AppState&) = delete;

    // ---- fixed after construction
    const std::filesystem::path& settings_path() const { return settings_path_; }
    const std::filesystem::path& default_library() const { return default_library_; }
    const std::filesystem::path& sample_dir() const { return sample_dir_; }
    const std::filesystem::path& extensions_dir() const { return extensions_dir_; }
    bool has_fixed_libraries() const { return libraries_.has_value(); }
    secrets::Store& secrets() const { return *secrets_; }

    // ---- the library place
    LibraryPlace place() const;
    // Fail with "library.unavailable" while the stand-in catalogue is open.
    Result<std::filesystem::path> current_library() const;
    Result<std::filesystem::path> current_place() const;
    Result<LibraryPlace> require_library() const;

    // ---- the catalogue
    // For commands that only read: the catalogue as it is (the empty stand-in while unavailable).
    CatalogGuard lock_catalog_for_read();
    // For commands that write: fails with "library.unavailable" while the stand-in is open, so that
    // nothing is written into a catalogue that is thrown away.
    Result<CatalogGuard> lock_catalog_for_write();
    // For long operations: the lock, or "library.changed" when the library was switched or its
    // catalogue replaced since the copy was taken.
    Result<CatalogGuard> lock_catalog(const LibraryPlace& copy);
    // Switches to another library: the held catalogue is closed and replaced, the place set to the
    // folder and made available, the generation raised. `held` must come from this state.
    void set_place(CatalogGuard& held, Catalog catalog, const std::filesystem::path& folder);
    // Replaces the catalogue of the same library (a restore, an import that replaces the library):
    // the generation is raised, so operations that started before fail with "library.changed".
    void replace_catalog(CatalogGuard& held, Catalog catalog);
    // After the library's catalogue was closed and could not be opened again: the held stand-in
    // stays, the place is marked unavailable with the error's code and the generation raised, so
    // that writes are refused instead of landing in a catalogue that is thrown away.
    void mark_unavailable(CatalogGuard& held, std::string code);

    // Until the warming of the open library's kept memory has ended or given up (tests).
    void wait_warmed();

    // ---- settings and known libraries
    AppSettings settings() const;
    // Changes a copy of the settings, saves it, and only then keeps it. Returns the saved settings.
    Result<AppSettings> update_settings(const std::function<Result<void>(AppSettings&)>& change);
    // Whether imported images are made lighter: unless keepOriginalImages is set. The settings lock
    // is held only while that one setting is read.
    bool lighten_imports() const;
    std::vector<std::string> known_libraries() const;
    Result<void> replace_known_library(const std::filesystem::path& old_folder, const std::filesystem::path& new_folder);
    Result<void> forget_known_library(const std::filesystem::path& folder);
    // After a switch: the library left (unless it was unavailable or the sample), then the new one
    // (unless it is the sample) go to the front of the list.
    Result<void> remember_library(const LibraryPlace& before, const std::filesystem::path& folder);

    // ---- flags and locks of long-running work
    std::atomic<bool> first_run{false};
    std::atomic<bool> sample_cancel{false};
    std::atomic<bool> lightening{false};
    std::atomic<bool> lighten_cancel{false};
    HashJobs hash_jobs;
    // Fingerprints and extension preparations running on threads of their own.
    JobThreads job_threads;
    // A library move or a replacement of the library runs: one at a time, lightening waits for it,
    // and it for lightening.
    std::atomic<bool> moving{false};
    NamedLock<std::monostate> sample_lock{"sample", {}};

    // ---- extensions
    // Made once at start from extensions_dir() and the settings; it keeps its own locks.
    const std::shared_ptr<extension_host::ExtensionHost>& extension_host() const { return extension_host_; }
    // Never held together with the settings lock.
    NamedLock<Preparations> preparations{"preparations", {}};

    // ---- background sync
    // sync_busy first, then at most sync_activity before sync_store, or sync_store before the
    // connected memory; the catalogue, settings and wake locks are never held with another.
    NamedLock<std::optional<OpenSyncStore>> sync_store{"sync store", std::nullopt};
    SyncWake sync_wake;
    NamedLock<SyncActivity> sync_activity{"sync activity", {}};
    NamedLock<std::monostate> sync_busy{"sync busy", {}};
    std::atomic<bool> sync_stopping{false}; // set by the first exit request, never cleared
    // Held while a "sync-status" record is built and sent, so the events leave in the order their
    // records were made; taken after sync_busy, before the catalogue and sync_activity.
    NamedLock<std::monostate> sync_status_events{"sync status events", {}};

private:
    AppState(Catalog catalog, LibraryPlace place, AppSettings settings);

    Result<void> change_known(const std::function<void(std::vector<std::string>&)>& change);
    void note_command();
    void start_warming();
    bool warm_piece(std::uint64_t generation, const std::function<void(Catalog&)>& piece);
    std::vector<warm_up::Piece> warm_pieces() const;

    std::filesystem::path settings_path_;
    std::filesystem::path default_library_;
    std::filesystem::path sample_dir_;
    std::filesystem::path extensions_dir_;
    std::shared_ptr<secrets::Store> secrets_;
    mutable std::optional<NamedLock<std::vector<std::string>>> libraries_; // present with RVH_LIBRARY_DIR
    mutable NamedLock<AppSettings> settings_;
    CatalogLock catalog_;
    NamedSharedLock<LibraryPlace> place_;
    std::shared_ptr<extension_host::ExtensionHost> extension_host_;
    std::atomic<std::chrono::steady_clock::rep> last_command_{0};
    // Last: stopped and joined before the catalogue it warms goes away.
    std::unique_ptr<warm_up::Worker> warm_;
};

// Opens folder/catalog.db. Without may_create the folder must already be a library; with it, the
// folder and the database are made when missing.
Result<Catalog> open_catalog(const std::filesystem::path& folder, bool may_create);

// The folder of the sample library (which is its subfolder "library"): RVH_SAMPLE_DIR; else beside
// the fixed library, named after it with "-sample"; else "sample" beside the default library.
std::filesystem::path sample_dir(const Environment& env, const std::optional<std::filesystem::path>& fixed_library,
                                 const std::filesystem::path& default_library);

} // namespace reelhaven::shell
