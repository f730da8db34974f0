import { describe, expect, test } from 'vitest';
import { anchoredScroll, cardPosition, drawnRows, firstVisibleIndex, gridGeometry, plank, wheelWidth } from './grid';

const works = (count: number, shelves = false, viewportWidth = 1000, posterWidth = 160) =>
  gridGeometry({ viewportWidth, posterWidth, imageRatio: 1.5, shelves, count });

describe('grid geometry', () => {
  test('1000 px at 160: 5 columns of 174 px; rows 351 px apart on shelves, 327 without', () => {
    const g = works(12, true);
    expect([g.columns, g.cardWidth, g.imageHeight, g.rowHeight, g.rows]).toEqual([5, 174, 261, 351, 3]);
    expect(g.canvasHeight).toBe(3 * 351 - 20 + 48);
    expect(works(12).rowHeight).toBe(327);
    expect(cardPosition(g, 0)).toEqual({ x: 24, y: 48 });
    expect(cardPosition(g, 7)).toEqual({ x: 24 + 2 * 194, y: 48 + 351 });
  });

  test('edges: a narrow window keeps one column, no cards no canvas, editions are 1.4 tall', () => {
    const narrow = works(3, false, 120, 320);
    expect([narrow.columns, narrow.cardWidth]).toEqual([1, 72]);
    expect(works(0).canvasHeight).toBe(0);
    expect(gridGeometry({ viewportWidth: 1000, posterWidth: 160, imageRatio: 1.4, shelves: false, count: 1 }).imageHeight).toBe(244);
  });

  interface Case {
    scrollTop: number;
    rows: [number, number];
    range: [number, number];
  }
  // 1000 cards in 5 columns, 327 px rows, an 800 px high viewport.
  const cases: Case[] = [
    { scrollTop: 0, rows: [0, 5], range: [0, 25] },
    { scrollTop: 24 + 327 * 10, rows: [8, 15], range: [40, 75] },
    { scrollTop: 24 + 327 * 10 + 200, rows: [8, 16], range: [40, 80] },
    { scrollTop: 327 * 199, rows: [196, 200], range: [980, 1000] }, // the end: never past the last row
  ];
  test.each(cases)('drawn rows and reported range at $scrollTop', ({ scrollTop, rows, range }) => {
    const d = drawnRows(works(1000), scrollTop, 800);
    expect([d.firstRow, d.endRow]).toEqual(rows);
    expect([d.start, d.end]).toEqual(range);
  });

  test('a last row half full reports only the cards that exist', () => {
    const d = drawnRows(works(13), 0, 800);
    expect([d.start, d.end]).toEqual([0, 13]);
  });

  test('the same cards stay in view when the column count changes', () => {
    const wide = works(1000);
    const top = 24 + 327 * 20; // row 20: cards 100 to 104 at the top
    const index = firstVisibleIndex(wide, top);
    expect(index).toBe(100);
    const narrow = works(1000, false, 700); // 3 columns of 190: row height 371
    expect(narrow.columns).toBe(3);
    const to = anchoredScroll(narrow, index, top);
    expect(to).toBe(33 * narrow.rowHeight + 4);
    expect(firstVisibleIndex(narrow, to ?? 0)).toBe(99); // the row holding card 100
    expect(anchoredScroll(narrow, index, (to ?? 0) + 1)).toBeNull();
    // Back to five columns and again to three: the same row each time, no creeping upwards.
    const back = anchoredScroll(wide, 99, to ?? 0) ?? 0;
    expect(firstVisibleIndex(wide, back)).toBe(95);
    expect(firstVisibleIndex(narrow, anchoredScroll(narrow, 95, back) ?? 0)).toBe(93);
    expect(anchoredScroll(wide, 3, 500)).toBe(0);
  });
});

describe('shelves and width', () => {
  test('planks sit under the images, textures shifted per row', () => {
    const g = works(20, true);
    expect(plank(g, 0)).toEqual({ y: 24 + 24 + 261 - 6, shiftX: 0, shiftY: 0 });
    expect(plank(g, 4)).toEqual({ y: 24 + 4 * 351 + 24 + 261 - 6, shiftX: 844 % 640, shiftY: 388 });
    expect(plank(g, 5).shiftY).toBe(485 % 400);
  });

  test('Ctrl+wheel steps of 20 kept within 100 and 320', () => {
    expect([wheelWidth(160, -1), wheelWidth(160, 3), wheelWidth(320, -1), wheelWidth(100, 1), wheelWidth(160, 0)]).toEqual([
      180, 140, 320, 100, 160,
    ]);
  });
});
