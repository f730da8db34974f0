// The language picker's list: the code typed first, then names that begin with the text, then
// names that contain it, each group by name.
import { fold } from '../fold';
import { collator, languageName } from '../i18n/format';
import type { Language, UiLanguage } from '../types';

export const languageEntries = 80;

function names(language: Language, locale: UiLanguage, languages: readonly Language[]): string[] {
  const own = languageName(language.code, locale, languages) ?? language.code;
  const native = typeof language.nativeName === 'string' ? language.nativeName : '';
  return [language.nameEn, language.nameFr, native, own].filter((n) => n !== '').map(fold);
}

export function languageChoices(languages: readonly Language[], text: string, locale: UiLanguage): Language[] {
  const c = collator(locale);
  const shown = (l: Language) => languageName(l.code, locale, languages) ?? l.code;
  const byName = (a: Language, b: Language) => c.compare(shown(a), shown(b));
  const typed = fold(text.trim());
  if (typed === '') return [...languages].sort(byName).slice(0, languageEntries);
  const code: Language[] = [];
  const prefix: Language[] = [];
  const contains: Language[] = [];
  for (const language of languages) {
    const folded = names(language, locale, languages);
    if (fold(language.code) === typed) code.push(language);
    else if (folded.some((n) => n.startsWith(typed))) prefix.push(language);
    else if (folded.some((n) => n.includes(typed))) contains.push(language);
  }
  return [...code.sort(byName), ...prefix.sort(byName), ...contains.sort(byName)].slice(0, languageEntries);
}
