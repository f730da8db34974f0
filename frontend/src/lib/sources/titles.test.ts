import { describe, expect, it } from 'vitest';
import { matchesTitles, sameTitle, shownOriginal, titleKey, titleKeys } from './titles';

describe('title key', () => {
  // Expected keys as Python's unicodedata gives them: NFD, marks dropped, lower case, cut at non letters and numbers.
  const cases: [string, string][] = [
    ['Amélie', 'amelie'],
    ['Le Fabuleux Destin d’Amélie Poulain', 'le fabuleux destin d amelie poulain'],
    ['Ça  (2017)', 'ca 2017'],
    ['Крёстный отец', 'крестныи отец'],
    ['千と千尋の神隠し', '千と千尋の神隠し'],
    ['Ὀδύσσεια', 'οδυσσεια'],
    ['Crouching Tiger, Hidden Dragon!', 'crouching tiger hidden dragon'],
    ['Çocuk — Yıldız', 'cocuk yıldız'],
    ['Straße', 'straße'],
    ['ŁÓDŹ 1945', 'łodz 1945'],
    ['हम आपके हैं कौन', 'हम आपक ह कन'],
    ['WALL·E', 'wall e'],
    ['  ...  ', ''],
    ['Se7en', 'se7en'],
    ['Ǆungla', 'ǆungla'],
    ['İstanbul', 'istanbul'],
  ];
  it.each(cases)('%s', (title, key) => expect(titleKey(title)).toBe(key));

  it('gathers the original title and every title, dropping empty keys, and matches a hit by either title', () => {
    const keys = titleKeys({ originalTitle: 'Amélie', titles: [{ title: '!!' }, { title: 'Die fabelhafte Welt der Amélie' }] });
    expect([...keys]).toEqual(['amelie', 'die fabelhafte welt der amelie']);
    expect(matchesTitles({ title: 'Something else', originalTitle: 'AMELIE' }, keys)).toBe(true);
    expect(matchesTitles({ title: 'Amélie 2', originalTitle: null }, keys)).toBe(false);
  });
});

describe('same title for display', () => {
  const cases: { a: string; b: string; same: boolean }[] = [
    { a: 'L’Auberge espagnole', b: "l'auberge espagnole", same: true },
    { a: '«Quoted»', b: '"quoted"', same: true },
    { a: '“Quoted”', b: '"Quoted"', same: true },
    { a: 'Spider‐Man – Far', b: 'spider-man - far', same: true },
    { a: 'Wait…', b: 'wait...', same: true },
    { a: 'Star Wars', b: 'StarWars', same: true },
    { a: 'e\u0301te\u0301', b: 'été', same: true },
    { a: 'Amélie', b: 'Amelie', same: false },
  ];
  it.each(cases)('$a / $b', ({ a, b, same }) => expect(sameTitle(a, b)).toBe(same));

  it('shows an original title only when it is not the same', () => {
    expect(shownOriginal({ title: 'Heat', originalTitle: 'HEAT' })).toBeNull();
    expect(shownOriginal({ title: 'Heat', originalTitle: '' })).toBeNull();
    expect(shownOriginal({ title: 'Spirited Away', originalTitle: '千と千尋の神隠し' })).toBe('千と千尋の神隠し');
  });
});
