// Rules of the views that show where libraries live: names, the target path of a folder and a
// name, the reason library-changing actions wait, and the texts of a move's outcome.
import type { Messages } from './i18n';
import type { KnownLibrary } from './types';

export interface SetAsideCopy {
  name: string;
  kind: string;
  madeAt: number | null;
  bytes: number;
}

export interface MoveResult {
  path: string;
  copied: boolean;
  leftBehind: string | null;
  copiesKept: number;
}

export function entryName(entry: KnownLibrary, t: Messages): string {
  if (entry.isDefault) return t.libraryLocation.defaultLibrary;
  return typeof entry.name === 'string' && entry.name !== '' ? entry.name : entry.path;
}

/** The folder, its separator unless it ends with one, then the name; null without both. */
export function targetPath(folder: string | null, name: string): string | null {
  if (!folder || name.trim() === '') return null;
  const separator = folder.includes('\\') ? '\\' : '/';
  return folder.endsWith(separator) ? folder + name : folder + separator + name;
}

export function blockedReason(matching: boolean, hashing: boolean, t: Messages): string | null {
  if (matching) return t.libraryLocation.blockedMatching;
  if (hashing) return t.libraryLocation.blockedHash;
  return null;
}

/** The name a move starts from: the current folder's, or the product's for the default library. */
export function moveName(current: KnownLibrary): string {
  if (current.isDefault) return 'Reelhaven';
  return typeof current.name === 'string' ? current.name : '';
}

export function copiesOf(value: unknown): SetAsideCopy[] {
  return Array.isArray(value) ? (value as SetAsideCopy[]) : [];
}

/** What the copies set aside beside the library become on a move, or null when there are none. */
export function copiesNotice(copies: SetAsideCopy[], size: (bytes: number) => string, t: Messages): string | null {
  if (copies.length === 0) return null;
  const total = size(copies.reduce((sum, c) => sum + (c.bytes ?? 0), 0));
  return copies.length === 1 ? t.libraryLocation.copyOne(total) : t.libraryLocation.copyMany(copies.length, total);
}

export function moveOutcome(result: MoveResult, t: Messages): string[] {
  const lines = [t.libraryLocation.movedTo(result.path)];
  if (result.leftBehind) lines.push(t.libraryLocation.leftBehind(result.leftBehind));
  if (result.copiesKept === 1) lines.push(t.libraryLocation.copyKept);
  else if (result.copiesKept > 1) lines.push(t.libraryLocation.copiesKept(result.copiesKept));
  return lines;
}
