// Completing a work's links through the built-in Wikidata extension after a source import.
const anchors = ['wikidata', 'imdb', 'tmdb', 'tmdb_tv'];

export interface Link {
  provider: string;
  value: string;
}

/** Whether the completion runs: asked for, a movie or a series, Wikidata on, and an id it can start from. */
export function wantsCompletion(completeLinks: boolean, work: { kind: string; externalIds: readonly Link[] }, wikidataOn: boolean): boolean {
  if (!completeLinks || !wikidataOn || (work.kind !== 'movie' && work.kind !== 'series')) return false;
  return work.externalIds.some((e) => anchors.includes(e.provider) && e.value.trim() !== '');
}

export type Completion = { found: false } | { found: true; added: string[] };

export function completionNotice(
  result: Completion,
  names: (provider: string) => string,
  t: { linksAdded: (names: string) => string; nothingNew: string; notFound: string },
): string {
  if (!result.found) return t.notFound;
  return result.added.length === 0 ? t.nothingNew : t.linksAdded(result.added.map(names).join(', '));
}
