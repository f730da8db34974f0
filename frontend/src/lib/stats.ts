// The statistics page's pure parts: the bar chart's scale, geometry, label spacing and tooltip, the
// bar list's widths, rating and period labels, and the tick formatters.
import { formatDate, formatPartialDate, ratingStars } from './i18n/format';
import type { UiLanguage } from './types';

export interface Scale {
  step: number;
  top: number;
  ticks: number[];
}

const round2 = (v: number) => Math.round(v * 100) / 100;

/** About four steps of 1, 2, 2.5 or 5 times a power of ten (at least 1), up to the largest value. */
export function barScale(values: readonly number[]): Scale {
  const m = Math.max(0, ...values);
  if (!(m > 0)) return { step: 1, top: 1, ticks: [0, 1] };
  const raw = m / 4;
  const p = 10 ** Math.floor(Math.log10(raw));
  let step = 10 * p;
  for (const f of [1, 2, 2.5, 5, 10]) {
    // Rounded so that 2.5 × 0.1 compares as 0.25.
    const s = round2(f * p) || f * p;
    if (s >= raw) {
      step = s;
      break;
    }
  }
  step = Math.max(1, step);
  const top = Math.ceil(m / step - 1e-9) * step;
  const ticks: number[] = [];
  for (let i = 0; i * step <= top + step / 2; i++) ticks.push(round2(i * step));
  return { step, top, ticks };
}

export const PLOT_LEFT = 52;
export const TICK_LABEL_RIGHT = 44;
export const PLOT_TOP = 8;
export const PLOT_BOTTOM = 22;
export const LABEL_SPACING = 40;
export const TOOLTIP_GAP = 8;

export interface Plot {
  left: number;
  top: number;
  width: number;
  height: number;
  share: number;
}

export function plotArea(width: number, height: number, columns: number): Plot {
  const w = Math.max(0, width - PLOT_LEFT);
  const h = Math.max(0, height - PLOT_TOP - PLOT_BOTTOM);
  return { left: PLOT_LEFT, top: PLOT_TOP, width: w, height: h, share: columns > 0 ? w / columns : 0 };
}

export interface Bar {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

/** Column i's bar: centred in its share, 2 to 24 pixels wide, its height on the scale's top. */
export function barBox(plot: Plot, index: number, value: number, top: number): Bar {
  const width = Math.min(24, Math.max(2, plot.share - 2));
  const height = top > 0 ? (Math.max(0, value) / top) * plot.height : 0;
  const x = plot.left + index * plot.share + (plot.share - width) / 2;
  const y = plot.top + plot.height - height;
  return { x, y, width, height, radius: Math.max(0, Math.min(4, width / 2, height)) };
}

/** Labels under every k-th column, so that they stand at least 40 pixels apart. */
export function labelStep(columns: number, plotWidth: number): number {
  if (columns <= 0 || plotWidth <= 0) return 1;
  return Math.max(1, Math.ceil((columns * LABEL_SPACING) / plotWidth));
}

/** The tooltip's box: centred on the bar, 8 pixels above it, inside the chart. */
export function tooltipBox(
  barCentre: number,
  barTop: number,
  tip: { width: number; height: number },
  chartWidth: number,
): { left: number; top: number } {
  const left = Math.min(Math.max(0, barCentre - tip.width / 2), Math.max(0, chartWidth - tip.width));
  const top = Math.max(0, barTop - TOOLTIP_GAP - tip.height);
  return { left, top };
}

/** A bar list row's share of the track: count ÷ the largest count (at least 1). */
export function countShare(count: number, counts: readonly number[]): number {
  return Math.max(0, count) / Math.max(1, ...counts);
}

/** ½, 1, 1½ … 5 for the ratings 1 to 10. */
export function ratingLabel(rating: number): string {
  const whole = Math.floor(rating / 2);
  return `${whole === 0 ? '' : String(whole)}${rating % 2 === 1 ? '½' : ''}`;
}

const oneDecimal = new Map<string, Intl.NumberFormat>();
function upToOneDecimal(locale: UiLanguage): Intl.NumberFormat {
  let f = oneDecimal.get(locale);
  if (!f) {
    f = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 });
    oneDecimal.set(locale, f);
  }
  return f;
}

/** The average rating in stars, with at most one decimal, and the stars of its nearest whole rating. */
export function averageRating(average: number, locale: UiLanguage): { text: string; stars: string } {
  return { text: upToOneDecimal(locale).format(average / 2), stars: ratingStars(Math.round(average)) ?? '' };
}

/** The rating on the work page's scale of stars, with at most one decimal. */
export function starsValue(rating: number): number {
  return Math.round((rating / 2) * 10) / 10;
}

/** "2024" as written; "2024-03" as the month's short name. */
export function periodLabel(period: string, locale: UiLanguage): string {
  if (period.length === 4) return period;
  const [y, m] = period.split('-').map(Number);
  if (!y || !m) return period;
  return formatDate(Date.UTC(y, m - 1, 1), locale, 'monthUtc');
}

/** "2024", or "January 2024". */
export function periodTitle(period: string, locale: UiLanguage): string {
  if (period.length === 4) return period;
  return formatPartialDate(period, locale) ?? period;
}

const compactFormats = new Map<string, Intl.NumberFormat>();

function compactFormat(locale: UiLanguage, currency: string | null): Intl.NumberFormat {
  const key = `${locale}:${currency ?? ''}`;
  let f = compactFormats.get(key);
  if (f) return f;
  const plain = new Intl.NumberFormat(locale, { minimumFractionDigits: 0, maximumFractionDigits: 1 });
  try {
    const options: Intl.NumberFormatOptions = { notation: 'compact', minimumFractionDigits: 0, maximumFractionDigits: 1 };
    if (currency) Object.assign(options, { style: 'currency', currency });
    f = new Intl.NumberFormat(locale, options);
    // An engine without compact notation ignores it: plain numbers then, not long amounts.
    if (f.resolvedOptions().notation !== 'compact') f = plain;
  } catch {
    f = currency ? compactFormat(locale, null) : plain;
  }
  compactFormats.set(key, f);
  return f;
}

/** Tick labels: compact amounts in the currency, compact numbers for an unknown or empty code. */
export function compactTick(value: number, locale: UiLanguage, currency: string | null = null): string {
  return compactFormat(locale, currency || null).format(value);
}
