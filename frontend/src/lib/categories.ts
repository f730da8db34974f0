// The category tree of the reference data: depth first from the top level, cycles left out.
import type { Category } from './types';

export interface CategoryRow {
  category: Category;
  depth: number;
  children: number;
}

// Sibling order uses the web view's default collation, not the interface language's.
const defaultCollator = new Intl.Collator();

function bySiblingOrder(a: Category, b: Category): number {
  return a.position - b.position || defaultCollator.compare(a.name, b.name);
}

export function buildCategoryTree(categories: readonly Category[]): CategoryRow[] {
  const ids = new Set(categories.map((c) => c.id));
  const children = new Map<string | null, Category[]>();
  for (const c of categories) {
    // A parent that names no category puts the category at the top level.
    const parent = c.parentId && ids.has(c.parentId) ? c.parentId : null;
    const list = children.get(parent) ?? [];
    list.push(c);
    children.set(parent, list);
  }
  for (const list of children.values()) list.sort(bySiblingOrder);

  // Categories on a cycle of parents are never reached from the top level.
  const rows: CategoryRow[] = [];
  const seen = new Set<string>();
  const walk = (parent: string | null, depth: number) => {
    for (const c of children.get(parent) ?? []) {
      if (seen.has(c.id)) continue;
      seen.add(c.id);
      rows.push({ category: c, depth, children: children.get(c.id)?.length ?? 0 });
      walk(c.id, depth + 1);
    }
  };
  walk(null, 0);
  return rows;
}

// Ancestors then the category itself; the walk stops at the first category met twice.
export function categoryPath(id: string, categories: readonly Category[] | ReadonlyMap<string, Category>): Category[] {
  const byId = categories instanceof Map ? categories : new Map((categories as Category[]).map((c) => [c.id, c]));
  const path: Category[] = [];
  const onPath = new Set<string>();
  let current = byId.get(id);
  while (current && !onPath.has(current.id)) {
    path.unshift(current);
    onPath.add(current.id);
    current = current.parentId ? byId.get(current.parentId) : undefined;
  }
  return path;
}

export function categoryName(id: string, categories: readonly Category[] | ReadonlyMap<string, Category>): string | null {
  const path = categoryPath(id, categories);
  return path.length === 0 ? null : path.map((c) => c.name).join(' › ');
}

export interface VisibleTreeInput {
  rows: readonly CategoryRow[];
  expanded: ReadonlySet<string>;
  showAll: boolean;
  // The category shown by the library filter, while the library section is highlighted.
  shown: string | null;
}

export interface VisibleTree {
  rows: CategoryRow[];
  long: boolean;
  // Top-level categories left out, offered by the show-more link.
  hidden: number;
  // The deepest visible ancestor of the shown category when the shown one itself is hidden.
  holds: string | null;
}

export const shortTopLevel = 5;
export const longTopLevel = 6;

export function visibleTree({ rows, expanded, showAll, shown }: VisibleTreeInput): VisibleTree {
  const tops = rows.filter((r) => r.depth === 0).map((r) => r.category.id);
  const long = tops.length > longTopLevel;
  const byId = new Map(rows.map((r) => [r.category.id, r.category]));
  const shownPath = shown ? categoryPath(shown, byId).map((c) => c.id) : [];
  let visibleTop: Set<string>;
  if (!long || showAll) {
    visibleTop = new Set(tops);
  } else {
    visibleTop = new Set(tops.slice(0, shortTopLevel));
    const shownTop = shownPath[0];
    if (shownTop) visibleTop.add(shownTop);
  }
  const visible: CategoryRow[] = [];
  let limit = Number.POSITIVE_INFINITY;
  for (const row of rows) {
    const id = row.category.id;
    if (row.depth > limit) continue;
    const isVisible = row.depth > 0 || visibleTop.has(id);
    if (isVisible) visible.push(row);
    limit = isVisible && expanded.has(id) ? Number.POSITIVE_INFINITY : row.depth;
  }
  let holds: string | null = null;
  if (shown && !visible.some((r) => r.category.id === shown)) {
    const visibleIds = new Set(visible.map((r) => r.category.id));
    for (const id of shownPath) if (id !== shown && visibleIds.has(id)) holds = id;
  }
  return { rows: visible, long, hidden: tops.length - visibleTop.size, holds };
}

// Indent of a row: 12 px plus 12 px per level, deeper rows lined up with level 3.
export function rowIndent(depth: number): number {
  return 12 + 12 * Math.min(depth, 3);
}

// The category and every category below it; a cycle of parents or a missing parent ends the walk.
export function categoryDescendants(id: string, categories: readonly Category[]): Set<string> {
  const children = new Map<string, string[]>();
  for (const c of categories) {
    if (!c.parentId) continue;
    children.set(c.parentId, [...(children.get(c.parentId) ?? []), c.id]);
  }
  const out = new Set<string>([id]);
  const queue = [id];
  while (queue.length > 0) {
    for (const child of children.get(queue.pop() as string) ?? []) {
      if (out.has(child)) continue;
      out.add(child);
      queue.push(child);
    }
  }
  return out;
}
