// The library's one filter record: the library view sends its query form, the filter panel changes
// it, the sidebar sets its categories, and the facet counts of its scope are kept beside it.
import { get, writable, type Readable } from 'svelte/store';
import { api } from '../api';
import type { LibraryFacets } from '../library/facets';
import {
  activeCount,
  facetScopeKey,
  facetScopeOf,
  has,
  initialFilters,
  keepingCategories,
  only,
  queryForm,
  removed,
  toggled,
  withCategory,
  type FacetScope,
  type FilterValue,
  type LibraryFilters,
  type ListKey,
  type SwitchKey,
} from '../library/filters';
import { reportError } from '../reportErrors';
import { settingsStore } from './settings';

export { shownCategory } from '../library/filters';
export type { LibraryFilters } from '../library/filters';

export interface FilterStore extends Readable<LibraryFilters> {
  value: () => LibraryFilters;
  facets: Readable<LibraryFacets | null>;
  query: () => LibraryFilters;
  facetScope: () => string;
  loadFacets: () => Promise<void>;
  has: (key: ListKey, value: FilterValue) => boolean;
  toggle: (key: ListKey, value: FilterValue) => void;
  remove: (key: ListKey, value: FilterValue) => void;
  setSwitch: (key: SwitchKey, on: boolean) => void;
  setYear: (bound: 'yearFrom' | 'yearTo', year: number | null) => void;
  count: () => number;
  clear: () => void;
  only: (key: ListKey, value: FilterValue) => void;
  showCategory: (id: string | null) => void;
  clearCategories: () => void;
  // After a remote change: drop the chosen categories that no longer exist.
  keepExisting: (ids: Iterable<string>) => void;
}

export function createFilterStore(
  fetchFacets: (scope: FacetScope) => Promise<LibraryFacets>,
  subcategoriesInParent: () => boolean | null | undefined,
  onFailure: (error: unknown) => void = () => {},
): FilterStore {
  const held = writable<LibraryFilters>(initialFilters());
  // An operation that changes nothing returns the same record and notifies no one.
  const record = {
    subscribe: held.subscribe,
    set: (f: LibraryFilters) => held.set(f),
    update: (fn: (f: LibraryFilters) => LibraryFilters) => {
      const now = get(held);
      const next = fn(now);
      if (next !== now) held.set(next);
    },
  };
  const facets = writable<LibraryFacets | null>(null);
  let requests = 0;
  const value = () => get(record);
  return {
    subscribe: record.subscribe,
    value,
    facets: { subscribe: facets.subscribe },
    query: () => queryForm(value(), subcategoriesInParent()),
    facetScope: () => facetScopeKey(value(), subcategoriesInParent()),
    loadFacets: async () => {
      const mine = ++requests;
      try {
        const answer = await fetchFacets(facetScopeOf(value(), subcategoriesInParent()));
        if (mine === requests) facets.set(answer);
      } catch (e) {
        onFailure(e);
      }
    },
    has: (key, v) => has(value(), key, v),
    toggle: (key, v) => record.update((f) => toggled(f, key, v)),
    remove: (key, v) => record.update((f) => removed(f, key, v)),
    setSwitch: (key, on) => record.update((f) => (f[key] === on ? f : { ...f, [key]: on })),
    setYear: (bound, year) => record.update((f) => (f[bound] === year ? f : { ...f, [bound]: year })),
    count: () => activeCount(value()),
    clear: () => record.set(initialFilters()),
    only: (key, v) => record.set(only(key, v)),
    showCategory: (id) => record.update((f) => withCategory(f, id)),
    clearCategories: () => record.update((f) => withCategory(f, null)),
    keepExisting: (ids) => record.update((f) => keepingCategories(f, new Set(ids))),
  };
}

function reportFacetFailure(error: unknown): void {
  console.error('library_facets failed', error);
  reportError(error, 'library');
}

export const libraryFilter = createFilterStore(
  (scope) => api.libraryFacets({ scope }) as Promise<LibraryFacets>,
  () => settingsStore.current().subcategoriesInParent,
  reportFacetFailure,
);
