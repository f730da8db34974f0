// The star control: half-star values 1 to 10, what a click gives, and the words for a value.
import { tables } from '../i18n';
import type { UiLanguage } from '../types';

export function starsText(value: number | null | undefined, locale: UiLanguage): string {
  const t = tables[locale].work;
  if (value === null || value === undefined || value <= 0) return t.noRating;
  return t.stars(value / 2);
}

// Clicking the half that is the current value clears the rating.
export function clickedValue(current: number | null | undefined, half: number): number | null {
  return current === half ? null : half;
}

// How much of star n (1 to 5) is filled for a value: 0, 0.5 or 1.
export function starFill(value: number | null | undefined, star: number): number {
  if (!value) return 0;
  const rest = value - (star - 1) * 2;
  return rest >= 2 ? 1 : rest >= 1 ? 0.5 : 0;
}
