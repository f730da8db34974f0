// The money input's wiring on the shared amount helpers.
import { moneyInputText, parseMoney } from '../i18n/format';
import type { UiLanguage } from '../types';

export function moneyShown(cents: number | null | undefined, locale: UiLanguage): string {
  return moneyInputText(cents, locale);
}

// An amount that does not parse is written as null and marked, never stored as NaN or a guess.
export function moneyTyped(text: string): { cents: number | null; invalid: boolean } {
  const cents = parseMoney(text);
  if (cents !== null && Number.isNaN(cents)) return { cents: null, invalid: true };
  return { cents, invalid: false };
}

export function currencyFor(
  cents: number | null,
  currency: string | null | undefined,
  currencies: readonly string[],
): string | null {
  if (currency) return currency;
  if (cents === null) return currency ?? null;
  return currencies[0] ?? 'EUR';
}
