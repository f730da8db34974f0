// The geometry of the poster grid: where each card sits, which rows exist as elements, which cards
// are asked for, and where to scroll so that the same cards stay in view after a change of columns.

export const EDGE = 24; // padding around the canvas
export const GAP = 20; // between cards and between rows
export const CAPTION = 46; // title and year under the image
export const SHELF_SPACE = 24; // above each row when the theme draws shelves
export const PLANK_HEIGHT = 52;
export const SPARE_ROWS = 2; // drawn above and below the screen
export const WORK_IMAGE_RATIO = 1.5;
export const EDITION_IMAGE_RATIO = 1.4;

export interface GridInput {
  viewportWidth: number;
  posterWidth: number;
  imageRatio: number; // WORK_IMAGE_RATIO or EDITION_IMAGE_RATIO
  shelves: boolean;
  count: number;
}

export interface Grid {
  columns: number;
  cardWidth: number;
  imageHeight: number;
  rowHeight: number;
  rows: number;
  canvasHeight: number;
  shelfSpace: number;
  count: number;
}

export function gridGeometry(g: GridInput): Grid {
  const inner = g.viewportWidth - 2 * EDGE;
  const columns = Math.max(1, Math.floor((inner + GAP) / (g.posterWidth + GAP)));
  const cardWidth = Math.max(1, Math.floor((inner - GAP * (columns - 1)) / columns));
  const imageHeight = Math.round(cardWidth * g.imageRatio);
  const shelfSpace = g.shelves ? SHELF_SPACE : 0;
  const rowHeight = shelfSpace + imageHeight + CAPTION + GAP;
  const count = Math.max(0, g.count);
  const rows = Math.ceil(count / columns);
  const canvasHeight = rows === 0 ? 0 : rows * rowHeight - GAP + 2 * EDGE;
  return { columns, cardWidth, imageHeight, rowHeight, rows, canvasHeight, shelfSpace, count };
}

export function cardPosition(grid: Grid, index: number): { x: number; y: number } {
  return {
    x: EDGE + (index % grid.columns) * (grid.cardWidth + GAP),
    y: EDGE + grid.shelfSpace + Math.floor(index / grid.columns) * grid.rowHeight,
  };
}

export interface Drawn {
  firstRow: number;
  endRow: number; // exclusive
  start: number; // the range of indexes reported for loading
  end: number; // exclusive
}

export function drawnRows(grid: Grid, scrollTop: number, viewportHeight: number): Drawn {
  const firstRow = Math.max(0, Math.floor((scrollTop - EDGE) / grid.rowHeight) - SPARE_ROWS);
  const endRow = Math.max(
    firstRow,
    Math.min(grid.rows, Math.ceil((scrollTop - EDGE + viewportHeight) / grid.rowHeight) + SPARE_ROWS),
  );
  return {
    firstRow,
    endRow,
    start: Math.min(grid.count, firstRow * grid.columns),
    end: Math.min(grid.count, endRow * grid.columns),
  };
}

/** The index of the first card on screen, kept to scroll back to it when the layout changes. */
export function firstVisibleIndex(grid: Grid, scrollTop: number): number {
  return Math.floor(Math.max(0, scrollTop - EDGE + GAP) / grid.rowHeight) * grid.columns;
}

/** Where to scroll after a change of columns or row height, or null when already there. The offset
 * makes `firstVisibleIndex` read back the same row, so repeated changes do not creep upwards. */
export function anchoredScroll(grid: Grid, index: number, scrollTop: number): number | null {
  const target = Math.floor(index / grid.columns) * grid.rowHeight + (index >= grid.columns ? EDGE - GAP : 0);
  return Math.abs(scrollTop - target) <= 1 ? null : target;
}

/** The plank under a drawn row: its top, and the shift of its texture so neighbours differ. */
export function plank(grid: Grid, row: number): { y: number; shiftX: number; shiftY: number } {
  return {
    y: EDGE + row * grid.rowHeight + grid.shelfSpace + grid.imageHeight - 6,
    shiftX: (row * 211) % 640,
    shiftY: (row * 97) % 400,
  };
}

export const POSTER_MIN = 100;
export const POSTER_MAX = 320;
export const POSTER_STEP = 20;

/** One Ctrl+wheel step: larger when the wheel turns up. */
export function wheelWidth(width: number, deltaY: number): number {
  const next = width + (deltaY < 0 ? POSTER_STEP : deltaY > 0 ? -POSTER_STEP : 0);
  return Math.min(POSTER_MAX, Math.max(POSTER_MIN, next));
}
