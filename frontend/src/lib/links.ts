// Completing a work's external identifiers with what the built-in Wikidata extension finds: only
// identifiers the work lacks, only for the sites chosen in the import settings.
import { api } from './api';
import { chosenLinkSites, linkSites, siteCode, siteOf } from './linkSites';
import { importConfigStore } from './stores/libraryConfig';

export interface ExternalIdRecord {
  provider: string;
  value: string;
  label: string | null;
}

export interface LinkedWork {
  kind: string;
  externalIds: ExternalIdRecord[];
}

export const wikidataId = 'wikidata';

// The providers a work's identifier may have: every site's code, and a series code of its own
// (tmdb_tv). Edition providers are not among them.
export const workProviders: readonly string[] = linkSites.flatMap((s) =>
  s.series?.code ? [s.code, s.series.code] : [s.code],
);

export const lookupProviders: readonly string[] = ['wikidata', 'imdb', 'tmdb', 'tmdb_tv'];

export function completable(work: LinkedWork): boolean {
  return work.kind === 'movie' || work.kind === 'series';
}

export function hasLookupId(work: LinkedWork): boolean {
  return work.externalIds.some((e) => lookupProviders.includes(e.provider) && e.value.trim() !== '');
}

export function wikidataEnabled(list: readonly { id: string; enabled?: boolean }[]): boolean {
  return list.some((e) => e.id === wikidataId && e.enabled === true);
}

// The answered links of the chosen sites, in the order of the sites, then added where missing.
export function addMissingLinks(
  existing: readonly ExternalIdRecord[],
  answered: readonly { provider: string; value: string }[],
  chosen: readonly string[],
): { links: ExternalIdRecord[]; added: string[] } {
  const kept = answered
    .map((link, at) => ({ link, at, rank: chosen.indexOf(siteCode(link.provider)) }))
    .filter((k) => k.rank >= 0)
    .sort((a, b) => a.rank - b.rank || a.at - b.at);
  const present = new Set(existing.map((e) => e.provider));
  const links = [...existing];
  const added: string[] = [];
  for (const { link } of kept) {
    const value = link.value.trim();
    if (value === '' || present.has(link.provider) || !workProviders.includes(link.provider)) continue;
    links.push({ provider: link.provider, value, label: null });
    added.push(link.provider);
    present.add(link.provider);
  }
  return { links, added };
}

export interface Completion {
  links: ExternalIdRecord[];
  added: string[];
  found: boolean;
}

export type LinksCall = (args: { id: string; series: boolean; ids: ExternalIdRecord[] }) => Promise<unknown>;

export async function completeWorkLinks(
  work: LinkedWork,
  chosenLinks: readonly unknown[] = importConfigStore.current().links,
  call: LinksCall = (args) => api.extensionLinks(args),
): Promise<Completion> {
  const answer = await call({ id: wikidataId, series: work.kind === 'series', ids: work.externalIds });
  const answered = Array.isArray(answer) ? (answer as { provider: string; value: string }[]) : [];
  const { links, added } = addMissingLinks(work.externalIds, answered, chosenLinkSites(chosenLinks));
  return { links, added, found: answered.length > 0 };
}

// The display names of the added providers, each once (tmdb_tv shows TMDB's).
export function addedNames(added: readonly string[]): string[] {
  return [...new Set(added.map((p) => siteOf(p)?.name ?? p))];
}
