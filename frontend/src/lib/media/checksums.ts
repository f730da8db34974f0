// Which files of the edition a checksum list is read for.
import type { MediaFile } from './types';

// The list's name without its ".md5", ".sha256" or ".csv" ending.
export function checksumStem(fileName: string): string {
  return fileName.replace(/\.(md5|sha256|csv)$/i, '');
}

// The files whose current name is the list's name without its ending (case aside); when none is,
// every file that has a current name.
export function checksumTargets(files: readonly MediaFile[], listName: string): MediaFile[] {
  const stem = checksumStem(listName).toLowerCase();
  const named = files.filter((f) => f.currentName !== null && f.currentName !== '');
  const matching = named.filter((f) => (f.currentName ?? '').toLowerCase() === stem);
  return matching.length > 0 ? matching : named;
}
