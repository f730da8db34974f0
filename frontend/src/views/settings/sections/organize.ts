// What the Organize section computes from the references and their usage counts.
import { categoryDescendants, type CategoryRow } from '../../../lib/categories';
import { isCommandError } from '../../../lib/errors';
import type { Messages } from '../../../lib/i18n';
import type { Category } from '../../../lib/types';

export type Counts = Record<string, number>;

export function shownCount(row: CategoryRow, rows: readonly CategoryRow[], counts: Counts, withSubs: boolean): number {
  const own = counts[row.category.id] ?? 0;
  if (!withSubs) return own;
  const ids = categoryDescendants(
    row.category.id,
    rows.map((r) => r.category),
  );
  let sum = 0;
  for (const id of ids) sum += counts[id] ?? 0;
  return sum;
}

export function countLabel(t: Messages, count: number, hasSubs: boolean): string {
  return count === 0 && !hasSubs ? t.organize.unused : t.organize.movies(count);
}

export function usedMessage(t: Messages, count: number): string {
  return count > 0 ? t.organize.used(count) : t.organize.unusedMessage;
}

// Built from the category's own count, its parent's name and its number of sub-categories.
export function categoryDeleteMessage(t: Messages, own: number, parent: string | null, subs: number): string {
  const parts: string[] = [];
  if (own > 0) parts.push(parent === null ? t.organize.used(own) : t.organize.moviesMove(own, parent));
  if (subs > 0) parts.push(t.organize.subsMove(subs) + (parent === null ? t.organize.toFirstLevel : t.organize.toParent(parent)));
  return parts.length === 0 ? t.organize.unusedMessage : parts.join(' ');
}

// The parents a category may move into: never itself nor one below it.
export function inChoices(id: string, categories: readonly Category[], rows: readonly CategoryRow[]): string[] {
  const below = categoryDescendants(id, categories);
  return rows.map((r) => r.category.id).filter((c) => !below.has(c));
}

export function isTaken(failure: unknown): boolean {
  return isCommandError(failure) && Array.isArray(failure.issues)
    && failure.issues.some((i) => i.path === 'name' && i.code === 'duplicate');
}

// Decomposed, marks dropped, lower case, every run of other characters than letters and digits one space.
export function normalise(text: string): string {
  return text
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter((p) => p !== '')
    .join(' ');
}

export interface Publisher {
  name: string;
  editions: number;
}

export const searchAbove = 8;

export function shownPublishers(rows: readonly Publisher[], search: string, collator: Intl.Collator): Publisher[] {
  const wanted = rows.length > searchAbove ? normalise(search) : '';
  return rows.filter((r) => normalise(r.name).includes(wanted)).sort((a, b) => collator.compare(a.name, b.name));
}

// Another row of the same list with the name in other letter case, for a merge.
export function clash<T extends { id?: string; name: string }>(rows: readonly T[], self: T, name: string, locale: string): T | undefined {
  const wanted = name.toLocaleLowerCase(locale);
  return rows.find((r) => r !== self && r.name.toLocaleLowerCase(locale) === wanted);
}
