import { describe, expect, it } from 'vitest';
import { counterText, panelStatus, seriesFallback, sideToSave, sureMatch, type Hit, type MatchedWork } from './matching';

const hit = (id: string, title: string, year: number | null, originalTitle: string | null = null): Hit => ({
  id,
  title,
  originalTitle,
  year,
});
const work = (originalTitle: string, year: number | null, titles: string[] = []): MatchedWork => ({
  originalTitle,
  year,
  titles: titles.map((title) => ({ title })),
});

describe('sure match', () => {
  const cases: { name: string; work: MatchedWork; hits: Hit[]; match: string | null }[] = [
    { name: 'a lone hit one year off', work: work('Heat', 1995), hits: [hit('1', 'Other', 1996)], match: '1' },
    { name: 'a lone hit two years off', work: work('Heat', 1995), hits: [hit('1', 'Heat', 1997)], match: null },
    { name: 'a lone unrelated hit, work without year', work: work('Heat', null), hits: [hit('1', 'Cold', 1995)], match: null },
    { name: 'a lone hit without year, by its original title', work: work('Amélie', 2001), hits: [hit('1', 'Die Welt', null, 'Amelie')], match: '1' },
    { name: 'a lone hit without year and other titles', work: work('Amélie', 2001), hits: [hit('1', 'Elsewhere', null)], match: null },
    { name: 'several, one exact', work: work('Heat', 1995), hits: [hit('1', 'Heat', 1986), hit('2', 'HEAT!', 1995)], match: '2' },
    { name: 'several, the title one year off', work: work('Heat', 1995), hits: [hit('1', 'Heat', 1996), hit('2', 'Cold', 1995)], match: null },
    { name: 'several, two exact', work: work('Heat', 1995), hits: [hit('1', 'Heat', 1995), hit('2', 'Heat', 1995)], match: null },
    { name: 'several, work without year, one by title', work: work('Le Samouraï', null, ['The Samurai']), hits: [hit('1', 'The Samurai', 1967), hit('2', 'Samurai Jack', 2001)], match: '1' },
    { name: 'nothing', work: work('Heat', 1995), hits: [], match: null },
  ];
  it.each(cases)('$name', ({ work, hits, match }) => expect(sureMatch(work, hits)?.id ?? null).toBe(match));
});

describe('series fallback', () => {
  const cases: { name: string; work: MatchedWork; movies: Hit[]; series: Hit[]; match: string | null }[] = [
    { name: 'known only as a series', work: work('Chernobyl', 2019), movies: [hit('m', 'Chernobyl Diaries', 2012)], series: [hit('s', 'Chernobyl', 2019)], match: 's' },
    { name: 'a movie of its title and a near year wins', work: work('Chernobyl', 2019), movies: [hit('m', 'Chernobyl', 2020)], series: [hit('s', 'Chernobyl', 2019)], match: null },
    { name: 'the series a year off', work: work('Chernobyl', 2019), movies: [], series: [hit('s', 'Chernobyl', 2018)], match: null },
    { name: 'two series', work: work('Chernobyl', 2019), movies: [], series: [hit('a', 'Chernobyl', 2019), hit('b', 'Chernobyl', 2019)], match: null },
    { name: 'a work without year never', work: work('Chernobyl', null), movies: [], series: [hit('s', 'Chernobyl', 2019)], match: null },
  ];
  it.each(cases)('$name', ({ work, movies, series, match }) => expect(seriesFallback(work, movies, series)?.id ?? null).toBe(match));
});

describe('side to save', () => {
  const letterboxd: MatchedWork = { ...work('Heat', 1995), externalIds: [{ provider: 'letterboxd', value: 'heat' }] };
  const cases: { hasBase: boolean; keepLocal: boolean; work: MatchedWork; side: 'local' | 'remote' }[] = [
    { hasBase: true, keepLocal: false, work: letterboxd, side: 'local' },
    { hasBase: false, keepLocal: true, work: work('Heat', 1995), side: 'local' },
    { hasBase: false, keepLocal: true, work: letterboxd, side: 'remote' },
    { hasBase: false, keepLocal: false, work: work('Heat', 1995), side: 'remote' },
  ];
  it.each(cases)('base $hasBase, keep local $keepLocal', ({ hasBase, keepLocal, work, side }) =>
    expect(sideToSave(hasBase, keepLocal, work)).toBe(side),
  );
});

describe('counters', () => {
  const t = {
    matched: (n: number) => (n === 1 ? '1 matched' : `${n} matched`),
    series: (n: number) => (n === 1 ? '1 series' : `${n} series`),
    amongThem: ' among them',
    toChoose: (n: number) => `${n} to choose`,
    notFound: (n: number) => `${n} not found`,
  };
  const cases: { counts: Parameters<typeof counterText>[0]; text: string }[] = [
    { counts: { matched: 1, series: 0, waiting: 0, notFound: 0 }, text: '1 matched · 0 to choose · 0 not found' },
    { counts: { matched: 5, series: 1, waiting: 2, notFound: 3 }, text: '5 matched, 1 series among them · 2 to choose · 3 not found' },
    { counts: { matched: 7, series: 2, waiting: 0, notFound: 1 }, text: '7 matched, 2 series among them · 0 to choose · 1 not found' },
  ];
  it.each(cases)('$text', ({ counts, text }) => expect(counterText(counts, t)).toBe(text));

  it('says in the panel what waits and whether it stopped', () => {
    const p = { toChoose: (n: number) => `${n} to choose`, stopped: 'Stopped' };
    expect(panelStatus({ waiting: 2, running: false, finished: false }, p)).toBe('2 to choose · Stopped');
    expect(panelStatus({ waiting: 0, running: true, finished: false }, p)).toBe('');
    expect(panelStatus({ waiting: 1, running: false, finished: true }, p)).toBe('1 to choose');
  });
});
