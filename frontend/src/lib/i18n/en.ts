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
    unset: '—',
    datePlaceholder: 'YYYY, YYYY-MM or YYYY-MM-DD',
    currency: 'Currency',
  },
  work: {
    allAges: 'All ages',
    noRating: 'No rating',
    stars: (count: number) => (count === 1 ? '1 star' : `${n(count)} stars`),
    ratingHint: 'Click the same star again to remove the rating.',
    liked: 'Liked',
    likedHint: 'Liked: click to remove the heart',
    like: 'Like',
  },
  links: {
    site: 'Site',
    other: 'Other',
    international: 'International',
    value: 'Id or link',
    addressPlaceholder: 'https://…',
    label: 'Label',
    labelPlaceholder: 'Name shown (optional)',
    add: '+ Add a link',
    hint:
      'Paste the address of a page: the site and its id are recognized. Only the id is kept, the link is rebuilt from it.',
    openOn: (name: string) => `Open on ${name}`,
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
    db: 'The library database could not be read or written.',
    'db.schema_too_new': 'This library was created by a newer version of the application.',
    'db.migration': 'Updating this library failed. It was left as it was.',
    not_found: 'This item no longer exists.',
    validation: 'Some fields need attention.',
    'settings.invalid': 'The settings file is invalid.',
    'work.has_children': 'Delete its seasons and episodes first.',
    'image.unsupported': 'This file is not a supported image (JPEG, PNG, WebP, GIF or BMP).',
    'image.too_large': 'This image is larger than 50 MB.',
    'image.invalid': 'This image is damaged and cannot be read.',
    'image.download':
      'The image could not be downloaded from this address. Check the address and your connection; some sites also refuse direct downloads.',
    'image.page':
      'This address leads to a web page, not to an image. Right-click the image, then "Copy image address".',
    'work.merge_movies': 'Only movies can be merged, not series, seasons or episodes.',
    'work.in_use':
      'A season or an episode you removed is listed in an edition. Change the edition first, then delete it.',
    'export.invalid': 'This file is not a valid Reelhaven export, or it is damaged. Nothing was changed.',
    'import.unknown_format':
      'This XML file is not a DVD Profiler collection export. In DVD Profiler: File → Export Profile Database, in XML.',
    'import.library_export':
      'This file is the export of a whole library: it replaces a library, from Settings → Export. Editions alone are exported from the edition view of the library.',
    'import.unreadable':
      'This file cannot be read as a spreadsheet. Save it as CSV or Excel (.xlsx), with the column names on the first row.',
    'backup.invalid': 'This file is not a valid Reelhaven backup, or it is damaged. Nothing was changed.',
    'db.corrupted': 'The database is damaged. Nothing was changed.',
    network: 'The site could not be reached. Check your internet connection.',
    'extension.refused': 'The extension refused this setting.',
    'source.unknown': 'This source of data is not available.',
    'extension.unknown': 'This extension is not installed.',
    'extension.unavailable': 'This extension cannot be used. The log says why.',
    'extension.failed': 'The extension could not answer. Check your internet connection, then try again.',
    'extension.disabled': 'This extension is turned off (Settings → Extensions).',
    'extension.package': 'This file is not an extension package for Reelhaven (.rvhx), or it is damaged.',
    'extension.built_in': 'This extension is built into the app: it cannot be installed or removed.',
    'extension.busy': 'This extension is preparing its data: wait for the end, or stop it.',
    'source.failed': 'The source could not answer. The log says why.',
    secrets: 'The system keyring (GNOME Keyring or another Secret Service) could not be used.',
    cancelled: 'Stopped.',
    busy: 'Something else is under way (fingerprints of files): try again once it is over.',
    'mediainfo.missing': 'MediaInfo is not available. Choose a copy in the settings.',
    'mediainfo.failed': 'MediaInfo could not read this file.',
    'media.not_a_disc': 'This folder is not a disc: it holds no BDMV folder (Blu-ray) or VIDEO_TS folder (DVD).',
    'library.missing': 'The folder of this library was not found.',
    'library.not_a_library': 'This folder holds no Reelhaven library (no catalog.db file).',
    'library.exists': 'A folder of this name is already there: choose another name or place.',
    'library.network':
      'A library cannot be on a network drive: its database could be damaged there. Keep your backups on the network instead.',
    'library.invalid_location': 'A library cannot go there: inside itself, or at the root of a disk.',
    'library.copy_mismatch': 'The copy differs from the original. The library stays where it was, unchanged.',
    'library.unavailable': 'No library is open.',
    'library.changed': 'Another library was opened meanwhile: nothing was added.',
    'sample.none': 'The sample library is not available yet. Try again later.',
    'sample.app_too_old':
      'The sample library needs a newer version of the app. Update the app first (Settings → About).',
    'sample.damaged': 'The sample library downloaded was damaged. Try again.',
    'sync.clock':
      'The clock of this device, or of another, is more than a minute off. Set the date and time right, then sync again.',
    'sync.format':
      'The synced files are damaged, or come from a newer version of the app. Update the app on this device.',
    'sync.app_too_old':
      'The synced library comes from a newer version of the app. Update the app on this device (Settings → About).',
    'sync.off': 'This library does not sync.',
    'sync.on': 'This library already syncs. Stop syncing it first.',
    'sync.exists': 'A library already syncs there: join it instead.',
    'sync.none': 'No library syncs there yet.',
    'sync.other': 'Another library syncs there, not this one.',
    'sync.copied':
      'This library was copied or restored since it last synced. Join the synced library again: yours will be backed up first.',
    'sync.folder_missing': 'The synced folder was not found. Plug its disk in, or check your cloud storage app.',
    'sync.sample': 'The sample library does not sync.',
    'sync.auth': 'The sync server refuses the user name, the password or the key. Check them in Settings → Sync.',
    'sync.unreachable':
      'The sync server does not answer. Check the connection and its address; sync tries again by itself.',
    'sync.full': 'No room left on the sync server. Free some space there; sync tries again by itself.',
    'sync.server': 'The sync server answered with an error. Sync tries again by itself.',
    'sync.server_folder_missing':
      'This folder or bucket was not found on the server. Check the address, and the name of the bucket.',
    'sync.service_unavailable': 'This version of the app cannot connect to this service.',
    'sync.not_granted': 'Google did not give access to your Drive: nothing is connected.',
    'sync.reconnect': 'Google no longer gives access to your Drive. Reconnect in Settings → Sync.',
    'sync.other_account':
      'This is not the account this library syncs with. On Google’s page, choose the account shown in Settings → Sync.',
    'sync.too_old':
      'This computer has not synced for more than 90 days: what it missed is no longer kept. Join the library again; yours is backed up first.',
    'sync.forgotten': 'Another computer forgot this one. Join the library again; yours is backed up first.',
    'sync.incomplete': 'Changes from another device are still arriving. Sync again in a moment.',
  } as Record<string, string>,
};

export type Messages = typeof en;
