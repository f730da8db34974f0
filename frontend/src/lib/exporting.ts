// Rules of the export side of the page: the workbook's options, the proposed file names and what
// a failed export adds under its text.
import { excelTexts, type ExcelTexts } from './excelLabels.generated';
import { isCommandError } from './errors';
import { titleLanguageOf } from './library/cards';
import { historicalRegionCodes, regionCodes } from './regions';
import type { UiLanguage } from './types';

export interface ExcelOptions {
  language: UiLanguage;
  titleLanguage: string | null;
  texts: ExcelTexts;
  countries: Record<string, string>;
}

/** The titles' language of the workbook: null while the title display was never set. */
export function excelTitleLanguage(display: string | null | undefined, ui: UiLanguage, data: string | null): string | null {
  if (display === null || display === undefined) return null;
  return titleLanguageOf(display, ui, data);
}

/** A name for every code the workbook may meet: the current regions, "EU" and the former ones. */
export function excelCountries(name: (code: string) => string | null): Record<string, string> {
  const countries: Record<string, string> = {};
  for (const code of [...regionCodes, 'EU', ...historicalRegionCodes]) countries[code] = name(code) || code;
  return countries;
}

export function excelOptions(
  ui: UiLanguage,
  display: string | null | undefined,
  data: string | null,
  name: (code: string) => string | null,
): ExcelOptions {
  return { language: ui, titleLanguage: excelTitleLanguage(display, ui, data), texts: excelTexts[ui], countries: excelCountries(name) };
}

/** The local day as YYYY-MM-DD: editions are named for the day the user sees. */
export function localDay(now: Date): string {
  const pad = (v: number) => String(v).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** A name every file system takes: no reserved characters, no control characters, no trailing dots. */
export function cleanFileName(name: string): string {
  const cleaned = name
    .replace(/[<>:/\\|?*"\u0000-\u001f]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/[. ]+$/, '');
  return cleaned === '' ? 'Edition' : cleaned;
}

export interface NamedEdition {
  title: string;
  year: number | null;
  medium: string;
}

/** The edition as the editions view names it: title, year in parentheses, then the medium. */
export function editionName(edition: NamedEdition): string {
  const year = edition.year !== null && edition.year !== undefined ? ` (${edition.year})` : '';
  const medium = edition.medium ? ` - ${edition.medium}` : '';
  return `${edition.title}${year}${medium}`;
}

/** The proposed file: the one edition's name, or for several the name given with their count. */
export function editionsFileName(single: NamedEdition | null, count: number, several: string): string {
  return `${cleanFileName(count === 1 && single ? editionName(single) : several)}.zip`;
}

/** The core's own words under an invalid export's text; nothing for any other failure. */
export function exportDetail(failure: unknown): string | null {
  if (!isCommandError(failure) || failure.code !== 'export.invalid') return null;
  const message = typeof failure.message === 'string' ? failure.message.trim() : '';
  return message === '' ? null : message;
}
