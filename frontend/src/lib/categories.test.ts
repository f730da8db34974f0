import { describe, expect, test } from 'vitest';
import { buildCategoryTree, categoryName, categoryPath, rowIndent, visibleTree } from './categories';
import type { Category } from './types';

const cat = (id: string, parentId: string | null, position = 0, name = id): Category => ({
  id,
  name,
  parentId,
  position,
  createdAt: 0,
  updatedAt: 0,
});

const shape = (cs: Category[]) => buildCategoryTree(cs).map((r) => `${'  '.repeat(r.depth)}${r.category.id}:${r.children}`);

describe('category tree', () => {
  test('depth first, siblings by position then name, missing parent at the top level', () => {
    expect(
      shape([
        cat('b', null, 1),
        cat('a', null, 1),
        cat('z', null, 0),
        cat('a2', 'a', 1),
        cat('a1', 'a', 0),
        cat('orphan', 'gone', 5),
        cat('a1x', 'a1', 0),
      ]),
    ).toEqual(['z:0', 'a:2', '  a1:1', '    a1x:0', '  a2:0', 'b:0', 'orphan:0']);
  });

  test('a cycle of parents and what hangs under it stay out of the tree, and walking it ends', () => {
    const cs = [cat('top', null), cat('x', 'y'), cat('y', 'x'), cat('under', 'x'), cat('self', 'self')];
    expect(shape(cs)).toEqual(['top:0']);
    expect(categoryPath('under', cs).map((c) => c.id)).toEqual(['y', 'x', 'under']);
    expect(categoryName('x', cs)).toBe('y › x');
    expect(categoryName('self', cs)).toBe('self');
  });

  test('the name of a category joins its path; an unknown id has none', () => {
    const cs = [cat('films', null, 0, 'Films'), cat('noir', 'films', 0, 'Noir'), cat('us', 'noir', 0, 'US')];
    expect(categoryName('us', cs)).toBe('Films › Noir › US');
    expect(categoryName('nope', cs)).toBeNull();
  });

  test('rows deeper than level 3 line up with it', () => {
    expect([0, 1, 2, 3, 4, 5].map(rowIndent)).toEqual([12, 24, 36, 48, 48, 48]);
  });
});

describe('visible rows of the sidebar tree', () => {
  const tops = (n: number) => Array.from({ length: n }, (_, i) => cat(`t${i + 1}`, null, i));
  const ids = (t: ReturnType<typeof visibleTree>) => t.rows.map((r) => r.category.id);
  const none = new Set<string>();

  test('seven top-level categories: five rows, two more offered', () => {
    const t = visibleTree({ rows: buildCategoryTree(tops(7)), expanded: none, showAll: false, shown: null });
    expect(ids(t)).toEqual(['t1', 't2', 't3', 't4', 't5']);
    expect([t.long, t.hidden]).toEqual([true, 2]);
  });

  test('a category of the seventh branch shown from elsewhere brings its top row in place', () => {
    const cs = [...tops(7), cat('deep', 't7')];
    const t = visibleTree({ rows: buildCategoryTree(cs), expanded: new Set(['t7', 'deep']), showAll: false, shown: 'deep' });
    expect(ids(t)).toEqual(['t1', 't2', 't3', 't4', 't5', 't7', 'deep']);
    expect(t.hidden).toBe(1);
  });

  test('six top-level categories are all shown, with no link; show all shows seven', () => {
    const six = visibleTree({ rows: buildCategoryTree(tops(6)), expanded: none, showAll: false, shown: null });
    expect([six.rows.length, six.long, six.hidden]).toEqual([6, false, 0]);
    const all = visibleTree({ rows: buildCategoryTree(tops(7)), expanded: none, showAll: true, shown: null });
    expect([all.rows.length, all.hidden]).toEqual([7, 0]);
  });

  test('collapsed branches hide their rows; the branch holding the shown category is marked', () => {
    const cs = [cat('a', null), cat('b', 'a'), cat('c', 'b'), cat('d', null)];
    const rows = buildCategoryTree(cs);
    expect(ids(visibleTree({ rows, expanded: none, showAll: false, shown: null }))).toEqual(['a', 'd']);
    expect(ids(visibleTree({ rows, expanded: new Set(['a']), showAll: false, shown: null }))).toEqual(['a', 'b', 'd']);
    const collapsed = visibleTree({ rows, expanded: new Set(['a']), showAll: false, shown: 'c' });
    expect(ids(collapsed)).toEqual(['a', 'b', 'd']);
    expect(collapsed.holds).toBe('b');
    const open = visibleTree({ rows, expanded: new Set(['a', 'b']), showAll: false, shown: 'c' });
    expect(open.holds).toBeNull();
  });
});
