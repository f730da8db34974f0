import { describe, expect, it } from 'vitest';
import { en } from './i18n/en';
import { blockedReason, copiesNotice, entryName, moveName, moveOutcome, targetPath } from './libraryLocation';

describe('where a library goes', () => {
  const cases: [string | null, string, string | null][] = [
    ['D:\\Libraries', 'Films', 'D:\\Libraries\\Films'],
    ['D:\\', 'Films', 'D:\\Films'],
    ['/home/ann/Libraries', 'Films', '/home/ann/Libraries/Films'],
    ['/', 'Films', '/Films'],
    ['/home/ann/', 'Films', '/home/ann/Films'],
    ['/home/ann', '  ', null],
    [null, 'Films', null],
    ['', 'Films', null],
  ];
  for (const [folder, name, expected] of cases)
    it(`${String(folder)} + ${JSON.stringify(name)}`, () => expect(targetPath(folder, name)).toBe(expected));
});

describe('names and reasons', () => {
  it('names the default library and others by their folder', () => {
    expect(entryName({ path: '/a/Reelhaven Data/library', isDefault: true, name: 'library' }, en)).toBe('Default library');
    expect(entryName({ path: '/b/Films', isDefault: false, name: 'Films' }, en)).toBe('Films');
    expect(moveName({ path: '/a/x', isDefault: true, name: 'library' })).toBe('Reelhaven');
    expect(moveName({ path: '/b/Films', isDefault: false, name: 'Films' })).toBe('Films');
  });
  it('prefers the matching over the fingerprints as the reason to wait', () => {
    expect(blockedReason(true, true, en)).toBe(en.libraryLocation.blockedMatching);
    expect(blockedReason(false, true, en)).toBe(en.libraryLocation.blockedHash);
    expect(blockedReason(false, false, en)).toBeNull();
  });
});

describe('copies and outcomes', () => {
  const size = (b: number) => `${b} B`;
  it('counts the copies set aside and their size', () => {
    expect(copiesNotice([], size, en)).toBeNull();
    expect(copiesNotice([{ name: 'a', kind: 'import', madeAt: 1, bytes: 10 }], size, en)).toBe(
      'A copy set aside next to the library (a backup before an import or a library replaced, 10 B) does not follow it.',
    );
    expect(
      copiesNotice(
        [
          { name: 'a', kind: 'import', madeAt: 1, bytes: 10 },
          { name: 'b', kind: 'join', madeAt: null, bytes: 5 },
        ],
        size,
        en,
      ),
    ).toBe('2 copies set aside next to the library (backups before an import, libraries replaced, 15 B) do not follow it.');
  });
  it('tells where the library went and what stayed behind', () => {
    expect(moveOutcome({ path: '/n/Films', copied: false, leftBehind: null, copiesKept: 0 }, en)).toEqual([
      'The library is now in /n/Films.',
    ]);
    expect(moveOutcome({ path: '/n/Films', copied: true, leftBehind: '/o/Films', copiesKept: 3 }, en)).toEqual([
      'The library is now in /n/Films.',
      'The former folder could not be removed; delete it yourself: /o/Films',
      '3 copies set aside could not be removed (see the log).',
    ]);
    expect(moveOutcome({ path: '/n', copied: true, leftBehind: null, copiesKept: 1 }, en)[1]).toBe(
      'A copy set aside could not be removed (see the log).',
    );
  });
});
