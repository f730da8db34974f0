// What the work page derives from the details: its images, the edition names and badges, the
// order of dragged cards, the folding of long lists.
import { fold } from '../../lib/fold';
import { mediumWithForm } from '../../lib/library/cards';
import { ownedByEdition, ownedByWork, type Artwork, type Credit, type Edition, type Viewing, type Work, type WorkDetails } from './details';

export function posterOf(details: WorkDetails): Artwork | null {
  const own = details.artworks.filter((a) => ownedByWork(a, details.work.id) && a.role !== 'backdrop');
  return own.find((a) => a.isPrimary) ?? own[0] ?? null;
}

export function backdropOf(details: WorkDetails): Artwork | null {
  return details.artworks.find((a) => ownedByWork(a, details.work.id) && a.role === 'backdrop') ?? null;
}

export function otherImages(details: WorkDetails): Artwork[] {
  const poster = posterOf(details);
  return details.artworks.filter((a) => ownedByWork(a, details.work.id) && a !== poster);
}

export function editionCover(details: WorkDetails, edition: Edition): Artwork | null {
  const own = details.artworks.filter((a) => ownedByEdition(a, edition.id));
  return own.find((a) => a.isPrimary) ?? null;
}

export function lastWatched(viewings: readonly Viewing[]): string | null {
  for (let i = viewings.length - 1; i >= 0; i--) {
    const on = viewings[i]?.watchedOn;
    if (on) return on;
  }
  return null;
}

export function selectedEdition(editions: readonly Edition[], id: string | null | undefined): Edition | null {
  return editions.find((e) => e.id === id) ?? editions[0] ?? null;
}

export interface NameTexts {
  boxSet: (count: number) => string;
  country: (code: string) => string | null;
}

// "Box set · n movies" for several top-level works, else the titles of the work's parts it holds.
export function contentsText(details: WorkDetails, edition: Edition, texts: NameTexts): string {
  const all = new Map<string, Work>([details.work, ...details.children, ...details.others].map((w) => [w.id, w]));
  const top = new Set<string>();
  for (const item of edition.items) {
    let w = all.get(item.workId);
    let id = item.workId;
    const seen = new Set<string>();
    while (w?.parentId && !seen.has(w.id)) {
      seen.add(w.id);
      id = w.parentId;
      w = all.get(w.parentId);
    }
    top.add(id);
  }
  if (top.size > 1) return texts.boxSet(top.size);
  const held = new Set(edition.items.map((i) => i.workId));
  return details.children
    .filter((c) => held.has(c.id))
    .map((c) => c.originalTitle)
    .join(', ');
}

const joined = (parts: (string | null | undefined)[]) => parts.filter((p): p is string => !!p && p !== '').join(' · ');

export function editionName(details: WorkDetails, edition: Edition, texts: NameTexts): string {
  if (edition.label) return edition.label;
  return joined([edition.medium, contentsText(details, edition, texts), edition.country ? texts.country(edition.country) : null]);
}

export function editionShortName(details: WorkDetails, edition: Edition, texts: NameTexts): string {
  if (edition.label) return edition.label;
  return joined([edition.medium, contentsText(details, edition, texts)]);
}

export type BadgeKind = 'medium' | 'form' | 'resolution' | 'hdr' | '3d' | 'audio';

export interface Badge {
  label: string;
  kind: BadgeKind;
  highlight: boolean;
}

export const RESOLUTION_ORDER = ['4320p', '2160p', '1080p', '1080i', '720p', '576p', '576i', '480p', '480i'] as const;

const resolutionRank = (label: string) => {
  const i = (RESOLUTION_ORDER as readonly string[]).indexOf(label);
  return i < 0 ? RESOLUTION_ORDER.length : i;
};

// The first video track on the discs in disc order, else one without a disc, else the first.
export function mainVideoTrack(edition: Edition) {
  for (const disc of edition.discs) {
    const track = edition.videoTracks.find((t) => t.discId === disc.id);
    if (track) return track;
  }
  return edition.videoTracks.find((t) => !t.discId) ?? edition.videoTracks[0] ?? null;
}

