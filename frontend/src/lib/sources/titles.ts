// When two titles count as the same: for showing a hit's original title, and for a sure match.

const apostrophes = /[\u2019\u2018\u02BC\u0060\u00B4]/g;
const quotes = /[\u201C\u201D\u00AB\u00BB\u201E]/g;
const dashes = /[\u2010-\u2015]/g;

function displayForm(title: string): string {
  return title
    .normalize('NFC')
    .toLowerCase()
    .replace(apostrophes, "'")
    .replace(quotes, '"')
    .replace(dashes, '-')
    .replace(/\u2026/g, '...')
    .replace(/\s+/gu, '');
}

export function sameTitle(a: string, b: string): boolean {
  return displayForm(a) === displayForm(b);
}

/** A hit's original title is worth showing when it is not the same as its title. */
export function shownOriginal(hit: { title: string; originalTitle?: string | null }): string | null {
  const original = hit.originalTitle ?? '';
  return original !== '' && !sameTitle(original, hit.title) ? original : null;
}

/** Accents dropped, lower case, every run of other characters than letters and numbers a single blank. */
export function titleKey(title: string): string {
  return title
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter((piece) => piece !== '')
    .join(' ');
}

export function titleKeys(work: { originalTitle: string; titles?: readonly { title: string }[] | null }): Set<string> {
  const keys = [work.originalTitle, ...(work.titles ?? []).map((t) => t.title)].map(titleKey);
  return new Set(keys.filter((k) => k !== ''));
}

export function matchesTitles(hit: { title: string; originalTitle?: string | null }, keys: ReadonlySet<string>): boolean {
  return keys.has(titleKey(hit.title)) || (hit.originalTitle != null && keys.has(titleKey(hit.originalTitle)));
}

export function nearYears(a: number | null | undefined, b: number | null | undefined): boolean {
  return a == null || b == null || Math.abs(a - b) <= 1;
}
