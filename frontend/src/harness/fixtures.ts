// Fixture records and descriptors for the controls' test page.
import type { Issue } from '../lib/errors';
import type { FieldDescriptor, FieldRecord } from '../lib/editor/fields';
import type { ExternalId } from '../lib/editor/links';
import { newId } from '../lib/ids';

export const roles = ['cast', 'director', 'writer', 'producer', 'composer', 'cinematographer', 'editor', 'creator'].map(
  (value) => ({ value, label: value[0]?.toUpperCase() + value.slice(1) }),
);

export const creditColumns: FieldDescriptor[] = [
  { key: 'personName', label: 'Name', editor: { kind: 'person' }, wide: true },
  { key: 'role', label: 'Role', editor: { kind: 'select', options: roles } },
  { key: 'character', label: 'Character', editor: { kind: 'text' } },
];

const names = ['Al Pacino', 'Robert De Niro', 'Val Kilmer', 'Jon Voight', 'Tom Sizemore', 'Diane Venora', 'Amy Brenneman'];

export function credit(i: number): FieldRecord {
  return {
    id: newId(),
    personId: newId(),
    personName: names[i % names.length] + (i >= names.length ? ` ${Math.floor(i / names.length) + 1}` : ''),
    role: 'cast',
    character: null,
  };
}

export function credits(count: number): FieldRecord[] {
  return Array.from({ length: count }, (_, i) => credit(i));
}

export const workFields: FieldDescriptor[] = [
  { key: 'originalTitle', label: 'Original title', editor: { kind: 'text' }, wide: true },
  { key: 'year', label: 'Year', editor: { kind: 'number', min: 1 } },
  { key: 'releaseDate', label: 'Release date', editor: { kind: 'date' } },
  { key: 'overview', label: 'Overview', editor: { kind: 'textarea' }, wide: true },
  { key: 'studio', label: 'Studio', editor: { kind: 'vocab', list: 'studios' } },
  {
    key: 'kind',
    label: 'Kind',
    editor: { kind: 'select', optional: true, options: [{ value: 'movie', label: 'Movie' }, { value: 'series', label: 'Series' }] },
  },
  { key: 'liked', label: 'Liked', editor: { kind: 'bool' }, hint: 'A heart on the poster' },
  { key: 'personalRating', label: 'Rating', editor: { kind: 'rating' } },
  { key: 'country', label: 'Country', editor: { kind: 'country', historical: true } },
  { key: 'language', label: 'Language', editor: { kind: 'language', other: 'otherLanguage' } },
  { key: 'variant', label: 'Variant', editor: { kind: 'variant', languageField: 'language' } },
  {
    key: 'formats',
    label: 'Formats',
    editor: { kind: 'choices', options: [{ value: 'dvd', label: 'DVD' }, { value: 'bluray', label: 'Blu-ray' }, { value: 'uhd', label: '4K' }] },
  },
  {
    key: 'workIds',
    label: 'Works',
    editor: { kind: 'works', options: [{ id: 'w1', name: 'Heat' }, { id: 'w2', name: 'Ronin' }, { id: 'w3', name: 'Collateral' }] },
  },
  { key: 'price', label: 'Price', editor: { kind: 'money', currencyField: 'currency' } },
  { key: 'trailerUrl', label: 'Trailer', editor: { kind: 'text' }, link: (r) => (typeof r.trailerUrl === 'string' ? r.trailerUrl : null) },
  { key: 'hidden', label: 'Hidden', editor: { kind: 'text' }, when: () => false },
];

export function workRecord(): FieldRecord {
  return {
    originalTitle: 'Heat',
    year: 1995,
    releaseDate: '1995-12-15',
    overview: 'A group of professional bank robbers…',
    studio: 'Warner Bros.',
    kind: 'movie',
    liked: false,
    personalRating: 7,
    country: 'US',
    language: 'en',
    otherLanguage: null,
    variant: '',
    formats: ['bluray'],
    workIds: ['w1'],
    price: 1250,
    currency: 'EUR',
    trailerUrl: 'https://www.example.org/trailer',
    hidden: 'x',
  };
}

export function frameIssues(banner: string): Issue[] {
  if (banner === 'issues')
    return [
      { path: 'originalTitle', code: 'required', severity: 'error' },
      { path: 'year', code: 'out_of_range', severity: 'error' },
      { path: 'releases[0].date', code: 'invalid_format', severity: 'error' },
      { path: 'releases[1].country', code: 'unknown_reference', severity: 'warning' },
    ];
  if (banner === 'warnings' || banner === 'error')
    return [
      { path: 'year', code: 'out_of_range', severity: 'warning' },
      { path: 'releases[0].date', code: 'inconsistent', severity: 'warning' },
    ];
  return [];
}

export function links(): ExternalId[] {
  return [
    { provider: 'imdb', value: 'tt0113277', label: null },
    { provider: 'other', value: '', label: null },
    { provider: 'allocine', value: '10540', label: null },
  ];
}
