// Completing a work's links through the built-in Wikidata extension after a source import.
import { siteCode } from '../linkSites';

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

/** The links found for the configured sites whose provider the work lacks, in the order found. */
export function linksToAdd(have: readonly Link[], found: readonly Link[], sites: readonly string[]): Link[] {
  const present = new Set(have.map((l) => l.provider));
  const out: Link[] = [];
  for (const link of found) {
    if (typeof link?.provider !== 'string' || typeof link.value !== 'string' || link.value.trim() === '') continue;
    if (!sites.includes(siteCode(link.provider)) || present.has(link.provider)) continue;
    present.add(link.provider);
    out.push({ provider: link.provider, value: link.value });
  }
  return out;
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
