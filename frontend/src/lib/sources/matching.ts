// The rules of matching a work with a source: which hit is surely the work, and which side is saved.
import { matchesTitles, nearYears, titleKeys } from './titles';
import type { Kind } from './entries';

export interface Hit {
  id: string;
  title: string;
  originalTitle?: string | null;
  year?: number | null;
  overview?: string | null;
  poster?: string | null;
}

export interface MatchedWork {
  originalTitle: string;
  titles?: readonly { title: string }[] | null;
  year: number | null;
  externalIds?: readonly { provider: string; value: string }[];
}

/** The one hit that is surely the work, or none. */
export function sureMatch(work: MatchedWork, hits: readonly Hit[]): Hit | null {
  if (hits.length === 0) return null;
  const keys = titleKeys(work);
  if (hits.length === 1) {
    const only = hits[0]!;
    if (!nearYears(work.year, only.year)) return null;
    // Without both years a lone hit must also carry one of the work's titles.
    if (work.year == null || only.year == null) return matchesTitles(only, keys) ? only : null;
    return only;
  }
  const exact = hits.filter((h) => matchesTitles(h, keys) && (work.year == null || h.year === work.year));
  return exact.length === 1 ? exact[0]! : null;
}

/** The series a movie is known as when no movie hit fits: one series of its titles and exactly its year. */
export function seriesFallback(work: MatchedWork, movies: readonly Hit[], series: readonly Hit[]): Hit | null {
  if (work.year == null) return null;
  const keys = titleKeys(work);
  if (movies.some((h) => matchesTitles(h, keys) && nearYears(work.year, h.year))) return null;
  const fits = series.filter((h) => matchesTitles(h, keys) && h.year === work.year);
  return fits.length === 1 ? fits[0]! : null;
}

export const hasLetterboxd = (work: MatchedWork): boolean =>
  (work.externalIds ?? []).some((e) => e.provider === 'letterboxd');

export function sideToSave(hasBase: boolean, keepLocal: boolean, work: MatchedWork): 'local' | 'remote' {
  return hasBase || (keepLocal && !hasLetterboxd(work)) ? 'local' : 'remote';
}

export function shownTitle(work: MatchedWork): string {
  return work.titles?.[0]?.title ?? work.originalTitle;
}

export const searchLanguage = (work: MatchedWork): string | null => (hasLetterboxd(work) ? 'en-US' : null);

export const kindOf = (work: { kind: string }): Kind => (work.kind === 'series' ? 'series' : 'movie');

export interface CounterTexts {
  matched: (n: number) => string;
  series: (n: number) => string;
  amongThem: string;
  toChoose: (n: number) => string;
  notFound: (n: number) => string;
}

export function counterText(
  counts: { matched: number; series: number; waiting: number; notFound: number },
  t: CounterTexts,
): string {
  let matched = t.matched(counts.matched);
  if (counts.series > 0) matched += `, ${t.series(counts.series)}${t.amongThem}`;
  return [matched, t.toChoose(counts.waiting), t.notFound(counts.notFound)].join(' · ');
}

export function panelStatus(
  state: { waiting: number; running: boolean; finished: boolean },
  t: { toChoose: (n: number) => string; stopped: string },
): string {
  const parts: string[] = [];
  if (state.waiting > 0) parts.push(t.toChoose(state.waiting));
  if (!state.running && !state.finished) parts.push(t.stopped);
  return parts.join(' · ');
}
