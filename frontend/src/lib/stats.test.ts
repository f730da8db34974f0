import { describe, expect, test } from 'vitest';
import { formatMoney } from './i18n/format';
import {
  averageRating,
  barBox,
  barScale,
  compactTick,
  countShare,
  labelStep,
  periodLabel,
  periodTitle,
  plotArea,
  ratingLabel,
  tooltipBox,
} from './stats';

describe('bar chart', () => {
  test.each([
    [0, 1, 1, [0, 1]],
    [0.3, 1, 1, [0, 1]],
    [1, 1, 1, [0, 1]],
    [7, 2, 8, [0, 2, 4, 6, 8]],
    [23, 10, 30, [0, 10, 20, 30]],
    [250, 100, 300, [0, 100, 200, 300]],
    [9, 2.5, 10, [0, 2.5, 5, 7.5, 10]],
  ])('largest value %s: step %s, top %s', (m, step, top, ticks) => {
    expect(barScale([0, m / 2, m])).toEqual({ step, top, ticks });
  });

  test('an empty chart and negative values scale as nothing', () => {
    expect(barScale([])).toEqual({ step: 1, top: 1, ticks: [0, 1] });
    expect(barScale([-3])).toEqual({ step: 1, top: 1, ticks: [0, 1] });
  });

  test.each([
    [12, 652, 1],
    [12, 300, 2],
    [120, 652, 8],
    [0, 600, 1],
    [5, 0, 1],
  ])('%s columns over %s px: a label every %s', (columns, width, k) => expect(labelStep(columns, width)).toBe(k));

  test.each([
    ['wide shares clamp to 24', 12, 600, 24],
    ['narrow shares keep 2 px of gap', 100, 1052, 8],
    ['very narrow shares keep 2 px of bar', 500, 552, 2],
  ])('bar width: %s', (_n, columns, width, expected) => {
    const plot = plotArea(width, 180, columns);
    expect(barBox(plot, 0, 1, 1).width).toBe(expected);
  });

  test('bar geometry: centred, on the scale, radius at most 4 and never above the bar', () => {
    const plot = plotArea(652, 180, 12); // plot 600 × 150, shares of 50
    expect(plot).toEqual({ left: 52, top: 8, width: 600, height: 150, share: 50 });
    expect(barBox(plot, 1, 5, 10)).toEqual({ x: 52 + 50 + 13, y: 8 + 75, width: 24, height: 75, radius: 4 });
    expect(barBox(plot, 0, 0.02, 10).radius).toBeCloseTo(0.3);
  });

  test.each([
    ['centred over the bar', 300, 100, { left: 250, top: 52 }],
    ['kept inside on the left', 10, 100, { left: 0, top: 52 }],
    ['kept inside on the right', 640, 100, { left: 552, top: 52 }],
    ['never above the chart', 300, 20, { left: 250, top: 0 }],
  ])('tooltip %s', (_n, centre, barTop, box) => {
    expect(tooltipBox(centre, barTop, { width: 100, height: 40 }, 652)).toEqual(box);
  });
});

describe('bar list', () => {
  test.each([
    [5, [5, 2, 0], 1],
    [2, [5, 2, 0], 0.4],
    [0, [5, 2, 0], 0],
    [0, [0, 0], 0],
  ])('count %s of %j', (count, counts, share) => expect(countShare(count, counts)).toBeCloseTo(share));
});

describe('labels', () => {
  test('ratings ½ … 5', () => {
    expect(Array.from({ length: 10 }, (_, i) => ratingLabel(i + 1))).toEqual(
      ['½', '1', '1½', '2', '2½', '3', '3½', '4', '4½', '5'],
    );
  });

  test.each([
    [7, 'en', '3.5', '★★★½'],
    [7.4, 'en', '3.7', '★★★½'],
    [7.6, 'fr', '3,8', '★★★★'],
    [10, 'en', '5', '★★★★★'],
  ] as const)('average %s in %s', (avg, locale, text, stars) => {
    expect(averageRating(avg, locale)).toEqual({ text, stars });
  });

  test.each([
    ['2024', 'en', '2024', '2024'],
    ['2024-01', 'en', 'Jan', 'January 2024'],
    ['2024-12', 'de', 'Dez', 'Dezember 2024'],
  ] as const)('period %s in %s', (period, locale, short, long) => {
    expect(periodLabel(period, locale)).toBe(short);
    expect(periodTitle(period, locale)).toBe(long);
  });

  test.each([
    [123456, 'EUR', 'en', '€1,234.56'],
    [123456, 'EURO', 'en', '1,234.56 EURO'],
    [123456, '', 'en', '1,234.56'],
    [123456, null, 'fr', '1 234,56'],
  ] as const)('money %s %s in %s', (cents, code, locale, text) => {
    expect(formatMoney(cents, code, locale)?.replace(/\u202f|\u00a0/g, ' ')).toBe(text);
  });
});

describe('ticks', () => {
  test.each([
    [1500, 'EUR', 'en', '€1.5K'],
    [750, 'EUR', 'en', '€750'],
    [1500, 'EURO', 'en', '1.5K'],
    [1500, '', 'en', '1.5K'],
    [12, null, 'en', '12'],
  ] as const)('%s %s in %s', (value, code, locale, text) => {
    expect(compactTick(value, locale, code)).toBe(text);
  });
});
