// The import page's rules: its sources, the settings built from a read file, the column choices,
// the lists it shortens and the slices of covers it sends.
import { historicalRegionCodes, regionCodes } from './regions';
import type { UiLanguage } from './types';

export const sheetFields = [
  'title', 'originalTitle', 'sortTitle', 'year', 'kind', 'tmdbId', 'imdbId', 'genres', 'tags', 'category',
  'runtime', 'overview', 'rating', 'watched', 'workNotes', 'medium', 'label', 'ean', 'publisher', 'country',
  'releaseDate', 'purchaseDate', 'price', 'currency', 'store', 'location', 'packaging', 'slipcover', 'condition',
  'copyNumber', 'discCount', 'region', 'status', 'lentTo', 'lentOn', 'editionNotes', 'notes',
] as const;
export type SheetField = (typeof sheetFields)[number];

// The field choice's groups, in the order the menu offers them.
export const fieldGroups: readonly { group: 'movie' | 'edition' | 'other'; fields: readonly SheetField[] }[] = [
  { group: 'movie', fields: sheetFields.slice(0, 15) },
  { group: 'edition', fields: sheetFields.slice(15, 36) },
  { group: 'other', fields: ['notes'] },
];

// Several columns may feed these; every other field is held by one column at most.
const sharedFields: ReadonlySet<SheetField> = new Set(['notes', 'watched']);

export type ImportFileKind = 'csv' | 'workbook' | 'dvd_profiler' | 'letterboxd' | 'editions';
export type DateOrder = 'day_first' | 'month_first';
export type Ownership = 'owned' | 'wishlist' | 'lent' | 'sold';
export type DuplicateAction = 'add_to_existing' | 'skip' | 'new_work';

export interface SheetReadResult {
  format: { kind: ImportFileKind; separator: string | null; encoding: string | null; sheets: string[]; sheet: string | null };
  headers: string[];
  samples: string[][];
  rows: number;
  columns: (SheetField | null)[];
  dateOrder: DateOrder | null;
  collection: { profiles: number; editions: number; boxSets: number; seasons: number } | null;
  coversDir: string | null;
  covers: number;
  letterboxd: { diary: number; reviews: number; watched: number; ratings: number; likes: number; watchlist: number } | null;
  editions: { editions: number; personal: number; works: number; images: number } | null;
}

export interface ImportSettings {
  sheet: string | null;
  columns: (SheetField | null)[];
  dateOrder: DateOrder;
  currency: string;
  medium: string;
  ownership: Ownership;
  titleLanguage: string;
  countries: Record<string, string>;
  choices: { row: number; action: DuplicateAction }[];
}

export interface DuplicateRow {
  row: number;
  title: string;
  year: number | null;
  medium: string;
  kind: 'same_work' | 'same_edition';
  workId: string;
  workTitle: string;
  workYear: number | null;
  action: DuplicateAction;
}

export interface SheetPreview {
  rows: number;
  newWorks: number;
  completedWorks: number;
  editions: number;
  duplicates: DuplicateRow[];
  skipped: { row: number; title: string | null; reason: 'no_title' | 'invalid'; fields: string[] }[];
  problems: { row: number; column: string; value: string }[];
}

export interface ImportedProfile {
  editionId: string;
  profileId: string;
}

export interface SheetImportResult {
  newWorks: string[];
  completedWorks: number;
  editions: number;
  skipped: number;
  backup: string | null;
  profiles: ImportedProfile[];
}

export interface LetterboxdPreview {
  viewings: number;
  undated: number;
  ratings: number;
  likes: number;
  watchlist: number;
  found: number;
  missing: number;
  missingViewings: number;
  already: number;
  missingFilms: string[];
  // Diary rows taken for no viewing, and films the export links apart that its entries name alike.
  skipped?: number;
  ambiguous?: string[];
  // Reviews no viewing of their film could take, and viewings already in the diary that take one.
  unplacedReviews?: number;
  reviewedViewings?: number;
}

export interface LetterboxdReport {
  viewings: number;
  ratings: number;
  likes: number;
  watchlist: number;
  created: string[];
  backup: string | null;
  unplacedReviews?: number;
  reviewedViewings?: number;
}

export interface CoversResult {
  imported: number;
  missing: number;
  failed: number;
}

// ---- Sources

export type SourceStatus = 'ready' | 'manual' | 'planned';
export type SourceReader = 'sheet' | 'dvd_profiler' | 'letterboxd' | 'editions' | 'json' | 'none';
export type Brought =
  | 'works' | 'seasons' | 'editions' | 'discs' | 'tracks' | 'purchase' | 'location' | 'loans' | 'tags' | 'ratings'
  | 'viewings' | 'likes' | 'watchlist' | 'covers' | 'castCrew' | 'posters' | 'everything' | 'personal';

