// The links editor's rules: which links it lists, what choosing a site or typing a value does,
// and the address and name of a row.
import { linkOrder } from '../linkOrder';
import { editionSites, isWebAddress, linkSites, recognise, siteAddress, siteCode, siteOf, type LinkSite } from '../linkSites';

export interface ExternalId {
  provider: string;
  value: string;
  label: string | null;
}

export type LinkScope = 'work' | 'edition';

// These have fields of their own in the work editor.
export const ownFieldProviders: readonly string[] = ['tmdb', 'tmdb_tv', 'imdb'];

export const otherSite = 'other';

export function listedLinks(links: readonly ExternalId[], chosen: readonly string[]): ExternalId[] {
  return linkOrder(
    links.filter((l) => !ownFieldProviders.includes(l.provider)),
    chosen,
  );
}

// The sites a row may take: those of its scope not used by another row, plus its own.
export function availableSites(scope: LinkScope, links: readonly ExternalId[], own: ExternalId): LinkSite[] {
  const used = new Set(links.filter((l) => l !== own).map((l) => siteCode(l.provider)));
  const pool = scope === 'work' ? linkSites.filter((s) => !ownFieldProviders.includes(s.code)) : editionSites;
  const ownSite = siteOf(own.provider)?.code;
  return pool.filter((s) => !used.has(s.code) || s.code === ownSite);
}

function isBlank(text: string): boolean {
  return text.trim() === '';
}

export function chooseSite(
  link: ExternalId,
  site: string,
  suggest?: (provider: string) => string | undefined,
): ExternalId {
  if (site === otherSite) return { ...link, provider: site };
  const known = siteOf(site);
  let value = link.value;
  const read = known ? recognise(known, value) : null;
  if (read !== null) value = read;
  else if (isBlank(value)) value = suggest?.(site) ?? '';
  return { provider: site, value, label: null };
}

export function typeValue(link: ExternalId, text: string, available: readonly LinkSite[]): ExternalId {
  const own = link.provider === otherSite ? undefined : siteOf(link.provider);
  const read = own ? recognise(own, text) : null;
  if (read !== null) return { ...link, value: read };
  for (const site of available) {
    if (site === own) continue;
    const id = recognise(site, text);
    if (id !== null) return { provider: site.code, value: id, label: null };
  }
  return { ...link, value: text };
}

export function linkAddress(link: ExternalId, series: boolean): string | null {
  if (isBlank(link.value)) return null;
  if (link.provider === otherSite) return isWebAddress(link.value) ? link.value.trim() : null;
  const site = siteOf(link.provider);
  if (!site) return null;
  const isSeriesCode = site.series?.code === link.provider;
  return siteAddress(site, link.value, series || isSeriesCode);
}

/** A web address named by its host ("youtube.com"); null for no address or one that does not parse. */
export function addressName(address: string | null | undefined): string | null {
  if (!address) return null;
  try {
    return new URL(address.trim()).host.replace(/^www\./, '') || null;
  } catch {
    return null;
  }
}

export function linkName(link: ExternalId, series: boolean): string {
  if (link.provider !== otherSite) return siteOf(link.provider)?.name ?? link.provider;
  if (link.label && !isBlank(link.label)) return link.label;
  const address = linkAddress(link, series);
  return addressName(address) ?? link.value;
}
