// The reference data (languages, genres, tags, categories, value lists) and what views derive from it.
import { derived, get, writable } from 'svelte/store';
import { api } from '../api';
import { buildCategoryTree, categoryName } from '../categories';
import { i18n } from '../i18n';
import { sortByName } from '../i18n/format';
import { newId } from '../ids';
import type { Category, Genre, ReferenceData, Tag } from '../types';
import { vocabularyKeys, type Vocabulary } from '../types';

export function emptyReferenceData(): ReferenceData {
  const vocabulary = Object.fromEntries(vocabularyKeys.map((k) => [k, [] as string[]])) as Vocabulary;
  return { languages: [], languageVariants: [], genres: [], tags: [], categories: [], vocabulary };
}

const data = writable<ReferenceData>(emptyReferenceData());
// Genres an import proposed for a work not yet saved; the next load forgets them.
const proposedGenres = writable<Genre[]>([]);

const derivedValues = derived([data, proposedGenres, i18n.locale], ([d, proposed, locale]) => {
  const byId = new Map(d.categories.map((c) => [c.id, c]));
  const genres = sortByName([...d.genres, ...proposed.filter((p) => !d.genres.some((g) => g.id === p.id))], locale);
  return {
    ...d,
    genres,
    tags: sortByName(d.tags, locale),
    categoryTree: buildCategoryTree(d.categories),
    categoryName: (id: string) => categoryName(id, byId),
    genreName: (id: string) => genres.find((g) => g.id === id)?.name ?? null,
    tagName: (id: string) => d.tags.find((t) => t.id === id)?.name ?? null,
  };
});

function nextPosition(categories: readonly Category[], parentId: string | null): number {
  const siblings = categories.filter((c) => (c.parentId ?? null) === parentId);
  return siblings.length === 0 ? 0 : Math.max(...siblings.map((c) => c.position)) + 1;
}

export const referenceStore = {
  subscribe: derivedValues.subscribe,
  current: () => get(derivedValues),
  async load(): Promise<void> {
    const answer = await api.referenceData();
    proposedGenres.set([]);
    data.set({ ...emptyReferenceData(), ...answer });
  },
  proposeGenres(genres: Genre[]): void {
    proposedGenres.update((list) => [...list, ...genres]);
  },
  async reloadVocabulary(): Promise<void> {
    const vocabulary = (await api.vocabulary()) as Vocabulary;
    data.update((d) => ({ ...d, vocabulary: { ...d.vocabulary, ...vocabulary } }));
  },
  newTag(name: string): Tag {
    return { id: newId(), name, color: null, createdAt: 0, updatedAt: 0 };
  },
  newGenre(name: string): Genre {
    return { id: newId(), name, createdAt: 0, updatedAt: 0 };
  },
  newCategory(name: string, parentId: string | null): Category {
    return { id: newId(), name, parentId, position: nextPosition(get(data).categories, parentId), createdAt: 0, updatedAt: 0 };
  },
};
