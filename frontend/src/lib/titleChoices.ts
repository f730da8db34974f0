// The "Main title" and "Under the title" choices of the work editor: the values offered and what
// each choice stores.
import type { TitleChoice, WorkTitle } from './titles';

export interface ChoiceWork {
  originalTitle: string;
  titles: WorkTitle[];
  mainTitle: TitleChoice | null;
  secondaryTitles: TitleChoice[] | null;
}

export const ORIGINAL = 'original';
export const AUTO = 'auto';
export const NONE = 'none';

export const choiceValue = (c: TitleChoice): string => (c.kind === 'original' ? ORIGINAL : c.id);
export const choiceOf = (value: string): TitleChoice => (value === ORIGINAL ? { kind: 'original' } : { kind: 'title', id: value });

// Only titles with a text can be chosen.
export const offeredTitles = (work: ChoiceWork) => work.titles.filter((t) => t.title.trim() !== '');

function exists(work: ChoiceWork, c: TitleChoice): boolean {
  return c.kind === 'original' || offeredTitles(work).some((t) => t.id === c.id);
}

export function mainValue(work: ChoiceWork): string {
  return work.mainTitle && exists(work, work.mainTitle) ? choiceValue(work.mainTitle) : AUTO;
}

export function mainFrom(value: string): TitleChoice | null {
  return value === AUTO ? null : choiceOf(value);
}

// A stored list whose choices all name missing titles counts as automatic.
function usable(work: ChoiceWork): TitleChoice[] | null {
  const own = work.secondaryTitles;
  if (own === null) return null;
  if (own.length === 0) return [];
  const kept = own.filter((c) => exists(work, c));
  return kept.length === 0 ? null : kept;
}

export function underValue(work: ChoiceWork): string {
  const own = usable(work);
  if (own === null) return AUTO;
  const first = own[0];
  return first ? choiceValue(first) : NONE;
}

export function secondValue(work: ChoiceWork): string | null {
  const second = usable(work)?.[1];
  return second ? choiceValue(second) : null;
}

// What the first choice under the title stores; the second one is kept when it differs.
export function underFrom(value: string, second: string | null): TitleChoice[] | null {
  if (value === AUTO) return null;
  if (value === NONE) return [];
  const list = [choiceOf(value)];
  if (second !== null && second !== value) list.push(choiceOf(second));
  return list;
}

// The second choice ("—" is null) beside the first.
export function besideFrom(first: string, second: string | null): TitleChoice[] {
  return second === null || second === first ? [choiceOf(first)] : [choiceOf(first), choiceOf(second)];
}
