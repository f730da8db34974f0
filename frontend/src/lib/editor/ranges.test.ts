import { describe, expect, test } from 'vitest';
import { numberFits, rangeIssues } from './ranges';

describe('number bounds', () => {
  test.each([
    ['year', 1995, true],
    ['year', 2_147_483_647, true],
    ['year', 2_147_483_648, false],
    ['year', -2_147_483_649, false],
    ['year', 1e20, false],
    ['year', 1995.5, false],
    ['runtimeMin', Number.NaN, false],
    ['number', Infinity, false],
    ['purchasePriceCents', 9_007_199_254_740_991, true],
    ['purchasePriceCents', 9_007_199_254_740_992, false],
    ['purchasePriceCents', 1e22, false],
    ['sizeBytes', 23_456_789_012, true],
    ['sizeBytes', -9_007_199_254_740_992, false],
  ])('%s %d fits: %s', (key, value, fits) => {
    expect(numberFits(key, value)).toBe(fits);
  });

  test('paths of the numbers beyond their bound, lists and nested records included', () => {
    const work = {
      year: 1e20,
      runtimeMin: 120,
      releases: [{ runtimeMin: 90 }, { runtimeMin: 3_000_000_000 }],
      viewings: [{ rating: 8, notes: 'x' }],
      edition: { purchasePriceCents: 1e22 },
    };
    expect(rangeIssues(work).map((i) => [i.path, i.code, i.severity])).toEqual([
      ['year', 'out_of_range', 'error'],
      ['releases[1].runtimeMin', 'out_of_range', 'error'],
      ['edition.purchasePriceCents', 'out_of_range', 'error'],
    ]);
    expect(rangeIssues({ year: 2024, titles: [] })).toEqual([]);
  });

  test('a number that could not be read is of an unexpected format, in place', () => {
    const edition = { purchasePriceCents: Number.NaN, discs: [{ number: Number.NaN }, { number: 2 }] };
    expect(rangeIssues(edition).map((i) => [i.path, i.code])).toEqual([
      ['purchasePriceCents', 'invalid_format'],
      ['discs[0].number', 'invalid_format'],
    ]);
  });
});