export interface ImportSource {
  id: string;
  name: string | null; // null: the page's own words for it
  site: string | null;
  status: SourceStatus;
  reader: SourceReader;
  extensions: readonly string[];
  checked: boolean;
  brings: readonly Brought[];
  lacks: readonly Brought[];
}

const sheetBrings: readonly Brought[] = ['works', 'editions', 'discs', 'purchase', 'location', 'loans', 'tags', 'ratings', 'viewings'];
const sheetLacks: readonly Brought[] = ['covers', 'tracks', 'castCrew', 'posters'];
export const sheetExtensions: readonly string[] = ['csv', 'tsv', 'txt', 'xlsx', 'xlsm', 'xls', 'ods'];
const anyFileExtensions: readonly string[] = [...sheetExtensions, 'xml', 'zip'];

// The makers' sites: opened only through the shell's web-link command.
export const importSources: readonly ImportSource[] = [
  { id: 'dvdprofiler', name: 'DVD Profiler', site: 'https://www.invelos.com/', status: 'ready', reader: 'dvd_profiler', extensions: ['xml'], checked: true,
    brings: ['works', 'seasons', 'editions', 'discs', 'tracks', 'purchase', 'loans', 'tags', 'ratings', 'viewings', 'covers'], lacks: ['castCrew', 'posters'] },
  { id: 'clz', name: 'CLZ Movies', site: 'https://www.clzmovies.com/', status: 'ready', reader: 'sheet', extensions: ['csv', 'txt'], checked: true, brings: sheetBrings, lacks: sheetLacks },
  { id: 'spreadsheet', name: null, site: null, status: 'ready', reader: 'sheet', extensions: sheetExtensions, checked: true, brings: sheetBrings, lacks: sheetLacks },
  { id: 'letterboxd', name: 'Letterboxd', site: 'https://letterboxd.com/settings/data/', status: 'ready', reader: 'letterboxd', extensions: ['zip'], checked: true,
    brings: ['works', 'viewings', 'ratings', 'likes', 'watchlist'], lacks: ['editions', 'castCrew', 'posters'] },
  { id: 'editions', name: null, site: null, status: 'ready', reader: 'editions', extensions: ['zip'], checked: true,
    brings: ['works', 'seasons', 'editions', 'discs', 'tracks', 'covers', 'posters', 'castCrew', 'personal'], lacks: [] },
  { id: 'reelhaven', name: null, site: null, status: 'ready', reader: 'json', extensions: ['zip'], checked: true, brings: ['everything'], lacks: [] },
  { id: 'emdb', name: 'EMDB', site: 'https://www.emdb.eu/', status: 'manual', reader: 'sheet', extensions: ['csv', 'txt'], checked: false, brings: sheetBrings, lacks: sheetLacks },
  { id: 'mymdb', name: 'MyMDb-CE', site: 'https://www.mymdb.net/', status: 'manual', reader: 'sheet', extensions: ['csv', 'xlsx'], checked: false, brings: sheetBrings, lacks: sheetLacks },
  { id: 'icollect', name: 'iCollect Movies', site: 'https://www.icollectmovies.com/', status: 'manual', reader: 'sheet', extensions: ['csv'], checked: false, brings: sheetBrings, lacks: sheetLacks },
  { id: 'allmymovies', name: 'All My Movies', site: 'https://www.bolidesoft.com/allmymovies.html', status: 'manual', reader: 'sheet', extensions: ['xls', 'txt'], checked: false, brings: sheetBrings, lacks: sheetLacks },
  { id: 'mymovies', name: 'My Movies', site: 'https://www.mymovies.dk/', status: 'planned', reader: 'none', extensions: ['xml'], checked: false,
    brings: ['works', 'editions', 'discs', 'tracks', 'covers'], lacks: [] },
];

export const sourceGroups: readonly SourceStatus[] = ['ready', 'manual', 'planned'];

export function findSource(id: string | null | undefined): ImportSource | null {
  return importSources.find((s) => s.id === id) ?? null;
}

// The extensions the open dialog offers for a source, or for any file when none is chosen.
export function dialogExtensions(source: ImportSource | null): string[] {
  if (!source) return [...anyFileExtensions];
  return source.reader === 'sheet' ? [...sheetExtensions] : [...source.extensions];
}

