// The money input's wiring on the shared amount helpers.
import { moneyInputText, parseMoney, readMoney } from '../i18n/format';
import type { UiLanguage } from '../types';

export function moneyShown(cents: number | null | undefined, locale: UiLanguage): string {
  return moneyInputText(cents, locale);
}

// An amount that does not parse reads as no amount and marked, never as NaN or a guess; with a
// language, a currency sign or code typed with it is read too.
export function moneyTyped(
  text: string,
  locale?: UiLanguage,
  chosen: string | null = null,
  currencies: readonly string[] = [],
): { cents: number | null; invalid: boolean; currency?: string | null } {
  if (locale !== undefined) return readMoney(text, locale, chosen, currencies);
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
