/*
 * Opens the library at start-up and holds what the commands share: the settings, the catalogue and
 * its place, each behind a named lock. create clears up after an earlier run, chooses a folder and
 * opens it, falling back to an in-memory catalogue when that fails. Later changes go through
 * set_place, replace_catalog and mark_unavailable, which raise the generation so that work begun
 * on an earlier library is noticed. Where both locks are needed, the catalogue's is taken first
 * and the place's second; the reverse order could deadlock. A worker warms the catalogue through
 * hooks that use the same locks.
 */
#include "reelhaven/shell/state.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "catalog_core/db/library_config.hpp"
#include "catalog_core/db/library_folders.hpp"
#include "catalog_core/db/unfinished_writes.hpp"
#include "reelhaven/shell/extensions.hpp"
#include "reelhaven/shell/library_recovery.hpp"
#include "reelhaven/shell/logging.hpp"
#include "reelhaven/shell/warm_up.hpp"

namespace reelhaven::shell {

namespace fs = std::filesystem;
namespace location = catalog_core::library_location;
using catalog_core::CatalogError;
using catalog_core::ErrorKind;
using catalog_core::fail;

namespace {

const logging::Target log{"reelhaven_lib::state"};

bool is_first_run(const fs::path& settings_path, const Environment& env) {
    std::error_code ec;
    (void)fs::status(settings_path, ec);
    // A missing settings file sets ec, and so does one that cannot be reached; either counts as a
    // first run. The variable set to exactly 1 forces the same answer when settings exist.
    if (ec) return true;
    return env.get(kFirstRunVariable) == std::optional<std::string>("1");
}

// Every entry naming the old default library now names the new one, at its place in the list.
bool replace_moved_default(std::vector<std::string>& libraries, const std::vector<fs::path>& moved_from,
                           const fs::path& now_at) {
    bool replaced = false;
    for (auto& entry : libraries) {
        const bool named = std::any_of(moved_from.begin(), moved_from.end(),
                                       [&](const fs::path& old) { return location::same_location(fs::path(entry), old); });
        if (named) {
            entry = catalog_core::display_path(now_at);
            replaced = true;
        }
    }
    return replaced;
}

fs::path extensions_folder(const Environment& env, const fs::path& settings_path) {
    if (auto value = env.get(kExtensionsVariable)) return fs::path(*value);
    if (!settings_path.has_parent_path()) return fs::path("extensions");
    return settings_path.parent_path() / "extensions";
}

} // namespace

// The variable wins, then a folder beside the fixed library, then one beside the default library.
// A fixed /srv/films/ loses its trailing separator and gives /srv/films-sample; the root has no
// name of its own, so / gives /library-sample. A default /data/library gives /data/sample.
fs::path sample_dir(const Environment& env, const std::optional<fs::path>& fixed_library, const fs::path& default_library) {
    if (auto value = env.get(kSampleVariable)) return fs::path(*value);
    if (fixed_library) {
        fs::path fixed = *fixed_library;
        if (!fixed.has_filename()) fixed = fixed.parent_path(); // a trailing separator
        std::string name = fixed.has_filename() ? fixed.filename().string() : std::string("library");
        return fixed.parent_path() / (name + "-sample");
    }
    return default_library.parent_path() / "sample";
}

Result<Catalog> open_catalog(const fs::path& folder, bool may_create) {
    if (may_create) {
        // A library set aside by a restore or an import is the user's data: never an empty one in its place.
        if (const auto copies = library_recovery::copies_instead(folder); !copies.empty()) {
            log.warn("library missing, a copy set aside lies beside it", {{"path", folder}, {"copy", copies.back()}});
            return fail(CatalogError::with_path(ErrorKind::LibraryMissing, folder));
        }
    }
    // A library that may not be created has to exist already, so the folder is checked before
    // Catalog::open gets it.
    if (!may_create) TRY(location::check_library_folder(folder));
    auto catalog = TRY(Catalog::open(folder));
    if (log.enabled(logging::Level::Info)) {
        auto version = TRY(catalog.schema_version());
        log.info("catalog opened", {{"path", folder / location::kCatalogFile}, {"schema_version", version}});
    }
    return catalog;
}

// ---- construction ----

namespace {

// A holder that failed part-way (an exception out of a command body) may have left a transaction
// open: it is rolled back, so the next holder finds the catalogue as its last commit left it. Only
// a transaction that stays open poisons the lock.
bool roll_back_what_a_failed_holder_left(Catalog& catalog) noexcept {
    try {
        auto& db = catalog.database();
        if (!db.in_transaction()) return true;
        (void)db.exec("ROLLBACK");
        // Judged by the state of the connection and not by the result of ROLLBACK, which may fail
        // merely because the transaction has already ended.
        const bool closed = !db.in_transaction();
        log.warn("rolled back the transaction of a failed command", {{"closed", closed}});
        return closed;
    } catch (...) {
        // False poisons the lock. An exception must not get out of here, since this runs in a
        // guard's destructor while another exception is unwinding.
        return false;
    }
}

} // namespace

AppState::~AppState() = default;

// Only the catalogue is given a recovery. An exception thrown while settings_ or place_ is held
// poisons that lock for good.
AppState::AppState(Catalog catalog, LibraryPlace place, AppSettings settings)
    : settings_("settings", std::move(settings)),
      catalog_("catalog", std::move(catalog), &roll_back_what_a_failed_holder_left),
      place_("place", std::move(place)) {}

Result<std::shared_ptr<AppState>> AppState::create(StateInputs in) {
    // Asked before anything below can save settings.json, which would make a first run look like a
    // later one.
    const bool first_run = is_first_run(in.settings_path, in.env);
    // What killed writes left beside their targets goes before anything new is written.
    const fs::path unfinished = in.settings_path.parent_path() / std::string(kUnfinishedWritesFolder);
    catalog_core::unfinished_writes::remove_left(unfinished);
    catalog_core::unfinished_writes::keep_notes_in(unfinished);

    auto loaded = AppSettings::load(in.settings_path);
    AppSettings settings;
    if (loaded) {
        settings = std::move(*loaded);
    } else {
        log.warn("could not load settings, using defaults", {{"error", loaded.error().message()}});
    }

    std::vector<fs::path> moved_from = in.also_moved_from;
    if (in.default_library.moved_from) moved_from.push_back(*in.default_library.moved_from);
    if (in.default_library.moved_from && replace_moved_default(settings.libraries, moved_from, in.default_library.path)) {
        if (auto saved = AppSettings::save(in.settings_path, settings); !saved)
            log.warn("could not save the moved default library", {{"error", saved.error().message()}});
    }

    const fs::path samples = shell::sample_dir(in.env, in.fixed_library, in.default_library.path);

    // A fixed library stands in for the known list for the whole session. It is kept apart from
    // the settings, so a later save does not write it to settings.json.
    std::optional<std::vector<std::string>> fixed_list;
    if (in.fixed_library) fixed_list = std::vector<std::string>{catalog_core::display_path(*in.fixed_library)};

    auto choice = location::choose_startup_library(in.fixed_library, fixed_list ? *fixed_list : settings.libraries,
                                                   in.default_library.path);
    // Before anything is opened or made: what a crash left of a move or a swap of the library.
    const auto recovered = library_recovery::recover(choice.folder);
    // The library now lies in another folder than the one chosen. The list follows it, and the new
    // choice has may_create false, so a library missing there is reported and not replaced by an
    // empty one.
    if (recovered.moved_from) {
        const auto moved = [&](std::vector<std::string>& list) {
            location::forget_library(list, *recovered.moved_from);
            location::remember_library(list, recovered.folder);
        };
        if (fixed_list) {
            moved(*fixed_list);
        } else {
            moved(settings.libraries);
            if (auto saved = AppSettings::save(in.settings_path, settings); !saved)
                log.warn("could not save the moved library", {{"error", saved.error().message()}});
        }
        choice = location::StartupChoice{recovered.folder, false};
    }
    LibraryPlace place{choice.folder, choice.folder, std::nullopt, 0};
    auto opened = open_catalog(choice.folder, choice.may_create);
    std::optional<Catalog> catalog;
    if (opened) {
        catalog.emplace(std::move(*opened));
    } else {
        const CatalogError& error = opened.error();
        log.error("could not open the library", {{"path", choice.folder}, {"error", error.message()}});
        // An in-memory catalogue stands in for the one that failed, so the program still starts
        // and reads have something to work on. unavailable keeps lock_catalog_for_write from
        // handing it out until set_place brings in a real library.
        catalog.emplace(TRY(Catalog::open_in_memory()));
        place.unavailable = std::string(error.code());
    }

    std::shared_ptr<AppState> state(new AppState(std::move(*catalog), std::move(place), std::move(settings)));
    // These members are filled in before start_warming, whose worker calls back into this object.
    // in.settings_path is given up here, so the extensions folder is worked out from the member.
    state->settings_path_ = std::move(in.settings_path);
    state->default_library_ = in.default_library.path;
    state->sample_dir_ = samples;
    state->extensions_dir_ = extensions_folder(in.env, state->settings_path_);
    state->secrets_ = in.secrets ? std::move(in.secrets) : secrets::secret_service_store();
    if (fixed_list) state->libraries_.emplace("libraries", std::move(*fixed_list));
    state->extension_host_ = extensions::build_host(state->extensions_dir_, state->settings(), *state->secrets_,
                                                    in.extension_built_ins);
    state->first_run.store(first_run);
    state->start_warming();
    return state;
}

// ---- the place ----

LibraryPlace AppState::place() const { return *place_.read(); }

// Returns a copy, so the caller holds no lock and the library may change afterwards; handing the
// copy to lock_catalog detects that by its generation.
Result<LibraryPlace> AppState::require_library() const {
    LibraryPlace copy = place();
    if (copy.unavailable) return fail(CatalogError::plain(ErrorKind::LibraryUnavailable));
    return copy;
}

Result<fs::path> AppState::current_library() const { return TRY(require_library()).path; }

Result<fs::path> AppState::current_place() const { return TRY(require_library()).image_root; }

// ---- the catalogue ----

void AppState::note_command() {
    // Kept as a plain tick count to fit an atomic; the last_command hook turns it back into a time
    // point.
    last_command_.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

CatalogGuard AppState::lock_catalog_for_read() {
    auto guard = catalog_.lock();
    note_command();
    return guard;
}

Result<CatalogGuard> AppState::lock_catalog_for_write() {
    auto guard = catalog_.lock();
    note_command();
    // Nothing makes a library unavailable again, but the switch that makes it available holds this
    // lock, so the place is read under it.
    if (place().unavailable) return fail(CatalogError::plain(ErrorKind::LibraryUnavailable));
    return guard;
}

// For work prepared without the lock. A copy taken at generation 3 is refused once a switch has
// made it 4, even when the path is the same, as after replace_catalog.
Result<CatalogGuard> AppState::lock_catalog(const LibraryPlace& copy) {
    auto guard = catalog_.lock();
    note_command();
    if (place().generation != copy.generation) return fail(CatalogError::plain(ErrorKind::LibraryChanged));
    return guard;
}

// held stands for the catalogue lock, which the caller keeps while both the catalogue and the
// place change, so the next holder finds the two in step.
void AppState::set_place(CatalogGuard& held, Catalog catalog, const fs::path& folder) {
    *held = std::move(catalog);
    auto place = place_.write();
    place->path = folder;
    place->image_root = folder;
    place->unavailable.reset();
    ++place->generation;
    log.info("library opened", {{"path", folder}});
    if (warm_) warm_->request(place->generation);
}

void AppState::replace_catalog(CatalogGuard& held, Catalog catalog) {
    *held = std::move(catalog);
    auto place = place_.write();
    ++place->generation;
    log.info("library replaced", {{"path", place->path}});
    if (warm_) warm_->request(place->generation);
}

void AppState::mark_unavailable(CatalogGuard& held, std::string code) {
    (void)held; // the caller holds the catalogue lock while its stand-in is in place
    auto place = place_.write();
    place->unavailable = code;
    // Ends the warming of this library as well: warm_piece refuses a generation that has passed,
    // and no new one is requested here.
    ++place->generation;
    log.warn("library unavailable", {{"path", place->path}, {"code", code}});
}

// ---- warming ----

void AppState::start_warming() {
    const auto& testing = warm_up::testing::overrides();
    warm_up::Worker::Hooks hooks;
    // The hooks keep a bare this, so the worker has to be gone before the members they use.
    hooks.with_catalog = [this](std::uint64_t generation, const std::function<void(Catalog&)>& piece) {
        return warm_piece(generation, piece);
    };
    hooks.last_command = [this] {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last_command_.load()));
    };
    hooks.pieces = [this] { return warm_pieces(); };
    hooks.catalog_bytes = [this]() -> std::uintmax_t {
        std::error_code ec;
        const auto bytes = fs::file_size(place().path / location::kCatalogFile, ec);
        return ec ? 0 : bytes;
    };
    hooks.from_bytes = testing.from_bytes;
    hooks.from_works = testing.from_works;
    hooks.quiet = testing.quiet;
    hooks.before_piece = testing.before_piece;
    warm_ = std::make_unique<warm_up::Worker>(std::move(hooks));
    const LibraryPlace now = place();
    if (!now.unavailable) warm_->request(now.generation);
}

