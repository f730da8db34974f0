// `api`: one typed member per native command, named in lower camel case. The table below mirrors the
// dispatcher's command table (argument keys in the order read, in its notation); a test compares
// the two so they cannot drift.
import { invoke, invokeBytes } from './transport';
import type {
  AppSettings,
  ArtworkRole,
  ExtensionInfo,
  HashAlgorithm,
  HashJob,
  LibraryConfig,
  LibraryStatus,
  LibraryView,
  MediainfoStatus,
  ReferenceData,
  SampleRelease,
  SampleStatus,
  SyncStatus,
  ThemeName,
  TitleDisplay,
  UiLanguage,
  WatchlistSort,
  WorkKind,
} from './types';

type Base =
  | 'string'
  | 'uuid'
  | 'path'
  | 'boolean'
  | 'byte'
  | 'count'
  | 'int32'
  | 'integer'
  | 'work_kind'
  | `rec:${string}`;
export type Notation = Base | `arr:${Base}` | `opt:${Base}` | `opt:arr:${Base}`;

export const commandTable = {
  // Answered by the dispatcher's own small bodies.
  sync_status: [],
  sample_status: [],
  sync_suggestions: [],
  sync_google_cancel: [],
  cancel_sample_download: [],
  set_keep_original_images: [['keep', 'boolean']],
  set_subcategories_in_parent: [['shown', 'boolean']],
  // Settings, welcome and shell.
  get_settings: [],
  set_ui_language: [['language', 'rec:UiLanguage']],
  set_theme: [['theme', 'rec:Theme']],
  set_cover_frame: [['frame', 'boolean']],
  set_backdrop_opacity: [['percent', 'byte']],
  set_wishlist_menu: [['shown', 'boolean']],
  set_sample_button: [['shown', 'boolean']],
  set_check_updates: [['check', 'boolean']],
  set_title_display: [['display', 'rec:TitleDisplay']],
  set_secondary_titles: [['titles', 'arr:rec:TitleDisplay']],
  set_library_view: [['view', 'rec:LibraryView']],
  welcome_needed: [],
  finish_welcome: [],
  system_country: [],
  get_library_config: [],
  set_import_config: [['import', 'rec:ImportConfig']],
  set_poster_flags: [['flags', 'rec:PosterFlags']],
  open_web_link: [['url', 'string']],
  reveal_log: [],
  log_frontend_error: [['message', 'string'], ['source', 'opt:string']],
  // Works, viewings and people.
  work_details: [['id', 'uuid']],
  save_work: [['work', 'rec:Work'], ['imports', 'opt:arr:rec:PendingImport']],
  delete_work: [['id', 'uuid']],
  save_series_children: [['seriesId', 'uuid'], ['seasons', 'arr:rec:SeasonInput']],
  set_liked: [['id', 'uuid'], ['liked', 'boolean']],
  set_personal_rating: [['id', 'uuid'], ['rating', 'opt:int32']],
  set_watchlist: [['id', 'uuid'], ['entry', 'opt:rec:WatchlistEntry']],
  add_viewing: [['id', 'uuid'], ['viewing', 'rec:Viewing']],
  update_viewing: [['id', 'uuid'], ['viewing', 'rec:Viewing']],
  delete_viewing: [['id', 'uuid'], ['viewing', 'uuid']],
  merge_works: [['kept', 'uuid'], ['gone', 'arr:uuid']],
  similar_works: [['work', 'rec:Work']],
  bulk_update_works: [['ids', 'arr:uuid'], ['change', 'rec:BulkWorkChange']],
  search_people: [['query', 'string']],
  // References.
  reference_data: [],
  reference_usage: [],
  vocabulary: [],
  save_tag: [['tag', 'rec:Tag']],
  delete_tag: [['id', 'uuid']],
  merge_tags: [['from', 'uuid'], ['into', 'uuid']],
  save_genre: [['genre', 'rec:Genre']],
  delete_genre: [['id', 'uuid']],
  merge_genres: [['from', 'uuid'], ['into', 'uuid']],
  save_category: [['category', 'rec:Category']],
  delete_category: [['id', 'uuid']],
  rename_publisher: [['from', 'string'], ['to', 'string']],
  // Editions and artwork.
  save_edition: [['edition', 'rec:Edition']],
  delete_edition: [['id', 'uuid']],
  reorder_editions: [['workId', 'uuid'], ['order', 'arr:uuid']],
  similar_editions: [['edition', 'rec:Edition']],
  copy_edition_artworks: [['from', 'uuid'], ['to', 'uuid']],
  import_artwork: [['owner', 'rec:ArtworkOwner'], ['path', 'path'], ['role', 'rec:ArtworkRole'], ['makePrimary', 'boolean']],
  import_artwork_bytes: [],
  import_artwork_url: [['owner', 'rec:ArtworkOwner'], ['url', 'string'], ['role', 'rec:ArtworkRole']],
  import_poster: [['workId', 'uuid'], ['path', 'path'], ['titleLanguage', 'string']],
  reorder_artworks: [['owner', 'rec:ArtworkOwner'], ['ids', 'arr:uuid']],
  set_artwork_role: [['id', 'uuid'], ['role', 'rec:ArtworkRole']],
  set_primary_artwork: [['id', 'uuid']],
  set_artwork_crop: [['id', 'uuid'], ['crop', 'opt:rec:Crop']],
  set_artwork_mat: [['id', 'uuid'], ['mat', 'opt:rec:Mat']],
  delete_artwork: [['id', 'uuid']],
  // Browsing and statistics.
  library_ids: [['query', 'rec:LibraryQuery']],
  library_items: [['ids', 'arr:uuid'], ['titleLanguage', 'string'], ['search', 'opt:string']],
  edition_ids: [['query', 'rec:EditionQuery']],
  edition_cards: [['ids', 'arr:uuid'], ['titleLanguage', 'string']],
  library_facets: [['scope', 'rec:FacetScope']],
  diary: [['query', 'rec:DiaryQuery'], ['titleLanguage', 'string'], ['after', 'opt:rec:DiaryCursor'], ['limit', 'count']],
  watchlist: [['sort', 'rec:WatchlistSort'], ['titleLanguage', 'string']],
  statistics: [['year', 'opt:int32'], ['titleLanguage', 'string']],
  collection_statistics: [],
  duplicate_report: [],
  // Imports, exports, backups and cleanup.
  import_json: [['path', 'path']],
  export_json: [['path', 'path']],
  inspect_export: [['path', 'path']],
  export_editions: [['ids', 'arr:uuid'], ['path', 'path'], ['personal', 'boolean']],
  export_excel: [['path', 'path'], ['options', 'rec:ExcelOptions']],
  export_diary: [['path', 'path'], ['year', 'opt:string']],
  create_backup: [['path', 'path']],
  inspect_backup: [['path', 'path']],
  restore_backup: [['path', 'path']],
  letterboxd_preview: [['path', 'path'], ['settings', 'rec:LetterboxdSettings']],
  letterboxd_run: [['path', 'path'], ['settings', 'rec:LetterboxdSettings']],
  import_sheet_read: [['path', 'path'], ['sheet', 'opt:string'], ['images', 'opt:path']],
  import_sheet_preview: [['path', 'path'], ['settings', 'rec:ImportSettings']],
  import_sheet_run: [['path', 'path'], ['settings', 'rec:ImportSettings']],
  import_covers: [['dir', 'path'], ['profiles', 'arr:rec:CoverProfile']],
  cleanup_preview: [],
  cleanup: [['choice', 'rec:CleanupChoice']],
  // Media analysis.
  analyze_media: [['path', 'path'], ['title', 'opt:string']],
  cancel_hash: [['id', 'string']],
  file_exists: [['path', 'path']],
  hash_jobs: [],
  hashes_from_file: [['path', 'path'], ['fileName', 'string']],
  is_disc_folder: [['path', 'path']],
  mediainfo_status: [],
  replace_file_hash: [['editionId', 'uuid'], ['fileId', 'uuid'], ['hash', 'rec:FileHash']],
  set_mediainfo_path: [['path', 'opt:string']],
  start_hash: [['editionId', 'uuid'], ['fileId', 'uuid'], ['path', 'path'], ['algorithm', 'rec:HashAlgorithm']],
  // Extensions.
  extension_cancel: [['id', 'string']],
  extension_inspect: [['path', 'path']],
  extension_install: [['path', 'path']],
  extension_links: [['id', 'string'], ['series', 'boolean'], ['ids', 'arr:rec:ExternalId']],
  extension_prepare: [['id', 'string']],
  extension_secret_remove: [['id', 'string'], ['key', 'string']],
  extension_secret_set: [['id', 'string'], ['key', 'string'], ['value', 'string']],
  extension_status: [['id', 'string']],
  extension_uninstall: [['id', 'string']],
  extensions_list: [],
  set_extension_enabled: [['id', 'string'], ['enabled', 'boolean']],
  set_extension_setting: [['id', 'string'], ['key', 'string'], ['value', 'opt:string']],
  // Metadata sources.
  profile_merge: [['profile', 'string'], ['draft', 'rec:Work'], ['id', 'string'], ['kind', 'work_kind']],
  source_import_image: [['source', 'string'], ['workId', 'uuid'], ['reference', 'string'], ['role', 'rec:ArtworkRole'], ['main', 'boolean']],
  source_merge: [['source', 'string'], ['draft', 'rec:Work'], ['id', 'string'], ['kind', 'work_kind']],
  source_search: [['source', 'string'], ['query', 'string'], ['year', 'opt:int32'], ['kind', 'work_kind'], ['language', 'opt:string']],
  sources_list: [],
  // Sync.
  set_sync_device_name: [['name', 'string']],
  sync_create: [['place', 'rec:SyncPlace'], ['secret', 'opt:string']],
  sync_dismiss_duplicates: [],
  sync_forget_device: [['id', 'string']],
  sync_google_connect: [['page', 'rec:SignInPage']],
  sync_google_reconnect: [['page', 'rec:SignInPage']],
  sync_inspect: [['place', 'rec:SyncPlace'], ['secret', 'opt:string']],
  sync_join: [['place', 'rec:SyncPlace'], ['secret', 'opt:string']],
  sync_log: [],
  sync_now: [],
  sync_peers: [],
  sync_rejoin: [],
  sync_restore: [['entry', 'integer']],
  sync_set_secret: [['secret', 'string']],
  sync_stop: [],
  // Library locations and the sample library.
  cancel_lighten_images: [],
  create_library: [['parent', 'path'], ['name', 'string']],
  forget_library: [['path', 'path']],
  leave_sample: [],
  library_status: [],
  lighten_images: [],
  move_library: [['parent', 'path'], ['name', 'string'], ['removeCopies', 'boolean']],
  open_library: [['path', 'path']],
  open_sample: [],
  reset_sample: [],
  reveal_library: [],
  sample_newer: [],
  update_sample: [],
} as const satisfies Record<string, readonly (readonly [string, Notation])[]>;