// Whether a read file's kind is what the source's reader takes; "My own spreadsheet" takes any.
export function fitsSource(source: ImportSource | null, kind: ImportFileKind): boolean {
  if (!source || source.id === 'spreadsheet') return true;
  switch (source.reader) {
    case 'sheet':
      return kind === 'csv' || kind === 'workbook';
    case 'dvd_profiler':
    case 'letterboxd':
    case 'editions':
      return kind === source.reader;
    default:
      return false;
  }
}

// ---- Settings

// Lower case, accents removed, every run of other characters than letters and digits one space.
export function normaliseWords(text: string): string {
  return text
    .normalize('NFD')
    .replace(/\p{M}+/gu, '')
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
}

// Normalised country names in the three interface languages to their region codes.
export function countryTable(nameOf: (code: string, language: UiLanguage) => string | null): Record<string, string> {
  const table: Record<string, string> = {};
  for (const language of ['en', 'fr', 'de'] as const)
    for (const code of [...regionCodes, ...historicalRegionCodes]) {
      const name = nameOf(code, language);
      if (!name || name === code) continue;
      const key = normaliseWords(name);
      if (key && !(key in table)) table[key] = code;
    }
  table.europe = 'EU';
  table.europa = 'EU';
  return table;
}

export function defaultSettings(read: SheetReadResult, ui: UiLanguage, countries: Record<string, string>): ImportSettings {
  const english = ui === 'en';
  return {
    sheet: read.format.sheet,
    columns: [...read.columns],
    dateOrder: read.dateOrder ?? (english ? 'month_first' : 'day_first'),
    currency: english ? 'USD' : 'EUR',
    medium: 'Blu-ray',
    ownership: 'owned',
    titleLanguage: ui,
    countries,
    choices: [],
  };
}

let currencies: ReadonlySet<string> | null = null;

/** An ISO 4217 code this browser knows ("EUR"); with no list to ask, any three letters A-Z. */
export function isCurrencyCode(code: string): boolean {
  if (!/^[A-Z]{3}$/.test(code)) return false;
  if (currencies === null) {
    const known = typeof Intl.supportedValuesOf === 'function' ? Intl.supportedValuesOf('currency') : [];
    currencies = new Set(known);
  }
  return currencies.size === 0 || currencies.has(code);
}

// Gives column `index` the field, taking it from every other column unless several may hold it.
export function setColumn(columns: readonly (SheetField | null)[], index: number, field: SheetField | null): (SheetField | null)[] {
  return columns.map((current, i) => {
    if (i === index) return field;
    if (field !== null && current === field && !sharedFields.has(field)) return null;
    return current;
  });
}

export function hasTitleColumn(columns: readonly (SheetField | null)[]): boolean {
  return columns.some((c) => c === 'title' || c === 'originalTitle');
}

// Up to three distinct non-empty values of a column among the samples, white space made single.
export function columnExamples(samples: readonly (readonly string[])[], index: number): string {
  const seen: string[] = [];
  for (const row of samples) {
    const value = (row[index] ?? '').replace(/\s+/g, ' ').trim();
    if (value && !seen.includes(value)) seen.push(value);
    if (seen.length === 3) break;
  }
  return seen.join(' · ');
}

// The row's entry of the choices replaced by the new action.
export function withChoice(settings: ImportSettings, row: number, action: DuplicateAction): ImportSettings {
  return { ...settings, choices: [...settings.choices.filter((c) => c.row !== row), { row, action }] };
}

// ---- Lists and slices

export const listLimit = 50;

// The first `limit` items and how many are left out of the list.
export function shortList<T>(items: readonly T[], limit = listLimit, total = items.length): { shown: T[]; more: number } {
  const shown = items.slice(0, limit);
  return { shown, more: Math.max(0, total - shown.length) };
}

export const coverSlice = 20;

export function slices<T>(items: readonly T[], size = coverSlice): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}

// What the run button of a preview offers.
export type RunOffer = { kind: 'nothing' } | { kind: 'editions'; count: number } | { kind: 'viewings'; count: number } | { kind: 'other' };

export function sheetRunOffer(preview: SheetPreview): RunOffer {
  return preview.editions > 0 ? { kind: 'editions', count: preview.editions } : { kind: 'nothing' };
}

export function letterboxdRunOffer(p: LetterboxdPreview, createMissing: boolean): RunOffer {
  const viewings = p.viewings + p.undated;
  if (viewings > 0) return { kind: 'viewings', count: viewings };
  if (p.ratings + p.likes + p.watchlist > 0 || (createMissing && p.missing > 0)) return { kind: 'other' };
  return { kind: 'nothing' };
}

export function fileName(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).pop() ?? path;
}
