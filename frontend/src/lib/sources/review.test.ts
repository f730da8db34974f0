import { describe, expect, it } from 'vitest';
import { applyMerge, caption, displayValue, preselect, rankOf, toggle, withChoices, type MergeDiff, type MergeResult } from './review';

const texts = {
  seasons: (n: number) => (n === 1 ? '1 season' : `${n} seasons`),
  episodes: (n: number) => (n === 1 ? '1 episode' : `${n} episodes`),
  changes: (a: number, b: number) => `${a} new, ${b} updated`,
  kept: (c: number) => `${c} of your edits kept`,
};

describe('diff values as shown', () => {
  const cases: { field: string; value: string; shown: string }[] = [
    { field: 'overview', value: '', shown: '—' },
    { field: 'certification', value: '12 (FR)', shown: '-12 (France)' },
    { field: 'certification', value: 'TP (FR)', shown: 'All ages (France)' },
    { field: 'certification', value: 'PG-13 (US)', shown: 'PG-13 (United States)' },
    { field: 'certification', value: '16', shown: '16' },
    { field: 'releases', value: '2001-04-25 (FR), 2001-11', shown: 'April 25, 2001 (France), November 2001' },
    { field: 'releases', value: '1999', shown: '1999' },
    { field: 'seasons', value: '1|1', shown: '1 season, 1 episode' },
    { field: 'seasons', value: '2|20|3|1|0', shown: '2 seasons, 20 episodes — 3 new, 1 updated' },
    { field: 'seasons', value: '3|24|0|2|4', shown: '3 seasons, 24 episodes — 0 new, 2 updated, 4 of your edits kept' },
    { field: 'countries', value: 'DE, XQ', shown: 'Germany, XQ' },
    { field: 'originalLanguages', value: 'ja', shown: 'Japanese' },
    { field: 'originalLanguages', value: 'zz', shown: 'zz' },
    { field: 'studios', value: 'A24, Neon', shown: 'A24, Neon' },
  ];
  const names: Record<string, string> = { ja: 'Japanese' };
  it.each(cases)('$field $value', ({ field, value, shown }) =>
    expect(displayValue(field, value, 'en', texts, (c) => names[c] ?? null)).toBe(shown),
  );
});

const diff = (field: string, useRemote = true): MergeDiff => ({
  field,
  local: '',
  remote: '',
  conflict: !useRemote,
  bothChanged: false,
  useRemote,
  sources: ['filmdb'],
});

type W = Record<string, unknown>;
function merge(over: Partial<MergeResult<W>> = {}): MergeResult<W> {
  return {
    hasBase: false,
    local: {},
    remote: {},
    diffs: [],
    imports: [{ work: { source: 'filmdb', originalTitle: 'Heat', poster: '/p2.jpg', backdrop: null }, genres: [], people: [] }],
    images: {
      posters: [
        { source: 'filmdb', reference: '/p1.jpg', preview: 'https://img/p1', language: 'en' },
        { source: 'filmdb', reference: '/p2.jpg', preview: 'https://img/p2', language: null },
      ],
      backdrops: [{ source: 'filmdb', reference: '/b1.jpg', preview: 'https://img/b1', language: null }],
    },
    seasons: [],
    ...over,
  };
}

describe('images', () => {
  it('preselects the current image, else the record\'s own, else the first offered', () => {
    expect(preselect('poster', true, merge())).toEqual(['current']);
    expect(preselect('poster', false, merge())).toEqual(['filmdb|/p2.jpg']);
    expect(preselect('backdrop', false, merge())).toEqual(['filmdb|/b1.jpg']);
    expect(preselect('backdrop', false, merge({ images: { posters: [], backdrops: [] } }))).toEqual([]);
  });

  it('toggles keys at the end and ranks them from 1', () => {
    let s = toggle([], 'a');
    s = toggle(s, 'b');
    s = toggle(s, 'c');
    s = toggle(s, 'a');
    expect(s).toEqual(['b', 'c']);
    expect([rankOf(s, 'c'), rankOf(s, 'a')]).toEqual([2, null]);
  });

  it('captions a tile: main, already there, its language, with the profile source', () => {
    const t = { main: 'Main', alreadyThere: 'Already there', noText: 'No text' };
    const known = new Set(['filmdb|p1.jpg']);
    const [p1, p2] = merge().images.posters;
    const lang = (c: string) => (c === 'en' ? 'English' : c);
    expect(caption(p1!, 1, known, t, lang, null)).toBe('Main');
    expect(caption(p1!, 2, known, t, lang, null)).toBe('Already there');
    expect(caption(p2!, null, known, t, lang, null)).toBe('No text');
    expect(caption(p2!, 3, new Set(), t, lang, 'FilmDB')).toBe('No text · FilmDB');
  });
});

describe('apply', () => {
  const edited: W = {
    certification: '12',
    certificationCountry: 'FR',
    titles: [{ id: 't1', title: 'Mine' }],
    mainTitle: { kind: 'title', id: 't1' },
    secondaryTitles: [],
    overview: 'my words',
    year: 1995,
  };
  const remote: W = {
    certification: 'R',
    certificationCountry: 'US',
    titles: [{ id: 't9', title: 'Theirs' }],
    mainTitle: { kind: 'title', id: 't9' },
    secondaryTitles: [{ kind: 'title', id: 't9' }],
    overview: '',
    year: 1996,
  };
  const diffs = ['certification', 'titles', 'overview', 'year', 'seasons'].map((f) => diff(f));

  it('puts back every member of an unticked field, and only those', () => {
    const work = withChoices(remote, edited, diffs, { certification: false, titles: false, overview: false, year: true });
    expect(work).toEqual({ ...edited, year: 1996 });
    expect(withChoices(remote, edited, diffs, {})).toEqual(remote);
  });

  it('hands back the images in selection order, main only without the current one first, and the seasons when chosen', () => {
    const m = merge({ remote, diffs, seasons: [{ season: {}, episodes: [] }] });
    const applied = applyMerge(m, edited, { seasons: true }, ['filmdb|/p2.jpg', 'filmdb|/p1.jpg'], ['current', 'filmdb|/b1.jpg']);
    expect(applied.images).toEqual([
      { source: 'filmdb', reference: '/p2.jpg', role: 'poster', main: true },
      { source: 'filmdb', reference: '/p1.jpg', role: 'poster', main: false },
      { source: 'filmdb', reference: '/b1.jpg', role: 'backdrop', main: false },
    ]);
    expect(applied.seasons).toEqual(m.seasons);
    expect(applied.imports).toEqual(m.imports);
    expect(applyMerge(m, edited, { seasons: false }, [], []).seasons).toBeNull();
    expect(applyMerge(merge({ diffs }), edited, { seasons: true }, ['current'], []).images).toEqual([]);
  });
});
