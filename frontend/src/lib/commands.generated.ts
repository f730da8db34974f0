// Generated from the native command table (app/src/reelhaven/dispatch/command_table.cpp).
// Do not edit: rebuild the target `commands_ts` to write it again; app tests check it is current.

export type Runs = 'call' | 'task' | 'pool';
export type WorkKind = 'movie' | 'series' | 'tv';
export type TitleDisplay = string;
export type UiLanguage = 'en' | 'fr' | 'de';
export type Theme = 'dark' | 'light' | 'wood' | 'darkwood';
export type WatchlistSort = 'added' | 'title' | 'year' | 'runtime';
export type ArtworkRole = 'poster' | 'backdrop' | 'cover_front' | 'cover_back' | 'slipcover' | 'slipcover_back' | 'disc' | 'overview' | 'other';
export type HashAlgorithm = 'md5' | 'sha256';

/** The records the page describes itself: add members by declaration merging. Unknown ones read as unknown. */
export interface RecordTypes {}
export type Rec<K extends string> = K extends keyof RecordTypes ? RecordTypes[K] : unknown;

/** The raw body of a command that sends bytes; its arguments travel as request headers. */
export type RawBody = Blob | ArrayBuffer | Uint8Array;

/** The argument object of each command, keyed as the native reader expects. */
export interface CommandArgs {
  sync_status: Record<string, never>;
  sample_status: Record<string, never>;
  sync_suggestions: Record<string, never>;
  sync_google_cancel: Record<string, never>;
  cancel_sample_download: Record<string, never>;
  set_keep_original_images: { keep: boolean };
  set_subcategories_in_parent: { shown: boolean };
  get_settings: Record<string, never>;
  set_ui_language: { language: UiLanguage };
  set_theme: { theme: Theme };
  set_cover_frame: { frame: boolean };
  set_backdrop_opacity: { percent: number };
  set_wishlist_menu: { shown: boolean };
  set_sample_button: { shown: boolean };
  set_check_updates: { check: boolean };
  set_title_display: { display: TitleDisplay };
  set_secondary_titles: { titles: TitleDisplay[] };
  set_library_view: { view: Rec<'LibraryView'> };
  welcome_needed: Record<string, never>;
  finish_welcome: Record<string, never>;
  system_country: Record<string, never>;
  documents_folder: Record<string, never>;
  get_library_config: Record<string, never>;
  set_import_config: { import: Rec<'ImportConfig'> };
  set_poster_flags: { flags: Rec<'PosterFlags'> };
  open_web_link: { url: string };
  reveal_log: Record<string, never>;
  log_frontend_error: { message: string; source?: string | null };
  work_details: { id: string };
  save_work: { work: Rec<'Work'>; imports?: Rec<'PendingImport'>[] | null };
  delete_work: { id: string };
  save_series_children: { seriesId: string; seasons: Rec<'SeasonInput'>[] };
  set_liked: { id: string; liked: boolean };
  set_personal_rating: { id: string; rating?: number | null };
  set_watchlist: { id: string; entry?: Rec<'WatchlistEntry'> | null };
  add_viewing: { id: string; viewing: Rec<'Viewing'> };
  update_viewing: { id: string; viewing: Rec<'Viewing'> };
  delete_viewing: { id: string; viewing: string };
  merge_works: { kept: string; gone: string[] };
  similar_works: { work: Rec<'Work'> };
  bulk_update_works: { ids: string[]; change: Rec<'BulkWorkChange'> };
  search_people: { query: string };
  reference_data: Record<string, never>;
  reference_usage: Record<string, never>;
  vocabulary: Record<string, never>;
  save_tag: { tag: Rec<'Tag'> };
  delete_tag: { id: string };
  merge_tags: { from: string; into: string };
  save_genre: { genre: Rec<'Genre'> };
  delete_genre: { id: string };
  merge_genres: { from: string; into: string };
  save_category: { category: Rec<'Category'> };
  delete_category: { id: string };
  rename_publisher: { from: string; to: string };
  save_edition: { edition: Rec<'Edition'> };
  delete_edition: { id: string };
  reorder_editions: { workId: string; order: string[] };
  similar_editions: { edition: Rec<'Edition'> };
  copy_edition_artworks: { from: string; to: string };
  import_artwork: { owner: Rec<'ArtworkOwner'>; path: string; role: ArtworkRole; makePrimary: boolean };
  import_artwork_bytes: { image: RawBody; owner: Rec<'ArtworkOwner'>; role: ArtworkRole };
  import_artwork_url: { owner: Rec<'ArtworkOwner'>; url: string; role: ArtworkRole };
  import_poster: { workId: string; path: string; titleLanguage: string };
  reorder_artworks: { owner: Rec<'ArtworkOwner'>; ids: string[] };
  set_artwork_role: { id: string; role: ArtworkRole };
  set_primary_artwork: { id: string };
  set_artwork_crop: { id: string; crop?: Rec<'Crop'> | null };
  set_artwork_mat: { id: string; mat?: Rec<'Mat'> | null };
  delete_artwork: { id: string };
  library_ids: { query: Rec<'LibraryQuery'> };
  library_items: { ids: string[]; titleLanguage: string; search?: string | null };
  edition_ids: { query: Rec<'EditionQuery'> };
  edition_cards: { ids: string[]; titleLanguage: string };
  library_facets: { scope: Rec<'FacetScope'> };
  diary: { query: Rec<'DiaryQuery'>; titleLanguage: string; after?: Rec<'DiaryCursor'> | null; limit: number };
  watchlist: { sort: WatchlistSort; titleLanguage: string };
  statistics: { year?: number | null; titleLanguage: string };
  collection_statistics: Record<string, never>;
  duplicate_report: Record<string, never>;
  import_json: { path: string };
  export_json: { path: string };
  inspect_export: { path: string };
  export_editions: { ids: string[]; path: string; personal: boolean };
  export_excel: { path: string; options: Rec<'ExcelOptions'> };
  export_diary: { path: string; year?: Rec<'DiaryYear'> | null };
  create_backup: { path: string };
  inspect_backup: { path: string };
  restore_backup: { path: string };
  letterboxd_preview: { path: string; settings: Rec<'LetterboxdSettings'> };
  letterboxd_run: { path: string; settings: Rec<'LetterboxdSettings'> };
  import_sheet_read: { path: string; sheet?: string | null; images?: string | null };
  import_sheet_preview: { path: string; settings: Rec<'ImportSettings'> };
  import_sheet_run: { path: string; settings: Rec<'ImportSettings'> };
  import_covers: { dir: string; profiles: Rec<'CoverProfile'>[] };
  cleanup_preview: Record<string, never>;
  cleanup: { choice: Rec<'CleanupChoice'> };
  analyze_media: { path: string; title?: string | null };
  cancel_hash: { id: string };
  file_exists: { path: string };
  hash_jobs: Record<string, never>;
  hashes_from_file: { path: string; fileName: string };
  is_disc_folder: { path: string };
  mediainfo_status: Record<string, never>;
  replace_file_hash: { editionId: string; fileId: string; hash: Rec<'FileHash'> };
  set_mediainfo_path: { path?: string | null };
  start_hash: { editionId: string; fileId: string; path: string; algorithm: HashAlgorithm };
  extension_cancel: { id: string };
  extension_inspect: { path: string };
  extension_install: { path: string };
  extension_links: { id: string; series: boolean; ids: Rec<'ExternalId'>[] };
  extension_prepare: { id: string };
  extension_secret_remove: { id: string; key: string };
  extension_secret_set: { id: string; key: string; value: string };
  extension_status: { id: string };
  extension_uninstall: { id: string };
  extensions_list: Record<string, never>;
  set_extension_enabled: { id: string; enabled: boolean };
  set_extension_setting: { id: string; key: string; value?: string | null };
  profile_merge: { profile: string; draft: Rec<'Work'>; id: string; kind: WorkKind };
  source_import_image: { source: string; workId: string; reference: string; role: ArtworkRole; main: boolean };
  source_merge: { source: string; draft: Rec<'Work'>; id: string; kind: WorkKind };
  source_search: { source: string; query: string; year?: number | null; kind: WorkKind; language?: string | null };
  sources_list: Record<string, never>;
  set_sync_device_name: { name: string };
  sync_create: { place: Rec<'SyncPlace'>; secret?: string | null };
  sync_dismiss_duplicates: Record<string, never>;
  sync_forget_device: { id: string };
  sync_google_connect: { page: Rec<'SignInPage'> };
  sync_google_reconnect: { page: Rec<'SignInPage'> };
  sync_inspect: { place: Rec<'SyncPlace'>; secret?: string | null };
  sync_join: { place: Rec<'SyncPlace'>; secret?: string | null };
  sync_log: Record<string, never>;
  sync_now: Record<string, never>;
  sync_peers: Record<string, never>;
  sync_rejoin: Record<string, never>;
  sync_restore: { entry: number };
  sync_set_secret: { secret: string };
  sync_stop: Record<string, never>;
  cancel_lighten_images: Record<string, never>;
  create_library: { parent: string; name: string };
  forget_library: { path: string };
  leave_sample: Record<string, never>;
  library_status: Record<string, never>;
  lighten_images: Record<string, never>;
  move_library: { parent: string; name: string; removeCopies: boolean };
  open_library: { path: string };
  open_sample: Record<string, never>;
  reset_sample: Record<string, never>;
  reveal_library: Record<string, never>;
  sample_newer: Record<string, never>;
  update_sample: Record<string, never>;
}

