import { describe, expect, test } from 'vitest';
import { buildCategoryTree } from '../../../lib/categories';
import { en } from '../../../lib/i18n/en';
import type { Category } from '../../../lib/types';
import { categoryDeleteMessage, countLabel, inChoices, normalise, shownCount, shownPublishers } from './organize';

const cat = (id: string, parentId: string | null, position = 0): Category => ({ id, name: id, parentId, position, createdAt: 0, updatedAt: 0 });

const categories = [cat('films', null, 0), cat('noir', 'films', 0), cat('french', 'noir', 0), cat('docs', null, 1), cat('loop', 'loop2'), cat('loop2', 'loop')];
const rows = buildCategoryTree(categories);
const row = (id: string) => rows.find((r) => r.category.id === id) ?? { category: categories.find((c) => c.id === id) as Category, depth: 0, children: 0 };

describe('counts', () => {
  const counts = { films: 1, noir: 2, french: 4 };
  test.each([
    ['films', true, 7, '7 movies'],
    ['films', false, 1, '1 movie'],
    ['docs', true, 0, 'Unused'],
    ['noir', true, 6, '6 movies'],
    ['loop', true, 0, 'Unused'],
  ] as const)('%s with sub-categories %s', (id, withSubs, count, label) => {
    expect(shownCount(row(id), rows, counts, withSubs)).toBe(count);
    expect(countLabel(en, count, false)).toBe(label);
  });

  test('a parent without movies shows 0 movies, not Unused', () => {
    expect(countLabel(en, 0, true)).toBe('0 movies');
  });
});

describe('delete messages', () => {
  test.each([
    [3, null, 2, 'It is used by 3 movies, which will simply lose it. Its 2 sub-categories will move to the first level.'],
    [1, 'Films', 0, 'Its movie will move to “Films”.'],
    [4, 'Films', 1, 'Its 4 movies will move to “Films”. Its sub-category will move to “Films”.'],
    [0, null, 1, 'Its sub-category will move to the first level.'],
    [0, 'Films', 0, 'It is not used by any movie.'],
    [1, null, 0, 'It is used by 1 movie, which will simply lose it.'],
  ] as const)('own %d, parent %s, %d subs', (own, parent, subs, message) => {
    expect(categoryDeleteMessage(en, own, parent, subs)).toBe(message);
  });
});

test('the In choice leaves out the category and what is below it', () => {
  expect(inChoices('films', categories, rows)).toEqual(['docs']);
  expect(inChoices('french', categories, rows)).toEqual(['films', 'noir', 'docs']);
});

describe('publishers', () => {
  test.each([
    ['Criterion  Collection', 'criterion collection'],
    ['Éditions Montparnasse', 'editions montparnasse'],
    ['  --Arrow/Video!! ', 'arrow video'],
  ])('%j normalised', (text, out) => {
    expect(normalise(text)).toBe(out);
  });

  const rowsOf = (n: number) => Array.from({ length: n }, (_, i) => ({ name: `Éditeur ${String.fromCharCode(105 - i)}`, editions: 1 }));
  const c = new Intl.Collator('en');
  test('the search counts only above eight rows; rows sorted by name', () => {
    expect(shownPublishers(rowsOf(8), 'nothing', c)).toHaveLength(8);
    expect(shownPublishers(rowsOf(9), 'editeur-A', c).map((r) => r.name)).toEqual(['Éditeur a']);
    expect(shownPublishers(rowsOf(9), '', c).map((r) => r.name).slice(0, 2)).toEqual(['Éditeur a', 'Éditeur b']);
  });
});
