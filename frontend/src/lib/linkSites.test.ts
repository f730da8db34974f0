import { describe, expect, test } from 'vitest';
import {
  chosenLinkSites,
  defaultSites,
  encodeValue,
  linkCountry,
  linkSites,
  linksForSites,
  offeredLinkSites,
  recognise,
  siteAddress,
  siteCode,
  siteOf,
  suggestedLinkSites,
} from './linkSites';

const site = (code: string) => {
  const s = siteOf(code);
  if (!s) throw new Error(code);
  return s;
};

describe('the table', () => {
  test('44 sites, the first seven the defaults, each code once', () => {
    expect(linkSites).toHaveLength(44);
    expect(defaultSites).toEqual(['tmdb', 'imdb', 'tvdb', 'wikidata', 'letterboxd', 'rottentomatoes', 'metacritic']);
    expect(new Set(linkSites.map((s) => s.code)).size).toBe(44);
  });

  test('inside each country, sites by uses from the largest', () => {
    const byCountry = new Map<string, number[]>();
    for (const s of linkSites) byCountry.set(s.country ?? '', [...(byCountry.get(s.country ?? '') ?? []), s.uses]);
    const intl = linkSites.filter((s) => s.country === null).sort((a, b) => b.uses - a.uses).map((s) => s.code);
    expect(intl.slice(0, 4)).toEqual(['imdb', 'trakt', 'tmdb', 'letterboxd']);
    expect(intl.at(-1)).toBe('wikidata');
    const de = linkSites.filter((s) => s.country === 'DE').sort((a, b) => b.uses - a.uses).map((s) => s.code);
    expect(de).toEqual(['filmportal', 'ofdb', 'moviepilot', 'filmdienst', 'synchronkartei', 'cinema_de']);
  });

  test('a series code stands for its site', () => {
    expect(siteCode('tmdb_tv')).toBe('tmdb');
    expect(siteCode('unknown')).toBe('unknown');
  });
});

describe('chosen sites', () => {
  test.each([
    [[], defaultSites],
    [[{ site: 'tmdb', complete: false }], []],
    [[{ site: 'allocine', complete: true }, { site: 'nope', complete: true }, { site: 'allocine', complete: true }], ['allocine']],
    [[{ site: 'imdb', complete: true }, { site: 'tmdb', complete: false }, null, 'x'], ['imdb']],
  ] as [unknown[], string[]][])('%j', (links, expected) => {
    expect(chosenLinkSites(links)).toEqual(expected);
  });
});

describe('pasted addresses', () => {
  test.each([
    ['letterboxd', 'https://letterboxd.com/film/the-matrix/', 'the-matrix'],
    ['letterboxd', 'letterboxd.com/film/the-matrix/', null],
    ['letterboxd', 'https://evil-letterboxd.com/film/x/', null],
    ['letterboxd', 'https://evil.example/x.letterboxd.com/film/the-matrix/', null],
    ['letterboxd', 'https://www.letterboxd.com/film/the-matrix/', 'the-matrix'],
    ['imdb', 'https://www.imdb.com/fr/title/tt0133093/?ref_=x', 'tt0133093'],
    ['tmdb', 'https://www.themoviedb.org/tv/1399-game-of-thrones', '1399'],
    ['allocine', 'https://www.allocine.fr/series/ficheserie_gen_cserie=7157.html', '7157'],
    ['rottentomatoes', 'https://www.rottentomatoes.com/m/matrix', 'm/matrix'],
    ['letterboxd', 'the-matrix', null],
  ])('%s reads %s', (code, text, expected) => {
    expect(recognise(site(code), text)).toBe(expected);
  });
});

describe('addresses from a template', () => {
  test.each([
    ['letterboxd', ' the-matrix ', false, 'https://letterboxd.com/film/the-matrix/'],
    ['tmdb', '1399', true, 'https://www.themoviedb.org/tv/1399'],
    ['tmdb', '603', false, 'https://www.themoviedb.org/movie/603'],
    ['letterboxd', 'x?y#z', false, 'https://letterboxd.com/film/x%3Fy%23z/'],
    ['imdb', '../../evil', false, null],
    ['imdb', 'tt1/./x', false, null],
    ['letterboxd', '', false, null],
    ['netflix', '@evil.example', false, 'https://www.netflix.com/title/%40evil.example'],
  ])('%s with %j', (code, value, series, expected) => {
    const address = siteAddress(site(code), value, series);
    expect(address).toBe(expected);
    if (address) expect(new URL(address).host).toBe(new URL(site(code).url.replace('$1', 'x')).host);
  });

  test('each piece of a value is encoded, the slashes between kept', () => {
    expect(encodeValue('m/l’été meurtrier')).toBe('m/l%E2%80%99%C3%A9t%C3%A9%20meurtrier');
  });
});

describe('welcome suggestions', () => {
  test.each([
    ['FR', null, 'FR'],
    ['FR', 'DE', 'FR'],
    ['ZZ', 'DE', 'DE'],
    [null, 'DE', 'DE'],
    ['US', 'DE', 'US'],
    ['ZZ', 'BR', null],
    [null, null, null],
  ] as const)('user country %j, data language region %j: %j', (user, region, country) => {
    expect(linkCountry(user, region)).toBe(country);
  });

  test('a library that never chose: the defaults and the three most used sites of the country', () => {
    expect(suggestedLinkSites([], 'DE')).toEqual([...defaultSites, 'filmportal', 'ofdb', 'moviepilot']);
    expect(suggestedLinkSites([], null)).toEqual(defaultSites);
    expect(offeredLinkSites(['imdb', 'kinopoisk'], 'CZ')).toEqual([...defaultSites, 'csfd', 'kinobox', 'fdb', 'kinopoisk']);
  });

  test.each([
    [['tmdb', 'imdb', 'allocine'], ['allocine', 'tmdb'], [{ site: 'tmdb', complete: true }, { site: 'allocine', complete: true }]],
    [['tmdb', 'imdb'], [], [{ site: 'tmdb', complete: false }]],
    [['tmdb'], ['kinopoisk'], [{ site: 'tmdb', complete: false }]],
  ] as [string[], string[], unknown[]][])('saving %j with %j chosen', (offered, chosen, links) => {
    expect(linksForSites(offered, chosen)).toEqual(links);
    // What was saved reads back as the same choice.
    expect(suggestedLinkSites(links, null)).toEqual(offered.filter((c) => chosen.includes(c)));
  });
});
