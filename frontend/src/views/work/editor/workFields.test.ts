import { describe, expect, it } from 'vitest';
import { en } from '../../../lib/i18n/en';
import { newWork, setIdentifier, viewingSummary, workTabs } from './workFields';

describe('work editor fields', () => {
  const ids = [
    { provider: 'imdb', value: 'tt1', label: null },
    { provider: 'letterboxd', value: 'heat', label: 'LB' },
  ];
  it.each([
    { provider: 'imdb', value: ' tt2 ', want: [['imdb', 'tt2'], ['letterboxd', 'heat']] },
    { provider: 'imdb', value: '  ', want: [['letterboxd', 'heat']] },
    { provider: 'tmdb', value: '949', want: [['imdb', 'tt1'], ['letterboxd', 'heat'], ['tmdb', '949']] },
    { provider: 'tmdb', value: '', want: [['imdb', 'tt1'], ['letterboxd', 'heat']] },
  ])('$provider typed as "$value"', ({ provider, value, want }) => {
    expect(setIdentifier(ids, provider, value).map((i) => [i.provider, i.value])).toEqual(want);
  });

  it.each([
    { rating: 7, notes: 'Great.\nSecond line', want: '★★★½ · Great.' },
    { rating: null, notes: 'x'.repeat(90), want: 'x'.repeat(80) },
    { rating: 10, notes: null, want: '★★★★★' },
    { rating: null, notes: '  ', want: '' },
  ])('viewing summary of $rating', ({ rating, notes, want }) => {
    expect(viewingSummary(rating, notes)).toBe(want);
  });

  it('has no Versions tab for a series, and counts the viewings', () => {
    const labels = (kind: string, viewings = 0) =>
      workTabs(en.workEditor, newWork(kind, { viewings: Array.from({ length: viewings }, () => ({ id: '', watchedOn: null, editionId: null, rating: null, notes: null })) })).map((t) => t.label);
    expect(labels('movie')).toEqual(['General', 'Titles', 'Versions', 'People', 'Identifiers', 'Viewings', 'Images']);
    expect(labels('series', 3)).toEqual(['General', 'Titles', 'People', 'Identifiers', 'Viewings (3)', 'Images']);
  });
});
