// The choices of the three title fields of the General section.
import { collator } from '../../lib/i18n/format';
import type { TitleDisplay, UiLanguage } from '../../lib/types';

export const titleModes = ['interface', 'original', 'data'] as const;
export const noTitle = 'none';

const isMode = (value: string) => (titleModes as readonly string[]).includes(value);
const primary = (tag: string) => tag.split('-')[0]?.toLowerCase() ?? '';

// The interface languages, the libraries' title languages and any language already chosen, each once.
export function titleLanguageCodes(
  titleLanguages: readonly string[],
  chosen: readonly (TitleDisplay | null | undefined)[],
  nameOf: (code: string) => string,
  locale: UiLanguage,
): string[] {
  const codes = new Set<string>(['en', 'fr', 'de']);
  for (const tag of titleLanguages) if (primary(tag) !== '') codes.add(primary(tag));
  for (const value of chosen) if (value && !isMode(value)) codes.add(value);
  const c = collator(locale);
  return [...codes].sort((a, b) => c.compare(nameOf(a), nameOf(b)));
}

// "None" as second title clears both; otherwise the second, then the third unless it is "None".
export function secondaryTitles(second: string, third: string): TitleDisplay[] {
  if (second === noTitle) return [];
  return third === noTitle ? [second] : [second, third];
}
