/*
 * Holds the fixed vocabulary shared with the page: which commands exist, what each takes and how
 * it is to run, which event names are known, and the allowed words of a few enumerations. A
 * command name is looked up by its length first, through an index the compiler builds from the
 * table, and then compared with the few names of that length. Mistakes in the table, such as a
 * repeated name or one of an unexpected length, stop the build. Everything here is constant data,
 * so lookups need no set-up call and no lock, and the pointers and spans handed out stay valid for
 * the whole run.
 */
#include "reelhaven/dispatch/command_table.hpp"

#include <algorithm>
#include <cstring>

namespace reelhaven::dispatch {

namespace {

using namespace types;
using U = Uses;
using R = Runs;
using F = Family;

// Names the bare true that follows an argument's type in the table. It belongs on arguments whose
// value must not be quoted back: the reader's mismatch text leaves the value out for a secret, so
// a password sent with the wrong type does not end up in an error reply. A new argument carrying a
// credential needs it too.
constexpr bool kSecret = true;

// The fields are positional: name, arguments, uses, runs, family, a description of the result,
// then payload and a last flag that most entries leave at their defaults. The first seven spell
// out Payload::Json just to reach that flag. Arguments are read in the order written and the first
// failure ends the request, so reordering them changes which error a bad call gets.
// import_artwork_bytes lists no arguments because its body is raw bytes accompanied by header
// fields. Entries may be inserted anywhere, since the index is rebuilt from their positions at
// each compilation.
constexpr std::array kCommands{
    // Answered by the dispatcher's own small bodies.
    CommandSpec{"sync_status", {}, U::State, R::Task, F::Sync, "the sync status record", Payload::Json, true},
    CommandSpec{"sample_status", {}, U::State, R::Call, F::Library, "{open, installed, available}", Payload::Json, true},
    CommandSpec{"sync_suggestions", {}, U::None, R::Call, F::Sync, "array of {service, path, library}", Payload::Json, true},
    CommandSpec{"sync_google_cancel", {}, U::None, R::Call, F::Sync, "null", Payload::Json, true},
    CommandSpec{"cancel_sample_download", {}, U::State, R::Call, F::Library, "null", Payload::Json, true},
    CommandSpec{"set_keep_original_images", {{"keep", boolean}}, U::State, R::Call, F::Catalog, "AppSettings", Payload::Json, true},
    CommandSpec{"set_subcategories_in_parent", {{"shown", boolean}}, U::State, R::Call, F::Catalog, "AppSettings", Payload::Json, true},

    // Settings, welcome and shell.
    CommandSpec{"get_settings", {}, U::State, R::Call, F::Catalog, "AppSettings"},
    CommandSpec{"set_ui_language", {{"language", rec("UiLanguage")}}, U::State, R::Call, F::Catalog, "AppSettings"},
    CommandSpec{"set_theme", {{"theme", rec("Theme")}}, U::State, R::Call, F::Catalog, "AppSettings"},
    CommandSpec{"set_cover_frame", {{"frame", boolean}}, U::State, R::Call, F::Catalog, "AppSettings"},
    CommandSpec{"set_backdrop_opacity", {{"percent", byte}}, U::State, R::Call, F::Catalog, "AppSettings"},
    CommandSpec{"set_wishlist_menu", {{"shown", boolean}}, U::State, R::Call, F::Catalog, "AppSettings"},
    CommandSpec{"set_sample_button", {{"shown", boolean}}, U::State, R::Call, F::Catalog, "AppSettings"},
    CommandSpec{"set_check_updates", {{"check", boolean}}, U::State, R::Call, F::Catalog, "AppSettings"},
    CommandSpec{"set_title_display", {{"display", rec("TitleDisplay")}}, U::State, R::Call, F::Catalog, "AppSettings"},
    CommandSpec{"set_secondary_titles", {{"titles", arr(rec("TitleDisplay"))}}, U::State, R::Call, F::Catalog, "AppSettings"},
    CommandSpec{"set_library_view", {{"view", rec("LibraryView")}}, U::State, R::Call, F::Catalog, "AppSettings"},
    CommandSpec{"welcome_needed", {}, U::State, R::Call, F::Catalog, "boolean (first run)"},
    CommandSpec{"finish_welcome", {}, U::State, R::Call, F::Catalog, "null"},
    CommandSpec{"system_country", {}, U::None, R::Call, F::Catalog, "optional string (the user's region)"},
    CommandSpec{"documents_folder", {}, U::None, R::Call, F::Catalog, "optional string (the folder save prompts start in)"},
    CommandSpec{"get_library_config", {}, U::State, R::Call, F::Catalog, "LibraryConfig"},
    CommandSpec{"set_import_config", {{"import", rec("ImportConfig")}}, U::State, R::Call, F::Catalog, "LibraryConfig"},
    CommandSpec{"set_poster_flags", {{"flags", rec("PosterFlags")}}, U::State, R::Call, F::Catalog, "LibraryConfig"},
    CommandSpec{"open_web_link", {{"url", string}}, U::Handle, R::Call, F::Catalog, "null"},
    CommandSpec{"reveal_log", {}, U::Handle, R::Call, F::Catalog, "null"},
    CommandSpec{"log_frontend_error", {{"message", string}, {"source", opt(string)}}, U::None, R::Call, F::Catalog, "null"},

    // Works, viewings and people.
    CommandSpec{"work_details", {{"id", uuid}}, U::State, R::Task, F::Catalog, "{work, children, editions, others}"},
    CommandSpec{"save_work", {{"work", rec("Work")}, {"imports", opt(arr(rec("PendingImport")))}}, U::State, R::Task, F::Catalog, "{value: Work, warnings}"},
    CommandSpec{"delete_work", {{"id", uuid}}, U::State, R::Task, F::Catalog, "null"},
    CommandSpec{"save_series_children", {{"seriesId", uuid}, {"seasons", arr(rec("SeasonInput"))}}, U::State, R::Task, F::Catalog, "array of {season, episodes}"},
    CommandSpec{"set_liked", {{"id", uuid}, {"liked", boolean}}, U::State, R::Task, F::Catalog, "Work"},
    CommandSpec{"set_personal_rating", {{"id", uuid}, {"rating", opt(int32)}}, U::State, R::Task, F::Catalog, "Work"},
    CommandSpec{"set_watchlist", {{"id", uuid}, {"entry", opt(rec("WatchlistEntry"))}}, U::State, R::Task, F::Catalog, "Work"},
    CommandSpec{"add_viewing", {{"id", uuid}, {"viewing", rec("Viewing")}}, U::State, R::Task, F::Catalog, "Work"},
    CommandSpec{"update_viewing", {{"id", uuid}, {"viewing", rec("Viewing")}}, U::State, R::Task, F::Catalog, "Work"},
    CommandSpec{"delete_viewing", {{"id", uuid}, {"viewing", uuid}}, U::State, R::Task, F::Catalog, "Work"},
    CommandSpec{"merge_works", {{"kept", uuid}, {"gone", arr(uuid)}}, U::State, R::Task, F::Catalog, "null"},
    CommandSpec{"similar_works", {{"work", rec("Work")}}, U::State, R::Task, F::Catalog, "array of similar works"},
    CommandSpec{"bulk_update_works", {{"ids", arr(uuid)}, {"change", rec("BulkWorkChange")}}, U::State, R::Task, F::Catalog, "integer (works changed)"},
    CommandSpec{"search_people", {{"query", string}}, U::State, R::Task, F::Catalog, "array of {id, name}"},

    // References.
    CommandSpec{"reference_data", {}, U::State, R::Task, F::Catalog, "{languages, languageVariants, genres, tags, ...}"},
    CommandSpec{"reference_usage", {}, U::State, R::Task, F::Catalog, "{categories, genres, tags, countries, ...}"},
    CommandSpec{"vocabulary", {}, U::State, R::Task, F::Catalog, "the value lists"},
    CommandSpec{"save_tag", {{"tag", rec("Tag")}}, U::State, R::Task, F::Catalog, "Tag"},
    CommandSpec{"delete_tag", {{"id", uuid}}, U::State, R::Task, F::Catalog, "null"},
    CommandSpec{"merge_tags", {{"from", uuid}, {"into", uuid}}, U::State, R::Task, F::Catalog, "integer (count)"},
    CommandSpec{"save_genre", {{"genre", rec("Genre")}}, U::State, R::Task, F::Catalog, "Genre"},
    CommandSpec{"delete_genre", {{"id", uuid}}, U::State, R::Task, F::Catalog, "null"},
    CommandSpec{"merge_genres", {{"from", uuid}, {"into", uuid}}, U::State, R::Task, F::Catalog, "integer (count)"},
    CommandSpec{"save_category", {{"category", rec("Category")}}, U::State, R::Task, F::Catalog, "Category"},
    CommandSpec{"delete_category", {{"id", uuid}}, U::State, R::Task, F::Catalog, "null"},
    CommandSpec{"rename_publisher", {{"from", string}, {"to", string}}, U::State, R::Task, F::Catalog, "integer (count)"},

    // Editions and artwork.
    CommandSpec{"save_edition", {{"edition", rec("Edition")}}, U::State, R::Task, F::Catalog, "{value: Edition, warnings}"},
    CommandSpec{"delete_edition", {{"id", uuid}}, U::State, R::Task, F::Catalog, "null"},
    CommandSpec{"reorder_editions", {{"workId", uuid}, {"order", arr(uuid)}}, U::State, R::Task, F::Catalog, "null"},
    CommandSpec{"similar_editions", {{"edition", rec("Edition")}}, U::State, R::Task, F::Catalog, "array of similar editions"},
    CommandSpec{"copy_edition_artworks", {{"from", uuid}, {"to", uuid}}, U::State, R::Task, F::Catalog, "array of Artwork"},
    CommandSpec{"import_artwork", {{"owner", rec("ArtworkOwner")}, {"path", path}, {"role", rec("ArtworkRole")}, {"makePrimary", boolean}}, U::State, R::Task, F::Catalog, "Artwork"},
    CommandSpec{"import_artwork_bytes", {}, U::State, R::Task, F::Catalog, "Artwork", Payload::Raw},
    CommandSpec{"import_artwork_url", {{"owner", rec("ArtworkOwner")}, {"url", string}, {"role", rec("ArtworkRole")}}, U::State, R::Pool, F::Catalog, "Artwork"},
    CommandSpec{"import_poster", {{"workId", uuid}, {"path", path}, {"titleLanguage", string}}, U::State, R::Task, F::Catalog, "the work's library item"},
    CommandSpec{"reorder_artworks", {{"owner", rec("ArtworkOwner")}, {"ids", arr(uuid)}}, U::State, R::Task, F::Catalog, "array of Artwork"},
    CommandSpec{"set_artwork_role", {{"id", uuid}, {"role", rec("ArtworkRole")}}, U::State, R::Task, F::Catalog, "array of Artwork"},
    CommandSpec{"set_primary_artwork", {{"id", uuid}}, U::State, R::Task, F::Catalog, "null"},
    CommandSpec{"set_artwork_crop", {{"id", uuid}, {"crop", opt(rec("Crop"))}}, U::State, R::Task, F::Catalog, "Artwork"},
    CommandSpec{"set_artwork_mat", {{"id", uuid}, {"mat", opt(rec("Mat"))}}, U::State, R::Task, F::Catalog, "Artwork"},
    CommandSpec{"delete_artwork", {{"id", uuid}}, U::State, R::Task, F::Catalog, "null"},

    // Browsing and statistics.
    CommandSpec{"library_ids", {{"query", rec("LibraryQuery")}}, U::State, R::Task, F::Catalog, "array of uuid"},
    CommandSpec{"library_items", {{"ids", arr(uuid)}, {"titleLanguage", string}, {"search", opt(string)}}, U::State, R::Task, F::Catalog, "array of library items"},
    CommandSpec{"edition_ids", {{"query", rec("EditionQuery")}}, U::State, R::Task, F::Catalog, "array of uuid"},
    CommandSpec{"edition_cards", {{"ids", arr(uuid)}, {"titleLanguage", string}}, U::State, R::Task, F::Catalog, "array of edition cards"},
    CommandSpec{"library_facets", {{"scope", rec("FacetScope")}}, U::State, R::Task, F::Catalog, "the facet counts"},
    CommandSpec{"diary", {{"query", rec("DiaryQuery")}, {"titleLanguage", string}, {"after", opt(rec("DiaryCursor"))}, {"limit", count}}, U::State, R::Task, F::Catalog, "{entries, next, groups, years}"},
    CommandSpec{"watchlist", {{"sort", rec("WatchlistSort")}, {"titleLanguage", string}}, U::State, R::Task, F::Catalog, "array of watchlist rows"},
    CommandSpec{"statistics", {{"year", opt(int32)}, {"titleLanguage", string}}, U::State, R::Task, F::Catalog, "{years, purchases, viewings}"},
    CommandSpec{"collection_statistics", {}, U::State, R::Task, F::Catalog, "{works, movies, series, editions, physical, digital, discs, ...}"},
    CommandSpec{"duplicate_report", {}, U::State, R::Task, F::Catalog, "{works, editions}"},

    // Imports, exports, backups and cleanup.
    CommandSpec{"import_json", {{"path", path}}, U::State, R::Task, F::Catalog, "{summary, previousLibrary, syncEnded}"},
    CommandSpec{"export_json", {{"path", path}}, U::State, R::Task, F::Catalog, "{appVersion, exportedAt, works, editions, images}"},
    CommandSpec{"inspect_export", {{"path", path}}, U::None, R::Task, F::Catalog, "{appVersion, exportedAt, works, editions, images}"},
    CommandSpec{"export_editions", {{"ids", arr(uuid)}, {"path", path}, {"personal", boolean}}, U::State, R::Task, F::Catalog, "{editions, images}"},
    CommandSpec{"export_excel", {{"path", path}, {"options", rec("ExcelOptions")}}, U::State, R::Task, F::Catalog, "null"},
    CommandSpec{"export_diary", {{"path", path}, {"year", opt(rec("DiaryYear"))}}, U::State, R::Task, F::Catalog, "{viewings, files}"},
    CommandSpec{"create_backup", {{"path", path}}, U::State, R::Task, F::Catalog, "BackupManifest"},
    CommandSpec{"inspect_backup", {{"path", path}}, U::None, R::Task, F::Catalog, "BackupManifest"},
    CommandSpec{"restore_backup", {{"path", path}}, U::State, R::Task, F::Catalog, "{manifest, previousLibrary, syncEnded}"},
    CommandSpec{"letterboxd_preview", {{"path", path}, {"settings", rec("LetterboxdSettings")}}, U::State, R::Pool, F::Catalog, "{viewings, undated, ratings, likes, watchlist}"},
    CommandSpec{"letterboxd_run", {{"path", path}, {"settings", rec("LetterboxdSettings")}}, U::State, R::Pool, F::Catalog, "{viewings, ratings, likes, watchlist, backup}"},
    CommandSpec{"import_sheet_read", {{"path", path}, {"sheet", opt(string)}, {"images", opt(path)}}, U::None, R::Pool, F::Catalog, "{format, headers, samples, rows, columns, dateOrder, ...}"},
    CommandSpec{"import_sheet_preview", {{"path", path}, {"settings", rec("ImportSettings")}}, U::State, R::Pool, F::Catalog, "{rows, newWorks, completedWorks, editions, ...}"},
    CommandSpec{"import_sheet_run", {{"path", path}, {"settings", rec("ImportSettings")}}, U::State, R::Pool, F::Catalog, "{newWorks, completedWorks, editions, skipped, problems, ...}"},
    CommandSpec{"import_covers", {{"dir", path}, {"profiles", arr(rec("CoverProfile"))}}, U::State, R::Task, F::Catalog, "{imported, missing, failed}"},
    CommandSpec{"cleanup_preview", {}, U::State, R::Task, F::Catalog, "{deleted, databaseBytes, files, copies}"},
    CommandSpec{"cleanup", {{"choice", rec("CleanupChoice")}}, U::State, R::Task, F::Catalog, "CleanupReport"},

    // Media analysis.
    CommandSpec{"analyze_media", {{"path", path}, {"title", opt(string)}}, U::State, R::Pool, F::Media, "MediaAnalysis"},
    CommandSpec{"cancel_hash", {{"id", string}}, U::State, R::Call, F::Media, "null"},
    CommandSpec{"file_exists", {{"path", path}}, U::None, R::Task, F::Media, "boolean"},
    CommandSpec{"hash_jobs", {}, U::State, R::Call, F::Media, "array of hash jobs"},
    CommandSpec{"hashes_from_file", {{"path", path}, {"fileName", string}}, U::None, R::Pool, F::Media, "array of checksums found for the file"},
    CommandSpec{"is_disc_folder", {{"path", path}}, U::None, R::Call, F::Media, "boolean"},
    CommandSpec{"mediainfo_status", {}, U::State, R::Pool, F::Media, "MediainfoStatus"},
    CommandSpec{"replace_file_hash", {{"editionId", uuid}, {"fileId", uuid}, {"hash", rec("FileHash")}}, U::State, R::Task, F::Media, "null"},
    CommandSpec{"set_mediainfo_path", {{"path", opt(string)}}, U::State, R::Pool, F::Media, "MediainfoStatus"},
    CommandSpec{"start_hash", {{"editionId", uuid}, {"fileId", uuid}, {"path", path}, {"algorithm", rec("HashAlgorithm")}}, U::StateHandle, R::Task, F::Media, "the new hash job"},

    // Extensions.
    CommandSpec{"extension_cancel", {{"id", string}}, U::State, R::Call, F::Extension, "null"},
    CommandSpec{"extension_inspect", {{"path", path}}, U::State, R::Task, F::Extension, "{info, replaces}"},
    CommandSpec{"extension_install", {{"path", path}}, U::State, R::Task, F::Extension, "array of ExtensionInfo"},
    CommandSpec{"extension_links", {{"id", string}, {"series", boolean}, {"ids", arr(rec("ExternalId"))}}, U::State, R::Pool, F::Extension, "array of links found"},
    CommandSpec{"extension_prepare", {{"id", string}}, U::StateHandle, R::Call, F::Extension, "null"},
    CommandSpec{"extension_secret_remove", {{"id", string}, {"key", string}}, U::State, R::Call, F::Extension, "array of ExtensionInfo"},
    CommandSpec{"extension_secret_set", {{"id", string}, {"key", string}, {"value", string, kSecret}}, U::State, R::Pool, F::Extension, "array of ExtensionInfo"},
    CommandSpec{"extension_status", {{"id", string}}, U::State, R::Pool, F::Extension, "{ready, items, preparedAt}"},
    CommandSpec{"extension_uninstall", {{"id", string}}, U::State, R::Task, F::Extension, "array of ExtensionInfo"},
    CommandSpec{"extensions_list", {}, U::State, R::Call, F::Extension, "array of ExtensionInfo"},
    CommandSpec{"set_extension_enabled", {{"id", string}, {"enabled", boolean}}, U::State, R::Call, F::Extension, "array of ExtensionInfo"},
    CommandSpec{"set_extension_setting", {{"id", string}, {"key", string}, {"value", opt(string)}}, U::State, R::Call, F::Extension, "array of ExtensionInfo"},

    // Metadata sources.
    CommandSpec{"profile_merge", {{"profile", string}, {"draft", rec("Work")}, {"id", string}, {"kind", work_kind}}, U::State, R::Pool, F::Source, "{merge, outcomes}"},
    CommandSpec{"source_import_image", {{"source", string}, {"workId", uuid}, {"reference", string}, {"role", rec("ArtworkRole")}, {"main", boolean}}, U::State, R::Pool, F::Source, "Artwork"},
    CommandSpec{"source_merge", {{"source", string}, {"draft", rec("Work")}, {"id", string}, {"kind", work_kind}}, U::State, R::Pool, F::Source, "{hasBase, local, remote, imports, seasons, images}"},
    CommandSpec{"source_search", {{"source", string}, {"query", string}, {"year", opt(int32)}, {"kind", work_kind}, {"language", opt(string)}}, U::State, R::Pool, F::Source, "array of SearchHit"},
    CommandSpec{"sources_list", {}, U::State, R::Task, F::Source, "array of metadata sources"},

    // Sync.
    CommandSpec{"set_sync_device_name", {{"name", string}}, U::StateHandle, R::Task, F::Sync, "the sync status record"},
    CommandSpec{"sync_create", {{"place", rec("SyncPlace")}, {"secret", opt(string), kSecret}}, U::Handle, R::Pool, F::Sync, "the sync status record"},
    CommandSpec{"sync_dismiss_duplicates", {}, U::Handle, R::Pool, F::Sync, "the sync status record"},
    CommandSpec{"sync_forget_device", {{"id", string}}, U::Handle, R::Pool, F::Sync, "array of devices"},
    CommandSpec{"sync_google_connect", {{"page", rec("SignInPage")}}, U::Handle, R::Pool, F::Sync, "the inspection of the Drive place, or null"},
    CommandSpec{"sync_google_reconnect", {{"page", rec("SignInPage")}}, U::Handle, R::Pool, F::Sync, "the sync status record, or null"},
    CommandSpec{"sync_inspect", {{"place", rec("SyncPlace")}, {"secret", opt(string), kSecret}}, U::None, R::Pool, F::Sync, "the inspection of the place"},
    CommandSpec{"sync_join", {{"place", rec("SyncPlace")}, {"secret", opt(string), kSecret}}, U::Handle, R::Pool, F::Sync, "JoinResult"},
    CommandSpec{"sync_log", {}, U::Handle, R::Pool, F::Sync, "array of sync log entries"},
    CommandSpec{"sync_now", {}, U::Handle, R::Pool, F::Sync, "the sync status record"},
    CommandSpec{"sync_peers", {}, U::Handle, R::Pool, F::Sync, "array of devices"},
    CommandSpec{"sync_rejoin", {}, U::Handle, R::Pool, F::Sync, "JoinResult"},
    CommandSpec{"sync_restore", {{"entry", integer}}, U::Handle, R::Pool, F::Sync, "boolean"},
    CommandSpec{"sync_set_secret", {{"secret", string, kSecret}}, U::Handle, R::Pool, F::Sync, "the sync status record"},
    CommandSpec{"sync_stop", {}, U::Handle, R::Pool, F::Sync, "the sync status record"},

    // Library locations and the sample library.
    CommandSpec{"cancel_lighten_images", {}, U::State, R::Call, F::Library, "null"},
    CommandSpec{"create_library", {{"parent", path}, {"name", string}}, U::State, R::Task, F::Library, "the library status record"},
    CommandSpec{"forget_library", {{"path", string}}, U::State, R::Call, F::Library, "the library status record"},
    CommandSpec{"leave_sample", {}, U::State, R::Pool, F::Library, "the library status record"},
    CommandSpec{"library_status", {}, U::State, R::Call, F::Library, "the library status record {current, unavailable, known, defaultPath, sample, copiesBeside}"},
    CommandSpec{"lighten_images", {}, U::StateHandle, R::Pool, F::Library, "{images, lightened, failures, bytesBefore, bytesAfter, stopped, backup}"},
    CommandSpec{"move_library", {{"parent", path}, {"name", string}, {"removeCopies", boolean}}, U::StateHandle, R::Pool, F::Library, "{path, copied, leftBehind, copiesKept}"},
    CommandSpec{"open_library", {{"path", path}}, U::State, R::Pool, F::Library, "the library status record"},
    CommandSpec{"open_sample", {}, U::StateHandle, R::Pool, F::Library, "the library status record"},
    CommandSpec{"reset_sample", {}, U::StateHandle, R::Pool, F::Library, "the library status record"},
    CommandSpec{"reveal_library", {}, U::StateHandle, R::Call, F::Library, "null"},
    CommandSpec{"sample_newer", {}, U::StateHandle, R::Pool, F::Library, "the newer sample release, or null"},
    CommandSpec{"update_sample", {}, U::StateHandle, R::Pool, F::Library, "the library status record"},
};

// Shortest and longest command names in the table: "diary" has 5 characters and
// "set_subcategories_in_parent" has 27. They size the index and also bound the lookup, so a name
// outside them has to widen the range first; build_index refuses to compile otherwise.
inline constexpr std::size_t kMinName = 5;
inline constexpr std::size_t kMaxName = 27;
// Room for the names of one length, not a limit on the table. With 23 lengths of 20 one-byte slots
// plus 23 counters, the index takes 483 bytes, so raising this when a length fills up costs 23
// bytes per step.
inline constexpr std::size_t kMaxPerLength = 20;

// For each name length, the indexes of the commands of that length; built at compile time.
struct LengthIndex {
    // Row n - kMinName holds positions in kCommands, in table order. Unused slots stay 0, which is
    // also the position of the first command, "sync_status", so a row must be read no further than
    // its entry in counts. The one-byte element limits positions to 255.
    std::array<std::array<std::uint8_t, kMaxPerLength>, kMaxName - kMinName + 1> slots{};
    // Number of filled slots in each row; 0 for a length no command has, such as 6.
    std::array<std::uint8_t, kMaxName - kMinName + 1> counts{};
};

// Walks the table once and appends each command's position to the row for its name's length. For
// "diary", n is 5, so it goes to row 0; "sync_log" has 8 characters and goes to row 3. Being
// consteval, it runs in the compiler alone, and the zero initialisers of LengthIndex are what let
// the counters be read before anything has been stored in them.
consteval LengthIndex build_index() {
    LengthIndex index;
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        const auto n = kCommands[i].name.size();
        // Reaching a throw during constant evaluation is a compile error, so nothing is thrown at
        // run time. The test must come before the subtraction below: a 4-character name would wrap
        // to a huge row number.
        if (n < kMinName || n > kMaxName) throw "command name length out of range";
        auto& count = index.counts[n - kMinName];
        // Checked before the write, so a twenty-first name of one length stops the build with this
        // text in place of an index past the end of the row.
        if (count == kMaxPerLength) throw "too many command names of one length";
        // The old count is the free slot and the increment then covers it, which keeps the filled
        // slots contiguous from 0. The cast to one byte loses nothing while the table has at most
        // 256 entries; the size assertion further down pins it at 151, so the largest position is
        // 150.
        index.slots[n - kMinName][count++] = static_cast<std::uint8_t>(i);
    }
    return index;
}

// Constant-initialised like kCommands, so find_command works even when called from another unit's
// static initialiser, and concurrent callers read memory that is never written.
constexpr LengthIndex kIndex = build_index();

// Compares each pair once, with j starting after i, which is 11,325 comparisons for 151 commands,
// all made by the compiler. Without it the build would accept a repeated name, and find_command
// would keep returning the earlier entry, leaving the later one unreachable.
consteval bool names_unique() {
    for (std::size_t i = 0; i < kCommands.size(); ++i)
        for (std::size_t j = i + 1; j < kCommands.size(); ++j)
            if (kCommands[i].name == kCommands[j].name) return false;
    return true;
}
static_assert(names_unique(), "a command name appears twice");
// Adding or removing a command means changing this number as well, which makes an entry lost in an
// edit or a merge show up as a build error. It also keeps positions within the single byte that
// the index stores.
static_assert(kCommands.size() == 151);

// Event names are written with hyphens and commands with underscores: "sync-status" is an event,
// "sync_status" a command, and neither lookup accepts the other's form. The size is written out,
// so it has to change together with the list. One name too many fails to compile, but one too few
// compiles and leaves a blank entry that is_event_name would match.
constexpr std::array<std::string_view, 10> kEvents{
    "hash-progress", "hash-finished", "extension-progress", "extension-finished", "library-move-progress",
    "lighten-progress", "sample-progress", "sync-status", "sync-changed", "sync-images",
};

// The spellings in this list and the four after it are the ones enumeration_values hands out,
// compared nowhere else in this unit. As with kEvents, an explicit size larger than the list would
// silently add blank values.
constexpr std::array<std::string_view, 3> kUiLanguage{"en", "fr", "de"};
constexpr std::array<std::string_view, 4> kTheme{"dark", "light", "wood", "darkwood"};
constexpr std::array<std::string_view, 4> kWatchlistSort{"added", "title", "year", "runtime"};
// Words of two parts are joined with an underscore here, unlike the theme "darkwood", so a new
// role should be spelled exactly as it is exchanged.
constexpr std::array<std::string_view, 9> kArtworkRole{
    "poster", "backdrop", "cover_front", "cover_back", "slipcover", "slipcover_back", "disc", "overview", "other",
};
constexpr std::array<std::string_view, 2> kHashAlgorithm{"md5", "sha256"};

} // namespace

