// Text rules of the library page: the search of a filter section, the card tooltip's title
// comparison, the typed year.
import { fold } from '../fold';

/** Folded (see fold), every run of non letters/digits one space, trimmed. */
export function normaliseSearch(text: string): string {
  return fold(text).replace(/[^\p{L}\p{N}]+/gu, ' ').trim();
}

// Two spellings of one title: composed, lower case, typographic marks plain, no white space.
export function comparableTitle(title: string): string {
  return title
    .normalize('NFC')
    .toLowerCase()
    .replace(/[\u2018\u2019\u201a\u201b\u2032]/g, "'")
    .replace(/[\u201c\u201d\u201e\u201f\u00ab\u00bb\u2033]/g, '"')
    .replace(/[\u2010-\u2015\u2212]/g, '-')
    .replace(/\u2026/g, '...')
    .replace(/\s+/gu, '');
}

export function sameTitle(a: string, b: string): boolean {
  return comparableTitle(a) === comparableTitle(b);
}

/** The work card's tooltip: title, the original title when it really differs, the year. */
export function workTooltip(title: string, originalTitle: string | null | undefined, year: number | null | undefined): string {
  const parts = [title];
  if (originalTitle && !sameTitle(title, originalTitle)) parts.push(originalTitle);
  if (year !== null && year !== undefined) parts.push(String(year));
  return parts.join(' · ');
}

const INT32_MIN = -2147483648;
const INT32_MAX = 2147483647;

/** A typed year bound: the text read as a base-10 integer, null when none, kept to 32 bits so that
 * the core never refuses the whole query over it. */
export function parseYear(text: string): number | null {
  const n = Number.parseInt(text, 10);
  if (!Number.isFinite(n)) return null;
  return Math.min(INT32_MAX, Math.max(INT32_MIN, n));
}
