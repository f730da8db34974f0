// The duplicate report as the core answers it, and the entry a merge keeps at first.
export interface DuplicateWork {
  id: string;
  originalTitle: string;
  year: number | null;
  reasons: string[];
  movie: boolean;
  editions: number;
}

export interface DuplicateEdition {
  id: string;
  workId: string | null;
  workTitle: string | null;
  label: string | null;
  medium: string;
  eanUpc: string | null;
}

export interface DuplicateReport {
  works: DuplicateWork[][];
  editions: DuplicateEdition[][];
}

// The most editions; the first of the group among equals.
export function keptAtFirst(group: readonly DuplicateWork[]): string | null {
  let best: DuplicateWork | null = null;
  for (const w of group) if (!best || w.editions > best.editions) best = w;
  return best?.id ?? null;
}

export const canMerge = (group: readonly DuplicateWork[]) => group.length > 1 && group.every((w) => w.movie);

export function editionText(e: DuplicateEdition): string {
  return [e.workTitle, e.label ?? e.medium].filter((x): x is string => !!x).join(' — ');
}

export const workText = (w: DuplicateWork) => (w.year === null || w.year === undefined ? w.originalTitle : `${w.originalTitle} (${w.year})`);
