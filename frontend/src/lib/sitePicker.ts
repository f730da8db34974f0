// The entries of the site picker: the sites that match the search, grouped by country.
import { fold } from './fold';
import type { LinkSite } from './linkSites';

export interface SiteGroup {
  country: string | null;
  name: string;
  sites: LinkSite[];
}

export interface GroupInput {
  sites: readonly LinkSite[];
  exclude: readonly string[];
  search: string;
  // The region of the library's data language, whose sites come right after the international ones.
  dataCountry: string | null;
  countryName: (country: string | null) => string;
  collator: Intl.Collator;
}

// "de-DE" gives "DE"; a language without two upper-case letters after its hyphen gives none.
export function dataCountryOf(language: string | null | undefined): string | null {
  return /^[^-]+-([A-Z]{2})$/.exec(language ?? '')?.[1] ?? null;
}

export function siteGroups({ sites, exclude, search, dataCountry, countryName, collator }: GroupInput): SiteGroup[] {
  const wanted = fold(search.trim());
  const byCountry = new Map<string | null, LinkSite[]>();
  for (const site of sites) {
    if (exclude.includes(site.code)) continue;
    const texts = [site.name, site.code, site.country ? countryName(site.country) : countryName(null)];
    if (wanted !== '' && !texts.some((text) => fold(text).includes(wanted))) continue;
    byCountry.set(site.country, [...(byCountry.get(site.country) ?? []), site]);
  }
  const rank = (country: string | null) => (country === null ? 0 : country === dataCountry ? 1 : 2);
  return [...byCountry.entries()]
    .map(([country, list]) => ({ country, name: countryName(country), sites: [...list].sort((a, b) => b.uses - a.uses) }))
    .sort((a, b) => rank(a.country) - rank(b.country) || collator.compare(a.name, b.name));
}

// The highlight after an arrow key, kept within the entries.
export function movedHighlight(current: number, step: number, count: number): number {
  if (count === 0) return 0;
  return Math.min(count - 1, Math.max(0, current + step));
}
