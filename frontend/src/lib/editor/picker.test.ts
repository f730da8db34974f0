import { describe, expect, test } from 'vitest';
import { pickerList } from './picker';

const genres = ['Drama', 'Crime', 'Comedy', 'Documentary', 'Dramedy', 'Action', 'Adventure', 'Animation', 'Drama queen',
  'Melodrama', 'Thriller'].map((name, i) => ({ id: `g${i}`, name }));

describe('picker list', () => {
  test.each([
    ['empty text lists nothing, offers nothing', '  ', [], true, [], null],
    ['exact name in another case: no creation', 'drama', [], true, ['Drama', 'Drama queen', 'Melodrama'], null],
    ['a new name is offered trimmed', ' Noir ', [], true, [], 'Noir'],
    ['without create, never offered', 'Noir', [], false, [], null],
    ['chosen options are left out', 'dram', ['g0'], true, ['Dramedy', 'Drama queen', 'Melodrama'], 'dram'],
    ['an exact name already chosen still blocks a second one', 'Drama', ['g0'], true, ['Drama queen', 'Melodrama'], null],
  ] as [string, string, string[], boolean, string[], string | null][])('%s', (_, text, chosen, canCreate, names, create) => {
    const list = pickerList(genres, chosen, text, canCreate);
    expect(list.matches.map((o) => o.name)).toEqual(names);
    expect(list.create).toBe(create);
  });

  test('at most 8 matches', () => {
    expect(pickerList(genres, [], 'a', true).matches).toHaveLength(8);
  });
});
