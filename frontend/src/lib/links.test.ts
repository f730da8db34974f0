import { describe, expect, test } from 'vitest';
import { addedNames, addMissingLinks, completeWorkLinks, hasLookupId, workProviders, type ExternalIdRecord } from './links';

const id = (provider: string, value: string, label: string | null = null): ExternalIdRecord => ({ provider, value, label });
const answer = (pairs: [string, string][]) => pairs.map(([provider, value]) => ({ provider, value, label: null }));

// What Wikidata answers for The Matrix: every site it knows, in the table's order.
const matrix = answer([
  ['wikidata', 'Q83495'],
  ['tmdb', '603'],
  ['imdb', 'tt0133093'],
  ['tvdb', '169'],
  ['letterboxd', 'the-matrix'],
  ['rottentomatoes', 'm/matrix'],
  ['metacritic', 'movie/the-matrix'],
  ['trakt', 'the-matrix-1999'],
  ['allocine', '19776'],
  ['filmaffinity', '161026'],
]);

describe('completeWorkLinks', () => {
  const cases: {
    name: string;
    kind: string;
    ids: ExternalIdRecord[];
    links: unknown[];
    answered: ReturnType<typeof answer>;
    added: string[];
    found: boolean;
  }[] = [
    {
      name: 'the default sites when none were chosen',
      kind: 'movie',
      ids: [id('imdb', 'tt0133093')],
      links: [],
      answered: matrix,
      added: ['tmdb', 'tvdb', 'wikidata', 'letterboxd', 'rottentomatoes', 'metacritic'],
      found: true,
    },
    {
      name: 'only the completed entries',
      kind: 'movie',
      ids: [id('tmdb', '603')],
      links: [
        { site: 'trakt', complete: true },
        { site: 'imdb', complete: false },
      ],
      answered: matrix,
      added: ['trakt'],
      found: true,
    },
    {
      name: 'no site chosen adds nothing',
      kind: 'movie',
      ids: [id('tmdb', '603')],
      links: [{ site: 'tmdb', complete: false }],
      answered: matrix,
      added: [],
      found: true,
    },
    {
      name: 'the order of the chosen sites, then the answer order within a site',
      kind: 'series',
      ids: [id('imdb', 'tt0944947')],
      links: [
        { site: 'allocine', complete: true },
        { site: 'nowhere', complete: true },
        { site: 'tmdb', complete: true },
        { site: 'allocine', complete: true },
      ],
      answered: answer([
        ['tmdb_tv', '1399'],
        ['tmdb', '1'],
        ['allocine', '7157'],
      ]),
      added: ['allocine', 'tmdb_tv', 'tmdb'],
      found: true,
    },
    {
      name: 'a series gains tmdb_tv under the tmdb site',
      kind: 'series',
      ids: [id('imdb', 'tt0944947')],
      links: [{ site: 'tmdb', complete: true }],
      answered: answer([['tmdb_tv', '1399']]),
      added: ['tmdb_tv'],
      found: true,
    },
    {
      name: 'a present provider is never replaced, "other" included',
      kind: 'movie',
      ids: [id('imdb', 'tt9999999', 'mine'), id('other', 'https://example.org/x')],
      links: [
        { site: 'imdb', complete: true },
        { site: 'letterboxd', complete: true },
      ],
      answered: answer([
        ['imdb', 'tt0133093'],
        ['other', 'y'],
        ['letterboxd', '  '],
        ['letterboxd', ' the-matrix '],
      ]),
      added: ['letterboxd'],
      found: true,
    },
    {
      name: 'edition providers are never added',
      kind: 'movie',
      ids: [id('imdb', 'tt0133093')],
      links: [],
      answered: answer([
        ['bluray_com', '1497'],
        ['dvdfr', '60813'],
        ['dvdcompare', '1102'],
      ]),
      added: [],
      found: true,
    },
    { name: 'not found', kind: 'movie', ids: [id('imdb', 'tt0000001')], links: [], answered: [], added: [], found: false },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const sent: unknown[] = [];
      const work = { kind: c.kind, externalIds: c.ids };
      const r = await completeWorkLinks(work, c.links, async (args) => {
        sent.push(args);
        return c.answered;
      });
      expect(sent).toEqual([{ id: 'wikidata', series: c.kind === 'series', ids: c.ids }]);
      expect(r.added).toEqual(c.added);
      expect(r.found).toBe(c.found);
      expect(r.links.slice(0, c.ids.length)).toEqual(c.ids);
      expect(r.links.slice(c.ids.length).map((l) => l.provider)).toEqual(c.added);
      for (const l of r.links.slice(c.ids.length)) {
        expect(l.label).toBeNull();
        expect(l.value).toBe(l.value.trim());
      }
    });
  }

  test('the values added are the trimmed answers', () => {
    const r = addMissingLinks([], answer([['letterboxd', '\tthe-matrix ']]), ['letterboxd']);
    expect(r.links).toEqual([{ provider: 'letterboxd', value: 'the-matrix', label: null }]);
  });
});

describe('the providers', () => {
  test('work providers hold the series code and no edition provider', () => {
    expect(workProviders).toContain('tmdb_tv');
    expect(workProviders).toContain('wikidata');
    for (const p of ['bluray_com', 'dvdfr', 'dvdcompare']) expect(workProviders).not.toContain(p);
  });

  test.each([
    [[id('other', 'https://x')], false],
    [[id('imdb', '  ')], false],
    [[id('letterboxd', 'x'), id('tmdb_tv', '1399')], true],
    [[id('wikidata', 'Q1')], true],
  ])('a lookup id in %j: %s', (ids, expected) => {
    expect(hasLookupId({ kind: 'movie', externalIds: ids })).toBe(expected);
  });

  test('added names show each site once', () => {
    expect(addedNames(['tmdb_tv', 'tmdb', 'imdb'])).toEqual(['TMDB', 'IMDb']);
  });
});
