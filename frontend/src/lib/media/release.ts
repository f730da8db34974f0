// What a release name says of the medium and the form of a file, and which episode a file name names.
import type { SeasonEpisodes } from './types';

export interface ReleaseGuess {
  medium: string | null;
  form: 'remux' | 'encode';
}

const ripWords = ['bdrip', 'brrip', 'dvdrip', 'uhdrip'];
const ripBefore = ['bluray', 'ray', 'bd', 'dvd', 'uhd'];

export function guessRelease(text: string, resolution: string | null | undefined): ReleaseGuess | null {
  const pieces = text.toLowerCase().split(/[^a-z0-9]+/).filter((p) => p !== '');
  const remux = pieces.some((p) => p.endsWith('remux'));
  const rip = pieces.some((p, i) => ripWords.includes(p) || (p === 'rip' && i > 0 && ripBefore.includes(pieces[i - 1] ?? '')));
  if (!remux && !rip) return null;
  const has = (...words: string[]) => pieces.some((p) => words.includes(p));
  let medium: string | null = null;
  if (has('uhd', '4k', '2160p', 'uhdrip') || resolution === '2160p') medium = 'UHD Blu-ray';
  else if (pieces.join('').includes('bluray') || has('bd', 'bdremux', 'bdrip', 'brrip')) medium = 'Blu-ray';
  else if (has('dvd', 'dvdremux', 'dvdrip')) medium = 'DVD';
  else if (resolution === '2160p') medium = 'UHD Blu-ray';
  else if (resolution === '1080p' || resolution === '1080i' || resolution === '720p') medium = 'Blu-ray';
  else if (resolution === '576p' || resolution === '576i' || resolution === '480p' || resolution === '480i') medium = 'DVD';
  return { medium, form: remux ? 'remux' : 'encode' };
}

// S, one or two digits, optional blanks, E and one to three digits, letters in any case.
export function episodeNumbers(fileName: string): { season: number; episode: number } | null {
  const m = /s(\d{1,2})\s*e(\d{1,3})/i.exec(fileName);
  if (!m) return null;
  return { season: Number(m[1]), episode: Number(m[2]) };
}

// The episode of the work that the file name names, with its numbers.
export function episodeOf(
  fileName: string,
  seasons: readonly SeasonEpisodes[],
): { id: string; season: number; episode: number } | null {
  const numbers = episodeNumbers(fileName);
  if (!numbers) return null;
  const season = seasons.find((s) => s.number === numbers.season);
  const episode = season?.episodes.find((e) => e.number === numbers.episode);
  return episode ? { id: episode.id, ...numbers } : null;
}
