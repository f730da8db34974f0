// The sites a work or an edition links to: one data file, read here and by the native side.
import table from './linkSites.json';

export interface SiteVariant {
  code?: string;
  property?: string | null;
  url?: string;
  patterns?: string[];
  example?: string;
}

export interface LinkSite {
  code: string;
  name: string;
  country: string | null;
  default: boolean;
  uses: number;
  property: string | null;
  url: string;
  patterns: string[];
  example: string;
  series?: SiteVariant;
}

export const linkSites: readonly LinkSite[] = table as LinkSite[];

// Edition links have sites of their own, outside the table of work sites.
export const editionSites: readonly LinkSite[] = [
  {
    code: 'bluray_com',
    name: 'Blu-ray.com',
    country: null,
    default: false,
    uses: 0,
    property: null,
    url: 'https://www.blu-ray.com/movies/-/$1/',
    patterns: ['blu-ray\\.com/(?:movies|dvd)/[^/]+/(\\d+)'],
    example: '1497',
  },
  {
    code: 'dvdfr',
    name: 'DVDfr',
    country: null,
    default: false,
    uses: 0,
    property: null,
    url: 'https://www.dvdfr.com/dvd/f$1.html',
    patterns: ['dvdfr\\.com/dvd/[a-z]?(\\d+)'],
    example: '60813',
  },
  {
    code: 'dvdcompare',
    name: 'DVDCompare',
    country: null,
    default: false,
    uses: 0,
    property: null,
    url: 'https://www.dvdcompare.net/comparisons/film.php?fid=$1',
    patterns: ['dvdcompare\\.net/comparisons/film\\.php\\?fid=(\\d+)'],
    example: '1102',
  },
];

const byCode = new Map<string, LinkSite>();
for (const site of [...linkSites, ...editionSites]) {
  byCode.set(site.code, site);
  if (site.series?.code) byCode.set(site.series.code, site);
}

// A series code stands for its site wherever sites are compared.
export function siteOf(code: string): LinkSite | undefined {
  return byCode.get(code);
}

export function siteCode(code: string): string {
  return siteOf(code)?.code ?? code;
}

export const defaultSites: readonly string[] = linkSites.filter((s) => s.default).map((s) => s.code);

export interface LinkEntry {
  site: string;
  complete: boolean;
}

// Empty means the defaults; otherwise the completed entries that the table knows, each once.
export function chosenLinkSites(links: readonly unknown[]): string[] {
  if (links.length === 0) return [...defaultSites];
  const out: string[] = [];
  for (const entry of links) {
    const { site, complete } = (entry ?? {}) as Partial<LinkEntry>;
    if (complete !== true || typeof site !== 'string') continue;
    const known = linkSites.find((s) => s.code === site);
    if (known && !out.includes(known.code)) out.push(known.code);
  }
  return out;
}

function variant(site: LinkSite, series: boolean): { url: string; patterns: string[]; example: string } {
  const v = series ? site.series : undefined;
  return { url: v?.url ?? site.url, patterns: v?.patterns ?? site.patterns, example: v?.example ?? site.example };
}

export function exampleId(site: LinkSite, series = false): string {
  return variant(site, series).example;
}

function webAddress(text: string): URL | null {
  try {
    const url = new URL(text.trim());
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.host !== '' ? url : null;
  } catch {
    return null;
  }
}

export function isWebAddress(text: string): boolean {
  return webAddress(text) !== null;
}

// The identifier a pasted page address holds for this site, trying the series pages too.
export function recognise(site: LinkSite, text: string): string | null {
  const address = webAddress(text);
  if (!address) return null;
  const rest = `${address.host}${address.pathname}${address.search}`;
  for (const pattern of [...site.patterns, ...(site.series?.patterns ?? [])]) {
    // Each pattern starts with the site's host; only subdomains may stand before it.
    const m = new RegExp(`^(?:[^/]*\\.)?${pattern}`, 'i').exec(rest);
    if (m?.[1]) return safeDecode(m[1]);
  }
  return null;
}

function safeDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// Each piece of the value is percent-encoded, so a value can neither leave the site's page
// nor add a query or a fragment of its own; a comma is left as it is, some sites' ids hold one.
export function encodeValue(value: string): string {
  return value
    .split('/')
    .map((part) => encodeURIComponent(part).replaceAll('%2C', ','))
    .join('/');
}

// A "." or ".." piece, even percent-encoded, is resolved by every address parser and would climb
// out of the site's page: such a value has no address.
function climbs(value: string): boolean {
  return value.split('/').some((part) => part === '.' || part === '..');
}

export function siteAddress(site: LinkSite, value: string, series = false): string | null {
  const trimmed = value.trim();
  if (trimmed === '' || climbs(trimmed)) return null;
  return variant(site, series).url.replace('$1', encodeValue(trimmed));
}

// The sites of one country, most used first.
export function countrySites(country: string | null): string[] {
  if (!country) return [];
  return linkSites
    .filter((s) => s.country === country)
    .sort((a, b) => b.uses - a.uses)
    .map((s) => s.code);
}

// The user's own country when the table has sites of it, else the region of the data language.
export function linkCountry(userCountry: string | null, dataLanguageRegion: string | null): string | null {
  if (userCountry && countrySites(userCountry).length > 0) return userCountry;
  return dataLanguageRegion && countrySites(dataLanguageRegion).length > 0 ? dataLanguageRegion : null;
}

// A library that never chose gets the defaults and its country's three most used sites.
export function suggestedLinkSites(links: readonly unknown[], country: string | null): string[] {
  if (links.length > 0) return chosenLinkSites(links);
  return [...defaultSites, ...countrySites(country).slice(0, 3)];
}

export function offeredLinkSites(chosen: readonly string[], country: string | null): string[] {
  return [...new Set([...defaultSites, ...countrySites(country), ...chosen])];
}

// An empty choice is kept as one incomplete entry, so that it is not taken for a library that never chose.
export function linksForSites(offered: readonly string[], chosen: readonly string[]): LinkEntry[] {
  const kept = offered.filter((code) => chosen.includes(code));
  if (kept.length === 0) return [{ site: defaultSites[0] ?? 'tmdb', complete: false }];
  return kept.map((site) => ({ site, complete: true }));
}
