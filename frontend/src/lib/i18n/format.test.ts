import { describe, expect, test } from 'vitest';
import type { UiLanguage } from '../types';
import {
  certificationText,
  formatBytes,
  formatMoney,
  formatPartialDate,
  formatRating,
  formatRuntime,
  moneyInputText,
  parseMoney,
  readMoney,
  ratingStars,
  regionName,
} from './format';

// French and German group with spaces or points; compare with every kind of space made plain.
const plain = (s: string | null) => s?.replace(/[\u00a0\u202f]/g, ' ') ?? null;

describe('formatBytes', () => {
  const cases: [number | null, UiLanguage, string | null][] = [
    [null, 'en', null],
    [0, 'en', '0 B'],
    [999, 'en', '999 B'],
    [1000, 'en', '1 kB'],
    [1500, 'en', '1.5 kB'],
    [1500, 'fr', '1,5 kB'],
    [1500, 'de', '1,5 kB'],
    [123_456, 'en', '123 kB'],
    [99_960, 'en', '100 kB'],
    // Rounding first, then promoting: never "1,000 kB".
    [999_950, 'en', '1 MB'],
    [999_499, 'en', '999 kB'],
    [999_999, 'en', '1 MB'],
    [1_049_999, 'en', '1 MB'],
    [1_050_000, 'en', '1.1 MB'],
    [999_950_000_000, 'en', '1 TB'],
    [5_000_000_000_000_000, 'en', '5,000 TB'],
    [5_000_000_000_000_000, 'fr', '5 000 TB'],
  ];
  test.each(cases)('%s bytes in %s', (bytes, locale, expected) => {
    expect(plain(formatBytes(bytes, locale))).toBe(expected);
  });

  test('the lightening panel asks for a no-break space', () => {
    expect(formatBytes(1500, 'en', { separator: '\u00a0' })).toBe('1.5\u00a0kB');
  });
});

describe('parseMoney', () => {
  const cases: [string, number | null][] = [
    ['12,5', 1250],
    ['1 234.56', 123456],
    ['12.', 1200],
    ['12', 1200],
    [' 0,05 ', 5],
    ['', null],
    ['   ', null],
    ['12.345', Number.NaN],
    ['abc', Number.NaN],
    ['-3', Number.NaN],
    ['.5', Number.NaN],
    ['1,2,3', Number.NaN],
  ];
  test.each(cases)('%j', (text, expected) => {
    expect(parseMoney(text)).toBe(expected);
  });
});

describe('readMoney', () => {
  // text, language, chosen currency, library currencies → cents, currency read, marked
  const cases: [string, UiLanguage, string | null, string[], number | null, string | null, boolean][] = [
    ['12.50', 'en', 'EUR', [], 1250, null, false],
    ['12.50 €', 'en', 'EUR', [], 1250, 'EUR', false],
    ['€12', 'en', null, [], 1200, 'EUR', false],
    ['12,50 €', 'fr', null, [], 1250, 'EUR', false],
    ['EUR 12', 'de', null, [], 1200, 'EUR', false],
    ['12 usd', 'en', 'USD', [], 1200, 'USD', false],
    ['$12', 'en', null, ['EUR', 'USD'], 1200, 'USD', false],
    ['1,234.50', 'en', null, [], 123450, null, false],
    ['1.234,50', 'de', null, [], 123450, null, false],
    ['1 234,50 €', 'fr', null, [], 123450, 'EUR', false],
    ['', 'en', 'EUR', [], null, null, false],
    // A dollar of several possible currencies, or another currency than the chosen one: marked.
    ['$12', 'en', null, ['USD', 'CAD'], null, null, true],
    ['12 €', 'en', 'GBP', [], null, null, true],
    ['USD 12', 'en', 'EUR', [], null, null, true],
    ['12 XYZ', 'en', null, [], null, null, true],
    ['€12 €', 'en', null, [], null, null, true],
    ['€', 'en', null, [], null, null, true],
    ['12.505', 'en', null, [], null, null, true],
    ['1e5', 'en', null, [], null, null, true],
    ['-3', 'en', null, [], null, null, true],
    ['1,234.50', 'de', null, [], null, null, true],
  ];
  test.each(cases)('%j in %s with %s', (text, locale, chosen, currencies, cents, currency, invalid) => {
    expect(readMoney(text, locale, chosen, currencies)).toEqual({ cents, currency, invalid });
  });
});

