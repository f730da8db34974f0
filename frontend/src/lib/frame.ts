// The poster frame of the frame dialog: a 2:3 rectangle in image pixels, kept inside the image.

export interface Frame {
  x: number;
  y: number;
  width: number;
}

export interface Fractions {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const FRAME_RATIO = 1.5;
export const SMALLEST = 0.1;

export const largestWidth = (W: number, H: number) => Math.min(W, H / FRAME_RATIO);

export function clampFrame(f: Frame, W: number, H: number): Frame {
  const largest = largestWidth(W, H);
  const width = Math.min(largest, Math.max(largest * SMALLEST, f.width));
  const x = Math.min(W - width, Math.max(0, f.x));
  const y = Math.min(H - FRAME_RATIO * width, Math.max(0, f.y));
  return { x, y, width };
}

// The largest 2:3 frame centred in the stored crop, or in the whole image without one.
export function startFrame(crop: Fractions | null | undefined, W: number, H: number): Frame {
  const r = crop ? { x: crop.x * W, y: crop.y * H, width: crop.width * W, height: crop.height * H } : { x: 0, y: 0, width: W, height: H };
  const s = FRAME_RATIO * r.width > r.height ? r.height / FRAME_RATIO : r.width;
  return clampFrame({ x: r.x + (r.width - s) / 2, y: r.y + (r.height - FRAME_RATIO * s) / 2, width: s }, W, H);
}

export function moveFrame(f: Frame, dx: number, dy: number, W: number, H: number): Frame {
  return clampFrame({ x: f.x + dx, y: f.y + dy, width: f.width }, W, H);
}

// Dragging the corner handle by (dx, dy) image pixels from the frame as it was pressed.
export function resizeFromCorner(start: Frame, dx: number, dy: number, W: number, H: number): Frame {
  const width = Math.min(start.width + Math.max(dx, dy / FRAME_RATIO), W - start.x, (H - start.y) / FRAME_RATIO);
  return clampFrame({ ...start, width }, W, H);
}

// The size slider resizes around the frame's centre.
export function resizeAroundCentre(f: Frame, width: number, W: number, H: number): Frame {
  const cx = f.x + f.width / 2;
  const cy = f.y + (FRAME_RATIO * f.width) / 2;
  return clampFrame({ x: cx - width / 2, y: cy - (FRAME_RATIO * width) / 2, width }, W, H);
}

const round6 = (v: number) => Math.round(v * 1e6) / 1e6;

export function frameFractions(f: Frame, W: number, H: number): Fractions {
  const x = round6(f.x / W);
  const y = round6(f.y / H);
  const width = Math.min(round6(f.width / W), 1 - x);
  const height = Math.min(round6((FRAME_RATIO * f.width) / H), 1 - y);
  return { x, y, width, height };
}