void AppState::wait_warmed() { warm_->wait_idle(); }

// Not a command: the quiet the later pieces wait for is not broken by the warming itself.
bool AppState::warm_piece(std::uint64_t generation, const std::function<void(Catalog&)>& piece) {
    auto guard = catalog_.lock();
    const LibraryPlace now = place();
    // False says that the library this piece was meant for is no longer the current one. With a
    // transaction open the piece is skipped, but the answer is still true.
    if (now.generation != generation || now.unavailable) return false;
    if (!guard->database().in_transaction()) piece(*guard);
    return true;
}

std::vector<warm_up::Piece> AppState::warm_pieces() const {
    // Works on a copy, so the settings lock is not held while the library's configuration is
    // loaded.
    const AppSettings now = settings();
    std::optional<std::string> data_language;
    if (now.title_display && now.title_display->kind == catalog_core::TitleDisplay::Kind::Data) {
        if (auto config = catalog_core::LibraryConfig::load(place().path)) data_language = config->import.language;
    }
    return warm_up::pieces(warm_up::title_language(now, data_language), now);
}

// ---- settings and known libraries ----

AppSettings AppState::settings() const { return *settings_.lock(); }

Result<AppSettings> AppState::update_settings(const std::function<Result<void>(AppSettings&)>& change) {
    // Held from the copy to the save, so two updates cannot overwrite each other. change must not
    // call settings() or update_settings, since the mutex is not recursive. If change or the save
    // fails, the settings in memory stay as they were.
    auto held = settings_.lock();
    AppSettings copy = *held;
    TRY(change(copy));
    TRY(AppSettings::save(settings_path_, copy));
    *held = copy;
    return copy;
}

