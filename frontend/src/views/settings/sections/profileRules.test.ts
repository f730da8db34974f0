// The profile editor's rules as the stored configuration meets them: what a hand-edited or older
// config.json reads as, and a profile kept editable when one of its sources is gone.
import { describe, expect, test } from 'vitest';
import { asProfiles, canSave, exceptionFields, offeredFields, withoutSource, withProfile, type ImportProfile } from './profiles';

describe('stored profiles as the editor reads them', () => {
  const cases: { stored: unknown; read: ImportProfile }[] = [
    {
      stored: { id: 'p1', name: 'Films', kind: 'movie', sources: ['a', 'b'], firsts: [{ field: 'year', source: 'b' }] },
      read: { id: 'p1', name: 'Films', kind: 'movie', sources: ['a', 'b'], firsts: [{ field: 'year', source: 'b' }] },
    },
    // An unknown kind reads as both, the default of a new profile.
    { stored: { id: 'p2', name: 'X', kind: 'anime', sources: [], firsts: [] }, read: { id: 'p2', name: 'X', kind: 'both', sources: [], firsts: [] } },
    // Members missing or of the wrong type read as empty, never as a failure of the section.
    { stored: { id: 'p3', sources: 'a', firsts: null }, read: { id: 'p3', name: '', kind: 'both', sources: [], firsts: [] } },
    { stored: null, read: { id: '', name: '', kind: 'both', sources: [], firsts: [] } },
    { stored: { id: 7, name: 8, sources: [1, 'b'] }, read: { id: '7', name: '8', kind: 'both', sources: ['1', 'b'], firsts: [] } },
  ];
  test.each(cases)('$stored', ({ stored, read }) => expect(asProfiles([stored])).toEqual([read]));
});

describe('a profile whose source is no longer installed', () => {
  const gone: ImportProfile = {
    id: 'p1',
    name: 'Classics',
    kind: 'both',
    sources: ['filmdb', 'gone', 'otherdb'],
    firsts: [
      { field: 'overview', source: 'gone' },
      { field: 'year', source: 'otherdb' },
    ],
  };

  test('can still be saved as it is, and in place of its stored copy', () => {
    expect(canSave(gone)).toBe(true);
    const stored = withProfile([{ ...gone, name: 'Old' }], gone);
    expect(stored).toEqual([gone]);
  });

  test('loses the source and its exception when removed, and stays savable with two sources', () => {
    const without = withoutSource(gone, 'gone');
    expect(without.firsts).toEqual([{ field: 'year', source: 'otherdb' }]);
    expect(canSave(without)).toBe(true);
    // The second removal leaves one source: the exceptions go with it and the save is refused.
    const one = withoutSource(without, 'otherdb');
    expect([one.sources, one.firsts, canSave(one)]).toEqual([['filmdb'], [], false]);
  });

  test('the fields freed by a removal are offered again, in their own order', () => {
    const before = offeredFields(gone);
    const after = offeredFields(withoutSource(gone, 'gone'));
    expect(before).not.toContain('overview');
    expect(after).toEqual(exceptionFields.filter((f) => f !== 'year'));
  });
});

test('no field is offered once every field has an exception', () => {
  const all: ImportProfile = { id: 'p', name: 'All', kind: 'series', sources: ['a', 'b'], firsts: exceptionFields.map((field) => ({ field, source: 'b' })) };
  expect(offeredFields(all)).toEqual([]);
  // For movies the seasons exception is never counted as missing.
  const movies = { ...all, kind: 'movie' as const, firsts: all.firsts.filter((f) => f.field !== 'seasons') };
  expect(offeredFields(movies)).toEqual([]);
});
