// The library's filter record and its pure operations; `libraryFilter` holds the one record.

export const LIST_KEYS = [
  'kinds',
  'categoryIds',
  'genreIds',
  'productionCountries',
  'originalLanguages',
  'tagIds',
  'watchStates',
  'sourceStates',
  'stars',
  'ownerships',
  'natures',
  'forms',
  'mediums',
  'countries',
  'resolutions',
  'dynamicRanges',
  'audioLanguages',
  'objectAudioFormats',
  'subtitleLanguages',
  'packagings',
  'locations',
  'publishers',
  'contents',
] as const;
export type ListKey = (typeof LIST_KEYS)[number];
export type FilterValue = string | number; // "stars" holds numbers

export const SWITCH_KEYS = ['uncategorized', 'watchlist', 'liked', 'threeD', 'outsideCollection'] as const;
export type SwitchKey = (typeof SWITCH_KEYS)[number];

export type LibraryFilters = { [K in Exclude<ListKey, 'stars'>]: string[] } & {
  stars: number[];
  yearFrom: number | null;
  yearTo: number | null;
  categoryAlone: boolean;
} & { [K in SwitchKey]: boolean };

export function initialFilters(): LibraryFilters {
  const lists = Object.fromEntries(LIST_KEYS.map((k) => [k, []])) as unknown as Record<ListKey, never[]>;
  return {
    ...lists,
    yearFrom: null,
    yearTo: null,
    categoryAlone: false,
    uncategorized: false,
    watchlist: false,
    threeD: false,
    liked: false,
    outsideCollection: false,
  };
}

function copy(f: LibraryFilters): LibraryFilters {
  const out = { ...f } as LibraryFilters;
  for (const k of LIST_KEYS) (out as Record<ListKey, FilterValue[]>)[k] = [...f[k]];
  return out;
}

function list(f: LibraryFilters, key: ListKey): FilterValue[] {
  return f[key] as FilterValue[];
}

export function has(f: LibraryFilters, key: ListKey, value: FilterValue): boolean {
  return list(f, key).includes(value);
}

export function toggled(f: LibraryFilters, key: ListKey, value: FilterValue): LibraryFilters {
  const out = copy(f);
  const l = list(out, key);
  const at = l.indexOf(value);
  if (at >= 0) l.splice(at, 1);
  else l.push(value);
  return out;
}

export function removed(f: LibraryFilters, key: ListKey, value: FilterValue): LibraryFilters {
  if (!has(f, key, value)) return f;
  const out = copy(f);
  (out as Record<ListKey, FilterValue[]>)[key] = list(out, key).filter((v) => v !== value);
  return out;
}

export function only(key: ListKey, value: FilterValue): LibraryFilters {
  const out = initialFilters();
  list(out, key).push(value);
  return out;
}

export function withCategory(f: LibraryFilters, id: string | null): LibraryFilters {
  return { ...copy(f), categoryIds: id === null ? [] : [id], uncategorized: false };
}

export function keepingCategories(f: LibraryFilters, ids: ReadonlySet<string>): LibraryFilters {
  if (f.categoryIds.every((id) => ids.has(id))) return f;
  return { ...copy(f), categoryIds: f.categoryIds.filter((id) => ids.has(id)) };
}

/** The number of active criteria, shown on the "Filters" button. */
export function activeCount(f: LibraryFilters): number {
  let n = SWITCH_KEYS.filter((k) => f[k]).length;
  if (f.yearFrom !== null) n++;
  if (f.yearTo !== null) n++;
  for (const k of LIST_KEYS) n += f[k].length;
  return n;
}

/** The record as the listing queries take it: sub-categories count in their parent unless told. */
export function queryForm(f: LibraryFilters, subcategoriesInParent: boolean | null | undefined): LibraryFilters {
  return { ...copy(f), categoryAlone: !(subcategoriesInParent ?? true) };
}

export interface FacetScope {
  categoryIds: string[];
  categoryAlone: boolean;
  uncategorized: boolean;
  outsideCollection: boolean;
}

export function facetScopeOf(f: LibraryFilters, subcategoriesInParent: boolean | null | undefined): FacetScope {
  return {
    categoryIds: [...f.categoryIds],
    categoryAlone: !(subcategoriesInParent ?? true),
    uncategorized: f.uncategorized,
    outsideCollection: f.outsideCollection,
  };
}

/** A text that changes exactly when the facet scope changes. */
export function facetScopeKey(f: LibraryFilters, subcategoriesInParent: boolean | null | undefined): string {
  return JSON.stringify([f.categoryIds, subcategoriesInParent ?? true, f.uncategorized, f.outsideCollection]);
}

export function shownCategory(f: { categoryIds: string[]; uncategorized: boolean }): string | null {
  return f.categoryIds.length === 1 && !f.uncategorized ? (f.categoryIds[0] ?? null) : null;
}
