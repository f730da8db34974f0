import { describe, expect, test } from 'vitest';
import { artworkImage, chooseSize, cropText, FULL_SIZES, fullImageUrl, originalImageUrl, POSTER_SIZES, retryAddress, thumbUrl } from './images';

const sha = 'ab'.repeat(32);
const base = 'http://127.0.0.1:9/thumb/';

describe('size choice', () => {
  interface Case {
    width: number;
    ratio: number;
    poster: number;
    full: number;
  }
  const cases: Case[] = [
    { width: 160, ratio: 1, poster: 320, full: 320 },
    { width: 320, ratio: 1.15, poster: 320, full: 320 }, // 368 wanted: exactly the 15 % stretch
    { width: 321, ratio: 1.15, poster: 640, full: 640 },
    { width: 174, ratio: 2, poster: 320, full: 320 },
    { width: 185, ratio: 2, poster: 640, full: 640 }, // 370 wanted
    { width: 300, ratio: 1.5, poster: 640, full: 640 },
    { width: 368, ratio: 2, poster: 640, full: 640 }, // 736: the 640 stretch exactly
    { width: 369, ratio: 2, poster: 640, full: 1280 },
    { width: 2000, ratio: 1.5, poster: 640, full: 1280 },
  ];
  test.each(cases)('$width px at ×$ratio', ({ width, ratio, poster, full }) => {
    expect(chooseSize(POSTER_SIZES, width, ratio)).toBe(poster);
    expect(chooseSize(FULL_SIZES, width, ratio)).toBe(full);
  });
});

describe('addresses', () => {
  test('the crop as four numbers in their plain text, or auto', () => {
    expect(cropText(null)).toBe('auto');
    expect(cropText(undefined)).toBe('auto');
    expect(cropText({ x: 0, y: 0.1, width: 1, height: 0.25 })).toBe('0_0.1_1_0.25');
    expect(cropText({ x: 1e-7, y: 0, width: 0.5, height: 1 })).toBe('1e-7_0_0.5_1');
  });

  test('poster, full and original forms on the base', () => {
    const image = { sha256: sha, ext: 'png', crop: { x: 0.1, y: 0, width: 0.5, height: 1 } };
    expect(thumbUrl(image, 174, 1, base)).toBe(`${base}${sha}.png/320/0.1_0_0.5_1`);
    expect(thumbUrl({ sha256: sha, ext: 'jpg' }, 174, 2.5, base)).toBe(`${base}${sha}.jpg/640/auto`);
    expect(fullImageUrl(image, 700, 1, base)).toBe(`${base}${sha}.png/640/full`);
    expect(originalImageUrl(image, base)).toBe(`${base}${sha}.png/original`);
  });

  test('a failed address retried once images arrived, the suffix replaced not stacked', () => {
    const first = thumbUrl({ sha256: sha, ext: 'jpg' }, 100, 1, base);
    expect(retryAddress(first, 0)).toBe(first);
    expect(retryAddress(retryAddress(first, 1), 2)).toBe(`${first}?retry=2`);
  });
});

test('a stored artwork names its image and crop', () => {
  const crop = { x: 0.25, y: 0, width: 0.5, height: 1 };
  const artwork = { image: { sha256: sha, ext: 'webp', width: 10, height: 10 }, crop };
  expect(thumbUrl(artworkImage(artwork), 280, 1, base)).toBe(`${base}${sha}.webp/320/0.25_0_0.5_1`);
  expect(thumbUrl(artworkImage({ ...artwork, crop: null }), 280, 2, base)).toBe(`${base}${sha}.webp/640/auto`);
});
