import { describe, expect, test } from 'vitest';
import { linkSites, recognise, siteAddress } from './linkSites';
import { dataCountryOf, movedHighlight, siteGroups } from './sitePicker';

const regions = new Intl.DisplayNames(['en'], { type: 'region' });
const countryName = (c: string | null) => (c ? (regions.of(c) ?? c) : 'International');
const groups = (search: string, dataCountry: string | null, exclude: string[] = []) =>
  siteGroups({ sites: linkSites, exclude, search, dataCountry, countryName, collator: new Intl.Collator('en') });

describe('site picker groups', () => {
  test('international, then the data language country, then the others by name', () => {
    const g = groups('', dataCountryOf('de-DE'));
    expect(g.slice(0, 4).map((x) => x.country)).toEqual([null, 'DE', 'CN', 'CZ']);
    expect(g[0]?.sites.slice(0, 3).map((s) => s.code)).toEqual(['imdb', 'trakt', 'tmdb']);
    expect(g[1]?.sites.map((s) => s.code)).toEqual(['filmportal', 'ofdb', 'moviepilot', 'filmdienst', 'synchronkartei', 'cinema_de']);
    const rest = g.slice(2).map((x) => x.name);
    expect(rest).toEqual([...rest].sort((a, b) => a.localeCompare(b, 'en')));
    expect(g.flatMap((x) => x.sites)).toHaveLength(44);
  });

  test.each([
    ['allocine', ['allocine']],
    ['ALLOCINÉ', ['allocine']],
    ['germ', ['filmportal', 'ofdb', 'moviepilot', 'filmdienst', 'synchronkartei', 'cinema_de']],
    ['csfd', ['csfd']],
    ['zzz', []],
  ])('search %j', (search, codes) => {
    expect(groups(search, null).flatMap((x) => x.sites.map((s) => s.code))).toEqual(codes);
  });

  test('left-out sites are not offered', () => {
    expect(groups('', null, ['imdb', 'tmdb'])[0]?.sites.map((s) => s.code)).not.toContain('imdb');
  });

  test.each([
    ['de-DE', 'DE'],
    ['pt-BR', 'BR'],
    ['de', null],
    ['de-de', null],
    [null, null],
  ])('data country of %j', (language, country) => {
    expect(dataCountryOf(language)).toBe(country);
  });

  test.each([
    [0, -1, 5, 0],
    [4, 1, 5, 4],
    [2, 1, 5, 3],
    [0, 1, 0, 0],
  ])('highlight %d moved by %d among %d', (from, step, count, to) => {
    expect(movedHighlight(from, step, count)).toBe(to);
  });
});

describe('site addresses', () => {
  // Every example, and each series example, read back from the address its template gives.
  const examples = linkSites.flatMap((site) => [
    [site.code, false, site.example] as const,
    ...(site.series?.example ? [[site.code, true, site.series.example] as const] : []),
  ]);
  test.each(examples)('%s (series %s): %s', (code, series, example) => {
    const site = linkSites.find((s) => s.code === code);
    if (!site) throw new Error(code);
    const address = siteAddress(site, example, series);
    expect(address).not.toBeNull();
    expect(recognise(site, address as string)).toBe(example);
  });

  test.each(['a/b', 'x?y=1', 'x#top', 'a/b?c=d#e', '%2e%2e/x', '..', 'a/../../b'])('%j stays inside the path of every site', (value) => {
    for (const site of linkSites) {
      const template = new URL(site.url.replace('$1', 'VALUE'));
      const written = siteAddress(site, value);
      if (value.split('/').includes('..')) {
        expect(written).toBeNull();
        continue;
      }
      const address = new URL(written as string);
      expect(address.host).toBe(template.host);
      expect(address.hash).toBe('');
      expect([...address.searchParams.keys()]).toEqual([...template.searchParams.keys()]);
      if (template.search === '') expect(address.search).toBe('');
      expect(address.pathname.startsWith(template.pathname.split('VALUE')[0] as string)).toBe(true);
    }
  });
});
