// Count texts take their form from the number: English and German the singular for exactly 1,
// French for 0 and 1.
import { describe, expect, test } from 'vitest';
import type { UiLanguage } from '../types';
import { tables, type Messages } from './index';

type Case = [string, (m: Messages, count: number) => string, Record<UiLanguage, [string, string, string]>];

const cases: Case[] = [
  ['diary.count', (m, c) => m.diary.count(c), {
    en: ['0 viewings', '1 viewing', '2 viewings'],
    fr: ['0 visionnage', '1 visionnage', '2 visionnages'],
    de: ['0 Sichtungen', '1 Sichtung', '2 Sichtungen'],
  }],
  ['diaryPage.summaryMovies', (m, c) => m.diaryPage.summaryMovies(c), {
    en: ['0 movies and series', '1 movie or series', '2 movies and series'],
    fr: ['0 film ou série', '1 film ou série', '2 films et séries'],
    de: ['0 Filme und Serien', '1 Film oder Serie', '2 Filme und Serien'],
  }],
  ['diaryPage.summaryFirstTimes', (m, c) => m.diaryPage.summaryFirstTimes(c), {
    en: ['0 first times', '1 first time', '2 first times'],
    fr: ['0 première fois', '1 première fois', '2 premières fois'],
    de: ['0 zum ersten Mal', '1 zum ersten Mal', '2 zum ersten Mal'],
  }],
  ['diaryPage.summaryRewatches', (m, c) => m.diaryPage.summaryRewatches(c), {
    en: ['0 rewatches', '1 rewatch', '2 rewatches'],
    fr: ['0 revisionnage', '1 revisionnage', '2 revisionnages'],
    de: ['0 wieder gesehen', '1 wieder gesehen', '2 wieder gesehen'],
  }],
  ['diaryPage.summaryLiked', (m, c) => m.diaryPage.summaryLiked(c), {
    en: ['0 liked', '1 liked', '2 liked'],
    fr: ['0 coup de cœur', '1 coup de cœur', '2 coups de cœur'],
    de: ['0 mit Herz', '1 mit Herz', '2 mit Herz'],
  }],
  ['diaryPage.exported', (m, c) => m.diaryPage.exported(c, 1, '/d/x.csv'), {
    en: ['0 viewings exported to /d/x.csv.', '1 viewing exported to /d/x.csv.', '2 viewings exported to /d/x.csv.'],
    fr: ['0 visionnage exporté dans /d/x.csv.', '1 visionnage exporté dans /d/x.csv.', '2 visionnages exportés dans /d/x.csv.'],
    de: ['0 Sichtungen exportiert nach /d/x.csv.', '1 Sichtung exportiert nach /d/x.csv.', '2 Sichtungen exportiert nach /d/x.csv.'],
  }],
  ['mediaAnalysis.tracks', (m, c) => m.mediaAnalysis.tracks(c), {
    en: ['0 tracks', '1 track', '2 tracks'],
    fr: ['0 piste', '1 piste', '2 pistes'],
    de: ['0 Spuren', '1 Spur', '2 Spuren'],
  }],
  ['stats.purchases.editionsCount', (m, c) => m.stats.purchases.editionsCount(c), {
    en: ['0 editions', '1 edition', '2 editions'],
    fr: ['0 édition', '1 édition', '2 éditions'],
    de: ['0 Ausgaben', '1 Ausgabe', '2 Ausgaben'],
  }],
  ['library.outsideOnly', (m, c) => m.library.outsideOnly(c + 1), {
    en: ['Your only movie is outside the collection', 'Your 2 movies are all outside the collection', 'Your 3 movies are all outside the collection'],
    fr: ['Votre seul film est hors de la collection', 'Vos 2 films sont tous hors de la collection', 'Vos 3 films sont tous hors de la collection'],
    de: ['Dein einziger Film ist außerhalb der Sammlung', 'Deine 2 Filme sind alle außerhalb der Sammlung', 'Deine 3 Filme sind alle außerhalb der Sammlung'],
  }],
];

describe('count forms', () => {
  for (const [name, text, expected] of cases)
    for (const language of ['en', 'fr', 'de'] as const)
      test(`${name} in ${language} at 0, 1 and 2`, () => {
        expect([0, 1, 2].map((c) => text(tables[language], c))).toEqual(expected[language]);
      });

  // No French count text writes "1" for nothing.
  test('French count texts at 0 never read "1 …"', () => {
    const found: string[] = [];
    const walk = (node: unknown, path: string) => {
      if (typeof node === 'function' && node.length === 1) {
        let text: unknown;
        try {
          text = (node as (n: number) => unknown)(0);
        } catch {
          return;
        }
        if (typeof text === 'string' && /(^|\s)1 /.test(text)) found.push(`${path}: ${text}`);
      } else if (node && typeof node === 'object') {
        for (const [k, v] of Object.entries(node)) walk(v, path ? `${path}.${k}` : k);
      }
    };
    walk(tables.fr, '');
    expect(found).toEqual([]);
  });
});
