// Formatting helpers, each for an explicit language; `fmt` binds them to the current one for views.
import { derived } from 'svelte/store';
import type { Language, LanguageVariant, UiLanguage } from '../types';
import { i18n, tables } from './index';
import { numberFormat } from './numbers';

const regionNames = new Map<string, Intl.DisplayNames>();
const languageNames = new Map<string, Intl.DisplayNames>();

function displayNames(cache: Map<string, Intl.DisplayNames>, locale: string, type: 'region' | 'language') {
  let names = cache.get(locale);
  if (!names) {
    names = new Intl.DisplayNames(locale, { type, fallback: 'none' });
    cache.set(locale, names);
  }
  return names;
}

export function formatNumber(value: number, locale: UiLanguage): string {
  return numberFormat(locale).format(value);
}

const units = ['B', 'kB', 'MB', 'GB', 'TB'] as const;

function roundTo(value: number, digits: number): number {
  const f = 10 ** digits;
  return Math.round(value * f) / f;
}

// Rounds first and promotes afterwards, so 999,950 bytes read "1 MB" and never "1,000 kB".
export function formatBytes(
  bytes: number | null | undefined,
  locale: UiLanguage,
  options: { separator?: string } = {},
): string | null {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes)) return null;
  let value = bytes;
  let unit = 0;
  while (Math.abs(value) >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit++;
  }
  const digitsFor = (v: number, u: number) => (u === 0 || Math.abs(v) >= 100 ? 0 : 1);
  let shown = roundTo(value, digitsFor(value, unit));
  if (Math.abs(shown) >= 1000 && unit < units.length - 1) {
    value = shown / 1000;
    unit++;
    shown = roundTo(value, digitsFor(value, unit));
  }
  const text = numberFormat(locale, digitsFor(shown, unit)).format(shown);
  return `${text}${options.separator ?? ' '}${units[unit]}`;
}

const partialDate = /^(\d{4})(?:-(\d{2})(?:-(\d{2}))?)?$/;
const dateFormats = new Map<string, Intl.DateTimeFormat>();

function dateFormat(locale: string, key: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const id = `${locale}/${key}`;
  let f = dateFormats.get(id);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, options);
    dateFormats.set(id, f);
  }
  return f;
}

