// The addresses of the "thumb" scheme that every view points its image elements at.
import { thumbBase } from './transport';

export interface ImageCrop {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A stored image as the core names it: its digest, its file type and, for posters, its crop. */
export interface ImageRef {
  sha256: string;
  ext: string;
  crop?: ImageCrop | null;
}

export const POSTER_SIZES = [320, 640] as const;
export const FULL_SIZES = [320, 640, 1280] as const;

// A thumbnail may be drawn up to 15 % wider than its size before the next size is worth asking for.
const STRETCH = 1.15;

function pixelRatio(): number {
  const ratio = typeof window !== 'undefined' ? window.devicePixelRatio : undefined;
  return typeof ratio === 'number' && Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
}

/** The first size of the list that covers the displayed width at the pixel ratio, else the largest. */
export function chooseSize(sizes: readonly number[], displayedWidth: number, ratio: number = pixelRatio()): number {
  const wanted = displayedWidth * ratio;
  for (const size of sizes) if (size * STRETCH >= wanted) return size;
  return sizes[sizes.length - 1] ?? 320;
}

export function cropText(crop: ImageCrop | null | undefined): string {
  if (!crop) return 'auto';
  return [crop.x, crop.y, crop.width, crop.height].map((n) => String(n)).join('_');
}

function name(image: ImageRef): string {
  return `${image.sha256}.${image.ext}`;
}

/** A picture in the poster shape: cut to its crop, or centred 2:3 without one. */
export function thumbUrl(image: ImageRef, displayedWidth: number, ratio?: number, base: string = thumbBase()): string {
  return `${base}${name(image)}/${chooseSize(POSTER_SIZES, displayedWidth, ratio)}/${cropText(image.crop)}`;
}

/** A picture shown whole (covers, galleries). */
export function fullImageUrl(image: ImageRef, displayedWidth: number, ratio?: number, base: string = thumbBase()): string {
  return `${base}${name(image)}/${chooseSize(FULL_SIZES, displayedWidth, ratio)}/full`;
}

/** The stored original, for the zoomable viewer. */
export function originalImageUrl(image: ImageRef, base: string = thumbBase()): string {
  return `${base}${name(image)}/original`;
}

// After a failed load, the same address with "?retry=" and the count of images that sync brought.
export { retryAddress } from './stores/sync';

/** The image of a stored artwork record, with its crop. */
export function artworkImage(artwork: { image: { sha256: string; ext: string }; crop?: ImageCrop | null }): ImageRef {
  return { sha256: artwork.image.sha256, ext: artwork.image.ext, crop: artwork.crop ?? null };
}
