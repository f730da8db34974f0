// The review of a merge: how its values read, which images start chosen, and what "Fill in the form" hands back.
import { certificationText, formatPartialDate, regionName } from '../i18n/format';
import type { UiLanguage } from '../types';

export interface MergeDiff {
  field: string;
  local: string;
  remote: string;
  conflict: boolean;
  bothChanged: boolean;
  useRemote: boolean;
  sources: string[];
}

export interface OfferedImage {
  source: string;
  reference: string;
  preview?: string | null;
  language?: string | null;
  [member: string]: unknown;
}

export interface PendingImport {
  work: { source?: string; originalTitle?: string; poster?: string | null; backdrop?: string | null; [member: string]: unknown };
  genres: { id: string; sourceId?: unknown; name: string; isNew: boolean }[];
  people: unknown[];
}

export interface MergeResult<W = Record<string, unknown>> {
  hasBase: boolean;
  local: W;
  remote: W;
  diffs: MergeDiff[];
  imports: PendingImport[];
  images: { posters: OfferedImage[]; backdrops: OfferedImage[] };
  seasons: unknown[];
}

export interface ProfileOutcome {
  source: string;
  state: 'used' | 'notFound' | 'unavailable' | 'failed';
  id: string | null;
  message: string | null;
}

export type Role = 'poster' | 'backdrop';

export interface ChosenImage {
  source: string;
  reference: string;
  role: Role;
  main: boolean;
}

export const current = 'current';
export const imageKey = (image: { source: string; reference: string }) => `${image.source}|${image.reference}`;

export interface DisplayTexts {
  seasons: (n: number) => string;
  episodes: (n: number) => string;
  changes: (added: number, updated: number) => string;
  kept: (n: number) => string;
}

const countryPiece = /^(.*?)(?: \(([A-Z]{2})\))?$/;

/** A diff's value as the review shows it; no value reads as a dash. */
export function displayValue(
  field: string,
  value: string,
  locale: UiLanguage,
  t: DisplayTexts,
  languageName: (code: string) => string | null = () => null,
): string {
  if (value === '') return '—';
  switch (field) {
    case 'originalLanguages':
      return languageName(value) ?? value;
    case 'certification': {
      const [, rating = value, country] = countryPiece.exec(value) ?? [];
      const shown = certificationText(rating, country ?? '', locale);
      return country ? `${shown} (${regionName(country, locale) ?? country})` : shown;
    }
    case 'releases':
      return value
        .split(', ')
        .map((piece) => {
          const [, date = piece, country] = countryPiece.exec(piece) ?? [];
          const shown = formatPartialDate(date, locale) ?? date;
          return country ? `${shown} (${regionName(country, locale) ?? country})` : shown;
        })
        .join(', ');
    case 'seasons': {
      const n = value.split('|').map(Number);
      let shown = `${t.seasons(n[0] ?? 0)}, ${t.episodes(n[1] ?? 0)}`;
      if (n.length >= 5) {
        shown += ` — ${t.changes(n[2]!, n[3]!)}`;
        if (n[4]! > 0) shown += `, ${t.kept(n[4]!)}`;
      }
      return shown;
    }
    case 'countries':
      return value
        .split(', ')
        .map((code) => regionName(code, locale) ?? code)
        .join(', ');
    default:
      return value;
  }
}

export const initialChoices = (diffs: readonly MergeDiff[]): Record<string, boolean> =>
  Object.fromEntries(diffs.map((d) => [d.field, d.useRemote]));

/** The images chosen before the user touches the strip. */
export function preselect(
  role: Role,
  hasImage: boolean,
  merge: Pick<MergeResult, 'imports' | 'images'>,
): string[] {
  if (hasImage) return [current];
  const first = merge.imports[0]?.work;
  const named = role === 'poster' ? first?.poster : first?.backdrop;
  if (first && typeof named === 'string' && named !== '' && typeof first.source === 'string') {
    return [imageKey({ source: first.source, reference: named })];
  }
  const offered = role === 'poster' ? merge.images.posters : merge.images.backdrops;
  return offered[0] ? [imageKey(offered[0])] : [];
}

/** A click on a tile: off when chosen, else appended last. */
export const toggle = (selection: readonly string[], key: string): string[] =>
  selection.includes(key) ? selection.filter((k) => k !== key) : [...selection, key];

/** The rank shown on a chosen tile, from 1; none when the tile is not chosen. */
export function rankOf(selection: readonly string[], key: string): number | null {
  const i = selection.indexOf(key);
  return i < 0 ? null : i + 1;
}

export interface CaptionTexts {
  main: string;
  alreadyThere: string;
  noText: string;
}

export function caption(
  image: OfferedImage,
  rank: number | null,
  known: ReadonlySet<string>,
  t: CaptionTexts,
  language: (code: string) => string,
  profileSource: string | null,
): string {
  if (rank === 1) return t.main;
  if (known.has(`${image.source}|${image.reference.replace(/^\//, '')}`)) return t.alreadyThere;
  const base = image.language ? language(image.language) : t.noText;
  return profileSource === null ? base : `${base} · ${profileSource}`;
}

// The members a field writes in the work, as its choice puts them back.
const membersOf: Record<string, readonly string[]> = {
  certification: ['certification', 'certificationCountry'],
  // The merge may point the main and secondary titles at the source's titles: they go back with them.
  titles: ['titles', 'mainTitle', 'secondaryTitles'],
};

/** The source's side with every unticked field taken back from the edited work. */
export function withChoices<W extends Record<string, unknown>>(
  remote: W,
  edited: W,
  diffs: readonly MergeDiff[],
  choices: Readonly<Record<string, boolean>>,
): W {
  const work = structuredClone(remote) as Record<string, unknown>;
  for (const diff of diffs) {
    if (choices[diff.field] !== false) continue;
    for (const member of membersOf[diff.field] ?? [diff.field]) {
      if (member in edited) work[member] = structuredClone(edited[member]);
    }
  }
  return work as W;
}

function chosen(selection: readonly string[], offered: readonly OfferedImage[], role: Role): ChosenImage[] {
  const keepsCurrent = selection[0] === current;
  return selection
    .filter((k) => k !== current)
    .map((k) => offered.find((i) => imageKey(i) === k))
    .filter((i): i is OfferedImage => i !== undefined)
    .map((i, n) => ({ source: i.source, reference: i.reference, role, main: n === 0 && !keepsCurrent }));
}

export interface Applied<W> {
  work: W;
  imports: PendingImport[];
  images: ChosenImage[];
  seasons: unknown[] | null;
}

export function applyMerge<W extends Record<string, unknown>>(
  merge: MergeResult<W>,
  edited: W,
  choices: Readonly<Record<string, boolean>>,
  posters: readonly string[],
  backdrops: readonly string[],
): Applied<W> {
  return {
    work: withChoices(merge.remote, edited, merge.diffs, choices),
    imports: structuredClone(merge.imports),
    images: [...chosen(posters, merge.images.posters, 'poster'), ...chosen(backdrops, merge.images.backdrops, 'backdrop')],
    seasons: choices.seasons === true && merge.seasons.length > 0 ? structuredClone(merge.seasons) : null,
  };
}

/** The host of an attribution link, or none when it is no link. */
export function linkHost(link: string): string | null {
  try {
    return new URL(link).host || null;
  } catch {
    return null;
  }
}
