import { describe, expect, test } from 'vitest';
import { tables } from './i18n';
import { regionName } from './i18n/format';
import {
  columnExamples,
  countryTable,
  defaultSettings,
  dialogExtensions,
  findSource,
  fitsSource,
  hasTitleColumn,
  importSources,
  letterboxdRunOffer,
  normaliseWords,
  setColumn,
  sheetRunOffer,
  shortList,
  slices,
  withChoice,
  type LetterboxdPreview,
  type RunOffer,
  type SheetField,
  type SheetPreview,
  type SheetReadResult,
  isCurrencyCode,
} from './importing';

const read = (dateOrder: SheetReadResult['dateOrder']): SheetReadResult => ({
  format: { kind: 'csv', separator: ';', encoding: 'utf-8', sheets: [], sheet: null },
  headers: ['Titre', 'Année'],
  samples: [],
  rows: 2,
  columns: ['title', 'year'],
  dateOrder,
  collection: null,
  coversDir: null,
  covers: 0,
  letterboxd: null,
  editions: null,
});

describe('settings built from a read file', () => {
  test.each([
    ['en', null, 'month_first', 'USD'],
    ['fr', null, 'day_first', 'EUR'],
    ['de', null, 'day_first', 'EUR'],
    ['en', 'day_first', 'day_first', 'USD'],
    ['fr', 'month_first', 'month_first', 'EUR'],
  ] as const)('in %s with the file’s order %j: %s and %s', (ui, order, dateOrder, currency) => {
    const settings = defaultSettings(read(order), ui, { france: 'FR' });
    expect(settings).toEqual({
      sheet: null,
      columns: ['title', 'year'],
      dateOrder,
      currency,
      medium: 'Blu-ray',
      ownership: 'owned',
      titleLanguage: ui,
      countries: { france: 'FR' },
      choices: [],
    });
  });

  test('the columns are a copy: editing them leaves the read result alone', () => {
    const r = read(null);
    defaultSettings(r, 'en', {}).columns[0] = null;
    expect(r.columns[0]).toBe('title');
  });
});

describe('country names', () => {
  const table = countryTable((code, language) => regionName(code, language));
  test.each([
    ['Germany', 'DE'],
    ['Allemagne', 'DE'],
    ['Deutschland', 'DE'],
    ['États-Unis', 'US'],
    ['Vereinigte Staaten', 'US'],
    ['Royaume-Uni', 'GB'],
    ['Europe', 'EU'],
    ['Europa', 'EU'],
  ])('%s is %s', (name, code) => {
    expect(table[normaliseWords(name)]).toBe(code);
  });

  test('names are normalised like column headers', () => {
    expect(normaliseWords('  Côte d’Ivoire ')).toBe('cote d ivoire');
    expect(normaliseWords('ÉTATS--UNIS')).toBe('etats unis');
  });

  test('a code without a name is no key', () => {
    expect(Object.values(countryTable((code) => code))).toEqual(['EU', 'EU']);
  });
});

describe('column choices', () => {
  const start: (SheetField | null)[] = ['title', 'watched', null, 'notes'];
  test.each([
    ['a second title clears the first', 2, 'title', [null, 'watched', 'title', 'notes']],
    ['a second watched keeps both', 2, 'watched', ['title', 'watched', 'watched', 'notes']],
    ['a second notes keeps both', 0, 'notes', ['notes', 'watched', null, 'notes']],
    ['leaving out touches only that column', 0, null, [null, 'watched', null, 'notes']],
    ['a field nobody holds takes nothing', 2, 'year', ['title', 'watched', 'year', 'notes']],
  ] as const)('%s', (_, index, field, expected) => {
    expect(setColumn(start, index, field)).toEqual(expected);
  });

  test('a title column is the title or the original title', () => {
    expect(hasTitleColumn(['year', 'originalTitle'])).toBe(true);
    expect(hasTitleColumn(['year', 'sortTitle', null])).toBe(false);
  });

  test('examples: three distinct non-empty values, white space made single', () => {
    const samples = [['a', ' Le   Mépris '], ['b', ''], ['c', 'Le Mépris'], ['d', 'Alien'], ['e', 'Heat'], ['f', 'Ran']];
    expect(columnExamples(samples, 1)).toBe('Le Mépris · Alien · Heat');
    expect(columnExamples(samples, 5)).toBe('');
  });

  test('a changed action replaces the row’s choice', () => {
    const first = withChoice(defaultSettings(read(null), 'en', {}), 4, 'skip');
    const second = withChoice(withChoice(first, 7, 'new_work'), 4, 'add_to_existing');
    expect(second.choices).toEqual([
      { row: 7, action: 'new_work' },
      { row: 4, action: 'add_to_existing' },
    ]);
  });
});

