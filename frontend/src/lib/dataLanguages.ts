// The languages imported data can be asked in, each named in the interface language.
import { collator } from './i18n/format';
import type { UiLanguage } from './types';

export const dataLanguages: readonly string[] = [
  'en-US', 'en-GB', 'fr-FR', 'fr-CA', 'de-DE', 'es-ES', 'es-MX', 'it-IT', 'pt-PT', 'pt-BR',
  'nl-NL', 'sv-SE', 'da-DK', 'no-NO', 'fi-FI', 'pl-PL', 'cs-CZ', 'hu-HU', 'ru-RU', 'uk-UA',
  'el-GR', 'tr-TR', 'he-IL', 'ar-SA', 'hi-IN', 'th-TH', 'ja-JP', 'ko-KR', 'zh-CN', 'zh-TW',
];

export function dataLanguageName(tag: string, locale: UiLanguage): string {
  try {
    return new Intl.DisplayNames([locale], { type: 'language', fallback: 'none' }).of(tag) ?? tag;
  } catch {
    return tag;
  }
}

export function dataLanguageChoices(locale: UiLanguage): { tag: string; name: string }[] {
  const c = collator(locale);
  return dataLanguages.map((tag) => ({ tag, name: dataLanguageName(tag, locale) })).sort((a, b) => c.compare(a.name, b.name));
}

// "de-DE" gives "DE"; a tag without a two-capital region gives none.
export function regionOfTag(tag: string | null | undefined): string | null {
  const m = /^[A-Za-z]{2,3}-([A-Z]{2})$/.exec(tag ?? '');
  return m ? (m[1] as string) : null;
}
