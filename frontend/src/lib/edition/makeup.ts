// The discs, tracks and files tabs of the edition editor: disc groups and labels, the copying of
// tracks between discs, the records the add buttons make, and the folded file list.
import type { Messages } from '../i18n';
import { newId } from '../ids';
import type { Works } from './editor';
import { worksSummary } from './editor';
import { BLOCK_LIMIT, groupFiles, matches, searchWords, type FileGroup, type PanelFile } from './files';
import { fold } from '../fold';
import type { TitleOf } from './panel';
import type { AudioTrack, Disc, Edition, FileLocation, MediaFile, SourceLink, SubtitleTrack, VideoTrack } from './types';

export interface DiscGroup {
  /** The disc's identifier; null for the tracks without a disc. */
  discId: string | null;
  disc: Disc | null;
  /** From 1 in disc order; 0 for the group without a disc. */
  number: number;
  video: number;
  audio: number;
  subtitles: number;
}

type Tracks = Pick<Edition, 'discs' | 'videoTracks' | 'audioTracks' | 'subtitleTracks'>;

export function discGroups(edition: Tracks): DiscGroup[] {
  const ids = new Set(edition.discs.map((d) => d.id));
  const on = (discId: string | null) => (discId !== null && ids.has(discId) ? discId : null);
  const count = (list: { discId: string | null }[], id: string | null) => list.filter((t) => on(t.discId) === id).length;
  const group = (disc: Disc | null, number: number): DiscGroup => {
    const id = disc?.id ?? null;
    return {
      discId: id,
      disc,
      number,
      video: count(edition.videoTracks, id),
      audio: count(edition.audioTracks, id),
      subtitles: count(edition.subtitleTracks, id),
    };
  };
  const groups = edition.discs.map((d, i) => group(d, i + 1));
  const loose = group(null, 0);
  if (loose.video + loose.audio + loose.subtitles > 0) groups.push(loose);
  return groups;
}

/** "Disc {n}", with its medium or label; "No disc" for an identifier that is not among the discs. */
export function discLabel(discs: readonly Disc[], discId: string | null, m: Messages): string {
  const e = m.editionEditor;
  const index = discId === null ? -1 : discs.findIndex((d) => d.id === discId);
  const disc = discs[index];
  if (!disc) return e.noDisc;
  const extra = [disc.medium, disc.label].find((x) => typeof x === 'string' && x.trim() !== '');
  return extra ? `${e.discNumber(index + 1)} · ${extra}` : e.discNumber(index + 1);
}

/** The group a track tab opens on: the first with video, else the first with any track, else the first. */
export function firstGroup(groups: readonly DiscGroup[]): DiscGroup | undefined {
  return groups.find((g) => g.video > 0) ?? groups.find((g) => g.video + g.audio + g.subtitles > 0) ?? groups[0];
}

/** The discs whose audio and subtitles can be copied to the chosen group: the first and the last offered. */
export function copySources(groups: readonly DiscGroup[], chosen: DiscGroup | undefined): DiscGroup[] {
  if (!chosen) return [];
  const candidates = groups.filter(
    (g) => g.disc !== null && g.discId !== chosen.discId && g.audio + g.subtitles > 0 && (chosen.disc === null || g.number < chosen.number),
  );
  const first = candidates[0];
  const last = candidates[candidates.length - 1];
  if (!first || !last) return [];
  return first === last ? [first] : [first, last];
}

/** Appends a copy of every audio and subtitle track of one disc, on another disc and no file. */
export function copyTracks(edition: Pick<Edition, 'audioTracks' | 'subtitleTracks'>, from: string, to: string | null): void {
  const audio = edition.audioTracks.filter((t) => t.discId === from);
  const subtitles = edition.subtitleTracks.filter((t) => t.discId === from);
  edition.audioTracks.push(...audio.map((t) => ({ ...t, id: newId(), discId: to, mediaFileId: null })));
  edition.subtitleTracks.push(...subtitles.map((t) => ({ ...t, id: newId(), discId: to, mediaFileId: null })));
}

