// The records the shell reads from the core. Members not read by the shell stay open for the views.

export type UiLanguage = 'en' | 'fr' | 'de';
export type ThemeName = 'dark' | 'light' | 'wood' | 'darkwood';
export type WorkKind = 'movie' | 'series' | 'tv';
export type TitleDisplay = string;
export type WatchlistSort = 'added' | 'title' | 'year' | 'runtime';
export type ArtworkRole =
  | 'poster'
  | 'backdrop'
  | 'cover_front'
  | 'cover_back'
  | 'slipcover'
  | 'slipcover_back'
  | 'disc'
  | 'overview'
  | 'other';
export type HashAlgorithm = 'md5' | 'sha256';

export interface LibraryView {
  sort: string;
  descending: boolean;
  posterWidth: number;
  mode: string;
  editionSort: string;
  editionDescending: boolean;
}

export interface AppSettings {
  uiLanguage: UiLanguage;
  theme: ThemeName;
  library: LibraryView;
  coverFrame: boolean | null;
  backdropOpacity: number | null;
  wishlistMenu: boolean | null;
  subcategoriesInParent: boolean | null;
  sampleButton: boolean | null;
  keepOriginalImages: boolean | null;
  syncDeviceName: string | null;
  mediainfoPath: string | null;
  checkUpdates: boolean | null;
  titleDisplay: TitleDisplay | null;
  secondaryTitles: TitleDisplay[] | null;
  [member: string]: unknown;
}

export interface KnownLibrary {
  path: string;
  isDefault?: boolean;
  [member: string]: unknown;
}

export interface LibraryStatus {
  current: KnownLibrary;
  unavailable: string | null;
  known: KnownLibrary[];
  defaultPath: string;
  sample: unknown;
  copiesBeside: unknown;
}

export interface PosterFlags {
  series: boolean;
  editionCount: boolean;
  watched: boolean;
  lent: boolean;
}

export interface ImportConfig {
  language: string | null;
  titleLanguages: string[];
  castLimit: number;
  profiles: unknown[];
  links: unknown[];
  completeLinks: boolean;
  [member: string]: unknown;
}

export interface LibraryConfig {
  posterFlags: PosterFlags;
  import: ImportConfig;
  [member: string]: unknown;
}

export interface Category {
  id: string;
  name: string;
  parentId: string | null;
  position: number;
  createdAt: number;
  updatedAt: number;
}

export interface Genre {
  id: string;
  name: string;
  createdAt: number;
  updatedAt: number;
}

export interface Tag {
  id: string;
  name: string;
  color: string | null;
  createdAt: number;
  updatedAt: number;
}

export interface Language {
  code: string;
  nameEn: string;
  nameFr: string;
  [member: string]: unknown;
}

export interface LanguageVariant {
  code: string;
  labelEn: string;
  labelFr: string;
  [member: string]: unknown;
}

export const vocabularyKeys = [
  'mediums',
  'physicalMediums',
  'digitalMediums',
  'discTypes',
  'discRegions',
  'resolutions',
  'videoCodecs',
  'frameRates',
  'aspectRatios',
  'dvProfiles',
  'formats3d',
  'audioCodecs',
  'audioChannels',
  'objectAudioFormats',
  'subtitleFormats',
  'containers',
  'hashAlgorithms',
  'cutNames',
  'currencies',
  'publishers',
  'volumes',
  'studios',
  'stores',
  'locations',
] as const;

export type Vocabulary = Record<(typeof vocabularyKeys)[number], string[]>;

export interface ReferenceData {
  languages: Language[];
  languageVariants: LanguageVariant[];
  genres: Genre[];
  tags: Tag[];
  categories: Category[];
  vocabulary: Vocabulary;
  [member: string]: unknown;
}

export interface SampleStatus {
  open: boolean;
  installed?: boolean;
  available?: boolean;
  [member: string]: unknown;
}

export interface SampleRelease {
  size: number;
  [member: string]: unknown;
}

export interface ExtensionInfo {
  id: string;
  name?: string;
  storage?: boolean;
  preparing?: boolean;
  [member: string]: unknown;
}

export interface ExtensionProgress {
  id: string;
  done: number;
  total: number;
  step: string;
}

export interface MediainfoStatus {
  available: boolean;
  version: string | null;
  path: string | null;
  source: string | null;
  customInvalid: boolean;
}

export interface HashJob {
  id: string;
  fileId?: string;
  fileName?: string;
  done?: number;
  total?: number;
  [member: string]: unknown;
}

export interface SyncStatus {
  syncs: boolean;
  running: boolean;
  error: string | null;
  last: number | null;
  // [done, total] while images transfer.
  images: [number, number] | null;
  [member: string]: unknown;
}

export interface Progress {
  done: number;
  total: number;
  [member: string]: unknown;
}

export interface LightenReport {
  images: number;
  lightened: number;
  failures: number;
  bytesBefore: number;
  bytesAfter: number;
  stopped: boolean;
  backup?: unknown;
}
