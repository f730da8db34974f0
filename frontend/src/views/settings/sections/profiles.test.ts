import { describe, expect, test } from 'vitest';
import { castLimits } from './importedData';
import { moved } from './links';
import { canSave, offeredFields, withoutSource, withProfile, type ImportProfile } from './profiles';

const profile = (over: Partial<ImportProfile> = {}): ImportProfile => ({
  id: 'p1',
  name: 'Anime',
  kind: 'both',
  sources: ['tmdb', 'anidb', 'tvdb'],
  firsts: [
    { field: 'overview', source: 'anidb' },
    { field: 'year', source: 'tvdb' },
  ],
  ...over,
});

describe('profiles', () => {
  test.each([
    [{}, true],
    [{ name: '   ' }, false],
    [{ sources: ['tmdb'] }, false],
    [{ sources: [] }, false],
  ] as [Partial<ImportProfile>, boolean][])('%j can be saved: %s', (over, ok) => {
    expect(canSave(profile(over))).toBe(ok);
  });

  test('removing a source removes the exceptions that take it first', () => {
    const p = withoutSource(profile(), 'anidb');
    expect(p.sources).toEqual(['tmdb', 'tvdb']);
    expect(p.firsts).toEqual([{ field: 'year', source: 'tvdb' }]);
  });

  test.each([
    ['movie', false],
    ['series', true],
    ['both', true],
  ] as const)('for %s, seasons offered: %s; never the ids or a field already taken', (kind, seasons) => {
    const offered = offeredFields(profile({ kind }));
    expect(offered.includes('seasons')).toBe(seasons);
    expect(offered).not.toContain('externalIds');
    expect(offered).not.toContain('overview');
    expect(offered[0]).toBe('originalTitle');
  });

  test('a saved profile replaces the one of its id with its name trimmed, or is appended', () => {
    const stored = [profile(), profile({ id: 'p2', name: 'Films' })];
    expect(withProfile(stored, profile({ name: ' Anime 2 ' })).map((p) => [p.id, p.name])).toEqual([['p1', 'Anime 2'], ['p2', 'Films']]);
    expect(withProfile(stored, profile({ id: 'p3' })).map((p) => p.id)).toEqual(['p1', 'p2', 'p3']);
  });
});

test.each([
  [10, [10, 20, 50]],
  [30, [10, 20, 30, 50]],
  [null, [10, 20, 50]],
  [100, [10, 20, 50, 100]],
])('cast limit %j offers %j then All', (stored, offered) => {
  expect(castLimits(stored)).toEqual(offered);
});

test.each([
  [0, 2, ['b', 'c', 'a']],
  [2, 0, ['c', 'a', 'b']],
  [1, 1, ['a', 'b', 'c']],
  [1, 5, ['a', 'b', 'c']],
  [-1, 0, ['a', 'b', 'c']],
])('moving %d to %d', (from, to, out) => {
  expect(moved(['a', 'b', 'c'], from, to)).toEqual(out);
});
