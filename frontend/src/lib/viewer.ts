// The image viewer's geometry: the fitted zoom, the zoom limits, zooming about a point and how far
// a zoomed image may be moved.
export interface Size {
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

/** A view of one image: its zoom and the offset of its centre from the stage's centre. */
export interface View {
  zoom: number;
  pan: Point;
}

export const ZOOM_STEP = 1.25;
export const MAX_ZOOM = 8;
// Room left for the toolbar, and for the previous and next buttons when there are several images.
const TOOLBAR_HEIGHT = 128;
const ARROWS_WIDTH = 144;
const FILL = 0.92;

export function fitZoom(stage: Size, image: Size, several: boolean): number {
  if (image.width <= 0 || image.height <= 0) return 1;
  const freeWidth = Math.max(1, stage.width - (several ? ARROWS_WIDTH : 0));
  const freeHeight = Math.max(1, stage.height - TOOLBAR_HEIGHT);
  return Math.min(1, (FILL * freeWidth) / image.width, (FILL * freeHeight) / image.height);
}

export function maxZoom(fit: number): number {
  return Math.max(MAX_ZOOM, fit);
}

export function fitted(fit: number): View {
  return { zoom: fit, pan: { x: 0, y: 0 } };
}

export function isFitted(view: View, fit: number): boolean {
  return view.zoom <= fit;
}

/** At most half the overflow each way, nothing along an axis that fits. */
export function clampPan(pan: Point, zoom: number, image: Size, stage: Size): Point {
  const limit = (shown: number, room: number) => Math.max(0, shown - room) / 2;
  const lx = limit(image.width * zoom, stage.width);
  const ly = limit(image.height * zoom, stage.height);
  const clamp = (v: number, l: number) => (l === 0 ? 0 : Math.min(l, Math.max(-l, v)));
  return { x: clamp(pan.x, lx), y: clamp(pan.y, ly) };
}

/**
 * The view at another zoom, keeping the image point under `about` (relative to the stage's centre)
 * where it is; held between the fitted zoom and the maximum, and fitted again at or below the fit.
 */
export function zoomTo(view: View, next: number, about: Point, fit: number, image: Size, stage: Size): View {
  const zoom = Math.min(next, maxZoom(fit));
  if (zoom <= fit) return fitted(fit);
  const scale = zoom / view.zoom;
  const pan = { x: about.x - (about.x - view.pan.x) * scale, y: about.y - (about.y - view.pan.y) * scale };
  return { zoom, pan: clampPan(pan, zoom, image, stage) };
}

export function zoomIn(view: View, about: Point, fit: number, image: Size, stage: Size): View {
  return zoomTo(view, view.zoom * ZOOM_STEP, about, fit, image, stage);
}

export function zoomOut(view: View, about: Point, fit: number, image: Size, stage: Size): View {
  return zoomTo(view, view.zoom / ZOOM_STEP, about, fit, image, stage);
}

/** A click on a fitted image: actual size, or twice that when the fit already shows it whole. */
export function clickZoom(fit: number): number {
  return fit >= 1 ? 2 : 1;
}

export function wrapIndex(index: number, count: number): number {
  if (count <= 0) return 0;
  return ((index % count) + count) % count;
}
