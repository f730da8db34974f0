import { describe, expect, test } from 'vitest';
import { canMerge, editionText, keptAtFirst, workText, type DuplicateEdition, type DuplicateWork } from './duplicates';

const work = (id: string, editions: number, movie = true, year: number | null = 1950): DuplicateWork => ({
  id,
  originalTitle: 'Rashomon',
  year,
  reasons: ['same_title'],
  movie,
  editions,
});

describe('the merge dialog', () => {
  test.each([
    [[0, 2, 2], 'w1'],
    [[3, 1], 'w0'],
    [[1, 3], 'w1'],
    [[0, 0], 'w0'],
  ])('editions %j keep %s at first', (counts, kept) => {
    expect(keptAtFirst(counts.map((n, i) => work(`w${i}`, n)))).toBe(kept);
  });

  test('only a group of movies merges', () => {
    expect(canMerge([work('a', 1), work('b', 1)])).toBe(true);
    expect(canMerge([work('a', 1), work('b', 1, false)])).toBe(false);
  });
});

test.each([
  [{ workTitle: 'Rashomon', label: 'Criterion', medium: 'Blu-ray' }, 'Rashomon — Criterion'],
  [{ workTitle: 'Rashomon', label: null, medium: 'DVD' }, 'Rashomon — DVD'],
  [{ workTitle: null, label: null, medium: 'DVD' }, 'DVD'],
])('edition %j reads %j', (over, text) => {
  const edition: DuplicateEdition = { id: 'e', workId: null, eanUpc: '1', ...over };
  expect(editionText(edition)).toBe(text);
});

test('a work without a year shows its title alone', () => {
  expect(workText(work('a', 0, true, null))).toBe('Rashomon');
  expect(workText(work('a', 0))).toBe('Rashomon (1950)');
});
