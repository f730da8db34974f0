import { describe, expect, it } from 'vitest';
import { clampFrame, frameFractions, resizeAroundCentre, resizeFromCorner, startFrame } from './frame';

describe('frame geometry', () => {
  it.each([
    { name: 'landscape without crop', W: 1920, H: 1080, crop: null, want: { x: 600, y: 0, width: 720 } },
    { name: 'portrait without crop', W: 1000, H: 3000, crop: null, want: { x: 0, y: 750, width: 1000 } },
    { name: 'exact 2:3', W: 200, H: 300, crop: null, want: { x: 0, y: 0, width: 200 } },
    // A stored crop wider than 2:3 gives the frame of its height, centred in it.
    { name: 'stored crop', W: 1000, H: 1000, crop: { x: 0.1, y: 0.2, width: 0.6, height: 0.6 }, want: { x: 200, y: 200, width: 400 } },
  ])('starts $name', ({ W, H, crop, want }) => {
    const f = startFrame(crop, W, H);
    expect(f.x).toBeCloseTo(want.x, 9);
    expect(f.y).toBeCloseTo(want.y, 9);
    expect(f.width).toBeCloseTo(want.width, 9);
  });

  it.each([
    { name: 'too small', f: { x: 10, y: 10, width: 1 }, want: { x: 10, y: 10, width: 72 } },
    { name: 'too large', f: { x: 0, y: 0, width: 5000 }, want: { x: 0, y: 0, width: 720 } },
    { name: 'past the right and bottom', f: { x: 1900, y: 1000, width: 100 }, want: { x: 1820, y: 930, width: 100 } },
    { name: 'negative place', f: { x: -50, y: -1, width: 100 }, want: { x: 0, y: 0, width: 100 } },
  ])('clamps $name', ({ f, want }) => {
    expect(clampFrame(f, 1920, 1080)).toEqual(want);
  });

  it('resizes from the corner within the image and around the centre', () => {
    const start = { x: 600, y: 0, width: 300 };
    // The larger of dx and dy / 1.5 wins, capped by the bottom edge.
    expect(resizeFromCorner(start, 10, 150, 1920, 1080)).toEqual({ x: 600, y: 0, width: 400 });
    expect(resizeFromCorner(start, 2000, 0, 1920, 1080)).toEqual({ x: 600, y: 0, width: 720 });
    expect(resizeFromCorner(start, -1000, -1000, 1920, 1080)).toEqual({ x: 600, y: 0, width: 72 });
    expect(resizeAroundCentre({ x: 600, y: 300, width: 200 }, 100, 1920, 1080)).toEqual({ x: 650, y: 375, width: 100 });
  });

  it.each([
    { name: '1920 × 1080 centred', f: { x: 600, y: 0, width: 720 }, W: 1920, H: 1080, want: { x: 0.3125, y: 0, width: 0.375, height: 1 } },
    { name: 'rounded to 6 decimals', f: { x: 1, y: 1, width: 1 }, W: 3, H: 7, want: { x: 0.333333, y: 0.142857, width: 0.333333, height: 0.214286 } },
    // Rounding up never reaches past the image's edge.
    { name: 'capped at the edge', f: { x: 2, y: 0, width: 1 }, W: 3, H: 1.5, want: { x: 0.666667, y: 0, width: 0.333333, height: 1 } },
  ])('sends $name', ({ f, W, H, want }) => {
    expect(frameFractions(f, W, H)).toEqual(want);
  });
});
