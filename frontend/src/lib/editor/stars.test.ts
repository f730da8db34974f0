import { describe, expect, test } from 'vitest';
import type { UiLanguage } from '../types';
import { clickedValue, starFill, starsText } from './stars';

describe('star value texts', () => {
  test.each([
    [2, 'en', '1 star'],
    [1, 'en', '0.5 stars'],
    [7, 'en', '3.5 stars'],
    [10, 'en', '5 stars'],
    [null, 'en', 'No rating'],
    [7, 'fr', '3,5 étoiles'],
    [3, 'fr', '1,5 étoile'],
    [2, 'fr', '1 étoile'],
    [7, 'de', '3,5 Sterne'],
    [2, 'de', '1 Stern'],
  ] as [number | null, UiLanguage, string][])('%s in %s', (value, locale, text) => {
    expect(starsText(value, locale)).toBe(text);
  });
});

describe('star clicks and fill', () => {
  test.each([
    [null, 8, 8],
    [8, 8, null],
    [8, 7, 7],
    [1, 1, null],
  ])('current %s, half %d gives %s', (current, half, expected) => {
    expect(clickedValue(current, half)).toBe(expected);
  });

  test('an odd value fills its last star by half', () => {
    expect([1, 2, 3, 4, 5].map((star) => starFill(7, star))).toEqual([1, 1, 1, 0.5, 0]);
    expect([1, 2, 3, 4, 5].map((star) => starFill(null, star))).toEqual([0, 0, 0, 0, 0]);
  });
});
