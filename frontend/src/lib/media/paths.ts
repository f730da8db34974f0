// Paths the media panel receives from dialogs and drops: file names, extensions, and the split into
// what is analysed, what holds fingerprints and the rest.

export const analysableExtensions = ['mkv', 'mp4', 'm4v', 'm2ts', 'ts', 'iso', 'avi', 'vob', 'webm'] as const;
export const checksumExtensions = ['md5', 'sha256', 'csv'] as const;

// The text after the last slash or backslash.
export function fileNameOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(cut + 1);
}

// The text after the last "." of the file name, in lower case; empty without one.
export function extensionOf(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

export interface PathSplit {
  analysable: string[];
  checksums: string[];
  others: string[];
}

export function splitPaths(paths: readonly string[]): PathSplit {
  const split: PathSplit = { analysable: [], checksums: [], others: [] };
  for (const path of paths) {
    const ext = extensionOf(path);
    if ((analysableExtensions as readonly string[]).includes(ext)) split.analysable.push(path);
    else if ((checksumExtensions as readonly string[]).includes(ext)) split.checksums.push(path);
    else split.others.push(path);
  }
  return split;
}

// Paths name the same file only when they are the same text: on this system case matters.
export function samePath(a: string, b: string): boolean {
  return a === b;
}
