import { describe, expect, it } from 'vitest';
import { groupSeasons, newEpisodes, newSeason } from './seasons';
import { newWork } from './workFields';

const title = (n: number) => `#${n}`;

describe('seasons and episodes', () => {
  it('groups the children by season, in order', () => {
    const s1 = newWork('season', { number: 1 });
    const s2 = newWork('season', { number: 2 });
    const e1 = newWork('episode', { parentId: s2.id });
    const e2 = newWork('episode', { parentId: s1.id });
    expect(groupSeasons([s1, e2, s2, e1]).map((g) => [g.season.id, g.episodes.map((e) => e.id)])).toEqual([
      [s1.id, [e2.id]],
      [s2.id, [e1.id]],
    ]);
  });

  it.each([
    { numbers: [], want: 1 },
    { numbers: [1, 2], want: 3 },
    { numbers: [null, 4, 2], want: 5 },
  ])('a new season after $numbers is $want', ({ numbers, want }) => {
    const seasons = numbers.map((number) => ({ season: newWork('season', { number }), episodes: [] }));
    const s = newSeason(seasons, 'series', title);
    expect([s.season.number, s.season.originalTitle, s.season.parentId, s.season.kind]).toEqual([want, `#${want}`, 'series', 'season']);
  });

  it.each([
    { asked: 500, count: 200 },
    { asked: 0, count: 1 },
    { asked: -3, count: 1 },
    { asked: 3, count: 3 },
  ])('asking $asked episodes adds $count', ({ asked, count }) => {
    const season = { season: newWork('season'), episodes: [newWork('episode', { number: 7 })] };
    const added = newEpisodes(season, asked, title);
    expect(added.length).toBe(count);
    expect(added[0]?.number).toBe(8);
    expect(added[0]?.parentId).toBe(season.season.id);
    expect(added.at(-1)?.number).toBe(7 + count);
  });
});