export function formatPartialDate(value: string | null | undefined, locale: UiLanguage): string | null {
  if (!value) return null;
  const m = partialDate.exec(value);
  if (!m) return value;
  const [, year, month, day] = m;
  if (!month) return year ?? value;
  // UTC throughout: no time zone may shift the day.
  const when = Date.UTC(Number(year), Number(month) - 1, day ? Number(day) : 1);
  // A month or day out of range would roll over into another date: show the text as written.
  const d = new Date(when);
  if (d.getUTCMonth() !== Number(month) - 1 || (day && d.getUTCDate() !== Number(day))) return value;
  if (!day) return dateFormat(locale, 'month', { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(when);
  return dateFormat(locale, 'day', { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' }).format(when);
}

export type DateStyle = 'mediumShort' | 'longShort' | 'long' | 'medium' | 'monthUtc';

const dateStyles: Record<DateStyle, Intl.DateTimeFormatOptions> = {
  mediumShort: { dateStyle: 'medium', timeStyle: 'short' },
  longShort: { dateStyle: 'long', timeStyle: 'short' },
  long: { dateStyle: 'long' },
  medium: { dateStyle: 'medium' },
  monthUtc: { month: 'short', timeZone: 'UTC' },
};

export function formatDate(ms: number, locale: UiLanguage, style: DateStyle): string {
  return dateFormat(locale, style, dateStyles[style]).format(ms);
}

export function formatRuntime(minutes: number | null | undefined, locale: UiLanguage): string | null {
  if (!minutes) return null;
  const whole = Math.round(minutes);
  return tables[locale].format.runtime(Math.floor(whole / 60), whole % 60);
}

export function regionName(code: string | null | undefined, locale: UiLanguage): string | null {
  if (!code) return null;
  const upper = code.toUpperCase();
  const { regions, historicalCountries } = tables[locale].format;
  const own = regions[upper] ?? historicalCountries[upper];
  if (own) return own;
  try {
    return displayNames(regionNames, locale, 'region').of(upper) ?? code;
  } catch {
    return code;
  }
}

export function certificationText(certification: string, country: string, locale: UiLanguage): string {
  if (country.toUpperCase() !== 'FR') return certification;
  if (/^\d+$/.test(certification)) return `-${certification}`;
  if (certification === 'U' || certification === 'TP') return tables[locale].work.allAges;
  return certification;
}

export function formatMoney(
  cents: number | null | undefined,
  currency: string | null | undefined,
  locale: UiLanguage,
): string | null {
  if (cents === null || cents === undefined) return null;
  const amount = cents / 100;
  const plain = () => new Intl.NumberFormat(locale, { minimumFractionDigits: 2 }).format(amount);
  if (!currency) return plain();
  try {
    return new Intl.NumberFormat(locale, { style: 'currency', currency }).format(amount);
  } catch {
    return `${plain()} ${currency}`;
  }
}

// NaN marks a text that is not an amount; null, no amount at all. With a language, its grouped
// form is read too ("1,234.50" in English, "1.234,50" in German).
export function parseMoney(text: string, locale?: UiLanguage): number | null {
  const compact = text.replace(/\s/g, '');
  if (compact === '') return null;
  const m = /^(\d+)(?:[.,](\d{0,2}))?$/.exec(compact) ?? (locale ? groupedAmount(locale).exec(compact) : null);
  if (!m) return Number.NaN;
  const whole = Number(m[1]!.replace(/[.,]/g, ''));
  const fraction = Number((m[2] ?? '').padEnd(2, '0'));
  return whole * 100 + fraction;
}

// Thousands in groups of three with the language's group mark, then its decimal mark. French
// groups with a space, which the reading has already taken out, or with a point as German does.
function groupedAmount(locale: UiLanguage): RegExp {
  const [group, decimal] = locale === 'en' ? [',', '\\.'] : ['\\.', ','];
  return new RegExp(`^(\\d{1,3}(?:${group}\\d{3})+)(?:${decimal}(\\d{0,2}))?$`);
}

export interface MoneyText {
  cents: number | null;
  // The currency the text names, when it names one.
  currency: string | null;
  invalid: boolean;
}

const commonCurrencies = ['EUR', 'USD', 'GBP', 'CHF', 'JPY', 'CAD', 'AUD'];

function currencySigns(code: string, locale: UiLanguage): string[] {
  const signs = new Set<string>();
  for (const display of ['narrowSymbol', 'symbol'] as const) {
    for (const where of [locale, 'en']) {
      try {
        const parts = new Intl.NumberFormat(where, { style: 'currency', currency: code, currencyDisplay: display }).formatToParts(1);
        const sign = parts.find((p) => p.type === 'currency')?.value;
        if (sign) signs.add(sign);
      } catch {
        // An unknown code has no sign.
      }
    }
  }
  return [...signs];
}

/**
 * An amount as people type it: the language's marks, and a currency sign or code before or after
 * it ("12.50 €", "€12", "EUR 12"). A sign that names another currency than the chosen one, or
 * that fits several of the candidates, is not read: the text is marked, never matched by a guess.
 */
export function readMoney(
  text: string,
  locale: UiLanguage,
  chosen: string | null = null,
  candidates: readonly string[] = [],
): MoneyText {
  let rest = text.replace(/\s/g, '');
  let sign: string | null = null;
  const edge = /^([A-Za-z]{3}|\p{Sc}|[A-Z]{1,2}\p{Sc})|([A-Za-z]{3}|\p{Sc})$/u;
  for (let i = 0; i < 2; i++) {
    const m = edge.exec(rest);
    if (!m) break;
    if (sign !== null) return { cents: null, currency: null, invalid: true };
    sign = m[0];
    rest = m[1] !== undefined ? rest.slice(m[0].length) : rest.slice(0, rest.length - m[0].length);
  }
  const cents = parseMoney(rest, locale);
  if (cents !== null && Number.isNaN(cents)) return { cents: null, currency: null, invalid: true };
  if (sign === null) return { cents, currency: null, invalid: false };
  if (cents === null) return { cents: null, currency: null, invalid: true };
  const currency = signedCurrency(sign, locale, chosen, candidates);
  return currency === null ? { cents: null, currency: null, invalid: true } : { cents, currency, invalid: false };
}

function signedCurrency(sign: string, locale: UiLanguage, chosen: string | null, candidates: readonly string[]): string | null {
  if (/^[A-Za-z]{3}$/.test(sign)) {
    const code = sign.toUpperCase();
    if (chosen !== null) return chosen === code ? code : null;
    const known = typeof Intl.supportedValuesOf === 'function' ? Intl.supportedValuesOf('currency') : commonCurrencies;
    return known.includes(code) ? code : null;
  }
  if (chosen !== null) return currencySigns(chosen, locale).includes(sign) ? chosen : null;
  const pool = candidates.length > 0 ? candidates : commonCurrencies;
  const fits = pool.filter((code) => currencySigns(code, locale).includes(sign));
  return fits.length === 1 ? fits[0]! : null;
}

export function moneyInputText(cents: number | null | undefined, locale: UiLanguage): string {
  if (cents === null || cents === undefined || !Number.isFinite(cents)) return '';
  const rounded = Math.round(cents);
  const sign = rounded < 0 ? '-' : '';
  const abs = Math.abs(rounded);
  const whole = Math.floor(abs / 100);
  const rest = abs % 100;
  if (rest === 0) return `${sign}${whole}`;
  const mark = locale === 'en' ? '.' : ',';
  return `${sign}${whole}${mark}${String(rest).padStart(2, '0')}`;
}

export function formatRating(rating: number | null | undefined, locale: UiLanguage): string | null {
  if (rating === null || rating === undefined) return null;
  return numberFormat(locale, 1).format(rating / 2);
}

export function ratingStars(rating: number | null | undefined): string | null {
  if (!rating || rating < 0) return null;
  const whole = Math.floor(rating);
  return '★'.repeat(Math.floor(whole / 2)) + (whole % 2 === 1 ? '½' : '');
}

export function todayText(now: Date = new Date()): string {
  const y = String(now.getFullYear()).padStart(4, '0');
  const m = String(now.getMonth() + 1).padStart(2, '0');
  const d = String(now.getDate()).padStart(2, '0');
  return `${y}-${m}-${d}`;
}

export function languageName(
  code: string | null | undefined,
  locale: UiLanguage,
  languages: readonly Language[],
): string | null {
  if (!code) return null;
  const entry = languages.find((l) => l.code === code);
  if (!entry) return code;
  if (locale === 'en') return entry.nameEn;
  if (locale === 'fr') return entry.nameFr;
  try {
    return displayNames(languageNames, locale, 'language').of(code) ?? entry.nameEn;
  } catch {
    return entry.nameEn;
  }
}

export function variantLabel(code: string, locale: UiLanguage, variants: readonly LanguageVariant[]): string {
  const entry = variants.find((v) => v.code === code);
  if (!entry) return code;
  if (locale === 'en') return entry.labelEn;
  if (locale === 'fr') return entry.labelFr;
  return tables[locale].format.languageVariants[code] ?? entry.labelEn;
}

export function localeName(code: string, locale: UiLanguage): string {
  try {
    return displayNames(languageNames, locale, 'language').of(code) ?? code;
  } catch {
    return code;
  }
}

const collators = new Map<string, Intl.Collator>();

export function collator(locale: string): Intl.Collator {
  let c = collators.get(locale);
  if (!c) {
    c = new Intl.Collator(locale);
    collators.set(locale, c);
  }
  return c;
}

export function sortByName<T extends { name: string }>(items: readonly T[], locale: UiLanguage): T[] {
  const c = collator(locale);
  return [...items].sort((a, b) => c.compare(a.name, b.name));
}

// The helpers bound to the current language, for views.
export const fmt = derived(i18n.locale, (locale) => ({
  locale,
  number: (value: number) => formatNumber(value, locale),
  bytes: (bytes: number | null | undefined, separator?: string) => formatBytes(bytes, locale, { separator }),
  partialDate: (value: string | null | undefined) => formatPartialDate(value, locale),
  date: (ms: number, style: DateStyle) => formatDate(ms, locale, style),
  runtime: (minutes: number | null | undefined) => formatRuntime(minutes, locale),
  region: (code: string | null | undefined) => regionName(code, locale),
  certification: (certification: string, country: string) => certificationText(certification, country, locale),
  money: (cents: number | null | undefined, currency: string | null | undefined) => formatMoney(cents, currency, locale),
  moneyInput: (cents: number | null | undefined) => moneyInputText(cents, locale),
  rating: (rating: number | null | undefined) => formatRating(rating, locale),
  localeName: (code: string) => localeName(code, locale),
}));