export type CommandName = keyof typeof commandTable;

// Records the argument reader checks by name; the others are the model's records, typed by their views.
interface ArgRecords {
  UiLanguage: UiLanguage;
  Theme: ThemeName;
  TitleDisplay: TitleDisplay;
  LibraryView: LibraryView;
  WatchlistSort: WatchlistSort;
  ArtworkRole: ArtworkRole;
  HashAlgorithm: HashAlgorithm;
  ArtworkOwner: { work: string } | { edition: string };
}

type ValueOf<N> = N extends `opt:${infer R}`
  ? ValueOf<R> | null
  : N extends `arr:${infer R}`
    ? ValueOf<R>[]
    : N extends 'string' | 'uuid' | 'path'
      ? string
      : N extends 'boolean'
        ? boolean
        : N extends 'byte' | 'count' | 'int32' | 'integer'
          ? number
          : N extends 'work_kind'
            ? WorkKind
            : N extends `rec:${infer R}`
              ? R extends keyof ArgRecords
                ? ArgRecords[R]
                : unknown
              : never;

type Spec<C extends CommandName> = (typeof commandTable)[C][number];
type RequiredKeys<C extends CommandName> = Extract<Spec<C>, readonly [string, Exclude<Notation, `opt:${string}`>]>[0];
type OptionalKeys<C extends CommandName> = Extract<Spec<C>, readonly [string, `opt:${string}`]>[0];
export type ArgsOf<C extends CommandName> = {
  [K in RequiredKeys<C>]: ValueOf<Extract<Spec<C>, readonly [K, Notation]>[1]>;
} & {
  [K in OptionalKeys<C>]?: ValueOf<Extract<Spec<C>, readonly [K, Notation]>[1]>;
};

