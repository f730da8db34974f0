// The images panel's rules that need no page: which files and addresses it accepts, and how an
// answer changes its list.

export const IMAGE_EXTENSIONS = ['jpg', 'jpeg', 'png', 'webp', 'gif', 'bmp'] as const;
// The core refuses larger images with the same code; the page refuses them before sending.
export const MAX_IMAGE_BYTES = 52_428_800;
export const REORDER_DISTANCE = 6;
export const GRID_WIDTH = 180;

export function acceptedPath(path: string): boolean {
  const dot = path.lastIndexOf('.');
  if (dot < 0) return false;
  return (IMAGE_EXTENSIONS as readonly string[]).includes(path.slice(dot + 1).toLowerCase());
}

export function acceptedAddress(text: string): boolean {
  return /^https?:\/\/./i.test(text.trim());
}

export interface Listed {
  id: string;
  isPrimary: boolean;
}

// An answer already in the list is a skip; a new primary takes the mark from the others.
export function addAnswer<T extends Listed>(list: readonly T[], answer: T): { list: T[]; skipped: boolean } {
  if (list.some((a) => a.id === answer.id)) return { list: [...list], skipped: true };
  const kept = answer.isPrimary ? list.map((a) => ({ ...a, isPrimary: false })) : [...list];
  return { list: [...kept, answer], skipped: false };
}

export function removeArtwork<T extends Listed>(list: readonly T[], id: string): T[] {
  const gone = list.find((a) => a.id === id);
  const rest = list.filter((a) => a.id !== id);
  if (gone?.isPrimary && rest.length > 0 && !rest.some((a) => a.isPrimary)) {
    return rest.map((a, i) => (i === 0 ? { ...a, isPrimary: true } : a));
  }
  return rest;
}

export function markPrimary<T extends Listed>(list: readonly T[], id: string): T[] {
  return list.map((a) => ({ ...a, isPrimary: a.id === id }));
}

export const movedFarEnough = (dx: number, dy: number) => Math.hypot(dx, dy) >= REORDER_DISTANCE;

// The pixel under a click on an image shown at shownW × shownH, capped at the last pixel.
export function pickedPixel(
  clickX: number,
  clickY: number,
  shownW: number,
  shownH: number,
  naturalW: number,
  naturalH: number,
): { x: number; y: number } {
  const x = Math.min(naturalW - 1, Math.max(0, Math.floor((clickX / shownW) * naturalW)));
  const y = Math.min(naturalH - 1, Math.max(0, Math.floor((clickY / shownH) * naturalH)));
  return { x, y };
}

export const hexColor = (r: number, g: number, b: number) =>
  `#${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;

// The margin's thickness as a fraction of the shown width: width percent of the shorter side.
export const matFraction = (width: number, W: number, H: number) => (width / 100) * Math.min(1, H / W);
