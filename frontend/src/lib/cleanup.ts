// Rules of the Clean up section: what the preview offers, the choice sent, the report's lines and
// whether the stored images are worth making lighter.
import type { Messages } from './i18n';
import type { SetAsideCopy } from './libraryLocation';

export interface DeletedCounts {
  works: number;
  editions: number;
  images: number;
  labels: number;
  people: number;
}

export interface UnusedFiles {
  originals: number;
  originalBytes: number;
  thumbnails: number;
  thumbnailBytes: number;
}

export interface FileCount {
  files: number;
  bytes: number;
}

export interface LightenEstimate {
  images: number;
  bytes: number;
  lighterBytes: number;
}

export interface CleanupPreview {
  deleted: DeletedCounts;
  databaseBytes: number;
  files: UnusedFiles;
  copies: SetAsideCopy[];
  thumbnails: FileCount;
  heavy: LightenEstimate;
}

export interface CleanupReport {
  deleted: DeletedCounts;
  files: UnusedFiles;
  thumbnails: FileCount;
  copies: number;
  freedBytes: number;
  failures: number;
}

export interface CleanupChoice {
  deleted: boolean;
  files: boolean;
  thumbnails: boolean;
  copies: string[];
}

/** The ticks of the form; a box stays off while the preview offers nothing for it. */
export interface CleanupTicks {
  deleted: boolean;
  files: boolean;
  thumbnails: boolean;
  copies: ReadonlySet<string>;
}

export type Size = (bytes: number) => string;

const deletedTotal = (d: DeletedCounts) => d.works + d.editions + d.images + d.labels + d.people;

/** Which boxes the preview leaves something to remove for. */
export function offered(preview: CleanupPreview): { deleted: boolean; files: boolean; thumbnails: boolean } {
  return {
    deleted: deletedTotal(preview.deleted) > 0 || preview.databaseBytes > 0,
    files: preview.files.originals + preview.files.thumbnails > 0,
    thumbnails: preview.thumbnails.files > 0,
  };
}

/** The choice sent: only boxes the preview offers, and only copies it listed. */
export function cleanupChoice(preview: CleanupPreview, ticks: CleanupTicks): CleanupChoice {
  const can = offered(preview);
  return {
    deleted: ticks.deleted && can.deleted,
    files: ticks.files && can.files,
    thumbnails: ticks.thumbnails && can.thumbnails,
    copies: preview.copies.map((c) => c.name).filter((name) => ticks.copies.has(name)),
  };
}

export function choosesSomething(choice: CleanupChoice): boolean {
  return choice.deleted || choice.files || choice.thumbnails || choice.copies.length > 0;
}

/** What the chosen removals would give back, as the preview measured it. */
export function chosenBytes(preview: CleanupPreview, choice: CleanupChoice): number {
  let total = 0;
  if (choice.deleted) total += preview.databaseBytes;
  if (choice.files) total += preview.files.originalBytes + preview.files.thumbnailBytes;
  // Thumbnails of unused images are counted once when both boxes are ticked.
  if (choice.thumbnails) total += preview.thumbnails.bytes - (choice.files ? preview.files.thumbnailBytes : 0);
  const names = new Set(choice.copies);
  for (const copy of preview.copies) if (names.has(copy.name)) total += copy.bytes ?? 0;
  return Math.max(0, total);
}

/** The deleted records, one part per kind that has any, in the table's order. */
export function deletedParts(d: DeletedCounts, t: Messages): string[] {
  const c = t.cleanup;
  return [
    d.works > 0 ? c.works(d.works) : null,
    d.editions > 0 ? c.editions(d.editions) : null,
    d.images > 0 ? c.images(d.images) : null,
    d.labels > 0 ? c.labels(d.labels) : null,
    d.people > 0 ? c.people(d.people) : null,
  ].filter((p): p is string => p !== null);
}

export function copyKind(kind: string, t: Messages): string {
  const kinds: Readonly<Record<string, string>> = t.cleanup.kinds;
  return Object.hasOwn(kinds, kind) ? (kinds[kind] as string) : kind;
}

/** The lines of a report: what went, the space given back, what could not be removed. */
export function reportLines(report: CleanupReport, size: Size, t: Messages): string[] {
  const c = t.cleanup;
  const lines: string[] = [];
  const purged = deletedParts(report.deleted, t);
  if (purged.length > 0) lines.push(c.purged(purged.join(', ')));
  if (report.files.originals > 0) lines.push(c.filesRemoved(report.files.originals));
  const thumbnails = report.thumbnails.files + report.files.thumbnails;
  if (thumbnails > 0) lines.push(c.thumbnailsRemoved(thumbnails));
  if (report.copies > 0) lines.push(c.copiesRemoved(report.copies));
  lines.push(lines.length === 0 ? c.nothingRemoved : c.freed(size(report.freedBytes)));
  if (report.failures > 0) lines.push(c.failures(report.failures));
  return lines;
}

/** Worth a lightening only when it saves more than 5 % of what the images take. */
export function worthLightening(estimate: LightenEstimate | null | undefined): boolean {
  if (!estimate || !Number.isFinite(estimate.bytes) || !Number.isFinite(estimate.lighterBytes)) return false;
  return estimate.bytes - estimate.lighterBytes > 0.05 * estimate.bytes;
}

export function heavyLine(estimate: LightenEstimate, size: Size, t: Messages): string {
  return t.cleanup.heavyCount(estimate.images, size(estimate.bytes), size(estimate.lighterBytes));
}

/** The section's own words for what keeps the removal waiting. */
export function cleanupBlocked(matching: boolean, hashing: boolean, t: Messages): string | null {
  if (matching) return t.cleanup.blockedMatching;
  if (hashing) return t.cleanup.blockedHash;
  return null;
}
