// The work editor's fields, its tabs and the records it makes.
import type { FieldDescriptor, SelectOption } from '../../../lib/editor/fields';
import type { Messages } from '../../../lib/i18n';
import { newId } from '../../../lib/ids';
import type { Work } from '../details';

export const creditRoles = ['cast', 'creator', 'director', 'writer', 'producer', 'composer', 'cinematographer', 'editor'] as const;
export const releaseKinds = ['premiere', 'limited', 'theatrical', 'digital', 'physical', 'tv'] as const;

export function newWork(kind = 'movie', over: Partial<Work> = {}): Work {
  return {
    id: newId(),
    kind,
    parentId: null,
    number: null,
    originalTitle: '',
    originalLanguages: [],
    originalLanguageText: null,
    year: null,
    runtimeMin: null,
    overview: null,
    categoryId: null,
    notes: null,
    certification: null,
    certificationCountry: null,
    releases: [],
    airDate: null,
    trailerUrl: null,
    aspectRatio: null,
    countries: [],
    studios: [],
    titles: [],
    mainTitle: null,
    secondaryTitles: null,
    cuts: [],
    genreIds: [],
    credits: [],
    externalIds: [],
    tagIds: [],
    personalRating: null,
    liked: false,
    viewings: [],
    watchlist: null,
    outsideCollection: false,
    sortAs: null,
    createdAt: 0,
    updatedAt: 0,
    ...over,
  };
}

export interface EditorTab {
  id: string;
  label: string;
  prefixes: string[];
}

export function workTabs(t: Messages['workEditor'], work: Work): EditorTab[] {
  const tabs: EditorTab[] = [
    {
      id: 'general',
      label: t.tabs.general,
      prefixes: [
        'originalTitle', 'originalLanguages', 'kind', 'year', 'runtimeMin', 'aspectRatio', 'categoryId', 'outsideCollection',
        'overview', 'notes', 'genreIds', 'tagIds', 'parentId', 'releases', 'certification', 'certificationCountry', 'trailerUrl',
        'countries', 'studios', 'personalRating', 'liked',
      ],
    },
    { id: 'titles', label: t.tabs.titles, prefixes: ['titles', 'sortAs'] },
  ];
  if (work.kind === 'movie') tabs.push({ id: 'cuts', label: t.tabs.cuts, prefixes: ['cuts'] });
  tabs.push(
    { id: 'people', label: t.tabs.people, prefixes: ['credits'] },
    { id: 'identifiers', label: t.tabs.identifiers, prefixes: ['externalIds'] },
    { id: 'viewings', label: t.tabs.viewings(work.viewings.length), prefixes: ['viewings'] },
    { id: 'images', label: t.tabs.images, prefixes: [] },
  );
  return tabs;
}

const options = (words: readonly string[], names: Record<string, string>): SelectOption[] =>
  words.map((value) => ({ value, label: names[value] ?? value }));

export function identityFields(t: Messages['workEditor'], categories: SelectOption[]): FieldDescriptor[] {
  return [
    { key: 'originalTitle', label: t.originalTitle, editor: { kind: 'text' }, wide: true },
    { key: 'kind', label: t.kind, editor: { kind: 'select', options: [{ value: 'movie', label: t.movie }, { value: 'series', label: t.series }] } },
    { key: 'year', label: t.year, editor: { kind: 'number', min: 1 } },
    { key: 'runtimeMin', label: t.runtime, editor: { kind: 'number', min: 1 } },
    { key: 'aspectRatio', label: t.aspectRatio, editor: { kind: 'vocab', list: 'aspectRatios' } },
    { key: 'categoryId', label: t.category, editor: { kind: 'select', options: categories, optional: true } },
    { key: 'outsideCollection', label: t.collection, editLabel: t.outside, hint: t.outsideHint, editor: { kind: 'bool' } },
  ];
}

export const releaseColumns = (t: Messages['workEditor']): FieldDescriptor[] => [
  // Wide enough for the whole placeholder ("YYYY, YYYY-MM or YYYY-MM-DD"); narrower, rows become cards.
  { key: 'date', label: t.releaseDate, editor: { kind: 'date' }, tableWidth: 220 },
  { key: 'country', label: t.releaseCountry, editor: { kind: 'country' } },
  { key: 'kind', label: t.releaseKind, editor: { kind: 'select', options: options(releaseKinds, t.releaseKinds), optional: true } },
  { key: 'note', label: t.releaseNote, editor: { kind: 'text', placeholder: t.releaseNotePlaceholder } },
];

