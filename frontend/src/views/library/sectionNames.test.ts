import { describe, expect, test } from 'vitest';
import { tables } from '../../lib/i18n';
import type { Language, UiLanguage } from '../../lib/types';
import { sectionNames } from './sectionNames';

const languages: Language[] = [
  { code: 'fr', nameEn: 'French', nameFr: 'Français', flagRegion: 'FR' },
  { code: 'eo', nameEn: 'Esperanto', nameFr: 'Espéranto', flagRegion: null },
];

describe('filter section names', () => {
  test.each<[UiLanguage, string, string]>([
    ['en', 'keep_case', 'Standard case'],
    ['en', 'other', 'Other'],
    ['fr', 'keep_case', tables.fr.edition.packagings.keep_case as string],
    ['de', 'other', tables.de.edition.packagings.other as string],
    ['en', 'Custom box', 'Custom box'],
  ])('%s packaging %s reads "%s"', (locale, code, shown) => {
    expect(sectionNames(tables[locale], locale, languages).packaging(code)).toBe(shown);
  });

  test('no packaging chip shows its code in any language', () => {
    for (const locale of ['en', 'fr', 'de'] as const)
      for (const code of Object.keys(tables.en.edition.packagings))
        expect(sectionNames(tables[locale], locale, languages).packaging(code)).not.toBe(code);
  });

  test.each([
    ['fr', 'FR'],
    ['eo', null],
    ['xx', null],
  ])('language %s has the flag %s', (code, flag) => {
    expect(sectionNames(tables.en, 'en', languages).languageFlag(code)).toBe(flag);
  });
});