// ---- the records of the add buttons

export function newDisc(edition: Pick<Edition, 'discs' | 'medium'>): Disc {
  const medium = edition.medium.trim();
  return {
    id: newId(),
    medium: edition.discs.length === 0 && medium !== '' ? medium : null,
    discType: null,
    region: null,
    label: null,
    notes: null,
    workIds: [],
    cutIds: [],
  };
}

export function newVideoTrack(discId: string | null): VideoTrack {
  return {
    id: newId(),
    discId,
    mediaFileId: null,
    codec: null,
    resolution: null,
    width: null,
    height: null,
    frameRate: null,
    bitDepth: null,
    hdr10: false,
    hdr10Plus: false,
    dolbyVision: false,
    hlg: false,
    is3d: false,
    format3d: null,
    dvProfile: null,
    aspectRatio: null,
    bitrateKbps: null,
    notes: null,
  };
}

export function newAudioTrack(discId: string | null): AudioTrack {
  return {
    id: newId(),
    discId,
    mediaFileId: null,
    languageCode: null,
    languageVariant: null,
    codec: null,
    channels: null,
    objectFormat: null,
    bitrateKbps: null,
    isCommentary: false,
    isAudioDescription: false,
    comment: null,
  };
}

export function newSubtitleTrack(discId: string | null): SubtitleTrack {
  return {
    id: newId(),
    discId,
    mediaFileId: null,
    languageCode: null,
    languageVariant: null,
    format: null,
    isForced: false,
    isSdh: false,
    isCommentary: false,
    comment: null,
  };
}

export function newFile(): MediaFile {
  return {
    id: newId(),
    role: 'main',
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
}

export const newHash = () => ({ algorithm: 'md5', value: '' });
export const newLocation = (): FileLocation => ({ id: newId(), volume: null, path: '', lastSeenAt: null });
export const newSource = (): SourceLink => ({ id: newId(), url: '', label: null });

// ---- the files tab

export function foldsFiles(count: number): boolean {
  return count > BLOCK_LIMIT;
}

const isSeasonal = (w: { kind: string } | undefined) => w?.kind === 'season' || w?.kind === 'episode';

/** Each file with the text a search looks through: names, container, notes, places and its episodes. */
export function searchableFiles(files: readonly MediaFile[], works: Works, titleOf: TitleOf): PanelFile[] {
  return files.map((file, i) => {
    const parts: (string | null)[] = [file.currentName, file.originalName, file.releaseName, file.container, file.notes];
    for (const l of file.locations) parts.push(l.volume, l.path);
    for (const id of file.workIds) if (isSeasonal(works.get(id))) parts.push(worksSummary([id], works, titleOf));
    const text = parts.filter((p): p is string => typeof p === 'string' && p !== '').join('\n');
    return { file, number: i + 1, name: file.currentName ?? '', haystack: fold(text) };
  });
}

export interface FileView {
  groups: FileGroup[];
  /** The identifiers of the files shown, in the edition's order. */
  shown: Set<string>;
}

/** The groups of a folded list (none when a single group results) and the files a search and a group (null: all) leave. */
export function fileView(files: readonly PanelFile[], works: Works, search: string, group: string | null): FileView {
  const all = groupFiles(files, works);
  const groups = all.length > 1 ? all : [];
  const chosen = group === null ? undefined : groups.find((g) => g.key === group);
  const pool = chosen ? chosen.files : files;
  const words = searchWords(search);
  return { groups, shown: new Set(pool.filter((f) => matches(f, words)).map((f) => f.file.id)) };
}

/** A group's name in the select: its season, folder or "Other files", and its count. */
export function groupOption(group: FileGroup, m: Messages): string {
  const e = m.editionEditor;
  const name = group.season !== null ? e.season(group.season) : group.folder !== null ? group.folder : group.key === '' ? e.otherFiles : (group.seasonTitle ?? e.otherFiles);
  return e.groupCount(name, group.files.length);
}
