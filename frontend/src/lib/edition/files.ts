// The files part of the edition panel: the long form's groups (by season, else by folder), the
// search, and each file's name and line. Names and paths are text to show, never paths to open.
import { fold } from '../fold';
import type { Messages } from '../i18n';
import { displayEntries, fileFields, type DisplayEntry, type FieldContext } from './fields';
import { topLevel, workCode, type TitleOf } from './panel';
import type { Edition, MediaFile, PanelWork } from './types';

/** More files than this turn the part into its long form. */
export const BLOCK_LIMIT = 8;
/** A group shows this many files before "Show the {n} others". */
export const GROUP_PAGE = 50;

export interface PanelFile {
  file: MediaFile;
  /** Position in the edition, from 1. */
  number: number;
  name: string;
  /** Folded search text. */
  haystack: string;
}

export interface FileGroup {
  /** A season's id, a folder, or "" for the last group. */
  key: string;
  /** The folder, the season's number, or null for "Other files". */
  folder: string | null;
  season: number | null;
  seasonTitle: string | null;
  files: PanelFile[];
}

const filled = (text: string | null | undefined): text is string => typeof text === 'string' && text.trim() !== '';

export function fileName(file: MediaFile, number: number, m: Messages): string {
  if (filled(file.currentName)) return file.currentName;
  if (filled(file.originalName)) return file.originalName;
  return m.edition.panel.fileNumber(number);
}

/** The folder of a location: its text up to the last "/" or "\", whichever system wrote it. */
export function folderOf(path: string): string | null {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut <= 0 ? null : path.slice(0, cut);
}

function firstFolder(file: MediaFile): string | null {
  const located = file.locations.find((l) => filled(l.path));
  return located ? folderOf(located.path) : null;
}

// The season of the first work of the file that is a season or an episode of one.
function seasonOf(file: MediaFile, works: ReadonlyMap<string, PanelWork>): PanelWork | null {
  for (const id of file.workIds) {
    const work = works.get(id);
    if (!work) continue;
    if (work.kind === 'season') return work;
    if (work.kind === 'episode') {
      const parent = work.parentId ? works.get(work.parentId) : undefined;
      if (parent?.kind === 'season') return parent;
    }
  }
  return null;
}

export function panelFiles(edition: Edition, works: ReadonlyMap<string, PanelWork>, titleOf: TitleOf, m: Messages): PanelFile[] {
  return edition.files.map((file, i) => {
    const name = fileName(file, i + 1, m);
    const parts = [file.currentName, file.originalName, file.releaseName, file.container, file.notes];
    for (const l of file.locations) parts.push(l.volume, l.path);
    for (const id of file.workIds) {
      const work = works.get(id);
      if (!work) continue;
      parts.push(work.originalTitle, titleOf(topLevel(work, works)));
    }
    return { file, number: i + 1, name, haystack: fold(parts.filter(filled).join('\n')) };
  });
}

export function groupFiles(files: readonly PanelFile[], works: ReadonlyMap<string, PanelWork>): FileGroup[] {
  const seasons = files.map((f) => seasonOf(f.file, works));
  const bySeason = seasons.some((s) => s !== null);
  const groups = new Map<string, FileGroup>();
  const rest: FileGroup = { key: '', folder: null, season: null, seasonTitle: null, files: [] };
  files.forEach((f, i) => {
    const season = seasons[i] ?? null;
    const folder = bySeason ? null : firstFolder(f.file);
    const key = bySeason ? (season ? `season:${season.id}` : '') : folder !== null ? `folder:${folder}` : '';
    if (key === '') {
      rest.files.push(f);
      return;
    }
    let group = groups.get(key);
    if (!group) {
      group = { key, folder, season: season?.number ?? null, seasonTitle: season?.originalTitle ?? null, files: [] };
      groups.set(key, group);
    }
    group.files.push(f);
  });
  const out = [...groups.values()];
  // Seasons by number, a season without one after those with; folders keep first-seen order.
  if (bySeason) out.sort((a, b) => (a.season ?? Number.POSITIVE_INFINITY) - (b.season ?? Number.POSITIVE_INFINITY));
  if (rest.files.length > 0) out.push(rest);
  return out;
}

export function searchWords(search: string): string[] {
  return fold(search).split(/\s+/).filter((w) => w !== '');
}

export function matches(file: PanelFile, words: readonly string[]): boolean {
  return words.every((w) => file.haystack.includes(w));
}

export function groupName(group: FileGroup, m: Messages): string {
  if (group.folder !== null) return group.folder;
  if (group.season !== null) return m.edition.panel.season(group.season);
  return group.seasonTitle ?? m.edition.panel.otherFiles;
}

export function totalSize(files: readonly PanelFile[]): number | null {
  let total: number | null = null;
  for (const f of files) if (typeof f.file.sizeBytes === 'number') total = (total ?? 0) + f.file.sizeBytes;
  return total;
}

/** What a file's line names after its name: its disc and the works it holds. */
export function fileContext(file: MediaFile, edition: Edition, works: ReadonlyMap<string, PanelWork>, titleOf: TitleOf, m: Messages): string[] {
  const parts: string[] = [];
  const discIndex = file.discId ? edition.discs.findIndex((d) => d.id === file.discId) : -1;
  const disc = edition.discs[discIndex];
  if (disc) parts.push(filled(disc.medium) ? disc.medium : m.edition.panel.disc(discIndex + 1));
  for (const id of file.workIds) {
    const work = works.get(id);
    if (work) parts.push(workCode(work, works, titleOf));
  }
  return parts;
}

export function driveNames(file: MediaFile): string[] {
  return [...new Set(file.locations.map((l) => l.volume).filter(filled))];
}

// The file's line or block already shows these.
const shownOnLine = new Set(['currentName', 'container', 'sizeBytes']);

export function detailEntries(file: MediaFile, ctx: FieldContext): DisplayEntry[] {
  return displayEntries(
    fileFields(ctx).filter((d) => !shownOnLine.has(d.key)),
    file,
    ctx.locale,
  );
}

export function hasDetails(file: MediaFile, ctx: FieldContext): boolean {
  return file.hashes.length > 0 || file.locations.length > 0 || file.links.length > 0 || detailEntries(file, ctx).length > 0;
}