bool AppState::lighten_imports() const { return !settings_.lock()->keep_original_images.value_or(false); }

std::vector<std::string> AppState::known_libraries() const {
    if (libraries_) return *libraries_->lock();
    return settings_.lock()->libraries;
}

// With a fixed library the change stays in memory; otherwise it goes through update_settings and
// is saved. Either way change runs under the list's lock, so it must not call known_libraries.
Result<void> AppState::change_known(const std::function<void(std::vector<std::string>&)>& change) {
    if (libraries_) {
        auto held = libraries_->lock();
        change(*held);
        return {};
    }
    // Written even when the list did not change, so a failing disk shows at once.
    TRY(update_settings([&](AppSettings& s) -> Result<void> {
        change(s.libraries);
        return {};
    }));
    return {};
}

Result<void> AppState::replace_known_library(const fs::path& old_folder, const fs::path& new_folder) {
    return change_known([&](std::vector<std::string>& list) {
        location::forget_library(list, old_folder);
        location::remember_library(list, new_folder);
    });
}

Result<void> AppState::forget_known_library(const fs::path& folder) {
    return change_known([&](std::vector<std::string>& list) { location::forget_library(list, folder); });
}

Result<void> AppState::remember_library(const LibraryPlace& before, const fs::path& folder) {
    const fs::path sample_library = sample_dir_ / "library";
    return change_known([&](std::vector<std::string>& list) {
        // The library being left is listed too, unless it was unavailable or is the sample. Going
        // from the sample to /srv/films therefore adds /srv/films alone.
        if (!before.unavailable && !location::same_location(before.path, sample_library))
            location::remember_library(list, before.path);
        if (!location::same_location(folder, sample_library)) location::remember_library(list, folder);
    });
}

} // namespace reelhaven::shell
