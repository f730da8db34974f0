import { describe, expect, it } from 'vitest';
import { acceptedAddress, acceptedPath, addAnswer, hexColor, matFraction, movedFarEnough, pickedPixel, removeArtwork } from './artworkList';
import { chooseSize, FULL_SIZES } from './images';

const a = (id: string, isPrimary = false) => ({ id, isPrimary });

describe('what the panel accepts', () => {
  it.each([
    ['/home/me/a.JPG', true],
    ['/home/me/a.jpeg', true],
    ['/x/b.webp', true],
    ['/x/c.pdf', false],
    ['/x.png/readme', false],
    ['/x/png', false],
  ])('path %s', (path, ok) => expect(acceptedPath(path)).toBe(ok));

  it.each([
    ['https://example.org/a.jpg', true],
    ['  HTTPS://EXAMPLE.ORG/a  ', true],
    ['http://x', true],
    ['https://', false],
    ['poster', false],
    ['ftp://x/a.jpg', false],
    ['file:///etc/passwd', false],
  ])('address %s', (text, ok) => expect(acceptedAddress(text)).toBe(ok));
});

describe('the list after an answer', () => {
  it('skips an id already there and moves the primary mark to a new primary', () => {
    const list = [a('1', true), a('2')];
    expect(addAnswer(list, a('2', true))).toEqual({ list, skipped: true });
    expect(addAnswer(list, a('3', true)).list).toEqual([a('1'), a('2'), a('3', true)]);
    expect(addAnswer(list, a('3')).list).toEqual([a('1', true), a('2'), a('3')]);
  });
  it.each([
    { list: [a('1', true), a('2'), a('3')], id: '1', want: [a('2', true), a('3')] },
    { list: [a('1'), a('2', true)], id: '1', want: [a('2', true)] },
    { list: [a('1', true)], id: '1', want: [] },
  ])('removing $id', ({ list, id, want }) => expect(removeArtwork(list, id)).toEqual(want));
});

describe('pointer and pixels', () => {
  it.each([
    [3, 4, false],
    [6, 0, true],
    [4.3, 4.3, true],
  ])('a drag of (%d, %d) reorders: %s', (dx, dy, far) => expect(movedFarEnough(dx, dy)).toBe(far));

  it('picks the pixel under the click, capped at the last one', () => {
    expect(pickedPixel(100, 50, 200, 100, 40, 20)).toEqual({ x: 20, y: 10 });
    expect(pickedPixel(200, 100, 200, 100, 40, 20)).toEqual({ x: 39, y: 19 });
    expect(hexColor(255, 10, 0)).toBe('#ff0a00');
  });

  it('a margin is a share of the shorter side', () => {
    expect(matFraction(10, 1000, 500)).toBeCloseTo(0.05);
    expect(matFraction(10, 500, 1000)).toBeCloseTo(0.1);
  });
});

describe('whole-image size of the grid', () => {
  it.each([
    { width: 180, ratio: 1, want: 320 },
    { width: 180, ratio: 2, want: 320 },
    { width: 180, ratio: 2.1, want: 640 },
    { width: 180, ratio: 4, want: 640 },
    { width: 180, ratio: 4.5, want: 1280 },
    { width: 1280, ratio: 1, want: 1280 },
    { width: 2000, ratio: 1, want: 1280 },
  ])('$width px at $ratio', ({ width, ratio, want }) => expect(chooseSize(FULL_SIZES, width, ratio)).toBe(want));
});
