import { describe, expect, test } from 'vitest';
import { secondaryTitles, titleLanguageCodes } from './titleChoices';

const names: Record<string, string> = { en: 'English', fr: 'French', de: 'German', ja: 'Japanese', es: 'Spanish', it: 'Italian' };
const nameOf = (code: string) => names[code] ?? code;

describe('title languages', () => {
  test.each([
    [[], [null], ['en', 'fr', 'de']],
    [['ja-JP', 'fr-CA', 'ES'], ['interface'], ['en', 'fr', 'de', 'ja', 'es']],
    [[], ['it', 'original', 'data', 'it'], ['en', 'fr', 'de', 'it']],
  ] as [string[], (string | null)[], string[]][])('%j and chosen %j', (titleLanguages, chosen, codes) => {
    const sorted = [...codes].sort((a, b) => nameOf(a).localeCompare(nameOf(b), 'en'));
    expect(titleLanguageCodes(titleLanguages, chosen, nameOf, 'en')).toEqual(sorted);
  });
});

describe('second and third titles', () => {
  test.each([
    ['none', 'original', []],
    ['none', 'none', []],
    ['de', 'none', ['de']],
    ['de', 'original', ['de', 'original']],
    ['original', 'original', ['original', 'original']],
  ] as const)('%s then %s: %j', (second, third, stored) => {
    expect(secondaryTitles(second, third)).toEqual(stored);
  });
});
