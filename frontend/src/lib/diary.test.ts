import { describe, expect, test } from 'vitest';
import { exportChoices, exportFileName, folderOf, groupByMonth, groupIntrinsicHeight, monthKey, neighbourYears, yearAfterAnswer, yearChips } from './diary';

describe('month groups', () => {
  test.each([
    ['2024-05-10', '2024-05'],
    ['2024-05', '2024-05'],
    ['2024', '2024'],
    ['', ''],
    [null, ''],
    ['20', ''],
  ])('monthKey(%s)', (date, key) => expect(monthKey(date)).toBe(key));

  test('a key that comes back after another starts a new group', () => {
    const dates = ['2024-05-10', '2024-05-01', '2024', '2024-05-02', null, null];
    const groups = groupByMonth(dates, (d) => d);
    expect(groups.map((g) => [g.key, g.entries.length])).toEqual([
      ['2024-05', 2],
      ['2024', 1],
      ['2024-05', 1],
      ['', 2],
    ]);
    expect(groupIntrinsicHeight(2)).toBe(230);
  });
});

describe('year mode', () => {
  const y = (...pairs: [string, number][]) => pairs.map(([key, count]) => ({ key, count }));
  test.each([
    ['150 viewings: the whole diary', y(['2024', 100], ['2023', 50]), null, false, undefined],
    ['250 viewings: the latest year', y(['2023', 100], ['2024', 100], ['', 50]), null, false, '2024'],
    ['250 while a year is shown: kept', y(['2024', 150], ['2023', 100]), '2023', false, undefined],
    ['a search lists across years', y(['2024', 150], ['2023', 100]), null, true, undefined],
    ['only undated above 200', y(['', 201]), null, false, ''],
    ['down to 200 with a year: the whole diary', y(['2024', 150], ['2023', 50]), '2024', false, null],
  ] as const)('%s', (_name, years, year, searching, expected) => {
    expect(yearAfterAnswer(years, year, searching)).toBe(expected);
  });

  test('chips newest first, undated last; neighbours', () => {
    const years = y(['', 3], ['2022', 1], ['2024', 2], ['2023', 4]);
    expect(yearChips(years).map((c) => c.key)).toEqual(['2024', '2023', '2022', '']);
    expect(neighbourYears(years, '2024')).toEqual({ older: '2023', newer: null });
    expect(neighbourYears(years, '2022')).toEqual({ older: '', newer: '2023' });
    expect(neighbourYears(years, '')).toEqual({ older: null, newer: '2022' });
  });

  test('export file name: each choice named for what it takes', () => {
    const words = { all: 'tout', undated: 'sans date' };
    expect(exportFileName('2024', words)).toBe('Reelhaven diary 2024.csv');
    expect(exportFileName(null, words)).toBe('Reelhaven diary tout.csv');
    expect(exportFileName('', words)).toBe('Reelhaven diary sans date.csv');
  });

  test.each([
    ['a small diary: the whole of it', false, null, [null]],
    ['a year chosen: the whole diary and the year', true, '2021', [null, '2021']],
    ['the undated chip: the whole diary and the undated ones', true, '', [null, '']],
    ['year mode before a year is known', true, null, [null]],
  ])('export choices: %s', (_name, yearMode, year, choices) => {
    expect(exportChoices(yearMode, year)).toEqual(choices);
  });

  test('folder of a written file', () => {
    expect(folderOf('/home/a/Documents/diary-2.csv')).toBe('/home/a/Documents');
    expect(folderOf('/diary.csv')).toBe('/');
    expect(folderOf('diary.csv')).toBe('diary.csv');
  });
});
