import { describe, expect, test } from 'vitest';
import type { UiLanguage } from '../types';
import { currencyFor, moneyShown, moneyTyped } from './money';

describe('money input', () => {
  test.each([
    [1250, 'en', '12.50'],
    [1250, 'fr', '12,50'],
    [1250, 'de', '12,50'],
    [1200, 'fr', '12'],
    [5, 'en', '0.05'],
    [null, 'de', ''],
  ] as [number | null, UiLanguage, string][])('%s cents shown in %s', (cents, locale, text) => {
    expect(moneyShown(cents, locale)).toBe(text);
  });

  test.each([
    ['12,5', 1250, false],
    ['1 234.56', 123456, false],
    ['12.', 1200, false],
    ['', null, false],
    ['   ', null, false],
    ['1.2.3', null, true],
    ['12.345', null, true],
    ['-5', null, true],
    ['abc', null, true],
  ])('typing %j writes %s', (text, cents, invalid) => {
    const typed = moneyTyped(text);
    expect(typed).toEqual({ cents, invalid });
    expect(Number.isNaN(typed.cents)).toBe(false);
  });

  test.each([
    [1250, null, ['USD', 'EUR'], 'USD'],
    [1250, null, [], 'EUR'],
    [1250, 'GBP', ['USD'], 'GBP'],
    [null, null, ['USD'], null],
  ] as [number | null, string | null, string[], string | null][])('%s with currency %s and lists %j', (cents, currency, lists, expected) => {
    expect(currencyFor(cents, currency, lists)).toBe(expected);
  });
});
