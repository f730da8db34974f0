// The metadata sources the new-movie dialog offers, their search hits and the poster it imports.

export interface Source {
  id: string;
  name: string;
}

export interface SearchHit {
  id: string;
  title: string;
  originalTitle: string | null;
  year: number | null;
  poster: string | null;
}

/** The sources marked available, in the core's order. */
export function offeredSources(answer: unknown): Source[] {
  if (!Array.isArray(answer)) return [];
  return (answer as Record<string, unknown>[])
    // sources_list says "ready"; "available" is the page's own word for it.
    .filter((s) => typeof s?.id === 'string' && (s.ready === true || s.available === true))
    .map((s) => ({ id: s.id as string, name: typeof s.name === 'string' && s.name !== '' ? s.name : (s.id as string) }));
}

/** A poster address as the core answered it, only when it is an https link. */
export function posterAddress(poster: unknown): string | null {
  if (typeof poster !== 'string') return null;
  try {
    return new URL(poster).protocol === 'https:' ? poster : null;
  } catch {
    return null;
  }
}

// Case, quotes, dashes, ellipses and spacing do not make two titles different.
function plain(text: string): string {
  return text
    .toLowerCase()
    .replace(/[‘’‚‛′`´]/g, "'")
    .replace(/[“”„‟″«»]/g, '"')
    .replace(/[‐‑‒–—―−]/g, '-')
    .replace(/…/g, '...')
    .replace(/\s+/g, ' ')
    .trim();
}

export function differentOriginal(hit: Pick<SearchHit, 'title' | 'originalTitle'>): boolean {
  return typeof hit.originalTitle === 'string' && hit.originalTitle.trim() !== '' && plain(hit.originalTitle) !== plain(hit.title);
}

/** The reference of the first poster a merge offers. */
export function firstPoster(images: unknown): string | null {
  const posters = (images as { posters?: unknown } | null | undefined)?.posters;
  if (!Array.isArray(posters)) return null;
  const first = posters[0] as { reference?: unknown } | undefined;
  return typeof first?.reference === 'string' && first.reference !== '' ? first.reference : null;
}