// Replies the shell reads; every other command answers `unknown` until its view types it.
interface Replies {
  get_settings: AppSettings;
  set_ui_language: AppSettings;
  set_theme: AppSettings;
  set_cover_frame: AppSettings;
  set_backdrop_opacity: AppSettings;
  set_wishlist_menu: AppSettings;
  set_subcategories_in_parent: AppSettings;
  set_sample_button: AppSettings;
  set_keep_original_images: AppSettings;
  set_check_updates: AppSettings;
  set_title_display: AppSettings;
  set_secondary_titles: AppSettings;
  set_library_view: AppSettings;
  welcome_needed: boolean;
  finish_welcome: null;
  get_library_config: LibraryConfig;
  set_import_config: LibraryConfig;
  set_poster_flags: LibraryConfig;
  log_frontend_error: null;
  reference_data: ReferenceData;
  library_status: LibraryStatus;
  open_library: LibraryStatus;
  create_library: LibraryStatus;
  forget_library: LibraryStatus;
  open_sample: LibraryStatus;
  leave_sample: LibraryStatus;
  reset_sample: LibraryStatus;
  update_sample: LibraryStatus;
  sample_status: SampleStatus;
  sample_newer: SampleRelease | null;
  extensions_list: ExtensionInfo[];
  mediainfo_status: MediainfoStatus;
  set_mediainfo_path: MediainfoStatus;
  hash_jobs: HashJob[];
  start_hash: HashJob;
  sync_status: SyncStatus | null;
  sync_now: SyncStatus | null;
}
export type ReplyOf<C extends CommandName> = C extends keyof Replies ? Replies[C] : unknown;

