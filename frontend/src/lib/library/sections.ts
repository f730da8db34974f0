// The sections of the filter panel: which choices each offers, in which order, and which of them a
// collapsed section shows. Counts only order and hide choices; they are never shown.
import type { Category, Genre, Tag } from '../types';
import type { FacetCount, LibraryFacets } from './facets';
import { has, type FilterValue, type LibraryFilters, type ListKey } from './filters';
import { normaliseSearch } from './text';

export interface FilterOption {
  value: FilterValue;
  label: string;
  short?: string;
  flag?: string; // a region code
  count?: number;
  pinned?: boolean;
}

export interface FilterSection {
  key: ListKey;
  title: string; // key of the section titles table
  editions: boolean;
  hint?: string; // key of the panel's texts
  options: FilterOption[];
}

/** The names the sections need, in the interface language. */
export interface SectionNames {
  fixed: (key: ListKey, value: string) => string; // kinds, watch states, ownerships, …
  stars: (n: number) => string;
  noRating: string;
  otherLanguage: string;
  language: (code: string) => string | null;
  languageFlag: (code: string) => string | null;
  country: (code: string) => string | null;
  packaging: (name: string) => string;
  collator: Intl.Collator;
}

export interface SectionInput {
  facets: LibraryFacets | null;
  filters: LibraryFilters;
  categories: readonly Category[];
  genres: readonly Genre[];
  tags: readonly Tag[];
  names: SectionNames;
}

export const RESOLUTION_ORDER = ['4320p', '2160p', '1080p', '1080i', '720p', '576p', '576i', '480p', '480i'];
export const COLLAPSED_SHOWN = 8;
export const COLLAPSE_ABOVE = 10;

type Order = 'fixed' | 'count' | 'languages';

function countOf(rows: readonly FacetCount[] | undefined, value: string): number | undefined {
  if (!rows) return undefined;
  return rows.find((r) => r.value === value)?.count ?? 0;
}

function sortOptions(options: FilterOption[], order: Order, collator: Intl.Collator): FilterOption[] {
  if (order === 'fixed') return options;
  const byCount = (a: FilterOption, b: FilterOption) =>
    (b.count ?? 0) - (a.count ?? 0) || collator.compare(a.label, b.label);
  return [...options].sort((a, b) => {
    if (order === 'languages' && (a.value === '*') !== (b.value === '*')) return a.value === '*' ? 1 : -1;
    return byCount(a, b);
  });
}

export function resolutionRank(value: string): number {
  const at = RESOLUTION_ORDER.indexOf(value);
  return at < 0 ? RESOLUTION_ORDER.length : at;
}

function byResolution(a: FilterOption, b: FilterOption): number {
  const va = String(a.value);
  const vb = String(b.value);
  return resolutionRank(va) - resolutionRank(vb) || (va < vb ? -1 : va > vb ? 1 : 0);
}

// The facet rows of a dimension plus the chosen values missing from them (count 0); before the
// first facets, the chosen values alone.
function valueRows(rows: readonly FacetCount[] | undefined, chosen: readonly FilterValue[]): { value: string; count?: number }[] {
  const out: { value: string; count?: number }[] = rows ? rows.map((r) => ({ value: r.value, count: r.count })) : [];
  for (const v of chosen) {
    const text = String(v);
    if (!out.some((r) => r.value === text)) out.push(rows ? { value: text, count: 0 } : { value: text });
  }
  return out;
}

function categoryOptions(categories: readonly Category[]): FilterOption[] {
  const byId = new Map(categories.map((c) => [c.id, c]));
  const names = new Map<string, number>();
  for (const c of categories) names.set(c.name, (names.get(c.name) ?? 0) + 1);
  return categories.map((c) => {
    const path = [c.name];
    const seen = new Set([c.id]);
    for (let p = c.parentId ? byId.get(c.parentId) : undefined; p && !seen.has(p.id); p = p.parentId ? byId.get(p.parentId) : undefined) {
      seen.add(p.id);
      path.unshift(p.name);
    }
    const option: FilterOption = { value: c.id, label: path.join(' › ') };
    if (names.get(c.name) === 1) option.short = c.name;
    return option;
  });
}

function withFlag(option: FilterOption, flag: string | null): FilterOption {
  if (flag) option.flag = flag;
  return option;
}

function countField(count: number | undefined): { count?: number } {
  return count === undefined ? {} : { count };
}

