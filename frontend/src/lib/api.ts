// `api`: one typed member per native command, named in lower camel case. Names, argument keys and
// their types come from the list generated from the dispatcher's own table, so the two cannot drift.
import {
  commandTable,
  type CommandArgs,
  type CommandName,
  type RawBody,
} from './commands.generated';
import { invoke, invokeBytes } from './transport';
import type {
  AppSettings,
  ArtworkRole,
  ExtensionInfo,
  HashJob,
  ImportConfig,
  LibraryConfig,
  LibraryStatus,
  LibraryView,
  MediainfoStatus,
  PosterFlags,
  ReferenceData,
  SampleRelease,
  SampleStatus,
  SyncStatus,
} from './types';

export type { CommandName };

// The records the shell itself sends, typed for every caller.
declare module './commands.generated' {
  interface RecordTypes {
    LibraryView: LibraryView;
    ImportConfig: ImportConfig;
    PosterFlags: PosterFlags;
    ArtworkOwner: { work: string } | { edition: string };
  }
}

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
type RequiredKeys<T> = { [K in keyof T]-?: undefined extends T[K] ? never : K }[keyof T];
// Commands without arguments are typed `Record<string, never>`: their members take none.
type Member<C extends CommandName> = string extends keyof CommandArgs[C]
  ? () => Promise<ReplyOf<C>>
  : [RequiredKeys<CommandArgs[C]>] extends [never]
    ? (args?: CommandArgs[C]) => Promise<ReplyOf<C>>
    : (args: CommandArgs[C]) => Promise<ReplyOf<C>>;

export type Api = {
  [C in Exclude<CommandName, 'import_artwork_bytes'> as CamelCase<C>]: Member<C>;
} & {
  importArtworkBytes(args: CommandArgs['import_artwork_bytes']): Promise<unknown>;
};

export function memberName(command: string): string {
  return command.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());
}

// Every key of the table is sent, an optional one left out as null.
export function commandArgs(command: CommandName, given: Record<string, unknown> = {}): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const { key } of commandTable[command].args) out[key] = given[key] ?? null;
  return out;
}

function build(): Api {
  const members: Record<string, unknown> = {};
  for (const command of Object.keys(commandTable) as CommandName[]) {
    members[memberName(command)] = (args?: Record<string, unknown>) => invoke(command, commandArgs(command, args));
  }
  members.importArtworkBytes = ({ image, owner, role }: { image: RawBody; owner: unknown; role: ArtworkRole }) =>
    invokeBytes('import_artwork_bytes', image, { owner: JSON.stringify(owner), role });
  return members as Api;
}

export const api: Api = build();
