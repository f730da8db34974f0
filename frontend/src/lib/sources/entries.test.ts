import { describe, expect, it } from 'vitest';
import { importEntries, knownId, linkStep, parseId, parseLink, profileEntries, sourceEntry, type EntryTexts } from './entries';

const fixture = sourceEntry({
  id: 'filmdb',
  name: 'FilmDB',
  ready: true,
  idPattern: '^\\d+$',
  linkPattern: 'filmdb\\.example/movie/(\\d+)',
  seriesLinkPattern: 'filmdb\\.example/tv/(\\d+)',
  movieProvider: 'filmdb',
  seriesProvider: 'filmdb_tv',
});
const movieOnly = sourceEntry({ id: 'm', name: 'M', ready: true, linkPattern: 'm\\.example/(\\w*)', idPattern: '^tt\\d+$' });

describe('links and ids in a query', () => {
  const cases: { source: typeof fixture; query: string; link: ReturnType<typeof parseLink>; id: string | null }[] = [
    { source: fixture, query: ' https://filmdb.example/tv/77 ', link: { id: '77', kind: 'series' }, id: null },
    { source: fixture, query: 'HTTPS://FILMDB.EXAMPLE/MOVIE/12', link: { id: '12', kind: 'movie' }, id: null },
    // A series link inside a movie-looking text still counts as a series: series are tried first.
    { source: fixture, query: 'filmdb.example/tv/5?from=filmdb.example/movie/6', link: { id: '5', kind: 'series' }, id: null },
    { source: fixture, query: '  603 ', link: null, id: '603' },
    { source: movieOnly, query: 'm.example/abc', link: { id: 'abc', kind: null }, id: null },
    // An empty first group is no link.
    { source: movieOnly, query: 'm.example/', link: null, id: null },
    // The id pattern keeps its case.
    { source: movieOnly, query: 'TT0133093', link: null, id: null },
    { source: movieOnly, query: 'tt0133093', link: null, id: 'tt0133093' },
    { source: fixture, query: `${'1'.repeat(2049)}`, link: null, id: null },
  ];
  it.each(cases)('$query', ({ source, query, link, id }) => {
    expect(parseLink(source, query)).toEqual(link);
    expect(parseId(source, query)).toBe(id);
  });

  it('leaves a pattern that does not compile out', () => {
    const broken = sourceEntry({ id: 'x', name: 'X', ready: true, linkPattern: '(', idPattern: '[' });
    expect(broken.linkPattern).toBeNull();
    expect(parseLink(broken, '(')).toBeNull();
    expect(parseId(broken, '[')).toBeNull();
  });

  const steps: { query: string; kind: 'movie' | 'series'; canSwitch: boolean; step: ReturnType<typeof linkStep> }[] = [
    { query: 'filmdb.example/tv/7', kind: 'movie', canSwitch: false, step: { go: 'refuse', link: 'series' } },
    { query: 'filmdb.example/movie/7', kind: 'series', canSwitch: false, step: { go: 'refuse', link: 'movie' } },
    { query: 'filmdb.example/tv/7', kind: 'movie', canSwitch: true, step: { go: 'fetch', id: '7', kind: 'series' } },
    { query: 'filmdb.example/movie/7', kind: 'movie', canSwitch: false, step: { go: 'fetch', id: '7', kind: 'movie' } },
    { query: 'Heat', kind: 'movie', canSwitch: false, step: { go: 'search' } },
  ];
  it.each(steps)('$query as $kind, switch $canSwitch', ({ query, kind, canSwitch, step }) =>
    expect(linkStep(fixture, query, kind, canSwitch)).toEqual(step),
  );
  it('a link of a source without series links keeps the current kind', () =>
    expect(linkStep(movieOnly, 'm.example/q', 'series', false)).toEqual({ go: 'fetch', id: 'q', kind: 'series' }));
});

describe('entries', () => {
  it('reads a source entry: placeholder, availability and its reason', () => {
    const e = sourceEntry({ id: 'a', name: 'A', ready: false, needs: 'setting', searchHint: '' });
    expect([e.available, e.needs, e.searchPlaceholder]).toEqual([false, 'setting', 'A']);
  });

  it('knows the id under the provider of the kind, an empty value counting as none', () => {
    const ids = [
      { provider: 'filmdb', value: '' },
      { provider: 'filmdb_tv', value: '88' },
    ];
    expect(knownId(ids, fixture, 'movie')).toBeNull();
    expect(knownId(ids, fixture, 'series')).toBe('88');
  });

  const t: EntryTexts = {
    needsSetting: 'key',
    needsPreparation: 'prep',
    notInstalled: 'off',
    importFrom: (n) => `Import from ${n}`,
    profileItem: (p, s) => `${p} — ${s}`,
  };
  const other = sourceEntry({ id: 'other', name: 'Other', ready: false, needs: 'preparation' });
  const profiles = profileEntries(
    [
      { id: 'p1', name: 'Series', kind: 'series', sources: ['filmdb', 'other'] },
      { id: 'p2', name: 'Both', kind: 'both', sources: ['gone', 'filmdb'] },
      { id: 'p3', name: 'Waiting', kind: 'movie', sources: ['other', 'filmdb'] },
    ],
    [fixture, other],
  );

  it('offers one button for one source without an applicable profile', () => {
    const { single, menu } = importEntries([fixture], profiles.slice(0, 1), 'movie', false, t);
    expect(single?.label).toBe('Import from FilmDB…');
    expect(menu).toEqual([]);
    expect(importEntries([], profiles, 'movie', false, t)).toEqual({ single: null, menu: [] });
  });

  it('lists sources then the applicable profiles, the first set apart, with the reasons of disabled items', () => {
    const { single, menu } = importEntries([fixture, other], profiles, 'movie', false, t);
    expect(single).toBeNull();
    expect(menu.map((m) => [m.label, m.disabled, m.tooltip, m.separator])).toEqual([
      ['FilmDB', false, '', false],
      ['Other', true, 'prep', false],
      ['Both — FilmDB', true, 'off', true],
      ['Waiting — Other › FilmDB', true, 'prep', false],
    ]);
    // A work never saved takes every profile.
    expect(importEntries([fixture], profiles, 'movie', true, t).menu).toHaveLength(4);
  });
});
