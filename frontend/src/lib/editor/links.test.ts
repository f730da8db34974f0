import { describe, expect, test } from 'vitest';
import { availableSites, chooseSite, listedLinks, linkAddress, linkName, typeValue, type ExternalId } from './links';

const link = (provider: string, value = '', label: string | null = null): ExternalId => ({ provider, value, label });

describe('rows of the links editor', () => {
  test('tmdb, tmdb_tv and imdb stay out; the rest by link order', () => {
    const links = [link('other', 'x'), link('imdb', 'tt1'), link('allocine', '1'), link('tmdb_tv', '2'), link('letterboxd', 'a')];
    expect(listedLinks(links, ['letterboxd', 'allocine']).map((l) => l.provider)).toEqual(['letterboxd', 'allocine', 'other']);
  });

  test('a site used by another row is not offered; the row keeps its own', () => {
    const own = link('letterboxd', 'a');
    const links = [own, link('allocine', '1')];
    const work = availableSites('work', links, own).map((s) => s.code);
    expect(work).toContain('letterboxd');
    expect(work).not.toContain('allocine');
    expect(work).not.toContain('tmdb');
    expect(availableSites('edition', [link('dvdfr', '1'), link('other')], link('other')).map((s) => s.code)).toEqual([
      'bluray_com',
      'dvdcompare',
    ]);
  });
});

describe('typing and choosing', () => {
  const sites = availableSites('work', [], link('other'));
  test.each([
    ['a Letterboxd address in an Other row', link('other', '', 'Mine'), 'https://letterboxd.com/film/the-matrix/', link('letterboxd', 'the-matrix')],
    ['a TMDB address stays as typed', link('other'), 'https://www.themoviedb.org/movie/603', link('other', 'https://www.themoviedb.org/movie/603')],
    ['an IMDb address stays as typed', link('other'), 'https://www.imdb.com/title/tt0133093/', link('other', 'https://www.imdb.com/title/tt0133093/')],
    ['the row’s own site reads its address', link('allocine', '1'), 'https://www.allocine.fr/film/fichefilm_gen_cfilm=19776.html', link('allocine', '19776')],
    ['plain text stays', link('letterboxd'), 'the-matrix', link('letterboxd', 'the-matrix')],
  ])('%s', (_, row, text, expected) => {
    expect(typeValue(row, text, sites)).toEqual(expected);
  });

  test.each([
    ['an address the new site reads', link('other', 'https://letterboxd.com/film/heat/', 'L'), 'letterboxd', undefined, link('letterboxd', 'heat')],
    ['a value it does not read stays', link('other', 'heat', 'L'), 'letterboxd', undefined, link('letterboxd', 'heat')],
    ['a blank value takes the suggestion', link('other', '  '), 'trakt', () => 'heat-1995', link('trakt', 'heat-1995')],
    ['a blank value without suggestion empties', link('other', ' '), 'trakt', undefined, link('trakt', '')],
    ['back to Other keeps value and label', link('trakt', 'heat', null), 'other', undefined, link('other', 'heat', null)],
  ] as [string, ExternalId, string, ((p: string) => string) | undefined, ExternalId][])('%s', (_, row, site, suggest, expected) => {
    expect(chooseSite(row, site, suggest)).toEqual(expected);
  });
});

describe('address and name of a row', () => {
  test.each([
    [link('letterboxd', 'heat'), false, 'https://letterboxd.com/film/heat/', 'Letterboxd'],
    [link('trakt', 'got'), true, 'https://trakt.tv/shows/got', 'Trakt'],
    [link('other', 'https://www.example.org/page'), false, 'https://www.example.org/page', 'example.org'],
    [link('other', 'https://www.example.org/page', 'My page'), false, 'https://www.example.org/page', 'My page'],
    [link('other', 'javascript:alert(1)'), false, null, 'javascript:alert(1)'],
    [link('other', 'file:///etc/passwd'), false, null, 'file:///etc/passwd'],
    [link('letterboxd', '   '), false, null, 'Letterboxd'],
  ] as [ExternalId, boolean, string | null, string][])('%j', (row, series, address, name) => {
    expect(linkAddress(row, series)).toBe(address);
    expect(linkName(row, series)).toBe(name);
  });
});
