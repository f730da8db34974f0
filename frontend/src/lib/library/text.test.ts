import { describe, expect, test } from 'vitest';
import { normaliseSearch, parseYear, sameTitle, workTooltip } from './text';

describe('section search normalisation', () => {
  const cases: [string, string][] = [
    ['Éditions Montparnasse', 'editions montparnasse'],
    ['  Crème—brûlée!! ', 'creme brulee'],
    ['Ça_va  2001', 'ca va 2001'],
    ['Straße', 'straße'],
    ['東京 物語', '東京 物語'],
    ['---', ''],
  ];
  test.each(cases)('%s', (text, normalised) => expect(normaliseSearch(text)).toBe(normalised));
});

describe('tooltip title comparison', () => {
  const cases: [string, string, boolean][] = [
    ['L’Atalante', "l'atalante", true],
    ['Spider‑Man: No Way Home', 'spider-man:noway home', true],
    ['Wait…', 'Wait...', true],
    ['«Le Mépris»', '"le mépris"', true],
    ['Café', 'Cafe\u0301', true], // composed and decomposed é
    ['Alien', 'Aliens', false],
  ];
  test.each(cases)('%s / %s', (a, b, same) => expect(sameTitle(a, b)).toBe(same));

  test('the original title only when it differs; the year when known', () => {
    expect(workTooltip('Le Mépris', 'Contempt', 1963)).toBe('Le Mépris · Contempt · 1963');
    expect(workTooltip('Alien', 'ALIEN', null)).toBe('Alien');
    expect(workTooltip('Alien', null, 0)).toBe('Alien · 0');
  });
});

describe('year parse and clamp', () => {
  const cases: [string, number | null][] = [
    ['1984', 1984],
    [' 1984 ', 1984],
    ['1984abc', 1984],
    ['-500', -500],
    ['', null],
    ['abc', null],
    ['99999999999', 2147483647],
    ['-99999999999', -2147483648],
    ['1'.repeat(300), 2147483647], // far beyond 2^53 yet finite
    ['1'.repeat(400), null], // reads as infinity: no bound
    ['2147483647', 2147483647],
  ];
  test.each(cases)('%s', (text, year) => expect(parseYear(text)).toBe(year));
});
