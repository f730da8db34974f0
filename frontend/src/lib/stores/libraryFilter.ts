// The part of the library's filter that the sidebar reads and sets: the chosen categories.
import { writable } from 'svelte/store';

export interface CategoryFilter {
  categoryIds: string[];
  uncategorized: boolean;
}

const filter = writable<CategoryFilter>({ categoryIds: [], uncategorized: false });

export const libraryFilter = {
  subscribe: filter.subscribe,
  clearCategories: () => filter.set({ categoryIds: [], uncategorized: false }),
  showCategory: (id: string) => filter.set({ categoryIds: [id], uncategorized: false }),
  // After a remote change: drop the chosen categories that no longer exist.
  keepExisting: (ids: ReadonlySet<string>) =>
    filter.update((f) => ({ ...f, categoryIds: f.categoryIds.filter((id) => ids.has(id)) })),
};

// The one category shown alone, if any.
export function shownCategory(f: CategoryFilter): string | null {
  return f.categoryIds.length === 1 && !f.uncategorized ? (f.categoryIds[0] ?? null) : null;
}
