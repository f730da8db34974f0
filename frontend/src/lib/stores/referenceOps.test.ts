import { describe, expect, test } from 'vitest';
import { buildCategoryTree, categoryDescendants } from '../categories';
import type { Category } from '../types';
import { categoriesIn, moves } from './referenceOps';

const cat = (id: string, parentId: string | null, position = 0): Category => ({
  id,
  name: id,
  parentId,
  position,
  createdAt: 0,
  updatedAt: 0,
});

describe('descendants', () => {
  const categories = [
    cat('a', null),
    cat('b', 'a'),
    cat('c', 'b'),
    cat('d', 'gone'),
    cat('e', 'd'),
    // x and y are each other's parent.
    cat('x', 'y'),
    cat('y', 'x'),
    cat('z', 'x'),
  ];
  test.each([
    ['a', ['a', 'b', 'c']],
    ['c', ['c']],
    ['d', ['d', 'e']],
    ['x', ['x', 'y', 'z']],
    ['y', ['y', 'x', 'z']],
    ['unknown', ['unknown']],
  ])('of %s', (id, expected) => {
    expect([...categoryDescendants(id, categories)].sort()).toEqual([...expected].sort());
  });
});

describe('moving among siblings', () => {
  // Gaps and ties in the stored positions: only what really changes is saved.
  const siblings = [cat('a', null, 0), cat('b', null, 1), cat('c', null, 5), cat('d', null, 5)];
  test.each([
    ['a', -1, []],
    ['d', 1, []],
    ['a', 1, [['b', 0], ['a', 1], ['c', 2], ['d', 3]]],
    ['c', -1, [['c', 1], ['b', 2], ['d', 3]]],
    ['missing', 1, []],
  ] as [string, -1 | 1, [string, number][]][])('%s by %d', (id, step, saved) => {
    expect(moves(siblings, id, step).map((c) => [c.id, c.position])).toEqual(saved);
  });

  test('a category whose parent is gone is among the first level', () => {
    const tree = buildCategoryTree([cat('a', null, 1), cat('b', 'gone', 0), cat('c', 'a', 0)]);
    expect(categoriesIn(tree, null).map((c) => c.id)).toEqual(['b', 'a']);
    expect(categoriesIn(tree, 'a').map((c) => c.id)).toEqual(['c']);
  });
});
