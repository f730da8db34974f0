// English message table. Its shape is the shape of every table.
import { isSingular, num } from './numbers';

const one = (n: number) => isSingular('en', n);
const n = (value: number) => num('en', value);

function ordinalSuffix(value: number): string {
  const mod100 = value % 100;
  if (mod100 >= 11 && mod100 <= 13) return 'th';
  switch (value % 10) {
    case 1:
      return 'st';
    case 2:
      return 'nd';
    case 3:
      return 'rd';
    default:
      return 'th';
  }
}

export const en = {
  nav: {
    main: 'Main',
    library: 'Library',
    wishlist: 'Wishlist',
    watchlist: 'Watchlist',
    diary: 'Diary',
    stats: 'Statistics',
    sample: 'Sample library',
    settings: 'Settings',
    moreCategories: (count: number) => `Show ${n(count)} more`,
    fewerCategories: 'Show fewer',
    subcategories: (name: string) => `Categories in “${name}”`,
  },
  diary: {
    count: (count: number) => (one(count) ? '1 viewing' : `${n(count)} viewings`),
    rank: (rank: number) => (rank === 2 ? 'Rewatch' : `${rank}${ordinalSuffix(rank)} viewing`),
  },
  common: {
    save: 'Save',
    saving: 'Saving…',
    cancel: 'Cancel',
    edit: 'Edit',
    delete: 'Delete',
    add: 'Add',
    remove: 'Remove',
    back: 'Back',
    move: 'Move',
    moveHint: 'Drag, or use the up and down arrow keys',
    moveUp: 'Move up',
    moveDown: 'Move down',
    none: 'None',
    search: 'Search…',
    noMatch: 'No match',
    create: (name: string) => `Create “${name}”`,
    discardTitle: 'Discard changes?',
    discardMessage: 'Your changes have not been saved.',
    discard: 'Discard',
    keepEditing: 'Keep editing',
    close: 'Close',
    savedWithWarnings: 'Saved. Some values look unusual:',
    comingSoon: 'This page is not available yet.',
  },
  work: {
    allAges: 'All ages',
  },
  media: {
    running: (count: number) => (one(count) ? 'Fingerprint in progress' : `${n(count)} fingerprints in progress`),
    stop: 'Stop',
  },
  language: {
    placeholder: 'Choose a language…',
    other: 'Other: write it yourself…',
    otherPlaceholder: 'e.g. Aramaic, Latin, Hebrew',
    backToList: 'Choose from the list',
  },
  issues: {
    required: 'Required.',
    out_of_range: 'Out of range.',
    invalid_format: 'Unexpected format.',
    invalid_checksum: 'Check digit does not match.',
    duplicate: 'Duplicate.',
    inconsistent: 'Inconsistent with other values.',
    unknown_reference: 'Unknown value.',
    summary: (count: number) => (one(count) ? '1 field needs attention.' : `${n(count)} fields need attention.`),
  },
  format: {
    runtime: (hours: number, minutes: number) => (hours > 0 ? `${hours} h ${minutes} min` : `${minutes} min`),
    bitDepth: (bits: number) => `${bits}-bit`,
    kbps: (rate: string) => `${rate} kb/s`,
    fps: (rate: string) => `${rate} fps`,
    regions: {
      EU: 'Europe',
    } as Record<string, string>,
    historicalCountries: {
      SU: 'Soviet Union',
      XC: 'Czechoslovakia',
      XG: 'East Germany',
      YU: 'Yugoslavia',
      CS: 'Serbia and Montenegro',
      AN: 'Netherlands Antilles',
    } as Record<string, string>,
    languageVariants: {} as Record<string, string>,
  },
  sync: {
    indicator: {
      images: (done: number, total: number) => `Images ${n(done)} / ${n(total)}`,
      syncing: 'Syncing…',
      offline: 'Offline',
      failed: 'Sync failed',
      synced: 'Synced',
      offlineHint: 'The server does not answer; your changes will go when it is back.',
      lastSync: (when: string) => `Last sync: ${when}`,
      syncNow: 'Sync now',
    },
  },
  libraryLocation: {
    blockedMatching: 'Wait for the matching with a source to end.',
    blockedHash: 'Wait for the fingerprints to be computed.',
  },
  start: {
    settings: 'The settings could not be loaded: the defaults are used.',
    libraryStatus: 'The state of the library could not be read.',
    referenceData: 'The categories, genres and tags could not be loaded.',
    libraryConfig: 'The settings of this library could not be loaded.',
  },
  libraryUnavailable: {
    title: 'The library could not be opened',
    retry: 'Try again',
    useDefault: 'Open the default library',
    hint: 'On an external disk? Plug it in, then try again. Or open another library.',
  },
  lighten: {
    title: 'Making images lighter',
    preparing: 'Setting a copy of the library aside…',
    saved: (size: string) => `${size} saved so far`,
    done: (count: number, before: string, after: string) =>
      `${one(count) ? '1 image' : `${n(count)} images`} made lighter: ${before} → ${after}.`,
    none: 'No image could be made lighter.',
    stopped: ' Stopped: the others are as they were.',
    unreadable: (count: number) => ` ${n(count)} could not be read (see the log).`,
    stop: 'Stop',
    close: 'Close',
  },
  sample: {
    buttonHint:
      'A sample collection of movies and series, to try the app. Downloaded the first time (a few tens of MB); your own library is not touched.',
    preparing: 'Sample library…',
    downloading: 'Downloading the sample library',
    installing: 'Installing the sample library…',
    stop: 'Stop',
    close: 'Close',
  },
  extensions: {
    prepare: {
      running: 'Preparing data',
      starting: 'Starting…',
      percent: (value: number) => `${n(value)}%`,
      stop: 'Stop',
    },
  },
  settings: {
    themes: {
      dark: 'Dark',
      light: 'Light',
      wood: 'Wood',
      darkwood: 'Dark and wood',
    },
  },
  errors: {
    generic: 'Something went wrong.',
    io: 'A file could not be read or written.',
    db: 'The library’s database could not be used.',
    'db.schema_too_new': 'This library was created by a newer version of the application.',
    'db.migration': 'Updating this library failed. It was left as it was.',
    not_found: 'This item no longer exists.',
    validation: 'Some fields need attention.',
    'settings.invalid': 'These settings are not valid.',
    'work.has_children': 'This series still has seasons or episodes.',
    'image.unsupported': 'This image is not supported: unknown format, or too large.',
    'image.invalid': 'This image could not be read.',
    'image.download': 'The image could not be downloaded.',
    'image.page': 'This address leads to a web page, not to an image.',
    'work.merge_movies': 'Only works of the same kind can be merged.',
    'work.in_use': 'This work is still in use.',
    'export.invalid': 'This file is not an export of the application.',
    'import.unknown_format': 'The format of this file is not recognised.',
    'import.library_export': 'This file is an export of a whole library: import it as a JSON archive.',
    'import.unreadable': 'This file could not be read.',
    'backup.invalid': 'This file is not a valid backup.',
    'db.corrupted': 'The library’s database is damaged.',
    network: 'The site could not be reached. Check your internet connection.',
    'extension.refused': 'The extension refused this setting.',
    'source.unknown': 'This source is not known.',
    'extension.unknown': 'This extension is not installed.',
    'extension.unavailable': 'This extension is not available.',
    'extension.failed': 'The extension failed. The log says why.',
    'extension.disabled': 'This extension is turned off.',
    'extension.package': 'This file is not a valid extension package.',
    'extension.built_in': 'A built-in extension cannot be removed.',
    'extension.busy': 'The extension is preparing its data: try again once it is over.',
    'source.failed': 'The source could not answer. The log says why.',
    secrets: 'The Windows credential manager could not be used.',
    cancelled: 'Stopped.',
    busy: 'Something else is under way (fingerprints of files): try again once it is over.',
    'mediainfo.missing': 'MediaInfo was not found.',
    'mediainfo.failed': 'MediaInfo could not analyse this file.',
    'media.not_a_disc': 'This folder is not a DVD or Blu-ray disc.',
    'library.missing': 'The folder of this library was not found.',
    'library.not_a_library': 'This folder is not a library.',
    'library.exists': 'A library already exists there.',
    'library.network': 'A library cannot be kept on a network drive.',
    'library.invalid_location': 'A library cannot be placed there.',
    'library.copy_mismatch': 'The copy does not match the original: nothing was moved.',
    'library.unavailable': 'No library is open.',
    'library.changed': 'Another library was opened meanwhile: nothing was added.',
    'sample.none': 'No sample library is available.',
    'sample.app_too_old': 'The sample library needs a newer version of the application.',
    'sample.damaged': 'The downloaded sample library is damaged.',
    'sync.clock':
      'The clock of this device, or of another, is more than a minute off. Set the date and time right, then sync again.',
    'sync.format': 'The shared place holds data that this version does not understand.',
    'sync.app_too_old': 'Another device uses a newer version of the application: update this one to sync.',
    'sync.off': 'This library does not sync.',
    'sync.on': 'This library already syncs.',
    'sync.exists': 'A synced library is already there.',
    'sync.none': 'No synced library was found there.',
    'sync.other': 'That place holds another library.',
    'sync.copied': 'This library is a copy of a synced library: join it again to sync.',
    'sync.folder_missing': 'The sync folder was not found.',
    'sync.sample': 'The sample library cannot be synced.',
    'sync.auth': 'The sign-in was refused. Check the user name and the password.',
    'sync.unreachable': 'The server does not answer.',
    'sync.full': 'The shared place is full.',
    'sync.server': 'The server reported an error.',
    'sync.server_folder_missing': 'The folder was not found on the server.',
    'sync.service_unavailable': 'The service is unavailable for now. Try again later.',
    'sync.not_granted': 'Access was not granted.',
    'sync.reconnect': 'Sign in again to go on syncing.',
    'sync.other_account': 'This is another account than the one this library syncs with.',
    'sync.too_old':
      'This computer has not synced for more than 90 days: what it missed is no longer kept. Join the library again; yours is backed up first.',
    'sync.forgotten': 'Another device made this one forget the library: join it again.',
    'sync.incomplete': 'The shared place is incomplete: some of its files are missing.',
  } as Record<string, string>,
};

export type Messages = typeof en;