type CamelCase<S extends string> = S extends `${infer H}_${infer T}` ? `${H}${Capitalize<CamelCase<T>>}` : S;
type Member<C extends CommandName> = [RequiredKeys<C> | OptionalKeys<C>] extends [never]
  ? () => Promise<ReplyOf<C>>
  : [RequiredKeys<C>] extends [never]
    ? (args?: ArgsOf<C>) => Promise<ReplyOf<C>>
    : (args: ArgsOf<C>) => Promise<ReplyOf<C>>;

export type Api = {
  [C in Exclude<CommandName, 'import_artwork_bytes'> as CamelCase<C>]: Member<C>;
} & {
  importArtworkBytes(image: Blob | Uint8Array, owner: ArgRecords['ArtworkOwner'], role: ArtworkRole): Promise<unknown>;
};

export function memberName(command: string): string {
  return command.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());
}

// Every key of the table is sent, an optional one left out as null.
export function commandArgs(command: CommandName, given: Record<string, unknown> = {}): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key] of commandTable[command]) out[key] = given[key] ?? null;
  return out;
}

function build(): Api {
  const members: Record<string, unknown> = {};
  for (const command of Object.keys(commandTable) as CommandName[]) {
    members[memberName(command)] = (args?: Record<string, unknown>) => invoke(command, commandArgs(command, args));
  }
  members.importArtworkBytes = (image: Blob | Uint8Array, owner: unknown, role: string) =>
    invokeBytes('import_artwork_bytes', image, { owner: JSON.stringify(owner), role });
  return members as Api;
}

export const api: Api = build();
