import { describe, expect, test } from 'vitest';
import { dataLanguageChoices, dataLanguages, regionOfTag } from './dataLanguages';

describe('data languages', () => {
  test('thirty tags, each shown once, sorted by name in the interface language', () => {
    expect(new Set(dataLanguages).size).toBe(30);
    for (const locale of ['en', 'fr', 'de'] as const) {
      const choices = dataLanguageChoices(locale);
      expect(choices.map((c) => c.tag).sort()).toEqual([...dataLanguages].sort());
      const names = choices.map((c) => c.name);
      expect(names).toEqual([...names].sort(new Intl.Collator(locale).compare));
    }
    expect(dataLanguageChoices('fr').find((c) => c.tag === 'de-DE')?.name).toMatch(/^allemand/);
  });

  test.each([
    ['de-DE', 'DE'],
    ['fr-CA', 'CA'],
    ['de', null],
    ['de-de', null],
    ['zh-Hant', null],
    [null, null],
  ] as const)('region of %j: %j', (tag, region) => {
    expect(regionOfTag(tag)).toBe(region);
  });
});
