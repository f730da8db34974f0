// What the backup section reads of the backup commands' answers.
export interface ManifestSummary {
  createdAt?: string | number | null;
  works?: number;
  editions?: number;
  images?: number;
  files?: { size?: number }[];
  // Images the artworks use that the store lacked: not in the backup.
  imagesLeftOut?: string[];
}

export interface RestoreAnswer {
  manifest?: ManifestSummary;
  previousLibrary?: string | null;
}

// The proposed file name carries the day in UTC, so that it reads the same wherever the backup is kept.
export function utcDay(now: Date): string {
  return now.toISOString().slice(0, 10);
}

export function archiveSize(manifest: ManifestSummary): number {
  return (manifest.files ?? []).reduce((sum, f) => sum + (Number.isFinite(f.size) ? (f.size as number) : 0), 0);
}

export function createdTime(value: ManifestSummary['createdAt']): number | null {
  if (value === null || value === undefined) return null;
  const ms = typeof value === 'number' ? value : Date.parse(value);
  return Number.isFinite(ms) ? ms : null;
}

export const count = (value: number | undefined) => (Number.isFinite(value) ? (value as number) : 0);
