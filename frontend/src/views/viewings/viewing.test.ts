import { describe, expect, test } from 'vitest';
import { tables } from '../../lib/i18n';
import { formIssues, isSaveKey, rankBadge, tintHue, viewingToSend } from './viewing';

describe('viewing dialogs', () => {
  // h = h·31 + code in 32 bits, then |h| mod 360: the first id folds to a negative h.
  test.each([
    ['0190b000-0000-7000-8000-000000000001', 344],
    ['ffffffff-ffff-7fff-bfff-ffffffffffff', 147],
    ['zz', 304],
    ['', 0],
  ])('tint hue of "%s"', (id, hue) => {
    expect(tintHue(id)).toBe(hue);
  });

  test.each([
    [1, null],
    [2, 'Rewatch'],
    [12, '12th viewing'],
    [22, '22nd viewing'],
  ])('badge of viewing %d', (n, expected) => {
    expect(rankBadge(n, tables.en.diary.rank)).toBe(expected);
  });

  test('issues of the stored viewing name the form’s fields', () => {
    const issues = formIssues([
      { path: 'viewings[3].watchedOn', code: 'invalid_format', severity: 'error' },
      { path: 'viewings[12].rating', code: 'out_of_range', severity: 'error' },
      { path: 'personalRating', code: 'out_of_range', severity: 'warning' },
    ]);
    expect(issues.map((i) => i.path)).toEqual(['watchedOn', 'rating', 'personalRating']);
  });

  test('a plain copy: emptied texts are no value, the date as typed', () => {
    expect(viewingToSend({ id: 'v', watchedOn: '2024-13', editionId: '', rating: 8, notes: '  ', extra: 1 })).toEqual({
      id: 'v',
      watchedOn: '2024-13',
      editionId: null,
      rating: 8,
      notes: null,
    });
  });

  test.each([
    [{ key: 's', ctrlKey: true, metaKey: false }, true],
    [{ key: 'Enter', ctrlKey: false, metaKey: true }, true],
    [{ key: 'Enter', ctrlKey: false, metaKey: false }, false],
    [{ key: 'a', ctrlKey: true, metaKey: false }, false],
  ])('save key %o', (e, expected) => {
    expect(isSaveKey(e)).toBe(expected);
  });
});