describe('lists and slices', () => {
  test.each([
    [60, 50, 10],
    [50, 50, 0],
    [3, 3, 0],
  ])('%i duplicates show %i and %i more', (count, shown, more) => {
    const list = shortList(Array.from({ length: count }, (_, i) => i));
    expect(list.shown).toHaveLength(shown);
    expect(list.more).toBe(more);
  });

  test('"And 10 more." at 60 duplicates', () => {
    const { more } = shortList(Array.from({ length: 60 }, (_, i) => i));
    expect(tables.en.importPage.andMore(more)).toBe('And 10 more.');
  });

  test('a list shorter than its count says how many are missing', () => {
    expect(shortList(['Alien', 'Heat'], 50, 5).more).toBe(3);
  });

  test.each([
    [45, [20, 20, 5]],
    [20, [20]],
    [0, []],
  ])('%i profiles go in slices of %j', (count, sizes) => {
    expect(slices(Array.from({ length: count }, (_, i) => i)).map((s) => s.length)).toEqual(sizes);
  });

  test('slices keep every profile once, in order', () => {
    const items = Array.from({ length: 45 }, (_, i) => i);
    expect(slices(items).flat()).toEqual(items);
  });
});

describe('run button', () => {
  const m = tables.en.importPage;
  const text = (offer: RunOffer) =>
    offer.kind === 'nothing' ? m.nothing : offer.kind === 'editions' ? m.runEditions(offer.count) : offer.kind === 'viewings' ? m.runViewings(offer.count) : m.runOther;
  const preview = (editions: number): SheetPreview => ({ rows: 3, newWorks: 1, completedWorks: 0, editions, duplicates: [], skipped: [], problems: [] });
  const lb = (p: Partial<LetterboxdPreview>): LetterboxdPreview => ({
    viewings: 0, undated: 0, ratings: 0, likes: 0, watchlist: 0, found: 0, missing: 0, missingViewings: 0, already: 0, missingFilms: [], ...p,
  });
  test.each([
    ['no edition', sheetRunOffer(preview(0)), 'Nothing to import.'],
    ['one edition', sheetRunOffer(preview(1)), 'Import 1 edition'],
    ['several editions', sheetRunOffer(preview(12)), 'Import 12 editions'],
    ['dated and undated viewings', letterboxdRunOffer(lb({ viewings: 3, undated: 2 }), false), 'Import 5 viewings'],
    ['one viewing', letterboxdRunOffer(lb({ undated: 1 }), false), 'Import 1 viewing'],
    ['only ratings', letterboxdRunOffer(lb({ ratings: 4 }), false), 'Import'],
    ['missing films created', letterboxdRunOffer(lb({ missing: 2 }), true), 'Import'],
    ['missing films left out', letterboxdRunOffer(lb({ missing: 2, already: 3 }), false), 'Nothing to import.'],
  ])('%s', (_, offer, expected) => {
    expect(text(offer)).toBe(expected);
  });
});

describe('sources', () => {
  test('eleven sources; only spreadsheet, editions and whole library lack a site', () => {
    expect(importSources).toHaveLength(11);
    expect(importSources.filter((s) => !s.site).map((s) => s.id)).toEqual(['spreadsheet', 'editions', 'reelhaven']);
    expect(importSources.every((s) => !s.site || s.site.startsWith('https://'))).toBe(true);
  });

  test.each([
    ['letterboxd', ['zip']],
    ['dvdprofiler', ['xml']],
    ['allmymovies', ['csv', 'tsv', 'txt', 'xlsx', 'xlsm', 'xls', 'ods']],
    [null, ['csv', 'tsv', 'txt', 'xlsx', 'xlsm', 'xls', 'ods', 'xml', 'zip']],
  ])('the dialog for %j offers %j', (id, extensions) => {
    expect(dialogExtensions(findSource(id))).toEqual(extensions);
  });

  test.each([
    ['dvdprofiler', 'csv', false],
    ['dvdprofiler', 'dvd_profiler', true],
    ['clz', 'workbook', true],
    ['clz', 'letterboxd', false],
    ['spreadsheet', 'dvd_profiler', true],
    ['letterboxd', 'editions', false],
    ['editions', 'editions', true],
  ] as const)('%s with a %s file fits: %s', (id, kind, fits) => {
    expect(fitsSource(findSource(id), kind)).toBe(fits);
  });
});

describe('currency of the import', () => {
  test.each([
    ['EUR', true],
    ['USD', true],
    ['CHF', true],
    ['X1', false],
    ['X1Z', false],
    ['eur', false],
    ['EURO', false],
    ['', false],
    ['QQQ', false],
  ])('%s is a currency code: %s', (code, ok) => {
    expect(isCurrencyCode(code)).toBe(ok);
  });
});
