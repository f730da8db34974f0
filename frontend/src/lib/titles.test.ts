import { describe, expect, test } from 'vitest';
import { comparableTitle, displayTitle, secondaryTitles, titleLanguage, type TitledWork } from './titles';

const t = (id: string, title: string, languageCode: string | null, kind: 'localized' | 'alternative' = 'localized') => ({
  id,
  title,
  kind,
  languageCode,
  region: null,
});

const work: TitledWork = {
  originalTitle: 'Les Quatre Cents Coups',
  titles: [t('a', 'The 400 Blows', 'en'), t('b', 'Sie küßten und sie schlugen ihn', 'de'), t('c', 'Alt EN', 'en', 'alternative')],
};

describe('title language', () => {
  test.each([
    ['original', 'fr', 'de-AT', ''],
    ['interface', 'fr', 'de-AT', 'fr'],
    ['data', 'fr', 'de-AT', 'de'],
    ['data', 'fr', null, 'fr'],
    ['it', 'fr', null, 'it'],
  ])('%s with interface %s and data %s', (display, ui, data, expected) => {
    expect(titleLanguage(display, ui, data)).toBe(expected);
  });
});

describe('display title', () => {
  interface Case {
    name: string;
    work: TitledWork;
    language: string;
    expected: string;
  }
  const cases: Case[] = [
    { name: 'the localized title of the language', work, language: 'en', expected: 'The 400 Blows' },
    { name: 'alternative titles never count', work: { ...work, titles: [t('c', 'Alt', 'en', 'alternative')] }, language: 'en', expected: work.originalTitle },
    { name: 'no title in the language', work, language: 'it', expected: work.originalTitle },
    { name: 'no language: the original', work, language: '', expected: work.originalTitle },
    { name: 'main title original', work: { ...work, mainTitle: { kind: 'original' } }, language: 'en', expected: work.originalTitle },
    { name: 'main title chosen', work: { ...work, mainTitle: { kind: 'title', id: 'b' } }, language: 'en', expected: 'Sie küßten und sie schlugen ihn' },
    { name: 'main title gone', work: { ...work, mainTitle: { kind: 'title', id: 'zz' } }, language: 'en', expected: 'The 400 Blows' },
  ];
  test.each(cases)('$name', ({ work: w, language, expected }) => {
    expect(displayTitle(w, language)).toBe(expected);
  });
});

describe('secondary titles', () => {
  const context = { setting: null, uiLanguage: 'en', dataLanguage: null };
  interface Case {
    name: string;
    work: TitledWork;
    language: string;
    setting?: string[] | null;
    expected: string[];
  }
  const cases: Case[] = [
    { name: 'the setting defaults to the original', work, language: 'en', expected: ['Les Quatre Cents Coups'] },
    { name: 'the original is dropped when it is the display title', work, language: 'it', expected: [] },
    { name: 'setting entries in order, each in its language', work, language: 'en', setting: ['de', 'original', 'interface'], expected: ['Sie küßten und sie schlugen ihn', 'Les Quatre Cents Coups'] },
    { name: 'the work’s own list wins', work: { ...work, secondaryTitles: [{ kind: 'title', id: 'b' }] }, language: 'en', expected: ['Sie küßten und sie schlugen ihn'] },
    { name: 'an empty own list shows none', work: { ...work, secondaryTitles: [] }, language: 'en', expected: [] },
    { name: 'an own list of gone titles counts as none', work: { ...work, secondaryTitles: [{ kind: 'title', id: 'zz' }] }, language: 'en', expected: ['Les Quatre Cents Coups'] },
    {
      name: 'equal after quotes, dashes, ellipsis and white space are normalised',
      work: { originalTitle: 'L’Homme — qui…', titles: [t('a', "l'homme -  qui...", 'en'), t('b', 'L\u2019HOMME\u2014QUI\u2026', 'de')] },
      language: 'fr',
      setting: ['en', 'de', 'original'],
      expected: [],
    },
    {
      name: 'blank texts and repeats are dropped',
      work: { originalTitle: 'Orig', titles: [t('a', '  ', 'en'), t('b', '«Titel»', 'de'), t('c', '"titel"', 'fr')] },
      language: 'it',
      setting: ['en', 'de', 'fr'],
      expected: ['«Titel»'],
    },
  ];
  test.each(cases)('$name', ({ work: w, language, setting, expected }) => {
    expect(secondaryTitles(w, language, { ...context, setting: setting ?? null }).map((s) => s.text)).toEqual(expected);
  });

  test('the comparable form', () => {
    expect(comparableTitle('„Ein“ ‐ Film ´n` ʼ ‘x’ … \u0065\u0301')).toBe(`"ein"-film'n'''x'...\u00e9`);
  });
});
