// The pure steps of the category operations, apart from the store so that they can be tested alone.
import type { CategoryRow } from '../categories';
import type { Category } from '../types';

// A parent that names no category counts as the first level, as in the tree.
export function categoriesIn(tree: readonly CategoryRow[], parentId: string | null): Category[] {
  const ids = new Set(tree.map((r) => r.category.id));
  const parentOf = (c: Category) => (c.parentId && ids.has(c.parentId) ? c.parentId : null);
  return tree.map((r) => r.category).filter((c) => parentOf(c) === parentId);
}

// The siblings, in their new order, whose stored position differs from their new index.
export function moves(siblings: readonly Category[], id: string, step: -1 | 1): Category[] {
  const from = siblings.findIndex((c) => c.id === id);
  const to = from + step;
  if (from < 0 || to < 0 || to >= siblings.length) return [];
  const order = [...siblings];
  const [moved] = order.splice(from, 1);
  order.splice(to, 0, moved as Category);
  return order.flatMap((c, index) => (c.position === index ? [] : [{ ...c, position: index }]));
}
