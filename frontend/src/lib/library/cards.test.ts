import { expect, test } from 'vitest';
import { matLayout, mediumWithForm, titleLanguageOf } from './cards';

test('medium and form', () => {
  const name = (f: string) => `<${f}>`;
  expect([
    mediumWithForm('Blu-ray', null, name),
    mediumWithForm('Blu-ray', 'original', name),
    mediumWithForm('DVD', 'disc_folder', name),
    mediumWithForm('Blu-ray', 'disc_folder', name),
    mediumWithForm('UHD', 'remux', name),
  ]).toEqual(['Blu-ray', 'Blu-ray', 'DVD VIDEO_TS', 'Blu-ray BDMV', 'UHD <remux>']);
});

test('mat: padding and box ratio, a wide cover taking a thinner mat', () => {
  const tall = matLayout(1.5, 10);
  expect(tall.padding).toBeCloseTo(0.1 * Math.min(1 / 1.2, 1.4 / 1.7));
  expect(tall.ratio).toBeCloseTo(1.7 / 1.2);
  const wide = matLayout(0.5, 10);
  expect(wide.ratio).toBeCloseTo(0.6 / 1.1);
  expect(matLayout(1.4, 0)).toEqual({ padding: 0, ratio: 1.4 });
});

test.each([
  ['original', 'fr', 'de-CH', ''],
  ['interface', 'fr', 'de-CH', 'fr'],
  ['data', 'fr', 'de-CH', 'de'],
  ['data', 'fr', null, 'fr'],
  ['ja', 'en', null, 'ja'],
])('title language for %s', (display, ui, data, language) => {
  expect(titleLanguageOf(display, ui, data)).toBe(language);
});