export type CommandName = keyof CommandArgs;

export interface CommandInfo {
  readonly args: readonly { readonly key: string; readonly type: string; readonly optional: boolean }[];
  readonly runs: Runs;
  readonly reply: string;
  readonly raw: boolean;
}

/** Argument keys in the order read, how each command runs and what it replies. */
export const commandTable: { readonly [K in CommandName]: CommandInfo } = {
  sync_status: { args: [], runs: 'task', reply: 'the sync status record', raw: false },
  sample_status: { args: [], runs: 'call', reply: '{open, installed, available}', raw: false },
  sync_suggestions: { args: [], runs: 'call', reply: 'array of {service, path, library}', raw: false },
  sync_google_cancel: { args: [], runs: 'call', reply: 'null', raw: false },
  cancel_sample_download: { args: [], runs: 'call', reply: 'null', raw: false },
  set_keep_original_images: { args: [{ key: 'keep', type: 'boolean', optional: false }], runs: 'call', reply: 'AppSettings', raw: false },
  set_subcategories_in_parent: { args: [{ key: 'shown', type: 'boolean', optional: false }], runs: 'call', reply: 'AppSettings', raw: false },
  get_settings: { args: [], runs: 'call', reply: 'AppSettings', raw: false },
  set_ui_language: { args: [{ key: 'language', type: 'UiLanguage', optional: false }], runs: 'call', reply: 'AppSettings', raw: false },
  set_theme: { args: [{ key: 'theme', type: 'Theme', optional: false }], runs: 'call', reply: 'AppSettings', raw: false },
  set_cover_frame: { args: [{ key: 'frame', type: 'boolean', optional: false }], runs: 'call', reply: 'AppSettings', raw: false },
  set_backdrop_opacity: { args: [{ key: 'percent', type: 'integer 0-255', optional: false }], runs: 'call', reply: 'AppSettings', raw: false },
  set_wishlist_menu: { args: [{ key: 'shown', type: 'boolean', optional: false }], runs: 'call', reply: 'AppSettings', raw: false },
  set_sample_button: { args: [{ key: 'shown', type: 'boolean', optional: false }], runs: 'call', reply: 'AppSettings', raw: false },
  set_check_updates: { args: [{ key: 'check', type: 'boolean', optional: false }], runs: 'call', reply: 'AppSettings', raw: false },
  set_title_display: { args: [{ key: 'display', type: 'TitleDisplay', optional: false }], runs: 'call', reply: 'AppSettings', raw: false },
  set_secondary_titles: { args: [{ key: 'titles', type: 'array of TitleDisplay', optional: false }], runs: 'call', reply: 'AppSettings', raw: false },
  set_library_view: { args: [{ key: 'view', type: 'LibraryView', optional: false }], runs: 'call', reply: 'AppSettings', raw: false },
  welcome_needed: { args: [], runs: 'call', reply: 'boolean (first run)', raw: false },
  finish_welcome: { args: [], runs: 'call', reply: 'null', raw: false },
  system_country: { args: [], runs: 'call', reply: 'optional string (the user\'s region)', raw: false },
  documents_folder: { args: [], runs: 'call', reply: 'optional string (the folder save prompts start in)', raw: false },
  get_library_config: { args: [], runs: 'call', reply: 'LibraryConfig', raw: false },
  set_import_config: { args: [{ key: 'import', type: 'ImportConfig', optional: false }], runs: 'call', reply: 'LibraryConfig', raw: false },
  set_poster_flags: { args: [{ key: 'flags', type: 'PosterFlags', optional: false }], runs: 'call', reply: 'LibraryConfig', raw: false },
  open_web_link: { args: [{ key: 'url', type: 'string', optional: false }], runs: 'call', reply: 'null', raw: false },
  reveal_log: { args: [], runs: 'call', reply: 'null', raw: false },
  log_frontend_error: { args: [{ key: 'message', type: 'string', optional: false }, { key: 'source', type: 'optional string', optional: true }], runs: 'call', reply: 'null', raw: false },
  work_details: { args: [{ key: 'id', type: 'uuid', optional: false }], runs: 'task', reply: '{work, children, editions, others}', raw: false },
  save_work: { args: [{ key: 'work', type: 'Work', optional: false }, { key: 'imports', type: 'optional array of PendingImport', optional: true }], runs: 'task', reply: '{value: Work, warnings}', raw: false },
  delete_work: { args: [{ key: 'id', type: 'uuid', optional: false }], runs: 'task', reply: 'null', raw: false },
  save_series_children: { args: [{ key: 'seriesId', type: 'uuid', optional: false }, { key: 'seasons', type: 'array of SeasonInput', optional: false }], runs: 'task', reply: 'array of {season, episodes}', raw: false },
  set_liked: { args: [{ key: 'id', type: 'uuid', optional: false }, { key: 'liked', type: 'boolean', optional: false }], runs: 'task', reply: 'Work', raw: false },
  set_personal_rating: { args: [{ key: 'id', type: 'uuid', optional: false }, { key: 'rating', type: 'optional integer (32-bit)', optional: true }], runs: 'task', reply: 'Work', raw: false },
  set_watchlist: { args: [{ key: 'id', type: 'uuid', optional: false }, { key: 'entry', type: 'optional WatchlistEntry', optional: true }], runs: 'task', reply: 'Work', raw: false },
  add_viewing: { args: [{ key: 'id', type: 'uuid', optional: false }, { key: 'viewing', type: 'Viewing', optional: false }], runs: 'task', reply: 'Work', raw: false },
  update_viewing: { args: [{ key: 'id', type: 'uuid', optional: false }, { key: 'viewing', type: 'Viewing', optional: false }], runs: 'task', reply: 'Work', raw: false },
  delete_viewing: { args: [{ key: 'id', type: 'uuid', optional: false }, { key: 'viewing', type: 'uuid', optional: false }], runs: 'task', reply: 'Work', raw: false },
  merge_works: { args: [{ key: 'kept', type: 'uuid', optional: false }, { key: 'gone', type: 'array of uuid', optional: false }], runs: 'task', reply: 'null', raw: false },
  similar_works: { args: [{ key: 'work', type: 'Work', optional: false }], runs: 'task', reply: 'array of similar works', raw: false },
  bulk_update_works: { args: [{ key: 'ids', type: 'array of uuid', optional: false }, { key: 'change', type: 'BulkWorkChange', optional: false }], runs: 'task', reply: 'integer (works changed)', raw: false },
  search_people: { args: [{ key: 'query', type: 'string', optional: false }], runs: 'task', reply: 'array of {id, name}', raw: false },
  reference_data: { args: [], runs: 'task', reply: '{languages, languageVariants, genres, tags, ...}', raw: false },
  reference_usage: { args: [], runs: 'task', reply: '{categories, genres, tags, countries, ...}', raw: false },
  vocabulary: { args: [], runs: 'task', reply: 'the value lists', raw: false },
  save_tag: { args: [{ key: 'tag', type: 'Tag', optional: false }], runs: 'task', reply: 'Tag', raw: false },
  delete_tag: { args: [{ key: 'id', type: 'uuid', optional: false }], runs: 'task', reply: 'null', raw: false },
  merge_tags: { args: [{ key: 'from', type: 'uuid', optional: false }, { key: 'into', type: 'uuid', optional: false }], runs: 'task', reply: 'integer (count)', raw: false },
  save_genre: { args: [{ key: 'genre', type: 'Genre', optional: false }], runs: 'task', reply: 'Genre', raw: false },
  delete_genre: { args: [{ key: 'id', type: 'uuid', optional: false }], runs: 'task', reply: 'null', raw: false },
  merge_genres: { args: [{ key: 'from', type: 'uuid', optional: false }, { key: 'into', type: 'uuid', optional: false }], runs: 'task', reply: 'integer (count)', raw: false },
  save_category: { args: [{ key: 'category', type: 'Category', optional: false }], runs: 'task', reply: 'Category', raw: false },
  delete_category: { args: [{ key: 'id', type: 'uuid', optional: false }], runs: 'task', reply: 'null', raw: false },
  rename_publisher: { args: [{ key: 'from', type: 'string', optional: false }, { key: 'to', type: 'string', optional: false }], runs: 'task', reply: 'integer (count)', raw: false },
  save_edition: { args: [{ key: 'edition', type: 'Edition', optional: false }], runs: 'task', reply: '{value: Edition, warnings}', raw: false },
  delete_edition: { args: [{ key: 'id', type: 'uuid', optional: false }], runs: 'task', reply: 'null', raw: false },
  reorder_editions: { args: [{ key: 'workId', type: 'uuid', optional: false }, { key: 'order', type: 'array of uuid', optional: false }], runs: 'task', reply: 'null', raw: false },
  similar_editions: { args: [{ key: 'edition', type: 'Edition', optional: false }], runs: 'task', reply: 'array of similar editions', raw: false },
  copy_edition_artworks: { args: [{ key: 'from', type: 'uuid', optional: false }, { key: 'to', type: 'uuid', optional: false }], runs: 'task', reply: 'array of Artwork', raw: false },
  import_artwork: { args: [{ key: 'owner', type: 'ArtworkOwner', optional: false }, { key: 'path', type: 'path', optional: false }, { key: 'role', type: 'ArtworkRole', optional: false }, { key: 'makePrimary', type: 'boolean', optional: false }], runs: 'task', reply: 'Artwork', raw: false },
  import_artwork_bytes: { args: [], runs: 'task', reply: 'Artwork', raw: true },
  import_artwork_url: { args: [{ key: 'owner', type: 'ArtworkOwner', optional: false }, { key: 'url', type: 'string', optional: false }, { key: 'role', type: 'ArtworkRole', optional: false }], runs: 'pool', reply: 'Artwork', raw: false },
  import_poster: { args: [{ key: 'workId', type: 'uuid', optional: false }, { key: 'path', type: 'path', optional: false }, { key: 'titleLanguage', type: 'string', optional: false }], runs: 'task', reply: 'the work\'s library item', raw: false },
  reorder_artworks: { args: [{ key: 'owner', type: 'ArtworkOwner', optional: false }, { key: 'ids', type: 'array of uuid', optional: false }], runs: 'task', reply: 'array of Artwork', raw: false },
  set_artwork_role: { args: [{ key: 'id', type: 'uuid', optional: false }, { key: 'role', type: 'ArtworkRole', optional: false }], runs: 'task', reply: 'array of Artwork', raw: false },
  set_primary_artwork: { args: [{ key: 'id', type: 'uuid', optional: false }], runs: 'task', reply: 'null', raw: false },
  set_artwork_crop: { args: [{ key: 'id', type: 'uuid', optional: false }, { key: 'crop', type: 'optional Crop', optional: true }], runs: 'task', reply: 'Artwork', raw: false },
  set_artwork_mat: { args: [{ key: 'id', type: 'uuid', optional: false }, { key: 'mat', type: 'optional Mat', optional: true }], runs: 'task', reply: 'Artwork', raw: false },
  delete_artwork: { args: [{ key: 'id', type: 'uuid', optional: false }], runs: 'task', reply: 'null', raw: false },
  library_ids: { args: [{ key: 'query', type: 'LibraryQuery', optional: false }], runs: 'task', reply: 'array of uuid', raw: false },
  library_items: { args: [{ key: 'ids', type: 'array of uuid', optional: false }, { key: 'titleLanguage', type: 'string', optional: false }, { key: 'search', type: 'optional string', optional: true }], runs: 'task', reply: 'array of library items', raw: false },
  edition_ids: { args: [{ key: 'query', type: 'EditionQuery', optional: false }], runs: 'task', reply: 'array of uuid', raw: false },
  edition_cards: { args: [{ key: 'ids', type: 'array of uuid', optional: false }, { key: 'titleLanguage', type: 'string', optional: false }], runs: 'task', reply: 'array of edition cards', raw: false },
  library_facets: { args: [{ key: 'scope', type: 'FacetScope', optional: false }], runs: 'task', reply: 'the facet counts', raw: false },
  diary: { args: [{ key: 'query', type: 'DiaryQuery', optional: false }, { key: 'titleLanguage', type: 'string', optional: false }, { key: 'after', type: 'optional DiaryCursor', optional: true }, { key: 'limit', type: 'count', optional: false }], runs: 'task', reply: '{entries, next, groups, years}', raw: false },
  watchlist: { args: [{ key: 'sort', type: 'WatchlistSort', optional: false }, { key: 'titleLanguage', type: 'string', optional: false }], runs: 'task', reply: 'array of watchlist rows', raw: false },
  statistics: { args: [{ key: 'year', type: 'optional integer (32-bit)', optional: true }, { key: 'titleLanguage', type: 'string', optional: false }], runs: 'task', reply: '{years, purchases, viewings}', raw: false },
  collection_statistics: { args: [], runs: 'task', reply: '{works, movies, series, editions, physical, digital, discs, ...}', raw: false },
  duplicate_report: { args: [], runs: 'task', reply: '{works, editions}', raw: false },
  import_json: { args: [{ key: 'path', type: 'path', optional: false }], runs: 'task', reply: '{summary, previousLibrary, syncEnded}', raw: false },
  export_json: { args: [{ key: 'path', type: 'path', optional: false }], runs: 'task', reply: '{appVersion, exportedAt, works, editions, images}', raw: false },
  inspect_export: { args: [{ key: 'path', type: 'path', optional: false }], runs: 'task', reply: '{appVersion, exportedAt, works, editions, images}', raw: false },
  export_editions: { args: [{ key: 'ids', type: 'array of uuid', optional: false }, { key: 'path', type: 'path', optional: false }, { key: 'personal', type: 'boolean', optional: false }], runs: 'task', reply: '{editions, images}', raw: false },
  export_excel: { args: [{ key: 'path', type: 'path', optional: false }, { key: 'options', type: 'ExcelOptions', optional: false }], runs: 'task', reply: 'null', raw: false },
  export_diary: { args: [{ key: 'path', type: 'path', optional: false }, { key: 'year', type: 'optional DiaryYear', optional: true }], runs: 'task', reply: '{viewings, files}', raw: false },
  create_backup: { args: [{ key: 'path', type: 'path', optional: false }], runs: 'task', reply: 'BackupManifest', raw: false },
  inspect_backup: { args: [{ key: 'path', type: 'path', optional: false }], runs: 'task', reply: 'BackupManifest', raw: false },
  restore_backup: { args: [{ key: 'path', type: 'path', optional: false }], runs: 'task', reply: '{manifest, previousLibrary, syncEnded}', raw: false },
  letterboxd_preview: { args: [{ key: 'path', type: 'path', optional: false }, { key: 'settings', type: 'LetterboxdSettings', optional: false }], runs: 'pool', reply: '{viewings, undated, ratings, likes, watchlist}', raw: false },
  letterboxd_run: { args: [{ key: 'path', type: 'path', optional: false }, { key: 'settings', type: 'LetterboxdSettings', optional: false }], runs: 'pool', reply: '{viewings, ratings, likes, watchlist, backup}', raw: false },
  import_sheet_read: { args: [{ key: 'path', type: 'path', optional: false }, { key: 'sheet', type: 'optional string', optional: true }, { key: 'images', type: 'optional path', optional: true }], runs: 'pool', reply: '{format, headers, samples, rows, columns, dateOrder, ...}', raw: false },
  import_sheet_preview: { args: [{ key: 'path', type: 'path', optional: false }, { key: 'settings', type: 'ImportSettings', optional: false }], runs: 'pool', reply: '{rows, newWorks, completedWorks, editions, ...}', raw: false },
  import_sheet_run: { args: [{ key: 'path', type: 'path', optional: false }, { key: 'settings', type: 'ImportSettings', optional: false }], runs: 'pool', reply: '{newWorks, completedWorks, editions, skipped, problems, ...}', raw: false },
  import_covers: { args: [{ key: 'dir', type: 'path', optional: false }, { key: 'profiles', type: 'array of CoverProfile', optional: false }], runs: 'task', reply: '{imported, missing, failed}', raw: false },
  cleanup_preview: { args: [], runs: 'task', reply: '{deleted, databaseBytes, files, copies}', raw: false },
  cleanup: { args: [{ key: 'choice', type: 'CleanupChoice', optional: false }], runs: 'task', reply: 'CleanupReport', raw: false },
  analyze_media: { args: [{ key: 'path', type: 'path', optional: false }, { key: 'title', type: 'optional string', optional: true }], runs: 'pool', reply: 'MediaAnalysis', raw: false },
  cancel_hash: { args: [{ key: 'id', type: 'string', optional: false }], runs: 'call', reply: 'null', raw: false },
  file_exists: { args: [{ key: 'path', type: 'path', optional: false }], runs: 'task', reply: 'boolean', raw: false },
  hash_jobs: { args: [], runs: 'call', reply: 'array of hash jobs', raw: false },
  hashes_from_file: { args: [{ key: 'path', type: 'path', optional: false }, { key: 'fileName', type: 'string', optional: false }], runs: 'pool', reply: 'array of checksums found for the file', raw: false },
  is_disc_folder: { args: [{ key: 'path', type: 'path', optional: false }], runs: 'call', reply: 'boolean', raw: false },
  mediainfo_status: { args: [], runs: 'pool', reply: 'MediainfoStatus', raw: false },
  replace_file_hash: { args: [{ key: 'editionId', type: 'uuid', optional: false }, { key: 'fileId', type: 'uuid', optional: false }, { key: 'hash', type: 'FileHash', optional: false }], runs: 'task', reply: 'null', raw: false },
  set_mediainfo_path: { args: [{ key: 'path', type: 'optional string', optional: true }], runs: 'pool', reply: 'MediainfoStatus', raw: false },
  start_hash: { args: [{ key: 'editionId', type: 'uuid', optional: false }, { key: 'fileId', type: 'uuid', optional: false }, { key: 'path', type: 'path', optional: false }, { key: 'algorithm', type: 'HashAlgorithm', optional: false }], runs: 'task', reply: 'the new hash job', raw: false },
  extension_cancel: { args: [{ key: 'id', type: 'string', optional: false }], runs: 'call', reply: 'null', raw: false },
  extension_inspect: { args: [{ key: 'path', type: 'path', optional: false }], runs: 'task', reply: '{info, replaces}', raw: false },
  extension_install: { args: [{ key: 'path', type: 'path', optional: false }], runs: 'task', reply: 'array of ExtensionInfo', raw: false },
  extension_links: { args: [{ key: 'id', type: 'string', optional: false }, { key: 'series', type: 'boolean', optional: false }, { key: 'ids', type: 'array of ExternalId', optional: false }], runs: 'pool', reply: 'array of links found', raw: false },
  extension_prepare: { args: [{ key: 'id', type: 'string', optional: false }], runs: 'call', reply: 'null', raw: false },
  extension_secret_remove: { args: [{ key: 'id', type: 'string', optional: false }, { key: 'key', type: 'string', optional: false }], runs: 'call', reply: 'array of ExtensionInfo', raw: false },
  extension_secret_set: { args: [{ key: 'id', type: 'string', optional: false }, { key: 'key', type: 'string', optional: false }, { key: 'value', type: 'string', optional: false }], runs: 'pool', reply: 'array of ExtensionInfo', raw: false },
  extension_status: { args: [{ key: 'id', type: 'string', optional: false }], runs: 'pool', reply: '{ready, items, preparedAt}', raw: false },
  extension_uninstall: { args: [{ key: 'id', type: 'string', optional: false }], runs: 'task', reply: 'array of ExtensionInfo', raw: false },
  extensions_list: { args: [], runs: 'call', reply: 'array of ExtensionInfo', raw: false },
  set_extension_enabled: { args: [{ key: 'id', type: 'string', optional: false }, { key: 'enabled', type: 'boolean', optional: false }], runs: 'call', reply: 'array of ExtensionInfo', raw: false },
  set_extension_setting: { args: [{ key: 'id', type: 'string', optional: false }, { key: 'key', type: 'string', optional: false }, { key: 'value', type: 'optional string', optional: true }], runs: 'call', reply: 'array of ExtensionInfo', raw: false },
  profile_merge: { args: [{ key: 'profile', type: 'string', optional: false }, { key: 'draft', type: 'Work', optional: false }, { key: 'id', type: 'string', optional: false }, { key: 'kind', type: 'work kind', optional: false }], runs: 'pool', reply: '{merge, outcomes}', raw: false },
  source_import_image: { args: [{ key: 'source', type: 'string', optional: false }, { key: 'workId', type: 'uuid', optional: false }, { key: 'reference', type: 'string', optional: false }, { key: 'role', type: 'ArtworkRole', optional: false }, { key: 'main', type: 'boolean', optional: false }], runs: 'pool', reply: 'Artwork', raw: false },
  source_merge: { args: [{ key: 'source', type: 'string', optional: false }, { key: 'draft', type: 'Work', optional: false }, { key: 'id', type: 'string', optional: false }, { key: 'kind', type: 'work kind', optional: false }], runs: 'pool', reply: '{hasBase, local, remote, imports, seasons, images}', raw: false },
  source_search: { args: [{ key: 'source', type: 'string', optional: false }, { key: 'query', type: 'string', optional: false }, { key: 'year', type: 'optional integer (32-bit)', optional: true }, { key: 'kind', type: 'work kind', optional: false }, { key: 'language', type: 'optional string', optional: true }], runs: 'pool', reply: 'array of SearchHit', raw: false },
  sources_list: { args: [], runs: 'task', reply: 'array of metadata sources', raw: false },
  set_sync_device_name: { args: [{ key: 'name', type: 'string', optional: false }], runs: 'task', reply: 'the sync status record', raw: false },
  sync_create: { args: [{ key: 'place', type: 'SyncPlace', optional: false }, { key: 'secret', type: 'optional string', optional: true }], runs: 'pool', reply: 'the sync status record', raw: false },
  sync_dismiss_duplicates: { args: [], runs: 'pool', reply: 'the sync status record', raw: false },
  sync_forget_device: { args: [{ key: 'id', type: 'string', optional: false }], runs: 'pool', reply: 'array of devices', raw: false },
  sync_google_connect: { args: [{ key: 'page', type: 'SignInPage', optional: false }], runs: 'pool', reply: 'the inspection of the Drive place, or null', raw: false },
  sync_google_reconnect: { args: [{ key: 'page', type: 'SignInPage', optional: false }], runs: 'pool', reply: 'the sync status record, or null', raw: false },
  sync_inspect: { args: [{ key: 'place', type: 'SyncPlace', optional: false }, { key: 'secret', type: 'optional string', optional: true }], runs: 'pool', reply: 'the inspection of the place', raw: false },
  sync_join: { args: [{ key: 'place', type: 'SyncPlace', optional: false }, { key: 'secret', type: 'optional string', optional: true }], runs: 'pool', reply: 'JoinResult', raw: false },
  sync_log: { args: [], runs: 'pool', reply: 'array of sync log entries', raw: false },
  sync_now: { args: [], runs: 'pool', reply: 'the sync status record', raw: false },
  sync_peers: { args: [], runs: 'pool', reply: 'array of devices', raw: false },
  sync_rejoin: { args: [], runs: 'pool', reply: 'JoinResult', raw: false },
  sync_restore: { args: [{ key: 'entry', type: 'integer', optional: false }], runs: 'pool', reply: 'boolean', raw: false },
  sync_set_secret: { args: [{ key: 'secret', type: 'string', optional: false }], runs: 'pool', reply: 'the sync status record', raw: false },
  sync_stop: { args: [], runs: 'pool', reply: 'the sync status record', raw: false },
  cancel_lighten_images: { args: [], runs: 'call', reply: 'null', raw: false },
  create_library: { args: [{ key: 'parent', type: 'path', optional: false }, { key: 'name', type: 'string', optional: false }], runs: 'task', reply: 'the library status record', raw: false },
  forget_library: { args: [{ key: 'path', type: 'string', optional: false }], runs: 'call', reply: 'the library status record', raw: false },
  leave_sample: { args: [], runs: 'pool', reply: 'the library status record', raw: false },
  library_status: { args: [], runs: 'call', reply: 'the library status record {current, unavailable, known, defaultPath, sample, copiesBeside}', raw: false },
  lighten_images: { args: [], runs: 'pool', reply: '{images, lightened, failures, bytesBefore, bytesAfter, stopped, backup}', raw: false },
  move_library: { args: [{ key: 'parent', type: 'path', optional: false }, { key: 'name', type: 'string', optional: false }, { key: 'removeCopies', type: 'boolean', optional: false }], runs: 'pool', reply: '{path, copied, leftBehind, copiesKept}', raw: false },
  open_library: { args: [{ key: 'path', type: 'path', optional: false }], runs: 'pool', reply: 'the library status record', raw: false },
  open_sample: { args: [], runs: 'pool', reply: 'the library status record', raw: false },
  reset_sample: { args: [], runs: 'pool', reply: 'the library status record', raw: false },
  reveal_library: { args: [], runs: 'call', reply: 'null', raw: false },
  sample_newer: { args: [], runs: 'pool', reply: 'the newer sample release, or null', raw: false },
  update_sample: { args: [], runs: 'pool', reply: 'the library status record', raw: false },
};

/** The ten named events of the native side. */
export const eventNames = ['hash-progress', 'hash-finished', 'extension-progress', 'extension-finished', 'library-move-progress', 'lighten-progress', 'sample-progress', 'sync-status', 'sync-changed', 'sync-images'] as const;
export type EventName = (typeof eventNames)[number];
