import { describe, expect, test } from 'vitest';
import { clampPan, clickZoom, fitZoom, maxZoom, wrapIndex, zoomIn, zoomOut, zoomTo, type View } from './viewer';

const stage = { width: 1144, height: 928 };

describe('fit zoom', () => {
  interface Case {
    image: { width: number; height: number };
    several: boolean;
    expected: number;
  }
  const cases: Case[] = [
    // 92 % of the free area: 1144 − 144 wide with arrows, 928 − 128 high.
    { image: { width: 2000, height: 500 }, several: true, expected: (0.92 * 1000) / 2000 },
    { image: { width: 2000, height: 500 }, several: false, expected: (0.92 * 1144) / 2000 },
    { image: { width: 800, height: 1600 }, several: false, expected: (0.92 * 800) / 1600 },
    { image: { width: 300, height: 200 }, several: true, expected: 1 },
  ];
  test.each(cases)('$image.width×$image.height, several $several', ({ image, several, expected }) => {
    expect(fitZoom(stage, image, several)).toBeCloseTo(expected, 10);
  });
});

describe('zoom limits and steps', () => {
  const image = { width: 4000, height: 3000 };
  const fit = fitZoom(stage, image, false);
  const start: View = { zoom: fit, pan: { x: 0, y: 0 } };

  test('steps of 1.25 up to the maximum of 8, back to fitted at or below the fit', () => {
    let view = start;
    for (let i = 0; i < 40; i++) view = zoomIn(view, { x: 0, y: 0 }, fit, image, stage);
    expect(view.zoom).toBe(8);
    expect(zoomIn(start, { x: 0, y: 0 }, fit, image, stage).zoom).toBeCloseTo(fit * 1.25, 10);
    const once = zoomIn(start, { x: 100, y: 50 }, fit, image, stage);
    expect(zoomOut(once, { x: 100, y: 50 }, fit, image, stage)).toEqual({ zoom: fit, pan: { x: 0, y: 0 } });
    expect(zoomTo(once, fit / 2, { x: 0, y: 0 }, fit, image, stage)).toEqual({ zoom: fit, pan: { x: 0, y: 0 } });
  });

  test('the maximum is the fit when the fit is larger than 8', () => {
    expect(maxZoom(0.3)).toBe(8);
    expect(maxZoom(9)).toBe(9);
  });

  test('zooming about a point keeps the image point under it', () => {
    const about = { x: 200, y: -100 };
    const view = zoomTo(start, 1, about, fit, image, stage);
    // The image point under `about` before: (about − pan) / zoom; after, the same.
    expect((about.x - view.pan.x) / view.zoom).toBeCloseTo(about.x / fit, 6);
    expect((about.y - view.pan.y) / view.zoom).toBeCloseTo(about.y / fit, 6);
  });

  test('a click goes to actual size, or to 2 when the fit shows the image whole', () => {
    expect(clickZoom(0.4)).toBe(1);
    expect(clickZoom(1)).toBe(2);
  });
});

describe('pan clamp', () => {
  interface Case {
    pan: { x: number; y: number };
    zoom: number;
    expected: { x: number; y: number };
  }
  const image = { width: 1000, height: 500 };
  const room = { width: 800, height: 600 };
  const cases: Case[] = [
    // 2000×1000 shown: 1200 and 400 of overflow, so 600 and 200 each way.
    { pan: { x: 5000, y: -5000 }, zoom: 2, expected: { x: 600, y: -200 } },
    { pan: { x: -100, y: 50 }, zoom: 2, expected: { x: -100, y: 50 } },
    // 1000×500 shown: fits in height, nothing to move there.
    { pan: { x: 300, y: 80 }, zoom: 1, expected: { x: 100, y: 0 } },
  ];
  test.each(cases)('pan $pan.x,$pan.y at $zoom', ({ pan, zoom, expected }) => {
    expect(clampPan(pan, zoom, image, room)).toEqual(expected);
  });

  test('the neighbours wrap around', () => {
    expect([wrapIndex(-1, 3), wrapIndex(3, 3), wrapIndex(1, 3)]).toEqual([2, 0, 1]);
  });
});