export const ratingFields = (t: Messages['workEditor']): FieldDescriptor[] => [
  { key: 'certification', label: t.certification, editor: { kind: 'text', placeholder: t.certificationPlaceholder } },
  { key: 'certificationCountry', label: t.certificationCountry, editor: { kind: 'country' } },
];

export const presentationFields = (t: Messages['workEditor']): FieldDescriptor[] => [
  { key: 'overview', label: t.overview, editor: { kind: 'textarea' }, wide: true },
  {
    key: 'trailerUrl',
    label: t.trailer,
    editor: { kind: 'text', placeholder: t.trailerPlaceholder },
    wide: true,
    link: (r) => (typeof r.trailerUrl === 'string' && /^https?:\/\//i.test(r.trailerUrl.trim()) ? r.trailerUrl.trim() : null),
  },
];

export const personalFields = (t: Messages['workEditor']): FieldDescriptor[] => [
  { key: 'personalRating', label: t.myRating, editor: { kind: 'rating' } },
  { key: 'liked', label: t.liked, editor: { kind: 'bool' } },
  { key: 'notes', label: t.notes, editor: { kind: 'textarea' }, wide: true },
];

export const titleColumns = (t: Messages['workEditor']): FieldDescriptor[] => [
  { key: 'title', label: t.title, editor: { kind: 'text' }, wide: true },
  { key: 'kind', label: t.titleKind, editor: { kind: 'select', options: [{ value: 'localized', label: t.localized }, { value: 'alternative', label: t.alternative }] } },
  { key: 'languageCode', label: t.language, editor: { kind: 'language' } },
  { key: 'region', label: t.country, editor: { kind: 'country' } },
];

export const cutColumns = (t: Messages['workEditor']): FieldDescriptor[] => [
  { key: 'name', label: t.version, editor: { kind: 'vocab', list: 'cutNames' } },
  { key: 'runtimeMin', label: t.runtime, editor: { kind: 'number', min: 1 } },
  { key: 'notes', label: t.notes, editor: { kind: 'text' } },
];

export const creditColumns = (t: Messages['workEditor'], roles: Record<string, string>): FieldDescriptor[] => [
  { key: 'role', label: t.role, editor: { kind: 'select', options: options(creditRoles, roles) } },
  { key: 'personName', label: t.name, editor: { kind: 'person' }, wide: true },
  { key: 'character', label: t.character, editor: { kind: 'text' } },
];

export const viewingColumns = (t: Messages['workEditor'], editions: SelectOption[], placeholder: string): FieldDescriptor[] => [
  { key: 'watchedOn', label: t.watchedOn, editor: { kind: 'date' } },
  { key: 'editionId', label: t.editionWatched, editor: { kind: 'select', options: editions, optional: true } },
  { key: 'rating', label: t.rating, editor: { kind: 'rating' } },
  { key: 'notes', label: t.notes, editor: { kind: 'textarea', rows: 8, placeholder }, wide: true },
];

// A card's summary: the stars and the first line of the notes, cut to 80 characters.
export function viewingSummary(rating: number | null | undefined, notes: string | null | undefined): string {
  const parts: string[] = [];
  if (typeof rating === 'number' && rating > 0) parts.push('★'.repeat(Math.floor(rating / 2)) + (rating % 2 ? '½' : ''));
  const line = (notes ?? '').split('\n')[0]?.trim() ?? '';
  if (line !== '') parts.push([...line].slice(0, 80).join(''));
  return parts.join(' · ');
}

// The TMDB and IMDb fields write one identifier of their provider, or remove it.
export function setIdentifier<T extends { provider: string; value: string; label: string | null }>(
  ids: readonly T[],
  provider: string,
  value: string,
): T[] {
  const trimmed = value.trim();
  if (trimmed === '') return ids.filter((i) => i.provider !== provider);
  if (ids.some((i) => i.provider === provider)) return ids.map((i) => (i.provider === provider ? { ...i, value: trimmed } : i));
  return [...ids, { provider, value: trimmed, label: null } as T];
}
