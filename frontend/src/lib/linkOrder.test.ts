import { describe, expect, test } from 'vitest';
import { linkOrder, linkRank } from './linkOrder';

describe('link order', () => {
  const chosen = ['letterboxd', 'tmdb', 'imdb'];
  test.each([
    ['letterboxd', 0],
    ['tmdb_tv', 1],
    ['imdb', 2],
    ['allocine', 3],
    ['other', 3],
  ])('rank of %s', (provider, rank) => {
    expect(linkRank(chosen, provider)).toBe(rank);
  });

  test('sorted by rank, stored order kept between equals', () => {
    const links = ['other:a', 'allocine', 'tmdb_tv', 'other:b', 'letterboxd'].map((p) => ({ provider: p.split(':')[0] as string, p }));
    expect(linkOrder(links, chosen).map((l) => l.p)).toEqual(['letterboxd', 'tmdb_tv', 'other:a', 'allocine', 'other:b']);
  });
});
