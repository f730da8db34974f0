// The seasons editor's records: the series' children grouped by season, and the numbering of
// what it adds.
import type { Work } from '../details';
import { newWork } from './workFields';

export interface SeasonInput {
  season: Work;
  episodes: Work[];
}

export function groupSeasons(children: readonly Work[]): SeasonInput[] {
  return children
    .filter((c) => c.kind === 'season')
    .map((season) => ({ season, episodes: children.filter((c) => c.kind === 'episode' && c.parentId === season.id) }));
}

const next = (works: readonly { number: number | null }[]) => 1 + Math.max(0, ...works.map((w) => w.number ?? 0));

export const MAX_EPISODES_AT_ONCE = 200;

export function newSeason(seasons: readonly SeasonInput[], seriesId: string, title: (n: number) => string): SeasonInput {
  const number = next(seasons.map((s) => s.season));
  return { season: newWork('season', { parentId: seriesId, number, originalTitle: title(number) }), episodes: [] };
}

// Episodes numbered on from the largest number of the season; at least one, at most 200 at once.
export function newEpisodes(season: SeasonInput, count: number, title: (n: number) => string): Work[] {
  const wanted = Math.max(1, Math.min(Number.isFinite(count) ? Math.floor(count) : 1, MAX_EPISODES_AT_ONCE));
  const first = next(season.episodes);
  return Array.from({ length: wanted }, (_, i) =>
    newWork('episode', { parentId: season.season.id, number: first + i, originalTitle: title(first + i) }),
  );
}
