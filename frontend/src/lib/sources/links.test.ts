import { describe, expect, it } from 'vitest';
import { addMissingLinks } from '../links';
import { completionNotice, wantsCompletion } from './links';

describe('links completion', () => {
  const cases: { name: string; on: boolean; kind: string; ids: { provider: string; value: string }[]; wants: boolean }[] = [
    { name: 'a movie with an imdb id', on: true, kind: 'movie', ids: [{ provider: 'imdb', value: 'tt0113277' }], wants: true },
    { name: 'a blank anchor', on: true, kind: 'movie', ids: [{ provider: 'tmdb', value: '  ' }], wants: false },
    { name: 'no anchor', on: true, kind: 'series', ids: [{ provider: 'letterboxd', value: 'heat' }], wants: false },
    { name: 'Wikidata turned off', on: false, kind: 'movie', ids: [{ provider: 'wikidata', value: 'Q1' }], wants: false },
    { name: 'an episode', on: true, kind: 'episode', ids: [{ provider: 'wikidata', value: 'Q1' }], wants: false },
  ];
  it.each(cases)('$name', ({ on, kind, ids, wants }) => expect(wantsCompletion(true, { kind, externalIds: ids }, on)).toBe(wants));
  it('never runs when the library turned it off', () =>
    expect(wantsCompletion(false, { kind: 'movie', externalIds: [{ provider: 'imdb', value: 'tt1' }] }, true)).toBe(false));

  it('adds only the configured sites the work lacks, once each', () => {
    const have = [{ provider: 'imdb', value: 'tt1', label: null }];
    const found = [
      { provider: 'imdb', value: 'tt2' },
      { provider: 'wikidata', value: 'Q1' },
      { provider: 'wikidata', value: 'Q2' },
      { provider: 'nowhere', value: 'x' },
    ];
    expect(addMissingLinks(have, found, ['imdb', 'wikidata'])).toEqual({
      links: [{ provider: 'imdb', value: 'tt1', label: null }, { provider: 'wikidata', value: 'Q1', label: null }],
      added: ['wikidata'],
    });
  });

  it('says what it did', () => {
    const t = { linksAdded: (n: string) => `Links added: ${n}. Save to keep them.`, nothingNew: 'Nothing new on Wikidata.', notFound: 'Not found on Wikidata.' };
    const names = (p: string) => p.toUpperCase();
    expect(completionNotice({ found: true, added: ['imdb', 'wikidata'] }, names, t)).toBe('Links added: IMDB, WIKIDATA. Save to keep them.');
    expect(completionNotice({ found: true, added: [] }, names, t)).toBe('Nothing new on Wikidata.');
    expect(completionNotice({ found: false }, names, t)).toBe('Not found on Wikidata.');
  });
});
