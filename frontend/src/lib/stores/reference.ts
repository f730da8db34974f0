// The reference data (languages, genres, tags, categories, value lists) and what views derive from it.
import { derived, get, writable } from 'svelte/store';
import { api } from '../api';
import { buildCategoryTree, categoryName } from '../categories';
import { categoriesIn, moves } from './referenceOps';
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
  // The genres an import marked new and that are not known yet, kept until the next load.
  propose(genres: readonly { id: string; name: string; isNew?: boolean }[]): void {
    const known = new Set(get(derivedValues).genres.map((g) => g.id));
    const fresh: Genre[] = [];
    for (const g of genres) {
      if (g.isNew !== true || known.has(g.id)) continue;
      known.add(g.id);
      fresh.push({ id: g.id, name: g.name, createdAt: 0, updatedAt: 0 });
    }
    if (fresh.length > 0) proposedGenres.update((list) => [...list, ...fresh]);
  },
  async dropProposed(): Promise<void> {
    if (get(proposedGenres).length > 0) await referenceStore.load();
  },
  categoryChoices(): { value: string; label: string }[] {
    const v = get(derivedValues);
    return v.categoryTree.map((r) => ({ value: r.category.id, label: v.categoryName(r.category.id) ?? r.category.name }));
  },
  categoriesIn(parentId: string | null): Category[] {
    return categoriesIn(get(derivedValues).categoryTree, parentId);
  },
  async addGenre(name: string): Promise<Genre> {
    const saved = (await api.saveGenre({ genre: referenceStore.newGenre(name) })) as Genre;
    data.update((d) => ({ ...d, genres: [...d.genres, saved] }));
    return saved;
  },
  async addTag(name: string): Promise<Tag> {
    const saved = (await api.saveTag({ tag: referenceStore.newTag(name) })) as Tag;
    data.update((d) => ({ ...d, tags: [...d.tags, saved] }));
    return saved;
  },
  async addCategory(name: string, parentId: string | null = null): Promise<Category> {
    const category = { ...referenceStore.newCategory(name, parentId), position: referenceStore.categoriesIn(parentId).length };
    const saved = (await api.saveCategory({ category })) as Category;
    data.update((d) => ({ ...d, categories: [...d.categories, saved] }));
    return saved;
  },
  async saveGenre(genre: Genre): Promise<Genre> {
    const saved = (await api.saveGenre({ genre })) as Genre;
    data.update((d) => ({ ...d, genres: replaced(d.genres, saved) }));
    return saved;
  },
  async saveTag(tag: Tag): Promise<Tag> {
    const saved = (await api.saveTag({ tag })) as Tag;
    data.update((d) => ({ ...d, tags: replaced(d.tags, saved) }));
    return saved;
  },
  async saveCategory(category: Category): Promise<Category> {
    const saved = (await api.saveCategory({ category })) as Category;
    data.update((d) => ({ ...d, categories: replaced(d.categories, saved) }));
    return saved;
  },
  async deleteGenre(id: string): Promise<void> {
    await api.deleteGenre({ id });
    data.update((d) => ({ ...d, genres: d.genres.filter((g) => g.id !== id) }));
  },
  async deleteTag(id: string): Promise<void> {
    await api.deleteTag({ id });
    data.update((d) => ({ ...d, tags: d.tags.filter((g) => g.id !== id) }));
  },
  // The core moves the sub-categories and the works: the fresh tree is read back.
  async deleteCategory(id: string): Promise<void> {
    await api.deleteCategory({ id });
    const answer = await api.referenceData();
    data.update((d) => ({ ...d, categories: answer.categories }));
  },
  async putCategoryIn(category: Category, parentId: string | null): Promise<Category> {
    const position = referenceStore.categoriesIn(parentId).filter((c) => c.id !== category.id).length;
    return referenceStore.saveCategory({ ...category, parentId, position });
  },
  // Saves, one after the other, only the siblings whose position changes.
  async moveCategory(id: string, step: -1 | 1): Promise<void> {
    const category = get(data).categories.find((c) => c.id === id);
    if (!category) return;
    for (const moved of moves(referenceStore.categoriesIn(category.parentId ?? null), id, step)) {
      await referenceStore.saveCategory(moved);
    }
  },
};

function replaced<T extends { id: string }>(list: readonly T[], saved: T): T[] {
  return list.some((x) => x.id === saved.id) ? list.map((x) => (x.id === saved.id ? saved : x)) : [...list, saved];
}