describe('moneyInputText', () => {
  const cases: [number | null, UiLanguage, string][] = [
    [1250, 'en', '12.50'],
    [1250, 'fr', '12,50'],
    [1250, 'de', '12,50'],
    [1200, 'en', '12'],
    [5, 'en', '0.05'],
    [123456, 'fr', '1234,56'],
    [null, 'en', ''],
  ];
  test.each(cases)('%s in %s', (cents, locale, expected) => {
    expect(moneyInputText(cents, locale)).toBe(expected);
  });

  test('what it writes reads back as the same cents', () => {
    for (const cents of [0, 1, 99, 100, 1250, 123456])
      for (const locale of ['en', 'fr', 'de'] as const) expect(parseMoney(moneyInputText(cents, locale))).toBe(cents);
  });
});

describe('formatRuntime', () => {
  const cases: [number | null, UiLanguage, string | null][] = [
    [45, 'en', '45 min'],
    [65, 'en', '1 h 5 min'],
    [65, 'fr', '1 h 05'],
    [65, 'de', '1 Std. 5 Min.'],
    [45, 'de', '45 Min.'],
    [45, 'fr', '45 min'],
    [120, 'fr', '2 h 00'],
    [0, 'en', null],
    [null, 'en', null],
  ];
  test.each(cases)('%s minutes in %s', (minutes, locale, expected) => {
    expect(formatRuntime(minutes, locale)).toBe(expected);
  });
});

describe('ratings', () => {
  const stars: [number | null, string | null][] = [
    [7, '★★★½'],
    [10, '★★★★★'],
    [1, '½'],
    [2, '★'],
    [0, null],
    [null, null],
  ];
  test.each(stars)('ratingStars(%s)', (rating, expected) => {
    expect(ratingStars(rating)).toBe(expected);
  });

  const numbers: [number | null, UiLanguage, string | null][] = [
    [7, 'en', '3.5'],
    [7, 'fr', '3,5'],
    [8, 'de', '4'],
    [null, 'en', null],
  ];
  test.each(numbers)('formatRating(%s) in %s', (rating, locale, expected) => {
    expect(formatRating(rating, locale)).toBe(expected);
  });
});

describe('regionName', () => {
  const cases: [string | null, UiLanguage, string | null][] = [
    ['xg', 'en', 'East Germany'],
    ['XG', 'de', 'DDR'],
    ['EU', 'en', 'Europe'],
    ['eu', 'de', 'Europa'],
    ['SU', 'fr', 'Union soviétique'],
    ['FR', 'en', 'France'],
    ['DE', 'fr', 'Allemagne'],
    ['fr', 'de', 'Frankreich'],
    ['', 'en', null],
    [null, 'en', null],
    // The platform rejects these: the code comes back as given.
    ['not-a-region', 'en', 'not-a-region'],
    ['Q1', 'en', 'Q1'],
  ];
  test.each(cases)('%j in %s', (code, locale, expected) => {
    expect(regionName(code, locale)).toBe(expected);
  });
});

describe('formatPartialDate', () => {
  const cases: [string, UiLanguage, string | null][] = [
    ['2024', 'en', '2024'],
    ['2024-03', 'en', 'March 2024'],
    ['2024-03', 'fr', 'mars 2024'],
    ['2024-03-09', 'en', 'March 9, 2024'],
    ['2024-03-09', 'fr', '9 mars 2024'],
    ['2024-03-09', 'de', '9. März 2024'],
    ['2024-01-01', 'en', 'January 1, 2024'],
    ['2024-13', 'en', '2024-13'],
    ['2023-02-29', 'en', '2023-02-29'],
    ['', 'en', null],
  ];
  test.each(cases)('%j in %s', (value, locale, expected) => {
    expect(formatPartialDate(value, locale)).toBe(expected);
  });
});

describe('certificationText and formatMoney', () => {
  test.each([
    ['12', 'FR', 'en', '-12'],
    ['TP', 'FR', 'en', 'All ages'],
    ['U', 'fr', 'fr', 'Tous publics'],
    ['12', 'DE', 'en', '12'],
    ['PG-13', 'US', 'en', 'PG-13'],
  ] as const)('%s for %s', (certification, country, locale, expected) => {
    expect(certificationText(certification, country, locale)).toBe(expected);
  });

  test.each([
    [1250, 'EUR', 'en', '€12.50'],
    [1250, 'EUR', 'fr', '12,50 €'],
    [1250, null, 'en', '12.50'],
    [1250, 'EURO', 'en', '12.50 EURO'],
    [null, 'EUR', 'en', null],
  ] as const)('%s %s in %s', (cents, currency, locale, expected) => {
    expect(plain(formatMoney(cents, currency, locale))).toBe(expected);
  });
});