/** Every section in its order, each holding only its offered options; sections left empty are dropped. */
export function filterSections(input: SectionInput): FilterSection[] {
  const { facets: f, filters, names } = input;
  const fixed = (key: ListKey, values: readonly string[], rows: readonly FacetCount[] | undefined): FilterOption[] =>
    values.map((value) => ({ value, label: names.fixed(key, value), ...countField(countOf(rows, value)) }));
  const listed = (key: ListKey, rows: readonly FacetCount[] | undefined, label: (v: string) => FilterOption): FilterOption[] =>
    valueRows(rows, filters[key]).map((r) => ({ ...label(r.value), ...countField(r.count) }));
  const plain = (v: string): FilterOption => ({ value: v, label: v });
  const language = (v: string): FilterOption =>
    v === '*' ? { value: v, label: names.otherLanguage, pinned: true } : withFlag({ value: v, label: names.language(v) ?? v }, names.languageFlag(v));
  const country = (v: string): FilterOption => withFlag({ value: v, label: names.country(v) ?? v }, v);
  const byIdCount = (rows: readonly FacetCount[] | undefined, items: readonly { id: string; name: string }[]) =>
    items.map((i) => ({ value: i.id, label: i.name, ...countField(countOf(rows, i.id)) }));

  const stars: FilterOption[] = [5, 4, 3, 2, 1, 0].map((n) => {
    const count = f ? (f.stars.find((s) => s.value === n)?.count ?? 0) : undefined;
    return { value: n, label: n === 0 ? names.noRating : names.stars(n), ...countField(count) };
  });

  const specs: [ListKey, string, boolean, Order, FilterOption[], string?][] = [
    ['kinds', 'kind', false, 'fixed', fixed('kinds', ['movie', 'series'], f?.kinds)],
    ['categoryIds', 'category', false, 'fixed', categoryOptions(input.categories)],
    ['genreIds', 'genres', false, 'count', byIdCount(f?.genres, input.genres)],
    ['originalLanguages', 'originalLanguage', false, 'languages', listed('originalLanguages', f?.originalLanguages, language)],
    ['productionCountries', 'productionCountry', false, 'count', listed('productionCountries', f?.productionCountries, country)],
    ['tagIds', 'tags', false, 'count', byIdCount(f?.tags, input.tags), 'tagsHint'],
    ['watchStates', 'watched', false, 'fixed', fixed('watchStates', ['seen', 'unseen'], f?.watchStates)],
    ['sourceStates', 'sources', false, 'fixed', fixed('sourceStates', ['matched', 'unmatched'], f?.sourceStates)],
    ['stars', 'rating', false, 'fixed', stars],
    ['ownerships', 'ownership', true, 'fixed', fixed('ownerships', ['owned', 'wishlist', 'lent', 'sold'], f?.ownerships)],
    ['natures', 'nature', true, 'fixed', fixed('natures', ['physical', 'digital'], f?.natures)],
    ['forms', 'form', true, 'fixed', fixed('forms', ['original', 'burned_copy', 'iso', 'disc_folder', 'remux', 'encode'], f?.forms)],
    ['mediums', 'medium', true, 'count', listed('mediums', f?.mediums, plain)],
    // Resolutions carry no count: never hidden, always in the order of the known list.
    ['resolutions', 'resolution', true, 'fixed', valueRows(f?.resolutions, filters.resolutions).map((r) => plain(r.value)).sort(byResolution)],
    ['dynamicRanges', 'dynamicRange', true, 'fixed', fixed('dynamicRanges', ['dolby_vision', 'hdr10_plus', 'hdr10', 'hlg', 'sdr'], f?.dynamicRanges)],
    ['audioLanguages', 'audio', true, 'count', listed('audioLanguages', f?.audioLanguages, language)],
    ['objectAudioFormats', 'objectAudio', true, 'count', listed('objectAudioFormats', f?.objectAudioFormats, plain)],
    ['subtitleLanguages', 'subtitles', true, 'count', listed('subtitleLanguages', f?.subtitleLanguages, language)],
    ['countries', 'country', true, 'count', listed('countries', f?.countries, country)],
    ['packagings', 'packaging', true, 'count', listed('packagings', f?.packagings, (v) => ({ value: v, label: names.packaging(v) }))],
    ['locations', 'location', true, 'count', listed('locations', f?.locations, plain)],
    ['publishers', 'publisher', true, 'count', listed('publishers', f?.publishers, plain)],
    ['contents', 'contents', true, 'fixed', fixed('contents', ['single_work', 'several_works'], f?.contents)],
  ];

  return specs
    .map(([key, title, editions, order, options, hint]) => {
      const offered = options.filter((o) => o.count === undefined || o.count > 0 || has(filters, key, o.value));
      const section: FilterSection = { key, title, editions, options: sortOptions(offered, order, names.collator) };
      if (hint) section.hint = hint;
      return section;
    })
    .filter((s) => s.options.length > 0);
}

export function isCollapsible(section: FilterSection): boolean {
  return section.options.length > COLLAPSE_ABOVE;
}

/** The chips a section shows: collapsed, the first eight plus the pinned and chosen ones; expanded,
 * every option whose normalised label holds the normalised search. */
export function shownOptions(section: FilterSection, filters: LibraryFilters, expanded: boolean, search = ''): FilterOption[] {
  if (!isCollapsible(section)) return section.options;
  if (!expanded) {
    return section.options.filter((o, i) => i < COLLAPSED_SHOWN || o.pinned || has(filters, section.key, o.value));
  }
  const wanted = normaliseSearch(search);
  if (wanted === '') return section.options;
  return section.options.filter((o) => normaliseSearch(o.label).includes(wanted));
}

/** The label of a chosen value in the active-filter bar: its option's, else the value itself. */
export function chosenLabel(sections: readonly FilterSection[], key: ListKey, value: FilterValue): FilterOption {
  const option = sections.find((s) => s.key === key)?.options.find((o) => o.value === value);
  return option ?? { value, label: String(value) };
}

