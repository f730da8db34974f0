import { describe, expect, test } from 'vitest';
import { webSiteLink } from './webSite';

describe('web site links', () => {
  test.each([
    ['terms', 'de', 'https://site.example', 'https://site.example/en/terms/'],
    ['terms', 'fr', 'https://site.example', 'https://site.example/fr/terms/'],
    ['privacy', 'en', 'https://site.example', 'https://site.example/en/privacy/'],
    ['home', 'fr', 'https://site.example', 'https://site.example/fr/'],
    ['terms', 'en', null, null],
  ] as const)('%s in %s on %s', (page, language, base, link) => {
    expect(webSiteLink(page, language, base)).toBe(link);
  });
});