// The span follows table order and views the table itself, so nothing is copied, and a CommandSpec
// address taken from it equals the one find_command returns for the same name.
std::span<const CommandSpec> command_table() { return kCommands; }

// Picks the row for the name's length and compares the name with that row's commands alone. For
// "sync_now", length 8 gives row 3, which holds "save_tag", "sync_log" and "sync_now", and the
// third comparison matches. A 6-character name finds a count of 0 and gets null without any
// comparison. The result points into the constant table, so the caller neither frees it nor has to
// worry about its lifetime, but must handle null for an unknown name.
const CommandSpec* find_command(std::string_view name) {
    const auto n = name.size();
    // Rejects lengths without a row before n - kMinName is computed, since an unsigned subtraction
    // would wrap for short names. It also turns away an empty view, whose data pointer may be
    // null, before memcmp could receive it.
    if (n < kMinName || n > kMaxName) return nullptr;
    const auto& slots = kIndex.slots[n - kMinName];
    const auto count = kIndex.counts[n - kMinName];
    // Stops at the count because the remaining slots hold 0 and would be taken for the first
    // command. The one-byte counter cannot wrap, as a count never exceeds 20.
    for (std::uint8_t i = 0; i < count; ++i) {
        const auto& spec = kCommands[slots[i]];
        // Both names are exactly n bytes long, as this row was filled by length, so comparing n
        // bytes decides equality and cannot read past either one. No terminating NUL is needed,
        // and case matters: "Diary" does not find "diary".
        if (std::memcmp(spec.name.data(), name.data(), n) == 0) return &spec;
    }
    return nullptr;
}

std::span<const std::string_view> event_names() { return kEvents; }

// A plain scan is enough for ten names. The match is on the whole name and case-sensitive, so
// "sync" or "Sync-Status" gives false.
bool is_event_name(std::string_view name) {
    return std::find(kEvents.begin(), kEvents.end(), name) != kEvents.end();
}

// Maps a record name, spelled as in the table's rec(...) entries, to its list of allowed words.
// The link between the two is the text alone: renaming "Theme" in the table but not here still
// compiles, and the lookup then falls through to the empty span. Returning a span lets arrays of
// different sizes share one return type without copying.
std::span<const std::string_view> enumeration_values(std::string_view record) {
    if (record == "UiLanguage") return kUiLanguage;
    if (record == "Theme") return kTheme;
    if (record == "WatchlistSort") return kWatchlistSort;
    if (record == "ArtworkRole") return kArtworkRole;
    if (record == "HashAlgorithm") return kHashAlgorithm;
    // An empty span means that no word list is kept here under that name, not that every value is
    // refused. "Work" and "LibraryView" both end here, so callers have to tell this case apart
    // before testing a value against the list.
    return {};
}

} // namespace reelhaven::dispatch
