// Applying analysis results to the edition being edited: files attached (found again by their
// path), discs filled, tracks replaced, added or kept, episodes linked. Nothing is saved here: the
// editor's own save stores the edition.
import { samePath } from './paths';
import { episodeOf, guessRelease } from './release';
import type { Disc, EditionMedia, MediaAnalysis, MediaFile, SeasonEpisodes } from './types';

export type TrackMode = 'replace' | 'add' | 'keep';
// The "Tracks of" choice: a disc's id, or one of these.
export const NEW_DISC = '__new_disc__';
export const NO_DISC = '__no_disc__';

export interface ApplyContext {
  newId: () => string;
  now: number;
  seasons: readonly SeasonEpisodes[];
}

export interface ApplyOutcome<E extends EditionMedia> {
  edition: E;
  files: number;
  discs: number;
}

const blank = (text: string | null | undefined) => text === null || text === undefined || text.trim() === '';

export function isDiscResult(result: MediaAnalysis): boolean {
  return result.disc !== null;
}

// The edition file one of whose locations has the path.
export function fileAt(edition: EditionMedia, path: string): MediaFile | undefined {
  return edition.files.find((f) => f.locations.some((l) => samePath(l.path, path)));
}

export function hasTracks(edition: EditionMedia, discId: string | null): boolean {
  const on = (t: { discId: string | null }) => t.discId === discId;
  return edition.videoTracks.some(on) || edition.audioTracks.some(on) || edition.subtitleTracks.some(on);
}

// The disc id a "Tracks of" value stands for: none for "No disc" and "A new disc".
function discIdOf(edition: EditionMedia, target: string): string | null {
  return edition.discs.some((d) => d.id === target) ? target : null;
}

// The initial "Tracks of" value: the disc an image result's file is attached to, else the editor's
// selected disc, else "A new disc" when a result is a disc, else "No disc".
export function initialTarget(edition: EditionMedia, results: readonly MediaAnalysis[], selectedDisc: string | null): string {
  for (const r of results) {
    if (!r.disc?.image) continue;
    const file = fileAt(edition, r.path);
    if (file?.discId && edition.discs.some((d) => d.id === file.discId)) return file.discId;
  }
  if (selectedDisc && edition.discs.some((d) => d.id === selectedDisc)) return selectedDisc;
  return results.some(isDiscResult) ? NEW_DISC : NO_DISC;
}

// The mode applied: the chosen one when the target already has tracks, else "add".
export function effectiveMode(edition: EditionMedia, target: string, chosen: TrackMode): TrackMode {
  const discId = discIdOf(edition, target);
  if (discId === null && target === NEW_DISC) return 'add';
  return hasTracks(edition, discId) ? chosen : 'add';
}

function removeTracks(edition: EditionMedia, discId: string | null): void {
  const keep = (t: { discId: string | null }) => t.discId !== discId;
  edition.videoTracks = edition.videoTracks.filter(keep);
  edition.audioTracks = edition.audioTracks.filter(keep);
  edition.subtitleTracks = edition.subtitleTracks.filter(keep);
}

function addTracks(edition: EditionMedia, result: MediaAnalysis, discId: string | null, fileId: string | null, ctx: ApplyContext) {
  const own = <T extends { id: string; discId: string | null; mediaFileId: string | null }>(t: T): T => ({
    ...t,
    id: ctx.newId(),
    discId,
    mediaFileId: fileId,
  });
  edition.videoTracks.push(...result.analysis.videoTracks.map(own));
  edition.audioTracks.push(...result.analysis.audioTracks.map(own));
  edition.subtitleTracks.push(...result.analysis.subtitleTracks.map(own));
}

// The file of a result: found again by its path, or new; its details, location and fingerprints set.
function attachFile(edition: EditionMedia, result: MediaAnalysis, ctx: ApplyContext): MediaFile {
  const a = result.analysis;
  const mediumBlank = blank(edition.medium);
  const open = mediumBlank || (edition.nature === 'digital' && blank(edition.form));
  if (a.container === 'ISO' && open) {
    edition.nature = 'digital';
    edition.form = 'iso';
  } else {
    const guess = guessRelease(`${result.fileName} ${a.releaseName ?? ''}`, a.videoTracks[0]?.resolution);
    if (guess && open) {
      edition.nature = 'digital';
      edition.form = guess.form;
      if (mediumBlank && guess.medium) edition.medium = guess.medium;
    }
  }

  let file = fileAt(edition, result.path);
  if (!file) {
    file = {
      id: ctx.newId(),
      role: edition.files.some((f) => f.role === 'main') ? 'extra' : 'main',
      container: null,
      sizeBytes: null,
      currentName: null,
      originalName: null,
      releaseName: null,
      cutId: null,
      discId: null,
      notes: null,
      hashes: [],
      locations: [],
      links: [],
      workIds: [],
    };
    edition.files.push(file);
  }
  if (a.container !== null) file.container = a.container;
  if (a.sizeBytes !== null) file.sizeBytes = a.sizeBytes;
  if (a.releaseName !== null) file.releaseName = a.releaseName;
  if (result.fileName !== '') file.currentName = result.fileName;
  if (!file.locations.some((l) => samePath(l.path, result.path)))
    file.locations.push({ id: ctx.newId(), volume: result.volume, path: result.path, lastSeenAt: ctx.now });
  for (const h of result.hashes)
    if (!file.hashes.some((x) => x.algorithm === h.algorithm)) file.hashes.push({ ...h });

  const episode = episodeOf(result.fileName, ctx.seasons);
  if (episode && !file.workIds.includes(episode.id)) file.workIds.push(episode.id);
  return file;
}

function newDisc(edition: EditionMedia, ctx: ApplyContext): Disc {
  const disc: Disc = { id: ctx.newId(), medium: null, discType: null, region: null, label: null, notes: null, workIds: [], cutIds: [] };
  edition.discs.push(disc);
  return disc;
}

export function applyResults<E extends EditionMedia>(
  original: E,
  results: readonly MediaAnalysis[],
  target: string,
  mode: TrackMode,
  ctx: ApplyContext,
): ApplyOutcome<E> {
  const edition = structuredClone(original) as E;
  let files = 0;
  let discs = 0;
  let firstDisc = true;
  const targetDiscId = discIdOf(edition, target);
  for (const r of results) {
    if (r.disc) {
      let image: MediaFile | null = null;
      if (r.disc.image) {
        image = attachFile(edition, r, ctx);
        files++;
      }
      const wanted = firstDisc ? target : null;
      firstDisc = false;
      const disc = edition.discs.find((d) => d.id === wanted) ?? newDisc(edition, ctx);
      if (blank(disc.medium)) disc.medium = r.disc.medium;
      if (blank(disc.discType)) disc.discType = r.disc.discType;
      if (blank(disc.label)) disc.label = r.disc.label;
      if (blank(disc.region)) disc.region = r.disc.region;
      if (blank(edition.medium)) edition.medium = r.disc.medium;
      if (image) image.discId = disc.id;
      if (mode !== 'keep') {
        if (mode === 'replace') removeTracks(edition, disc.id);
        addTracks(edition, r, disc.id, image?.id ?? null, ctx);
      }
      discs++;
    } else {
      const withTracks = mode !== 'keep' && files === 0;
      const file = attachFile(edition, r, ctx);
      if (withTracks) {
        if (mode === 'replace') removeTracks(edition, targetDiscId);
        addTracks(edition, r, targetDiscId, file.id, ctx);
      }
      files++;
    }
  }
  return { edition, files, discs };
}
