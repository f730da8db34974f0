import { describe, expect, it } from 'vitest';
import { differentOriginal, firstPoster, offeredSources, posterAddress } from './sources';

describe('the new-movie dialog sources', () => {
  it('offers only the available sources, named', () => {
    expect(offeredSources([{ id: 'tmdb', name: 'TMDB', available: true }, { id: 'x', available: false }, { id: 'y', available: true }, 'junk'])).toEqual([
      { id: 'tmdb', name: 'TMDB' },
      { id: 'y', name: 'y' },
    ]);
    expect(offeredSources(null)).toEqual([]);
  });

  it('reads the readiness that sources_list answers', () => {
    expect(offeredSources([{ id: 'filmdb', name: 'FilmDB', ready: true, needs: null }, { id: 'k', ready: false, needs: 'setting' }])).toEqual([
      { id: 'filmdb', name: 'FilmDB' },
    ]);
  });

  it.each([
    { title: 'Heat', original: 'heat', different: false },
    { title: 'L’Avventura', original: "L'avventura", different: false },
    { title: 'Wait — What…', original: 'wait - what...', different: false },
    { title: 'Spirited Away', original: '千と千尋の神隠し', different: true },
    { title: 'Heat', original: null, different: false },
  ])('"$title" and "$original": different $different', ({ title, original, different }) => {
    expect(differentOriginal({ title, originalTitle: original })).toBe(different);
  });

  it.each([
    { poster: 'https://img.example/p.jpg', shown: 'https://img.example/p.jpg' },
    { poster: 'http://img.example/p.jpg', shown: null },
    { poster: 'javascript:alert(1)', shown: null },
    { poster: '/etc/passwd', shown: null },
    { poster: 42, shown: null },
  ])('shows the poster $poster as $shown', ({ poster, shown }) => expect(posterAddress(poster)).toBe(shown));

  it('takes the first poster of a merge', () => {
    expect(firstPoster({ posters: [{ reference: 'p1' }, { reference: 'p2' }], backdrops: [] })).toBe('p1');
    expect(firstPoster({ posters: [] })).toBeNull();
    expect(firstPoster(undefined)).toBeNull();
  });
});
