// The bounds the core reads numbers with: a field it keeps in 32 bits takes a whole number within
// them; every other number, cents included, must survive JSON exactly (±2^53−1). A number beyond
// its bound is marked on the page and never sent. A field whose text does not read as a number
// holds NaN, marked as of an unexpected format and never sent either.
import type { Issue } from '../errors';

export const INT32_MAX = 2_147_483_647;
export const INT32_MIN = -2_147_483_648;

// Keys of the records' whole numbers of 32 bits.
const WHOLE_32 = new Set([
  'year',
  'runtimeMin',
  'number',
  'rating',
  'personalRating',
  'width',
  'height',
  'bitDepth',
  'bitrateKbps',
  'tmdbId',
  'position',
]);

export function numberFits(key: string, value: number): boolean {
  if (!Number.isFinite(value)) return false;
  if (WHOLE_32.has(key)) return Number.isInteger(value) && value >= INT32_MIN && value <= INT32_MAX;
  return Math.abs(value) <= Number.MAX_SAFE_INTEGER;
}

/**
 * An "out_of_range" error for each number of the record beyond its bound, and an
 * "invalid_format" error for each one that could not be read, with its field path.
 */
export function rangeIssues(value: unknown, path = ''): Issue[] {
  const found: Issue[] = [];
  const walk = (v: unknown, at: string, key: string) => {
    if (typeof v === 'number') {
      if (Number.isNaN(v)) found.push({ path: at, code: 'invalid_format', severity: 'error' });
      else if (!numberFits(key, v)) found.push({ path: at, code: 'out_of_range', severity: 'error' });
    } else if (Array.isArray(v)) {
      v.forEach((item, i) => walk(item, `${at}[${i}]`, key));
    } else if (v !== null && typeof v === 'object') {
      for (const [k, item] of Object.entries(v)) walk(item, at === '' ? k : `${at}.${k}`, k);
    }
  };
  walk(value, path, '');
  return found;
}
