import { describe, expect, test } from 'vitest';
import type { Language, UiLanguage } from '../types';
import { languageChoices } from './languages';

const lang = (code: string, nameEn: string, nameFr: string, nativeName: string): Language => ({
  code,
  nameEn,
  nameFr,
  nativeName,
});
const languages = [
  lang('fr', 'French', 'Français', 'français'),
  lang('fa', 'Persian', 'Persan', 'فارسی'),
  lang('fi', 'Finnish', 'Finnois', 'suomi'),
  lang('is', 'Icelandic', 'Islandais', 'íslenska'),
  lang('en', 'English', 'Anglais', 'English'),
  lang('de', 'German', 'Allemand', 'Deutsch'),
  lang('es', 'Spanish', 'Espagnol', 'español'),
  lang('ast', 'Asturian', 'Asturien', 'asturianu'),
];

describe('language picker order', () => {
  test.each([
    ['code first, then names beginning, then containing', 'fr', 'en', ['French']],
    ['folded accents: "isl" finds íslenska', 'isl', 'en', ['Icelandic']],
    ['folded accents in the typed text', 'FRANÇ', 'en', ['French']],
    ['the code typed comes first, whatever its name', 'en', 'en', ['English', 'Asturian', 'French', 'Icelandic']],
    ['prefix group before contains group, each by name', 'an', 'fr', ['Anglais', 'Allemand', 'Asturien', 'Espagnol', 'Français', 'Islandais', 'Persan']],
  ] as [string, string, UiLanguage, string[]][])('%s', (_, text, locale, expected) => {
    const names = languageChoices(languages, text, locale).map((l) => (locale === 'fr' ? l.nameFr : l.nameEn));
    expect(names).toEqual(expected);
  });

  test('an empty text lists every language by its name in the interface language', () => {
    expect(languageChoices(languages, '', 'fr').map((l) => l.nameFr)).toEqual([
      'Allemand', 'Anglais', 'Asturien', 'Espagnol', 'Finnois', 'Français', 'Islandais', 'Persan',
    ]);
  });

  test('at most 80 entries', () => {
    const many = Array.from({ length: 120 }, (_, i) => lang(`x${i}`, `Lang ${i}`, `Langue ${i}`, ''));
    expect(languageChoices(many, 'lang', 'en')).toHaveLength(80);
  });
});
