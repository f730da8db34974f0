// The diary page's pure parts: month groups, year mode, the export's file name and notice.

export interface DiaryGroupCount {
  key: string;
  count: number;
}

export const DIARY_PAGE = 200;
// Above this many viewings the diary shows one year at a time.
export const YEAR_MODE_ABOVE = 200;
export const ENTRY_HEIGHT = 90;
export const GROUP_EXTRA = 50;
export const SENTINEL_MARGIN = '1500px 0px';

/** The group of a date: its month ("2024-05"), its year alone, or "" for none. */
export function monthKey(date: string | null | undefined): string {
  if (!date) return '';
  if (date.length >= 7) return date.slice(0, 7);
  if (date.length >= 4) return date.slice(0, 4);
  return '';
}

/** Consecutive entries of one key make one group; a key that comes back starts a new group. */
export function groupByMonth<E>(entries: readonly E[], dateOf: (e: E) => string | null | undefined): { key: string; entries: E[] }[] {
  const groups: { key: string; entries: E[] }[] = [];
  for (const e of entries) {
    const key = monthKey(dateOf(e));
    const last = groups[groups.length - 1];
    if (last && last.key === key) last.entries.push(e);
    else groups.push({ key, entries: [e] });
  }
  return groups;
}

/** The intrinsic size a group reserves so that the browser can skip it while out of view. */
export function groupIntrinsicHeight(entries: number): number {
  return entries * ENTRY_HEIGHT + GROUP_EXTRA;
}

export function total(groups: readonly DiaryGroupCount[] | null | undefined): number {
  return (groups ?? []).reduce((sum, g) => sum + g.count, 0);
}

/**
 * What the first page's years ask of the year choice: `undefined` to keep it, else the year to
 * load instead (null for the whole diary). A search always lists across years.
 */
export function yearAfterAnswer(
  years: readonly DiaryGroupCount[],
  year: string | null,
  searching: boolean,
): string | null | undefined {
  if (searching) return undefined;
  const sum = total(years);
  if (year === null && sum > YEAR_MODE_ABOVE) {
    const dated = years.map((y) => y.key).filter((k) => k !== '');
    if (dated.length === 0) return '';
    return dated.reduce((a, b) => (b > a ? b : a));
  }
  if (year !== null && sum <= YEAR_MODE_ABOVE) return null;
  return undefined;
}

/** Year chips: newest first, the undated key last. */
export function yearChips(years: readonly DiaryGroupCount[]): DiaryGroupCount[] {
  return [...years].sort((a, b) => {
    if (a.key === '') return 1;
    if (b.key === '') return -1;
    return a.key < b.key ? 1 : a.key > b.key ? -1 : 0;
  });
}

/** The older and the newer year of the chips around `year`, where they exist (undated is oldest). */
export function neighbourYears(years: readonly DiaryGroupCount[], year: string): { older: string | null; newer: string | null } {
  const keys = yearChips(years).map((y) => y.key);
  const at = keys.indexOf(year);
  if (at < 0) return { older: null, newer: null };
  return { older: keys[at + 1] ?? null, newer: at > 0 ? (keys[at - 1] ?? null) : null };
}

/** What an export takes: the whole diary (null), the undated viewings ("") or one year. */
export type DiaryExportChoice = string | null;

/** The choices the export menu offers: the whole diary, and the year or undated chip shown. */
export function exportChoices(yearMode: boolean, year: string | null): DiaryExportChoice[] {
  return yearMode && year !== null ? [null, year] : [null];
}

/** "Reelhaven diary 2024.csv", or with the word for all or for the undated ones. */
export function exportFileName(year: DiaryExportChoice, words: { all: string; undated: string }): string {
  return `Reelhaven diary ${year === null ? words.all : year === '' ? words.undated : year}.csv`;
}

/** The folder of a written file, for the notice of several files. */
export function folderOf(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut > 0 ? path.slice(0, cut) : cut === 0 ? '/' : path;
}

// The year and order chosen, kept while the program runs.
export const diaryMemory: { year: string | null; ascending: boolean } = { year: null, ascending: false };

// The account's data export page of the service.
export const LETTERBOXD_DATA_PAGE = 'https://letterboxd.com/settings/data/';
