import { describe, expect, test } from 'vitest';
import { excelTexts } from './excelLabels.generated';
import { cleanFileName, editionsFileName, excelCountries, excelOptions, excelTitleLanguage, localDay } from './exporting';
import { tables } from './i18n';
import { regionName } from './i18n/format';
import { utcDay } from '../views/settings/backup';

describe('workbook options', () => {
  test.each([
    [null, 'fr', 'de-DE', null],
    ['original', 'fr', 'de-DE', ''],
    ['interface', 'fr', 'de-DE', 'fr'],
    ['data', 'fr', 'de-DE', 'de'],
    ['data', 'en', null, 'en'],
    ['it', 'en', null, 'it'],
  ] as const)('title display %j in %s with data %j gives %j', (display, ui, data, language) => {
    expect(excelTitleLanguage(display, ui, data)).toBe(language);
  });

  test('every code has a name in the interface language', () => {
    const countries = excelCountries((code) => regionName(code, 'fr'));
    expect(Object.keys(countries)).toHaveLength(249 + 1 + 6);
    expect(countries.DE).toBe('Allemagne');
    expect(countries.EU).toBe(tables.fr.format.regions.EU);
    expect(countries.SU).toBe(tables.fr.format.historicalCountries.SU);
    // A code no table names is sent as it is.
    expect(excelCountries(() => null).FR).toBe('FR');
  });

  test('the label table is the interface language’s', () => {
    const options = excelOptions('de', 'interface', null, (code) => code);
    expect(options.language).toBe('de');
    expect(options.texts).toBe(excelTexts.de);
    expect(options.texts.sheetMovies).not.toBe(excelTexts.en.sheetMovies);
  });
});

describe('proposed names', () => {
  test('at 23:30 west of Greenwich editions carry the local day, whole-library exports the UTC one', () => {
    const zone = process.env.TZ;
    process.env.TZ = 'America/New_York';
    try {
      const late = new Date('2026-03-15T03:30:00Z'); // 23:30 on the 14th in New York
      expect(late.getHours()).toBe(23);
      expect(localDay(late)).toBe('2026-03-14');
      expect(utcDay(late)).toBe('2026-03-15');
      expect(editionsFileName(null, 2, tables.en.editionExport.fileName(2, localDay(late)))).toBe(
        'Reelhaven - 2 editions - 2026-03-14.zip',
      );
      expect(tables.en.exporting.jsonName(utcDay(late))).toBe('Reelhaven export 2026-03-15.zip');
    } finally {
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    }
  });

  test.each([
    [{ title: 'Mission: Impossible', year: 1996, medium: 'Blu-ray' }, 'Mission Impossible (1996) - Blu-ray.zip'],
    [{ title: 'What?  Why*', year: null, medium: 'DVD' }, 'What Why - DVD.zip'],
    [{ title: 'A/B\\C|"D"', year: 2001, medium: '' }, 'A B C D (2001).zip'],
    [{ title: 'Tab\there\u0001', year: null, medium: '' }, 'Tab here.zip'],
  ])('one edition %j is named %s', (edition, name) => {
    expect(editionsFileName(edition, 1, 'unused')).toBe(name);
  });

  test.each([
    ['Dots at the end...', 'Dots at the end'],
    ['  . .  ', 'Edition'],
    ['<>:?*', 'Edition'],
    ['Keep. inner . dots', 'Keep. inner . dots'],
  ])('%j cleans to %j', (raw, clean) => {
    expect(cleanFileName(raw)).toBe(clean);
  });
});
