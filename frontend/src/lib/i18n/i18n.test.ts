import { describe, expect, test } from 'vitest';
import { get } from 'svelte/store';
import type { UiLanguage } from '../types';
import { i18n, preferredLanguage, tables } from './index';

describe('diary texts', () => {
  const ranks: [UiLanguage, number, string][] = [
    ['en', 1, '1st viewing'],
    ['en', 2, 'Rewatch'],
    ['en', 3, '3rd viewing'],
    ['en', 4, '4th viewing'],
    ['en', 11, '11th viewing'],
    ['en', 12, '12th viewing'],
    ['en', 13, '13th viewing'],
    ['en', 21, '21st viewing'],
    ['en', 22, '22nd viewing'],
    ['en', 112, '112th viewing'],
    ['fr', 1, '1e visionnage'],
    ['fr', 2, 'Revu'],
    ['fr', 3, '3e visionnage'],
    ['de', 1, '1. Sichtung'],
    ['de', 2, 'Erneut gesehen'],
    ['de', 21, '21. Sichtung'],
  ];
  test.each(ranks)('rank in %s of %d', (locale, n, expected) => {
    expect(tables[locale].diary.rank(n)).toBe(expected);
  });

  const counts: [UiLanguage, number, string][] = [
    ['en', 0, '0 viewings'],
    ['en', 1, '1 viewing'],
    ['en', 2, '2 viewings'],
    ['en', 1234, '1,234 viewings'],
    ['fr', 0, '0 visionnage'],
    ['fr', 1, '1 visionnage'],
    ['fr', 2, '2 visionnages'],
    ['de', 0, '0 Sichtungen'],
    ['de', 1, '1 Sichtung'],
    ['de', 1234, '1.234 Sichtungen'],
  ];
  test.each(counts)('count in %s of %d', (locale, n, expected) => {
    expect(tables[locale].diary.count(n)).toBe(expected);
  });

  test('French issues summary takes the singular below 2', () => {
    expect(tables.fr.issues.summary(0)).toBe('Un champ est à vérifier.');
    expect(tables.fr.issues.summary(1)).toBe('Un champ est à vérifier.');
    expect(tables.fr.issues.summary(3)).toBe('3 champs sont à vérifier.');
    expect(tables.en.issues.summary(1)).toBe('1 field needs attention.');
  });

  test('quotation marks follow the language', () => {
    expect(tables.en.common.create('Noir')).toBe('Create “Noir”');
    expect(tables.fr.common.create('Noir')).toBe('Créer « Noir »');
    expect(tables.de.common.create('Noir')).toBe('„Noir“ anlegen');
    expect(tables.fr.nav.moreCategories(1)).toBe('Afficher l’autre');
    expect(tables.fr.nav.moreCategories(3)).toBe('Afficher les 3 autres');
  });
});

describe('preferredLanguage', () => {
  const cases: [string[], UiLanguage][] = [
    [['fr-CA', 'en-US'], 'fr'],
    [['pt-BR', 'es'], 'en'],
    [['de-AT'], 'de'],
    [['DE-de'], 'de'],
    [['it', 'de-CH', 'fr'], 'de'],
    [[], 'en'],
  ];
  test.each(cases)('%j', (candidates, expected) => {
    expect(preferredLanguage(candidates)).toBe(expected);
  });
});

// The leaves of a table, message functions included, as dotted paths.
function leaves(table: object, prefix = ''): string[] {
  return Object.entries(table).flatMap(([key, value]) =>
    typeof value === 'object' && value !== null ? leaves(value, `${prefix}${key}.`) : [`${prefix}${key}`],
  );
}

describe('message tables', () => {
  test('the three tables hold the same keys, German adding only its language variants', () => {
    const en = leaves(tables.en);
    expect(leaves(tables.fr)).toEqual(en);
    expect(leaves(tables.de).filter((k) => !k.startsWith('format.languageVariants.'))).toEqual(en);
    expect(Object.keys(tables.de.format.languageVariants)).toHaveLength(11);
  });

  test('errors hold generic and one entry per code, 72 in all, none empty', () => {
    for (const locale of ['en', 'fr', 'de'] as const) {
      const errors = tables[locale].errors;
      expect(Object.keys(errors)).toHaveLength(72);
      for (const text of Object.values(errors)) expect(text.trim()).not.toBe('');
    }
  });

  test('setLocale switches the table', () => {
    i18n.setLocale('de');
    expect(get(i18n.t).nav.library).toBe('Bibliothek');
    i18n.setLocale('en');
    expect(get(i18n.t).nav.library).toBe('Library');
  });
});