export function editionBadges(edition: Edition): Badge[] {
  const out: Badge[] = [];
  const video = mainVideoTrack(edition);
  if (video) {
    if (video.resolution) out.push({ label: video.resolution, kind: 'resolution', highlight: false });
    if (video.dolbyVision) out.push({ label: 'Dolby Vision', kind: 'hdr', highlight: true });
    if (video.hdr10Plus) out.push({ label: 'HDR10+', kind: 'hdr', highlight: true });
    if (video.hdr10) out.push({ label: 'HDR10', kind: 'hdr', highlight: false });
    if (video.hlg) out.push({ label: 'HLG', kind: 'hdr', highlight: false });
    if (video.is3d) out.push({ label: '3D', kind: '3d', highlight: false });
  }
  const formats = new Set<string>();
  for (const track of edition.audioTracks) {
    if (track.objectFormat && !formats.has(track.objectFormat)) {
      formats.add(track.objectFormat);
      out.push({ label: track.objectFormat, kind: 'audio', highlight: true });
    }
  }
  return out;
}

/** The card's badges: only the first present of the high dynamic range formats. */
export function smallBadges(edition: Edition): Badge[] {
  let hdr = false;
  return editionBadges(edition).filter((b) => {
    if (b.kind !== 'hdr') return true;
    if (hdr) return false;
    hdr = true;
    return true;
  });
}

export function heroBadges(edition: Edition, formName: (form: string) => string): Badge[] {
  const out: Badge[] = [{ label: edition.medium, kind: 'medium', highlight: false }];
  const withForm = mediumWithForm(edition.medium, edition.form, formName);
  if (withForm !== edition.medium) out.push({ label: withForm.slice(edition.medium.length + 1), kind: 'form', highlight: false });
  return [...out, ...editionBadges(edition)];
}

/** The badges of all editions, each label once in first-seen order, only the best resolution. */
export function unionBadges(editions: readonly Edition[], formName: (form: string) => string): Badge[] {
  const out: Badge[] = [];
  for (const edition of editions) {
    for (const badge of heroBadges(edition, formName)) {
      if (badge.label === '' || out.some((b) => b.label === badge.label)) continue;
      const held = out.findIndex((b) => b.kind === 'resolution');
      if (badge.kind === 'resolution' && held >= 0) {
        if (resolutionRank(badge.label) < resolutionRank((out[held] as Badge).label)) out[held] = badge;
        continue;
      }
      out.push(badge);
    }
  }
  return out;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * The order while a card is dragged: the dragged card goes before the first other card that lies
 * below the pointer, or on its row with its middle right of the pointer; else last.
 */
export function dropOrder(order: readonly string[], dragged: string, boxes: ReadonlyMap<string, Box>, at: { x: number; y: number }): string[] {
  const others = order.filter((id) => id !== dragged);
  const before = others.findIndex((id) => {
    const box = boxes.get(id);
    if (!box) return false;
    if (box.top > at.y) return true;
    return box.top <= at.y && at.y <= box.bottom && (box.left + box.right) / 2 > at.x;
  });
  const next = [...others];
  next.splice(before < 0 ? next.length : before, 0, dragged);
  return next;
}

export const sameOrder = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, i) => id === b[i]);

// A list of more than 11 people shows 10 until unfolded.
export const FOLD_ABOVE = 11;
export const FOLDED_COUNT = 10;
export const CAST_DIALOG_ABOVE = 20;

export function shownPeople<T>(people: readonly T[], expanded: boolean): T[] {
  return people.length > FOLD_ABOVE && !expanded ? people.slice(0, FOLDED_COUNT) : [...people];
}

export const castOf = (work: Work): Credit[] => work.credits.filter((c) => c.role === 'cast');
export const crewOf = (work: Work): Credit[] => work.credits.filter((c) => c.role !== 'cast' && c.role !== 'director' && c.role !== 'creator');

// Every word of the search, accents removed and in lower case, in the name or the character.
export function castMatches(credit: Credit, search: string): boolean {
  const words = fold(search).split(/\s+/).filter((w) => w !== '');
  const text = fold(`${credit.personName} ${credit.character ?? ''}`);
  return words.every((w) => text.includes(w));
}

export interface Season {
  season: Work;
  episodes: Work[];
}

export function seasonsOf(children: readonly Work[]): Season[] {
  return children
    .filter((c) => c.kind === 'season')
    .map((season) => ({ season, episodes: children.filter((c) => c.parentId === season.id) }));
}
