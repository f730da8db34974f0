// The language store: the current code, its message table, and the one way to change it.
import { derived, get, writable, type Readable } from 'svelte/store';
import type { UiLanguage } from '../types';
import { de } from './de';
import { en, type Messages } from './en';
import { fr } from './fr';

export type { Messages };

export const tables: Readonly<Record<UiLanguage, Messages>> = { en, fr, de };

// Each language is named by its own name in every menu, in this order.
export const languages: readonly { code: UiLanguage; name: string }[] = [
  { code: 'en', name: 'English' },
  { code: 'fr', name: 'Français' },
  { code: 'de', name: 'Deutsch' },
];

export function isUiLanguage(value: unknown): value is UiLanguage {
  return value === 'en' || value === 'fr' || value === 'de';
}

const locale = writable<UiLanguage>('en');

export const i18n: {
  locale: Readable<UiLanguage>;
  t: Readable<Messages>;
  setLocale(code: UiLanguage): void;
} = {
  locale: { subscribe: locale.subscribe },
  t: derived(locale, (code) => tables[code]),
  setLocale(code: UiLanguage) {
    const next = isUiLanguage(code) ? code : 'en';
    locale.set(next);
    if (typeof document !== 'undefined') document.documentElement.lang = next;
  },
};

export const t = i18n.t;

export function currentLocale(): UiLanguage {
  return get(locale);
}

// First-run choice: the first candidate whose primary subtag is offered, else English.
export function preferredLanguage(
  candidates: readonly string[],
  offered: readonly UiLanguage[] = ['en', 'fr', 'de'],
): UiLanguage {
  for (const tag of candidates) {
    const primary = tag.toLowerCase().split('-')[0] ?? '';
    const hit = offered.find((code) => code === primary);
    if (hit) return hit;
  }
  return 'en';
}

export function browserLanguages(): string[] {
  if (typeof navigator === 'undefined') return [];
  if (Array.isArray(navigator.languages) && navigator.languages.length > 0) return [...navigator.languages];
  return navigator.language ? [navigator.language] : [];
}
